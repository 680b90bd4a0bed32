// The few operating-system services that the container loader needs: open a
// file for reading shared with nobody, read its size, map it whole and
// read-only, close handles, probe pointers, and show a warning box.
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
// reading, shared with nobody, with the sequential-scan hint. Fails, giving
// PLATFORM_INVALID_HANDLE, when the file does not exist, is not a regular
// file, or another handle holds it open.
PlatformHandle PlatformOpenInputFile(const char* path);

// The low 32 bits of the length of the open file `file`, or
// PLATFORM_INVALID_FILE_SIZE on failure.
uint32_t PlatformGetFileSize(PlatformHandle file);

// Makes an unnamed read-only mapping of the whole open file `file`. Gives
// PLATFORM_NO_HANDLE on failure; an empty file cannot be mapped. The
// mapping stays usable after `file` is closed.
PlatformHandle PlatformCreateReadOnlyMapping(PlatformHandle file);

// Maps a read-only view of the whole file behind `mapping`, or gives null.
// The view stays usable after `mapping` is closed, until PlatformUnmapView.
const uint8_t* PlatformMapReadOnlyView(PlatformHandle mapping);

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

#endif  // JMEXTRACT_PLATFORM_PLATFORM_H
