// The POSIX backend of the platform layer: share-nobody opens, what cannot
// be mapped, and the pointer probes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

namespace {

std::string MakeTempDir() {
    std::string pattern = testing::TempDir() + "jmplatform-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
}

TEST(PlatformOpenInputFile, SharesWithNobody) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/f";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("content", f);
    fclose(f);

    const PlatformHandle first = PlatformOpenInputFile(path.c_str());
    ASSERT_NE(first, PLATFORM_INVALID_HANDLE);
    EXPECT_EQ(PlatformOpenInputFile(path.c_str()), PLATFORM_INVALID_HANDLE);
    // Once the file handle is closed the file is free again, while the
    // mapping and then the view stay usable.
    const PlatformHandle mapping = PlatformCreateReadOnlyMapping(first);
    ASSERT_NE(mapping, PLATFORM_NO_HANDLE);
    EXPECT_EQ(PlatformOpenInputFile(path.c_str()), PLATFORM_INVALID_HANDLE);
    PlatformCloseHandle(first);
    const uint8_t* view = PlatformMapReadOnlyView(mapping, 7);
    PlatformCloseHandle(mapping);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(memcmp(view, "content", 7), 0);
    const PlatformHandle again = PlatformOpenInputFile(path.c_str());
    EXPECT_NE(again, PLATFORM_INVALID_HANDLE);
    EXPECT_EQ(PlatformGetFileSize(again), 7u);
    PlatformCloseHandle(again);
    PlatformUnmapView(view);
    remove(path.c_str());
    rmdir(dir.c_str());
}

TEST(PlatformOpenInputFile, OpensOnlyRegularFiles) {
    const std::string dir = MakeTempDir();
    EXPECT_EQ(PlatformOpenInputFile(dir.c_str()), PLATFORM_INVALID_HANDLE);
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(PlatformOpenInputFile(fifo.c_str()), PLATFORM_INVALID_HANDLE);  // and does not wait for a writer
    remove(fifo.c_str());
    const std::string empty = dir + "/empty";
    fclose(fopen(empty.c_str(), "wb"));
    const PlatformHandle file = PlatformOpenInputFile(empty.c_str());
    ASSERT_NE(file, PLATFORM_INVALID_HANDLE);
    EXPECT_EQ(PlatformGetFileSize(file), 0u);
    EXPECT_EQ(PlatformCreateReadOnlyMapping(file), PLATFORM_NO_HANDLE);  // nothing to map
    PlatformCloseHandle(file);
    remove(empty.c_str());
    rmdir(dir.c_str());
}

TEST(PlatformProbes, TellWhatCanBeReadAndWritten) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t page = static_cast<size_t>(pageSize);
    uint8_t* area = static_cast<uint8_t*>(
        mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    // Pages: read-write, read-only, none, unmapped.
    ASSERT_EQ(mprotect(area + page, page, PROT_READ), 0);
    ASSERT_EQ(mprotect(area + 2 * page, page, PROT_NONE), 0);
    ASSERT_EQ(munmap(area + 3 * page, page), 0);
    const uint32_t p = static_cast<uint32_t>(page);

    int local = 0;
    EXPECT_FALSE(PlatformIsBadWritePtr(&local, sizeof(local)));
    EXPECT_FALSE(PlatformIsBadWritePtr(area, p));
    EXPECT_TRUE(PlatformIsBadWritePtr(area, p + 1));  // runs into the read-only page
    EXPECT_FALSE(PlatformIsBadReadPtr(area, 2 * p));
    EXPECT_TRUE(PlatformIsBadReadPtr(area, 2 * p + 1));
    EXPECT_TRUE(PlatformIsBadReadPtr(area + 2 * page, 1));
    EXPECT_TRUE(PlatformIsBadReadPtr(area + 3 * page, 1));
    EXPECT_TRUE(PlatformIsBadWritePtr(nullptr, 4));
    EXPECT_TRUE(PlatformIsBadReadPtr(nullptr, 4));
    EXPECT_FALSE(PlatformIsBadReadPtr(nullptr, 0));
    EXPECT_TRUE(PlatformIsBadReadPtr(reinterpret_cast<void*>(~uintptr_t(0) - 2), 8));  // wraps around
    munmap(area, 3 * page);
}

}  // namespace
