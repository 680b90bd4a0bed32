// Joining bit streams at any bit offset, a 64-bit word at a time.
#include "codec/bit_append.h"

#include <cstring>

#include "codec/unaligned.h"

uint64_t AppendBits(uint8_t* destination, uint64_t capacity, uint64_t destinationBits, const uint8_t* source,
                    uint64_t sourceBits) {
    const uint64_t joinedBits = destinationBits + sourceBits;
    if (sourceBits == 0) return joinedBits;
    const uint64_t sourceBytes = (sourceBits + 7) / 8;
    const uint32_t shift = static_cast<uint32_t>(destinationBits % 8);
    uint64_t out = destinationBits / 8;
    uint64_t end = (joinedBits + 7) / 8;
    if (end > capacity) end = capacity;
    if (out >= end) return joinedBits;
    uint64_t in = 0;
    // Aligned streams need a plain copy, and must not reach the loop below, where a shift of 0
    // would move a 64-bit word by 64 bits, which is undefined.
    if (shift == 0) {
        const uint64_t n = end - out < sourceBytes ? end - out : sourceBytes;
        std::memcpy(destination + out, source, n);
        return joinedBits;
    }
    // `carry`: the bits, below `shift`, that go into the next byte stored.
    uint64_t carry = destination[out] & ((1u << shift) - 1u);
    while (in + 8 <= sourceBytes && out + 8 <= end) {
        const uint64_t word = LoadLittle64(source + in);
        StoreLittle64(destination + out, (word << shift) | carry);
        // The top bits that the left shift pushed out open the next word.
        carry = word >> (64 - shift);
        in += 8;
        out += 8;
    }
    // Finishes byte by byte, feeding a zero once the source ends so the last carry is still
    // written. Appending 6 bits to 5 gives 11 bits in two bytes: the first takes 3 source bits,
    // the second the 3 carried ones.
    for (; out < end; ++out, ++in) {
        const uint32_t byte = in < sourceBytes ? source[in] : 0u;
        destination[out] = static_cast<uint8_t>((byte << shift) | carry);
        carry = byte >> (8 - shift);
    }
    return joinedBits;
}
