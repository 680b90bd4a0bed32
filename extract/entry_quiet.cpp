// The native library's second entry, jmextract_restore (jmextract.h): the
// extraction as GetUncompressedData does it, with the same results, but
// without the warning line, for hosts that report failures themselves
// (the Python module). Not in the Windows DLL, whose one export stays.
#include "extract/extract.h"

extern "C" int jmextract_restore(const char* inputPath, const char* outputPath) {
    return RestoreContainer(inputPath, outputPath);
}
