// jmtool's subcommands. Each takes the parsed command line and returns the
// exit status: 0, or the extraction code that says what went wrong (it has
// printed the error line by then).
#ifndef JMEXTRACT_TOOLS_JMTOOL_COMMANDS_H
#define JMEXTRACT_TOOLS_JMTOOL_COMMANDS_H

#include "tools/jmtool/cli.h"

namespace jmtool {

int RunPack(const Options& options);        // pack.cpp
int RunUnpack(const Options& options);      // unpack.cpp
int RunInfo(const Options& options);        // info.cpp
int RunCompress(const Options& options);    // raw.cpp
int RunDecompress(const Options& options);  // raw.cpp

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_COMMANDS_H
