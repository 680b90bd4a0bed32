// The decoders: the example streams of both variants, stop rule, header
// test, bounds (never a write at or past the expected size), corrupt input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/test_hooks.h"
#include "fuzz/reference_decoder.h"
#include "stream_builder.h"
#include "test_data.h"

namespace {

using namespace testing_support;

using DecodeFn = int32_t (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

DecodeFn DecoderFor(CodecVariant v) { return v == CODEC_JM ? JmDecode : DsDecode; }

constexpr uint8_t GUARD = 0xEE;
constexpr size_t GUARD_BYTES = 64;

// Decodes into a buffer of exactly `expectedSize` bytes followed by guard
// bytes, checks the guard and returns the result and the output.
int32_t DecodeGuarded(CodecVariant v, const std::vector<uint8_t>& stream, uint32_t expectedSize,
                      std::vector<uint8_t>* output = nullptr) {
    std::vector<uint8_t> buffer(expectedSize + GUARD_BYTES, GUARD);
    const int32_t result = DecoderFor(v)(stream.data(), static_cast<uint32_t>(stream.size()), buffer.data(), expectedSize);
    for (size_t i = expectedSize; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], GUARD) << "byte written past the expected size at " << i;
    }
    if (output != nullptr) output->assign(buffer.begin(), buffer.begin() + expectedSize);
    return result;
}

std::vector<uint8_t> Alternating(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = i % 2 == 0 ? 0x41 : 0xE9;
    return out;
}

struct StreamCase {
    const char* name;
    CodecVariant variant;
    const char* hex;
    std::vector<Token> tokens;  // what the stream holds, packed by the oracle
    std::vector<uint8_t> decoded;
};

std::vector<StreamCase> ExampleStreams() {
    const std::vector<Token> aaa = {Lit(0x61), Ref(1, 9), End()};
    const std::vector<Token> e9 = {Lit(0xE9), Ref(1, 9), End()};
    const std::vector<Token> every = {Lit(0x41), Lit(0xE9), Ref(2, 318), Ref(320, 3), Ref(64, 4), End()};
    return {
        {"JM ten a", CODEC_JM, "4A 4D 00 01 C2 09 78 FF 3F", aaa, std::vector<uint8_t>(10, 0x61)},
        {"DS ten a", CODEC_DS, "44 53 00 01 86 09 10 FF 7F", aaa, std::vector<uint8_t>(10, 0x61)},
        {"JM ten E9", CODEC_JM, "4A 4D 00 01 A7 13 F0 FE 7F", e9, std::vector<uint8_t>(10, 0xE9)},
        {"DS ten E9", CODEC_DS, "44 53 00 01 A5 09 10 FF 7F", e9, std::vector<uint8_t>(10, 0xE9)},
        {"JM every token kind", CODEC_JM, "4A 4D 00 01 82 A7 23 00 E4 69 00 58 00 EA FF 07", every, Alternating(327)},
        {"DS every token kind", CODEC_DS, "44 53 00 01 06 4B 23 00 EC 39 00 68 00 FE FF 03", every, Alternating(327)},
        {"JM lone END_MARKER", CODEC_JM, "4A 4D 00 01 FD FF", {End()}, {}},
        {"DS lone END_MARKER", CODEC_DS, "44 53 00 01 FF 7F", {End()}, {}},
    };
}

TEST(Decode, ExampleStreams) {
    for (const StreamCase& c : ExampleStreams()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> stream = Hex(c.hex);
        EXPECT_EQ(BuildStream(c.variant, c.tokens), stream) << "test oracle disagrees";
        const uint32_t n = static_cast<uint32_t>(c.decoded.size());
        std::vector<uint8_t> out;
        EXPECT_EQ(DecodeGuarded(c.variant, stream, n, &out), static_cast<int32_t>(n));
        EXPECT_EQ(out, c.decoded);
        EXPECT_EQ(DecodeGuarded(c.variant, stream, n + 1), -1);

        // Header bytes 2 and 3 are never examined.
        std::vector<uint8_t> odd = stream;
        odd[2] = 0x07;
        odd[3] = 0x09;
        EXPECT_EQ(DecodeGuarded(c.variant, odd, n, &out), static_cast<int32_t>(n));
        EXPECT_EQ(out, c.decoded);

        // Bytes after the stream are never read: the stream alone suffices,
        // and trailing garbage changes nothing.
        std::vector<uint8_t> padded = stream;
        padded.insert(padded.end(), {0x00, 0xFF, 0x13});
        EXPECT_EQ(DecodeGuarded(c.variant, padded, n), static_cast<int32_t>(n));
    }
}

TEST(Decode, HeaderTest) {
    struct Case {
        const char* name;
        CodecVariant variant;
        const char* hex;
    };
    const Case cases[] = {
        {"four bytes only", CODEC_JM, "4A 4D 00 01"},
        {"empty", CODEC_DS, ""},
        {"DS stream to JmDecode", CODEC_JM, "44 53 00 01 FF 7F"},
        {"JM stream to DsDecode", CODEC_DS, "4A 4D 00 01 FD FF"},
        {"right first letter, wrong second", CODEC_JM, "4A 53 00 01 FD FF"},
        {"right first letter, wrong second (DS)", CODEC_DS, "44 4D 00 01 FF 7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(4, GUARD);
        const std::vector<uint8_t> in = Hex(c.hex);
        EXPECT_EQ(DecoderFor(c.variant)(in.data(), static_cast<uint32_t>(in.size()), out.data(), 4), -1);
        EXPECT_EQ(out, std::vector<uint8_t>(4, GUARD)) << "output written";
    }
}

TEST(Decode, FiveByteStreamDecodesItsLiteralThenRunsOut) {
    const std::vector<uint8_t> in = Hex("4A 4D 00 01 00");
    std::vector<uint8_t> out(2, GUARD);
    EXPECT_EQ(JmDecode(in.data(), 5, out.data(), 1), -1);
    EXPECT_EQ(out[0], 0x00);
}

TEST(Decode, StopsOnlyAtAnEndMarkerWithEnoughProduced) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        SCOPED_TRACE(v == CODEC_JM ? "JM" : "DS");
        // 600 bytes in two blocks: markers after 512 and after 600 bytes.
        std::vector<uint8_t> data(600);
        std::vector<Token> tokens;
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(i * 37 + 11);
            tokens.push_back(Lit(data[i]));
            if (i == 511) tokens.push_back(End());
        }
        tokens.push_back(End());
        const std::vector<uint8_t> stream = BuildStream(v, tokens);
        std::vector<uint8_t> out;
        EXPECT_EQ(DecodeGuarded(v, stream, 600, &out), 600);
        EXPECT_EQ(out, data);
        EXPECT_EQ(DecodeGuarded(v, stream, 601), -1);
        EXPECT_EQ(DecodeGuarded(v, stream, 512, &out), 512);
        EXPECT_EQ(DecodeGuarded(v, stream, 0), 512) << "stops at the first marker";
        // An expected size inside a block: the block completes, the count at
        // its end comes back, and nothing is stored past the expected size.
        EXPECT_EQ(DecodeGuarded(v, stream, 513, &out), 600);
        EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 513));
        EXPECT_EQ(DecodeGuarded(v, stream, 8), 512);
    }
}

TEST(Decode, OverlongMatchIsCountedNotStored) {
    // Ten a with an expected size of 5: the match runs past it.
    std::vector<uint8_t> out;
    EXPECT_EQ(DecodeGuarded(CODEC_JM, Hex("4A 4D 00 01 C2 09 78 FF 3F"), 5, &out), 10);
    EXPECT_EQ(out, std::vector<uint8_t>(5, 0x61));
}

TEST(Decode, OffsetAndLengthBoundaries) {
    // Offsets at every class edge and lengths at every length-code edge.
    struct Case {
        uint32_t offset;
        uint32_t length;
    };
    const Case cases[] = {{1, 3}, {63, 5}, {64, 4}, {319, 9}, {320, 17}, {4414, 257},
                          {2, 258}, {5, 512}, {7, 129}, {8, 33}, {4414, 65}};
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (v == CODEC_JM ? "JM" : "DS") << " offset " << c.offset << " length "
                                            << c.length);
            std::vector<Token> tokens;
            std::vector<uint8_t> expected;
            for (uint32_t i = 0; i < c.offset; ++i) {
                expected.push_back(static_cast<uint8_t>(i * 73 + 5));
                tokens.push_back(Lit(expected.back()));
            }
            for (uint32_t i = 0; i < c.length; ++i) expected.push_back(expected[expected.size() - c.offset]);
            tokens.push_back(Ref(c.offset, c.length));
            tokens.push_back(End());
            std::vector<uint8_t> out;
            const uint32_t n = static_cast<uint32_t>(expected.size());
            EXPECT_EQ(DecodeGuarded(v, BuildStream(v, tokens), n, &out), static_cast<int32_t>(n));
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(Decode, CorruptStreamsAreRejected) {
    struct Case {
        const char* name;
        std::vector<Token> tokens;
    };
    const Case cases[] = {
        {"offset 0", {Lit('x'), Ref(0, 4), End()}},
        {"offset beyond the bytes produced", {Lit('x'), Lit('y'), Ref(3, 4), End()}},
        {"match before any byte", {Ref(1, 4), End()}},
        {"far offset at the start", {Ref(4414, 4), End()}},
    };
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(DecodeGuarded(v, BuildStream(v, c.tokens), 64), -1);
        }
    }
}

TEST(Decode, LengthCodeZeroBitsAreBounded) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        // Literal x, offset token 1, then a length code with k zero bits.
        for (uint32_t zeros : {8u, 9u, 40u}) {
            SCOPED_TRACE(zeros);
            BitPacker bp;
            if (v == CODEC_JM) bp.Bit(0); else bp.Bits({0, 1});
            bp.Field('x', 7);
            PackOffset(bp, v, 1);
            for (uint32_t i = 0; i < zeros; ++i) bp.Bit(0);
            bp.Bit(1);
            bp.Field(0xFF, zeros <= 8 ? zeros : 0);
            PackOffset(bp, v, END_MARKER);
            std::vector<uint8_t> stream = v == CODEC_JM ? Hex("4A4D0001") : Hex("44530001");
            const std::vector<uint8_t> body = bp.Bytes();
            stream.insert(stream.end(), body.begin(), body.end());
            // Eight zeros carry 512: length 513 (JM) or 512 (DS), accepted.
            const int32_t expected = zeros == 8 ? static_cast<int32_t>(1 + (v == CODEC_JM ? 513 : 512)) : -1;
            std::vector<uint8_t> out;
            EXPECT_EQ(DecodeGuarded(v, stream, 1, &out), expected);
        }
    }
}

TEST(Decode, CountOfTwoGigabytesIsRejected) {
    // One literal, then matches of 513 bytes with no END_MARKER until the
    // count passes 2 GiB: counted, never stored, and reported as -1. Four
    // 26-bit match tokens fill exactly 13 bytes, so the body is a repeat.
    BitPacker group;
    for (int i = 0; i < 4; ++i) {
        PackOffset(group, CODEC_JM, 1);
        PackLengthCode(group, 512);
    }
    const std::vector<uint8_t> groupBytes = group.Bytes();
    ASSERT_EQ(groupBytes.size(), 13u);
    std::vector<uint8_t> stream = Hex("4A4D0001");
    stream.push_back('z' * 2);  // JM literal below 0x80: 8 bits
    const uint32_t groups = 0x80000000u / (4 * 513) + 1;
    for (uint32_t i = 0; i < groups; ++i) stream.insert(stream.end(), groupBytes.begin(), groupBytes.end());
    const std::vector<uint8_t> end = Hex("FD FF");  // END_MARKER, byte-aligned
    stream.insert(stream.end(), end.begin(), end.end());
    EXPECT_EQ(DecodeGuarded(CODEC_JM, stream, 16), -1);

    // The same stream cut just below 2 GiB decodes, and reports its count.
    const uint32_t fewer = 0x7FFFFFFFu / (4 * 513);
    std::vector<uint8_t> shorter(stream.begin(), stream.begin() + 5 + 13 * fewer);
    shorter.insert(shorter.end(), end.begin(), end.end());
    EXPECT_EQ(DecodeGuarded(CODEC_JM, shorter, 16), static_cast<int32_t>(1 + 4 * 513 * fewer));
}

TEST(CopyBackReference, RepeatsOverlappingBytes) {
    struct Case {
        std::string before;
        uint32_t offset, length;
        std::string after;
    };
    const Case cases[] = {{"abc", 3, 7, "abcabcabca"}, {"x", 1, 5, "xxxxxx"}, {"ab", 2, 3, "ababa"}, {"q", 1, 0, "q"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(c.after.size() + 4, GUARD);
        std::copy(c.before.begin(), c.before.end(), buffer.begin());
        uint32_t position = static_cast<uint32_t>(c.before.size());
        CopyBackReference(buffer.data(), static_cast<uint32_t>(c.after.size()), position, c.offset, c.length);
        EXPECT_EQ(position, c.after.size());
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.after.size()), c.after);
        EXPECT_EQ(buffer[c.after.size()], GUARD);
    }
}

// The fast loops' match copy, both forms: the bytes of the byte-by-byte
// forward copy for every short offset and for those around the offset
// classes' bounds, at every length of either variant, and no write before
// the match nor further than COPY_OVERRUN past its end.
TEST(CopyMatch, RepeatsLikeTheByteCopyWithinItsOverrun) {
    using decode_fast::COPY_OVERRUN;
    constexpr uint32_t AT = 4415;
    constexpr uint32_t LONGEST = decode_fast::MAX_TOKEN_OUTPUT;
    std::vector<uint8_t> pristine(AT + LONGEST + COPY_OVERRUN + GUARD_BYTES, GUARD);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < AT; ++i) {
        x = x * 1103515245u + 12345u;
        pristine[i] = static_cast<uint8_t>(x >> 23);
    }
    std::vector<uint32_t> offsets;
    for (uint32_t d = 1; d <= 40; ++d) offsets.push_back(d);
    for (uint32_t d : {63u, 64u, 65u, 127u, 128u, 319u, 320u, 321u, 1000u, 4095u, 4414u, 4415u}) offsets.push_back(d);
    std::vector<uint8_t> buffer = pristine, want = pristine;
    for (bool blocks : {false, true}) {
        for (uint32_t offset : offsets) {
            for (uint32_t length = 2; length <= LONGEST; ++length) {
                for (uint32_t i = 0; i < length; ++i) want[AT + i] = want[AT + i - offset];
                if (blocks) {
                    decode_fast::CopyMatch<true>(buffer.data() + AT, offset, length);
                } else {
                    decode_fast::CopyMatch<false>(buffer.data() + AT, offset, length);
                }
                SCOPED_TRACE(testing::Message() << (blocks ? "blocks" : "words") << " offset " << offset
                                                << " length " << length);
                ASSERT_TRUE(std::equal(want.begin(), want.begin() + AT + length, buffer.begin()));
                ASSERT_TRUE(std::equal(pristine.begin() + AT + length + COPY_OVERRUN, pristine.end(),
                                       buffer.begin() + AT + length + COPY_OVERRUN));
                std::copy(pristine.begin() + AT, pristine.end(), buffer.begin() + AT);
                std::copy(pristine.begin() + AT, pristine.begin() + AT + length, want.begin() + AT);
            }
        }
    }
}

}  // namespace

namespace {

using namespace testing_support;

// The decoders' loops: the careful one alone, and each fast loop before it.
struct LoopCase {
    const char* name;
    FastLoop loop;
    bool fast;
};
constexpr LoopCase ALL_LOOP_CASES[] = {{"careful", FAST_LOOP_NATIVE, false},
                                       {"32-bit", FAST_LOOP_32, true},
                                       {"64-bit", FAST_LOOP_64, true},
                                       {"64-bit runs by shifts", FAST_LOOP_64_RUNS, true},
                                       {"64-bit runs by pext", FAST_LOOP_64_RUNS_BMI2, true}};

// The loops this machine can run (Decode.RunLoopWithPextRunsHere says when
// one is left out).
std::vector<LoopCase> LoopCasesHere() {
    std::vector<LoopCase> cases;
    for (const LoopCase& c : ALL_LOOP_CASES) {
        if (!c.fast || FastLoopRunsHere(c.loop)) cases.push_back(c);
    }
    return cases;
}
const std::vector<LoopCase> LOOP_CASES = LoopCasesHere();

TEST(Decode, RunLoopWithPextRunsHere) {
    EXPECT_TRUE(FastLoopRunsHere(BestFastLoop(CODEC_JM)));
    EXPECT_TRUE(FastLoopRunsHere(BestFastLoop(CODEC_DS)));
    if (!FastLoopRunsHere(FAST_LOOP_64_RUNS_BMI2)) {
        GTEST_SKIP() << "no BMI2 here (or not an x86-64 build): the loop that finds literal runs by pext is "
                        "left out of every loop test";
    }
}

// The 64-bit loops that take literal runs whole: runs of 0 to 6 literals in
// every mix of the two literal lengths (JM 8 and 9 bits; DS 9 and 9), each
// ended by a match of every offset class, an END_MARKER, or the next run,
// at bit positions that drift with the runs. Held to the reference decoder.
TEST(Decode, EveryLoopTakesLiteralRunsOfEveryShape) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (uint32_t lead = 0; lead < 8; ++lead) {
            std::vector<Token> tokens;
            uint32_t produced = 0;
            uint32_t seed = 0x9E3779B9u * (lead + 1);
            auto literal = [&](bool high) {
                seed = seed * 1103515245u + 12345u;
                tokens.push_back(Lit(((seed >> 16) & 0x7F) | (high ? 0x80u : 0u)));
                ++produced;
            };
            for (uint32_t i = 0; i < 330 + lead; ++i) literal(i % 3 == 0);
            const uint32_t offsets[] = {1, 7, 63, 64, 319, 320, 4414};
            const uint32_t lengths[] = {3, 4, 9, 18, 40, 130, 512};
            uint32_t turn = 0;
            for (uint32_t run = 0; run <= 6; ++run) {
                for (uint32_t kinds = 0; kinds < (1u << run); ++kinds) {
                    for (uint32_t k = 0; k < run; ++k) literal(((kinds >> k) & 1) != 0);
                    ++turn;
                    if (turn % 9 == 8) continue;  // the next run follows at once
                    if (turn % 9 == 4) {
                        tokens.push_back(End());
                        continue;
                    }
                    uint32_t offset = offsets[turn % 7];
                    if (offset > produced) offset = produced;
                    const uint32_t length = lengths[(turn / 7) % 7];
                    tokens.push_back(Ref(offset, length));
                    produced += length;
                }
            }
            for (uint32_t i = 0; i < 700; ++i) literal(i % 2 == 0);
            tokens.push_back(End());
            const std::vector<uint8_t> stream = BuildStream(v, tokens);
            std::vector<uint8_t> want;
            ASSERT_EQ(fuzz_support::ReferenceDecode(v, stream.data(), static_cast<uint32_t>(stream.size()), produced,
                                                    want),
                      static_cast<int64_t>(produced));
            for (const LoopCase& c : LOOP_CASES) {
                SCOPED_TRACE(testing::Message() << c.name << (v == CODEC_JM ? " JM" : " DS") << " lead " << lead);
                std::vector<uint8_t> out(produced);
                ASSERT_EQ(DecodeWithFastLoop(v, c.loop, c.fast, stream.data(), static_cast<uint32_t>(stream.size()),
                                             out.data(), produced),
                          static_cast<int32_t>(produced));
                ASSERT_TRUE(std::equal(out.begin(), out.end(), want.begin()));
            }
        }
    }
}

// A fast loop hands over to the careful one where the input or the output
// room runs short, at whatever bit of whatever token that is: streams of
// every length from just below the fast loops' reach to well past it, cut
// at every byte, end on every kind of token there.
TEST(Decode, EveryLoopHandsOverAtEveryPosition) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (Kind kind : {Kind::TEXT, Kind::HIGH_BITS, Kind::PATCHWORK, Kind::SHORT_RUNS}) {
            const std::vector<uint8_t> src = Make(kind, 1400, 7);
            for (uint32_t n = 530; n <= src.size(); ++n) {
                std::vector<uint8_t> stream(EncodeBound(n));
                stream.resize(EncodeToCapacity(v, src.data(), n, stream.data(), static_cast<uint32_t>(stream.size())));
                for (const LoopCase& c : LOOP_CASES) {
                    SCOPED_TRACE(testing::Message() << c.name << (v == CODEC_JM ? " JM" : " DS") << " kind "
                                                    << static_cast<int>(kind) << " size " << n);
                    std::vector<uint8_t> out(n);
                    ASSERT_EQ(DecodeWithFastLoop(v, c.loop, c.fast, stream.data(), static_cast<uint32_t>(stream.size()),
                                                 out.data(), n),
                              static_cast<int32_t>(n));
                    ASSERT_TRUE(std::equal(src.begin(), src.begin() + n, out.begin()));
                    // The same stream one byte short runs out of input.
                    ASSERT_EQ(DecodeWithFastLoop(v, c.loop, c.fast, stream.data(),
                                                 static_cast<uint32_t>(stream.size() - 1), out.data(), n),
                              -1);
                }
            }
        }
    }
}

// An offset is in reach when it is at most the count produced and at most
// MAX_MATCH_OFFSET: around the count where the second bound takes over,
// with enough output after the match for the fast loops to take it.
TEST(Decode, EveryLoopChecksOffsetsAroundTheFullWindow) {
    struct Case {
        uint32_t before;
        uint32_t offset;
        bool valid;
    };
    const Case cases[] = {{4412, 4412, true}, {4412, 4413, false}, {4413, 4413, true}, {4413, 4414, false},
                          {4414, 4414, true}, {4415, 4414, true},  {4500, 4414, true}};
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (const Case& c : cases) {
            std::vector<Token> tokens;
            std::vector<uint8_t> expected;
            for (uint32_t i = 0; i < c.before; ++i) {
                expected.push_back(static_cast<uint8_t>(i * 73 + 5));
                tokens.push_back(Lit(expected.back()));
            }
            for (uint32_t i = 0; i < 6; ++i) expected.push_back(c.valid ? expected[expected.size() - c.offset] : 0);
            tokens.push_back(Ref(c.offset, 6));
            for (uint32_t i = 0; i < 700; ++i) {
                expected.push_back(static_cast<uint8_t>(i * 31));
                tokens.push_back(Lit(expected.back()));
            }
            tokens.push_back(End());
            const std::vector<uint8_t> stream = BuildStream(v, tokens);
            const uint32_t n = static_cast<uint32_t>(expected.size());
            for (const LoopCase& l : LOOP_CASES) {
                SCOPED_TRACE(testing::Message() << l.name << (v == CODEC_JM ? " JM" : " DS") << " after "
                                                << c.before << " offset " << c.offset);
                std::vector<uint8_t> out(n);
                ASSERT_EQ(DecodeWithFastLoop(v, l.loop, l.fast, stream.data(), static_cast<uint32_t>(stream.size()),
                                             out.data(), n),
                          c.valid ? static_cast<int32_t>(n) : -1);
                if (c.valid) {
                    ASSERT_EQ(out, expected);
                }
            }
        }
    }
}

// The 32-bit loop reads a length code from what its buffer still holds after
// the offset token when the code lies wholly within it, and refills first
// when it does not: every offset class, every count of zero bits up to one
// too many, the match at every bit position, in every loop.
TEST(Decode, EveryLoopReadsLengthCodesAtEveryBitPosition) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (uint32_t lead = 4400; lead < 4408; ++lead) {
            for (uint32_t offset : {40u, 300u, 4000u}) {
                for (uint32_t zeros = 0; zeros <= MAX_LENGTH_CODE_ZEROS + 1; ++zeros) {
                    BitPacker bp;
                    std::vector<uint8_t> expected;
                    auto literal = [&](uint8_t byte) {
                        if (v == CODEC_JM) {
                            if (byte < 0x80) bp.Bit(0); else bp.Bits({1, 1});
                        } else {
                            if (byte < 0x80) bp.Bits({0, 1}); else bp.Bits({1, 0});
                        }
                        bp.Field(byte, 7);
                        expected.push_back(byte);
                    };
                    // Nine bits each, so that the count sets the bit position.
                    for (uint32_t i = 0; i < lead; ++i) literal(static_cast<uint8_t>(0x80 | (i * 37 + 11)));
                    PackOffset(bp, v, offset);
                    const bool valid = zeros <= MAX_LENGTH_CODE_ZEROS;
                    const uint32_t field = valid ? (zeros * 5) & ((1u << zeros) - 1) : 0;
                    for (uint32_t i = 0; i < zeros; ++i) bp.Bit(0);
                    bp.Bit(1);
                    bp.Field(field, valid ? zeros : 0);
                    const uint32_t length = (1u << zeros) + 1 + field + (v == CODEC_JM ? 1 : 0);
                    for (uint32_t i = 0; valid && i < length; ++i) expected.push_back(expected[expected.size() - offset]);
                    // The next token a literal whose kind takes both of its
                    // leading bits (JM 1 1, DS 0 1).
                    for (uint32_t i = 0; i < 600; ++i) literal(static_cast<uint8_t>(i * 31 + (v == CODEC_JM ? 0x80 : 0)));
                    PackOffset(bp, v, END_MARKER);
                    std::vector<uint8_t> stream = v == CODEC_JM ? Hex("4A4D0001") : Hex("44530001");
                    const std::vector<uint8_t> body = bp.Bytes();
                    stream.insert(stream.end(), body.begin(), body.end());
                    const uint32_t n = static_cast<uint32_t>(expected.size());
                    for (const LoopCase& l : LOOP_CASES) {
                        SCOPED_TRACE(testing::Message() << l.name << (v == CODEC_JM ? " JM" : " DS") << " lead "
                                                        << lead << " offset " << offset << " zeros " << zeros);
                        std::vector<uint8_t> out(n);
                        ASSERT_EQ(DecodeWithFastLoop(v, l.loop, l.fast, stream.data(),
                                                     static_cast<uint32_t>(stream.size()), out.data(), n),
                                  valid ? static_cast<int32_t>(n) : -1);
                        if (valid) {
                            ASSERT_EQ(out, expected);
                        }
                    }
                }
            }
        }
    }
}

// Hostile streams: damaged copies of real streams, decoded by the codec
// (fast and careful loops) and by the plain reference decoder that the fuzz
// targets use too; the results agree, and on success so do the bytes.
TEST(Decode, AgreesWithTheReferenceOnDamagedStreams) {
    uint32_t x = 2463534242u;
    auto next = [&] { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; };
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (uint32_t round = 0; round < 300; ++round) {
            // A source with matches of all kinds, a few blocks long.
            const uint32_t n = 200 + next() % 3000;
            std::vector<uint8_t> src(n);
            for (uint32_t i = 0; i < n; ++i) {
                src[i] = (i > 20 && next() % 3 != 0) ? src[i - 1 - next() % 20] : static_cast<uint8_t>(next() % 200);
            }
            std::vector<uint8_t> stream(EncodeBound(n));
            stream.resize(EncodeToCapacity(v, src.data(), n, stream.data(), static_cast<uint32_t>(stream.size())));
            // Damage it: flipped bits, a cut, random bytes, or nothing.
            const uint32_t how = next() % 4;
            if (how == 0) {
                for (uint32_t f = 1 + next() % 4; f--;) stream[4 + next() % (stream.size() - 4)] ^= 1u << (next() % 8);
            } else if (how == 1) {
                stream.resize(4 + next() % (stream.size() - 4));
            } else if (how == 2) {
                for (uint32_t f = 1 + next() % 8; f--;) stream[4 + next() % (stream.size() - 4)] = static_cast<uint8_t>(next());
            }
            const uint32_t expected = next() % 2 == 0 ? n : next() % (n + 600);
            std::vector<uint8_t> want;
            const int64_t wantResult = fuzz_support::ReferenceDecode(v, stream.data(), static_cast<uint32_t>(stream.size()),
                                                                     expected, want);
            if (want.size() > expected) want.resize(expected);
            std::vector<uint8_t> got;
            const int32_t result = DecodeGuarded(v, stream, expected, &got);
            ASSERT_EQ(result, wantResult) << "round " << round << " damage " << how;
            if (result >= 0) {
                ASSERT_EQ(got, want) << "round " << round;
            }
            // Each fast loop, and none, into a buffer of exactly the size.
            for (const LoopCase& c : LOOP_CASES) {
                std::vector<uint8_t> exact(expected);
                ASSERT_EQ(DecodeWithFastLoop(v, c.loop, c.fast, stream.data(), static_cast<uint32_t>(stream.size()),
                                             exact.data(), expected),
                          wantResult)
                    << c.name << " round " << round << " damage " << how;
                if (result >= 0) {
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), exact.begin())) << c.name << " round " << round;
                }
            }
        }
    }
}

}  // namespace

namespace {

using namespace testing_support;

TEST(MeasureStream, FindsTheCountAtTheLastEndMarker) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        SCOPED_TRACE(v == CODEC_JM ? "JM" : "DS");
        for (uint32_t n : {0u, 1u, 10u, 511u, 512u, 513u, 1500u, 70000u}) {
            std::vector<uint8_t> src(n);
            for (uint32_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>((i * i) >> 5);
            std::vector<uint8_t> stream(EncodeBound(n));
            stream.resize(EncodeToCapacity(v, src.data(), n, stream.data(), static_cast<uint32_t>(stream.size())));
            EXPECT_EQ(MeasureStream(v, stream.data(), static_cast<uint32_t>(stream.size())), static_cast<int32_t>(n));

            // Anything after the zero fill, a cut, or the other variant: -1.
            std::vector<uint8_t> longer = stream;
            longer.push_back(0x00);
            EXPECT_EQ(MeasureStream(v, longer.data(), static_cast<uint32_t>(longer.size())), -1);
            EXPECT_EQ(MeasureStream(v, stream.data(), static_cast<uint32_t>(stream.size()) - 1), -1);
            const CodecVariant other = v == CODEC_JM ? CODEC_DS : CODEC_JM;
            EXPECT_EQ(MeasureStream(other, stream.data(), static_cast<uint32_t>(stream.size())), -1);
        }
        // The examples: ten a, and a lone END_MARKER.
        const std::vector<uint8_t> ten = BuildStream(v, {Lit('a'), Ref(1, 9), End()});
        EXPECT_EQ(MeasureStream(v, ten.data(), static_cast<uint32_t>(ten.size())), 10);
        const std::vector<uint8_t> lone = BuildStream(v, {End()});
        EXPECT_EQ(MeasureStream(v, lone.data(), static_cast<uint32_t>(lone.size())), 0);
    }
}

}  // namespace
