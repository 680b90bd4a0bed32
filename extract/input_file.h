// The container file as the loader reads it: mapped whole and read-only
// (LoadContainer), or open and read in windows (the extraction, which holds
// only a window of it at a time).
#ifndef JMEXTRACT_EXTRACT_INPUT_FILE_H
#define JMEXTRACT_EXTRACT_INPUT_FILE_H

#include <cstdint>

#include "platform/platform.h"

// Opens `path` for reading shared with other readers, reads its size and
// maps a read-only view of the whole file. Every handle it opens is closed
// before it returns; the view alone keeps the file mapped. On success stores
// the view and the size and returns 0. Returns ERR_FILE_ACCESS, with the
// out-parameters untouched, when the file cannot be opened, sized (a file of
// 4 GiB or more has no 32-bit size) or mapped (an empty file cannot be
// mapped, nor one that shrinks while the POSIX backend reads it in);
// ERR_NO_MEMORY when the view cannot be made for lack of memory or address
// space.
int32_t MapInputFile(const char* path, const uint8_t** view, uint32_t* size);

// Releases a view made by MapInputFile. A null view does nothing.
void UnmapInputFile(const uint8_t* view);

// An input file open for windowed reads.
struct InputFile {
    PlatformHandle handle;
    uint32_t size;  // its length when it was opened
};

// Opens `path` as MapInputFile does and reads its size. 0, or
// ERR_FILE_ACCESS (ERR_NO_MEMORY when the system lacked memory) with
// nothing left open.
int32_t OpenInputFile(const char* path, InputFile* file);

// Reads `count` bytes from `offset` on, which lie inside the size found at
// the open. 0, or ERR_FILE_ACCESS when they cannot all be read (the file
// was cut short meanwhile), ERR_NO_MEMORY when the system lacked memory.
int32_t ReadInputFile(const InputFile* file, uint32_t offset, uint8_t* buffer, uint32_t count);

// Closes a file opened by OpenInputFile.
void CloseInputFile(InputFile* file);

#endif  // JMEXTRACT_EXTRACT_INPUT_FILE_H
