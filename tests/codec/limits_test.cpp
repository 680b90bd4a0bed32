// The one-call entries' limits, through the public C interface: a source of
// 2^31 bytes or more is refused with the destination untouched (its stream
// would not decode), one byte less is taken; an input and output that share
// a byte are refused before anything is written, and buffers that only
// touch work as apart; the same for the streaming encoder and decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "include/jmcodec.h"
#include "test_data.h"

namespace {

using EncodeFn = int32_t (*)(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity);

struct Encoder {
    const char* name;
    EncodeFn encode;
    int variant;
    // Writes no more than the source's length (jm_encode, ds_encode).
    bool shorter;
};

const Encoder ENCODERS[] = {
    {"jm_encode", jmcodec_jm_encode, JMCODEC_VARIANT_JM, true},
    {"ds_encode", jmcodec_ds_encode, JMCODEC_VARIANT_DS, true},
    {"encode_to_capacity JM",
     [](const uint8_t* s, uint32_t n, uint8_t* d, uint32_t c) {
         return jmcodec_encode_to_capacity(JMCODEC_VARIANT_JM, s, n, d, c);
     },
     JMCODEC_VARIANT_JM, false},
    {"encode_to_capacity DS",
     [](const uint8_t* s, uint32_t n, uint8_t* d, uint32_t c) {
         return jmcodec_encode_to_capacity(JMCODEC_VARIANT_DS, s, n, d, c);
     },
     JMCODEC_VARIANT_DS, false},
    {"encode_best JM",
     [](const uint8_t* s, uint32_t n, uint8_t* d, uint32_t c) {
         return jmcodec_encode_best(JMCODEC_VARIANT_JM, s, n, d, c);
     },
     JMCODEC_VARIANT_JM, false},
    {"encode_best DS",
     [](const uint8_t* s, uint32_t n, uint8_t* d, uint32_t c) {
         return jmcodec_encode_best(JMCODEC_VARIANT_DS, s, n, d, c);
     },
     JMCODEC_VARIANT_DS, false},
};

constexpr uint8_t GUARD = 0xA7;
const uint8_t HEADERS[2][4] = {{'J', 'M', 0, 1}, {'D', 'S', 0, 1}};

TEST(Limits, SourcesOf2GiBOrMoreAreRefused) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "no room for a 2 GiB source";
    // Zeros from calloc: pages no one writes cost no memory, and with room
    // for the header alone an encoder that takes the source stops within
    // its first block.
    const size_t size = size_t{1} << 31;
    uint8_t* zeros = static_cast<uint8_t*>(std::calloc(size, 1));
    if (zeros == nullptr) GTEST_SKIP() << "no 2 GiB of address space";
    for (const Encoder& e : ENCODERS) {
        SCOPED_TRACE(e.name);
        uint8_t dst[16];
        std::memset(dst, GUARD, sizeof dst);
        EXPECT_EQ(e.encode(zeros, JMCODEC_MAX_SOURCE_LENGTH + 1, dst, sizeof dst), JMCODEC_ERROR);
        for (uint8_t b : dst) ASSERT_EQ(b, GUARD) << "written though refused";
        // One byte less is taken: the header is written, then the limit of
        // 4 bytes is reached.
        EXPECT_EQ(e.encode(zeros, JMCODEC_MAX_SOURCE_LENGTH, dst, 4), JMCODEC_ERROR);
        EXPECT_EQ(std::memcmp(dst, HEADERS[e.variant], 4), 0);
    }
    std::free(zeros);
}

TEST(Limits, OverlappingBuffersAreRefusedAndTouchingOnesWork) {
    const std::vector<uint8_t> source = testing_support::Make(testing_support::Kind::TEXT, 3000, 5);
    const uint32_t n = static_cast<uint32_t>(source.size());
    const uint32_t capacity = jmcodec_encode_bound(n);
    // One arena: the source at `at`, the output at `at + shift`.
    const size_t at = capacity + 64;
    std::vector<uint8_t> arena(2 * at + n);
    // Output start relative to the input's: in place, sharing the input's
    // last byte, ending on its first byte; touching it after and before.
    struct Shift {
        long long shift;
        bool overlaps;
    };
    for (const Encoder& e : ENCODERS) {
        // The bytes the encoder may write.
        const long long limit = e.shorter ? n : capacity;
        const Shift encoderShifts[] = {{0, true}, {n - 1, true}, {-limit + 1, true}, {n, false}, {-limit, false}};
        std::vector<uint8_t> apart(capacity);
        const int32_t expected = e.encode(source.data(), n, apart.data(), capacity);
        ASSERT_GT(expected, 0) << e.name;
        for (const Shift& s : encoderShifts) {
            SCOPED_TRACE(testing::Message() << e.name << ", output at " << s.shift);
            std::memset(arena.data(), GUARD, arena.size());
            std::memcpy(arena.data() + at, source.data(), n);
            const std::vector<uint8_t> before = arena;
            uint8_t* dst = arena.data() + at + s.shift;
            const int32_t got = e.encode(arena.data() + at, n, dst, capacity);
            if (s.overlaps) {
                EXPECT_EQ(got, JMCODEC_ERROR);
                EXPECT_TRUE(arena == before) << "written though refused";
            } else {
                ASSERT_EQ(got, expected);
                EXPECT_EQ(std::memcmp(dst, apart.data(), static_cast<size_t>(got)), 0);
            }
        }

        // The decoder of the variant, on the stream in the arena.
        const auto decode = e.variant == JMCODEC_VARIANT_JM ? jmcodec_jm_decode : jmcodec_ds_decode;
        const uint32_t length = static_cast<uint32_t>(expected);
        const Shift decoderShifts[] = {
            {0, true}, {length - 1, true}, {-static_cast<long long>(n) + 1, true}, {length, false},
            {-static_cast<long long>(n), false}};
        for (const Shift& s : decoderShifts) {
            SCOPED_TRACE(testing::Message() << e.name << ", decoded at " << s.shift);
            std::memset(arena.data(), GUARD, arena.size());
            std::memcpy(arena.data() + at, apart.data(), length);
            const std::vector<uint8_t> before = arena;
            uint8_t* out = arena.data() + at + s.shift;
            const int32_t got = decode(arena.data() + at, length, out, n);
            if (s.overlaps) {
                EXPECT_EQ(got, JMCODEC_ERROR);
                EXPECT_TRUE(arena == before) << "written though refused";
            } else {
                ASSERT_EQ(got, static_cast<int32_t>(n));
                EXPECT_EQ(std::memcmp(out, source.data(), n), 0);
            }
        }
    }
}

// The streaming encoder and decoder: a free part of `out` that overlaps
// the unread part of `in` fails the call before anything is written; the
// same buffers one after the other work.
TEST(Limits, StreamingCallsRefuseOverlappingBuffers) {
    const std::vector<uint8_t> source = testing_support::Make(testing_support::Kind::TEXT, 2000, 6);
    const size_t n = source.size();
    std::vector<uint8_t> stream(jmcodec_encode_bound(static_cast<uint32_t>(n)));
    const int32_t length =
        jmcodec_encode_to_capacity(JMCODEC_VARIANT_JM, source.data(), static_cast<uint32_t>(n), stream.data(),
                                   static_cast<uint32_t>(stream.size()));
    ASSERT_GT(length, 0);
    const size_t room = stream.size() + n;
    for (bool apart : {false, true}) {
        SCOPED_TRACE(apart ? "apart" : "overlapping");
        // Encoder: the source at 0, the output from its last byte on, or
        // right behind it.
        std::vector<uint8_t> arena(n + room, GUARD);
        std::memcpy(arena.data(), source.data(), n);
        std::vector<uint8_t> before = arena;
        jmcodec_encoder* encoder = jmcodec_encoder_create(JMCODEC_VARIANT_JM, JMCODEC_PARSE_GREEDY);
        ASSERT_NE(encoder, nullptr);
        jmcodec_in_buffer in{arena.data(), n, 0};
        jmcodec_out_buffer out{arena.data() + (apart ? n : n - 1), room, 0};
        const int32_t encoded = jmcodec_encode_stream(encoder, &out, &in, 1);
        jmcodec_encoder_free(encoder);
        if (apart) {
            ASSERT_EQ(encoded, 0);
            ASSERT_EQ(out.pos, static_cast<size_t>(length));
            EXPECT_EQ(std::memcmp(out.dst, stream.data(), out.pos), 0);
        } else {
            EXPECT_EQ(encoded, JMCODEC_ERROR);
            EXPECT_TRUE(arena == before) << "written though refused";
        }

        // Decoder: the stream at 0, the output ending on its first byte, or
        // right before it.
        std::vector<uint8_t> decodeArena(n + static_cast<size_t>(length), GUARD);
        uint8_t* streamAt = decodeArena.data() + n;
        std::memcpy(streamAt, stream.data(), static_cast<size_t>(length));
        before = decodeArena;
        jmcodec_decoder* decoder = jmcodec_decoder_create(JMCODEC_VARIANT_JM, n);
        ASSERT_NE(decoder, nullptr);
        jmcodec_in_buffer din{streamAt, static_cast<size_t>(length), 0};
        jmcodec_out_buffer dout{decodeArena.data() + (apart ? 0 : 1), n, 0};
        const int32_t decoded = jmcodec_decode_stream(decoder, &dout, &din, 1);
        jmcodec_decoder_free(decoder);
        if (apart) {
            ASSERT_EQ(decoded, JMCODEC_DECODE_DONE);
            EXPECT_EQ(std::memcmp(dout.dst, source.data(), n), 0);
        } else {
            EXPECT_EQ(decoded, JMCODEC_ERROR);
            EXPECT_TRUE(decodeArena == before) << "written though refused";
        }
    }
}

}  // namespace
