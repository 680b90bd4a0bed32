// The public streaming decoder against the one-call decoders and
// MeasureStream: the same count and bytes for whole, damaged and
// hand-built streams however the stream and the room for its bytes are cut
// (pieces and buffers of 0 and 1 bytes included); what a stop leaves of the
// input; the handle's rules (errors, reset, NULL).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codec/decode.h"
#include "codec/encode.h"
#include "fuzz/piece_decode.h"
#include "include/jmcodec.h"
#include "stream_builder.h"
#include "test_data.h"

namespace {

using namespace testing_support;
using fuzz_support::DecodeStreamInPieces;
using fuzz_support::PieceResult;

// How pieces and rooms are drawn: fixed sizes, or random ones up to a
// bound with 0 and 1 often.
struct Plan {
    const char* name;
    size_t piece;  // 0: random up to pieceMax
    size_t room;   // 0: random up to roomMax
    size_t pieceMax;
    size_t roomMax;
};

// EncodedStreamsEveryCut picks entries 4 and 6 by index for its large sources, so a new plan
// belongs at the end. SIZE_MAX as a piece offers the whole remaining stream at once.
const Plan PLANS[] = {
    {"1-byte pieces, 1-byte rooms", 1, 1, 0, 0},
    {"1-byte pieces, large rooms", 1, 1 << 20, 0, 0},
    {"whole stream, 1-byte rooms", SIZE_MAX, 1, 0, 0},
    {"whole stream, 7-byte rooms", SIZE_MAX, 7, 0, 0},
    {"whole stream, room for all", SIZE_MAX, 1 << 22, 0, 0},
    {"random pieces and rooms to 20", 0, 0, 20, 20},
    {"random pieces to 3000, rooms to 70000", 0, 0, 3000, 70000},
};

PieceResult DecodePlan(CodecVariant v, const std::vector<uint8_t>& stream, uint64_t expected, const Plan& plan,
                uint32_t seed) {
    // Both callbacks below draw from this one generator, so piece and room sizes come from a
    // single sequence. The same seed repeats the same cuts, which makes a failing plan
    // reproducible.
    std::mt19937 rng(seed);
    auto draw = [&](size_t fixed, size_t max) -> size_t {
        if (fixed != 0) return fixed;
        // Half the draws are forced to 0 or 1; the rest are spread over 0 to max, both included.
        // With max 20 the last branch gives rng() % 21.
        switch (rng() % 4) {
            case 0: return 0;
            case 1: return 1;
            default: return rng() % (max + 1);
        }
    };
    return DecodeStreamInPieces(
        v, stream.data(), stream.size(), expected, [&] { return draw(plan.piece, plan.pieceMax); },
        [&] { return draw(plan.room, plan.roomMax); });
}

// Holds one stream, every plan, to the one-call decoder with `expected`
// and to MeasureStream without an expected size.
void CheckEveryPlan(CodecVariant v, const std::vector<uint8_t>& stream, uint32_t expected) {
    auto decode = v == CODEC_JM ? JmDecode : DsDecode;
    // At least one byte, so data() is a real pointer even when the expected size is 0.
    std::vector<uint8_t> once(std::max<uint32_t>(expected, 1));
    const int32_t r = decode(stream.data(), static_cast<uint32_t>(stream.size()), once.data(), expected);
    // A refusal leaves nothing to compare. Otherwise the vector is cut to what was decoded, and
    // the min keeps resize from growing it with zeros that no decoder wrote.
    once.resize(r < 0 ? 0 : std::min<size_t>(static_cast<size_t>(r), expected));
    const int32_t measured = MeasureStream(v, stream.data(), static_cast<uint32_t>(stream.size()));
    std::vector<uint8_t> all(measured > 0 ? static_cast<size_t>(measured) : 1);
    // The measured size must be exactly the room the one-call decoder needs and fills. That makes
    // `all` the reference for the runs without an expected size below; a measured size of 0
    // shrinks it to empty.
    if (measured >= 0) {
        ASSERT_EQ(decode(stream.data(), static_cast<uint32_t>(stream.size()), all.data(),
                         static_cast<uint32_t>(measured)),
                  measured);
        all.resize(static_cast<size_t>(measured));
    }
    for (const Plan& plan : PLANS) {
        SCOPED_TRACE(plan.name);
        // The two runs of a plan use different seeds, expected + 1 and expected + 2, so the random
        // plans cut the same stream in two ways.
        const PieceResult p = DecodePlan(v, stream, expected, plan, expected + 1);
        EXPECT_FALSE(p.broken);
        EXPECT_EQ(p.result, r);
        // After an error only the result has to agree; bytes already handed out before the damage
        // was met are not compared.
        if (r >= 0) {
            EXPECT_TRUE(p.bytes == once) << "bytes differ";
        }
        const PieceResult m = DecodePlan(v, stream, JMCODEC_SIZE_UNKNOWN, plan, expected + 2);
        EXPECT_FALSE(m.broken);
        EXPECT_EQ(m.result, measured);
        if (measured >= 0) {
            EXPECT_TRUE(m.bytes == all) << "bytes differ without an expected size";
        }
    }
}

TEST(StreamDecode, EncodedStreamsEveryCut) {
    struct Source {
        Kind kind;
        size_t size;
    };
    const Source sources[] = {{Kind::TEXT, 0},      {Kind::RANDOM, 1},      {Kind::RUNS, 512},
                              {Kind::TEXT, 4415},   {Kind::PATCHWORK, 9000}, {Kind::RUNS, 150000},
                              {Kind::TEXT, 200000}, {Kind::RANDOM, 70000}};
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        for (const Source& s : sources) {
            SCOPED_TRACE(testing::Message() << (v == CODEC_JM ? "JM" : "DS") << " kind " << static_cast<int>(s.kind)
                                            << " size " << s.size);
            const std::vector<uint8_t> src = Make(s.kind, s.size, 3);
            const std::vector<uint8_t> stream = EncodeWhole(v, false, src);
            // Here the output is held to the source itself and not to the one-call decoder. Entry
            // 4 takes the stream in one piece with room for 4 MiB, entry 6 in random cuts.
            if (s.size > 10000) {
                // One byte a call would take long: the random plans only.
                for (const Plan& plan : {PLANS[4], PLANS[6]}) {
                    const PieceResult p = DecodePlan(v, stream, src.size(), plan, 9);
                    EXPECT_FALSE(p.broken);
                    EXPECT_EQ(p.result, static_cast<int64_t>(src.size()));
                    EXPECT_TRUE(p.bytes == src);
                }
                continue;
            }
            CheckEveryPlan(v, stream, static_cast<uint32_t>(src.size()));
            // Half the true size: the stream holds more than the caller announces, for example
            // 9000 bytes against 4500. Whatever the one-call decoder answers then, the streaming
            // one must answer too.
            CheckEveryPlan(v, stream, static_cast<uint32_t>(src.size() / 2));
        }
    }
}

TEST(StreamDecode, DamagedAndHandBuiltStreams) {
    std::mt19937 rng(5);
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        const std::vector<uint8_t> src = Make(Kind::TEXT, 1200, 6);
        const std::vector<uint8_t> stream = EncodeWhole(v, false, src);
        std::vector<std::vector<uint8_t>> cases;
        // The step grows with the cut: every length from 0 to 16, then 18, 20 and so on in steps
        // of about a sixteenth. Cuts are dense at the start of the stream, and the whole stream is
        // not among them.
        for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 16) {
            cases.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        }
        // Each copy differs from the good stream in exactly one bit. The fixed seed of `rng` keeps
        // the same thirty-odd draws from run to run.
        for (int i = 0; i < 30; ++i) {
            std::vector<uint8_t> s = stream;
            s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            cases.push_back(s);
        }
        std::vector<uint8_t> padded = stream;
        padded.push_back(0);
        cases.push_back(padded);
        // The hand-built streams state no expected result of their own; CheckEveryPlan takes it
        // from the one-call decoder.
        cases.push_back(BuildStream(v, {Lit('x'), Ref(0, 4), End()}));
        cases.push_back(BuildStream(v, {Lit('x'), Ref(2, 4), End()}));
        cases.push_back(BuildStream(v, {End(), End()}));
        // Built for the variant that `v` is not, so the decoder meets a stream of the wrong kind.
        cases.push_back(BuildStream(v == CODEC_JM ? CODEC_DS : CODEC_JM, {Lit('x'), End()}));
        for (const std::vector<uint8_t>& s : cases) {
            SCOPED_TRACE(testing::Message() << (v == CODEC_JM ? "JM" : "DS") << ", stream of " << s.size());
            // Every case is announced as 1200 bytes, including the hand-built ones that hold far
            // fewer.
            CheckEveryPlan(v, s, static_cast<uint32_t>(src.size()));
            // An ASSERT inside CheckEveryPlan leaves only that helper, so the loop has to stop
            // itself. Without this, one fault would be reported again for each remaining case.
            if (HasFailure()) return;
        }
    }
}

TEST(StreamDecode, StopLeavesWhatFollowsTheStream) {
    // Two streams back to back: the first decoder stops at its stream's
    // last byte, and the second decodes from there.
    for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
        const std::vector<uint8_t> a = Make(Kind::TEXT, 3000, 1), b = Make(Kind::RUNS, 2000, 2);
        const std::vector<uint8_t> sa = EncodeWhole(v, false, a), sb = EncodeWhole(v, false, b);
        std::vector<uint8_t> both = sa;
        both.insert(both.end(), sb.begin(), sb.end());
        jmcodec_decoder* d = jmcodec_decoder_create(v, a.size());
        ASSERT_NE(d, nullptr);
        // More room than either source needs (3000 and 2000 bytes), so a stop can only come from
        // the end of a stream and not from a full buffer.
        std::vector<uint8_t> out(8000);
        jmcodec_in_buffer in{both.data(), both.size(), 0};
        jmcodec_out_buffer o{out.data(), out.size(), 0};
        EXPECT_EQ(jmcodec_decode_stream(d, &o, &in, 1), JMCODEC_DECODE_DONE);
        EXPECT_EQ(in.pos, sa.size());
        EXPECT_EQ(o.pos, a.size());
        EXPECT_EQ(jmcodec_decoder_produced(d), a.size());
        EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
        // Done stays done and moves nothing.
        const size_t at = in.pos;
        EXPECT_EQ(jmcodec_decode_stream(d, &o, &in, 1), JMCODEC_DECODE_DONE);
        EXPECT_EQ(in.pos, at);

        // Reset touches the handle only. `in` still points at the first byte of the second stream,
        // which is what lets decoding go on from there, this time without a known size.
        jmcodec_decoder_reset(d, JMCODEC_SIZE_UNKNOWN);
        // The second output overwrites the first, which has already been compared.
        o.pos = 0;
        EXPECT_EQ(jmcodec_decode_stream(d, &o, &in, 1), JMCODEC_DECODE_DONE);
        EXPECT_EQ(in.pos, both.size());
        // The count starts again at reset: 2000 here, not 5000 for both streams.
        EXPECT_EQ(jmcodec_decoder_produced(d), b.size());
        EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin()));
        jmcodec_decoder_free(d);
    }
}

TEST(StreamDecode, HandleRules) {
    const std::vector<uint8_t> src = Make(Kind::TEXT, 100, 1);
    const std::vector<uint8_t> stream = EncodeWhole(CODEC_JM, false, src);
    std::vector<uint8_t> out(200);

    // Only the two variant values are accepted; numbers just outside them on either side give no
    // handle.
    EXPECT_EQ(jmcodec_decoder_create(2, 10), nullptr);
    EXPECT_EQ(jmcodec_decoder_create(-1, 10), nullptr);
    jmcodec_decoder_free(nullptr);
    jmcodec_decoder_reset(nullptr, 0);
    EXPECT_EQ(jmcodec_decoder_produced(nullptr), 0u);
    jmcodec_in_buffer in{stream.data(), stream.size(), 0};
    jmcodec_out_buffer o{out.data(), out.size(), 0};
    EXPECT_EQ(jmcodec_decode_stream(nullptr, &o, &in, 1), JMCODEC_ERROR);

    jmcodec_decoder* d = jmcodec_decoder_create(JMCODEC_VARIANT_JM, src.size());
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* name;
        size_t inPos;
        size_t outPos;
        bool nullIn;
    };
    const Case cases[] = {
        {"input position past its size", stream.size() + 1, 0, false},
        {"output position past its size", 0, out.size() + 1, false},
        {"no input buffer", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh state, because the previous one left the decoder done.
        jmcodec_decoder_reset(d, src.size());
        in.pos = c.inPos;
        o.pos = c.outPos;
        EXPECT_EQ(jmcodec_decode_stream(d, &o, c.nullIn ? nullptr : &in, 0), JMCODEC_ERROR);
        // The failure stays until reset, then the stream decodes.
        in.pos = 0;
        o.pos = 0;
        // The positions are valid again, so this error can only come from the remembered failure.
        // It must also leave both positions at 0: the decode after the reset below reuses them and
        // has to take the stream from its first byte.
        EXPECT_EQ(jmcodec_decode_stream(d, &o, &in, 1), JMCODEC_ERROR);
        jmcodec_decoder_reset(d, src.size());
        EXPECT_EQ(jmcodec_decode_stream(d, &o, &in, 1), JMCODEC_DECODE_DONE);
        EXPECT_EQ(o.pos, src.size());
    }

    // A stream of the other variant; the header cut after one byte.
    jmcodec_decoder_reset(d, src.size());
    const std::vector<uint8_t> ds = EncodeWhole(CODEC_DS, false, src);
    in = {ds.data(), ds.size(), 0};
    o.pos = 0;
    EXPECT_EQ(jmcodec_decode_stream(d, &o, &in, 1), JMCODEC_ERROR);
    jmcodec_decoder_reset(d, src.size());
    in = {stream.data(), 1, 0};
    // The last argument 0 says more input may follow, so a partial header is no error. The single
    // byte is taken and kept by the decoder, which is why the next call, with nothing left to read
    // and the input declared ended, fails.
    EXPECT_EQ(jmcodec_decode_stream(d, &o, &in, 0), JMCODEC_DECODE_NEEDS_INPUT);
    EXPECT_EQ(in.pos, 1u);
    EXPECT_EQ(jmcodec_decode_stream(d, &o, &in, 1), JMCODEC_ERROR) << "the stream ends inside its header";
    jmcodec_decoder_free(d);
}

}  // namespace
