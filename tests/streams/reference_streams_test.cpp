// Every encoder's stream for a table of small sources, held to the length
// and FNV-1a digest of the bytes that x86-64 writes (taken once and checked
// in): the greedy parse (fast index and plain walk), the better parse, their
// block ranges joined behind the header, and the parallel encoder, in both
// variants. The sources come from the test-data generator, the same bytes
// on every machine; each reaches past a block end and most past the window,
// so the match finders' hashes, word loads and match extension all decide
// bytes here. A stream that differs on one machine names the source, the
// variant and the encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "codec/bit_append.h"
#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "codec/test_hooks.h"
#include "parallel/parallel_encode.h"
#include "test_data.h"

namespace {

using testing_support::Kind;

// FNV-1a, 64 bits.
uint64_t Digest(const uint8_t* bytes, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

struct Expected {
    const char* name;
    Kind kind;
    uint32_t size;
    uint32_t seed;
    // Indexed by variant: the greedy stream, then the better parse's.
    uint32_t greedyLength[2];
    uint64_t greedyDigest[2];
    uint32_t bestLength[2];
    uint64_t bestDigest[2];
};

// JM, DS for each.
constexpr Expected TABLE[] = {
#include "reference_streams.inc"
};

std::vector<uint8_t> Source(const Expected& e) { return testing_support::Make(e.kind, e.size, e.seed); }

// The stream that `range` writes for the whole source one block at a time,
// joined behind the variant's header.
std::vector<uint8_t> JoinedRanges(CodecVariant v, const std::vector<uint8_t>& source,
                                  int64_t (*range)(CodecVariant, const uint8_t*, uint32_t, uint32_t, uint32_t,
                                                   uint8_t*, uint32_t)) {
    const uint32_t n = static_cast<uint32_t>(source.size());
    std::vector<uint8_t> joined(EncodeBound(n), 0);
    std::vector<uint8_t> bits(EncodeBound(BLOCK_SIZE));
    for (uint32_t i = 0; i < STREAM_HEADER_SIZE; ++i) joined[i] = STREAM_HEADERS[v][i];
    uint64_t at = 8 * STREAM_HEADER_SIZE;
    for (uint32_t b = 0; b < BlockCount(n); ++b) {
        const int64_t got = range(v, source.data(), n, b, b + 1, bits.data(), static_cast<uint32_t>(bits.size()));
        if (got < 0) return {};
        at = AppendBits(joined.data(), joined.size(), at, bits.data(), static_cast<uint64_t>(got));
    }
    joined.resize((at + 7) / 8);
    return joined;
}

struct Stream {
    const char* encoder;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Written(const std::vector<uint8_t>& buffer, int32_t length) {
    return length < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(buffer.begin(), buffer.begin() + length);
}

TEST(ReferenceStreams, EveryEncoderWritesTheCheckedInBytes) {
    for (const Expected& e : TABLE) {
        const std::vector<uint8_t> source = Source(e);
        const uint32_t n = e.size;
        for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
            SCOPED_TRACE(testing::Message() << e.name << ", " << (v == CODEC_JM ? "JM" : "DS"));
            std::vector<uint8_t> buffer(EncodeBound(n));
            const uint32_t capacity = static_cast<uint32_t>(buffer.size());
            const ParallelOptions options{3, 1};
            std::vector<Stream> greedy, best;
            greedy.push_back({"greedy", Written(buffer, EncodeToCapacity(v, source.data(), n, buffer.data(), capacity))});
            greedy.push_back(
                {"plain walk", Written(buffer, EncodeToCapacityReference(v, source.data(), n, buffer.data(), capacity))});
            greedy.push_back({"greedy ranges", JoinedRanges(v, source, EncodeBlockRange)});
            greedy.push_back({"parallel greedy",
                              Written(buffer, ParallelEncode(PARALLEL_ENCODE_TO_CAPACITY, v, source.data(), n,
                                                             buffer.data(), capacity, options))});
            best.push_back({"best", Written(buffer, EncodeBest(v, source.data(), n, buffer.data(), capacity))});
            best.push_back({"best ranges", JoinedRanges(v, source, EncodeBestBlockRange)});
            best.push_back({"parallel best", Written(buffer, ParallelEncode(PARALLEL_ENCODE_BEST, v, source.data(), n,
                                                                            buffer.data(), capacity, options))});
            const auto check = [&](const std::vector<Stream>& streams, uint32_t length, uint64_t digest) {
                for (const Stream& s : streams) {
                    EXPECT_EQ(s.bytes.size(), length) << s.encoder;
                    EXPECT_EQ(Digest(s.bytes.data(), s.bytes.size()), digest)
                        << s.encoder << ": 0x" << std::hex << Digest(s.bytes.data(), s.bytes.size());
                }
                // And it restores the source.
                std::vector<uint8_t> restored(n);
                const auto decode = v == CODEC_JM ? JmDecode : DsDecode;
                EXPECT_EQ(decode(streams[0].bytes.data(), static_cast<uint32_t>(streams[0].bytes.size()),
                                 restored.data(), n),
                          static_cast<int32_t>(n));
                EXPECT_TRUE(restored == source);
            };
            check(greedy, e.greedyLength[v], e.greedyDigest[v]);
            check(best, e.bestLength[v], e.bestDigest[v]);
        }
    }
}

}  // namespace
