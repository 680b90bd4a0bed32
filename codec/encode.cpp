// The JM and DS encoders: blocks of 512 positions, a greedy parse over a
// hash-chain match finder, the token writers, and the result rules.
#include "codec/encode.h"

#include "codec/bitstream.h"
#include "codec/encode_frame.h"
#include "codec/limits.h"
#include "codec/match_length.h"
#include "codec/test_hooks.h"
#include "codec/thread_tables.h"
#include "codec/unaligned.h"

namespace {

// The plain walk's tables: hash heads (0xFFFFFFFF is the empty head) and
// prev links, a ring indexed by position mod PREV_LINK_COUNT that is never
// cleared.
constexpr uint32_t HASH_HEAD_COUNT = 8192;
constexpr uint32_t PREV_LINK_COUNT = 4415;
constexpr uint32_t HASH_KEY_MASK = HASH_HEAD_COUNT - 1;

struct HashChains {
    uint32_t hashHeads[HASH_HEAD_COUNT];
    uint32_t prevLinks[PREV_LINK_COUNT];
};

// Hash key of position p: byte p and the low 5 bits of byte p + 1.
inline uint32_t HashKey(const uint8_t* source, uint32_t p) {
    return (source[p] | (static_cast<uint32_t>(source[p + 1]) << 8)) & HASH_KEY_MASK;
}

// Inserts position p into its chain; returns the key's former head (the
// first candidate of a search at p). Reads bytes p and p + 1.
inline uint32_t InsertPosition(HashChains& h, const uint8_t* source, uint32_t p) {
    const uint32_t key = HashKey(source, p);
    const uint32_t former = h.hashHeads[key];
    h.prevLinks[p % PREV_LINK_COUNT] = former;
    h.hashHeads[key] = p;
    return former;
}

// Best match found at a position: its length (0 when none) and candidate.
struct Match {
    uint32_t length;
    uint32_t candidate;
};

// Walks the chain from `candidate` for the longest match at p that ends at
// the block end at the latest; of equal lengths the nearest wins.
inline Match FindLongestMatch(const HashChains& h, const uint8_t* source, uint32_t p, uint32_t blockEnd,
                              uint32_t candidate) {
    Match best{0, 0};
    for (uint32_t c = candidate; c < p && p - c <= MAX_MATCH_OFFSET; c = h.prevLinks[c % PREV_LINK_COUNT]) {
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
// the nearest of equal lengths) with less work. Every position below p has
// been inserted when p is searched, so the candidates are simply the
// positions in the window that share p's first two bytes. Four indexes of
// their own find them: chains of positions by a hash of their first eight
// bytes, of their first four and of their first three, and the latest
// position of each two-byte value. When a candidate shares eight bytes, the
// longest match is among those that do, a far shorter chain; else it is
// sought among the candidates that share four bytes; without one, the
// nearest that shares three, else the nearest that shares two, is the
// answer. A variant whose matches are at least three bytes long never takes
// the last answer, and keeps no two-byte index.

constexpr uint32_t KEY_MAX_BITS = 15;
constexpr uint32_t RING_SIZE = 8192;  // a power of two above the window
static_assert(RING_SIZE > MAX_MATCH_OFFSET && MAX_MATCH_OFFSET < 0x10000);

struct FastIndex {
    uint32_t heads8[1u << KEY_MAX_BITS];
    uint32_t prev8[RING_SIZE];
    uint32_t heads4[1u << KEY_MAX_BITS];
    uint32_t prev4[RING_SIZE];
    uint32_t heads3[1u << KEY_MAX_BITS];
    uint32_t prev3[RING_SIZE];
    // Latest position of each two-byte value, its low 16 bits: a search at
    // p reads the entry as the latest position below p with those bits
    // (which may lie before the source, and is then outside the window).
    // Never cleared. An entry that reads as a position other than the
    // value's latest one (left by an earlier call, or written 65536
    // positions or more back) names bytes that differ from its key, or lies
    // outside the window, so it is never taken: a position in the window
    // with the key's bytes was inserted in this call and replaced the entry.
    uint16_t latest2[1u << 16];
    uint32_t keyBits;
};

// The variant's smallest match length.
template <CodecVariant V>
constexpr uint32_t MIN_LENGTH = V == CODEC_JM ? JM_MIN_MATCH_LENGTH : DS_MIN_MATCH_LENGTH;
// Whether the variant's fast finder keeps the two-byte index.
template <CodecVariant V>
constexpr bool PAIRS = MIN_LENGTH<V> <= 2;

// Every table of the greedy encoders: one set per thread that encodes
// (673024 bytes), made on its first encoder call (thread_tables.h).
struct GreedyTables {
    HashChains chains;
    FastIndex fast;
};

// The two bytes at p as the two-byte index keys them.
inline uint32_t Pair(const uint8_t* p) { return LoadLittle16(p); }

// Empties the chains, their head tables sized to the source.
inline void ResetFastIndex(FastIndex& x, uint32_t sourceLength) {
    uint32_t bits = 10;
    while (bits < KEY_MAX_BITS && (1u << bits) < sourceLength) ++bits;
    x.keyBits = bits;
    for (uint32_t i = 0; i < (1u << bits); ++i) {
        x.heads8[i] = EMPTY_HASH_HEAD;
        x.heads4[i] = EMPTY_HASH_HEAD;
        x.heads3[i] = EMPTY_HASH_HEAD;
    }
}

inline uint32_t Key8Of(const FastIndex& x, uint64_t eight) {
    return static_cast<uint32_t>((eight * 0x9E3779B97F4A7C15ull) >> (64 - x.keyBits));
}
inline uint32_t Key3Of(const FastIndex& x, uint32_t three) { return (three * 2246822519u) >> (32 - x.keyBits); }
inline uint32_t Key3(const FastIndex& x, const uint8_t* p) {
    return Key3Of(x, p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16));
}

// What an insertion of q replaced: the former heads of its chains
// (EMPTY_HASH_HEAD for a chain its bytes do not reach) and its two-byte
// entry (0 without WITH_PAIRS).
struct FormerHeads {
    uint32_t first8;
    uint32_t first4;
    uint32_t first3;
    uint32_t latest;
};

// Inserts q (q + 1 <= last) into the indexes that its bytes allow; into the
// two-byte index only WITH_PAIRS.
template <bool WITH_PAIRS>
inline FormerHeads InsertFast(FastIndex& x, const uint8_t* source, uint32_t q, uint32_t last) {
    const uint32_t slot = q & (RING_SIZE - 1);
    FormerHeads former{EMPTY_HASH_HEAD, EMPTY_HASH_HEAD, EMPTY_HASH_HEAD, 0};
    if (q + 7 <= last) {
        const uint32_t k8 = Key8Of(x, LoadLittle64(source + q));
        former.first8 = x.heads8[k8];
        x.prev8[slot] = former.first8;
        x.heads8[k8] = q;
    }
    if (q + 3 <= last) {
        const uint32_t word = LoadLittle32(source + q);
        const uint32_t k3 = Key3Of(x, word & 0xFFFFFFu);
        const uint32_t k4 = (word * 2654435761u) >> (32 - x.keyBits);
        former.first3 = x.heads3[k3];
        x.prev3[slot] = former.first3;
        x.heads3[k3] = q;
        former.first4 = x.heads4[k4];
        x.prev4[slot] = former.first4;
        x.heads4[k4] = q;
    } else if (q + 2 <= last) {
        const uint32_t k3 = Key3(x, source + q);
        former.first3 = x.heads3[k3];
        x.prev3[slot] = former.first3;
        x.heads3[k3] = q;
    }
    if constexpr (WITH_PAIRS) {
        former.latest = x.latest2[Pair(source + q)];
        x.latest2[Pair(source + q)] = static_cast<uint16_t>(q);
    }
    return former;
}

inline bool InWindow(uint32_t c, uint32_t p) { return c < p && p - c <= MAX_MATCH_OFFSET; }

// The longest match at p, at most `limit` long (the nearest of equal
// lengths), among the candidates from `first` on the chain `links` whose
// first sizeof(Word) bytes are p's, `head`; a length below that when none
// is.
template <typename Word>
inline Match LongestOnChain(const uint32_t* links, uint32_t first, const uint8_t* source, uint32_t p,
                            uint32_t limit, Word head) {
    constexpr uint32_t KNOWN = sizeof(Word);
    Match best{KNOWN - 1, 0};
    for (uint32_t c = first; InWindow(c, p); c = links[c & (RING_SIZE - 1)]) {
        // A longer match must agree up to byte p + best length: test the
        // word that ends there, then the first bytes.
        const uint32_t tail = best.length + 1 - KNOWN;
        if (LoadLittleWord<Word>(source + p + tail) != LoadLittleWord<Word>(source + c + tail)) continue;
        if (LoadLittleWord<Word>(source + c) != head) continue;
        const uint32_t length = MatchLength(source + p, source + c, KNOWN, limit);
        if (length > best.length) {
            best = {length, c};
            if (length == limit) break;
        }
    }
    return best;
}

// FindLongestMatch at p (p < blockEnd <= last), and p inserted into the
// fast indexes as InsertFast does: each index's former head at p is where
// the search starts. With WITH_PAIRS false, a match of two bytes is
// reported as none.
template <bool WITH_PAIRS>
inline Match SearchAndInsertFast(FastIndex& x, const uint8_t* source, uint32_t p, uint32_t blockEnd,
                                 uint32_t last) {
    const auto [first8, first4, first3, latest] = InsertFast<WITH_PAIRS>(x, source, p, last);
    const uint32_t word = p + 3 <= last ? LoadLittle32(source + p) : 0;

    const uint32_t limit = blockEnd - p + 1;  // at least 2
    // The longest a match can be once no candidate shares eight bytes.
    uint32_t longest = limit;
    if (limit >= 8 && InWindow(first4, p)) {
        // Every candidate that shares eight bytes is on this chain, nearest
        // first, so the longest of them, the nearest of equal lengths, is
        // the answer when there is one.
        const Match best = LongestOnChain<uint64_t>(x.prev8, first8, source, p, limit, LoadLittle64(source + p));
        if (best.length >= 8) return best;
        longest = 7;
    }
    if (limit >= 4) {
        const Match best = LongestOnChain<uint32_t>(x.prev4, first4, source, p, longest, word);
        if (best.length >= 4) return best;
        for (uint32_t c = first3; InWindow(c, p); c = x.prev3[c & (RING_SIZE - 1)]) {
            if (((LoadLittle32(source + c) ^ word) & 0xFFFFFFu) == 0) return {3, c};
        }
    } else if (limit == 3) {
        for (uint32_t c = first3; InWindow(c, p); c = x.prev3[c & (RING_SIZE - 1)]) {
            if (source[c] == source[p] && source[c + 1] == source[p + 1] && source[c + 2] == source[p + 2]) {
                return {3, c};
            }
        }
    }
    if constexpr (WITH_PAIRS) {
        const uint32_t c = p - ((p - latest) & 0xFFFFu);
        if (InWindow(c, p) && Pair(source + c) == Pair(source + p)) return {2, c};
    }
    return {0, 0};
}

// Writes the tokens of blocks [firstBlock, lastBlock) of a non-empty source
// (lastBlock at most BlockCount(sourceLength)), each block closed by
// END_MARKER. A spent budget leaves through the abort point.
//
// A block's tokens depend on the source bytes alone: a search at p sees
// every position of the window before p, inserted in position order, and
// nothing else (entries older than the window are never taken). So a range
// that starts at a later block first inserts the window before its first
// position, just as the whole parse has them there, and gives the very bits
// the whole parse gives for those blocks.
template <CodecVariant V, bool FAST>
void EncodeBlocks(CodecState& s, GreedyTables& tables, const uint8_t* source, uint32_t sourceLength,
                  uint32_t firstBlock, uint32_t lastBlock, CodecProgressFn progress, void* context) {
    const uint32_t last = sourceLength - 1;
    // The plain walk keeps the hash chains; the fast finder keeps its own
    // indexes.
    HashChains& chains = tables.chains;
    FastIndex& fast = tables.fast;
    auto insert = [&](uint32_t q) {
        if constexpr (FAST) {
            InsertFast<PAIRS<V>>(fast, source, q, last);
        } else {
            InsertPosition(chains, source, q);
        }
    };
    if constexpr (FAST) {
        ResetFastIndex(fast, sourceLength);
    } else {
        for (uint32_t& head : chains.hashHeads) head = EMPTY_HASH_HEAD;
    }
    uint32_t p = firstBlock * BLOCK_SIZE;
    for (uint32_t q = p > MAX_MATCH_OFFSET ? p - MAX_MATCH_OFFSET : 0; q < p; ++q) insert(q);
    // End of the range's last block (clamped to the source below).
    const uint64_t rangeEnd = static_cast<uint64_t>(lastBlock) * BLOCK_SIZE - 1;
    uint32_t blockEnd = p + BLOCK_SIZE - 1;
    for (;;) {
        if (blockEnd > last) blockEnd = last;
        while (p < blockEnd) {
            Match best;
            if constexpr (FAST) {
                best = SearchAndInsertFast<PAIRS<V>>(fast, source, p, blockEnd, last);
            } else {
                best = FindLongestMatch(chains, source, p, blockEnd, InsertPosition(chains, source, p));
            }
            if (best.length < MIN_LENGTH<V>) {
                PutLiteral<V>(s, source[p]);
                ++p;
                continue;
            }
            PutMatch<V>(s, p - best.candidate, best.length);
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
            PutLiteral<V>(s, source[p]);
            ++p;
        }
        PutMatch<V>(s, END_MARKER, 0);
        if (progress != nullptr) progress(context, p);
        if (blockEnd >= last || blockEnd >= rangeEnd) return;
        blockEnd += BLOCK_SIZE;
    }
}

// One encoder call with output limit `limit`: the thread's tables, header,
// abort point, blocks, last partial byte. Returns the bytes written or -1.
// The bit writer's state and the abort point live in EncodeStreamFrame's
// frame; the lease of the tables lives in EncodeStream, outside the
// longjmp's path.
template <CodecVariant V, bool FAST>
int64_t EncodeWithTables(GreedyTables& tables, const uint8_t* source, uint32_t sourceLength,
                         uint8_t* destination, uint32_t limit, CodecProgressFn progress, void* context) {
    return EncodeStreamFrame<V>(destination, limit, sourceLength, [&](CodecState& s) {
        EncodeBlocks<V, FAST>(s, tables, source, sourceLength, 0, BlockCount(sourceLength), progress, context);
    });
}

template <CodecVariant V, bool FAST = true>
int64_t EncodeStream(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t limit,
                     CodecProgressFn progress, void* context) {
    if (limit < STREAM_HEADER_SIZE || sourceLength > MAX_SOURCE_LENGTH) return -1;
    if (BuffersOverlap(source, sourceLength, destination, EncoderReach(sourceLength, limit))) return -1;
    const TableLease<GreedyTables> lease;
    if (lease.tables() == nullptr) return -1;
    return EncodeWithTables<V, FAST>(*lease.tables(), source, sourceLength, destination, limit, progress, context);
}

// The blocks [firstBlock, lastBlock) alone, with no header, into a bit
// buffer of the call's own: the bit count, or -1.
template <CodecVariant V, bool FAST>
int64_t EncodeRangeWithTables(GreedyTables& tables, const uint8_t* source, uint32_t sourceLength,
                              uint32_t firstBlock, uint32_t lastBlock, uint8_t* destination, uint32_t capacity) {
    return EncodeRangeFrame<V>(destination, capacity, sourceLength, [&](CodecState& s) {
        EncodeBlocks<V, FAST>(s, tables, source, sourceLength, firstBlock, lastBlock, nullptr, nullptr);
    });
}

template <CodecVariant V, bool FAST>
int64_t EncodeRange(const uint8_t* source, uint32_t sourceLength, uint32_t firstBlock, uint32_t lastBlock,
                    uint8_t* destination, uint32_t capacity) {
    if (firstBlock >= lastBlock || lastBlock > BlockCount(sourceLength)) return -1;
    const TableLease<GreedyTables> lease;
    if (lease.tables() == nullptr) return -1;
    return EncodeRangeWithTables<V, FAST>(*lease.tables(), source, sourceLength, firstBlock, lastBlock, destination,
                                          capacity);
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

bool StartEncoderStream(CodecState& s, CodecVariant variant, uint8_t* destination, uint32_t limit) {
    StartBitWriter(s, destination, limit);
    if (limit < STREAM_HEADER_SIZE) return false;
    for (uint32_t i = 0; i < STREAM_HEADER_SIZE; ++i) destination[i] = STREAM_HEADERS[variant][i];
    s.byteCursor.out = destination + STREAM_HEADER_SIZE;
    s.byteBudget = limit - STREAM_HEADER_SIZE;
    return true;
}

uint32_t BlockCount(uint32_t sourceLength) {
    return sourceLength == 0 ? 1 : static_cast<uint32_t>((static_cast<uint64_t>(sourceLength) + BLOCK_SIZE - 1) / BLOCK_SIZE);
}

bool ReserveEncoderTables() {
    const TableLease<GreedyTables> lease;
    return lease.tables() != nullptr;
}

int64_t EncodeBlockRange(CodecVariant variant, const uint8_t* source, uint32_t sourceLength, uint32_t firstBlock,
                         uint32_t lastBlock, uint8_t* destination, uint32_t capacity) {
    return variant == CODEC_DS
               ? EncodeRange<CODEC_DS, true>(source, sourceLength, firstBlock, lastBlock, destination, capacity)
               : EncodeRange<CODEC_JM, true>(source, sourceLength, firstBlock, lastBlock, destination, capacity);
}

int64_t EncodeBlockRangeReference(CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                                  uint32_t firstBlock, uint32_t lastBlock, uint8_t* destination, uint32_t capacity) {
    return variant == CODEC_DS
               ? EncodeRange<CODEC_DS, false>(source, sourceLength, firstBlock, lastBlock, destination, capacity)
               : EncodeRange<CODEC_JM, false>(source, sourceLength, firstBlock, lastBlock, destination, capacity);
}

uint32_t EncodeBound(uint32_t sourceLength) {
    const uint64_t bits = 9ull * sourceLength + 16ull * BlockCount(sourceLength);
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
