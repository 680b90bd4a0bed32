// Read-only mapping of a whole container file: open, size, map, and close
// both handles at once so that only the view remains.
#include "extract/input_file.h"

#include "extract/errors.h"
#include "platform/platform.h"

int32_t MapInputFile(const char* path, const uint8_t** view, uint32_t* size) {
    const PlatformHandle file = PlatformOpenInputFile(path);
    if (file == PLATFORM_INVALID_HANDLE) return ERR_FILE_ACCESS;

    const uint32_t fileSize = PlatformGetFileSize(file);
    if (fileSize == PLATFORM_INVALID_FILE_SIZE) {
        PlatformCloseHandle(file);
        return ERR_FILE_ACCESS;
    }

    const PlatformHandle mapping = PlatformCreateReadOnlyMapping(file);
    PlatformCloseHandle(file);
    if (mapping == PLATFORM_NO_HANDLE) return ERR_FILE_ACCESS;

    const uint8_t* mapped = PlatformMapReadOnlyView(mapping, fileSize);
    PlatformCloseHandle(mapping);
    if (mapped == nullptr) return ERR_FILE_ACCESS;

    *view = mapped;
    *size = fileSize;
    return 0;
}

void UnmapInputFile(const uint8_t* view) { PlatformUnmapView(view); }
