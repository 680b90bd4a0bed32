// The POSIX backend of the platform layer: opens shared with readers, what
// cannot be mapped, the pointer probes, and writes into a pipe whose reader left.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string MakeTempDir() {
    std::string pattern = testing::TempDir() + "jmplatform-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
}

// Readers share the input (this backend's own opens included); a process
// holding an exclusive lock, a writer that locks, keeps it out.
TEST(PlatformOpenInputFile, SharedWithReadersNotWithWriters) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/f";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("content", f);
    fclose(f);

    const PlatformHandle first = PlatformOpenInputFile(path.c_str());
    ASSERT_NE(first, PLATFORM_INVALID_HANDLE);
    const PlatformHandle second = PlatformOpenInputFile(path.c_str());
    ASSERT_NE(second, PLATFORM_INVALID_HANDLE);
    const int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
    const int writer = open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);  // the readers hold it
    PlatformCloseHandle(first);
    PlatformCloseHandle(second);
    close(reader);
    ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(PlatformOpenInputFile(path.c_str()), PLATFORM_INVALID_HANDLE);
    close(writer);
    const PlatformHandle again = PlatformOpenInputFile(path.c_str());
    EXPECT_NE(again, PLATFORM_INVALID_HANDLE);
    EXPECT_EQ(PlatformGetFileSize(again), 7u);
    PlatformCloseHandle(again);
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

// A write past the file size limit fails the same way: no SIGXFSZ (its
// default action would end the test), the mask as it was, one pending
// before the call still pending.
TEST(PlatformWriteFile, FileSizeLimitFailsWithoutSignal) {
    const std::string dir = MakeTempDir();
    signal(SIGXFSZ, SIG_DFL);
    sigset_t sizeSignal;
    sigemptyset(&sizeSignal);
    sigaddset(&sizeSignal, SIGXFSZ);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    for (const bool pendingBefore : {false, true}) {
        SCOPED_TRACE(pendingBefore ? "SIGXFSZ pending before the call" : "nothing pending");
        sigset_t saved;
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &saved), 0);
        if (pendingBefore) {
            ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sizeSignal, nullptr), 0);
            ASSERT_EQ(pthread_kill(pthread_self(), SIGXFSZ), 0);
        }
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, nullptr, &before);
        PlatformReplacement r;
        ASSERT_EQ(PlatformPrepareReplacement((dir + "/out").c_str(), &r), PLATFORM_OUTPUT_REPLACE);
        std::vector<uint8_t> data(10000, 7);
        rlimit small = old;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        EXPECT_FALSE(PlatformWriteFile(r.handle, data.data(), static_cast<uint32_t>(data.size())));
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        PlatformCloseOutputFile(r.handle);
        PlatformRemoveReplacement(&r);
        EXPECT_NE(access(r.temporary, F_OK), 0);

        sigset_t after;
        pthread_sigmask(SIG_BLOCK, nullptr, &after);
        EXPECT_EQ(sigismember(&after, SIGXFSZ), sigismember(&before, SIGXFSZ));
        sigset_t pending;
        sigpending(&pending);
        EXPECT_EQ(sigismember(&pending, SIGXFSZ) == 1, pendingBefore);
        if (pendingBefore) {
            const struct timespec noWait = {0, 0};
            EXPECT_EQ(sigtimedwait(&sizeSignal, nullptr, &noWait), SIGXFSZ);
        }
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    rmdir(dir.c_str());
}

// What the output path names decides how it is written: a regular file, a
// link to one, a dangling link and nothing at all get a temporary beside
// the file itself (never through a link), which keeps the target's bits;
// a FIFO is written in place; a folder and a missing folder are refused.
TEST(PlatformPrepareReplacement, TemporaryBesideTheTargetWithItsMode) {
    const std::string dir = MakeTempDir();
    const std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    FILE* f = fopen((sub + "/file").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(chmod((sub + "/file").c_str(), 0751), 0);
    ASSERT_EQ(symlink("sub/file", (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("sub/new", (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct Row {
        const char* path;
        PlatformOutputKind kind;
        const char* target;  // relative to dir
        int mode;            // of the temporary, -1: a plain create's
    };
    const Row rows[] = {
        {"sub/file", PLATFORM_OUTPUT_REPLACE, "sub/file", 0751},
        {"link", PLATFORM_OUTPUT_REPLACE, "sub/file", 0751},
        {"dangling", PLATFORM_OUTPUT_REPLACE, "sub/new", -1},
        {"fresh", PLATFORM_OUTPUT_REPLACE, "fresh", -1},
        {"fifo", PLATFORM_OUTPUT_DIRECT, nullptr, 0},
        {"sub", PLATFORM_OUTPUT_REFUSED, nullptr, 0},
        {"missing/out", PLATFORM_OUTPUT_REFUSED, nullptr, 0},
    };
    const mode_t mask = umask(022);
    umask(mask);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        PlatformReplacement r;
        const std::string path = dir + "/" + row.path;
        ASSERT_EQ(PlatformPrepareReplacement(path.c_str(), &r), row.kind);
        if (row.kind != PLATFORM_OUTPUT_REPLACE) continue;
        EXPECT_EQ(std::string(r.target), dir + "/" + row.target);
        const std::string folder = std::string(r.target).substr(0, std::string(r.target).rfind('/') + 1);
        EXPECT_EQ(std::string(r.temporary).rfind(folder + ".", 0), 0u) << r.temporary;
        struct stat st;
        ASSERT_EQ(lstat(r.temporary, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(static_cast<int>(st.st_mode & 07777), row.mode >= 0 ? row.mode : static_cast<int>(0666 & ~mask));
        PlatformCloseOutputFile(r.handle);
        PlatformRemoveReplacement(&r);
        EXPECT_NE(lstat(r.temporary, &st), 0);
    }
    EXPECT_NE(access((sub + "/new").c_str(), F_OK), 0);  // nothing made at the target itself
    for (const char* name : {"/link", "/dangling", "/fifo", "/sub/file"}) remove((dir + name).c_str());
    rmdir(sub.c_str());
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
