// A program outside the project that uses the installed codec: compresses a
// buffer into a JM and a DS stream and restores both.
#include <codec/decode.h>
#include <codec/encode.h>

#include <cstdio>
#include <cstring>
#include <vector>

// Encodes 3000 bytes of repeating text as JM, restores and compares them, then does the same for
// DS through the capacity-taking encoder. Both passes use the same stream and restored buffers, so
// their order matters, and the first mismatch returns 1.
int main() {
    std::vector<uint8_t> source(3000);
    // The literal has 16 characters before its null, so i % 16 stays within the text.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>("installed codec "[i % 16]);
    // This one bound sizes the buffer for both variants; the encoders also receive it as their
    // capacity.
    std::vector<uint8_t> stream(EncodeBound(static_cast<uint32_t>(source.size())));
    std::vector<uint8_t> restored(source.size());
    const int32_t jm = JmEncode(source.data(), static_cast<uint32_t>(source.size()), stream.data(),
                                static_cast<uint32_t>(stream.size()));
    // A negative jm stops the test here, before it could be cast to a huge stream length.
    if (jm < 0 || JmDecode(stream.data(), static_cast<uint32_t>(jm), restored.data(),
                           static_cast<uint32_t>(restored.size())) != static_cast<int32_t>(source.size()) ||
        restored != source) {
        std::puts("consumer: JM round trip failed");
        return 1;
    }
    const int32_t ds = EncodeToCapacity(CODEC_DS, source.data(), static_cast<uint32_t>(source.size()),
                                        stream.data(), static_cast<uint32_t>(stream.size()));
    // Wipes the bytes the JM pass restored, so the comparison below can succeed only on what
    // DsDecode writes.
    std::memset(restored.data(), 0, restored.size());
    if (ds < 0 || DsDecode(stream.data(), static_cast<uint32_t>(ds), restored.data(),
                           static_cast<uint32_t>(restored.size())) != static_cast<int32_t>(source.size()) ||
        restored != source) {
        std::puts("consumer: DS round trip failed");
        return 1;
    }
    std::printf("consumer: %zu bytes -> JM %d, DS %d bytes, both restored\n", source.size(), jm, ds);
    return 0;
}
