// The JM and DS encoders: a greedy parse over blocks of 512 positions with a
// hash-chain match finder (13-bit key of two bytes, matches up to 4414 bytes
// back, nearest of the longest candidates wins), and the token writers.
//
// The encoders never throw, read no byte outside the source and write no
// byte outside the destination's capacity.
//
// Threads: any number of encoder calls may run at once on any number of
// threads, each giving exactly the result and bytes it gives alone. Each
// call keeps its bit writer and abort point (a CodecState, bitstream.h) in
// its own stack frame. The match finder's tables (673024 bytes, 657 KiB)
// belong to the calling thread: made from the heap on the thread's first
// greedy encoder call, reused by its later calls, freed when the thread ends
// (codec/thread_tables.h). A thread that only decodes never makes them. An
// encoder call started from the progress callback of another on the same
// thread makes a set of its own for that one call. When the heap cannot
// give the tables the call returns -1 and writes nothing.
#ifndef JMEXTRACT_CODEC_ENCODE_H
#define JMEXTRACT_CODEC_ENCODE_H

#include <cstdint>

#include "codec/decode.h"
#include "codec/tokens.h"

// Empty hash head: ends a hash chain.
constexpr uint32_t EMPTY_HASH_HEAD = 0xFFFFFFFFu;

// Compresses `source[0 .. sourceLength)` into a JM stream in `destination`.
//
// The output limit is the smaller of sourceLength and capacity: no byte is
// written at or past destination[limit]. Returns the bytes written (the
// 4 header bytes included) when the stream is shorter than the source.
// Returns -1 when the limit is below 4, the source is 2^31 bytes or longer
// (MAX_SOURCE_LENGTH, codec/limits.h: its stream would not decode with
// JmDecode), the source and destination[0 .. limit) overlap, or the
// thread's tables cannot be made (destination untouched in all these
// cases), when the stream does not fit the limit (the destination then
// holds the first `limit` bytes of it), or when it is not shorter than the
// source.
// Every stream returned decodes with JmDecode to the source, given
// sourceLength as the expected size.
int32_t JmEncode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity);

// Same for a DS stream (matches from 2 bytes, DS tokens); decoded by DsDecode.
int32_t DsEncode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity);

// Greatest stream length that the encoders can produce for a source of
// `sourceLength` bytes (every byte a 9-bit literal, one END_MARKER per block,
// the header and a last partial byte). 0 when it does not fit in 32 bits.
uint32_t EncodeBound(uint32_t sourceLength);

// The destination bytes an encoder call may write: `capacity`, or the
// source's bound when that is smaller, since no stream passes it. The
// overlap rule compares the source with these bytes only, so a capacity
// larger than the buffer it names (but not than the bound) is never taken
// for an overlap.
inline uint32_t EncoderReach(uint32_t sourceLength, uint32_t capacity) {
    const uint32_t bound = EncodeBound(sourceLength);
    return bound != 0 && bound < capacity ? bound : capacity;
}

// The same parse as JmEncode/DsEncode, limited only by `capacity`: the
// stream may be longer than its source, and with capacity >= EncodeBound it
// always fits. An empty source gives the header and one END_MARKER. Returns
// the bytes written, or -1 when the stream does not fit `capacity`
// (including capacity below 4), its length does not fit the result, or the
// thread's tables cannot be made; and, with the destination untouched, when
// the source is 2^31 bytes or longer or overlaps destination[0 .. capacity)
// (as JmEncode). `progress` (may be null) is called after
// every block, on the calling thread, with the source bytes consumed so far.
int32_t EncodeToCapacity(CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                         uint8_t* destination, uint32_t capacity, CodecProgressFn progress = nullptr,
                         void* context = nullptr);

// ---- Block ranges (for encoders that split the work) -------------------
//
// A block's tokens depend on the source bytes alone, never on how earlier
// blocks were coded, so ranges of blocks may be encoded apart (on several
// threads, each with its own tables) and their bits joined (AppendBits,
// codec/bit_append.h) behind the header into the very stream of the entries
// above.

// Number of blocks of a source of `sourceLength` bytes: one per 512 bytes
// or part of them, and 1 for the empty source (its lone END_MARKER).
uint32_t BlockCount(uint32_t sourceLength);

// The bits that EncodeToCapacity writes for blocks [firstBlock, lastBlock)
// of `source[0 .. sourceLength)` (their tokens and END_MARKERs; no header),
// stored from bit 0 of destination[0] with the bits of the last byte above
// the result 0. The whole source is given, so matches reach back into the
// window before the first block. Returns the number of bits, or -1 when
// firstBlock >= lastBlock, lastBlock > BlockCount(sourceLength), the bits
// do not fit `capacity` bytes, or the thread's tables cannot be made. With
// capacity >= EncodeBound(512 * (lastBlock - firstBlock)) - 4 they fit.
// Writes no byte at or past destination[capacity] and reads no byte outside
// the source. Tables as for the entries above (per thread).
int64_t EncodeBlockRange(CodecVariant variant, const uint8_t* source, uint32_t sourceLength, uint32_t firstBlock,
                         uint32_t lastBlock, uint8_t* destination, uint32_t capacity);

// Makes the calling thread's greedy tables now, if it has none, so that a
// later encoder call on this thread cannot fail for want of them. False
// when the heap cannot give them. Writes nothing else.
bool ReserveEncoderTables();

// ---- Match finder and token writers (used by the encoders) -------------

// The start of every encoder call: the bit writer of the call's own state
// `s` in its start state over `destination` with a budget of `limit` bytes,
// then, when the limit has room for them, the variant's four header bytes
// stored directly and taken off the budget. False (nothing written) when
// the limit is below 4.
bool StartEncoderStream(CodecState& s, CodecVariant variant, uint8_t* destination, uint32_t limit);

// The token writers (PutJmLiteral, PutJmMatch, PutDsLiteral, PutDsMatch,
// PutLengthCode) are inline in codec/tokens.h.

#endif  // JMEXTRACT_CODEC_ENCODE_H
