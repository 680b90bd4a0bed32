// The codec's public C interface (include/jmcodec.h): thin wrappers over the
// codec's own functions, which keep their names and contracts.
#include "include/jmcodec.h"

#include <new>

#include "codec/decode.h"
#include "codec/decode_stream.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "codec/encode_stream.h"
#include "codec/limits.h"

// The wrappers cast a checked variant straight to CodecVariant, so the C header's numbers must
// equal the codec's own; a mismatch stops the build instead of picking the other format at run
// time.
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

// Whether the free part of `out` shares a byte with the unread part of
// `in` (both positions within their sizes).
bool StreamBuffersOverlap(const jmcodec_out_buffer& out, const jmcodec_in_buffer& in) {
    // Null is tested before any pointer arithmetic and counts as no overlap, so a call without
    // input, made only to drain output or to end the stream, gets through.
    if (in.src == nullptr || out.dst == nullptr) return false;
    // Each remaining length is size minus pos, unsigned, so it would wrap if pos were past size;
    // both callers test the positions before they call this.
    return BuffersOverlap(in.src + in.pos, in.size - in.pos, out.dst + out.pos, out.size - out.pos);
}

}  // namespace

// The streaming decoder behind the C handle.
struct jmcodec_decoder {
    StreamDecoder state;
    // Kept beside the state so that a reset can start the decoder again without being told the
    // variant.
    CodecVariant variant;
};
static_assert(JMCODEC_SIZE_UNKNOWN == RESUME_NO_EXPECTED_SIZE);
// jmcodec_decode_stream returns StreamDecode's result untranslated, which needs these codes to
// agree.
static_assert(JMCODEC_DECODE_DONE == RESUME_DONE && JMCODEC_DECODE_NEEDS_INPUT == RESUME_NEEDS_INPUT &&
              JMCODEC_DECODE_OUTPUT_FULL == RESUME_OUTPUT_FULL && JMCODEC_ERROR == RESUME_ERROR);

// The streaming encoder behind the C handle.
struct jmcodec_encoder {
    // Holds three heap buffers and has no destructor to free them: EndStreamEncoder must run
    // before the handle is deleted.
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
    // Checked before the cast because the variant later indexes STREAM_HEADERS, which has two
    // rows: a 2 would read past its end.
    if (!IsVariant(variant) || (parse != JMCODEC_PARSE_GREEDY && parse != JMCODEC_PARSE_BEST)) return nullptr;
    jmcodec_encoder* encoder = new (std::nothrow) jmcodec_encoder;
    if (encoder == nullptr) return nullptr;
    // The 0 selects the default chunk of 2048 blocks, 2048 * 512 = 1048576 source bytes. On
    // failure StartStreamEncoder has already released its buffers, which leaves only the handle to
    // delete.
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
    // Also clears a failed or ended state and drops stream bytes not yet taken; variant, parse and
    // buffers stay.
    if (encoder != nullptr) RestartStreamEncoder(encoder->state);
}

int32_t jmcodec_encode_stream(jmcodec_encoder* encoder, jmcodec_out_buffer* out, jmcodec_in_buffer* in, int end) {
    if (encoder == nullptr) return JMCODEC_ERROR;
    // The order matters: null first, then positions within sizes, then the overlap test that
    // relies on both. A refused call marks the encoder failed, so later calls return the error too
    // until a reset.
    if (out == nullptr || in == nullptr || out->pos > out->size || in->pos > in->size ||
        StreamBuffersOverlap(*out, *in)) {
        encoder->state.failed = true;
        return JMCODEC_ERROR;
    }
    // The positions are passed by address, so progress lands directly in the caller's two buffer
    // structs.
    const int64_t waiting = StreamEncode(encoder->state, in->src, in->size, &in->pos, out->dst, out->size, &out->pos,
                                         end != 0);
    // The count covers at most the bytes queued from one chunk, not the whole stream, so it stays
    // small however long the source is.
    return waiting < 0 ? JMCODEC_ERROR : static_cast<int32_t>(waiting);
}

jmcodec_decoder* jmcodec_decoder_create(int variant, uint64_t expectedSize) {
    if (!IsVariant(variant)) return nullptr;
    jmcodec_decoder* decoder = new (std::nothrow) jmcodec_decoder;
    if (decoder == nullptr) return nullptr;
    decoder->variant = static_cast<CodecVariant>(variant);
    StartStreamDecoder(decoder->state, decoder->variant, expectedSize);
    return decoder;
}

// Deleting null does nothing, so no test is needed here, unlike in jmcodec_encoder_free, which
// reaches into the state first.
void jmcodec_decoder_free(jmcodec_decoder* decoder) { delete decoder; }

void jmcodec_decoder_reset(jmcodec_decoder* decoder, uint64_t expectedSize) {
    if (decoder != nullptr) StartStreamDecoder(decoder->state, decoder->variant, expectedSize);
}

int32_t jmcodec_decode_stream(jmcodec_decoder* decoder, jmcodec_out_buffer* out, jmcodec_in_buffer* in, int end) {
    if (decoder == nullptr) return JMCODEC_ERROR;
    // The overlap test runs only when both positions lie within their sizes, as its subtractions
    // require; other positions go on to StreamDecode.
    if (out == nullptr || in == nullptr ||
        (out->pos <= out->size && in->pos <= in->size && StreamBuffersOverlap(*out, *in))) {
        decoder->state.failed = true;
        return JMCODEC_ERROR;
    }
    return StreamDecode(decoder->state, in->src, in->size, &in->pos, out->dst, out->size, &out->pos, end != 0);
}

uint64_t jmcodec_decoder_produced(const jmcodec_decoder* decoder) {
    // A null handle gives 0, the same answer as a decoder whose count is still 0.
    return decoder == nullptr ? 0 : decoder->state.resume.produced;
}

}  // extern "C"
