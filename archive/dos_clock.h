// The time stamp a packed member gets: the current local time as an MS-DOS date-time,
// held to the years that format can carry (1980 to 2107).
#pragma once

#include <cstdint>

namespace corvane {

// year is the full year, month 1..12, second 0..59 (stored in two-second steps). A time
// before 1980 gives 1980-01-01 00:00:00, one after 2107 gives 2107-12-31 23:59:58.
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

// The calling moment in local time.
uint32_t CurrentDosDateTime();

}  // namespace corvane
