// jmtool compress / decompress: raw JM and DS streams, with no container,
// read and written in pieces (memory does not grow with the input).
#include <cstdint>
#include <string>

#include "extract/errors.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"
#include "tools/jmtool/report.h"
#include "tools/jmtool/stream_pipe.h"

namespace jmtool {
namespace {

// Opens the output (none for --test; a terminal only for decompressed
// data, or with -f), then the input. Returns 0 or the exit code.
int Open(const Options& options, const std::string& in, const std::string& out, const InputRules& rules,
         Output* output, InputStream* input) {
    std::string reason;
    if (!out.empty() && !BeginOutput(out, options.force, output, &reason, rules.compressed)) {
        return Fail(ERR_FILE_ACCESS, DisplayName(out, true), reason);
    }
    if (const int32_t code = OpenInputStream(in, rules, input, &reason)) {
        AbandonOutput(output);
        return Fail(code, DisplayName(in, false), reason);
    }
    return 0;
}

// Reports a failed pipe: the output is abandoned, the message names the
// side at fault.
int PipeFailed(Output* output, InputStream* input, const std::string& in, const std::string& out,
               const PipeError& error) {
    AbandonOutput(output);
    CloseInputStream(input);
    if (error.code == ERR_FILE_ACCESS || error.code == ERR_BAD_PARAMETER) {
        return Fail(error.code, DisplayName(error.onOutput ? out : in, error.onOutput), error.reason);
    }
    return FailWithCode(error.code, DisplayName(in, false), error.reason);
}

int Commit(Output* output, const std::string& out) {
    std::string reason;
    if (!CommitOutput(output, &reason)) {
        AbandonOutput(output);
        return Fail(ERR_FILE_ACCESS, DisplayName(out, true), reason);
    }
    return 0;
}

const char* VariantName(const Options& options) { return options.ds ? "DS" : "JM"; }

}  // namespace

// Read in pieces, compressed on the encoder's threads while this one reads
// and writes; a raw stream has no length limit.
int RunCompress(const Options& options, const std::string& in, const std::string& out) {
    InputRules rules;
    rules.most = UINT64_MAX;
    Output output;
    InputStream input;
    if (const int code = Open(options, in, out, rules, &output, &input)) return code;

    EncodeJob job;
    job.variant = options.ds ? CODEC_DS : CODEC_JM;
    job.best = options.best;
    job.threads = options.threads;
    job.most = UINT64_MAX;
    Progress progress;
    StartProgress(&progress, "compressing " + DisplayName(in, false), input.regular ? input.size : 0,
                  input.regular ? input.size : 0, options.quiet);
    uint64_t consumed = 0;
    uint64_t produced = 0;
    PipeError error;
    const int32_t code = EncodeInputStream(&input, job, OutputSink(&output), &progress, &consumed, &produced, &error);
    FinishProgress(&progress);
    if (code != 0) return PipeFailed(&output, &input, in, out, error);
    CloseInputStream(&input);
    if (const int failed = Commit(&output, out)) return failed;
    if (options.verbose) {
        Note(DisplayName(in, false) + " -> " + DisplayName(out, true) + ": " + std::to_string(consumed) +
             " bytes into a " + VariantName(options) + " stream of " + std::to_string(produced));
    }
    return 0;
}

// Decoded in pieces and written as it goes; with --size the stream stops at
// the first end marker at or past it, else at its own end.
int RunDecompress(const Options& options, const std::string& in, const std::string& out) {
    InputRules rules;
    rules.most = UINT64_MAX;
    rules.compressed = true;
    rules.force = options.force;
    Output output;
    InputStream input;
    if (const int code = Open(options, in, out, rules, &output, &input)) return code;

    DecodeJob job;
    job.variant = options.ds ? CODEC_DS : CODEC_JM;
    job.expected = options.haveSize ? options.size : UINT64_MAX;
    Progress progress;
    StartProgress(&progress, "decompressing " + DisplayName(in, false), input.regular ? input.size : 0,
                  input.regular ? input.size : 0, options.quiet);
    uint64_t produced = 0;
    uint64_t read = 0;
    PipeError error;
    const Sink sink = out.empty() ? Sink{nullptr, nullptr} : OutputSink(&output);
    const int32_t code = DecodeInputStream(&input, nullptr, 0, job, sink, &progress, &produced, &read, &error);
    FinishProgress(&progress);
    if (code != 0) return PipeFailed(&output, &input, in, out, error);
    CloseInputStream(&input);
    if (out.empty()) {
        if (options.verbose) Note(DisplayName(in, false) + ": ok (" + std::to_string(produced) + " bytes)");
        return 0;
    }
    if (const int failed = Commit(&output, out)) return failed;
    if (options.verbose) {
        Note(DisplayName(in, false) + " -> " + DisplayName(out, true) + ": " + VariantName(options) +
             " stream of " + std::to_string(read) + " bytes restored to " + std::to_string(produced));
    }
    return 0;
}

}  // namespace jmtool
