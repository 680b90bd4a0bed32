// jmextract_bench: the whole extraction through the shipped library
// (GetUncompressedData of libjmextract.so: map the container, decode, check,
// write, release) against its floor, JmDecode of the same stream already in
// memory plus one write of the same output file.
//
//   jmextract_bench time CONTAINER OUTDIR [REPS]   both, REPS times each
//                                                  (default 10), interleaved;
//                                                  and JmDecode alone
//   jmextract_bench extract CONTAINER OUTPUT       one GetUncompressedData
//   jmextract_bench decode CONTAINER OUTPUT        one read, JmDecode, write
//   jmextract_bench idle                           nothing (the process's own
//                                                  footprint, for peak memory)
//   jmextract_bench versus CONTAINER OUTDIR REPS LIB_A LIB_B
//                                                  GetUncompressedData of two
//                                                  builds of the library
//                                                  (libjmextract.so or DLL
//                                                  files), loaded side by side
//                                                  and called by turns, REPS
//                                                  times each; their outputs
//                                                  must be equal; B's time
//                                                  over A's, wall and the
//                                                  thread's CPU time
//   jmextract_bench scale CONTAINER OUTDIR [REPS]  (native only) 1, 2, 4 and 8
//                                                  threads at once, each on its
//                                                  own copy: JmDecode in memory
//                                                  and GetUncompressedData, REPS
//                                                  calls per thread (default 5)
//
// The single runs are meant for GNU time's -v (bench/extract_bench.sh); the
// Windows build's extract also prints the process's peak working set, which
// is the figure under Wine. The
// Windows build loads jmextract.dll (or the DLL named by JMEXTRACT_DLL) with
// LoadLibraryA and calls the export through GetProcAddress, as a host does.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <atomic>
#include <barrier>
#include <thread>
#endif

#include "codec/decode.h"
#include "extract/extract.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
using EntryFn = int32_t(__stdcall*)(const char*, const char*);
EntryFn gEntry = nullptr;

bool LoadEntry() {
    const char* name = std::getenv("JMEXTRACT_DLL");
    HMODULE module = LoadLibraryA(name != nullptr ? name : "jmextract.dll");
    if (module != nullptr) {
        gEntry = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetUncompressedData")));
    }
    if (gEntry == nullptr) std::fprintf(stderr, "jmextract_bench: cannot load GetUncompressedData\n");
    return gEntry != nullptr;
}

int32_t Extract(const char* input, const char* output) { return gEntry(input, output); }

// Presses OK on every warning box the library shows, so that a failing call
// returns its code instead of waiting for someone to dismiss it.
DWORD WINAPI DismissBoxes(void*) {
    for (;;) {
        HWND box = FindWindowA(nullptr, "Fehler!");
        if (box != nullptr) PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        Sleep(20);
    }
}
#else
bool LoadEntry() { return true; }

int32_t Extract(const char* input, const char* output) { return GetUncompressedData(input, output); }
#endif

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool ReadWhole(const char* path, std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        data.resize(static_cast<size_t>(size));
        ok = std::fread(data.data(), 1, data.size(), f) == data.size();
    }
    std::fclose(f);
    return ok;
}

// Where the parts of a container lie (no checks beyond what this needs).
struct Layout {
    uint32_t headerLength;
    uint32_t size;  // uncompressed
    uint32_t streamOffset;
};

bool FindLayout(const std::vector<uint8_t>& file, Layout& layout) {
    if (file.size() < 168 + 20) return false;
    layout.headerLength = Word(file.data() + 118) == 0x87654321u ? 168 : 128;
    layout.size = Word(file.data() + layout.headerLength + 4);
    layout.streamOffset = layout.headerLength + 20;
    return true;
}

// The floor: the same image built by JmDecode from the stream in memory,
// then one write of the image less its last byte.
bool DecodeAndWrite(const std::vector<uint8_t>& file, const Layout& layout, const char* outputPath) {
    const uint32_t imageLength = layout.headerLength + layout.size;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(imageLength));
    if (image == nullptr) return false;
    std::memcpy(image, file.data(), layout.headerLength);
    std::memset(image + 122, 0, 4);
    const int32_t decoded = JmDecode(file.data() + layout.streamOffset,
                                     static_cast<uint32_t>(file.size() - layout.streamOffset),
                                     image + layout.headerLength, layout.size);
    bool ok = decoded == static_cast<int32_t>(layout.size);
    FILE* out = std::fopen(outputPath, "wb");
    ok = ok && out != nullptr && std::fwrite(image, 1, imageLength - 1, out) == imageLength - 1;
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
    std::free(image);
    return ok;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread, in seconds (user and system): unlike the
// wall time, it leaves out the time the thread waited for a core, which the
// other loads of a shared machine decide.
double ThreadCpu() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
#else
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

void Report(const char* what, std::vector<double> t, double bytes) {
    std::sort(t.begin(), t.end());
    const double median = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    std::printf("| %s | %.2f | %.2f | %.1f |\n", what, t.front() * 1e3, median * 1e3, bytes / t.front() / 1e6);
}

int Time(const char* container, const std::string& outDir, int reps) {
    std::vector<uint8_t> file;
    Layout layout;
    if (!ReadWhole(container, file) || !FindLayout(file, layout)) {
        std::fprintf(stderr, "jmextract_bench: cannot read the container %s\n", container);
        return 1;
    }
    const std::string viaLibrary = outDir + "/extracted.bin";
    const std::string viaDecoder = outDir + "/decoded.bin";
    std::vector<double> library, decoder, decodeOnly;
    std::vector<uint8_t> image(layout.size);
    for (int i = 0; i < reps; ++i) {
        const double t = Now();
        const int32_t decoded = JmDecode(file.data() + layout.streamOffset,
                                         static_cast<uint32_t>(file.size() - layout.streamOffset), image.data(),
                                         layout.size);
        decodeOnly.push_back(Now() - t);
        if (decoded != static_cast<int32_t>(layout.size)) {
            std::fprintf(stderr, "jmextract_bench: the stream does not decode\n");
            return 1;
        }
    }
    for (int i = 0; i < reps; ++i) {
        double t0 = Now();
        const int32_t result = Extract(container, viaLibrary.c_str());
        library.push_back(Now() - t0);
        t0 = Now();
        const bool decodedOk = DecodeAndWrite(file, layout, viaDecoder.c_str());
        decoder.push_back(Now() - t0);
        if (result != 0 || !decodedOk) {
            std::fprintf(stderr, "jmextract_bench: extraction failed (%d)\n", result);
            return 1;
        }
    }
    std::vector<uint8_t> a, b;
    if (!ReadWhole(viaLibrary.c_str(), a) || !ReadWhole(viaDecoder.c_str(), b) || a != b) {
        std::fprintf(stderr, "jmextract_bench: the two outputs differ\n");
        return 1;
    }
    std::printf("container %s: %zu bytes, payload %u bytes, %d runs each\n\n", container, file.size(), layout.size,
                reps);
    std::printf("| path | best ms | median ms | MB/s of payload (best) |\n|---|---:|---:|---:|\n");
    Report("GetUncompressedData (map, decode, check, write, release)", library, layout.size);
    Report("JmDecode of the stream in memory + one write", decoder, layout.size);
    Report("JmDecode alone (into a buffer already touched)", decodeOnly, layout.size);
    std::sort(library.begin(), library.end());
    std::sort(decoder.begin(), decoder.end());
    std::printf("\nGetUncompressedData / (JmDecode + write): %.3f (best), %.3f (median)\n",
                library.front() / decoder.front(), library[library.size() / 2] / decoder[decoder.size() / 2]);
    return 0;
}

// GetUncompressedData of the library file `path`, or null.
#if defined(_WIN32)
EntryFn LoadOther(const char* path) {
    HMODULE module = LoadLibraryA(path);
    return module == nullptr ? nullptr
                             : reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetUncompressedData")));
}
#else
using EntryFn = int32_t (*)(const char*, const char*);
EntryFn LoadOther(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return handle == nullptr ? nullptr : reinterpret_cast<EntryFn>(dlsym(handle, "GetUncompressedData"));
}
#endif

int Versus(const char* container, const std::string& outDir, int reps, const char* libA, const char* libB) {
    const EntryFn a = LoadOther(libA), b = LoadOther(libB);
    if (a == nullptr || b == nullptr || a == b) {
        std::fprintf(stderr, "jmextract_bench: cannot load GetUncompressedData of both %s and %s\n", libA, libB);
        return 1;
    }
    const std::string outA = outDir + "/versus-a.bin", outB = outDir + "/versus-b.bin";
    std::vector<double> ta, tb, ca, cb;
    for (int i = 0; i < reps; ++i) {
        // By turns, A first on even rounds and B first on odd ones.
        for (int k = 0; k < 2; ++k) {
            const bool first = (i + k) % 2 == 0;
            const double c0 = ThreadCpu();
            const double t0 = Now();
            const int32_t r = (first ? a : b)(container, (first ? outA : outB).c_str());
            (first ? ta : tb).push_back(Now() - t0);
            (first ? ca : cb).push_back(ThreadCpu() - c0);
            if (r != 0) {
                std::fprintf(stderr, "jmextract_bench: %s gave %d\n", first ? libA : libB, r);
                return 1;
            }
        }
    }
    std::vector<uint8_t> bytesA, bytesB;
    const bool same = ReadWhole(outA.c_str(), bytesA) && ReadWhole(outB.c_str(), bytesB) && bytesA == bytesB;
    std::remove(outA.c_str());
    std::remove(outB.c_str());
    if (!same) {
        std::fprintf(stderr, "jmextract_bench: the two outputs differ\n");
        return 1;
    }
    for (std::vector<double>* v : {&ta, &tb, &ca, &cb}) std::sort(v->begin(), v->end());
    auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    std::printf("%s: output %zu bytes, %d calls each by turns\n", container, bytesA.size(), reps);
    std::printf("  wall ms: A best %.1f median %.1f, B best %.1f median %.1f, B/A %.3f (best) %.3f (median)\n",
                ta.front() * 1e3, median(ta) * 1e3, tb.front() * 1e3, median(tb) * 1e3, tb.front() / ta.front(),
                median(tb) / median(ta));
    std::printf("  thread CPU ms: A best %.1f median %.1f, B best %.1f median %.1f, B/A %.3f (best) %.3f (median)\n",
                ca.front() * 1e3, median(ca) * 1e3, cb.front() * 1e3, median(cb) * 1e3, cb.front() / ca.front(),
                median(cb) / median(ca));
    return 0;
}

#if !defined(_WIN32)
// Wall time of `threads` threads that run `work(t)` at once, from the moment
// all of them stand ready until the last one ends: the best of three.
template <class Work>
double TimeAtOnce(int threads, const Work& work) {
    double best = 1e30;
    for (int trial = 0; trial < 3; ++trial) {
        std::barrier ready(threads + 1);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                ready.arrive_and_wait();
                work(t);
            });
        }
        ready.arrive_and_wait();
        const double start = Now();
        for (std::thread& th : pool) th.join();
        best = std::min(best, Now() - start);
    }
    return best;
}

// Decoding and extraction throughput with 1, 2, 4 and 8 threads working at
// once, each on its own data: its own copy of the stream in memory and its
// own output buffer, or its own copy of the container file and its own
// output file.
int Scale(const char* container, const std::string& outDir, int reps) {
    constexpr int MAX_THREADS = 8;
    std::vector<uint8_t> file;
    Layout layout;
    if (!ReadWhole(container, file) || !FindLayout(file, layout)) {
        std::fprintf(stderr, "jmextract_bench: cannot read the container %s\n", container);
        return 1;
    }
    std::vector<std::vector<uint8_t>> streams, images;
    std::vector<std::string> inputs, outputs;
    for (int t = 0; t < MAX_THREADS; ++t) {
        streams.emplace_back(file.begin() + layout.streamOffset, file.end());
        images.emplace_back(layout.size, 0);
        inputs.push_back(outDir + "/scale-in" + std::to_string(t) + ".jm");
        outputs.push_back(outDir + "/scale-out" + std::to_string(t) + ".bin");
        FILE* f = std::fopen(inputs.back().c_str(), "wb");
        const bool ok = f != nullptr && std::fwrite(file.data(), 1, file.size(), f) == file.size();
        if (f == nullptr || std::fclose(f) != 0 || !ok) {
            std::fprintf(stderr, "jmextract_bench: cannot write %s\n", inputs.back().c_str());
            return 1;
        }
    }
    std::atomic<bool> failed{false};
    auto decode = [&](int t) {
        for (int i = 0; i < reps; ++i) {
            const int32_t n = JmDecode(streams[t].data(), static_cast<uint32_t>(streams[t].size()), images[t].data(),
                                       layout.size);
            if (n != static_cast<int32_t>(layout.size)) failed = true;
        }
    };
    auto extract = [&](int t) {
        for (int i = 0; i < reps; ++i) {
            if (Extract(inputs[t].c_str(), outputs[t].c_str()) != 0) failed = true;
        }
    };
    std::printf("container %s: payload %u bytes; each thread %d calls on its own copy; best of 3\n\n", container,
                layout.size, reps);
    std::printf("| threads | JmDecode MB/s | / one thread | / (N x one thread) | GetUncompressedData MB/s | "
                "/ one thread | / (N x one thread) |\n|---:|---:|---:|---:|---:|---:|---:|\n");
    double oneDecode = 0, oneExtract = 0;
    for (int n : {1, 2, 4, 8}) {
        const double bytes = static_cast<double>(n) * reps * layout.size;
        const double d = bytes / TimeAtOnce(n, decode) / 1e6;
        const double e = bytes / TimeAtOnce(n, extract) / 1e6;
        if (n == 1) {
            oneDecode = d;
            oneExtract = e;
        }
        std::printf("| %d | %.1f | %.2f | %.2f | %.1f | %.2f | %.2f |\n", n, d, d / oneDecode, d / oneDecode / n, e,
                    e / oneExtract, e / oneExtract / n);
    }
    std::vector<uint8_t> a, b;
    for (int t = 0; t < MAX_THREADS && !failed; ++t) {
        if (!ReadWhole(outputs[t].c_str(), a) || (t > 0 && a != b)) failed = true;
        a.swap(b);
        if (images[t] != images[0]) failed = true;
    }
    for (int t = 0; t < MAX_THREADS; ++t) {
        std::remove(inputs[t].c_str());
        std::remove(outputs[t].c_str());
    }
    if (failed) std::fprintf(stderr, "jmextract_bench: a call failed or the outputs differ\n");
    return failed ? 1 : 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
#if defined(_WIN32)
    CloseHandle(CreateThread(nullptr, 0, DismissBoxes, nullptr, 0, nullptr));
#endif
    if (mode == "idle") return 0;
    if ((mode == "time" || mode == "extract") && !LoadEntry()) return 1;
    if (mode == "time" && argc >= 4) return Time(argv[2], argv[3], argc > 4 ? std::max(1, std::atoi(argv[4])) : 10);
    if (mode == "extract" && argc == 4) {
        const int32_t result = Extract(argv[2], argv[3]);
#if defined(_WIN32)
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
            std::printf("result %d, peak working set %lu KiB\n", static_cast<int>(result),
                        static_cast<unsigned long>(counters.PeakWorkingSetSize >> 10));
#endif
        return result == 0 ? 0 : 1;
    }
    if (mode == "versus" && argc == 7) return Versus(argv[2], argv[3], std::max(1, std::atoi(argv[4])), argv[5], argv[6]);
#if !defined(_WIN32)
    if (mode == "scale" && argc >= 4) return Scale(argv[2], argv[3], argc > 4 ? std::max(1, std::atoi(argv[4])) : 5);
#endif
    if (mode == "decode" && argc == 4) {
        std::vector<uint8_t> file;
        Layout layout;
        return ReadWhole(argv[2], file) && FindLayout(file, layout) && DecodeAndWrite(file, layout, argv[3]) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: jmextract_bench time CONTAINER OUTDIR [REPS] | extract CONTAINER OUTPUT |\n"
                 "       decode CONTAINER OUTPUT | idle | scale CONTAINER OUTDIR [REPS] (native) |\n"
                 "       versus CONTAINER OUTDIR REPS LIB_A LIB_B\n");
    return 2;
}
