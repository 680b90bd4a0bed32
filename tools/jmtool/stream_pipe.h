// jmtool's work in bounded memory: an input read in pieces through the
// streaming encoder (on its worker threads, while this thread reads and
// writes) or through the resumable decoder, the result given in pieces to
// a sink. Memory does not grow with the input: about 2 MiB of buffers here,
// besides the encoder's chunks (codec/encode_stream.h,
// parallel/parallel_stream.h).
#ifndef JMEXTRACT_TOOLS_JMTOOL_STREAM_PIPE_H
#define JMEXTRACT_TOOLS_JMTOOL_STREAM_PIPE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/decode.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"

namespace jmtool {

// Where the bytes go: false, with `reason` set, when they cannot be taken.
struct Sink {
    bool (*write)(void* context, const uint8_t* data, size_t size, std::string* reason);
    void* context;
};

// A sink over an Output (WriteOutput).
Sink OutputSink(Output* output);

// What went wrong: the exit code, whether the output (not the input) was
// at fault, and the reason.
struct PipeError {
    int32_t code = 0;
    bool onOutput = false;
    std::string reason;
};

struct EncodeJob {
    CodecVariant variant = CODEC_JM;
    bool best = false;
    uint32_t threads = 0;   // 0: one per core; 1: this thread alone
    uint64_t most = 0;      // the longest input taken
    int32_t tooLargeCode = 0;
    std::string tooLargeText;
    Sink sourceTap{nullptr, nullptr};  // sees every source piece read, if set
};

// Reads `input` to its end through the encoder and gives the whole stream
// to `sink`. Sets the source bytes read and the stream bytes given. Returns
// 0 or the code (ERR_NO_MEMORY for the encoder's buffers, ERR_FILE_ACCESS
// for a read or a write, the job's code for an input past `most`).
int32_t EncodeInputStream(InputStream* input, const EncodeJob& job, Sink sink, Progress* progress,
                          uint64_t* consumed, uint64_t* produced, PipeError* error);

struct DecodeJob {
    CodecVariant variant = CODEC_JM;
    // The size to stop at (the first END_MARKER at or past it), or
    // UINT64_MAX: the stream's own end (its last END_MARKER, after which
    // only the zero fill of its last byte may follow).
    uint64_t expected = UINT64_MAX;
};

// Decodes the stream that starts with `prefix[0 .. prefixLength)` and goes
// on with the rest of `input`, giving the decoded bytes to `sink` (none
// with a null write function). Sets the bytes decoded and the input bytes
// read (prefix included; with an expected size the input is read only as
// far as the decoder needs). Returns 0, ERR_DECODE (corrupt, cut short, or
// the wrong header, `reason` says which), ERR_SIZE_MISMATCH (with an
// expected size: the stream stops at a marker past it), or ERR_FILE_ACCESS
// for a read or a write.
int32_t DecodeInputStream(InputStream* input, const uint8_t* prefix, size_t prefixLength, const DecodeJob& job,
                          Sink sink, Progress* progress, uint64_t* produced, uint64_t* inputRead, PipeError* error);

// Checks a stream given in pieces against its source given in pieces: the
// stream is decoded as it comes and every byte compared with the source
// bytes held since they were read (at most `holdBytes` of them).
struct StreamVerifier;

// Null when out of memory.
StreamVerifier* StartVerifier(CodecVariant variant, uint64_t holdBytes);
void EndVerifier(StreamVerifier* verifier);
// Sinks for EncodeJob::sourceTap and for the stream.
Sink VerifierSourceSink(StreamVerifier* verifier);
Sink VerifierStreamSink(StreamVerifier* verifier);
// After the last piece: 0 when the stream decoded, to its end, to exactly
// the `sourceLength` bytes of the source; else the code (ERR_DECODE,
// ERR_SIZE_MISMATCH) with `detail` set.
int32_t FinishVerifier(StreamVerifier* verifier, uint64_t sourceLength, std::string* detail);

// A sink that gives every piece to `first`, then to `second`.
struct TeeSink {
    Sink first;
    Sink second;
};
Sink TeeSinkOf(TeeSink* tee);

// Reads the rest of `input` and adds its length to *count. False with
// `reason` set on a read error.
bool SkipInputStream(InputStream* input, uint64_t* count, std::string* reason);

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_STREAM_PIPE_H
