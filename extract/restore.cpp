// The extraction without its warning box: load, write the image less its
// last byte through the output file (extract/output_file.h), release.
#include "extract/container.h"
#include "extract/extract.h"
#include "extract/output_file.h"

int32_t RestoreContainer(const char* inputPath, const char* outputPath) {
    uint32_t imageLength = 0;
    uint8_t* image = nullptr;
    const int32_t loaded = LoadContainer(inputPath, &imageLength, &image);
    if (loaded != 0) return loaded;

    // The input is closed by now, so the output may be the input itself:
    // the temporary replaces it only once whole. An image is never shorter
    // than its header, so the count is positive.
    OutputFile output;
    int32_t result = PrepareOutput(outputPath, &output);
    if (result == 0 && output.kind == PLATFORM_OUTPUT_DIRECT) result = OpenDirectOutput(&output);
    if (result == 0) {
        WriteOutput(&output, image, imageLength - 1);
        result = FinishOutput(&output);
    } else if (output.kind == PLATFORM_OUTPUT_REPLACE) {
        AbandonOutput(&output);
    }
    ReleaseImage(imageLength, image);
    return result;
}
