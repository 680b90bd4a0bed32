// A C++ program outside the project (built as C++11 and as C++20) that uses
// the installed codec through jmcodec.h: a JM round trip and a DS best parse.
#include <jmcodec.h>

#include <cstdio>
#include <vector>

// Restores a 5000-byte numeric pattern from a JM stream and then from a DS stream, both written to
// the same buffer. Each stream is decoded and compared before the next step, and the first failure
// returns 1.
int main() {
    std::vector<uint8_t> source(5000);
    // Squares modulo 61 repeat every 61 bytes, which gives the encoders matches to find; i = 8
    // gives 64 % 61 = 3.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * i) % 61);
    const uint32_t size = static_cast<uint32_t>(source.size());
    std::vector<uint8_t> stream(jmcodec_encode_bound(size));
    std::vector<uint8_t> restored(source.size());

    const int32_t jm = jmcodec_encode_to_capacity(JMCODEC_VARIANT_JM, source.data(), size, stream.data(),
                                                  static_cast<uint32_t>(stream.size()));
    // The sign test comes first, so a failed encode never reaches the cast to an unsigned length.
    if (jm < 0 || jmcodec_jm_decode(stream.data(), static_cast<uint32_t>(jm), restored.data(), size) !=
                      static_cast<int32_t>(size) || restored != source) {
        std::puts("codec_consumer: JM round trip failed");
        return 1;
    }
    const int32_t best = jmcodec_encode_best(JMCODEC_VARIANT_DS, source.data(), size, stream.data(),
                                             static_cast<uint32_t>(stream.size()));
    // restored equals source after the JM pass, so without this a DS decoder that wrote nothing
    // could pass.
    restored.assign(restored.size(), 0);
    if (best < 0 || jmcodec_ds_decode(stream.data(), static_cast<uint32_t>(best), restored.data(), size) !=
                        static_cast<int32_t>(size) || restored != source) {
        std::puts("codec_consumer: DS best-parse round trip failed");
        return 1;
    }
    // Takes the two-digit year from __cplusplus: 201103 / 100 = 2011, and 2011 % 100 = 11.
    std::printf("codec_consumer (C++%ld): %u bytes -> JM %d, DS best %d bytes, both restored\n",
                static_cast<long>(__cplusplus / 100 % 100), size, jm, best);
    return 0;
}
