// A member's time stamp as an automation date.
#pragma once

#include "format/header.h"
#include "platform/scalar_types.h"

namespace corvane {

// Levels 0 and 1 carry an MS-DOS date-time, level 2 Unix seconds; both are taken as they
// stand, without a time-zone offset. Fields that form no calendar date and time (such as
// the month 0 and day 0 of a new entry's stamp 0) give the date 0.0, 1899-12-30 00:00:00.
DATE MemberDate(const LHAHeader& header);

}  // namespace corvane
