// jmtool's progress line on standard error.
#include "tools/jmtool/progress.h"

#include <cstdio>

#include "tools/jmtool/files.h"

namespace jmtool {

// Draws one self-overwriting status line on standard error, with a Progress record carrying all
// state between calls. Starting decides once whether the line is enabled and draws the zero
// figure; each update then compares its percentage or MiB count with the last one shown and
// returns if they match. Finishing blanks the line and disables the record, so starting must come
// first.
void StartProgress(Progress* progress, const std::string& label, uint64_t inputSize, uint64_t total, bool quiet) {
    progress->enabled = !quiet && inputSize > PROGRESS_THRESHOLD && IsTerminal(stderr);
    progress->label = label;
    progress->total = total;
    // No real figure is negative, so the update below prints even at 0.
    progress->shown = -1;
    progress->start = std::chrono::steady_clock::now();
    UpdateProgress(progress, 0);
}

namespace {

// Seconds since the start, at least a millisecond (no division by zero).
double Elapsed(const Progress& progress) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    return seconds > 0.001 ? seconds : 0.001;
}

}  // namespace

void UpdateProgress(Progress* progress, uint64_t done) {
    if (!progress->enabled) return;
    // Bytes a second so far. The clock is read only once the line is to
    // change: the encoders report after every block.
    const auto rateOf = [progress](uint64_t consumed) { return static_cast<double>(consumed) / Elapsed(*progress); };
    if (progress->total == 0) {
        const int64_t mib = static_cast<int64_t>(done >> 20);
        if (mib == progress->shown) return;
        progress->shown = mib;
        const double mbPerSecond = rateOf(done) / 1e6;
        std::fprintf(stderr, "\rjmtool: %s: %lld MiB, %.1f MB/s ", progress->label.c_str(),
                     static_cast<long long>(mib), mbPerSecond);
        std::fflush(stderr);
        return;
    }
    // The unclamped count feeds the speed; the clamped one keeps the percentage at 100 or less and
    // stops the unsigned subtraction below from wrapping.
    const uint64_t consumed = done;
    if (done > progress->total) done = progress->total;
    const int64_t percent = static_cast<int64_t>(done * 100 / progress->total);
    if (percent == progress->shown) return;
    progress->shown = percent;
    const double rate = rateOf(consumed);
    const double mbPerSecond = rate / 1e6;
    char left[32] = "--:--";
    // At zero the rate is zero too, so the placeholder stays instead of a division by it.
    if (done > 0) {
        // Adding 0.5 rounds to the nearest second: 89.6 s left becomes 90, shown as 1:30.
        const unsigned long long secondsLeft =
            static_cast<unsigned long long>(static_cast<double>(progress->total - done) / rate + 0.5);
        std::snprintf(left, sizeof left, "%llu:%02llu", secondsLeft / 60, secondsLeft % 60);
    }
    std::fprintf(stderr, "\rjmtool: %s: %3d%% (%llu of %llu MiB, %.1f MB/s, %s left) ", progress->label.c_str(),
                 static_cast<int>(percent), static_cast<unsigned long long>(done >> 20),
                 static_cast<unsigned long long>(progress->total >> 20), mbPerSecond, left);
    std::fflush(stderr);
}

void ProgressCallback(void* progress, uint32_t done) { UpdateProgress(static_cast<Progress*>(progress), done); }

// The blanks must cover the longest line printed, hence the label's length plus room for the
// figures.
void FinishProgress(Progress* progress) {
    if (!progress->enabled) return;
    // Blank the line and return to its start.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(progress->label.size() + 72), "");
    std::fflush(stderr);
    progress->enabled = false;
}

}  // namespace jmtool
