#include "cli/command_line.h"

#include <string_view>

#include "platform/code_page.h"

namespace corvane::cli {

namespace {

// A decimal number of 1 to 9 digits.
bool ParseNumber(std::string_view text, uint32_t& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

}  // namespace

bool ParseCommandLine(const CommandSpec& command, int argc, char** argv, int first,
                      CommandLine& line, std::string& error) {
    auto accepts = [&command](unsigned option) { return (command.options & option) != 0; };
    bool archiveSeen = false;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](const char* option) -> const char* {
            if (i + 1 < argc) return argv[++i];
            error = std::string(option) + " needs a value";
            return nullptr;
        };
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "--codepage") {
                const char* text = value("--codepage");
                if (text == nullptr) return false;
                if (!ParseNumber(text, line.codePage) || !IsCodePageSupported(line.codePage)) {
                    error = "unsupported code page '" + std::string(text) + "'";
                    return false;
                }
            } else if (arg == "--tsv" && accepts(kTsvOption)) {
                line.tsv = true;
            } else if (arg == "--index" && accepts(kIndexOption)) {
                const char* text = value("--index");
                if (text == nullptr) return false;
                uint32_t index = 0;
                if (!ParseNumber(text, index) || index == 0) {
                    error =
                        "--index needs a member number from 1 on, not '" + std::string(text) + "'";
                    return false;
                }
                line.indexes.push_back(index);
            } else if (arg == "-C" && accepts(kDirectoryOption)) {
                const char* text = value("-C");
                if (text == nullptr) return false;
                if (*text == '\0') {
                    error = "-C needs a folder";
                    return false;
                }
                line.directory = text;
            } else if (arg == "-f" && accepts(kForceOption)) {
                line.force = true;
            } else {
                error = "unknown option '" + std::string(arg) + "' for '" + command.name + "'";
                return false;
            }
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
    return true;
}

}  // namespace corvane::cli
