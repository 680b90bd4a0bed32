// jmbench's thread table (thread_scaling.h).
#include "bench/thread_scaling.h"

#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codec/decode.h"
#include "codec/encode.h"
#include "parallel/parallel_encode.h"

namespace {

// The steady clock never runs backwards, so the difference of two calls is a valid duration; a
// single value means nothing by itself.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A megabyte is 1e6 bytes here, and a time too short for the clock to see gives 0 instead of a
// division by zero.
double MBps(size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    if (!(in >> a >> b >> c)) return "unknown";
    return a + " " + b + " " + c;
}

struct Row {
    const char* name;
    ParallelEntry entry;
    CodecVariant variant;
};

// The order matters: the closing summary takes row 0 as JM when it reads times[0] and sizes[0].
constexpr Row ROWS[] = {
    {"JM", PARALLEL_ENCODE_SHORTER, CODEC_JM},
    {"DS", PARALLEL_ENCODE_SHORTER, CODEC_DS},
    {"JM-best", PARALLEL_ENCODE_BEST, CODEC_JM},
    {"DS-best", PARALLEL_ENCODE_BEST, CODEC_DS},
};

// Takes a copy, so sorting leaves the caller's repetitions in order. Needs at least one value; an
// even count averages the middle two, so {3, 1, 2, 10} gives 2.5.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t k = v.size();
    return k % 2 == 1 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

}  // namespace

bool RunThreadScaling(const uint8_t* mix, size_t n, int reps, uint32_t chunkBlocks) {
    // The codec takes 32-bit lengths and lz4 takes an int, so n has to fit both.
    const uint32_t length = static_cast<uint32_t>(n);
    const uint32_t cores = ParallelThreadCount(0);
    std::vector<uint32_t> counts = {1, 2, 4, 8};
    // Dropping counts at or above the core count before adding it keeps the list ascending without
    // duplicates: 6 cores give 1, 2, 4, 6, and one core gives just 1. Later code relies on the
    // first entry being one thread and the last being every core.
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](uint32_t t) { return t >= cores; }), counts.end());
    counts.push_back(cores);
    std::printf("\n## Compression on several threads: the mix as one buffer of %zu bytes, chunks of %u KiB\n\n", n,
                chunkBlocks / 2);
    std::printf("load average at the start: %s\n\n", LoadAverage().c_str());

    bool ok = true;
    const uint32_t cap = EncodeBound(length);
    std::vector<uint8_t> reference(cap), packed(cap), restored(n);
    // Seconds per call: [row][count][rep], and lz4's per rep.
    std::vector<std::vector<std::vector<double>>> times(std::size(ROWS), std::vector<std::vector<double>>(counts.size()));
    std::vector<double> lz4Times;
    std::vector<int32_t> sizes(std::size(ROWS));
    std::vector<std::vector<uint8_t>> streams(std::size(ROWS));
    for (size_t r = 0; r < std::size(ROWS); ++r) {
        const Row& row = ROWS[r];
        // This untimed one-thread call sets the size and bytes that the timed calls must
        // reproduce. A failure here ends the run before any timing.
        sizes[r] = ParallelEncode(row.entry, row.variant, mix, length, reference.data(), cap, {1, chunkBlocks});
        if (sizes[r] < 0) {
            std::fprintf(stderr, "jmbench: %s failed on the mix\n", row.name);
            return false;
        }
        // Copied because the next row overwrites the reference buffer.
        streams[r].assign(reference.begin(), reference.begin() + sizes[r]);
        const int32_t back = row.variant == CODEC_JM ? JmDecode(reference.data(), sizes[r], restored.data(), length)
                                                     : DsDecode(reference.data(), sizes[r], restored.data(), length);
        // A bad round trip is reported and remembered in ok, but the table is still measured and
        // printed.
        if (back != static_cast<int32_t>(length) || std::memcmp(restored.data(), mix, n) != 0) {
            std::fprintf(stderr, "jmbench: %s round trip FAILED on the mix\n", row.name);
            ok = false;
        }
    }
    const int lz4Cap = LZ4_compressBound(static_cast<int>(n));
    std::vector<char> lz4Out(static_cast<size_t>(lz4Cap));
    int lz4Size = 0;
    for (int rep = 0; rep < reps; ++rep) {
        for (size_t r = 0; r < std::size(ROWS); ++r) {
            for (size_t c = 0; c < counts.size(); ++c) {
                const Row& row = ROWS[r];
                const double t0 = Now();
                const int32_t size =
                    ParallelEncode(row.entry, row.variant, mix, length, packed.data(), cap, {counts[c], chunkBlocks});
                // The clock stops before the comparison below, so checking the stream costs no
                // measured time.
                times[r][c].push_back(Now() - t0);
                // The size is tested first, so a failed call, whose size is negative, is caught
                // without comparing bytes. Its time still stays in the table.
                if (size != sizes[r] || std::memcmp(packed.data(), streams[r].data(), streams[r].size()) != 0) {
                    std::fprintf(stderr, "jmbench: %s on %u threads gave a different stream\n", row.name, counts[c]);
                    ok = false;
                }
            }
            // Progress goes to stderr, which keeps the markdown on stdout intact.
            std::fprintf(stderr, ".");
        }
        const double t0 = Now();
        lz4Size = LZ4_compress_default(reinterpret_cast<const char*>(mix), lz4Out.data(), static_cast<int>(n), lz4Cap);
        lz4Times.push_back(Now() - t0);
    }
    std::fprintf(stderr, " threads\n");

    std::printf("| codec | ratio |");
    for (uint32_t t : counts) std::printf(" %u thread%s MB/s best / median |", t, t == 1 ? "" : "s");
    for (size_t c = 1; c < counts.size(); ++c) std::printf(" %u / 1 |", counts[c]);
    std::printf("\n|---|---:|");
    // One speed column per count plus one speed-up column for each count after the first: 4 counts
    // make 7.
    for (size_t c = 0; c < 2 * counts.size() - 1; ++c) std::printf("---:|");
    std::printf("\n");
    for (size_t r = 0; r < std::size(ROWS); ++r) {
        std::printf("| %s | %.3f |", ROWS[r].name, static_cast<double>(n) / sizes[r]);
        for (size_t c = 0; c < counts.size(); ++c) {
            std::printf(" %.1f / %.1f |", MBps(n, *std::min_element(times[r][c].begin(), times[r][c].end())),
                        MBps(n, Median(times[r][c])));
        }
        // Speed-ups divide best times, not medians: 2.0 s on one thread against 0.5 s prints 4.00.
        const double one = *std::min_element(times[r][0].begin(), times[r][0].end());
        for (size_t c = 1; c < counts.size(); ++c) {
            std::printf(" %.2f |", one / *std::min_element(times[r][c].begin(), times[r][c].end()));
        }
        std::printf("\n");
    }
    const double lz4Best = *std::min_element(lz4Times.begin(), lz4Times.end());
    std::printf("| lz4 (one thread) | %.3f | %.1f / %.1f |\n", lz4Size > 0 ? static_cast<double>(n) / lz4Size : 0.0,
                MBps(n, lz4Best), MBps(n, Median(lz4Times)));
    // The last count is every core, so this is JM's best time there. Dividing lz4's time by it
    // gives relative speed, above 1 when JM is faster, while a size quotient below 1 means JM's
    // output is smaller.
    const double jmAll = *std::min_element(times[0].back().begin(), times[0].back().end());
    std::printf("\nJM on %u threads against lz4 on one: %.2fx the speed (best), %.3f the size (JM / lz4)\n",
                counts.back(), lz4Best / jmAll, lz4Size > 0 ? static_cast<double>(sizes[0]) / lz4Size : 0.0);
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    return ok;
}
