/* A C99 program outside the project that uses the installed codec through
 * jmcodec.h: the version, the bound, both variants' encoders (greedy and
 * best parse) and decoders, the stream measure, and a refused variant. */
#include <jmcodec.h>

#include <stdio.h>
#include <string.h>

/* Compresses 3000 bytes of repeating text with one encoder after another and checks that each
   stream restores them. The encoders share one static stream buffer, so main passes each result to
   RoundTrip before the next encoder overwrites it. The first failed check prints its reason and
   ends the program with status 1. */
#define SOURCE_SIZE 3000

static uint8_t source[SOURCE_SIZE];
/* A static array needs a constant size, which the macro can give and a function call cannot. */
static uint8_t stream[JMCODEC_ENCODE_BOUND(SOURCE_SIZE)];
static uint8_t restored[SOURCE_SIZE];

static int Fail(const char* what) {
    printf("codec_consumer: %s\n", what);
    return 1;
}

static int RoundTrip(int variant, int32_t length) {
    int32_t produced;
    /* A negative length is an encoder's failure; cast to uint32_t, -1 would become 4294967295. */
    if (length < 0) return 0;
    /* Clears the last round trip's bytes, which would otherwise still match source if a decoder
       wrote nothing. */
    memset(restored, 0, sizeof restored);
    produced = variant == JMCODEC_VARIANT_JM ? jmcodec_jm_decode(stream, (uint32_t)length, restored, SOURCE_SIZE)
                                             : jmcodec_ds_decode(stream, (uint32_t)length, restored, SOURCE_SIZE);
    return produced == SOURCE_SIZE && memcmp(restored, source, SOURCE_SIZE) == 0 &&
           jmcodec_measure_stream(variant, stream, (uint32_t)length) == SOURCE_SIZE;
}

int main(void) {
    int32_t jm, ds, best;
    size_t i;
    /* The text has 17 characters, so i % 17 never picks its terminating null: i = 17 starts again
       at 'i'. */
    for (i = 0; i < SOURCE_SIZE; ++i) source[i] = (uint8_t)"installed codec, "[i % 17];

    if (jmcodec_version_number() != JMCODEC_VERSION_NUMBER ||
        strcmp(jmcodec_version_string(), JMCODEC_VERSION_STRING) != 0)
        return Fail("the library's version is not the header's");
    if (jmcodec_encode_bound(SOURCE_SIZE) != sizeof stream || jmcodec_encode_bound(0) != JMCODEC_ENCODE_BOUND(0))
        return Fail("the bound function and macro differ");

    jm = jmcodec_jm_encode(source, SOURCE_SIZE, stream, sizeof stream);
    if (!RoundTrip(JMCODEC_VARIANT_JM, jm)) return Fail("JM round trip failed");
    ds = jmcodec_ds_encode(source, SOURCE_SIZE, stream, sizeof stream);
    if (!RoundTrip(JMCODEC_VARIANT_DS, ds)) return Fail("DS round trip failed");
    best = jmcodec_encode_best(JMCODEC_VARIANT_DS, source, SOURCE_SIZE, stream, sizeof stream);
    /* The best parse may equal the greedy length ds but not exceed it. */
    if (!RoundTrip(JMCODEC_VARIANT_DS, best) || best > ds) return Fail("DS best-parse round trip failed");
    if (!RoundTrip(JMCODEC_VARIANT_JM, jmcodec_encode_to_capacity(JMCODEC_VARIANT_JM, source, SOURCE_SIZE, stream,
                                                                  sizeof stream)))
        return Fail("JM encode_to_capacity round trip failed");
    /* Same buffers and capacity as the DS call above, so only the variant differs. */
    if (jmcodec_encode_best(2, source, SOURCE_SIZE, stream, sizeof stream) != JMCODEC_ERROR ||
        jmcodec_measure_stream(-1, stream, sizeof stream) != JMCODEC_ERROR)
        return Fail("an unknown variant was accepted");

    printf("codec_consumer (C): %d bytes -> JM %d, DS %d, DS best %d bytes, all restored\n", SOURCE_SIZE, (int)jm,
           (int)ds, (int)best);
    return 0;
}
