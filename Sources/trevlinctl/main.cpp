// trevlinctl: Trevlin's engine from the command line.

#include "BuildNumber.h"
#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace trevlinctl {

namespace {

// One entry serves both dispatch and help: main compares the name and calls run with the arguments
// after it, and printUsage prints the usage text. That text holds its own line breaks and indents
// for continuation lines.
struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* usage;
};

// One line per subcommand.
const Command kCommands[] = {
    {"apps", runApps,
     "apps [--seconds N] [--json]\n"
     "      Samples every process for N seconds (default 2) and prints one line\n"
     "      per app and command-line group, then \"Other / system\"."},
    {"limit", runLimit,
     "limit KEY --cores N [--method smart|strict|ecores|pause] [--always-efficiency]\n"
     "      [--no-catch-up] [--no-spare-busy] [--period MS]\n"
     "      Holds one app (a .desktop path) or command-line group (cli:NAME) to N cores\n"
     "      (a plain decimal, at most the logical core count),\n"
     "      printing its status once a second; SIGINT, SIGTERM or SIGHUP restores it and quits."},
    {"recover", runRecover,
     "recover\n"
     "      Continues every process that an abnormally ended run left stopped or demoted,\n"
     "      and removes the temporary files it left in the data folder."},
};

// The caller picks the stream: help that was asked for goes to standard output, help after an
// error to standard error.
void printUsage(FILE* out) {
    std::fprintf(out, "usage: trevlinctl <command> [options]\n       trevlinctl --help | --version\n\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
}

}  // namespace

int usageError(const std::string& message) {
    std::fprintf(stderr, "trevlinctl: %s\n\n", message.c_str());
    printUsage(stderr);
    return 2;
}

}  // namespace trevlinctl

// The exit status is whatever the subcommand returns. The help and version words are tested before
// the table, so an entry with one of those names would never be reached.
int main(int argc, char** argv) {
    using namespace trevlinctl;
    if (argc < 2) return usageError("no command given");
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        printUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        // The same words as `Trevlin --version`: version, then the build number.
        const char* build = TREVLIN_BUILD_NUMBER;
        // An empty build number leaves out the parentheses.
        if (*build) std::printf("trevlinctl %s (%s)\n", TREVLIN_VERSION, build);
        else std::printf("trevlinctl %s\n", TREVLIN_VERSION);
        return 0;
    }
    // With only a command name, argc is 2 and both ends of the range are equal, so the subcommand
    // gets an empty list.
    Args args(argv + 2, argv + argc);
    for (const auto& c : kCommands)
        if (name == c.name) return c.run(args);
    return usageError("unknown command \"" + name + "\"");
}
