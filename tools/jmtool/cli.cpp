// jmtool's command line: the subcommand table with its help texts, and the
// option parser.
#include "tools/jmtool/cli.h"

#include <cstring>

#include "tools/jmtool/commands.h"

#ifndef JMTOOL_VERSION
#define JMTOOL_VERSION "0.0.0"
#endif

namespace jmtool {
namespace {

// One option: its long name, its short letter (0 for none), its bit, and
// whether a value follows it.
struct OptionName {
    const char* longName;
    char shortName;
    OptionBit bit;
    bool takesValue;
};

constexpr OptionName OPTION_NAMES[] = {
    {"force", 'f', OPT_FORCE, false},       {"quiet", 'q', OPT_QUIET, false},
    {"verbose", 'v', OPT_VERBOSE, false},   {"extended", 0, OPT_EXTENDED, false},
    {"header", 0, OPT_HEADER, true},        {"no-verify", 0, OPT_NO_VERIFY, false},
    {"payload", 0, OPT_PAYLOAD, false},     {"json", 0, OPT_JSON, false},
    {"ds", 0, OPT_DS, false},               {"size", 0, OPT_SIZE, true},
    {"best", 0, OPT_BEST, false},
};

constexpr const char* COMMON_OPTIONS =
    "  -f, --force     overwrite OUTPUT if it exists\n"
    "  -q, --quiet     no progress line\n"
    "  -v, --verbose   print a summary line when done\n"
    "  -h, --help      show this help\n";

constexpr const char PACK_HELP[] =
    "Usage: jmtool pack [--extended] [--header FILE] [--best] [OPTIONS] INPUT OUTPUT\n"
    "\n"
    "Packs the payload INPUT into the container OUTPUT: a container header, a\n"
    "20-byte block header (marker 0xABCDEF01, payload size, checksum 0) and the\n"
    "payload as a JM stream. Every payload can be packed, incompressible ones\n"
    "included. The new container is restored in memory and compared with INPUT\n"
    "before OUTPUT is written.\n"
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
    "  --no-verify     do not restore the new container to check it\n";

constexpr const char UNPACK_HELP[] =
    "Usage: jmtool unpack [--payload] [OPTIONS] INPUT OUTPUT\n"
    "\n"
    "Restores the container INPUT and writes exactly the file that the\n"
    "library's GetUncompressedData writes: the header (bytes 122-125 set to\n"
    "zero) followed by the payload, less the last byte of the whole image.\n"
    "The exit status is the extraction result: 0, or the code the library\n"
    "returns for this container (see 'jmtool --help').\n"
    "\n"
    "  --payload       write the complete payload instead (all of its bytes,\n"
    "                  no header)\n";

constexpr const char INFO_HELP[] =
    "Usage: jmtool info [--json] INPUT\n"
    "\n"
    "Shows the container INPUT: its form and header length, the uncompressed\n"
    "and compressed sizes, the ratio (compressed / uncompressed), the number\n"
    "of blocks, and whether the library would restore it, with the reason\n"
    "when it would not. The exit status is 0 for a valid container, else the\n"
    "code the library returns for it.\n"
    "\n"
    "  --json          one JSON object instead of text, for scripts\n"
    "  -h, --help      show this help\n"
    "\n"
    "Use - for INPUT to read standard input.\n";

constexpr const char COMPRESS_HELP[] =
    "Usage: jmtool compress [--ds] [--best] [OPTIONS] INPUT OUTPUT\n"
    "\n"
    "Compresses INPUT into a raw JM stream (no container around it). The\n"
    "stream may be longer than INPUT when INPUT does not compress.\n"
    "\n"
    "  --ds            write a DS stream instead\n"
    "  --best          a slower parse that finds a smaller stream\n";

constexpr const char DECOMPRESS_HELP[] =
    "Usage: jmtool decompress [--ds] [--size N] [OPTIONS] INPUT OUTPUT\n"
    "\n"
    "Decompresses the raw JM stream INPUT. Without --size the size is found\n"
    "from the stream itself: the count at its last end marker, after which\n"
    "only the zero fill of the last byte may follow.\n"
    "\n"
    "  --ds            INPUT is a DS stream\n"
    "  --size N        expect exactly N bytes; decoding stops at the first end\n"
    "                  marker that reaches N, and anything after it is ignored\n";

// The help texts above, each followed by the common options where they
// apply, are joined at print time.
const CommandSpec COMMANDS[] = {
    {"pack", OPT_FORCE | OPT_QUIET | OPT_VERBOSE | OPT_EXTENDED | OPT_HEADER | OPT_NO_VERIFY | OPT_BEST, 2,
     "payload -> container (basic or extended header)", PACK_HELP, RunPack},
    {"unpack", OPT_FORCE | OPT_QUIET | OPT_VERBOSE | OPT_PAYLOAD, 2,
     "container -> the library's output file, or the payload", UNPACK_HELP, RunUnpack},
    {"info", OPT_JSON, 1, "show a container's layout and whether it is valid", INFO_HELP, RunInfo},
    {"compress", OPT_FORCE | OPT_QUIET | OPT_VERBOSE | OPT_DS | OPT_BEST, 2, "file -> raw JM stream (DS with --ds)",
     COMPRESS_HELP, RunCompress},
    {"decompress", OPT_FORCE | OPT_QUIET | OPT_VERBOSE | OPT_DS | OPT_SIZE, 2, "raw JM or DS stream -> file",
     DECOMPRESS_HELP, RunDecompress},
};

// Parses a decimal size of up to 32 bits ("0" to "4294967295").
bool ParseSize(const char* text, uint32_t* value) {
    if (*text == '\0') return false;
    uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

bool SetOption(const OptionName& name, const char* value, Options* options, std::string* error) {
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
        case OPT_HEADER:
            options->haveHeader = true;
            options->header = value;
            break;
        case OPT_SIZE:
            if (!ParseSize(value, &options->size)) {
                *error = std::string("--size wants a byte count from 0 to 4294967295, not '") + value + "'";
                return false;
            }
            options->haveSize = true;
            break;
    }
    return true;
}

const OptionName* FindLong(const std::string& name) {
    for (const OptionName& o : OPTION_NAMES) {
        if (name == o.longName) return &o;
    }
    return nullptr;
}

const OptionName* FindShort(char letter) {
    for (const OptionName& o : OPTION_NAMES) {
        if (o.shortName != 0 && o.shortName == letter) return &o;
    }
    return nullptr;
}

}  // namespace

const CommandSpec* Commands(unsigned* count) {
    *count = sizeof COMMANDS / sizeof COMMANDS[0];
    return COMMANDS;
}

bool ParseOptions(const CommandSpec& command, int argc, char** argv, Options* options, std::string* error) {
    *options = Options{};
    bool operandsOnly = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (operandsOnly || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            options->operands.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            operandsOnly = true;
            continue;
        }
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options->help = true;
            return true;
        }
        if (arg[1] == '-') {
            // --name or --name=value
            std::string name = arg + 2;
            const char* value = nullptr;
            std::string inlineValue;
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
                value = inlineValue.c_str();
            }
            const OptionName* o = FindLong(name);
            if (o == nullptr || (command.allowed & o->bit) == 0) {
                *error = "unknown option '--" + name + "'";
                return false;
            }
            if (o->takesValue && value == nullptr) {
                if (i + 1 >= argc) {
                    *error = "option '--" + name + "' needs a value";
                    return false;
                }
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
            if (*p == 'h') {
                options->help = true;
                return true;
            }
            if (o == nullptr || (command.allowed & o->bit) == 0) {
                *error = std::string("unknown option '-") + *p + "'";
                return false;
            }
            if (!SetOption(*o, nullptr, options, error)) return false;
        }
    }
    if (options->operands.size() != command.operands) {
        const bool few = options->operands.size() < command.operands;
        *error = command.operands == 1 ? (few ? "INPUT is missing" : "too many operands; it takes one INPUT")
                                    : (few ? "INPUT and OUTPUT are both needed"
                                           : "too many operands; it takes INPUT and OUTPUT");
        return false;
    }
    return true;
}

void PrintCommandHelp(const CommandSpec& command, std::FILE* out) {
    std::fputs(command.help, out);
    if (command.allowed & OPT_FORCE) {
        std::fputs(COMMON_OPTIONS, out);
        std::fputs("\nUse - for INPUT to read standard input, and for OUTPUT to write standard\n"
                   "output. OUTPUT appears only when complete: it is written beside its final\n"
                   "name and renamed into place.\n",
                   out);
    }
}

void PrintOverview(std::FILE* out) {
    std::fprintf(out,
                 "jmtool %s: make, inspect and restore JM containers, and compress or\n"
                 "decompress raw JM and DS streams.\n"
                 "\n"
                 "Usage: jmtool COMMAND [OPTIONS] INPUT [OUTPUT]\n"
                 "       jmtool COMMAND --help\n"
                 "\n"
                 "Commands:\n",
                 JMTOOL_VERSION);
    for (const CommandSpec& c : COMMANDS) std::fprintf(out, "  %-11s %s\n", c.name, c.summary);
    std::fputs("\n"
               "Options (where a command takes them):\n"
               "  -f, --force     overwrite an existing OUTPUT\n"
               "  -q, --quiet     no progress line (shown on a terminal for inputs over\n"
               "                  64 MiB)\n"
               "  -v, --verbose   print a summary line when done\n"
               "  -h, --help      show help; 'jmtool COMMAND --help' for one command\n"
               "      --version   show the version\n"
               "\n"
               "Use - for standard input or output. OUTPUT appears only when complete.\n"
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
               "  jmtool unpack firmware.cnt firmware.img\n"
               "  jmtool unpack --payload firmware.cnt firmware.bin\n"
               "  jmtool compress --ds data.bin - | jmtool decompress --ds - data.out\n",
               out);
}

const char* VersionText() { return "jmtool " JMTOOL_VERSION; }

}  // namespace jmtool
