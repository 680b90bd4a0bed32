// Decoding a raw stream to its own end: the decoder's progress callback,
// called at every END_MARKER it passes, looks at the bit reader of
// CodecState to see whether only the zero fill of the last byte is left
// behind the marker. (Near the end of its input the decoder reads through
// CodecState's reader one bit field at a time, so the reader's budget and
// accumulator are exact there; further from the end the budget still
// counts unread bytes and is never 0.)
#include "tools/jmtool/stream_decode.h"

#include "codec/bitstream.h"
#include "extract/errors.h"

namespace jmtool {
namespace {

// The greatest count a decoder can return.
constexpr uint32_t MAX_DECODED = 0x7FFFFFFFu;

// The reason given for a stream whose header is right but which does not
// decode.
constexpr const char* CORRUPT = "the stream is corrupt or cut short";

struct Scan {
    Progress* progress;
    bool foundEnd = false;  // a marker with only zero fill behind it was passed
    uint32_t endCount = 0;  // the count at that marker
};

// True when the bit reader has nothing left but zero bits of the byte it
// holds: the input is spent and the unread bits are all 0.
bool OnlyZeroFillLeft() { return gCodecState.byteBudget == 0 && gCodecState.bitAccumulator == 0; }

void OnMarker(void* context, uint32_t produced) {
    Scan* scan = static_cast<Scan*>(context);
    if (OnlyZeroFillLeft()) {
        scan->foundEnd = true;
        scan->endCount = produced;
    }
    UpdateProgress(scan->progress, produced);
}

void OnMarkerWithSize(void* context, uint32_t produced) { UpdateProgress(static_cast<Progress*>(context), produced); }

int32_t Decode(CodecVariant variant, const uint8_t* input, uint32_t inputLength, uint8_t* output,
               uint32_t expected, CodecProgressFn callback, void* context) {
    return variant == CODEC_DS ? DsDecodeWithProgress(input, inputLength, output, expected, callback, context)
                               : JmDecodeWithProgress(input, inputLength, output, expected, callback, context);
}

// What a stream that did not decode looks like, for the message.
std::string WhyNotDecoded(CodecVariant variant, const uint8_t* input, uint32_t inputLength) {
    const char* own = variant == CODEC_DS ? "DS" : "JM";
    const char* other = variant == CODEC_DS ? "JM" : "DS";
    if (inputLength <= STREAM_HEADER_SIZE) {
        return "only " + std::to_string(inputLength) + " bytes; a stream has at least 5";
    }
    if (input[0] != static_cast<uint8_t>(own[0]) || input[1] != static_cast<uint8_t>(own[1])) {
        if (input[0] == static_cast<uint8_t>(other[0]) && input[1] == static_cast<uint8_t>(other[1])) {
            return std::string("this is a ") + other + " stream; " +
                   (variant == CODEC_DS ? "leave out --ds" : "add --ds");
        }
        return std::string("does not start with \"") + own + "\"";
    }
    return CORRUPT;
}

bool Allocate(uint32_t size, Buffer* output, std::string* detail) {
    if (AllocateBuffer(size, output)) return true;
    *detail = "no room for " + std::to_string(size) + " decoded bytes";
    return false;
}

}  // namespace

int32_t DecodeRawStream(CodecVariant variant, const uint8_t* input, uint32_t inputLength, bool haveSize,
                        uint32_t size, Buffer* output, std::string* detail, const std::string& label, bool quiet) {
    Progress progress;
    if (haveSize) {
        if (!Allocate(size, output, detail)) return ERR_NO_MEMORY;
        StartProgress(&progress, label, inputLength, size, quiet);
        const int32_t got =
            Decode(variant, input, inputLength, output->data.get(), size, OnMarkerWithSize, &progress);
        // The marker where decoding stops is not reported: it is the end.
        if (got >= 0) UpdateProgress(&progress, size);
        FinishProgress(&progress);
        if (got < 0) {
            *detail = WhyNotDecoded(variant, input, inputLength);
            if (*detail == CORRUPT) *detail = "the stream is corrupt, or ends before " + std::to_string(size) + " bytes";
            return ERR_DECODE;
        }
        if (static_cast<uint32_t>(got) != size) {
            *detail = "the stream's first end marker at or past " + std::to_string(size) + " bytes comes after " +
                      std::to_string(got);
            return ERR_SIZE_MISMATCH;
        }
        return 0;
    }

    // First pass: decode into a guess of the size and watch the markers. A
    // decoding that stops early (at a marker that reaches the guess) with
    // input left is retried with a larger guess. The total is unknown, so
    // the progress line counts the bytes restored.
    uint64_t guess = uint64_t{inputLength} * 4 < (1u << 20) ? (1u << 20) : uint64_t{inputLength} * 4;
    if (guess > MAX_DECODED) guess = MAX_DECODED;
    for (;;) {
        if (!Allocate(static_cast<uint32_t>(guess), output, detail)) return ERR_NO_MEMORY;
        Scan scan{&progress};
        StartProgress(&progress, label, inputLength, 0, quiet);
        const int32_t got = Decode(variant, input, inputLength, output->data.get(), static_cast<uint32_t>(guess),
                                   OnMarker, &scan);
        FinishProgress(&progress);
        if (got >= 0 && OnlyZeroFillLeft()) {
            // Stopped at the stream's last marker.
            if (static_cast<uint32_t>(got) == guess) {
                output->size = static_cast<uint32_t>(got);
                return 0;
            }
            guess = static_cast<uint32_t>(got);
            continue;
        }
        if (got >= 0) {
            // Stopped at a marker before the end: more bytes to come.
            if (guess == MAX_DECODED) {
                *detail = "the stream holds more than " + std::to_string(MAX_DECODED) + " bytes";
                return ERR_DECODE;
            }
            guess = guess * 2 > MAX_DECODED ? MAX_DECODED : guess * 2;
            continue;
        }
        if (!scan.foundEnd) {
            *detail = WhyNotDecoded(variant, input, inputLength);
            if (*detail == CORRUPT) {
                *detail = "the stream is corrupt or cut short: no end marker followed only by the zero fill of "
                          "its last byte (give the size with --size to stop at a marker)";
            }
            return ERR_DECODE;
        }
        // The size is known; decode again to exactly that many bytes.
        StartProgress(&progress, label, inputLength, scan.endCount, quiet);
        const int32_t again =
            Decode(variant, input, inputLength, output->data.get(), scan.endCount, OnMarkerWithSize, &progress);
        if (again >= 0) UpdateProgress(&progress, scan.endCount);
        FinishProgress(&progress);
        if (again < 0 || static_cast<uint32_t>(again) != scan.endCount) {
            *detail = "the stream does not decode the same way twice";
            return ERR_DECODE;
        }
        output->size = scan.endCount;
        return 0;
    }
}

}  // namespace jmtool
