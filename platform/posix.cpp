// POSIX backend of platform/platform.h: a stand-in of our own for hosts
// other than Windows, written from what the loader expects of each call.
//
// - Open: open(2) read-only, then an advisory shared lock taken without
//   waiting (flock LOCK_SH | LOCK_NB): any number of readers, this backend
//   included, share the file, and a process holding an exclusive flock (a
//   writer that locks) keeps it out. A plain open(2) elsewhere that takes no
//   lock is not excluded; POSIX has no mandatory share modes. Only regular
//   files are opened (never a directory, a FIFO or a device), as on Windows.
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
//   Windowed reads are pread(2) at the offset asked for, with the same rule:
//   a file found shorter fails the read.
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
//   mask; SIGXFSZ (a write past RLIMIT_FSIZE) the same way. Replacements:
//   the path's links followed by hand (so that a dangling link names its
//   target), a temporary ".NAME.jmtmp-XXXXXXXX" made with O_CREAT | O_EXCL |
//   O_NOFOLLOW in the target's folder, given the target's owner, group and
//   permission bits as far as the process may, and rename(2) over the
//   target.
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
    if (RegularFileLength(fd) < 0 || flock(fd, LOCK_SH | LOCK_NB) != 0) {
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

bool PlatformReadFileAt(PlatformHandle file, uint32_t offset, uint8_t* buffer, uint32_t count) {
    if (!IsUsable(file)) return false;
    const int fd = ToDescriptor(file);
    uint32_t held = 0;
    while (held < count) {
        const size_t want = count - held < IO_CHUNK ? count - held : IO_CHUNK;
        const ssize_t got = pread(fd, buffer + held, want, static_cast<off_t>(offset) + held);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file is shorter than it was
        held += static_cast<uint32_t>(got);
    }
    return true;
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
    // SIGPIPE (a reader gone) and SIGXFSZ (the file size limit) would end
    // the host: blocked for this thread while writing, and one that a write
    // raised is taken back, unless one was pending already.
    sigset_t writeSignals;
    sigemptyset(&writeSignals);
    sigaddset(&writeSignals, SIGPIPE);
    sigaddset(&writeSignals, SIGXFSZ);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool pipePendingBefore = sigismember(&pending, SIGPIPE) == 1;
    const bool sizePendingBefore = sigismember(&pending, SIGXFSZ) == 1;
    sigset_t saved;
    if (pthread_sigmask(SIG_BLOCK, &writeSignals, &saved) != 0) return false;

    bool ok = true;
    int raised = 0;
    uint32_t done = 0;
    while (done < count) {
        const size_t want = count - done < IO_CHUNK ? count - done : IO_CHUNK;
        const ssize_t put = write(fd, data + done, want);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ok = false;
            if (put < 0 && errno == EPIPE && !pipePendingBefore) raised = SIGPIPE;
            if (put < 0 && errno == EFBIG && !sizePendingBefore) raised = SIGXFSZ;
            break;
        }
        done += static_cast<uint32_t>(put);
    }
    if (raised != 0) {
        const int saveErrno = errno;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, raised);
        const struct timespec noWait = {0, 0};
        while (sigtimedwait(&one, nullptr, &noWait) < 0 && errno == EINTR) {
        }
        errno = saveErrno;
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

namespace {

// Resolves `path` through symbolic links (at most 40) into `resolved`, which
// then names a file that is not a link, or nothing. Fills `st` and sets
// `exists` when something is there. False when a link cannot be read or the
// path grows too long.
bool ResolveLinks(const char* path, char (&resolved)[PLATFORM_PATH_CAPACITY], struct stat* st, bool* exists) {
    size_t length = strlen(path);
    if (length == 0 || length >= PLATFORM_PATH_CAPACITY) return false;
    memcpy(resolved, path, length + 1);
    for (int hops = 0; hops <= 40; ++hops) {
        if (lstat(resolved, st) != 0) {
            if (errno != ENOENT) return false;
            *exists = false;
            return true;
        }
        if (!S_ISLNK(st->st_mode)) {
            *exists = true;
            return true;
        }
        char link[PLATFORM_PATH_CAPACITY];
        const ssize_t got = readlink(resolved, link, sizeof(link) - 1);
        if (got <= 0) return false;
        const size_t linkLength = static_cast<size_t>(got);
        if (link[0] == '/') {
            memcpy(resolved, link, linkLength);
            resolved[linkLength] = '\0';
            continue;
        }
        // Relative to the link's own folder.
        const char* slash = strrchr(resolved, '/');
        const size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - resolved) + 1;
        if (folder + linkLength >= PLATFORM_PATH_CAPACITY) return false;
        memcpy(resolved + folder, link, linkLength);
        resolved[folder + linkLength] = '\0';
    }
    errno = ELOOP;
    return false;
}

// Eight random bytes for a temporary's name.
uint64_t NameEntropy() {
    static_assert(sizeof(uint64_t) == 8);
    uint64_t value = 0;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (read(fd, &value, sizeof(value)) != static_cast<ssize_t>(sizeof(value))) value = 0;
        close(fd);
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    value ^= static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(getpid()) << 32 ^
             reinterpret_cast<uintptr_t>(&now);
    return value;
}

// The temporary's path for `target`: ".NAME.jmtmp-XXXXXXXX" in its folder,
// NAME cut short where the whole name would pass 255 bytes.
bool TemporaryName(const char* target, uint64_t entropy, char (&temporary)[PLATFORM_PATH_CAPACITY]) {
    static constexpr char TAG[] = ".jmtmp-";
    constexpr size_t RANDOM_LETTERS = 8;
    constexpr size_t NAME_LIMIT = 255;
    const char* slash = strrchr(target, '/');
    const size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - target) + 1;
    size_t base = strlen(target) - folder;
    const size_t extra = 1 + (sizeof(TAG) - 1) + RANDOM_LETTERS;
    if (base + extra > NAME_LIMIT) base = NAME_LIMIT - extra;
    if (folder + base + extra + 1 > PLATFORM_PATH_CAPACITY) return false;
    char* p = temporary;
    memcpy(p, target, folder);
    p += folder;
    *p++ = '.';
    memcpy(p, target + folder, base);
    p += base;
    memcpy(p, TAG, sizeof(TAG) - 1);
    p += sizeof(TAG) - 1;
    for (size_t i = 0; i < RANDOM_LETTERS; ++i, entropy >>= 5) *p++ = "abcdefghijklmnopqrstuvwxyz234567"[entropy & 31];
    *p = '\0';
    return true;
}

// Gives the new temporary `fd` the owner, group and permission bits of the
// target described by `target`, dropping setuid/setgid where the owner or
// group could not be kept.
bool TakeOverOwnerAndMode(int fd, const struct stat& target) {
    struct stat made;
    if (fstat(fd, &made) != 0) return false;
    if (made.st_uid != target.st_uid || made.st_gid != target.st_gid) {
        if (fchown(fd, target.st_uid, target.st_gid) != 0) {
            // Not root: the group alone, where this process belongs to it.
            const int groupKept = fchown(fd, static_cast<uid_t>(-1), target.st_gid);
            (void)groupKept;  // told by the fstat below
        }
        if (fstat(fd, &made) != 0) return false;
    }
    mode_t mode = target.st_mode & 07777;
    if (made.st_uid != target.st_uid) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (made.st_gid != target.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    return fchmod(fd, mode) == 0;
}

}  // namespace

PlatformOutputKind PlatformPrepareReplacement(const char* path, PlatformReplacement* replacement) {
    char target[PLATFORM_PATH_CAPACITY];
    struct stat st;
    bool exists = false;
    if (!ResolveLinks(path, target, &st, &exists)) return PLATFORM_OUTPUT_REFUSED;
    if (exists && S_ISDIR(st.st_mode)) return PLATFORM_OUTPUT_REFUSED;
    if (exists && !S_ISREG(st.st_mode)) return PLATFORM_OUTPUT_DIRECT;
    if (exists) {
        // Only a file that this process may write is replaced: the same
        // test as a plain open for writing, without changing a byte.
        const int probe = open(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return PLATFORM_OUTPUT_REFUSED;
        const bool same = fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
        close(probe);
        if (!same) return PLATFORM_OUTPUT_REFUSED;
    }

    char temporary[PLATFORM_PATH_CAPACITY];
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        if (!TemporaryName(target, NameEntropy(), temporary)) return PLATFORM_OUTPUT_REFUSED;
        // A new file's temporary is made as a plain create would make the
        // file (0666 less the umask); a replaced file's gets its bits below.
        fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return PLATFORM_OUTPUT_REFUSED;
    }
    if (fd < 0) return PLATFORM_OUTPUT_REFUSED;
    struct stat made;
    if ((exists && !TakeOverOwnerAndMode(fd, st)) || fstat(fd, &made) != 0) {
        const int saved = errno;
        close(fd);
        unlink(temporary);
        errno = saved;
        return PLATFORM_OUTPUT_REFUSED;
    }
    memcpy(replacement->target, target, strlen(target) + 1);
    memcpy(replacement->temporary, temporary, strlen(temporary) + 1);
    replacement->handle = FromDescriptor(fd);
    replacement->targetExisted = exists;
    replacement->temporaryIdentity = IdentityOf(made);
    return PLATFORM_OUTPUT_REPLACE;
}

bool PlatformCommitReplacement(const PlatformReplacement* replacement) {
    return rename(replacement->temporary, replacement->target) == 0;
}

void PlatformRemoveReplacement(const PlatformReplacement* replacement) {
    struct stat st;
    if (lstat(replacement->temporary, &st) != 0) return;
    const PlatformFileIdentity now = IdentityOf(st);
    if (now.volume == replacement->temporaryIdentity.volume && now.index == replacement->temporaryIdentity.index)
        unlink(replacement->temporary);
}

bool PlatformFailedForMemory() { return errno == ENOMEM; }
