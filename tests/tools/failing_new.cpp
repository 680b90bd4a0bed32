// Preloaded into jmtool by its tests (LD_PRELOAD) to stand for a heap that
// has run out for the codec: every non-throwing operator new returns null,
// as the encoders' tables and the parallel encoder's buffers are made with
// it; malloc and the throwing forms are left alone. The first refusal
// writes "failing_new: refused" to standard error, so that a test can tell
// whether the library took effect (a sanitizer's runtime keeps its own
// operator new, and then nothing is refused).
#include <cstddef>
#include <new>

#include <unistd.h>

namespace {

void* Refuse() noexcept {
    static bool told = false;
    if (!told) {
        told = true;
        static const char text[] = "failing_new: refused\n";
        ssize_t ignored = write(2, text, sizeof text - 1);
        (void)ignored;
    }
    return nullptr;
}

}  // namespace

void* operator new(std::size_t, const std::nothrow_t&) noexcept { return Refuse(); }
void* operator new[](std::size_t, const std::nothrow_t&) noexcept { return Refuse(); }
void* operator new(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept { return Refuse(); }
void* operator new[](std::size_t, std::align_val_t, const std::nothrow_t&) noexcept { return Refuse(); }
