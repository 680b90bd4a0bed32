// Fuzz target: the resumable decoder and the public streaming decoder on
// arbitrary streams, the input and the output cut at places picked by the
// input.
//
// Input: five control bytes, then the stream. Bytes 0 and 1 give the
// expected size (little-endian, up to 64 KiB); byte 2 the resumable
// decoder's output room behind the window (bits 0-2, from 1 byte to 64 KiB),
// whether its caller drops the buffer down to the window early (bit 3), and
// the largest input piece (bits 4-6, from 1 byte to the whole stream);
// bytes 3 and 4 seed the cuts. Each stream is decoded as it stands with the
// JM decoders, and with each variant's letters put in front of its body.
//
// Both decoders, with the expected size and without one, must give the
// one-call decoder's result and bytes (JmDecode/DsDecode, held to the
// reference decoder) or MeasureStream's count and the reference decoder's
// bytes, and keep their promises on the way (fuzz/piece_decode.h).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decode.h"
#include "codec/decode_resume.h"
#include "fuzz/check.h"
#include "fuzz/piece_decode.h"
#include "fuzz/reference_decoder.h"
#include "include/jmcodec.h"

namespace {

constexpr size_t ROOMS[8] = {1, 2, 3, 16, 545, 546, 4096, 65536};
constexpr size_t PIECES[8] = {1, 2, 5, 17, 64, 300, 4096, SIZE_MAX};

// The cut generator: piece sizes of 1..max (0 allowed where `zero`), 0 and
// 1 often.
struct Cutter {
    uint32_t state;
    size_t Next(size_t max, bool zero) {
        state = state * 1103515245u + 12345u;
        const uint32_t r = state >> 8;
        size_t n;
        switch (r % 4) {
            case 0: n = 0; break;
            case 1: n = 1; break;
            default: n = max == SIZE_MAX ? SIZE_MAX : (r >> 2) % (max + 1); break;
        }
        if (n == 0 && !zero) n = 1;
        return n;
    }
};

struct Control {
    uint32_t expected;
    size_t room;
    bool dropEarly;
    size_t pieceMax;
    uint32_t seed;
};

void CheckOne(CodecVariant v, const uint8_t* stream, size_t n, const Control& c) {
    const uint32_t length = static_cast<uint32_t>(n);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n + (n == 0)]);
    if (n != 0) std::memcpy(copy.get(), stream, n);

    // The one-call decoder, held to the reference decoder.
    std::unique_ptr<uint8_t[]> once(new uint8_t[c.expected + (c.expected == 0)]);
    const int32_t r = v == CODEC_JM ? JmDecode(copy.get(), length, once.get(), c.expected)
                                    : DsDecode(copy.get(), length, once.get(), c.expected);
    std::vector<uint8_t> reference;
    FUZZ_CHECK(fuzz_support::ReferenceDecode(v, copy.get(), length, c.expected, reference) == r);
    const std::vector<uint8_t> stored(once.get(), once.get() + (r < 0 ? 0 : (static_cast<uint32_t>(r) < c.expected
                                                                                  ? static_cast<uint32_t>(r)
                                                                                  : c.expected)));
    if (r >= 0) FUZZ_CHECK(fuzz_support::SameBytes(stored.data(), reference.data(), stored.size()));

    const int32_t measured = MeasureStream(v, copy.get(), length);
    std::vector<uint8_t> all;
    if (measured >= 0) {
        FUZZ_CHECK(fuzz_support::ReferenceDecode(v, copy.get(), length, static_cast<uint32_t>(measured), all) ==
                   measured);
        all.resize(static_cast<size_t>(measured));
    }

    for (const uint64_t expected : {static_cast<uint64_t>(c.expected), RESUME_NO_EXPECTED_SIZE}) {
        const bool sized = expected != RESUME_NO_EXPECTED_SIZE;
        const int64_t wantResult = sized ? r : measured;
        const std::vector<uint8_t>& wantBytes = sized ? stored : all;

        Cutter cuts{c.seed};
        const fuzz_support::PieceResult p = fuzz_support::DecodeInPieces(
            v, copy.get(), n, expected, MAX_MATCH_OFFSET + c.room, [&] { return cuts.Next(c.pieceMax, false); },
            [&] { return c.dropEarly && cuts.Next(1, true) == 0; });
        FUZZ_CHECK(!p.broken);
        FUZZ_CHECK(p.result == wantResult);
        if (wantResult >= 0) FUZZ_CHECK(p.bytes == wantBytes);

        Cutter pieces{c.seed ^ 0x5A5Au};
        const fuzz_support::PieceResult s = fuzz_support::DecodeStreamInPieces(
            v, copy.get(), n, expected, [&] { return pieces.Next(c.pieceMax, true); },
            [&] { return pieces.Next(c.room, true); });
        FUZZ_CHECK(!s.broken);
        FUZZ_CHECK(s.result == wantResult);
        if (wantResult >= 0) FUZZ_CHECK(s.bytes == wantBytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 0x10000) return 0;
    Control c;
    c.expected = data[0] | (static_cast<uint32_t>(data[1]) << 8);
    c.room = ROOMS[data[2] & 7];
    c.dropEarly = (data[2] & 8) != 0;
    c.pieceMax = PIECES[(data[2] >> 4) & 7];
    c.seed = data[3] | (static_cast<uint32_t>(data[4]) << 8);
    const uint8_t* stream = data + 5;
    const size_t n = size - 5;

    CheckOne(CODEC_JM, stream, n, c);
    if (n >= 4) {
        std::vector<uint8_t> patched(stream, stream + n);
        for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
            patched[0] = STREAM_HEADERS[v][0];
            patched[1] = STREAM_HEADERS[v][1];
            CheckOne(v, patched.data(), n, c);
        }
    }
    return 0;
}
