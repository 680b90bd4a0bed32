// The 32-bit Windows test host for jmextract.dll, run under Wine.
//
// It loads the DLL with LoadLibraryA and calls GetUncompressedData the way a
// Win32 host does: by a pointer from GetProcAddress, arguments pushed right
// to left, on a stack that is deliberately not 16-byte aligned. While a call
// runs, a second thread watches for the warning box ("Fehler!"), reads its
// text from its static control, counts its buttons and icons, and presses OK.
//
//   jmhost abi DLL DIR          name and ordinal 1, callee cleans the stack,
//                               every stack misalignment
//   jmhost table DLL DIR        the shared table of containers (files in DIR)
//   jmhost run DLL IN OUT       one call; prints "result=<code> box=<text|none>"
//                               (and " boxes=N" when N > 1 boxes appeared)
//   jmhost batch DLL LIST       one call per "IN OUT" line of LIST (tab or the
//                               first space separates), one line printed each
//   jmhost sample IN EXPECTED [N]  writes a valid container of an N-byte
//                               payload (default 3000) and its output
//
// run, batch and sample exit 0 whenever the calls returned; abi and table exit
// 1 on any failed check. Unix paths (starting with '/') are accepted.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract_cases.h"

namespace {

// ---- Calling the entry ----------------------------------------------------

// Everything the call below needs, at fixed offsets for the assembly.
struct CallFrame {
    uint32_t entry;      // 0: address of GetUncompressedData
    uint32_t input;      // 4
    uint32_t output;     // 8
    uint32_t pad;        // 12: bytes below a 16-byte boundary before the arguments
    uint32_t result;     // 16
    uint32_t stackMove;  // 20: stack pointer after the call minus before the arguments
    uint32_t ebxAfter;   // 24: a callee-saved register, preserved?
};
static_assert(offsetof(CallFrame, pad) == 12 && offsetof(CallFrame, ebxAfter) == 24);
constexpr uint32_t EBX_SENTINEL = 0x5EB0B0B0u;

// Calls the entry as a __stdcall function on a stack pointer that is `pad`
// bytes below a 16-byte boundary before the two arguments are pushed, and
// records how far the stack pointer moved over the call (0 when the callee
// removed its 8 bytes of arguments).
void CallOnMisalignedStack(CallFrame* frame) {
    asm volatile(
        "movl %%esp, %%esi\n\t"  // the host's own stack pointer, restored below
        "andl $-16, %%esp\n\t"
        "subl 12(%%edi), %%esp\n\t"
        "movl %%esp, 20(%%edi)\n\t"
        "movl $0x5EB0B0B0, %%ebx\n\t"
        "pushl 8(%%edi)\n\t"  // output path
        "pushl 4(%%edi)\n\t"  // input path
        "call *0(%%edi)\n\t"
        "movl %%eax, 16(%%edi)\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl 20(%%edi), %%ecx\n\t"
        "movl %%ecx, 20(%%edi)\n\t"
        "movl %%ebx, 24(%%edi)\n\t"
        "movl %%esi, %%esp\n\t"
        :
        : "D"(frame)
        : "eax", "ebx", "ecx", "edx", "esi", "memory", "cc");
}

// ---- Watching for the box -------------------------------------------------

struct BoxWatch {
    volatile LONG stop = 0;
    int boxes = 0;       // boxes seen and dismissed
    std::string text;    // text of the first one
    int buttons = 0;     // its buttons
    int icons = 0;       // its icon controls
};

struct ChildScan {
    std::string text;
    int buttons = 0;
    int icons = 0;
};

BOOL CALLBACK ScanChild(HWND child, LPARAM param) {
    ChildScan* scan = reinterpret_cast<ChildScan*>(param);
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof(cls));
    if (lstrcmpiA(cls, "Button") == 0) {
        if (IsWindowVisible(child)) ++scan->buttons;
    } else if (lstrcmpiA(cls, "Static") == 0) {
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_ICON) {
            if (IsWindowVisible(child)) ++scan->icons;
        } else {
            char text[256] = {};
            GetWindowTextA(child, text, sizeof(text));
            if (text[0] != '\0' && scan->text.empty()) scan->text = text;
        }
    }
    return TRUE;
}

DWORD WINAPI WatchForBox(void* param) {
    BoxWatch* watch = static_cast<BoxWatch*>(param);
    while (InterlockedCompareExchange(&watch->stop, 0, 0) == 0) {
        HWND box = FindWindowA(nullptr, "Fehler!");
        if (box == nullptr) {
            Sleep(2);
            continue;
        }
        // Wait until the box is shown and its thread answers messages, that
        // is, until the box is built and sits in its modal loop; then until
        // its text and button are there (at most a few seconds each, then
        // take what is there). Read it, and dismiss it.
        for (int tries = 0; tries < 1000; ++tries) {
            DWORD_PTR answer = 0;
            if (IsWindowVisible(box) &&
                SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_BLOCK, 1000, &answer) != 0) {
                break;
            }
            Sleep(5);
        }
        ChildScan scan;
        for (int tries = 0; tries < 1000; ++tries) {
            scan = ChildScan{};
            EnumChildWindows(box, ScanChild, reinterpret_cast<LPARAM>(&scan));
            if (IsWindowVisible(box) && !scan.text.empty() && scan.buttons > 0) break;
            Sleep(5);
        }
        if (watch->boxes++ == 0) {
            watch->text = scan.text;
            watch->buttons = scan.buttons;
            watch->icons = scan.icons;
        }
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        while (IsWindow(box) && InterlockedCompareExchange(&watch->stop, 0, 0) == 0) Sleep(2);
    }
    return 0;
}

// One call of the entry with the box watched, on the given misalignment.
struct CallReport {
    jmtest::Outcome outcome;
    uint32_t stackMove = 0;
    bool ebxKept = true;
    int boxes = 0;
    int buttons = 0;
    int icons = 0;
};

CallReport CallEntry(void* entry, const char* input, const char* output, uint32_t pad) {
    BoxWatch watch;
    HANDLE watcher = CreateThread(nullptr, 0, WatchForBox, &watch, 0, nullptr);
    CallFrame frame = {};
    frame.entry = reinterpret_cast<uint32_t>(entry);
    frame.input = reinterpret_cast<uint32_t>(input);
    frame.output = reinterpret_cast<uint32_t>(output);
    frame.pad = pad;
    CallOnMisalignedStack(&frame);
    InterlockedExchange(&watch.stop, 1);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);

    CallReport report;
    report.outcome.code = static_cast<int32_t>(frame.result);
    report.outcome.boxShown = watch.boxes > 0;
    report.outcome.boxText = watch.text;
    report.stackMove = frame.stackMove;
    report.ebxKept = frame.ebxAfter == EBX_SENTINEL;
    report.boxes = watch.boxes;
    report.buttons = watch.buttons;
    report.icons = watch.icons;
    return report;
}

// ---- Paths and the DLL ----------------------------------------------------

// A Unix path as Wine's DOS name for it; other paths as they are.
std::string HostPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    using UnixToDos = WCHAR*(CDECL*)(const char*);
    const UnixToDos convert = reinterpret_cast<UnixToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (convert == nullptr) return path;
    WCHAR* wide = convert(path.c_str());
    if (wide == nullptr) return path;
    char narrow[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof(narrow), nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, wide);
    return narrow;
}

void* LoadEntry(const std::string& dllPath, HMODULE* module) {
    *module = LoadLibraryA(HostPath(dllPath).c_str());
    if (*module == nullptr) {
        fprintf(stderr, "cannot load %s (error %lu)\n", dllPath.c_str(), GetLastError());
        return nullptr;
    }
    void* entry = reinterpret_cast<void*>(GetProcAddress(*module, "GetUncompressedData"));
    if (entry == nullptr) fprintf(stderr, "no GetUncompressedData in %s\n", dllPath.c_str());
    return entry;
}

// The line of the plain modes. A call that showed more than one box says
// how many, so that a caller comparing lines sees it.
void PrintResult(const CallReport& report) {
    const jmtest::Outcome& outcome = report.outcome;
    printf("result=%d box=%s", static_cast<int>(outcome.code), outcome.boxShown ? outcome.boxText.c_str() : "none");
    if (report.boxes > 1) printf(" boxes=%d", report.boxes);
    printf("\n");
    fflush(stdout);
}

// ---- Modes ----------------------------------------------------------------

int failures = 0;

void Check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    printf("FAIL %s\n", what.c_str());
    fflush(stdout);
}

// Checks of one call that hold for every case: the callee cleaned the stack,
// kept ebx, showed at most one box, and that box had one button and an icon.
void CheckCall(const CallReport& r, const std::string& what) {
    Check(r.stackMove == 0, what + ": stack moved by " + std::to_string(static_cast<int32_t>(r.stackMove)) +
                                " bytes over the call (the callee must remove its 8 bytes)");
    Check(r.ebxKept, what + ": ebx not preserved");
    Check(r.boxes <= 1, what + ": " + std::to_string(r.boxes) + " boxes");
    if (r.boxes > 0) {
        Check(r.buttons == 1, what + ": box with " + std::to_string(r.buttons) + " buttons");
        Check(r.icons == 1, what + ": box without its icon");
    }
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

int RunAbi(const std::string& dll, const std::string& dir) {
    HMODULE module;
    void* byName = LoadEntry(dll, &module);
    if (byName == nullptr) return 1;
    void* byOrdinal = reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    Check(byOrdinal == byName, "the entry by ordinal 1 is not the entry by name");
    Check(GetProcAddress(module, "GetUncompressedData@8") == nullptr, "a decorated export exists");
    Check(GetProcAddress(module, "_GetUncompressedData@8") == nullptr, "a decorated export exists");
    Check(GetProcAddress(module, MAKEINTRESOURCEA(2)) == nullptr, "an export with ordinal 2 exists");

    CreateDirectoryA(dir.c_str(), nullptr);
    const std::vector<uint8_t> payload = jmtest::SamplePayload(2000);
    const std::vector<uint8_t> stream = jmtest::EncodeJm(payload);
    const std::string good = dir + "/good.jm";
    const std::string truncated = dir + "/truncated.jm";  // the decoder leaves through its abort point
    Check(WriteFileBytes(good, jmtest::MakeContainer(false, stream, 2000)), "cannot write " + good);
    Check(WriteFileBytes(truncated, jmtest::MakeContainer(true, std::vector<uint8_t>(stream.begin(), stream.begin() + stream.size() / 2), 2000)),
          "cannot write " + truncated);
    const std::string output = dir + "/out.bin";

    // Every alignment of the stack at the call, through both addresses.
    for (uint32_t pad = 0; pad < 16; pad += 4) {
        for (void* entry : {byName, byOrdinal}) {
            const std::string what = "pad " + std::to_string(pad) + (entry == byName ? " by name" : " by ordinal");
            CallReport r = CallEntry(entry, good.c_str(), output.c_str(), pad);
            CheckCall(r, what + ", good container");
            Check(r.outcome.code == 0 && !r.outcome.boxShown, what + ": good container gave " + std::to_string(r.outcome.code));
            r = CallEntry(entry, truncated.c_str(), output.c_str(), pad);
            CheckCall(r, what + ", truncated stream");
            Check(r.outcome.code == 32 && r.outcome.boxText == jmtest::BoxText(32),
                  what + ": truncated stream gave " + std::to_string(r.outcome.code) + " \"" + r.outcome.boxText + "\"");
            r = CallEntry(entry, (dir + "/missing.jm").c_str(), output.c_str(), pad);
            CheckCall(r, what + ", missing input");
            Check(r.outcome.code == 64 && r.outcome.boxText == jmtest::BoxText(64),
                  what + ": missing input gave " + std::to_string(r.outcome.code) + " \"" + r.outcome.boxText + "\"");
        }
    }
    remove(good.c_str());
    remove(truncated.c_str());
    remove(output.c_str());
    RemoveDirectoryA(dir.c_str());
    FreeLibrary(module);
    printf("%s abi\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}

struct TableContext {
    void* entry;
    uint32_t calls;
    CallReport last;
};

jmtest::Outcome CallForTable(const char* input, const char* output, void* context) {
    TableContext* t = static_cast<TableContext*>(context);
    t->last = CallEntry(t->entry, input, output, 4 * (t->calls++ % 4));
    return t->last.outcome;
}

int RunTable(const std::string& dll, const std::string& dir) {
    HMODULE module;
    void* entry = LoadEntry(dll, &module);
    if (entry == nullptr) return 1;
    CreateDirectoryA(dir.c_str(), nullptr);
    TableContext context{entry, 0, {}};
    const bool readOnlyHolds = jmtest::ReadOnlyFilesHold(dir);
    for (const jmtest::ExtractCase& c : jmtest::BuildExtractCases()) {
        if (c.output == jmtest::OutputKind::ReadOnly && !readOnlyHolds) {
            printf("skipped %s: this user writes through read-only files\n", c.name.c_str());
            continue;
        }
        const std::vector<std::string> found = jmtest::RunExtractCase(c, dir, CallForTable, &context);
        for (const std::string& f : found) Check(false, f);
        CheckCall(context.last, c.name);
        if (found.empty()) printf("ok %s\n", c.name.c_str());
        fflush(stdout);
    }
    RemoveDirectoryA(dir.c_str());
    FreeLibrary(module);
    printf("%s table\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}

int RunOne(const std::string& dll, const std::string& input, const std::string& output) {
    HMODULE module;
    void* entry = LoadEntry(dll, &module);
    if (entry == nullptr) return 1;
    PrintResult(CallEntry(entry, HostPath(input).c_str(), HostPath(output).c_str(), 4));
    FreeLibrary(module);
    return 0;
}

int RunBatch(const std::string& dll, const std::string& list) {
    HMODULE module;
    void* entry = LoadEntry(dll, &module);
    if (entry == nullptr) return 1;
    FILE* f = fopen(HostPath(list).c_str(), "rb");
    if (f == nullptr) {
        fprintf(stderr, "cannot read %s\n", list.c_str());
        return 1;
    }
    char line[4 * MAX_PATH];
    while (fgets(line, sizeof(line), f) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty()) continue;
        size_t split = text.find('\t');
        if (split == std::string::npos) split = text.find(' ');
        if (split == std::string::npos) {
            fprintf(stderr, "not an \"IN OUT\" pair: %s\n", text.c_str());
            continue;
        }
        const std::string input = HostPath(text.substr(0, split));
        const std::string output = HostPath(text.substr(split + 1));
        PrintResult(CallEntry(entry, input.c_str(), output.c_str(), 4));
    }
    fclose(f);
    FreeLibrary(module);
    return 0;
}

int WriteSample(const std::string& input, const std::string& expected, uint32_t size) {
    const std::vector<uint8_t> payload = jmtest::SamplePayload(size);
    const std::vector<uint8_t> container = jmtest::MakeContainer(true, jmtest::EncodeJm(payload), size);
    const bool ok = WriteFileBytes(HostPath(input), container) &&
                    WriteFileBytes(HostPath(expected), jmtest::ExpectedOutput(container, payload));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // plain "\n" line ends for the scripts that read us
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "abi" && argc == 4) return RunAbi(argv[2], argv[3]);
    if (mode == "table" && argc == 4) return RunTable(argv[2], argv[3]);
    if (mode == "run" && argc == 5) return RunOne(argv[2], argv[3], argv[4]);
    if (mode == "batch" && argc == 4) return RunBatch(argv[2], argv[3]);
    if (mode == "sample" && (argc == 4 || argc == 5))
        return WriteSample(argv[2], argv[3], argc == 5 ? static_cast<uint32_t>(strtoul(argv[4], nullptr, 10)) : 3000);
    fprintf(stderr,
            "usage: jmhost abi DLL DIR | table DLL DIR | run DLL IN OUT | batch DLL LIST | sample IN EXPECTED [N]\n");
    return 2;
}
