// The codec's public C interface (include/jmcodec.h): thin wrappers over the
// codec's own functions, which keep their names and contracts.
#include "include/jmcodec.h"

#include <new>

#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "codec/encode_stream.h"
#include "codec/limits.h"

static_assert(JMCODEC_VARIANT_JM == CODEC_JM && JMCODEC_VARIANT_DS == CODEC_DS);
static_assert(JMCODEC_STREAM_HEADER_SIZE == STREAM_HEADER_SIZE && JMCODEC_BLOCK_SIZE == BLOCK_SIZE &&
              JMCODEC_MAX_MATCH_LENGTH == MAX_MATCH_LENGTH && JMCODEC_MIN_MATCH_OFFSET == MIN_MATCH_OFFSET &&
              JMCODEC_MAX_MATCH_OFFSET == MAX_MATCH_OFFSET && JMCODEC_END_MARKER == END_MARKER &&
              JMCODEC_JM_MIN_MATCH_LENGTH == JM_MIN_MATCH_LENGTH &&
              JMCODEC_DS_MIN_MATCH_LENGTH == DS_MIN_MATCH_LENGTH);
static_assert(JMCODEC_MAX_SOURCE_LENGTH == MAX_SOURCE_LENGTH);

namespace {

// A caller's variant argument: only the two variants pass.
bool IsVariant(int variant) { return variant == JMCODEC_VARIANT_JM || variant == JMCODEC_VARIANT_DS; }

}  // namespace

// The streaming encoder behind the C handle.
struct jmcodec_encoder {
    StreamEncoder state;
};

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

jmcodec_encoder* jmcodec_encoder_create(int variant, int parse) {
    if (!IsVariant(variant) || (parse != JMCODEC_PARSE_GREEDY && parse != JMCODEC_PARSE_BEST)) return nullptr;
    jmcodec_encoder* encoder = new (std::nothrow) jmcodec_encoder;
    if (encoder == nullptr) return nullptr;
    if (!StartStreamEncoder(encoder->state, static_cast<CodecVariant>(variant), parse == JMCODEC_PARSE_BEST, 0)) {
        delete encoder;
        return nullptr;
    }
    return encoder;
}

void jmcodec_encoder_free(jmcodec_encoder* encoder) {
    if (encoder == nullptr) return;
    EndStreamEncoder(encoder->state);
    delete encoder;
}

void jmcodec_encoder_reset(jmcodec_encoder* encoder) {
    if (encoder != nullptr) RestartStreamEncoder(encoder->state);
}

int32_t jmcodec_encode_stream(jmcodec_encoder* encoder, jmcodec_out_buffer* out, jmcodec_in_buffer* in, int end) {
    if (encoder == nullptr) return JMCODEC_ERROR;
    if (out == nullptr || in == nullptr || out->pos > out->size || in->pos > in->size) {
        encoder->state.failed = true;
        return JMCODEC_ERROR;
    }
    const int64_t waiting = StreamEncode(encoder->state, in->src, in->size, &in->pos, out->dst, out->size, &out->pos,
                                         end != 0);
    return waiting < 0 ? JMCODEC_ERROR : static_cast<int32_t>(waiting);
}

}  // extern "C"
