// Containers by path for the loader, and the account of its refusals: the
// header checks are ParseContainer's own, the sizes come from decoding.
#include "tools/jmtool/container_input.h"

#include <cstdio>
#include <cstring>

#include "codec/decode.h"
#include "extract/container.h"
#include "tools/jmtool/report.h"

namespace jmtool {
namespace {

// Restores a container in two ways: from a whole file held in memory, or piece by piece into a
// sink. The in-memory way reads the file and hands it to the loader, and a refusal is explained
// afterwards by parsing the same bytes again. The piecewise way must open the container first,
// which keeps its first bytes, the parsed layout and the header verdict in one ContainerStream.
// The restoring step then acts on that verdict and decodes the rest. Both ways share the header
// messages and the same size limit.
std::string Hex(uint32_t value) {
    char text[16];
    // Padded to eight digits, so 1 gives 0x00000001: ten characters and the terminator, which fit
    // in the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Works from what ParseContainer left in `layout`, testing in the order in which the fields become
// meaningful: header length, file length, then the offending word. A header length of 0 means that
// the form could not be determined.
std::string HeaderDetail(const Buffer& file, const ContainerLayout& layout) {
    const uint32_t size = file.size;
    if (layout.headerLength == 0) {
        return "the file is " + std::to_string(size) + " bytes, too short to hold the form selector at byte 118";
    }
    const char* form = layout.extended ? "extended form" : "basic form";
    // RestoreStream passes only the file's first bytes here. The size is still the file's own in
    // this branch, because a read that stopped this early had reached the end.
    if (size < layout.headerLength + BLOCK_HEADER_SIZE) {
        return std::string(form) + ": the file is " + std::to_string(size) + " bytes; a container has at least " +
               std::to_string(layout.headerLength + BLOCK_HEADER_SIZE);
    }
    // The marker shares `badWordOffset` with the words that must be zero, so its offset has to be
    // tested first or a missing marker would be reported as a nonzero word.
    if (layout.badWordOffset == layout.headerLength + BLOCK_MARKER_OFFSET) {
        return std::string(form) + ": no block marker at byte " + std::to_string(layout.badWordOffset) +
               " (found " + Hex(ReadWord(file.data.get() + layout.badWordOffset)) + ", expected " +
               Hex(BLOCK_MARKER) + ")";
    }
    // Offset 0 stands for no bad word.
    if (layout.badWordOffset != 0) {
        return std::string(form) + ": word at byte " + std::to_string(layout.badWordOffset) + " is not zero";
    }
    return std::string();
}

}  // namespace

int ReadContainerInput(const std::string& operand, bool force, ContainerInput* input) {
    input->operand = operand;
    InputRules rules;
    // This bound also keeps the length within the 32-bit size of a Buffer.
    rules.most = MAX_CONTAINER_FILE;
    rules.tooLargeCode = ERR_FILE_ACCESS;
    rules.tooLargeText = "is 4294967295 bytes (4 GiB - 1) or larger; the library cannot size a file that long";
    rules.compressed = true;
    rules.force = force;
    std::string reason;
    if (const int32_t code = ReadInput(operand, rules, &input->bytes, &reason)) {
        return Fail(code, DisplayName(operand, false), reason);
    }
    return 0;
}

int32_t RestoreInMemory(const ContainerInput& input, uint32_t* imageLength, uint8_t** image) {
    return LoadContainerFromMemory(input.bytes.data.get(), input.bytes.size, imageLength, image);
}

// Parses the header again, so a caller needs to keep only the bytes and the code. The first bytes
// of a file are enough for header and checksum failures; the decode and size mismatch cases read
// the stream and need the whole file.
std::string ExplainLoadFailure(const ContainerInput& input, int32_t code) {
    const Buffer& file = input.bytes;
    if (code == ERR_FILE_ACCESS) return file.size == 0 ? "the file is empty" : std::string();
    ContainerLayout layout{};
    const int32_t parsed = ParseContainer(file.data.get(), file.size, &layout);
    if (code == ERR_BAD_HEADER) return HeaderDetail(file, layout);
    // ERR_NO_MEMORY has two sources. If parsing alone gives it, the sizes overflow; otherwise the
    // header was fine and the allocation failed, which the switch below reports.
    if (code == ERR_NO_MEMORY && parsed == ERR_NO_MEMORY) {
        return "header length + uncompressed size " + std::to_string(layout.uncompressedSize) +
               " does not fit in 32 bits";
    }
    // The stream pointer and the lengths below rest on a layout that passed the header checks.
    if (parsed != 0) return std::string();
    const uint32_t n = layout.uncompressedSize;
    const uint8_t* stream = file.data.get() + layout.headerLength + BLOCK_HEADER_SIZE;
    switch (code) {
        case ERR_NO_MEMORY:
            return "no room for a restored image of " + std::to_string(uint64_t{layout.headerLength} + n) + " bytes";
        case ERR_CHECKSUM:
            return "the block header's checksum is " + Hex(layout.checksum) + "; it must be 0";
        case ERR_DECODE:
            // Tested before the signature, so that its two bytes are not read from a stream too
            // short to have them.
            if (layout.compressedLength <= STREAM_HEADER_SIZE) {
                return "the stream is only " + std::to_string(layout.compressedLength) + " bytes";
            }
            if (stream[0] != 'J' || stream[1] != 'M') return "the stream does not start with \"JM\"";
            return "the stream is corrupt, or ends before its " + std::to_string(n) + " bytes";
        case ERR_SIZE_MISMATCH: {
            Buffer out;
            // The code carries no length, so the stream is decoded a second time to learn the
            // count for the message. If that fails, the explanation stays empty.
            if (!AllocateBuffer(n, &out)) break;
            const int32_t got = JmDecode(stream, layout.compressedLength, out.data.get(), n);
            if (got < 0) break;
            return "the block header says " + std::to_string(n) + " bytes; the stream's first end marker past " +
                   "that comes after " + std::to_string(got);
        }
        default:
            break;
    }
    return std::string();
}

namespace {

// Shared by the check on opening and the one after a pipe has been read to its end, so both
// refusals read the same. The figure is MAX_CONTAINER_FILE + 1.
constexpr const char* TOO_LONG = "is 4294967295 bytes (4 GiB - 1) or larger; the library cannot size a file that long";

// Gives everything but the last byte seen so far to the sink underneath.
struct HoldLast {
    Sink sink;
    bool dropLast;
    // `held` has a meaning only once this is true, after the first write that is not empty.
    bool holding = false;
    uint8_t held = 0;
};

// With `dropLast`, writes of "AB", "C" and "DE" pass on A, then B, then C and D. E stays in `held`
// and is never given, since nothing flushes it at the end.
bool WriteHoldingLast(void* context, const uint8_t* data, size_t size, std::string* reason) {
    HoldLast& h = *static_cast<HoldLast*>(context);
    if (!h.dropLast) return h.sink.write(h.sink.context, data, size, reason);
    // An empty write must leave the held byte alone; `size - 1` would also wrap around.
    if (size == 0) return true;
    if (h.holding && !h.sink.write(h.sink.context, &h.held, 1, reason)) return false;
    if (size > 1 && !h.sink.write(h.sink.context, data, size - 1, reason)) return false;
    h.held = data[size - 1];
    h.holding = true;
    return true;
}

}  // namespace

// Returns 0 even when the header checks fail: the code waits in `parsed` for RestoreStream to
// report. On success the input stays open for the caller to close; on an error it is closed
// already.
int OpenContainerStream(const std::string& operand, bool force, ContainerStream* container) {
    container->head.operand = operand;
    InputRules rules;
    rules.most = MAX_CONTAINER_FILE;
    rules.tooLargeCode = ERR_FILE_ACCESS;
    rules.tooLargeText = TOO_LONG;
    rules.compressed = true;
    rules.force = force;
    std::string reason;
    if (const int32_t code = OpenInputStream(operand, rules, &container->stream, &reason)) {
        return Fail(code, DisplayName(operand, false), reason);
    }
    constexpr uint32_t HEAD = EXTENDED_HEADER_LENGTH + BLOCK_HEADER_SIZE;
    Buffer& head = container->head.bytes;
    if (!AllocateBuffer(HEAD, &head)) {
        CloseInputStream(&container->stream);
        return FailWithCode(ERR_NO_MEMORY, DisplayName(operand, false), "no room to read it");
    }
    // ReadInputStream loops until the buffer is full or the input ends, so a pipe that delivers
    // small pieces is not mistaken for a short file.
    const int64_t got = ReadInputStream(&container->stream, head.data.get(), HEAD, &reason);
    if (got < 0) {
        CloseInputStream(&container->stream);
        return Fail(ERR_FILE_ACCESS, DisplayName(operand, false), reason);
    }
    // Cut from the allocated size to what was read, since ParseContainer judges the length by it.
    head.size = static_cast<uint32_t>(got);
    // The checks read no further than these bytes, and judge a file's
    // length only against lengths they cover.
    container->parsed = ParseContainer(head.data.get(), head.size, &container->layout);
    return 0;
}

// Bytes reach the sink before the verdict is known, so the caller must discard the output on any
// nonzero return. The input is left open in every case.
int32_t RestoreStream(ContainerStream* container, bool payloadOnly, bool dropLast, Sink sink, Progress* progress,
                      uint64_t* payloadLength, std::string* detail, bool* onOutput) {
    *payloadLength = 0;
    *onOutput = false;
    const Buffer& head = container->head.bytes;
    const ContainerLayout& layout = container->layout;
    if (head.size == 0) {
        *detail = "the file is empty";
        return ERR_FILE_ACCESS;
    }
    if (container->parsed != 0) {
        *detail = ExplainLoadFailure(container->head, container->parsed);
        return container->parsed;
    }
    // A checksum the loader refuses after decoding: decode, give nothing.
    const bool checksumOk = ImageChecksum(0, nullptr) == layout.checksum;
    HoldLast hold{sink, dropLast};
    // The header copy and the payload go through the same holder, so the byte held back is the
    // last of the two together: with an empty payload, the header's last byte.
    const Sink held{sink.write == nullptr || !checksumOk ? nullptr : WriteHoldingLast, &hold};
    const uint32_t headerLength = layout.headerLength;
    if (!payloadOnly && held.write != nullptr) {
        // A copy, so that `head` keeps the bytes as they were read; the array has room for either
        // form.
        uint8_t copy[EXTENDED_HEADER_LENGTH];
        std::memcpy(copy, head.data.get(), headerLength);
        std::memset(copy + CLEARED_WORD_OFFSET, 0, 4);
        if (!held.write(held.context, copy, headerLength, detail)) {
            *onOutput = true;
            return ERR_FILE_ACCESS;
        }
    }
    DecodeJob job;
    job.variant = CODEC_JM;
    job.expected = layout.uncompressedSize;
    const uint32_t streamStart = headerLength + BLOCK_HEADER_SIZE;
    uint64_t read = 0;
    PipeError error;
    // The bytes of the stream that were read along with the header go in first, ahead of what is
    // still to come from the input.
    const int32_t code = DecodeInputStream(&container->stream, head.data.get() + streamStart, head.size - streamStart,
                                           job, held, progress, payloadLength, &read, &error);
    uint64_t fileSize = streamStart + read;
    // These verdicts give way to the length check: a pipe that is too long is refused for its
    // length even if its stream decoded well or was corrupt.
    if (code == 0 || code == ERR_DECODE || code == ERR_SIZE_MISMATCH) {
        // The whole file's length, as the loader sees it first.
        std::string reason;
        // A regular file gave its size on opening, so its tail need not be read.
        if (container->stream.regular) {
            fileSize = container->stream.size;
        } else if (!SkipInputStream(&container->stream, &fileSize, &reason)) {
            *detail = reason;
            return ERR_FILE_ACCESS;
        }
        container->fileSize = fileSize;
        if (fileSize > MAX_CONTAINER_FILE) {
            *detail = TOO_LONG;
            return ERR_FILE_ACCESS;
        }
    }
    // Either side can fail with this code; `onOutput` tells a failed sink from a failed read.
    if (code == ERR_FILE_ACCESS) {
        *onOutput = error.onOutput;
        *detail = error.reason;
        return code;
    }
    if (code == ERR_DECODE) {
        const uint64_t streamLength = fileSize - streamStart;
        const uint8_t* stream = head.data.get() + streamStart;
        if (streamLength <= STREAM_HEADER_SIZE) {
            *detail = "the stream is only " + std::to_string(streamLength) + " bytes";
        } else if (stream[0] != 'J' || stream[1] != 'M') {
            *detail = "the stream does not start with \"JM\"";
        } else {
            *detail = "the stream is corrupt, or ends before its " + std::to_string(layout.uncompressedSize) +
                      " bytes";
        }
        return code;
    }
    if (code == ERR_SIZE_MISMATCH) {
        *detail = "the block header says " + std::to_string(layout.uncompressedSize) +
                  " bytes; the stream's first end marker past that comes after " + std::to_string(*payloadLength);
        return code;
    }
    if (code != 0) {
        *detail = error.reason;
        return code;
    }
    // The first bytes are enough for this message, as the checksum comes from the block header.
    if (!checksumOk) {
        *detail = ExplainLoadFailure(container->head, ERR_CHECKSUM);
        return ERR_CHECKSUM;
    }
    return 0;
}

}  // namespace jmtool
