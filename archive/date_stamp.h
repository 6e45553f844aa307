// A member's time stamp as an automation date.
#pragma once

#include <cstdint>

#include "format/header.h"
#include "platform/ole_date.h"
#include "platform/scalar_types.h"

namespace corvane {

// Levels 0 and 1 carry an MS-DOS date-time, level 2 Unix seconds; both are taken as they
// stand, without a time-zone offset. Fields that form no calendar date and time (a month
// 0 or above 12, a day 0 or past the month's end, an hour above 23, a minute or second
// above 59, such as the month 0 and day 0 of a new entry's stamp 0) give the date 0.0,
// 1899-12-30 00:00:00, on every platform: they are checked here, not left to the
// platform's conversion (Windows' would carry them into a neighbouring date).
DATE MemberDate(const LHAHeader& header);

// The calendar fields of an MS-DOS date-time, as they stand (they may form no date).
SYSTEMTIME DosFields(uint32_t dosDateTime);

// Whether the fields name a moment of the calendar (month 1-12, a day of that month,
// 00:00:00 to 23:59:59).
bool FormsADate(const SYSTEMTIME& fields);

// Seconds since 1970-01-01 00:00:00 of the fields taken as UTC.
int64_t SecondsOfFields(const SYSTEMTIME& fields);

}  // namespace corvane
