// Concurrent callers. One table of calls (every codec entry, and the
// exported entry through the native shared library loaded with dlopen, as a
// host loads it), valid and damaged inputs mixed, run first one at a time
// and then on 8 threads at once: every result, every byte of every buffer
// and output file, and every warning line must be those of the call made
// alone. And thread churn: 1000 short-lived threads, one call each, leave
// the process's resident memory within 1 MiB of where the first 10 left it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "extract_cases.h"
#include "stderr_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// ---- The exported entry, from the shared library ------------------------

using EntryFn = int32_t (*)(const char*, const char*);

EntryFn LoadEntry() {
    static EntryFn entry = [] {
        void* library = dlopen(JM_NATIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return EntryFn{nullptr};
        return reinterpret_cast<EntryFn>(dlsym(library, "GetUncompressedData"));
    }();
    return entry;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f.flush());
}

// The file's bytes, or {0xA5, 0x5A, 'n', 'o'} when it cannot be read (no
// output of ours is that short and that exact).
Bytes ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {0xA5, 0x5A, 'n', 'o'};
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A fresh folder under the temporary directory.
std::string MakeFolder(const std::string& tag) {
    std::string pattern = (getenv("TMPDIR") != nullptr ? std::string(getenv("TMPDIR")) : "/tmp") + "/jm-" + tag +
                          "-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// ---- The table of calls --------------------------------------------------

enum class Kind {
    JmEncode,
    DsEncode,
    EncodeToCapacity,
    EncodeToCapacityNested,  // its progress callback makes an encoder call
    EncodeBest,
    JmDecode,
    DsDecode,
    DecodeNested,  // JmDecodeWithProgress whose callback makes a DS decoder call
    Measure,
    Entry,
};

struct Call {
    std::string name;
    Kind kind;
    CodecVariant variant = CODEC_JM;
    Bytes input;        // source, stream, or container (Entry; empty: no input file)
    uint32_t size = 0;  // capacity (encoders) or expected size (decoders)
    int32_t entryCode = 0;  // Entry: the code the container must give
};

// What a call gave: its result and the bytes it left (the whole destination,
// guard bytes included, or the output file), plus any nested call's.
struct Result {
    int32_t code = 0;
    Bytes bytes;
    bool operator==(const Result&) const = default;
};

Bytes Noise(uint32_t length, uint32_t seed) {
    Bytes b(length);
    for (uint8_t& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 23);
    }
    return b;
}

Bytes Encoded(CodecVariant v, const Bytes& source) {
    Bytes out(EncodeBound(static_cast<uint32_t>(source.size())));
    const int32_t n = EncodeToCapacity(v, source.data(), static_cast<uint32_t>(source.size()), out.data(),
                                       static_cast<uint32_t>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The nested calls' inputs, made once before any thread starts.
struct NestedInputs {
    Bytes source = jmtest::SamplePayload(1500);
    Bytes dsStream = Encoded(CODEC_DS, jmtest::SamplePayload(1500));
};
const NestedInputs& Nested() {
    static const NestedInputs inputs;
    return inputs;
}

std::vector<Call> BuildCalls() {
    const Bytes text = jmtest::SamplePayload(40000);
    const Bytes small = jmtest::SamplePayload(6000);
    const Bytes noise = Noise(5000, 7);
    const Bytes jm = Encoded(CODEC_JM, text);
    const Bytes ds = Encoded(CODEC_DS, text);
    Bytes flipped = jm;
    for (size_t i = 40; i < flipped.size(); i += 97) flipped[i] ^= 0x24;
    Bytes dsFlipped = ds;
    for (size_t i = 30; i < dsFlipped.size(); i += 61) dsFlipped[i] ^= 0x81;
    const Bytes half(jm.begin(), jm.begin() + static_cast<long>(jm.size() / 2));
    Bytes wrongHeader = jm;
    wrongHeader[1] = 'X';
    const uint32_t n = static_cast<uint32_t>(text.size());
    const uint32_t bound = EncodeBound(n);

    Bytes badMarker = jmtest::MakeContainer(false, jm, n);
    jmtest::PutWord(badMarker, 128, 0xABCDEF00u);
    return {
        {"JmEncode", Kind::JmEncode, CODEC_JM, text, n},
        {"JmEncode, not shorter", Kind::JmEncode, CODEC_JM, noise, 5000},
        {"DsEncode", Kind::DsEncode, CODEC_DS, text, n},
        {"DsEncode, capacity spent", Kind::DsEncode, CODEC_DS, text, 100},
        {"EncodeToCapacity JM", Kind::EncodeToCapacity, CODEC_JM, text, bound},
        {"EncodeToCapacity DS, noise", Kind::EncodeToCapacity, CODEC_DS, noise, EncodeBound(5000)},
        {"EncodeToCapacity, capacity 3", Kind::EncodeToCapacity, CODEC_JM, text, 3},
        {"EncodeToCapacity, nested encoder call", Kind::EncodeToCapacityNested, CODEC_DS, small,
         EncodeBound(6000)},
        {"EncodeBest JM", Kind::EncodeBest, CODEC_JM, text, bound},
        {"EncodeBest DS", Kind::EncodeBest, CODEC_DS, small, EncodeBound(6000)},
        {"EncodeBest, capacity spent", Kind::EncodeBest, CODEC_JM, text, 200},
        {"JmDecode", Kind::JmDecode, CODEC_JM, jm, n},
        {"JmDecode, truncated", Kind::JmDecode, CODEC_JM, half, n},
        {"JmDecode, bits flipped", Kind::JmDecode, CODEC_JM, flipped, n},
        {"JmDecode, wrong header", Kind::JmDecode, CODEC_JM, wrongHeader, n},
        {"DsDecode", Kind::DsDecode, CODEC_DS, ds, n},
        {"DsDecode, bits flipped", Kind::DsDecode, CODEC_DS, dsFlipped, n},
        {"JmDecodeWithProgress, nested decoder calls", Kind::DecodeNested, CODEC_JM, jm, n},
        {"MeasureStream JM", Kind::Measure, CODEC_JM, jm, 0},
        {"MeasureStream DS, truncated", Kind::Measure, CODEC_DS, Bytes(ds.begin(), ds.end() - 9), 0},
        {"entry, basic form", Kind::Entry, CODEC_JM, jmtest::MakeContainer(false, jm, n), 0, 0},
        {"entry, extended form", Kind::Entry, CODEC_JM, jmtest::MakeContainer(true, Encoded(CODEC_JM, small), 6000), 0,
         0},
        {"entry, truncated stream", Kind::Entry, CODEC_JM, jmtest::MakeContainer(false, half, n), 0, 32},
        {"entry, size below the stream's", Kind::Entry, CODEC_JM, jmtest::MakeContainer(false, jm, n - 1000), 0, 8},
        {"entry, checksum not 0", Kind::Entry, CODEC_JM, jmtest::MakeContainer(true, jm, n, 1), 0, 16},
        {"entry, wrong block marker", Kind::Entry, CODEC_JM, badMarker, 0, 2},
        {"entry, missing input", Kind::Entry, CODEC_JM, {}, 0, 64},
    };
}

void AppendWord(Bytes& b, uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Progress of the nested calls: each makes one more codec call and appends
// its result and bytes to the record.
void NestedEncode(void* context, uint32_t) {
    Bytes& record = *static_cast<Bytes*>(context);
    const Bytes& source = Nested().source;
    Bytes out(source.size(), 0xEE);
    AppendWord(record, static_cast<uint32_t>(
                           JmEncode(source.data(), static_cast<uint32_t>(source.size()), out.data(),
                                    static_cast<uint32_t>(out.size()))));
    record.insert(record.end(), out.begin(), out.end());
}

void NestedDecode(void* context, uint32_t produced) {
    Bytes& record = *static_cast<Bytes*>(context);
    if (produced % 8192 > BLOCK_SIZE) return;  // a few times per stream
    const Bytes& stream = Nested().dsStream;
    Bytes out(1500, 0xEE);
    AppendWord(record, static_cast<uint32_t>(DsDecode(stream.data(), static_cast<uint32_t>(stream.size()),
                                                      out.data(), 1500)));
    record.insert(record.end(), out.begin(), out.end());
}

// Runs `call` once; entry calls use `input` and `output` as their paths.
Result RunCall(const Call& call, const std::string& input, const std::string& output) {
    const uint8_t* in = call.input.data();
    const uint32_t length = static_cast<uint32_t>(call.input.size());
    Result r;
    constexpr size_t GUARD = 16;
    Bytes buffer(call.size + GUARD, 0xEE);
    switch (call.kind) {
        case Kind::JmEncode:
            r.code = JmEncode(in, length, buffer.data(), call.size);
            break;
        case Kind::DsEncode:
            r.code = DsEncode(in, length, buffer.data(), call.size);
            break;
        case Kind::EncodeToCapacity:
            r.code = EncodeToCapacity(call.variant, in, length, buffer.data(), call.size);
            break;
        case Kind::EncodeToCapacityNested:
            r.code = EncodeToCapacity(call.variant, in, length, buffer.data(), call.size, NestedEncode, &r.bytes);
            break;
        case Kind::EncodeBest:
            r.code = EncodeBest(call.variant, in, length, buffer.data(), call.size);
            break;
        case Kind::JmDecode:
            r.code = JmDecode(in, length, buffer.data(), call.size);
            break;
        case Kind::DsDecode:
            r.code = DsDecode(in, length, buffer.data(), call.size);
            break;
        case Kind::DecodeNested:
            r.code = JmDecodeWithProgress(in, length, buffer.data(), call.size, NestedDecode, &r.bytes);
            break;
        case Kind::Measure:
            r.code = MeasureStream(call.variant, in, length);
            buffer.clear();
            break;
        case Kind::Entry:
            unlink(output.c_str());
            r.code = LoadEntry()(input.c_str(), output.c_str());
            r.bytes = ReadBytes(output);
            return r;
    }
    r.bytes.insert(r.bytes.end(), buffer.begin(), buffer.end());
    return r;
}

// Writes the entry calls' containers into `folder`; the input and output
// paths of call i there.
struct CallFiles {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

CallFiles WriteCallFiles(const std::vector<Call>& calls, const std::string& folder) {
    CallFiles files;
    for (size_t i = 0; i < calls.size(); ++i) {
        files.inputs.push_back(folder + "/in" + std::to_string(i) + ".cnt");
        files.outputs.push_back(folder + "/out" + std::to_string(i) + ".bin");
        if (calls[i].kind == Kind::Entry && !calls[i].input.empty()) {
            EXPECT_TRUE(WriteBytes(files.inputs[i], calls[i].input)) << files.inputs[i];
        }
    }
    return files;
}

void RemoveCallFiles(const CallFiles& files, const std::string& folder) {
    for (const std::string& p : files.inputs) unlink(p.c_str());
    for (const std::string& p : files.outputs) unlink(p.c_str());
    rmdir(folder.c_str());
}

// The warning lines of a capture, counted by text.
std::map<std::string, int> CountLines(const std::string& text) {
    std::map<std::string, int> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lines[text.substr(start, end - start)];
        start = end + 1;
    }
    return lines;
}

std::string WarningLine(int32_t code) { return "Fehler!: " + jmtest::BoxText(code); }

constexpr int THREADS = 8;
constexpr int ROUNDS = 2;

TEST(ConcurrentCalls, EveryCallOnEightThreadsGivesWhatItGivesAlone) {
    ASSERT_NE(LoadEntry(), nullptr) << "cannot load GetUncompressedData from " << JM_NATIVE_LIBRARY;
    const std::vector<Call> calls = BuildCalls();
    Nested();

    // Alone, one at a time, on this thread.
    const std::string aloneFolder = MakeFolder("alone");
    ASSERT_FALSE(aloneFolder.empty());
    const CallFiles aloneFiles = WriteCallFiles(calls, aloneFolder);
    std::vector<Result> alone;
    std::map<std::string, int> linesPerRound;
    jmtest::StderrCapture capture;
    capture.Start();
    for (size_t i = 0; i < calls.size(); ++i) alone.push_back(RunCall(calls[i], aloneFiles.inputs[i], aloneFiles.outputs[i]));
    const std::string aloneLines = capture.Stop();
    RemoveCallFiles(aloneFiles, aloneFolder);
    int failing = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != Kind::Entry) continue;
        EXPECT_EQ(alone[i].code, calls[i].entryCode) << calls[i].name;
        if (alone[i].code != 0) {
            ++failing;
            ++linesPerRound[WarningLine(alone[i].code)];
        }
    }
    ASSERT_GT(failing, 0);
    EXPECT_EQ(CountLines(aloneLines), linesPerRound);

    // All at once: thread t runs the table ROUNDS times from call t on,
    // with its own files (an input is opened shared with nobody).
    std::vector<std::string> folders;
    std::vector<CallFiles> files;
    for (int t = 0; t < THREADS; ++t) {
        folders.push_back(MakeFolder("thread" + std::to_string(t)));
        ASSERT_FALSE(folders.back().empty());
        files.push_back(WriteCallFiles(calls, folders.back()));
    }
    std::vector<std::vector<Result>> got(THREADS, std::vector<Result>(ROUNDS * calls.size()));
    std::latch start(THREADS);
    capture.Start();
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (size_t k = 0; k < ROUNDS * calls.size(); ++k) {
                    const size_t i = (t + k) % calls.size();
                    got[t][k] = RunCall(calls[i], files[t].inputs[i], files[t].outputs[i]);
                }
            });
        }
        for (std::thread& th : threads) th.join();
    }
    const std::string lines = capture.Stop();
    for (int t = 0; t < THREADS; ++t) RemoveCallFiles(files[t], folders[t]);

    for (int t = 0; t < THREADS; ++t) {
        for (size_t k = 0; k < ROUNDS * calls.size(); ++k) {
            const size_t i = (t + k) % calls.size();
            EXPECT_EQ(got[t][k].code, alone[i].code) << "thread " << t << ", " << calls[i].name;
            EXPECT_TRUE(got[t][k].bytes == alone[i].bytes) << "thread " << t << ", " << calls[i].name << ": bytes differ";
        }
    }
    // One warning line per failing entry call, each with its own code.
    std::map<std::string, int> expected;
    for (const auto& [line, count] : linesPerRound) expected[line] = count * THREADS * ROUNDS;
    EXPECT_EQ(CountLines(lines), expected);
}

// ---- Thread churn ----------------------------------------------------------

uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(ThreadChurn, ThousandShortLivedThreadsLeaveNoMemoryBehind) {
    ASSERT_NE(LoadEntry(), nullptr);
    const std::vector<Call> all = BuildCalls();
    // One call per thread, in turn: the entry on a valid and on a damaged
    // container, a greedy encoder, the best parse, a decoder.
    std::vector<const Call*> calls;
    for (const Call& c : all) {
        if (c.name == "entry, basic form" || c.name == "entry, truncated stream" || c.name == "JmEncode" ||
            c.name == "EncodeBest DS" || c.name == "DsDecode, bits flipped") {
            calls.push_back(&c);
        }
    }
    ASSERT_EQ(calls.size(), 5u);
    const std::string folder = MakeFolder("churn");
    ASSERT_FALSE(folder.empty());
    const CallFiles files = WriteCallFiles(all, folder);
    jmtest::StderrCapture capture;  // the damaged container's warning lines
    capture.Start();
    std::vector<Result> alone;
    for (const Call* c : calls) {
        const size_t i = static_cast<size_t>(c - all.data());
        alone.push_back(RunCall(*c, files.inputs[i], files.outputs[i]));
    }
    uint64_t afterTen = 0;
    int wrong = 0;
    for (int n = 0; n < 1000; ++n) {
        const Call* c = calls[n % calls.size()];
        const size_t i = static_cast<size_t>(c - all.data());
        std::thread([&] {
            if (!(RunCall(*c, files.inputs[i], files.outputs[i]) == alone[n % calls.size()])) ++wrong;
        }).join();
        if (n == 9) afterTen = ResidentBytes();
    }
    const uint64_t afterAll = ResidentBytes();
    capture.Stop();
    RemoveCallFiles(files, folder);
    EXPECT_EQ(wrong, 0);
    printf("resident memory after 10 threads: %llu KiB, after 1000: %llu KiB\n",
           static_cast<unsigned long long>(afterTen >> 10), static_cast<unsigned long long>(afterAll >> 10));
    // Sanitizers keep freed memory on purpose: there, the leak checker
    // watches the tables of the threads that ended instead.
    if (!SANITIZED) {
        EXPECT_LE(afterAll, afterTen + (1u << 20));
    }
}

}  // namespace
