// AppendBits against a bit-by-bit join: every destination offset within a
// byte, lengths around the word size, and cuts at every capacity.
#include <gtest/gtest.h>

#include <vector>

#include "codec/bit_append.h"

namespace {

// Builds two pseudo-random bit strings, joins them one bit at a time as the model, then has
// AppendBits do the same join in a guarded buffer. Bits count from the lowest of each byte, so bit
// 13 is bit 5 of byte 1.
uint32_t BitAt(const std::vector<uint8_t>& v, uint64_t i) { return (v[i / 8] >> (i % 8)) & 1u; }

// `bits` pseudo-random bits, the unused high bits of the last byte 0.
std::vector<uint8_t> Bits(uint64_t bits, uint32_t seed) {
    std::vector<uint8_t> v((bits + 7) / 8);
    // The + 1 gives seed 0 a nonzero state; from state 0 the shifts and xors below would yield
    // only zeros.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    // For 13 bits the mask is 0x1F. Zero bits skip this, as back() needs a nonempty vector.
    if (bits % 8 != 0) v.back() &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    return v;
}

TEST(AppendBits, JoinsAtEveryOffsetAndCutsAtTheCapacity) {
    const uint64_t headLengths[] = {0, 1, 7, 8, 13, 32, 63, 64, 65};
    const uint64_t tailLengths[] = {0, 1, 5, 8, 9, 56, 63, 64, 65, 127, 128, 129, 300};
    constexpr uint8_t GUARD = 0xA5;
    for (uint64_t head : headLengths) {
        for (uint64_t tail : tailLengths) {
            const std::vector<uint8_t> a = Bits(head, static_cast<uint32_t>(head));
            // The offset keeps equal lengths from giving head and tail the same bytes.
            const std::vector<uint8_t> b = Bits(tail, static_cast<uint32_t>(tail + 1000));
            const uint64_t joinedBytes = (head + tail + 7) / 8;
            // The expected stream, bit by bit.
            std::vector<uint8_t> expected(joinedBytes, 0);
            for (uint64_t i = 0; i < head + tail; ++i) {
                const uint32_t bit = i < head ? BitAt(a, i) : BitAt(b, i - head);
                expected[i / 8] |= static_cast<uint8_t>(bit << (i % 8));
            }
            // The head always fits: head 13 and tail 5 try capacities 2, 3 and 4 for a 3-byte
            // join.
            for (uint64_t capacity = a.size(); capacity <= joinedBytes + 1; ++capacity) {
                std::vector<uint8_t> out(capacity + 16, GUARD);
                std::copy(a.begin(), a.end(), out.begin());
                const uint64_t joined = AppendBits(out.data(), capacity, head, b.data(), tail);
                SCOPED_TRACE(testing::Message() << "head " << head << " tail " << tail << " capacity " << capacity);
                // The full bit count is due even when the capacity cuts the tail.
                EXPECT_EQ(joined, head + tail);
                const uint64_t kept = capacity < joinedBytes ? capacity : joinedBytes;
                for (uint64_t i = 0; i < kept; ++i) ASSERT_EQ(out[i], expected[i]) << "byte " << i;
                // Starting at kept also covers the spare byte within capacity when it exceeds the
                // join.
                for (uint64_t i = kept; i < out.size(); ++i) ASSERT_EQ(out[i], GUARD) << "byte " << i;
            }
        }
    }
}

}  // namespace
