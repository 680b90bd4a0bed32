// Streaming compression and decompression for jmtool: read a piece, give
// it to the encoder or decoder, write what comes out, until the input ends.
#include "tools/jmtool/stream_pipe.h"

#include <cstring>
#include <memory>

#include "codec/decode_resume.h"
#include "extract/errors.h"
#include "parallel/parallel_stream.h"

namespace jmtool {
namespace {

// Bytes read from the input at a time, and room for the stream or the
// decoded bytes given to the sink at a time.
constexpr uint32_t READ_PIECE = 1u << 20;
constexpr uint32_t WRITE_PIECE = 1u << 20;

bool WriteToOutput(void* context, const uint8_t* data, size_t size, std::string* reason) {
    return WriteOutput(static_cast<Output*>(context), data, static_cast<uint32_t>(size), reason);
}

struct FreeEncoder {
    void operator()(ParallelStreamEncoder* e) const { FreeParallelStreamEncoder(e); }
};

int32_t Failed(PipeError* error, int32_t code, bool onOutput, const std::string& reason) {
    error->code = code;
    error->onOutput = onOutput;
    error->reason = reason;
    return code;
}

const char* const CORRUPT = "the stream is corrupt or cut short";

// Why a stream starting with `head` (its first `n` bytes, n <= 4 when the
// whole stream is that short) did not decode.
std::string WhyNotDecoded(CodecVariant variant, const uint8_t* head, uint64_t n, uint64_t expected) {
    const char* own = variant == CODEC_DS ? "DS" : "JM";
    const char* other = variant == CODEC_DS ? "JM" : "DS";
    if (n <= STREAM_HEADER_SIZE) return "only " + std::to_string(n) + " bytes; a stream has at least 5";
    if (head[0] != static_cast<uint8_t>(own[0]) || head[1] != static_cast<uint8_t>(own[1])) {
        if (head[0] == static_cast<uint8_t>(other[0]) && head[1] == static_cast<uint8_t>(other[1])) {
            return std::string("this is a ") + other + " stream; " + (variant == CODEC_DS ? "leave out --ds" : "add --ds");
        }
        return std::string("does not start with \"") + own + "\"";
    }
    if (expected != UINT64_MAX) return "the stream is corrupt, or ends before " + std::to_string(expected) + " bytes";
    return std::string(CORRUPT) +
           ": no end marker followed only by the zero fill of its last byte (give the size with --size to stop at "
           "a marker)";
}

}  // namespace

Sink OutputSink(Output* output) { return Sink{WriteToOutput, output}; }

int32_t EncodeInputStream(InputStream* input, const EncodeJob& job, Sink sink, Progress* progress,
                          uint64_t* consumed, uint64_t* produced, PipeError* error) {
    *consumed = 0;
    *produced = 0;
    const std::unique_ptr<ParallelStreamEncoder, FreeEncoder> encoder(
        CreateParallelStreamEncoder(job.variant, job.best, job.threads, 0));
    std::unique_ptr<uint8_t[]> source(new (std::nothrow) uint8_t[READ_PIECE]);
    std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[WRITE_PIECE]);
    if (!encoder || !source || !stream) {
        return Failed(error, ERR_NO_MEMORY, false, "no room for the encoder's tables");
    }
    bool end = false;
    while (!end) {
        const int64_t got = ReadInputStream(input, source.get(), READ_PIECE, &error->reason);
        if (got < 0) return Failed(error, ERR_FILE_ACCESS, false, error->reason);
        end = got < READ_PIECE;
        *consumed += static_cast<uint64_t>(got);
        if (*consumed > job.most) return Failed(error, job.tooLargeCode, false, job.tooLargeText);
        size_t taken = 0;
        for (;;) {
            size_t written = 0;
            const int64_t waiting = ParallelStreamEncode(encoder.get(), source.get(), static_cast<size_t>(got), &taken,
                                                         stream.get(), WRITE_PIECE, &written, end);
            if (waiting < 0) return Failed(error, ERR_NO_MEMORY, false, "no room for the encoder's tables");
            if (written != 0 && !sink.write(sink.context, stream.get(), written, &error->reason)) {
                return Failed(error, ERR_FILE_ACCESS, true, error->reason);
            }
            *produced += written;
            if (waiting == 0 && taken == static_cast<size_t>(got)) break;
        }
        UpdateProgress(progress, *consumed);
    }
    return 0;
}

int32_t DecodeInputStream(InputStream* input, const uint8_t* prefix, size_t prefixLength, const DecodeJob& job,
                          Sink sink, Progress* progress, uint64_t* produced, uint64_t* inputRead, PipeError* error) {
    *produced = 0;
    *inputRead = prefixLength;
    const size_t capacity = MAX_MATCH_OFFSET + WRITE_PIECE;
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[READ_PIECE]);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[capacity]);
    if (!in || !out) return Failed(error, ERR_NO_MEMORY, false, "no room for the decoder's buffers");
    // The stream's first bytes, for the message when it does not decode.
    uint8_t head[STREAM_HEADER_SIZE + 1] = {};
    size_t headSeen = 0;
    auto keepHead = [&](const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n && headSeen < sizeof head; ++i) head[headSeen++] = bytes[i];
    };
    size_t length = prefixLength < READ_PIECE ? prefixLength : READ_PIECE;
    std::memcpy(in.get(), prefix, length);
    keepHead(prefix, length);
    size_t start = 0;
    bool final = false;
    ResumableDecoder d;
    StartResumableDecoder(d, job.variant, job.expected == UINT64_MAX ? RESUME_NO_EXPECTED_SIZE : job.expected);
    size_t filled = 0;
    size_t written = 0;
    bool needInput = length == 0;
    for (;;) {
        if (needInput && !final) {
            // Keep the bytes not consumed, then read behind them.
            std::memmove(in.get(), in.get() + start, length - start);
            length -= start;
            start = 0;
            const int64_t got = ReadInputStream(input, in.get() + length, static_cast<uint32_t>(READ_PIECE - length),
                                                &error->reason);
            if (got < 0) return Failed(error, ERR_FILE_ACCESS, false, error->reason);
            final = static_cast<uint64_t>(got) < READ_PIECE - length;
            keepHead(in.get() + length, static_cast<size_t>(got));
            length += static_cast<size_t>(got);
            *inputRead += static_cast<uint64_t>(got);
            UpdateProgress(progress, *inputRead);
        }
        size_t used = 0;
        const ResumeResult r =
            ResumeDecode(d, in.get() + start, length - start, final, used, out.get(), capacity, filled);
        start += used;
        if (filled > written && sink.write != nullptr &&
            !sink.write(sink.context, out.get() + written, filled - written, &error->reason)) {
            return Failed(error, ERR_FILE_ACCESS, true, error->reason);
        }
        written = filled;
        if (r == RESUME_ERROR) {
            return Failed(error, ERR_DECODE, false, WhyNotDecoded(job.variant, head, headSeen, job.expected));
        }
        if (r == RESUME_DONE) break;
        if (r == RESUME_OUTPUT_FULL) {
            filled = ResumeKeepWindow(out.get(), filled);
            written = filled;
        }
        needInput = r == RESUME_NEEDS_INPUT;
    }
    *produced = d.produced;
    if (job.expected != UINT64_MAX && d.produced != job.expected) {
        return Failed(error, ERR_SIZE_MISMATCH, false,
                      "the stream's first end marker at or past " + std::to_string(job.expected) + " bytes comes after " +
                          std::to_string(d.produced));
    }
    return 0;
}

bool SkipInputStream(InputStream* input, uint64_t* count, std::string* reason) {
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[1u << 16]);
    if (!piece) {
        *reason = "no room to read it";
        return false;
    }
    for (;;) {
        const int64_t got = ReadInputStream(input, piece.get(), 1u << 16, reason);
        if (got < 0) return false;
        if (got == 0) return true;
        *count += static_cast<uint64_t>(got);
    }
}

}  // namespace jmtool
