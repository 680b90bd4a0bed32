// Windows backend of platform/platform.h: the kernel's file, mapping and
// pointer-probe calls and the user interface's message box, used as they are.
#include "platform/platform.h"

#include <windows.h>

namespace {

// Open attributes of the input file: normal, with the sequential-scan hint.
constexpr DWORD INPUT_FILE_FLAGS = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
static_assert(INPUT_FILE_FLAGS == 0x08000080);
constexpr UINT WARNING_BOX_STYLE = MB_OK | MB_ICONWARNING;
static_assert(WARNING_BOX_STYLE == 0x30);

HANDLE ToHandle(PlatformHandle h) { return reinterpret_cast<HANDLE>(h); }
PlatformHandle FromHandle(HANDLE h) { return reinterpret_cast<PlatformHandle>(h); }

}  // namespace

static_assert(sizeof(PlatformHandle) == sizeof(HANDLE));

PlatformHandle PlatformOpenInputFile(const char* path) {
    // Share mode 0: no other handle may hold the file while this one does.
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, INPUT_FILE_FLAGS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return PLATFORM_INVALID_HANDLE;
    return FromHandle(file);
}

uint32_t PlatformGetFileSize(PlatformHandle file) {
    const DWORD size = GetFileSize(ToHandle(file), nullptr);
    return size == INVALID_FILE_SIZE ? PLATFORM_INVALID_FILE_SIZE : static_cast<uint32_t>(size);
}

PlatformHandle PlatformCreateReadOnlyMapping(PlatformHandle file) {
    HANDLE mapping = CreateFileMappingA(ToHandle(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    return mapping == nullptr ? PLATFORM_NO_HANDLE : FromHandle(mapping);
}

const uint8_t* PlatformMapReadOnlyView(PlatformHandle mapping) {
    return static_cast<const uint8_t*>(MapViewOfFile(ToHandle(mapping), FILE_MAP_READ, 0, 0, 0));
}

void PlatformCloseHandle(PlatformHandle handle) {
    if (handle == PLATFORM_INVALID_HANDLE || handle == PLATFORM_NO_HANDLE) return;
    CloseHandle(ToHandle(handle));
}

void PlatformUnmapView(const uint8_t* view) {
    if (view != nullptr) UnmapViewOfFile(view);
}

bool PlatformIsBadWritePtr(void* p, uint32_t size) {
    if (size == 0) return false;
    if (p == nullptr) return true;
    return IsBadWritePtr(p, size) != 0;
}

bool PlatformIsBadReadPtr(const void* p, uint32_t size) {
    if (size == 0) return false;
    if (p == nullptr) return true;
    return IsBadReadPtr(p, size) != 0;
}

void PlatformWarningBox(const char* caption, const char* text) {
    MessageBoxA(nullptr, text, caption, WARNING_BOX_STYLE);
}
