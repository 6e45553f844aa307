#include "cli/member_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "cli/text_output.h"
#include "platform/ole_date.h"

namespace corvane::cli {

namespace {

constexpr double kUnixEpochAsDate = 25569.0;  // 1970-01-01 as an OLE date

bool HoldsUtcFields(const MemberInfo& member) {
    return member.level == 2;
}

}  // namespace

bool MemberMoment(const MemberInfo& member, int64_t& seconds) {
    if (!(member.date > 0.0)) return false;
    if (HoldsUtcFields(member)) {
        seconds = std::llround((member.date - kUnixEpochAsDate) * 86400.0);
        return true;
    }
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(member.date, &t)) return false;
    std::tm fields{};
    fields.tm_year = t.wYear - 1900;
    fields.tm_mon = t.wMonth - 1;
    fields.tm_mday = t.wDay;
    fields.tm_hour = t.wHour;
    fields.tm_min = t.wMinute;
    fields.tm_sec = t.wSecond;
    fields.tm_isdst = -1;  // the zone's rule for that day decides
    const std::time_t local = std::mktime(&fields);
    if (local == static_cast<std::time_t>(-1)) return false;
    seconds = static_cast<int64_t>(local);
    return true;
}

std::string MemberDateText(const MemberInfo& member) {
    int64_t seconds = 0;
    if (!HoldsUtcFields(member) || !MemberMoment(member, seconds)) return FormatDate(member.date);
    const std::time_t moment = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&moment);
    if (local == nullptr) return FormatDate(member.date);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local->tm_year + 1900,
                  local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    return text;
}

}  // namespace corvane::cli
