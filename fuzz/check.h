// Checks for the fuzz targets: a failed check prints what failed and aborts,
// which libFuzzer reports as a crash and keeps the input.
#ifndef JMEXTRACT_FUZZ_CHECK_H
#define JMEXTRACT_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace fuzz_support {

// memcmp that accepts null pointers for empty ranges.
inline bool SameBytes(const void* a, const void* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

}  // namespace fuzz_support

#endif  // JMEXTRACT_FUZZ_CHECK_H
