// The parallel streaming encoder against the one-call encoders: the same
// bytes for both parses and variants on 1 to 8 workers with small chunks
// (many chunks in flight, the ring wrapping round many times), however the
// source and the room for the stream are cut; and its close rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/encode.h"
#include "codec/encode_best.h"
#include "parallel/jmcodec_parallel.h"
#include "parallel/parallel_stream.h"
#include "test_data.h"

namespace {

using testing_support::EncodeWhole;
using testing_support::Kind;

// Streams `source` in pieces and room of sizes from `seed`; with
// `inPlace`, some pieces are put straight into the encoder's own room.
std::vector<uint8_t> Streamed(ParallelStreamEncoder* e, const std::vector<uint8_t>& source, uint32_t seed,
                              size_t largest, bool inPlace = false) {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> room(largest);
    size_t taken = 0;
    for (;;) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = (seed >> 8) % 3 == 0 ? 1 : (seed >> 4) % largest;
        const size_t end = std::min(source.size(), taken + piece);
        const bool last = end == source.size();
        size_t position = 0;
        const size_t capacity = 1 + (seed >> 12) % largest;
        uint8_t* at = nullptr;
        const size_t own = inPlace && (seed >> 20) % 2 == 0 ? ParallelStreamSourceRoom(e, &at) : 0;
        EXPECT_EQ(own == 0, at == nullptr);
        if (own != 0 && end > taken) {
            const size_t n = std::min(own, end - taken);
            std::memcpy(at, source.data() + taken, n);
            const bool ends = taken + n == source.size();
            size_t used = 0;
            int64_t waiting = 0;
            while (used < n || waiting > 0) {
                position = 0;
                waiting = ParallelStreamEncode(e, at, n, &used, room.data(), capacity, &position, ends);
                if (waiting < 0) {
                    ADD_FAILURE() << "encoder failed";
                    return stream;
                }
                stream.insert(stream.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(position));
            }
            taken += n;
            if (ends) return stream;
            continue;
        }
        const int64_t waiting = ParallelStreamEncode(e, source.data(), end, &taken, room.data(), capacity, &position, last);
        if (waiting < 0) {
            ADD_FAILURE() << "encoder failed";
            return stream;
        }
        stream.insert(stream.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(position));
        if (waiting == 0) {
            EXPECT_EQ(taken, end);
            if (last) return stream;
        }
    }
}

TEST(ParallelStreamEncode, SameBytesAsOneCallOnEveryThreadCount) {
    struct Source {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Source> sources;
    for (uint32_t n : {0u, 1u, 512u, 1537u, 6144u, 6657u}) {
        sources.push_back({"patchwork " + std::to_string(n), testing_support::Make(Kind::PATCHWORK, n, n)});
    }
    sources.push_back({"text", testing_support::Make(Kind::TEXT, 90000, 4)});
    sources.push_back({"runs", testing_support::Make(Kind::RUNS, 70001, 5)});
    sources.push_back({"random", testing_support::Make(Kind::RANDOM, 30000, 6)});
    // Threads and chunk blocks taken in turn; 1 thread is the codec's own.
    const std::pair<uint32_t, uint32_t> setups[] = {{2, 1}, {3, 2}, {8, 1}, {1, 3}, {5, 12}, {0, 4}};
    // The expected source length given, as a share of the true one
    // (0: none): only where chunks are cut may follow it.
    const double expectations[] = {0, 1, 0.4, 3};
    uint32_t turn = 0;
    uint32_t seed = 7;
    for (const Source& source : sources) {
        for (bool best : {false, true}) {
            for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
                const std::vector<uint8_t> expected = EncodeWhole(v, best, source.bytes);
                for (const auto& [threads, blocks] : setups) {
                    SCOPED_TRACE(testing::Message() << source.name << (best ? ", best" : ", greedy") << ", variant "
                                                    << v << ", threads " << threads << ", chunk blocks " << blocks);
                    const double expect = expectations[turn % 4];
                    const bool inPlace = turn++ % 3 != 0;
                    SCOPED_TRACE(testing::Message() << "expected x" << expect << (inPlace ? ", in place" : ""));
                    ParallelStreamEncoder* e = CreateParallelStreamEncoder(v, best, threads, blocks);
                    ASSERT_NE(e, nullptr);
                    const uint32_t workers = ParallelStreamWorkers(e);
                    EXPECT_TRUE(threads == 1 ? workers == 0 : threads == 0 || workers == threads) << workers;
                    ParallelStreamExpect(e, static_cast<uint64_t>(expect * static_cast<double>(source.bytes.size())));
                    EXPECT_TRUE(Streamed(e, source.bytes, seed++, 3 * blocks * 512, inPlace) == expected);
                    // Closed: a call without source answers 0, one with
                    // source fails.
                    const uint8_t more = 0;
                    size_t at = 0, written = 0;
                    uint8_t byte;
                    EXPECT_EQ(ParallelStreamEncode(e, &more, 0, &at, &byte, 1, &written, true), 0);
                    EXPECT_EQ(ParallelStreamEncode(e, &more, 1, &at, &byte, 1, &written, true), -1);
                    FreeParallelStreamEncoder(e);
                }
            }
        }
    }
}

// An encoder freed in the middle of a stream, with chunks still queued,
// ends its workers and leaks nothing (the sanitizer builds check).
TEST(ParallelStreamEncode, FreedMidStream) {
    const std::vector<uint8_t> source = testing_support::Make(Kind::TEXT, 200000, 8);
    ParallelStreamEncoder* e = CreateParallelStreamEncoder(CODEC_JM, false, 4, 1);
    ASSERT_NE(e, nullptr);
    std::vector<uint8_t> room(100);
    size_t taken = 0, written = 0;
    EXPECT_GT(ParallelStreamEncode(e, source.data(), source.size(), &taken, room.data(), room.size(), &written, false), 0);
    FreeParallelStreamEncoder(e);
    FreeParallelStreamEncoder(nullptr);
}

// The C entry with its default chunk: a source of several chunks, the
// one-call bytes; bad arguments refused.
TEST(ParallelStreamEncode, CEntry) {
    const std::vector<uint8_t> source = testing_support::Make(Kind::PATCHWORK, 3000000, 2);
    const std::vector<uint8_t> expected = EncodeWhole(CODEC_DS, false, source);
    jmcodec_parallel_encoder* e = jmcodec_parallel_encoder_create(JMCODEC_VARIANT_DS, JMCODEC_PARSE_GREEDY, 3);
    ASSERT_NE(e, nullptr);
    std::vector<uint8_t> stream(expected.size() + 10);
    jmcodec_in_buffer in{source.data(), source.size() / 2, 0};
    jmcodec_out_buffer out{stream.data(), 1000, 0};
    EXPECT_GE(jmcodec_parallel_encode_stream(e, &out, &in, 0), 0);
    in.size = source.size();
    out.size = stream.size();
    EXPECT_EQ(jmcodec_parallel_encode_stream(e, &out, &in, 1), 0);
    stream.resize(out.pos);
    EXPECT_TRUE(stream == expected);
    jmcodec_in_buffer bad{source.data(), 1, 2};
    EXPECT_EQ(jmcodec_parallel_encode_stream(e, &out, &bad, 1), JMCODEC_ERROR);
    jmcodec_parallel_encoder_free(e);
    EXPECT_EQ(jmcodec_parallel_encoder_create(5, JMCODEC_PARSE_GREEDY, 2), nullptr);
    EXPECT_EQ(jmcodec_parallel_encoder_create(JMCODEC_VARIANT_JM, 7, 2), nullptr);
}

}  // namespace
