// jmtool unpack and restore: a container restored by the loader's own
// checks and decoder, then either the whole payload that pack took
// (unpack) or exactly the file that GetUncompressedData writes, the
// restored image less its last byte (restore); with --test only the
// checks. jmtool writes the file itself, through its own output (see
// files.h).
#include <cstdio>
#include <string>

#include "extract/container.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/container_input.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"
#include "tools/jmtool/report.h"

namespace jmtool {
namespace {

// The restore runs inside the loader, which reports no progress; on a
// terminal a large input gets one line saying what is going on, erased
// when the work is done.
struct BusyLine {
    bool shown = false;
};

void ShowBusy(BusyLine* line, const ContainerInput& input, bool quiet) {
    const uint64_t size = input.bytes.size;
    if (quiet || size <= PROGRESS_THRESHOLD || !IsTerminal(stderr)) return;
    std::fprintf(stderr, "jmtool: restoring %s (%llu MiB)...", DisplayName(input.operand, false).c_str(),
                 static_cast<unsigned long long>(size >> 20));
    std::fflush(stderr);
    line->shown = true;
}

void HideBusy(BusyLine* line) {
    if (!line->shown) return;
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
    line->shown = false;
}

// What is written of the restored container.
enum class Written { PAYLOAD, LIBRARY_FILE };

int RunContainer(const Options& options, const std::string& inputName, const std::string& outputPath,
                 Written what) {
    const bool payload = what == Written::PAYLOAD;
    const bool test = outputPath.empty();
    Output output;
    std::string reason;
    if (!test && !BeginOutput(outputPath, options.force, &output, &reason, /*terminalOk=*/true)) {
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }
    ContainerInput input;
    if (const int code = ReadContainerInput(inputName, options.force, &input)) {
        AbandonOutput(&output);
        return code;
    }

    uint32_t imageLength = 0;
    uint8_t* image = nullptr;
    BusyLine busy;
    ShowBusy(&busy, input, options.quiet);
    const int32_t code = RestoreInMemory(input, &imageLength, &image);
    HideBusy(&busy);
    if (code != 0) {
        AbandonOutput(&output);
        return FailWithCode(code, DisplayName(input.operand, false), ExplainLoadFailure(input, code));
    }
    input.bytes = Buffer{};

    // The library's file: the whole image but its last byte (an image is
    // never shorter than its header, so the count is positive). The
    // payload: everything behind the header copy.
    const uint32_t headerLength = ReadWord(image + FORM_SELECTOR_OFFSET) == EXTENDED_HEADER_MAGIC
                                      ? EXTENDED_HEADER_LENGTH
                                      : BASIC_HEADER_LENGTH;
    const uint8_t* from = payload ? image + headerLength : image;
    const uint32_t written = payload ? imageLength - headerLength : imageLength - 1;
    const bool ok = test || (WriteOutput(&output, from, written, &reason) && CommitOutput(&output, &reason));
    ReleaseImage(imageLength, image);
    if (!ok) {
        AbandonOutput(&output);
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }
    if (options.verbose) {
        if (test) {
            Note(DisplayName(inputName, false) + ": ok (" + std::to_string(imageLength - headerLength) +
                 " payload bytes)");
        } else {
            Note(DisplayName(inputName, false) + " -> " + DisplayName(outputPath, true) + ": " +
                 std::to_string(written) +
                 (payload ? " payload bytes" : " bytes (header and payload less its last byte)"));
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
