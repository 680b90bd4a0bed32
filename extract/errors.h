// The extraction result codes. A result is 0 (success) or exactly one of
// these single-bit codes, never two at once.
#ifndef JMEXTRACT_EXTRACT_ERRORS_H
#define JMEXTRACT_EXTRACT_ERRORS_H

#include <cstdint>

constexpr int32_t ERR_BAD_PARAMETER = 1;   // an out-parameter or image that cannot be used
constexpr int32_t ERR_BAD_HEADER = 2;      // container header or block header malformed
constexpr int32_t ERR_NO_MEMORY = 4;       // memory or address space ran out
constexpr int32_t ERR_SIZE_MISMATCH = 8;   // decoded length is not the uncompressed size
constexpr int32_t ERR_CHECKSUM = 16;       // block checksum is not the payload's
constexpr int32_t ERR_DECODE = 32;         // the stream could not be decoded
constexpr int32_t ERR_FILE_ACCESS = 64;    // input not opened/sized/mapped, or output not written

#endif  // JMEXTRACT_EXTRACT_ERRORS_H
