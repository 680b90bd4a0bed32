// The output file: a temporary beside a regular output, moved over it once
// whole; a device or FIFO written in place.
#include "extract/output_file.h"

#include "extract/errors.h"

namespace {

bool SameFile(const PlatformFileIdentity& a, const PlatformFileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}

// A regular file that the direct open found there (the device or FIFO was
// replaced meanwhile) is cut to nothing before the first write.
bool KeptRegularFile(const PlatformOutputFile& file) { return file.regular && !file.created; }

}  // namespace

int32_t PrepareOutput(const char* path, OutputFile* output) {
    output->path = path;
    output->directOpen = false;
    output->writeFailed = false;
    output->kind = PlatformPrepareReplacement(path, &output->replacement);
    if (output->kind != PLATFORM_OUTPUT_REFUSED) return 0;
    return PlatformFailedForMemory() ? ERR_NO_MEMORY : ERR_FILE_ACCESS;
}

int32_t OpenDirectOutput(OutputFile* output) {
    if (!PlatformOpenOutputFile(output->path, &output->direct)) return ERR_FILE_ACCESS;
    output->directOpen = true;
    if (KeptRegularFile(output->direct) && !PlatformTruncateFile(output->direct.handle)) output->writeFailed = true;
    return 0;
}

bool WriteOutput(OutputFile* output, const uint8_t* data, uint32_t count) {
    if (output->writeFailed) return false;
    const PlatformHandle handle =
        output->kind == PLATFORM_OUTPUT_REPLACE ? output->replacement.handle : output->direct.handle;
    if (!PlatformWriteFile(handle, data, count)) output->writeFailed = true;
    return !output->writeFailed;
}

int32_t FinishOutput(OutputFile* output) {
    if (output->kind == PLATFORM_OUTPUT_REPLACE) {
        const bool closed = PlatformCloseOutputFile(output->replacement.handle);
        if (!output->writeFailed && closed && PlatformCommitReplacement(&output->replacement)) return 0;
        PlatformRemoveReplacement(&output->replacement);
        return ERR_FILE_ACCESS;
    }
    if (!output->directOpen) return ERR_FILE_ACCESS;
    output->directOpen = false;
    if (output->writeFailed && KeptRegularFile(output->direct)) PlatformTruncateFile(output->direct.handle);
    const bool closed = PlatformCloseOutputFile(output->direct.handle);
    if (!output->writeFailed && closed) return 0;
    // Only a file that this call created is removed, and only while the
    // path still names it.
    PlatformFileIdentity now;
    if (output->direct.created &&
        (!output->direct.identified ||
         (PlatformGetFileIdentity(output->path, &now) && SameFile(now, output->direct.identity)))) {
        PlatformRemoveFile(output->path);
    }
    return ERR_FILE_ACCESS;
}

void AbandonOutput(OutputFile* output) {
    output->writeFailed = true;
    if (output->kind == PLATFORM_OUTPUT_REPLACE || output->directOpen) FinishOutput(output);
}
