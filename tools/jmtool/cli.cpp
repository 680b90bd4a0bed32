// jmtool's command line: the subcommand table with its help texts, and the
// option parser.
#include "tools/jmtool/cli.h"

#include <cstring>

#include "parallel/parallel_encode.h"
#include "tools/jmtool/commands.h"
#include "tools/jmtool/files.h"

#ifndef JMTOOL_VERSION
// Used when the build does not define the macro itself. A replacement must also be a quoted string
// literal, because VersionText joins it to "jmtool " at compile time.
#define JMTOOL_VERSION "0.0.0"
#endif

namespace jmtool {
namespace {

// One option: its long name, its short letter (0 for none), its bit, and
// whether a value follows it.
struct OptionName {
    // Stored without the leading dashes, since ParseOptions strips them before FindLong compares.
    const char* longName;
    // Matched with case, so 't' (--test) and 'T' (--threads) are different options.
    char shortName;
    // Links the row to both CommandSpec::allowed, which decides whether a command accepts the
    // option, and the switch in SetOption, which stores it.
    OptionBit bit;
    // When true, ParseOptions guarantees that SetOption gets a non-null value; when false,
    // SetOption gets null and a value given with = is refused.
    bool takesValue;
};

// A new option needs a row here, a bit in OptionBit, a case in SetOption and its bit in the
// allowed mask of each command that takes it. Help is not listed: ParseOptions handles -h and
// --help itself, so they work for every command whatever its mask.
constexpr OptionName OPTION_NAMES[] = {
    {"force", 'f', OPT_FORCE, false},       {"quiet", 'q', OPT_QUIET, false},
    {"verbose", 'v', OPT_VERBOSE, false},   {"extended", 0, OPT_EXTENDED, false},
    {"header", 0, OPT_HEADER, true},        {"no-verify", 0, OPT_NO_VERIFY, false},
    {"payload", 0, OPT_PAYLOAD, false},     {"json", 0, OPT_JSON, false},
    {"ds", 0, OPT_DS, false},               {"size", 0, OPT_SIZE, true},
    {"best", 0, OPT_BEST, false},           {"stdout", 'c', OPT_STDOUT, false},
    {"multiple", 'm', OPT_MULTIPLE, false}, {"keep", 'k', OPT_KEEP, false},
    {"rm", 0, OPT_RM, false},               {"test", 't', OPT_TEST, false},
    {"threads", 'T', OPT_THREADS, true},
};

// PrintCommandHelp appends this to a command's own text only when the command accepts OPT_STDOUT,
// so the command texts must not repeat these lines.
constexpr const char* COMMON_OPTIONS =
    "  -c, --stdout    write to standard output, whatever the input (pack and\n"
    "                  compress: one input only, as their outputs back to back\n"
    "                  would not give several back)\n"
    "  -m, --multiple  every name is an input, each written to its default name\n"
    "  -k, --keep      keep the inputs (the default)\n"
    "      --rm        remove each input once its output is in place (not when\n"
    "                  writing to standard output)\n"
    "  -f, --force     overwrite an existing OUTPUT; read compressed data from a\n"
    "                  terminal, or write it to one (decompressed data may go to\n"
    "                  a terminal without -f)\n"
    "  -q, --quiet     no progress line\n"
    "  -v, --verbose   print a summary line when done\n"
    "  -h, --help      show this help\n";

// The two payload limits follow from the header sizes: 4294967167 + 128 and 4294967127 + 168 both
// make 4294967295, the largest 32-bit number. A change to a header length changes its limit here
// too.
constexpr const char PACK_HELP[] =
    "Usage: jmtool pack [--extended] [--header FILE] [--best] [-T N] [OPTIONS] INPUT [OUTPUT]\n"
    "       jmtool pack -m [OPTIONS] INPUT...\n"
    "\n"
    "Packs the payload INPUT into the container OUTPUT: a container header, a\n"
    "20-byte block header (marker 0xABCDEF01, payload size, checksum 0) and the\n"
    "payload as a JM stream. Every payload can be packed, incompressible ones\n"
    "included. The stream is decoded as it is written and compared with INPUT;\n"
    "OUTPUT is not kept when they differ. Without OUTPUT, INPUT.cnt is written,\n"
    "and 'jmtool unpack INPUT.cnt' gives INPUT back. INPUT may hold at most\n"
    "4294967167 bytes (4294967127 with --extended; a longer file is refused\n"
    "before it is read), and the container at most 4294967294.\n"
    "\n"
    "  --extended      168-byte extended header (form selector 0x87654321 at\n"
    "                  byte 118) instead of the 128-byte basic header of zeros\n"
    "  --header FILE   take the header bytes from FILE, to set a host's own\n"
    "                  fields: 128 bytes, or 168 with --extended. Refused when\n"
    "                  the selector at byte 118 does not match the form, or, in\n"
    "                  the extended form, a word at byte 54, 156, 160 or 164 is\n"
    "                  not zero. Bytes 122-125 come back as zero on restoring.\n"
    "  --best          a slower parse that finds a smaller stream (the cheapest\n"
    "                  tokens for every block); restored the same way\n"
    "  -T, --threads N compress on N threads, 0 (the default) for one per core;\n"
    "                  the output is the same whatever N is; -T 1 uses one\n"
    "  --no-verify     do not decode the stream as it is written to check it\n";

// What -t checks in a container, for unpack and restore alike.
#define JMTOOL_CONTAINER_TEST_HELP                                                  \
    "  -t, --test      restore and check, write nothing: the header and block\n"    \
    "                  header (form, marker, zero words, sizes), that the\n"        \
    "                  stream decodes, and to exactly the size the block header\n" \
    "                  gives. The format has no checksum (the block header's is\n" \
    "                  always 0), so damage that still decodes to that size\n"     \
    "                  passes.\n"

// The shared test paragraph is a macro, not a constant, because only adjacent string literals are
// joined by the compiler into one array.
constexpr const char UNPACK_HELP[] =
    "Usage: jmtool unpack [--test] [OPTIONS] INPUT [OUTPUT]\n"
    "       jmtool unpack -m [OPTIONS] INPUT.cnt...\n"
    "\n"
    "Gives back the payload that 'jmtool pack' took: restores the container\n"
    "INPUT with the library's own checks and decoder, and writes all of the\n"
    "payload (no header). Without OUTPUT, INPUT less its .cnt suffix is\n"
    "written (a name without it is refused), so 'jmtool pack --rm FILE' then\n"
    "'jmtool unpack --rm FILE.cnt' leaves FILE as it was. The exit status is\n"
    "0, or the code the library returns for this container (see 'jmtool\n"
    "--help'). For the file that the library's GetUncompressedData writes,\n"
    "use 'jmtool restore'.\n"
    "\n" JMTOOL_CONTAINER_TEST_HELP
    "      --payload   accepted and ignored: the payload is what unpack writes\n";

// As a worked size, a basic container with a 1000-byte payload restores to 128 + 1000 - 1 = 1127
// bytes; the 20-byte block header is not part of the result. That missing last byte is why this
// output cannot stand in for what unpack writes.
constexpr const char RESTORE_HELP[] =
    "Usage: jmtool restore [--test] [OPTIONS] INPUT [OUTPUT]\n"
    "       jmtool restore -m [OPTIONS] INPUT...\n"
    "\n"
    "Restores the container INPUT and writes exactly the file that the\n"
    "library's GetUncompressedData writes for it: the container's header\n"
    "(bytes 122-125 set to zero) followed by the payload, less the last byte\n"
    "of the whole. The exit status is 0, or the code the library returns for\n"
    "this container (see 'jmtool --help'). Without OUTPUT, INPUT with its .cnt\n"
    "suffix replaced by .img is written (FILE.cnt -> FILE.img; .img is added\n"
    "to a name without .cnt). To get back the file that 'jmtool pack' took,\n"
    "use 'jmtool unpack'.\n"
    "\n" JMTOOL_CONTAINER_TEST_HELP;

#undef JMTOOL_CONTAINER_TEST_HELP

// This text carries its own -f and -h lines because info does not accept OPT_STDOUT, so
// PrintCommandHelp adds no common options after it.
constexpr const char INFO_HELP[] =
    "Usage: jmtool info [--json] INPUT...\n"
    "\n"
    "Shows each container INPUT: its form and header length, the uncompressed\n"
    "and compressed sizes, the ratio (compressed / uncompressed), the number\n"
    "of blocks, and whether the library would restore it, with the test that\n"
    "failed when it would not. A raw JM or DS stream (no container) is shown\n"
    "as one, with its decoded size; any other file is said to be neither, with\n"
    "no sizes. One block per file. The exit status is 0 when every file is\n"
    "valid, else the code of the first that is not.\n"
    "\n"
    "  --json          one JSON object per line (per file) instead of text\n"
    "  -f, --force     read compressed data from a terminal\n"
    "  -h, --help      show this help\n"
    "\n"
    "Use - for INPUT to read standard input.\n";

// The brackets around INPUT mirror the streams flag of this command's row in COMMANDS; pack,
// unpack and restore have that flag false and show INPUT as required.
constexpr const char COMPRESS_HELP[] =
    "Usage: jmtool compress [--ds] [--best] [-T N] [OPTIONS] [INPUT [OUTPUT]]\n"
    "       jmtool compress -m [OPTIONS] INPUT...\n"
    "\n"
    "Compresses INPUT into a raw JM stream (no container around it). The\n"
    "stream may be longer than INPUT when INPUT does not compress. Without\n"
    "OUTPUT, INPUT.jm (INPUT.ds with --ds) is written; with no name at all,\n"
    "standard input to standard output. INPUT may be of any length: it is\n"
    "read, compressed and written in pieces.\n"
    "\n"
    "  --ds            write a DS stream instead\n"
    "  --best          a slower parse that finds a smaller stream\n"
    "  -T, --threads N compress on N threads, 0 (the default) for one per core;\n"
    "                  the output is the same whatever N is; -T 1 uses one\n";

constexpr const char DECOMPRESS_HELP[] =
    "Usage: jmtool decompress [--ds] [--size N] [--test] [OPTIONS] [INPUT [OUTPUT]]\n"
    "       jmtool decompress -m [OPTIONS] INPUT.jm...\n"
    "\n"
    "Decompresses the raw JM stream INPUT. Without --size the size is found\n"
    "from the stream itself: the count at its last end marker, after which\n"
    "only the zero fill of the last byte may follow. Without OUTPUT, INPUT\n"
    "less its .jm suffix (.ds with --ds) is written (another suffix is\n"
    "refused); with no name at all, standard input to standard output.\n"
    "\n"
    "  --ds            INPUT is a DS stream\n"
    "  --size N        expect exactly N bytes; decoding stops at the first end\n"
    "                  marker that reaches N, and anything after it is ignored\n"
    "  -t, --test      decode and check, write nothing: that the stream decodes\n"
    "                  and ends as a stream ends (or reaches N). The format has\n"
    "                  no checksum, so damage that still decodes passes.\n";

// The help texts above, each followed by the common options where they
// apply, are joined at print time.
constexpr unsigned FILE_OPTIONS = OPT_FORCE | OPT_QUIET | OPT_VERBOSE | OPT_STDOUT | OPT_MULTIPLE | OPT_KEEP | OPT_RM;

// Rows are filled by position, in the field order of CommandSpec. Each row sets exactly one of the
// last two pointers: run for commands that handle one job at a time, runAll for info, which takes
// all its operands together. The suffix ".jm" is also a key: NameOutput compares against it to
// know where --ds switches to ".ds".
const CommandSpec COMMANDS[] = {
    {"pack", FILE_OPTIONS | OPT_EXTENDED | OPT_HEADER | OPT_NO_VERIFY | OPT_BEST | OPT_THREADS, Naming::ADD_SUFFIX,
     ".cnt", false,
     "payload -> container (basic or extended header)", PACK_HELP, RunPack, nullptr},
    {"unpack", FILE_OPTIONS | OPT_PAYLOAD | OPT_TEST, Naming::DROP_SUFFIX, ".cnt", false,
     "container -> the payload that pack took", UNPACK_HELP, RunUnpack, nullptr},
    {"restore", FILE_OPTIONS | OPT_TEST, Naming::REPLACE_SUFFIX, ".cnt", false,
     "container -> the file GetUncompressedData writes", RESTORE_HELP, RunRestore, nullptr},
    {"info", OPT_JSON | OPT_FORCE, Naming::INPUTS_ONLY, "", false,
     "show containers' layout and whether they are valid", INFO_HELP, nullptr, RunInfo},
    {"compress", FILE_OPTIONS | OPT_DS | OPT_BEST | OPT_THREADS, Naming::ADD_SUFFIX, ".jm", true,
     "file -> raw JM stream (DS with --ds)", COMPRESS_HELP, RunCompress, nullptr},
    {"decompress", FILE_OPTIONS | OPT_DS | OPT_SIZE | OPT_TEST, Naming::DROP_SUFFIX, ".jm", true,
     "raw JM or DS stream -> file", DECOMPRESS_HELP, RunDecompress, nullptr},
};

// What restore puts in place of .cnt.
constexpr const char RESTORE_SUFFIX[] = ".img";

// Most threads that -T takes: as many as the parallel encoder runs.
constexpr uint32_t MAX_THREADS = PARALLEL_MAX_THREADS;

// Parses a decimal size of up to 32 bits ("0" to "4294967295").
bool ParseSize(const char* text, uint32_t* value) {
    // An empty text has no digits and would otherwise pass as 0, for example from "--size=".
    if (*text == '\0') return false;
    // Wider than the result so that the range test below sees the true number instead of a wrapped
    // one.
    uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Signs, spaces and unit letters are refused here, so "+5", "-1" and "64K" all fail.
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps v at 32 bits before the next multiplication, so even a
        // very long digit string cannot overflow the 64-bit sum. "4294967295" passes; "4294967296"
        // fails on its last digit.
        if (v > 0xFFFFFFFFull) return false;
    }
    *value = static_cast<uint32_t>(v);
    // The caller's value is written only on success; after a false return it still holds what it
    // had.
    return true;
}

// Stores one recognised option in the record. The value must be non-null for options that take one
// and is ignored for the rest; ParseOptions checks this before calling. Returns false, with the
// error set, only for a number that cannot be used.
bool SetOption(const OptionName& name, const char* value, Options* options, std::string* error) {
    // There is no default case, so a bit without a case here would be accepted and have no effect.
    switch (name.bit) {
        case OPT_FORCE: options->force = true; break;
        case OPT_QUIET: options->quiet = true; break;
        case OPT_VERBOSE: options->verbose = true; break;
        case OPT_EXTENDED: options->extended = true; break;
        case OPT_NO_VERIFY: options->noVerify = true; break;
        case OPT_PAYLOAD: options->payload = true; break;
        case OPT_JSON: options->json = true; break;
        case OPT_DS: options->ds = true; break;
        case OPT_BEST: options->best = true; break;
        case OPT_STDOUT: options->toStdout = true; break;
        case OPT_MULTIPLE: options->multiple = true; break;
        // Keep and rm write the same field, so the last one on the command line wins: "--rm -k"
        // keeps the inputs and "-k --rm" removes them.
        case OPT_KEEP: options->removeInputs = false; break;
        case OPT_RM: options->removeInputs = true; break;
        case OPT_TEST: options->test = true; break;
        case OPT_HEADER:
            // The flag records that a file name was given, apart from what the name is. Assigning
            // to the std::string copies the text, which matters because value may point into a
            // temporary of ParseOptions.
            options->haveHeader = true;
            options->header = value;
            break;
        case OPT_SIZE:
            // The quoted range in the message is the range of ParseSize and has to change with it.
            if (!ParseSize(value, &options->size)) {
                *error = std::string("--size wants a byte count from 0 to 4294967295, not '") + value + "'";
                return false;
            }
            // Needed because 0 is a valid size: "--size 0" expects an empty result, while a size
            // of 0 with haveSize false means that no size was asked for.
            options->haveSize = true;
            break;
        case OPT_THREADS:
            // Two limits apply: ParseSize accepts any 32-bit number, then the count is held to
            // MAX_THREADS. The number is stored before the second test, so the record is not to be
            // used after a false return.
            if (!ParseSize(value, &options->threads) || options->threads > MAX_THREADS) {
                *error = std::string("--threads wants a thread count from 0 to ") + std::to_string(MAX_THREADS) +
                         " (0: one per core), not '" + value + "'";
                return false;
            }
            break;
    }
    return true;
}

// Finds an exact, case-sensitive match in OPTION_NAMES, or null. Shortened names are not
// completed, so "--verb" is unknown. The result points into the static table and stays valid for
// the whole run.
const OptionName* FindLong(const std::string& name) {
    for (const OptionName& o : OPTION_NAMES) {
        if (name == o.longName) return &o;
    }
    return nullptr;
}

const OptionName* FindShort(char letter) {
    for (const OptionName& o : OPTION_NAMES) {
        // Rows without a short form hold 0, so they are skipped before the comparison and can
        // never match a letter.
        if (o.shortName != 0 && o.shortName == letter) return &o;
    }
    return nullptr;
}

}  // namespace

// The count is taken from the array itself, so adding a row to COMMANDS needs no change here. The
// table has static storage and the caller must not free it.
const CommandSpec* Commands(unsigned* count) {
    *count = sizeof COMMANDS / sizeof COMMANDS[0];
    return COMMANDS;
}

// Walks the arguments once, left to right, checking each option against the command's allowed bits
// and handing it to SetOption. Operands are only collected; PlanJobs later decides what they mean.
// argv starts after the subcommand name, so index 0 is already an option or operand. The record is
// reset first, so nothing carries over from an earlier call.
bool ParseOptions(const CommandSpec& command, int argc, char** argv, Options* options, std::string* error) {
    *options = Options{};
    // Set by "--" and never cleared: every later word is an operand, even one that begins with a
    // dash.
    bool operandsOnly = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" names a standard stream, so it counts as an operand although it starts with a
        // dash. Since operands do not end option parsing, "a.bin -f" and "-f a.bin" give the same
        // record.
        if (operandsOnly || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            options->operands.push_back(arg);
            continue;
        }
        // Lets a file whose name starts with a dash be given: "pack -- -f" takes "-f" as INPUT.
        if (std::strcmp(arg, "--") == 0) {
            operandsOnly = true;
            continue;
        }
        // Parsing stops here with success, so later words are not examined and the --test against
        // -c check is not made. An error in an earlier word has already returned false. The caller
        // must look at help before using the rest of the record.
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options->help = true;
            return true;
        }
        if (arg[1] == '-') {
            // --name or --name=value
            std::string name = arg + 2;
            // Null means that no "=" was written. "--size=" gives a non-null empty string instead,
            // so it does not consume the next argument.
            const char* value = nullptr;
            std::string inlineValue;
            // Only the first "=" splits the word, so "--header=a=b" names the file "a=b".
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
                // Points into inlineValue, which lives until the end of this loop pass; SetOption
                // must copy or parse it before then, and does.
                value = inlineValue.c_str();
            }
            const OptionName* o = FindLong(name);
            // An option that exists but belongs to another command gets the same message as an
            // unknown one, for example "info --best".
            if (o == nullptr || (command.allowed & o->bit) == 0) {
                *error = "unknown option '--" + name + "'";
                return false;
            }
            if (o->takesValue && value == nullptr) {
                // The value has to come from the next argument, so the end of the list is tested
                // before reading it.
                if (i + 1 >= argc) {
                    *error = "option '--" + name + "' needs a value";
                    return false;
                }
                // Advancing i keeps the outer loop from reading the value again as an operand or
                // option. The word is taken whatever it looks like: in "--header -f", "-f" is the
                // file name.
                value = argv[++i];
            } else if (!o->takesValue && value != nullptr) {
                *error = "option '--" + name + "' takes no value";
                return false;
            }
            if (!SetOption(*o, value, options, error)) return false;
            continue;
        }
        // One or more short flags: -f, -fq.
        for (const char* p = arg + 1; *p != '\0'; ++p) {
            const OptionName* o = FindShort(*p);
            // Must come before the null test below: 'h' has no row in OPTION_NAMES, so it would be
            // reported as unknown. It also makes a cluster such as "-qh" show help.
            if (*p == 'h') {
                options->help = true;
                return true;
            }
            // Letters are handled one by one, so in "-fx" the f has already been stored when x is
            // refused.
            if (o == nullptr || (command.allowed & o->bit) == 0) {
                *error = std::string("unknown option '-") + *p + "'";
                return false;
            }
            if (o->takesValue) {
                // -T4, or -T 4; the rest of the word is the value.
                const char* value = p + 1;
                // Nothing follows the letter in this word, so the next argument is the value. In
                // "-qT4" the value is "4"; "-T4q" gives "4q", which ParseSize refuses.
                if (*value == '\0') {
                    if (i + 1 >= argc) {
                        *error = std::string("option '-") + *p + "' needs a value";
                        return false;
                    }
                    value = argv[++i];
                }
                if (!SetOption(*o, value, options, error)) return false;
                // Leaves only the loop over letters, because the rest of the word was used up as
                // the value; the outer loop goes on with the next argument.
                break;
            }
            if (!SetOption(*o, nullptr, options, error)) return false;
        }
    }
    // Checked after all arguments are read, so the two options clash in either order.
    if (options->test && options->toStdout) {
        *error = "--test writes nothing, so -c does not go with it";
        return false;
    }
    return true;
}

namespace {

// The length is tested first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix. The comparison is case-sensitive: "A.CNT" does not end with ".cnt".
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The default output of `input`, or an error in `job`.
void NameOutput(const CommandSpec& command, const Options& options, Job* job) {
    // Standard input has no file name to build on, so its result goes to standard output whatever
    // the naming rule.
    if (IsStdStream(job->input)) {
        job->output.assign(1, '-');
        return;
    }
    std::string suffix(command.suffix);
    // One table row serves both stream kinds: with --ds, compress adds ".ds" and decompress drops
    // it. Commands that use ".cnt" are left alone.
    if (options.ds && std::strcmp(command.suffix, ".jm") == 0) suffix = ".ds";
    // The suffix goes on the end of the whole name even if it is already there: packing "a.cnt"
    // gives "a.cnt.cnt", and unpacking that gives "a.cnt" again.
    if (command.naming == Naming::ADD_SUFFIX) {
        job->output = job->input;
        job->output.append(suffix);
        return;
    }
    // The suffix tests need the last path component alone, to notice a name that is nothing but
    // the suffix. Both slash kinds count as separators.
    const size_t slash = job->input.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? job->input : job->input.substr(slash + 1);
    if (command.naming == Naming::REPLACE_SUFFIX) {
        // The suffix is dropped only if some name is left: "dir/a.cnt" becomes "dir/a.img", but
        // "dir/.cnt" becomes "dir/.cnt.img". A name without the suffix just gains ".img", so this
        // rule never fails.
        const bool drop = EndsWith(base, suffix) && base.size() > suffix.size();
        job->output = job->input.substr(0, job->input.size() - (drop ? suffix.size() : 0)) + RESTORE_SUFFIX;
        return;
    }
    // Without a suffix to drop, the output would equal the input; with only the suffix, as in
    // "dir/.cnt", it would be the bare folder "dir/". Both become an error on this job instead.
    if (!EndsWith(base, suffix) || base.size() == suffix.size()) {
        std::string hint;
        // Only decompress has two possible suffixes, so only there can the wrong choice of --ds be
        // the cause.
        if (std::strcmp(command.name, "decompress") == 0) {
            hint = options.ds ? ", or leave out --ds for a .jm stream" : ", or add --ds for a .ds stream";
        }
        // The text begins with the verb, so that it reads on from the input's name. The output
        // stays empty, and the nonempty error is what tells this apart from an empty output under
        // --test.
        job->error = "has no ";
        job->error += suffix;
        job->error += " suffix to drop, so the output needs a name (give INPUT OUTPUT";
        job->error += hint;
        job->error += ")";
        return;
    }
    // Cut from the full input, not from base, so the output stays in the same folder: "dir/a.cnt"
    // gives "dir/a".
    job->output = job->input.substr(0, job->input.size() - suffix.size());
}

}  // namespace

// Decides from the operand count, the naming rule and -m, -c and -t what each name stands for. A
// false return means that the command line as a whole does not fit; a single name without a
// default output is recorded in its own job and the result is still true.
bool PlanJobs(const CommandSpec& command, const Options& options, std::vector<Job>* jobs, std::string* error) {
    // The caller's vector is replaced, not added to, and is left empty on each false return.
    jobs->clear();
    const std::vector<std::string>& names = options.operands;
    if (names.empty()) {
        if (!command.streams) {
            *error = "INPUT is missing";
            return false;
        }
        // With --test the output is empty instead of "-", the sign for the run function to write
        // nothing.
        jobs->push_back(Job{"-", options.test ? "" : "-", ""});
        return true;
    }
    // The report commands have no output to name, so this comes before the rules for pairs: two
    // names given to info are two inputs.
    if (command.naming == Naming::INPUTS_ONLY) {
        for (const std::string& name : names) jobs->push_back(Job{name, "", ""});
        return true;
    }
    // Raw streams carry no length and a container holds one payload, so
    // two of them back to back would read as one wrong stream.
    if (command.naming == Naming::ADD_SUFFIX && options.toStdout && names.size() > 1) {
        *error = "-c takes one input here: the outputs of several, back to back, would not give them back "
                 "(use -m for one output each)";
        return false;
    }
    // Each of these settles where output goes, so a second name cannot be OUTPUT. "unpack a.cnt b"
    // writes b, while "unpack -t a.cnt b" tests two containers.
    const bool eachAnInput = options.multiple || options.toStdout || options.test;
    // An explicit pair bypasses NameOutput, so INPUT may have any suffix here, including for
    // unpack and decompress.
    if (names.size() == 2 && !eachAnInput) {
        jobs->push_back(Job{names[0], names[1], ""});
        return true;
    }
    if (names.size() > 2 && !eachAnInput) {
        *error = "too many names; it takes INPUT [OUTPUT] (use -m to give several inputs)";
        return false;
    }
    // Reached with a single name, or with several that are all inputs; one job is made for each,
    // in the order given.
    for (const std::string& name : names) {
        Job job{name, "", ""};
        // The order sets the priority: --test and -c both win over default names, so "-m -c"
        // writes to standard output and creates no files.
        if (options.test) {
            job.output.clear();
        } else if (options.toStdout) {
            job.output = "-";
        } else {
            // May set job.error instead of an output; the job is still added so that the other
            // inputs can run.
            NameOutput(command, options, &job);
        }
        jobs->push_back(job);
    }
    return true;
}

void PrintCommandHelp(const CommandSpec& command, std::FILE* out) {
    std::fputs(command.help, out);
    // OPT_STDOUT serves as the mark of a command that writes an output. Only those get the shared
    // options and the notes on how OUTPUT is put in place.
    if (command.allowed & OPT_STDOUT) {
        std::fputs(COMMON_OPTIONS, out);
        std::fputs("\nUse - for INPUT to read standard input, and for OUTPUT to write standard\n"
                   "output. A file OUTPUT appears only when complete: it is written beside\n"
                   "its final name and renamed into place, never over a file that appeared\n"
                   "meanwhile unless -f; a replaced file keeps its mode (and owner, as\n"
                   "root), and a symbolic link is followed and kept (in a sticky world-\n"
                   "writable folder such as /tmp, only a link of yours or of the folder's\n"
                   "owner, the kernel's rule). A device, FIFO or socket (/dev/null, NUL on\n"
                   "Windows) is written directly. With several inputs, each is done in\n"
                   "turn; the exit status is the first failure's.\n",
                   out);
    }
}

// Only the first part goes through fprintf, for the version; the long text after the command list
// uses fputs, so a percent sign added there would print as it is.
void PrintOverview(std::FILE* out) {
    std::fprintf(out,
                 "jmtool %s: make, inspect and restore JM containers, and compress or\n"
                 "decompress raw JM and DS streams.\n"
                 "\n"
                 "Usage: jmtool COMMAND [OPTIONS] INPUT [OUTPUT]\n"
                 "       jmtool COMMAND -m [OPTIONS] INPUT...\n"
                 "       jmtool COMMAND --help\n"
                 "\n"
                 "Commands:\n",
                 JMTOOL_VERSION);
    // Read from COMMANDS, so a new row appears here by itself. The width of 11 fits the longest
    // name, "decompress" with 10 letters; a name over 11 would push its summary out of line.
    for (const CommandSpec& c : COMMANDS) std::fprintf(out, "  %-11s %s\n", c.name, c.summary);
    std::fputs("\n"
               "Options (where a command takes them):\n"
               "  -c, --stdout    write to standard output\n"
               "  -m, --multiple  every name is an input with its default output name\n"
               "  -k, --keep      keep the inputs (the default); --rm removes each one\n"
               "                  once its output is in place\n"
               "  -t, --test      (unpack, restore, decompress) check, write nothing;\n"
               "                  the format has no checksum (see a command's help)\n"
               "  -f, --force     overwrite an existing OUTPUT; write compressed data\n"
               "                  to a terminal (decompressed data may go to one)\n"
               "  -q, --quiet     no progress line (shown on a terminal for inputs over\n"
               "                  64 MiB, with MB/s and the time left)\n"
               "  -v, --verbose   print a summary line when done\n"
               "  -h, --help      show help; 'jmtool COMMAND --help' for one command\n"
               "      --version   show the version\n"
               "\n"
               "Default names: pack FILE writes FILE.cnt, and unpack FILE.cnt gives FILE\n"
               "back (pack, then unpack, is the identity, --rm included); restore\n"
               "FILE.cnt writes FILE.img, the file GetUncompressedData writes (the\n"
               "header, then the payload less its last byte). compress FILE writes\n"
               "FILE.jm (FILE.ds with --ds), decompress FILE.jm writes FILE. With no\n"
               "name, compress and decompress read standard input and write standard\n"
               "output. Use - for standard input or output. A file OUTPUT appears only\n"
               "when complete.\n"
               "\n"
               "Any number of jmtool processes may run at once on different files, as may\n"
               "any number of threads of a host calling the library or the codec: every\n"
               "call keeps its own state.\n"
               "\n"
               "Exit status: 0 on success, otherwise the extraction code that says why:\n"
               "  1 bad parameter (also: a wrong command line)   16 checksum mismatch\n"
               "  2 bad header                                   32 decode error\n"
               "  4 out of memory                                64 file access error\n"
               "  8 size mismatch\n"
               "\n"
               "Examples:\n"
               "  jmtool pack firmware.bin firmware.cnt\n"
               "  jmtool pack --extended --header host.hdr firmware.bin firmware.cnt\n"
               "  jmtool info firmware.cnt\n"
               "  jmtool unpack firmware.cnt firmware.bin\n"
               "  jmtool restore firmware.cnt firmware.img\n"
               "  jmtool pack --rm data.bin && jmtool unpack --rm data.bin.cnt\n"
               "  jmtool compress --ds data.bin - | jmtool decompress --ds - data.out\n"
               "  cat data.bin | jmtool compress > data.bin.jm\n"
               "  jmtool restore -m *.cnt\n",
               out);
}

// The parts are joined at compile time, so the result is a static string that needs no freeing. It
// has no newline at the end.
const char* VersionText() { return "jmtool " JMTOOL_VERSION; }

}  // namespace jmtool
