// The JM and DS encoders: a greedy parse over blocks of 512 positions with a
// hash-chain match finder (13-bit key of two bytes, matches up to 4414 bytes
// back, nearest of the longest candidates wins), and the token writers.
//
// The encoders work on the process-wide CodecState (bitstream.h), whose hash
// heads and prev links are the match finder's tables: one codec operation at
// a time per process. They allocate nothing, never throw, read no byte
// outside the source and write no byte outside the destination's capacity.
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
// Returns -1 when the limit is below 4 (destination untouched), when the
// stream does not fit the limit (the destination then holds the first
// `limit` bytes of it), or when it is not shorter than the source.
// Every stream returned decodes with JmDecode to the source, given
// sourceLength as the expected size.
int32_t JmEncode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity);

// Same for a DS stream (matches from 2 bytes, DS tokens); decoded by DsDecode.
int32_t DsEncode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity);

// Greatest stream length that the encoders can produce for a source of
// `sourceLength` bytes (every byte a 9-bit literal, one END_MARKER per block,
// the header and a last partial byte). 0 when it does not fit in 32 bits.
uint32_t EncodeBound(uint32_t sourceLength);

// The same parse as JmEncode/DsEncode, limited only by `capacity`: the
// stream may be longer than its source, and with capacity >= EncodeBound it
// always fits. An empty source gives the header and one END_MARKER. Returns
// the bytes written, or -1 when the stream does not fit `capacity`
// (including capacity below 4) or its length does not fit the result.
// `progress` (may be null) is called after every block with the source
// bytes consumed so far.
int32_t EncodeToCapacity(CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                         uint8_t* destination, uint32_t capacity, CodecProgressFn progress = nullptr,
                         void* context = nullptr);

// EncodeToCapacity with the plain chain walk alone, without the faster
// index that the other entries use; the same bytes, only slower. For tests
// that hold the faster paths to the plain walk.
int32_t EncodeToCapacityReference(CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                                  uint8_t* destination, uint32_t capacity);

// ---- Match finder and token writers (used by the encoders) -------------

// The start of every encoder call: the bit writer's start state over
// `destination` with a budget of `limit` bytes, then, when the limit has
// room for them, the variant's four header bytes stored directly and taken
// off the budget. False (nothing written) when the limit is below 4.
bool StartEncoderStream(CodecVariant variant, uint8_t* destination, uint32_t limit);

// Sets all hash heads to EMPTY_HASH_HEAD; leaves the prev links alone.
void ResetHashHeads();

// The token writers (PutJmLiteral, PutJmMatch, PutDsLiteral, PutDsMatch,
// PutLengthCode) are inline in codec/tokens.h.

#endif  // JMEXTRACT_CODEC_ENCODE_H
