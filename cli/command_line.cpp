/*
 * Interprets the program's arguments by a table of commands and options, from which the usage text
 * is built as well. RunCommandLine looks up the command, has the remaining arguments parsed into a
 * CommandLine, sets the thread's code page and then calls the command's run function. When the
 * lookup or the parsing fails, the message and the usage go to stderr and run is not called.
 */
#include "cli/command_line.h"

#include <algorithm>

#include "platform/code_page.h"

namespace corvane::cli {

namespace {

// The text column of the usage's lists starts one space after the widest term, and never
// nearer than this to the indent.
constexpr size_t kMinimumTermWidth = 4;

std::string OptionTerm(const OptionSpec& option) {
    std::string term = option.spelling;
    if (option.valueName != nullptr) term += std::string(" ") + option.valueName;
    return term;
}

// "  TERM  text", the text's further lines under its first.
void PrintListEntry(std::FILE* out, const std::string& term, size_t width, std::string_view text) {
    std::fprintf(out, "  %-*s ", static_cast<int>(width), term.c_str());
    for (bool first = true; !text.empty(); first = false) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Two blanks of indent, the term column and one blank make width + 3: at width 10, further
        // lines start after 13 blanks.
        if (!first) std::fprintf(out, "%*s", static_cast<int>(width + 3), "");
        std::fprintf(out, "%.*s\n", static_cast<int>(line.size()), line.data());
        // The last line may lack a newline; end is then npos, which substr accepts as "the rest"
        // but remove_prefix does not.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

std::string Synopsis(const CommandTable& table, const CommandSpec& command) {
    std::string synopsis;
    for (std::string_view words = command.options; !words.empty();) {
        // The row is dereferenced at once, so every option that a command lists must have a row in
        // the table.
        const OptionSpec& option = *FindOptionRow(table, TakeWord(words));
        synopsis += "[" + OptionTerm(option) + "]" + (option.repeatable ? "... " : " ");
    }
    return synopsis + command.operands;
}

}  // namespace

// The first row listing the word wins, so a spelling given to two commands reaches only the
// earlier one.
const CommandSpec* FindCommand(const CommandTable& table, std::string_view word) {
    for (const CommandSpec& command : table.commands)
        if (ListHasWord(command.spellings, word)) return &command;
    return nullptr;
}

// Options are applied as they are met, so they may stand before, between or after the operands,
// and line can be partly filled when this returns false.
bool ParseCommandLine(const CommandTable& table, const CommandSpec& command, int argc, char** argv,
                      int first, CommandLine& line, std::string& error) {
    // Null operands mark a command whose arguments are not parsed: they are left unread, no
    // archive is asked for and check does not run.
    if (command.operands == nullptr) return true;
    std::string_view spellings = command.spellings;
    // Messages name the command by its first spelling, whichever one was typed.
    const std::string_view name = TakeWord(spellings);
    bool archiveSeen = false;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" is an operand, which lets it stand for standard input as the archive path.
        // After "--" everything is an operand, even a name that begins with a dash.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            // The command's own list decides first, so an option that only other commands take is
            // unknown here.
            const OptionSpec* option =
                ListHasWord(command.options, arg) ? FindOptionRow(table, arg) : nullptr;
            if (option == nullptr) {
                error = "unknown option '" + std::string(arg) + "' for '" + std::string(name) + "'";
                return false;
            }
            const char* value = nullptr;
            if (option->valueName != nullptr) {
                if (i + 1 == argc) {
                    error = std::string(arg) + " needs a value";
                    return false;
                }
                // The next argument is the value whatever it looks like, even "--"; moving i on
                // keeps it from being parsed again.
                value = argv[++i];
            }
            if (!option->apply(value, line, error)) return false;
        } else if (!archiveSeen) {
            line.archivePath = arg;
            archiveSeen = true;
        } else if (command.takesNames) {
            line.names.emplace_back(arg);
        } else {
            error = "more than one archive given";
            return false;
        }
    }
    if (!archiveSeen) {
        error = "no archive given";
        return false;
    }
    // Runs last because it judges the whole line, with all options and operands in place. It
    // returns the message, or null when the line is acceptable.
    if (command.check != nullptr) {
        if (const char* broken = command.check(line); broken != nullptr) {
            error = broken;
            return false;
        }
    }
    return true;
}

void PrintUsage(const CommandTable& table, std::FILE* out) {
    std::fprintf(out, "usage:\n");
    for (const CommandSpec& command : table.commands) {
        // A command without a summary stays out of the usage. Synopsis appends operands, so a
        // command with null operands must have no summary either.
        if (command.summary == nullptr) continue;
        std::fprintf(out, "  corvane %s %s\n", command.spellings, Synopsis(table, command).c_str());
    }

    // Only printed rows are measured, so a hidden command with a long spelling does not widen the
    // column. The options below get a width of their own.
    size_t width = kMinimumTermWidth;
    for (const CommandSpec& command : table.commands)
        if (command.summary != nullptr)
            width = std::max(width, std::string_view(command.spellings).size() + 1);
    std::fprintf(out, "\ncommands:\n");
    for (const CommandSpec& command : table.commands)
        if (command.summary != nullptr)
            PrintListEntry(out, command.spellings, width, command.summary);

    width = kMinimumTermWidth;
    for (const OptionSpec& option : table.options)
        if (option.help != nullptr) width = std::max(width, OptionTerm(option).size() + 1);
    std::fprintf(out, "\noptions:\n");
    for (const OptionSpec& option : table.options)
        if (option.help != nullptr) PrintListEntry(out, OptionTerm(option), width, option.help);
}

int RunCommandLine(const CommandTable& table, int argc, char** argv) {
    std::string error;
    const CommandSpec* command = nullptr;
    CommandLine line;
    if (argc < 2) {
        error = "no command given";
    } else if (command = FindCommand(table, argv[1]); command == nullptr) {
        error = "unknown command '" + std::string(argv[1]) + "'";
    } else if (!ParseCommandLine(table, *command, argc, argv, 2, line, error)) {
        // A null command marks all three failures, so they share the one exit below.
        command = nullptr;
    }
    if (command == nullptr) {
        std::fprintf(stderr, "corvane: %s\n", error.c_str());
        PrintUsage(table, stderr);
        return kUsageError;
    }
    // Must come before run, since names are converted in the thread's code page while an archive
    // loads. For kCodePageAuto, 1252 is the starting value; a load with guessCodePage set replaces
    // it by the guessed page.
    SetThreadCodePage(line.codePage == kCodePageAuto ? 1252 : line.codePage);
    return command->run(line);
}

}  // namespace corvane::cli
