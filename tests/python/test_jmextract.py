"""The Python module over the shared libraries of a build tree (ctest sets
JMEXTRACT_LIBRARY_PATH and PYTHONPATH): round trips of both variants,
damaged streams and containers with their codes, the quiet restore, and
threads, within one call and across Python threads."""

import os
import random
import struct
import threading
from pathlib import Path

import pytest

import jmextract

EXAMPLES = Path(os.environ.get("JM_EXAMPLES", Path(__file__).resolve().parents[2] / "examples"))
CONTAINER = (EXAMPLES / "Apache-2.0.cnt").read_bytes()
PAYLOAD = (EXAMPLES / "Apache-2.0").read_bytes()
# The image restore() writes: the header with bytes 122-125 cleared (they
# are 0 in the sample), the payload less its last byte.
IMAGE = CONTAINER[:128] + PAYLOAD[:-1]


def sample(kind, size):
    rng = random.Random(size)
    if kind == "random":
        return rng.randbytes(size)
    if kind == "text":
        return (PAYLOAD * (size // len(PAYLOAD) + 1))[:size]
    return bytes(rng.choice(b"ab") for _ in range(size))  # two letters: short matches, DS's 2-byte ones


SOURCES = [(kind, size) for kind in ("text", "random", "letters") for size in (0, 1, 2, 511, 512, 513, 5000)]


@pytest.mark.parametrize("variant", ["jm", "ds", "JM"])
@pytest.mark.parametrize("best", [False, True])
@pytest.mark.parametrize("kind,size", SOURCES)
def test_round_trip(variant, best, kind, size):
    data = sample(kind, size)
    stream = jmextract.compress(data, variant, best=best)
    assert stream[:4] == variant.upper().encode() + b"\x00\x01"
    assert jmextract.measure(stream, variant) == size
    assert jmextract.decompress(stream, variant) == data
    assert jmextract.decompress(stream, variant=variant, size=size) == data


def test_inputs_of_every_bytes_like_kind():
    data = PAYLOAD[:3000]
    stream = jmextract.compress(bytearray(data), "ds")
    assert jmextract.decompress(memoryview(stream), "ds") == data
    assert jmextract.compress(memoryview(data), "ds") == stream
    # The best parse is never longer than the greedy one.
    assert len(jmextract.compress(data, "ds", best=True)) <= len(stream)


STREAM = jmextract.compress(b"abc" * 1000, "jm")


@pytest.mark.parametrize("stream,variant,size,code", [
    (STREAM[: len(STREAM) // 2], "jm", None, 32),   # truncated: measure fails
    (STREAM[: len(STREAM) // 2], "jm", 3000, 32),   # truncated: the decoder runs out
    (STREAM, "ds", None, 32),                        # the other variant's header
    (STREAM, "jm", 100, 8),                          # decodes past the size asked for
    (STREAM, "jm", 3001, 32),                        # runs out before the size asked for
    (b"JM\x00\x01", "jm", None, 32),                 # a header alone
    (b"JM\x00\x01" + b"\xff" * 64, "jm", 64, 32),    # garbage after the header
])
def test_damaged_stream(stream, variant, size, code):
    with pytest.raises(jmextract.JmError) as caught:
        jmextract.decompress(stream, variant, size=size)
    assert caught.value.code == code
    assert caught.value.meaning == jmextract.MEANINGS[code]
    assert f"[code {code}]" in str(caught.value)


def test_wrong_arguments():
    with pytest.raises(ValueError):
        jmextract.compress(b"x", "lz")
    with pytest.raises(ValueError):
        jmextract.decompress(STREAM, "jm", size=-1)
    with pytest.raises(ValueError):
        jmextract.compress(b"x", threads=-1)
    with pytest.raises(TypeError):
        jmextract.compress("text", "jm")


def damaged(offset, patch):
    data = bytearray(CONTAINER)
    data[offset:offset + len(patch)] = patch
    return bytes(data)


@pytest.mark.parametrize("container,code", [
    (CONTAINER[:100], 2),                                     # shorter than its header
    (damaged(128, b"\x00"), 2),                               # the block marker
    (damaged(136, b"\x01"), 16),                              # a checksum other than 0
    (damaged(132, struct.pack("<I", 1000)), 8),               # decodes past the block's size
    (damaged(132, struct.pack("<I", len(PAYLOAD) + 1)), 32),  # the stream ends before it
    (damaged(148, b"DS"), 32),                                # the stream is not JM
    (CONTAINER[:-100], 32),                                   # the stream cut short
])
def test_damaged_container(container, code, tmp_path, capfd):
    with pytest.raises(jmextract.JmError) as caught:
        jmextract.restore_bytes(container)
    assert caught.value.code == code
    # restore() to a file that is there: a failing container leaves it.
    source, output = tmp_path / "in.cnt", tmp_path / "out"
    source.write_bytes(container)
    output.write_bytes(b"kept")
    with pytest.raises(jmextract.JmError) as caught:
        jmextract.restore(source, output)
    assert caught.value.code == code
    assert output.read_bytes() == b"kept"
    # Quiet: the library's failure line does not reach standard error.
    assert capfd.readouterr() == ("", "")


def test_restore(tmp_path):
    assert jmextract.restore_bytes(CONTAINER) == IMAGE
    output = tmp_path / "restored, with a wide name \u00e9\u4e2d"
    jmextract.restore(str(EXAMPLES / "Apache-2.0.cnt"), output)
    assert output.read_bytes() == IMAGE


@pytest.mark.parametrize("source,output", [
    ("missing.cnt", "out"),                  # no input
    ("in.cnt", "no-such-folder/out"),        # an output that cannot be made
])
def test_file_access(source, output, tmp_path):
    (tmp_path / "in.cnt").write_bytes(CONTAINER)
    with pytest.raises(jmextract.JmError) as caught:
        jmextract.restore(tmp_path / source, tmp_path / output)
    assert (caught.value.code, caught.value.meaning) == (64, "file access error")


# Four 256 KiB chunks and a partial one, so that the workers share the work.
LARGE = sample("text", 600_000) + sample("random", 300_000) + sample("letters", 150_000)


@pytest.mark.parametrize("variant", ["jm", "ds"])
@pytest.mark.parametrize("best", [False, True])
def test_threads_give_the_same_bytes(variant, best):
    one = jmextract.compress(LARGE, variant, best=best, threads=1)
    for threads in (2, 5, 0):
        assert jmextract.compress(LARGE, variant, best=best, threads=threads) == one
    assert jmextract.decompress(one, variant) == LARGE


def test_calls_from_many_python_threads():
    sources = [sample(kind, 70_000 + 1000 * i) for i, kind in enumerate(["text", "random", "letters"] * 3)]
    expected = [jmextract.compress(s, "ds") for s in sources]
    results = {}

    def work(i):
        stream = jmextract.compress(sources[i], "ds", threads=2)
        results[i] = (stream, jmextract.decompress(stream, "ds"), jmextract.restore_bytes(CONTAINER))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(sources))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for i, source in enumerate(sources):
        assert results[i] == (expected[i], source, IMAGE)
