// Test oracle: packs a token list into a JM or DS stream with a bit packer
// of its own, written from the token tables, independent of the codec's
// bit writer and token writers; and reads streams back into token lists.
#ifndef JMEXTRACT_TESTS_CODEC_STREAM_BUILDER_H
#define JMEXTRACT_TESTS_CODEC_STREAM_BUILDER_H

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/decode.h"
#include "fuzz/reference_decoder.h"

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

// Reads a stream back into tokens up to its last END_MARKER, with the fuzz
// targets' plain token reader (for checking an encoder's parse token by
// token). Throws when the stream ends inside a token.
inline std::vector<Token> ParseTokens(CodecVariant v, const std::vector<uint8_t>& stream) {
    std::vector<Token> tokens;
    if (stream.size() < 4) return tokens;
    fuzz_support::TokenReader reader(v, stream.data(), static_cast<uint32_t>(stream.size()));
    size_t lastEnd = 0;
    while (reader.TotalBits() - reader.BitsRead() >= 8) {
        const fuzz_support::StreamToken t = reader.Next();
        switch (t.kind) {
            case fuzz_support::StreamToken::BAD: throw std::out_of_range("stream ends inside a token");
            case fuzz_support::StreamToken::LITERAL: tokens.push_back(Lit(t.byte)); break;
            case fuzz_support::StreamToken::MATCH: tokens.push_back(Ref(t.offset, t.length)); break;
            case fuzz_support::StreamToken::END:
                tokens.push_back(End());
                lastEnd = tokens.size();
                break;
        }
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

}  // namespace testing_support

#endif
