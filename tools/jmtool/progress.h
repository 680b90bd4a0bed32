// jmtool's progress line: on a terminal, long work (inputs over 64 MiB)
// shows how far it has come on standard error, one line rewritten in place:
// the share done, the speed in MB/s and the time left.
#ifndef JMEXTRACT_TOOLS_JMTOOL_PROGRESS_H
#define JMEXTRACT_TOOLS_JMTOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace jmtool {

// Inputs larger than this show a progress line.
constexpr uint64_t PROGRESS_THRESHOLD = 64ull << 20;

struct Progress {
    bool enabled = false;   // false: every call below does nothing
    std::string label;      // e.g. "packing big.bin"
    uint64_t total = 0;     // the amount that means 100 %; 0: unknown
    int64_t shown = -1;     // the last percentage (or MiB count) printed
    std::chrono::steady_clock::time_point start;
};

// Enables the line when `inputSize` exceeds PROGRESS_THRESHOLD, `quiet` is
// false and standard error is a terminal.
void StartProgress(Progress* progress, const std::string& label, uint64_t inputSize, uint64_t total, bool quiet);

// Shows `done` of the total with the speed so far and the time left (or,
// with the total unknown, `done` in MiB and the speed); prints only when
// the figure shown changes.
void UpdateProgress(Progress* progress, uint64_t done);

// A codec progress callback (CodecProgressFn) over a Progress record.
void ProgressCallback(void* progress, uint32_t done);

// Erases the line, leaving the terminal as it was.
void FinishProgress(Progress* progress);

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_PROGRESS_H
