"""The JM/DS stream codec and the container restore, from Python.

A thin ctypes layer over the shared libraries libjmcodec.so.1 and
libjmextract.so.1: no build step, nothing but the standard library.

    import jmextract
    stream = jmextract.compress(data, variant="ds", best=True, threads=0)
    data = jmextract.decompress(stream, variant="ds")
    jmextract.restore("file.cnt", "file.out")
    image = jmextract.restore_bytes(open("file.cnt", "rb").read())

Every failure of the libraries raises JmError, whose `code` is one of the
JMEXTRACT_ERR_* codes of jmextract.h and `meaning` its short name; nothing
is printed. Arguments that are wrong in themselves (an unknown variant, a
negative size) raise ValueError or TypeError.

Threads: the libraries keep no state between calls, and ctypes lets go of
the interpreter lock during each call, so any number of Python threads may
call these functions at once; `threads` in compress() adds worker threads
within one call, with the same bytes for any count.

The libraries are looked for, in order: in the folders of the environment
variable JMEXTRACT_LIBRARY_PATH (only there, when it is set), beside this
package, in the lib folder of the prefix it is installed under
(PREFIX/lib/python3/dist-packages/jmextract), and by their names through
the system's loader.
"""

import ctypes
import os
import tempfile

__all__ = ["JmError", "compress", "decompress", "measure", "restore", "restore_bytes", "MEANINGS"]

__version__ = "1.0.0"

# The result codes of jmextract.h and what jmtool calls them.
MEANINGS = {
    1: "bad parameter",
    2: "bad header",
    4: "out of memory",
    8: "size mismatch",
    16: "checksum mismatch",
    32: "decode error",
    64: "file access error",
}
ERR_NO_MEMORY = 4
ERR_SIZE_MISMATCH = 8
ERR_DECODE = 32

_VARIANTS = {"jm": 0, "ds": 1}
_ERROR = -1
_MAX_RESULT = 0x7FFFFFFF
_MAX_LENGTH = 0xFFFFFFFF


class JmError(Exception):
    """A failure of the codec or the restore: `code` (a JMEXTRACT_ERR_*
    value of jmextract.h) and `meaning` (its short name)."""

    def __init__(self, code, detail=None):
        self.code = code
        self.meaning = MEANINGS.get(code, "error")
        self.detail = detail
        text = f"{self.meaning} [code {code}]"
        if detail:
            text = f"{detail}: {text}"
        super().__init__(text)


def _candidates(soname):
    listed = os.environ.get("JMEXTRACT_LIBRARY_PATH")
    if listed:
        return [os.path.join(folder, soname) for folder in listed.split(os.pathsep) if folder]
    here = os.path.dirname(os.path.abspath(__file__))
    prefix_lib = os.path.normpath(os.path.join(here, os.pardir, os.pardir, os.pardir))
    return [os.path.join(here, soname), os.path.join(prefix_lib, soname), soname]


def _load(soname):
    tried = []
    for path in _candidates(soname):
        if os.sep in path and not os.path.exists(path):
            tried.append(path)
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            tried.append(f"{path} ({error})")
    raise ImportError(f"jmextract: cannot load {soname}; tried: " + ", ".join(tried))


def _declare(library, name, result, *arguments):
    function = getattr(library, name)
    function.restype = result
    function.argtypes = list(arguments)
    return function


_codec = _load("libjmcodec.so.1")
_restore_library = _load("libjmextract.so.1")

_u8p = ctypes.c_char_p  # input bytes: a bytes object is passed without a copy
_out = ctypes.c_void_p  # output buffers
_i32, _u32 = ctypes.c_int32, ctypes.c_uint32

_version_number = _declare(_codec, "jmcodec_version_number", ctypes.c_uint)
_encode_bound = _declare(_codec, "jmcodec_encode_bound", _u32, _u32)
_encode_threads = _declare(_codec, "jmcodec_encode_threads", _i32, ctypes.c_int, ctypes.c_int, _u8p, _u32,
                           _out, _u32, _u32)
_decoders = (
    _declare(_codec, "jmcodec_jm_decode", _i32, _u8p, _u32, _out, _u32),
    _declare(_codec, "jmcodec_ds_decode", _i32, _u8p, _u32, _out, _u32),
)
_measure = _declare(_codec, "jmcodec_measure_stream", _i32, ctypes.c_int, _u8p, _u32)
_restore = _declare(_restore_library, "jmextract_restore", ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p)

if _version_number() // 10000 != 1:
    raise ImportError(f"jmextract: libjmcodec.so.1 is version {_version_number()}, not 1.x")


def _variant(variant):
    try:
        return _VARIANTS[variant.lower()]
    except (AttributeError, KeyError):
        raise ValueError(f"variant must be 'jm' or 'ds', not {variant!r}") from None


def _bytes(data, what):
    if isinstance(data, bytes):
        view = data
    elif isinstance(data, (bytearray, memoryview)):
        view = bytes(data)
    else:
        raise TypeError(f"{what} must be bytes-like, not {type(data).__name__}")
    if len(view) > _MAX_LENGTH:
        raise ValueError(f"{what} of {len(view)} bytes: one call takes at most {_MAX_LENGTH}")
    return view


def _buffer(size):
    return ctypes.create_string_buffer(max(size, 1))


def compress(data, variant="jm", best=False, threads=1):
    """The stream of `variant` ('jm' or 'ds') for `data`: the greedy parse,
    or with best=True the cheapest stream the format allows. `threads`
    worker threads (0: one per core); the bytes are the same for any
    count. Any source can be stored: the stream may be longer than it."""
    code = _variant(variant)
    source = _bytes(data, "data")
    if not isinstance(threads, int) or threads < 0:
        raise ValueError(f"threads must be an int >= 0, not {threads!r}")
    capacity = _encode_bound(len(source))
    if capacity == 0 or capacity > _MAX_RESULT:
        raise ValueError(f"data of {len(source)} bytes is too long for one stream")
    out = _buffer(capacity)
    written = _encode_threads(code, 1 if best else 0, source, len(source), out, capacity, min(threads, 1024))
    if written == _ERROR:
        # The bound always fits: only the encoder's tables can be missing.
        raise JmError(ERR_NO_MEMORY, "compress")
    return ctypes.string_at(out, written)


def measure(data, variant="jm"):
    """The count of bytes the stream `data` of `variant` decodes to."""
    code = _variant(variant)
    stream = _bytes(data, "stream")
    size = _measure(code, stream, len(stream))
    if size == _ERROR:
        raise JmError(ERR_DECODE, "measure")
    return size


def decompress(data, variant="jm", size=None):
    """The bytes the stream `data` of `variant` decodes to. With `size`, the
    stream must decode to exactly that many bytes (else JmError, code 8);
    without, the size is measured from the stream first."""
    code = _variant(variant)
    stream = _bytes(data, "stream")
    if size is None:
        size = measure(stream, variant)
    elif not isinstance(size, int) or size < 0 or size > _MAX_RESULT:
        raise ValueError(f"size must be an int from 0 to {_MAX_RESULT}, not {size!r}")
    out = _buffer(size)
    produced = _decoders[code](stream, len(stream), out, size)
    if produced == _ERROR:
        raise JmError(ERR_DECODE, "decompress")
    if produced != size:
        raise JmError(ERR_SIZE_MISMATCH, f"decompress: the stream holds {produced} bytes, not {size}")
    return ctypes.string_at(out, size)


def restore(container_path, output_path):
    """Restores the container file `container_path` into `output_path`, as
    GetUncompressedData does (the output is the restored image less its
    last byte; a failing container leaves the output untouched), silently:
    a failure raises JmError with the library's code."""
    result = _restore(os.fsencode(container_path), os.fsencode(output_path))
    if result != 0:
        raise JmError(result, f"restore {os.fsdecode(container_path)!s}")


def restore_bytes(container):
    """restore() from bytes to bytes, through a private temporary folder."""
    data = _bytes(container, "container")
    with tempfile.TemporaryDirectory(prefix="jmextract-") as folder:
        source = os.path.join(folder, "container")
        target = os.path.join(folder, "image")
        with open(source, "wb") as file:
            file.write(data)
        result = _restore(os.fsencode(source), os.fsencode(target))
        if result != 0:
            raise JmError(result, "restore_bytes")
        with open(target, "rb") as file:
            return file.read()
