// The few operating-system services that the container loader and the
// writer of the restored image need: open a file for reading shared with
// other readers only, read its size, map it whole and read-only, close
// handles, probe pointers, show a warning box; and for the output, replace a
// file whole through a temporary one beside it, open a device or FIFO
// without waiting, tell a file's identity, write and close with every result
// checked, remove a file.
//
// Two backends implement this header: platform/win32.cpp on Windows (the
// real kernel and user-interface calls) and platform/posix.cpp elsewhere (a
// stand-in of our own with the same observable behaviour; see that file).
// None of these functions allocates from the caller's point of view, throws,
// or keeps state that outlives the handles and views it hands out.
#ifndef JMEXTRACT_PLATFORM_PLATFORM_H
#define JMEXTRACT_PLATFORM_PLATFORM_H

#include <cstdint>

// A file handle or a mapping handle. Closed with PlatformCloseHandle.
using PlatformHandle = uintptr_t;

// What PlatformOpenInputFile returns when the file cannot be opened.
constexpr PlatformHandle PLATFORM_INVALID_HANDLE = ~static_cast<PlatformHandle>(0);
// What PlatformCreateReadOnlyMapping returns when no mapping is made.
constexpr PlatformHandle PLATFORM_NO_HANDLE = 0;
// What PlatformGetFileSize returns when the size cannot be read.
constexpr uint32_t PLATFORM_INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Opens the existing file `path` (narrow, ANSI code page on Windows) for
// reading, with the sequential-scan hint, shared with other readers but not
// with writers (Windows: FILE_SHARE_READ; POSIX: a shared advisory lock).
// Fails, giving PLATFORM_INVALID_HANDLE, when the file does not exist, is not
// a regular file, or a writer holds it (Windows: a handle open for writing;
// POSIX: an exclusive lock).
PlatformHandle PlatformOpenInputFile(const char* path);

// The length of the open file `file`, or PLATFORM_INVALID_FILE_SIZE on
// failure and for a file of 0xFFFFFFFF bytes or more (a container's sizes
// are 32-bit words, so such a file is never one).
uint32_t PlatformGetFileSize(PlatformHandle file);

// Reads `count` bytes of the open input file `file` from byte `offset` on
// into `buffer`, whatever the file's current position, taking as many calls
// as the system needs. True when all `count` bytes were read; false on an
// error or when the file ends sooner (it was cut short meanwhile). Reads
// nothing into `buffer` past `count`.
bool PlatformReadFileAt(PlatformHandle file, uint32_t offset, uint8_t* buffer, uint32_t count);

// Makes an unnamed read-only mapping of the whole open file `file`. Gives
// PLATFORM_NO_HANDLE on failure; an empty file cannot be mapped. The
// mapping stays usable after `file` is closed.
PlatformHandle PlatformCreateReadOnlyMapping(PlatformHandle file);

// Maps a read-only view of the whole file behind `mapping`, whose length
// PlatformGetFileSize gave as `size`, or gives null. The view holds at least
// `size` readable bytes, and stays usable after `mapping` is closed, until
// PlatformUnmapView, whatever other processes do to the file meanwhile (the
// POSIX backend reads the file into memory of its own; gives null when the
// file turns out shorter than `size`).
const uint8_t* PlatformMapReadOnlyView(PlatformHandle mapping, uint32_t size);

// Releases a file or mapping handle. Ignores PLATFORM_INVALID_HANDLE and
// PLATFORM_NO_HANDLE.
void PlatformCloseHandle(PlatformHandle handle);

// Releases a view made by PlatformMapReadOnlyView. Ignores null.
void PlatformUnmapView(const uint8_t* view);

// True when the `size` bytes at `p` cannot all be written (resp. read) by
// the process. A size of 0 is never bad; a null pointer with a nonzero size
// always is. Neither probe changes any byte.
bool PlatformIsBadWritePtr(void* p, uint32_t size);
bool PlatformIsBadReadPtr(const void* p, uint32_t size);

// Shows `text` under `caption` as a modal warning with a single OK button
// and no owner window, and returns once it has been dismissed.
void PlatformWarningBox(const char* caption, const char* text);

// ---- Output files -----------------------------------------------------------

// Which file a path names: its volume (device) and its index (inode) there.
struct PlatformFileIdentity {
    uint64_t volume;
    uint64_t index;
};

// Reads the identity of the file that `path` names (links followed) into
// `identity`. False, with `identity` untouched, when it cannot be read.
bool PlatformGetFileIdentity(const char* path, PlatformFileIdentity* identity);

// An output file opened by PlatformOpenOutputFile.
struct PlatformOutputFile {
    PlatformHandle handle;
    bool created;       // this call created it, as a new empty regular file
    bool regular;       // a regular file (not a device, a FIFO, ...)
    bool identified;    // `identity` could be read
    PlatformFileIdentity identity;
};

// Opens `path` for writing, shared with other readers and writers: creates
// it exclusively when nothing is there (`created`), else opens what is
// there, without truncating it and without waiting (a FIFO that no reader
// holds open fails at once); writes on the handle then wait as usual. True
// and `file` filled, or false with `file` untouched and nothing created.
// Close the handle with PlatformCloseOutputFile.
bool PlatformOpenOutputFile(const char* path, PlatformOutputFile* file);

// Cuts the open output file `file` to length 0. True on success.
bool PlatformTruncateFile(PlatformHandle file);

// Writes `count` bytes from `data` at the output file's current position,
// taking as many calls as the system needs. True when every byte was
// written; false at the first call that fails or writes nothing. A reader
// that has gone (a pipe closed at its other end) and a file size limit
// (RLIMIT_FSIZE) make it return false and raise no signal in the process: on
// POSIX, SIGPIPE and SIGXFSZ are blocked for the calling thread during the
// write, one that the write raised is consumed (one pending before the call
// stays pending), and the thread's signal mask is restored; nothing
// process-wide changes.
bool PlatformWriteFile(PlatformHandle file, const uint8_t* data, uint32_t count);

// Closes an output file. True when the system reports no error: only then
// is every byte known to be handed over.
bool PlatformCloseOutputFile(PlatformHandle file);

// Removes the file `path` names (a link itself, not what it points to).
// True on success.
bool PlatformRemoveFile(const char* path);

// Longest path, terminator included, that a replacement holds.
constexpr uint32_t PLATFORM_PATH_CAPACITY = 4096;

// An output file to be replaced (or made) whole: the file the output path
// names and the temporary file beside it that takes its place.
struct PlatformReplacement {
    char target[PLATFORM_PATH_CAPACITY];     // the file the path names, links resolved
    char temporary[PLATFORM_PATH_CAPACITY];  // a new file in the target's folder
    PlatformHandle handle;                   // the temporary, open for writing
    bool targetExisted;                      // the target was there when prepared
    PlatformFileIdentity temporaryIdentity;  // the temporary as it was made
};

// How an output path is to be written.
enum PlatformOutputKind : uint32_t {
    PLATFORM_OUTPUT_REFUSED = 0,  // it cannot be written (a folder, no permission, ...)
    PLATFORM_OUTPUT_REPLACE = 1,  // a regular file, or nothing: a temporary was made
    PLATFORM_OUTPUT_DIRECT = 2,   // a device or a FIFO: to be written in place
};

// Looks at what `path` names (links followed) and prepares its writing.
// For a regular file that this process may open for writing, or a path that
// names nothing (a dangling link names its target), creates a new empty
// temporary file exclusively in the target's folder, never through a link,
// open for writing, and gives PLATFORM_OUTPUT_REPLACE with `replacement`
// filled. The temporary is made with the target's permission bits and, where
// the process may give them (as root), its owner and group; the setuid and
// setgid bits are dropped where the owner (setgid: the group) could not be
// kept; a new file's temporary gets what a plain create would give it
// (Windows: the target's attributes come over when it is committed; its
// security descriptor is the folder's, as for a new file). For a
// device or a FIFO gives PLATFORM_OUTPUT_DIRECT and opens nothing. Otherwise
// gives PLATFORM_OUTPUT_REFUSED, with nothing created and nothing opened.
// Never changes the target.
PlatformOutputKind PlatformPrepareReplacement(const char* path, PlatformReplacement* replacement);

// Moves the (closed) temporary over the target in one step, so that the
// target's path names either the old file or the whole new one at every
// moment. True on success; on failure the target is as it was and the
// temporary is still there.
bool PlatformCommitReplacement(const PlatformReplacement* replacement);

// Removes the temporary, only while its name still names the file that
// PlatformPrepareReplacement made. Close its handle first.
void PlatformRemoveReplacement(const PlatformReplacement* replacement);

// True when the platform call that just failed on this thread failed for
// lack of memory or address space (POSIX: errno ENOMEM; Windows: the
// not-enough-memory errors). Call it right after the failed call.
bool PlatformFailedForMemory();

#endif  // JMEXTRACT_PLATFORM_PLATFORM_H
