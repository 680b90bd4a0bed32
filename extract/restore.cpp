// The extraction without its warning box: load, write the image less its last
// byte, check every write and the close, release. The writer never costs the
// user a file:
// - a path that this call did not create is never removed: a failed write
//   into a device, a FIFO or a file that was there leaves it in place (a
//   regular file that was there is left empty rather than holding part of
//   an image);
// - when the output is the input itself (the same path, a hard link or a
//   symbolic link: the same file identity), the image goes into a temporary
//   file beside it, which replaces the file only once the whole write and
//   the close have succeeded, and is removed otherwise.
// Everywhere else the output is written directly, created or truncated.
#include "extract/container.h"
#include "extract/extract.h"
#include "platform/platform.h"

namespace {

bool SameFile(const PlatformFileIdentity& a, const PlatformFileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}

// Writes `count` bytes of `image` into a temporary file beside the file that
// `outputPath` names and moves it over that file. 0 or ERR_FILE_ACCESS; on
// failure the file is as it was and no temporary is left.
int32_t ReplaceFile(const char* outputPath, const uint8_t* image, uint32_t count) {
    PlatformReplacement replacement;
    if (!PlatformCreateReplacement(outputPath, &replacement)) return ERR_FILE_ACCESS;
    const bool written = PlatformWriteFile(replacement.handle, image, count);
    const bool closed = PlatformCloseOutputFile(replacement.handle);
    if (written && closed && PlatformCommitReplacement(&replacement)) return 0;
    PlatformRemoveFile(replacement.temporary);
    return ERR_FILE_ACCESS;
}

// Writes `count` bytes of `image` to `outputPath`, which may name the file
// `inputPath` names. 0 or ERR_FILE_ACCESS.
int32_t WriteOutput(const char* inputPath, const char* outputPath, const uint8_t* image, uint32_t count) {
    PlatformOutputFile output;
    if (!PlatformOpenOutputFile(outputPath, &output)) return ERR_FILE_ACCESS;

    PlatformFileIdentity input;
    if (output.identified && !output.created && PlatformGetFileIdentity(inputPath, &input) &&
        SameFile(input, output.identity)) {
        PlatformCloseOutputFile(output.handle);  // nothing written through it
        return ReplaceFile(outputPath, image, count);
    }

    const bool kept = output.regular && !output.created;  // a file that was there
    bool written = !kept || PlatformTruncateFile(output.handle);
    written = written && PlatformWriteFile(output.handle, image, count);
    if (!written && kept) PlatformTruncateFile(output.handle);
    const bool closed = PlatformCloseOutputFile(output.handle);
    if (written && closed) return 0;

    // Only a file that this call created is removed, and only while the
    // path still names it.
    PlatformFileIdentity now;
    if (output.created &&
        (!output.identified || (PlatformGetFileIdentity(outputPath, &now) && SameFile(now, output.identity)))) {
        PlatformRemoveFile(outputPath);
    }
    return ERR_FILE_ACCESS;
}

}  // namespace

int32_t RestoreContainer(const char* inputPath, const char* outputPath) {
    uint32_t imageLength = 0;
    uint8_t* image = nullptr;
    const int32_t loaded = LoadContainer(inputPath, &imageLength, &image);
    if (loaded != 0) return loaded;

    // The input is closed by now. An image is never shorter than its header,
    // so the count is positive.
    const int32_t result = WriteOutput(inputPath, outputPath, image, imageLength - 1);
    ReleaseImage(imageLength, image);
    return result;
}
