// jmtool's progress line on standard error.
#include "tools/jmtool/progress.h"

#include <cstdio>

#include "tools/jmtool/files.h"

namespace jmtool {

void StartProgress(Progress* progress, const std::string& label, uint64_t inputSize, uint64_t total, bool quiet) {
    progress->enabled = !quiet && inputSize > PROGRESS_THRESHOLD && IsTerminal(stderr);
    progress->label = label;
    progress->total = total;
    progress->shown = -1;
    UpdateProgress(progress, 0);
}

void UpdateProgress(Progress* progress, uint64_t done) {
    if (!progress->enabled) return;
    if (progress->total == 0) {
        const int64_t mib = static_cast<int64_t>(done >> 20);
        if (mib == progress->shown) return;
        progress->shown = mib;
        std::fprintf(stderr, "\rjmtool: %s: %lld MiB", progress->label.c_str(), static_cast<long long>(mib));
        std::fflush(stderr);
        return;
    }
    if (done > progress->total) done = progress->total;
    const int64_t percent = static_cast<int64_t>(done * 100 / progress->total);
    if (percent == progress->shown) return;
    progress->shown = percent;
    std::fprintf(stderr, "\rjmtool: %s: %3d%% (%llu of %llu MiB)", progress->label.c_str(),
                 static_cast<int>(percent), static_cast<unsigned long long>(done >> 20),
                 static_cast<unsigned long long>(progress->total >> 20));
    std::fflush(stderr);
}

void ProgressCallback(void* progress, uint32_t done) { UpdateProgress(static_cast<Progress*>(progress), done); }

void FinishProgress(Progress* progress) {
    if (!progress->enabled) return;
    // Blank the line and return to its start.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(progress->label.size() + 40), "");
    std::fflush(stderr);
    progress->enabled = false;
}

}  // namespace jmtool
