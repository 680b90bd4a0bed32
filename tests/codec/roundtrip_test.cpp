// Every stream an encoder returns decodes to its source, over random,
// text-like and repetitive data of many sizes around the block size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/test_hooks.h"
#include "test_data.h"

namespace {

using testing_support::Kind;
using testing_support::Make;

void CheckRoundTrip(CodecVariant v, const std::vector<uint8_t>& src) {
    const uint32_t n = static_cast<uint32_t>(src.size());
    std::vector<uint8_t> stream(EncodeBound(n));
    auto decode = v == CODEC_JM ? JmDecode : DsDecode;
    auto encode = v == CODEC_JM ? JmEncode : DsEncode;

    const int32_t bounded = EncodeToCapacity(v, src.data(), n, stream.data(), static_cast<uint32_t>(stream.size()));
    ASSERT_GT(bounded, 0);
    std::vector<uint8_t> out(n + 1, 0xEE);
    ASSERT_EQ(decode(stream.data(), static_cast<uint32_t>(bounded), out.data(), n), static_cast<int32_t>(n));
    ASSERT_TRUE(std::equal(src.begin(), src.end(), out.begin()));
    ASSERT_EQ(out[n], 0xEE);

    // The faster match finder chooses exactly what the plain walk chooses.
    std::vector<uint8_t> reference(stream.size());
    ASSERT_EQ(EncodeToCapacityReference(v, src.data(), n, reference.data(), static_cast<uint32_t>(reference.size())),
              bounded);
    ASSERT_TRUE(std::equal(reference.begin(), reference.begin() + bounded, stream.begin()));

    const int32_t shorter = encode(src.data(), n, stream.data(), static_cast<uint32_t>(stream.size()));
    if (bounded < static_cast<int32_t>(n)) {
        ASSERT_EQ(shorter, bounded) << "same parse, same length";
    } else {
        ASSERT_EQ(shorter, -1);
    }
}

TEST(RoundTrip, ManySizesAndKinds) {
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 40; ++n) sizes.push_back(n);
    for (size_t base : {511, 512, 1023, 1024, 1536, 4414, 4415, 4416}) {
        for (int d = -2; d <= 2; ++d) sizes.push_back(base + d);
    }
    for (size_t n = 100; n < 3000; n += 137) sizes.push_back(n);
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (Kind kind : {Kind::RANDOM, Kind::TEXT, Kind::RUNS, Kind::SHORT_RUNS, Kind::FEW_SYMBOLS, Kind::PATCHWORK,
                          Kind::HIGH_BITS}) {
            for (size_t n : sizes) {
                SCOPED_TRACE(testing::Message() << (v == CODEC_JM ? "JM" : "DS") << " kind " << static_cast<int>(kind)
                                                << " size " << n);
                CheckRoundTrip(v, Make(kind, n, static_cast<uint32_t>(n)));
            }
        }
    }
}

TEST(RoundTrip, LargeInputs) {
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        CheckRoundTrip(v, Make(Kind::TEXT, 3 << 20, 7));
        CheckRoundTrip(v, Make(Kind::RUNS, 1 << 20, 8));
        CheckRoundTrip(v, Make(Kind::RANDOM, 1 << 20, 9));
        CheckRoundTrip(v, Make(Kind::PATCHWORK, 1 << 20, 10));
        CheckRoundTrip(v, Make(Kind::HIGH_BITS, 1 << 20, 11));
        CheckRoundTrip(v, std::vector<uint8_t>(2 << 20, 0));
    }
}

// DS takes two-byte matches from an index that is never cleared and keeps
// only a position's low 16 bits. An entry written at position 65438 of an
// earlier call reads, at position 2 of the next call on the thread, as 100
// bytes back: before the source, where the caller's bytes match.
TEST(RoundTrip, TwoByteIndexLeftByAnEarlierCallNeverReachesBeforeTheSource) {
    std::vector<uint8_t> first(65440);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7);
    first[65438] = first[65439] = 'A';
    std::vector<uint8_t> stream(EncodeBound(65440));
    ASSERT_GT(DsEncode(first.data(), 65440, stream.data(), static_cast<uint32_t>(stream.size())), 0);

    std::vector<uint8_t> buffer(100, 'A');
    const std::string tail = "BCAAAAAAAAxyzAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    buffer.insert(buffer.end(), tail.begin(), tail.end());
    const std::vector<uint8_t> second(buffer.begin() + 100, buffer.end());
    const uint32_t n = static_cast<uint32_t>(second.size());
    std::vector<uint8_t> fast(EncodeBound(n)), plain(EncodeBound(n)), out(n);
    const int32_t written =
        EncodeToCapacity(CODEC_DS, buffer.data() + 100, n, fast.data(), static_cast<uint32_t>(fast.size()));
    ASSERT_EQ(EncodeToCapacityReference(CODEC_DS, second.data(), n, plain.data(), static_cast<uint32_t>(plain.size())),
              written);
    ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + written, fast.begin()));
    ASSERT_EQ(DsDecode(fast.data(), static_cast<uint32_t>(written), out.data(), n), static_cast<int32_t>(n));
}

}  // namespace
