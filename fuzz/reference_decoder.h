// A second, deliberately plain decoder for the fuzz targets to compare the
// codec's decoders with: it reads the stream bit by bit from the token
// tables, keeps every produced byte in a growing vector and knows nothing of
// the codec's bit reader, its budget or its abort point.
//
// It takes the same stand as the codec on what no conforming writer emits:
// an offset of 0 or beyond the bytes produced, a length code with more than
// 8 zero bits, and a count beyond 2^31 - 1 all give -1.
#ifndef JMEXTRACT_FUZZ_REFERENCE_DECODER_H
#define JMEXTRACT_FUZZ_REFERENCE_DECODER_H

#include <cstdint>
#include <vector>

#include "codec/decode.h"

namespace fuzz_support {

// Decodes `stream[0 .. length)` of `variant` with `expectedSize`; returns the
// count produced (or -1) and leaves every byte produced in `produced`.
inline int64_t ReferenceDecode(CodecVariant variant, const uint8_t* stream, uint32_t length,
                               uint32_t expectedSize, std::vector<uint8_t>& produced) {
    produced.clear();
    if (length <= 4) return -1;
    const uint8_t first = variant == CODEC_JM ? 0x4A : 0x44;
    const uint8_t second = variant == CODEC_JM ? 0x4D : 0x53;
    if (stream[0] != first || stream[1] != second) return -1;

    const uint64_t totalBits = (static_cast<uint64_t>(length) - 4) * 8;
    uint64_t bit = 0;
    bool outOfInput = false;
    auto next = [&]() -> uint32_t {
        if (bit >= totalBits) {
            outOfInput = true;
            return 0;
        }
        const uint32_t b = (stream[4 + bit / 8] >> (bit % 8)) & 1u;
        ++bit;
        return b;
    };
    auto field = [&](uint32_t n) -> uint32_t {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v |= next() << i;
        return v;
    };

    for (;;) {
        uint32_t offset = 0;
        bool literal = false;
        uint32_t byte = 0;
        if (variant == CODEC_JM) {
            if (next() == 0) {
                literal = true;
                byte = field(7);
            } else if (next() == 1) {
                literal = true;
                byte = 0x80 + field(7);
            } else if (next() == 0) {
                offset = field(6);
            } else {
                offset = next() == 0 ? 64 + field(8) : 320 + field(12);
            }
        } else {
            const uint32_t s = field(2);
            if (s == 1 || s == 2) {
                literal = true;
                byte = field(7) + (s == 1 ? 0x80 : 0);
            } else if (s == 0) {
                offset = field(6);
            } else {
                offset = next() == 0 ? 64 + field(8) : 320 + field(12);
            }
        }
        if (outOfInput) return -1;
        if (literal) {
            produced.push_back(static_cast<uint8_t>(byte));
        } else if (offset == END_MARKER) {
            if (produced.size() >= expectedSize) return static_cast<int64_t>(produced.size());
        } else {
            uint32_t zeros = 0;
            while (next() == 0 && !outOfInput) ++zeros;
            if (outOfInput) return -1;
            if (zeros > 8) return -1;
            const uint32_t v = zeros == 0 ? 2 : (1u << zeros) + 1 + field(zeros);
            if (outOfInput) return -1;
            const uint32_t copyLength = variant == CODEC_JM ? v + 1 : v;
            if (offset == 0 || offset > produced.size()) return -1;
            for (uint32_t i = 0; i < copyLength; ++i) produced.push_back(produced[produced.size() - offset]);
        }
        if (produced.size() > 0x7FFFFFFFu) return -1;
    }
}

}  // namespace fuzz_support

#endif  // JMEXTRACT_FUZZ_REFERENCE_DECODER_H
