// The decoders' fast token loops: a 64-bit buffer that takes each run of
// literals ahead of a match from one look at the run's kind bits (for
// 64-bit machines; the kind bits gathered by one pext where the CPU has a
// fast one, else by shifts); the earlier 64-bit loop, a branch per token;
// and a 32-bit one refilled at the top of a token and again before a length
// code that the rest of the buffer does not hold (for 32-bit machines,
// where a 64-bit shift is several instructions and registers are few).
// decode_fast.cpp builds each and picks one (BestFastLoop); all build
// everywhere, so that tests and fuzzers hold each to the careful loop on
// every machine (DecodeWithFastLoop, codec/test_hooks.h).
//
// A fast loop runs while at least a word of input remains unread and the
// output has room for the longest token plus the copy overrun; it writes
// without bounds tests inside that room. It stops at the first token it
// does not take, and leaves the reader at that token's first bit, so that
// the careful loop goes on from the exact same position. Every corrupt
// stream that a fast loop finds is one that the careful loop also rejects.
// Internal to the codec; no state of its own; one call per thread at a time
// on its own reader and output.
#ifndef JMEXTRACT_CODEC_DECODE_FAST_H
#define JMEXTRACT_CODEC_DECODE_FAST_H

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "codec/decode.h"
#include "codec/limits.h"
#include "codec/unaligned.h"

// The bit reader's position as the fast loops take it over and hand it
// back: the next input byte, how many bytes may still be loaded, and the
// unread bits of the current byte (count 0..7, the next bit at bit 0,
// higher bits 0).
struct FastReader {
    const uint8_t* in;
    uint32_t budget;
    uint32_t bitCount;
    uint32_t accumulator;
};

// The loops: the 32-bit buffer; the 64-bit buffer a token at a time; the
// 64-bit buffer with literal runs, their kind bits gathered by shifts or
// (x86-64 with BMI1 and BMI2) by one pext. FAST_LOOP_NATIVE is the buffer width of
// this machine's decoders; the form within it is BestFastLoop(variant).
enum FastLoop : uint32_t {
    FAST_LOOP_32 = 32,
    FAST_LOOP_64 = 64,
    FAST_LOOP_64_RUNS = 65,
    FAST_LOOP_64_RUNS_BMI2 = 66,
};
constexpr FastLoop FAST_LOOP_NATIVE = sizeof(void*) >= 8 ? FAST_LOOP_64 : FAST_LOOP_32;

// The form the decoders of `variant` use on this machine: FAST_LOOP_32 on
// 32-bit ones; on x86-64, for JM the BMI2 runs where pext is fast
// (CpuHasFastPext), else the shift runs; for DS, whose runs need no gather
// (their BMI2 form differs only by the offset's bextr, and gains nothing),
// and on other 64-bit machines, the shift runs. The CPU is asked once
// (cpu_features.h); any thread may call it.
FastLoop BestFastLoop(CodecVariant variant);

// Whether this machine can run `loop`: all but FAST_LOOP_64_RUNS_BMI2,
// which needs an x86-64 build on a CPU with BMI1 and BMI2 (CpuHasBmi2).
bool FastLoopRunsHere(FastLoop loop);

namespace decode_fast {

// Longest output of one token (a JM length code of 512 gives 513 bytes),
// and how far a match copy may write past its end.
constexpr uint32_t MAX_TOKEN_OUTPUT = 513;
constexpr uint32_t COPY_OVERRUN = 32;
constexpr uint32_t OUTPUT_MARGIN = MAX_TOKEN_OUTPUT + COPY_OVERRUN;
// Longest token in bits: a 16-bit offset token and a 17-bit length code;
// the longest offset token alone; the longest literal.
constexpr uint32_t MAX_TOKEN_BITS = 33;
constexpr uint32_t MAX_OFFSET_TOKEN_BITS = 16;
constexpr uint32_t MAX_LITERAL_BITS = 9;
// A length code's zero run is looked at over this many bits: one more
// than MAX_LENGTH_CODE_ZEROS, so a run too long is seen as such.
constexpr uint32_t LENGTH_ZEROS_WINDOW = MAX_LENGTH_CODE_ZEROS + 1;

inline void Copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }
inline void Copy16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }

// For offsets 2 to 7, a multiple of the offset that is at least 8.
constexpr uint8_t COPY_PERIODS[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Appends `length` bytes from `offset` back (1 <= offset <= bytes before
// `to`), exactly as the byte-by-byte forward copy does, writing up to
// COPY_OVERRUN bytes past the end. With BLOCKS, a match from 16 bytes back
// or more moves in 16-byte blocks (one SSE2 load and store each on i686,
// where an 8-byte word is a load and store of its own as well; the 32-bit
// loop gains, the 64-bit one loses).
template <bool BLOCKS = false>
inline void CopyMatch(uint8_t* to, uint32_t offset, uint32_t length) {
    const uint8_t* from = to - offset;
    uint8_t* const end = to + length;
    if (BLOCKS && offset >= 16) {
        Copy16(to, from);
        if (length <= 16) return;
        to += 16;
        from += 16;
        do {
            Copy16(to, from);
            to += 16;
            from += 16;
        } while (to < end);
    } else if (BLOCKS ? offset >= 8 : __builtin_expect(offset >= 8, 1)) {
        // Each 8-byte word reads only bytes that are already final. Most
        // matches are short: two words cover them without a loop. (Words,
        // not 16-byte blocks: a load that spans the last few stores waits
        // for them, and narrower loads span fewer.) About nine matches in
        // ten come here; the 64-bit loop gains by placing this path first,
        // the 32-bit one does not.
        Copy8(to, from);
        Copy8(to + 8, from + 8);
        if (length <= 16) return;
        to += 16;
        from += 16;
        do {
            Copy8(to, from);
            if constexpr (!BLOCKS) {
                // Two words a round in the 64-bit loops (2-4% faster). The
                // empty asm keeps the compiler from making a vector loop of
                // it, whose set-up costs more than most longer matches take.
                Copy8(to + 8, from + 8);
                to += 8;
                from += 8;
                __asm__("" : "+r"(to), "+r"(from));
            }
            to += 8;
            from += 8;
        } while (to < end);
    } else if (offset == 1) {
        uint8_t run[16];
        std::memset(run, from[0], sizeof run);
        do {
            std::memcpy(to, run, 16);
            to += 16;
        } while (to < end);
    } else {
        // A short period: the first 8 bytes one at a time, then words at
        // a multiple of the offset that is at least 8, which repeats the
        // same bytes.
        for (uint32_t i = 0; i < 8; ++i) to[i] = from[i];
        to += 8;
        from = to - COPY_PERIODS[offset];
        while (to < end) {
            Copy8(to, from);
            to += 8;
            from += 8;
        }
    }
}

// An offset token after its literal test: its value (0 to END_MARKER),
// its length in bits, and how many of those lie beyond the shortest offset
// token of its variant (SHORTEST_OFFSET_TOKEN_BITS).
struct OffsetToken {
    uint32_t offset;
    uint32_t bits;
    uint32_t extra;
};
template <CodecVariant V>
constexpr uint32_t SHORTEST_OFFSET_TOKEN_BITS = V == CODEC_JM ? 9 : 8;

// The field mask and the base of each offset class, indexed as below.
struct OffsetField {
    uint16_t mask;
    uint16_t base;
};

// The classes of JM offset tokens by their bits 2 and 3, of DS ones by
// their bits 0 to 2 (namespace-scope, so that the loops reach them without
// a GOT entry in position-independent code).
constexpr OffsetField JM_OFFSET_FIELDS[4] = {{63, 0}, {255, 64}, {63, 0}, {4095, 320}};
constexpr OffsetField DS_OFFSET_FIELDS[8] = {{63, 0}, {0, 0}, {0, 0}, {255, 64}, {63, 0}, {0, 0}, {0, 0}, {4095, 320}};

// The offset token at bit 0 of `bits`, whose literal test failed. Its
// length in bits comes from a constant, not a table, as the next token's
// position waits on it; the value has time for a table load.
//
// JM: 1 0 0 and a 6-bit field, 1 0 1 0 and 8 bits (from 64), 1 0 1 1 and
// 12 bits (from 320); indexed by bits 2 and 3. DS: 0 0 and 6 bits, 1 1 0
// and 8 bits, 1 1 1 and 12 bits; indexed by bits 0 to 2.
template <CodecVariant V, typename Word>
inline OffsetToken ReadOffsetToken(Word bits) {
    const uint32_t low = static_cast<uint32_t>(bits);
    if constexpr (V == CODEC_JM) {
        const uint32_t index = (low >> 2) & 3;
        // Lengths 9 + 0, 3, 0 or 7, four bits each, found from bits 2 and 3
        // in place (a step fewer than from the index).
        const uint32_t extra = (0x7030u >> (low & 12)) & 15;
        const uint32_t prefix = 3 + (index & 1);
        const OffsetField f = JM_OFFSET_FIELDS[index];
        return {f.base + ((low >> prefix) & f.mask), SHORTEST_OFFSET_TOKEN_BITS<V> + extra, extra};
    } else {
        const uint32_t index = low & 7;
        // Lengths 8 + 0, 3 or 7, four bits each (slots 0, 4: 8; 3: 11; 7: 15).
        // The wide loops take them as the index where its bits 0 and 1 are
        // 1 1, else 0 (a step shorter; the narrow loop's code is no faster).
        uint32_t extra;
        if constexpr (sizeof(Word) == 8) {
            extra = low & (3 | ((low & 1) << 2));
        } else {
            extra = (0x70003000u >> (4 * index)) & 15;
        }
        const uint32_t prefix = 2 + (low & 1);
        const OffsetField f = DS_OFFSET_FIELDS[index];
        return {f.base + ((low >> prefix) & f.mask), SHORTEST_OFFSET_TOKEN_BITS<V> + extra, extra};
    }
}

// Whether the token at bit 0 of `bits` is a literal: JM 0 or 1 1, DS 0 1
// or 1 0.
template <CodecVariant V>
inline bool IsLiteral(uint32_t bits) {
    const uint32_t lead = bits & 3;
    if constexpr (V == CODEC_JM) {
        return lead != 1;
    } else {
        return lead - 1 < 2;
    }
}

// The byte of a JM literal, indexed by its first 9 bits (an index whose
// bits 0 and 1 are 1 and 0 starts a match and is never looked up): one load
// in place of a shift by a count taken from the stream.
struct LiteralBytes {
    uint8_t byte[512];
};
constexpr LiteralBytes JM_LITERAL_BYTES = [] {
    LiteralBytes t{};
    for (uint32_t i = 0; i < 512; ++i) {
        t.byte[i] = static_cast<uint8_t>((i & 1) != 0 ? ((i >> 2) & 0x7F) | 0x80 : (i >> 1) & 0x7F);
    }
    return t;
}();

// The same for DS literals by their 9 bits (kinds 0 1 and 1 0): the runs
// loop stores the bytes of all its candidates, literals or not.
constexpr LiteralBytes DS_LITERAL_BYTES = [] {
    LiteralBytes t{};
    for (uint32_t i = 0; i < 512; ++i) t.byte[i] = static_cast<uint8_t>(((i >> 2) & 0x7F) | ((i & 1) << 7));
    return t;
}();

// The literal at bit 0 of `bits` (IsLiteral holds): its byte, and its
// length in bits through `used`.
template <CodecVariant V>
inline uint32_t LiteralByte(uint32_t bits, uint32_t& used) {
    if constexpr (V == CODEC_JM) {
        // 0 then 7 bits, or 1 1 then 7 bits and bit 7 set.
        used = 8 + (bits & 1);
        return JM_LITERAL_BYTES.byte[bits & 511];
    } else {
        // 1 0 then 7 bits and bit 7 set, or 0 1 then 7 bits.
        used = 9;
        return ((bits >> 2) & 0x7F) | ((bits & 1) << 7);
    }
}

// Stores a run's three candidate bytes at out[0..2] as three byte stores.
// The shift form gains 4-6% by them over the 16-bit store and a byte that
// the compiler makes of them otherwise (with the first two merged in a
// partial register), the pext form 1-2%.
inline void StoreCandidatesApart(uint8_t* out, uint32_t first, uint32_t second, uint32_t third) {
    uint8_t* apart = out;
    // Hides that `apart` is `out`, so that the stores are not merged.
    __asm__("" : "+r"(apart));
    out[0] = static_cast<uint8_t>(first);
    apart[1] = static_cast<uint8_t>(second);
    out[2] = static_cast<uint8_t>(third);
}

// How the literal-run loop gathers the kind bits of a run: by shifts, or
// by one pext (x86-64 with BMI2).
enum RunGather : uint32_t { GATHER_SHIFTS, GATHER_PEXT };

// Most literals a run step takes, and its candidate bytes.
constexpr uint32_t RUN_LITERALS = 3;

// JM: the k-th literal of a run starts at bit 8k to 9k, so its two kind
// bits lie in bits 0-1, 8-10 or 16-19 of the run; these 9 bits, gathered
// in order, index JM_RUN_BITS.
constexpr uint64_t JM_KIND_BITS = 0xF0703u;
constexpr uint32_t JM_RUN_INDEX_BITS = 9;

inline uint32_t GatherJmKindsByShifts(uint64_t bits) {
    return static_cast<uint32_t>((bits & 0x3) | ((bits >> 6) & 0x1C) | ((bits >> 11) & 0x1E0));
}

#if defined(__x86_64__)
[[gnu::target("bmi2")]] inline uint32_t GatherJmKindsByPext(uint64_t bits) {
    return static_cast<uint32_t>(_pext_u64(bits, JM_KIND_BITS));
}
// The field at bits[start .. start + length) (control: start | length << 8).
[[gnu::target("bmi")]] inline uint32_t ExtractField(uint32_t bits, uint32_t control) {
    return __builtin_ia32_bextr_u32(bits, control);
}
#endif

// The length in bits of the JM literals (at most three) that a run's
// gathered kind bits show ahead of its first match: 8k to 9k for k
// literals, so k is the length / 8.
struct RunBits {
    uint8_t bits[1u << JM_RUN_INDEX_BITS];
};
constexpr RunBits JM_RUN_BITS = [] {
    RunBits t{};
    for (uint32_t index = 0; index < (1u << JM_RUN_INDEX_BITS); ++index) {
        // The gathered bits back at their places in the run.
        const uint32_t run = (index & 0x3) | ((index & 0x1C) << 6) | ((index & 0x1E0) << 11);
        uint32_t at = 0;
        for (uint32_t k = 0; k < RUN_LITERALS && ((run >> at) & 3) != 1; ++k) at += 8 + ((run >> at) & 1);
        t.bits[index] = static_cast<uint8_t>(at);
    }
    return t;
}();

// The pext form's offset fields as bextr controls (bits 0-15) and bases
// (bits 16-31): JM's by the token's bits 2 and 3 (the table entry at byte
// bits & 12), DS's by its bits 0 to 2. One load and one bextr in place of
// a shift, a mask and a base from the fields above.
constexpr uint32_t JM_OFFSET_EXTRACTS[4] = {3 | 6 << 8, 4 | 8 << 8 | 64 << 16, 3 | 6 << 8, 4 | 12 << 8 | 320 << 16};
constexpr uint32_t DS_OFFSET_EXTRACTS[8] = {2 | 6 << 8, 0, 0, 3 | 8 << 8 | 64 << 16,
                                            2 | 6 << 8, 0, 0, 3 | 12 << 8 | 320 << 16};

// DS literals are 9 bits each, so the kind bit pairs of a run sit at bits
// 0, 9 and 18; a pair of equal bits starts a match.
constexpr uint64_t DS_KIND_BITS = 0x40201u;

// Whether a length code at bit 0 of `bits` has at most
// MAX_LENGTH_CODE_ZEROS zero bits ahead of its 1 bit.
template <typename Word>
inline bool LengthCodeFits(Word bits) {
    return (static_cast<uint32_t>(bits) & ((1u << LENGTH_ZEROS_WINDOW) - 1)) != 0;
}

// Whether a length code at bit 0 of `bits` lies wholly within its first
// `valid` bits and has at most MAX_LENGTH_CODE_ZEROS zero bits ahead of its
// 1 bit (so that LengthCodeFits holds as well).
template <typename Word>
inline bool LengthCodeWithin(Word bits, uint32_t valid) {
    const uint32_t zeros = static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(bits) | 0x80000000u));
    return !(2 * zeros + 1 > valid || zeros > MAX_LENGTH_CODE_ZEROS);
}

// The length code at bit 0 of `bits` (LengthCodeFits holds, 17 valid
// bits): the match length of variant V, and the code's length in bits
// through `used`. The wide loop takes 2^zeros as the field's mask plus 1,
// one shift fewer; the narrow loop's code comes out slower with it, so it
// keeps the plain sum.
template <CodecVariant V, typename Word>
inline uint32_t LengthFromCode(Word bits, uint32_t& used) {
    // The narrow loop sets the top bit, which no valid code reaches, so
    // that the count needs no case for a word of zeros.
    const uint32_t low = static_cast<uint32_t>(bits) | (sizeof(Word) == 4 ? 0x80000000u : 0u);
    const uint32_t zeros = static_cast<uint32_t>(std::countr_zero(low));
    used = 2 * zeros + 1;
    const uint32_t mask = (1u << zeros) - 1;
    const uint32_t field = static_cast<uint32_t>(bits >> (zeros + 1)) & mask;
    if constexpr (sizeof(Word) == 8) {
        return field + mask + 2 + (V == CODEC_JM ? 1 : 0);
    } else {
        return (1u << zeros) + 1 + field + (V == CODEC_JM ? 1 : 0);
    }
}

// Hands a fast loop's exact bit position back to the careful reader (once,
// as the loop stops): the bytes of `bits` wholly unread go back to the
// input, the rest stays in the accumulator.
template <typename Word>
inline void HandBack(FastReader& reader, const uint8_t* in, const uint8_t* inEnd, Word bits, uint32_t bitsLeft) {
    in -= bitsLeft >> 3;
    reader.in = in;
    reader.budget = static_cast<uint32_t>(inEnd - in);
    reader.bitCount = bitsLeft & 7;
    reader.accumulator = static_cast<uint32_t>(bits) & ((1u << (bitsLeft & 7)) - 1);
}

// The fast loop over a bit buffer of type Word (uint64_t or uint32_t), a
// token at a time. Takes over `reader` and `produced` and leaves them at
// the first token it did not take. Returns 0 to go on carefully, or -1 for
// a corrupt stream.
template <CodecVariant V, typename Word>
int32_t DecodeLoop(FastReader& reader, uint8_t* output, uint32_t expectedSize, uint32_t& produced,
                   CodecProgressFn progress, void* context) {
    constexpr uint32_t WORD_BYTES = sizeof(Word);
    constexpr uint32_t WORD_BITS = 8 * WORD_BYTES;
    // A refill leaves FULL..WORD_BITS - 1 valid bits.
    constexpr uint32_t FULL = WORD_BITS - 8;
    constexpr bool WIDE = FULL >= MAX_TOKEN_BITS + 2 * MAX_LITERAL_BITS && FULL >= 4 * MAX_LITERAL_BITS;
    static_assert(WIDE || FULL >= MAX_TOKEN_BITS - MAX_OFFSET_TOKEN_BITS);
    static_assert(FULL >= MAX_OFFSET_TOKEN_BITS && FULL >= 2 * MAX_LITERAL_BITS);
    // A step leaves the next token's two leading bits in the buffer.
    static_assert(!WIDE || (2 * MAX_LITERAL_BITS + MAX_TOKEN_BITS <= WORD_BITS - 2 &&
                            4 * MAX_LITERAL_BITS <= WORD_BITS - 2));

    const uint8_t* in = reader.in;
    const uint8_t* const inEnd = in + reader.budget;
    uint32_t outLimit = expectedSize < MAX_RESULT ? expectedSize : MAX_RESULT;
    if (outLimit < OUTPUT_MARGIN || reader.budget < WORD_BYTES + 3) return 0;
    outLimit -= OUTPUT_MARGIN;
    // The last place for a refill at the top of a token; the narrow buffer
    // refills once more within the token, at most 3 bytes further on.
    const uint8_t* const inLast = inEnd - WORD_BYTES - (WIDE ? 0 : 3);
    if (in > inLast) return 0;

    Word bits = reader.accumulator;
    uint32_t bitsLeft = reader.bitCount;
    uint8_t* out = output + produced;
    uint8_t* const outLast = output + outLimit;
    // The address MAX_MATCH_OFFSET bytes into the output (the top of the
    // address space if that is further).
    const uintptr_t outputAt = reinterpret_cast<uintptr_t>(output);
    const uintptr_t windowFull =
        outputAt <= UINTPTR_MAX - MAX_MATCH_OFFSET ? outputAt + MAX_MATCH_OFFSET : UINTPTR_MAX;
    int32_t result = 0;

    // Adds whole bytes to the buffer until it holds FULL..WORD_BITS - 1
    // valid bits; `in` passes the bytes taken.
    auto refill = [&]() {
        bits |= LoadLittleWord<Word>(in) << bitsLeft;
        in += (WORD_BITS - 1 - bitsLeft) >> 3;
        bitsLeft |= FULL;
    };
    auto consume = [&](uint32_t n) {
        bits >>= n;
        bitsLeft -= n;
    };
    // A JM literal of n = 8 or 9 bits in the wide loop: 8 bits at once and
    // the ninth after them, so that the shift waits only on bit 0 (the
    // narrow loop does not gain by it).
    auto consumeLiteral = [&](uint32_t n) {
        if constexpr (WIDE && V == CODEC_JM) {
            bits = (bits >> 8) >> (n - 8);
            bitsLeft -= n;
        } else {
            consume(n);
        }
    };

    // A refill loads a whole word, so the buffer holds the stream's next
    // bits beyond its count as well, up to bit WORD_BITS - 1 less what has
    // been consumed since. A step consumes at most WORD_BITS - 2 of them
    // (the 32-bit loop leaves a bit of its buffer when it reads a length
    // code without a refill), so a token's two leading bits are known
    // before the refill at its top: its kind is tested on them, and a
    // wrong guess is found without waiting on the refill's load and shift.
    // The first step needs a refill before it.
    refill();
    while (out <= outLast && in <= inLast) {
        const uint32_t lead = static_cast<uint32_t>(bits);
        refill();

        // Literals first, from the two leading bits alone, so that a run of
        // literals waits on no table load. A second literal right behind
        // the first needs no new refill; with the wide buffer neither does
        // a third or a fourth, nor a match after one or two literals.
        if (IsLiteral<V>(lead)) {
            uint32_t used;
            *out++ = static_cast<uint8_t>(LiteralByte<V>(static_cast<uint32_t>(bits), used));
            consumeLiteral(used);
            if (!IsLiteral<V>(static_cast<uint32_t>(bits))) {
                if constexpr (!WIDE) continue;
            } else {
                *out++ = static_cast<uint8_t>(LiteralByte<V>(static_cast<uint32_t>(bits), used));
                consumeLiteral(used);
                if constexpr (!WIDE) continue;
                if (IsLiteral<V>(static_cast<uint32_t>(bits))) {
                    *out++ = static_cast<uint8_t>(LiteralByte<V>(static_cast<uint32_t>(bits), used));
                    consumeLiteral(used);
                    if (IsLiteral<V>(static_cast<uint32_t>(bits))) {
                        *out++ = static_cast<uint8_t>(LiteralByte<V>(static_cast<uint32_t>(bits), used));
                        consumeLiteral(used);
                    }
                    continue;
                }
            }
        }

        const OffsetToken t = ReadOffsetToken<V>(bits);
        if constexpr (WIDE) {
            // The shortest token's bits go at once and the rest after them,
            // so that the shift waits only on `extra` (the narrow loop does
            // not gain by it).
            bits = (bits >> SHORTEST_OFFSET_TOKEN_BITS<V>) >> t.extra;
            bitsLeft -= t.bits;
        } else {
            consume(t.bits);
        }
        const uint32_t offset = t.offset;
        // Offset 0, the END_MARKER, and offsets past the bytes produced.
        // With the wide buffer: past the first MAX_MATCH_OFFSET bytes,
        // every offset up to it is in reach, and the count produced needs
        // no look (the narrow loop, short of registers, loses by it).
        bool outOfReach;
        if constexpr (WIDE) {
            outOfReach = offset - 1 >= MAX_MATCH_OFFSET ||
                         (reinterpret_cast<uintptr_t>(out) < windowFull &&
                          offset > static_cast<uint32_t>(out - output));
        } else {
            const uint32_t pos = static_cast<uint32_t>(out - output);
            outOfReach = offset - 1 >= (pos < MAX_MATCH_OFFSET ? pos : MAX_MATCH_OFFSET);
        }
        if (outOfReach) {
            const uint32_t pos = static_cast<uint32_t>(out - output);
            if (offset != END_MARKER) {
                // Rejected whatever the length code says, as carefully.
                result = -1;
                break;
            }
            // pos + margin <= expectedSize here, so decoding never stops.
            if (progress != nullptr) progress(context, pos);
            continue;
        }
        // The narrow buffer still holds at least FULL - MAX_OFFSET_TOKEN_BITS
        // bits here, and most length codes fit in them with a bit to spare
        // (the next token's lead, above): it refills only for one that does
        // not, a branch that follows the match lengths and so is mostly
        // foreseen (one on the bit count alone is not).
        if constexpr (WIDE) {
            if (!LengthCodeFits(bits)) {
                result = -1;
                break;
            }
        } else if (__builtin_expect(!LengthCodeWithin(bits, bitsLeft - 1), 0)) {
            refill();
            if (!LengthCodeFits(bits)) {
                result = -1;
                break;
            }
        }
        uint32_t used;
        const uint32_t length = LengthFromCode<V>(bits, used);
        consume(used);
        CopyMatch<!WIDE>(out, offset, length);
        out += length;
    }

    HandBack(reader, in, inEnd, bits, bitsLeft);
    produced = static_cast<uint32_t>(out - output);
    return result;
}

// The 64-bit loop by literal runs: each step takes the run of up to three
// literals ahead of the next token from one look at its kind bits (G says
// how they are gathered), stores all three candidate bytes, and then the
// match or END_MARKER that ends the run; a run of three goes round again.
// The pext form takes the offset's field by bextr as well. The contract of
// DecodeLoop. Always inlined, so that a caller compiled for BMI1 and BMI2
// compiles it so too.
template <CodecVariant V, RunGather G>
[[gnu::always_inline]] inline int32_t DecodeRuns(FastReader& reader, uint8_t* output, uint32_t expectedSize,
                                                 uint32_t& produced, CodecProgressFn progress, void* context) {
    // A refill leaves 56..63 counted bits, and every bit of the buffer is
    // the stream's (the load fills it to bit 63). A step refills once more
    // ahead of its length code, whose bits it reads before that refill: at
    // its top at least 56 - 17 bits are counted and 64 - 17 are there.
    constexpr uint32_t FULL = 56;
    constexpr uint32_t AT_TOP = FULL - (2 * MAX_LENGTH_CODE_ZEROS + 1);
    static_assert(AT_TOP >= (RUN_LITERALS - 1) * MAX_LITERAL_BITS + MAX_OFFSET_TOKEN_BITS);
    static_assert(64 - MAX_TOKEN_BITS - (RUN_LITERALS - 1) * MAX_LITERAL_BITS >= LENGTH_ZEROS_WINDOW);
    static_assert(AT_TOP >= RUN_LITERALS * MAX_LITERAL_BITS && RUN_LITERALS <= OUTPUT_MARGIN);

    const uint8_t* in = reader.in;
    const uint8_t* const inEnd = in + reader.budget;
    uint32_t outLimit = expectedSize < MAX_RESULT ? expectedSize : MAX_RESULT;
    if (outLimit < OUTPUT_MARGIN || reader.budget < 8) return 0;
    outLimit -= OUTPUT_MARGIN;
    // The last place for a refill; a step refills once.
    const uint8_t* const inLast = inEnd - 8;

    uint64_t bits = reader.accumulator;
    uint32_t bitsLeft = reader.bitCount;
    uint8_t* out = output + produced;
    uint8_t* const outLast = output + outLimit;
    int32_t result = 0;

    auto refill = [&]() {
        bits |= LoadLittle64(in) << bitsLeft;
        // The same count (bitsLeft < 64); DS and JM's pext form gain 2-4%
        // by the second form, JM's shift form loses up to 1%.
        if constexpr (V == CODEC_JM && G == GATHER_SHIFTS) {
            in += (63 - bitsLeft) >> 3;
        } else {
            in += 7 - (bitsLeft >> 3);
        }
        bitsLeft |= FULL;
    };
    auto consume = [&](uint32_t n) {
        bits >>= n;
        bitsLeft -= n;
    };

    // The progress call is made outside the loop, so that no register has
    // to live through it.
    bool marker = false;
    refill();
    for (;;) {
        while (out <= outLast && in <= inLast) {
            // The run's length in bits, from its kind bits alone.
            uint32_t runBits;
            if constexpr (V == CODEC_JM) {
                uint32_t index;
                if constexpr (G == GATHER_PEXT) {
#if defined(__x86_64__)
                    index = GatherJmKindsByPext(bits);
#endif
                } else {
                    index = GatherJmKindsByShifts(bits);
                }
                runBits = JM_RUN_BITS.bits[index];
                const uint64_t second = bits >> (8 + (bits & 1));
                const uint64_t third = (second >> 8) >> (second & 1);
                StoreCandidatesApart(out, JM_LITERAL_BYTES.byte[bits & 511], JM_LITERAL_BYTES.byte[second & 511],
                                     JM_LITERAL_BYTES.byte[third & 511]);
                out += runBits >> 3;
            } else {
                // The pairs of unequal kind bits, then one xor turns them
                // into the matches and sets the bit past the last slot.
                const uint64_t literals = (bits ^ (bits >> 1)) & DS_KIND_BITS;
                runBits = static_cast<uint32_t>(
                    std::countr_zero(literals ^ (DS_KIND_BITS | uint64_t{1} << (9 * RUN_LITERALS))));
                if constexpr (G == GATHER_SHIFTS) {
                    const uint32_t low = static_cast<uint32_t>(bits);
                    StoreCandidatesApart(out, DS_LITERAL_BYTES.byte[low & 511], DS_LITERAL_BYTES.byte[(low >> 9) & 511],
                                         DS_LITERAL_BYTES.byte[(low >> 18) & 511]);
                } else {
                    for (uint32_t k = 0; k < RUN_LITERALS; ++k) {
                        out[k] = DS_LITERAL_BYTES.byte[(bits >> (9 * k)) & 511];
                    }
                }
                // runBits / 9: 9k / 8 is k for k < 8.
                out += runBits >> 3;
            }
            consume(runBits);
            if (runBits >= RUN_LITERALS * 8) {
                refill();
                continue;
            }

            const OffsetToken t = ReadOffsetToken<V>(bits);
            uint32_t offset = t.offset;
#if defined(__x86_64__)
            if constexpr (G == GATHER_PEXT) {
                const uint32_t low = static_cast<uint32_t>(bits);
                uint32_t field;
                if constexpr (V == CODEC_JM) {
                    std::memcpy(&field, reinterpret_cast<const uint8_t*>(JM_OFFSET_EXTRACTS) + (low & 12), 4);
                } else {
                    field = DS_OFFSET_EXTRACTS[low & 7];
                }
                offset = ExtractField(low, field) + (field >> 16);
            }
#endif
            bitsLeft -= t.bits;
            bits = (bits >> SHORTEST_OFFSET_TOKEN_BITS<V>) >> t.extra;
            // The length code's zero run, read before the refill, so that the
            // refill's shift waits on the count and not on the code.
            const uint64_t code = bits;
            refill();
            // Told rare: the compiler's registers and layout for the match
            // path come out 3-7% faster. Two plain compares: DecodeLoop's
            // windowFull form and one-branch forms of the test are slower.
            if (__builtin_expect(offset - 1 >= MAX_MATCH_OFFSET || offset > static_cast<size_t>(out - output), 0)) {
                if (offset != END_MARKER) {
                    result = -1;
                    break;
                }
                if (progress != nullptr) {
                    marker = true;
                    break;
                }
                continue;
            }
            // The shift forms gain 2-6% by the length code in line (told
            // that a bad one is rare), the pext form loses 2%.
            const bool unfit = !LengthCodeFits(code);
            if (G == GATHER_SHIFTS ? __builtin_expect(unfit, 0) : unfit) {
                result = -1;
                break;
            }
            const uint32_t zeros = static_cast<uint32_t>(std::countr_zero(code));
            const uint32_t mask = (1u << zeros) - 1;
            const uint32_t length =
                (static_cast<uint32_t>(bits >> (zeros + 1)) & mask) + mask + 2 + (V == CODEC_JM ? 1 : 0);
            consume(2 * zeros + 1);
            CopyMatch(out, offset, length);
            out += length;
        }
        if (!marker) break;
        marker = false;
        progress(context, static_cast<uint32_t>(out - output));
    }

    HandBack(reader, in, inEnd, bits, bitsLeft);
    produced = static_cast<uint32_t>(out - output);
    return result;
}

// The fast loop of width Word that this machine's decoders use: the 32-bit
// one, or BestFastLoop(V)'s 64-bit form. The contract of DecodeLoop.
template <CodecVariant V, typename Word>
int32_t DecodeTokens(FastReader& reader, uint8_t* output, uint32_t expectedSize, uint32_t& produced,
                     CodecProgressFn progress, void* context);

// The fast loop `loop` (FAST_LOOP_64_RUNS in place of one that
// FastLoopRunsHere refuses). The contract of DecodeLoop.
template <CodecVariant V>
int32_t DecodeTokensWith(FastLoop loop, FastReader& reader, uint8_t* output, uint32_t expectedSize,
                         uint32_t& produced, CodecProgressFn progress, void* context);

}  // namespace decode_fast

#endif  // JMEXTRACT_CODEC_DECODE_FAST_H
