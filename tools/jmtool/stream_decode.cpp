// Decoding a raw stream, to a given size or to its own end (the codec's
// MeasureStream finds that).
#include "tools/jmtool/stream_decode.h"

#include "extract/errors.h"

namespace jmtool {
namespace {

// The reason given for a stream whose header is right but which does not
// decode.
constexpr const char* CORRUPT = "the stream is corrupt or cut short";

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

    // Without a size the stream tells it: measure it first (nothing is
    // stored), then decode to exactly that count.
    StartProgress(&progress, label, inputLength, 0, quiet);
    const int32_t measured = MeasureStream(variant, input, inputLength, OnMarkerWithSize, &progress);
    FinishProgress(&progress);
    if (measured < 0) {
        *detail = WhyNotDecoded(variant, input, inputLength);
        if (*detail == CORRUPT) {
            *detail = "the stream is corrupt or cut short: no end marker followed only by the zero fill of "
                      "its last byte (give the size with --size to stop at a marker)";
        }
        return ERR_DECODE;
    }
    const uint32_t count = static_cast<uint32_t>(measured);
    if (!Allocate(count, output, detail)) return ERR_NO_MEMORY;
    StartProgress(&progress, label, inputLength, count, quiet);
    const int32_t got = Decode(variant, input, inputLength, output->data.get(), count, OnMarkerWithSize, &progress);
    if (got >= 0) UpdateProgress(&progress, count);
    FinishProgress(&progress);
    if (got < 0 || static_cast<uint32_t>(got) != count) {
        *detail = "the stream does not decode the same way twice";
        return ERR_DECODE;
    }
    output->size = count;
    return 0;
}

}  // namespace jmtool
