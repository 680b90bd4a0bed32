// The Windows test host for jmextract.dll, run under Wine: 32-bit, and
// built the same for the 64-bit DLL (where x64's one calling convention
// leaves nothing of the stack and registers to check).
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
//   jmhost threads DLL DIR      valid and damaged containers on 8 threads at
//                               once, each box dismissed by one watcher
//                               thread: results, outputs and boxes (one on
//                               the calling thread per failing call) exactly
//                               those of the same calls made one at a time
//   jmhost churn DLL DIR        1000 short-lived threads, one call each: the
//                               process's memory after them within 1 MiB of
//                               its memory after the first 10
//   jmhost race DLL A EA B EB OUT ROUNDS
//                               two threads restore A and B into OUT at once,
//                               ROUNDS times; every call 0, and after each
//                               round OUT is EA or EB whole
//   jmhost shared DLL IN EXPECTED OUT THREADS ROUNDS
//                               THREADS threads restore IN at once, each into
//                               OUT.<thread>, ROUNDS times: every call 0 and
//                               every output EXPECTED
//   jmhost processes DLL IN OUT COUNT
//                               COUNT copies of this host at once, each one
//                               "run DLL IN OUT.<i>" (their lines printed)
//   jmhost killed DLL IN OUT MS a copy of this host doing "run DLL IN OUT",
//                               ended with TerminateProcess after MS ms
//
// run, batch, sample, processes and killed exit 0 whenever the calls
// returned; abi, table, threads, churn, race and shared exit 1 on any failed
// check. Unix paths (starting with
// '/') are accepted.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <psapi.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract_cases.h"
#include "include/jmextract.h"

namespace {

// ---- Calling the entry ----------------------------------------------------

// Everything the call below needs, at fixed offsets for the assembly.
struct CallFrame {
    uintptr_t entry;     // 0: address of GetUncompressedData
    uintptr_t input;     // 4
    uintptr_t output;    // 8
    uint32_t pad;        // 12: bytes below a 16-byte boundary before the arguments
    uint32_t result;     // 16
    uint32_t stackMove;  // 20: stack pointer after the call minus before the arguments
    uint32_t ebxAfter;   // 24: a callee-saved register, preserved?
};
constexpr uint32_t EBX_SENTINEL = 0x5EB0B0B0u;

#if defined(__x86_64__)
// x64: the compiler makes the one call there is; nothing moves or is lost.
void CallOnMisalignedStack(CallFrame* frame) {
    const JMEXTRACT_ENTRY_FN call = reinterpret_cast<JMEXTRACT_ENTRY_FN>(frame->entry);
    frame->result = static_cast<uint32_t>(
        call(reinterpret_cast<const char*>(frame->input), reinterpret_cast<const char*>(frame->output)));
    frame->stackMove = 0;
    frame->ebxAfter = EBX_SENTINEL;
}
#else
static_assert(offsetof(CallFrame, pad) == 12 && offsetof(CallFrame, ebxAfter) == 24);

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
#endif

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

// Waits until `box` is built and in its modal loop (it answers a message)
// and its text and buttons are there, then reads them.
ChildScan ReadSettledBox(HWND box) {
    for (int tries = 0; tries < 1000; ++tries) {
        DWORD_PTR answer = 0;
        if (IsWindowVisible(box) && SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_BLOCK, 1000, &answer) != 0) {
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
    return scan;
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
        const ChildScan scan = ReadSettledBox(box);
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
    frame.entry = reinterpret_cast<uintptr_t>(entry);
    frame.input = reinterpret_cast<uintptr_t>(input);
    frame.output = reinterpret_cast<uintptr_t>(output);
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

// ---- Many threads at once ---------------------------------------------------

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return {0xA5, 0x5A, 'n', 'o'};  // no output of ours is exactly this
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(f);
    return bytes;
}

// The containers of the thread modes: valid ones in both forms and damaged
// ones of every kind the loader tells apart (an empty one: no input file).
struct ThreadCase {
    const char* name;
    std::vector<uint8_t> container;
    int32_t code;
};

std::vector<ThreadCase> BuildThreadCases() {
    const std::vector<uint8_t> text = jmtest::SamplePayload(40000);
    const std::vector<uint8_t> small = jmtest::SamplePayload(6000);
    const std::vector<uint8_t> stream = jmtest::EncodeJm(text);
    const std::vector<uint8_t> half(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    std::vector<uint8_t> badMarker = jmtest::MakeContainer(false, stream, 40000);
    jmtest::PutWord(badMarker, 128, 0xABCDEF00u);
    return {
        {"basic form", jmtest::MakeContainer(false, stream, 40000), 0},
        {"extended form", jmtest::MakeContainer(true, jmtest::EncodeJm(small), 6000), 0},
        {"truncated stream", jmtest::MakeContainer(false, half, 40000), 32},
        {"size below the stream's", jmtest::MakeContainer(false, stream, 39000), 8},
        {"checksum not 0", jmtest::MakeContainer(true, stream, 40000, 1), 16},
        {"wrong block marker", badMarker, 2},
        {"missing input", {}, 64},
    };
}

// Every box seen by the watcher of the thread modes: the thread that made
// it (the thread of the call that shows it) and its text.
struct SeenBox {
    DWORD thread;
    std::string text;
    int buttons;
    int icons;
};

struct ManyBoxWatch {
    volatile LONG stop = 0;
    std::vector<SeenBox> seen;  // written by the watcher only; read after it ends
};

// Dismisses every box, of any thread, as in WatchForBox; boxes already
// dismissed and still closing are not counted twice.
DWORD WINAPI WatchForBoxes(void* param) {
    ManyBoxWatch* watch = static_cast<ManyBoxWatch*>(param);
    std::vector<HWND> dismissed;
    while (InterlockedCompareExchange(&watch->stop, 0, 0) == 0) {
        std::vector<HWND> kept;
        for (HWND w : dismissed) {
            if (IsWindow(w)) kept.push_back(w);
        }
        dismissed.swap(kept);
        HWND box = nullptr;
        bool found = false;
        while ((box = FindWindowExA(nullptr, box, nullptr, "Fehler!")) != nullptr) {
            bool old = false;
            for (HWND w : dismissed) old = old || w == box;
            if (old) continue;
            found = true;
            const ChildScan scan = ReadSettledBox(box);
            watch->seen.push_back({GetWindowThreadProcessId(box, nullptr), scan.text, scan.buttons, scan.icons});
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            dismissed.push_back(box);
        }
        if (!found) Sleep(2);
    }
    return 0;
}

constexpr int HOST_THREADS = 8;
constexpr int HOST_ROUNDS = 2;

struct ThreadWork {
    void* entry;
    const std::vector<ThreadCase>* cases;
    std::string folder;
    int index;
    HANDLE start;  // manual-reset event: all threads go at once
    DWORD threadId = 0;
    std::vector<int32_t> codes;
    std::vector<std::vector<uint8_t>> outputs;
};

std::string CaseInput(const std::string& folder, size_t i) { return folder + "/in" + std::to_string(i) + ".cnt"; }
std::string CaseOutput(const std::string& folder, size_t i) { return folder + "/out" + std::to_string(i) + ".bin"; }

bool WriteCaseFiles(const std::vector<ThreadCase>& cases, const std::string& folder) {
    CreateDirectoryA(folder.c_str(), nullptr);
    bool ok = true;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].container.empty()) ok = WriteFileBytes(CaseInput(folder, i), cases[i].container) && ok;
    }
    return ok;
}

void RemoveCaseFiles(const std::vector<ThreadCase>& cases, const std::string& folder) {
    for (size_t i = 0; i < cases.size(); ++i) {
        DeleteFileA(CaseInput(folder, i).c_str());
        DeleteFileA(CaseOutput(folder, i).c_str());
    }
    RemoveDirectoryA(folder.c_str());
}

// One call of the entry on this thread, its box left to the watcher.
int32_t CallUnwatched(void* entry, const std::string& input, const std::string& output, uint32_t pad) {
    CallFrame frame = {};
    frame.entry = reinterpret_cast<uintptr_t>(entry);
    frame.input = reinterpret_cast<uintptr_t>(input.c_str());
    frame.output = reinterpret_cast<uintptr_t>(output.c_str());
    frame.pad = pad;
    CallOnMisalignedStack(&frame);
    return static_cast<int32_t>(frame.result);
}

DWORD WINAPI RunThreadWork(void* param) {
    ThreadWork* w = static_cast<ThreadWork*>(param);
    w->threadId = GetCurrentThreadId();
    WaitForSingleObject(w->start, INFINITE);
    const size_t n = w->cases->size();
    for (size_t k = 0; k < HOST_ROUNDS * n; ++k) {
        const size_t i = (w->index + k) % n;
        DeleteFileA(CaseOutput(w->folder, i).c_str());
        w->codes.push_back(CallUnwatched(w->entry, CaseInput(w->folder, i), CaseOutput(w->folder, i), 4 * (k % 4)));
        w->outputs.push_back(ReadFileBytes(CaseOutput(w->folder, i)));
    }
    return 0;
}

int RunThreads(const std::string& dll, const std::string& dir) {
    HMODULE module;
    void* entry = LoadEntry(dll, &module);
    if (entry == nullptr) return 1;
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::vector<ThreadCase> cases = BuildThreadCases();

    // Alone, one at a time.
    const std::string aloneFolder = dir + "/alone";
    Check(WriteCaseFiles(cases, aloneFolder), "cannot write the containers");
    std::vector<CallReport> alone;
    std::vector<std::vector<uint8_t>> aloneOutputs;
    for (size_t i = 0; i < cases.size(); ++i) {
        DeleteFileA(CaseOutput(aloneFolder, i).c_str());
        alone.push_back(CallEntry(entry, CaseInput(aloneFolder, i).c_str(), CaseOutput(aloneFolder, i).c_str(), 4));
        aloneOutputs.push_back(ReadFileBytes(CaseOutput(aloneFolder, i)));
        CheckCall(alone.back(), std::string("alone, ") + cases[i].name);
        Check(alone.back().outcome.code == cases[i].code,
              std::string("alone, ") + cases[i].name + ": result " + std::to_string(alone.back().outcome.code));
        Check(alone.back().outcome.boxShown == (cases[i].code != 0), std::string("alone, ") + cases[i].name + ": box");
    }
    RemoveCaseFiles(cases, aloneFolder);

    // All at once, each thread with its own files.
    ManyBoxWatch watch;
    HANDLE watcher = CreateThread(nullptr, 0, WatchForBoxes, &watch, 0, nullptr);
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<ThreadWork> work(HOST_THREADS);
    std::vector<HANDLE> threads;
    for (int t = 0; t < HOST_THREADS; ++t) {
        work[t].entry = entry;
        work[t].cases = &cases;
        work[t].folder = dir + "/t" + std::to_string(t);
        work[t].index = t;
        work[t].start = start;
        Check(WriteCaseFiles(cases, work[t].folder), "cannot write the containers of thread " + std::to_string(t));
    }
    for (int t = 0; t < HOST_THREADS; ++t) threads.push_back(CreateThread(nullptr, 0, RunThreadWork, &work[t], 0, nullptr));
    SetEvent(start);
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    InterlockedExchange(&watch.stop, 1);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    for (HANDLE h : threads) CloseHandle(h);
    CloseHandle(start);

    int calls = 0;
    for (int t = 0; t < HOST_THREADS; ++t) {
        const ThreadWork& w = work[t];
        std::vector<std::string> wanted;  // the texts of this thread's boxes, in order
        for (size_t k = 0; k < w.codes.size(); ++k) {
            const size_t i = (w.index + k) % cases.size();
            const std::string what = "thread " + std::to_string(t) + ", " + cases[i].name;
            ++calls;
            Check(w.codes[k] == alone[i].outcome.code, what + ": result " + std::to_string(w.codes[k]));
            Check(w.outputs[k] == aloneOutputs[i], what + ": output differs");
            if (alone[i].outcome.boxShown) wanted.push_back(alone[i].outcome.boxText);
        }
        std::vector<std::string> shown;
        for (const SeenBox& b : watch.seen) {
            if (b.thread != w.threadId) continue;
            shown.push_back(b.text);
            Check(b.buttons == 1 && b.icons == 1, "thread " + std::to_string(t) + ": a box without its button or icon");
        }
        Check(shown == wanted, "thread " + std::to_string(t) + ": " + std::to_string(shown.size()) + " boxes on it, " +
                                   std::to_string(wanted.size()) + " wanted, or not the same texts in order");
        RemoveCaseFiles(cases, w.folder);
    }
    size_t onWorkers = 0;
    for (const SeenBox& b : watch.seen) {
        for (const ThreadWork& w : work) onWorkers += b.thread == w.threadId ? 1 : 0;
    }
    Check(onWorkers == watch.seen.size(), "a box on a thread that made no call");
    RemoveDirectoryA(dir.c_str());
    FreeLibrary(module);
    printf("%s threads: %d threads, %d calls, %zu boxes\n", failures == 0 ? "ok" : "FAILED", HOST_THREADS, calls,
           watch.seen.size());
    return failures == 0 ? 0 : 1;
}

// ---- Thread churn -----------------------------------------------------------

struct ChurnCall {
    void* entry;
    std::string input;
    std::string output;
    CallReport report;
};

DWORD WINAPI RunChurnCall(void* param) {
    ChurnCall* c = static_cast<ChurnCall*>(param);
    DeleteFileA(c->output.c_str());
    c->report = CallEntry(c->entry, c->input.c_str(), c->output.c_str(), 4);
    return 0;
}

// The process's private bytes (committed private pages, counted with
// VirtualQuery over the whole address space: Wine gives no PrivateUsage)
// and its working set.
struct MemoryFigures {
    SIZE_T privateBytes;
    SIZE_T workingSet;
};

MemoryFigures ProcessMemory() {
    MemoryFigures figures = {0, 0};
    MEMORY_BASIC_INFORMATION info;
    const char* at = nullptr;
    while (VirtualQuery(at, &info, sizeof(info)) == sizeof(info)) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) figures.privateBytes += info.RegionSize;
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) figures.workingSet = counters.WorkingSetSize;
    return figures;
}

int RunChurn(const std::string& dll, const std::string& dir) {
    HMODULE module;
    void* entry = LoadEntry(dll, &module);
    if (entry == nullptr) return 1;
    const std::vector<ThreadCase> all = BuildThreadCases();
    // Mostly valid containers; every 20th call a truncated one, whose box
    // the call's own watcher dismisses.
    const std::vector<ThreadCase> cases = {all[0], all[2]};
    Check(WriteCaseFiles(cases, dir), "cannot write the containers");
    std::vector<std::vector<uint8_t>> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        ChurnCall c{entry, CaseInput(dir, i), CaseOutput(dir, i), {}};
        RunChurnCall(&c);
        expected.push_back(ReadFileBytes(c.output));
        Check(c.report.outcome.code == cases[i].code, std::string("alone, ") + cases[i].name);
    }
    constexpr int THREADS = 1000;
    MemoryFigures afterTen = {};
    int wrong = 0;
    for (int n = 0; n < THREADS; ++n) {
        const size_t i = n % 20 == 19 ? 1 : 0;
        ChurnCall c{entry, CaseInput(dir, i), CaseOutput(dir, i), {}};
        HANDLE thread = CreateThread(nullptr, 0, RunChurnCall, &c, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        const bool boxRight = c.report.boxes == (cases[i].code != 0 ? 1 : 0);
        if (c.report.outcome.code != cases[i].code || !boxRight || ReadFileBytes(c.output) != expected[i]) ++wrong;
        if (n == 9) afterTen = ProcessMemory();
    }
    const MemoryFigures afterAll = ProcessMemory();
    Check(wrong == 0, std::to_string(wrong) + " calls gave another result, box or output than alone");
    const long long growth = static_cast<long long>(afterAll.privateBytes) - static_cast<long long>(afterTen.privateBytes);
    printf("private bytes after 10 threads: %lu KiB, after %d: %lu KiB (working set %lu KiB, %lu KiB)\n",
           static_cast<unsigned long>(afterTen.privateBytes >> 10), THREADS,
           static_cast<unsigned long>(afterAll.privateBytes >> 10), static_cast<unsigned long>(afterTen.workingSet >> 10),
           static_cast<unsigned long>(afterAll.workingSet >> 10));
    Check(afterTen.privateBytes != 0, "no memory figures");
    Check(growth <= (1 << 20), "private bytes grew by " + std::to_string(growth) + " bytes");
    RemoveCaseFiles(cases, dir);
    FreeLibrary(module);
    printf("%s churn\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}

}  // namespace

// ---- One output or one input, many callers -------------------------------

struct RaceWork {
    void* entry;
    std::string input;
    std::string output;
    HANDLE go;    // auto-reset: one round
    HANDLE done;  // auto-reset: the round's call returned
    volatile LONG stop;
    int failed;
};

DWORD WINAPI RunRaceWork(void* param) {
    RaceWork* w = static_cast<RaceWork*>(param);
    for (;;) {
        WaitForSingleObject(w->go, INFINITE);
        if (InterlockedCompareExchange(&w->stop, 0, 0) != 0) return 0;
        if (CallUnwatched(w->entry, w->input, w->output, 4) != 0) ++w->failed;
        SetEvent(w->done);
    }
}

int RunRace(const std::string& dll, const std::string& a, const std::string& ea, const std::string& b,
            const std::string& eb, const std::string& output, int rounds) {
    HMODULE module;
    void* entry = LoadEntry(dll, &module);
    if (entry == nullptr) return 1;
    const std::vector<uint8_t> expectA = ReadFileBytes(HostPath(ea));
    const std::vector<uint8_t> expectB = ReadFileBytes(HostPath(eb));
    ManyBoxWatch watch;
    HANDLE watcher = CreateThread(nullptr, 0, WatchForBoxes, &watch, 0, nullptr);
    RaceWork work[2] = {{entry, HostPath(a), HostPath(output), nullptr, nullptr, 0, 0},
                        {entry, HostPath(b), HostPath(output), nullptr, nullptr, 0, 0}};
    HANDLE threads[2];
    HANDLE done[2];
    for (int i = 0; i < 2; ++i) {
        work[i].go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        work[i].done = done[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        threads[i] = CreateThread(nullptr, 0, RunRaceWork, &work[i], 0, nullptr);
    }
    int wonA = 0, wonB = 0, torn = 0;
    for (int r = 0; r < rounds; ++r) {
        SetEvent(work[0].go);
        SetEvent(work[1].go);
        WaitForMultipleObjects(2, done, TRUE, INFINITE);
        const std::vector<uint8_t> got = ReadFileBytes(work[0].output);
        if (got == expectA) ++wonA;
        else if (got == expectB) ++wonB;
        else ++torn;
    }
    for (int i = 0; i < 2; ++i) {
        InterlockedExchange(&work[i].stop, 1);
        SetEvent(work[i].go);
    }
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    InterlockedExchange(&watch.stop, 1);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    for (int i = 0; i < 2; ++i) {
        CloseHandle(threads[i]);
        CloseHandle(work[i].go);
        CloseHandle(done[i]);
    }
    Check(torn == 0, std::to_string(torn) + " rounds left an output that is neither image");
    Check(wonA + wonB > 0, "no round left an image");
    Check(work[0].failed + work[1].failed == 0, "calls failed");
    printf("%s race: %d rounds, A whole %d, B whole %d, neither %d, failed calls %d and %d\n",
           failures == 0 ? "ok" : "FAILED", rounds, wonA, wonB, torn, work[0].failed, work[1].failed);
    FreeLibrary(module);
    return failures == 0 ? 0 : 1;
}

struct SharedWork {
    void* entry;
    std::string input;
    std::string output;
    HANDLE start;
    int rounds;
    int failed;
    int wrong;
    const std::vector<uint8_t>* expected;
};

DWORD WINAPI RunSharedWork(void* param) {
    SharedWork* w = static_cast<SharedWork*>(param);
    WaitForSingleObject(w->start, INFINITE);
    for (int r = 0; r < w->rounds; ++r) {
        if (CallUnwatched(w->entry, w->input, w->output, 4 * (r % 4)) != 0) ++w->failed;
        else if (ReadFileBytes(w->output) != *w->expected) ++w->wrong;
    }
    return 0;
}

int RunShared(const std::string& dll, const std::string& input, const std::string& expectedPath,
              const std::string& output, int threadCount, int rounds) {
    HMODULE module;
    void* entry = LoadEntry(dll, &module);
    if (entry == nullptr) return 1;
    const std::vector<uint8_t> expected = ReadFileBytes(HostPath(expectedPath));
    ManyBoxWatch watch;
    HANDLE watcher = CreateThread(nullptr, 0, WatchForBoxes, &watch, 0, nullptr);
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<SharedWork> work(static_cast<size_t>(threadCount));
    std::vector<HANDLE> threads;
    for (int t = 0; t < threadCount; ++t) {
        work[t] = {entry, HostPath(input), HostPath(output) + "." + std::to_string(t), start, rounds, 0, 0, &expected};
        threads.push_back(CreateThread(nullptr, 0, RunSharedWork, &work[t], 0, nullptr));
    }
    SetEvent(start);
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    InterlockedExchange(&watch.stop, 1);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    CloseHandle(start);
    int failed = 0, wrong = 0;
    for (int t = 0; t < threadCount; ++t) {
        CloseHandle(threads[t]);
        failed += work[t].failed;
        wrong += work[t].wrong;
        DeleteFileA(work[t].output.c_str());
    }
    Check(failed == 0 && wrong == 0, std::to_string(failed) + " calls failed, " + std::to_string(wrong) +
                                         " gave a wrong output");
    printf("%s shared: %d threads, %d calls, %d failed, %d wrong\n", failures == 0 ? "ok" : "FAILED", threadCount,
           threadCount * rounds, failed, wrong);
    FreeLibrary(module);
    return failures == 0 ? 0 : 1;
}

// Starts this host again with `arguments` (after the program name).
bool StartCopy(const std::string& arguments, PROCESS_INFORMATION* process) {
    char self[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, self, sizeof(self));
    std::string line = "\"" + std::string(self) + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    return CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, process) != 0;
}

int RunProcesses(const std::string& dll, const std::string& input, const std::string& output, int count) {
    std::vector<PROCESS_INFORMATION> children(static_cast<size_t>(count));
    std::vector<HANDLE> handles;
    for (int i = 0; i < count; ++i) {
        const std::string args = "run \"" + dll + "\" \"" + input + "\" \"" + output + "." + std::to_string(i) + "\"";
        if (!StartCopy(args, &children[i])) {
            fprintf(stderr, "cannot start a copy (error %lu)\n", GetLastError());
            return 1;
        }
        handles.push_back(children[i].hProcess);
    }
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
    for (PROCESS_INFORMATION& p : children) {
        CloseHandle(p.hThread);
        CloseHandle(p.hProcess);
    }
    return 0;
}

int RunKilled(const std::string& dll, const std::string& input, const std::string& output, int ms) {
    PROCESS_INFORMATION child;
    if (!StartCopy("run \"" + dll + "\" \"" + input + "\" \"" + output + "\"", &child)) return 1;
    const bool finished = WaitForSingleObject(child.hProcess, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
    if (!finished) TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    printf("%s\n", finished ? "finished" : "killed");
    return 0;
}

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // plain "\n" line ends for the scripts that read us
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "abi" && argc == 4) return RunAbi(argv[2], argv[3]);
    if (mode == "table" && argc == 4) return RunTable(argv[2], argv[3]);
    if (mode == "run" && argc == 5) return RunOne(argv[2], argv[3], argv[4]);
    if (mode == "batch" && argc == 4) return RunBatch(argv[2], argv[3]);
    if (mode == "sample" && (argc == 4 || argc == 5))
        return WriteSample(argv[2], argv[3], argc == 5 ? static_cast<uint32_t>(strtoul(argv[4], nullptr, 10)) : 3000);
    if (mode == "threads" && argc == 4) return RunThreads(argv[2], argv[3]);
    if (mode == "churn" && argc == 4) return RunChurn(argv[2], argv[3]);
    if (mode == "race" && argc == 9) return RunRace(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], atoi(argv[8]));
    if (mode == "shared" && argc == 8) return RunShared(argv[2], argv[3], argv[4], argv[5], atoi(argv[6]), atoi(argv[7]));
    if (mode == "processes" && argc == 6) return RunProcesses(argv[2], argv[3], argv[4], atoi(argv[5]));
    if (mode == "killed" && argc == 6) return RunKilled(argv[2], argv[3], argv[4], atoi(argv[5]));
    fprintf(stderr,
            "usage: jmhost abi DLL DIR | table DLL DIR | run DLL IN OUT | batch DLL LIST | sample IN EXPECTED [N] | "
            "threads DLL DIR | churn DLL DIR | race DLL A EA B EB OUT ROUNDS | shared DLL IN EXPECTED OUT THREADS "
            "ROUNDS | processes DLL IN OUT COUNT | killed DLL IN OUT MS\n");
    return 2;
}
