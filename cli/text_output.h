// Text the tool writes: member names as UTF-8 with control characters escaped (a name
// can never move the cursor or change the terminal), and dates.
#pragma once

#include <string>

#include "platform/scalar_types.h"

namespace corvane::cli {

// UTF-8 of a wide name; C0 and C1 control characters and DEL become \xHH (\u{HHHH} above
// 0xFF is never needed: those are all below 0xA0).
std::string DisplayName(const std::u16string& name);

// DisplayName for a message: a name of more than 200 characters shows its first 100, then
// "..." and its length, so that a name of 100,000 bytes never fills the terminal.
std::string DisplayNameInMessage(const std::u16string& name);

// A Unix symbolic link is stored as one name "link|target"; true for such a name, with
// its two parts.
bool SplitSymbolicLink(const std::u16string& name, std::u16string& link, std::u16string& target);

// DisplayName, with a symbolic link shown as "link -> target".
std::string DisplayLinkName(const std::u16string& name);

// The error lines on standard error (after what standard output holds so far):
// "corvane: ARCHIVE: message" and "corvane: ARCHIVE: NAME: message", the name shown as
// DisplayName shows it.
void PrintArchiveError(const std::string& archive, const std::string& message);
void PrintMemberError(const std::string& archive, const std::u16string& name,
                      const std::string& message);

// "YYYY-MM-DD HH:MM:SS"; dates outside the calendar give "0000-00-00 00:00:00".
std::string FormatDate(DATE date);

}  // namespace corvane::cli
