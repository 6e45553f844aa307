// corvane: the command-line face of the component. It is a client like any other,
// working only through the archive and entry interfaces.
//
//   corvane l [--tsv] [--codepage CP] ARCHIVE
//   corvane c | a | d ...   (cli/write_commands.h)
//
// Exit codes: 0 success, 1 an archive could not be read or loaded, 2 usage errors.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/list_command.h"
#include "cli/write_commands.h"
#include "platform/code_page.h"

namespace {

constexpr int kUsageError = 2;

void PrintUsage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: corvane l [--tsv] [--codepage CP] ARCHIVE\n"
        "\n"
        "commands:\n"
        "  l    list the members of ARCHIVE (method, sizes, ratio, date, name)\n"
        "  c    create ARCHIVE from files (corvane c [--codepage CP] ARCHIVE FILE...)\n"
        "  a    add files to ARCHIVE (corvane a [--codepage CP] ARCHIVE FILE...)\n"
        "  d    delete members (corvane d [--codepage CP] [--index N]... ARCHIVE NAME...)\n"
        "\n"
        "options:\n"
        "  --tsv          one tab-separated line per member: index, method, packed\n"
        "                 size, original size, date, name\n"
        "  --codepage CP  code page of the names in the archive: 1252 (default),\n"
        "                 437, 932 (Shift-JIS) or 65001 (UTF-8)\n");
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "corvane: %s\n", message.c_str());
    PrintUsage(stderr);
    return kUsageError;
}

bool ParseCodePage(std::string_view text, uint32_t& codePage) {
    if (text.empty() || text.size() > 9) return false;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    codePage = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return UsageError("no command given");
    const std::string_view command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (command == "c" || command == "a" || command == "d")
        return corvane::cli::RunWriteCommand(argc - 1, argv + 1);
    if (command != "l") return UsageError("unknown command '" + std::string(command) + "'");

    corvane::cli::ListOptions options;
    uint32_t codePage = 1252;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--tsv") {
            options.tsv = true;
        } else if (arg == "--codepage") {
            if (i + 1 >= argc) return UsageError("--codepage needs a value");
            if (!ParseCodePage(argv[++i], codePage) || !corvane::IsCodePageSupported(codePage))
                return UsageError("unsupported code page '" + std::string(argv[i]) + "'");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + std::string(arg) + "'");
        } else if (options.archivePath.empty()) {
            options.archivePath = arg;
        } else {
            return UsageError("more than one archive given");
        }
    }
    if (options.archivePath.empty()) return UsageError("no archive given");

    corvane::SetThreadCodePage(codePage);
    return corvane::cli::RunList(options);
}
