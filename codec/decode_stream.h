// The streaming decoder behind the public jmcodec_decoder: the resumable
// decoder (decode_resume.h) with buffers of its own, so that the caller may
// give the stream in pieces of any size (even one byte; a piece never needs
// to hold a whole token) and take the decoded bytes into buffers of any
// size (even one byte), with no limit on the total length.
//
// It holds a carry of the few stream bytes of a token that a piece ended
// inside, and a staging buffer: the window behind (MAX_MATCH_OFFSET bytes)
// and STREAM_DECODE_STAGING bytes decoded ahead of the caller. Into a
// caller's buffer with STREAM_DECODE_DIRECT_ROOM or more of room it stages
// only the window's worth a call and decodes the rest in place (reading
// back only bytes the call itself wrote there). Every input byte given is
// taken, except after the stop or a failure; decoded bytes reach the
// caller in order, each once.
//
// Allocates nothing, throws nothing, makes no OS call, keeps no static
// state (it reads the CPU check's one static word, as decode_resume.h
// says); one decoder is used by one thread at a time, any number of them
// at once on any number of threads.
#ifndef JMEXTRACT_CODEC_DECODE_STREAM_H
#define JMEXTRACT_CODEC_DECODE_STREAM_H

#include <cstddef>
#include <cstdint>

#include "codec/decode_resume.h"

// Bytes decoded ahead of the caller, behind the window.
constexpr size_t STREAM_DECODE_STAGING = size_t{64} << 10;
// Room in the caller's buffer from which the decoder decodes straight into
// it, behind the window it has given there, and stages only the window.
constexpr size_t STREAM_DECODE_DIRECT_ROOM = size_t{16} << 10;
// Stream bytes held between calls: a token's tail and the piece after it.
constexpr size_t STREAM_DECODE_CARRY = 32;
static_assert(STREAM_DECODE_CARRY > 2 * RESUME_MAX_TAIL + 8);

struct StreamDecoder {
    ResumableDecoder resume;
    // staging[0 .. filled) decoded; staging[given .. filled) not yet given
    // to the caller.
    size_t filled;
    size_t given;
    size_t carryLength;
    // The caller broke a rule (a position past its size).
    bool failed;
    uint8_t carry[STREAM_DECODE_CARRY];
    uint8_t staging[MAX_MATCH_OFFSET + STREAM_DECODE_STAGING];
};

// Starts `s` on a new stream of `variant` with the stop rule of
// `expectedSize` (decode_resume.h; RESUME_NO_EXPECTED_SIZE for MeasureStream's).
void StartStreamDecoder(StreamDecoder& s, CodecVariant variant, uint64_t expectedSize);

// Takes stream bytes from `input[*inputPosition .. inputLength)` and gives
// decoded bytes into `output[*outputPosition .. outputCapacity)`, advancing
// both positions, and writes nothing else. `end` says the stream's input
// ends with this call's bytes (needed to find the end without an expected
// size, and to tell a truncated stream).
//
// Returns RESUME_DONE once the stream has stopped and all its bytes are
// given (then and on every later call it takes no input: bytes after the
// stopping END_MARKER's last byte are left at *inputPosition);
// RESUME_OUTPUT_FULL when decoded bytes wait for room in `output` (which is
// full); RESUME_NEEDS_INPUT when all the input is taken and no decoded byte
// waits (never with `end`); RESUME_ERROR for a corrupt or truncated stream
// (as the one-call decoders find them) or a position past its size, and on
// every later call. The count produced is s.resume.produced.
ResumeResult StreamDecode(StreamDecoder& s, const uint8_t* input, size_t inputLength, size_t* inputPosition,
                          uint8_t* output, size_t outputCapacity, size_t* outputPosition, bool end);

#endif  // JMEXTRACT_CODEC_DECODE_STREAM_H
