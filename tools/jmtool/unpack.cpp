// jmtool unpack and restore: a container restored by the loader's checks
// and the resumable decoder, then either the whole payload that pack took
// (unpack) or exactly the file that GetUncompressedData writes, the
// restored image less its last byte (restore); with --test only the
// checks. Read in pieces and written as it is decoded, so memory does not
// grow with the container. jmtool writes the file itself, through its own
// output (see files.h).
#include <cstdint>
#include <string>

#include "extract/container.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/container_input.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"
#include "tools/jmtool/report.h"
#include "tools/jmtool/stream_pipe.h"

namespace jmtool {
namespace {

// What is written of the restored container.
enum class Written { PAYLOAD, LIBRARY_FILE };

int RunContainer(const Options& options, const std::string& inputName, const std::string& outputPath,
                 Written what) {
    const bool payloadOnly = what == Written::PAYLOAD;
    const bool test = outputPath.empty();
    Output output;
    std::string reason;
    if (!test && !BeginOutput(outputPath, options.force, &output, &reason, /*terminalOk=*/true)) {
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }
    ContainerStream input;
    if (const int code = OpenContainerStream(inputName, options.force, &input)) {
        AbandonOutput(&output);
        return code;
    }
    Progress progress;
    const uint64_t size = input.stream.regular ? input.stream.size : 0;
    StartProgress(&progress, (payloadOnly ? "unpacking " : "restoring ") + DisplayName(inputName, false), size, size,
                  options.quiet);
    uint64_t payload = 0;
    bool onOutput = false;
    // The library's file: the whole image but its last byte (an image is
    // never shorter than its header). The payload: everything behind the
    // header copy.
    const Sink sink = test ? Sink{nullptr, nullptr} : OutputSink(&output);
    const int32_t code =
        RestoreStream(&input, payloadOnly, !payloadOnly, sink, &progress, &payload, &reason, &onOutput);
    FinishProgress(&progress);
    CloseInputStream(&input.stream);
    if (code != 0) {
        AbandonOutput(&output);
        if (onOutput) return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
        return FailWithCode(code, DisplayName(inputName, false), reason);
    }
    if (!test && !CommitOutput(&output, &reason)) {
        AbandonOutput(&output);
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }
    if (options.verbose) {
        const uint64_t headerLength = input.layout.headerLength;
        if (test) {
            Note(DisplayName(inputName, false) + ": ok (" + std::to_string(payload) + " payload bytes)");
        } else {
            const uint64_t written = payloadOnly ? payload : headerLength + payload - 1;
            Note(DisplayName(inputName, false) + " -> " + DisplayName(outputPath, true) + ": " +
                 std::to_string(written) +
                 (payloadOnly ? " payload bytes" : " bytes (header and payload less its last byte)"));
        }
    }
    return 0;
}

}  // namespace

// --payload is accepted and changes nothing: the payload is what unpack writes.
int RunUnpack(const Options& options, const std::string& input, const std::string& output) {
    return RunContainer(options, input, output, Written::PAYLOAD);
}

int RunRestore(const Options& options, const std::string& input, const std::string& output) {
    return RunContainer(options, input, output, Written::LIBRARY_FILE);
}

}  // namespace jmtool
