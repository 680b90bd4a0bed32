// The library's exported entry: the extraction, and the warning box on
// failure.
#include "extract/extract.h"
#include "platform/platform.h"

namespace {

// Writes "Fehler: %08x" filled with `result` (eight lowercase hexadecimal
// digits, leading zeros) into `text`, by hand: the Windows toolchain would
// otherwise link a whole printf engine into the DLL for this one line.
constexpr char WARNING_PREFIX[] = "Fehler: ";
constexpr int WARNING_PREFIX_LENGTH = sizeof(WARNING_PREFIX) - 1;
constexpr int WARNING_TEXT_SIZE = WARNING_PREFIX_LENGTH + 8 + 1;

void FormatWarningText(int32_t result, char (&text)[WARNING_TEXT_SIZE]) {
    const uint32_t code = static_cast<uint32_t>(result);
    for (int i = 0; i < WARNING_PREFIX_LENGTH; ++i) text[i] = WARNING_PREFIX[i];
    for (int i = 0; i < 8; ++i) text[WARNING_PREFIX_LENGTH + i] = "0123456789abcdef"[(code >> (28 - 4 * i)) & 15u];
    text[WARNING_TEXT_SIZE - 1] = '\0';
}

}  // namespace

static_assert(JMEXTRACT_ERR_BAD_PARAMETER == ERR_BAD_PARAMETER && JMEXTRACT_ERR_BAD_HEADER == ERR_BAD_HEADER &&
              JMEXTRACT_ERR_NO_MEMORY == ERR_NO_MEMORY && JMEXTRACT_ERR_SIZE_MISMATCH == ERR_SIZE_MISMATCH &&
              JMEXTRACT_ERR_CHECKSUM == ERR_CHECKSUM && JMEXTRACT_ERR_DECODE == ERR_DECODE &&
              JMEXTRACT_ERR_FILE_ACCESS == ERR_FILE_ACCESS,
              "the public header's result codes are the loader's");

extern "C" JM_ENTRY_REALIGN int JMEXTRACT_CALL GetUncompressedData(const char* inputPath, const char* outputPath) {
    const int32_t result = RestoreContainer(inputPath, outputPath);
    if (result != 0) {
        char text[WARNING_TEXT_SIZE];
        FormatWarningText(result, text);
        PlatformWarningBox("Fehler!", text);
    }
    return result;
}
