// The loader's pieces: header checks on exact-size buffers, out-parameter
// probes, the restored image, its release, and failed output writes.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "extract/container.h"
#include "extract/extract.h"
#include "extract/input_file.h"
#include "extract_cases.h"
#include "stderr_capture.h"

namespace {

std::string MakeTempDir() {
    std::string pattern = testing::TempDir() + "jmloader-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(fclose(f), 0);
}

// ParseContainer over a heap copy of exactly `bytes`, so that a read past
// the end is caught by the address sanitizer.
int32_t ParseExact(const std::vector<uint8_t>& bytes, ContainerLayout* layout) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);  // +1: never null
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return ParseContainer(bytes.empty() ? nullptr : copy.get(), static_cast<uint32_t>(bytes.size()), layout);
}

TEST(ParseContainer, EveryTruncationIsABadHeaderReadInBounds) {
    const std::vector<uint8_t> stream = jmtest::EncodeJm(jmtest::SamplePayload(100));
    for (const bool extended : {false, true}) {
        const std::vector<uint8_t> full = jmtest::MakeContainer(extended, stream, 100);
        const uint32_t minimum = extended ? 188 : 148;
        for (uint32_t length = 0; length <= minimum + 5; ++length) {
            ContainerLayout layout;
            const std::vector<uint8_t> part(full.begin(), full.begin() + length);
            const int32_t result = ParseExact(part, &layout);
            EXPECT_EQ(result, length < minimum ? ERR_BAD_HEADER : 0) << extended << " " << length;
            if (length >= 122) {
                EXPECT_EQ(layout.extended, extended);
            }
            if (length >= minimum) {
                EXPECT_EQ(layout.compressedLength, length - minimum);
            }
        }
    }
}

TEST(ParseContainer, LayoutOfBothForms) {
    const std::vector<uint8_t> stream = jmtest::EncodeJm(jmtest::SamplePayload(600));
    for (const bool extended : {false, true}) {
        ContainerLayout layout;
        ASSERT_EQ(ParseExact(jmtest::MakeContainer(extended, stream, 600, 0), &layout), 0);
        EXPECT_EQ(layout.extended, extended);
        EXPECT_EQ(layout.headerLength, extended ? EXTENDED_HEADER_LENGTH : BASIC_HEADER_LENGTH);
        EXPECT_EQ(layout.uncompressedSize, 600u);
        EXPECT_EQ(layout.checksum, 0u);
        EXPECT_EQ(layout.compressedLength, stream.size());
        EXPECT_EQ(layout.badWordOffset, 0u);
    }
}

// The zero words are tested in the order 54, 156, 160, 164, then the marker.
TEST(ParseContainer, NamesTheFirstWordThatFails) {
    const std::vector<uint8_t> stream = jmtest::EncodeJm(jmtest::SamplePayload(10));
    std::vector<uint8_t> c = jmtest::MakeContainer(true, stream, 10);
    jmtest::PutWord(c, 168, 0);  // the marker fails last
    const uint32_t order[] = {164, 160, 156, 54};
    for (const uint32_t offset : order) jmtest::PutWord(c, offset, 0x80000000u);
    for (const uint32_t expected : {54u, 156u, 160u, 164u, 168u}) {
        ContainerLayout layout;
        EXPECT_EQ(ParseExact(c, &layout), ERR_BAD_HEADER);
        EXPECT_EQ(layout.badWordOffset, expected);
        if (expected != 168) jmtest::PutWord(c, expected, 0);
    }
    // The size word is named when header length + size overflows.
    jmtest::PutWord(c, 168, BLOCK_MARKER);
    jmtest::PutWord(c, 172, 0xFFFFFF58u);
    ContainerLayout layout;
    EXPECT_EQ(ParseExact(c, &layout), ERR_NO_MEMORY);
    EXPECT_EQ(layout.badWordOffset, 172u);
    jmtest::PutWord(c, 172, 0xFFFFFF57u);  // largest size that fits
    EXPECT_EQ(ParseExact(c, &layout), 0);
}

// A page that the process may read but not write, for the probes.
struct ReadOnlyPage {
    ReadOnlyPage() {
        page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(page, MAP_FAILED);
    }
    ~ReadOnlyPage() { munmap(page, 4096); }
    void* page;
};

TEST(LoadContainer, OutParametersThatCannotBeWrittenAreRefused) {
    ReadOnlyPage ro;
    uint32_t length = 7;
    uint8_t* image = reinterpret_cast<uint8_t*>(&length);
    EXPECT_EQ(LoadContainer("/nonexistent", static_cast<uint32_t*>(ro.page), &image), ERR_BAD_PARAMETER);
    EXPECT_EQ(image, reinterpret_cast<uint8_t*>(&length));  // not written
    EXPECT_EQ(LoadContainer("/nonexistent", &length, static_cast<uint8_t**>(ro.page)), ERR_BAD_PARAMETER);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(LoadContainer("/nonexistent", nullptr, &image), ERR_BAD_PARAMETER);
    EXPECT_EQ(LoadContainer("/nonexistent", &length, nullptr), ERR_BAD_PARAMETER);
    // Writable out-parameters go on to the file.
    EXPECT_EQ(LoadContainer("/nonexistent", &length, &image), ERR_FILE_ACCESS);
    EXPECT_EQ(image, nullptr);
}

// The image holds the whole payload, its last byte included.
TEST(LoadContainer, ImageIsHeaderCopyAndWholePayload) {
    const std::string dir = MakeTempDir();
    const std::vector<uint8_t> payload = jmtest::SamplePayload(777);
    const std::vector<uint8_t> container = jmtest::MakeContainer(true, jmtest::EncodeJm(payload), 777);
    WriteFile(dir + "/c.jm", container);
    uint32_t length = 0;
    uint8_t* image = nullptr;
    ASSERT_EQ(LoadContainer((dir + "/c.jm").c_str(), &length, &image), 0);
    ASSERT_EQ(length, 168u + 777u);
    std::vector<uint8_t> expected = jmtest::ExpectedOutput(container, payload);
    expected.push_back(payload.back());
    EXPECT_EQ(std::vector<uint8_t>(image, image + length), expected);
    EXPECT_EQ(ReleaseImage(length, image), 0);
    remove((dir + "/c.jm").c_str());
    rmdir(dir.c_str());
}

TEST(ReleaseImage, RefusesWhatCannotBeRead) {
    EXPECT_EQ(ReleaseImage(10, nullptr), ERR_BAD_PARAMETER);
    void* none = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<uint8_t*>(none) + 4096, 4096, PROT_NONE), 0);
    // Readable over 4096 bytes but not over 4097: refused, nothing freed.
    EXPECT_EQ(ReleaseImage(4097, static_cast<uint8_t*>(none)), ERR_BAD_PARAMETER);
    munmap(none, 8192);
}

TEST(DecodePayload, LengthChangesOnlyOnSuccess) {
    const std::vector<uint8_t> payload = jmtest::SamplePayload(600);
    const std::vector<uint8_t> stream = jmtest::EncodeJm(payload);
    std::vector<uint8_t> out(600);
    uint32_t length = 601;
    EXPECT_EQ(DecodePayload(static_cast<uint32_t>(stream.size()), &length, stream.data(), out.data()), ERR_DECODE);
    EXPECT_EQ(length, 601u);
    length = 600;
    EXPECT_EQ(DecodePayload(static_cast<uint32_t>(stream.size()), &length, stream.data(), out.data()), 0);
    EXPECT_EQ(length, 600u);
    EXPECT_EQ(out, payload);
    length = 100;  // inside the first block: the count at its end comes back
    EXPECT_EQ(DecodePayload(static_cast<uint32_t>(stream.size()), &length, stream.data(), out.data()), 0);
    EXPECT_EQ(length, 512u);
}

TEST(MapInputFile, ViewOutlivesTheHandles) {
    const std::string dir = MakeTempDir();
    const std::vector<uint8_t> bytes = jmtest::SamplePayload(5000);
    WriteFile(dir + "/f", bytes);
    const uint8_t* view = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(MapInputFile((dir + "/f").c_str(), &view, &size), 0);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(std::vector<uint8_t>(view, view + size), bytes);
    // Both handles are closed: the file can be opened again at once.
    const uint8_t* second = nullptr;
    uint32_t secondSize = 0;
    ASSERT_EQ(MapInputFile((dir + "/f").c_str(), &second, &secondSize), 0);
    UnmapInputFile(second);
    UnmapInputFile(view);
    UnmapInputFile(nullptr);
    remove((dir + "/f").c_str());
    rmdir(dir.c_str());
}

// A write that fails at the file size limit reports ERR_FILE_ACCESS with its
// box, raises no SIGXFSZ (its default action would end the test), leaves no
// temporary and no new file, and an old output as it was.
TEST(GetUncompressedData, FileSizeLimitLeavesNothing) {
    const std::string dir = MakeTempDir();
    signal(SIGXFSZ, SIG_DFL);
    // A short output and a long one, over nothing and over an old output.
    for (const uint32_t n : {300u, 100000u}) {
        for (const bool old : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (old ? " over an old output" : " new output"));
            const std::vector<uint8_t> payload = jmtest::SamplePayload(n);
            WriteFile(dir + "/c.jm", jmtest::MakeContainer(false, jmtest::EncodeJm(payload), n));
            const std::vector<uint8_t> previous(40, 'p');
            if (old) WriteFile(dir + "/out", previous);
            rlimit limit;
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
            rlimit small = limit;
            small.rlim_cur = 64;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            jmtest::StderrCapture capture;
            capture.Start();
            const int32_t result = GetUncompressedData((dir + "/c.jm").c_str(), (dir + "/out").c_str());
            const std::string box = capture.Stop();
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            EXPECT_EQ(result, ERR_FILE_ACCESS);
            EXPECT_EQ(box, "Fehler!: Fehler: 00000040\n");
            if (old) {
                FILE* f = fopen((dir + "/out").c_str(), "rb");
                ASSERT_NE(f, nullptr);
                std::vector<uint8_t> kept(100);
                kept.resize(fread(kept.data(), 1, kept.size(), f));
                fclose(f);
                EXPECT_EQ(kept, previous);
            } else {
                EXPECT_NE(access((dir + "/out").c_str(), F_OK), 0);
            }
            remove((dir + "/c.jm").c_str());
            remove((dir + "/out").c_str());
            EXPECT_EQ(rmdir(dir.c_str()), 0) << "something was left in the folder";
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        }
    }
    rmdir(dir.c_str());
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define JM_TEST_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define JM_TEST_UNDER_SANITIZER 1
#endif

#if !defined(JM_TEST_UNDER_SANITIZER)
// The process's address space in use, in bytes (VmSize), or 0.
uint64_t AddressSpaceInUse() {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (sscanf(line, "VmSize: %llu kB", &kib) == 1) break;
    }
    fclose(f);
    return kib * 1024;
}
#endif

// With no address space left, every way the call needs memory gives
// ERR_NO_MEMORY and its box, never ERR_FILE_ACCESS: the extraction's own
// buffers, LoadContainer's copy of the input and its restored image.
TEST(GetUncompressedData, OutOfMemoryGivesNoMemory) {
#if defined(JM_TEST_UNDER_SANITIZER)
    GTEST_SKIP() << "the sanitizers' shadow memory does not live under an address space limit";
#else
    const std::string dir = MakeTempDir();
    const std::vector<uint8_t> payload = jmtest::SamplePayload(3u << 20);
    WriteFile(dir + "/c.jm", jmtest::MakeContainer(false, jmtest::EncodeJm(payload), 3u << 20));
    // Every allocation of 64 KiB or more asks the system for new pages.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    malloc_trim(0);
    const std::string input = dir + "/c.jm", output = dir + "/out";
    uint32_t length = 0;
    uint8_t* image = nullptr;
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const uint64_t inUse = AddressSpaceInUse();
    ASSERT_GT(inUse, 0u);
    jmtest::StderrCapture capture;
    capture.Start();
    rlimit tight = old;
    tight.rlim_cur = inUse + 32 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const int32_t restored = GetUncompressedData(input.c_str(), output.c_str());
    const int32_t loaded = LoadContainer(input.c_str(), &length, &image);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    const std::string box = capture.Stop();
    EXPECT_EQ(restored, ERR_NO_MEMORY);
    EXPECT_EQ(box, "Fehler!: Fehler: 00000004\n");
    EXPECT_EQ(loaded, ERR_NO_MEMORY);  // the POSIX backend's copy of the input
    EXPECT_EQ(image, nullptr);
    EXPECT_NE(access(output.c_str(), F_OK), 0);
    remove(input.c_str());
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "something was left in the folder";
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace
