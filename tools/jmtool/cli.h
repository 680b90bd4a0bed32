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
    OPT_STDOUT = 1u << 11,    // -c, --stdout
    OPT_MULTIPLE = 1u << 12,  // -m, --multiple
    OPT_KEEP = 1u << 13,      // -k, --keep
    OPT_RM = 1u << 14,        // --rm
    OPT_TEST = 1u << 15,      // -t, --test
    OPT_THREADS = 1u << 16,   // -T N, --threads N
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
    bool toStdout = false;
    bool multiple = false;
    bool removeInputs = false;
    bool test = false;
    bool haveHeader = false;
    std::string header;
    bool haveSize = false;
    uint32_t size = 0;
    uint32_t threads = 0;  // compression threads; 0: one per core
    std::vector<std::string> operands;
};

// How a command names the output it is not given.
enum class Naming {
    INPUTS_ONLY,  // info: every operand is an input, the report goes to standard output
    ADD_SUFFIX,   // pack FILE -> FILE.cnt, compress FILE -> FILE.jm (FILE.ds with --ds)
    DROP_SUFFIX,  // unpack FILE.cnt -> FILE, decompress FILE.jm -> FILE (FILE.ds with --ds)
    REPLACE_SUFFIX,  // restore FILE.cnt -> FILE.img, FILE -> FILE.img
};

struct CommandSpec {
    const char* name;
    unsigned allowed;      // OptionBit set
    Naming naming;
    const char* suffix;    // the suffix added, dropped or replaced (".cnt", or ".jm" / ".ds" as --ds says)
    bool streams;          // with no operand at all: standard input to standard output
    const char* summary;   // one line for the overview
    const char* help;      // the text of `jmtool NAME --help`
    // One input to one output ("-": standard output; empty: --test).
    int (*run)(const Options& options, const std::string& input, const std::string& output);
    // For INPUTS_ONLY: all the operands at once.
    int (*runAll)(const Options& options);
};

// One input and the output made of it. `error` (nonempty) says why there
// is no output name for this input; the others still run.
struct Job {
    std::string input;
    std::string output;  // "-" standard output, "" --test
    std::string error;
};

// The jobs a command line asks for, in order: two names are INPUT OUTPUT;
// one name is an input with its default output (standard output for "-");
// no name, for a command that streams, is standard input to standard
// output; with -m every name is an input with its default output, with -c
// every name is an input to standard output, with -t every name is an input
// and nothing is written. False with `error` set when the operands do not
// fit (none where one is needed, more than two without -m, -c or -t).
bool PlanJobs(const CommandSpec& command, const Options& options, std::vector<Job>* jobs, std::string* error);

// The subcommands, in the order the overview lists them; `count` receives
// their number.
const CommandSpec* Commands(unsigned* count);

// Parses the arguments after the subcommand name. False with `error` set
// (in plain English) on an unknown or misplaced option, a missing value, a
// bad number or an option another one rules out; `--help` is never an
// error. The operands are counted by PlanJobs.
bool ParseOptions(const CommandSpec& command, int argc, char** argv, Options* options, std::string* error);

// Prints `jmtool NAME --help` for one subcommand to `out`.
void PrintCommandHelp(const CommandSpec& command, std::FILE* out);

// Prints the overview (`jmtool --help`) to `out`.
void PrintOverview(std::FILE* out);

// The version line printed by `jmtool --version`.
const char* VersionText();

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_CLI_H
