// What the codec's one-call entries take and give: every count they return
// is a non-negative int32_t, so no count may pass MAX_RESULT; the longest
// source an encoder takes; and the rule that a call's input and output
// share no byte. Pure; no state.
#ifndef JMEXTRACT_CODEC_LIMITS_H
#define JMEXTRACT_CODEC_LIMITS_H

#include <cstddef>
#include <cstdint>

// Greatest count (bytes produced or written) that a signed 32-bit result
// can carry; a decoder refuses to produce more, an encoder to write more.
constexpr uint32_t MAX_RESULT = 0x7FFFFFFFu;

// Longest source that a one-call encoder takes (2^31 - 1 bytes): its
// stream must restore with the one-call decoders, whose count stops short
// of 2^31. The streaming encoder has no such limit.
constexpr uint32_t MAX_SOURCE_LENGTH = MAX_RESULT;

// Whether [a, a + aLength) and [b, b + bLength) share a byte; an empty
// range shares none. Compares the addresses as integers, so any two
// pointers may be given, and reads nothing. The one-call entries refuse
// an input and output that overlap, since a byte written could be one
// still to be read.
inline bool BuffersOverlap(const void* a, size_t aLength, const void* b, size_t bLength) {
    if (aLength == 0 || bLength == 0) return false;
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return x <= y ? y - x < aLength : x - y < bLength;
}

#endif  // JMEXTRACT_CODEC_LIMITS_H
