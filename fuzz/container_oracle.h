// What a container file must give, worked out from the container rules
// alone, for the fuzz target of the loader and for the generator of hostile
// containers: the header checks written out afresh (form, minimum length,
// the extended form's zero words, the block marker, the image size), then
// the decode of the stream from a heap copy of exactly its length into an
// output of exactly the uncompressed size, the decoded length, the checksum.
#ifndef JMEXTRACT_FUZZ_CONTAINER_ORACLE_H
#define JMEXTRACT_FUZZ_CONTAINER_ORACLE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decode.h"
#include "extract/errors.h"

namespace fuzz_support {

inline uint32_t Word(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The header checks of a file of `n` bytes.
struct ContainerHeaderFacts {
    int32_t result;  // 0 when the header checks pass, else the code
    uint32_t headerLength;
    uint32_t uncompressedSize;
    uint32_t checksum;
};

inline ContainerHeaderFacts CheckContainerHeader(const uint8_t* file, uint32_t n) {
    if (n == 0) return {ERR_FILE_ACCESS, 0, 0, 0};  // an empty file is never mapped
    if (n < 122) return {ERR_BAD_HEADER, 0, 0, 0};
    const bool extended = Word(file + 118) == 0x87654321u;
    const uint32_t headerLength = extended ? 168 : 128;
    if (n < headerLength + 20) return {ERR_BAD_HEADER, headerLength, 0, 0};
    if (extended) {
        for (uint32_t at : {54u, 156u, 160u, 164u}) {
            if (Word(file + at) != 0) return {ERR_BAD_HEADER, headerLength, 0, 0};
        }
    }
    const uint8_t* block = file + headerLength;
    if (Word(block) != 0xABCDEF01u) return {ERR_BAD_HEADER, headerLength, 0, 0};
    ContainerHeaderFacts facts{0, headerLength, Word(block + 4), Word(block + 8)};
    if (static_cast<uint64_t>(headerLength) + facts.uncompressedSize > 0xFFFFFFFFull) facts.result = ERR_NO_MEMORY;
    return facts;
}

// The result of loading the file, given that an image of its header's size
// can be allocated. On 0, `image` holds the restored image (header with
// bytes 122-125 cleared, then the payload).
inline int32_t ExpectedLoadResult(const uint8_t* file, uint32_t n, const ContainerHeaderFacts& facts,
                                  std::vector<uint8_t>& image) {
    image.clear();
    if (facts.result != 0) return facts.result;
    const uint32_t streamLength = n - facts.headerLength - 20;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[streamLength]);
    if (streamLength != 0) std::memcpy(stream.get(), file + facts.headerLength + 20, streamLength);
    std::unique_ptr<uint8_t[]> payload(new uint8_t[facts.uncompressedSize]);
    const int32_t decoded = JmDecode(stream.get(), streamLength, payload.get(), facts.uncompressedSize);
    if (decoded < 0) return ERR_DECODE;
    if (static_cast<uint32_t>(decoded) != facts.uncompressedSize) return ERR_SIZE_MISMATCH;
    if (facts.checksum != 0) return ERR_CHECKSUM;
    image.assign(file, file + facts.headerLength);
    if (image.size() >= 126) std::fill_n(image.begin() + 122, 4, uint8_t{0});  // always: headers are 128 or 168
    image.insert(image.end(), payload.get(), payload.get() + facts.uncompressedSize);
    return 0;
}

}  // namespace fuzz_support

#endif  // JMEXTRACT_FUZZ_CONTAINER_ORACLE_H
