// jmcodec_encode_threads (include/jmcodec.h): the public C entry of the
// parallel encoder. Part of the shipped codec libraries (libjmcodec.a,
// libjmcodec.so.1, jmcodec.dll), not of the pure codec target, which starts
// no threads.
#include "include/jmcodec.h"

#include "parallel/parallel_encode.h"

extern "C" int32_t jmcodec_encode_threads(int variant, int best, const uint8_t* src, uint32_t srcLength,
                                          uint8_t* dst, uint32_t capacity, uint32_t threads) {
    if (variant != JMCODEC_VARIANT_JM && variant != JMCODEC_VARIANT_DS) return JMCODEC_ERROR;
    return ParallelEncode(best ? PARALLEL_ENCODE_BEST : PARALLEL_ENCODE_TO_CAPACITY,
                          static_cast<CodecVariant>(variant), src, srcLength, dst, capacity, {threads, 0});
}
