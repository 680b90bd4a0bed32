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
#include <string>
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
    fprintf(stderr, "usage: jmcall run LIB IN OUT | sample IN EXPECTED [N] | shrink FILE SECONDS\n");
    return 2;
}
