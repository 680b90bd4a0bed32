// Test oracle for the better parse: reads a JM or DS stream token by token
// with a bit reader of its own and checks that a conforming writer made it:
// blocks of 512 produced bytes (the last one shorter) each closed by one
// END_MARKER, no token crossing a block end, offsets 1..4414 reaching only
// produced bytes, lengths 3..512 (JM) or 2..512 (DS), zero fill bits and no
// byte after the last token. Restores the bytes on the way.
#ifndef JMEXTRACT_TESTS_CODEC_BEST_STREAM_CHECK_H
#define JMEXTRACT_TESTS_CODEC_BEST_STREAM_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "codec/decode.h"

namespace best_check {

struct StreamReport {
    std::string error;  // empty when the stream conforms
    std::vector<uint8_t> restored;
    uint32_t literals = 0;
    uint32_t matches = 0;
    uint32_t blocks = 0;
    uint32_t largestOffset = 0;
    uint64_t bodyBits = 0;  // bits of all tokens, fill bits not counted
};

class BitSource {
public:
    BitSource(const std::vector<uint8_t>& bytes, size_t start) : bytes_(bytes), pos_(start * 8) {}
    bool Bit(uint32_t& bit) {
        if (pos_ >= bytes_.size() * 8) return false;
        bit = (bytes_[pos_ / 8] >> (pos_ % 8)) & 1u;
        ++pos_;
        return true;
    }
    bool Field(uint32_t n, uint32_t& value) {
        value = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t b;
            if (!Bit(b)) return false;
            value |= b << i;
        }
        return true;
    }
    size_t Position() const { return pos_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_;
};

// Checks `stream` as a stream of `variant` made from `sourceLength` bytes.
inline StreamReport CheckStream(CodecVariant variant, const std::vector<uint8_t>& stream, uint32_t sourceLength) {
    StreamReport r;
    const bool jm = variant == CODEC_JM;
    if (stream.size() < 4 || stream[0] != (jm ? 0x4A : 0x44) || stream[1] != (jm ? 0x4D : 0x53) ||
        stream[2] != 0x00 || stream[3] != 0x01) {
        r.error = "bad header";
        return r;
    }
    BitSource in(stream, 4);
    const uint32_t minLength = jm ? 3 : 2;
    uint32_t blockStart = 0;
    auto fail = [&](const std::string& what) {
        r.error = what + " at byte " + std::to_string(r.restored.size()) + " of block " + std::to_string(r.blocks);
        return r;
    };
    for (;;) {
        uint32_t a, b, c, field;
        bool isLiteral = false;
        uint32_t literal = 0;
        uint32_t offset = 0;
        if (jm) {
            if (!in.Bit(a)) return fail("stream ends");
            if (a == 0) {
                if (!in.Field(7, field)) return fail("stream ends");
                isLiteral = true, literal = field;
            } else {
                if (!in.Bit(b)) return fail("stream ends");
                if (b == 1) {
                    if (!in.Field(7, field)) return fail("stream ends");
                    isLiteral = true, literal = field + 0x80;
                } else {
                    if (!in.Bit(c)) return fail("stream ends");
                    if (c == 0) {
                        if (!in.Field(6, offset)) return fail("stream ends");
                    } else {
                        uint32_t w;
                        if (!in.Bit(w) || !in.Field(w == 0 ? 8 : 12, field)) return fail("stream ends");
                        offset = field + (w == 0 ? 64 : 320);
                    }
                }
            }
        } else {
            if (!in.Bit(a) || !in.Bit(b)) return fail("stream ends");
            const uint32_t s = a | (b << 1);
            if (s == 1 || s == 2) {
                if (!in.Field(7, field)) return fail("stream ends");
                isLiteral = true, literal = field + (s == 1 ? 0x80 : 0);
            } else if (s == 0) {
                if (!in.Field(6, offset)) return fail("stream ends");
            } else {
                uint32_t w;
                if (!in.Bit(w) || !in.Field(w == 0 ? 8 : 12, field)) return fail("stream ends");
                offset = field + (w == 0 ? 64 : 320);
            }
        }
        const uint32_t blockEnd = blockStart + (sourceLength - blockStart < 512 ? sourceLength - blockStart : 512);
        if (isLiteral) {
            if (r.restored.size() >= blockEnd) return fail("literal past the block end");
            r.restored.push_back(static_cast<uint8_t>(literal));
            ++r.literals;
            continue;
        }
        if (offset == END_MARKER) {
            if (r.restored.size() != blockEnd) return fail("END_MARKER before the block end");
            ++r.blocks;
            if (blockEnd == sourceLength) break;
            blockStart = blockEnd;
            continue;
        }
        uint32_t zeros = 0, one = 0;
        while (in.Bit(one) && one == 0) ++zeros;
        if (one != 1) return fail("stream ends in a length code");
        if (zeros > 8) return fail("length code too long");
        uint32_t value = 2;
        if (zeros > 0) {
            if (!in.Field(zeros, field)) return fail("stream ends");
            value = (1u << zeros) + 1 + field;
        }
        const uint32_t length = jm ? value + 1 : value;
        if (offset < 1 || offset > MAX_MATCH_OFFSET) return fail("offset out of range");
        if (offset > r.restored.size()) return fail("offset before the first byte");
        if (length < minLength || length > MAX_MATCH_LENGTH) return fail("length out of range");
        if (r.restored.size() + length > blockEnd) return fail("match crosses the block end");
        for (uint32_t i = 0; i < length; ++i) r.restored.push_back(r.restored[r.restored.size() - offset]);
        ++r.matches;
        if (offset > r.largestOffset) r.largestOffset = offset;
    }
    r.bodyBits = in.Position() - 32;
    // Fill bits of the last byte are 0, and nothing follows.
    if ((in.Position() + 7) / 8 != stream.size()) {
        r.error = "bytes after the last token";
        return r;
    }
    uint32_t bit;
    while (in.Bit(bit)) {
        if (bit != 0) {
            r.error = "fill bit set";
            return r;
        }
    }
    return r;
}

}  // namespace best_check

#endif
