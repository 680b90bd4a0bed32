// The streaming encoder on several threads: the source gathered, as by the
// codec's streaming encoder (codec/encode_stream.h), into chunks of whole
// blocks behind their window, and the chunks encoded by worker threads
// while the caller goes on giving source and taking stream bytes. The
// stream's bytes are exactly those of the one-call encoders
// (EncodeToCapacity, EncodeBest) for the whole source, for every thread
// count, chunk size and way of cutting the source.
//
// Bounded: a ring of 4 N chunks (N workers) is all that is ever held. The
// caller's thread gathers chunks into free slots, the workers encode the
// gathered ones in order, and the caller's thread joins the encoded ones in
// order into the stream; when no slot is free and the oldest chunk is not
// yet encoded, a call waits for it (it never spins). Chunks that take
// longer than the others (their data matches worse) leave the workers
// busy with the chunks behind them.
//
// Memory with the default chunk (512 blocks, 256 KiB): 0.55 MiB a slot,
// so about 2.2 MiB a worker besides its tables (657 KiB greedy, 2.5 MiB for
// the best parse). Never throws. One encoder is used by one thread at a
// time; any number of encoders may work at once.
#ifndef JMEXTRACT_PARALLEL_PARALLEL_STREAM_H
#define JMEXTRACT_PARALLEL_PARALLEL_STREAM_H

#include <cstddef>
#include <cstdint>

#include "codec/decode.h"

// Default chunk of the parallel streaming encoder: 512 blocks (256 KiB),
// priming its window about 2% of the work; and the chunk slots a worker
// has in the ring.
constexpr uint32_t PARALLEL_STREAM_CHUNK_BLOCKS = 512;
constexpr uint32_t PARALLEL_STREAM_SLOTS_PER_WORKER = 4;

struct ParallelStreamEncoder;

// A new encoder of `variant` with the best or the greedy parse on `threads`
// workers (0: one per core, PlatformCoreCount; at most
// PARALLEL_MAX_THREADS), with chunks of `chunkBlocks` blocks (0: the
// default). With one thread, or when no worker can be started, it is the
// codec's streaming encoder on the calling thread. Null when the heap
// cannot give its buffers or the calling thread's tables.
ParallelStreamEncoder* CreateParallelStreamEncoder(CodecVariant variant, bool best, uint32_t threads,
                                                   uint32_t chunkBlocks);

// Ends the workers and frees everything (null is ignored).
void FreeParallelStreamEncoder(ParallelStreamEncoder* encoder);

// The worker threads the encoder runs (0 when it encodes on the caller's
// thread): one from the start, the others started as the first chunks are
// queued (fewer when one cannot be started).
uint32_t ParallelStreamWorkers(const ParallelStreamEncoder* encoder);

// Tells the encoder the whole source is expected to hold about
// `sourceBytes` (0: not known), so that the last chunks are cut smaller and
// the workers finish together. Only where chunks are cut depends on it,
// never the stream's bytes, whether or not the source then holds that
// many. Call it before the first ParallelStreamEncode.
void ParallelStreamExpect(ParallelStreamEncoder* encoder, uint64_t sourceBytes);

// StreamEncode (codec/encode_stream.h) for this encoder: takes source from
// `source[*sourcePosition .. sourceLength)`, gives stream bytes into
// `destination[*destinationPosition .. capacity)`, and returns the stream
// bytes waiting for room (with `end`, 0 once the stream is complete) or -1
// (a chunk that neither a worker nor the caller's thread could encode, or
// source after the close; failed from then on). May wait for a worker.
int64_t ParallelStreamEncode(ParallelStreamEncoder* encoder, const uint8_t* source, size_t sourceLength,
                             size_t* sourcePosition, uint8_t* destination, size_t capacity,
                             size_t* destinationPosition, bool end);

// Room in the encoder where the caller may put its next source bytes itself
// (reading them there saves a copy): sets `*at` and returns the bytes that
// fit there, or 0 and a null `*at` (one thread, a closed or failed stream,
// or a gathered chunk waiting: ParallelStreamEncode without source queues
// it). Bytes put there are then given as ParallelStreamEncode's source at
// `*at`, at most the room, before any other call on the encoder; the room
// is the encoder's, valid until that call.
size_t ParallelStreamSourceRoom(ParallelStreamEncoder* encoder, uint8_t** at);

#endif  // JMEXTRACT_PARALLEL_PARALLEL_STREAM_H
