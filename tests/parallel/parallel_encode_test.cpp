// The parallel encoder against the one-thread entries: the same result and
// the same bytes in the destination (and nothing past its limit) for every
// entry, variant and test-data kind, at the sizes around block and chunk
// ends, with runs and repeats that reach back across chunk boundaries, and
// with capacities that end inside the last chunk. Small chunks keep it fast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "codec/bit_append.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "codec/test_hooks.h"
#include "parallel/parallel_encode.h"
#include "test_data.h"

namespace {

using testing_support::Kind;

constexpr uint8_t GUARD = 0xC3;

int32_t OneThread(ParallelEntry entry, CodecVariant v, const std::vector<uint8_t>& source, uint8_t* out,
                  uint32_t capacity) {
    const uint32_t n = static_cast<uint32_t>(source.size());
    switch (entry) {
        case PARALLEL_ENCODE_SHORTER:
            return v == CODEC_JM ? JmEncode(source.data(), n, out, capacity) : DsEncode(source.data(), n, out, capacity);
        case PARALLEL_ENCODE_TO_CAPACITY:
            return EncodeToCapacity(v, source.data(), n, out, capacity);
        case PARALLEL_ENCODE_BEST:
            return EncodeBest(v, source.data(), n, out, capacity);
    }
    return -2;
}

// Runs both with `capacity`, each into its own guarded buffer, and compares
// the results and the whole buffers.
void ExpectSame(ParallelEntry entry, CodecVariant v, const std::vector<uint8_t>& source, uint32_t capacity,
                ParallelOptions options) {
    std::vector<uint8_t> serial(capacity + 16, GUARD);
    std::vector<uint8_t> parallel(capacity + 16, GUARD);
    const int32_t expected = OneThread(entry, v, source, serial.data(), capacity);
    // The source in an allocation of its own size, so a read past it shows.
    const std::vector<uint8_t> exact(source);
    uint32_t calls = 0;
    uint32_t lastProgress = 0;
    auto progress = [](void* context, uint32_t done) {
        auto* seen = static_cast<std::pair<uint32_t*, uint32_t*>*>(context);
        EXPECT_GE(done, *seen->second);
        *seen->second = done;
        ++*seen->first;
    };
    std::pair<uint32_t*, uint32_t*> seen{&calls, &lastProgress};
    const int32_t got = ParallelEncode(entry, v, exact.data(), static_cast<uint32_t>(exact.size()), parallel.data(),
                                       capacity, options, progress, &seen);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(serial == parallel) << "destination bytes differ";
    EXPECT_LE(lastProgress, exact.size());
}

struct Source {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Runs of one byte whose lengths straddle what the best parse's run records
// must see across a chunk start, between noise.
std::vector<uint8_t> LongRuns() {
    std::vector<uint8_t> out;
    const uint32_t lengths[] = {5000, 9, 4930, 4940, 7, 600, 12000, 4935, 8, 513, 4414, 4415};
    uint32_t x = 99;
    for (uint32_t length : lengths) {
        out.insert(out.end(), length, static_cast<uint8_t>(length % 3 == 0 ? 0 : 'z'));
        for (int i = 0; i < 20; ++i) {
            x = x * 1103515245u + 12345;
            out.push_back(static_cast<uint8_t>(x >> 16));
        }
    }
    return out;
}

// A piece of noise repeated at distances up to the greatest offset: every
// match reaches back across the chunk boundaries of small chunks.
std::vector<uint8_t> FarRepeats() {
    std::vector<uint8_t> piece = testing_support::Make(Kind::RANDOM, 4414, 7);
    std::vector<uint8_t> out = piece;
    for (uint32_t cut : {4414u, 3000u, 1025u, 4000u, 511u}) {
        out.insert(out.end(), piece.end() - cut, piece.end());
        out.insert(out.end(), piece.begin(), piece.begin() + (4414 - cut));
    }
    return out;
}

TEST(ParallelEncode, SameResultAndBytesAsOneThread) {
    constexpr uint32_t CHUNK_BLOCKS = 2;
    constexpr uint32_t CHUNK = CHUNK_BLOCKS * 512;
    std::vector<Source> sources;
    for (uint32_t n : {0u, 1u, 511u, 512u, 513u, CHUNK - 1, CHUNK, CHUNK + 1, 5 * CHUNK + 300}) {
        sources.push_back({"patchwork " + std::to_string(n), testing_support::Make(Kind::PATCHWORK, n, n)});
    }
    const std::pair<const char*, Kind> kinds[] = {
        {"random", Kind::RANDOM},        {"text", Kind::TEXT},           {"runs", Kind::RUNS},
        {"short runs", Kind::SHORT_RUNS}, {"few symbols", Kind::FEW_SYMBOLS}, {"high bits", Kind::HIGH_BITS},
    };
    for (const auto& [name, kind] : kinds) sources.push_back({name, testing_support::Make(kind, 23 * CHUNK + 77, 3)});
    sources.push_back({"long runs", LongRuns()});
    sources.push_back({"far repeats", FarRepeats()});

    const ParallelEntry entries[] = {PARALLEL_ENCODE_SHORTER, PARALLEL_ENCODE_TO_CAPACITY, PARALLEL_ENCODE_BEST};
    for (const Source& source : sources) {
        const uint32_t n = static_cast<uint32_t>(source.bytes.size());
        for (ParallelEntry entry : entries) {
            for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
                // The true length: the stream's size with room for any.
                std::vector<uint8_t> full(EncodeBound(n));
                const int32_t length = entry == PARALLEL_ENCODE_BEST
                                           ? EncodeBest(v, source.bytes.data(), n, full.data(), EncodeBound(n))
                                           : EncodeToCapacity(v, source.bytes.data(), n, full.data(), EncodeBound(n));
                ASSERT_GE(length, 4);
                const uint32_t L = static_cast<uint32_t>(length);
                // Unbounded, exact, one byte short, well inside the last
                // chunk, near the source length, and too small for a header.
                const uint32_t capacities[] = {EncodeBound(n), L, L - 1, L > 40 ? L - 40 : 4, n, n + 1, 3};
                // Thread counts and chunk sizes taken in turn.
                const ParallelOptions options[] = {{3, CHUNK_BLOCKS}, {8, 1}, {0, 7}, {2, CHUNK_BLOCKS}};
                for (size_t i = 0; i < std::size(capacities); ++i) {
                    const uint32_t capacity = capacities[i];
                    const ParallelOptions o = options[(i + v + source.bytes.size()) % std::size(options)];
                    SCOPED_TRACE(testing::Message() << source.name << ", entry " << entry << ", variant " << v
                                                    << ", capacity " << capacity << ", threads " << o.threads
                                                    << ", chunk blocks " << o.chunkBlocks);
                    ExpectSame(entry, v, source.bytes, capacity, o);
                }
            }
        }
    }
}

// The block ranges themselves, split at every block and joined by hand,
// give the bits of the whole stream; an empty or out-of-bounds range is
// refused.
TEST(EncodeBlockRange, RangesJoinToTheWholeStreamAndBadRangesAreRefused) {
    const std::vector<uint8_t> source = LongRuns();
    const uint32_t n = static_cast<uint32_t>(source.size());
    const uint32_t blocks = BlockCount(n);
    using RangeFn = int64_t (*)(CodecVariant, const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t);
    const std::pair<const char*, RangeFn> encoders[] = {
        {"greedy", EncodeBlockRange}, {"plain walk", EncodeBlockRangeReference}, {"best", EncodeBestBlockRange}};
    for (const auto& [name, range] : encoders) {
        for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
            SCOPED_TRACE(testing::Message() << name << ", variant " << v);
            std::vector<uint8_t> whole(EncodeBound(n));
            const int32_t length = range == EncodeBestBlockRange
                                       ? EncodeBest(v, source.data(), n, whole.data(), EncodeBound(n))
                                       : EncodeToCapacity(v, source.data(), n, whole.data(), EncodeBound(n));
            ASSERT_GT(length, 4);
            // One block at a time, then the rest in one range.
            std::vector<uint8_t> bits(EncodeBound(n));
            std::vector<uint8_t> joined(whole.size(), 0);
            uint64_t at = 0;
            for (uint32_t b = 0; b < blocks;) {
                const uint32_t end = b < blocks / 2 ? b + 1 : blocks;
                const int64_t got = range(v, source.data(), n, b, end, bits.data(), static_cast<uint32_t>(bits.size()));
                ASSERT_GT(got, 0);
                at = AppendBits(joined.data(), joined.size(), at, bits.data(), static_cast<uint64_t>(got));
                b = end;
            }
            ASSERT_EQ((at + 7) / 8, static_cast<uint64_t>(length - 4));
            EXPECT_TRUE(std::equal(joined.begin(), joined.begin() + (length - 4), whole.begin() + 4));
            EXPECT_EQ(range(v, source.data(), n, 3, 3, bits.data(), 64), -1);
            EXPECT_EQ(range(v, source.data(), n, 0, 4, bits.data(), 16), -1) << "no room";
            EXPECT_EQ(range(v, source.data(), n, 0, blocks + 1, bits.data(), 64), -1);
            // The empty source has one block: its END_MARKER alone.
            EXPECT_EQ(range(v, source.data(), 0, 0, 1, bits.data(), 64), v == CODEC_JM ? 16 : 15);
        }
    }
}

// The one-thread entries' refusals hold on the threads too: a source of
// 2^31 bytes or more, and a destination that overlaps the source, are
// refused with the destination untouched; one byte less, or buffers that
// only touch, are taken.
TEST(ParallelEncode, RefusesWhatTheOneThreadEntriesRefuse) {
    const ParallelEntry entries[] = {PARALLEL_ENCODE_SHORTER, PARALLEL_ENCODE_TO_CAPACITY, PARALLEL_ENCODE_BEST};
    const ParallelOptions options{4, 1};
    if (sizeof(void*) >= 8) {
        // Zeros from calloc cost no memory while unwritten; with room for
        // the header alone, a call that takes the source stops early.
        const size_t size = size_t{1} << 31;
        uint8_t* zeros = static_cast<uint8_t*>(std::calloc(size, 1));
        ASSERT_NE(zeros, nullptr);
        for (ParallelEntry entry : entries) {
            SCOPED_TRACE(testing::Message() << "entry " << entry);
            uint8_t dst[16];
            std::memset(dst, GUARD, sizeof dst);
            EXPECT_EQ(ParallelEncode(entry, CODEC_JM, zeros, 0x80000000u, dst, sizeof dst, options), -1);
            for (uint8_t b : dst) ASSERT_EQ(b, GUARD);
            EXPECT_EQ(ParallelEncode(entry, CODEC_JM, zeros, 0x7FFFFFFFu, dst, 4, options), -1);
            EXPECT_EQ(std::memcmp(dst, STREAM_HEADERS[CODEC_JM], 4), 0);
        }
        std::free(zeros);
    }
    const std::vector<uint8_t> source = testing_support::Make(Kind::TEXT, 9000, 4);
    const uint32_t n = static_cast<uint32_t>(source.size());
    const uint32_t capacity = EncodeBound(n);
    for (ParallelEntry entry : entries) {
        SCOPED_TRACE(testing::Message() << "entry " << entry);
        std::vector<uint8_t> apart(capacity);
        const int32_t expected = OneThread(entry, CODEC_DS, source, apart.data(), capacity);
        ASSERT_GT(expected, 0);
        std::vector<uint8_t> arena(n + capacity, GUARD);
        std::memcpy(arena.data(), source.data(), n);
        const std::vector<uint8_t> before = arena;
        // In place, and sharing the source's last byte: refused.
        for (uint32_t shift : {0u, n - 1}) {
            EXPECT_EQ(ParallelEncode(entry, CODEC_DS, arena.data(), n, arena.data() + shift, capacity, options), -1);
            EXPECT_TRUE(arena == before);
        }
        // Right behind it: the same stream as apart.
        ASSERT_EQ(ParallelEncode(entry, CODEC_DS, arena.data(), n, arena.data() + n, capacity, options), expected);
        EXPECT_EQ(std::memcmp(arena.data() + n, apart.data(), static_cast<size_t>(expected)), 0);
    }
}

}  // namespace
