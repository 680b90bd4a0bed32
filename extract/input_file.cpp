// The container file: mapped whole and read-only, with both handles closed
// at once so that only the view remains; or open and read in windows.
#include "extract/input_file.h"

#include "extract/errors.h"

namespace {

// The answer comes from state left by the last failed platform call, so it must be asked for
// before another platform call can change it.
int32_t Failure() { return PlatformFailedForMemory() ? ERR_NO_MEMORY : ERR_FILE_ACCESS; }

}  // namespace

int32_t MapInputFile(const char* path, const uint8_t** view, uint32_t* size) {
    const PlatformHandle file = PlatformOpenInputFile(path);
    if (file == PLATFORM_INVALID_HANDLE) return Failure();

    const uint32_t fileSize = PlatformGetFileSize(file);
    if (fileSize == PLATFORM_INVALID_FILE_SIZE) {
        PlatformCloseHandle(file);
        return ERR_FILE_ACCESS;
    }

    const PlatformHandle mapping = PlatformCreateReadOnlyMapping(file);
    // The code is settled here because closing the file below could overwrite the failure state
    // that Failure reads.
    const int32_t mappingFailure = mapping == PLATFORM_NO_HANDLE ? Failure() : 0;
    // Closed on success and failure alike; the mapping no longer needs this handle.
    PlatformCloseHandle(file);
    if (mapping == PLATFORM_NO_HANDLE) return mappingFailure;

    const uint8_t* mapped = PlatformMapReadOnlyView(mapping, fileSize);
    const int32_t viewFailure = mapped == nullptr ? Failure() : 0;
    // The view keeps the mapping alive by itself, so UnmapInputFile needs nothing but the pointer.
    PlatformCloseHandle(mapping);
    if (mapped == nullptr) return viewFailure;

    *view = mapped;
    *size = fileSize;
    return 0;
}

void UnmapInputFile(const uint8_t* view) { PlatformUnmapView(view); }

int32_t OpenInputFile(const char* path, InputFile* file) {
    const PlatformHandle handle = PlatformOpenInputFile(path);
    if (handle == PLATFORM_INVALID_HANDLE) return Failure();
    const uint32_t size = PlatformGetFileSize(handle);
    if (size == PLATFORM_INVALID_FILE_SIZE) {
        PlatformCloseHandle(handle);
        return ERR_FILE_ACCESS;
    }
    // Filled in only after both steps succeed; after a failure the caller has nothing to close.
    file->handle = handle;
    file->size = size;
    return 0;
}

int32_t ReadInputFile(const InputFile* file, uint32_t offset, uint8_t* buffer, uint32_t count) {
    // DecodeContainer asks for zero bytes when the compressed stream is empty; that succeeds
    // without touching the file.
    if (count == 0) return 0;
    return PlatformReadFileAt(file->handle, offset, buffer, count) ? 0 : Failure();
}

void CloseInputFile(InputFile* file) {
    PlatformCloseHandle(file->handle);
    // Drops the stale value, which the system may reuse for a file opened later.
    file->handle = PLATFORM_INVALID_HANDLE;
}
