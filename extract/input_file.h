// Read-only mapping of a whole container file through the platform layer.
#ifndef JMEXTRACT_EXTRACT_INPUT_FILE_H
#define JMEXTRACT_EXTRACT_INPUT_FILE_H

#include <cstdint>

// Opens `path` for reading shared with nobody, reads its size and maps a
// read-only view of the whole file. Every handle it opens is closed before it
// returns; the view alone keeps the file mapped. On success stores the view
// and the size and returns 0. Returns ERR_FILE_ACCESS, with the
// out-parameters untouched, when the file cannot be opened, sized (a file of
// 4 GiB or more has no 32-bit size) or mapped (an empty file cannot be
// mapped, nor one that shrinks while the POSIX backend reads it in).
int32_t MapInputFile(const char* path, const uint8_t** view, uint32_t* size);

// Releases a view made by MapInputFile. A null view does nothing.
void UnmapInputFile(const uint8_t* view);

#endif  // JMEXTRACT_EXTRACT_INPUT_FILE_H
