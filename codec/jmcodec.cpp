// The codec's public C interface (include/jmcodec.h): thin wrappers over the
// codec's own functions, which keep their names and contracts.
#include "include/jmcodec.h"

#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/encode_best.h"

static_assert(JMCODEC_VARIANT_JM == CODEC_JM && JMCODEC_VARIANT_DS == CODEC_DS);
static_assert(JMCODEC_STREAM_HEADER_SIZE == STREAM_HEADER_SIZE && JMCODEC_BLOCK_SIZE == BLOCK_SIZE &&
              JMCODEC_MAX_MATCH_LENGTH == MAX_MATCH_LENGTH && JMCODEC_MIN_MATCH_OFFSET == MIN_MATCH_OFFSET &&
              JMCODEC_MAX_MATCH_OFFSET == MAX_MATCH_OFFSET && JMCODEC_END_MARKER == END_MARKER &&
              JMCODEC_JM_MIN_MATCH_LENGTH == JM_MIN_MATCH_LENGTH &&
              JMCODEC_DS_MIN_MATCH_LENGTH == DS_MIN_MATCH_LENGTH);

namespace {

// A caller's variant argument: only the two variants pass.
bool IsVariant(int variant) { return variant == JMCODEC_VARIANT_JM || variant == JMCODEC_VARIANT_DS; }

}  // namespace

extern "C" {

unsigned jmcodec_version_number(void) { return JMCODEC_VERSION_NUMBER; }

const char* jmcodec_version_string(void) { return JMCODEC_VERSION_STRING; }

int32_t jmcodec_jm_decode(const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t expectedSize) {
    return JmDecode(in, inLength, out, expectedSize);
}

int32_t jmcodec_ds_decode(const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t expectedSize) {
    return DsDecode(in, inLength, out, expectedSize);
}

int32_t jmcodec_jm_encode(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity) {
    return JmEncode(src, srcLength, dst, capacity);
}

int32_t jmcodec_ds_encode(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity) {
    return DsEncode(src, srcLength, dst, capacity);
}

uint32_t jmcodec_encode_bound(uint32_t srcLength) { return EncodeBound(srcLength); }

int32_t jmcodec_encode_to_capacity(int variant, const uint8_t* src, uint32_t srcLength, uint8_t* dst,
                                   uint32_t capacity) {
    if (!IsVariant(variant)) return JMCODEC_ERROR;
    return EncodeToCapacity(static_cast<CodecVariant>(variant), src, srcLength, dst, capacity);
}

int32_t jmcodec_encode_best(int variant, const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity) {
    if (!IsVariant(variant)) return JMCODEC_ERROR;
    return EncodeBest(static_cast<CodecVariant>(variant), src, srcLength, dst, capacity);
}

int32_t jmcodec_measure_stream(int variant, const uint8_t* in, uint32_t inLength) {
    if (!IsVariant(variant)) return JMCODEC_ERROR;
    return MeasureStream(static_cast<CodecVariant>(variant), in, inLength);
}

}  // extern "C"
