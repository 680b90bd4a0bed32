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
// Works on the process-wide CodecState (bit writer and abort point) and on
// fixed static tables of its own: one codec operation at a time per process.
// Allocates nothing, never throws, reads no byte outside the source and
// writes no byte outside the destination's capacity.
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
// `capacity` bytes of the stream) or its length does not fit the result.
//
// The stream is never longer than the one EncodeToCapacity writes for the
// same variant and source, and it decodes with the variant's decoder to the
// source, given sourceLength as the expected size. `progress` (may be null)
// is called after every block with the source bytes consumed so far.
int32_t EncodeBest(CodecVariant variant, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t capacity, CodecProgressFn progress = nullptr, void* context = nullptr);

#endif  // JMEXTRACT_CODEC_ENCODE_BEST_H
