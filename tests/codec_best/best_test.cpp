// The better parse: its streams conform (blocks, offsets, lengths), restore
// their source through the ordinary decoders, are never longer than the
// greedy parse's, and are exactly as short as the cheapest parse that an
// exhaustive search over every offset and length finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "stream_check.h"
#include "tests/codec/test_data.h"

namespace {

using best_check::CheckStream;
using best_check::StreamReport;
using testing_support::Kind;
using testing_support::Make;

const char* Name(CodecVariant v) { return v == CODEC_JM ? "JM" : "DS"; }

std::vector<uint8_t> Greedy(CodecVariant v, const std::vector<uint8_t>& src) {
    std::vector<uint8_t> out(EncodeBound(static_cast<uint32_t>(src.size())));
    const int32_t n = EncodeToCapacity(v, src.data(), static_cast<uint32_t>(src.size()), out.data(),
                                       static_cast<uint32_t>(out.size()));
    // A refusal gives an empty vector, which makes the length comparison in CheckBest fail instead
    // of passing unnoticed.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// EncodeBest into a buffer of EncodeBound bytes followed by guard bytes.
std::vector<uint8_t> Best(CodecVariant v, const std::vector<uint8_t>& src) {
    const uint32_t bound = EncodeBound(static_cast<uint32_t>(src.size()));
    std::vector<uint8_t> out(bound + 16, 0xEE);
    const int32_t n = EncodeBest(v, src.data(), static_cast<uint32_t>(src.size()), out.data(), bound);
    EXPECT_GT(n, 0);
    EXPECT_TRUE(std::all_of(out.begin() + bound, out.end(), [](uint8_t b) { return b == 0xEE; }));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Conforms, restores through the codec's decoder, not longer than greedy.
void CheckBest(CodecVariant v, const std::vector<uint8_t>& src) {
    const uint32_t n = static_cast<uint32_t>(src.size());
    const std::vector<uint8_t> stream = Best(v, src);
    ASSERT_FALSE(stream.empty());
    const StreamReport report = CheckStream(v, stream, n);
    ASSERT_EQ(report.error, "");
    ASSERT_TRUE(report.restored == src);
    // Block count rounded up: 513 bytes make (513 + 511) / 512 = 2 blocks. The empty source still
    // has one, which holds only its end marker.
    ASSERT_EQ(report.blocks, n == 0 ? 1 : (n + BLOCK_SIZE - 1) / BLOCK_SIZE);

    // One byte more than the decoder is told of. It must keep 0xEE, which shows that nothing is
    // written past `n`, and it gives a valid pointer when the source is empty.
    std::vector<uint8_t> out(n + 1, 0xEE);
    const auto decode = v == CODEC_JM ? JmDecode : DsDecode;
    ASSERT_EQ(decode(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), n), static_cast<int32_t>(n));
    ASSERT_TRUE(std::equal(src.begin(), src.end(), out.begin()));
    ASSERT_EQ(out[n], 0xEE);

    ASSERT_LE(stream.size(), Greedy(v, src).size());
}

std::vector<size_t> Sizes() {
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 24; ++n) sizes.push_back(n);
    // Two bytes either side of block ends and of the greatest offset, 4414. Neighbouring bases
    // overlap, so some sizes are checked more than once.
    for (size_t base : {511, 512, 1023, 1024, 1536, 4414, 4415, 4416, 8830}) {
        for (int d = -2; d <= 2; ++d) sizes.push_back(base + d);
    }
    for (size_t n = 100; n < 3000; n += 331) sizes.push_back(n);
    return sizes;
}

TEST(EncodeBest, ConformsRestoresAndNeverLongerThanGreedy) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (Kind kind : {Kind::RANDOM, Kind::TEXT, Kind::RUNS, Kind::SHORT_RUNS, Kind::FEW_SYMBOLS, Kind::PATCHWORK,
                          Kind::HIGH_BITS}) {
            for (size_t n : Sizes()) {
                SCOPED_TRACE(testing::Message() << Name(v) << " kind " << static_cast<int>(kind) << " size " << n);
                // The size serves as the seed too, so different sizes get different data and not
                // prefixes of one sequence.
                CheckBest(v, Make(kind, n, static_cast<uint32_t>(n)));
            }
        }
    }
}

TEST(EncodeBest, LargeInputs) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        SCOPED_TRACE(Name(v));
        CheckBest(v, Make(Kind::TEXT, 1 << 18, 7));
        CheckBest(v, Make(Kind::PATCHWORK, 1 << 18, 8));
        CheckBest(v, Make(Kind::RUNS, 1 << 18, 9));
        CheckBest(v, Make(Kind::HIGH_BITS, 1 << 17, 10));
        // All zeros: one run across 512 blocks, the extreme case for long matches.
        CheckBest(v, std::vector<uint8_t>(1 << 18, 0));
    }
}

// ---- The cheapest parse by exhaustive search ----------------------------

uint32_t LiteralBits(CodecVariant v, uint8_t b) { return v == CODEC_JM && b < 0x80 ? 8 : 9; }

// Bits for an offset, in three tiers that end at 63, 319 and the greatest offset. JM pays one bit
// more in each: offset 100 costs 12 bits in JM and 11 in DS.
uint32_t OffsetBits(CodecVariant v, uint32_t d) {
    const uint32_t jm = v == CODEC_JM ? 1 : 0;
    return d <= 63 ? 8 + jm : d <= 319 ? 11 + jm : 15 + jm;
}

// JM codes the length less one, DS the length itself. `k` is the smallest number with 2 << k at
// least that value, and the code takes 2k + 1 bits. JM length 3 gives value 2, k = 0 and 1 bit;
// length 10 gives value 9, k = 3 and 7 bits.
uint32_t LengthBits(CodecVariant v, uint32_t length) {
    const uint32_t value = v == CODEC_JM ? length - 1 : length;
    uint32_t k = 0;
    while ((2u << k) < value) ++k;
    return 2 * k + 1;
}

// Fewest body bits of any conforming stream for `src`: for every block, the
// shortest path over all literals and all (offset, length) pairs.
uint64_t CheapestBodyBits(CodecVariant v, const std::vector<uint8_t>& src) {
    const uint32_t n = static_cast<uint32_t>(src.size());
    const uint32_t minLength = v == CODEC_JM ? 3 : 2;
    const uint32_t endBits = v == CODEC_JM ? 16 : 15;
    uint64_t total = 0;
    // The second condition lets the empty source through once, so that it is charged for its end
    // marker.
    for (uint32_t start = 0; start < n || (n == 0 && start == 0); start += BLOCK_SIZE) {
        const uint32_t count = std::min(BLOCK_SIZE, n - start);
        // cost[i] is the fewest bits that encode the first `i` bytes of this block. Every step
        // leads forward, so cost[i] is final when the loop reaches `i`, and the literal step
        // guarantees that each position is reachable.
        std::vector<uint32_t> cost(count + 1, UINT32_MAX);
        cost[0] = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t p = start + i;
            cost[i + 1] = std::min(cost[i + 1], cost[i] + LiteralBits(v, src[p]));
            // Offsets may reach back into earlier blocks, limited by the bytes before `p`, while
            // the match itself stops at the block's end. That is why blocks can be solved one by
            // one and their costs added.
            for (uint32_t d = 1; d <= std::min(p, MAX_MATCH_OFFSET); ++d) {
                uint32_t length = 0;
                while (i + length < count && src[p + length] == src[p - d + length]) ++length;
                // Every shorter length is tried as well, since stopping early can allow a cheaper
                // continuation than the longest match.
                for (uint32_t l = minLength; l <= length; ++l) {
                    cost[i + l] = std::min(cost[i + l], cost[i] + OffsetBits(v, d) + LengthBits(v, l));
                }
            }
        }
        total += cost[count] + endBits;
        if (n == 0) break;
    }
    return total;
}

TEST(EncodeBest, AsShortAsTheCheapestParse) {
    struct Case {
        Kind kind;
        size_t size;
    };
    // Sizes stay small because the search tries every length at every offset. Those of 4700 and
    // more still go past the greatest offset.
    const Case cases[] = {{Kind::TEXT, 1300},      {Kind::FEW_SYMBOLS, 1100}, {Kind::PATCHWORK, 1500},
                          {Kind::HIGH_BITS, 1200}, {Kind::RANDOM, 700},       {Kind::PATCHWORK, 5200},
                          {Kind::TEXT, 4700},      {Kind::SHORT_RUNS, 1500},  {Kind::SHORT_RUNS, 5000}};
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << Name(v) << " kind " << static_cast<int>(c.kind) << " size " << c.size);
            const std::vector<uint8_t> src = Make(c.kind, c.size, 3);
            const StreamReport report = CheckStream(v, Best(v, src), static_cast<uint32_t>(src.size()));
            ASSERT_EQ(report.error, "");
            // Equality checks both sides: a larger count means the encoder missed a cheaper parse,
            // a smaller one that the cost functions above disagree with the real stream.
            EXPECT_EQ(report.bodyBits, CheapestBodyBits(v, src));
        }
    }
}

TEST(EncodeBest, ShorterThanGreedyOnText) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        const std::vector<uint8_t> src = Make(Kind::TEXT, 200000, 11);
        // Strictly shorter, as CheckBest would also accept a parse that merely equals the greedy
        // one.
        EXPECT_LT(Best(v, src).size(), Greedy(v, src).size()) << Name(v);
    }
}

// ---- Reach, capacity, state ---------------------------------------------

// Ten letters at 0 and again `distance` later, z between and after.
std::vector<uint8_t> FarCopy(uint32_t distance) {
    // The second copy fills distance to distance + 9, and 30 bytes of z follow it.
    std::vector<uint8_t> src(distance + 40, 'z');
    for (uint32_t i = 0; i < 10; ++i) src[i] = src[distance + i] = static_cast<uint8_t>('A' + i);
    return src;
}

TEST(EncodeBest, ReachesExactlyTheGreatestOffset) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        const StreamReport reach = CheckStream(v, Best(v, FarCopy(4414)), 4414 + 40);
        ASSERT_EQ(reach.error, "");
        EXPECT_EQ(reach.largestOffset, 4414u) << Name(v);
        const StreamReport beyond = CheckStream(v, Best(v, FarCopy(4415)), 4415 + 40);
        ASSERT_EQ(beyond.error, "");
        // One byte too far, the second copy of the letters cannot be a match and has to be spelled
        // out, hence more literals than at 4414. Only the z runs are left to match, and near
        // offsets serve them.
        EXPECT_LT(beyond.largestOffset, 320u) << Name(v);
        EXPECT_GT(beyond.literals, reach.literals) << Name(v);
    }
}

TEST(EncodeBest, Capacity) {
    const std::vector<uint8_t> src = Make(Kind::TEXT, 3000, 5);
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        SCOPED_TRACE(Name(v));
        const std::vector<uint8_t> full = Best(v, src);
        const uint32_t size = static_cast<uint32_t>(full.size());
        // With room for fewer than four bytes the call fails without writing anything.
        for (uint32_t capacity : {0u, 1u, 3u}) {
            std::vector<uint8_t> out(8, 0xEE);
            EXPECT_EQ(EncodeBest(v, src.data(), 3000, out.data(), capacity), -1);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
        }
        // From four bytes on, a call that runs out of room still returns -1 but has filled the
        // room with the start of the full stream. Only the exact size succeeds, and the 8 guard
        // bytes stay untouched in every case.
        for (uint32_t capacity : {4u, 5u, size / 2, size - 1, size}) {
            std::vector<uint8_t> out(size + 8, 0xEE);
            const int32_t r = EncodeBest(v, src.data(), 3000, out.data(), capacity);
            EXPECT_EQ(r, capacity == size ? static_cast<int32_t>(size) : -1) << capacity;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + capacity, full.begin())) << capacity;
            EXPECT_TRUE(std::all_of(out.begin() + capacity, out.end(), [](uint8_t b) { return b == 0xEE; }));
        }
    }
}

TEST(EncodeBest, EmptyAndTinySources) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        // The empty source: header and one END_MARKER, like the greedy parse.
        EXPECT_EQ(Best(v, {}), Greedy(v, {})) << Name(v);
        for (size_t n = 1; n <= 5; ++n) CheckBest(v, Make(Kind::TEXT, n, 1));
    }
}

TEST(EncodeBest, EarlierCallsLeaveNoTrace) {
    const std::vector<uint8_t> a = Make(Kind::PATCHWORK, 20000, 1);
    const std::vector<uint8_t> b = Make(Kind::TEXT, 9000, 2);
    const std::vector<uint8_t> firstJm = Best(CODEC_JM, b);
    const std::vector<uint8_t> firstDs = Best(CODEC_DS, b);
    // A longer source, the other variant and the greedy encoder run in between. Anything they left
    // behind in shared tables would change the second stream of `b`.
    Best(CODEC_DS, a);
    Greedy(CODEC_JM, a);
    EXPECT_EQ(Best(CODEC_JM, b), firstJm);
    Best(CODEC_JM, a);
    EXPECT_EQ(Best(CODEC_DS, b), firstDs);
}

TEST(EncodeBest, ReportsProgressAfterEveryBlock) {
    const std::vector<uint8_t> src = Make(Kind::TEXT, 1300, 4);
    std::vector<uint32_t> seen;
    // The lambda captures nothing and reaches the vector through the context pointer handed to
    // EncodeBest.
    auto record = [](void* context, uint32_t produced) { static_cast<std::vector<uint32_t>*>(context)->push_back(produced); };
    std::vector<uint8_t> out(EncodeBound(1300));
    ASSERT_GT(EncodeBest(CODEC_JM, src.data(), 1300, out.data(), static_cast<uint32_t>(out.size()), record, &seen), 0);
    // The reported number counts source bytes done so far, not stream bytes: two full blocks of
    // 512, then the last block of 276 bytes, which brings it to 1300.
    EXPECT_EQ(seen, (std::vector<uint32_t>{512, 1024, 1300}));
}

}  // namespace
