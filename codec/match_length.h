// The match extension that both match finders use: how many bytes two
// places of the source agree in, eight bytes at a time. Pure; no state.
#ifndef JMEXTRACT_CODEC_MATCH_LENGTH_H
#define JMEXTRACT_CODEC_MATCH_LENGTH_H

#include <cstdint>

#include "codec/unaligned.h"

// Length of the common prefix of a[0 .. limit) and b[0 .. limit), whose
// first `known` bytes (known <= limit) are known to agree: the first i at or
// above `known` with a[i] != b[i], or `limit`. Reads a[known .. limit) and
// b[known .. limit) only, never a byte at or past a[limit] or b[limit]. The
// same count on every machine.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t known, uint32_t limit) {
    uint32_t length = known;
    while (length + 8 <= limit) {
        const uint64_t x = LoadNative64(a + length);
        const uint64_t y = LoadNative64(b + length);
        if (x != y) return length + FirstDifferentByte(x, y);
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

#endif  // JMEXTRACT_CODEC_MATCH_LENGTH_H
