// Joining bit streams: appends the bits of one buffer to another at any bit
// offset, eight bytes at a time, in the order the bit writer stores them
// (the first bit at bit 0 of the first byte).
//
// Pure: no allocation, no state; any number of calls may run at once on any
// number of threads, as long as no two write the same destination bytes.
#ifndef JMEXTRACT_CODEC_BIT_APPEND_H
#define JMEXTRACT_CODEC_BIT_APPEND_H

#include <cstdint>

// Appends the first `sourceBits` bits of `source` to the stream of
// `destinationBits` bits in `destination`, and returns
// destinationBits + sourceBits, the length of the joined stream in bits.
//
// Reads source[0 .. ceil(sourceBits / 8)) only; the bits of its last byte
// above sourceBits must be 0 (as the bit writer leaves them). Keeps the low
// destinationBits % 8 bits of the byte at destinationBits / 8 and writes the
// bytes from there up to the end of the joined stream (the last one with its
// unused high bits 0), but never a byte at or past destination[capacity]:
// the joined stream is cut there, so that the destination holds its first
// `capacity` bytes once every byte below the cut is complete. Never reads a
// destination byte other than the one it keeps bits of.
uint64_t AppendBits(uint8_t* destination, uint64_t capacity, uint64_t destinationBits, const uint8_t* source,
                    uint64_t sourceBits);

#endif  // JMEXTRACT_CODEC_BIT_APPEND_H
