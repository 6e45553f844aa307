/*
 * Turns a member's date into Unix seconds or local-time text, taking level 2 dates as UTC and
 * those of other levels as local time.
 */
#include "cli/member_time.h"

#include <cmath>
#include <cstdio>

#include "cli/text_output.h"
#include "os/file_system.h"
#include "platform/ole_date.h"

namespace corvane::cli {

namespace {

constexpr double kUnixEpochAsDate = 25569.0;  // 1970-01-01 as an OLE date

bool HoldsUtcFields(const MemberInfo& member) {
    return member.level == 2;
}

}  // namespace

bool MemberMoment(const MemberInfo& member, int64_t& seconds) {
    // Put as a negation so that NaN is refused along with zero and negative dates.
    if (!(member.date > 0.0)) return false;
    if (HoldsUtcFields(member)) {
        // Days become seconds, rounded because a fraction of a day is seldom exact in a double:
        // 25569.5 gives 43200.
        seconds = std::llround((member.date - kUnixEpochAsDate) * 86400.0);
        return true;
    }
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(member.date, &t)) return false;
    return LocalTimeToUnixTime({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}, seconds);
}

std::string MemberDateText(const MemberInfo& member) {
    int64_t seconds = 0;
    LocalTime local{};
    // Dates already in local time are formatted directly; a UTC date that cannot be converted
    // falls back to the same text.
    if (!HoldsUtcFields(member) || !MemberMoment(member, seconds) ||
        !UnixTimeToLocalTime(seconds, local))
        return FormatDate(member.date);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
    return text;
}

}  // namespace corvane::cli
