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

// The longest payload that `pack` takes behind a header of
// `headerLength` bytes: the container's own limit, the header length and
// the payload size together within 32 bits (the loader refuses more). The
// container file must also stay below 4 GiB - 1 (MAX_CONTAINER_FILE),
// which depends on how well the payload compresses and is checked as the
// stream is written. A raw stream from `compress` has no limit.
constexpr uint64_t MaxPackPayload(uint32_t headerLength) { return 0xFFFFFFFFull - headerLength; }

// The rules for a payload of `pack` behind a header of `headerLength`
// bytes (see files.h).
InputRules PayloadRules(uint32_t headerLength);  // pack.cpp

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
