// The frame of one encoder call, shared by the greedy and the best-parse
// encoders: the operation's CodecState and abort point, the empty-source
// case, and the last partial byte, around the encoder's own block loop.
// Internal to the codec; no state of its own.
#ifndef JMEXTRACT_CODEC_ENCODE_FRAME_H
#define JMEXTRACT_CODEC_ENCODE_FRAME_H

#include <csetjmp>
#include <cstdint>

#include "codec/bitstream.h"
#include "codec/encode.h"
#include "codec/tokens.h"

// A whole stream: the variant's header, then `encodeBlocks(s)` (or one
// END_MARKER for an empty source), then the last partial byte, all within
// `limit` bytes. Returns the bytes written, or -1 when the limit is below
// the header or is reached (the abort point lies in this frame).
template <CodecVariant V, typename EncodeBlocksFn>
int64_t EncodeStreamFrame(uint8_t* destination, uint32_t limit, uint32_t sourceLength,
                          EncodeBlocksFn encodeBlocks) {
    CodecState s;
    if (!StartEncoderStream(s, V, destination, limit)) return -1;
    if (setjmp(s.abortPoint) != 0) return -1;
    if (sourceLength == 0) {
        PutMatch<V>(s, END_MARKER, 0);
    } else {
        encodeBlocks(s);
    }
    FlushBitWriter(s);
    return s.byteCursor.out - destination;
}

// A block range alone, with no header, into a bit buffer of `capacity`
// bytes: the bits written before the last partial byte is flushed, or -1
// when the capacity is reached.
template <CodecVariant V, typename EncodeBlocksFn>
int64_t EncodeRangeFrame(uint8_t* destination, uint32_t capacity, uint32_t sourceLength,
                         EncodeBlocksFn encodeBlocks) {
    CodecState s;
    StartBitWriter(s, destination, capacity);
    if (setjmp(s.abortPoint) != 0) return -1;
    if (sourceLength == 0) {
        PutMatch<V>(s, END_MARKER, 0);
    } else {
        encodeBlocks(s);
    }
    const int64_t bits = (s.byteCursor.out - destination) * int64_t{8} + (8 - s.bitCount);
    FlushBitWriter(s);
    return bits;
}

#endif  // JMEXTRACT_CODEC_ENCODE_FRAME_H
