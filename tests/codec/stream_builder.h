// Test oracle: packs a token list into a JM or DS stream with a bit packer
// of its own, written from the token tables, independent of the codec's
// bit writer and token writers.
#ifndef JMEXTRACT_TESTS_CODEC_STREAM_BUILDER_H
#define JMEXTRACT_TESTS_CODEC_STREAM_BUILDER_H

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/decode.h"

namespace testing_support {

struct Token {
    enum Kind { LITERAL, MATCH, END } kind;
    uint32_t byte = 0;    // literal
    uint32_t offset = 0;  // match
    uint32_t length = 0;  // match: the full length
};

inline Token Lit(uint32_t byte) { return {Token::LITERAL, byte, 0, 0}; }
inline Token Ref(uint32_t offset, uint32_t length) { return {Token::MATCH, 0, offset, length}; }
inline Token End() { return {Token::END, 0, 0, 0}; }

// Collects bits in stream order and packs them LSB first.
class BitPacker {
public:
    void Bit(uint32_t b) { bits_.push_back(b & 1u); }
    // A field of n bits, least significant first.
    void Field(uint32_t value, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Bit(value >> i);
    }
    void Bits(std::initializer_list<int> bits) {
        for (int b : bits) Bit(static_cast<uint32_t>(b));
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= static_cast<uint8_t>(bits_[i] << (i % 8));
        return out;
    }

private:
    std::vector<uint32_t> bits_;
};

inline void PackOffset(BitPacker& bp, CodecVariant v, uint32_t d) {
    if (v == CODEC_JM) {
        if (d <= 63) { bp.Bits({1, 0, 0}); bp.Field(d, 6); }
        else if (d <= 319) { bp.Bits({1, 0, 1, 0}); bp.Field(d - 64, 8); }
        else { bp.Bits({1, 0, 1, 1}); bp.Field(d - 320, 12); }
    } else {
        if (d <= 63) { bp.Bits({0, 0}); bp.Field(d, 6); }
        else if (d <= 319) { bp.Bits({1, 1, 0}); bp.Field(d - 64, 8); }
        else { bp.Bits({1, 1, 1}); bp.Field(d - 320, 12); }
    }
}

// Length code of value v (2..512): k zeros, a one, then v - 2^k - 1 in k bits.
inline void PackLengthCode(BitPacker& bp, uint32_t v) {
    uint32_t k = 0;
    while ((1u << (k + 1)) < v) ++k;
    for (uint32_t i = 0; i < k; ++i) bp.Bit(0);
    bp.Bit(1);
    bp.Field(v - (1u << k) - 1, k);
}

inline std::vector<uint8_t> BuildStream(CodecVariant v, const std::vector<Token>& tokens) {
    BitPacker bp;
    for (const Token& t : tokens) {
        switch (t.kind) {
            case Token::LITERAL:
                if (v == CODEC_JM) {
                    if (t.byte < 0x80) bp.Bit(0); else bp.Bits({1, 1});
                } else {
                    if (t.byte < 0x80) bp.Bits({0, 1}); else bp.Bits({1, 0});
                }
                bp.Field(t.byte, 7);
                break;
            case Token::MATCH:
                PackOffset(bp, v, t.offset);
                PackLengthCode(bp, v == CODEC_JM ? t.length - 1 : t.length);
                break;
            case Token::END:
                PackOffset(bp, v, END_MARKER);
                break;
        }
    }
    std::vector<uint8_t> out = v == CODEC_JM ? std::vector<uint8_t>{0x4A, 0x4D, 0x00, 0x01}
                                             : std::vector<uint8_t>{0x44, 0x53, 0x00, 0x01};
    const std::vector<uint8_t> body = bp.Bytes();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) continue;
        value = value * 16 + static_cast<unsigned>(d);
        if (++digits == 2) { out.push_back(static_cast<uint8_t>(value)); value = 0; digits = 0; }
    }
    return out;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Reads a stream back into tokens, bit by bit, up to its last END_MARKER
// (the oracle's reader: for checking an encoder's parse token by token).
inline std::vector<Token> ParseTokens(CodecVariant v, const std::vector<uint8_t>& stream) {
    size_t bit = 32;
    const size_t total = stream.size() * 8;
    auto take = [&](uint32_t n) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i, ++bit) {
            if (bit >= total) throw std::out_of_range("stream ends inside a token");
            value |= static_cast<uint32_t>((stream[bit / 8] >> (bit % 8)) & 1u) << i;
        }
        return value;
    };
    std::vector<Token> tokens;
    size_t lastEnd = 0;
    while (total - bit >= 8) {
        uint32_t d;
        if (v == CODEC_JM) {
            if (take(1) == 0) { tokens.push_back(Lit(take(7))); continue; }
            if (take(1) == 1) { tokens.push_back(Lit(take(7) + 0x80)); continue; }
            d = take(1) == 0 ? take(6) : (take(1) == 0 ? 64 + take(8) : 320 + take(12));
        } else {
            const uint32_t s = take(2);
            if (s == 1 || s == 2) { tokens.push_back(Lit(take(7) + (s == 1 ? 0x80 : 0))); continue; }
            d = s == 0 ? take(6) : (take(1) == 0 ? 64 + take(8) : 320 + take(12));
        }
        if (d == END_MARKER) { tokens.push_back(End()); lastEnd = tokens.size(); continue; }
        uint32_t k = 0;
        while (take(1) == 0) ++k;
        const uint32_t value = k == 0 ? 2 : (1u << k) + 1 + take(k);
        tokens.push_back(Ref(d, v == CODEC_JM ? value + 1 : value));
    }
    tokens.resize(lastEnd);
    return tokens;
}

inline bool operator==(const Token& a, const Token& b) {
    return a.kind == b.kind && a.byte == b.byte && a.offset == b.offset && a.length == b.length;
}

inline std::ostream& operator<<(std::ostream& os, const Token& t) {
    switch (t.kind) {
        case Token::LITERAL: return os << "lit(" << t.byte << ")";
        case Token::MATCH: return os << "match(" << t.offset << "," << t.length << ")";
        case Token::END: return os << "END";
    }
    return os;
}

inline std::vector<Token> Literals(const std::string& text) {
    std::vector<Token> out;
    for (unsigned char c : text) out.push_back(Lit(c));
    return out;
}

// The decoders' rules read straight off the format, one bit at a time: the
// result (count or -1) and the bytes below `expectedSize`. Slow and plain;
// the codec's decoders must agree with it on every input.
inline int64_t ReferenceDecode(CodecVariant v, const std::vector<uint8_t>& in, uint32_t expectedSize,
                               std::vector<uint8_t>* out) {
    out->assign(expectedSize, 0);
    if (in.size() <= 4) return -1;
    if (in[0] != (v == CODEC_JM ? 0x4A : 0x44) || in[1] != (v == CODEC_JM ? 0x4D : 0x53)) return -1;
    size_t bit = 32;
    const size_t total = in.size() * 8;
    bool spent = false;
    auto take = [&](uint32_t n) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i, ++bit) {
            if (bit >= total) { spent = true; return 0u; }
            value |= static_cast<uint32_t>((in[bit / 8] >> (bit % 8)) & 1u) << i;
        }
        return value;
    };
    uint64_t produced = 0;
    std::vector<uint8_t> all;  // every byte produced (stored or not)
    for (;;) {
        uint32_t d;
        int literal = -1;
        if (v == CODEC_JM) {
            uint32_t b = take(1);
            if (spent) return -1;
            if (b == 0) literal = static_cast<int>(take(7));
            else if (take(1) == 1) literal = static_cast<int>(take(7) + 0x80);
            if (spent) return -1;
        } else {
            const uint32_t s = take(2);
            if (spent) return -1;
            if (s == 1 || s == 2) literal = static_cast<int>(take(7) + (s == 1 ? 0x80 : 0));
            if (spent) return -1;
            if (literal < 0) {
                d = s == 0 ? take(6) : (take(1) == 0 ? 64 + take(8) : 320 + take(12));
            }
        }
        if (literal >= 0) {
            all.push_back(static_cast<uint8_t>(literal));
            if (++produced >= 0x80000000u) return -1;
            continue;
        }
        if (v == CODEC_JM) d = take(1) == 0 ? take(6) : (take(1) == 0 ? 64 + take(8) : 320 + take(12));
        if (spent) return -1;
        if (d == END_MARKER) {
            if (produced >= expectedSize) break;
            continue;
        }
        uint32_t k = 0;
        for (;;) {
            const uint32_t b = take(1);
            if (spent) return -1;
            if (b == 1) break;
            if (++k > 8) return -1;
        }
        const uint32_t value = (1u << k) + 1 + take(k);
        if (spent) return -1;
        const uint32_t length = v == CODEC_JM ? value + 1 : value;
        if (d == 0 || d > produced) return -1;
        for (uint32_t i = 0; i < length; ++i) all.push_back(all[all.size() - d]);
        produced += length;
        if (produced >= 0x80000000u) return -1;
    }
    for (uint32_t i = 0; i < expectedSize && i < all.size(); ++i) (*out)[i] = all[i];
    return static_cast<int64_t>(produced);
}

}  // namespace testing_support

#endif
