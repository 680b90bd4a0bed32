// The parallel encoder: worker threads take chunks in order, each encodes
// its chunk into a free slot of a ring of 2 N chunk buffers, and the calling
// thread appends the slots in chunk order to the destination, behind the
// header, and frees them for the chunks to come.
#include "parallel/parallel_encode.h"

#include <new>

#include "codec/bit_append.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "codec/limits.h"
#include "platform/threads.h"

namespace {

// Largest chunk: keeps a chunk buffer's size within 32 bits.
constexpr uint32_t MAX_CHUNK_BLOCKS = 1u << 20;
// JoinChunks: a worker could not make its tables (nothing written).
constexpr int64_t NO_TABLES = -2;

enum SlotState : uint32_t { SLOT_FREE, SLOT_BUSY, SLOT_DONE };

struct Slot {
    uint8_t* bytes;
    int64_t bits;  // the chunk's bit count, or -1
    uint32_t chunk;
    SlotState state;
};

// Everything the workers and the joiner share; the fields below `monitor`
// only under its lock.
struct Job {
    ParallelEntry entry;
    CodecVariant variant;
    const uint8_t* source;
    uint32_t sourceLength;
    uint32_t blockCount;
    uint32_t chunkBlocks;
    uint32_t chunkCount;
    uint32_t slotCapacity;
    uint32_t slotCount;
    Slot* slots;
    PlatformMonitor* monitor;
    uint32_t nextChunk;
    uint32_t ready;   // workers that have their tables
    uint32_t failed;  // workers that could not make them
    bool stop;
};

bool ReserveTables(ParallelEntry entry) {
    return entry == PARALLEL_ENCODE_BEST ? ReserveBestParseTables() : ReserveEncoderTables();
}

int64_t EncodeChunk(const Job& job, uint32_t chunk, uint8_t* out) {
    const uint32_t first = chunk * job.chunkBlocks;
    const uint32_t last = job.blockCount - first < job.chunkBlocks ? job.blockCount : first + job.chunkBlocks;
    return job.entry == PARALLEL_ENCODE_BEST
               ? EncodeBestBlockRange(job.variant, job.source, job.sourceLength, first, last, out, job.slotCapacity)
               : EncodeBlockRange(job.variant, job.source, job.sourceLength, first, last, out, job.slotCapacity);
}

void Worker(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    const bool ok = ReserveTables(job.entry);
    PlatformEnter(job.monitor);
    ++(ok ? job.ready : job.failed);
    PlatformWakeAll(job.monitor);
    while (ok) {
        while (!job.stop && job.nextChunk < job.chunkCount &&
               job.slots[job.nextChunk % job.slotCount].state != SLOT_FREE) {
            PlatformWait(job.monitor);
        }
        if (job.stop || job.nextChunk >= job.chunkCount) break;
        const uint32_t chunk = job.nextChunk++;
        Slot& slot = job.slots[chunk % job.slotCount];
        slot.state = SLOT_BUSY;
        slot.chunk = chunk;
        PlatformLeave(job.monitor);
        const int64_t bits = EncodeChunk(job, chunk, slot.bytes);
        PlatformEnter(job.monitor);
        slot.bits = bits;
        slot.state = SLOT_DONE;
        PlatformWakeAll(job.monitor);
    }
    PlatformLeave(job.monitor);
}

// The entry itself on the calling thread.
int32_t EncodeOnOneThread(ParallelEntry entry, CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                          uint8_t* destination, uint32_t capacity, CodecProgressFn progress, void* context) {
    switch (entry) {
        case PARALLEL_ENCODE_BEST:
            return EncodeBest(variant, source, sourceLength, destination, capacity, progress, context);
        case PARALLEL_ENCODE_TO_CAPACITY:
            return EncodeToCapacity(variant, source, sourceLength, destination, capacity, progress, context);
        case PARALLEL_ENCODE_SHORTER:
            break;
    }
    // JmEncode/DsEncode are EncodeToCapacity within the smaller of source
    // length and capacity, with only a shorter stream returned.
    const uint32_t limit = sourceLength < capacity ? sourceLength : capacity;
    const int32_t written = EncodeToCapacity(variant, source, sourceLength, destination, limit, progress, context);
    return written >= 0 && static_cast<uint32_t>(written) < sourceLength ? written : -1;
}

// The joiner: waits for the workers' tables, writes the header, appends the
// chunks in order. Returns the stream's length in bytes, NO_TABLES when a
// worker could not make its tables (destination untouched), or -1 when the
// stream does not fit `limit` (the destination holds its first `limit`
// bytes).
int64_t JoinChunks(Job& job, uint32_t workers, uint8_t* destination, uint32_t limit, CodecProgressFn progress,
                   void* context) {
    PlatformEnter(job.monitor);
    while (job.ready + job.failed < workers) PlatformWait(job.monitor);
    const bool tablesOk = job.failed == 0;
    PlatformLeave(job.monitor);
    if (!tablesOk) return NO_TABLES;

    for (uint32_t i = 0; i < STREAM_HEADER_SIZE; ++i) destination[i] = STREAM_HEADERS[job.variant][i];
    uint64_t bits = 8 * STREAM_HEADER_SIZE;
    const uint64_t limitBits = 8 * static_cast<uint64_t>(limit);
    for (uint32_t chunk = 0; chunk < job.chunkCount; ++chunk) {
        Slot& slot = job.slots[chunk % job.slotCount];
        PlatformEnter(job.monitor);
        while (slot.state != SLOT_DONE || slot.chunk != chunk) PlatformWait(job.monitor);
        PlatformLeave(job.monitor);
        if (slot.bits < 0) return -1;  // cannot happen: the slot has room for any chunk
        bits = AppendBits(destination, limit, bits, slot.bytes, static_cast<uint64_t>(slot.bits));
        PlatformEnter(job.monitor);
        slot.state = SLOT_FREE;
        PlatformWakeAll(job.monitor);
        PlatformLeave(job.monitor);
        if (bits > limitBits) return -1;  // every byte below the limit is in place
        if (progress != nullptr) {
            const uint64_t done = static_cast<uint64_t>(chunk + 1) * job.chunkBlocks * BLOCK_SIZE;
            progress(context, done < job.sourceLength ? static_cast<uint32_t>(done) : job.sourceLength);
        }
    }
    return static_cast<int64_t>((bits + 7) / 8);
}

}  // namespace

uint32_t ParallelThreadCount(uint32_t threads) { return threads == 0 ? PlatformCoreCount() : threads; }

int32_t ParallelEncode(ParallelEntry entry, CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                       uint8_t* destination, uint32_t capacity, ParallelOptions options, CodecProgressFn progress,
                       void* context) {
    const uint32_t blockCount = BlockCount(sourceLength);
    uint32_t chunkBlocks = options.chunkBlocks == 0 ? PARALLEL_DEFAULT_CHUNK_BLOCKS : options.chunkBlocks;
    if (chunkBlocks > MAX_CHUNK_BLOCKS) chunkBlocks = MAX_CHUNK_BLOCKS;
    if (chunkBlocks > blockCount) chunkBlocks = blockCount;
    const uint32_t chunkCount = (blockCount - 1) / chunkBlocks + 1;
    uint32_t workers = ParallelThreadCount(options.threads);
    if (workers > chunkCount) workers = chunkCount;
    if (workers > PARALLEL_MAX_THREADS) workers = PARALLEL_MAX_THREADS;
    const uint32_t limit = entry == PARALLEL_ENCODE_SHORTER && sourceLength < capacity ? sourceLength : capacity;
    // Refused as the one-thread entries refuse them, before any work.
    if (sourceLength > MAX_SOURCE_LENGTH || BuffersOverlap(source, sourceLength, destination, EncoderReach(sourceLength, limit))) return -1;
    if (workers <= 1 || limit < STREAM_HEADER_SIZE) {
        return EncodeOnOneThread(entry, variant, source, sourceLength, destination, capacity, progress, context);
    }

    Job job{};
    job.entry = entry;
    job.variant = variant;
    job.source = source;
    job.sourceLength = sourceLength;
    job.blockCount = blockCount;
    job.chunkBlocks = chunkBlocks;
    job.chunkCount = chunkCount;
    // A chunk's bits at their longest: the bound of its bytes less the header.
    job.slotCapacity = EncodeBound(BLOCK_SIZE * chunkBlocks) - STREAM_HEADER_SIZE;
    job.slotCount = 2 * workers < chunkCount ? 2 * workers : chunkCount;
    job.monitor = PlatformCreateMonitor();
    job.slots = new (std::nothrow) Slot[job.slotCount]();
    bool ok = job.monitor != nullptr && job.slots != nullptr;
    for (uint32_t i = 0; ok && i < job.slotCount; ++i) {
        job.slots[i].bytes = new (std::nothrow) uint8_t[job.slotCapacity];
        ok = job.slots[i].bytes != nullptr;
    }
    PlatformThread* threads = ok ? new (std::nothrow) PlatformThread[workers] : nullptr;
    uint32_t started = 0;
    if (threads != nullptr) {
        while (started < workers && PlatformStartThread(threads[started], Worker, &job)) ++started;
    }

    int64_t written = -1;
    bool serial = false;
    if (started >= 1) {
        written = JoinChunks(job, started, destination, limit, progress, context);
        PlatformEnter(job.monitor);
        job.stop = true;
        PlatformWakeAll(job.monitor);
        PlatformLeave(job.monitor);
        for (uint32_t i = 0; i < started; ++i) PlatformJoinThread(threads[i]);
    }
    // No memory or no thread for the split, or a worker without tables:
    // the calling thread does it all, as the one-thread entry.
    if (started == 0 || written == NO_TABLES) serial = true;
    delete[] threads;
    if (job.slots != nullptr) {
        for (uint32_t i = 0; i < job.slotCount; ++i) delete[] job.slots[i].bytes;
        delete[] job.slots;
    }
    PlatformDestroyMonitor(job.monitor);
    if (serial) {
        return EncodeOnOneThread(entry, variant, source, sourceLength, destination, capacity, progress, context);
    }
    if (written < 0 || written > MAX_RESULT) return -1;
    if (entry == PARALLEL_ENCODE_SHORTER && written >= sourceLength) return -1;
    return static_cast<int32_t>(written);
}
