// The extraction without its warning box: load, write the image less its last
// byte, check the write and the close, release.
#include <cstdio>

#include "extract/container.h"
#include "extract/extract.h"

int32_t RestoreContainer(const char* inputPath, const char* outputPath) {
    uint32_t imageLength = 0;
    uint8_t* image = nullptr;
    const int32_t loaded = LoadContainer(inputPath, &imageLength, &image);
    if (loaded != 0) return loaded;

    // The input view is gone by now, so the output may replace the input.
    FILE* output = fopen(outputPath, "wb");
    if (output == nullptr) {
        ReleaseImage(imageLength, image);
        return ERR_FILE_ACCESS;
    }
    // An image is never shorter than its header, so the count is positive.
    const size_t count = imageLength - 1;
    const bool written = fwrite(image, 1, count, output) == count;
    const bool closed = fclose(output) == 0;
    ReleaseImage(imageLength, image);
    if (!written || !closed) {
        remove(outputPath);
        return ERR_FILE_ACCESS;
    }
    return 0;
}
