/*
 * Packs a date and time into one 32-bit MS-DOS stamp, from given fields or the local clock.
 */
#include "archive/dos_clock.h"

#include "platform/ole_date.h"

namespace corvane {

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return DosDateTime(1980, 1, 1, 0, 0, 0);
    if (year > 2107) return DosDateTime(2107, 12, 31, 23, 59, 58);
    // The fields are not masked, so one out of range would spill into its neighbour. Second 59 is
    // stored as 29, which reads back as 58.
    return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
           static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
           static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2);
}

uint32_t CurrentDosDateTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return DosDateTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

}  // namespace corvane
