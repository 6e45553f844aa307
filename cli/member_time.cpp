#include "cli/member_time.h"

#include <cmath>
#include <cstdio>

#include "cli/text_output.h"
#include "os/file_system.h"
#include "platform/ole_date.h"

namespace corvane::cli {

namespace {

constexpr double kUnixEpochAsDate = 25569.0;  // 1970-01-01 as an OLE date

}  // namespace

bool MemberMoment(const MemberInfo& member, int64_t& seconds) {
    if (member.hasUnixTime) {
        seconds = member.unixTime;
        return true;
    }
    if (!(member.date > 0.0)) return false;
    // A level-2 header without the field (a module without ILHAFile2 tells no level):
    // DateStamp gives its Unix seconds as UTC fields.
    if (member.level == 2) {
        seconds = std::llround((member.date - kUnixEpochAsDate) * 86400.0);
        return true;
    }
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(member.date, &t)) return false;
    return LocalTimeToUnixTime({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}, seconds);
}

std::string MemberDateText(const MemberInfo& member) {
    // Date fields alone are shown as stored: they are local time already.
    if (!member.hasUnixTime && member.level != 2) return FormatDate(member.date);
    int64_t seconds = 0;
    LocalTime local{};
    if (!MemberMoment(member, seconds) || !UnixTimeToLocalTime(seconds, local))
        return FormatDate(member.date);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
    return text;
}

}  // namespace corvane::cli
