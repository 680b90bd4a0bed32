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
// - Views are mmap(2) of the whole file, read-only; munmap(2) needs their
//   length, which a small table keeps (one extraction at a time per process
//   maps one view; the table refuses a view when it is full). Unlike
//   Windows, POSIX lets a process that takes no lock shorten a mapped file;
//   reading the lost pages then raises SIGBUS. Nothing here can prevent it.
// - The pointer probes read /proc/self/maps and check that every byte of the
//   range lies in mappings with the wanted permission; without /proc they
//   can only reject null pointers and ranges that wrap around.
// - The warning box writes "caption: text" and a newline to stderr and
//   returns at once: there is nobody to dismiss it.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

PlatformHandle FromDescriptor(int fd) { return static_cast<PlatformHandle>(fd) + 1; }
int ToDescriptor(PlatformHandle h) { return static_cast<int>(h - 1); }

bool IsUsable(PlatformHandle h) { return h != PLATFORM_INVALID_HANDLE && h != PLATFORM_NO_HANDLE; }

// Views handed out and not yet unmapped, with their lengths.
struct ViewRecord {
    const uint8_t* address;
    size_t length;
};
constexpr int VIEW_SLOTS = 16;
ViewRecord gViews[VIEW_SLOTS];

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
    if (length < 0) return PLATFORM_INVALID_FILE_SIZE;
    return static_cast<uint32_t>(static_cast<uint64_t>(length));
}

PlatformHandle PlatformCreateReadOnlyMapping(PlatformHandle file) {
    if (!IsUsable(file)) return PLATFORM_NO_HANDLE;
    const int fd = ToDescriptor(file);
    if (RegularFileLength(fd) <= 0) return PLATFORM_NO_HANDLE;  // nothing to map
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? PLATFORM_NO_HANDLE : FromDescriptor(copy);
}

const uint8_t* PlatformMapReadOnlyView(PlatformHandle mapping) {
    if (!IsUsable(mapping)) return nullptr;
    const int fd = ToDescriptor(mapping);
    const off_t length = RegularFileLength(fd);
    if (length <= 0) return nullptr;
    ViewRecord* slot = nullptr;
    for (ViewRecord& record : gViews) {
        if (record.address == nullptr) {
            slot = &record;
            break;
        }
    }
    if (slot == nullptr) return nullptr;
    void* view = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return nullptr;
    slot->address = static_cast<const uint8_t*>(view);
    slot->length = static_cast<size_t>(length);
    return slot->address;
}

void PlatformCloseHandle(PlatformHandle handle) {
    if (!IsUsable(handle)) return;
    flock(ToDescriptor(handle), LOCK_UN);
    close(ToDescriptor(handle));
}

void PlatformUnmapView(const uint8_t* view) {
    if (view == nullptr) return;
    for (ViewRecord& record : gViews) {
        if (record.address == view) {
            munmap(const_cast<uint8_t*>(record.address), record.length);
            record = ViewRecord{};
            return;
        }
    }
}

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
