// jmtool's subcommands. Each takes the parsed command line and returns the
// exit status: 0, or the extraction code that says what went wrong (it has
// printed the error line by then).
#ifndef JMEXTRACT_TOOLS_JMTOOL_COMMANDS_H
#define JMEXTRACT_TOOLS_JMTOOL_COMMANDS_H

#include <cstdint>
#include <string>

#include "tools/jmtool/cli.h"
#include "tools/jmtool/files.h"

namespace jmtool {

// The longest payload that `pack` takes (a raw stream from `compress` has
// no limit): the largest whose stream, at its longest (EncodeBound: 9 bits
// a byte and 16 a block, the 4-byte stream header), fits with the 168-byte
// extended header and the 20-byte block header in 2^31 - 1 bytes, the most
// the one-call encoders return, so that every container pack makes is one
// they could make too. Any input up to it packs, incompressible ones
// included.
constexpr uint32_t MAX_PACK_INPUT = 1902269080u;

// The rules for a payload of `pack` (see files.h).
InputRules PayloadRules();  // pack.cpp

// One input and its output each: OUTPUT is "-" for standard output, and
// empty for --test (decode and check, write nothing).
int RunPack(const Options& options, const std::string& input, const std::string& output);        // pack.cpp
int RunUnpack(const Options& options, const std::string& input, const std::string& output);      // unpack.cpp
int RunRestore(const Options& options, const std::string& input, const std::string& output);     // unpack.cpp
int RunCompress(const Options& options, const std::string& input, const std::string& output);    // raw.cpp
int RunDecompress(const Options& options, const std::string& input, const std::string& output);  // raw.cpp
// Every operand is an input; one block (or JSON line) each.
int RunInfo(const Options& options);  // info.cpp

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_COMMANDS_H
