// What a member's date means. A level-0 or level-1 header holds MS-DOS date fields, in
// the local time of the machine that wrote them (LHa's rule), and the component's
// DateStamp gives them as stored; a level-2 header holds Unix seconds, which DateStamp
// gives as their UTC fields. The tool shows every date in local time and extracts every
// member at the moment its date stands for, as LHa and lhasa do. A member whose level is
// not known is taken as level 0 or 1. The Unix time a level-0 UNIX extension or an
// extended header 0x54 may also hold is not seen through ILHAFile, so it is not used.
#pragma once

#include <cstdint>
#include <string>

#include "cli/archive_client.h"

namespace corvane::cli {

// The member's moment in Unix seconds; false when its date is 0.0 (fields that form no
// date).
bool MemberMoment(const MemberInfo& member, int64_t& seconds);

// The member's date in local time, "YYYY-MM-DD HH:MM:SS" (a date of 0.0 as FormatDate
// shows it).
std::string MemberDateText(const MemberInfo& member);

}  // namespace corvane::cli
