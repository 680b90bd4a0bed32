// Compression on several threads: the source split into chunks of whole
// blocks, each chunk encoded on a thread of its own by the codec's block
// range encoders, and the chunks' bits joined in order behind the header.
// The result and every byte written are exactly those of the one-thread
// entry asked for (JmEncode, DsEncode, EncodeToCapacity, EncodeBest), for
// any number of threads and any chunk size.
//
// Never throws; reads no byte outside the source and writes no byte of the
// destination at or past its limit (the entry's rule: for JmEncode and
// DsEncode the smaller of source length and capacity, else the capacity).
// Like those entries, refuses (-1, destination untouched, no thread
// started) a source of 2^31 bytes or more and a source that overlaps the
// destination up to that limit.
//
// Threads and memory: a call with N threads (N above 1; at most 1024 and
// the number of chunks) starts N worker threads of its own and ends them
// before it returns; the calling thread joins the chunks and runs the
// progress callback. Each worker holds the encoder's per-thread tables
// (657 KiB greedy, 2.5 MiB for the best parse), and the call holds 2 N chunk
// buffers of 9/8 of a chunk and 2 bytes a block (289 KiB for the default
// 256 KiB chunk): about 1.1 MiB a thread for the greedy parse, 3.1 MiB for
// the best one. Any number of calls may run at once, each on threads of its
// own. When fewer threads can be started, the call goes on with those;
// with none, or out of memory for the chunk buffers or a worker's tables,
// the calling thread does it all, as the one-thread entry (which returns -1
// with the destination untouched when it cannot make its own tables).
#ifndef JMEXTRACT_PARALLEL_PARALLEL_ENCODE_H
#define JMEXTRACT_PARALLEL_PARALLEL_ENCODE_H

#include <cstdint>

#include "codec/decode.h"

// The one-thread entry whose result rules and bytes a call reproduces.
enum ParallelEntry : uint32_t {
    PARALLEL_ENCODE_SHORTER,      // JmEncode / DsEncode: only a stream shorter than the source
    PARALLEL_ENCODE_TO_CAPACITY,  // EncodeToCapacity
    PARALLEL_ENCODE_BEST,         // EncodeBest
};

// Default chunk: 512 blocks (256 KiB). Measured on the benchmark mix (20.9
// MB) against 128 KiB, 512 KiB and 1 MiB: enough chunks to keep 15 threads
// busy to the end, while priming each chunk's tables with the window before
// it costs under 2% of the chunk's work.
constexpr uint32_t PARALLEL_DEFAULT_CHUNK_BLOCKS = 512;

// Most worker threads of one call; a larger count is cut to it.
constexpr uint32_t PARALLEL_MAX_THREADS = 1024;

struct ParallelOptions {
    // Worker threads: 0 means one per core (PlatformCoreCount), 1 runs the
    // one-thread entry itself on the calling thread. Never more than there
    // are chunks.
    uint32_t threads;
    // Chunk size in blocks of 512 bytes (0 means the default).
    uint32_t chunkBlocks;
};

// Encodes `source[0 .. sourceLength)` as the entry `entry` with `variant`
// would into `destination` of `capacity` bytes, on the threads of
// `options`. Returns what that entry returns. `progress` (may be null) runs
// on the calling thread with the source bytes joined so far, once per
// chunk.
int32_t ParallelEncode(ParallelEntry entry, CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                       uint8_t* destination, uint32_t capacity, ParallelOptions options,
                       CodecProgressFn progress = nullptr, void* context = nullptr);

// The worker count a call with `threads` (0: every core) would use at most.
uint32_t ParallelThreadCount(uint32_t threads);

#endif  // JMEXTRACT_PARALLEL_PARALLEL_ENCODE_H
