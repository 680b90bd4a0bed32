// A native stand-in for the Wine test host's plain modes, for scripts that
// drive libjmextract.so the way they drive jmextract.dll:
//
//   jmcall run LIB IN OUT         dlopen LIB, call GetUncompressedData once;
//                                 prints "result=<code> box=<text|none>", and
//                                 " signals=changed" when the call left the
//                                 thread's signal mask or SIGPIPE's action
//                                 other than it found them
//   jmcall sample IN EXPECTED [N] writes a valid extended-form container of an
//                                 N-byte payload (default 3000) and the output
//                                 it restores to
//   jmcall threads LIB IN OUT N R N threads at once, each making R calls of
//                                 IN into OUT.<thread>; prints "calls=<count>
//                                 failed=<count>" (boxes go to stderr)
//   jmcall race LIB A EA B EB OUT R  two threads restore A and B into OUT
//                                 at once, R rounds; prints how many rounds
//                                 left EA whole, EB whole, or neither
//   jmcall shrink FILE SECONDS    for SECONDS, over and over and without any
//                                 lock, cuts FILE to 160 bytes and writes its
//                                 tail back (another process shortening an
//                                 input while it is restored)
//
// run exits 0 whenever the call returned (SIGPIPE is set to its default
// action first, so a stray one ends the process), sample and shrink 0 when
// they did their work.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "extract_cases.h"
#include "stderr_capture.h"

namespace {

using EntryFn = int32_t (*)(const char*, const char*);

bool SameMask(const sigset_t& a, const sigset_t& b) {
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&a, s) != sigismember(&b, s)) return false;
    }
    return true;
}

bool SameAction(const struct sigaction& a, const struct sigaction& b) {
    return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags && SameMask(a.sa_mask, b.sa_mask);
}

int Run(const char* library, const char* input, const char* output) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
        return 1;
    }
    const EntryFn entry = reinterpret_cast<EntryFn>(dlsym(handle, "GetUncompressedData"));
    if (entry == nullptr) {
        fprintf(stderr, "no GetUncompressedData in %s\n", library);
        return 1;
    }
    signal(SIGPIPE, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);

    sigset_t maskBefore, maskAfter;
    struct sigaction actionBefore, actionAfter;
    sigprocmask(SIG_BLOCK, nullptr, &maskBefore);
    sigaction(SIGPIPE, nullptr, &actionBefore);
    jmtest::StderrCapture capture;
    capture.Start();
    const int32_t result = entry(input, output);
    const std::string printed = capture.Stop();
    sigprocmask(SIG_BLOCK, nullptr, &maskAfter);
    sigaction(SIGPIPE, nullptr, &actionAfter);

    std::string box = "none";
    if (!printed.empty()) {
        const std::string prefix = "Fehler!: ";
        if (printed.compare(0, prefix.size(), prefix) == 0 && printed.back() == '\n')
            box = printed.substr(prefix.size(), printed.size() - prefix.size() - 1);
        else
            box = "(not a box) " + printed;
    }
    printf("result=%d box=%s", static_cast<int>(result), box.c_str());
    if (!SameMask(maskBefore, maskAfter) || !SameAction(actionBefore, actionAfter)) printf(" signals=changed");
    printf("\n");
    dlclose(handle);
    return 0;
}

int Threads(const char* library, const char* input, const std::string& output, int threads, int rounds) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    const EntryFn entry = handle == nullptr ? nullptr : reinterpret_cast<EntryFn>(dlsym(handle, "GetUncompressedData"));
    if (entry == nullptr) {
        fprintf(stderr, "cannot load GetUncompressedData from %s\n", library);
        return 1;
    }
    std::vector<int> failed(static_cast<size_t>(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::string out = output + "." + std::to_string(t);
            for (int r = 0; r < rounds; ++r) failed[static_cast<size_t>(t)] += entry(input, out.c_str()) != 0;
        });
    }
    int total = 0;
    for (int t = 0; t < threads; ++t) {
        workers[static_cast<size_t>(t)].join();
        total += failed[static_cast<size_t>(t)];
    }
    printf("calls=%d failed=%d\n", threads * rounds, total);
    dlclose(handle);
    return 0;
}

bool ReadAll(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    fclose(f);
    return true;
}

int Race(const char* library, const char* a, const char* ea, const char* b, const char* eb, const char* output,
         int rounds) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    const EntryFn entry = handle == nullptr ? nullptr : reinterpret_cast<EntryFn>(dlsym(handle, "GetUncompressedData"));
    std::vector<uint8_t> expectA, expectB, got;
    if (entry == nullptr || !ReadAll(ea, &expectA) || !ReadAll(eb, &expectB)) {
        fprintf(stderr, "cannot load GetUncompressedData or read the expected outputs\n");
        return 1;
    }
    int wonA = 0, wonB = 0, torn = 0, failed = 0;
    for (int r = 0; r < rounds; ++r) {
        std::atomic<int> ready{0};
        int codes[2] = {0, 0};
        auto racer = [&](int i) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            codes[i] = entry(i == 0 ? a : b, output);
        };
        std::thread first(racer, 0), second(racer, 1);
        first.join();
        second.join();
        failed += (codes[0] != 0) + (codes[1] != 0);
        if (!ReadAll(output, &got)) got.clear();
        if (got == expectA) ++wonA;
        else if (got == expectB) ++wonB;
        else ++torn;
    }
    printf("rounds=%d a=%d b=%d neither=%d failed=%d\n", rounds, wonA, wonB, torn, failed);
    dlclose(handle);
    return 0;
}

bool WriteAll(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

int Sample(const char* input, const char* expected, uint32_t size) {
    const std::vector<uint8_t> payload = jmtest::SamplePayload(size);
    const std::vector<uint8_t> container = jmtest::MakeContainer(true, jmtest::EncodeJm(payload), size);
    return WriteAll(input, container) && WriteAll(expected, jmtest::ExpectedOutput(container, payload)) ? 0 : 1;
}

int Shrink(const char* path, int seconds) {
    constexpr off_t KEPT = 160;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    std::vector<uint8_t> tail;
    uint8_t chunk[65536];
    ssize_t got;
    while ((got = pread(fd, chunk, sizeof(chunk), KEPT + static_cast<off_t>(tail.size()))) > 0)
        tail.insert(tail.end(), chunk, chunk + got);
    const time_t end = time(nullptr) + seconds;
    while (time(nullptr) < end) {
        if (ftruncate(fd, KEPT) != 0) return 1;
        if (pwrite(fd, tail.data(), tail.size(), KEPT) != static_cast<ssize_t>(tail.size())) return 1;
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc == 5) return Run(argv[2], argv[3], argv[4]);
    if (mode == "sample" && (argc == 4 || argc == 5))
        return Sample(argv[2], argv[3], argc == 5 ? static_cast<uint32_t>(strtoul(argv[4], nullptr, 10)) : 3000);
    if (mode == "shrink" && argc == 4) return Shrink(argv[2], atoi(argv[3]));
    if (mode == "race" && argc == 9) return Race(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], atoi(argv[8]));
    if (mode == "threads" && argc == 7) return Threads(argv[2], argv[3], argv[4], atoi(argv[5]), atoi(argv[6]));
    fprintf(stderr, "usage: jmcall run LIB IN OUT | sample IN EXPECTED [N] | threads LIB IN OUT N R | race LIB A EA B EB OUT R | shrink FILE SECONDS\n");
    return 2;
}
