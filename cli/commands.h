// The tool's commands. Each returns the process exit code: 0 when everything asked for
// was done, 1 when an archive, a file or a member failed.
#pragma once

#include "cli/command_line.h"

namespace corvane::cli {

// Every command and option of the tool (command_table.cpp).
const CommandTable& ToolCommands();

int RunList(const CommandLine& line);     // list_command.cpp
int RunVerboseList(const CommandLine& line);  // list_command.cpp
int RunPrint(const CommandLine& line);    // print_command.cpp
int RunTest(const CommandLine& line);     // test_command.cpp
int RunExtract(const CommandLine& line);  // extract_command.cpp
int RunCreate(const CommandLine& line);   // write_commands.cpp
int RunAdd(const CommandLine& line);      // write_commands.cpp
int RunDelete(const CommandLine& line);   // write_commands.cpp

}  // namespace corvane::cli
