// The JM and DS stream formats and their decoders.
//
// A stream is 4 header bytes ("JM" or "DS", then 0x00 0x01, the last two
// never examined) followed by a least-significant-bit-first bit stream of
// literal tokens, match tokens (offset token + length code) and END_MARKER
// tokens, one END_MARKER closing every block of up to 512 produced bytes.
//
// The decoders allocate nothing, never throw, and read and write nothing
// outside the buffers they are given.
//
// Threads: every decoder call keeps its whole state (a CodecState,
// bitstream.h, with its abort point) in its own stack frame, and the
// decoders keep no static or thread-local state; the one static word they
// read is the CPU check's (cpu_features.h), which any first caller writes,
// atomically and always with the same value. Any number of
// calls may run at once on any number of threads, each giving exactly the
// result and bytes it gives alone; a thread pays only the stack frame of the
// call (under 400 bytes), nothing is made or kept per thread, and a thread
// may come and go at any time. A caller must not hand the same output
// buffer to two calls running at once.
#ifndef JMEXTRACT_CODEC_DECODE_H
#define JMEXTRACT_CODEC_DECODE_H

#include <cstdint>

#include "codec/format.h"

// Decodes the JM stream `input[0 .. inputLength)` into `output`.
//
// Decoding stops at the first END_MARKER at which at least `expectedSize`
// bytes have been produced, and the result is the count produced up to that
// marker (which may exceed `expectedSize`; the caller compares). Bytes that
// the stream produces at or past `output[expectedSize]` are counted, never
// stored: `output` needs room for exactly `expectedSize` bytes.
//
// Returns -1 when: inputLength <= 4; the first two bytes are not "JM"; the
// input runs out before decoding stops (a truncated stream, or one that
// produces fewer than expectedSize bytes); a back-reference has offset 0 or
// reaches before the first byte produced; a length code has more than 8 zero
// bits ahead of its 1 bit; the count reaches 2 GiB (it would not fit the
// result); or input[0 .. inputLength) and output[0 .. expectedSize) overlap
// (refused before anything is written). After -1 the content of `output` is
// undefined.
//
// Never reads `input` at or past `inputLength` (nor past the END_MARKER where
// it stops), never writes `output` at or past `expectedSize`, never reads
// `output` outside the bytes it has itself written.
int32_t JmDecode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize);

// Decodes a DS stream ("DS" header); otherwise exactly as JmDecode.
int32_t DsDecode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t expectedSize);

// Called after every END_MARKER passed, on the thread of the codec call,
// with the count produced so far and the caller's context. It may start
// another decoder call or MeasureStream (each call has its own state), on
// any thread; from an encoder's progress it may also start an encoder call,
// which then works on tables of its own (see encode.h). It must not leave
// the codec call by longjmp or an exception, nor touch the buffers of the
// call that called it.
using CodecProgressFn = void (*)(void* context, uint32_t produced);

// JmDecode/DsDecode with a progress callback (may be null); same results.
int32_t JmDecodeWithProgress(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                             uint32_t expectedSize, CodecProgressFn progress, void* context);
int32_t DsDecodeWithProgress(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                             uint32_t expectedSize, CodecProgressFn progress, void* context);

// The count of bytes that a stream of `variant` produces up to its last
// END_MARKER: the one after which nothing is left of the input but the
// zero bits that fill its last byte, as at the end of every stream the
// encoders write. Returns -1 when the header is wrong, the stream is
// corrupt, or no END_MARKER is followed by only that zero fill. Stores
// nothing, reads nothing at or past inputLength; `progress` (may be null)
// is called at every other END_MARKER passed.
int32_t MeasureStream(CodecVariant variant, const uint8_t* input, uint32_t inputLength,
                      CodecProgressFn progress = nullptr, void* context = nullptr);

#endif  // JMEXTRACT_CODEC_DECODE_H
