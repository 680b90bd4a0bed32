// jmtool's file handling: whole-file input and outputs written beside
// their target and renamed into place, on POSIX systems and on Windows.
#include "tools/jmtool/files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace jmtool {
namespace {

constexpr uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull;

// What a stat call tells: whether the entry exists, is a directory, and its
// size.
struct PathInfo {
    bool exists = false;
    bool directory = false;
    uint64_t size = 0;
};

PathInfo Examine(const std::string& path) {
    PathInfo info;
#ifdef _WIN32
    struct _stat64 st;
    if (_stat64(path.c_str(), &st) != 0) return info;
    info.directory = (st.st_mode & _S_IFDIR) != 0;
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return info;
    info.directory = S_ISDIR(st.st_mode);
#endif
    info.exists = true;
    info.size = static_cast<uint64_t>(st.st_size);
    return info;
}

void SetBinaryMode(std::FILE* stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

unsigned long ProcessId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Creates `path` exclusively (it must not exist yet) and returns an open
// binary stream on it, or null.
std::FILE* CreateExclusive(const std::string& path) {
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
#endif
    return file;
}

// Renames `from` over `to`, replacing a file already there.
bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The temporary files in existence, for the interrupt handler (fixed
// arrays: the handler may not allocate).
constexpr int PENDING_SLOTS = 4;
char gPending[PENDING_SLOTS][4096];

void AddPending(const std::string& path) {
    for (auto& slot : gPending) {
        if (slot[0] == '\0' && path.size() < sizeof slot) {
            std::memcpy(slot, path.c_str(), path.size() + 1);
            return;
        }
    }
}

void DropPending(const std::string& path) {
    for (auto& slot : gPending) {
        if (path == slot) slot[0] = '\0';
    }
}

extern "C" void RemovePendingAndExit(int signalNumber) {
    for (auto& slot : gPending) {
        if (slot[0] != '\0') std::remove(slot);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// The folder for temporary files that belong beside no output, with its
// trailing separator.
std::string TempFolder() {
#ifdef _WIN32
    char path[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof path, path);
    if (n > 0 && n < sizeof path) return std::string(path, n);
    return ".\\";
#else
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
#endif
}

std::string ErrnoText() { return std::strerror(errno); }

// Creates a fresh file named `stem`.PID-N.tmp, open for writing, as the
// temporary file of `output`.
bool CreateTemp(const std::string& stem, Output* output) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = stem + "." + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
        std::FILE* file = CreateExclusive(temp);
        if (file != nullptr) {
            output->tempPath = temp;
            output->file = file;
            AddPending(temp);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Checks the target and reserves a temporary file beside it; the stream is
// left open.
bool Prepare(const std::string& path, bool force, Output* output, std::string* reason) {
    *output = Output{};
    output->path = path;
    if (IsStdStream(path)) {
        if (!force && IsTerminal(stdout)) {
            *reason = "refusing to write binary data to a terminal (redirect it, or use -f)";
            return false;
        }
        SetBinaryMode(stdout);
        output->file = stdout;
        return true;
    }
    const PathInfo info = Examine(path);
    if (info.directory) {
        *reason = "is a directory";
        return false;
    }
    if (info.exists && !force) {
        *reason = "already exists (use -f to overwrite it)";
        return false;
    }
    // Beside the target, so that the rename stays on one file system.
    const size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!CreateTemp(dir + "." + base, output)) {
        *reason = "cannot create a temporary file beside it (" + ErrnoText() + ")";
        return false;
    }
    return true;
}

}  // namespace

bool AllocateBuffer(uint32_t size, Buffer* buffer) {
    buffer->data.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    buffer->size = buffer->data ? size : 0;
    return buffer->data != nullptr;
}

bool IsStdStream(const std::string& path) { return path == "-"; }

std::string DisplayName(const std::string& path, bool output) {
    if (IsStdStream(path)) return output ? "standard output" : "standard input";
    return path;
}

bool ReadWholeFile(const std::string& path, Buffer* buffer, std::string* reason, bool* outOfMemory) {
    *outOfMemory = false;
    std::FILE* file = nullptr;
    uint64_t expected = 0;
    if (IsStdStream(path)) {
        SetBinaryMode(stdin);
        file = stdin;
    } else {
        const PathInfo info = Examine(path);
        if (info.directory) {
            *reason = "is a directory";
            return false;
        }
        file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            *reason = "cannot open (" + ErrnoText() + ")";
            return false;
        }
        expected = info.size;
        if (expected > MAX_FILE_SIZE) {
            std::fclose(file);
            *reason = "is 4 GiB or larger, more than a container or stream can hold";
            return false;
        }
    }

    // Reads in chunks into a block that grows as needed (a regular file is
    // usually read into a block of exactly its size).
    uint64_t capacity = expected > 0 ? expected : 1 << 16;
    uint64_t used = 0;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]);
    bool ok = data != nullptr;
    if (!ok) *outOfMemory = true;
    while (ok) {
        if (used == capacity) {
            // Full: one more byte tells whether the input goes on.
            uint8_t extra;
            if (std::fread(&extra, 1, 1, file) != 1) {
                if (std::ferror(file)) {
                    *reason = "cannot read (" + ErrnoText() + ")";
                    ok = false;
                }
                break;
            }
            if (capacity == MAX_FILE_SIZE) {
                *reason = "is 4 GiB or larger, more than a container or stream can hold";
                ok = false;
                break;
            }
            const uint64_t grown = capacity * 2 > MAX_FILE_SIZE ? MAX_FILE_SIZE : capacity * 2;
            std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
            if (!bigger) {
                *outOfMemory = true;
                ok = false;
                break;
            }
            std::memcpy(bigger.get(), data.get(), used);
            data = std::move(bigger);
            capacity = grown;
            data[used++] = extra;
        }
        const size_t got = std::fread(data.get() + used, 1, capacity - used, file);
        used += got;
        if (got == 0) {
            if (std::ferror(file)) {
                *reason = "cannot read (" + ErrnoText() + ")";
                ok = false;
            }
            break;
        }
    }
    if (*outOfMemory) *reason = "not enough memory to read it";
    if (file != stdin) std::fclose(file);
    if (!ok) return false;
    buffer->data = std::move(data);
    buffer->size = static_cast<uint32_t>(used);
    return true;
}

bool FileSize(const std::string& path, uint64_t* size) {
    const PathInfo info = Examine(path);
    if (!info.exists || info.directory) return false;
    *size = info.size;
    return true;
}

bool PathExists(const std::string& path) { return Examine(path).exists; }

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

bool BeginOutput(const std::string& path, bool force, Output* output, std::string* reason) {
    return Prepare(path, force, output, reason);
}

bool ReserveOutput(const std::string& path, bool force, Output* output, std::string* reason) {
    if (IsStdStream(path)) {
        *reason = "cannot be written by name";
        return false;
    }
    if (!Prepare(path, force, output, reason)) return false;
    std::fclose(output->file);
    output->file = nullptr;
    return true;
}

bool WriteOutput(Output* output, const uint8_t* data, uint32_t size, std::string* reason) {
    // In pieces, so that no single call is asked for more than the C
    // library of a 32-bit system handles well.
    constexpr uint32_t PIECE = 1u << 24;
    while (size > 0) {
        const uint32_t n = size < PIECE ? size : PIECE;
        if (std::fwrite(data, 1, n, output->file) != n) {
            *reason = "cannot write (" + ErrnoText() + ")";
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool CommitOutput(Output* output, std::string* reason) {
    if (output->tempPath.empty()) {
        if (output->file != nullptr && std::fflush(output->file) != 0) {
            *reason = "cannot write (" + ErrnoText() + ")";
            output->file = nullptr;
            return false;
        }
        output->file = nullptr;
        return true;
    }
    if (output->file != nullptr) {
        const bool flushed = std::fflush(output->file) == 0;
        const bool closed = std::fclose(output->file) == 0;
        output->file = nullptr;
        if (!flushed || !closed) {
            *reason = "cannot write (" + ErrnoText() + ")";
            AbandonOutput(output);
            return false;
        }
    }
    if (!RenameOver(output->tempPath, output->path)) {
        *reason = "cannot replace it with the finished output (" + ErrnoText() + ")";
        AbandonOutput(output);
        return false;
    }
    DropPending(output->tempPath);
    output->tempPath.clear();
    return true;
}

void AbandonOutput(Output* output) {
    if (output->file != nullptr && output->file != stdout) std::fclose(output->file);
    output->file = nullptr;
    if (!output->tempPath.empty()) {
        std::remove(output->tempPath.c_str());
        DropPending(output->tempPath);
    }
    output->tempPath.clear();
}

bool BeginScratchFile(Output* output, std::string* reason) {
    *output = Output{};
    if (!CreateTemp(TempFolder() + "jmtool", output)) {
        *reason = "cannot create a temporary file in " + TempFolder() + " (" + ErrnoText() + ")";
        return false;
    }
    return true;
}

bool CloseScratchFile(Output* output, std::string* reason) {
    if (output->file == nullptr) return true;
    const bool flushed = std::fflush(output->file) == 0;
    const bool closed = std::fclose(output->file) == 0;
    output->file = nullptr;
    if (!flushed || !closed) {
        *reason = "cannot write a temporary file (" + ErrnoText() + ")";
        return false;
    }
    return true;
}

void InstallInterruptCleanup() {
    std::signal(SIGINT, RemovePendingAndExit);
    std::signal(SIGTERM, RemovePendingAndExit);
}

}  // namespace jmtool
