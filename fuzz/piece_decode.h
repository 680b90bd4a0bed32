// A caller of the resumable decoder (codec/decode_resume.h) for the tests and
// fuzz targets: feeds a whole stream in windows of chosen sizes and writes
// out a buffer of chosen capacity as a real caller would, each window an
// exact copy on the heap and the buffer exactly `capacity` bytes, so that a
// sanitizer catches the first byte read or written outside them. Checks
// the decoder's promises on the way (a pause for input leaves at most
// RESUME_MAX_TAIL bytes, nothing stored past the expected size).
#ifndef JMEXTRACT_FUZZ_PIECE_DECODE_H
#define JMEXTRACT_FUZZ_PIECE_DECODE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decode_resume.h"

namespace fuzz_support {

struct PieceResult {
    // The count at the stop, or -1.
    int64_t result;
    // Every byte stored, in order.
    std::vector<uint8_t> bytes;
    // A promise broken: a call that could neither consume nor store (the
    // buffer too small to hold the window and a byte), a pause for input
    // with more than RESUME_MAX_TAIL bytes left or after the final window,
    // a byte stored past the expected size.
    bool broken;
};

// Decodes `stream[0 .. length)` of `variant` with `expectedSize` (or
// RESUME_NO_EXPECTED_SIZE). `nextPiece()` gives how many new bytes (>= 1)
// each window adds after a pause for input; `dropNow()` says, after a call
// that did not fill the buffer, whether to write it out and keep only the
// window behind all the same (a full buffer is always written out).
template <typename NextPiece, typename DropNow>
PieceResult DecodeInPieces(CodecVariant variant, const uint8_t* stream, size_t length, uint64_t expectedSize,
                           size_t capacity, NextPiece nextPiece, DropNow dropNow) {
    PieceResult out{-1, {}, false};
    ResumableDecoder d;
    StartResumableDecoder(d, variant, expectedSize);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity == 0 ? 1 : capacity]);
    size_t filled = 0;
    size_t start = 0;  // stream position of the window's first byte
    size_t stop = 0;   // and of its end
    bool grow = true;
    for (;;) {
        if (grow) {
            const size_t piece = nextPiece();
            stop = length - stop < piece ? length : stop + piece;
        }
        const size_t n = stop - start;
        std::unique_ptr<uint8_t[]> window(new uint8_t[n == 0 ? 1 : n]);
        if (n != 0) std::memcpy(window.get(), stream + start, n);
        const bool final = stop == length;
        size_t used = 0;
        const size_t before = filled;
        const ResumeResult r = ResumeDecode(d, window.get(), n, final, used, buffer.get(), capacity, filled);
        out.bytes.insert(out.bytes.end(), buffer.get() + before, buffer.get() + filled);
        start += used;
        if (out.bytes.size() > expectedSize) out.broken = true;
        if (r == RESUME_DONE) {
            out.result = static_cast<int64_t>(d.produced);
            return out;
        }
        if (r == RESUME_ERROR) return out;
        if (r == RESUME_NEEDS_INPUT && (final || stop - start > RESUME_MAX_TAIL)) {
            out.broken = true;
            return out;
        }
        if (r == RESUME_OUTPUT_FULL && used == 0 && filled == before) {
            out.broken = true;
            return out;
        }
        grow = r == RESUME_NEEDS_INPUT;
        if (r == RESUME_OUTPUT_FULL || dropNow()) filled = ResumeKeepWindow(buffer.get(), filled);
    }
}

}  // namespace fuzz_support

#endif  // JMEXTRACT_FUZZ_PIECE_DECODE_H
