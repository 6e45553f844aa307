// corvane: the command-line face of the component. It is a client like any other,
// working only through the archive and entry interfaces. Its commands and options are
// the rows of cli/command_table.cpp.
//
// Exit codes: 0 success, 1 an archive could not be read or loaded or a member failed,
// 2 usage errors.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "os/file_system.h"

int main(int argc, char** argv) {
    // Nothing may end the tool with an uncaught exception: report it and fail.
    try {
        // Names go out as UTF-8 bytes, and p's bytes as they are, on every system.
        corvane::UseBinaryStandardStreams();
        std::vector<std::string> arguments = corvane::ProgramArguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        return corvane::cli::RunCommandLine(corvane::cli::ToolCommands(),
                                            static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "corvane: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: %s\n", e.what());
    }
    return 1;
}
