// jmtool info: what a container holds (form, header length, sizes, ratio,
// blocks) and the loader's verdict on it, as text or as one JSON object.
#include <cstdio>
#include <string>

#include "codec/decode.h"
#include "extract/container.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/container_input.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/report.h"

namespace jmtool {
namespace {

// What info reports; a field whose `have` flag is false is unknown.
struct Facts {
    std::string name;
    uint32_t fileSize = 0;
    bool haveForm = false;
    bool extended = false;
    uint32_t headerLength = 0;
    bool haveSizes = false;
    uint32_t uncompressedSize = 0;
    uint32_t compressedSize = 0;
    bool haveBlocks = false;
    uint32_t blocks = 0;
    int32_t code = 0;
    std::string reason;  // why it is not valid
};

void CountMarker(void* count, uint32_t /*produced*/) { ++*static_cast<uint32_t*>(count); }

// The END_MARKER tokens the loader's decoding passes, the one where it stops
// included. False when the stream cannot be decoded here.
bool CountBlocks(const uint8_t* stream, uint32_t length, uint32_t expected, uint32_t* blocks) {
    Buffer out;
    if (!AllocateBuffer(expected, &out)) return false;
    uint32_t passed = 0;
    if (JmDecodeWithProgress(stream, length, out.data.get(), expected, CountMarker, &passed) < 0) return false;
    *blocks = passed + 1;
    return true;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Ratio(const Facts& f) {
    if (f.uncompressedSize == 0) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(f.compressedSize) / f.uncompressedSize);
    return text;
}

void PrintJson(const Facts& f) {
    auto number = [](bool have, uint64_t value) { return have ? std::to_string(value) : std::string("null"); };
    const std::string ratio = Ratio(f);
    std::printf("{\"file\": %s, \"file_size\": %u, \"form\": %s, \"header_length\": %s, "
                "\"uncompressed_size\": %s, \"compressed_size\": %s, \"ratio\": %s, \"blocks\": %s, "
                "\"valid\": %s, \"code\": %d, \"reason\": %s}\n",
                JsonString(f.name).c_str(), f.fileSize,
                f.haveForm ? (f.extended ? "\"extended\"" : "\"basic\"") : "null",
                number(f.haveForm, f.headerLength).c_str(), number(f.haveSizes, f.uncompressedSize).c_str(),
                number(f.haveSizes, f.compressedSize).c_str(),
                f.haveSizes && !ratio.empty() ? ratio.c_str() : "null", number(f.haveBlocks, f.blocks).c_str(),
                f.code == 0 ? "true" : "false", static_cast<int>(f.code),
                f.code == 0 ? "null" : JsonString(f.reason).c_str());
}

void PrintText(const Facts& f) {
    std::printf("file:               %s (%u bytes)\n", f.name.c_str(), f.fileSize);
    if (f.haveForm) {
        std::printf("form:               %s\n", f.extended ? "extended" : "basic");
        std::printf("header length:      %u bytes\n", f.headerLength);
    } else {
        std::printf("form:               unknown (the file is too short)\n");
    }
    if (f.haveSizes) {
        std::printf("uncompressed size:  %u bytes\n", f.uncompressedSize);
        std::printf("compressed size:    %u bytes (the JM stream behind the block header)\n", f.compressedSize);
        const std::string ratio = Ratio(f);
        if (!ratio.empty()) std::printf("ratio:              %s (compressed / uncompressed)\n", ratio.c_str());
    }
    if (f.haveBlocks) std::printf("blocks:             %u\n", f.blocks);
    if (f.code == 0) {
        std::printf("valid:              yes\n");
    } else {
        std::printf("valid:              no: %s [code %d]\n", f.reason.c_str(), static_cast<int>(f.code));
    }
}

}  // namespace

int RunInfo(const Options& options) {
    ContainerInput input;
    if (const int code = OpenContainerInput(options.operands[0], &input)) return code;

    Facts facts;
    facts.name = DisplayName(input.operand, false);
    Buffer file;
    std::string reason;
    bool outOfMemory = false;
    if (!ReadWholeFile(input.path, &file, &reason, &outOfMemory)) {
        CloseContainerInput(&input);
        return Fail(outOfMemory ? ERR_NO_MEMORY : ERR_FILE_ACCESS, facts.name, reason);
    }
    facts.fileSize = file.size;

    // The layout, as far as the header checks get.
    ContainerLayout layout{};
    const int32_t parsed = ParseContainer(file.data.get(), file.size, &layout);
    facts.haveForm = layout.headerLength != 0;
    facts.extended = layout.extended;
    facts.headerLength = layout.headerLength;
    if (file.size >= layout.headerLength + BLOCK_HEADER_SIZE && facts.haveForm) {
        facts.haveSizes = true;
        facts.uncompressedSize = ReadWord(file.data.get() + layout.headerLength + BLOCK_SIZE_OFFSET);
        facts.compressedSize = file.size - layout.headerLength - BLOCK_HEADER_SIZE;
    }

    // The verdict is the loader's own.
    uint32_t imageLength = 0;
    uint8_t* image = nullptr;
    facts.code = LoadContainer(input.path.c_str(), &imageLength, &image);
    if (facts.code == 0) {
        ReleaseImage(imageLength, image);
        if (parsed == 0) {
            facts.haveBlocks = CountBlocks(file.data.get() + layout.headerLength + BLOCK_HEADER_SIZE,
                                           layout.compressedLength, layout.uncompressedSize, &facts.blocks);
        }
    } else {
        facts.reason = CodeText(facts.code, ExplainLoadFailure(input, facts.code));
    }
    CloseContainerInput(&input);

    if (options.json) {
        PrintJson(facts);
    } else {
        PrintText(facts);
    }
    return facts.code;
}

}  // namespace jmtool
