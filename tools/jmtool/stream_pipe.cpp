// Streaming compression and decompression for jmtool: read a piece, give
// it to the encoder or decoder, write what comes out, until the input ends.
#include "tools/jmtool/stream_pipe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codec/decode_resume.h"
#include "extract/errors.h"
#include "parallel/parallel_stream.h"
#include "platform/threads.h"

namespace jmtool {
namespace {

// Bytes read from the input at a time, and room for the stream or the
// decoded bytes given to the sink at a time.
constexpr uint32_t READ_PIECE = 1u << 20;
constexpr uint32_t WRITE_PIECE = 1u << 20;

bool WriteToOutput(void* context, const uint8_t* data, size_t size, std::string* reason) {
    return WriteOutput(static_cast<Output*>(context), data, static_cast<uint32_t>(size), reason);
}

// Plain byte buffers from malloc, as jmtool's other buffers (files.h).
using Bytes = std::unique_ptr<uint8_t[], FreeBytes>;
Bytes NewBytes(size_t size) { return Bytes(static_cast<uint8_t*>(std::malloc(size))); }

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
    const Bytes source = NewBytes(READ_PIECE);
    const Bytes stream = NewBytes(WRITE_PIECE);
    if (!encoder || !source || !stream) {
        return Failed(error, ERR_NO_MEMORY, false, "no room for the encoder's tables");
    }
    if (input->regular) ParallelStreamExpect(encoder.get(), input->size);
    bool end = false;
    while (!end) {
        // Straight into the encoder's chunk when it has room, else into
        // our own piece.
        uint8_t* piece = nullptr;
        const size_t room = ParallelStreamSourceRoom(encoder.get(), &piece);
        const uint32_t want = room != 0 ? static_cast<uint32_t>(std::min<size_t>(room, READ_PIECE)) : READ_PIECE;
        if (room == 0) piece = source.get();
        const int64_t got = ReadInputStream(input, piece, want, &error->reason);
        if (got < 0) return Failed(error, ERR_FILE_ACCESS, false, error->reason);
        end = got < want;
        *consumed += static_cast<uint64_t>(got);
        if (*consumed > job.most) return Failed(error, job.tooLargeCode, false, job.tooLargeText);
        if (job.sourceTap.write != nullptr && got != 0 &&
            !job.sourceTap.write(job.sourceTap.context, piece, static_cast<size_t>(got), &error->reason)) {
            return Failed(error, ERR_DECODE, true, error->reason);
        }
        size_t taken = 0;
        for (;;) {
            size_t written = 0;
            const int64_t waiting = ParallelStreamEncode(encoder.get(), piece, static_cast<size_t>(got), &taken,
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
    const Bytes in = NewBytes(READ_PIECE);
    const Bytes out = NewBytes(capacity);
    if (!in || !out) return Failed(error, ERR_NO_MEMORY, false, "no room for the decoder's buffers");
    // The stream's first bytes, for the message when it does not decode.
    uint8_t head[STREAM_HEADER_SIZE + 1] = {};
    size_t headSeen = 0;
    auto keepHead = [&](const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n && headSeen < sizeof head; ++i) head[headSeen++] = bytes[i];
    };
    size_t length = prefixLength < READ_PIECE ? prefixLength : READ_PIECE;
    if (length != 0) std::memcpy(in.get(), prefix, length);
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

// ---- Verification -------------------------------------------------------
//
// On a thread of its own when one can be started (else inline, on the
// caller's): the caller queues the stream's bytes and holds the source's,
// the thread decodes and compares. Both rings have room for what the
// encoder may hold ahead of its stream, so neither side waits on the other
// for long: the caller waits only while the thread has work to do.

struct StreamVerifier {
    ResumableDecoder decoder;
    // Source bytes not yet matched: a ring (under `monitor` when threaded).
    std::unique_ptr<uint8_t[], FreeBytes> held;
    size_t holdCapacity = 0;
    size_t holdStart = 0;
    size_t holdCount = 0;
    // Stream bytes queued for the thread: a ring.
    std::unique_ptr<uint8_t[], FreeBytes> queue;
    size_t queueStart = 0;
    size_t queueCount = 0;
    // The decoder's window of stream bytes, then the decoded bytes: the
    // thread's own.
    std::unique_ptr<uint8_t[], FreeBytes> in;
    size_t inLength = 0;
    std::unique_ptr<uint8_t[], FreeBytes> out;
    size_t filled = 0;
    bool failed = false;
    bool differs = false;
    // The thread, and the caller's word to it.
    PlatformMonitor* monitor = nullptr;
    PlatformThread thread{};
    bool threaded = false;
    bool closing = false;   // no more stream bytes come
    bool abandon = false;   // stop at once
    bool finished = false;  // the thread is done
};

namespace {

constexpr size_t VERIFY_PIECE = 1u << 16;
constexpr size_t VERIFY_QUEUE = 4u << 20;
constexpr size_t VERIFY_OUT = MAX_MATCH_OFFSET + (1u << 18);

void Lock(StreamVerifier& v) {
    if (v.threaded) PlatformEnter(v.monitor);
}
void Unlock(StreamVerifier& v) {
    if (v.threaded) {
        PlatformWakeAll(v.monitor);
        PlatformLeave(v.monitor);
    }
}

bool HoldSource(void* context, const uint8_t* data, size_t size, std::string* reason) {
    StreamVerifier& v = *static_cast<StreamVerifier*>(context);
    while (size > 0) {
        Lock(v);
        while (v.threaded && !v.failed && v.holdCount == v.holdCapacity) PlatformWait(v.monitor);
        if (v.failed) {  // nothing more is compared
            Unlock(v);
            return true;
        }
        const size_t at = (v.holdStart + v.holdCount) % v.holdCapacity;
        const size_t room = std::min(v.holdCapacity - v.holdCount, v.holdCapacity - at);
        Unlock(v);
        if (room == 0) {
            *reason = "verification fell behind the encoder";
            return false;
        }
        // The thread reads only bytes already counted: this piece is ours.
        const size_t n = std::min(size, room);
        std::memcpy(v.held.get() + at, data, n);
        Lock(v);
        v.holdCount += n;
        Unlock(v);
        data += n;
        size -= n;
    }
    return true;
}

// Compares decoded bytes with the held source and drops them from it.
void MatchDecoded(StreamVerifier& v, const uint8_t* data, size_t size) {
    Lock(v);
    const size_t start = v.holdStart;
    const size_t count = v.holdCount;
    Unlock(v);
    if (size > count) {
        v.differs = true;
        return;
    }
    size_t at = start;
    for (size_t i = 0; i < size;) {
        const size_t n = std::min(size - i, v.holdCapacity - at);
        if (std::memcmp(v.held.get() + at, data + i, n) != 0) v.differs = true;
        at = (at + n) % v.holdCapacity;
        i += n;
    }
    Lock(v);
    v.holdStart = at;
    v.holdCount -= size;
    Unlock(v);
}

// Decodes what the window holds (the last call with `final`).
void DecodeHeld(StreamVerifier& v, bool final) {
    for (;;) {
        size_t used = 0;
        const size_t before = v.filled;
        const ResumeResult r = ResumeDecode(v.decoder, v.in.get(), v.inLength, final, used, v.out.get(), VERIFY_OUT,
                                            v.filled);
        MatchDecoded(v, v.out.get() + before, v.filled - before);
        std::memmove(v.in.get(), v.in.get() + used, v.inLength - used);
        v.inLength -= used;
        if (r == RESUME_ERROR || (r != RESUME_OUTPUT_FULL && v.inLength > RESUME_MAX_TAIL)) {
            v.inLength = 0;
            Lock(v);
            v.failed = true;
            Unlock(v);
            return;
        }
        if (r != RESUME_OUTPUT_FULL) return;
        v.filled = ResumeKeepWindow(v.out.get(), v.filled);
    }
}

bool TakeStream(void* context, const uint8_t* data, size_t size, std::string* /*reason*/) {
    StreamVerifier& v = *static_cast<StreamVerifier*>(context);
    if (!v.threaded) {
        while (size > 0 && !v.failed) {
            const size_t n = std::min(size, VERIFY_PIECE);
            std::memcpy(v.in.get() + v.inLength, data, n);
            v.inLength += n;
            data += n;
            size -= n;
            DecodeHeld(v, false);
        }
        return true;
    }
    PlatformEnter(v.monitor);
    while (size > 0) {
        while (!v.failed && v.queueCount == VERIFY_QUEUE) PlatformWait(v.monitor);
        if (v.failed) break;
        const size_t at = (v.queueStart + v.queueCount) % VERIFY_QUEUE;
        const size_t n = std::min({size, VERIFY_QUEUE - v.queueCount, VERIFY_QUEUE - at});
        std::memcpy(v.queue.get() + at, data, n);
        v.queueCount += n;
        data += n;
        size -= n;
        PlatformWakeAll(v.monitor);
    }
    PlatformLeave(v.monitor);
    return true;
}

void VerifierThread(void* argument) {
    StreamVerifier& v = *static_cast<StreamVerifier*>(argument);
    for (;;) {
        PlatformEnter(v.monitor);
        while (!v.abandon && v.queueCount == 0 && !v.closing) PlatformWait(v.monitor);
        if (v.abandon || (v.queueCount == 0 && v.closing)) {
            const bool last = !v.abandon && !v.failed;
            PlatformLeave(v.monitor);
            if (last) DecodeHeld(v, true);
            PlatformEnter(v.monitor);
            v.finished = true;
            PlatformWakeAll(v.monitor);
            PlatformLeave(v.monitor);
            return;
        }
        const size_t n = std::min({v.queueCount, VERIFY_PIECE, VERIFY_QUEUE - v.queueStart});
        std::memcpy(v.in.get() + v.inLength, v.queue.get() + v.queueStart, n);
        v.queueStart = (v.queueStart + n) % VERIFY_QUEUE;
        v.queueCount -= n;
        const bool failed = v.failed;
        if (failed) {  // drop what comes, so that the caller never waits
            v.holdStart = (v.holdStart + v.holdCount) % v.holdCapacity;
            v.holdCount = 0;
        }
        PlatformWakeAll(v.monitor);
        PlatformLeave(v.monitor);
        v.inLength += n;
        if (failed) {
            v.inLength = 0;
        } else {
            DecodeHeld(v, false);
        }
    }
}

bool WriteBoth(void* context, const uint8_t* data, size_t size, std::string* reason) {
    const TeeSink& tee = *static_cast<TeeSink*>(context);
    return tee.first.write(tee.first.context, data, size, reason) &&
           tee.second.write(tee.second.context, data, size, reason);
}

}  // namespace

StreamVerifier* StartVerifier(CodecVariant variant, uint64_t holdBytes) {
    void* place = std::malloc(sizeof(StreamVerifier));
    if (place == nullptr) return nullptr;
    std::unique_ptr<StreamVerifier, void (*)(StreamVerifier*)> v(new (place) StreamVerifier, EndVerifier);
    // The thread's queue may hold stream bytes of any number of source
    // bytes (zeros compress 50 to 1): the held ring needs no more for it, as
    // the caller only waits for room there while the thread decodes.
    v->holdCapacity = static_cast<size_t>(holdBytes);
    v->held = NewBytes(v->holdCapacity);
    // A paused decoder leaves at most RESUME_MAX_TAIL bytes behind.
    v->in = NewBytes(VERIFY_PIECE + RESUME_MAX_TAIL + 8);
    v->out = NewBytes(VERIFY_OUT);
    if (!v->held || !v->in || !v->out) return nullptr;
    StartResumableDecoder(v->decoder, variant, RESUME_NO_EXPECTED_SIZE);
    v->queue = NewBytes(VERIFY_QUEUE);
    v->monitor = v->queue ? PlatformCreateMonitor() : nullptr;
    if (v->monitor != nullptr) {
        v->threaded = true;
        if (!PlatformStartThread(v->thread, VerifierThread, v.get())) {
            v->threaded = false;
            PlatformDestroyMonitor(v->monitor);
            v->monitor = nullptr;
        }
    }
    return v.release();
}

// Waits for the thread: once it has decoded everything (`abandon` false),
// or at once.
void StopThread(StreamVerifier& v, bool abandon) {
    if (!v.threaded) return;
    PlatformEnter(v.monitor);
    v.closing = true;
    v.abandon = v.abandon || abandon;
    PlatformWakeAll(v.monitor);
    while (!v.finished) PlatformWait(v.monitor);
    PlatformLeave(v.monitor);
    PlatformJoinThread(v.thread);
    PlatformDestroyMonitor(v.monitor);
    v.monitor = nullptr;
    v.threaded = false;
}

void EndVerifier(StreamVerifier* verifier) {
    if (verifier == nullptr) return;
    StopThread(*verifier, true);
    verifier->~StreamVerifier();
    std::free(verifier);
}

Sink VerifierSourceSink(StreamVerifier* verifier) { return Sink{HoldSource, verifier}; }
Sink VerifierStreamSink(StreamVerifier* verifier) { return Sink{TakeStream, verifier}; }

int32_t FinishVerifier(StreamVerifier* verifier, uint64_t sourceLength, std::string* detail) {
    StreamVerifier& v = *verifier;
    if (v.threaded) {
        StopThread(v, false);
    } else if (!v.failed) {
        DecodeHeld(v, true);
    }
    if (v.failed) {
        *detail = "the stream does not decode";
        return ERR_DECODE;
    }
    if (v.decoder.produced != sourceLength) {
        *detail = "the stream decodes to " + std::to_string(v.decoder.produced) + " bytes";
        return ERR_SIZE_MISMATCH;
    }
    if (v.differs || v.holdCount != 0) {
        *detail = "the restored payload differs from the input";
        return ERR_DECODE;
    }
    return 0;
}

Sink TeeSinkOf(TeeSink* tee) { return Sink{WriteBoth, tee}; }

bool SkipInputStream(InputStream* input, uint64_t* count, std::string* reason) {
    const Bytes piece = NewBytes(1u << 16);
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
