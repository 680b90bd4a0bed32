// Callers of the resumable decoder (codec/decode_resume.h) and of the public
// streaming decoder (jmcodec_decode_stream) for the tests and fuzz targets:
// each feeds a whole stream in pieces of chosen sizes and takes the bytes
// into buffers of chosen sizes as a real caller would, every piece a copy
// on the heap ending where its allocation ends and every buffer exactly its
// size, so that a sanitizer catches the first byte read or written past
// them. They check the
// decoders' promises on the way (what a pause leaves, nothing given past
// the expected size, progress on every call).
#ifndef JMEXTRACT_FUZZ_PIECE_DECODE_H
#define JMEXTRACT_FUZZ_PIECE_DECODE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decode_resume.h"
#include "include/jmcodec.h"

namespace fuzz_support {

struct PieceResult {
    // The count at the stop, or -1.
    int64_t result;
    // Every byte stored, in order.
    std::vector<uint8_t> bytes;
    // A promise broken: a call that could neither consume nor store (the
    // buffer too small to hold the window and a byte), a pause for input
    // with more than RESUME_MAX_TAIL bytes left or after the final window,
    // a pause for room with RESUME_MIN_ROOM or more left, a byte stored past
    // the expected size.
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
        if (r == RESUME_OUTPUT_FULL && capacity - filled >= RESUME_MIN_ROOM) {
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

// Decodes `stream[0 .. length)` with a public streaming decoder of
// `variant` and `expectedSize` (or JMCODEC_SIZE_UNKNOWN). `nextPiece()`
// gives the size of each piece of input (0 allowed), `nextRoom()` the room
// of each output buffer (0 allowed); `end` goes with the piece that ends
// the stream. Stops at the first result other than NEEDS_INPUT and
// OUTPUT_FULL, or when the decoder moved nothing for 64 calls in a row.
template <typename NextPiece, typename NextRoom>
PieceResult DecodeStreamInPieces(int variant, const uint8_t* stream, size_t length, uint64_t expectedSize,
                                 NextPiece nextPiece, NextRoom nextRoom) {
    PieceResult out{-1, {}, false};
    jmcodec_decoder* decoder = jmcodec_decoder_create(variant, expectedSize);
    if (decoder == nullptr) {
        out.broken = true;
        return out;
    }
    // Each piece and each buffer at the end of an allocation that grows as
    // needed, so that a byte past it is one past the allocation.
    std::unique_ptr<uint8_t[]> inAlloc, outAlloc;
    size_t inAllocSize = 0, outAllocSize = 0;
    auto tail = [](std::unique_ptr<uint8_t[]>& alloc, size_t& allocSize, size_t n) {
        if (n > allocSize || allocSize == 0) {
            allocSize = n == 0 ? 1 : n;
            alloc.reset(new uint8_t[allocSize]);
        }
        return alloc.get() + allocSize - n;
    };
    size_t at = 0;
    int idle = 0;
    for (;;) {
        size_t piece = nextPiece();
        if (piece > length - at) piece = length - at;
        const size_t room = nextRoom();
        uint8_t* const in = tail(inAlloc, inAllocSize, piece);
        if (piece != 0) std::memcpy(in, stream + at, piece);
        uint8_t* const dst = tail(outAlloc, outAllocSize, room);
        jmcodec_in_buffer ib{in, piece, 0};
        jmcodec_out_buffer ob{dst, room, 0};
        const bool end = at + piece == length;
        const int32_t r = jmcodec_decode_stream(decoder, &ob, &ib, end ? 1 : 0);
        out.bytes.insert(out.bytes.end(), dst, dst + ob.pos);
        at += ib.pos;
        if (ib.pos > piece || ob.pos > room || out.bytes.size() > expectedSize) out.broken = true;
        // A want of input only once every byte is taken, and never at the
        // end; a want of room only with the buffer full.
        if (r == JMCODEC_DECODE_NEEDS_INPUT && (end || ib.pos != piece)) out.broken = true;
        if (r == JMCODEC_DECODE_OUTPUT_FULL && ob.pos != room) out.broken = true;
        idle = ib.pos == 0 && ob.pos == 0 ? idle + 1 : 0;
        if (out.broken || idle == 64 || (r != JMCODEC_DECODE_NEEDS_INPUT && r != JMCODEC_DECODE_OUTPUT_FULL)) {
            if (r == JMCODEC_DECODE_DONE) out.result = static_cast<int64_t>(jmcodec_decoder_produced(decoder));
            if (idle == 64) out.broken = true;
            jmcodec_decoder_free(decoder);
            return out;
        }
    }
}

}  // namespace fuzz_support

#endif  // JMEXTRACT_FUZZ_PIECE_DECODE_H
