// POSIX backend of platform/platform.h: a stand-in of our own for hosts
// other than Windows, written from what the loader expects of each call.
//
// - Open: open(2) read-only, then an advisory exclusive lock taken without
//   waiting (flock LOCK_EX | LOCK_NB). "Shared with nobody" therefore holds
//   against every other opener that also locks: this backend itself, or any
//   process holding a flock (shared or exclusive) on the file. A plain
//   open(2) elsewhere that takes no lock is not excluded; POSIX has no
//   mandatory share modes. Only regular files are opened (never a directory,
//   a FIFO or a device), as on Windows.
// - Handles are file descriptors plus one, so that 0 can mean "no mapping"
//   and ~0 "invalid", as the header promises. A mapping handle is a
//   duplicate of the file's descriptor, so closing the file leaves it
//   usable. Closing a handle drops the lock before the descriptor: as on
//   Windows, where closing the file handle ends its share restriction even
//   while a mapping lives, the file is free again once the loader has closed
//   its file handle (the lock belongs to the open file that both
//   descriptors share, and a live mmap would otherwise keep it).
// - Views are the file read into memory of our own (malloc, then pread(2)
//   up to the size the loader was given), not mmap(2): POSIX lets a process
//   that takes no lock shorten a file, and reading a mapped page past the
//   new end raises SIGBUS. A file found shorter than its size while it is
//   read gives no view; once read, nothing done to the file matters.
// - The pointer probes read /proc/self/maps and check that every byte of the
//   range lies in mappings with the wanted permission; without /proc they
//   can only reject null pointers and ranges that wrap around.
// - The warning box writes "caption: text" and a newline to stderr and
//   returns at once: there is nobody to dismiss it.
// - Output files: open(2) with O_CREAT | O_EXCL first, so that a file this
//   call made is told apart from one that was there; what was there is
//   opened with O_NONBLOCK (a FIFO without a reader fails with ENXIO at
//   once) and switched back to blocking writes. Writes block SIGPIPE for
//   the calling thread only (pthread_sigmask), consume the one a broken pipe
//   raised (sigtimedwait, unless one was pending already) and restore the
//   mask. Replacements are mkstemp(3) beside the realpath(3) of the target,
//   given its permission bits, and rename(2) over it.
#include "platform/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

PlatformHandle FromDescriptor(int fd) { return static_cast<PlatformHandle>(fd) + 1; }
int ToDescriptor(PlatformHandle h) { return static_cast<int>(h - 1); }

bool IsUsable(PlatformHandle h) { return h != PLATFORM_INVALID_HANDLE && h != PLATFORM_NO_HANDLE; }

// The most one read(2) or write(2) call is asked to move (a 32-bit
// ssize_t holds it).
constexpr size_t IO_CHUNK = 1u << 30;

// Length of the open regular file `fd`, or -1.
off_t RegularFileLength(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// Reads /proc/self/maps and tells whether [begin, end) lies wholly inside
// mappings whose permission string has `wanted` ('r' or 'w') at `column`.
// Gives `fallback` when the map cannot be read.
bool RangeHasPermission(uintptr_t begin, uintptr_t end, int column, char wanted, bool fallback) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fallback;
    char buffer[4096];
    size_t held = 0;
    uintptr_t covered = begin;  // every byte below this is known to be fine
    bool eof = false;
    while (covered < end) {
        // Find one complete line in the buffer, reading more when needed.
        char* newline = static_cast<char*>(memchr(buffer, '\n', held));
        while (newline == nullptr && !eof) {
            if (held == sizeof(buffer)) held = 0;  // a line this long is no mapping line
            const ssize_t got = read(fd, buffer + held, sizeof(buffer) - held);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                eof = true;
                break;
            }
            held += static_cast<size_t>(got);
            newline = static_cast<char*>(memchr(buffer, '\n', held));
        }
        if (newline == nullptr) break;
        *newline = '\0';
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        const bool parsed = sscanf(buffer, "%lx-%lx %7s", &lo, &hi, perms) == 3;
        const size_t used = static_cast<size_t>(newline - buffer) + 1;
        memmove(buffer, buffer + used, held - used);
        held -= used;
        if (!parsed || hi <= covered) continue;
        if (lo > covered) break;  // a hole: the byte at `covered` is not mapped
        if (perms[column] != wanted) break;
        covered = hi;
    }
    close(fd);
    return covered >= end;
}

bool RangeWraps(const void* p, uint32_t size) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    return begin + size < begin;
}

}  // namespace

PlatformHandle PlatformOpenInputFile(const char* path) {
    // O_NONBLOCK keeps a FIFO from holding us up; it is refused below anyway.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return PLATFORM_INVALID_HANDLE;
    if (RegularFileLength(fd) < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return PLATFORM_INVALID_HANDLE;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return FromDescriptor(fd);
}

uint32_t PlatformGetFileSize(PlatformHandle file) {
    if (!IsUsable(file)) return PLATFORM_INVALID_FILE_SIZE;
    const off_t length = RegularFileLength(ToDescriptor(file));
    if (length < 0 || static_cast<uint64_t>(length) >= PLATFORM_INVALID_FILE_SIZE) return PLATFORM_INVALID_FILE_SIZE;
    return static_cast<uint32_t>(length);
}

PlatformHandle PlatformCreateReadOnlyMapping(PlatformHandle file) {
    if (!IsUsable(file)) return PLATFORM_NO_HANDLE;
    const int fd = ToDescriptor(file);
    if (RegularFileLength(fd) <= 0) return PLATFORM_NO_HANDLE;  // nothing to map
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? PLATFORM_NO_HANDLE : FromDescriptor(copy);
}

const uint8_t* PlatformMapReadOnlyView(PlatformHandle mapping, uint32_t size) {
    if (!IsUsable(mapping) || size == 0) return nullptr;
    const int fd = ToDescriptor(mapping);
    uint8_t* view = static_cast<uint8_t*>(malloc(size));
    if (view == nullptr) return nullptr;
    uint32_t held = 0;
    while (held < size) {
        const size_t want = size - held < IO_CHUNK ? size - held : IO_CHUNK;
        const ssize_t got = pread(fd, view + held, want, static_cast<off_t>(held));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {  // an error, or the file is shorter than it was
            free(view);
            return nullptr;
        }
        held += static_cast<uint32_t>(got);
    }
    return view;
}

void PlatformCloseHandle(PlatformHandle handle) {
    if (!IsUsable(handle)) return;
    flock(ToDescriptor(handle), LOCK_UN);
    close(ToDescriptor(handle));
}

void PlatformUnmapView(const uint8_t* view) { free(const_cast<uint8_t*>(view)); }

bool PlatformIsBadWritePtr(void* p, uint32_t size) {
    if (size == 0) return false;
    if (p == nullptr || RangeWraps(p, size)) return true;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    return !RangeHasPermission(begin, begin + size, 1, 'w', true);
}

bool PlatformIsBadReadPtr(const void* p, uint32_t size) {
    if (size == 0) return false;
    if (p == nullptr || RangeWraps(p, size)) return true;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    return !RangeHasPermission(begin, begin + size, 0, 'r', true);
}

void PlatformWarningBox(const char* caption, const char* text) {
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
}

// ---- Output files -----------------------------------------------------------

namespace {

PlatformFileIdentity IdentityOf(const struct stat& st) {
    return PlatformFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

bool PlatformGetFileIdentity(const char* path, PlatformFileIdentity* identity) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    *identity = IdentityOf(st);
    return true;
}

bool PlatformOpenOutputFile(const char* path, PlatformOutputFile* file) {
    constexpr int WRITE_FLAGS = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    bool created = false;
    int fd = -1;
    // A path that vanishes between the two opens is tried again; one that
    // stays but cannot be opened without O_CREAT (a dangling link) is
    // opened through the link, as a file that this call did not make.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = open(path, WRITE_FLAGS | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
            break;
        }
        if (errno != EEXIST) return false;
        fd = open(path, WRITE_FLAGS | O_NONBLOCK);
        if (fd < 0 && errno != ENOENT) return false;
    }
    if (fd < 0) fd = open(path, WRITE_FLAGS | O_NONBLOCK | O_CREAT, 0666);
    if (fd < 0) return false;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        if (created) unlink(path);
        return false;
    }
    file->handle = FromDescriptor(fd);
    file->created = created;
    file->regular = S_ISREG(st.st_mode);
    file->identified = true;
    file->identity = IdentityOf(st);
    return true;
}

bool PlatformTruncateFile(PlatformHandle file) {
    if (!IsUsable(file)) return false;
    const int fd = ToDescriptor(file);
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
}

bool PlatformWriteFile(PlatformHandle file, const uint8_t* data, uint32_t count) {
    if (!IsUsable(file)) return false;
    const int fd = ToDescriptor(file);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    sigset_t saved;
    if (pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved) != 0) return false;

    bool ok = true;
    bool brokenPipe = false;
    uint32_t done = 0;
    while (done < count) {
        const size_t want = count - done < IO_CHUNK ? count - done : IO_CHUNK;
        const ssize_t put = write(fd, data + done, want);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ok = false;
            brokenPipe = put < 0 && errno == EPIPE;
            break;
        }
        done += static_cast<uint32_t>(put);
    }
    if (brokenPipe && !pendingBefore) {
        const struct timespec noWait = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return ok;
}

bool PlatformCloseOutputFile(PlatformHandle file) {
    if (!IsUsable(file)) return false;
    // Linux releases the descriptor even when close(2) fails, so no retry.
    return close(ToDescriptor(file)) == 0;
}

bool PlatformRemoveFile(const char* path) { return unlink(path) == 0; }

bool PlatformCreateReplacement(const char* path, PlatformReplacement* replacement) {
    static_assert(PLATFORM_PATH_CAPACITY >= PATH_MAX);
    static constexpr char SUFFIX[] = ".jmtmp-XXXXXX";
    char target[PATH_MAX];
    if (realpath(path, target) == nullptr) return false;
    struct stat st;
    if (stat(target, &st) != 0) return false;
    const size_t length = strlen(target);
    if (length + sizeof(SUFFIX) > PLATFORM_PATH_CAPACITY) return false;
    char temporary[PLATFORM_PATH_CAPACITY];
    memcpy(temporary, target, length);
    memcpy(temporary + length, SUFFIX, sizeof(SUFFIX));
    const int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) return false;
    if (fchmod(fd, st.st_mode & 07777) != 0) {
        close(fd);
        unlink(temporary);
        return false;
    }
    memcpy(replacement->target, target, length + 1);
    memcpy(replacement->temporary, temporary, length + sizeof(SUFFIX));
    replacement->handle = FromDescriptor(fd);
    return true;
}

bool PlatformCommitReplacement(const PlatformReplacement* replacement) {
    return rename(replacement->temporary, replacement->target) == 0;
}
