// jmtool's file handling on POSIX systems and on Windows: inputs read once,
// outputs written through the descriptor that created them and renamed into
// place (or written directly when they are devices, FIFOs or sockets).
#include "tools/jmtool/files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "extract/errors.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace jmtool {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

#ifdef _WIN32
using StatRecord = struct _stat64;
int OpenRead(const std::string& path) { return _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY); }
int StatFd(int fd, StatRecord* st) { return _fstat64(fd, st); }
int StatPath(const std::string& path, StatRecord* st) { return _wstat64(Widen(path).c_str(), st); }
long ReadFd(int fd, uint8_t* data, uint32_t n) { return _read(fd, data, n); }
void CloseFd(int fd) { _close(fd); }
bool IsDirectory(const StatRecord& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
bool IsRegular(const StatRecord& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
unsigned long ProcessId() { return static_cast<unsigned long>(_getpid()); }
bool RemoveName(const std::string& path) { return _wremove(Widen(path).c_str()) == 0; }
#else
using StatRecord = struct stat;
int OpenRead(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC); }
int StatFd(int fd, StatRecord* st) { return fstat(fd, st); }
int StatPath(const std::string& path, StatRecord* st) { return stat(path.c_str(), st); }
long ReadFd(int fd, uint8_t* data, uint32_t n) { return static_cast<long>(read(fd, data, n)); }
void CloseFd(int fd) { close(fd); }
bool IsDirectory(const StatRecord& st) { return S_ISDIR(st.st_mode); }
bool IsRegular(const StatRecord& st) { return S_ISREG(st.st_mode); }
unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }
bool RemoveName(const std::string& path) { return unlink(path.c_str()) == 0; }
#endif

void SetBinaryMode(std::FILE* stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

// ---- The temporary files in existence, for the signal handler ----------
// Fixed arrays: the handler may not allocate.
constexpr int PENDING_SLOTS = 8;
char gPending[PENDING_SLOTS][4096];
volatile std::sig_atomic_t gPendingUsed[PENDING_SLOTS];

void AddPending(const std::string& path) {
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        if (!gPendingUsed[i] && path.size() < sizeof gPending[i]) {
            std::memcpy(gPending[i], path.c_str(), path.size() + 1);
            gPendingUsed[i] = 1;
            return;
        }
    }
}

void DropPending(const std::string& path) {
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        if (gPendingUsed[i] && path == gPending[i]) gPendingUsed[i] = 0;
    }
}

// Async-signal-safe: unlink, sigaction (signal on Windows) and raise only.
extern "C" void RemovePendingAndDie(int signalNumber) {
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        if (!gPendingUsed[i]) continue;
#ifdef _WIN32
        RemoveName(gPending[i]);
#else
        unlink(gPending[i]);
#endif
    }
#ifdef _WIN32
    std::signal(signalNumber, SIG_DFL);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
#endif
    // Still blocked while the handler runs: the default action (the end of
    // the process, with a core where that signal makes one) comes on return.
    std::raise(signalNumber);
}

#ifndef _WIN32
// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP-like ones that cannot be caught: the list the clean-up covers.
// Real-time signals (SIGRTMIN to SIGRTMAX) are added at run time.
constexpr int DEADLY_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#elif defined(SIGPOLL)
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// The set of those signals.
sigset_t DeadlySignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : DEADLY_SIGNALS) sigaddset(&set, signalNumber);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) sigaddset(&set, signalNumber);
#endif
    return set;
}
#endif

#ifndef _WIN32
// The permission bits of a new file (0666 less the creation mask).
uint32_t gNewFileMode = 0644;
#endif

// ---- Outputs ---------------------------------------------------------

// The folder part of `path` with its trailing separator ("" for none).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A temporary file name in `folder` (as FolderOf gives it) that this
// process has not yet tried: the process id and a serial number that no
// two calls share, whatever thread they run on.
std::atomic<unsigned> gTempSerial{0};

std::string NextTempName(const std::string& folder) {
    char name[64];
    const unsigned serial = gTempSerial.fetch_add(1, std::memory_order_relaxed);
    std::snprintf(name, sizeof name, ".jm%lx-%u.tmp", ProcessId(), serial);
    return folder + name;
}

#ifndef _WIN32
// The kernel's rule for links in shared folders (protected_symlinks),
// applied to the links that jmtool follows itself: a link in a sticky
// world-writable folder (such as /tmp) is followed only when it belongs to
// the caller or to the folder's owner. `link` is the link's lstat record.
// False with `reason` set when the link may not be followed.
bool MayFollowLink(const std::string& name, const StatRecord& link, std::string* reason) {
    const std::string folder = FolderOf(name);
    StatRecord dir;
    if (stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) {
        *reason = "cannot examine the folder of the symbolic link (" + ErrnoText() + ")";
        return false;
    }
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (!shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid) return true;
    *reason = "the symbolic link " + name +
              " is in a sticky world-writable folder and belongs to neither you nor the folder's owner; "
              "it is not followed";
    return false;
}

// Follows symbolic links from `path` (at most 40) to a name that is none.
// Sets `exists` and `st` (from lstat) for that name. False on a loop, an
// unreadable link or one that MayFollowLink refuses, with `reason` set.
bool FollowLinks(const std::string& path, std::string* resolved, bool* exists, StatRecord* st,
                 std::string* reason) {
    std::string name = path;
    for (int hops = 0; hops <= 40; ++hops) {
        if (lstat(name.c_str(), st) != 0) {
            if (errno != ENOENT) {
                *reason = "cannot examine it (" + ErrnoText() + ")";
                return false;
            }
            *exists = false;
            *resolved = name;
            return true;
        }
        if (!S_ISLNK(st->st_mode)) {
            *exists = true;
            *resolved = name;
            return true;
        }
        if (!MayFollowLink(name, *st, reason)) return false;
        char text[4096];
        const ssize_t n = readlink(name.c_str(), text, sizeof text - 1);
        if (n < 0) {
            *reason = "cannot read the symbolic link (" + ErrnoText() + ")";
            return false;
        }
        text[n] = '\0';
        name = text[0] == '/' ? std::string(text) : FolderOf(name) + text;
    }
    *reason = "too many levels of symbolic links";
    return false;
}

// Opens a device, FIFO or socket for writing in place.
bool OpenDirect(const std::string& target, bool force, Output* output, std::string* reason) {
    const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = "cannot open (" + ErrnoText() + ")";
        return false;
    }
    if (!force && !output->terminalOk && isatty(fd)) {
        close(fd);
        *reason = "refusing to write binary data to a terminal (use -f)";
        return false;
    }
    output->file = fdopen(fd, "wb");
    if (output->file == nullptr) {
        *reason = "cannot open (" + ErrnoText() + ")";
        close(fd);
        return false;
    }
    output->direct = true;
    return true;
}

// The signals whose handler removes the pending temporary files, held
// back while a temporary file is made and listed, so that none can end
// the process between the two and leave the file behind.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld() {
        const sigset_t held = DeadlySignalSet();
        sigprocmask(SIG_BLOCK, &held, &saved_);
    }
    ~CleanupSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// Creates the temporary file beside the target, mode 0600, and lists it
// for the signal handler before any clean-up signal can arrive.
bool CreateTemp(Output* output, std::string* reason) {
    const std::string folder = FolderOf(output->target);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = NextTempName(folder);
        const CleanupSignalsHeld held;
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *reason = "cannot create a temporary file beside it (" + ErrnoText() + ")";
            return false;
        }
        AddPending(temp);
        StatRecord st;
        output->file = fstat(fd, &st) == 0 ? fdopen(fd, "wb") : nullptr;
        if (output->file == nullptr) {
            *reason = "cannot create a temporary file beside it (" + ErrnoText() + ")";
            close(fd);
            unlink(temp.c_str());
            DropPending(temp);
            return false;
        }
        output->device = static_cast<uint64_t>(st.st_dev);
        output->inode = static_cast<uint64_t>(st.st_ino);
        output->tempPath = temp;
        return true;
    }
    *reason = "cannot create a temporary file beside it (every name tried is taken)";
    return false;
}

bool PrepareTarget(const std::string& path, bool force, Output* output, std::string* reason) {
    bool exists = false;
    StatRecord st;
    if (!FollowLinks(path, &output->target, &exists, &st, reason)) return false;
    StatRecord own;
    const bool isLink = lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    if (exists && S_ISDIR(st.st_mode)) {
        *reason = "is a directory";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) return OpenDirect(output->target, force, output, reason);
    if ((exists || isLink) && !force) {
        *reason = isLink && !exists ? "is a symbolic link to a missing file (use -f to create that file)"
                                    : "already exists (use -f to overwrite it)";
        return false;
    }
    output->replaces = force;
    output->mode = gNewFileMode;
    if (exists) {
        output->mode = static_cast<uint32_t>(st.st_mode) & 07777;
        output->keepOwner = geteuid() == 0;
        output->owner = static_cast<uint32_t>(st.st_uid);
        output->group = static_cast<uint32_t>(st.st_gid);
    }
    return CreateTemp(output, reason);
}

enum class Renamed { Done, Exists, Failed };

// Renames `from` to `to`; without `replace`, only when `to` does not exist
// at that moment.
Renamed MoveIntoPlace(const std::string& from, const std::string& to, bool replace) {
    if (replace) return std::rename(from.c_str(), to.c_str()) == 0 ? Renamed::Done : Renamed::Failed;
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Renamed::Done;
    if (errno == EEXIST) return Renamed::Exists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Renamed::Failed;
#endif
    // A file system without the flag: a new link fails on an existing name.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return Renamed::Done;
    }
    if (errno == EEXIST) return Renamed::Exists;
    if (errno != EPERM && errno != EOPNOTSUPP) return Renamed::Failed;
    // Nor hard links (FAT): the best left is to look just before renaming.
    StatRecord st;
    if (lstat(to.c_str(), &st) == 0) return Renamed::Exists;
    return std::rename(from.c_str(), to.c_str()) == 0 ? Renamed::Done : Renamed::Failed;
}

// The last steps before the rename: the temporary name must still hold our
// file (in a shared folder someone could have put another file or a link
// there); then the owner and mode it gets.
bool FinishTemp(Output* output, std::string* reason) {
    const int fd = fileno(output->file);
    StatRecord named;
    if (lstat(output->tempPath.c_str(), &named) != 0 || static_cast<uint64_t>(named.st_dev) != output->device ||
        static_cast<uint64_t>(named.st_ino) != output->inode) {
        *reason = "its temporary file " + output->tempPath + " was replaced by something else; nothing written";
        // Not ours any more: leave that name alone.
        DropPending(output->tempPath);
        output->tempPath.clear();
        return false;
    }
    if (output->keepOwner && fchown(fd, output->owner, output->group) != 0) {
        *reason = "cannot give it the owner of the file it replaces (" + ErrnoText() + ")";
        return false;
    }
    if (fchmod(fd, output->mode) != 0) {
        *reason = "cannot set its mode (" + ErrnoText() + ")";
        return false;
    }
    return true;
}
#else   // _WIN32

bool CreateTemp(Output* output, std::string* reason) {
    const std::string folder = FolderOf(output->target);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = NextTempName(folder);
        const int fd = _wopen(Widen(temp).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *reason = "cannot create a temporary file beside it (" + ErrnoText() + ")";
            return false;
        }
        output->file = _fdopen(fd, "wb");
        if (output->file == nullptr) {
            *reason = "cannot create a temporary file beside it (" + ErrnoText() + ")";
            _close(fd);
            RemoveName(temp);
            return false;
        }
        output->tempPath = temp;
        AddPending(temp);
        return true;
    }
    *reason = "cannot create a temporary file beside it (every name tried is taken)";
    return false;
}

bool PrepareTarget(const std::string& path, bool force, Output* output, std::string* reason) {
    const std::wstring wide = Widen(path);
    output->target = path;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *reason = "is a directory";
        return false;
    }
    // A name that opens as anything but a disk file (NUL, CON, a pipe) is
    // written in place.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (h != INVALID_HANDLE_VALUE) {
        exists = true;
        if (GetFileType(h) != FILE_TYPE_DISK) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
                *reason = "cannot open it";
                return false;
            }
            output->file = _fdopen(fd, "wb");
            if (output->file == nullptr) {
                _close(fd);
                *reason = "cannot open it";
                return false;
            }
            output->direct = true;
            return true;
        }
        CloseHandle(h);
    }
    if (exists && !force) {
        *reason = "already exists (use -f to overwrite it)";
        return false;
    }
    output->replaces = force;
    return CreateTemp(output, reason);
}

enum class Renamed { Done, Exists, Failed };

Renamed MoveIntoPlace(const std::string& from, const std::string& to, bool replace) {
    if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0) {
        return Renamed::Done;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Renamed::Exists : Renamed::Failed;
}

bool FinishTemp(Output* /*output*/, std::string* /*reason*/) { return true; }
#endif  // _WIN32

bool FlushAndCheck(std::FILE* file) { return std::fflush(file) == 0 && std::ferror(file) == 0; }

bool gStdoutFailureReported = false;

}  // namespace

#ifdef _WIN32
std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string Narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], n, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(n - 1));
    return narrow;
}
#endif

bool AllocateBuffer(uint32_t size, Buffer* buffer) {
    buffer->data.reset(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
    buffer->size = buffer->data ? size : 0;
    return buffer->data != nullptr;
}

bool IsStdStream(const std::string& path) { return path == "-"; }

std::string DisplayName(const std::string& path, bool output) {
    if (IsStdStream(path)) return output ? "standard output" : "standard input";
    return path;
}

int32_t ReadInput(const std::string& path, const InputRules& rules, Buffer* buffer, std::string* reason) {
    const bool isStdin = IsStdStream(path);
    int fd = 0;
    if (isStdin) {
        SetBinaryMode(stdin);
    } else {
        fd = OpenRead(path);
        if (fd < 0) {
            *reason = "cannot open (" + ErrnoText() + ")";
            return ERR_FILE_ACCESS;
        }
    }
    auto fail = [&](int32_t code, const std::string& why) {
        if (!isStdin) CloseFd(fd);
        *reason = why;
        return code;
    };
    StatRecord st;
    if (StatFd(fd, &st) != 0) return fail(ERR_FILE_ACCESS, "cannot examine it (" + ErrnoText() + ")");
    if (IsDirectory(st)) return fail(ERR_FILE_ACCESS, "is a directory");
#ifdef _WIN32
    const bool terminal = _isatty(fd) != 0;
#else
    const bool terminal = isatty(fd) != 0;
#endif
    if (rules.compressed && terminal && !rules.force) {
        return fail(ERR_FILE_ACCESS, "refusing to read compressed data from a terminal (use -f)");
    }
    // A regular file says its size before it is read; anything else is
    // read as a stream and stopped as soon as it passes the bound. The
    // block is one byte longer than the bound, to see that it is passed.
    const uint64_t ceiling = rules.most + 1 < SIZE_MAX ? rules.most + 1 : SIZE_MAX;
    uint64_t capacity = 1 << 16;
    if (IsRegular(st)) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size > rules.most) return fail(rules.tooLargeCode, rules.tooLargeText);
        capacity = size + 1;  // one byte more shows the end without a second block
    }
    if (capacity > ceiling) capacity = ceiling;
    std::unique_ptr<uint8_t[], FreeBytes> data(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity))));
    if (!data) return fail(ERR_NO_MEMORY, "not enough memory to read it");
    uint64_t used = 0;
    for (;;) {
        if (used == capacity) {
            if (used > rules.most) return fail(rules.tooLargeCode, rules.tooLargeText);
            if (capacity == ceiling) return fail(ERR_NO_MEMORY, "not enough memory to read it");
            const uint64_t grown = capacity * 2 < ceiling ? capacity * 2 : ceiling;
            uint8_t* bigger = static_cast<uint8_t*>(std::realloc(data.get(), static_cast<size_t>(grown)));
            if (bigger == nullptr) return fail(ERR_NO_MEMORY, "not enough memory to read it");
            (void)data.release();
            data.reset(bigger);
            capacity = grown;
        }
        uint64_t want = capacity - used;
        if (want > (1u << 30)) want = 1u << 30;
        const long got = ReadFd(fd, data.get() + used, static_cast<uint32_t>(want));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(ERR_FILE_ACCESS, "cannot read (" + ErrnoText() + ")");
        }
        if (got == 0) break;
        used += static_cast<uint64_t>(got);
    }
    if (used > rules.most) return fail(rules.tooLargeCode, rules.tooLargeText);
    if (!isStdin) CloseFd(fd);
    buffer->data = std::move(data);
    buffer->size = static_cast<uint32_t>(used);
    return 0;
}

int32_t OpenInputStream(const std::string& path, const InputRules& rules, InputStream* input, std::string* reason) {
    *input = InputStream{};
    input->isStdin = IsStdStream(path);
    if (input->isStdin) {
        SetBinaryMode(stdin);
        input->fd = 0;
    } else {
        input->fd = OpenRead(path);
        if (input->fd < 0) {
            *reason = "cannot open (" + ErrnoText() + ")";
            return ERR_FILE_ACCESS;
        }
    }
    auto fail = [&](int32_t code, const std::string& why) {
        CloseInputStream(input);
        *reason = why;
        return code;
    };
    StatRecord st;
    if (StatFd(input->fd, &st) != 0) return fail(ERR_FILE_ACCESS, "cannot examine it (" + ErrnoText() + ")");
    if (IsDirectory(st)) return fail(ERR_FILE_ACCESS, "is a directory");
#ifdef _WIN32
    const bool terminal = _isatty(input->fd) != 0;
#else
    const bool terminal = isatty(input->fd) != 0;
#endif
    if (rules.compressed && terminal && !rules.force) {
        return fail(ERR_FILE_ACCESS, "refusing to read compressed data from a terminal (use -f)");
    }
    if (IsRegular(st)) {
        input->regular = true;
        input->size = static_cast<uint64_t>(st.st_size);
        if (input->size > rules.most) return fail(rules.tooLargeCode, rules.tooLargeText);
    }
    return 0;
}

int64_t ReadInputStream(InputStream* input, uint8_t* data, uint32_t size, std::string* reason) {
    uint32_t used = 0;
    while (used < size) {
        const long got = ReadFd(input->fd, data + used, size - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            *reason = "cannot read (" + ErrnoText() + ")";
            return -1;
        }
        if (got == 0) break;
        used += static_cast<uint32_t>(got);
    }
    return used;
}

void CloseInputStream(InputStream* input) {
    if (!input->isStdin && input->fd >= 0) CloseFd(input->fd);
    input->fd = -1;
}

bool RegularFileSize(const std::string& path, uint64_t* size) {
    StatRecord st;
    if (StatPath(path, &st) != 0 || !IsRegular(st)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool RemoveInput(const std::string& path, std::string* reason) {
    if (RemoveName(path)) return true;
    *reason = "cannot remove it (" + ErrnoText() + ")";
    return false;
}

bool SameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
    wchar_t fullA[4096], fullB[4096];
    const DWORD na = GetFullPathNameW(Widen(a).c_str(), 4096, fullA, nullptr);
    const DWORD nb = GetFullPathNameW(Widen(b).c_str(), 4096, fullB, nullptr);
    return na > 0 && na < 4096 && nb > 0 && nb < 4096 && _wcsicmp(fullA, fullB) == 0;
#else
    StatRecord sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

bool BeginOutput(const std::string& path, bool force, Output* output, std::string* reason, bool terminalOk) {
    *output = Output{};
    output->path = path;
    output->terminalOk = terminalOk;
    if (IsStdStream(path)) {
        if (!force && !terminalOk && IsTerminal(stdout)) {
            *reason = "refusing to write binary data to a terminal (redirect it, or use -f)";
            return false;
        }
        SetBinaryMode(stdout);
        output->file = stdout;
        output->direct = true;
        return true;
    }
    return PrepareTarget(path, force, output, reason);
}

bool WriteOutput(Output* output, const uint8_t* data, uint32_t size, std::string* reason) {
    // In pieces, so that no single call is asked for more than the C
    // library of a 32-bit system handles well.
    constexpr uint32_t PIECE = 1u << 24;
    while (size > 0) {
        const uint32_t n = size < PIECE ? size : PIECE;
        if (std::fwrite(data, 1, n, output->file) != n) {
            *reason = "cannot write (" + ErrnoText() + ")";
            if (output->file == stdout) gStdoutFailureReported = true;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool PatchOutput(Output* output, uint64_t offset, const uint8_t* data, uint32_t size, std::string* reason) {
    if (output->file == nullptr || output->direct) {
        *reason = "cannot go back in it";
        return false;
    }
#ifdef _WIN32
    const bool moved = _fseeki64(output->file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    const bool moved = fseeko(output->file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    if (!moved || !WriteOutput(output, data, size, reason)) {
        if (!moved) *reason = "cannot go back in it (" + ErrnoText() + ")";
        return false;
    }
#ifdef _WIN32
    const bool back = _fseeki64(output->file, 0, SEEK_END) == 0;
#else
    const bool back = fseeko(output->file, 0, SEEK_END) == 0;
#endif
    if (!back) *reason = "cannot go back to its end (" + ErrnoText() + ")";
    return back;
}

bool CommitOutput(Output* output, std::string* reason) {
    if (output->file == nullptr) {
        *reason = "was not begun";
        return false;
    }
    if (output->direct) {
        bool ok = FlushAndCheck(output->file);
        if (!ok) *reason = "cannot write (" + ErrnoText() + ")";
        if (!ok && output->file == stdout) gStdoutFailureReported = true;
        if (output->file != stdout && std::fclose(output->file) != 0 && ok) {
            *reason = "cannot write (" + ErrnoText() + ")";
            ok = false;
        }
        output->file = nullptr;
        return ok;
    }
    if (!FlushAndCheck(output->file)) {
        *reason = "cannot write (" + ErrnoText() + ")";
        AbandonOutput(output);
        return false;
    }
    if (!FinishTemp(output, reason)) {
        AbandonOutput(output);
        return false;
    }
    const bool closed = std::fclose(output->file) == 0;
    output->file = nullptr;
    if (!closed) {
        *reason = "cannot write (" + ErrnoText() + ")";
        AbandonOutput(output);
        return false;
    }
    Renamed renamed;
    {
#ifndef _WIN32
        // Not ended between the rename and the list's update, which would
        // have the handler remove a name that is no longer ours.
        const CleanupSignalsHeld held;
#endif
        renamed = MoveIntoPlace(output->tempPath, output->target, output->replaces);
        if (renamed == Renamed::Done) DropPending(output->tempPath);
    }
    switch (renamed) {
        case Renamed::Done: break;
        case Renamed::Exists:
            *reason = "appeared while jmtool was working; it is left as it is (use -f to overwrite it)";
            AbandonOutput(output);
            return false;
        case Renamed::Failed:
            *reason = "cannot put the finished output in place (" + ErrnoText() + ")";
            AbandonOutput(output);
            return false;
    }
    output->tempPath.clear();
    return true;
}

bool StdoutFailureReported() { return gStdoutFailureReported; }

void AbandonOutput(Output* output) {
    if (output->file != nullptr && output->file != stdout) std::fclose(output->file);
    output->file = nullptr;
    if (!output->tempPath.empty()) {
        RemoveName(output->tempPath);
        DropPending(output->tempPath);
    }
    output->tempPath.clear();
}

void InstallSignalCleanup() {
#ifdef _WIN32
    for (const int signalNumber : {SIGINT, SIGTERM, SIGBREAK}) {
        if (std::signal(signalNumber, RemovePendingAndDie) == SIG_IGN) std::signal(signalNumber, SIG_IGN);
    }
#else
    const mode_t mask = umask(0);
    umask(mask);
    gNewFileMode = 0666u & ~static_cast<uint32_t>(mask);
    // Only where the default action holds: an ignored signal stays ignored,
    // and a handler that is already there (a sanitizer's) stays in place.
    // While the handler runs, the other deadly signals wait.
    const sigset_t deadly = DeadlySignalSet();
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&deadly, signalNumber) != 1) continue;
        struct sigaction old;
        if (sigaction(signalNumber, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemovePendingAndDie;
        action.sa_mask = deadly;
        sigaction(signalNumber, &action, nullptr);
    }
#endif
}

}  // namespace jmtool
