// Text the tool writes: member names as UTF-8 with control characters escaped (a name
// can never move the cursor or change the terminal), and dates.
#pragma once

#include <string>

#include "platform/types.h"

namespace corvane::cli {

// UTF-8 of a wide name; C0 and C1 control characters and DEL become \xHH (\u{HHHH} above
// 0xFF is never needed: those are all below 0xA0).
std::string DisplayName(const std::u16string& name);

// "YYYY-MM-DD HH:MM:SS"; dates outside the calendar give "0000-00-00 00:00:00".
std::string FormatDate(DATE date);

}  // namespace corvane::cli
