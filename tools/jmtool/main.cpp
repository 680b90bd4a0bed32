// jmtool: the command-line front of the project's codec and container
// library. Picks the subcommand, parses its options and runs it.
#include <cstdio>
#include <cstring>
#include <string>

#include "extract/errors.h"
#include "tools/jmtool/cli.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/report.h"

int main(int argc, char** argv) {
    using namespace jmtool;
    if (argc < 2) {
        std::fputs("Usage: jmtool COMMAND [OPTIONS] INPUT [OUTPUT]\n"
                   "Commands: pack, unpack, info, compress, decompress. Try 'jmtool --help'.\n",
                   stderr);
        return ERR_BAD_PARAMETER;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        if (first == "help" && argc > 2) {
            unsigned count = 0;
            const CommandSpec* commands = Commands(&count);
            for (unsigned i = 0; i < count; ++i) {
                if (std::strcmp(commands[i].name, argv[2]) == 0) {
                    PrintCommandHelp(commands[i], stdout);
                    return 0;
                }
            }
            return Fail(ERR_BAD_PARAMETER, argv[2], "no such command (try 'jmtool --help')");
        }
        PrintOverview(stdout);
        return 0;
    }
    if (first == "--version" || first == "-V") {
        std::printf("%s\n", VersionText());
        return 0;
    }

    unsigned count = 0;
    const CommandSpec* commands = Commands(&count);
    for (unsigned i = 0; i < count; ++i) {
        const CommandSpec& command = commands[i];
        if (first != command.name) continue;
        Options options;
        std::string error;
        if (!ParseOptions(command, argc - 2, argv + 2, &options, &error)) {
            return Fail(ERR_BAD_PARAMETER, command.name, error + " (see 'jmtool " + command.name + " --help')");
        }
        if (options.help) {
            PrintCommandHelp(command, stdout);
            return 0;
        }
        InstallInterruptCleanup();
        return command.run(options);
    }
    return Fail(ERR_BAD_PARAMETER, first, "no such command (try 'jmtool --help')");
}
