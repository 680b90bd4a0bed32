// The thread layer over the Win32 calls (platform/threads.h): CreateThread
// and WaitForSingleObject, a critical section with a condition variable.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
// Must come before windows.h, which declares condition variables only for Vista (0x0600) and
// later.
#define _WIN32_WINNT 0x0600
#endif
#include "platform/threads.h"

#include <windows.h>

#include <new>

// Runs functions on Win32 threads and pairs a critical section with a condition variable as a
// monitor. The new thread copies its heap record and frees it before it calls the function. The
// thread's handle stays open from start until join, which waits and then closes it.
struct PlatformMonitor {
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE condition;
};

namespace {

struct Start {
    PlatformThreadFn fn;
    void* argument;
};

DWORD WINAPI RunThread(LPVOID start) {
    const Start s = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    s.fn(s.argument);
    return 0;
}

}  // namespace

bool PlatformStartThread(PlatformThread& thread, PlatformThreadFn fn, void* argument) {
    Start* start = new (std::nothrow) Start{fn, argument};
    if (start == nullptr) return false;
    HANDLE h = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    // CreateThread reports failure as null, not INVALID_HANDLE_VALUE; the record then still
    // belongs to this function.
    if (h == nullptr) {
        delete start;
        return false;
    }
    thread.handle = reinterpret_cast<uintptr_t>(h);
    return true;
}

void PlatformJoinThread(PlatformThread& thread) {
    HANDLE h = reinterpret_cast<HANDLE>(thread.handle);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

PlatformMonitor* PlatformCreateMonitor() {
    PlatformMonitor* m = new (std::nothrow) PlatformMonitor;
    if (m == nullptr) return nullptr;
    InitializeCriticalSection(&m->lock);
    InitializeConditionVariable(&m->condition);
    return m;
}

void PlatformDestroyMonitor(PlatformMonitor* monitor) {
    if (monitor == nullptr) return;
    // Windows has no call to destroy a condition variable, so only the lock is torn down.
    DeleteCriticalSection(&monitor->lock);
    delete monitor;
}

void PlatformEnter(PlatformMonitor* monitor) { EnterCriticalSection(&monitor->lock); }
void PlatformLeave(PlatformMonitor* monitor) { LeaveCriticalSection(&monitor->lock); }
void PlatformWait(PlatformMonitor* monitor) { SleepConditionVariableCS(&monitor->condition, &monitor->lock, INFINITE); }
void PlatformWakeAll(PlatformMonitor* monitor) { WakeAllConditionVariable(&monitor->condition); }

uint32_t PlatformCoreCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask can come back as zero when the process has threads in several processor groups; the
    // system's count is used then.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        uint32_t n = 0;
        // Each step clears the lowest set bit: 1011 becomes 1010, then 1000, then 0, which counts
        // 3 cores.
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}
