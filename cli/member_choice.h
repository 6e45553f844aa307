// What p, t and x share: the archive opened for a command, and the members its
// --index and NAME arguments choose.
#pragma once

#include <string>
#include <vector>

#include "cli/archive_client.h"
#include "cli/command_line.h"

namespace corvane::cli {

struct OpenedArchive {
    ComPtr<ILHAArchive> archive;
    std::vector<MemberInfo> members;
    bool loaded = false;    // false: only the members before a load failure are there
    std::string loadError;  // why the load failed
};

// How l, p, t and x load their archive: the code page guessed unless --codepage gives
// one, and "-" for standard input.
LoadOptions ReadingOptions(const CommandLine& line);

// Reads and loads the command's archive. Returns false, after reporting why, when the
// file could not be read (or no archive object made); a failed load still returns true
// with what loaded, for the command to work on and then report with ReportLoadFailure.
bool OpenArchive(const CommandLine& line, OpenedArchive& opened);

// Reports the load failure, if any; true when there was one.
bool ReportLoadFailure(const CommandLine& line, const OpenedArchive& opened);

// Positions (0-based) of the chosen members in archive order, each once: all members
// when no --index or NAME was given. A NAME with wildcards chooses every member it
// matches (cli/name_pattern.h). Each index or NAME that matches nothing is reported and
// makes allFound false.
std::vector<size_t> ChooseMembers(const CommandLine& line, const OpenedArchive& opened,
                                  bool& allFound);

}  // namespace corvane::cli
