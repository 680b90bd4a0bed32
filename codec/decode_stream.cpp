// The streaming decoder (decode_stream.h): pieces of input through a carry
// for a token's tail, decoded bytes through a staging buffer behind the
// window.
#include "codec/decode_stream.h"

#include <cstring>

namespace {

constexpr size_t STAGING_CAPACITY = MAX_MATCH_OFFSET + STREAM_DECODE_STAGING;
// The staging buffer is moved down to its window once it has less room.
constexpr size_t STAGING_LOW = STREAM_DECODE_STAGING / 2;

// Gives waiting bytes to the caller; true when none is left waiting.
bool Give(StreamDecoder& s, uint8_t* output, size_t outputCapacity, size_t* outputPosition) {
    const size_t waiting = s.filled - s.given;
    const size_t room = outputCapacity - *outputPosition;
    const size_t n = waiting < room ? waiting : room;
    if (n != 0) {
        std::memcpy(output + *outputPosition, s.staging + s.given, n);
        *outputPosition += n;
        s.given += n;
    }
    return s.given == s.filled;
}

// After a pause for input: carries the piece's bytes not consumed (less
// than a token) and takes the whole piece.
void CarryTail(StreamDecoder& s, const uint8_t* input, size_t inputLength, size_t* inputPosition) {
    s.carryLength = inputLength - *inputPosition;
    std::memcpy(s.carry, input + *inputPosition, s.carryLength);
    *inputPosition = inputLength;
}

}  // namespace

void StartStreamDecoder(StreamDecoder& s, CodecVariant variant, uint64_t expectedSize) {
    StartResumableDecoder(s.resume, variant, expectedSize);
    s.filled = 0;
    s.given = 0;
    s.carryLength = 0;
    s.failed = false;
}

ResumeResult StreamDecode(StreamDecoder& s, const uint8_t* input, size_t inputLength, size_t* inputPosition,
                          uint8_t* output, size_t outputCapacity, size_t* outputPosition, bool end) {
    if (s.failed || *inputPosition > inputLength || *outputPosition > outputCapacity) {
        s.failed = true;
        return RESUME_ERROR;
    }
    const size_t entry = *outputPosition;
    ResumeResult last = RESUME_OUTPUT_FULL;
    for (;;) {
        if (!Give(s, output, outputCapacity, outputPosition)) return RESUME_OUTPUT_FULL;
        // Every byte decoded has been given: the decoder's stop or failure
        // is the caller's now, as is a want of input once all is taken.
        if (last == RESUME_DONE || last == RESUME_ERROR) return last;
        if (last == RESUME_NEEDS_INPUT && *inputPosition == inputLength) return last;

        const size_t window = ResumeWindowLength(s.resume);
        const size_t room = outputCapacity - *outputPosition;
        const bool direct = room >= STREAM_DECODE_DIRECT_ROOM && s.carryLength == 0;
        const size_t givenHere = *outputPosition - entry;
        size_t used = 0;
        if (direct && givenHere >= window) {
            // The window is the last bytes this call has given: decode
            // straight into the caller's buffer behind them, and keep the
            // new window for the next call.
            uint8_t* const base = output + *outputPosition - window;
            size_t filled = window;
            const size_t left = inputLength - *inputPosition;
            last = ResumeDecode(s.resume, input + *inputPosition, left, end, used, base, window + room, filled);
            *inputPosition += used;
            *outputPosition += filled - window;
            const size_t keep = filled < MAX_MATCH_OFFSET ? filled : MAX_MATCH_OFFSET;
            std::memcpy(s.staging, base + filled - keep, keep);
            s.filled = keep;
            s.given = keep;
            if (last == RESUME_NEEDS_INPUT) CarryTail(s, input, inputLength, inputPosition);
            continue;
        }

        if (STAGING_CAPACITY - s.filled < STAGING_LOW) {
            s.filled = ResumeKeepWindow(s.staging, s.filled);
            s.given = s.filled;
        }
        // On the way to the caller's buffer, stage little more than the
        // window it needs there.
        size_t capacity = STAGING_CAPACITY;
        if (direct && s.filled + (window - givenHere) + 2 * RESUME_MIN_ROOM < capacity) {
            capacity = s.filled + (window - givenHere) + 2 * RESUME_MIN_ROOM;
        }
        if (s.carryLength != 0) {
            // A token's tail from an earlier piece: decode it with as much
            // of this piece as the carry holds. Once the tail is consumed
            // the rest of the carry is this piece's and stays in it.
            const size_t held = s.carryLength;
            const size_t left = inputLength - *inputPosition;
            const size_t added = left < STREAM_DECODE_CARRY - held ? left : STREAM_DECODE_CARRY - held;
            if (added != 0) std::memcpy(s.carry + held, input + *inputPosition, added);
            const bool final = end && added == left;
            last = ResumeDecode(s.resume, s.carry, held + added, final, used, s.staging, capacity, s.filled);
            if (used >= held) {
                *inputPosition += used - held;
                s.carryLength = 0;
            } else {
                *inputPosition += added;
                s.carryLength = held + added - used;
                std::memmove(s.carry, s.carry + used, s.carryLength);
            }
        } else {
            const size_t left = inputLength - *inputPosition;
            last = ResumeDecode(s.resume, input + *inputPosition, left, end, used, s.staging, capacity, s.filled);
            *inputPosition += used;
            if (last == RESUME_NEEDS_INPUT) CarryTail(s, input, inputLength, inputPosition);
        }
    }
}
