// Test data for the codec's tests (see test_data.h).
#include "test_data.h"

#include <gtest/gtest.h>

#include "codec/encode.h"
#include "codec/encode_best.h"

namespace testing_support {

std::vector<uint8_t> Make(Kind kind, size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    // The xorshift generator below would stay at 0 forever if it started there; the added constant
    // gives seed 0 a nonzero start. The bytes depend on the order of the next() calls, so an added
    // or moved call changes the data of the tests that use that kind.
    uint32_t x = seed * 2654435761u + 12345;
    auto next = [&] { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; };
    static const char* words[] = {"the ", "codec ", "block ", "of ", "stream ", "match ", "a ", "offset\n", "END "};
    size_t i = 0;
    while (i < n) {
        switch (kind) {
            case Kind::RANDOM: out[i++] = static_cast<uint8_t>(next()); break;
            case Kind::TEXT:
                for (const char* w = words[next() % 9]; *w && i < n; ++w) out[i++] = static_cast<uint8_t>(*w);
                break;
            case Kind::RUNS: {
                const uint8_t b = static_cast<uint8_t>(next() % 4 == 0 ? next() : 'a');
                // A run may have length 0; the single byte after it still moves `i` on, so the
                // outer loop ends.
                for (uint32_t r = next() % 700; r-- && i < n;) out[i++] = b;
                if (i < n) out[i++] = static_cast<uint8_t>(next());
                break;
            }
            case Kind::SHORT_RUNS: {
                // Runs of a few byte values, many of equal lengths.
                const uint8_t b = static_cast<uint8_t>("a\0\xff"[next() % 3]);
                for (uint32_t r = 1 + next() % 40; r-- && i < n;) out[i++] = b;
                if (next() % 2 && i < n) out[i++] = static_cast<uint8_t>(next() % 4);
                break;
            }
            case Kind::FEW_SYMBOLS: out[i++] = static_cast<uint8_t>("ab\x80\xff"[next() % 4]); break;
            case Kind::PATCHWORK: {
                // Copies of earlier pieces from every distance with edits.
                if (i < 16 || next() % 5 == 0) {
                    out[i++] = static_cast<uint8_t>(next() % 6 + (next() % 2 ? 0x80 : 0));
                    break;
                }
                // Distances go up to 5000, past the greatest match offset of 4414, so some repeats
                // are out of the encoder's reach. When `back` is smaller than the copied length,
                // the copy reads bytes it has just written: a distance of 1 repeats one byte.
                const size_t back = 1 + next() % (i < 5000 ? i : 5000);
                for (uint32_t r = 2 + next() % 40; r-- && i < n;) {
                    out[i] = out[i - back];
                    ++i;
                }
                break;
            }
            // The mask leaves four values, 0x00, 0x20, 0x40 and 0x60, all below 0x80.
            case Kind::HIGH_BITS: out[i++] = static_cast<uint8_t>(next() & 0x60); break;
        }
    }
    return out;
}

std::vector<uint8_t> EncodeWhole(CodecVariant variant, bool best, const std::vector<uint8_t>& source) {
    const uint32_t n = static_cast<uint32_t>(source.size());
    std::vector<uint8_t> out(EncodeBound(n));
    const int32_t got = best ? EncodeBest(variant, source.data(), n, out.data(), EncodeBound(n))
                             : EncodeToCapacity(variant, source.data(), n, out.data(), EncodeBound(n));
    // A non-fatal check, since ASSERT cannot be used in a function that returns a value. A refusal
    // is recorded and the caller gets an empty stream.
    EXPECT_GE(got, 4);
    out.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return out;
}

}  // namespace testing_support
