// corvane c, a and d: archives written from files, added to, and members deleted. Every
// write replaces the archive atomically (platform/file_system.h), so a command that fails
// leaves the old archive byte for byte as it was.
#pragma once

#include <cstdio>
#include <string_view>

namespace corvane::cli {

// True for "c", "a" and "d".
bool IsWriteCommand(std::string_view name);

// Their lines of the tool's usage text.
void PrintWriteCommandSynopses(std::FILE* out);
void PrintWriteCommandSummaries(std::FILE* out);

// args[0] is the command ("c", "a" or "d"), the rest its options and operands. Returns
// the exit code: 0, 1 when a file or the archive cannot be read, packed or written (or
// the command refuses to lose names), 2 for usage errors.
int RunWriteCommand(int count, char** args);

}  // namespace corvane::cli
