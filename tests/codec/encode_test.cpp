// The encoders: result rules, the exact parse (token lists and bytes) on the
// known texts, block ends, tie-break, the greatest offset, and the
// capacity-limited entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/encode.h"
#include "stream_builder.h"

namespace {

using namespace testing_support;

using EncodeFn = int32_t (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

// Both encoders share one signature, so each test can loop over the variants and call through this
// pointer. A value other than CODEC_JM selects DsEncode.
EncodeFn EncoderFor(CodecVariant v) { return v == CODEC_JM ? JmEncode : DsEncode; }
const char* Name(CodecVariant v) { return v == CODEC_JM ? "JM" : "DS"; }

constexpr uint8_t GUARD = 0xEE;

// Encodes with the given capacity into a buffer of exactly that size plus
// guard bytes; checks the guard; returns the result and what was written.
int32_t EncodeGuarded(CodecVariant v, const std::vector<uint8_t>& source, uint32_t capacity,
                      std::vector<uint8_t>* stream = nullptr) {
    // The 32 extra bytes keep data() non-null at capacity 0 and give an overrun somewhere to land
    // where the loop below finds it.
    std::vector<uint8_t> buffer(capacity + 32, GUARD);
    // The source in an allocation of its own size, so a read past it shows.
    std::vector<uint8_t> exact(source);
    // An empty source may pass a null pointer here, together with length 0.
    const int32_t result = EncoderFor(v)(exact.data(), static_cast<uint32_t>(exact.size()), buffer.data(), capacity);
    for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], GUARD) << "written past capacity at " << i;
    // A result of -1 leaves the stream empty, so callers must check the result before they parse
    // it.
    if (stream != nullptr) stream->assign(buffer.begin(), buffer.begin() + (result > 0 ? result : 0));
    return result;
}

std::vector<uint8_t> Repeat(char c, size_t n) { return std::vector<uint8_t>(n, static_cast<uint8_t>(c)); }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Encode, TooSmallLimitLeavesDestinationUntouched) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        SCOPED_TRACE(Name(v));
        // Limits of 0 to 3 bytes cannot hold the 4-byte header. The limit is reached first through
        // a short source with ample capacity, then through a short capacity with a 64-byte source.
        for (uint32_t n = 0; n <= 3; ++n) {
            EXPECT_EQ(EncodeGuarded(v, Repeat('a', n), 64), -1);
            std::vector<uint8_t> out(64, GUARD);
            const std::vector<uint8_t> src = Repeat('a', 64);
            // The encoder is called directly here because EncodeGuarded checks just the bytes past
            // the capacity, while this case also requires those within it to stay unchanged.
            EXPECT_EQ(EncoderFor(v)(src.data(), 64, out.data(), n), -1);
            EXPECT_EQ(out, std::vector<uint8_t>(64, GUARD));
        }
        // Four bytes: the budget is spent by the header.
        EXPECT_EQ(EncodeGuarded(v, Repeat('a', 4), 4), -1);
        // Capacity 1000 does not help: the source length limits the output as well, so a stream
        // longer than its source is refused.
        EXPECT_EQ(EncodeGuarded(v, Repeat('a', 4), 1000), -1);
        // abcabcabc needs more than nine bytes.
        EXPECT_EQ(EncodeGuarded(v, Bytes("abcabcabc"), 100), -1);
    }
}

// One source with the token list each encoder must produce. The token lengths, with 1 for each
// literal and 0 for each End, must add up to the source size.
struct ParseCase {
    const char* name;
    std::vector<uint8_t> source;
    std::vector<Token> jm;  // expected parse of JmEncode
    std::vector<Token> ds;  // expected parse of DsEncode (empty: same as jm)
    const char* jmHex;      // expected bytes, when known (else the oracle's)
    const char* dsHex;
};

std::vector<Token> Cat(std::initializer_list<std::vector<Token>> parts) {
    std::vector<Token> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<ParseCase> ParseCases() {
    // Ref takes the offset, then the length: ten a is one literal plus Ref(1, 9), a match that
    // overlaps its own output. An End follows every 512 source bytes and the last token, so 513 a
    // gives 1 + 511, End, then a lone literal. Matches may reach back into an earlier block: in
    // the last case position 512 copies from 411, the nearest start with 100 a before the b. With
    // 514 a the encoders differ on the last two bytes: JM writes two literals, DS a match of
    // length 2.
    return {
        {"ten a", Repeat('a', 10), {Lit('a'), Ref(1, 9), End()}, {}, "4A 4D 00 01 C2 09 78 FF 3F",
         "44 53 00 01 86 09 10 FF 7F"},
        {"abcd repeats, nearest of equal candidates",
         Concat({Bytes("abcd1abcd2abcd3"), Repeat('z', 40)}),
         Cat({Literals("abcd1"), {Ref(5, 4)}, Literals("2"), {Ref(5, 4)}, Literals("3z"), {Ref(1, 39), End()}}),
         {}, nullptr, nullptr},
        {"abcde, the farther longer candidate wins",
         Concat({Bytes("abcde1abcd2abcde"), Repeat('z', 40)}),
         Cat({Literals("abcde1"), {Ref(6, 4)}, Literals("2"), {Ref(11, 5)}, Literals("z"), {Ref(1, 39), End()}}),
         {}, nullptr, nullptr},
        {"513 a", Repeat('a', 513), {Lit('a'), Ref(1, 511), End(), Lit('a'), End()}, {}, nullptr, nullptr},
        {"514 a", Repeat('a', 514), {Lit('a'), Ref(1, 511), End(), Lit('a'), Lit('a'), End()},
         {Lit('a'), Ref(1, 511), End(), Ref(1, 2), End()}, "4A 4D 00 01 C2 09 00 F6 F7 FF 0B 0B F7 FF 03",
         "44 53 00 01 86 09 00 FA FF FF 09 FE FF 01"},
        {"1024 a", Repeat('a', 1024), {Lit('a'), Ref(1, 511), End(), Ref(1, 512), End()}, {}, nullptr, nullptr},
        {"511 a, b, 100 a", Concat({Repeat('a', 511), Bytes("b"), Repeat('a', 100)}),
         {Lit('a'), Ref(1, 510), Lit('b'), End(), Ref(101, 100), End()}, {}, nullptr, nullptr},
    };
}

TEST(Encode, ParsesKnownTexts) {
    for (const ParseCase& c : ParseCases()) {
        for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << Name(v));
            // An empty ds list means that both variants parse alike, so the fallback has to happen
            // before the tokens are used to build the expected bytes.
            const std::vector<Token>& tokens = (v == CODEC_DS && !c.ds.empty()) ? c.ds : c.jm;
            const char* hex = v == CODEC_JM ? c.jmHex : c.dsHex;
            const std::vector<uint8_t> expected = hex != nullptr ? Hex(hex) : BuildStream(v, tokens);
            if (hex != nullptr) {
                // Where the bytes are written out, the stream builder is checked against them too,
                // which backs its use as the oracle in the cases without hex.
                EXPECT_EQ(BuildStream(v, tokens), expected) << "test oracle disagrees";
            }
            std::vector<uint8_t> stream;
            const uint32_t n = static_cast<uint32_t>(c.source.size());
            // With 16 bytes more than the source, the capacity is not what limits these encoders;
            // the source length is.
            const int32_t result = EncodeGuarded(v, c.source, n + 16, &stream);
            ASSERT_EQ(result, static_cast<int32_t>(expected.size()));
            EXPECT_EQ(ParseTokens(v, stream), tokens);
            EXPECT_EQ(stream, expected);
            // The capacity-limited entry makes the same stream.
            std::vector<uint8_t> bounded(EncodeBound(n));
            const int32_t same = EncodeToCapacity(v, c.source.data(), n, bounded.data(), EncodeBound(n));
            // This has to stop the test on a mismatch: a negative result would turn into a huge
            // size in the resize below.
            ASSERT_EQ(same, result);
            bounded.resize(same);
            EXPECT_EQ(bounded, expected);
            // A capacity one short of the stream fails without a write past it.
            EXPECT_EQ(EncodeGuarded(v, c.source, static_cast<uint32_t>(expected.size()) - 1), -1);
        }
    }
    // A fixed length that does not depend on the stream builder: the 55 source bytes become 20 in
    // both variants.
    EXPECT_EQ(EncodeGuarded(CODEC_JM, Concat({Bytes("abcd1abcd2abcd3"), Repeat('z', 40)}), 100), 20);
    EXPECT_EQ(EncodeGuarded(CODEC_DS, Concat({Bytes("abcd1abcd2abcd3"), Repeat('z', 40)}), 100), 20);
}

TEST(Encode, TenBytesNeedCapacityNine) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        // The stream for ten a is 9 bytes long, so capacity 9 is an exact fit and 8 is one short.
        EXPECT_EQ(EncodeGuarded(v, Repeat('a', 10), 9), 9);
        std::vector<uint8_t> stream;
        EXPECT_EQ(EncodeGuarded(v, Repeat('a', 10), 8, &stream), -1);
    }
}

// Position of each token in the source, for long parses.
std::vector<std::pair<uint32_t, Token>> Positions(const std::vector<Token>& tokens) {
    // End takes up no source bytes, so it shares its position with the token after it. For 513 a
    // the positions are 0, 1, 512, 512 and 513.
    std::vector<std::pair<uint32_t, Token>> out;
    uint32_t p = 0;
    for (const Token& t : tokens) {
        out.push_back({p, t});
        if (t.kind == Token::LITERAL) p += 1;
        if (t.kind == Token::MATCH) p += t.length;
    }
    return out;
}

TEST(Encode, GreatestOffset) {
    // The two distances lie on either side of the limit: 4414 can still be reached, 4415 cannot.
    for (uint32_t second : {4414u, 4415u}) {
        // The z filler holds none of the ten letters, so the copy at 0 is the sole earlier place
        // they can match.
        std::vector<uint8_t> source(second + 10 + 30, 'z');
        const std::string copy = "ABCDEFGHIJ";
        std::copy(copy.begin(), copy.end(), source.begin());
        std::copy(copy.begin(), copy.end(), source.begin() + second);
        for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
            SCOPED_TRACE(testing::Message() << "second copy at " << second << " " << Name(v));
            std::vector<uint8_t> stream;
            ASSERT_GT(EncodeGuarded(v, source, static_cast<uint32_t>(source.size()), &stream), 0);
            bool sawSecond = false;
            for (const auto& [p, t] : Positions(ParseTokens(v, stream))) {
                // Keeps the tokens that start within the second copy.
                if (p < second || p >= second + 10) continue;
                if (second == 4414) {
                    ASSERT_EQ(p, second);
                    // The length is 40 because the 30 z after the letters match as well, up to the
                    // end of the source.
                    EXPECT_EQ(t, Ref(4414, 40));
                } else {
                    // Each letter lies 4415 bytes after its twin, so all ten must come out as
                    // literals.
                    EXPECT_EQ(t, Lit(copy[p - second]));
                }
                sawSecond = true;
            }
            // Without this the test would pass if no token started within the second copy.
            EXPECT_TRUE(sawSecond);
        }
    }
}

TEST(Encode, BytesAfterTheSourceChangeNothing) {
    // 513 a ends with a block-end literal in a block of its own.
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        std::vector<uint8_t> a(600, 'a'), b(600, 'a');
        // The values run from 1 to 87 and so all differ from 'a' (97). Both buffers hold 600
        // bytes, so a look past byte 513 stays inside the allocation and can show up as a
        // different stream.
        for (size_t i = 513; i < 600; ++i) b[i] = static_cast<uint8_t>(i);
        std::vector<uint8_t> outA(600), outB(600);
        const int32_t ra = EncoderFor(v)(a.data(), 513, outA.data(), 600);
        const int32_t rb = EncoderFor(v)(b.data(), 513, outB.data(), 600);
        ASSERT_EQ(ra, rb);
        ASSERT_GT(ra, 0);
        EXPECT_TRUE(std::equal(outA.begin(), outA.begin() + ra, outB.begin()));
    }
}

TEST(EncodeToCapacity, EmptyAndIncompressibleSources) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        SCOPED_TRACE(Name(v));
        // An empty source: the header and one END_MARKER.
        std::vector<uint8_t> out(EncodeBound(0));
        // A null source is accepted when its length is 0.
        const int32_t n = EncodeToCapacity(v, nullptr, 0, out.data(), static_cast<uint32_t>(out.size()));
        ASSERT_GT(n, 0);
        out.resize(n);
        EXPECT_EQ(out, BuildStream(v, {End()}));
        // Capacity 3 cannot hold the 4-byte header.
        EXPECT_EQ(EncodeToCapacity(v, nullptr, 0, out.data(), 3), -1);

        // Bytes with no repeat in reach: longer than the source, within the bound.
        std::vector<uint8_t> src(3000);
        uint32_t x = 12345;
        // A fixed seed and wrapping unsigned arithmetic give the same bytes on every run. The top
        // byte of the state is used, with its high bit set, so the values stay within 0x80 to
        // 0xFF.
        for (auto& byte : src) { x = x * 1103515245u + 12345u; byte = static_cast<uint8_t>(x >> 24) | 0x80; }
        std::vector<uint8_t> stream(EncodeBound(3000));
        const int32_t len = EncodeToCapacity(v, src.data(), 3000, stream.data(), static_cast<uint32_t>(stream.size()));
        ASSERT_GT(len, 3000);
        EXPECT_LE(static_cast<uint32_t>(len), EncodeBound(3000));
        // The same source and buffer fail here because these encoders also stop at the source
        // length, and the stream needs more than 3000 bytes.
        EXPECT_EQ(EncoderFor(v)(src.data(), 3000, stream.data(), static_cast<uint32_t>(stream.size())), -1);
    }
}

}  // namespace
