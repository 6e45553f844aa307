// The tool's command line as data: every option is a row of OptionSpec and every command
// a row of CommandSpec (the tool's rows are in cli/command_table.cpp). One parser turns
// argv into a CommandLine for the command named, and the usage text is made from the
// same rows, so what the parser accepts and what the usage shows cannot drift apart.
// Errors found here are usage errors: the message, the whole usage text, exit 2.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

constexpr int kFailed = 1;  // an archive, a file or a member failed
constexpr int kUsageError = 2;
// --codepage auto: the code page of an archive's names is guessed from them
// (cli/name_code_page.h); names written to a new archive are 1252 where they can be.
constexpr uint32_t kCodePageAuto = 0;

// Everything a command line may say; each command reads the fields of its options.
struct CommandLine {
    std::string archivePath;
    std::vector<std::string> names;  // after ARCHIVE: member names (p, x, d), files (c, a)
    std::vector<uint32_t> indexes;   // from --index, 1-based, as given
    uint32_t codePage = kCodePageAuto;
    bool tsv = false;
    bool quiet = false;  // -q: no progress line
    bool force = false;
    std::string directory = ".";
    // x: modes as stored, umask not applied (always so for the superuser)
    bool samePermissions = false;
    // x: owners as stored; the default only for the superuser, whom --no-same-owner stops
    bool sameOwner = false;
    bool noSameOwner = false;
    bool noLinks = false;        // x: link members are skipped
    bool keepMacBinary = false;  // p, x: a MacBinary header is written with the data fork
    // c, a and u: how members are packed and their headers written.
    uint32_t method = 5;      // -lh5-, -lh6- or -lh7-
    int32_t packLevel = -1;   // the encoder's level 0 to 9; -1: the method's default
    uint32_t headerLevel = 2;  // --level
    uint32_t packThreads = 0;  // --threads: files packed at once; 0: the processors, up to 8
    // c, a, u and d: refuse rather than wait when another writer holds the archive.
    bool noWait = false;
};

struct OptionSpec {
    // As typed: "--index", "-C". A spelling without a leading '-' ("NAME") is an operand
    // that is explained among the options in the usage text; it is never parsed as one,
    // and has no apply.
    const char* spelling;
    const char* valueName;  // the word for its value in the usage ("N"); nullptr: a flag
    // Whether it may be given more than once to collect several values ("[--index N]...").
    // Any other option may be given again too, and the last one given counts.
    bool repeatable;
    // Stores the option in the line; value is nullptr for a flag. Returns false, with
    // error set, for a value the option does not take.
    bool (*apply)(const char* value, CommandLine& line, std::string& error);
    // Its explanation in the usage's list of options, lines separated by '\n'; nullptr
    // for an option the list leaves out.
    const char* help;
};

struct CommandSpec {
    // The word that names it; several spellings of one command are separated by spaces.
    const char* spellings;
    // The options it accepts, by spelling, separated by spaces, in the synopsis's order.
    const char* options;
    // What follows the options in its synopsis ("ARCHIVE [NAME...]"). nullptr: the command
    // reads no arguments at all, and whatever follows its word is left alone.
    const char* operands;
    bool takesNames;  // whether arguments may follow ARCHIVE
    // A rule about the whole line that the options and operands alone do not make (such
    // as "at least one file"): returns the usage error, or nullptr when the line keeps it.
    // nullptr when there is no such rule.
    const char* (*check)(const CommandLine& line);
    // Its line in the usage's list of commands (more lines separated by '\n'); nullptr
    // for a command that the usage does not list.
    const char* summary;
    // Returns the exit code: 0 when everything asked for was done, kFailed otherwise.
    int (*run)(const CommandLine& line);
};

struct CommandTable {
    std::span<const CommandSpec> commands;  // in the usage's order
    std::span<const OptionSpec> options;    // in the order of the usage's list of options
};

// The words of a list separated by single spaces, one at a time: returns the first and
// removes it (and its space) from the list.
constexpr std::string_view TakeWord(std::string_view& list) {
    const size_t end = list.find(' ');
    const std::string_view word = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    return word;
}

constexpr bool ListHasWord(std::string_view list, std::string_view word) {
    while (!list.empty())
        if (TakeWord(list) == word) return true;
    return false;
}

constexpr const OptionSpec* FindOptionRow(const CommandTable& table, std::string_view spelling) {
    for (const OptionSpec& option : table.options)
        if (spelling == option.spelling) return &option;
    return nullptr;
}

// What the parser and the usage text rely on, checked when the table is compiled: every
// spelling names one command or one option; every option a command lists is an option
// row (not an operand's), listed once, and every option row is taken by some command;
// operand rows explain something; a command that reads no arguments lists no options.
// (Function pointers are left out: a compiler need not compare them while compiling.)
constexpr bool IsWellFormed(const CommandTable& table) {
    for (const OptionSpec& option : table.options) {
        const std::string_view spelling = option.spelling;
        if (spelling.empty() || FindOptionRow(table, spelling) != &option) return false;
        if (spelling[0] != '-') {
            if (option.help == nullptr) return false;
            continue;
        }
        bool taken = false;
        for (const CommandSpec& command : table.commands)
            taken = taken || ListHasWord(command.options, spelling);
        if (!taken) return false;
    }
    for (const CommandSpec& command : table.commands) {
        for (std::string_view words = command.spellings; !words.empty();) {
            const std::string_view word = TakeWord(words);
            if (word.empty()) return false;
            for (const CommandSpec& other : table.commands)
                if (&other != &command && ListHasWord(other.spellings, word)) return false;
        }
        for (std::string_view words = command.options; !words.empty();) {
            const std::string_view word = TakeWord(words);
            if (word.empty() || word[0] != '-' || FindOptionRow(table, word) == nullptr ||
                ListHasWord(words, word))
                return false;
        }
        if (command.operands == nullptr && (*command.options != '\0' || command.takesNames))
            return false;
    }
    return true;
}

// The command that word names, or nullptr.
const CommandSpec* FindCommand(const CommandTable& table, std::string_view word);

// Parses argv[first..argc) for the command. Options may stand anywhere among the
// operands until "--", after which every argument is an operand; "-" alone is an
// operand. For a command that reads no arguments nothing is parsed. On a usage error
// returns false with error set.
bool ParseCommandLine(const CommandTable& table, const CommandSpec& command, int argc, char** argv,
                      int first, CommandLine& line, std::string& error);

// The usage text: every listed command's synopsis, the list of commands, the list of
// options.
void PrintUsage(const CommandTable& table, std::FILE* out);

// Runs the command that argv[1] names and returns the process exit code.
int RunCommandLine(const CommandTable& table, int argc, char** argv);

}  // namespace corvane::cli
