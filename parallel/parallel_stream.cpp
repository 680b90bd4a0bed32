// The parallel streaming encoder: a ring of chunk slots that the caller's
// thread fills and joins in chunk order while worker threads encode them.
#include "parallel/parallel_stream.h"

#include <cstring>
#include <new>

#include "codec/encode.h"
#include "codec/encode_best.h"
#include "codec/encode_stream.h"
#include "parallel/jmcodec_parallel.h"
#include "parallel/parallel_encode.h"
#include "platform/threads.h"

namespace {

enum SlotState : uint32_t { SLOT_FREE, SLOT_QUEUED, SLOT_DONE };

// One chunk in flight: its window, its bytes and the block after them, and
// its bits once encoded.
struct Slot {
    uint8_t* input;
    uint32_t window;
    uint32_t chunk;  // the chunk's bytes unless it is the last
    uint32_t filled;
    bool last;
    uint8_t* bits;
    int64_t count;    // the bit count, or -1
    SlotState state;  // under the monitor
};

}  // namespace

struct ParallelStreamEncoder {
    CodecVariant variant;
    bool best;
    uint32_t chunkBytes;  // the largest chunk
    uint32_t bitsCapacity;
    // The whole source's expected length (0: not known) and where the
    // chunk being filled starts in it: only where chunks are cut.
    uint64_t expected;
    uint64_t chunkStart;
    // With no workers: the codec's encoder on the caller's thread.
    StreamEncoder single;
    bool useSingle;

    uint32_t slotCount;
    Slot* slots;
    PlatformMonitor* monitor;
    PlatformThread* threads;
    uint32_t workers;  // started
    uint32_t target;   // to be started, one as each chunk is queued
    StreamOutput out;
    // The caller's side: the chunk being filled, the next to join.
    uint64_t fillChunk;
    uint64_t joinChunk;
    bool closed;  // the last chunk is queued
    bool ended;   // and joined
    bool failed;
    // Under the monitor: chunks below `queued` may be taken; `taken` is the
    // next one a worker takes.
    uint64_t queued;
    uint64_t taken;
    bool stop;
};

namespace {

int64_t EncodeSlot(const ParallelStreamEncoder& e, const Slot& slot) {
    const uint32_t chunk = slot.last ? slot.filled - slot.window : slot.chunk;
    return EncodeStreamChunk(e.variant, e.best, slot.input, slot.window, chunk, slot.last ? 0 : STREAM_AHEAD_BYTES,
                             slot.bits, e.bitsCapacity);
}

void Worker(void* argument) {
    ParallelStreamEncoder& e = *static_cast<ParallelStreamEncoder*>(argument);
    // Without its tables the worker still takes chunks: each then fails,
    // and the caller's thread encodes it instead.
    if (e.best) {
        ReserveBestParseTables();
    } else {
        ReserveEncoderTables();
    }
    PlatformEnter(e.monitor);
    for (;;) {
        while (!e.stop && e.taken >= e.queued) PlatformWait(e.monitor);
        if (e.stop) break;
        Slot& slot = e.slots[e.taken++ % e.slotCount];
        PlatformLeave(e.monitor);
        const int64_t count = EncodeSlot(e, slot);
        PlatformEnter(e.monitor);
        slot.count = count;
        slot.state = SLOT_DONE;
        PlatformWakeAll(e.monitor);
    }
    PlatformLeave(e.monitor);
}

void Release(ParallelStreamEncoder* e) {
    if (e->threads != nullptr) {
        PlatformEnter(e->monitor);
        e->stop = true;
        PlatformWakeAll(e->monitor);
        PlatformLeave(e->monitor);
        for (uint32_t i = 0; i < e->workers; ++i) PlatformJoinThread(e->threads[i]);
        delete[] e->threads;
    }
    if (e->slots != nullptr) {
        for (uint32_t i = 0; i < e->slotCount; ++i) {
            delete[] e->slots[i].input;
            delete[] e->slots[i].bits;
        }
        delete[] e->slots;
    }
    delete[] e->out.bytes;
    if (e->monitor != nullptr) PlatformDestroyMonitor(e->monitor);
    if (e->useSingle) EndStreamEncoder(e->single);
    delete e;
}

// The bytes of the next chunk, whole blocks: smaller for the first round,
// so that every worker starts soon, and near the expected end, so that the
// workers finish together.
uint32_t NextChunkBytes(const ParallelStreamEncoder& e, uint64_t chunkIndex) {
    const uint32_t blocks = e.chunkBytes / BLOCK_SIZE;
    const uint32_t least = blocks >= 8 ? blocks / 8 : 1;
    uint32_t n = chunkIndex < e.target ? least : blocks;
    if (e.expected > e.chunkStart) {
        const uint64_t share = (e.expected - e.chunkStart) / (2 * uint64_t{e.target} * BLOCK_SIZE);
        if (share < n) n = static_cast<uint32_t>(share);
    }
    if (n < least) n = least;
    return n * BLOCK_SIZE;
}

// Starts the ring's slots and workers; false when they cannot all be made
// (the caller then frees what was).
bool StartRing(ParallelStreamEncoder* e, uint32_t workers) {
    e->slotCount = PARALLEL_STREAM_SLOTS_PER_WORKER * workers;
    e->bitsCapacity = StreamChunkCapacity(e->chunkBytes + STREAM_AHEAD_BYTES);
    e->out.capacity = e->bitsCapacity + 2;
    e->out.bytes = new (std::nothrow) uint8_t[e->out.capacity];
    e->monitor = PlatformCreateMonitor();
    e->slots = new (std::nothrow) Slot[e->slotCount]();
    if (e->out.bytes == nullptr || e->monitor == nullptr || e->slots == nullptr) return false;
    for (uint32_t i = 0; i < e->slotCount; ++i) {
        e->slots[i].input = new (std::nothrow) uint8_t[STREAM_WINDOW_BYTES + e->chunkBytes + STREAM_AHEAD_BYTES];
        e->slots[i].bits = new (std::nothrow) uint8_t[e->bitsCapacity];
        if (e->slots[i].input == nullptr || e->slots[i].bits == nullptr) return false;
    }
    e->threads = new (std::nothrow) PlatformThread[workers];
    if (e->threads == nullptr) return false;
    // One worker now, the others as the first chunks are queued: the
    // caller's thread reads while they start.
    if (PlatformStartThread(e->threads[0], Worker, e)) e->workers = 1;
    e->target = e->workers != 0 ? workers : 0;
    StartStreamOutput(e->out, e->variant);
    e->slots[0].chunk = NextChunkBytes(*e, 0);
    return e->workers != 0;
}

// Queues the chunk being filled for the workers.
void Queue(ParallelStreamEncoder& e) {
    PlatformEnter(e.monitor);
    e.slots[e.fillChunk % e.slotCount].state = SLOT_QUEUED;
    e.queued = e.fillChunk + 1;
    PlatformWakeAll(e.monitor);
    PlatformLeave(e.monitor);
    if (e.workers < e.target) {
        if (PlatformStartThread(e.threads[e.workers], Worker, &e)) {
            ++e.workers;
        } else {
            e.target = e.workers;
        }
    }
}

// Joins the oldest chunk when it is encoded (waiting for it with `wait`);
// false when it is not yet, or cannot be encoded (then e.failed).
bool JoinOldest(ParallelStreamEncoder& e, bool wait) {
    Slot& slot = e.slots[e.joinChunk % e.slotCount];
    PlatformEnter(e.monitor);
    bool done = e.joinChunk < e.queued && slot.state == SLOT_DONE;
    while (wait && !done) {
        PlatformWait(e.monitor);
        done = slot.state == SLOT_DONE;
    }
    PlatformLeave(e.monitor);
    if (!done) return false;
    // A worker that could not make its tables: the caller's thread tries.
    if (slot.count < 0) slot.count = EncodeSlot(e, slot);
    if (slot.count < 0) {
        e.failed = true;
        return false;
    }
    AppendStreamBits(e.out, slot.bits, static_cast<uint64_t>(slot.count));
    if (slot.last) {
        FinishStreamOutput(e.out);
        e.ended = true;
    }
    PlatformEnter(e.monitor);
    slot.state = SLOT_FREE;
    PlatformLeave(e.monitor);
    ++e.joinChunk;
    return true;
}

}  // namespace

ParallelStreamEncoder* CreateParallelStreamEncoder(CodecVariant variant, bool best, uint32_t threads,
                                                   uint32_t chunkBlocks) {
    if (chunkBlocks == 0) chunkBlocks = PARALLEL_STREAM_CHUNK_BLOCKS;
    if (chunkBlocks > STREAM_MAX_CHUNK_BLOCKS) chunkBlocks = STREAM_MAX_CHUNK_BLOCKS;
    uint32_t workers = ParallelThreadCount(threads);
    if (workers > PARALLEL_MAX_THREADS) workers = PARALLEL_MAX_THREADS;
    ParallelStreamEncoder* e = new (std::nothrow) ParallelStreamEncoder{};
    if (e == nullptr) return nullptr;
    e->variant = variant;
    e->best = best;
    e->chunkBytes = chunkBlocks * BLOCK_SIZE;
    if (workers > 1 && StartRing(e, workers)) return e;
    // One thread, or no ring: the codec's encoder alone.
    Release(e);
    e = new (std::nothrow) ParallelStreamEncoder{};
    if (e == nullptr) return nullptr;
    e->useSingle = true;
    if (!StartStreamEncoder(e->single, variant, best, chunkBlocks)) {
        e->useSingle = false;
        Release(e);
        return nullptr;
    }
    return e;
}

void FreeParallelStreamEncoder(ParallelStreamEncoder* encoder) {
    if (encoder != nullptr) Release(encoder);
}

uint32_t ParallelStreamWorkers(const ParallelStreamEncoder* encoder) { return encoder->target; }

void ParallelStreamExpect(ParallelStreamEncoder* encoder, uint64_t sourceBytes) {
    ParallelStreamEncoder& e = *encoder;
    e.expected = sourceBytes;
    if (!e.useSingle && e.fillChunk == 0 && e.slots[0].filled == 0) e.slots[0].chunk = NextChunkBytes(e, 0);
}

size_t ParallelStreamSourceRoom(ParallelStreamEncoder* encoder, uint8_t** at) {
    ParallelStreamEncoder& e = *encoder;
    *at = nullptr;
    if (e.useSingle || e.closed || e.failed) return 0;
    Slot& fill = e.slots[e.fillChunk % e.slotCount];
    const uint32_t gathered = fill.window + fill.chunk + STREAM_AHEAD_BYTES;
    if (fill.filled >= gathered) return 0;
    *at = fill.input + fill.filled;
    return gathered - fill.filled;
}

int64_t ParallelStreamEncode(ParallelStreamEncoder* encoder, const uint8_t* source, size_t sourceLength,
                             size_t* sourcePosition, uint8_t* destination, size_t capacity,
                             size_t* destinationPosition, bool end) {
    ParallelStreamEncoder& e = *encoder;
    if (e.useSingle) {
        return StreamEncode(e.single, source, sourceLength, sourcePosition, destination, capacity,
                            destinationPosition, end);
    }
    if (e.failed) return -1;
    if (e.closed && *sourcePosition < sourceLength) {
        e.failed = true;
        return -1;
    }
    for (;;) {
        const uint32_t waiting = DrainStreamOutput(e.out, destination, capacity, destinationPosition);
        if (waiting != 0 || e.ended) return waiting;
        if (JoinOldest(e, false)) continue;
        if (e.failed) return -1;
        if (!e.closed) {
            Slot& fill = e.slots[e.fillChunk % e.slotCount];
            const uint32_t gathered = fill.window + fill.chunk + STREAM_AHEAD_BYTES;
            if (fill.filled == gathered) {
                if (e.fillChunk + 1 - e.joinChunk < e.slotCount) {
                    // The next slot starts with this chunk's window and the
                    // block after it.
                    Slot& next = e.slots[(e.fillChunk + 1) % e.slotCount];
                    const uint32_t chunkEnd = fill.window + fill.chunk;
                    const uint32_t keep = chunkEnd < STREAM_WINDOW_BYTES ? chunkEnd : STREAM_WINDOW_BYTES;
                    std::memcpy(next.input, fill.input + chunkEnd - keep, keep + STREAM_AHEAD_BYTES);
                    next.window = keep;
                    next.filled = keep + STREAM_AHEAD_BYTES;
                    next.last = false;
                    fill.last = false;
                    Queue(e);
                    e.chunkStart += fill.chunk;
                    ++e.fillChunk;
                    next.chunk = NextChunkBytes(e, e.fillChunk);
                    continue;
                }
            } else if (*sourcePosition < sourceLength) {
                const size_t room = gathered - fill.filled;
                const size_t left = sourceLength - *sourcePosition;
                const uint32_t n = static_cast<uint32_t>(left < room ? left : room);
                // Bytes read straight into the slot (ParallelStreamSourceRoom)
                // are in place already.
                if (fill.input + fill.filled != source + *sourcePosition) {
                    std::memcpy(fill.input + fill.filled, source + *sourcePosition, n);
                }
                fill.filled += n;
                *sourcePosition += n;
                continue;
            } else if (end) {
                fill.last = true;
                Queue(e);
                e.closed = true;
                continue;
            } else {
                return 0;
            }
        }
        // Nothing to do but wait for the oldest chunk.
        if (!JoinOldest(e, true) && e.failed) return -1;
    }
}

// ---- The C entry (parallel/jmcodec_parallel.h) --------------------------

struct jmcodec_parallel_encoder {
    ParallelStreamEncoder* encoder;
    bool failed;
};

extern "C" {

jmcodec_parallel_encoder* jmcodec_parallel_encoder_create(int variant, int parse, unsigned threads) {
    if ((variant != JMCODEC_VARIANT_JM && variant != JMCODEC_VARIANT_DS) ||
        (parse != JMCODEC_PARSE_GREEDY && parse != JMCODEC_PARSE_BEST)) {
        return nullptr;
    }
    jmcodec_parallel_encoder* handle = new (std::nothrow) jmcodec_parallel_encoder{nullptr, false};
    if (handle == nullptr) return nullptr;
    handle->encoder = CreateParallelStreamEncoder(static_cast<CodecVariant>(variant), parse == JMCODEC_PARSE_BEST,
                                                  threads, 0);
    if (handle->encoder == nullptr) {
        delete handle;
        return nullptr;
    }
    return handle;
}

void jmcodec_parallel_encoder_free(jmcodec_parallel_encoder* encoder) {
    if (encoder == nullptr) return;
    FreeParallelStreamEncoder(encoder->encoder);
    delete encoder;
}

int32_t jmcodec_parallel_encode_stream(jmcodec_parallel_encoder* encoder, jmcodec_out_buffer* out,
                                       jmcodec_in_buffer* in, int end) {
    if (encoder == nullptr) return JMCODEC_ERROR;
    if (encoder->failed || out == nullptr || in == nullptr || out->pos > out->size || in->pos > in->size) {
        encoder->failed = true;
        return JMCODEC_ERROR;
    }
    const int64_t waiting = ParallelStreamEncode(encoder->encoder, in->src, in->size, &in->pos, out->dst, out->size,
                                                 &out->pos, end != 0);
    return waiting < 0 ? JMCODEC_ERROR : static_cast<int32_t>(waiting);
}

}  // extern "C"
