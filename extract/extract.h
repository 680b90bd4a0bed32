// The whole extraction of a container file into an output file, and the
// library's exported entry.
//
// The output file is the restored image less its last byte: the header copy
// (bytes 122-125 zero) followed by the decoded payload without its final
// byte. Hosts and stored files rely on that length.
//
// Threads: any number of extractions may run at once on any number of
// threads, each giving the result, the box and the output it gives alone
// (as long as no two write the same output file). Nothing is shared between
// calls and nothing locks: the decoder keeps its state in the call's own
// stack frame, and the DLL has no per-thread state to make or free, so
// threads may come and go, before or after the DLL is loaded. A failing
// call shows its own box on its own thread. Nothing here throws.
#ifndef JMEXTRACT_EXTRACT_EXTRACT_H
#define JMEXTRACT_EXTRACT_EXTRACT_H

#include <cstdint>

#include "extract/errors.h"

// The exported entry is declared once, in the public header.
#include "include/jmextract.h"

// The entry realigns its stack on 32-bit x86, since Win32 callers guarantee
// only 4-byte alignment.
#if defined(__i386__)
#define JM_ENTRY_REALIGN __attribute__((force_align_arg_pointer))
#else
#define JM_ENTRY_REALIGN
#endif

// Loads the container `inputPath` and writes the restored image less its
// last byte to `outputPath` (created, or truncated, in binary mode), then
// releases the image. Returns 0, or the loader's code (the output is then
// not touched), or ERR_FILE_ACCESS when the output cannot be opened (nothing
// is created) or a write or the close fails. A failure never removes a path
// that the call did not create: a file that the call created is removed, a
// regular file that was there is left empty, a device or FIFO is left as it
// is. When `outputPath` names the input file itself (same path, hard link or
// symbolic link), the image is written into a temporary file beside it that
// replaces it only after the whole write and the close succeeded; on
// failure the input is intact and the temporary removed. A FIFO with no
// reader fails at once; a reader that goes away makes the call fail without
// a SIGPIPE reaching the process. Shows nothing.
int32_t RestoreContainer(const char* inputPath, const char* outputPath);

// The exported entry GetUncompressedData (jmextract.h): RestoreContainer,
// and on a nonzero result the modal warning box, caption "Fehler!", text
// "Fehler: " and the result as eight lowercase hexadecimal digits, before
// returning that result.

#endif  // JMEXTRACT_EXTRACT_EXTRACT_H
