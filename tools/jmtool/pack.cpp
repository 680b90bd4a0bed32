// jmtool pack: payload -> container. Builds the header (basic, extended, or
// taken from a file), the block header and the JM stream, in bounded
// memory: the stream is written and checked by decoding as it is made.
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#endif

#include "codec/encode_stream.h"
#include "parallel/parallel_encode.h"
#include "parallel/parallel_stream.h"
#include "extract/container.h"
#include "extract/errors.h"
#include "tools/jmtool/container_input.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"
#include "tools/jmtool/report.h"
#include "tools/jmtool/stream_pipe.h"

namespace jmtool {
namespace {

void PutWord(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Fills `header` (headerLength bytes) from the options: zeros (and the form
// selector in the extended form), or the bytes of --header FILE after its
// checks. Returns 0 or the exit code, having printed the error.
int MakeHeader(const Options& options, uint32_t headerLength, uint8_t* header) {
    std::memset(header, 0, headerLength);
    if (!options.haveHeader) {
        if (options.extended) PutWord(header + FORM_SELECTOR_OFFSET, EXTENDED_HEADER_MAGIC);
        return 0;
    }
    const std::string& name = options.header;
    Buffer file;
    std::string reason;
    InputRules rules;
    rules.most = 1u << 20;
    rules.tooLargeCode = ERR_BAD_HEADER;
    rules.tooLargeText = "bad header (the file is far longer than a header)";
    if (const int32_t code = ReadInput(name, rules, &file, &reason)) return Fail(code, DisplayName(name, false), reason);
    if (file.size != headerLength) {
        std::string detail = "is " + std::to_string(file.size) + " bytes; the " +
                             (options.extended ? "extended" : "basic") + " form's header is " +
                             std::to_string(headerLength) + " bytes";
        if (!options.extended && file.size == EXTENDED_HEADER_LENGTH) detail += " (add --extended for 168)";
        if (options.extended && file.size == BASIC_HEADER_LENGTH) detail += " (leave out --extended for 128)";
        return FailWithCode(ERR_BAD_HEADER, DisplayName(name, false), detail);
    }
    const uint32_t selector = ReadWord(file.data.get() + FORM_SELECTOR_OFFSET);
    if (options.extended && selector != EXTENDED_HEADER_MAGIC) {
        return FailWithCode(ERR_BAD_HEADER, DisplayName(name, false),
                            "extended form: word at byte 118 is " + Hex(selector) + ", not the form selector " +
                                Hex(EXTENDED_HEADER_MAGIC));
    }
    if (!options.extended && selector == EXTENDED_HEADER_MAGIC) {
        return FailWithCode(ERR_BAD_HEADER, DisplayName(name, false),
                            "basic form: word at byte 118 is the extended form's selector " +
                                Hex(EXTENDED_HEADER_MAGIC) + " (add --extended)");
    }
    // The loader's own header checks, on the header with an empty block
    // header behind it.
    uint8_t probe[EXTENDED_HEADER_LENGTH + BLOCK_HEADER_SIZE] = {};
    std::memcpy(probe, file.data.get(), headerLength);
    PutWord(probe + headerLength, BLOCK_MARKER);
    ContainerLayout layout{};
    const int32_t code = ParseContainer(probe, headerLength + BLOCK_HEADER_SIZE, &layout);
    if (code != 0) {
        const std::string detail =
            code == ERR_BAD_HEADER && layout.badWordOffset != 0
                ? "extended form: word at byte " + std::to_string(layout.badWordOffset) + " is not zero"
                : std::string();
        return FailWithCode(code, DisplayName(name, false), detail);
    }
    std::memcpy(header, file.data.get(), headerLength);
    return 0;
}

// Copies the spooled stream in `spool` to the output. False with `reason`.
bool CopySpool(std::FILE* spool, Output* output, std::string* reason) {
    if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0) {
        *reason = "cannot read back the temporary stream";
        return false;
    }
    const std::unique_ptr<uint8_t[], FreeBytes> piece(static_cast<uint8_t*>(std::malloc(1u << 20)));
    if (!piece) {
        *reason = "no room to copy the stream";
        return false;
    }
    for (;;) {
        const size_t got = std::fread(piece.get(), 1, 1u << 20, spool);
        if (got != 0 && !WriteOutput(output, piece.get(), static_cast<uint32_t>(got), reason)) return false;
        if (got < (1u << 20)) break;
    }
    if (std::ferror(spool)) {
        *reason = "cannot read back the temporary stream";
        return false;
    }
    return true;
}

bool WriteToSpool(void* context, const uint8_t* data, size_t size, std::string* reason) {
    if (std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) != size) {
        *reason = "cannot write the temporary stream (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    return true;
}

// An unnamed temporary file for the stream, removed when closed (or when
// the process ends): in the temporary folder on Windows, where tmpfile()
// would try the root of the drive.
std::FILE* OpenSpool() {
#ifdef _WIN32
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return nullptr;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[MAX_PATH + 64];
        std::swprintf(name, sizeof name / sizeof name[0], L"%lsjm%lu-%u.tmp", folder,
                      static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        const int fd = _wopen(name, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            std::FILE* file = _wfdopen(fd, L"w+b");
            if (file == nullptr) _close(fd);
            return file;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

// A sink that refuses to take more than `most` bytes in all.
struct FileLimit {
    Sink sink;
    uint64_t most;
    uint64_t taken = 0;
    bool passed = false;
};

bool WriteWithinLimit(void* context, const uint8_t* data, size_t size, std::string* reason) {
    FileLimit& limit = *static_cast<FileLimit*>(context);
    if (size > limit.most - limit.taken) {
        limit.passed = true;
        *reason = "the container would be too long";
        return false;
    }
    limit.taken += size;
    return limit.sink.write(limit.sink.context, data, size, reason);
}

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

InputRules PayloadRules(uint32_t headerLength) {
    InputRules rules;
    rules.most = MaxPackPayload(headerLength);
    rules.tooLargeCode = ERR_BAD_PARAMETER;
    rules.tooLargeText = "is too large: at most " + std::to_string(rules.most) + " bytes go into a container with a " +
                         std::to_string(headerLength) + "-byte header";
    return rules;
}

// The payload is read in pieces and compressed as it comes, the stream
// written behind the header as it comes and checked by decoding it as it
// comes. The block header's size is known before the payload from a regular
// file; from a pipe it is written when the payload ends: into the output's
// temporary file, or, for an output written directly (standard output, a
// FIFO), the stream goes to an unnamed temporary file first.
int RunPack(const Options& options, const std::string& input, const std::string& outputPath) {
    const uint32_t headerLength = options.extended ? EXTENDED_HEADER_LENGTH : BASIC_HEADER_LENGTH;

    uint8_t header[EXTENDED_HEADER_LENGTH + BLOCK_HEADER_SIZE];
    if (const int code = MakeHeader(options, headerLength, header)) return code;

    Output output;
    std::string reason;
    if (!BeginOutput(outputPath, options.force, &output, &reason)) {
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }
    InputStream payload;
    if (const int32_t code = OpenInputStream(input, PayloadRules(headerLength), &payload, &reason)) {
        AbandonOutput(&output);
        return Fail(code, DisplayName(input, false), reason);
    }
    auto failed = [&](int code, bool onOutput, const std::string& why) {
        AbandonOutput(&output);
        CloseInputStream(&payload);
        return Fail(code, DisplayName(onOutput ? outputPath : input, onOutput), why);
    };

    // Block header: marker, size, checksum, two unused words.
    uint8_t* block = header + headerLength;
    PutWord(block + 0, BLOCK_MARKER);
    PutWord(block + 4, payload.regular ? static_cast<uint32_t>(payload.size) : 0);
    PutWord(block + 8, ImageChecksum(0, nullptr));
    PutWord(block + 12, 0);
    PutWord(block + 16, 0);
    const uint32_t headersLength = headerLength + BLOCK_HEADER_SIZE;

    std::unique_ptr<std::FILE, CloseFile> spool;
    if (!payload.regular && output.direct) {
        spool.reset(OpenSpool());
        if (!spool) return failed(ERR_FILE_ACCESS, true, "cannot make a temporary file for the stream");
    } else if (!WriteOutput(&output, header, headersLength, &reason)) {
        return failed(ERR_FILE_ACCESS, true, reason);
    }

    const InputRules rules = PayloadRules(headerLength);
    EncodeJob job;
    job.variant = CODEC_JM;
    job.best = options.best;
    job.threads = options.threads;
    job.most = rules.most;
    job.tooLargeCode = rules.tooLargeCode;
    job.tooLargeText = rules.tooLargeText;
    // The container file may not reach MAX_CONTAINER_FILE + 1 bytes.
    FileLimit limit{spool ? Sink{WriteToSpool, spool.get()} : OutputSink(&output),
                    MAX_CONTAINER_FILE - headersLength};
    Sink sink{WriteWithinLimit, &limit};
    // What the encoder may hold of the source ahead of its stream: a chunk
    // and its window in each of its slots, or the one-thread encoder's
    // 1 MiB chunk, and the piece being read.
    uint64_t workers = ParallelThreadCount(options.threads);
    if (workers > PARALLEL_MAX_THREADS) workers = PARALLEL_MAX_THREADS;
    constexpr uint64_t SLOT_SOURCE =
        STREAM_WINDOW_BYTES + PARALLEL_STREAM_CHUNK_BLOCKS * BLOCK_SIZE + STREAM_AHEAD_BYTES;
    const uint64_t hold =
        workers <= 1 ? 4ull << 20 : workers * PARALLEL_STREAM_SLOTS_PER_WORKER * SLOT_SOURCE + (3ull << 20);
    std::unique_ptr<StreamVerifier, void (*)(StreamVerifier*)> verifier(nullptr, EndVerifier);
    TeeSink tee{};
    if (!options.noVerify) {
        verifier.reset(StartVerifier(CODEC_JM, hold));
        if (!verifier) {
            AbandonOutput(&output);
            CloseInputStream(&payload);
            return FailWithCode(ERR_NO_MEMORY, DisplayName(input, false), "no room to verify the container");
        }
        job.sourceTap = VerifierSourceSink(verifier.get());
        tee = TeeSink{sink, VerifierStreamSink(verifier.get())};
        sink = TeeSinkOf(&tee);
    }

    Progress progress;
    StartProgress(&progress, "packing " + DisplayName(input, false), payload.regular ? payload.size : 0,
                  payload.regular ? payload.size : 0, options.quiet);
    uint64_t n = 0;
    uint64_t written = 0;
    PipeError error;
    const int32_t code = EncodeInputStream(&payload, job, sink, &progress, &n, &written, &error);
    FinishProgress(&progress);
    if (code != 0) {
        if (limit.passed) {
            return failed(ERR_BAD_PARAMETER, false,
                          "does not compress enough to fit a container: the file would pass " +
                              std::to_string(MAX_CONTAINER_FILE) + " bytes, more than the library reads");
        }
        if (code == ERR_FILE_ACCESS || code == rules.tooLargeCode) return failed(code, error.onOutput, error.reason);
        AbandonOutput(&output);
        CloseInputStream(&payload);
        return FailWithCode(code, DisplayName(input, false), error.reason);
    }
    CloseInputStream(&payload);
    if (payload.regular && n != payload.size) {
        return failed(ERR_FILE_ACCESS, false, "changed size while it was read");
    }

    if (verifier) {
        std::string detail;
        const int32_t checked = FinishVerifier(verifier.get(), n, &detail);
        if (checked != 0) {
            return failed(checked, true,
                          "verification failed: " + CodeText(checked, detail) +
                              (output.direct && !spool ? "; the output is incomplete" : "; nothing written"));
        }
    }

    // The size of a payload read from a pipe, now that it is known.
    PutWord(block + 4, static_cast<uint32_t>(n));
    if (spool) {
        if (!WriteOutput(&output, header, headersLength, &reason) || !CopySpool(spool.get(), &output, &reason)) {
            return failed(ERR_FILE_ACCESS, true, reason);
        }
    } else if (!payload.regular && !PatchOutput(&output, headerLength + 4, block + 4, 4, &reason)) {
        return failed(ERR_FILE_ACCESS, true, reason);
    }
    if (!CommitOutput(&output, &reason)) {
        AbandonOutput(&output);
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }
    if (options.verbose) {
        Note(DisplayName(input, false) + " -> " + DisplayName(outputPath, true) + ": " + std::to_string(n) +
             " bytes packed into " + std::to_string(headersLength + written) + " (" +
             (options.extended ? "extended" : "basic") + " form, stream " + std::to_string(written) + " bytes" +
             (options.noVerify ? ")" : ", verified)"));
    }
    return 0;
}

}  // namespace jmtool
