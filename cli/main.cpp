// corvane: the command-line face of the component. It is a client like any other,
// working only through the archive and entry interfaces.
//
// The writing commands c, a and d parse their own options (cli/write_commands.h).
//
// Exit codes: 0 success, 1 an archive could not be read or loaded or a member failed,
// 2 usage errors.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/write_commands.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace {

using namespace corvane::cli;

constexpr int kUsageError = 2;

// One row per command; the usage text and the dispatch both come from here.
constexpr CommandSpec kCommands[] = {
    {"l", "[--tsv] [--codepage CP] ARCHIVE", "list the members (method, sizes, ratio, date, name)",
     kTsvOption, false, RunList},
    {"p", "[--codepage CP] [--index N]... ARCHIVE [NAME...]",
     "write the unpacked bytes of members to standard output", kIndexOption, true, RunPrint},
    {"t", "[--codepage CP] ARCHIVE", "unpack every member and check it against its CRC", 0, false,
     RunTest},
    {"x", "[--codepage CP] [-C DIR] [-f] [--index N]... ARCHIVE [NAME...]",
     "extract members to files under DIR (default: the current folder)",
     kIndexOption | kDirectoryOption | kForceOption, true, RunExtract},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage:\n");
    for (const CommandSpec& command : kCommands)
        std::fprintf(out, "  corvane %s %s\n", command.name, command.synopsis);
    PrintWriteCommandSynopses(out);
    std::fprintf(out, "\ncommands:\n");
    for (const CommandSpec& command : kCommands)
        std::fprintf(out, "  %-4s %s\n", command.name, command.summary);
    PrintWriteCommandSummaries(out);
    std::fprintf(out,
                 "\n"
                 "options:\n"
                 "  --tsv          one tab-separated line per member: index, method, packed\n"
                 "                 size, original size, date, name\n"
                 "  --codepage CP  code page of the names in the archive: 1252 (default),\n"
                 "                 437, 932 (Shift-JIS) or 65001 (UTF-8)\n"
                 "  --index N      choose the Nth member (1-based, as l --tsv numbers them)\n"
                 "  NAME           choose the last member of that name (any case)\n"
                 "  -C DIR         extract under DIR\n"
                 "  -f             replace files that already exist\n");
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "corvane: %s\n", message.c_str());
    PrintUsage(stderr);
    return kUsageError;
}

int Run(int argc, char** argv) {
    if (argc < 2) return UsageError("no command given");
    const std::string_view name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (IsWriteCommand(name)) return RunWriteCommand(argc - 1, argv + 1);
    for (const CommandSpec& command : kCommands) {
        if (name != command.name) continue;
        CommandLine line;
        std::string error;
        if (!ParseCommandLine(command, argc, argv, 2, line, error)) return UsageError(error);
        corvane::SetThreadCodePage(line.codePage);
        return command.run(line);
    }
    return UsageError("unknown command '" + std::string(name) + "'");
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing may end the tool with an uncaught exception: report it and fail.
    try {
        // Names go out as UTF-8 bytes, and p's bytes as they are, on every system.
        corvane::UseBinaryStandardStreams();
        std::vector<std::string> arguments = corvane::ProgramArguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        return Run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "corvane: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: %s\n", e.what());
    }
    return 1;
}
