// Fuzz target: the container loader through the native POSIX backend.
//
// Input: the bytes of a container file, written to a file of this process's
// own. The expected result is worked out from the container rules alone
// (container_oracle.h) and must be what ParseContainer, LoadContainer and
// RestoreContainer give:
//   - a result is 0 or exactly one of the codes, never ERR_BAD_PARAMETER;
//   - on success the image is header length + uncompressed size bytes: the
//     header with bytes 122-125 cleared, then the payload; ReleaseImage
//     takes it back;
//   - on failure the image is null and its length 0;
//   - RestoreContainer gives the same result and, on success only, an
//     output file of header length + uncompressed size - 1 bytes, the image
//     less its last byte; on failure there is no output file.
// Files whose header asks for an image of more than 64 MiB stop after the
// header checks: they would only measure the allocator.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/decode.h"
#include "extract/container.h"
#include "extract/extract.h"
#include "fuzz/check.h"
#include "fuzz/container_oracle.h"

namespace {

constexpr uint32_t MAX_IMAGE = 64u << 20;

using fuzz_support::SameBytes;

struct Paths {
    std::string input;
    std::string output;
};

// A private folder for this process's container and output files, on a
// memory file system when there is one.
const Paths& WorkPaths() {
    static const Paths paths = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = base != nullptr ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string pattern = dir + "/jm-fuzz-container-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        const std::string made = buf.data();
        static std::string cleanup;
        cleanup = made;
        std::atexit([] {
            std::remove((cleanup + "/in").c_str());
            std::remove((cleanup + "/out").c_str());
            rmdir(cleanup.c_str());
        });
        return Paths{made + "/in", made + "/out"};
    }();
    return paths;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

// The whole file, or false when it does not exist.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) != 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return true;
}

bool IsCode(int32_t r) {
    return r == ERR_BAD_HEADER || r == ERR_NO_MEMORY || r == ERR_SIZE_MISMATCH || r == ERR_CHECKSUM ||
           r == ERR_DECODE || r == ERR_FILE_ACCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (16u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    const Paths& paths = WorkPaths();

    // The header checks on a heap copy of exactly the file's length.
    std::unique_ptr<uint8_t[]> file(new uint8_t[n]);
    if (n != 0) std::memcpy(file.get(), data, n);
    const fuzz_support::ContainerHeaderFacts facts = fuzz_support::CheckContainerHeader(file.get(), n);
    ContainerLayout layout;
    const int32_t parsed = ParseContainer(n != 0 ? file.get() : nullptr, n, &layout);
    FUZZ_CHECK(parsed == (n == 0 ? ERR_BAD_HEADER : facts.result));
    if (parsed == 0) {
        FUZZ_CHECK(layout.headerLength == facts.headerLength);
        FUZZ_CHECK(layout.extended == (facts.headerLength == 168));
        FUZZ_CHECK(layout.uncompressedSize == facts.uncompressedSize);
        FUZZ_CHECK(layout.checksum == facts.checksum);
        FUZZ_CHECK(layout.compressedLength == n - facts.headerLength - 20);
    }

    // The result the whole load must give.
    if (facts.result == 0 && facts.headerLength + facts.uncompressedSize > MAX_IMAGE) return 0;
    std::vector<uint8_t> image;
    const int32_t expected = fuzz_support::ExpectedLoadResult(data, n, facts, image);

    WriteFile(paths.input, data, n);

    uint32_t imageLength = 0xDEADBEEFu;
    uint8_t* loaded = reinterpret_cast<uint8_t*>(&imageLength);
    const int32_t r = LoadContainer(paths.input.c_str(), &imageLength, &loaded);
    FUZZ_CHECK(r == 0 || IsCode(r));
    FUZZ_CHECK(r == expected);
    if (r == 0) {
        FUZZ_CHECK(imageLength == image.size());
        FUZZ_CHECK(loaded != nullptr);
        FUZZ_CHECK(SameBytes(loaded, image.data(), imageLength));
        FUZZ_CHECK(ReleaseImage(imageLength, loaded) == 0);
    } else {
        FUZZ_CHECK(loaded == nullptr && imageLength == 0);
    }

    std::remove(paths.output.c_str());
    const int32_t restored = RestoreContainer(paths.input.c_str(), paths.output.c_str());
    FUZZ_CHECK(restored == r);
    std::vector<uint8_t> written;
    const bool exists = ReadFile(paths.output, written);
    if (r == 0) {
        FUZZ_CHECK(exists);
        FUZZ_CHECK(written.size() == image.size() - 1);
        FUZZ_CHECK(SameBytes(written.data(), image.data(), written.size()));
    } else {
        FUZZ_CHECK(!exists);
    }

    // The container itself is left as it was.
    std::vector<uint8_t> after;
    FUZZ_CHECK(ReadFile(paths.input, after));
    FUZZ_CHECK(after.size() == n && SameBytes(after.data(), data, n));
    return 0;
}
