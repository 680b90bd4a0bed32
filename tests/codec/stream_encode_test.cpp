// The streaming encoder against the one-call encoders: the same bytes for
// both parses and variants, for sources of every test-data kind and sizes
// around block, window and chunk ends, however the source and the room for
// the stream are cut; and the public handle's rules (closing, errors,
// reset). Small chunks put many chunk ends in small sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "codec/encode.h"
#include "codec/encode_best.h"
#include "codec/encode_stream.h"
#include "include/jmcodec.h"
#include "test_data.h"

namespace {

using testing_support::EncodeWhole;
using testing_support::Kind;

// Piece sizes drawn in turn from small, block-sized and large ones.
struct Cutter {
    uint32_t state;
    uint32_t largest;
    size_t Next() {
        state = state * 1103515245u + 12345u;
        const uint32_t r = state >> 8;
        switch (r % 6) {
            case 0: return 1;
            case 1: return 1 + r % 7;
            case 2: return 511 + r % 3;
            case 3: return 4096;
            default: return 1 + r % largest;
        }
    }
};

// Streams `source` through `e`, cutting the source and the room for the
// stream as `cuts` says; the bytes given.
std::vector<uint8_t> Streamed(StreamEncoder& e, const std::vector<uint8_t>& source, Cutter cuts) {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> room(1 << 16);
    size_t taken = 0;
    for (int guard = 0; guard < 1 << 22; ++guard) {
        const size_t piece = std::min(cuts.Next(), source.size() - taken);
        const size_t end = taken + piece;
        const bool last = end == source.size();
        size_t position = 0;
        const size_t capacity = std::min(cuts.Next(), room.size());
        const int64_t waiting =
            StreamEncode(e, source.data(), end, &taken, room.data(), capacity, &position, last);
        EXPECT_GE(waiting, 0);
        if (waiting < 0) break;
        stream.insert(stream.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(position));
        // Everything is taken unless bytes wait for room.
        if (waiting == 0) {
            EXPECT_EQ(taken, end);
        }
        if (last && waiting == 0) return stream;
    }
    ADD_FAILURE() << "the stream never ended";
    return stream;
}

// Runs of one byte and far repeats across chunk starts, between noise.
std::vector<uint8_t> RunsAndRepeats() {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> piece = testing_support::Make(Kind::RANDOM, 4414, 5);
    const uint32_t lengths[] = {5000, 9, 4930, 4940, 7, 600, 12000, 4935, 8, 513, 4414, 4415};
    for (uint32_t length : lengths) {
        out.insert(out.end(), length, static_cast<uint8_t>(length % 3 == 0 ? 0 : 'z'));
        out.insert(out.end(), piece.end() - (length % 4414), piece.end());
        out.insert(out.end(), piece.begin(), piece.begin() + 100);
    }
    return out;
}

TEST(StreamEncode, SameBytesAsOneCallHoweverCut) {
    struct Source {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Source> sources;
    for (uint32_t n : {0u, 1u, 4u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 1536u, 5120u, 5632u, 6143u, 6145u,
                       11264u, 11265u}) {
        sources.push_back({"patchwork " + std::to_string(n), testing_support::Make(Kind::PATCHWORK, n, n)});
    }
    const std::pair<const char*, Kind> kinds[] = {
        {"random", Kind::RANDOM},         {"text", Kind::TEXT},               {"runs", Kind::RUNS},
        {"short runs", Kind::SHORT_RUNS}, {"few symbols", Kind::FEW_SYMBOLS}, {"high bits", Kind::HIGH_BITS},
    };
    for (const auto& [name, kind] : kinds) sources.push_back({name, testing_support::Make(kind, 40000 + 77, 3)});
    sources.push_back({"runs and repeats", RunsAndRepeats()});

    // Chunks of one block (a window built over several), a few blocks, and
    // more than the window.
    const uint32_t chunkBlocks[] = {1, 3, 12};
    uint32_t seed = 1;
    for (const Source& source : sources) {
        for (bool best : {false, true}) {
            for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
                const std::vector<uint8_t> expected = EncodeWhole(v, best, source.bytes);
                for (uint32_t blocks : chunkBlocks) {
                    SCOPED_TRACE(testing::Message() << source.name << (best ? ", best" : ", greedy") << ", variant "
                                                    << v << ", chunk blocks " << blocks << ", seed " << seed);
                    StreamEncoder e;
                    ASSERT_TRUE(StartStreamEncoder(e, v, best, blocks));
                    EXPECT_TRUE(Streamed(e, source.bytes, {seed++, 3 * blocks * 512}) == expected);
                    // The same encoder again after a restart.
                    RestartStreamEncoder(e);
                    EXPECT_TRUE(Streamed(e, source.bytes, {seed++, 700}) == expected);
                    EndStreamEncoder(e);
                }
            }
        }
    }
}

// The public handle with its default chunk: a source of several chunks in
// pieces of one byte to many, into room of one byte to many.
TEST(StreamEncode, PublicHandleMatchesOneCallAndKeepsItsRules) {
    const std::vector<uint8_t> source = testing_support::Make(Kind::PATCHWORK, 2500000, 9);
    for (int parse : {JMCODEC_PARSE_GREEDY, JMCODEC_PARSE_BEST}) {
        for (int variant : {JMCODEC_VARIANT_JM, JMCODEC_VARIANT_DS}) {
            SCOPED_TRACE(testing::Message() << "parse " << parse << ", variant " << variant);
            const std::vector<uint8_t> expected =
                EncodeWhole(static_cast<CodecVariant>(variant), parse == JMCODEC_PARSE_BEST, source);
            jmcodec_encoder* encoder = jmcodec_encoder_create(variant, parse);
            ASSERT_NE(encoder, nullptr);
            std::vector<uint8_t> stream;
            uint8_t room[3000];
            jmcodec_in_buffer in{source.data(), 0, 0};
            for (size_t step = 0; ; ++step) {
                in.size = std::min(source.size(), in.size + (step % 3 == 0 ? 1 : 1 + step * 7919 % 300000));
                const int end = in.size == source.size();
                jmcodec_out_buffer out{room, 1 + step * 31 % sizeof room, 0};
                const int32_t waiting = jmcodec_encode_stream(encoder, &out, &in, end);
                ASSERT_GE(waiting, 0);
                stream.insert(stream.end(), room, room + out.pos);
                if (end && waiting == 0) break;
            }
            EXPECT_TRUE(stream == expected);

            // Closed: no more input, but a call without any is answered 0.
            const uint8_t more = 1;
            uint8_t byte;
            jmcodec_out_buffer out{&byte, 1, 0};
            jmcodec_in_buffer none{&more, 0, 0};
            EXPECT_EQ(jmcodec_encode_stream(encoder, &out, &none, 1), 0);
            EXPECT_EQ(out.pos, 0u);
            jmcodec_in_buffer one{&more, 1, 0};
            EXPECT_EQ(jmcodec_encode_stream(encoder, &out, &one, 1), JMCODEC_ERROR);
            EXPECT_EQ(jmcodec_encode_stream(encoder, &out, &none, 1), JMCODEC_ERROR) << "failed until reset";

            // Reset: the empty source, its header and one end marker, in
            // room of one byte at a time.
            jmcodec_encoder_reset(encoder);
            std::vector<uint8_t> empty;
            for (int32_t waiting = 1; waiting != 0;) {
                jmcodec_out_buffer step{&byte, 1, 0};
                waiting = jmcodec_encode_stream(encoder, &step, &none, 1);
                ASSERT_GE(waiting, 0);
                empty.insert(empty.end(), &byte, &byte + step.pos);
            }
            EXPECT_TRUE(empty == EncodeWhole(static_cast<CodecVariant>(variant), parse == JMCODEC_PARSE_BEST, {}));

            // Positions past their sizes are refused before anything moves.
            jmcodec_encoder_reset(encoder);
            jmcodec_in_buffer badIn{&more, 1, 2};
            EXPECT_EQ(jmcodec_encode_stream(encoder, &out, &badIn, 0), JMCODEC_ERROR);
            jmcodec_out_buffer badOut{&byte, 1, 2};
            EXPECT_EQ(jmcodec_encode_stream(encoder, &badOut, &one, 0), JMCODEC_ERROR);
            EXPECT_EQ(one.pos, 0u);
            jmcodec_encoder_free(encoder);
        }
    }
    EXPECT_EQ(jmcodec_encoder_create(2, JMCODEC_PARSE_GREEDY), nullptr);
    EXPECT_EQ(jmcodec_encoder_create(JMCODEC_VARIANT_JM, 2), nullptr);
    jmcodec_encoder_free(nullptr);
}

}  // namespace
