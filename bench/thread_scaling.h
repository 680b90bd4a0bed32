// jmbench's thread table: compression of the whole mix, as one buffer, by
// the parallel encoder with 1, 2, 4, 8 and every core, for JM, DS and the
// best parse of each, beside lz4's default level on one thread, in one run.
#ifndef JMEXTRACT_BENCH_THREAD_SCALING_H
#define JMEXTRACT_BENCH_THREAD_SCALING_H

#include <cstddef>
#include <cstdint>

// Prints the table (markdown) for `mix[0 .. n)`: ratio, best and median MB/s
// per thread count, the speed-ups against one thread, and JM on every core
// against lz4. The thread counts' calls are interleaved repetition by
// repetition, so a load that comes and goes touches them alike. Every
// stream is compared with the one-thread stream and decoded once. False on
// any difference or failed call.
bool RunThreadScaling(const uint8_t* mix, size_t n, int reps, uint32_t chunkBlocks);

#endif  // JMEXTRACT_BENCH_THREAD_SCALING_H
