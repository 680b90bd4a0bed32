// The output file of an extraction, written so that it never costs the user
// a file: a regular output (or a path that names nothing yet) is written into
// a temporary file beside it, which takes its place in one rename only once
// every byte is written and the file is closed, and is removed on any
// failure; an existing output keeps its old content until then. A device or
// a FIFO is written in place. Nothing that the call did not create is ever
// removed.
//
// Threads: nothing is shared between outputs; two calls racing to the same
// path each replace it whole, one after the other.
#ifndef JMEXTRACT_EXTRACT_OUTPUT_FILE_H
#define JMEXTRACT_EXTRACT_OUTPUT_FILE_H

#include <cstdint>

#include "platform/platform.h"

struct OutputFile {
    const char* path;
    PlatformOutputKind kind;
    PlatformReplacement replacement;  // kind PLATFORM_OUTPUT_REPLACE: the temporary, open
    PlatformOutputFile direct;        // kind PLATFORM_OUTPUT_DIRECT, once opened
    bool directOpen;
    bool writeFailed;  // a write failed: nothing more is written, the call fails
};

// Looks at `path` and, for a regular file or nothing, makes the temporary.
// 0, or ERR_FILE_ACCESS (ERR_NO_MEMORY when the system lacked memory) when
// the path cannot be written; nothing is created then. A device or FIFO is
// not opened yet (OpenDirectOutput).
int32_t PrepareOutput(const char* path, OutputFile* output);

// Opens the device or FIFO of an output prepared as PLATFORM_OUTPUT_DIRECT,
// without waiting (a FIFO with no reader fails at once). 0 or
// ERR_FILE_ACCESS.
int32_t OpenDirectOutput(OutputFile* output);

// Appends `count` bytes. False once any write has failed; later calls write
// nothing.
bool WriteOutput(OutputFile* output, const uint8_t* data, uint32_t count);

// Closes the output and, for a temporary, moves it over the output path.
// 0, or ERR_FILE_ACCESS when a write, the close or the move failed; the
// temporary is removed then and the old output is as it was.
int32_t FinishOutput(OutputFile* output);

// Closes the output and removes what the call made: the temporary, or a
// file that the direct open created. A device, FIFO or file that was there
// stays (a regular file that was there and was written in place is left
// empty).
void AbandonOutput(OutputFile* output);

#endif  // JMEXTRACT_EXTRACT_OUTPUT_FILE_H
