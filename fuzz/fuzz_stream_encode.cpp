// Fuzz target: the streaming encoder with the source and the room for the
// stream cut at places picked by the input.
//
// Input: four control bytes, then the source. Byte 0 picks the variant
// (bit 0), the parse (bit 1: the best one) and the encoder (bit 2: the
// parallel one, on 2 to 4 threads by the bits above); byte 1 the chunk size (1 to
// 16 blocks); bytes 2 and 3 seed the cuts: every call is given a piece of
// the source of 0 to 1100 bytes (0 and 1 often) and room of 0 to 1100
// bytes. The stream must be the one-call encoder's bytes (EncodeToCapacity
// or EncodeBest with room for any stream), and the reference decoder must
// restore the source from it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "codec/encode_stream.h"
#include "fuzz/check.h"
#include "fuzz/reference_decoder.h"
#include "parallel/parallel_stream.h"

namespace {

constexpr uint32_t MAX_SOURCE = 1u << 15;

// The next piece size from the cut seed: often 0 or 1, else up to 1100.
size_t NextCut(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 12;
    switch (r % 4) {
        case 0: return 0;
        case 1: return 1;
        default: return (r >> 2) % 1101;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size - 4 > MAX_SOURCE) return 0;
    const CodecVariant variant = (data[0] & 1) != 0 ? CODEC_DS : CODEC_JM;
    const bool best = (data[0] & 2) != 0;
    const uint32_t chunkBlocks = 1 + data[1] % 16;
    uint32_t cuts = data[2] | (static_cast<uint32_t>(data[3]) << 8);
    const uint32_t n = static_cast<uint32_t>(size - 4);
    // The source in an allocation of its own size, so a read past it shows.
    std::unique_ptr<uint8_t[]> source(new uint8_t[n + (n == 0)]);
    if (n != 0) std::memcpy(source.get(), data + 4, n);

    const uint32_t bound = EncodeBound(n);
    std::unique_ptr<uint8_t[]> expected(new uint8_t[bound]);
    const int32_t length = best ? EncodeBest(variant, source.get(), n, expected.get(), bound)
                                : EncodeToCapacity(variant, source.get(), n, expected.get(), bound);
    FUZZ_CHECK(length >= 5);

    const bool parallel = (data[0] & 4) != 0;
    StreamEncoder e;
    ParallelStreamEncoder* p = nullptr;
    if (parallel) {
        p = CreateParallelStreamEncoder(variant, best, 2 + (data[0] >> 3) % 3, chunkBlocks);
        FUZZ_CHECK(p != nullptr);
    } else {
        FUZZ_CHECK(StartStreamEncoder(e, variant, best, chunkBlocks));
    }
    std::vector<uint8_t> stream;
    size_t taken = 0;
    for (uint32_t calls = 0;; ++calls) {
        FUZZ_CHECK(calls < 4 * (n + 1) + 100000);
        const size_t piece = NextCut(cuts);
        const size_t end = n - taken < piece ? n : taken + piece;
        const bool last = end == n;
        // Room of exactly the size given, so a write past it shows.
        const size_t room = NextCut(cuts);
        std::unique_ptr<uint8_t[]> out(new uint8_t[room + (room == 0)]);
        size_t written = 0;
        const int64_t waiting =
            parallel ? ParallelStreamEncode(p, source.get(), end, &taken, out.get(), room, &written, last)
                     : StreamEncode(e, source.get(), end, &taken, out.get(), room, &written, last);
        FUZZ_CHECK(waiting >= 0);
        FUZZ_CHECK(written <= room);
        FUZZ_CHECK(waiting == 0 ? taken == end : written == room);
        stream.insert(stream.end(), out.get(), out.get() + written);
        if (last && waiting == 0) break;
    }
    if (parallel) {
        FreeParallelStreamEncoder(p);
    } else {
        EndStreamEncoder(e);
    }
    FUZZ_CHECK(stream.size() == static_cast<size_t>(length));
    FUZZ_CHECK(fuzz_support::SameBytes(stream.data(), expected.get(), stream.size()));

    std::vector<uint8_t> produced;
    FUZZ_CHECK(fuzz_support::ReferenceDecode(variant, stream.data(), static_cast<uint32_t>(stream.size()), n, produced) == n);
    FUZZ_CHECK(fuzz_support::SameBytes(produced.data(), source.get(), n));
    return 0;
}
