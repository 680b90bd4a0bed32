// The resumable decoder (decode_resume.h): the one-call decoders' fast loop
// for the bulk, and a token-at-a-time reader that can stop before any token
// whose bits the window does not hold yet, for the edges.
#include "codec/decode_resume.h"

#include <cstring>
#include <type_traits>

#include "codec/decode_fast.h"

namespace {

using NativeWord = std::conditional_t<FAST_LOOP_NATIVE == FAST_LOOP_64, uint64_t, uint32_t>;

// Input bytes beyond the position, and output room before the limit, with
// which the fast loop is worth a call; it checks its own bounds as well.
constexpr size_t FAST_MIN_INPUT = 16;
constexpr size_t FAST_MIN_ROOM = decode_fast::OUTPUT_MARGIN;
static_assert(RESUME_MIN_ROOM == FAST_MIN_ROOM);
// Most input and output handed to one fast-loop call, so its 32-bit counts
// hold them.
constexpr size_t FAST_MAX_SPAN = size_t{1} << 30;

// ResumableDecoder::phase. A record never started (all zero) fails.
constexpr uint8_t PHASE_RUNNING = 1;
constexpr uint8_t PHASE_DONE = 2;
constexpr uint8_t PHASE_FAILED = 3;

// The reader of one token: the bits of the last byte consumed and the bytes
// left in the window, loading a byte only when a bit is needed and none is
// left (as GetBit/GetBits do). `shortOfInput` is set when a bit is needed
// past the window's end.
struct TokenBits {
    const uint8_t* in;
    const uint8_t* end;
    uint32_t accumulator;
    uint32_t bitCount;
    bool shortOfInput;

    uint32_t Take(uint32_t n) {
        while (bitCount < n) {
            if (in == end) {
                shortOfInput = true;
                return 0;
            }
            accumulator |= static_cast<uint32_t>(*in++) << bitCount;
            bitCount += 8;
        }
        const uint32_t v = accumulator & ((1u << n) - 1u);
        accumulator >>= n;
        bitCount -= n;
        return v;
    }
};

// One token as read: a literal's byte, or an offset (END_MARKER included)
// with its length.
struct Token {
    bool literal;
    bool bad;
    uint32_t value;  // literal byte or offset
    uint32_t length;
};

// Reads the token at the reader's position, as DecodeTokens in decode.cpp
// does, bit for bit. On return, `bits.shortOfInput` or `bad` (a length code
// with too many zeros) may be set.
template <CodecVariant V>
Token ReadToken(TokenBits& bits) {
    Token t{false, false, 0, 0};
    uint32_t offset;
    if constexpr (V == CODEC_JM) {
        if (bits.Take(1) == 0) {
            t.literal = true;
            t.value = bits.Take(7);
            return t;
        }
        if (bits.Take(1) == 1) {
            t.literal = true;
            t.value = bits.Take(7) + 0x80;
            return t;
        }
        if (bits.Take(1) == 0) {
            offset = bits.Take(6);
        } else {
            offset = bits.Take(1) == 0 ? 64 + bits.Take(8) : 320 + bits.Take(12);
        }
    } else {
        const uint32_t kind = bits.Take(2);
        if (kind == 1 || kind == 2) {
            t.literal = true;
            t.value = bits.Take(7) + (kind == 1 ? 0x80u : 0u);
            return t;
        }
        if (kind == 0) {
            offset = bits.Take(6);
        } else {
            offset = bits.Take(1) == 0 ? 64 + bits.Take(8) : 320 + bits.Take(12);
        }
    }
    t.value = offset;
    if (offset == END_MARKER || bits.shortOfInput) return t;
    uint32_t zeros = 0;
    while (bits.Take(1) == 0) {
        if (bits.shortOfInput) return t;
        if (++zeros > MAX_LENGTH_CODE_ZEROS) {
            t.bad = true;
            return t;
        }
    }
    const uint32_t value = zeros == 0 ? 2 : (1u << zeros) + 1 + bits.Take(zeros);
    t.length = V == CODEC_JM ? value + 1 : value;
    return t;
}

// The working copy of a decoder's state and its buffers during one call.
struct Run {
    ResumableDecoder& d;
    uint8_t* buffer;
    size_t capacity;
    size_t filled;

    // Bytes the stream may still store before the expected size.
    uint64_t StorableLeft() const { return d.produced < d.expectedSize ? d.expectedSize - d.produced : 0; }

    // Produces up to `length` bytes of a match from `offset` back, storing
    // those below the expected size while the buffer has room, one byte at
    // a time in rising order as CopyBackReference does. Returns the bytes
    // of the match it could not store for want of room (0: done).
    uint32_t Copy(uint32_t offset, uint32_t length) {
        const uint64_t storable = StorableLeft();
        const uint32_t store = storable < length ? static_cast<uint32_t>(storable) : length;
        const size_t room = capacity - filled;
        const uint32_t now = room < store ? static_cast<uint32_t>(room) : store;
        if (now != 0) {
            uint8_t* to = buffer + filled;
            const uint8_t* from = to - offset;
            for (uint32_t i = 0; i < now; ++i) to[i] = from[i];
            filled += now;
        }
        if (now < store) {
            d.produced += now;
            return length - now;
        }
        d.produced += length;
        return 0;
    }
};

// The call's state is a stop (or failure) from now on.
ResumeResult Stop(ResumableDecoder& d, ResumeResult r) {
    d.phase = r == RESUME_DONE ? PHASE_DONE : PHASE_FAILED;
    return r;
}

template <CodecVariant V>
ResumeResult Decode(ResumableDecoder& d, const uint8_t* input, size_t inputLength, bool inputFinal,
                    size_t& inputUsed, uint8_t* buffer, size_t capacity, size_t& filled) {
    const uint8_t* in = input;
    const uint8_t* const end = input + inputLength;

    // The header, a byte at a time so that it may arrive in pieces.
    while (d.headerSeen < STREAM_HEADER_SIZE) {
        if (in == end) {
            if (inputFinal) return Stop(d, RESUME_ERROR);
            return RESUME_NEEDS_INPUT;
        }
        const uint8_t byte = *in++;
        inputUsed = static_cast<size_t>(in - input);
        if (d.headerSeen < 2 && byte != STREAM_HEADERS[V][d.headerSeen]) return Stop(d, RESUME_ERROR);
        ++d.headerSeen;
    }

    // MeasureStream's rule: the END_MARKER that ended the last window is
    // the stream's last when no byte follows it.
    if (d.endAtInputEnd != 0) {
        if (in == end) {
            if (inputFinal) return Stop(d, RESUME_DONE);
            return RESUME_NEEDS_INPUT;
        }
        d.endAtInputEnd = 0;
    }

    Run run{d, buffer, capacity, filled};
    const auto leave = [&](ResumeResult r) {
        inputUsed = static_cast<size_t>(in - input);
        filled = run.filled;
        return r == RESUME_ERROR || r == RESUME_DONE ? Stop(d, r) : r;
    };

    if (d.matchLeft != 0) {
        d.matchLeft = run.Copy(d.matchOffset, d.matchLeft);
        if (d.matchLeft != 0) return leave(RESUME_OUTPUT_FULL);
    }

    for (;;) {
        const uint64_t storable = run.StorableLeft();
        if (storable != 0) {
            // The bulk: the fast loop over the window and the buffer's room,
            // seeing the window behind (the bytes this stream stored, never
            // a caller's bytes in front of them) as the start of its output,
            // so that its reach test is the count produced, or passes every
            // offset once the window is full.
            const size_t room = run.capacity - run.filled;
            size_t limit = room < storable ? room : static_cast<size_t>(storable);
            size_t available = static_cast<size_t>(end - in);
            if (limit >= FAST_MIN_ROOM && available >= FAST_MIN_INPUT) {
                if (limit > FAST_MAX_SPAN) limit = FAST_MAX_SPAN;
                if (available > FAST_MAX_SPAN) available = FAST_MAX_SPAN;
                const size_t behind = ResumeWindowLength(d);
                uint8_t* const base = run.buffer + run.filled - behind;
                FastReader reader{in, static_cast<uint32_t>(available), d.bitCount, d.accumulator};
                uint32_t position = static_cast<uint32_t>(behind);
                const int32_t r = decode_fast::DecodeTokens<V, NativeWord>(
                    reader, base, static_cast<uint32_t>(behind + limit), position, nullptr, nullptr);
                const uint32_t stored = position - static_cast<uint32_t>(behind);
                run.filled += stored;
                d.produced += stored;
                in = reader.in;
                d.bitCount = reader.bitCount;
                d.accumulator = reader.accumulator;
                if (r != 0) return leave(RESUME_ERROR);
            }
            // Too little room for the fast loop while the caller could make
            // enough by dropping bytes: stop rather than go on token by token.
            const size_t left = run.capacity - run.filled;
            if (left == 0 || (left < RESUME_MIN_ROOM && run.StorableLeft() > left &&
                              run.filled >= MAX_MATCH_OFFSET + RESUME_MIN_ROOM)) {
                return leave(RESUME_OUTPUT_FULL);
            }
        }

        // One token, read in full before anything is stored, so that a
        // window that ends inside it leaves the state before it.
        TokenBits bits{in, end, d.accumulator, d.bitCount, false};
        const Token t = ReadToken<V>(bits);
        if (bits.shortOfInput) {
            if (inputFinal) return leave(RESUME_ERROR);
            return leave(RESUME_NEEDS_INPUT);
        }
        if (t.bad) return leave(RESUME_ERROR);
        in = bits.in;
        d.accumulator = bits.accumulator;
        d.bitCount = bits.bitCount;

        if (t.literal) {
            if (d.produced < d.expectedSize) run.buffer[run.filled++] = static_cast<uint8_t>(t.value);
            ++d.produced;
            continue;
        }
        if (t.value == END_MARKER) {
            if (d.expectedSize != RESUME_NO_EXPECTED_SIZE) {
                if (d.produced >= d.expectedSize) return leave(RESUME_DONE);
            } else if (in == end && d.accumulator == 0) {
                if (inputFinal) return leave(RESUME_DONE);
                d.endAtInputEnd = 1;
                return leave(RESUME_NEEDS_INPUT);
            }
            continue;
        }
        if (t.value == 0 || t.value > d.produced) return leave(RESUME_ERROR);
        const uint32_t left = run.Copy(t.value, t.length);
        if (left != 0) {
            d.matchOffset = t.value;
            d.matchLeft = left;
            return leave(RESUME_OUTPUT_FULL);
        }
    }
}

}  // namespace

void StartResumableDecoder(ResumableDecoder& d, CodecVariant variant, uint64_t expectedSize) {
    d = ResumableDecoder{};
    d.expectedSize = expectedSize;
    d.variant = static_cast<uint8_t>(variant == CODEC_DS ? CODEC_DS : CODEC_JM);
    d.phase = PHASE_RUNNING;
}

ResumeResult ResumeDecode(ResumableDecoder& d, const uint8_t* input, size_t inputLength, bool inputFinal,
                          size_t& inputUsed, uint8_t* buffer, size_t capacity, size_t& filled) {
    inputUsed = 0;
    if (d.phase == PHASE_DONE) return RESUME_DONE;
    if (d.phase != PHASE_RUNNING) return RESUME_ERROR;
    // The window behind must be in the buffer.
    if (filled > capacity || filled < ResumeWindowLength(d)) return Stop(d, RESUME_ERROR);
    return d.variant == CODEC_DS
               ? Decode<CODEC_DS>(d, input, inputLength, inputFinal, inputUsed, buffer, capacity, filled)
               : Decode<CODEC_JM>(d, input, inputLength, inputFinal, inputUsed, buffer, capacity, filled);
}

size_t ResumeKeepWindow(uint8_t* buffer, size_t filled) {
    if (filled <= MAX_MATCH_OFFSET) return filled;
    std::memmove(buffer, buffer + filled - MAX_MATCH_OFFSET, MAX_MATCH_OFFSET);
    return MAX_MATCH_OFFSET;
}
