// A container named on jmtool's command line, read once into memory (a
// regular file, standard input, a pipe or a device alike) and restored
// there by the loader's own checks and decoder, and the plain-English
// account of why the loader refused one.
#ifndef JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H
#define JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H

#include <cstdint>
#include <string>

#include "tools/jmtool/files.h"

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

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H
