// The bit writer and bit reader: bit order, byte completion, budget and
// abandonment, loads only when a bit is needed.
#include <gtest/gtest.h>

#include <csetjmp>
#include <vector>

#include "codec/bitstream.h"

namespace {

// Runs `body` as a codec operation over `s`; false when it was abandoned.
template <class F>
bool RunOperation(CodecState& s, F&& body) {
    // setjmp gives 0 when called directly and nonzero when an abandoned operation jumps back here.
    // The jump target is good only while this frame is live, so codec calls that may abandon
    // belong inside `body`. The jump runs no destructors, so `body` must hold no object that needs
    // one at that point.
    if (setjmp(s.abortPoint) != 0) return false;
    body();
    return true;
}

TEST(BitWriter, StoresCompletedBytesAndKeepsPendingBits) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> puts;  // value, count
        bool flush;
        std::vector<uint8_t> stored;
        // Room left in the pending byte, not bits held: 8 when nothing is pending, 7 after nine
        // bits have left one over.
        uint32_t bitCount;
        uint32_t accumulator;
    };
    // In the first case the low nine bits of 0x3A7 are 0x1A7: 0xA7 is stored and the top bit, 1,
    // stays pending. In the fourth, 5 | 0x1F << 3 gives 0xFD, the earlier field lowest.
    const Case cases[] = {
        {"nine bits, bit 9 ignored", {{0x3A7, 9}}, false, {0xA7}, 7, 1},
        {"eight bits, writer empty again", {{0x1C5, 8}}, true, {0xC5}, 8, 0},
        {"one bit then last partial byte", {{1, 1}}, true, {0x01}, 8, 0},
        {"fields cross without a gap", {{5, 3}, {0x1F, 5}}, false, {0xFD}, 8, 0},
        {"sixteen bits", {{0xBEEF, 16}}, false, {0xEF, 0xBE}, 8, 0},
        {"partial byte high bits zero", {{0x3, 2}, {0x0, 1}}, true, {0x03}, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(8, 0xEE);
        CodecState s;
        StartBitWriter(s, out.data(), 8);
        ASSERT_TRUE(RunOperation(s, [&] {
            for (auto [v, n] : c.puts) PutBits(s, v, n);
            if (c.flush) FlushBitWriter(s);
        }));
        const size_t written = s.byteCursor.out - out.data();
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written), c.stored);
        // The fill byte survives after the last completed byte, so pending bits have not leaked
        // into the output.
        EXPECT_EQ(out[written], 0xEE);
        EXPECT_EQ(s.bitCount, c.bitCount);
        EXPECT_EQ(s.bitAccumulator, c.accumulator);
    }
}

TEST(BitWriter, SpentBudgetAbandonsAtTheStoreAfterTheLast) {
    std::vector<uint8_t> out(4, 0xEE);
    CodecState s;
    StartBitWriter(s, out.data(), 1);
    int reached = 0;
    EXPECT_FALSE(RunOperation(s, [&] {
        PutBits(s, 0x12, 8);
        reached = 1;
        PutBits(s, 0x34, 8);
        reached = 2;
    }));
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(s.byteCursor.out, out.data() + 1);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0xEE);

    // Budget 0 with one pending bit: the last partial byte abandons.
    StartBitWriter(s, out.data(), 0);
    // The earlier jump target died with its frame, so this operation needs a RunOperation of its
    // own.
    EXPECT_FALSE(RunOperation(s, [&] {
        PutBits(s, 1, 1);
        FlushBitWriter(s);
    }));
    EXPECT_EQ(s.byteCursor.out, out.data());
}

TEST(BitReader, LoadsOnlyWhenABitIsNeeded) {
    const uint8_t in[] = {0xC2, 0x09};
    CodecState s;
    StartBitReader(s, in, 2);
    ASSERT_TRUE(RunOperation(s, [&] {
        EXPECT_EQ(GetBit(s), 0u);
        EXPECT_EQ(s.byteBudget, 1u);
        // 0xC2 without its bit 0 is 0x61. Taking the eighth bit leaves the budget at 1: the second
        // byte waits for the next GetBit. Here `bitCount` counts unread bits, the reverse of the
        // writer's use.
        EXPECT_EQ(GetBits(s, 7), 0x61u);
        EXPECT_EQ(s.byteBudget, 1u);
        EXPECT_EQ(s.bitCount, 0u);
        EXPECT_EQ(GetBit(s), 1u);
        EXPECT_EQ(s.byteBudget, 0u);
    }));
}

TEST(BitReader, TwelveBitsAcrossTwoLoads) {
    // After 6 bits of 0b10'xxxxxx the reader holds 2 unread bits (1, 0).
    const uint8_t in[] = {0x80 | 0x3F, 0x5A, 0xC3};
    CodecState s;
    StartBitReader(s, in, 3);
    ASSERT_TRUE(RunOperation(s, [&] {
        EXPECT_EQ(GetBits(s, 6), 0x3Fu);
        EXPECT_EQ(s.bitCount, 2u);
        // Two old bits, eight from 0x5A and two from 0xC3 make 2 | 0x5A << 2 | 3 << 10 = 0xD6A.
        const uint32_t v = GetBits(s, 12);
        EXPECT_EQ(v & 3u, 2u);                  // old byte bits 6, 7
        EXPECT_EQ((v >> 2) & 0xFFu, 0x5Au);     // first byte loaded
        EXPECT_EQ(v >> 10, 0xC3u & 3u);         // bits 0, 1 of the second
        EXPECT_EQ(s.bitCount, 6u);
        EXPECT_EQ(s.byteBudget, 0u);
    }));
}

TEST(BitReader, PendingBitsReadableWithSpentBudget) {
    const uint8_t in[] = {0xA5};
    CodecState s;
    StartBitReader(s, in, 1);
    uint32_t got = 0;
    int reached = 0;
    EXPECT_FALSE(RunOperation(s, [&] {
        // Low three bits of 0xA5 are 5, the other five 0x14, and 5 | 0x14 << 3 is 0xA5 again.
        // Separate statements fix the order of the two reads.
        got = GetBits(s, 3);
        got |= GetBits(s, 5) << 3;  // exactly the rest: no load
        reached = 1;
        GetBit(s);
        reached = 2;
    }));
    EXPECT_EQ(got, 0xA5u);
    EXPECT_EQ(reached, 1);
}

}  // namespace
