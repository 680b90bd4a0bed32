// The resumable decoder: every way of cutting the input into windows and of
// sizing the output buffer gives the one-call decoders' result and bytes,
// for whole, damaged and hand-built streams, with and without an expected
// size; the buffer rule, the stop and failure states, 64-bit counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/decode.h"
#include "codec/decode_resume.h"
#include "codec/encode.h"
#include "fuzz/piece_decode.h"
#include "fuzz/reference_decoder.h"
#include "stream_builder.h"
#include "test_data.h"

namespace {

using namespace testing_support;
using fuzz_support::DecodeInPieces;
using fuzz_support::PieceResult;

const char* Name(CodecVariant v) { return v == CODEC_JM ? "JM" : "DS"; }

// The one-call decoder's result and the bytes it stores (expected size
// below 2 GiB).
struct OneCall {
    int64_t result;
    std::vector<uint8_t> bytes;
};

OneCall DecodeOnce(CodecVariant v, const std::vector<uint8_t>& stream, uint32_t expected) {
    std::vector<uint8_t> out(expected == 0 ? 1 : expected);
    auto decode = v == CODEC_JM ? JmDecode : DsDecode;
    const int32_t r = decode(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), expected);
    out.resize(r < 0 ? 0 : std::min<size_t>(static_cast<size_t>(r), expected));
    return {r, out};
}

// How the input is cut: each window adds `piece` new bytes, except that the
// first and last `edge` bytes of the stream come one at a time; random
// pieces of 1..`piece` bytes with `random`.
struct Cuts {
    const char* name;
    size_t piece;
    size_t edge;
    bool random;
};

const Cuts CUTS[] = {
    {"1-byte windows", 1, 0, false},       {"2-byte windows", 2, 0, false},
    {"3-byte windows", 3, 0, false},       {"5-byte windows", 5, 0, false},
    {"13-byte windows", 13, 0, false},     {"random windows to 40", 40, 0, true},
    {"random windows to 3000", 3000, 0, true}, {"whole, 1-byte edges", SIZE_MAX, 24, false},
    {"whole", SIZE_MAX, 0, false},
};

// Output buffers: the window and this much room behind it.
const size_t ROOMS[] = {1, 2, 7, 544, 545, 546, 4096, 1 << 20};

PieceResult Pieces(CodecVariant v, const std::vector<uint8_t>& stream, uint64_t expected, size_t capacity,
                   const Cuts& cuts, uint32_t seed = 1, bool dropOften = false) {
    std::mt19937 rng(seed);
    size_t given = 0;
    const size_t length = stream.size();
    auto next = [&]() -> size_t {
        size_t n = cuts.random ? 1 + rng() % cuts.piece : cuts.piece;
        if (given < cuts.edge) n = 1;
        if (cuts.edge != 0 && given >= cuts.edge && length - given > cuts.edge) n = length - given - cuts.edge;
        if (cuts.edge != 0 && length - given <= cuts.edge) n = 1;
        given += n;
        return n;
    };
    auto drop = [&]() { return dropOften && rng() % 3 == 0; };
    return DecodeInPieces(v, stream.data(), stream.size(), expected, capacity, next, drop);
}

// Holds one stream, cut every way and into every buffer, to the one-call
// decoder with `expected` and, without an expected size, to MeasureStream
// and the reference decoder.
void CheckEveryCut(CodecVariant v, const std::vector<uint8_t>& stream, uint32_t expected,
                   const std::vector<size_t>& rooms = {std::begin(ROOMS), std::end(ROOMS)}) {
    const OneCall once = DecodeOnce(v, stream, expected);
    const int32_t measured = MeasureStream(v, stream.data(), static_cast<uint32_t>(stream.size()));
    std::vector<uint8_t> all;
    if (measured >= 0) {
        fuzz_support::ReferenceDecode(v, stream.data(), static_cast<uint32_t>(stream.size()),
                                      static_cast<uint32_t>(measured), all);
        all.resize(static_cast<size_t>(measured));
    }
    for (const Cuts& cuts : CUTS) {
        for (size_t room : rooms) {
            SCOPED_TRACE(testing::Message() << Name(v) << ", " << cuts.name << ", room " << room);
            const size_t capacity = MAX_MATCH_OFFSET + room;
            const PieceResult p = Pieces(v, stream, expected, capacity, cuts, static_cast<uint32_t>(room));
            EXPECT_FALSE(p.broken);
            EXPECT_EQ(p.result, once.result);
            if (once.result >= 0) {
                EXPECT_TRUE(p.bytes == once.bytes) << "bytes differ";
            }

            const PieceResult m =
                Pieces(v, stream, RESUME_NO_EXPECTED_SIZE, capacity, cuts, static_cast<uint32_t>(room), true);
            EXPECT_FALSE(m.broken);
            EXPECT_EQ(m.result, measured);
            if (measured >= 0) {
                EXPECT_TRUE(m.bytes == all) << "bytes differ without an expected size";
            }
        }
    }
}

TEST(Resume, EncodedStreamsCutEveryWay) {
    struct Source {
        Kind kind;
        size_t size;
    };
    const Source sources[] = {{Kind::TEXT, 0},       {Kind::RANDOM, 1},     {Kind::RUNS, 512},
                              {Kind::PATCHWORK, 513}, {Kind::TEXT, 9000},    {Kind::SHORT_RUNS, 12000},
                              {Kind::RANDOM, 5000},   {Kind::FEW_SYMBOLS, 7000}, {Kind::HIGH_BITS, 3000}};
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (const Source& s : sources) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(s.kind) << " size " << s.size);
            const std::vector<uint8_t> src = Make(s.kind, s.size, 7);
            const std::vector<uint8_t> stream = EncodeWhole(v, false, src);
            const OneCall once = DecodeOnce(v, stream, static_cast<uint32_t>(src.size()));
            ASSERT_EQ(once.bytes, src);
            CheckEveryCut(v, stream, static_cast<uint32_t>(src.size()));
        }
    }
}

TEST(Resume, LargeStreamThroughSmallAndLargeBuffers) {
    // Long enough that the fast loop does the bulk and the window behind is
    // moved many times; every second buffer is drained before it is full.
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (Kind kind : {Kind::TEXT, Kind::RUNS, Kind::RANDOM}) {
            const std::vector<uint8_t> src = Make(kind, 600000, 3);
            const std::vector<uint8_t> stream = EncodeWhole(v, false, src);
            for (const Cuts& cuts : {CUTS[5], CUTS[6], CUTS[7], CUTS[8]}) {
                for (size_t room : {size_t{545}, size_t{4096}, size_t{65536}}) {
                    for (bool drop : {false, true}) {
                        SCOPED_TRACE(testing::Message() << Name(v) << " kind " << static_cast<int>(kind) << ", "
                                                        << cuts.name << ", room " << room << ", drop " << drop);
                        const PieceResult p =
                            Pieces(v, stream, src.size(), MAX_MATCH_OFFSET + room, cuts, 5, drop);
                        EXPECT_FALSE(p.broken);
                        EXPECT_EQ(p.result, static_cast<int64_t>(src.size()));
                        EXPECT_TRUE(p.bytes == src);
                    }
                }
            }
        }
    }
}

TEST(Resume, ExpectedSizesAroundTheBlocks) {
    // Markers after 512, 1024 and 1300 bytes: an expected size at, before
    // and after each, none, and past the end.
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        const std::vector<uint8_t> src = Make(Kind::TEXT, 1300, 9);
        const std::vector<uint8_t> stream = EncodeWhole(v, false, src);
        for (uint32_t expected : {0u, 1u, 511u, 512u, 513u, 1024u, 1299u, 1300u, 1301u, 5000u}) {
            SCOPED_TRACE(testing::Message() << "expected " << expected);
            CheckEveryCut(v, stream, expected, {1, 545, 1 << 20});
        }
    }
}

TEST(Resume, BufferOfExactlyTheExpectedSize) {
    // A caller with no room for a window: the buffer holds the whole image,
    // as the one-call decoder's output does, and nothing is ever dropped.
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{100}, size_t{4414}, size_t{20000}}) {
            const std::vector<uint8_t> src = Make(Kind::PATCHWORK, n, 4);
            const std::vector<uint8_t> stream = EncodeWhole(v, false, src);
            for (const Cuts& cuts : CUTS) {
                SCOPED_TRACE(testing::Message() << Name(v) << " size " << n << ", " << cuts.name);
                const PieceResult p = Pieces(v, stream, n, n, cuts);
                EXPECT_FALSE(p.broken);
                EXPECT_EQ(p.result, static_cast<int64_t>(n));
                EXPECT_TRUE(p.bytes == src);
            }
        }
    }
}

TEST(Resume, HandBuiltStreams) {
    struct Case {
        const char* name;
        std::vector<Token> tokens;
        uint32_t expected;
    };
    std::vector<Token> longMatches = {Lit('a'), Lit('b'), Lit('c')};
    for (int i = 0; i < 12; ++i) longMatches.push_back(Ref(i % 2 == 0 ? 1 : 3, 513));
    longMatches.push_back(End());
    std::vector<Token> farMatches;
    for (uint32_t i = 0; i < MAX_MATCH_OFFSET; ++i) farMatches.push_back(Lit(i * 31 + 7));
    farMatches.push_back(End());
    for (uint32_t i = 0; i < 40; ++i) farMatches.push_back(Ref(MAX_MATCH_OFFSET - i * 97, 300 + i));
    farMatches.push_back(End());
    const uint32_t farSize = MAX_MATCH_OFFSET + 40 * 300 + 39 * 40 / 2;
    const Case cases[] = {
        {"lone END_MARKER", {End()}, 0},
        {"END_MARKERs only", {End(), End(), End()}, 0},
        {"long matches of offsets 1 and 3", longMatches, 3 + 12 * 513},
        {"long matches, expected inside one", longMatches, 1000},
        {"matches at the greatest offset", farMatches, farSize},
        {"offset 0", {Lit('x'), Ref(0, 4), End()}, 5},
        {"offset beyond the bytes produced", {Lit('x'), Lit('y'), Ref(3, 4), End()}, 6},
        {"match before any byte", {Ref(1, 4), End()}, 4},
        {"too few bytes for the expected size", {Lit('x'), End()}, 2},
        {"expected size past a bad match's block", {Lit('x'), End(), Ref(9, 4), End()}, 1},
        {"a block with no END_MARKER", {Lit('x'), Lit('y')}, 2},
    };
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CheckEveryCut(v, BuildStream(v, c.tokens), c.expected, {1, 2, 545, 1 << 20});
        }
    }
}

TEST(Resume, DamagedStreams) {
    // Truncated at every byte, bits flipped, bytes replaced, garbage after
    // the header, zero bytes after the last marker: the one-call decoders'
    // result and bytes, and MeasureStream's count, every way cut.
    std::mt19937 rng(11);
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        const std::vector<uint8_t> src = Make(Kind::TEXT, 1500, 2);
        const std::vector<uint8_t> stream = EncodeWhole(v, false, src);
        const uint32_t n = static_cast<uint32_t>(src.size());
        std::vector<std::vector<uint8_t>> damaged;
        for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 64) {
            damaged.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        }
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> s = stream;
            s[4 + rng() % (s.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
            damaged.push_back(s);
            s = stream;
            s[rng() % s.size()] = static_cast<uint8_t>(rng());
            damaged.push_back(s);
        }
        for (int i = 0; i < 10; ++i) {
            std::vector<uint8_t> s(stream.begin(), stream.begin() + 4);
            for (int k = 0; k < 200; ++k) s.push_back(static_cast<uint8_t>(rng()));
            damaged.push_back(s);
        }
        std::vector<uint8_t> zeros = stream;
        zeros.push_back(0);
        damaged.push_back(zeros);
        zeros.push_back(0);
        damaged.push_back(zeros);
        for (const std::vector<uint8_t>& s : damaged) {
            SCOPED_TRACE(testing::Message() << "damaged stream of " << s.size() << " bytes");
            CheckEveryCut(v, s, n, {1, 545});
            if (HasFailure()) return;
        }
    }
}

TEST(Resume, MeasureRuleAtAWindowsEnd) {
    // The stream's last marker ends a window that is not final: the
    // decoder waits for the next window before it decides, and stops there
    // only if no byte follows, as MeasureStream does on the whole.
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        const std::vector<uint8_t> stream = BuildStream(v, {Lit('a'), Lit('b'), End()});
        for (const char* rest : {"", "00", "00 00", "FD FF", "FF 7F", "FF FF FF"}) {
            SCOPED_TRACE(testing::Message() << Name(v) << ", then " << rest);
            const std::vector<uint8_t> more = Hex(rest);
            std::vector<uint8_t> whole = stream;
            whole.insert(whole.end(), more.begin(), more.end());
            ResumableDecoder d;
            StartResumableDecoder(d, v, RESUME_NO_EXPECTED_SIZE);
            uint8_t buffer[8];
            size_t filled = 0;
            size_t used = 0;
            EXPECT_EQ(ResumeDecode(d, stream.data(), stream.size(), false, used, buffer, sizeof buffer, filled),
                      RESUME_NEEDS_INPUT);
            EXPECT_EQ(used, stream.size());
            EXPECT_EQ(filled, 2u);
            const ResumeResult r = ResumeDecode(d, more.data(), more.size(), true, used, buffer, sizeof buffer, filled);
            const int32_t measured = MeasureStream(v, whole.data(), static_cast<uint32_t>(whole.size()));
            EXPECT_EQ(r == RESUME_DONE ? static_cast<int64_t>(d.produced) : -1, measured);
            if (more.empty()) {
                EXPECT_EQ(measured, 2);
            }
        }
    }
}

TEST(Resume, BufferRuleAndFinalStates) {
    const std::vector<uint8_t> src = Make(Kind::TEXT, 9000, 5);
    const std::vector<uint8_t> stream = EncodeWhole(CODEC_JM, false, src);
    std::vector<uint8_t> buffer(MAX_MATCH_OFFSET + 1000);
    size_t used = 0;

    // Fewer bytes kept than the window behind, or filled past capacity.
    struct Case {
        const char* name;
        size_t keep;  // bytes kept after the first call
        size_t capacity;
    };
    const Case cases[] = {
        {"one byte short of the window", MAX_MATCH_OFFSET - 1, buffer.size()},
        {"nothing kept", 0, buffer.size()},
        {"filled past the capacity", MAX_MATCH_OFFSET, MAX_MATCH_OFFSET - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResumableDecoder d;
        StartResumableDecoder(d, CODEC_JM, src.size());
        size_t filled = 0;
        ASSERT_EQ(ResumeDecode(d, stream.data(), stream.size(), true, used, buffer.data(), buffer.size(), filled),
                  RESUME_OUTPUT_FULL);
        ASSERT_GT(filled + RESUME_MIN_ROOM, buffer.size());
        filled = c.keep;
        EXPECT_EQ(ResumeDecode(d, stream.data() + used, stream.size() - used, true, used, buffer.data(), c.capacity,
                               filled),
                  RESUME_ERROR);
        // A failure stays: nothing consumed or stored after it.
        filled = MAX_MATCH_OFFSET;
        EXPECT_EQ(ResumeDecode(d, stream.data(), stream.size(), true, used, buffer.data(), buffer.size(), filled),
                  RESUME_ERROR);
        EXPECT_EQ(used, 0u);
        EXPECT_EQ(filled, MAX_MATCH_OFFSET);
    }

    // A stop stays as well, with its count.
    ResumableDecoder d;
    StartResumableDecoder(d, CODEC_JM, 100);
    std::vector<uint8_t> whole(200);
    size_t filled = 0;
    EXPECT_EQ(ResumeDecode(d, stream.data(), stream.size(), false, used, whole.data(), whole.size(), filled),
              RESUME_DONE);
    EXPECT_EQ(d.produced, 512u);
    EXPECT_EQ(filled, 100u) << "stored only below the expected size";
    EXPECT_LT(used, stream.size());
    EXPECT_EQ(ResumeDecode(d, stream.data() + used, stream.size() - used, true, used, whole.data(), whole.size(),
                           filled),
              RESUME_DONE);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(filled, 100u);

    // A record never started fails.
    ResumableDecoder zero{};
    filled = 0;
    EXPECT_EQ(ResumeDecode(zero, stream.data(), stream.size(), true, used, whole.data(), whole.size(), filled),
              RESUME_ERROR);
}

TEST(Resume, BytesInFrontOfTheOutputAreOutOfReach) {
    // A caller's own bytes ahead of the stream's output in the buffer (a
    // header copy, say) are not part of the window: a match that reaches
    // before the first byte produced fails there as in the one-call
    // decoders, on the fast loop as well as token by token.
    std::vector<Token> tokens;
    for (uint32_t i = 0; i < 600; ++i) tokens.push_back(Lit(i * 7 + 1));
    tokens.push_back(Ref(650, 10));
    for (uint32_t i = 0; i < 600; ++i) tokens.push_back(Lit(i));
    tokens.push_back(End());
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        SCOPED_TRACE(Name(v));
        const std::vector<uint8_t> stream = BuildStream(v, tokens);
        ASSERT_EQ(DecodeOnce(v, stream, 1210).result, -1);
        for (size_t front : {size_t{60}, size_t{MAX_MATCH_OFFSET}}) {
            std::vector<uint8_t> buffer(front + (1 << 20), 0x5A);
            ResumableDecoder d;
            StartResumableDecoder(d, v, 1210);
            size_t used = 0;
            size_t filled = front;
            EXPECT_EQ(ResumeDecode(d, stream.data(), stream.size(), true, used, buffer.data(), buffer.size(), filled),
                      RESUME_ERROR)
                << front << " bytes in front";
        }
    }
}

TEST(Resume, CountsPastFourGiB) {
    // One literal, then matches of 513 bytes with no marker for more than
    // 4 GiB, then a marker, with an expected size of 1: counted, never
    // stored. The body is a whole number of bytes of 4 matches each, fed
    // again and again as the next window.
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        SCOPED_TRACE(Name(v));
        const uint32_t length = v == CODEC_JM ? 513 : 512;
        const uint32_t matchBits = v == CODEC_JM ? 26 : 25;
        // The head: a literal and as many matches as bring it to a whole
        // byte.
        size_t headMatches = 0;
        while (((v == CODEC_JM ? 8 : 9) + headMatches * matchBits) % 8 != 0) ++headMatches;
        std::vector<Token> head = {Lit('z')};
        head.insert(head.end(), headMatches, Ref(1, length));
        const std::vector<uint8_t> built = BuildStream(v, head);
        const std::vector<uint8_t> block = [&] {
            std::vector<Token> t(4 * 100, Ref(1, length));
            std::vector<uint8_t> s = BuildStream(v, t);
            return std::vector<uint8_t>(s.begin() + STREAM_HEADER_SIZE, s.end());
        }();
        ASSERT_EQ(block.size() * 8, 400u * matchBits);
        const uint64_t perBlock = 400ull * length;
        const uint64_t blocks = (uint64_t{1} << 32) / perBlock + 2;

        ResumableDecoder d;
        StartResumableDecoder(d, v, 1);
        uint8_t buffer[16];
        size_t filled = 0;
        size_t used = 0;
        ASSERT_EQ(ResumeDecode(d, built.data(), built.size(), false, used, buffer, sizeof buffer, filled),
                  RESUME_NEEDS_INPUT);
        ASSERT_EQ(used, built.size());
        for (uint64_t i = 0; i < blocks; ++i) {
            ASSERT_EQ(ResumeDecode(d, block.data(), block.size(), false, used, buffer, sizeof buffer, filled),
                      RESUME_NEEDS_INPUT);
            ASSERT_EQ(used, block.size());
        }
        const std::vector<uint8_t> end = BuildStream(v, {End()});
        ASSERT_EQ(ResumeDecode(d, end.data() + STREAM_HEADER_SIZE, end.size() - STREAM_HEADER_SIZE, true, used,
                               buffer, sizeof buffer, filled),
                  RESUME_DONE);
        EXPECT_EQ(d.produced, 1 + headMatches * length + blocks * perBlock);
        EXPECT_GT(d.produced, uint64_t{1} << 32);
        EXPECT_EQ(filled, 1u);
        EXPECT_EQ(buffer[0], 'z');
    }
}

TEST(Resume, StoredCountPastFourGiBKeepsItsPlace) {
    // The record holds counts only: one resumed with a count 4 GiB higher
    // (as if that much more had been produced and written out) goes on to
    // the same bytes and a count 4 GiB higher, with and without an
    // expected size.
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        const std::vector<uint8_t> src = Make(Kind::TEXT, 30000, 8);
        const std::vector<uint8_t> stream = EncodeWhole(v, false, src);
        for (uint64_t expected : {uint64_t{src.size()} + (uint64_t{1} << 32), RESUME_NO_EXPECTED_SIZE}) {
            SCOPED_TRACE(testing::Message() << Name(v) << " expected " << expected);
            ResumableDecoder d;
            StartResumableDecoder(d, v, expected);
            std::vector<uint8_t> buffer(MAX_MATCH_OFFSET + 5000);
            size_t filled = 0;
            size_t used = 0;
            ASSERT_EQ(ResumeDecode(d, stream.data(), stream.size(), true, used, buffer.data(), buffer.size(), filled),
                      RESUME_OUTPUT_FULL);
            std::vector<uint8_t> got(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(filled));
            d.produced += uint64_t{1} << 32;
            size_t start = used;
            ResumeResult r;
            do {
                filled = ResumeKeepWindow(buffer.data(), filled);
                const size_t before = filled;
                r = ResumeDecode(d, stream.data() + start, stream.size() - start, true, used, buffer.data(),
                                 buffer.size(), filled);
                got.insert(got.end(), buffer.begin() + static_cast<std::ptrdiff_t>(before),
                           buffer.begin() + static_cast<std::ptrdiff_t>(filled));
                start += used;
            } while (r == RESUME_OUTPUT_FULL);
            ASSERT_EQ(r, RESUME_DONE);
            EXPECT_EQ(d.produced, src.size() + (uint64_t{1} << 32));
            EXPECT_TRUE(got == src);
        }
    }
}

}  // namespace
