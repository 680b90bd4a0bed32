// Per-thread working tables of the encoders: made on a thread's first
// encoder call, kept for the thread's later calls, freed when the thread
// ends. A thread that never encodes pays nothing for them: all it holds is
// an empty slot of one pointer and one flag per table type, in its
// thread-local storage.
#ifndef JMEXTRACT_CODEC_THREAD_TABLES_H
#define JMEXTRACT_CODEC_THREAD_TABLES_H

#include <new>

// The calling thread's tables of type T (a plain record) for the length of
// one encoder call: the thread's own set, made zero-filled from the heap on
// its first use; or, when that set is already in use by a call further up
// the same thread's stack (an encoder started from a progress callback), a
// set of the nested call's own, freed with the lease. tables() is null when
// the heap cannot give the tables; the call then fails without writing.
// Never throws. A lease belongs to one thread and must not outlive the call
// that made it; it is never crossed by a longjmp (make it outside the frame
// that sets the abort point).
template <class T>
class TableLease {
public:
    TableLease() {
        Slot& slot = ThreadSlot();
        if (!slot.inUse) {
            if (slot.tables == nullptr) slot.tables = new (std::nothrow) T();
            if (slot.tables != nullptr) slot.inUse = true;
            tables_ = slot.tables;
            ownedByThread_ = true;
        } else {
            tables_ = new (std::nothrow) T();
            ownedByThread_ = false;
        }
    }
    ~TableLease() {
        if (!ownedByThread_) {
            delete tables_;
        } else if (tables_ != nullptr) {
            ThreadSlot().inUse = false;
        }
    }
    TableLease(const TableLease&) = delete;
    TableLease& operator=(const TableLease&) = delete;

    T* tables() const { return tables_; }

private:
    // One per thread: constant-initialised, so a thread pays nothing to make
    // it; its destructor frees the tables when the thread ends.
    struct Slot {
        T* tables = nullptr;
        bool inUse = false;
        ~Slot() { delete tables; }
    };
    static Slot& ThreadSlot() {
        static thread_local Slot slot;
        return slot;
    }

    T* tables_;
    bool ownedByThread_;
};

#endif  // JMEXTRACT_CODEC_THREAD_TABLES_H
