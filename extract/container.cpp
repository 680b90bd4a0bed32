// Header checks of a container file: form, minimum length, the zero words of
// the extended form, the block marker, and the image size.
#include "extract/container.h"

int32_t ParseContainer(const uint8_t* file, uint32_t fileSize, ContainerLayout* layout) {
    *layout = ContainerLayout{};
    // The form selector must be there before anything can be told.
    if (fileSize < FORM_SELECTOR_OFFSET + 4) return ERR_BAD_HEADER;
    const bool extended = ReadWord(file + FORM_SELECTOR_OFFSET) == EXTENDED_HEADER_MAGIC;
    const uint32_t headerLength = extended ? EXTENDED_HEADER_LENGTH : BASIC_HEADER_LENGTH;
    layout->extended = extended;
    layout->headerLength = headerLength;
    if (fileSize < headerLength + BLOCK_HEADER_SIZE) return ERR_BAD_HEADER;

    if (extended) {
        for (const uint32_t offset : EXTENDED_ZERO_WORD_OFFSETS) {
            if (ReadWord(file + offset) != 0) {
                layout->badWordOffset = offset;
                return ERR_BAD_HEADER;
            }
        }
    }

    const uint8_t* block = file + headerLength;
    if (ReadWord(block + BLOCK_MARKER_OFFSET) != BLOCK_MARKER) {
        layout->badWordOffset = headerLength + BLOCK_MARKER_OFFSET;
        return ERR_BAD_HEADER;
    }

    layout->compressedLength = fileSize - headerLength - BLOCK_HEADER_SIZE;
    layout->uncompressedSize = ReadWord(block + BLOCK_SIZE_OFFSET);
    layout->checksum = ReadWord(block + BLOCK_CHECKSUM_OFFSET);
    // The image is header length + uncompressed size bytes: that sum must fit.
    if (layout->uncompressedSize > UINT32_MAX - headerLength) {
        layout->badWordOffset = headerLength + BLOCK_SIZE_OFFSET;
        return ERR_NO_MEMORY;
    }
    return 0;
}
