// The extraction without its warning box, in memory that does not grow with
// the container: the input is read in windows, the payload decoded by the
// resumable decoder into a buffer of fixed size (the window behind it kept)
// and written out through the output file (extract/output_file.h) as it
// goes. The results and the output are LoadContainer's and its image's,
// less the image's last byte.
//
// Order of the results, as when the whole image was made first: the input
// and its content decide first (a code from the input, the headers, the
// stream, the size, the checksum); only a container that restores gives the
// output's code. So when the output cannot be made or written the stream is
// still decoded to its end, writing nothing. A device or FIFO is written
// only once a first pass has found the container good: a failed call never
// writes into it.
#include <cstdlib>
#include <cstring>

#include "codec/decode_resume.h"
#include "extract/container.h"
#include "extract/extract.h"
#include "extract/input_file.h"
#include "extract/output_file.h"

namespace {

// Input window and output room: large enough that the decoder's bulk loop
// runs almost all the time and the writes are few.
constexpr uint32_t INPUT_WINDOW = 1024 * 1024;
constexpr size_t OUTPUT_ROOM = 2048 * 1024;
constexpr size_t OUTPUT_CAPACITY = MAX_MATCH_OFFSET + OUTPUT_ROOM;
// The longest header and block header that ParseContainer reads.
constexpr uint32_t HEAD_SIZE = EXTENDED_HEADER_LENGTH + BLOCK_HEADER_SIZE;

// The call's buffers, in one allocation.
struct Buffers {
    uint8_t input[INPUT_WINDOW];
    uint8_t output[OUTPUT_CAPACITY];
};

// Where the decoded bytes go: the output (null: nowhere) and how many bytes
// of it are still to be written (the image less its last byte).
struct Sink {
    OutputFile* output;
    uint64_t left;
};

void Emit(Sink* sink, const uint8_t* data, size_t count) {
    if (sink->output == nullptr) return;
    const size_t n = count < sink->left ? count : static_cast<size_t>(sink->left);
    if (n == 0) return;
    WriteOutput(sink->output, data, static_cast<uint32_t>(n));
    sink->left -= n;
}

// Decodes the payload of the container `input`, whose headers `head` holds
// and `layout` describes, sending the output's bytes to `output` (may be
// null). Returns 0 when the container restores, else its code: as
// LoadContainer, ERR_DECODE, ERR_SIZE_MISMATCH, ERR_CHECKSUM, or
// ERR_FILE_ACCESS / ERR_NO_MEMORY when the input cannot be read.
int32_t DecodeContainer(const InputFile& input, const uint8_t* head, const ContainerLayout& layout,
                        Buffers* buffers, OutputFile* output) {
    const uint32_t headerLength = layout.headerLength;
    Sink sink = {output, static_cast<uint64_t>(headerLength) + layout.uncompressedSize - 1};
    uint8_t header[EXTENDED_HEADER_LENGTH];
    memcpy(header, head, headerLength);
    memset(header + CLEARED_WORD_OFFSET, 0, 4);
    Emit(&sink, header, headerLength);

    ResumableDecoder decoder;
    StartResumableDecoder(decoder, CODEC_JM, layout.uncompressedSize);
    uint32_t offset = headerLength + BLOCK_HEADER_SIZE;  // of the next byte to read
    uint32_t remaining = layout.compressedLength;
    size_t held = 0, position = 0;  // bytes in the input window, bytes of it consumed
    size_t filled = 0, written = 0;  // bytes in the output buffer, of them written out
    bool needInput = true;
    for (;;) {
        if (needInput) {
            // The bytes not consumed (less than a token) move to the front.
            const size_t tail = held - position;
            memmove(buffers->input, buffers->input + position, tail);
            const uint32_t room = INPUT_WINDOW - static_cast<uint32_t>(tail);
            const uint32_t chunk = remaining < room ? remaining : room;
            const int32_t read = ReadInputFile(&input, offset, buffers->input + tail, chunk);
            if (read != 0) return read;
            offset += chunk;
            remaining -= chunk;
            held = tail + chunk;
            position = 0;
            needInput = false;
        }
        size_t used = 0;
        const ResumeResult r = ResumeDecode(decoder, buffers->input + position, held - position, remaining == 0, used,
                                            buffers->output, OUTPUT_CAPACITY, filled);
        position += used;
        if (r == RESUME_ERROR) return ERR_DECODE;
        if (r == RESUME_NEEDS_INPUT) {
            needInput = true;
            continue;
        }
        Emit(&sink, buffers->output + written, filled - written);
        if (r == RESUME_DONE) break;
        filled = written = ResumeKeepWindow(buffers->output, filled);
    }
    if (decoder.produced != layout.uncompressedSize) return ERR_SIZE_MISMATCH;
    if (ImageChecksum(layout.uncompressedSize, nullptr) != layout.checksum) return ERR_CHECKSUM;
    return 0;
}

}  // namespace

int32_t RestoreContainer(const char* inputPath, const char* outputPath) {
    // The output first: on Windows its look at an existing file opens it
    // for writing, which the input's share mode would refuse when the output
    // is the input itself.
    OutputFile output;
    const int32_t prepared = PrepareOutput(outputPath, &output);
    InputFile input;
    int32_t result = OpenInputFile(inputPath, &input);
    if (result != 0) {
        if (prepared == 0) AbandonOutput(&output);
        return result;
    }
    // An empty file cannot be mapped: LoadContainer's code.
    if (input.size == 0) result = ERR_FILE_ACCESS;
    uint8_t head[HEAD_SIZE];
    const uint32_t headLength = input.size < HEAD_SIZE ? input.size : HEAD_SIZE;
    if (result == 0) result = ReadInputFile(&input, 0, head, headLength);
    ContainerLayout layout;
    if (result == 0) result = ParseContainer(head, input.size, &layout);
    Buffers* buffers = nullptr;
    if (result == 0) {
        buffers = static_cast<Buffers*>(malloc(sizeof(Buffers)));
        if (buffers == nullptr) result = ERR_NO_MEMORY;
    }
    if (result == 0) {
        const bool replace = prepared == 0 && output.kind == PLATFORM_OUTPUT_REPLACE;
        result = DecodeContainer(input, head, layout, buffers, replace ? &output : nullptr);
        // A device or FIFO: opened and written only for a good container.
        if (result == 0 && prepared == 0 && output.kind == PLATFORM_OUTPUT_DIRECT) {
            result = OpenDirectOutput(&output);
            if (result == 0) result = DecodeContainer(input, head, layout, buffers, &output);
        }
    }
    free(buffers);
    CloseInputFile(&input);  // before the temporary may take its name
    if (prepared != 0) return result != 0 ? result : prepared;
    if (result != 0) {
        AbandonOutput(&output);
        return result;
    }
    return FinishOutput(&output);
}
