// Threads for the work that the library splits (the parallel encoder): start
// a thread, wait for it to end, a monitor (a lock with one condition to wait
// for) and the number of cores the process may run on.
//
// Two backends implement this header: platform/threads_win32.cpp
// (CreateThread, WaitForSingleObject, a critical section and a condition
// variable; the Windows toolchain's thread model has no std::thread) and
// platform/threads_posix.cpp (pthreads). None of these functions throws.
#ifndef JMEXTRACT_PLATFORM_THREADS_H
#define JMEXTRACT_PLATFORM_THREADS_H

#include <cstdint>

// A started thread, until PlatformJoinThread.
struct PlatformThread {
    uintptr_t handle;
};

using PlatformThreadFn = void (*)(void* argument);

// Starts a thread that runs fn(argument). False when the system cannot
// start one (nothing to join then).
bool PlatformStartThread(PlatformThread& thread, PlatformThreadFn fn, void* argument);

// Waits until the thread started as `thread` has returned from its function,
// then releases it. Exactly once per started thread, from another thread.
void PlatformJoinThread(PlatformThread& thread);

// A lock with one condition: PlatformWait releases the lock, sleeps until a
// PlatformWakeAll (or spuriously), and takes the lock again. Callers wait in
// a loop over their own condition. Any number of threads may use one
// monitor; it must not be destroyed while one does.
struct PlatformMonitor;

// A new monitor, or null when out of memory.
PlatformMonitor* PlatformCreateMonitor();
void PlatformDestroyMonitor(PlatformMonitor* monitor);
void PlatformEnter(PlatformMonitor* monitor);
void PlatformLeave(PlatformMonitor* monitor);
// Only while holding the lock.
void PlatformWait(PlatformMonitor* monitor);
// Wakes every waiter; best called while holding the lock.
void PlatformWakeAll(PlatformMonitor* monitor);

// The number of cores that this process may run threads on (at least 1).
uint32_t PlatformCoreCount();

#endif  // JMEXTRACT_PLATFORM_THREADS_H
