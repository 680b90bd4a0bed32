// The JM and DS stream formats' constants: header bytes, block size, offset
// and length ranges, the END_MARKER offset, the length code's limit. Shared
// by every encoder and decoder of the codec; no code, no state.
#ifndef JMEXTRACT_CODEC_FORMAT_H
#define JMEXTRACT_CODEC_FORMAT_H

#include <cstdint>

// The offset whose token closes a block; never a back-reference.
constexpr uint32_t END_MARKER = 4415;
// Greatest and smallest offset of a real back-reference.
constexpr uint32_t MAX_MATCH_OFFSET = 4414;
constexpr uint32_t MIN_MATCH_OFFSET = 1;
// Bytes produced per block by a conforming writer; greatest match length.
constexpr uint32_t BLOCK_SIZE = 512;
constexpr uint32_t MAX_MATCH_LENGTH = 512;
// Smallest match length a conforming writer emits, per variant.
constexpr uint32_t JM_MIN_MATCH_LENGTH = 3;
constexpr uint32_t DS_MIN_MATCH_LENGTH = 2;
// Stream header: two letters, then 0x00 0x01.
constexpr uint32_t STREAM_HEADER_SIZE = 4;
// Most zero bits a length code may carry ahead of its 1 bit.
constexpr uint32_t MAX_LENGTH_CODE_ZEROS = 8;

// The two stream variants.
enum CodecVariant : uint32_t { CODEC_JM = 0, CODEC_DS = 1 };

// The four header bytes of each variant's stream, indexed by CodecVariant:
// "JM" or "DS", then 0x00 0x01 (which the decoders never examine).
constexpr uint8_t STREAM_HEADERS[2][STREAM_HEADER_SIZE] = {{0x4A, 0x4D, 0x00, 0x01}, {0x44, 0x53, 0x00, 0x01}};

#endif  // JMEXTRACT_CODEC_FORMAT_H
