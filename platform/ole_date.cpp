// Date arithmetic over a day number: days since 1899-12-30 in the proleptic Gregorian
// calendar. The civil-date conversions count in 400-year eras of 146097 days starting
// on 0000-03-01, so that the leap day ends each computed year.
#include "platform/ole_date.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace corvane {

namespace {

// Converts between calendar fields and DATE values by way of a whole day number and a count of
// seconds within the day. SystemTimeToVariantTime validates the fields, then uses DayNumber;
// VariantTimeToSystemTime splits and rounds the value, checks the range, then uses CivilDate, the
// inverse of DayNumber. The two helpers check nothing themselves and rely on those range checks.
constexpr int64_t kSecondsPerDay = 86400;

// Day number of 1899-12-30 counted from 0000-03-01.
constexpr int64_t kEpochFromEraStart = 693899;

// Day numbers of 0100-01-01 and 9999-12-31.
constexpr int64_t kFirstDay = -657434;
constexpr int64_t kLastDay = 2958465;

bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table. February has 28 days in 1900 but 29 in 2000.
int DaysInMonth(int64_t year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Example: 1900-03-01 gives era 4, yearOfEra 300 and dayOfYear 0, so dayOfEra is 109572 and the
// result is 584388 + 109572 - 693899 = 61.
int64_t DayNumber(int64_t year, int month, int day) {
    const int64_t y = month <= 2 ? year - 1 : year;  // years start on March 1
    const int64_t era = y / 400;                     // y >= 99 here, so no negative case
    const int64_t yearOfEra = y - era * 400;
    const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    // From March on, month lengths repeat 31, 30, 31, 30, 31, which is 153 days per five months;
    // the integer division yields the days before each month: 0, 31, 61, 92.
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - kEpochFromEraStart;
}

void CivilDate(int64_t dayNumber, int64_t& year, int& month, int& day) {
    const int64_t z = dayNumber + kEpochFromEraStart;  // >= 0 within the supported range
    const int64_t era = z / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365. Without this, day 1460, the leap day ending
    // the fourth year, would give year 4 instead of 3.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of DayNumber: dayOfYear 304 gives 1522 / 153 = 9, December, and
    // then day 304 - 275 + 1 = 30.
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date) {
    if (time == nullptr || date == nullptr) return 0;
    const SYSTEMTIME& t = *time;
    // The month test must come before the DaysInMonth call, which short-circuiting then skips for
    // a bad month.
    if (t.wYear < 100 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59)
        return 0;
    const int64_t days = DayNumber(t.wYear, t.wMonth, t.wDay);
    // At most 86399 / 86400, so the time never spills into the next day. For negative days it is
    // subtracted: day -1 at 06:00 becomes -1.25.
    const double fraction =
        static_cast<double>(t.wHour * 3600 + t.wMinute * 60 + t.wSecond) / kSecondsPerDay;
    *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return 1;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
    if (time == nullptr || !std::isfinite(date)) return 0;
    // Reject far-out values before converting to an integer.
    if (date < static_cast<double>(kFirstDay - 1) || date > static_cast<double>(kLastDay + 1))
        return 0;
    const double whole = std::trunc(date);
    int64_t days = static_cast<int64_t>(whole);
    // The fraction of a negative date is negative too, hence fabs. Rounding absorbs binary error
    // that truncation could turn into a lost second.
    auto seconds = static_cast<int64_t>(std::round(std::fabs(date - whole) * kSecondsPerDay));
    if (seconds >= kSecondsPerDay) {  // rounded up to the next midnight
        seconds -= kSecondsPerDay;
        ++days;
    }
    // Rounding can carry the last day's final half second to day 2958466, which is rejected here.
    if (days < kFirstDay || days > kLastDay) return 0;

    int64_t year = 0;
    int month = 0, day = 0;
    CivilDate(days, year, month, day);
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    // 1899-12-30 was a Saturday (6); days may be negative, hence the second modulo.
    t.wDayOfWeek = static_cast<WORD>(((days + 6) % 7 + 7) % 7);
    t.wHour = static_cast<WORD>(seconds / 3600);
    t.wMinute = static_cast<WORD>(seconds / 60 % 60);
    t.wSecond = static_cast<WORD>(seconds % 60);
    t.wMilliseconds = 0;
    *time = t;
    return 1;
}

void GetLocalTime(SYSTEMTIME* time) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    *time = SYSTEMTIME{1980, 1, 2, 1, 0, 0, 0, 0};
    // On failure the caller keeps the preset value, Tuesday 1 January 1980; the weekday precedes
    // the day in the field order.
    if (localtime_r(&now, &local) == nullptr) return;
    *time = SYSTEMTIME{static_cast<WORD>(local.tm_year + 1900),
                       static_cast<WORD>(local.tm_mon + 1),
                       static_cast<WORD>(local.tm_wday),
                       static_cast<WORD>(local.tm_mday),
                       static_cast<WORD>(local.tm_hour),
                       static_cast<WORD>(local.tm_min),
                       static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec),
                       0};
}

}  // namespace corvane
