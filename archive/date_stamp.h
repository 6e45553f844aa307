// A member's time stamp as an automation date.
#pragma once

#include "format/header.h"
#include "platform/scalar_types.h"

namespace corvane {

// Levels 0 and 1 carry an MS-DOS date-time, level 2 Unix seconds; both are taken as they
// stand, without a time-zone offset. Fields that form no calendar date and time (a month
// 0 or above 12, a day 0 or past the month's end, an hour above 23, a minute or second
// above 59, such as the month 0 and day 0 of a new entry's stamp 0) give the date 0.0,
// 1899-12-30 00:00:00, on every platform: they are checked here, not left to the
// platform's conversion (Windows' would carry them into a neighbouring date).
DATE MemberDate(const LHAHeader& header);

}  // namespace corvane
