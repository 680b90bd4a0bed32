// The codec's entries for its tests and fuzzers alone: the plain paths that
// the fast ones are held to, and a piece of the decoders on its own. Not
// part of the codec's interface (include/jmcodec.h, nor the headers that
// the rest of the project includes); same rules as the entries they mirror:
// no throw, nothing read or written outside the buffers given, any number
// of calls at once on any number of threads.
#ifndef JMEXTRACT_CODEC_TEST_HOOKS_H
#define JMEXTRACT_CODEC_TEST_HOOKS_H

#include <cstdint>

#include "codec/decode_fast.h"
#include "codec/format.h"

// ---- Decoders (decode.cpp) --------------------------------------------

// Appends `length` bytes copied from `offset` bytes back to the output that
// holds `position` bytes, one byte at a time in rising order, so an offset
// smaller than the length repeats the last `offset` bytes; then advances
// `position` by `length`. Only bytes below `outputSize` are stored (and so
// only those are read). Requires 1 <= offset <= position.
void CopyBackReference(uint8_t* output, uint32_t outputSize, uint32_t& position, uint32_t offset,
                       uint32_t length);

// JmDecode (variant CODEC_JM) or DsDecode with the fast loop `loop` in
// place of the native one, or with none when `useFast` is false: the same
// contract and results as JmDecode. A loop that FastLoopRunsHere refuses is
// replaced by FAST_LOOP_64_RUNS. For tests, fuzzers and benchmarks.
int32_t DecodeWithFastLoop(CodecVariant variant, FastLoop loop, bool useFast, const uint8_t* input,
                           uint32_t inputLength, uint8_t* output, uint32_t expectedSize);

// ---- Greedy encoders (encode.cpp) --------------------------------------

// EncodeToCapacity with the plain chain walk alone, without the faster
// index that the other entries use; the same bytes, only slower. For tests
// that hold the faster paths to the plain walk.
int32_t EncodeToCapacityReference(CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                                  uint8_t* destination, uint32_t capacity);

// EncodeBlockRange with the plain chain walk (EncodeToCapacityReference's
// bits for those blocks), for tests.
int64_t EncodeBlockRangeReference(CodecVariant variant, const uint8_t* source, uint32_t sourceLength,
                                  uint32_t firstBlock, uint32_t lastBlock, uint8_t* destination, uint32_t capacity);

#endif  // JMEXTRACT_CODEC_TEST_HOOKS_H
