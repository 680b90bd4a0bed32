// jmbench: compression ratio, compression speed and decompression speed of
// the JM and DS codecs (greedy encoders, the better parse, both decoders)
// beside zlib, libdeflate, lz4, zstd and memcpy, per corpus file and for the
// whole mix, in one process and one run. Every codec sees each file in one
// call; on each file the codecs take turns, one repetition each; every
// round trip of every repetition is verified.
//
//   jmbench [options] <corpus folder or files>...
//   jmbench --quick              small built-in corpus, one repetition
//
// Options: --reps N (repetitions, default 5), --min-ms M (a repetition
// repeats the call until it has run at least M ms, default 20), --codecs
// a,b,... (names as in the table, default all), --per-file / --no-per-file,
// --threads-only (only the thread table), --no-threads (no thread table),
// --chunk-kib K (the parallel encoder's chunk, default 256),
// --decompress-only (the repetitions decode only: the compression speed
// shown is the first call's, and the decoders take turns with nothing else
// between them).
//
// Speeds are MB/s (10^6 bytes) of uncompressed data: best and median of the
// repetitions. Files whose names start with "synthetic-" are the worst cases;
// they get their own rows and are left out of the mix.
#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/decode.h"
#include "codec/decode_resume.h"
#include "codec/test_hooks.h"
#include "codec/encode.h"
#include "codec/encode_best.h"
#include "bench/thread_scaling.h"
#include "include/jmcodec.h"
#include "parallel/parallel_encode.h"

namespace {

// ---- The codecs under test ----------------------------------------------

// Compresses `in` into `out` (capacity `cap`); returns the size or -1.
using CompressFn = int64_t (*)(int level, const uint8_t* in, size_t n, uint8_t* out, size_t cap);
// Restores `out` (exactly `n` bytes) from `in`; returns the size or -1.
using DecompressFn = int64_t (*)(int level, const uint8_t* in, size_t inLen, uint8_t* out, size_t n);
using BoundFn = size_t (*)(int level, size_t n);

struct Codec {
    const char* name;
    int level;
    CompressFn compress;
    DecompressFn decompress;
    BoundFn bound;
    // Compressor used when `compress` declines the file (our greedy encoders
    // return -1 for a stream not shorter than its source).
    CompressFn fallback;
    bool ours;
    // Left out unless --codecs names it: the decoder's other fast loops.
    bool onRequest;
};

libdeflate_compressor* gDeflaters[13];
libdeflate_decompressor* gInflater;
ZSTD_CCtx* gZstdC;
ZSTD_DCtx* gZstdD;

int64_t CopyCompress(int, const uint8_t* in, size_t n, uint8_t* out, size_t) {
    std::memcpy(out, in, n);
    return static_cast<int64_t>(n);
}
int64_t CopyDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    if (inLen != n) return -1;
    std::memcpy(out, in, n);
    return static_cast<int64_t>(n);
}
size_t CopyBound(int, size_t n) { return n; }

size_t OurBound(int, size_t n) { return EncodeBound(static_cast<uint32_t>(n)); }
int64_t JmCompress(int, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    return JmEncode(in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(cap));
}
int64_t DsCompress(int, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    return DsEncode(in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(cap));
}
int64_t JmCapacityCompress(int, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    return EncodeToCapacity(CODEC_JM, in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(cap));
}
int64_t DsCapacityCompress(int, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    return EncodeToCapacity(CODEC_DS, in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(cap));
}
int64_t JmBestCompress(int, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    return EncodeBest(CODEC_JM, in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(cap));
}
int64_t DsBestCompress(int, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    return EncodeBest(CODEC_DS, in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(cap));
}
int64_t JmDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    return JmDecode(in, static_cast<uint32_t>(inLen), out, static_cast<uint32_t>(n));
}
int64_t DsDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    return DsDecode(in, static_cast<uint32_t>(inLen), out, static_cast<uint32_t>(n));
}
// The decoder with the fast loop `loop` (FastLoop) in place of this
// machine's own, to compare the loops in one run.
template <CodecVariant V>
int64_t FormDecompress(int loop, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    return DecodeWithFastLoop(V, static_cast<FastLoop>(loop), true, in, static_cast<uint32_t>(inLen), out,
                              static_cast<uint32_t>(n));
}

// The resumable decoder as a bounded-memory restore drives it: the stream in
// windows of 1 MiB, the image through a buffer of 256 KiB behind the
// window. The buffer slides along the caller's output (its window is the
// bytes just written there), so that the figure is the decoder's alone, as
// a restore writes each buffer out from where it was decoded.
int64_t JmResumeDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    constexpr size_t WINDOW = size_t{1} << 20;
    constexpr size_t BUFFER = size_t{256} << 10;
    ResumableDecoder d;
    StartResumableDecoder(d, CODEC_JM, n);
    size_t start = 0;  // the buffer's first byte in `out`
    size_t filled = 0;
    size_t at = 0;
    for (;;) {
        const size_t length = std::min(WINDOW, inLen - at);
        const size_t capacity = std::min(n - start, filled + BUFFER);
        size_t used = 0;
        const ResumeResult r =
            ResumeDecode(d, in + at, length, at + length == inLen, used, out + start, capacity, filled);
        at += used;
        if (r == RESUME_DONE) return static_cast<int64_t>(d.produced);
        if (r == RESUME_ERROR) return -1;
        if (r == RESUME_OUTPUT_FULL && filled > MAX_MATCH_OFFSET) {
            start += filled - MAX_MATCH_OFFSET;
            filled = MAX_MATCH_OFFSET;
        }
    }
}

// The public streaming decoder: the stream in pieces of 64 KiB, the image
// straight into the caller's buffer (from the decoder's staging buffer).
int64_t JmStreamDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    static jmcodec_decoder* decoder = jmcodec_decoder_create(JMCODEC_VARIANT_JM, 0);
    if (decoder == nullptr) return -1;
    jmcodec_decoder_reset(decoder, n);
    jmcodec_out_buffer o{out, n, 0};
    size_t at = 0;
    for (;;) {
        const size_t piece = std::min<size_t>(size_t{64} << 10, inLen - at);
        jmcodec_in_buffer i{in + at, piece, 0};
        const int32_t r = jmcodec_decode_stream(decoder, &o, &i, at + piece == inLen);
        at += i.pos;
        if (r == JMCODEC_DECODE_DONE) return static_cast<int64_t>(jmcodec_decoder_produced(decoder));
        if (r != JMCODEC_DECODE_NEEDS_INPUT) return -1;
    }
}

// zlib format (compress2/uncompress).
size_t ZlibBound(int, size_t n) { return compressBound(static_cast<uLong>(n)); }
int64_t ZlibCompress(int level, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    uLongf outLen = static_cast<uLongf>(cap);
    if (compress2(out, &outLen, in, static_cast<uLong>(n), level) != Z_OK) return -1;
    return static_cast<int64_t>(outLen);
}
int64_t ZlibDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    uLongf outLen = static_cast<uLongf>(n);
    if (uncompress(out, &outLen, in, static_cast<uLong>(inLen)) != Z_OK) return -1;
    return static_cast<int64_t>(outLen);
}

// zlib, raw deflate with a 4 KiB window (windowBits -12).
constexpr int RAW_WINDOW_BITS = -12;
size_t ZlibRawBound(int level, size_t n) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, RAW_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    const size_t bound = deflateBound(&z, static_cast<uLong>(n));
    deflateEnd(&z);
    return bound;
}
int64_t ZlibRawCompress(int level, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, RAW_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(cap);
    const int rc = deflate(&z, Z_FINISH);
    const int64_t size = static_cast<int64_t>(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? size : -1;
}
int64_t ZlibRawDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    z_stream z{};
    if (inflateInit2(&z, RAW_WINDOW_BITS) != Z_OK) return -1;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inLen);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(n);
    const int rc = inflate(&z, Z_FINISH);
    const int64_t size = static_cast<int64_t>(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? size : -1;
}

// libdeflate, raw deflate (its own default window of 32 KiB).
size_t LibdeflateBound(int level, size_t n) { return libdeflate_deflate_compress_bound(gDeflaters[level], n); }
int64_t LibdeflateCompress(int level, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    const size_t size = libdeflate_deflate_compress(gDeflaters[level], in, n, out, cap);
    return size == 0 ? -1 : static_cast<int64_t>(size);
}
int64_t LibdeflateDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    size_t actual = 0;
    if (libdeflate_deflate_decompress(gInflater, in, inLen, out, n, &actual) != LIBDEFLATE_SUCCESS) return -1;
    return static_cast<int64_t>(actual);
}

// lz4 block format: the fast compressor (level 0 here) and HC.
size_t Lz4Bound(int, size_t n) { return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))); }
int64_t Lz4Compress(int level, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    const int size = level == 0 ? LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                                       static_cast<int>(n), static_cast<int>(cap))
                                : LZ4_compress_HC(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                                  static_cast<int>(n), static_cast<int>(cap), level);
    return size <= 0 ? -1 : size;
}
int64_t Lz4Decompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    const int size = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                         static_cast<int>(inLen), static_cast<int>(n));
    return size < 0 ? -1 : size;
}

// zstd frames, one reused context each way.
size_t ZstdBound(int, size_t n) { return ZSTD_compressBound(n); }
int64_t ZstdCompress(int level, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    const size_t size = ZSTD_compressCCtx(gZstdC, out, cap, in, n, level);
    return ZSTD_isError(size) ? -1 : static_cast<int64_t>(size);
}
int64_t ZstdDecompress(int, const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    const size_t size = ZSTD_decompressDCtx(gZstdD, out, n, in, inLen);
    return ZSTD_isError(size) ? -1 : static_cast<int64_t>(size);
}

const Codec CODECS[] = {
    {"memcpy", 0, CopyCompress, CopyDecompress, CopyBound, nullptr, false, false},
    {"JM", 0, JmCompress, JmDecompress, OurBound, JmCapacityCompress, true, false},
    {"JM-resume", 0, JmCompress, JmResumeDecompress, OurBound, JmCapacityCompress, true, false},
    {"JM-stream", 0, JmCompress, JmStreamDecompress, OurBound, JmCapacityCompress, true, false},
    {"DS", 0, DsCompress, DsDecompress, OurBound, DsCapacityCompress, true, false},
    {"JM-best", 0, JmBestCompress, JmDecompress, OurBound, nullptr, true, false},
    {"DS-best", 0, DsBestCompress, DsDecompress, OurBound, nullptr, true, false},
    {"zlib-1", 1, ZlibCompress, ZlibDecompress, ZlibBound, nullptr, false, false},
    {"zlib-6", 6, ZlibCompress, ZlibDecompress, ZlibBound, nullptr, false, false},
    {"zlib-9", 9, ZlibCompress, ZlibDecompress, ZlibBound, nullptr, false, false},
    {"zlib-raw4k-9", 9, ZlibRawCompress, ZlibRawDecompress, ZlibRawBound, nullptr, false, false},
    {"libdeflate-1", 1, LibdeflateCompress, LibdeflateDecompress, LibdeflateBound, nullptr, false, false},
    {"libdeflate-6", 6, LibdeflateCompress, LibdeflateDecompress, LibdeflateBound, nullptr, false, false},
    {"libdeflate-12", 12, LibdeflateCompress, LibdeflateDecompress, LibdeflateBound, nullptr, false, false},
    {"lz4", 0, Lz4Compress, Lz4Decompress, Lz4Bound, nullptr, false, false},
    {"lz4hc-9", 9, Lz4Compress, Lz4Decompress, Lz4Bound, nullptr, false, false},
    {"zstd-1", 1, ZstdCompress, ZstdDecompress, ZstdBound, nullptr, false, false},
    {"zstd-3", 3, ZstdCompress, ZstdDecompress, ZstdBound, nullptr, false, false},
    {"zstd-19", 19, ZstdCompress, ZstdDecompress, ZstdBound, nullptr, false, false},
    {"JM-loop64", FAST_LOOP_64, JmCompress, FormDecompress<CODEC_JM>, OurBound, JmCapacityCompress, true, true},
    {"JM-runs", FAST_LOOP_64_RUNS, JmCompress, FormDecompress<CODEC_JM>, OurBound, JmCapacityCompress, true, true},
    {"JM-runs-pext", FAST_LOOP_64_RUNS_BMI2, JmCompress, FormDecompress<CODEC_JM>, OurBound, JmCapacityCompress,
     true, true},
    {"DS-loop64", FAST_LOOP_64, DsCompress, FormDecompress<CODEC_DS>, OurBound, DsCapacityCompress, true, true},
    {"DS-runs", FAST_LOOP_64_RUNS, DsCompress, FormDecompress<CODEC_DS>, OurBound, DsCapacityCompress, true, true},
    {"DS-runs-pext", FAST_LOOP_64_RUNS_BMI2, DsCompress, FormDecompress<CODEC_DS>, OurBound, DsCapacityCompress,
     true, true},
};
constexpr size_t CODEC_COUNT = sizeof CODECS / sizeof CODECS[0];

// ---- Corpus -------------------------------------------------------------

struct Input {
    std::string name;
    std::vector<uint8_t> data;
    bool synthetic;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

bool AddInput(const std::filesystem::path& path, std::vector<Input>& inputs) {
    Input in;
    in.name = path.filename().string();
    in.synthetic = in.name.rfind("synthetic-", 0) == 0;
    if (!ReadFile(path.string(), in.data)) {
        std::fprintf(stderr, "jmbench: cannot read %s\n", path.string().c_str());
        return false;
    }
    if (in.data.empty()) return true;
    if (in.data.size() > 0x7FFFFFFFu) {
        std::fprintf(stderr, "jmbench: %s is too large\n", path.string().c_str());
        return false;
    }
    inputs.push_back(std::move(in));
    return true;
}

// A folder contributes its regular files in name order (not SHA256SUMS).
bool AddPath(const std::string& arg, std::vector<Input>& inputs) {
    const std::filesystem::path path(arg);
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return AddInput(path, inputs);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        if (entry.is_regular_file() && entry.path().filename() != "SHA256SUMS") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        if (!AddInput(f, inputs)) return false;
    }
    return true;
}

// xorshift32, for the built-in quick corpus.
uint32_t NextRandom(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A small corpus made here: text-like words, random bytes, zeros and the
// key-collision pattern of corpus.sh.
void AddQuickCorpus(std::vector<Input>& inputs) {
    static const char* const WORDS[] = {"the ", "codec ", "block ", "stream ", "offset ", "length ", "literal ",
                                        "match ", "of ", "and ", "a ", "bits ", "window ", "END\n", "byte ", "to "};
    uint32_t x = 2463534242u;
    Input text{"quick-text", {}, false};
    while (text.data.size() < 65536) {
        const char* w = WORDS[NextRandom(x) % 16];
        text.data.insert(text.data.end(), w, w + std::strlen(w));
    }
    Input random{"synthetic-random", std::vector<uint8_t>(16384), true};
    for (uint8_t& b : random.data) b = static_cast<uint8_t>(NextRandom(x) >> 24);
    Input zeros{"synthetic-zeros", std::vector<uint8_t>(16384, 0), true};
    Input collide{"synthetic-collide", std::vector<uint8_t>(16384), true};
    for (uint8_t& b : collide.data) b = static_cast<uint8_t>((NextRandom(x) >> 24) & 0x60);
    inputs.push_back(std::move(text));
    inputs.push_back(std::move(random));
    inputs.push_back(std::move(zeros));
    inputs.push_back(std::move(collide));
}

// ---- Measurement --------------------------------------------------------

std::vector<bool> DefaultCodecs() {
    std::vector<bool> enabled(CODEC_COUNT);
    for (size_t c = 0; c < CODEC_COUNT; ++c) enabled[c] = !CODECS[c].onRequest;
    return enabled;
}

struct Options {
    int reps = 5;
    double minSeconds = 0.02;
    bool perFile = true;
    bool codecTable = true;
    bool threadTable = true;
    bool decompressOnly = false;
    uint32_t chunkBlocks = PARALLEL_DEFAULT_CHUNK_BLOCKS;
    std::vector<bool> enabled = DefaultCodecs();
};

// Best and median seconds per call, over the repetitions.
struct Timing {
    double best = 0;
    double median = 0;
};

struct Result {
    uint64_t inBytes = 0;
    uint64_t outBytes = 0;
    Timing compress;
    Timing decompress;
    bool usedFallback = false;
    bool ok = true;
};

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Timing Summarise(std::vector<double> perCall) {
    std::sort(perCall.begin(), perCall.end());
    const size_t n = perCall.size();
    const double median = n % 2 == 1 ? perCall[n / 2] : (perCall[n / 2 - 1] + perCall[n / 2]) / 2;
    return {perCall.front(), median};
}

// How many calls make one repetition last at least minSeconds, given the
// time of one call.
int CallsPerRep(double oneCall, double minSeconds) {
    if (oneCall >= minSeconds) return 1;
    const double calls = std::ceil(minSeconds / std::max(oneCall, 1e-7));
    return static_cast<int>(std::min(calls, 1e6));
}

// One codec on one input while it is measured: the stream of its first
// round trip, how many calls make a repetition, and the times so far.
struct Trial {
    Result r;
    CompressFn compress = nullptr;
    std::vector<uint8_t> reference;
    int compressCalls = 1;
    int decompressCalls = 1;
    std::vector<double> compressTimes, decompressTimes;
};

// A first round trip of `codec` on `input`: fixes and checks the stream
// and the calls per repetition. Returns false (and says so) on a failure.
bool StartTrial(const Codec& codec, const Input& input, const Options& opt, Trial& t) {
    Result& r = t.r;
    const uint8_t* src = input.data.data();
    const size_t n = input.data.size();
    r.inBytes = n;
    const size_t cap = codec.bound(codec.level, n);
    t.reference.resize(cap);
    std::vector<uint8_t> restored(n);

    t.compress = codec.compress;
    double t0 = Now();
    int64_t size = t.compress(codec.level, src, n, t.reference.data(), cap);
    double oneCompress = Now() - t0;
    if (size < 0 && codec.fallback != nullptr) {
        t.compress = codec.fallback;
        r.usedFallback = true;
        t0 = Now();
        size = t.compress(codec.level, src, n, t.reference.data(), cap);
        oneCompress = Now() - t0;
    }
    if (size < 0) {
        std::fprintf(stderr, "jmbench: %s failed to compress %s\n", codec.name, input.name.c_str());
        r.ok = false;
        return false;
    }
    r.outBytes = static_cast<uint64_t>(size);
    t0 = Now();
    int64_t back = codec.decompress(codec.level, t.reference.data(), static_cast<size_t>(size), restored.data(), n);
    const double oneDecompress = Now() - t0;
    if (back != static_cast<int64_t>(n) || std::memcmp(restored.data(), src, n) != 0) {
        std::fprintf(stderr, "jmbench: %s round trip FAILED on %s\n", codec.name, input.name.c_str());
        r.ok = false;
        return false;
    }
    t.reference.resize(static_cast<size_t>(size));
    t.reference.shrink_to_fit();
    t.compressCalls = CallsPerRep(oneCompress, opt.minSeconds);
    t.decompressCalls = CallsPerRep(oneDecompress, opt.minSeconds);
    if (opt.decompressOnly) t.compressTimes.push_back(oneCompress);
    return true;
}

// One repetition of a started trial: compression (unless
// `decompressOnly`: the first call's stream is decoded then) and
// decompression, each repeated its calls, the stream and the restored bytes
// compared afterwards. `packed` holds at least the codec's bound,
// `restored` the input's size; both are scratch shared by the trials of one
// input.
void RunRepetition(const Codec& codec, const Input& input, bool decompressOnly, Trial& t,
                   std::vector<uint8_t>& packed, std::vector<uint8_t>& restored) {
    const uint8_t* src = input.data.data();
    const size_t n = input.data.size();
    const size_t cap = codec.bound(codec.level, n);
    const int64_t size = static_cast<int64_t>(t.r.outBytes);
    bool sizesOk = true;
    if (decompressOnly) {
        std::memcpy(packed.data(), t.reference.data(), static_cast<size_t>(size));
    } else {
        const double t0 = Now();
        for (int i = 0; i < t.compressCalls; ++i) {
            sizesOk &= t.compress(codec.level, src, n, packed.data(), cap) == size;
        }
        t.compressTimes.push_back((Now() - t0) / t.compressCalls);
        if (!sizesOk || std::memcmp(packed.data(), t.reference.data(), static_cast<size_t>(size)) != 0) {
            std::fprintf(stderr, "jmbench: %s gave a different stream for %s\n", codec.name, input.name.c_str());
            t.r.ok = false;
        }
    }
    std::memset(restored.data(), 0, n);
    const double t0 = Now();
    for (int i = 0; i < t.decompressCalls; ++i) {
        sizesOk &= codec.decompress(codec.level, packed.data(), static_cast<size_t>(size), restored.data(), n) ==
                   static_cast<int64_t>(n);
    }
    t.decompressTimes.push_back((Now() - t0) / t.decompressCalls);
    if (!sizesOk || std::memcmp(restored.data(), src, n) != 0) {
        std::fprintf(stderr, "jmbench: %s round trip FAILED on %s\n", codec.name, input.name.c_str());
        t.r.ok = false;
    }
}

// Measures every enabled codec on one input. The repetitions go round the
// codecs (the first repetition of each, then the second of each, ...), so
// that a slow spell of a shared machine falls on all of them alike and the
// best repetitions of two codecs come from the same stretch of time.
std::vector<Result> MeasureAll(const Input& input, const Options& opt) {
    std::vector<Trial> trials(CODEC_COUNT);
    std::vector<bool> running(CODEC_COUNT, false);
    size_t scratch = 0;
    for (size_t c = 0; c < CODEC_COUNT; ++c) {
        if (!opt.enabled[c]) continue;
        running[c] = StartTrial(CODECS[c], input, opt, trials[c]);
        if (running[c]) scratch = std::max(scratch, CODECS[c].bound(CODECS[c].level, input.data.size()));
    }
    std::vector<uint8_t> packed(scratch), restored(input.data.size());
    for (int rep = 0; rep < opt.reps; ++rep) {
        for (size_t c = 0; c < CODEC_COUNT; ++c) {
            if (running[c]) RunRepetition(CODECS[c], input, opt.decompressOnly, trials[c], packed, restored);
        }
    }
    std::vector<Result> results(CODEC_COUNT);
    for (size_t c = 0; c < CODEC_COUNT; ++c) {
        if (!opt.enabled[c]) continue;
        results[c] = trials[c].r;
        if (running[c]) {
            results[c].compress = Summarise(trials[c].compressTimes);
            results[c].decompress = Summarise(trials[c].decompressTimes);
        }
    }
    return results;
}

// ---- Report -------------------------------------------------------------

double MBps(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

void PrintTableHeader() {
    std::printf("| file | codec | ratio | compress MB/s best | median | decompress MB/s best | median |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
}

double Ratio(const Result& r) { return r.outBytes > 0 ? static_cast<double>(r.inBytes) / r.outBytes : 0; }

void PrintRow(const std::string& file, const Codec& codec, const Result& r) {
    std::printf("| %s | %s%s | %.3f | %.1f | %.1f | %.1f | %.1f |\n", file.c_str(), codec.name,
                r.usedFallback ? " *" : "", Ratio(r), MBps(r.inBytes, r.compress.best),
                MBps(r.inBytes, r.compress.median), MBps(r.inBytes, r.decompress.best),
                MBps(r.inBytes, r.decompress.median));
}

// Sums per-file results: bytes, and the best and median seconds per call.
void Accumulate(Result& total, const Result& r) {
    total.inBytes += r.inBytes;
    total.outBytes += r.outBytes;
    total.compress.best += r.compress.best;
    total.compress.median += r.compress.median;
    total.decompress.best += r.decompress.best;
    total.decompress.median += r.decompress.median;
    total.usedFallback |= r.usedFallback;
    total.ok &= r.ok;
}

std::string CpuModel() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return "unknown";
}

int CodecIndex(const std::string& name) {
    for (size_t i = 0; i < CODEC_COUNT; ++i) {
        if (name == CODECS[i].name) return static_cast<int>(i);
    }
    return -1;
}

bool ParseCodecList(const std::string& list, Options& opt) {
    opt.enabled.assign(CODEC_COUNT, false);
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        const int i = CodecIndex(name);
        if (i < 0) {
            std::fprintf(stderr, "jmbench: unknown codec %s\n", name.c_str());
            return false;
        }
        opt.enabled[static_cast<size_t>(i)] = true;
        start = comma + 1;
    }
    return true;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: jmbench [--reps N] [--min-ms M] [--codecs a,b,...] [--no-per-file] [--threads-only | --no-threads]\n"
                 "               [--chunk-kib K] [--decompress-only] <folder or file>...\n"
                 "       jmbench --quick\n"
                 "Make the corpus first: bench/corpus.sh build-bench/corpus\ncodecs:");
    for (const Codec& c : CODECS) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    std::vector<Input> inputs;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--quick") {
            quick = true;
        } else if (arg == "--reps" && i + 1 < argc) {
            opt.reps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--min-ms" && i + 1 < argc) {
            opt.minSeconds = std::max(0.0, std::atof(argv[++i]) / 1000);
        } else if (arg == "--codecs" && i + 1 < argc) {
            if (!ParseCodecList(argv[++i], opt)) return 2;
        } else if (arg == "--per-file") {
            opt.perFile = true;
        } else if (arg == "--no-per-file") {
            opt.perFile = false;
        } else if (arg == "--threads-only") {
            opt.codecTable = false;
        } else if (arg == "--no-threads") {
            opt.threadTable = false;
        } else if (arg == "--decompress-only") {
            opt.decompressOnly = true;
        } else if (arg == "--chunk-kib" && i + 1 < argc) {
            opt.chunkBlocks = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i]) * 2));
        } else if (!arg.empty() && arg[0] == '-') {
            Usage();
            return 2;
        } else if (!AddPath(arg, inputs)) {
            return 2;
        }
    }
    if (quick) {
        AddQuickCorpus(inputs);
        opt.reps = 1;
        opt.minSeconds = 0;
    }
    if (inputs.empty()) {
        Usage();
        return 2;
    }

    for (int level : {1, 6, 12}) gDeflaters[level] = libdeflate_alloc_compressor(level);
    gInflater = libdeflate_alloc_decompressor();
    gZstdC = ZSTD_createCCtx();
    gZstdD = ZSTD_createDCtx();

    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    std::printf("jmbench %s on %s; %d repetitions of at least %.0f ms each%s\n", date, CpuModel().c_str(), opt.reps,
                opt.minSeconds * 1000,
                opt.decompressOnly ? "; decompression only (compression: the first call)" : "");
    std::printf("g++ %s; zlib %s, libdeflate %s, lz4 %s, zstd %s\n", __VERSION__, zlibVersion(),
                LIBDEFLATE_VERSION_STRING, LZ4_versionString(), ZSTD_versionString());
    uint64_t mixBytes = 0;
    for (const Input& in : inputs) {
        if (!in.synthetic) mixBytes += in.data.size();
    }
    std::printf("mix: %llu bytes in", static_cast<unsigned long long>(mixBytes));
    for (const Input& in : inputs) {
        if (!in.synthetic) std::printf(" %s", in.name.c_str());
    }
    std::printf("\n");

    bool ok = true;
    if (opt.threadTable) {
        // The mix as one buffer, for the parallel encoder.
        std::vector<uint8_t> whole;
        for (const Input& in : inputs) {
            if (!in.synthetic) whole.insert(whole.end(), in.data.begin(), in.data.end());
        }
        if (!whole.empty()) ok &= RunThreadScaling(whole.data(), whole.size(), opt.reps, opt.chunkBlocks);
    }
    if (!opt.codecTable) return ok ? 0 : 1;

    // results[file][codec]
    std::vector<std::vector<Result>> results(inputs.size(), std::vector<Result>(CODEC_COUNT));
    for (size_t f = 0; f < inputs.size(); ++f) {
        results[f] = MeasureAll(inputs[f], opt);
        for (size_t c = 0; c < CODEC_COUNT; ++c) ok &= results[f][c].ok;
        std::fprintf(stderr, "%s\n", inputs[f].name.c_str());
    }

    std::vector<Result> mix(CODEC_COUNT);
    for (size_t f = 0; f < inputs.size(); ++f) {
        if (inputs[f].synthetic) continue;
        for (size_t c = 0; c < CODEC_COUNT; ++c) Accumulate(mix[c], results[f][c]);
    }

    std::printf("\n## All results\n\n");
    PrintTableHeader();
    for (size_t c = 0; c < CODEC_COUNT; ++c) {
        if (mixBytes > 0 && opt.enabled[c]) PrintRow("mix", CODECS[c], mix[c]);
    }
    for (size_t f = 0; f < inputs.size(); ++f) {
        if (!opt.perFile && !inputs[f].synthetic) continue;
        for (size_t c = 0; c < CODEC_COUNT; ++c) {
            if (opt.enabled[c]) PrintRow(inputs[f].name, CODECS[c], results[f][c]);
        }
    }
    std::printf("\nratio: uncompressed / compressed bytes. * the greedy encoder returned -1 (stream not shorter\n"
                "than the source): EncodeToCapacity, the same parse without that limit, is timed instead.\n");

    // Ratios on the mix, from the best times.
    const int jm = CodecIndex("JM"), ds = CodecIndex("DS");
    const int jmBest = CodecIndex("JM-best"), dsBest = CodecIndex("DS-best");
    if (mixBytes > 0 && opt.enabled[static_cast<size_t>(jm)]) {
        const Result& j = mix[static_cast<size_t>(jm)];
        std::printf("\n## Ours against each peer on the mix (speeds from the best repetitions)\n\n");
        std::printf("| peer | JmDecode / peer decompress | JmEncode / peer compress | JM size / peer size |\n");
        std::printf("|---|---:|---:|---:|\n");
        for (size_t c = 0; c < CODEC_COUNT; ++c) {
            if (!opt.enabled[c] || CODECS[c].ours) continue;
            const Result& p = mix[c];
            std::printf("| %s | %.3g | %.3g | %.3f |\n", CODECS[c].name, p.decompress.best / j.decompress.best,
                        p.compress.best / j.compress.best, static_cast<double>(j.outBytes) / p.outBytes);
        }
    }
    // Per file, ours beside libdeflate-6 (best speeds).
    const int ld6 = CodecIndex("libdeflate-6");
    if (opt.enabled[static_cast<size_t>(jm)] && opt.enabled[static_cast<size_t>(jmBest)] &&
        opt.enabled[static_cast<size_t>(ld6)]) {
        std::printf("\n## Per file: JM greedy and best parse beside libdeflate-6 (best speeds, MB/s)\n\n");
        std::printf("| file | bytes | JM ratio | JmEncode | JmDecode | JM-best ratio | EncodeBest | libdeflate-6 ratio "
                    "| compress | decompress |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        auto row = [&](const std::string& name, const std::vector<Result>& r) {
            const Result& j = r[static_cast<size_t>(jm)];
            const Result& b = r[static_cast<size_t>(jmBest)];
            const Result& l = r[static_cast<size_t>(ld6)];
            std::printf("| %s | %llu | %.3f%s | %.1f | %.1f | %.3f | %.1f | %.3f | %.1f | %.1f |\n", name.c_str(),
                        static_cast<unsigned long long>(j.inBytes), Ratio(j), j.usedFallback ? " *" : "",
                        MBps(j.inBytes, j.compress.best), MBps(j.inBytes, j.decompress.best), Ratio(b),
                        MBps(b.inBytes, b.compress.best), Ratio(l), MBps(l.inBytes, l.compress.best),
                        MBps(l.inBytes, l.decompress.best));
        };
        if (mixBytes > 0) row("mix", mix);
        for (size_t f = 0; f < inputs.size(); ++f) row(inputs[f].name, results[f]);
    }
    for (const auto& [best, greedy] : {std::pair{jmBest, jm}, std::pair{dsBest, ds}}) {
        const size_t b = static_cast<size_t>(best), g = static_cast<size_t>(greedy);
        if (mixBytes == 0 || !opt.enabled[b] || !opt.enabled[g] || mix[g].outBytes == 0) continue;
        std::printf("\n%s on the mix: %llu bytes against %llu for the greedy parse (%+.2f%%), at %.1f MB/s\n",
                    CODECS[b].name, static_cast<unsigned long long>(mix[b].outBytes),
                    static_cast<unsigned long long>(mix[g].outBytes),
                    100.0 * (static_cast<double>(mix[b].outBytes) - mix[g].outBytes) / mix[g].outBytes,
                    MBps(mix[b].inBytes, mix[b].compress.best));
    }

    for (const char* name : {"JM-resume", "JM-stream"}) {
        const int other = CodecIndex(name);
        if (mixBytes == 0 || !opt.enabled[static_cast<size_t>(jm)] || !opt.enabled[static_cast<size_t>(other)]) continue;
        const Result& j = mix[static_cast<size_t>(jm)];
        const Result& r = mix[static_cast<size_t>(other)];
        std::printf("\n%s on the mix: decodes at %.1f MB/s against JmDecode's %.1f MB/s: %.3fx its time "
                    "(best), %.3fx (median)\n",
                    name, MBps(r.inBytes, r.decompress.best), MBps(j.inBytes, j.decompress.best),
                    r.decompress.best / j.decompress.best, r.decompress.median / j.decompress.median);
    }

    for (int level : {1, 6, 12}) libdeflate_free_compressor(gDeflaters[level]);
    libdeflate_free_decompressor(gInflater);
    ZSTD_freeCCtx(gZstdC);
    ZSTD_freeDCtx(gZstdD);
    if (!ok) {
        std::printf("\nSOME ROUND TRIPS FAILED\n");
        return 1;
    }
    return 0;
}
