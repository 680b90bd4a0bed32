/* jmcodec_parallel.h: the C entry of the streaming encoder on several
 * threads (parallel/parallel_stream.h), beside the codec's own streaming
 * encoder in include/jmcodec.h, whose buffers and results it shares. Part of
 * the jmparallel library (the codec itself starts no thread).
 *
 * The stream's bytes are those of jmcodec_encode_to_capacity or
 * jmcodec_encode_best for the whole source, for every thread count and every
 * way of cutting the source. Held at most: 4 chunks of 256 KiB (and their
 * bits) per thread, and each thread's tables.
 */
#ifndef JMCODEC_PARALLEL_H
#define JMCODEC_PARALLEL_H

#include "include/jmcodec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct jmcodec_parallel_encoder jmcodec_parallel_encoder;

/* Makes an encoder for `variant` and `parse` on `threads` worker threads
 * (0: one per core; 1: none, the codec's encoder on the calling thread).
 * NULL when an argument is out of range or the heap cannot give the state.
 * Fewer workers run when fewer can be started. */
jmcodec_parallel_encoder* jmcodec_parallel_encoder_create(int variant, int parse, unsigned threads);

/* Ends the encoder's workers and frees it (NULL is ignored). */
void jmcodec_parallel_encoder_free(jmcodec_parallel_encoder* encoder);

/* jmcodec_encode_stream for this encoder: the same arguments, results and
 * rules; it may wait for a worker when every chunk slot is in flight. */
int32_t jmcodec_parallel_encode_stream(jmcodec_parallel_encoder* encoder, jmcodec_out_buffer* out,
                                       jmcodec_in_buffer* in, int end);

#ifdef __cplusplus
}
#endif

#endif /* JMCODEC_PARALLEL_H */
