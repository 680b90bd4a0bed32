// The codec's word loads and stores and its match extension
// (codec/unaligned.h, codec/match_length.h) against fixed values: the same
// numbers and counts on a machine of either byte order, at any alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/match_length.h"
#include "codec/unaligned.h"

namespace {

TEST(ByteOrder, LoadsAndStoresAreLittleEndianAtAnyAlignment) {
    const uint8_t bytes[] = {0xEE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xEE};
    const uint8_t* p = bytes + 1;  // odd address
    EXPECT_EQ(LoadLittle16(p), 0x2301u);
    EXPECT_EQ(LoadLittle32(p), 0x67452301u);
    EXPECT_EQ(LoadLittle64(p), 0xEFCDAB8967452301ull);
    const uint64_t partial[] = {0, 0x01, 0x2301, 0x452301, 0x67452301, 0x8967452301ull, 0xAB8967452301ull,
                                0xCDAB8967452301ull, 0xEFCDAB8967452301ull};
    for (uint32_t n = 0; n <= 8; ++n) EXPECT_EQ(LoadLittleBytes(p, n), partial[n]) << n << " bytes";
    uint8_t out[10] = {};
    StoreLittle64(out + 1, 0xEFCDAB8967452301ull);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[1 + i], bytes[1 + i]) << "byte " << i;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[9], 0);
}

TEST(MatchLength, StopsAtTheFirstDifferenceOrTheLimit) {
    // Two equal runs of 40 bytes at odd addresses, with one byte of the
    // second changed at every position in turn (or none), compared from
    // every known length up to every limit, either way round.
    std::vector<uint8_t> x(48), y(48);
    uint8_t* a = x.data() + 1;
    for (uint32_t i = 0; i < 40; ++i) a[i] = static_cast<uint8_t>(i * 37 + 1);
    for (uint32_t diff = 0; diff <= 40; ++diff) {
        uint8_t* c = y.data() + 3;
        for (uint32_t i = 0; i < 40; ++i) c[i] = a[i];
        if (diff < 40) c[diff] ^= 0x10;
        for (uint32_t limit = 0; limit <= 40; ++limit) {
            const uint32_t expected = diff < limit ? diff : limit;
            for (uint32_t known = 0; known <= expected; ++known) {
                ASSERT_EQ(MatchLength(a, c, known, limit), expected)
                    << "difference at " << diff << ", limit " << limit << ", known " << known;
                ASSERT_EQ(MatchLength(c, a, known, limit), expected);
            }
        }
    }
}

}  // namespace
