// Fuzz target: arbitrary data through JmEncode, DsEncode and
// EncodeToCapacity with capacities picked by the input.
//
// Input: four control bytes, then the source. For each variant the true
// stream is made first by EncodeToCapacity with room for the longest
// possible stream; it must be a conforming stream (reference_decoder.h),
// be the very bytes of the plain chain walk (EncodeToCapacityReference),
// decode back to the source byte for byte, and stop with exactly 512 k
// bytes at the k-th block end. EncodeBest's stream must be all that too
// (but its own bytes), and never longer. Then the capacity-limited calls
// must agree with the true stream:
//   JmEncode/DsEncode with capacity c (limit = min(source length, c)):
//     limit below 4                           -> -1, destination untouched
//     true length <= limit and < source length -> true length, the stream
//     otherwise                               -> -1, destination = first
//                                                limit bytes of the stream
//   EncodeToCapacity with capacity c: the true length when it fits c (and c
//   is at least 4), else -1.
// Every destination is its own allocation of exactly the bytes the encoder
// may write, and the source its own allocation of exactly its length.
// Each of those calls is made again through the parallel encoder (2 to 4
// threads, chunks of 1 to 4 blocks, picked by the input): the same result
// and the same destination bytes.
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/test_hooks.h"
#include "codec/encode_best.h"
#include "fuzz/check.h"
#include "fuzz/reference_decoder.h"
#include "parallel/parallel_encode.h"

namespace {

constexpr uint32_t MAX_SOURCE = 1u << 16;
constexpr uint8_t UNTOUCHED = 0x5A;

using fuzz_support::SameBytes;

// A capacity picked by two control bytes: near the true stream length, near
// the source length, small, arbitrary, or unbounded.
uint32_t PickCapacity(uint8_t mode, uint8_t delta, uint32_t sourceLength, uint32_t trueLength) {
    const int64_t d = static_cast<int8_t>(delta);
    int64_t c = 0;
    switch (mode % 5) {
        case 0: c = static_cast<int64_t>(trueLength) + d; break;
        case 1: c = static_cast<int64_t>(sourceLength) + d; break;
        case 2: c = delta; break;
        case 3: c = ((static_cast<uint32_t>(mode) << 8) | delta) >> 3; break;
        default: return 0xFFFFFFFFu;
    }
    return c < 0 ? 0 : static_cast<uint32_t>(c);
}

int32_t Decode(CodecVariant v, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t expected) {
    return v == CODEC_JM ? JmDecode(in, n, out, expected) : DsDecode(in, n, out, expected);
}

// Decoding a stream of `n` source bytes with the end of block k (chosen by
// `pick`) as expected size stops there with exactly the first 512 k bytes.
void CheckBlockStop(CodecVariant v, const uint8_t* stream, uint32_t length, const uint8_t* source, uint32_t n,
                    uint8_t pick) {
    if (n <= BLOCK_SIZE) return;
    const uint32_t k = 1 + pick % ((n - 1) / BLOCK_SIZE);
    const uint32_t cut = k * BLOCK_SIZE;
    std::unique_ptr<uint8_t[]> prefix(new uint8_t[cut]);
    FUZZ_CHECK(Decode(v, stream, length, prefix.get(), cut) == static_cast<int32_t>(cut));
    FUZZ_CHECK(SameBytes(prefix.get(), source, cut));
}

// The parallel encoder as `entry` with `capacity`, into a destination of
// `room` bytes filled like the one-thread call's: its result and bytes must
// be `expected` and `serial`'s.
void CheckParallel(ParallelEntry entry, CodecVariant v, const uint8_t* source, uint32_t n, uint32_t capacity,
                   uint32_t room, int32_t expected, const uint8_t* serial, uint8_t pick) {
    std::unique_ptr<uint8_t[]> dst(new uint8_t[room]);
    if (room != 0) std::memset(dst.get(), UNTOUCHED, room);
    const ParallelOptions options{2u + pick % 3u, 1u + (pick >> 2) % 4u};
    FUZZ_CHECK(ParallelEncode(entry, v, source, n, dst.get(), capacity, options) == expected);
    FUZZ_CHECK(SameBytes(dst.get(), serial, room));
}

void CheckVariant(CodecVariant v, const uint8_t* source, uint32_t n, const uint8_t control[4]) {
    // The true stream.
    const uint32_t bound = EncodeBound(n);
    FUZZ_CHECK(bound != 0);
    std::unique_ptr<uint8_t[]> full(new uint8_t[bound]);
    const int32_t trueResult = EncodeToCapacity(v, source, n, full.get(), bound);
    FUZZ_CHECK(trueResult >= 4 && static_cast<uint32_t>(trueResult) <= bound);
    const uint32_t trueLength = static_cast<uint32_t>(trueResult);
    FUZZ_CHECK(full[0] == (v == CODEC_JM ? 0x4A : 0x44) && full[1] == (v == CODEC_JM ? 0x4D : 0x53));
    FUZZ_CHECK(fuzz_support::IsConformingStream(v, full.get(), trueLength, n));

    // The plain chain walk writes the very same bytes.
    {
        std::unique_ptr<uint8_t[]> plain(new uint8_t[bound]);
        FUZZ_CHECK(EncodeToCapacityReference(v, source, n, plain.get(), bound) == trueResult);
        FUZZ_CHECK(SameBytes(plain.get(), full.get(), trueLength));
    }

    // It decodes back to the source, and only with its own variant.
    {
        std::unique_ptr<uint8_t[]> back(new uint8_t[n]);
        FUZZ_CHECK(Decode(v, full.get(), trueLength, back.get(), n) == static_cast<int32_t>(n));
        FUZZ_CHECK(SameBytes(back.get(), source, n));
        const CodecVariant other = v == CODEC_JM ? CODEC_DS : CODEC_JM;
        FUZZ_CHECK(Decode(other, full.get(), trueLength, back.get(), n) == -1);
    }
    // A block end inside the source is a place where decoding may stop.
    CheckBlockStop(v, full.get(), trueLength, source, n, control[1]);

    // The cheapest parse: conforming, never longer, restored, and limited
    // by its capacity like EncodeToCapacity.
    {
        std::unique_ptr<uint8_t[]> best(new uint8_t[bound]);
        const int32_t bestResult = EncodeBest(v, source, n, best.get(), bound);
        FUZZ_CHECK(bestResult >= 4 && bestResult <= trueResult);
        const uint32_t bestLength = static_cast<uint32_t>(bestResult);
        FUZZ_CHECK(fuzz_support::IsConformingStream(v, best.get(), bestLength, n));
        std::unique_ptr<uint8_t[]> back(new uint8_t[n]);
        FUZZ_CHECK(Decode(v, best.get(), bestLength, back.get(), n) == static_cast<int32_t>(n));
        FUZZ_CHECK(SameBytes(back.get(), source, n));
        CheckBlockStop(v, best.get(), bestLength, source, n, control[3]);

        const uint32_t capacity = PickCapacity(control[3], control[0], n, bestLength);
        const uint32_t room = capacity < bound ? capacity : bound;
        std::unique_ptr<uint8_t[]> dst(new uint8_t[room]);
        if (room != 0) std::memset(dst.get(), UNTOUCHED, room);
        const int32_t r = EncodeBest(v, source, n, dst.get(), capacity);
        CheckParallel(PARALLEL_ENCODE_BEST, v, source, n, capacity, room, r, dst.get(), control[2]);
        if (capacity < 4) {
            FUZZ_CHECK(r == -1);
            for (uint32_t i = 0; i < room; ++i) FUZZ_CHECK(dst[i] == UNTOUCHED);
        } else if (bestLength <= capacity) {
            FUZZ_CHECK(r == bestResult);
            FUZZ_CHECK(SameBytes(dst.get(), best.get(), bestLength));
        } else {
            FUZZ_CHECK(r == -1);
            FUZZ_CHECK(SameBytes(dst.get(), best.get(), capacity));
        }
    }

    // JmEncode / DsEncode with a chosen capacity.
    {
        const uint32_t capacity = PickCapacity(control[0], control[1], n, trueLength);
        const uint32_t limit = n < capacity ? n : capacity;
        std::unique_ptr<uint8_t[]> dst(new uint8_t[limit]);
        if (limit != 0) std::memset(dst.get(), UNTOUCHED, limit);
        const int32_t r = v == CODEC_JM ? JmEncode(source, n, dst.get(), capacity) : DsEncode(source, n, dst.get(), capacity);
        CheckParallel(PARALLEL_ENCODE_SHORTER, v, source, n, capacity, limit, r, dst.get(), control[3]);
        if (limit < 4) {
            FUZZ_CHECK(r == -1);
            for (uint32_t i = 0; i < limit; ++i) FUZZ_CHECK(dst[i] == UNTOUCHED);
        } else if (trueLength <= limit && trueLength < n) {
            FUZZ_CHECK(r == static_cast<int32_t>(trueLength));
            FUZZ_CHECK(SameBytes(dst.get(), full.get(), trueLength));
        } else {
            FUZZ_CHECK(r == -1);
            const uint32_t written = trueLength < limit ? trueLength : limit;
            FUZZ_CHECK(SameBytes(dst.get(), full.get(), written));
        }
    }

    // EncodeToCapacity with a chosen capacity.
    {
        const uint32_t capacity = PickCapacity(control[2], control[3], n, trueLength);
        const uint32_t room = capacity < bound ? capacity : bound;
        std::unique_ptr<uint8_t[]> dst(new uint8_t[room]);
        if (room != 0) std::memset(dst.get(), UNTOUCHED, room);
        const int32_t r = EncodeToCapacity(v, source, n, dst.get(), capacity);
        CheckParallel(PARALLEL_ENCODE_TO_CAPACITY, v, source, n, capacity, room, r, dst.get(), control[0]);
        if (capacity >= 4 && trueLength <= capacity) {
            FUZZ_CHECK(r == trueResult);
            FUZZ_CHECK(SameBytes(dst.get(), full.get(), trueLength));
        } else {
            FUZZ_CHECK(r == -1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size - 4 > MAX_SOURCE) return 0;
    uint8_t control[4];
    std::memcpy(control, data, 4);
    const uint32_t n = static_cast<uint32_t>(size - 4);
    std::unique_ptr<uint8_t[]> source(new uint8_t[n]);
    if (n != 0) std::memcpy(source.get(), data + 4, n);

    CheckVariant(CODEC_JM, source.get(), n, control);
    const uint8_t swapped[4] = {control[2], control[3], control[0], control[1]};
    CheckVariant(CODEC_DS, source.get(), n, swapped);

    // The encoders read the source and never write it.
    FUZZ_CHECK(SameBytes(source.get(), data + 4, n));
    return 0;
}
