/* jmcodec.h: the public C interface of the JM/DS stream codec (libjmcodec).
 *
 * Valid C99 and C++ (C++11 and later); the library is C++ inside, but a
 * program sees only these C functions and constants. The shared library
 * libjmcodec.so.1 (jmcodec.dll on Windows) exports exactly these functions
 * and brings its own runtime: a C program links it with nothing else
 * (`pkg-config --libs jmcodec`, the CMake target jmcodec::jmcodec). The
 * static libjmcodec.a needs the C++ runtime beside it: the CMake target
 * jmcodec::jmcodec_static names it, as does `pkg-config --libs --static`.
 *
 * A stream is 4 header bytes ("JM" or "DS", then 0x00 0x01) followed by a
 * least-significant-bit-first bit stream of literal and match tokens, with an
 * end-marker token closing every block of up to JMCODEC_BLOCK_SIZE produced
 * bytes. Streams carry no length: a decoder is given the size it expects.
 *
 * Every function: never throws, calls nothing of the operating system
 * (but jmcodec_encode_threads, which starts threads),
 * reads no byte outside the input it is given and writes no byte outside the
 * output it is given (by the lengths passed with them), and returns a count
 * or JMCODEC_ERROR (-1).
 *
 * Limits: a one-call encoder given a source of more than
 * JMCODEC_MAX_SOURCE_LENGTH bytes (2^31 or more) fails with JMCODEC_ERROR
 * and dst untouched, since no count of 2^31 fits the result and the
 * one-call decoders could not restore its stream (the streaming encoder
 * and decoder take any length). The input and the output of a call must
 * not overlap: a call whose input (in[0 .. inLength), src[0 .. srcLength),
 * or the unread part of a streaming call's in) shares a byte with the part
 * of its output it may write (up to the capacity, or JMCODEC_ENCODE_BOUND
 * of the source when that is smaller; up to expectedSize; or the free part
 * of a streaming call's out) fails with JMCODEC_ERROR before
 * writing anything; nothing is encoded or decoded in place.
 *
 * Threads: any number of calls may run at once on any number of threads,
 * each giving exactly the result and bytes it gives alone, without a lock;
 * two calls running at once must not share an output buffer. The decoders
 * and jmcodec_measure_stream keep their whole state in the call's own stack
 * frame (or the streaming decoder's handle) and allocate nothing; the one
 * word the decoders share is the library's note of what the processor
 * offers, written by any first caller, atomically and always with the same
 * value. The encoders keep their match finder's tables per thread: made
 * from the heap on a thread's first encoder call (about
 * 657 KiB for jmcodec_jm_encode, jmcodec_ds_encode and
 * jmcodec_encode_to_capacity, 2.5 MiB for jmcodec_encode_best), reused by
 * its later calls and freed when the thread ends; when the heap cannot give
 * them the call returns JMCODEC_ERROR and writes nothing. A thread that only
 * decodes never makes them.
 */
#ifndef JMCODEC_H
#define JMCODEC_H

#include <stddef.h>
#include <stdint.h>

/* Version of the library this header belongs to. */
#define JMCODEC_VERSION_MAJOR 1
#define JMCODEC_VERSION_MINOR 0
#define JMCODEC_VERSION_PATCH 0
#define JMCODEC_VERSION_STRING "1.0.0"
/* major * 10000 + minor * 100 + patch */
#define JMCODEC_VERSION_NUMBER (JMCODEC_VERSION_MAJOR * 10000 + JMCODEC_VERSION_MINOR * 100 + JMCODEC_VERSION_PATCH)

/* The result of every failed call. */
#define JMCODEC_ERROR (-1)

/* The two stream variants, as the `variant` argument of the functions that
 * take one; any other value fails with JMCODEC_ERROR. */
#define JMCODEC_VARIANT_JM 0
#define JMCODEC_VARIANT_DS 1

/* Stream header length; bytes per block; the greatest match length; the
 * match offsets a stream may hold; the offset of the end-marker token; the
 * smallest match length the encoders write, per variant. */
#define JMCODEC_STREAM_HEADER_SIZE 4
#define JMCODEC_BLOCK_SIZE 512
#define JMCODEC_MAX_MATCH_LENGTH 512
#define JMCODEC_MIN_MATCH_OFFSET 1
#define JMCODEC_MAX_MATCH_OFFSET 4414
#define JMCODEC_END_MARKER 4415
#define JMCODEC_JM_MIN_MATCH_LENGTH 3
#define JMCODEC_DS_MIN_MATCH_LENGTH 2

/* The longest source the one-call encoders take: 2^31 - 1 bytes. */
#define JMCODEC_MAX_SOURCE_LENGTH 0x7FFFFFFFu

/* The greatest stream the encoders write for a source of `n` bytes (every
 * byte a 9-bit literal, one end marker per block, the header, the last
 * partial byte), for sizes up to 0xFFFFFFFF as a 64-bit value: the same as
 * jmcodec_encode_bound wherever that fits 32 bits. For static buffers. */
#define JMCODEC_ENCODE_BOUND(n)                                                                      \
    ((uint64_t)JMCODEC_STREAM_HEADER_SIZE +                                                          \
     (9 * (uint64_t)(n) + 16 * ((n) == 0 ? 1 : ((uint64_t)(n) + JMCODEC_BLOCK_SIZE - 1) / JMCODEC_BLOCK_SIZE) + \
      7) / 8)

#ifdef __cplusplus
extern "C" {
#endif

/* The library's JMCODEC_VERSION_NUMBER and JMCODEC_VERSION_STRING, for a
 * program to compare with the header it was built with. */
unsigned jmcodec_version_number(void);
const char* jmcodec_version_string(void);

/* Decodes the JM stream in[0 .. inLength) into out.
 *
 * Decoding stops at the first end marker at which at least `expectedSize`
 * bytes have been produced; the result is the count produced up to that
 * marker, which may exceed expectedSize (the caller compares: a count other
 * than expectedSize means the stream is not the one expected). Bytes at or
 * past out[expectedSize] are counted, never stored: `out` needs room for
 * exactly expectedSize bytes.
 *
 * Returns JMCODEC_ERROR when: inLength <= 4; the stream does not start with
 * "JM"; the input runs out before decoding stops (a truncated stream, or one
 * that produces fewer than expectedSize bytes); a match reaches before the
 * first byte produced or has offset 0; a length code is malformed; the
 * count reaches 2 GiB; or in[0 .. inLength) and out[0 .. expectedSize)
 * overlap (nothing written). After an error the content of `out` is
 * undefined.
 */
int32_t jmcodec_jm_decode(const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t expectedSize);

/* The same for a DS stream ("DS" header). */
int32_t jmcodec_ds_decode(const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t expectedSize);

/* Compresses src[0 .. srcLength) into a JM stream in dst, only when that
 * stream is shorter than the source.
 *
 * Writes no byte at or past dst[min(srcLength, capacity)]. Returns the bytes
 * written (the header included), or JMCODEC_ERROR when that limit is below 4,
 * srcLength is above JMCODEC_MAX_SOURCE_LENGTH, src overlaps dst up to that
 * limit, or the thread's tables cannot be made (dst untouched in these
 * cases), or when the stream does not fit the limit (dst then holds its
 * first bytes). A stream
 * returned decodes with jmcodec_jm_decode to the source, given srcLength as
 * expectedSize.
 */
int32_t jmcodec_jm_encode(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity);

/* The same for a DS stream (matches from 2 bytes); decoded by
 * jmcodec_ds_decode. */
int32_t jmcodec_ds_encode(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity);

/* The greatest stream length the encoders write for a source of srcLength
 * bytes; 0 when that does not fit in 32 bits. */
uint32_t jmcodec_encode_bound(uint32_t srcLength);

/* The parse of jmcodec_jm_encode / jmcodec_ds_encode for `variant`, limited
 * only by `capacity`: the stream may be longer than its source (any source
 * can be stored), and with capacity >= jmcodec_encode_bound(srcLength) it
 * always fits. An empty source gives the header and one end marker. Returns
 * the bytes written, or JMCODEC_ERROR when `variant` is neither variant, the
 * stream does not fit `capacity` (capacity below 4: dst untouched;
 * otherwise dst holds its first `capacity` bytes) or its length does not fit
 * the result; or, with dst untouched, when srcLength is above
 * JMCODEC_MAX_SOURCE_LENGTH, src overlaps dst[0 .. capacity), or the
 * thread's tables cannot be made.
 */
int32_t jmcodec_encode_to_capacity(int variant, const uint8_t* src, uint32_t srcLength, uint8_t* dst,
                                   uint32_t capacity);

/* A slower parse that writes, block by block, the cheapest stream in bits
 * that the format allows for the source: never longer than the one
 * jmcodec_encode_to_capacity writes for the same variant and source, and
 * restored by the same decoder. Same arguments, limits and results as
 * jmcodec_encode_to_capacity.
 */
int32_t jmcodec_encode_best(int variant, const uint8_t* src, uint32_t srcLength, uint8_t* dst,
                            uint32_t capacity);

/* The count of bytes that a stream of `variant` produces up to its last end
 * marker, the one after which nothing is left of the input but the zero bits
 * that fill its last byte (as at the end of every stream the encoders
 * write): the size to give the decoder when it is not known. Stores
 * nothing. Returns JMCODEC_ERROR when `variant` is neither variant, the
 * header is wrong, the stream is corrupt, or no end marker is followed by
 * only that zero fill.
 */
int32_t jmcodec_measure_stream(int variant, const uint8_t* in, uint32_t inLength);

/* ---- Streaming encoder ----------------------------------------------
 *
 * Takes the source in pieces of any size and gives the stream in pieces
 * into buffers of any size, with a state of fixed size (about 3.4 MiB of
 * buffers, besides the thread's tables above) and no limit on the total
 * length: the bytes are exactly those that jmcodec_encode_to_capacity
 * (JMCODEC_PARSE_GREEDY) or jmcodec_encode_best (JMCODEC_PARSE_BEST) write
 * for the whole source in one call, however it is cut. A source of 2 GiB or
 * more, which the one-call functions cannot take, gives the same format
 * continued. The stream is complete only once a call with `end` has
 * returned 0.
 *
 * One encoder is used by one thread at a time; encoders on different
 * threads work at once without a lock. The encoder's tables are those of
 * the thread that calls it: a call from another thread than the one that
 * created it makes that thread's tables (and fails if it cannot).
 */

/* A piece of input: src[pos .. size) is still to be taken; the callee
 * advances pos. */
typedef struct jmcodec_in_buffer {
    const uint8_t* src;
    size_t size;
    size_t pos;
} jmcodec_in_buffer;

/* Room for output: dst[pos .. size) is free; the callee writes there and
 * advances pos, and writes nothing else. */
typedef struct jmcodec_out_buffer {
    uint8_t* dst;
    size_t size;
    size_t pos;
} jmcodec_out_buffer;

/* The parse of a streaming encoder. */
#define JMCODEC_PARSE_GREEDY 0
#define JMCODEC_PARSE_BEST 1

typedef struct jmcodec_encoder jmcodec_encoder;

/* Makes an encoder for `variant` and `parse`, ready for a stream, with the
 * calling thread's tables. Returns NULL when either argument is neither
 * value or the heap cannot give the state. */
jmcodec_encoder* jmcodec_encoder_create(int variant, int parse);

/* Frees the encoder (NULL is ignored). */
void jmcodec_encoder_free(jmcodec_encoder* encoder);

/* Starts a new stream, dropping whatever the encoder held of the last one
 * and any failure. */
void jmcodec_encoder_reset(jmcodec_encoder* encoder);

/* Takes input from in->src[in->pos .. in->size) and writes stream bytes to
 * out->dst[out->pos .. out->size), advancing both positions, until all of
 * the input is taken and no stream byte is waiting, or `out` is full. A
 * nonzero `end` says the source ends with this input: the stream is then
 * closed (call again, with `end` and no further input, while bytes wait).
 *
 * Returns the count of stream bytes waiting for room in `out` (0 when
 * none; with `end`, 0 means the stream is complete and fully written), or
 * JMCODEC_ERROR when: a position lies past its size; the free part of out
 * overlaps the unread part of in; input is given after
 * the stream was closed; or the thread's tables cannot be made. After an
 * error the encoder fails every call until reset.
 */
int32_t jmcodec_encode_stream(jmcodec_encoder* encoder, jmcodec_out_buffer* out, jmcodec_in_buffer* in, int end);

/* jmcodec_encode_to_capacity (best == 0) or jmcodec_encode_best (best != 0)
 * on `threads` threads: the source cut into chunks of whole blocks, each
 * encoded on a worker thread and the chunks' bits joined in order. The
 * result and every byte written are exactly those of the one-thread
 * function, for any thread count. threads == 0 takes one per core the
 * process may use, 1 runs the one-thread function on the calling thread;
 * a larger count is cut to 1024. The call starts its workers and ends them
 * before it returns (about 1.1 MiB a worker for the greedy parse, 3.1 MiB
 * for the best one); when the system gives fewer threads or less memory,
 * the calling thread does the rest. Same limits and results as the
 * one-thread function.
 */
int32_t jmcodec_encode_threads(int variant, int best, const uint8_t* src, uint32_t srcLength, uint8_t* dst,
                               uint32_t capacity, uint32_t threads);

/* ---- Streaming decoder ----------------------------------------------
 *
 * Takes a stream in pieces of any size and gives the decoded bytes in
 * pieces into buffers of any size (one byte each will do), with a state of
 * fixed size (about 70 KiB: the 4414-byte window behind, 64 KiB decoded
 * ahead, a few bytes of a token cut by a piece's end) and no limit on the
 * total length. The count is 64 bits: a stream may produce 2 GiB or more,
 * which the one-call decoders refuse. Into an output with 16 KiB or more of
 * room the decoder writes in place (copying only the window each call);
 * smaller pieces of output pass through its own buffer.
 *
 * With an expected size the stop, the count and the failures are those of
 * jmcodec_jm_decode / jmcodec_ds_decode for the whole stream: decoding
 * stops at the first end marker at which at least that many bytes have
 * been produced, bytes past the expected size are counted but never given,
 * and the caller compares the count with the size it expected. With
 * JMCODEC_SIZE_UNKNOWN it stops, as jmcodec_measure_stream counts, at the
 * end marker after which nothing of the stream's input is left but the
 * zero bits that fill its last byte; every byte is given.
 *
 * One decoder is used by one thread at a time; decoders on different
 * threads work at once without a lock. A decoder allocates nothing after
 * jmcodec_decoder_create.
 */

/* The expected size that asks for the end of the input as the stop. */
#define JMCODEC_SIZE_UNKNOWN UINT64_MAX

/* Results of jmcodec_decode_stream, besides JMCODEC_ERROR. */
#define JMCODEC_DECODE_DONE 0
#define JMCODEC_DECODE_NEEDS_INPUT 1
#define JMCODEC_DECODE_OUTPUT_FULL 2

typedef struct jmcodec_decoder jmcodec_decoder;

/* Makes a decoder for a stream of `variant` with `expectedSize` (or
 * JMCODEC_SIZE_UNKNOWN), ready for its first byte. Returns NULL when
 * `variant` is neither variant or the heap cannot give the state. */
jmcodec_decoder* jmcodec_decoder_create(int variant, uint64_t expectedSize);

/* Frees the decoder (NULL is ignored). */
void jmcodec_decoder_free(jmcodec_decoder* decoder);

/* Starts a new stream of the same variant with `expectedSize`, dropping
 * whatever the decoder held of the last one and any failure. */
void jmcodec_decoder_reset(jmcodec_decoder* decoder, uint64_t expectedSize);

/* Takes stream bytes from in->src[in->pos .. in->size) and writes decoded
 * bytes to out->dst[out->pos .. out->size), advancing both positions, and
 * writes nothing else. A nonzero `end` says the stream's input ends with
 * this input: needed for JMCODEC_SIZE_UNKNOWN, and to tell a truncated
 * stream from one still arriving.
 *
 * Returns:
 *   JMCODEC_DECODE_DONE         the stream has stopped and every byte is
 *                               written; in->pos is just past the stream's
 *                               last byte (any bytes after it are left).
 *                               Every later call returns it and moves
 *                               nothing.
 *   JMCODEC_DECODE_NEEDS_INPUT  all of the input is taken (the tail of a
 *                               token cut by its end is kept) and no
 *                               decoded byte waits: call again with more.
 *                               Never returned with `end`.
 *   JMCODEC_DECODE_OUTPUT_FULL  out is full and decoded bytes wait: call
 *                               again with room (and the rest of the
 *                               input, from in->pos).
 *   JMCODEC_ERROR               the stream is corrupt, truncated (with
 *                               `end`) or of the other variant, for the
 *                               reasons jmcodec_jm_decode gives; or a
 *                               position lies past its size, the free part
 *                               of out overlaps the unread part of in, or
 *                               `decoder`, `out` or `in` is NULL. Every
 *                               later call fails until reset.
 */
int32_t jmcodec_decode_stream(jmcodec_decoder* decoder, jmcodec_out_buffer* out, jmcodec_in_buffer* in, int end);

/* The bytes the stream has produced so far, given or counted; after
 * JMCODEC_DECODE_DONE, the count at the stopping end marker (with an
 * expected size the caller compares the two). 0 for NULL. */
uint64_t jmcodec_decoder_produced(const jmcodec_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif /* JMCODEC_H */
