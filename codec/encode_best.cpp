// The better parse: for each block of 512 positions, find at every position
// the longest match of each offset class (6-, 8- and 12-bit offset tokens)
// and, for DS, the nearest two-byte match; then take the cheapest token path
// through the block in bits (every match length of every class is an edge)
// and write it with the variant's token writers.
//
// The greedy parse's tokens are a path of the same graph (each of its
// matches is covered by the longest match of its own offset class, or of a
// cheaper class), so no block costs more bits than the greedy one.
#include "codec/encode_best.h"

#include <cstring>
#include <utility>

#include "codec/bitstream.h"
#include "codec/encode.h"
#include "codec/encode_frame.h"
#include "codec/limits.h"
#include "codec/match_length.h"
#include "codec/thread_tables.h"
#include "codec/unaligned.h"

namespace {

constexpr uint32_t EMPTY = 0xFFFFFFFFu;

// Hash chains of several key lengths: level k links the positions whose
// first KEY_LENGTH[k] bytes hash alike (heads indexed by a 16-bit hash,
// links in a ring of 8192 entries: more than the greatest offset, so a link
// is never overwritten while a search can still reach its position). Once a
// search holds a match of at least KEY_LENGTH[k] - 1 bytes, only candidates
// that share KEY_LENGTH[k] bytes can do better, and it goes on along the
// sparser chain of level k.
constexpr uint32_t LEVEL_COUNT = 8;
constexpr uint32_t KEY_LENGTH[LEVEL_COUNT] = {3, 4, 5, 6, 8, 12, 16, 32};
constexpr uint32_t HEAD_BITS = 16;
constexpr uint32_t HEAD_COUNT = 1u << HEAD_BITS;
constexpr uint32_t RING_MASK = 8191;
static_assert(RING_MASK + 1 > MAX_MATCH_OFFSET);

// The sparsest level whose candidates include every one that can beat a
// match of `length` bytes: the longest key of at most length + 1 bytes.
struct LevelTable {
    uint8_t level[MAX_MATCH_LENGTH + 1];
};

constexpr LevelTable MakeLevelTable() {
    LevelTable t{};
    for (uint32_t length = 0; length <= MAX_MATCH_LENGTH; ++length) {
        for (uint32_t k = 0; k < LEVEL_COUNT; ++k) {
            if (KEY_LENGTH[k] <= length + 1) t.level[length] = static_cast<uint8_t>(k);
        }
    }
    return t;
}

constexpr LevelTable LEVEL_FOR_LENGTH = MakeLevelTable();

// Greatest offset of the 6-bit and the 8-bit offset class.
constexpr uint32_t CLASS_LIMIT[2] = {63, 319};
constexpr uint32_t CLASS_COUNT = 3;

// Longest match of each offset class at one position of the block: the
// match of class k has an offset no greater than that class's limit (so it
// is also the longest of all the nearer classes together); a length below 3
// means no match of 3 bytes or more. pairOffset: nearest two-byte match
// (DS only), 0 when none lies within reach.
struct PositionMatches {
    uint16_t length[CLASS_COUNT];
    uint16_t offset[CLASS_COUNT];
    uint16_t pairOffset;
};

// A token of the parse: its length (1 for a literal) and offset.
struct Step {
    uint16_t length;
    uint16_t offset;
};

// Range minima of the block's costs to go: entry [t][j] is the point in
// j .. j + 2^t - 1 with the lowest cost (the first of equals).
constexpr uint32_t SPAN_LEVELS = 10;  // 2^9 = 512 points

// Runs of one byte value of at least RUN_MIN bytes, as they end: each
// record holds the run's first position and its end (the first position
// after it) and links to the previous run of the same byte value. Records
// live in a ring of RUN_RING entries, numbered by a counter that never
// restarts, so that a link to a record that the ring has reused is seen.
constexpr uint32_t RUN_MIN = 8;
constexpr uint32_t RUN_RING = 1024;
static_assert(RUN_RING * RUN_MIN > MAX_MATCH_OFFSET + MAX_MATCH_LENGTH);

struct RunRecord {
    uint32_t start;
    uint32_t end;
    uint32_t number;
    uint32_t previous;  // number of the previous run of the byte, or EMPTY
};

// Every table of the better parse: one set per thread that uses it (about
// 2.5 MiB), made on its first EncodeBest call (thread_tables.h).
struct BestParseTables {
    uint32_t heads[LEVEL_COUNT][HEAD_COUNT];
    uint32_t links[LEVEL_COUNT][RING_MASK + 1];
    // Latest position of each two-byte value (DS).
    uint32_t pairLast[1u << 16];
    RunRecord runs[RUN_RING];
    uint32_t lastRun[256];  // number of the latest run of each byte value
    uint32_t runCount;
    uint32_t runStart;  // first position of the run that the search is in
    PositionMatches matches[BLOCK_SIZE];
    // Bytes equal to the byte at each position, from there to the block end.
    uint16_t runLength[BLOCK_SIZE];
    // Bits from each point of the block to its end, and the first token of
    // that cheapest rest.
    uint32_t costToEnd[BLOCK_SIZE + 1];
    Step choice[BLOCK_SIZE];
    uint16_t spanMin[SPAN_LEVELS][BLOCK_SIZE + 1];
};

// Bits of each token kind, per variant.
struct VariantCosts {
    uint8_t literal[256];
    uint8_t offset[CLASS_COUNT];
    uint8_t length[MAX_MATCH_LENGTH + 1];     // by full match length
    uint16_t bandLast[MAX_MATCH_LENGTH + 1];  // last length of equal cost
};

// Bits of the length code of value v (2 to 512): k zero bits, a one bit and
// a k-bit field.
constexpr uint8_t LengthCodeBits(uint32_t v) {
    uint32_t k = 0;
    while (k < 8 && v > (2u << k)) ++k;
    return static_cast<uint8_t>(2 * k + 1);
}

constexpr VariantCosts MakeCosts(CodecVariant v) {
    VariantCosts c{};
    for (uint32_t b = 0; b < 256; ++b) c.literal[b] = v == CODEC_JM ? (b < 0x80 ? 8 : 9) : 9;
    c.offset[0] = v == CODEC_JM ? 9 : 8;
    c.offset[1] = v == CODEC_JM ? 12 : 11;
    c.offset[2] = v == CODEC_JM ? 16 : 15;
    const uint32_t minLength = v == CODEC_JM ? JM_MIN_MATCH_LENGTH : DS_MIN_MATCH_LENGTH;
    for (uint32_t len = minLength; len <= MAX_MATCH_LENGTH; ++len) {
        c.length[len] = LengthCodeBits(v == CODEC_JM ? len - 1 : len);
    }
    for (uint32_t len = MAX_MATCH_LENGTH + 1; len-- > minLength;) {
        c.bandLast[len] = len < MAX_MATCH_LENGTH && c.length[len + 1] == c.length[len]
                              ? c.bandLast[len + 1]
                              : static_cast<uint16_t>(len);
    }
    return c;
}

constexpr VariantCosts COSTS[2] = {MakeCosts(CODEC_JM), MakeCosts(CODEC_DS)};

inline uint32_t OffsetClass(uint32_t offset) {
    return offset <= CLASS_LIMIT[0] ? 0 : offset <= CLASS_LIMIT[1] ? 1 : 2;
}

// Hash of the KEY_LENGTH[LEVEL] bytes at `at`; `room` (at least the key
// length) is how many source bytes lie from `at` on.
template <uint32_t LEVEL>
inline uint32_t KeyHash(const uint8_t* at, uint32_t room) {
    constexpr uint32_t n = KEY_LENGTH[LEVEL];
    constexpr uint64_t MUL = 0x9E3779B97F4A7C15ull;
    if constexpr (n <= 8) {
        uint64_t w = room >= 8 ? LoadLittle64(at) : LoadLittleBytes(at, n);
        if constexpr (n < 8) w &= (uint64_t{1} << (8 * n)) - 1;
        return static_cast<uint32_t>((w * MUL) >> (64 - HEAD_BITS));
    } else {
        uint64_t h = 0;
        uint32_t i = 0;
        for (; i + 8 <= n; i += 8) h = (h ^ LoadLittle64(at + i)) * MUL;
        if constexpr (n % 8 == 4) {
            h = (h ^ LoadLittle32(at + i)) * MUL;
        } else if constexpr (n % 8 != 0) {
            h = (h ^ LoadLittleBytes(at + i, n % 8)) * MUL;
        }
        return static_cast<uint32_t>(h >> (64 - HEAD_BITS));
    }
}

// Inserts p into the chain of LEVEL when its key fits in the `room` bytes
// left; `former` receives the key's former head (EMPTY when p is not
// inserted).
template <uint32_t LEVEL>
inline void Insert(BestParseTables& tables, const uint8_t* source, uint32_t p, uint32_t room, uint32_t (&former)[LEVEL_COUNT]) {
    if (room < KEY_LENGTH[LEVEL]) {
        former[LEVEL] = EMPTY;
        return;
    }
    const uint32_t h = KeyHash<LEVEL>(source + p, room);
    former[LEVEL] = tables.heads[LEVEL][h];
    tables.links[LEVEL][p & RING_MASK] = former[LEVEL];
    tables.heads[LEVEL][h] = p;
}

// Inserts p into every level whose key fits in the source.
template <uint32_t... LEVELS>
inline void InsertLevels(BestParseTables& tables, const uint8_t* source, uint32_t p, uint32_t room, uint32_t (&former)[LEVEL_COUNT],
                         std::integer_sequence<uint32_t, LEVELS...>) {
    (Insert<LEVELS>(tables, source, p, room, former), ...);
}

inline void InsertAllLevels(BestParseTables& tables, const uint8_t* source, uint32_t sourceLength, uint32_t p,
                            uint32_t (&former)[LEVEL_COUNT]) {
    InsertLevels(tables, source, p, sourceLength - p, former, std::make_integer_sequence<uint32_t, LEVEL_COUNT>{});
}

// Best match so far during one search, and the classes already closed.
struct SearchState {
    uint32_t best;
    uint32_t bestOffset;
    uint32_t cls;
};

// Closes every class whose offsets all lie below `offset`.
inline void CloseClasses(SearchState& st, uint32_t offset, PositionMatches& m) {
    while (st.cls < CLASS_COUNT - 1 && offset > CLASS_LIMIT[st.cls]) {
        m.length[st.cls] = static_cast<uint16_t>(st.best);
        m.offset[st.cls] = static_cast<uint16_t>(st.bestOffset);
        ++st.cls;
    }
}

// Goes on with a search at p, inside a run of `run` bytes x (run below
// `limit`), that holds a match of at least `run` bytes and has looked at
// every candidate up to `offset`. A longer match needs `run` bytes x and
// then the byte after p's run, so it starts exactly `run` bytes before the
// end of an earlier run of x: one candidate per earlier run, taken from the
// run records, farther and farther back.
inline void SearchEarlierRuns(const BestParseTables& tables, const uint8_t* source, uint32_t p, uint32_t limit, uint32_t run, uint32_t offset,
                              SearchState& st, PositionMatches& m) {
    const uint8_t* here = source + p;
    uint32_t number = tables.lastRun[here[0]];
    uint32_t laterEnd = p;
    while (number != EMPTY) {
        const RunRecord& r = tables.runs[number & (RUN_RING - 1)];
        if (r.number != number || r.end >= laterEnd) break;
        if (p - r.end > MAX_MATCH_OFFSET - run) break;
        laterEnd = r.end;
        number = r.previous;
        if (r.end - r.start < run) continue;
        const uint32_t c = r.end - run;
        if (p - c <= offset) continue;
        CloseClasses(st, p - c, m);
        const uint8_t* there = source + c;
        if (there[st.best] != here[st.best]) continue;
        const uint32_t length = MatchLength(there, here, 0, limit);
        if (length > st.best) {
            st.best = length;
            st.bestOffset = p - c;
            if (length == limit) return;
        }
    }
}

// Fills `m` with the longest match of each class at p, matches ending at
// the block end at the latest (`limit` = block end - p + 1, at least 3;
// `run` = bytes equal to byte p from p on, at most `limit`). Looks at every
// candidate within reach that could beat the best so far, nearest first:
// along the chain of the longest key that the best match already covers,
// or along the earlier runs once p sits in a run that the best match covers;
// and compares a candidate in full only if it agrees with p at the best
// length.
inline void FindClassMatches(const BestParseTables& tables, const uint8_t* source, uint32_t p, uint32_t limit, uint32_t run,
                             const uint32_t (&former)[LEVEL_COUNT], PositionMatches& m) {
    const uint8_t* here = source + p;
    SearchState st{2, 0, 0};
    uint32_t level = 0;
    const uint32_t* links = tables.links[0];
    uint32_t c = former[0];
    while (c < p) {
        const uint32_t offset = p - c;
        if (offset > MAX_MATCH_OFFSET) break;
        CloseClasses(st, offset, m);
        const uint8_t* there = source + c;
        if (there[st.best] == here[st.best]) {
            const uint32_t length = MatchLength(there, here, 0, limit);
            if (length > st.best) {
                st.best = length;
                st.bestOffset = offset;
                if (length == limit) break;
                if (run >= RUN_MIN && length >= run) {
                    SearchEarlierRuns(tables, source, p, limit, run, offset, st, m);
                    break;
                }
                if (LEVEL_FOR_LENGTH.level[length] > level) {
                    // Only candidates sharing a longer key can do better:
                    // go on along the sparsest such chain, past `offset`.
                    level = LEVEL_FOR_LENGTH.level[length];
                    links = tables.links[level];
                    c = former[level];
                    while (c < p && p - c <= offset) c = links[c & RING_MASK];
                    continue;
                }
            }
        }
        c = links[c & RING_MASK];
    }
    for (; st.cls < CLASS_COUNT; ++st.cls) {
        m.length[st.cls] = static_cast<uint16_t>(st.best);
        m.offset[st.cls] = static_cast<uint16_t>(st.bestOffset);
    }
}

// Records the run of byte x over [start, end) if it is long enough.
inline void EndRun(BestParseTables& tables, uint32_t x, uint32_t start, uint32_t end) {
    if (end - start < RUN_MIN) return;
    const uint32_t number = tables.runCount++;
    tables.runs[number & (RUN_RING - 1)] = {start, end, number, tables.lastRun[x]};
    tables.lastRun[x] = number;
}

// Match search for the block [start, end]: inserts every position whose key
// fits in the source, records the runs that end, and records the matches of
// every position.
template <CodecVariant V>
void SearchBlock(BestParseTables& tables, const uint8_t* source, uint32_t sourceLength, uint32_t start, uint32_t end) {
    uint16_t* runLength = tables.runLength;
    runLength[end - start] = 1;
    for (uint32_t i = end - start; i-- > 0;) {
        runLength[i] = source[start + i] == source[start + i + 1] ? static_cast<uint16_t>(runLength[i + 1] + 1) : 1;
    }
    for (uint32_t p = start; p <= end; ++p) {
        if (p > 0 && source[p] != source[p - 1]) {
            EndRun(tables, source[p - 1], tables.runStart, p);
            tables.runStart = p;
        }
        PositionMatches& m = tables.matches[p - start];
        m.length[0] = m.length[1] = m.length[2] = 0;
        m.pairOffset = 0;
        if (V == CODEC_DS && p + 1 < sourceLength) {
            const uint32_t pair = source[p] | (static_cast<uint32_t>(source[p + 1]) << 8);
            const uint32_t q = tables.pairLast[pair];
            if (p < end && q < p && p - q <= MAX_MATCH_OFFSET) m.pairOffset = static_cast<uint16_t>(p - q);
            tables.pairLast[pair] = p;
        }
        uint32_t former[LEVEL_COUNT];
        InsertAllLevels(tables, source, sourceLength, p, former);
        if (p + 2 <= end) FindClassMatches(tables, source, p, end - p + 1, runLength[p - start], former, m);
    }
}

// Range minima of the costs to go, built backwards and only as far as a
// wide query needs them: tables.spanMin holds the points from `spanFrom` up.
struct Spans {
    uint32_t count;
    uint32_t spanFrom;
};

// Adds the points from spans.spanFrom - 1 down to `from` to the range minima.
inline void ExtendSpans(BestParseTables& tables, Spans& spans, uint32_t from) {
    const uint32_t* cost = tables.costToEnd;
    while (spans.spanFrom > from) {
        const uint32_t i = --spans.spanFrom;
        tables.spanMin[0][i] = static_cast<uint16_t>(i);
        for (uint32_t t = 1; t < SPAN_LEVELS && i + (1u << t) - 1 <= spans.count; ++t) {
            const uint32_t a = tables.spanMin[t - 1][i];
            const uint32_t b = tables.spanMin[t - 1][i + (1u << (t - 1))];
            tables.spanMin[t][i] = static_cast<uint16_t>(cost[b] < cost[a] ? b : a);
        }
    }
}

// The point of [from, to] with the lowest cost to the block end (the first
// of equals), by a short scan or two overlapping spans. All points of the
// range already have their cost.
inline uint32_t CheapestPoint(BestParseTables& tables, Spans& spans, uint32_t from, uint32_t to) {
    const uint32_t* cost = tables.costToEnd;
    const uint32_t width = to - from + 1;
    if (width <= 8) {
        uint32_t best = from;
        for (uint32_t j = from + 1; j <= to; ++j) {
            if (cost[j] < cost[best]) best = j;
        }
        return best;
    }
    ExtendSpans(tables, spans, from);
    const uint32_t t = 31 - static_cast<uint32_t>(__builtin_clz(width));
    const uint32_t a = tables.spanMin[t][from];
    const uint32_t b = tables.spanMin[t][to + 1 - (1u << t)];
    return cost[b] < cost[a] ? b : a;
}

// Cheapest path through the block of `count` positions at `start`, from its
// end backwards: leaves the first token from every point in tables.choice.
// Within one offset class, all lengths of one length-code size cost the
// same, so each such run of lengths is one range-minimum query.
template <CodecVariant V>
void ParseBlock(BestParseTables& tables, const uint8_t* source, uint32_t start, uint32_t count) {
    const VariantCosts& costs = COSTS[V];
    uint32_t* cost = tables.costToEnd;
    cost[count] = 0;
    Spans spans{count, count + 1};
    for (uint32_t i = count; i-- > 0;) {
        uint32_t best = costs.literal[source[start + i]] + cost[i + 1];
        Step choice{1, 0};
        const PositionMatches& m = tables.matches[i];
        if (V == CODEC_DS && m.pairOffset != 0) {
            const uint32_t v = costs.offset[OffsetClass(m.pairOffset)] + costs.length[2] + cost[i + 2];
            if (v < best) {
                best = v;
                choice = {2, m.pairOffset};
            }
        }
        uint32_t length = 3;
        for (uint32_t cls = 0; cls < CLASS_COUNT; ++cls) {
            const uint32_t longest = m.length[cls];
            while (length <= longest) {
                const uint32_t last = costs.bandLast[length] < longest ? costs.bandLast[length] : longest;
                const uint32_t j = CheapestPoint(tables, spans, i + length, i + last);
                const uint32_t v = costs.offset[cls] + costs.length[length] + cost[j];
                if (v < best) {
                    best = v;
                    choice = {static_cast<uint16_t>(j - i), m.offset[cls]};
                }
                length = last + 1;
            }
        }
        cost[i] = best;
        tables.choice[i] = choice;
    }
}

// The tables' state at the start of block `firstBlock`, as the parse of
// every block before it leaves them where it matters: empty chains, then
// the window before the block's first position inserted in position order
// (a search never takes an older entry), and the runs replayed from far
// enough back that every run record a search can reach, and the run the
// block starts in, have the length a replay from the source's start gives
// them, or a length above any match (the only thing a search asks of it).
template <CodecVariant V>
void StartBlockTables(BestParseTables& tables, const uint8_t* source, uint32_t sourceLength, uint32_t firstBlock) {
    std::memset(tables.heads, 0xFF, sizeof tables.heads);
    std::memset(tables.lastRun, 0xFF, sizeof tables.lastRun);
    if (V == CODEC_DS) std::memset(tables.pairLast, 0xFF, sizeof tables.pairLast);
    const uint32_t first = firstBlock * BLOCK_SIZE;
    constexpr uint32_t RUN_REACH = MAX_MATCH_OFFSET + MAX_MATCH_LENGTH + RUN_MIN;
    uint32_t p = first > RUN_REACH ? first - RUN_REACH : 0;
    tables.runStart = p;
    for (++p; p < first; ++p) {
        if (source[p] != source[p - 1]) {
            EndRun(tables, source[p - 1], tables.runStart, p);
            tables.runStart = p;
        }
    }
    for (uint32_t q = first > MAX_MATCH_OFFSET ? first - MAX_MATCH_OFFSET : 0; q < first; ++q) {
        uint32_t former[LEVEL_COUNT];
        InsertAllLevels(tables, source, sourceLength, q, former);
        if (V == CODEC_DS && q + 1 < sourceLength) {
            tables.pairLast[source[q] | (static_cast<uint32_t>(source[q + 1]) << 8)] = q;
        }
    }
}

// Blocks [firstBlock, lastBlock) of a non-empty source: search, parse,
// write, END_MARKER.
template <CodecVariant V>
void EncodeBestBlocks(CodecState& s, BestParseTables& tables, const uint8_t* source, uint32_t sourceLength,
                      uint32_t firstBlock, uint32_t lastBlock, CodecProgressFn progress, void* context) {
    StartBlockTables<V>(tables, source, sourceLength, firstBlock);
    const uint64_t rangeEnd = static_cast<uint64_t>(lastBlock) * BLOCK_SIZE;
    const uint32_t stop = rangeEnd < sourceLength ? static_cast<uint32_t>(rangeEnd) : sourceLength;
    // Counted by the bytes left, so that a source within a block of 4 GiB
    // cannot wrap the position round to 0.
    for (uint32_t start = firstBlock * BLOCK_SIZE; start < stop; start += BLOCK_SIZE) {
        const uint32_t count = stop - start < BLOCK_SIZE ? stop - start : BLOCK_SIZE;
        SearchBlock<V>(tables, source, sourceLength, start, start + count - 1);
        ParseBlock<V>(tables, source, start, count);
        for (uint32_t i = 0; i < count;) {
            const Step t = tables.choice[i];
            if (t.length == 1) {
                PutLiteral<V>(s, source[start + i]);
            } else {
                PutMatch<V>(s, t.offset, t.length);
            }
            i += t.length;
        }
        PutMatch<V>(s, END_MARKER, 0);
        if (progress != nullptr) progress(context, start + count);
        if (count < BLOCK_SIZE || stop - start == BLOCK_SIZE) return;
    }
}

// One call over the given tables; the bit writer's state and the abort
// point live in EncodeStreamFrame's frame.
template <CodecVariant V>
int64_t EncodeBestWithTables(BestParseTables& tables, const uint8_t* source, uint32_t sourceLength,
                             uint8_t* destination, uint32_t capacity, CodecProgressFn progress, void* context) {
    return EncodeStreamFrame<V>(destination, capacity, sourceLength, [&](CodecState& s) {
        EncodeBestBlocks<V>(s, tables, source, sourceLength, 0, BlockCount(sourceLength), progress, context);
    });
}

// The blocks [firstBlock, lastBlock) alone into a bit buffer (see
// EncodeRangeFrame).
template <CodecVariant V>
int64_t EncodeBestRangeWithTables(BestParseTables& tables, const uint8_t* source, uint32_t sourceLength,
                                  uint32_t firstBlock, uint32_t lastBlock, uint8_t* destination, uint32_t capacity) {
    return EncodeRangeFrame<V>(destination, capacity, sourceLength, [&](CodecState& s) {
        EncodeBestBlocks<V>(s, tables, source, sourceLength, firstBlock, lastBlock, nullptr, nullptr);
    });
}

// The thread's tables for the call, leased outside the longjmp's path.
template <CodecVariant V>
int64_t EncodeBestStream(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity,
                         CodecProgressFn progress, void* context) {
    if (capacity < STREAM_HEADER_SIZE || sourceLength > MAX_SOURCE_LENGTH) return -1;
    if (BuffersOverlap(source, sourceLength, destination, EncoderReach(sourceLength, capacity))) return -1;
    const TableLease<BestParseTables> lease;
    if (lease.tables() == nullptr) return -1;
    return EncodeBestWithTables<V>(*lease.tables(), source, sourceLength, destination, capacity, progress, context);
}

// The blocks [firstBlock, lastBlock) alone, with no header: the bit count,
// or -1.
template <CodecVariant V>
int64_t EncodeBestRange(const uint8_t* source, uint32_t sourceLength, uint32_t firstBlock, uint32_t lastBlock,
                        uint8_t* destination, uint32_t capacity) {
    if (firstBlock >= lastBlock || lastBlock > BlockCount(sourceLength)) return -1;
    const TableLease<BestParseTables> lease;
    if (lease.tables() == nullptr) return -1;
    return EncodeBestRangeWithTables<V>(*lease.tables(), source, sourceLength, firstBlock, lastBlock, destination,
                                        capacity);
}

}  // namespace

bool ReserveBestParseTables() {
    const TableLease<BestParseTables> lease;
    return lease.tables() != nullptr;
}

int64_t EncodeBestBlockRange(CodecVariant variant, const uint8_t* source, uint32_t sourceLength, uint32_t firstBlock,
                             uint32_t lastBlock, uint8_t* destination, uint32_t capacity) {
    return variant == CODEC_DS
               ? EncodeBestRange<CODEC_DS>(source, sourceLength, firstBlock, lastBlock, destination, capacity)
               : EncodeBestRange<CODEC_JM>(source, sourceLength, firstBlock, lastBlock, destination, capacity);
}

int32_t EncodeBest(CodecVariant variant, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t capacity, CodecProgressFn progress, void* context) {
    const int64_t written =
        variant == CODEC_DS ? EncodeBestStream<CODEC_DS>(source, sourceLength, destination, capacity, progress, context)
                            : EncodeBestStream<CODEC_JM>(source, sourceLength, destination, capacity, progress, context);
    if (written < 0 || written > MAX_RESULT) return -1;
    return static_cast<int32_t>(written);
}
