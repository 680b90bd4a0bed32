// The thread layer over pthreads (platform/threads.h).
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

// Runs functions on pthreads and pairs one mutex with one condition variable as a monitor. The
// starter hands function and argument over in a heap record, which the new thread frees before it
// runs the function. Waiters enter, wait in a loop over their own condition and leave; a wake
// reaches all of them.
struct PlatformMonitor {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
};

namespace {

struct Start {
    PlatformThreadFn fn;
    void* argument;
};

void* RunThread(void* start) {
    const Start s = *static_cast<Start*>(start);
    // The copy in s outlives the record, so nothing leaks however long the function runs.
    delete static_cast<Start*>(start);
    s.fn(s.argument);
    return nullptr;
}

}  // namespace

bool PlatformStartThread(PlatformThread& thread, PlatformThreadFn fn, void* argument) {
    Start* start = new (std::nothrow) Start{fn, argument};
    if (start == nullptr) return false;
    pthread_t id;
    if (pthread_create(&id, nullptr, RunThread, start) != 0) {
        // No thread took the record over, so it is still ours to free.
        delete start;
        return false;
    }
    thread.handle = static_cast<uintptr_t>(id);
    return true;
}

void PlatformJoinThread(PlatformThread& thread) { pthread_join(static_cast<pthread_t>(thread.handle), nullptr); }

PlatformMonitor* PlatformCreateMonitor() {
    PlatformMonitor* m = new (std::nothrow) PlatformMonitor;
    if (m == nullptr) return nullptr;
    if (pthread_mutex_init(&m->mutex, nullptr) != 0) {
        delete m;
        return nullptr;
    }
    if (pthread_cond_init(&m->condition, nullptr) != 0) {
        pthread_mutex_destroy(&m->mutex);
        delete m;
        return nullptr;
    }
    return m;
}

void PlatformDestroyMonitor(PlatformMonitor* monitor) {
    if (monitor == nullptr) return;
    pthread_cond_destroy(&monitor->condition);
    pthread_mutex_destroy(&monitor->mutex);
    delete monitor;
}

void PlatformEnter(PlatformMonitor* monitor) { pthread_mutex_lock(&monitor->mutex); }
void PlatformLeave(PlatformMonitor* monitor) { pthread_mutex_unlock(&monitor->mutex); }
void PlatformWait(PlatformMonitor* monitor) { pthread_cond_wait(&monitor->condition, &monitor->mutex); }
void PlatformWakeAll(PlatformMonitor* monitor) { pthread_cond_broadcast(&monitor->condition); }

uint32_t PlatformCoreCount() {
#ifdef CPU_COUNT
    cpu_set_t set;
    // Counts the cores this thread is allowed on: pinned to 2 of 8, it gives 2. The call fails
    // where the kernel's mask is larger than cpu_set_t; the online count then stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<uint32_t>(n);
    }
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}
