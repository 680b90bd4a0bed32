// Test data for the codec's tests: deterministic sources of several kinds,
// from noise to long runs, with the repeats at every distance that exercise
// the match finders and the block ends.
#ifndef JMEXTRACT_TESTS_CODEC_TEST_DATA_H
#define JMEXTRACT_TESTS_CODEC_TEST_DATA_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/decode.h"

namespace testing_support {

enum class Kind { RANDOM, TEXT, RUNS, SHORT_RUNS, FEW_SYMBOLS, PATCHWORK, HIGH_BITS };

// `n` bytes of the given kind; the same bytes for the same seed.
std::vector<uint8_t> Make(Kind kind, size_t n, uint32_t seed);

// The stream of the one-call encoder of `variant` for `source` (the best
// parse with `best`), cut to what it wrote: the bytes every streaming and
// parallel form must give. Empty, and a test failure, when it refuses.
std::vector<uint8_t> EncodeWhole(CodecVariant variant, bool best, const std::vector<uint8_t>& source);

}  // namespace testing_support

#endif  // JMEXTRACT_TESTS_CODEC_TEST_DATA_H
