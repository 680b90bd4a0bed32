// jmtool: the command-line front of the project's codec and container
// library. Picks the subcommand, parses its options and runs it once per
// input.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extract/errors.h"
#include "tools/jmtool/cli.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/report.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace jmtool {
namespace {

// Runs every job of the command line: each in turn, later ones after a
// failure too. Returns the first failure's code.
int RunJobs(const CommandSpec& command, const Options& options, const std::vector<Job>& jobs) {
    int status = 0;
    for (const Job& job : jobs) {
        int code = 0;
        if (!job.error.empty()) {
            code = Fail(ERR_BAD_PARAMETER, job.input, job.error);
        } else {
            code = command.run(options, job.input, job.output);
            // --rm: only once the output is in place, and never for
            // standard input, standard output or an output that is the
            // input itself.
            std::string reason;
            if (code == 0 && options.removeInputs && !job.output.empty() && !IsStdStream(job.output) &&
                !IsStdStream(job.input) && !SameFile(job.input, job.output) && !RemoveInput(job.input, &reason)) {
                code = Fail(ERR_FILE_ACCESS, job.input, reason);
            }
        }
        if (status == 0) status = code;
    }
    return status;
}

int Main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Usage: jmtool COMMAND [OPTIONS] INPUT [OUTPUT]\n"
                   "Commands: pack, unpack, restore, info, compress, decompress. Try 'jmtool --help'.\n",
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
        std::vector<Job> jobs;
        if (!ParseOptions(command, argc - 2, argv + 2, &options, &error) ||
            (!options.help && !PlanJobs(command, options, &jobs, &error))) {
            return Fail(ERR_BAD_PARAMETER, command.name, error + " (see 'jmtool " + command.name + " --help')");
        }
        if (options.help) {
            PrintCommandHelp(command, stdout);
            return 0;
        }
        InstallSignalCleanup();
        return command.naming == Naming::INPUTS_ONLY ? command.runAll(options) : RunJobs(command, options, jobs);
    }
    return Fail(ERR_BAD_PARAMETER, first, "no such command (try 'jmtool --help')");
}

}  // namespace
}  // namespace jmtool

// Every write to standard output is checked: a report or stream that did
// not all arrive (a full disk, a closed pipe with SIGPIPE ignored) is a
// file access error.
int FinishStdout(int status) {
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && !jmtool::StdoutFailureReported()) {
        const int code = jmtool::Fail(ERR_FILE_ACCESS, "standard output", std::string("cannot write (") +
                                                                            std::strerror(errno) + ")");
        return status == 0 ? code : status;
    }
    return status;
}

#ifdef _WIN32
// The wide command line, as UTF-8, so that names outside the ANSI code page
// reach the file calls intact.
int main() {
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (wide == nullptr) return ERR_BAD_PARAMETER;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(jmtool::Narrow(wide[i]));
    LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return FinishStdout(jmtool::Main(argc, argv.data()));
}
#else
int main(int argc, char** argv) { return FinishStdout(jmtool::Main(argc, argv)); }
#endif
