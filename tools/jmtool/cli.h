// jmtool's command line: the table of subcommands and their options, the
// parser that turns an argument list into a plain Options record, and the
// help texts.
#ifndef JMEXTRACT_TOOLS_JMTOOL_CLI_H
#define JMEXTRACT_TOOLS_JMTOOL_CLI_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace jmtool {

// Options that a subcommand may accept, as bits of CommandSpec::allowed.
enum OptionBit : unsigned {
    OPT_FORCE = 1u << 0,      // -f, --force
    OPT_QUIET = 1u << 1,      // -q, --quiet
    OPT_VERBOSE = 1u << 2,    // -v, --verbose
    OPT_EXTENDED = 1u << 3,   // --extended
    OPT_HEADER = 1u << 4,     // --header FILE
    OPT_NO_VERIFY = 1u << 5,  // --no-verify
    OPT_PAYLOAD = 1u << 6,    // --payload
    OPT_JSON = 1u << 7,       // --json
    OPT_DS = 1u << 8,         // --ds
    OPT_SIZE = 1u << 9,       // --size N
    OPT_BEST = 1u << 10,      // --best
};

// What the command line asked for.
struct Options {
    bool help = false;
    bool force = false;
    bool quiet = false;
    bool verbose = false;
    bool extended = false;
    bool noVerify = false;
    bool payload = false;
    bool json = false;
    bool ds = false;
    bool best = false;
    bool haveHeader = false;
    std::string header;
    bool haveSize = false;
    uint32_t size = 0;
    std::vector<std::string> operands;
};

struct CommandSpec {
    const char* name;
    unsigned allowed;      // OptionBit set
    unsigned operands;     // how many operands it takes
    const char* summary;   // one line for the overview
    const char* help;      // the text of `jmtool NAME --help`
    int (*run)(const Options& options);
};

// The subcommands, in the order the overview lists them; `count` receives
// their number.
const CommandSpec* Commands(unsigned* count);

// Parses the arguments after the subcommand name. False with `error` set
// (in plain English) on an unknown or misplaced option, a missing value, a
// bad number or a wrong number of operands; `--help` is never an error.
bool ParseOptions(const CommandSpec& command, int argc, char** argv, Options* options, std::string* error);

// Prints `jmtool NAME --help` for one subcommand to `out`.
void PrintCommandHelp(const CommandSpec& command, std::FILE* out);

// Prints the overview (`jmtool --help`) to `out`.
void PrintOverview(std::FILE* out);

// The version line printed by `jmtool --version`.
const char* VersionText();

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_CLI_H
