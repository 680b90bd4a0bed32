// The streaming encoder: chunks of whole blocks gathered behind their
// window, encoded as block ranges, their bits joined in order.
#include "codec/encode_stream.h"

#include <cstring>
#include <new>

#include "codec/bit_append.h"
#include "codec/encode.h"
#include "codec/encode_best.h"

int64_t EncodeStreamChunk(CodecVariant variant, bool best, const uint8_t* data, uint32_t window, uint32_t chunk,
                          uint32_t ahead, uint8_t* bits, uint32_t capacity) {
    if (chunk == 0 && window != 0) return 0;
    // The range's source is the window, the chunk and what follows: every
    // choice the parse makes in the chunk's blocks is the one it makes over
    // the whole source, which differs from this one only before the window
    // and after the block ahead (or not at all at its end).
    const uint32_t length = window + chunk + ahead;
    const uint32_t first = window / BLOCK_SIZE;
    const uint32_t last = chunk == 0 ? 1 : first + (chunk + BLOCK_SIZE - 1) / BLOCK_SIZE;
    return best ? EncodeBestBlockRange(variant, data, length, first, last, bits, capacity)
                : EncodeBlockRange(variant, data, length, first, last, bits, capacity);
}

uint32_t StreamChunkCapacity(uint32_t chunk) {
    const uint32_t blocks = chunk == 0 ? 1 : (chunk + BLOCK_SIZE - 1) / BLOCK_SIZE;
    return EncodeBound(blocks * BLOCK_SIZE) - STREAM_HEADER_SIZE;
}

void StartStreamOutput(StreamOutput& out, CodecVariant variant) {
    std::memcpy(out.bytes, STREAM_HEADERS[variant], STREAM_HEADER_SIZE);
    out.begin = 0;
    out.end = STREAM_HEADER_SIZE;
    out.carryBits = 0;
    out.carry = 0;
}

void AppendStreamBits(StreamOutput& out, const uint8_t* bits, uint64_t count) {
    out.bytes[0] = out.carry;
    const uint64_t total = AppendBits(out.bytes, out.capacity, out.carryBits, bits, count);
    out.begin = 0;
    out.end = static_cast<uint32_t>(total / 8);
    out.carryBits = static_cast<uint32_t>(total % 8);
    out.carry = out.carryBits != 0 ? out.bytes[out.end] : 0;
}

void FinishStreamOutput(StreamOutput& out) {
    if (out.carryBits == 0) return;
    out.bytes[out.end++] = out.carry;
    out.carryBits = 0;
    out.carry = 0;
}

uint32_t DrainStreamOutput(StreamOutput& out, uint8_t* destination, size_t capacity, size_t* position) {
    const size_t room = capacity - *position;
    const uint32_t ready = out.end - out.begin;
    const uint32_t n = room < ready ? static_cast<uint32_t>(room) : ready;
    if (n != 0) {
        std::memcpy(destination + *position, out.bytes + out.begin, n);
        *position += n;
        out.begin += n;
    }
    return ready - n;
}

bool StartStreamEncoder(StreamEncoder& e, CodecVariant variant, bool best, uint32_t chunkBlocks) {
    if (chunkBlocks == 0) chunkBlocks = STREAM_DEFAULT_CHUNK_BLOCKS;
    if (chunkBlocks > STREAM_MAX_CHUNK_BLOCKS) chunkBlocks = STREAM_MAX_CHUNK_BLOCKS;
    e = StreamEncoder{};
    e.variant = variant;
    e.best = best;
    e.chunkBytes = chunkBlocks * BLOCK_SIZE;
    e.inputCapacity = STREAM_WINDOW_BYTES + e.chunkBytes + STREAM_AHEAD_BYTES;
    // The last chunk may hold up to a block more than the others.
    e.bitsCapacity = StreamChunkCapacity(e.chunkBytes + STREAM_AHEAD_BYTES);
    e.out.capacity = e.bitsCapacity + 2;
    e.input = new (std::nothrow) uint8_t[e.inputCapacity];
    e.bits = new (std::nothrow) uint8_t[e.bitsCapacity];
    e.out.bytes = new (std::nothrow) uint8_t[e.out.capacity];
    const bool tables = best ? ReserveBestParseTables() : ReserveEncoderTables();
    if (e.input == nullptr || e.bits == nullptr || e.out.bytes == nullptr || !tables) {
        EndStreamEncoder(e);
        return false;
    }
    RestartStreamEncoder(e);
    return true;
}

void RestartStreamEncoder(StreamEncoder& e) {
    e.window = 0;
    e.filled = 0;
    e.consumed = 0;
    e.ended = false;
    e.failed = false;
    StartStreamOutput(e.out, e.variant);
}

void EndStreamEncoder(StreamEncoder& e) {
    delete[] e.input;
    delete[] e.bits;
    delete[] e.out.bytes;
    e.input = e.bits = e.out.bytes = nullptr;
}

namespace {

// Encodes the gathered chunk (the last one with `last`) and queues its
// bits; then keeps the window before the next chunk and the block ahead.
bool EncodeGathered(StreamEncoder& e, bool last) {
    const uint32_t chunk = last ? e.filled - e.window : e.chunkBytes;
    const uint32_t ahead = last ? 0 : STREAM_AHEAD_BYTES;
    const int64_t count =
        EncodeStreamChunk(e.variant, e.best, e.input, e.window, chunk, ahead, e.bits, e.bitsCapacity);
    if (count < 0) return false;
    AppendStreamBits(e.out, e.bits, static_cast<uint64_t>(count));
    if (last) {
        FinishStreamOutput(e.out);
        e.ended = true;
        return true;
    }
    const uint32_t chunkEnd = e.window + chunk;
    const uint32_t keep = chunkEnd < STREAM_WINDOW_BYTES ? chunkEnd : STREAM_WINDOW_BYTES;
    std::memmove(e.input, e.input + chunkEnd - keep, keep + ahead);
    e.window = keep;
    e.filled = keep + ahead;
    return true;
}

}  // namespace

int64_t StreamEncode(StreamEncoder& e, const uint8_t* source, size_t sourceLength, size_t* sourcePosition,
                     uint8_t* destination, size_t capacity, size_t* destinationPosition, bool end) {
    if (e.failed) return -1;
    if (e.ended && *sourcePosition < sourceLength) {
        e.failed = true;
        return -1;
    }
    for (;;) {
        const uint32_t waiting = DrainStreamOutput(e.out, destination, capacity, destinationPosition);
        if (waiting != 0 || e.ended) return waiting;
        // A chunk is gathered once the block after it is there too.
        const uint32_t full = e.window + e.chunkBytes + STREAM_AHEAD_BYTES;
        if (e.filled == full) {
            if (!EncodeGathered(e, false)) break;
            continue;
        }
        if (*sourcePosition < sourceLength) {
            const size_t room = full - e.filled;
            const size_t left = sourceLength - *sourcePosition;
            const uint32_t n = static_cast<uint32_t>(left < room ? left : room);
            std::memcpy(e.input + e.filled, source + *sourcePosition, n);
            e.filled += n;
            e.consumed += n;
            *sourcePosition += n;
            continue;
        }
        if (!end) return 0;
        if (!EncodeGathered(e, true)) break;
    }
    e.failed = true;
    return -1;
}
