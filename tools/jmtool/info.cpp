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
#include "tools/jmtool/stream_pipe.h"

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
    // Neither a container (no block marker where the header ends) nor a
    // raw stream: nothing is shown of a layout it does not have.
    bool neither = false;
    // Not a container but a raw stream: its variant and decoded size.
    bool rawStream = false;
    CodecVariant variant = CODEC_JM;
    uint64_t decodedSize = 0;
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

// The length of the well-formed UTF-8 sequence at text[i], or 0.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned c = at(i);
    const auto tail = [&](size_t k) { return (at(k) & 0xC0u) == 0x80u; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned c1 = at(i + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;  // overlong, surrogate
        return tail(i + 1) && tail(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned c1 = at(i + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;  // overlong, past U+10FFFF
        return tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

// A JSON string for `text`: quotes, backslashes and control characters
// escaped, and every byte that is not part of well-formed UTF-8 (a file
// name may hold any bytes) given as U+FFFD, so the line is always valid.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out.append(text, i, n);
        }
        i += n;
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
    if (f.neither) {
        std::printf("{\"file\": %s, \"file_size\": %u, \"kind\": \"unknown\", \"valid\": false, \"code\": %d, "
                    "\"reason\": %s}\n",
                    JsonString(f.name).c_str(), f.fileSize, static_cast<int>(f.code), JsonString(f.reason).c_str());
        return;
    }
    if (f.rawStream) {
        std::printf("{\"file\": %s, \"file_size\": %u, \"kind\": \"%s stream\", \"decoded_size\": %s, "
                    "\"valid\": %s, \"code\": %d, \"reason\": %s}\n",
                    JsonString(f.name).c_str(), f.fileSize, f.variant == CODEC_DS ? "ds" : "jm",
                    f.code == 0 ? std::to_string(f.decodedSize).c_str() : "null", f.code == 0 ? "true" : "false",
                    static_cast<int>(f.code), f.code == 0 ? "null" : JsonString(f.reason).c_str());
        return;
    }
    auto number = [](bool have, uint64_t value) { return have ? std::to_string(value) : std::string("null"); };
    const std::string ratio = Ratio(f);
    std::printf("{\"file\": %s, \"file_size\": %u, \"kind\": \"container\", \"form\": %s, \"header_length\": %s, "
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
    if (f.neither) {
        std::printf("kind:               neither a container nor a raw JM or DS stream\n");
        std::printf("valid:              no: %s [code %d]\n", f.reason.c_str(), static_cast<int>(f.code));
        return;
    }
    if (f.rawStream) {
        const char* name = f.variant == CODEC_DS ? "DS" : "JM";
        if (f.code == 0) {
            std::printf("kind:               a raw %s stream, %s bytes when decoded (no container)\n", name,
                        std::to_string(f.decodedSize).c_str());
        } else {
            std::printf("kind:               a raw %s stream (no container)\n", name);
            std::printf("valid:              no: %s [code %d]\n", f.reason.c_str(), static_cast<int>(f.code));
        }
        return;
    }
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

// A file that starts with a stream's four header bytes and is no valid
// container is taken for a raw stream and measured as one.
bool LooksLikeStream(const Buffer& file, CodecVariant* variant) {
    if (file.size < STREAM_HEADER_SIZE) return false;
    for (const CodecVariant v : {CODEC_JM, CODEC_DS}) {
        bool same = true;
        for (uint32_t i = 0; i < STREAM_HEADER_SIZE; ++i) same = same && file.data[i] == STREAM_HEADERS[v][i];
        if (same) {
            *variant = v;
            return true;
        }
    }
    return false;
}

// Whether the loader finds no container here at all: no form, or no block
// marker where the header ends.
bool NoContainer(const Buffer& file, const ContainerLayout& layout) {
    return layout.headerLength == 0 || file.size < layout.headerLength + BLOCK_MARKER_OFFSET + 4 ||
           ReadWord(file.data.get() + layout.headerLength + BLOCK_MARKER_OFFSET) != BLOCK_MARKER;
}


// Inputs whose file and payload together stay below this are read whole,
// so that the END_MARKERs can be counted; larger ones are read in pieces
// and their blocks are not shown.
constexpr uint64_t WHOLE_INFO_LIMIT = 32ull << 20;

void Print(const Options& options, const Facts& facts) {
    if (options.json) {
        PrintJson(facts);
    } else {
        PrintText(facts);
    }
}

// The layout, as far as the header checks get, from the file's first bytes
// and its size.
void TakeLayout(const Buffer& head, uint64_t fileSize, const ContainerLayout& layout, Facts* facts) {
    facts->haveForm = layout.headerLength != 0;
    facts->extended = layout.extended;
    facts->headerLength = layout.headerLength;
    if (fileSize >= layout.headerLength + BLOCK_HEADER_SIZE && facts->haveForm &&
        head.size >= layout.headerLength + BLOCK_HEADER_SIZE) {
        facts->haveSizes = true;
        facts->uncompressedSize = ReadWord(head.data.get() + layout.headerLength + BLOCK_SIZE_OFFSET);
        facts->compressedSize = static_cast<uint32_t>(fileSize - layout.headerLength - BLOCK_HEADER_SIZE);
    }
}

// One file read whole: the loader's verdict on it, its blocks counted.
int32_t InfoWhole(const Options& options, const std::string& operand) {
    ContainerInput input;
    if (const int code = ReadContainerInput(operand, options.force, &input)) return code;
    const Buffer& file = input.bytes;

    Facts facts;
    facts.name = DisplayName(input.operand, false);
    facts.fileSize = file.size;
    ContainerLayout layout{};
    const int32_t parsed = ParseContainer(file.data.get(), file.size, &layout);
    TakeLayout(file, file.size, layout, &facts);

    // The verdict is the loader's own.
    uint32_t imageLength = 0;
    uint8_t* image = nullptr;
    facts.code = RestoreInMemory(input, &imageLength, &image);
    if (facts.code == 0) {
        ReleaseImage(imageLength, image);
        if (parsed == 0) {
            facts.haveBlocks = CountBlocks(file.data.get() + layout.headerLength + BLOCK_HEADER_SIZE,
                                           layout.compressedLength, layout.uncompressedSize, &facts.blocks);
        }
    } else if (LooksLikeStream(file, &facts.variant)) {
        facts.rawStream = true;
        const int32_t measured = MeasureStream(facts.variant, file.data.get(), file.size);
        facts.code = measured < 0 ? ERR_DECODE : 0;
        facts.decodedSize = measured < 0 ? 0 : static_cast<uint32_t>(measured);
        if (measured < 0) {
            facts.reason = CodeText(ERR_DECODE, "the stream is corrupt or cut short: no end marker followed only "
                                                "by the zero fill of its last byte");
        }
    } else {
        facts.reason = CodeText(facts.code, ExplainLoadFailure(input, facts.code));
        facts.neither = NoContainer(file, layout);
    }
    Print(options, facts);
    return facts.code;
}

// One file read in pieces: the same verdict in bounded memory, without the
// count of blocks. A file that is plainly neither a container nor a raw
// stream by its first bytes is judged by them alone.
int32_t InfoStreamed(const Options& options, ContainerStream* input) {
    const Buffer& head = input->head.bytes;
    Facts facts;
    facts.name = DisplayName(input->head.operand, false);
    const ContainerLayout& layout = input->layout;
    const bool stream = input->parsed != 0 && LooksLikeStream(head, &facts.variant);
    uint64_t fileSize = head.size;
    Progress progress;  // none shown
    std::string reason;
    if (input->parsed != 0 && !stream) {
        // Header errors need only the first bytes (and a file's size).
        if (input->stream.regular) fileSize = input->stream.size;
        facts.fileSize = static_cast<uint32_t>(fileSize);
        TakeLayout(head, fileSize, layout, &facts);
        facts.code = head.size == 0 ? ERR_FILE_ACCESS : input->parsed;
        facts.reason = CodeText(facts.code, head.size == 0 ? std::string("the file is empty")
                                                           : ExplainLoadFailure(input->head, facts.code));
        facts.neither = NoContainer(head, layout);
        Print(options, facts);
        return facts.code;
    }
    if (stream) {
        facts.rawStream = true;
        DecodeJob job;
        job.variant = facts.variant;
        uint64_t read = 0;
        PipeError error;
        const int32_t code =
            DecodeInputStream(&input->stream, head.data.get(), head.size, job, Sink{nullptr, nullptr}, &progress,
                              &facts.decodedSize, &read, &error);
        if (code == ERR_FILE_ACCESS) return Fail(code, facts.name, error.reason);
        fileSize = read;
        if (fileSize > MAX_CONTAINER_FILE) {
            return Fail(ERR_FILE_ACCESS, facts.name,
                        "is 4294967295 bytes (4 GiB - 1) or larger; the library cannot size a file that long");
        }
        facts.fileSize = static_cast<uint32_t>(fileSize);
        facts.code = code == 0 ? 0 : ERR_DECODE;
        if (code != 0) {
            facts.decodedSize = 0;
            facts.reason = CodeText(ERR_DECODE, "the stream is corrupt or cut short: no end marker followed only "
                                                "by the zero fill of its last byte");
        }
        Print(options, facts);
        return facts.code;
    }
    uint64_t payload = 0;
    bool onOutput = false;
    facts.code = RestoreStream(input, true, false, Sink{nullptr, nullptr}, &progress, &payload, &reason, &onOutput);
    if (facts.code == ERR_FILE_ACCESS && reason.find("4 GiB") != std::string::npos) {
        return Fail(facts.code, facts.name, reason);
    }
    fileSize = input->stream.regular ? input->stream.size : input->fileSize;
    facts.fileSize = static_cast<uint32_t>(fileSize);
    TakeLayout(head, fileSize, layout, &facts);
    if (facts.code != 0) facts.reason = CodeText(facts.code, reason);
    Print(options, facts);
    return facts.code;
}

// One file's block (or JSON line). Returns its code.
int32_t InfoOne(const Options& options, const std::string& operand) {
    ContainerStream input;
    if (const int code = OpenContainerStream(operand, options.force, &input)) return code;
    // Small enough to read whole: the blocks are counted.
    const uint64_t payload = input.parsed == 0 ? input.layout.uncompressedSize : 0;
    if (input.stream.regular && !input.stream.isStdin && input.stream.size + payload <= WHOLE_INFO_LIMIT) {
        CloseInputStream(&input.stream);
        return InfoWhole(options, operand);
    }
    const int32_t code = InfoStreamed(options, &input);
    CloseInputStream(&input.stream);
    return code;
}

}  // namespace

int RunInfo(const Options& options) {
    int status = 0;
    bool first = true;
    for (const std::string& operand : options.operands) {
        if (!first && !options.json) std::printf("\n");
        first = false;
        const int32_t code = InfoOne(options, operand);
        if (status == 0) status = code;
    }
    return status;
}

}  // namespace jmtool
