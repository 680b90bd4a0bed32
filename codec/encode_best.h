// The packer's better parse: JM and DS streams smaller than those of the
// greedy encoders, restored by the same decoders (JmDecode, DsDecode).
//
// Same stream rules as JmEncode/DsEncode: blocks of 512 positions, each
// closed by END_MARKER, no token crossing a block end, offsets 1..4414,
// lengths 3..512 (JM) or 2..512 (DS). Inside each block the parse is the
// cheapest in bits among all token sequences built from the longest match of
// each offset class at every position (an exact shortest path over the
// block), instead of the longest match taken at once.
//
// Never throws, reads no byte outside the source and writes no byte outside
// the destination's capacity.
//
// Threads: as for the greedy encoders (encode.h), any number of calls may
// run at once on any number of threads, each with its bit writer and abort
// point in its own frame. The parse's tables (2661408 bytes, 2.5 MiB)
// belong to the calling thread: made from the heap on the thread's first
// EncodeBest call, reused by its later ones, freed when the thread ends; a
// thread that never calls EncodeBest never makes them. A call started from the progress
// callback of another on the same thread makes a set of its own.
#ifndef JMEXTRACT_CODEC_ENCODE_BEST_H
#define JMEXTRACT_CODEC_ENCODE_BEST_H

#include <cstdint>

#include "codec/decode.h"

// Compresses `source[0 .. sourceLength)` into a stream of `variant`, limited
// only by `capacity` (like EncodeToCapacity): the stream may be longer than
// its source, and with capacity >= EncodeBound(sourceLength) it always fits.
// An empty source gives the header and one END_MARKER.
//
// Returns the bytes written (the 4 header bytes included), or -1 when the
// stream does not fit `capacity` (including capacity below 4; with capacity
// below 4 the destination is untouched, otherwise it holds the first
// `capacity` bytes of the stream), its length does not fit the result, or
// the thread's tables cannot be made (destination untouched); and, with the
// destination untouched, when the source is 2^31 bytes or longer
// (MAX_SOURCE_LENGTH, codec/limits.h) or overlaps destination[0 ..
// capacity).
//
// The stream is never longer than the one EncodeToCapacity writes for the
// same variant and source, and it decodes with the variant's decoder to the
// source, given sourceLength as the expected size. `progress` (may be null)
// is called after every block with the source bytes consumed so far.
int32_t EncodeBest(CodecVariant variant, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t capacity, CodecProgressFn progress = nullptr, void* context = nullptr);

// The bits that EncodeBest writes for blocks [firstBlock, lastBlock) of
// `source[0 .. sourceLength)`, without the header, as EncodeBlockRange
// (encode.h) gives them for the greedy parse: the whole source is given,
// the result is the bit count or -1 (an empty or out-of-bounds range, bits
// that do not fit `capacity` bytes, or no tables), and no byte is written
// at or past destination[capacity].
int64_t EncodeBestBlockRange(CodecVariant variant, const uint8_t* source, uint32_t sourceLength, uint32_t firstBlock,
                             uint32_t lastBlock, uint8_t* destination, uint32_t capacity);

// Makes the calling thread's EncodeBest tables now, if it has none; false
// when the heap cannot give them.
bool ReserveBestParseTables();

#endif  // JMEXTRACT_CODEC_ENCODE_BEST_H
