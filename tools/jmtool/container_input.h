// A container named on jmtool's command line, handed to the library's
// loader by path (standard input is first copied to a scratch file), and
// the plain-English account of why the loader refused one.
#ifndef JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H
#define JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H

#include <cstdint>
#include <string>

#include "tools/jmtool/files.h"

namespace jmtool {

struct ContainerInput {
    std::string operand;  // as given: a path or "-"
    std::string path;     // what the loader opens
    Output scratch;       // the copy of standard input, if any
};

// Makes `operand` available by path. Returns 0, or the exit code after
// printing the error (standard input that cannot be read or copied).
int OpenContainerInput(const std::string& operand, ContainerInput* input);

// Removes the scratch copy, if any.
void CloseContainerInput(ContainerInput* input);

// Why the loader returned `code` for this container, e.g. "extended form:
// word at byte 156 is not zero"; re-reads the file to tell. Empty when
// there is nothing to add to the code's name.
std::string ExplainLoadFailure(const ContainerInput& input, int32_t code);

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_CONTAINER_INPUT_H
