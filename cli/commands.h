// The tool's commands. Each returns the process exit code: 0 when everything asked for
// was done, 1 when the archive could not be read or loaded or a member failed.
#pragma once

#include "cli/command_line.h"

namespace corvane::cli {

int RunList(const CommandLine& line);     // list_command.cpp
int RunPrint(const CommandLine& line);    // print_command.cpp
int RunTest(const CommandLine& line);     // test_command.cpp
int RunExtract(const CommandLine& line);  // extract_command.cpp

}  // namespace corvane::cli
