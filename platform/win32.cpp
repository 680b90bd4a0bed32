// Windows backend of platform/platform.h: the kernel's file, mapping and
// pointer-probe calls and the user interface's message box, used as they are.
// Output files go through the kernel's own calls (CreateFileA, WriteFile
// until every byte is written, CloseHandle, MoveFileExA), so
// that each failure, a full disk included, is seen at the call that meets
// it. The input is opened shared with other readers (FILE_SHARE_READ).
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
    // Other readers may share the file; writers may not.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, INPUT_FILE_FLAGS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return PLATFORM_INVALID_HANDLE;
    return FromHandle(file);
}

uint32_t PlatformGetFileSize(PlatformHandle file) {
    // The high word too: a file of 4 GiB or more is never a container.
    DWORD high = 0;
    const DWORD size = GetFileSize(ToHandle(file), &high);
    if (size == INVALID_FILE_SIZE || high != 0) return PLATFORM_INVALID_FILE_SIZE;
    return static_cast<uint32_t>(size);
}

bool PlatformReadFileAt(PlatformHandle file, uint32_t offset, uint8_t* buffer, uint32_t count) {
    uint32_t held = 0;
    while (held < count) {
        // A positioned read on a handle opened for synchronous use.
        OVERLAPPED at = {};
        at.Offset = offset + held;
        DWORD got = 0;
        if (!ReadFile(ToHandle(file), buffer + held, count - held, &got, &at) || got == 0) return false;
        held += got;
    }
    return true;
}

PlatformHandle PlatformCreateReadOnlyMapping(PlatformHandle file) {
    HANDLE mapping = CreateFileMappingA(ToHandle(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    return mapping == nullptr ? PLATFORM_NO_HANDLE : FromHandle(mapping);
}

const uint8_t* PlatformMapReadOnlyView(PlatformHandle mapping, uint32_t /*size*/) {
    // The whole file: while the mapping lives Windows lets nobody shorten it.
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

// ---- Output files -----------------------------------------------------------

namespace {

constexpr DWORD OUTPUT_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Tries of the final rename while the target is held open, waiting 1, 2,
// ... ms between them (about half a second in all).
constexpr DWORD MOVE_ATTEMPTS = 30;

bool IdentityOfHandle(HANDLE h, PlatformFileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// A handle on the file `path` names that reads nothing and locks nobody
// out (folders too), or INVALID_HANDLE_VALUE.
HANDLE OpenForQuery(const char* path) {
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool CopyPath(const char* from, char* to) {
    const size_t length = lstrlenA(from);
    if (length + 1 > PLATFORM_PATH_CAPACITY) return false;
    CopyMemory(to, from, length + 1);
    return true;
}

// The path of the file behind `h`, links resolved, in the plain "C:\..."
// form where the system gives one; else the full form of `path`.
bool ResolvedPath(HANDLE h, const char* path, char* resolved) {
    // Looked up at run time, so that the DLL still loads where the kernel
    // lacks it (before Vista); the full form of `path` stands in there.
    using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
    const FinalPathFn finalPath = reinterpret_cast<FinalPathFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    char buffer[PLATFORM_PATH_CAPACITY];
    const DWORD got =
        finalPath == nullptr ? 0 : finalPath(h, buffer, sizeof(buffer), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got > 0 && got < sizeof(buffer)) {
        const char* plain = buffer;
        // "\\?\C:\..." -> "C:\..."; other long forms stay as they are.
        if (buffer[0] == '\\' && buffer[1] == '\\' && buffer[2] == '?' && buffer[3] == '\\' && buffer[4] != '\0' &&
            buffer[5] == ':')
            plain = buffer + 4;
        return CopyPath(plain, resolved);
    }
    const DWORD full = GetFullPathNameA(path, PLATFORM_PATH_CAPACITY, resolved, nullptr);
    return full > 0 && full < PLATFORM_PATH_CAPACITY;
}

}  // namespace

bool PlatformGetFileIdentity(const char* path, PlatformFileIdentity* identity) {
    HANDLE h = OpenForQuery(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    PlatformFileIdentity id;
    const bool ok = IdentityOfHandle(h, &id);
    CloseHandle(h);
    if (ok) *identity = id;
    return ok;
}

bool PlatformOpenOutputFile(const char* path, PlatformOutputFile* file) {
    bool created = true;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, OUTPUT_SHARE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
        created = false;
        h = CreateFileA(path, GENERIC_WRITE, OUTPUT_SHARE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
    }
    file->handle = FromHandle(h);
    file->created = created;
    file->regular = GetFileType(h) == FILE_TYPE_DISK;
    file->identified = IdentityOfHandle(h, &file->identity);
    return true;
}

bool PlatformTruncateFile(PlatformHandle file) {
    HANDLE h = ToHandle(file);
    return SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(h) != 0;
}

bool PlatformWriteFile(PlatformHandle file, const uint8_t* data, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        DWORD put = 0;
        if (!WriteFile(ToHandle(file), data + done, count - done, &put, nullptr) || put == 0) return false;
        done += put;
    }
    return true;
}

bool PlatformCloseOutputFile(PlatformHandle file) { return CloseHandle(ToHandle(file)) != 0; }

bool PlatformRemoveFile(const char* path) { return DeleteFileA(path) != 0; }

namespace {

// The temporary's path for `target`: ".NAME.jmtmp-XXXXXXXX" in its folder,
// NAME cut short (down to nothing) so that the whole path stays below
// MAX_PATH, the limit of the ANSI calls.
bool TemporaryName(const char* target, uint32_t entropy, char (&temporary)[PLATFORM_PATH_CAPACITY]) {
    static constexpr char TAG[] = ".jmtmp-";
    constexpr size_t RANDOM_LETTERS = 8;
    size_t folder = 0;
    for (size_t i = 0; target[i] != '\0'; ++i) {
        if (target[i] == '\\' || target[i] == '/') folder = i + 1;
    }
    if (folder == 0) return false;
    size_t base = static_cast<size_t>(lstrlenA(target)) - folder;
    const size_t extra = 1 + (sizeof(TAG) - 1) + RANDOM_LETTERS;
    if (folder + extra >= MAX_PATH) return false;
    if (folder + base + extra >= MAX_PATH) base = MAX_PATH - 1 - folder - extra;
    char* p = temporary;
    CopyMemory(p, target, folder);
    p += folder;
    *p++ = '.';
    CopyMemory(p, target + folder, base);
    p += base;
    CopyMemory(p, TAG, sizeof(TAG) - 1);
    p += sizeof(TAG) - 1;
    for (size_t i = 0; i < RANDOM_LETTERS; ++i, entropy >>= 4) *p++ = "0123456789abcdef"[entropy & 15];
    *p = '\0';
    return true;
}

uint32_t NameEntropy() {
    static volatile LONG counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint32_t value = static_cast<uint32_t>(now.QuadPart) ^ static_cast<uint32_t>(now.QuadPart >> 32);
    value ^= GetCurrentProcessId() * 0x9E3779B1u ^ GetCurrentThreadId() * 0x85EBCA6Bu;
    value ^= static_cast<uint32_t>(InterlockedIncrement(&counter)) * 0xC2B2AE35u;
    value ^= value >> 15;
    value *= 0x2C1B3C6Du;
    return value ^ (value >> 12);
}

}  // namespace

PlatformOutputKind PlatformPrepareReplacement(const char* path, PlatformReplacement* replacement) {
    char target[PLATFORM_PATH_CAPACITY];
    bool exists = true;
    // Only a file that this process may write is replaced: the same open
    // for writing that a direct write would make, without changing a byte.
    // FILE_SHARE_DELETE: another call may move its temporary over the file
    // meanwhile.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, OUTPUT_SHARE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return PLATFORM_OUTPUT_REFUSED;
        exists = false;
        const DWORD full = GetFullPathNameA(path, PLATFORM_PATH_CAPACITY, target, nullptr);
        if (full == 0 || full >= PLATFORM_PATH_CAPACITY) return PLATFORM_OUTPUT_REFUSED;
    } else {
        const DWORD type = GetFileType(h);
        const bool resolved = type == FILE_TYPE_DISK && ResolvedPath(h, path, target);
        CloseHandle(h);
        if (type != FILE_TYPE_DISK) return PLATFORM_OUTPUT_DIRECT;
        if (!resolved) return PLATFORM_OUTPUT_REFUSED;
        const DWORD attributes = GetFileAttributesA(target);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return PLATFORM_OUTPUT_REFUSED;
    }

    char temporary[PLATFORM_PATH_CAPACITY];
    HANDLE t = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && t == INVALID_HANDLE_VALUE; ++attempt) {
        if (!TemporaryName(target, NameEntropy(), temporary)) return PLATFORM_OUTPUT_REFUSED;
        // CREATE_NEW fails on any name that is there, a link included.
        t = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (t == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return PLATFORM_OUTPUT_REFUSED;
    }
    if (t == INVALID_HANDLE_VALUE) return PLATFORM_OUTPUT_REFUSED;
    CopyPath(target, replacement->target);
    CopyPath(temporary, replacement->temporary);
    replacement->handle = FromHandle(t);
    replacement->targetExisted = exists;
    if (!IdentityOfHandle(t, &replacement->temporaryIdentity)) replacement->temporaryIdentity = {0, 0};
    return PLATFORM_OUTPUT_REPLACE;
}

bool PlatformCommitReplacement(const PlatformReplacement* replacement) {
    // The target's attributes (hidden, system, archive, ...) come over to
    // the temporary, which then takes the target's name in one rename.
    // ReplaceFileA would keep its security and creation time as well, but
    // it is not atomic: it goes through a backup of its own, and two calls
    // racing to one output made it fail and leave that backup behind.
    if (replacement->targetExisted) {
        const DWORD attributes = GetFileAttributesA(replacement->target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            SetFileAttributesA(replacement->temporary, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    // A file that another handle holds open (another call's look at it, a
    // scanner) cannot be renamed over: tried again for a while.
    for (DWORD attempt = 1;; ++attempt) {
        if (MoveFileExA(replacement->temporary, replacement->target, MOVEFILE_REPLACE_EXISTING) != 0) return true;
        const DWORD error = GetLastError();
        const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!busy || attempt == MOVE_ATTEMPTS) return false;
        Sleep(attempt);
    }
}

void PlatformRemoveReplacement(const PlatformReplacement* replacement) { DeleteFileA(replacement->temporary); }

bool PlatformFailedForMemory() {
    const DWORD error = GetLastError();
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY || error == ERROR_COMMITMENT_LIMIT;
}
