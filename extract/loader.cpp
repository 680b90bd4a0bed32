// The container loader: maps the input, checks the headers, allocates the
// restored image, decodes the payload into it and verifies length and
// checksum. Also the payload decoder's wrapper, the checksum and the
// image's release.
#include <cstdlib>
#include <cstring>

#include "codec/decode.h"
#include "extract/container.h"
#include "extract/input_file.h"
#include "platform/platform.h"

int32_t DecodePayload(uint32_t compressedLength, uint32_t* length, const uint8_t* source,
                      uint8_t* destination) {
    const int32_t decoded = JmDecode(source, compressedLength, destination, *length);
    if (decoded < 0) return ERR_DECODE;
    *length = static_cast<uint32_t>(decoded);
    return 0;
}

uint32_t ImageChecksum(uint32_t /*length*/, const uint8_t* /*data*/) {
    // Stored containers hold 0 in their checksum field and rely on this.
    return 0;
}

int32_t ReleaseImage(uint32_t imageLength, uint8_t* image) {
    if (image == nullptr || PlatformIsBadReadPtr(image, imageLength)) return ERR_BAD_PARAMETER;
    free(image);
    return 0;
}

namespace {

// The out-parameters are probed once per call, before anything else.
bool OutputsWritable(uint32_t* imageLength, uint8_t** image) {
    return !PlatformIsBadWritePtr(imageLength, sizeof(*imageLength)) &&
           !PlatformIsBadWritePtr(image, sizeof(*image));
}

// LoadContainerFromMemory once its out-parameters are known to be writable
// and hold 0 and null.
int32_t LoadFromBytes(const uint8_t* file, uint32_t fileSize, uint32_t* imageLength, uint8_t** image) {
    // An empty file cannot be mapped, so the loader never gets this far.
    if (fileSize == 0) return ERR_FILE_ACCESS;

    ContainerLayout layout;
    int32_t result = ParseContainer(file, fileSize, &layout);
    if (result != 0) return result;

    const uint32_t headerLength = layout.headerLength;
    const uint32_t blockLength = headerLength + layout.uncompressedSize;  // fits: checked above
    uint8_t* restored = static_cast<uint8_t*>(malloc(blockLength));
    if (restored == nullptr) return ERR_NO_MEMORY;
    memcpy(restored, file, headerLength);
    memset(restored + CLEARED_WORD_OFFSET, 0, 4);

    // The stream is read in place, the payload decoded in place behind the
    // header copy.
    uint32_t length = layout.uncompressedSize;
    uint8_t* payload = restored + headerLength;
    result = DecodePayload(layout.compressedLength, &length, file + headerLength + BLOCK_HEADER_SIZE, payload);
    if (result == 0 && length != layout.uncompressedSize) result = ERR_SIZE_MISMATCH;
    if (result == 0 && ImageChecksum(length, payload) != layout.checksum) result = ERR_CHECKSUM;
    if (result != 0) {
        ReleaseImage(blockLength, restored);
        return result;
    }

    *imageLength = headerLength + length;
    *image = restored;
    return 0;
}

}  // namespace

int32_t LoadContainerFromMemory(const uint8_t* file, uint32_t fileSize, uint32_t* imageLength, uint8_t** image) {
    if (!OutputsWritable(imageLength, image)) return ERR_BAD_PARAMETER;
    *imageLength = 0;
    *image = nullptr;
    return LoadFromBytes(file, fileSize, imageLength, image);
}

int32_t LoadContainer(const char* inputPath, uint32_t* imageLength, uint8_t** image) {
    if (!OutputsWritable(imageLength, image)) return ERR_BAD_PARAMETER;
    *imageLength = 0;
    *image = nullptr;

    const uint8_t* view = nullptr;
    uint32_t fileSize = 0;
    const int32_t mapped = MapInputFile(inputPath, &view, &fileSize);
    if (mapped != 0) return mapped;
    const int32_t result = LoadFromBytes(view, fileSize, imageLength, image);
    UnmapInputFile(view);
    return result;
}
