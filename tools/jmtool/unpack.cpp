// jmtool unpack: container -> exactly the file that GetUncompressedData
// writes (through RestoreContainer, the same code), or with --payload the
// whole decoded payload (through LoadContainer).
#include <cstdio>
#include <string>

#include "extract/container.h"
#include "extract/extract.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/container_input.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"
#include "tools/jmtool/report.h"

namespace jmtool {
namespace {

// The restore runs inside the library, which reports no progress; on a
// terminal a large input gets one line saying what is going on, erased
// when the work is done.
struct BusyLine {
    bool shown = false;
};

void ShowBusy(BusyLine* line, const ContainerInput& input, bool quiet) {
    uint64_t size = 0;
    if (quiet || !FileSize(input.path, &size) || size <= PROGRESS_THRESHOLD || !IsTerminal(stderr)) return;
    std::fprintf(stderr, "jmtool: unpacking %s (%llu MiB)...", DisplayName(input.operand, false).c_str(),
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

int LoadFailed(const ContainerInput& input, int32_t code) {
    return FailWithCode(code, DisplayName(input.operand, false), ExplainLoadFailure(input, code));
}

// True when the loader accepts the container (the image is released again).
bool InputLoads(const ContainerInput& input) {
    uint32_t imageLength = 0;
    uint8_t* image = nullptr;
    if (LoadContainer(input.path.c_str(), &imageLength, &image) != 0) return false;
    ReleaseImage(imageLength, image);
    return true;
}

// --payload: the decoded payload, all of it, behind the header copy of the
// restored image.
int UnpackPayload(const ContainerInput& input, Output* output, bool quiet, uint32_t* written) {
    uint32_t imageLength = 0;
    uint8_t* image = nullptr;
    BusyLine busy;
    ShowBusy(&busy, input, quiet);
    const int32_t code = LoadContainer(input.path.c_str(), &imageLength, &image);
    HideBusy(&busy);
    if (code != 0) {
        AbandonOutput(output);
        return LoadFailed(input, code);
    }
    const uint32_t headerLength = ReadWord(image + FORM_SELECTOR_OFFSET) == EXTENDED_HEADER_MAGIC
                                      ? EXTENDED_HEADER_LENGTH
                                      : BASIC_HEADER_LENGTH;
    std::string reason;
    *written = imageLength - headerLength;
    const bool ok = WriteOutput(output, image + headerLength, *written, &reason) && CommitOutput(output, &reason);
    ReleaseImage(imageLength, image);
    if (!ok) {
        AbandonOutput(output);
        return Fail(ERR_FILE_ACCESS, DisplayName(output->path, true), reason);
    }
    return 0;
}

// The library's own output file, written by RestoreContainer under a
// temporary name and renamed (or copied to standard output).
int UnpackImage(const ContainerInput& input, const std::string& outputPath, bool force, bool quiet,
                uint32_t* written) {
    const bool toStdout = IsStdStream(outputPath);
    Output target;
    Output scratch;
    std::string reason;
    if (toStdout) {
        if (!BeginOutput(outputPath, force, &target, &reason) || !BeginScratchFile(&scratch, &reason) ||
            !CloseScratchFile(&scratch, &reason)) {
            AbandonOutput(&scratch);
            return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
        }
    } else if (!ReserveOutput(outputPath, force, &scratch, &reason)) {
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }

    BusyLine busy;
    ShowBusy(&busy, input, quiet);
    const int32_t code = RestoreContainer(input.path.c_str(), scratch.tempPath.c_str());
    HideBusy(&busy);
    if (code != 0) {
        AbandonOutput(&scratch);
        if (code == ERR_FILE_ACCESS && InputLoads(input)) {
            // The input is fine: it was the output that could not be written.
            return Fail(code, DisplayName(outputPath, true), "cannot write the restored image (is the disk full?)");
        }
        return LoadFailed(input, code);
    }
    uint64_t size = 0;
    FileSize(scratch.tempPath, &size);
    *written = static_cast<uint32_t>(size);
    if (!toStdout) {
        if (!CommitOutput(&scratch, &reason)) return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
        return 0;
    }
    Buffer bytes;
    bool outOfMemory = false;
    const bool ok = ReadWholeFile(scratch.tempPath, &bytes, &reason, &outOfMemory) &&
                    WriteOutput(&target, bytes.data.get(), bytes.size, &reason) && CommitOutput(&target, &reason);
    AbandonOutput(&scratch);
    if (!ok) return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    return 0;
}

}  // namespace

int RunUnpack(const Options& options) {
    const std::string& outputPath = options.operands[1];
    ContainerInput input;
    if (const int code = OpenContainerInput(options.operands[0], &input)) return code;

    uint32_t written = 0;
    int code = 0;
    if (options.payload) {
        Output output;
        std::string reason;
        if (!BeginOutput(outputPath, options.force, &output, &reason)) {
            code = Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
        } else {
            code = UnpackPayload(input, &output, options.quiet, &written);
        }
    } else {
        code = UnpackImage(input, outputPath, options.force, options.quiet, &written);
    }
    CloseContainerInput(&input);
    if (code == 0 && options.verbose) {
        Note(DisplayName(options.operands[0], false) + " -> " + DisplayName(outputPath, true) + ": " +
             std::to_string(written) + (options.payload ? " payload bytes" : " bytes (header and payload less its last byte)"));
    }
    return code;
}

}  // namespace jmtool
