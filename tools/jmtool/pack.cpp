// jmtool pack: payload -> container. Builds the header (basic, extended, or
// taken from a file), the block header and the JM stream, restores the
// result in memory to check it, and only then writes it.
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/encode.h"
#include "parallel/parallel_encode.h"
#include "extract/container.h"
#include "extract/errors.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"
#include "tools/jmtool/report.h"

namespace jmtool {
namespace {

void PutWord(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Fills `header` (headerLength bytes) from the options: zeros (and the form
// selector in the extended form), or the bytes of --header FILE after its
// checks. Returns 0 or the exit code, having printed the error.
int MakeHeader(const Options& options, uint32_t headerLength, uint8_t* header) {
    std::memset(header, 0, headerLength);
    if (!options.haveHeader) {
        if (options.extended) PutWord(header + FORM_SELECTOR_OFFSET, EXTENDED_HEADER_MAGIC);
        return 0;
    }
    const std::string& name = options.header;
    Buffer file;
    std::string reason;
    InputRules rules;
    rules.most = 1u << 20;
    rules.tooLargeCode = ERR_BAD_HEADER;
    rules.tooLargeText = "bad header (the file is far longer than a header)";
    if (const int32_t code = ReadInput(name, rules, &file, &reason)) return Fail(code, DisplayName(name, false), reason);
    if (file.size != headerLength) {
        std::string detail = "is " + std::to_string(file.size) + " bytes; the " +
                             (options.extended ? "extended" : "basic") + " form's header is " +
                             std::to_string(headerLength) + " bytes";
        if (!options.extended && file.size == EXTENDED_HEADER_LENGTH) detail += " (add --extended for 168)";
        if (options.extended && file.size == BASIC_HEADER_LENGTH) detail += " (leave out --extended for 128)";
        return FailWithCode(ERR_BAD_HEADER, DisplayName(name, false), detail);
    }
    const uint32_t selector = ReadWord(file.data.get() + FORM_SELECTOR_OFFSET);
    if (options.extended && selector != EXTENDED_HEADER_MAGIC) {
        return FailWithCode(ERR_BAD_HEADER, DisplayName(name, false),
                            "extended form: word at byte 118 is " + Hex(selector) + ", not the form selector " +
                                Hex(EXTENDED_HEADER_MAGIC));
    }
    if (!options.extended && selector == EXTENDED_HEADER_MAGIC) {
        return FailWithCode(ERR_BAD_HEADER, DisplayName(name, false),
                            "basic form: word at byte 118 is the extended form's selector " +
                                Hex(EXTENDED_HEADER_MAGIC) + " (add --extended)");
    }
    // The loader's own header checks, on the header with an empty block
    // header behind it.
    uint8_t probe[EXTENDED_HEADER_LENGTH + BLOCK_HEADER_SIZE] = {};
    std::memcpy(probe, file.data.get(), headerLength);
    PutWord(probe + headerLength, BLOCK_MARKER);
    ContainerLayout layout{};
    const int32_t code = ParseContainer(probe, headerLength + BLOCK_HEADER_SIZE, &layout);
    if (code != 0) {
        const std::string detail =
            code == ERR_BAD_HEADER && layout.badWordOffset != 0
                ? "extended form: word at byte " + std::to_string(layout.badWordOffset) + " is not zero"
                : std::string();
        return FailWithCode(code, DisplayName(name, false), detail);
    }
    std::memcpy(header, file.data.get(), headerLength);
    return 0;
}

// Restores the container `bytes` in memory as the loader does (header
// checks, decode, size, checksum) and compares the payload with `payload`.
// Returns 0 or the code, with `detail` saying what failed.
int32_t VerifyContainer(const uint8_t* bytes, uint32_t size, const uint8_t* payload, uint32_t payloadSize,
                        std::string* detail) {
    ContainerLayout layout{};
    int32_t code = ParseContainer(bytes, size, &layout);
    if (code != 0) {
        *detail = "the header does not parse";
        return code;
    }
    Buffer restored;
    if (!AllocateBuffer(layout.uncompressedSize, &restored)) {
        *detail = "not enough memory to restore it";
        return ERR_NO_MEMORY;
    }
    uint32_t length = layout.uncompressedSize;
    code = DecodePayload(layout.compressedLength, &length, bytes + layout.headerLength + BLOCK_HEADER_SIZE,
                         restored.data.get());
    if (code != 0) {
        *detail = "the stream does not decode";
        return code;
    }
    if (length != payloadSize || length != layout.uncompressedSize) {
        *detail = "the stream decodes to " + std::to_string(length) + " bytes";
        return ERR_SIZE_MISMATCH;
    }
    if (ImageChecksum(length, restored.data.get()) != layout.checksum) {
        *detail = "the checksum does not match";
        return ERR_CHECKSUM;
    }
    if (std::memcmp(restored.data.get(), payload, payloadSize) != 0) {
        *detail = "the restored payload differs from the input";
        return ERR_DECODE;
    }
    return 0;
}

}  // namespace

InputRules PayloadRules() {
    InputRules rules;
    rules.most = MAX_PACK_INPUT;
    rules.tooLargeCode = ERR_BAD_PARAMETER;
    rules.tooLargeText = "is too large: at most " + std::to_string(MAX_PACK_INPUT) + " bytes go into one stream";
    return rules;
}

int RunPack(const Options& options, const std::string& input, const std::string& outputPath) {
    const uint32_t headerLength = options.extended ? EXTENDED_HEADER_LENGTH : BASIC_HEADER_LENGTH;

    uint8_t header[EXTENDED_HEADER_LENGTH];
    if (const int code = MakeHeader(options, headerLength, header)) return code;

    Output output;
    std::string reason;
    if (!BeginOutput(outputPath, options.force, &output, &reason)) {
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }

    Buffer payload;
    if (const int32_t code = ReadInput(input, PayloadRules(), &payload, &reason)) {
        AbandonOutput(&output);
        return Fail(code, DisplayName(input, false), reason);
    }
    const uint32_t n = payload.size;
    const uint32_t bound = EncodeBound(n);
    const uint64_t containerCapacity = uint64_t{headerLength} + BLOCK_HEADER_SIZE + bound;
    if (bound == 0 || containerCapacity > 0x7FFFFFFFull) {  // not for inputs within MAX_PACK_INPUT
        AbandonOutput(&output);
        return Fail(ERR_BAD_PARAMETER, DisplayName(input, false), PayloadRules().tooLargeText);
    }
    Buffer container;
    if (!AllocateBuffer(static_cast<uint32_t>(containerCapacity), &container)) {
        AbandonOutput(&output);
        return FailWithCode(ERR_NO_MEMORY, DisplayName(input, false), "no room for the container");
    }

    // Header, block header (marker, size, checksum, two unused words), stream.
    uint8_t* bytes = container.data.get();
    std::memcpy(bytes, header, headerLength);
    uint8_t* block = bytes + headerLength;
    PutWord(block + 0, BLOCK_MARKER);
    PutWord(block + 4, n);
    PutWord(block + 8, ImageChecksum(n, payload.data.get()));
    PutWord(block + 12, 0);
    PutWord(block + 16, 0);

    Progress progress;
    StartProgress(&progress, "packing " + DisplayName(input, false), n, n, options.quiet);
    const int32_t written =
        ParallelEncode(options.best ? PARALLEL_ENCODE_BEST : PARALLEL_ENCODE_TO_CAPACITY, CODEC_JM,
                       payload.data.get(), n, block + BLOCK_HEADER_SIZE, bound, {options.threads, 0}, ProgressCallback,
                       &progress);
    FinishProgress(&progress);
    if (written < 0) {  // with the bound as capacity, only when its tables cannot be made
        AbandonOutput(&output);
        return FailWithCode(ERR_NO_MEMORY, DisplayName(input, false), "no room for the encoder's tables");
    }
    const uint32_t size = headerLength + BLOCK_HEADER_SIZE + static_cast<uint32_t>(written);

    if (!options.noVerify) {
        std::string detail;
        const int32_t code = VerifyContainer(bytes, size, payload.data.get(), n, &detail);
        if (code != 0) {
            AbandonOutput(&output);
            return Fail(code, DisplayName(outputPath, true),
                        "verification failed: " + CodeText(code, detail) + "; nothing written");
        }
    }

    if (!WriteOutput(&output, bytes, size, &reason) || !CommitOutput(&output, &reason)) {
        AbandonOutput(&output);
        return Fail(ERR_FILE_ACCESS, DisplayName(outputPath, true), reason);
    }
    if (options.verbose) {
        Note(DisplayName(input, false) + " -> " + DisplayName(outputPath, true) + ": " + std::to_string(n) +
             " bytes packed into " + std::to_string(size) + " (" + (options.extended ? "extended" : "basic") +
             " form, stream " + std::to_string(written) + " bytes" + (options.noVerify ? ")" : ", verified)"));
    }
    return 0;
}

}  // namespace jmtool
