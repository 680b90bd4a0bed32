// The container file and its loader.
//
// A container is a ContainerHeader (128 bytes in the basic form, 168 in the
// extended form, chosen by the word at byte 118), a 20-byte BlockHeader
// (marker, uncompressed size, checksum, two words not read) and a JM stream
// up to the end of the file. Every multi-byte field is a little-endian
// 32-bit word at any alignment.
//
// The restored image is the header copy (bytes 122-125 cleared) followed by
// the decoded payload, in one block from the C heap.
//
// Nothing here throws or keeps state between calls or shares any between
// threads: any number of loads may run at once on any number of threads
// (the decoder keeps its state in each call's own frame, codec/decode.h).
#ifndef JMEXTRACT_EXTRACT_CONTAINER_H
#define JMEXTRACT_EXTRACT_CONTAINER_H

#include <cstdint>

#include "extract/errors.h"

// Word at FORM_SELECTOR_OFFSET that selects the extended form.
constexpr uint32_t EXTENDED_HEADER_MAGIC = 0x87654321u;
// First word of every BlockHeader.
constexpr uint32_t BLOCK_MARKER = 0xABCDEF01u;
constexpr uint32_t BASIC_HEADER_LENGTH = 128;
constexpr uint32_t EXTENDED_HEADER_LENGTH = 168;
constexpr uint32_t BLOCK_HEADER_SIZE = 20;
constexpr uint32_t FORM_SELECTOR_OFFSET = 118;
// The header word that is set to 0 in the restored image.
constexpr uint32_t CLEARED_WORD_OFFSET = 122;
// Words of the extended form that must be 0, in the order they are tested.
constexpr uint32_t EXTENDED_ZERO_WORD_OFFSETS[4] = {54, 156, 160, 164};
// Offsets inside the BlockHeader.
constexpr uint32_t BLOCK_MARKER_OFFSET = 0;
constexpr uint32_t BLOCK_SIZE_OFFSET = 4;
constexpr uint32_t BLOCK_CHECKSUM_OFFSET = 8;

// The little-endian 32-bit word at `p` (any alignment). Reads p[0..3].
inline uint32_t ReadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// What ParseContainer learns of a container file.
struct ContainerLayout {
    bool extended;              // extended form (168-byte header)
    uint32_t headerLength;      // 128 or 168; 0 when the form could not be read
    uint32_t uncompressedSize;  // from the BlockHeader
    uint32_t checksum;          // from the BlockHeader
    uint32_t compressedLength;  // file size - header length - 20
    // File offset of the word that failed a header test (a zero word of the
    // extended form, the block marker, or the uncompressed size whose sum
    // with the header length overflows), or 0.
    uint32_t badWordOffset;
};

// Runs the header checks of LoadContainer over the `fileSize` bytes at
// `file`, in LoadContainer's order: ERR_BAD_HEADER when the file is too short
// to hold the form selector (122 bytes) or header length + 20 bytes, when an
// extended-form word at 54, 156, 160 or 164 is nonzero (first one found), or
// when the block marker is wrong; ERR_NO_MEMORY when header length +
// uncompressed size does not fit in 32 bits. Returns 0 or that code, fills
// `layout` with what was read before the check that failed (the rest 0).
// Reads no byte at or past file[fileSize]; `file` may be null when fileSize
// is 0. Does not decode and does not look at the checksum's value.
int32_t ParseContainer(const uint8_t* file, uint32_t fileSize, ContainerLayout* layout);

// Maps the container `inputPath`, checks it, and decodes it into a new
// restored image. Probes both out-parameters first (ERR_BAD_PARAMETER, not
// written, when either is not writable). On success stores the image length
// (header length + decoded length) and the image, owned by the caller from
// then on (release with ReleaseImage), and returns 0. Otherwise returns
// ERR_FILE_ACCESS, ERR_BAD_HEADER, ERR_NO_MEMORY, ERR_DECODE,
// ERR_SIZE_MISMATCH or ERR_CHECKSUM, with the image set to null and its
// length to 0, and everything it took released. The input view never
// outlives the call.
int32_t LoadContainer(const char* inputPath, uint32_t* imageLength, uint8_t** image);

// LoadContainer over a container already in memory: the `fileSize` bytes
// at `file` (only those are read). The same checks, codes and image as
// LoadContainer gives for a file of those bytes, an empty one included
// (ERR_FILE_ACCESS, as an empty file cannot be mapped). The caller keeps
// `file`; the image is the caller's, as above.
int32_t LoadContainerFromMemory(const uint8_t* file, uint32_t fileSize, uint32_t* imageLength, uint8_t** image);

// Decodes the JM stream source[0 .. compressedLength) into `destination`,
// which has room for exactly *length bytes (the expected size on entry). On
// success stores the decoded length into *length and returns 0; when the
// stream cannot be decoded returns ERR_DECODE with *length unchanged.
int32_t DecodePayload(uint32_t compressedLength, uint32_t* length, const uint8_t* source,
                      uint8_t* destination);

// The checksum of a decoded payload: 0 for every payload. Reads nothing.
uint32_t ImageChecksum(uint32_t length, const uint8_t* data);

// Returns a restored image to the heap: 0, or ERR_BAD_PARAMETER (nothing
// released) when `image` is null or not readable over `imageLength` bytes.
int32_t ReleaseImage(uint32_t imageLength, uint8_t* image);

#endif  // JMEXTRACT_EXTRACT_CONTAINER_H
