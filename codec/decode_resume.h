// The resumable decoder: JmDecode/DsDecode for a stream whose input arrives
// in windows and whose output goes to a buffer of fixed size, with no limit
// on the total length.
//
// The caller owns an input window and an output buffer and calls
// ResumeDecode again and again:
//   - it passes the input window `input[0 .. inputLength)` and whether the
//     stream ends with it (`inputFinal`); the call consumes
//     `input[0 .. inputUsed)` and the caller's next window starts with
//     `input[inputUsed ..)`, the bytes not consumed, followed by new ones. A
//     call that pauses for input leaves at most 4 bytes unconsumed (less
//     than one token).
//   - it passes the output buffer `buffer[0 .. capacity)` of which
//     `buffer[0 .. filled)` is in use; the call appends the bytes it stores
//     at `buffer[filled]` and advances `filled`. Between calls the caller
//     writes out the new bytes and may drop bytes from the front of the
//     buffer (moving the rest down: ResumeKeepWindow), but must keep the
//     window behind: the last MAX_MATCH_OFFSET bytes stored, or all of them
//     while fewer have been stored. A call whose buffer breaks that rule
//     fails. A buffer of MAX_MATCH_OFFSET bytes or fewer therefore takes
//     only an image that fits in it whole (the call after it is full makes
//     no progress).
//
// The decoder pauses only between tokens, and inside a match that the
// buffer has no room left for; its whole state is the plain record below
// (no pointer into the caller's buffers), so a caller may move, copy or
// refill them between calls. It stores nothing in the record but counts
// and bits: it may be copied and the copy resumed on other buffers holding
// the same bytes.
//
// Stop rules, from StartResumableDecoder:
//   - with an expected size: the first END_MARKER at which at least
//     `expectedSize` bytes have been produced (the count then may exceed it;
//     bytes at or past that size are counted, never stored), exactly as
//     JmDecode/DsDecode;
//   - with RESUME_NO_EXPECTED_SIZE: the END_MARKER after which nothing is
//     left of the final input but the zero bits that fill its last byte,
//     exactly as MeasureStream, every byte stored.
// For a stream given whole with an expected size below 2 GiB, the result
// (-1 or the count) and the bytes stored equal JmDecode's/DsDecode's; for
// RESUME_NO_EXPECTED_SIZE the count equals MeasureStream's. Unlike those,
// the count is 64 bits and has no 2 GiB limit.
//
// Failure (RESUME_ERROR), as the one-call decoders fail: the first two
// header bytes are not the variant's letters; the final input ends before
// the stop (also inside the header); a match has offset 0 or reaches before
// the first byte produced; a length code has more than
// MAX_LENGTH_CODE_ZEROS zero bits ahead of its 1 bit. Also when the buffer
// breaks the window rule (filled > capacity, or fewer bytes kept than the
// window). After a failure or the stop every later call returns the same
// and consumes and stores nothing.
//
// Never reads `input` outside [0, inputLength), never writes `buffer`
// outside [filled, capacity) and never reads it outside [0, filled) plus
// what the call itself stored, allocates nothing, throws nothing, keeps no
// static or thread-local state; the one static word it reads is the CPU
// check's (cpu_features.h), which any first caller writes, atomically and
// always with the same value. Any number of decoders may run at once on
// any number of threads, each on its own record and buffers; a record
// belongs to one thread at a time.
//
// The bulk runs the one-call decoders' fast loop (decode_fast.h): it runs
// while the window holds a few words beyond the position and the buffer
// has room for a longest token plus the copy overrun (RESUME_MIN_ROOM)
// before the expected size and the end of the buffer. At the end of the
// buffer the call stops for the caller to drop bytes; close to the other
// edges, and in a buffer too small for that room behind the window, the
// decoder goes on token by token, so input windows and buffers of any size
// work. Windows of 64 KiB and buffers of MAX_MATCH_OFFSET + 64 KiB or more
// lose little to the edges.
#ifndef JMEXTRACT_CODEC_DECODE_RESUME_H
#define JMEXTRACT_CODEC_DECODE_RESUME_H

#include <cstddef>
#include <cstdint>

#include "codec/decode.h"

// The expected size that selects MeasureStream's stop rule.
constexpr uint64_t RESUME_NO_EXPECTED_SIZE = UINT64_MAX;
// Most input bytes a call that pauses for input leaves unconsumed.
constexpr uint32_t RESUME_MAX_TAIL = 4;
// Room in the buffer below which a call stops for the caller to drop
// bytes, when it holds at least this much more than the window (the fast
// loop's room for a longest token and its copy overrun).
constexpr uint32_t RESUME_MIN_ROOM = 545;

// One decoder's state: counts and bits only. Set by StartResumableDecoder,
// read by the caller through the fields marked so; the rest are the
// decoder's own.
struct ResumableDecoder {
    // Read by the caller: bytes produced so far (stored or counted); at
    // RESUME_DONE, the count at the stopping END_MARKER.
    uint64_t produced;
    uint64_t expectedSize;
    // Unread bits of the last byte consumed (count 0..7, next at bit 0,
    // higher bits 0).
    uint32_t accumulator;
    uint32_t bitCount;
    // A match the buffer had no room left for: its offset and the bytes it
    // has still to produce (0: none).
    uint32_t matchOffset;
    uint32_t matchLeft;
    uint8_t variant;
    // Header bytes consumed, 0..STREAM_HEADER_SIZE.
    uint8_t headerSeen;
    // Running, stopped or failed (decode_resume.cpp's values).
    uint8_t phase;
    // MeasureStream's rule: an END_MARKER has just consumed the whole input
    // given so far with only zero bits left in its byte.
    uint8_t endAtInputEnd;
};

enum ResumeResult : int32_t {
    RESUME_ERROR = -1,
    // Stopped: `produced` holds the count.
    RESUME_DONE = 0,
    // The window holds no whole token more (and is not final): call again
    // with the unconsumed bytes and more behind them.
    RESUME_NEEDS_INPUT = 1,
    // The buffer is full, or has less than RESUME_MIN_ROOM bytes of room
    // while it holds at least MAX_MATCH_OFFSET + RESUME_MIN_ROOM bytes and
    // the stream has more to store:
    // write out, drop bytes from its front keeping the window, call again.
    RESUME_OUTPUT_FULL = 2,
};

// Puts `d` into its start state for a stream of `variant` with the stop
// rule of `expectedSize` (or RESUME_NO_EXPECTED_SIZE).
void StartResumableDecoder(ResumableDecoder& d, CodecVariant variant, uint64_t expectedSize);

// Decodes as far as the input window, the buffer and the stop rule allow
// (see the top of this file). Sets `inputUsed` (bytes of the window
// consumed) and `filled`; returns why it stopped. RESUME_DONE also for every
// call after the stop, RESUME_ERROR for every call after a failure.
ResumeResult ResumeDecode(ResumableDecoder& d, const uint8_t* input, size_t inputLength, bool inputFinal,
                          size_t& inputUsed, uint8_t* buffer, size_t capacity, size_t& filled);

// The bytes of the window behind that the buffer must hold at the next
// call: every byte stored while fewer than MAX_MATCH_OFFSET, else that
// many.
inline size_t ResumeWindowLength(const ResumableDecoder& d) {
    const uint64_t stored = d.produced < d.expectedSize ? d.produced : d.expectedSize;
    return stored < MAX_MATCH_OFFSET ? static_cast<size_t>(stored) : MAX_MATCH_OFFSET;
}

// Moves the window behind (the last min(filled, MAX_MATCH_OFFSET) bytes) to
// the front of the buffer and returns the new `filled`: what a caller does
// after writing out the buffer's bytes.
size_t ResumeKeepWindow(uint8_t* buffer, size_t filled);

#endif  // JMEXTRACT_CODEC_DECODE_RESUME_H
