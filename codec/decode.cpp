// The JM and DS decoders: header test, abort point, and the token loop that
// turns literal, match and END_MARKER tokens back into bytes.
#include "codec/decode.h"

#include <bit>
#include <cstring>

#include "codec/bitstream.h"

namespace {

// Greatest count that the signed result can carry.
constexpr uint32_t MAX_RESULT = 0x7FFFFFFFu;


// Reads the rest of an offset token whose prefix ruled out the 6-bit class:
// one more bit picks the 8-bit or the 12-bit class.
inline uint32_t ReadWideOffset() {
    if (GetBit() == 0) return 64 + GetBits(8);
    return 320 + GetBits(12);
}

// The value carried by a length code, or 0 when the code has more than
// MAX_LENGTH_CODE_ZEROS zero bits ahead of its 1 bit.
inline uint32_t ReadLengthCode() {
    uint32_t zeros = 0;
    while (GetBit() == 0) {
        if (++zeros > MAX_LENGTH_CODE_ZEROS) return 0;
    }
    if (zeros == 0) return 2;
    return (1u << zeros) + 1 + GetBits(zeros);
}

// Appends one literal byte; false when the count would not fit the result.
inline bool PutLiteral(uint8_t* output, uint32_t expectedSize, uint32_t& produced, uint32_t byte) {
    if (produced == MAX_RESULT) return false;
    if (produced < expectedSize) output[produced] = static_cast<uint8_t>(byte);
    ++produced;
    return true;
}

// The careful token loop, one bit operation at a time: reads tokens until
// the END_MARKER at which at least `expectedSize` bytes have been produced,
// going on from `produced` bytes. A spent input budget leaves through the
// abort point. Every faster path must give exactly its results.
// With MEASURE, nothing is stored and the loop stops instead at the
// END_MARKER after which only zero bits of the last byte are left.
template <CodecVariant V, bool MEASURE = false>
int32_t DecodeTokens(uint8_t* output, uint32_t expectedSize, uint32_t produced, CodecProgressFn progress,
                     void* context) {
    for (;;) {
        uint32_t offset;
        if constexpr (V == CODEC_JM) {
            if (GetBit() == 0) {
                if (!PutLiteral(output, expectedSize, produced, GetBits(7))) return -1;
                continue;
            }
            if (GetBit() == 1) {
                if (!PutLiteral(output, expectedSize, produced, GetBits(7) + 0x80)) return -1;
                continue;
            }
            offset = GetBit() == 0 ? GetBits(6) : ReadWideOffset();
        } else {
            const uint32_t kind = GetBits(2);
            if (kind == 1 || kind == 2) {
                const uint32_t byte = GetBits(7) + (kind == 1 ? 0x80u : 0u);
                if (!PutLiteral(output, expectedSize, produced, byte)) return -1;
                continue;
            }
            offset = kind == 0 ? GetBits(6) : ReadWideOffset();
        }

        if (offset == END_MARKER) {
            if constexpr (MEASURE) {
                if (gCodecState.byteBudget == 0 && gCodecState.bitAccumulator == 0) {
                    return static_cast<int32_t>(produced);
                }
            } else if (produced >= expectedSize) {
                return static_cast<int32_t>(produced);
            }
            if (progress != nullptr) progress(context, produced);
            continue;
        }
        const uint32_t value = ReadLengthCode();
        if (value == 0) return -1;
        const uint32_t length = V == CODEC_JM ? value + 1 : value;
        if (offset == 0 || offset > produced) return -1;
        if (length > MAX_RESULT - produced) return -1;
        CopyBackReference(output, expectedSize, produced, offset, length);
    }
}

// ---- Fast path -------------------------------------------------------
//
// While at least 8 unread input bytes remain and the output has room for
// the longest token plus the copy overrun, tokens are read from a 64-bit
// bit buffer refilled a word at a time and written without bounds tests.
// Near either end the careful loop takes over from the exact same bit
// position. Results are those of the careful loop: every corrupt stream the
// fast loop finds is one the careful loop also rejects with -1.

// Longest output of one token (a JM length code of 512 gives 513 bytes),
// and how far a match copy may write past its end.
constexpr uint32_t MAX_TOKEN_OUTPUT = 513;
constexpr uint32_t COPY_OVERRUN = 32;
constexpr uint32_t FAST_OUTPUT_MARGIN = MAX_TOKEN_OUTPUT + COPY_OVERRUN;
// Longest token in bits: a 16-bit offset token and a 17-bit length code.
constexpr uint32_t MAX_TOKEN_BITS = 33;

inline uint64_t LoadWord64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline void StoreWord64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Appends `length` bytes from `offset` back (1 <= offset <= bytes before
// `to`), exactly as the byte-by-byte forward copy does, writing up to
// COPY_OVERRUN bytes past the end.
inline void FastCopyMatch(uint8_t* to, uint32_t offset, uint32_t length) {
    const uint8_t* from = to - offset;
    uint8_t* const end = to + length;
    if (offset >= 8) {
        // Each 8-byte word reads only bytes that are already final. Most
        // matches are short: two words cover them without a loop.
        StoreWord64(to, LoadWord64(from));
        StoreWord64(to + 8, LoadWord64(from + 8));
        if (length <= 16) return;
        to += 16;
        from += 16;
        do {
            StoreWord64(to, LoadWord64(from));
            to += 8;
            from += 8;
        } while (to < end);
    } else if (offset == 1) {
        const uint64_t v = 0x0101010101010101ull * from[0];
        do {
            StoreWord64(to, v);
            to += 8;
        } while (to < end);
    } else {
        // A short period: the first 8 bytes one at a time, then words at
        // a multiple of the offset that is at least 8, which repeats the
        // same bytes.
        static constexpr uint8_t PERIOD[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        for (uint32_t i = 0; i < 8; ++i) to[i] = from[i];
        to += 8;
        from = to - PERIOD[offset];
        while (to < end) {
            StoreWord64(to, LoadWord64(from));
            to += 8;
            from += 8;
        }
    }
}

// What the leading bits of a token say: the bits of its prefix, its field
// (mask and base added), and its whole length in bits. The fast loop takes
// literals before it looks here, so it reads only the offset entries.
struct TokenEntry {
    uint8_t prefixBits;
    uint8_t totalBits;
    uint16_t fieldMask;
    uint16_t base;
};

// Indexed by the first four (JM) or three (DS) bits of a token, bit 0
// first. JM: 0 literal, 1 1 literal from 0x80, 1 0 0 / 1 0 1 0 / 1 0 1 1
// offset classes. DS: 0 1 literal, 1 0 literal from 0x80, 0 0 / 1 1 0 /
// 1 1 1 offset classes.
constexpr uint32_t TOKEN_INDEX_MASK[2] = {15, 7};
constexpr TokenEntry JM_LITERAL = {1, 8, 0x7F, 0};
constexpr TokenEntry JM_HIGH_LITERAL = {2, 9, 0x7F, 0x80};
constexpr TokenEntry JM_OFFSET6 = {3, 9, 63, 0};
constexpr TokenEntry JM_OFFSET8 = {4, 12, 255, 64};
constexpr TokenEntry JM_OFFSET12 = {4, 16, 4095, 320};
constexpr TokenEntry DS_LITERAL = {2, 9, 0x7F, 0};
constexpr TokenEntry DS_HIGH_LITERAL = {2, 9, 0x7F, 0x80};
constexpr TokenEntry DS_OFFSET6 = {2, 8, 63, 0};
constexpr TokenEntry DS_OFFSET8 = {3, 11, 255, 64};
constexpr TokenEntry DS_OFFSET12 = {3, 15, 4095, 320};
constexpr TokenEntry TOKEN_TABLES[2][16] = {
    {JM_LITERAL, JM_OFFSET6, JM_LITERAL, JM_HIGH_LITERAL, JM_LITERAL, JM_OFFSET8, JM_LITERAL, JM_HIGH_LITERAL,
     JM_LITERAL, JM_OFFSET6, JM_LITERAL, JM_HIGH_LITERAL, JM_LITERAL, JM_OFFSET12, JM_LITERAL, JM_HIGH_LITERAL},
    {DS_OFFSET6, DS_HIGH_LITERAL, DS_LITERAL, DS_OFFSET8, DS_OFFSET6, DS_HIGH_LITERAL, DS_LITERAL, DS_OFFSET12,
     DS_OFFSET6, DS_HIGH_LITERAL, DS_LITERAL, DS_OFFSET8, DS_OFFSET6, DS_HIGH_LITERAL, DS_LITERAL, DS_OFFSET12},
};

// The fast token loop. Works on the reader state of gCodecState (cursor,
// budget, bit count, accumulator) and leaves it, and `produced`, at the
// first token it did not take. Returns 0 to go on carefully, or -1 for a
// corrupt stream.
template <CodecVariant V>
int32_t DecodeTokensFast(uint8_t* output, uint32_t expectedSize, uint32_t& produced, CodecProgressFn progress,
                         void* context) {
    const uint8_t* in = gCodecState.byteCursor.in;
    const uint8_t* const inEnd = in + gCodecState.byteBudget;
    uint32_t outLimit = expectedSize < MAX_RESULT ? expectedSize : MAX_RESULT;
    if (outLimit < FAST_OUTPUT_MARGIN || inEnd - in < 8) return 0;
    outLimit -= FAST_OUTPUT_MARGIN;

    uint64_t bits = gCodecState.bitAccumulator;
    uint32_t bitsLeft = gCodecState.bitCount;
    uint32_t pos = produced;
    int32_t result = 0;

    while (pos <= outLimit) {
        // Refill to 56..63 valid bits, when fewer than a whole token's 33
        // remain; `in` passes the whole bytes taken.
        if (bitsLeft < MAX_TOKEN_BITS) {
            if (inEnd - in < 8) break;
            bits |= LoadWord64(in) << bitsLeft;
            in += (63 - bitsLeft) >> 3;
            bitsLeft |= 56;
        }

        // Literals first, from the two leading bits alone, so that a run of
        // literals waits on no table load.
        const uint32_t lead = static_cast<uint32_t>(bits) & 3;
        if constexpr (V == CODEC_JM) {
            if (lead != 1) {
                // 0 then 7 bits, or 1 1 then 7 bits and bit 7 set. A second
                // literal right behind it needs no new test of the room: 33
                // bits minus 9 still hold it.
                uint32_t high = lead & 1;
                output[pos++] = static_cast<uint8_t>(((bits >> (1 + high)) & 0x7F) | (high << 7));
                bits >>= 8 + high;
                bitsLeft -= 8 + high;
                if ((static_cast<uint32_t>(bits) & 3) == 1) continue;
                high = static_cast<uint32_t>(bits) & 1;
                output[pos++] = static_cast<uint8_t>(((bits >> (1 + high)) & 0x7F) | (high << 7));
                bits >>= 8 + high;
                bitsLeft -= 8 + high;
                continue;
            }
        } else {
            if (lead - 1 < 2) {
                // 1 0 then 7 bits and bit 7 set, or 0 1 then 7 bits; a
                // second literal right behind it as for JM.
                output[pos++] = static_cast<uint8_t>(((bits >> 2) & 0x7F) | ((lead & 1) << 7));
                bits >>= 9;
                bitsLeft -= 9;
                const uint32_t next = static_cast<uint32_t>(bits) & 3;
                if (next - 1 >= 2) continue;
                output[pos++] = static_cast<uint8_t>(((bits >> 2) & 0x7F) | ((next & 1) << 7));
                bits >>= 9;
                bitsLeft -= 9;
                continue;
            }
        }
        // One table look-up on the leading bits gives the offset token's
        // class, its field and its length in bits.
        const TokenEntry e = TOKEN_TABLES[V][bits & TOKEN_INDEX_MASK[V]];
        const uint32_t value = e.base + (static_cast<uint32_t>(bits >> e.prefixBits) & e.fieldMask);
        bits >>= e.totalBits;
        bitsLeft -= e.totalBits;
        const uint32_t offset = value;
        if (offset == END_MARKER) {
            // pos + margin <= expectedSize here, so decoding never stops.
            if (progress != nullptr) progress(context, pos);
            continue;
        }
        // Length code: at least 17 valid bits remain, so nine zero bits
        // ahead of the 1 bit are seen here whenever the stream has them.
        if ((bits & 0x1FF) == 0) {
            result = -1;
            break;
        }
        const uint32_t zeros = static_cast<uint32_t>(std::countr_zero(bits));
        const uint32_t field = static_cast<uint32_t>(bits >> (zeros + 1)) & ((1u << zeros) - 1);
        bits >>= 2 * zeros + 1;
        bitsLeft -= 2 * zeros + 1;
        const uint32_t length = (1u << zeros) + 1 + field + (V == CODEC_JM ? 1 : 0);
        if (offset == 0 || offset > pos) {
            result = -1;
            break;
        }
        FastCopyMatch(output + pos, offset, length);
        pos += length;
    }

    // Hand the exact bit position back to the careful reader: the bytes
    // wholly unread go back to the input, the rest stays in the accumulator.
    in -= bitsLeft >> 3;
    gCodecState.byteCursor.in = in;
    gCodecState.byteBudget = static_cast<uint32_t>(inEnd - in);
    gCodecState.bitCount = bitsLeft & 7;
    gCodecState.bitAccumulator = static_cast<uint32_t>(bits) & ((1u << (bitsLeft & 7)) - 1);
    produced = pos;
    return result;
}

// Header test, abort point, fast loop, careful loop.
template <CodecVariant V, bool MEASURE = false>
int32_t DecodeStream(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize,
                     CodecProgressFn progress, void* context) {
    StartBitReader(input, inputLength);
    if (inputLength <= STREAM_HEADER_SIZE) return -1;
    if (input[0] != STREAM_HEADERS[V][0] || input[1] != STREAM_HEADERS[V][1]) return -1;
    gCodecState.byteCursor.in = input + STREAM_HEADER_SIZE;
    gCodecState.byteBudget = inputLength - STREAM_HEADER_SIZE;
    if (setjmp(gCodecState.abortPoint) != 0) return -1;
    uint32_t produced = 0;
    if constexpr (!MEASURE) {
        if (DecodeTokensFast<V>(output, expectedSize, produced, progress, context) != 0) return -1;
    }
    return DecodeTokens<V, MEASURE>(output, expectedSize, produced, progress, context);
}

}  // namespace

void CopyBackReference(uint8_t* output, uint32_t outputSize, uint32_t& position, uint32_t offset,
                       uint32_t length) {
    if (position < outputSize) {
        const uint32_t room = outputSize - position;
        const uint32_t stored = room < length ? room : length;
        uint8_t* to = output + position;
        const uint8_t* from = to - offset;
        for (uint32_t i = 0; i < stored; ++i) to[i] = from[i];
    }
    position += length;
}

int32_t JmDecode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize) {
    return DecodeStream<CODEC_JM>(input, inputLength, output, expectedSize, nullptr, nullptr);
}

int32_t DsDecode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize) {
    return DecodeStream<CODEC_DS>(input, inputLength, output, expectedSize, nullptr, nullptr);
}

int32_t JmDecodeWithProgress(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize,
                             CodecProgressFn progress, void* context) {
    return DecodeStream<CODEC_JM>(input, inputLength, output, expectedSize, progress, context);
}

int32_t DsDecodeWithProgress(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize,
                             CodecProgressFn progress, void* context) {
    return DecodeStream<CODEC_DS>(input, inputLength, output, expectedSize, progress, context);
}

int32_t MeasureStream(CodecVariant variant, const uint8_t* input, uint32_t inputLength, CodecProgressFn progress,
                      void* context) {
    return variant == CODEC_DS ? DecodeStream<CODEC_DS, true>(input, inputLength, nullptr, 0, progress, context)
                               : DecodeStream<CODEC_JM, true>(input, inputLength, nullptr, 0, progress, context);
}
