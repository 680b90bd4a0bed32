// The streaming encoder: the source taken in pieces of any size, the stream
// given in pieces of any size, with a state of fixed size and no limit on
// the total length. The bytes are exactly those of EncodeToCapacity (the
// greedy parse) or EncodeBest (the best parse) for the whole source, for
// every way of cutting it: the source is gathered into chunks of whole
// blocks, each encoded as a block range (encode.h) over the window before
// it and one block after it, and the ranges' bits joined behind the header.
//
// A stream past 4 GiB is the same format continued: a block's tokens depend
// only on the window before it, never on its position.
//
// Never throws, makes no OS call and starts no thread. Any number of
// encoders may work at once on any number of threads; one encoder is used
// by one thread at a time. Its buffers are made by StartStreamEncoder, its
// match finder's tables are those of the calling thread (encode.h,
// encode_best.h).
#ifndef JMEXTRACT_CODEC_ENCODE_STREAM_H
#define JMEXTRACT_CODEC_ENCODE_STREAM_H

#include <cstddef>
#include <cstdint>

#include "codec/decode.h"

// The bytes before a chunk that either parse reads (4414 back for the
// matches, 520 more for the best parse's runs), in whole blocks.
constexpr uint32_t STREAM_WINDOW_BYTES = 10 * BLOCK_SIZE;
static_assert(STREAM_WINDOW_BYTES >= MAX_MATCH_OFFSET + MAX_MATCH_LENGTH + 8);
// The bytes after a chunk that a parse reads before it knows the source
// goes on past the chunk: one block (the best parse's longest key is 32).
constexpr uint32_t STREAM_AHEAD_BYTES = BLOCK_SIZE;
// Default chunk of the one-thread encoder: 2048 blocks (1 MiB), so that
// priming each chunk's tables with its window costs under 0.5%.
constexpr uint32_t STREAM_DEFAULT_CHUNK_BLOCKS = 2048;
// Most blocks in a chunk: keeps every buffer's size within 32 bits.
constexpr uint32_t STREAM_MAX_CHUNK_BLOCKS = 1u << 20;

// The bits of one chunk: the blocks of `data[window .. window + chunk)`,
// where `data[0 .. window)` is the source just before them (`window` a
// multiple of BLOCK_SIZE, at most STREAM_WINDOW_BYTES, and all of the source
// there is when less) and `data[window + chunk .. + ahead)` the source after
// them. `ahead` is 0 when the source ends with the chunk (then `chunk` may be
// any length, 0 too) and STREAM_AHEAD_BYTES otherwise (then `chunk` is a
// positive multiple of BLOCK_SIZE). An empty source (window, chunk and ahead
// all 0) gives its lone END_MARKER. Stored from bit 0 of bits[0] as
// EncodeBlockRange stores them; returns the bit count (0 for an empty chunk
// after a window), or -1 when they do not fit `capacity` bytes or the
// thread's tables cannot be made. With capacity >=
// StreamChunkCapacity(chunk) they fit.
int64_t EncodeStreamChunk(CodecVariant variant, bool best, const uint8_t* data, uint32_t window, uint32_t chunk,
                          uint32_t ahead, uint8_t* bits, uint32_t capacity);

// Bytes that hold the bits of any chunk of up to `chunk` bytes.
uint32_t StreamChunkCapacity(uint32_t chunk);

// The stream's bytes on their way out: whole bytes ready in
// bytes[begin .. end), and the bits of a byte not yet complete (the low
// `carryBits` of `carry`).
struct StreamOutput {
    uint8_t* bytes = nullptr;
    uint32_t capacity = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t carryBits = 0;
    uint8_t carry = 0;
};

// Starts `out` (capacity at least 5) with the variant's header ready.
void StartStreamOutput(StreamOutput& out, CodecVariant variant);

// Appends `count` bits (stored as the bit writer stores them) behind the
// carried bits, once every ready byte has gone (begin == end): the whole
// bytes become ready, the rest is carried. `out.capacity` must be at least
// count / 8 + 2.
void AppendStreamBits(StreamOutput& out, const uint8_t* bits, uint64_t count);

// Makes the carried byte ready (its high bits 0): the stream's last byte.
void FinishStreamOutput(StreamOutput& out);

// Moves ready bytes to `destination[*position .. capacity)`, advancing
// *position; returns the bytes still waiting.
uint32_t DrainStreamOutput(StreamOutput& out, uint8_t* destination, size_t capacity, size_t* position);

// One encoder's state (the buffers below are its own).
struct StreamEncoder {
    CodecVariant variant = CODEC_JM;
    bool best = false;
    uint32_t chunkBytes = 0;
    // The window, the chunk being gathered and the block after it.
    uint8_t* input = nullptr;
    uint32_t inputCapacity = 0;  // STREAM_WINDOW_BYTES + chunkBytes + STREAM_AHEAD_BYTES
    uint32_t window = 0;         // bytes of window at the front of `input`
    uint32_t filled = 0;         // bytes in `input`
    uint8_t* bits = nullptr;     // one chunk's bits
    uint32_t bitsCapacity = 0;
    StreamOutput out;
    uint64_t consumed = 0;  // source bytes taken
    bool ended = false;     // the last chunk is encoded
    bool failed = false;
};

// Makes the buffers of an encoder for `variant`, the best parse or the
// greedy one, with chunks of `chunkBlocks` blocks (0: the default; cut to
// STREAM_MAX_CHUNK_BLOCKS). False when the heap cannot give them (nothing
// is left allocated). Makes the calling thread's tables too, so that a
// later call on this thread cannot fail for want of them.
bool StartStreamEncoder(StreamEncoder& e, CodecVariant variant, bool best, uint32_t chunkBlocks);

// Starts a new stream with the same buffers.
void RestartStreamEncoder(StreamEncoder& e);

// Frees the buffers.
void EndStreamEncoder(StreamEncoder& e);

// Takes source bytes from `source[*sourcePosition .. sourceLength)` and
// gives stream bytes into `destination[*destinationPosition .. capacity)`,
// advancing both positions, until the source is all taken and no stream
// byte is waiting, or the destination is full. With `end` the source ends
// with this call's bytes: the last chunk is encoded and the stream closed.
// Returns the stream bytes still waiting for room (0: none; with `end`, 0
// means the stream is complete), or -1 when the encoder has failed (tables
// or bits that cannot be made: it stays failed until restarted) or source
// bytes are given after the stream was closed.
int64_t StreamEncode(StreamEncoder& e, const uint8_t* source, size_t sourceLength, size_t* sourcePosition,
                     uint8_t* destination, size_t capacity, size_t* destinationPosition, bool end);

#endif  // JMEXTRACT_CODEC_ENCODE_STREAM_H
