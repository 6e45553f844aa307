// The tool's command line: each command names the options it takes, and one parser
// turns argv into a CommandLine for it. Errors here are usage errors (exit 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::cli {

// Options a command may accept; --codepage is accepted by every command.
enum OptionSet : unsigned {
    kTsvOption = 1u << 0,        // --tsv
    kIndexOption = 1u << 1,      // --index N (repeatable)
    kDirectoryOption = 1u << 2,  // -C DIR
    kForceOption = 1u << 3,      // -f
};

struct CommandLine {
    std::string archivePath;
    std::vector<std::string> names;  // the arguments after ARCHIVE
    std::vector<uint32_t> indexes;   // from --index, 1-based, as given
    uint32_t codePage = 1252;
    bool tsv = false;
    bool force = false;
    std::string directory = ".";
};

struct CommandSpec {
    const char* name;
    const char* synopsis;  // the arguments after the command name
    const char* summary;   // one line for the command list
    unsigned options;      // OptionSet bits
    bool takesNames;       // whether arguments may follow ARCHIVE
    int (*run)(const CommandLine& line);
};

// Parses argv[first..argc) for the command. On a usage error returns false with error set.
bool ParseCommandLine(const CommandSpec& command, int argc, char** argv, int first,
                      CommandLine& line, std::string& error);

}  // namespace corvane::cli
