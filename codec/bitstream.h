// The codec's bit stream: the state of one codec operation (CodecState) and
// the four bit operations (PutByte, PutBits, GetBit, GetBits) through which
// every encoder and decoder moves its data, least significant bit first.
//
// A byte budget bounds every store and load. When a byte is needed after the
// budget is spent, the running codec operation is abandoned at once: control
// leaves through a non-local jump (longjmp) to the abort point that the
// operation set with setjmp in its own frame, and the operation returns -1.
// No bit operation returns an error of its own, allocates, or throws.
//
// Threads: every codec operation keeps its own CodecState in its own frame
// and hands it to the bit operations by reference. Nothing here is shared,
// so any number of operations may run at once on any number of threads,
// each on its own state; the abort point always lies in the frame of the
// thread that runs the operation. A state belongs to one operation on one
// thread at a time.
#ifndef JMEXTRACT_CODEC_BITSTREAM_H
#define JMEXTRACT_CODEC_BITSTREAM_H

#include <csetjmp>
#include <cstdint>

struct CodecState {
    // Byte cursor: the next output byte (bit writer) or the next input byte
    // (bit reader). It always points into a buffer of the caller's.
    union {
        uint8_t* out;
        const uint8_t* in;
    } byteCursor;
    // How many more bytes may be stored (writer) or loaded (reader).
    uint32_t byteBudget;
    // Writer: bits placed in the pending byte, from bit 0 up.
    // Reader: unread bits of the current byte, the next one at bit 0.
    uint32_t bitAccumulator;
    // Writer: free positions left in the pending byte, 1..8 (8 = empty).
    // Reader: unread bits in the accumulator, 0..7 (0 = load next).
    uint32_t bitCount;
    // Resume point of the running operation, set right after its header in
    // the operation's own frame.
    std::jmp_buf abortPoint;
};

// Leaves the operation that owns `s` through its abort point. Only valid
// between the moment that operation set the abort point and its return, on
// the thread that runs it.
[[noreturn]] void AbandonCodecOperation(CodecState& s);

// ---- Bit writer -------------------------------------------------------

// Puts the writer of `s` into its start state over `destination` with
// `budget` bytes allowed. Touches no byte of the destination.
inline void StartBitWriter(CodecState& s, uint8_t* destination, uint32_t budget) {
    s.bitCount = 8;
    s.bitAccumulator = 0;
    s.byteCursor.out = destination;
    s.byteBudget = budget;
}

// Charges one byte to the budget and stores the low 8 bits of `byte` at the
// cursor. With the budget at 0 it stores nothing and abandons the operation.
inline void PutByte(CodecState& s, uint32_t byte) {
    if (s.byteBudget == 0) AbandonCodecOperation(s);
    --s.byteBudget;
    *s.byteCursor.out++ = static_cast<uint8_t>(byte);
}

// Appends the low `n` bits of `value` (n from 1 to 24), bit 0 first. Every
// byte completed is stored at once through PutByte; at most 7 bits stay
// pending. Bits above n - 1 are ignored.
inline void PutBits(CodecState& s, uint32_t value, uint32_t n) {
    value &= (1u << n) - 1u;
    while (n >= s.bitCount) {
        // Fill the free positions of the pending byte and store it.
        const uint32_t used = s.bitCount;
        const uint32_t byte = s.bitAccumulator | (value << (8 - used));
        value >>= used;
        n -= used;
        s.bitCount = 8;
        s.bitAccumulator = 0;
        PutByte(s, byte);
        if (n == 0) return;
    }
    s.bitAccumulator |= value << (8 - s.bitCount);
    s.bitCount -= n;
}

// The last partial byte: stores the pending bits (high positions 0) if any
// and leaves the writer empty. Charged to the budget like any other byte;
// may abandon the operation.
inline void FlushBitWriter(CodecState& s) {
    if (s.bitCount == 8) return;
    const uint32_t byte = s.bitAccumulator;
    s.bitCount = 8;
    s.bitAccumulator = 0;
    PutByte(s, byte);
}

// ---- Bit reader -------------------------------------------------------

// Puts the reader of `s` into its start state over `input` with `budget`
// bytes allowed. Reads nothing.
inline void StartBitReader(CodecState& s, const uint8_t* input, uint32_t budget) {
    s.bitAccumulator = 0;
    s.bitCount = 0;
    s.byteCursor.in = input;
    s.byteBudget = budget;
}

// Loads the next input byte, or abandons the operation when the budget is
// spent. Never reads past the budget.
inline uint32_t LoadInputByte(CodecState& s) {
    if (s.byteBudget == 0) AbandonCodecOperation(s);
    --s.byteBudget;
    return *s.byteCursor.in++;
}

// Takes the next input bit (0 or 1). Loads a byte only when none is left.
inline uint32_t GetBit(CodecState& s) {
    if (s.bitCount == 0) {
        const uint32_t byte = LoadInputByte(s);
        s.bitAccumulator = byte >> 1;
        s.bitCount = 7;
        return byte & 1u;
    }
    const uint32_t bit = s.bitAccumulator & 1u;
    s.bitAccumulator >>= 1;
    --s.bitCount;
    return bit;
}

// Takes the next `n` input bits (n from 1 to 16), the first becoming bit 0
// of the result. Loads a byte only when a bit is needed and none is left, so
// a read ending on a byte boundary loads nothing more.
inline uint32_t GetBits(CodecState& s, uint32_t n) {
    uint32_t result = 0;
    uint32_t have = 0;
    while (n > s.bitCount) {
        // Take all that the accumulator holds, then load the next byte.
        result |= s.bitAccumulator << have;
        have += s.bitCount;
        n -= s.bitCount;
        s.bitAccumulator = LoadInputByte(s);
        s.bitCount = 8;
    }
    result |= (s.bitAccumulator & ((1u << n) - 1u)) << have;
    s.bitAccumulator >>= n;
    s.bitCount -= n;
    return result;
}

#endif  // JMEXTRACT_CODEC_BITSTREAM_H
