// The POSIX backend of the platform layer: share-nobody opens, what cannot
// be mapped, the pointer probes, and writes into a pipe whose reader left.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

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

TEST(PlatformMapReadOnlyView, FileCutShortAfterSizingGivesNoView) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/f";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("0123456789", f);
    fclose(f);
    const PlatformHandle file = PlatformOpenInputFile(path.c_str());
    ASSERT_NE(file, PLATFORM_INVALID_HANDLE);
    const uint32_t size = PlatformGetFileSize(file);
    ASSERT_EQ(size, 10u);
    const PlatformHandle mapping = PlatformCreateReadOnlyMapping(file);
    PlatformCloseHandle(file);
    ASSERT_EQ(truncate(path.c_str(), 4), 0);  // another process, taking no lock
    EXPECT_EQ(PlatformMapReadOnlyView(mapping, size), nullptr);
    PlatformCloseHandle(mapping);
    remove(path.c_str());
    rmdir(dir.c_str());
}

bool PipeSignalPending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// A write into a FIFO whose reader has gone fails, raises no SIGPIPE (the
// test would end here otherwise) and leaves the thread's mask as it was;
// a SIGPIPE that the caller had pending already stays pending.
TEST(PlatformWriteFile, ReaderGoneFailsWithoutSignal) {
    const std::string dir = MakeTempDir();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const uint8_t data[16] = {};
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    for (const bool pendingBefore : {false, true}) {
        SCOPED_TRACE(pendingBefore ? "SIGPIPE pending before the call" : "nothing pending");
        sigset_t saved;
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &saved), 0);
        if (pendingBefore) {
            ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr), 0);
            ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
        }
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, nullptr, &before);

        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        PlatformOutputFile out;
        ASSERT_TRUE(PlatformOpenOutputFile(fifo.c_str(), &out));
        EXPECT_FALSE(out.created);
        EXPECT_FALSE(out.regular);
        close(reader);
        EXPECT_FALSE(PlatformWriteFile(out.handle, data, sizeof(data)));
        PlatformCloseOutputFile(out.handle);

        sigset_t after;
        pthread_sigmask(SIG_BLOCK, nullptr, &after);
        EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
        EXPECT_EQ(PipeSignalPending(), pendingBefore);
        if (pendingBefore) {
            const struct timespec noWait = {0, 0};
            EXPECT_EQ(sigtimedwait(&pipeSignal, nullptr, &noWait), SIGPIPE);
        }
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    // With no reader at all, the open itself fails at once.
    PlatformOutputFile out;
    EXPECT_FALSE(PlatformOpenOutputFile(fifo.c_str(), &out));
    remove(fifo.c_str());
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
