#include "archive/dos_clock.h"

#include <ctime>

namespace corvane {

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return DosDateTime(1980, 1, 1, 0, 0, 0);
    if (year > 2107) return DosDateTime(2107, 12, 31, 23, 59, 58);
    return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
           static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
           static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2);
}

uint32_t CurrentDosDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return DosDateTime(1980, 1, 1, 0, 0, 0);
    // A leap second (60) is kept within the minute.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return DosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, second);
}

}  // namespace corvane
