// OLE Automation dates. A DATE counts days since 1899-12-30 00:00 with the time of day as
// the fraction. Before that day the integer part is negative while the fraction still
// counts forward from midnight: -1.25 is 1899-12-29 06:00, and -0.25 equals 0.25. The
// calendar is the proleptic Gregorian one, years 100 to 9999.
#pragma once

#include "platform/scalar_types.h"

namespace corvane {

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1-12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;        // 1-31
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The DATE of the fields (day of week and milliseconds are ignored). Returns 0 (FALSE)
// and leaves *date alone when a field is outside the calendar: year below 100 or above
// 9999, month 0 or above 12, day 0 or beyond the month's length, hour above 23, minute
// or second above 59; also for null arguments.
INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);

// The fields of a DATE, rounded to the nearest second (milliseconds 0), with the day of
// the week. Returns 0 and leaves *time alone for a date outside years 100 to 9999, NaN
// or null arguments.
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);

// The current local date and time (leap seconds kept within the minute as 59).
void GetLocalTime(SYSTEMTIME* time);

}  // namespace corvane
