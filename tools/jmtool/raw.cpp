// jmtool compress / decompress: raw JM and DS streams, with no container.
#include <string>

#include "codec/encode.h"
#include "parallel/parallel_encode.h"
#include "extract/errors.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"
#include "tools/jmtool/report.h"
#include "tools/jmtool/stream_decode.h"

namespace jmtool {
namespace {

// Writes `size` bytes as the whole of `output` and commits it. Returns 0 or
// the exit code, having printed the error.
int WriteAll(Output* output, const std::string& path, const uint8_t* data, uint32_t size) {
    std::string reason;
    if (!WriteOutput(output, data, size, &reason) || !CommitOutput(output, &reason)) {
        AbandonOutput(output);
        return Fail(ERR_FILE_ACCESS, DisplayName(path, true), reason);
    }
    return 0;
}

// Opens the output (none for --test; a terminal only for decompressed
// data, or with -f), then reads the whole input. Returns 0 or the exit code.
int Open(const Options& options, const std::string& in, const std::string& out, const InputRules& rules,
         Output* output, Buffer* input) {
    std::string reason;
    if (!out.empty() && !BeginOutput(out, options.force, output, &reason, rules.compressed)) {
        return Fail(ERR_FILE_ACCESS, DisplayName(out, true), reason);
    }
    if (const int32_t code = ReadInput(in, rules, input, &reason)) {
        AbandonOutput(output);
        return Fail(code, DisplayName(in, false), reason);
    }
    return 0;
}

const char* VariantName(const Options& options) { return options.ds ? "DS" : "JM"; }

}  // namespace

int RunCompress(const Options& options, const std::string& in, const std::string& out) {
    Output output;
    Buffer input;
    if (const int code = Open(options, in, out, PayloadRules(), &output, &input)) return code;

    const uint32_t bound = EncodeBound(input.size);
    Buffer stream;
    if (bound == 0 || bound > 0x7FFFFFFFu) {  // not for inputs within MAX_PACK_INPUT
        AbandonOutput(&output);
        return Fail(ERR_BAD_PARAMETER, DisplayName(in, false), PayloadRules().tooLargeText);
    }
    if (!AllocateBuffer(bound, &stream)) {
        AbandonOutput(&output);
        return FailWithCode(ERR_NO_MEMORY, DisplayName(in, false), "no room for the stream");
    }
    Progress progress;
    StartProgress(&progress, "compressing " + DisplayName(in, false), input.size, input.size, options.quiet);
    const int32_t written = ParallelEncode(options.best ? PARALLEL_ENCODE_BEST : PARALLEL_ENCODE_TO_CAPACITY,
                                           options.ds ? CODEC_DS : CODEC_JM, input.data.get(), input.size,
                                           stream.data.get(), bound, {options.threads, 0}, ProgressCallback, &progress);
    FinishProgress(&progress);
    if (written < 0) {  // with the bound as capacity, only when its tables cannot be made
        AbandonOutput(&output);
        return FailWithCode(ERR_NO_MEMORY, DisplayName(in, false), "no room for the encoder's tables");
    }
    if (const int code = WriteAll(&output, out, stream.data.get(), static_cast<uint32_t>(written))) return code;
    if (options.verbose) {
        Note(DisplayName(in, false) + " -> " + DisplayName(out, true) + ": " +
             std::to_string(input.size) + " bytes into a " + VariantName(options) + " stream of " +
             std::to_string(written));
    }
    return 0;
}

int RunDecompress(const Options& options, const std::string& in, const std::string& out) {
    InputRules rules;
    rules.tooLargeCode = ERR_FILE_ACCESS;
    rules.tooLargeText = "is 4 GiB or larger, more than a stream can hold";
    rules.compressed = true;
    rules.force = options.force;
    Output output;
    Buffer input;
    if (const int code = Open(options, in, out, rules, &output, &input)) return code;

    Buffer decoded;
    std::string detail;
    const int32_t code = DecodeRawStream(options.ds ? CODEC_DS : CODEC_JM, input.data.get(), input.size,
                                         options.haveSize, options.size, &decoded, &detail,
                                         "decompressing " + DisplayName(in, false), options.quiet);
    if (code != 0) {
        AbandonOutput(&output);
        return FailWithCode(code, DisplayName(in, false), detail);
    }
    if (out.empty()) {
        if (options.verbose) Note(DisplayName(in, false) + ": ok (" + std::to_string(decoded.size) + " bytes)");
        return 0;
    }
    if (const int failed = WriteAll(&output, out, decoded.data.get(), decoded.size)) return failed;
    if (options.verbose) {
        Note(DisplayName(in, false) + " -> " + DisplayName(out, true) + ": " + VariantName(options) +
             " stream of " + std::to_string(input.size) + " bytes restored to " + std::to_string(decoded.size));
    }
    return 0;
}

}  // namespace jmtool
