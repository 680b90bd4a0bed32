// Helper for the jmtool tests: restores a container through the shared
// library's exported GetUncompressedData (as a host does) and writes
// reproducible test payloads.
//
//   jmtool_test_helper restore CONTAINER OUTPUT   prints the result code
//   jmtool_test_helper noise SIZE SEED OUTPUT     pseudo-random bytes
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extract/extract.h"

namespace {

int Noise(uint32_t size, uint32_t seed, const char* path) {
    std::vector<uint8_t> bytes(size);
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x >> 32);
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return 1;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "restore") == 0) {
        std::printf("%d\n", static_cast<int>(GetUncompressedData(argv[2], argv[3])));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "noise") == 0) {
        return Noise(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                     static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    }
    std::fputs("usage: jmtool_test_helper restore CONTAINER OUTPUT | noise SIZE SEED OUTPUT\n", stderr);
    return 2;
}
