// jmtool's file handling: inputs read once into memory (a path, or "-" for
// standard input; regular files, pipes and devices alike), and outputs
// that never replace what they must not: a regular file (or a new name) is
// written to a temporary file beside it, through the one descriptor that
// created it exclusively, and renamed into place when complete; a device, a
// FIFO, a socket or standard output is written directly.
//
// Names are UTF-8 on every system (jmtool.exe turns its wide command line
// into UTF-8 and uses the wide file calls). Every function reports failure
// through its result and a plain-English reason; none throws, none leaves a
// temporary file behind on failure or on a deadly signal it catches. Not
// for use from several threads at once (the signal clean-up list is
// process-wide).
#ifndef JMEXTRACT_TOOLS_JMTOOL_FILES_H
#define JMEXTRACT_TOOLS_JMTOOL_FILES_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace jmtool {

struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};

// A heap block that owns its bytes; `size` bytes are valid.
struct Buffer {
    std::unique_ptr<uint8_t[], FreeBytes> data;
    uint32_t size = 0;
};

// Allocates `size` uninitialised bytes (at least one byte is allocated, so
// `data` is never null on success). False when memory runs out.
bool AllocateBuffer(uint32_t size, Buffer* buffer);

// True for the name that stands for standard input or output.
bool IsStdStream(const std::string& path);

// The name to show for `path` in messages ("standard input" for "-").
std::string DisplayName(const std::string& path, bool output);

// What an input may be.
struct InputRules {
    uint64_t most = 0xFFFFFFFFull;  // the longest input accepted, in bytes
    int32_t tooLargeCode = 64;      // the code for a longer one
    std::string tooLargeText;       // and the reason given for it
    bool compressed = false;        // compressed data: a terminal is refused...
    bool force = false;             // ...unless forced
};

// Reads the whole of `path` ("-": standard input, in binary mode) into
// `buffer`, opening it once. A regular file longer than `rules.most` is
// refused before anything is read; any other input (a pipe, a FIFO, a
// device) is read as a stream and refused as soon as it passes the bound.
// Returns 0, or the code with `reason` set: ERR_FILE_ACCESS when it cannot
// be opened or read, is a directory, or is a terminal for compressed data;
// ERR_NO_MEMORY; `rules.tooLargeCode` when it is too long.
int32_t ReadInput(const std::string& path, const InputRules& rules, Buffer* buffer, std::string* reason);

// An input read in pieces (bounded memory), opened by OpenInputStream.
struct InputStream {
    int fd = -1;
    bool isStdin = false;
    bool regular = false;  // a regular file, whose size is `size`
    uint64_t size = 0;
};

// Opens `path` as ReadInput does (the same refusals, the same codes; a
// regular file longer than `rules.most` is refused before anything is
// read) but reads nothing. Returns 0 or the code with `reason` set.
int32_t OpenInputStream(const std::string& path, const InputRules& rules, InputStream* input, std::string* reason);

// Reads up to `size` bytes, fewer only at the end of the input. Returns the
// count (0 at the end) or -1 with `reason` set.
int64_t ReadInputStream(InputStream* input, uint8_t* data, uint32_t size, std::string* reason);

// Closes the input (standard input stays open). Safe to call twice.
void CloseInputStream(InputStream* input);

// True when `path` names an existing regular file (symbolic links
// followed); its size goes to `size`.
bool RegularFileSize(const std::string& path, uint64_t* size);

// Removes the input `path` (an --rm after its output is committed). False
// with `reason` set.
bool RemoveInput(const std::string& path, std::string* reason);

// True when `a` and `b` name the same existing file (symbolic links
// followed; on Windows, the same full path name).
bool SameFile(const std::string& a, const std::string& b);

// True when the stream is a terminal.
bool IsTerminal(std::FILE* stream);

// An output in progress.
struct Output {
    std::string path;      // as given, or "-"
    std::string target;    // the name that is written or replaced (symbolic links followed)
    std::string tempPath;  // the temporary file while it exists; empty when written directly
    std::FILE* file = nullptr;
    bool direct = false;    // standard output, a device, a FIFO: written in place
    bool replaces = false;  // -f was given: an existing target may be replaced
    bool keepOwner = false; // give the new file the replaced one's owner
    bool terminalOk = false; // decompressed data: a terminal is written to without -f
    uint32_t mode = 0;      // the permission bits the committed file gets
    uint32_t owner = 0, group = 0;
    uint64_t device = 0, inode = 0;  // the temporary file's identity
};

// Checks that `path` may be written and begins it:
// - "-": standard output in binary mode, refused on a terminal unless
//   `force` or `terminalOk` (decompressed data, which a terminal may show).
// - a directory: refused.
// - a character or block device, a FIFO or a socket (on Windows: any name
//   that opens as something other than a disk file, such as NUL): opened
//   and written directly, no `force` needed (a terminal is refused unless
//   `force` or `terminalOk`). A FIFO's open waits for its reader.
// - a regular file: refused unless `force`; otherwise replaced at commit,
//   keeping its permission bits (and its owner and group, when run as root).
// - a symbolic link: followed to the file it names, which is then treated
//   as above (the link itself stays); refused unless `force` when the link
//   exists.
// - a new name: created at commit with the mode a new file gets.
// For a regular file or a new name, creates the temporary file beside the
// target (a short name, mode 0600 until commit) and opens it.
bool BeginOutput(const std::string& path, bool force, Output* output, std::string* reason,
                 bool terminalOk = false);

// Appends `size` bytes. False with `reason` set on a write error.
bool WriteOutput(Output* output, const uint8_t* data, uint32_t size, std::string* reason);

// Overwrites `size` bytes at `offset` of an output written through a
// temporary file (not a direct one), then goes back to its end. False with
// `reason` set when it cannot.
bool PatchOutput(Output* output, uint64_t offset, const uint8_t* data, uint32_t size, std::string* reason);

// Finishes the output: flushes and checks every write; for a temporary
// file, checks that its name still holds the file this process created,
// gives it its final mode, closes it and renames it into place. Without
// `force` the rename replaces nothing: a target that appeared meanwhile is
// left alone and the commit fails. On failure the temporary file is
// removed (a directly written output is left as it is). False with
// `reason` set.
bool CommitOutput(Output* output, std::string* reason);

// True once WriteOutput or CommitOutput has failed on standard output (the
// caller reports it; nobody reports it twice).
bool StdoutFailureReported();

// Closes and removes the temporary file; nothing is left of the output (a
// directly written one is only closed). Safe to call on an output that was
// never begun or is already committed.
void AbandonOutput(Output* output);

// Makes every catchable signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU, SIGSEGV, the
// real-time signals...; Ctrl-C and Ctrl-Break on Windows) remove the
// temporary files in existence, then end the process by that signal as it
// would have. A signal that the process inherited as ignored stays ignored,
// and one that already has a handler keeps it. Also notes the
// file-creation mask for new outputs.
void InstallSignalCleanup();

#ifdef _WIN32
// The wide form of a UTF-8 string, and back.
std::wstring Widen(const std::string& text);
std::string Narrow(const wchar_t* text);
#endif

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_FILES_H
