// The JM and DS encoders: blocks of 512 positions, a greedy parse over a
// hash-chain match finder, the token writers, and the result rules.
#include "codec/encode.h"

#include <bit>
#include <cstring>

#include "codec/bitstream.h"

namespace {

constexpr uint32_t MAX_RESULT = 0x7FFFFFFFu;
constexpr uint32_t HASH_KEY_MASK = HASH_HEAD_COUNT - 1;

// Hash key of position p: byte p and the low 5 bits of byte p + 1.
inline uint32_t HashKey(const uint8_t* source, uint32_t p) {
    return (source[p] | (static_cast<uint32_t>(source[p + 1]) << 8)) & HASH_KEY_MASK;
}

// Inserts position p into its chain; returns the key's former head (the
// first candidate of a search at p). Reads bytes p and p + 1.
inline uint32_t InsertPosition(const uint8_t* source, uint32_t p) {
    const uint32_t key = HashKey(source, p);
    const uint32_t former = gCodecState.hashHeads[key];
    gCodecState.prevLinks[p % PREV_LINK_COUNT] = former;
    gCodecState.hashHeads[key] = p;
    return former;
}

// Best match found at a position: its length (0 when none) and candidate.
struct Match {
    uint32_t length;
    uint32_t candidate;
};

// Walks the chain from `candidate` for the longest match at p that ends at
// the block end at the latest; of equal lengths the nearest wins.
inline Match FindLongestMatch(const uint8_t* source, uint32_t p, uint32_t blockEnd, uint32_t candidate) {
    Match best{0, 0};
    for (uint32_t c = candidate; c < p && p - c <= MAX_MATCH_OFFSET;
         c = gCodecState.prevLinks[c % PREV_LINK_COUNT]) {
        if (source[p + best.length] != source[c + best.length]) continue;
        if (source[p] != source[c] || source[p + 1] != source[c + 1]) continue;
        uint32_t length = 2;
        while (p + length <= blockEnd && source[c + length] == source[p + length]) ++length;
        if (length > best.length) {
            best = {length, c};
            if (p + length - 1 == blockEnd) break;
        }
    }
    return best;
}

// ---- Fast match finder ---------------------------------------------
//
// It chooses exactly the candidate of FindLongestMatch (the longest match,
// the nearest of equal lengths) with less work: a second index chains the
// positions by a hash of their first four bytes, so the longest match is
// sought among candidates that share four bytes, and the short chain of
// the two-byte key is walked only when no such candidate exists. It is used
// where the block end leaves room for a match of four bytes.

constexpr uint32_t LONG_KEY_MAX_BITS = 15;
constexpr uint32_t LONG_RING_SIZE = 8192;  // a power of two above the window
static_assert(LONG_RING_SIZE > MAX_MATCH_OFFSET);

struct LongKeyIndex {
    uint32_t heads[1u << LONG_KEY_MAX_BITS];
    uint32_t prev[LONG_RING_SIZE];
    uint32_t keyBits;
};

LongKeyIndex gLongKeyIndex;

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Empties the second index, sized to the source.
inline void ResetLongKeyIndex(uint32_t sourceLength) {
    uint32_t bits = 10;
    while (bits < LONG_KEY_MAX_BITS && (1u << bits) < sourceLength) ++bits;
    gLongKeyIndex.keyBits = bits;
    for (uint32_t i = 0; i < (1u << bits); ++i) gLongKeyIndex.heads[i] = EMPTY_HASH_HEAD;
}

// Inserts q into the second index; returns the former head. Reads bytes q
// to q + 3, which the caller guarantees lie in the source.
inline uint32_t InsertLongKey(const uint8_t* source, uint32_t q) {
    const uint32_t key = (Load32(source + q) * 2654435761u) >> (32 - gLongKeyIndex.keyBits);
    const uint32_t former = gLongKeyIndex.heads[key];
    gLongKeyIndex.prev[q & (LONG_RING_SIZE - 1)] = former;
    gLongKeyIndex.heads[key] = q;
    return former;
}

// Length of the match of c against p, known equal in their first `known`
// bytes, up to `limit` bytes (p + limit - 1 is at most the block end).
inline uint32_t ExtendMatch(const uint8_t* source, uint32_t p, uint32_t c, uint32_t known, uint32_t limit) {
    uint32_t length = known;
    if constexpr (std::endian::native == std::endian::little) {
        while (length + 8 <= limit) {
            const uint64_t diff = Load64(source + p + length) ^ Load64(source + c + length);
            if (diff != 0) return length + (static_cast<uint32_t>(std::countr_zero(diff)) >> 3);
            length += 8;
        }
    }
    while (length < limit && source[c + length] == source[p + length]) ++length;
    return length;
}

// FindLongestMatch at p, with `candidate` the former head of p's two-byte
// key and `longCandidate` that of its four-byte key; needs
// blockEnd - p >= 3.
inline Match FindLongestMatchFast(const uint8_t* source, uint32_t p, uint32_t blockEnd, uint32_t candidate,
                                  uint32_t longCandidate) {
    const uint32_t limit = blockEnd - p + 1;
    const uint32_t head = Load32(source + p);
    Match best{3, 0};
    for (uint32_t c = longCandidate; c < p && p - c <= MAX_MATCH_OFFSET;
         c = gLongKeyIndex.prev[c & (LONG_RING_SIZE - 1)]) {
        if (source[p + best.length] != source[c + best.length]) continue;
        if (Load32(source + c) != head) continue;
        const uint32_t length = ExtendMatch(source, p, c, 4, limit);
        if (length > best.length) {
            best = {length, c};
            if (length == limit) break;
        }
    }
    if (best.length >= 4) return best;

    // No candidate shares four bytes: the nearest that shares three, else
    // the nearest that shares two.
    Match two{0, 0};
    for (uint32_t c = candidate; c < p && p - c <= MAX_MATCH_OFFSET;
         c = gCodecState.prevLinks[c % PREV_LINK_COUNT]) {
        if (source[p] != source[c] || source[p + 1] != source[c + 1]) continue;
        if (source[p + 2] == source[c + 2]) return {3, c};
        if (two.length == 0) two = {2, c};
    }
    return two;
}

// The variant's literal and match writers and smallest match length.
template <CodecVariant V>
struct Tokens;

template <>
struct Tokens<CODEC_JM> {
    static constexpr uint32_t MIN_LENGTH = JM_MIN_MATCH_LENGTH;
    static void Literal(uint32_t byte) { PutJmLiteral(byte); }
    static void Match(uint32_t offset, uint32_t length) { PutJmMatch(offset, length); }
};

template <>
struct Tokens<CODEC_DS> {
    static constexpr uint32_t MIN_LENGTH = DS_MIN_MATCH_LENGTH;
    static void Literal(uint32_t byte) { PutDsLiteral(byte); }
    static void Match(uint32_t offset, uint32_t length) { PutDsMatch(offset, length); }
};

// Writes the tokens of every block of a non-empty source, each block closed
// by END_MARKER. A spent budget leaves through the abort point.
template <CodecVariant V, bool FAST>
void EncodeBlocks(const uint8_t* source, uint32_t sourceLength, CodecProgressFn progress, void* context) {
    using T = Tokens<V>;
    const uint32_t last = sourceLength - 1;
    // Inserts q into both indexes (the second only when q has four bytes).
    auto insert = [&](uint32_t q) {
        if (FAST && q + 3 <= last) InsertLongKey(source, q);
        InsertPosition(source, q);
    };
    if constexpr (FAST) ResetLongKeyIndex(sourceLength);
    uint32_t p = 0;
    uint32_t blockEnd = BLOCK_SIZE - 1;
    for (;;) {
        if (blockEnd > last) blockEnd = last;
        while (p < blockEnd) {
            Match best;
            if (FAST && blockEnd - p >= 3) {
                const uint32_t longCandidate = InsertLongKey(source, p);
                const uint32_t candidate = InsertPosition(source, p);
                best = FindLongestMatchFast(source, p, blockEnd, candidate, longCandidate);
            } else {
                const uint32_t candidate = InsertPosition(source, p);
                if (FAST && p + 3 <= last) InsertLongKey(source, p);
                best = FindLongestMatch(source, p, blockEnd, candidate);
            }
            if (best.length < T::MIN_LENGTH) {
                T::Literal(source[p]);
                ++p;
                continue;
            }
            T::Match(p - best.candidate, best.length);
            if (p + best.length >= last) {
                // The match reaches the last source byte or the one before:
                // no insertions, and this block's position steps end.
                p += best.length;
                break;
            }
            for (uint32_t q = p + 1; q < p + best.length; ++q) insert(q);
            p += best.length;
        }
        if (p == blockEnd) {
            // The block-end literal: no search, since a match would need the
            // next block's first byte; no key for the last source byte.
            if (p != last) insert(p);
            T::Literal(source[p]);
            ++p;
        }
        T::Match(END_MARKER, 0);
        if (progress != nullptr) progress(context, p);
        if (blockEnd >= last) return;
        blockEnd += BLOCK_SIZE;
    }
}

// Header letters of each variant, indexed by CodecVariant.
constexpr uint8_t HEADER_LETTERS[2][2] = {{0x4A, 0x4D}, {0x44, 0x53}};

// One encoder call with output limit `limit`: header, hash reset, abort
// point, blocks, last partial byte. Returns the bytes written or -1.
template <CodecVariant V, bool FAST = true>
int64_t EncodeStream(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t limit,
                     CodecProgressFn progress, void* context) {
    StartBitWriter(destination, limit);
    if (limit < STREAM_HEADER_SIZE) return -1;
    destination[0] = HEADER_LETTERS[V][0];
    destination[1] = HEADER_LETTERS[V][1];
    destination[2] = 0x00;
    destination[3] = 0x01;
    gCodecState.byteCursor.out = destination + STREAM_HEADER_SIZE;
    gCodecState.byteBudget = limit - STREAM_HEADER_SIZE;
    ResetHashHeads();
    if (setjmp(gCodecState.abortPoint) != 0) return -1;
    if (sourceLength == 0) {
        Tokens<V>::Match(END_MARKER, 0);
    } else {
        EncodeBlocks<V, FAST>(source, sourceLength, progress, context);
    }
    FlushBitWriter();
    return gCodecState.byteCursor.out - destination;
}

// JmEncode/DsEncode: the limit is the smaller of source length and
// capacity, and only a stream shorter than the source is returned.
template <CodecVariant V>
int32_t EncodeShorter(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity) {
    const uint32_t limit = sourceLength < capacity ? sourceLength : capacity;
    const int64_t written = EncodeStream<V>(source, sourceLength, destination, limit, nullptr, nullptr);
    if (written < 0 || written > static_cast<int64_t>(sourceLength) - 1 || written > MAX_RESULT) return -1;
    return static_cast<int32_t>(written);
}

}  // namespace

void ResetHashHeads() {
    for (uint32_t& head : gCodecState.hashHeads) head = EMPTY_HASH_HEAD;
}

void PutJmLiteral(uint32_t byte) {
    if (byte < 0x80) {
        PutBits(byte * 2, 8);
    } else {
        PutBits(byte * 4 + 3, 9);
    }
}

void PutDsLiteral(uint32_t byte) {
    if (byte >= 0x80) {
        PutBits(byte * 4 + 1, 9);
    } else {
        PutBits(byte * 4 + 2, 9);
    }
}

void PutJmMatch(uint32_t offset, uint32_t length) {
    if (offset <= 63) {
        PutBits(offset * 8 + 1, 9);
    } else if (offset <= 319) {
        PutBits((offset - 64) * 16 + 5, 12);
    } else {
        PutBits((offset - 320) * 16 + 13, 16);
    }
    if (length != 0) PutLengthCode(length - 1);
}

void PutDsMatch(uint32_t offset, uint32_t length) {
    if (offset <= 63) {
        PutBits(offset * 4, 8);
    } else if (offset <= 319) {
        PutBits((offset - 64) * 8 + 3, 11);
    } else {
        PutBits((offset - 320) * 8 + 7, 15);
    }
    if (length != 0) PutLengthCode(length);
}

void PutLengthCode(uint32_t value) {
    uint32_t k = 0;
    while (k < 8 && value > (2u << k)) ++k;
    PutBits(1u << k, k + 1);
    if (k != 0) PutBits(value - (1u << k) - 1, k);
}

uint32_t EncodeBound(uint32_t sourceLength) {
    const uint64_t blocks = sourceLength == 0 ? 1 : (static_cast<uint64_t>(sourceLength) + BLOCK_SIZE - 1) / BLOCK_SIZE;
    const uint64_t bits = 9ull * sourceLength + 16ull * blocks;
    const uint64_t bytes = STREAM_HEADER_SIZE + (bits + 7) / 8;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes);
}

int32_t EncodeToCapacity(CodecVariant variant, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                         uint32_t capacity, CodecProgressFn progress, void* context) {
    const int64_t written = variant == CODEC_DS
                                ? EncodeStream<CODEC_DS>(source, sourceLength, destination, capacity, progress, context)
                                : EncodeStream<CODEC_JM>(source, sourceLength, destination, capacity, progress, context);
    if (written < 0 || written > MAX_RESULT) return -1;
    return static_cast<int32_t>(written);
}

int32_t JmEncode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity) {
    return EncodeShorter<CODEC_JM>(source, sourceLength, destination, capacity);
}

int32_t DsEncode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity) {
    return EncodeShorter<CODEC_DS>(source, sourceLength, destination, capacity);
}

int32_t EncodeToCapacityReference(CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                                  uint8_t* destination, uint32_t capacity) {
    const int64_t written =
        variant == CODEC_DS
            ? EncodeStream<CODEC_DS, false>(source, sourceLength, destination, capacity, nullptr, nullptr)
            : EncodeStream<CODEC_JM, false>(source, sourceLength, destination, capacity, nullptr, nullptr);
    if (written < 0 || written > MAX_RESULT) return -1;
    return static_cast<int32_t>(written);
}
