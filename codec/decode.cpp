// The JM and DS decoders: header test, abort point, and the token loop that
// turns literal, match and END_MARKER tokens back into bytes.
#include "codec/decode.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "codec/bitstream.h"
#include "codec/decode_fast.h"
#include "codec/limits.h"
#include "codec/test_hooks.h"

namespace {

// Reads the rest of an offset token whose prefix ruled out the 6-bit class:
// one more bit picks the 8-bit or the 12-bit class.
inline uint32_t ReadWideOffset(CodecState& s) {
    if (GetBit(s) == 0) return 64 + GetBits(s, 8);
    return 320 + GetBits(s, 12);
}

// The value carried by a length code, or 0 when the code has more than
// MAX_LENGTH_CODE_ZEROS zero bits ahead of its 1 bit.
inline uint32_t ReadLengthCode(CodecState& s) {
    uint32_t zeros = 0;
    while (GetBit(s) == 0) {
        if (++zeros > MAX_LENGTH_CODE_ZEROS) return 0;
    }
    if (zeros == 0) return 2;
    return (1u << zeros) + 1 + GetBits(s, zeros);
}

// Appends one literal byte; false when the count would not fit the result.
inline bool AppendLiteral(uint8_t* output, uint32_t expectedSize, uint32_t& produced, uint32_t byte) {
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
int32_t DecodeTokensCareful(CodecState& s, uint8_t* output, uint32_t expectedSize, uint32_t produced,
                     CodecProgressFn progress, void* context) {
    for (;;) {
        uint32_t offset;
        if constexpr (V == CODEC_JM) {
            if (GetBit(s) == 0) {
                if (!AppendLiteral(output, expectedSize, produced, GetBits(s, 7))) return -1;
                continue;
            }
            if (GetBit(s) == 1) {
                if (!AppendLiteral(output, expectedSize, produced, GetBits(s, 7) + 0x80)) return -1;
                continue;
            }
            offset = GetBit(s) == 0 ? GetBits(s, 6) : ReadWideOffset(s);
        } else {
            const uint32_t kind = GetBits(s, 2);
            if (kind == 1 || kind == 2) {
                const uint32_t byte = GetBits(s, 7) + (kind == 1 ? 0x80u : 0u);
                if (!AppendLiteral(output, expectedSize, produced, byte)) return -1;
                continue;
            }
            offset = kind == 0 ? GetBits(s, 6) : ReadWideOffset(s);
        }

        if (offset == END_MARKER) {
            if constexpr (MEASURE) {
                if (s.byteBudget == 0 && s.bitAccumulator == 0) {
                    return static_cast<int32_t>(produced);
                }
            } else if (produced >= expectedSize) {
                return static_cast<int32_t>(produced);
            }
            if (progress != nullptr) progress(context, produced);
            continue;
        }
        const uint32_t value = ReadLengthCode(s);
        if (value == 0) return -1;
        const uint32_t length = V == CODEC_JM ? value + 1 : value;
        if (offset == 0 || offset > produced) return -1;
        if (length > MAX_RESULT - produced) return -1;
        CopyBackReference(output, expectedSize, produced, offset, length);
    }
}

// The fast loop `loop` over the reader state of `s`: takes it over into
// working copies in locals, and leaves it and `produced` at the first token
// it did not take.
// Returns 0 to go on carefully, or -1 for a corrupt stream.
template <CodecVariant V>
int32_t DecodeTokensFast(FastLoop loop, CodecState& s, uint8_t* output, uint32_t expectedSize, uint32_t& produced,
                         CodecProgressFn progress, void* context) {
    FastReader reader{s.byteCursor.in, s.byteBudget, s.bitCount, s.bitAccumulator};
    int32_t result;
    if (FAST_LOOP_NATIVE == FAST_LOOP_32 && loop == FAST_LOOP_32) {
        // 32-bit machines: their loop inlined here, as it always was.
        result = decode_fast::DecodeLoop<V, uint32_t>(reader, output, expectedSize, produced, progress, context);
    } else {
        result = decode_fast::DecodeTokensWith<V>(loop, reader, output, expectedSize, produced, progress, context);
    }
    s.byteCursor.in = reader.in;
    s.byteBudget = reader.budget;
    s.bitCount = reader.bitCount;
    s.bitAccumulator = reader.accumulator;
    return result;
}

// Header test, abort point, fast loop, careful loop. The operation's state
// and its abort point live in this frame: nothing is shared with any other
// call, on this thread or another.
// `loop` is the fast loop's form (BestFastLoop(V) for the public entries).
template <CodecVariant V, bool MEASURE = false, bool FAST = !MEASURE>
int32_t DecodeStream(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize,
                     CodecProgressFn progress, void* context, FastLoop loop = FAST_LOOP_NATIVE) {
    if (inputLength <= STREAM_HEADER_SIZE) return -1;
    if (BuffersOverlap(input, inputLength, output, expectedSize)) return -1;
    if (input[0] != STREAM_HEADERS[V][0] || input[1] != STREAM_HEADERS[V][1]) return -1;
    CodecState s;
    StartBitReader(s, input + STREAM_HEADER_SIZE, inputLength - STREAM_HEADER_SIZE);
    if (setjmp(s.abortPoint) != 0) return -1;
    uint32_t produced = 0;
    if constexpr (FAST) {
        if (DecodeTokensFast<V>(loop, s, output, expectedSize, produced, progress, context) != 0) return -1;
    }
    return DecodeTokensCareful<V, MEASURE>(s, output, expectedSize, produced, progress, context);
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
    return DecodeStream<CODEC_JM>(input, inputLength, output, expectedSize, nullptr, nullptr, BestFastLoop(CODEC_JM));
}

int32_t DsDecode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize) {
    return DecodeStream<CODEC_DS>(input, inputLength, output, expectedSize, nullptr, nullptr, BestFastLoop(CODEC_DS));
}

int32_t JmDecodeWithProgress(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize,
                             CodecProgressFn progress, void* context) {
    return DecodeStream<CODEC_JM>(input, inputLength, output, expectedSize, progress, context, BestFastLoop(CODEC_JM));
}

int32_t DsDecodeWithProgress(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize,
                             CodecProgressFn progress, void* context) {
    return DecodeStream<CODEC_DS>(input, inputLength, output, expectedSize, progress, context, BestFastLoop(CODEC_DS));
}

int32_t MeasureStream(CodecVariant variant, const uint8_t* input, uint32_t inputLength, CodecProgressFn progress,
                      void* context) {
    return variant == CODEC_DS ? DecodeStream<CODEC_DS, true>(input, inputLength, nullptr, 0, progress, context)
                               : DecodeStream<CODEC_JM, true>(input, inputLength, nullptr, 0, progress, context);
}

int32_t DecodeWithFastLoop(CodecVariant variant, FastLoop loop, bool useFast, const uint8_t* input,
                           uint32_t inputLength, uint8_t* output, uint32_t expectedSize) {
    const bool ds = variant == CODEC_DS;
    if (!useFast) {
        return ds ? DecodeStream<CODEC_DS, false, false>(input, inputLength, output, expectedSize, nullptr, nullptr)
                  : DecodeStream<CODEC_JM, false, false>(input, inputLength, output, expectedSize, nullptr, nullptr);
    }
    return ds ? DecodeStream<CODEC_DS>(input, inputLength, output, expectedSize, nullptr, nullptr, loop)
              : DecodeStream<CODEC_JM>(input, inputLength, output, expectedSize, nullptr, nullptr, loop);
}
