// The whole extraction of a container file into an output file, and the
// library's exported entry.
//
// The output file is the restored image less its last byte: the header copy
// (bytes 122-125 zero) followed by the decoded payload without its final
// byte. Hosts and stored files rely on that length.
//
// Threads: any number of extractions may run at once on any number of
// threads, each giving the result, the box and the output it gives alone,
// the same input included (it is opened shared with other readers); calls
// writing the same output leave one whole image. Nothing is shared between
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
// last byte to `outputPath`, then releases the image. Returns 0, or the
// loader's code (the output is then not touched), or ERR_FILE_ACCESS when
// the output cannot be written. A regular output (or a path that names
// nothing; links are followed) is written into a new temporary file beside
// it, which replaces it in one rename once every byte is written and the
// file closed: at every moment the path names the old file or the whole new
// one, a failure leaves the old one as it was and removes the temporary, and
// two calls racing to one output leave one whole image. The replaced file
// keeps its permission bits and, where the process may keep them (as root),
// its owner and group; where the owner (the group) cannot be kept, the
// setuid and setgid (setgid) bits are dropped. The output may name the input
// itself (same path, hard link or symbolic link). A device or FIFO is
// written in place and is never removed; a FIFO with no reader fails at
// once; a reader that goes away, or a file size limit, makes the call fail
// without a signal reaching the process. Shows nothing.
int32_t RestoreContainer(const char* inputPath, const char* outputPath);

// The exported entry GetUncompressedData (jmextract.h): RestoreContainer,
// and on a nonzero result the modal warning box, caption "Fehler!", text
// "Fehler: " and the result as eight lowercase hexadecimal digits, before
// returning that result.

#endif  // JMEXTRACT_EXTRACT_EXTRACT_H
