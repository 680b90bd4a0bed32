// A second, deliberately plain reader of the stream formats for the fuzz
// targets to compare the codec with: it reads the stream bit by bit from the
// token tables, keeps every produced byte in a growing vector and knows
// nothing of the codec's bit reader, its budget or its abort point.
//
// ReferenceDecode takes the same stand as the codec on what no conforming
// writer emits: an offset of 0 or beyond the bytes produced, a length code
// with more than 8 zero bits, and a count beyond 2^31 - 1 all give -1.
// ReferenceMeasure finds a stream's count at its last END_MARKER, and
// IsConformingStream says whether a stream is one that a conforming writer
// may produce for a given source length.
#ifndef JMEXTRACT_FUZZ_REFERENCE_DECODER_H
#define JMEXTRACT_FUZZ_REFERENCE_DECODER_H

#include <cstdint>
#include <vector>

#include "codec/decode.h"

namespace fuzz_support {

// One token as it stands in the stream.
struct StreamToken {
    enum Kind { LITERAL, MATCH, END, BAD } kind;
    uint32_t byte;    // LITERAL
    uint32_t offset;  // MATCH
    uint32_t length;  // MATCH: the full length (JM: length code + 1)
    uint32_t zeros;   // MATCH: zero bits ahead of the length code's 1 bit
};

// Reads tokens of one variant from the body of a stream, bit by bit.
class TokenReader {
public:
    TokenReader(CodecVariant variant, const uint8_t* stream, uint32_t length)
        : variant_(variant), stream_(stream), totalBits_((static_cast<uint64_t>(length) - 4) * 8) {}

    // The next token, or BAD when the input runs out inside it or its length
    // code has more than 8 zero bits.
    StreamToken Next() {
        StreamToken t{StreamToken::BAD, 0, 0, 0, 0};
        bool literal = false;
        if (variant_ == CODEC_JM) {
            if (Bit() == 0) {
                literal = true;
                t.byte = Field(7);
            } else if (Bit() == 1) {
                literal = true;
                t.byte = 0x80 + Field(7);
            } else if (Bit() == 0) {
                t.offset = Field(6);
            } else {
                t.offset = Bit() == 0 ? 64 + Field(8) : 320 + Field(12);
            }
        } else {
            const uint32_t s = Field(2);
            if (s == 1 || s == 2) {
                literal = true;
                t.byte = Field(7) + (s == 1 ? 0x80 : 0);
            } else if (s == 0) {
                t.offset = Field(6);
            } else {
                t.offset = Bit() == 0 ? 64 + Field(8) : 320 + Field(12);
            }
        }
        if (outOfInput_) return t;
        if (literal) {
            t.kind = StreamToken::LITERAL;
            return t;
        }
        if (t.offset == END_MARKER) {
            t.kind = StreamToken::END;
            return t;
        }
        while (Bit() == 0 && !outOfInput_) {
            if (++t.zeros > 8) return t;
        }
        const uint32_t v = t.zeros == 0 ? 2 : (1u << t.zeros) + 1 + Field(t.zeros);
        if (outOfInput_) return t;
        t.length = variant_ == CODEC_JM ? v + 1 : v;
        t.kind = StreamToken::MATCH;
        return t;
    }

    uint64_t BitsRead() const { return bit_; }
    uint64_t TotalBits() const { return totalBits_; }
    // Whether every bit from the current position to the end is 0.
    bool RestIsZero() {
        while (bit_ < totalBits_) {
            if (Bit() != 0) return false;
        }
        return true;
    }

private:
    uint32_t Bit() {
        if (bit_ >= totalBits_) {
            outOfInput_ = true;
            return 0;
        }
        const uint32_t b = (stream_[4 + bit_ / 8] >> (bit_ % 8)) & 1u;
        ++bit_;
        return b;
    }
    uint32_t Field(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v |= Bit() << i;
        return v;
    }

    CodecVariant variant_;
    const uint8_t* stream_;
    uint64_t totalBits_;
    uint64_t bit_ = 0;
    bool outOfInput_ = false;
};

inline bool HasHeader(CodecVariant variant, const uint8_t* stream, uint32_t length) {
    if (length <= 4) return false;
    const uint8_t first = variant == CODEC_JM ? 0x4A : 0x44;
    const uint8_t second = variant == CODEC_JM ? 0x4D : 0x53;
    return stream[0] == first && stream[1] == second;
}

// Decodes `stream[0 .. length)` of `variant` with `expectedSize`; returns the
// count produced (or -1) and leaves every byte produced in `produced`.
inline int64_t ReferenceDecode(CodecVariant variant, const uint8_t* stream, uint32_t length,
                               uint32_t expectedSize, std::vector<uint8_t>& produced) {
    produced.clear();
    if (!HasHeader(variant, stream, length)) return -1;
    TokenReader reader(variant, stream, length);
    for (;;) {
        const StreamToken t = reader.Next();
        switch (t.kind) {
            case StreamToken::BAD:
                return -1;
            case StreamToken::LITERAL:
                produced.push_back(static_cast<uint8_t>(t.byte));
                break;
            case StreamToken::END:
                if (produced.size() >= expectedSize) return static_cast<int64_t>(produced.size());
                break;
            case StreamToken::MATCH:
                if (t.offset == 0 || t.offset > produced.size()) return -1;
                for (uint32_t i = 0; i < t.length; ++i) produced.push_back(produced[produced.size() - t.offset]);
                break;
        }
        if (produced.size() > 0x7FFFFFFFu) return -1;
    }
}

// The count produced up to the END_MARKER after which nothing of the input
// is left but fewer than 8 zero bits (those that fill its byte), or -1 when
// the header is wrong, a token is bad, or no such marker comes.
inline int64_t ReferenceMeasure(CodecVariant variant, const uint8_t* stream, uint32_t length) {
    if (!HasHeader(variant, stream, length)) return -1;
    TokenReader reader(variant, stream, length);
    uint64_t produced = 0;
    for (;;) {
        const StreamToken t = reader.Next();
        switch (t.kind) {
            case StreamToken::BAD:
                return -1;
            case StreamToken::LITERAL:
                ++produced;
                break;
            case StreamToken::END:
                if (reader.TotalBits() - reader.BitsRead() < 8) {
                    TokenReader rest = reader;
                    if (rest.RestIsZero()) return static_cast<int64_t>(produced);
                }
                break;
            case StreamToken::MATCH:
                if (t.offset == 0 || t.offset > produced) return -1;
                produced += t.length;
                break;
        }
        if (produced > 0x7FFFFFFFu) return -1;
    }
}

// Whether `stream[0 .. length)` is a stream that a conforming writer may
// produce for a source of `sourceLength` bytes: the variant's header
// (letters, then 0x00 0x01); offsets 1 to 4414 that reach no further back
// than the bytes produced; lengths 3 to 512 (JM) or 2 to 512 (DS); one
// END_MARKER exactly at every block end (after min(512 j, sourceLength)
// bytes; one marker alone for an empty source), no token crossing a block
// end; and nothing after the last marker but the 0 bits that fill its byte.
inline bool IsConformingStream(CodecVariant variant, const uint8_t* stream, uint32_t length, uint32_t sourceLength) {
    if (!HasHeader(variant, stream, length) || stream[2] != 0x00 || stream[3] != 0x01) return false;
    TokenReader reader(variant, stream, length);
    const uint32_t minLength = variant == CODEC_JM ? JM_MIN_MATCH_LENGTH : DS_MIN_MATCH_LENGTH;
    uint64_t produced = 0;
    uint64_t blockEnd = sourceLength < BLOCK_SIZE ? sourceLength : BLOCK_SIZE;
    for (;;) {
        const StreamToken t = reader.Next();
        switch (t.kind) {
            case StreamToken::BAD:
                return false;
            case StreamToken::LITERAL:
                ++produced;
                break;
            case StreamToken::MATCH:
                if (t.offset < MIN_MATCH_OFFSET || t.offset > MAX_MATCH_OFFSET || t.offset > produced) return false;
                if (t.length < minLength || t.length > MAX_MATCH_LENGTH) return false;
                produced += t.length;
                break;
            case StreamToken::END:
                if (produced != blockEnd) return false;
                if (produced == sourceLength) {
                    // The last marker: only fill bits up to the end of its
                    // byte, and no byte after it.
                    const uint64_t usedBytes = (reader.BitsRead() + 7) / 8;
                    return usedBytes * 8 == reader.TotalBits() && reader.RestIsZero();
                }
                blockEnd = blockEnd + BLOCK_SIZE < sourceLength ? blockEnd + BLOCK_SIZE : sourceLength;
                break;
        }
        if (produced > blockEnd) return false;
    }
}

}  // namespace fuzz_support

#endif  // JMEXTRACT_FUZZ_REFERENCE_DECODER_H
