// Loads and stores of 16-, 32- and 64-bit words at any address, in
// little-endian byte order whatever the machine's (the stream's bits and the
// match finders' hashes are defined on that order), and the first byte at
// which two words differ. One memcpy each, which compilers fold into a plain
// load or store, and a byte swap where the machine is big-endian. Pure; no
// state.
#ifndef JMEXTRACT_CODEC_UNALIGNED_H
#define JMEXTRACT_CODEC_UNALIGNED_H

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a machine of mixed byte order");

constexpr bool BIG_ENDIAN_MACHINE = std::endian::native == std::endian::big;

// The machine's own order: for equality tests and FirstDifferentByte.
inline uint64_t LoadNative64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// p[0] | p[1] << 8 | ...: reads exactly 2, 4 or 8 bytes at p.
inline uint32_t LoadLittle16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

inline uint32_t LoadLittle32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (BIG_ENDIAN_MACHINE) v = __builtin_bswap32(v);
    return v;
}

inline uint64_t LoadLittle64(const uint8_t* p) {
    uint64_t v = LoadNative64(p);
    if constexpr (BIG_ENDIAN_MACHINE) v = __builtin_bswap64(v);
    return v;
}

// LoadLittle32 or LoadLittle64, by the width of Word (uint32_t or
// uint64_t), for loops written once for both.
template <typename Word>
inline Word LoadLittleWord(const uint8_t* p) {
    static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
    if constexpr (sizeof(Word) == 8) {
        return LoadLittle64(p);
    } else {
        return LoadLittle32(p);
    }
}

// The n bytes at p (n from 0 to 8) as LoadLittle64 gives them, with the
// bytes above them 0; reads exactly n bytes.
inline uint64_t LoadLittleBytes(const uint8_t* p, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// Stores v as p[0] = bits 0-7, p[1] = bits 8-15, ...: writes exactly 8 bytes.
inline void StoreLittle64(uint8_t* p, uint64_t v) {
    if constexpr (BIG_ENDIAN_MACHINE) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// The index (0 to 7) of the first byte in memory at which two different
// words loaded with LoadNative64 differ: the lowest set byte of their XOR on
// a little-endian machine, the highest on a big-endian one. Requires x != y.
inline uint32_t FirstDifferentByte(uint64_t x, uint64_t y) {
    const uint64_t diff = x ^ y;
    const int bits = BIG_ENDIAN_MACHINE ? std::countl_zero(diff) : std::countr_zero(diff);
    return static_cast<uint32_t>(bits) >> 3;
}

#endif  // JMEXTRACT_CODEC_UNALIGNED_H
