// Containers by path for the loader, and the account of its refusals: the
// header checks are ParseContainer's own, the sizes come from decoding.
#include "tools/jmtool/container_input.h"

#include <cstdio>

#include "codec/decode.h"
#include "extract/container.h"
#include "tools/jmtool/report.h"

namespace jmtool {
namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string HeaderDetail(const Buffer& file, const ContainerLayout& layout) {
    const uint32_t size = file.size;
    if (layout.headerLength == 0) {
        return "the file is " + std::to_string(size) + " bytes, too short to hold the form selector at byte 118";
    }
    const char* form = layout.extended ? "extended form" : "basic form";
    if (size < layout.headerLength + BLOCK_HEADER_SIZE) {
        return std::string(form) + ": the file is " + std::to_string(size) + " bytes; a container has at least " +
               std::to_string(layout.headerLength + BLOCK_HEADER_SIZE);
    }
    if (layout.badWordOffset == layout.headerLength + BLOCK_MARKER_OFFSET) {
        return std::string(form) + ": no block marker at byte " + std::to_string(layout.badWordOffset) +
               " (found " + Hex(ReadWord(file.data.get() + layout.badWordOffset)) + ", expected " +
               Hex(BLOCK_MARKER) + ")";
    }
    if (layout.badWordOffset != 0) {
        return std::string(form) + ": word at byte " + std::to_string(layout.badWordOffset) + " is not zero";
    }
    return std::string();
}

}  // namespace

int ReadContainerInput(const std::string& operand, bool force, ContainerInput* input) {
    input->operand = operand;
    InputRules rules;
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

std::string ExplainLoadFailure(const ContainerInput& input, int32_t code) {
    const Buffer& file = input.bytes;
    if (code == ERR_FILE_ACCESS) return file.size == 0 ? "the file is empty" : std::string();
    ContainerLayout layout{};
    const int32_t parsed = ParseContainer(file.data.get(), file.size, &layout);
    if (code == ERR_BAD_HEADER) return HeaderDetail(file, layout);
    if (code == ERR_NO_MEMORY && parsed == ERR_NO_MEMORY) {
        return "header length + uncompressed size " + std::to_string(layout.uncompressedSize) +
               " does not fit in 32 bits";
    }
    if (parsed != 0) return std::string();
    const uint32_t n = layout.uncompressedSize;
    const uint8_t* stream = file.data.get() + layout.headerLength + BLOCK_HEADER_SIZE;
    switch (code) {
        case ERR_NO_MEMORY:
            return "no room for a restored image of " + std::to_string(uint64_t{layout.headerLength} + n) + " bytes";
        case ERR_CHECKSUM:
            return "the block header's checksum is " + Hex(layout.checksum) + "; it must be 0";
        case ERR_DECODE:
            if (layout.compressedLength <= STREAM_HEADER_SIZE) {
                return "the stream is only " + std::to_string(layout.compressedLength) + " bytes";
            }
            if (stream[0] != 'J' || stream[1] != 'M') return "the stream does not start with \"JM\"";
            return "the stream is corrupt, or ends before its " + std::to_string(n) + " bytes";
        case ERR_SIZE_MISMATCH: {
            Buffer out;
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

}  // namespace jmtool
