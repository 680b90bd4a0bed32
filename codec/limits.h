// The codec's result limits: every count a codec entry returns is a
// non-negative int32_t, so no count may pass MAX_RESULT. No code, no state.
#ifndef JMEXTRACT_CODEC_LIMITS_H
#define JMEXTRACT_CODEC_LIMITS_H

#include <cstdint>

// Greatest count (bytes produced or written) that a signed 32-bit result
// can carry; a decoder refuses to produce more, an encoder to write more.
constexpr uint32_t MAX_RESULT = 0x7FFFFFFFu;

#endif  // JMEXTRACT_CODEC_LIMITS_H
