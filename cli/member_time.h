// What a member's date means. A header may carry Unix seconds (a level-2 header always
// does; a level-0 or level-1 one in an extended header 0x54 or a UNIX extension), which
// ILHAFile2's UnixTime gives; those are the member's moment, as LHa and lhasa take them.
// Otherwise the header holds only MS-DOS date fields, in the local time of the machine
// that wrote them (LHa's rule), which DateStamp gives as stored: the moment is those
// fields read in this machine's zone. The tool shows every date in local time and
// extracts every member at the moment its date stands for.
#pragma once

#include <cstdint>
#include <string>

#include "cli/archive_client.h"

namespace corvane::cli {

// The member's moment in Unix seconds; false when it has none (date fields that form no
// date).
bool MemberMoment(const MemberInfo& member, int64_t& seconds);

// The member's date in local time, "YYYY-MM-DD HH:MM:SS" (a date with no moment as
// FormatDate shows it).
std::string MemberDateText(const MemberInfo& member);

}  // namespace corvane::cli
