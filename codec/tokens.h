// The token writers: each writes one JM or DS token through the bit writer
// of the operation's CodecState `s` (bitstream.h), bit for bit as the stream
// format defines it. Inline, so that the encoders' loops pay no call per
// token. None keeps state of its own.
#ifndef JMEXTRACT_CODEC_TOKENS_H
#define JMEXTRACT_CODEC_TOKENS_H

#include <bit>
#include <cstdint>

#include "codec/bitstream.h"
#include "codec/decode.h"

// The length code of `value` (2 to 512): k zero bits, a 1 bit, then
// value - 2^k - 1 in k bits, where k is the first of 0..7 with
// value <= 2^(k+1), else 8. Written in one run of 2k + 1 bits.
inline void PutLengthCode(CodecState& s, uint32_t value) {
    uint32_t k = value <= 2 ? 0 : static_cast<uint32_t>(std::bit_width(value - 1)) - 1;
    if (k > 8) k = 8;
    const uint32_t field = (value - (1u << k) - 1) & ((1u << k) - 1);
    PutBits(s, (1u << k) | (field << (k + 1)), 2 * k + 1);
}

// The JM literal token of `byte` (0 to 255): 0 then bits 0-6 below 0x80,
// else 1, 1 then bits 0-6.
inline void PutJmLiteral(CodecState& s, uint32_t byte) {
    if (byte < 0x80) {
        PutBits(s, byte * 2, 8);
    } else {
        PutBits(s, byte * 4 + 3, 9);
    }
}

// The DS literal token of `byte`: 1, 0 then bits 0-6 from 0x80, else 0, 1.
inline void PutDsLiteral(CodecState& s, uint32_t byte) {
    if (byte >= 0x80) {
        PutBits(s, byte * 4 + 1, 9);
    } else {
        PutBits(s, byte * 4 + 2, 9);
    }
}

// The JM offset token of `offset` (1 to 4414, or END_MARKER's 4415), then,
// when `length` is not 0, the length code of length - 1.
inline void PutJmMatch(CodecState& s, uint32_t offset, uint32_t length) {
    if (offset <= 63) {
        PutBits(s, offset * 8 + 1, 9);
    } else if (offset <= 319) {
        PutBits(s, (offset - 64) * 16 + 5, 12);
    } else {
        PutBits(s, (offset - 320) * 16 + 13, 16);
    }
    if (length != 0) PutLengthCode(s, length - 1);
}

// The DS offset token of `offset`, then, when `length` is not 0, the
// length code of the length itself.
inline void PutDsMatch(CodecState& s, uint32_t offset, uint32_t length) {
    if (offset <= 63) {
        PutBits(s, offset * 4, 8);
    } else if (offset <= 319) {
        PutBits(s, (offset - 64) * 8 + 3, 11);
    } else {
        PutBits(s, (offset - 320) * 8 + 7, 15);
    }
    if (length != 0) PutLengthCode(s, length);
}

// The literal and match writers of variant V, for loops written once for
// both variants.
template <CodecVariant V>
inline void PutLiteral(CodecState& s, uint32_t byte) {
    if constexpr (V == CODEC_JM) {
        PutJmLiteral(s, byte);
    } else {
        PutDsLiteral(s, byte);
    }
}

template <CodecVariant V>
inline void PutMatch(CodecState& s, uint32_t offset, uint32_t length) {
    if constexpr (V == CODEC_JM) {
        PutJmMatch(s, offset, length);
    } else {
        PutDsMatch(s, offset, length);
    }
}

#endif  // JMEXTRACT_CODEC_TOKENS_H
