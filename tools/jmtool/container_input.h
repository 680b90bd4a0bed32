// A container named on jmtool's command line, read once into memory (a
// regular file, standard input, a pipe or a device alike) and restored
// there by the loader's own checks and decoder, and the plain-English
// account of why the loader refused one.
#ifndef JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H
#define JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H

#include <cstdint>
#include <string>

#include "extract/container.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"
#include "tools/jmtool/stream_pipe.h"

namespace jmtool {

// The longest file that can be a container: the library sizes a file in
// 32 bits and takes 4294967295 for a size it cannot give, so it refuses
// that length and every longer one with ERR_FILE_ACCESS.
constexpr uint64_t MAX_CONTAINER_FILE = 0xFFFFFFFEull;

struct ContainerInput {
    std::string operand;  // as given: a path or "-"
    Buffer bytes;         // the whole file
};

// Reads `operand` (refused when longer than MAX_CONTAINER_FILE, with the
// library's code, before a regular file is read; a terminal is refused
// unless `force`). Returns 0, or the exit code after printing
// the error.
int ReadContainerInput(const std::string& operand, bool force, ContainerInput* input);

// The restored image of the container, as LoadContainer makes it. Returns 0
// or the loader's code.
int32_t RestoreInMemory(const ContainerInput& input, uint32_t* imageLength, uint8_t** image);

// Why the loader returned `code` for this container, e.g. "extended form:
// word at byte 156 is not zero". Empty when there is nothing to add to the
// code's name.
std::string ExplainLoadFailure(const ContainerInput& input, int32_t code);

// A container read in pieces: its first bytes (all that the header checks
// read) and the rest still to come.
struct ContainerStream {
    ContainerInput head;   // the operand, and the file's first bytes only
    InputStream stream;    // positioned behind them
    ContainerLayout layout{};
    int32_t parsed = 0;    // ParseContainer's code for the file
    uint64_t fileSize = 0; // once RestoreStream has read it all: the file's length
};

// Opens `operand` as ReadContainerInput would (the same refusals and
// messages) and reads its first EXTENDED_HEADER_LENGTH + BLOCK_HEADER_SIZE
// bytes, or all of a shorter file, and runs the header checks on them: the
// same codes as on the whole file. Returns 0, or the exit code after
// printing the error.
int OpenContainerStream(const std::string& operand, bool force, ContainerStream* container);

// The loader's verdict and image in pieces: checks as LoadContainer does
// (an empty file, the header checks, the decoding of the stream to the
// block header's size, the checksum), giving the restored image (the header
// copy with bytes 122-125 cleared, then the payload) to `sink`, or with
// `payloadOnly` the payload alone; with a null sink nothing is given.
// The last byte of what `sink` would get is held back when `dropLast`.
// Reads the rest of the input, so that a pipe longer than
// MAX_CONTAINER_FILE is refused as a file would be. Returns 0 or the
// loader's code with `detail` saying why (and *onOutput when the sink
// failed, ERR_FILE_ACCESS). Sets *payloadLength.
int32_t RestoreStream(ContainerStream* container, bool payloadOnly, bool dropLast, Sink sink, Progress* progress,
                      uint64_t* payloadLength, std::string* detail, bool* onOutput);

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H
