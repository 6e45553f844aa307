/*
 * Turns a member's raw 32-bit stamp into calendar fields, checks them, and only then lets the
 * platform convert them to a DATE. The day arithmetic is pure integer work on a year that starts
 * in March, so a leap day falls at the year's end. Nothing here keeps state, so no call depends on
 * an earlier one.
 */
#include "archive/date_stamp.h"

#include <cstdint>

#include "platform/ole_date.h"

namespace corvane {

namespace {

// Days since 1970-01-01 to the civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    // Moves day 0 to 0000-03-01; 1970-01-01 becomes day 135080 of era 4, year 369 of that era,
    // shifted month 10, hence January of 1970.
    days += 719468;
    // Division truncates toward zero, so negative days are biased to round down and dayOfEra stays
    // within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

bool IsLeapYear(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days since 1970-01-01 of the civil date (the inverse of CivilFromDays).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days before each month counted from March: 0, 31, 61, 92 and so on.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

SYSTEMTIME FieldsOf(const LHAHeader& header) {
    SYSTEMTIME t{};
    const uint32_t d = header.timeStamp;
    if (header.level == 2) {
        const int64_t seconds = static_cast<int32_t>(d);
        int64_t days = seconds / 86400;
        int64_t rest = seconds % 86400;
        // Before 1970 the remainder is negative: -1 second becomes day -1, second 86399, which is
        // 1969-12-31 23:59:59.
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        int64_t year;
        unsigned month, day;
        CivilFromDays(days, year, month, day);
        t.wYear = static_cast<WORD>(year);
        t.wMonth = static_cast<WORD>(month);
        t.wDay = static_cast<WORD>(day);
        t.wHour = static_cast<WORD>(rest / 3600);
        t.wMinute = static_cast<WORD>(rest / 60 % 60);
        t.wSecond = static_cast<WORD>(rest % 60);
    } else {
        t = DosFields(d);
    }
    return t;
}

}  // namespace

bool FormsADate(const SYSTEMTIME& t) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kDays.
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
    const unsigned days = kDays[t.wMonth - 1] + (t.wMonth == 2 && IsLeapYear(t.wYear) ? 1 : 0);
    return t.wDay <= days && t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59;
}

SYSTEMTIME DosFields(uint32_t d) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>((d >> 25) + 1980);
    t.wMonth = static_cast<WORD>((d >> 21) & 0x0F);
    t.wDay = static_cast<WORD>((d >> 16) & 0x1F);
    t.wHour = static_cast<WORD>((d >> 11) & 0x1F);
    t.wMinute = static_cast<WORD>((d >> 5) & 0x3F);
    // Five bits count two-second steps, so 30 and 31 give 60 and 62, which FormsADate refuses.
    t.wSecond = static_cast<WORD>((d & 0x1F) * 2);
    return t;
}

int64_t SecondsOfFields(const SYSTEMTIME& t) {
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 + t.wMinute * 60 +
           t.wSecond;
}

DATE MemberDate(const LHAHeader& header) {
    const SYSTEMTIME fields = FieldsOf(header);
    DATE date = 0.0;
    // Resets the date because a failed conversion may have written to it.
    if (!FormsADate(fields) || !SystemTimeToVariantTime(&fields, &date)) date = 0.0;
    return date;
}

}  // namespace corvane
