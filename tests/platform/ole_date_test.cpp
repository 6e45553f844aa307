// OLE Automation dates from and to calendar fields.
#include "platform/ole_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

// Tests the conversions between calendar fields and OLE dates, where a date is a count of days
// from 1899-12-30 with the time of day as its fraction. Fields builds a zeroed SYSTEMTIME, and the
// table kDates is run in both directions. Further tests cover rounding to whole seconds, input
// outside the years 100 to 9999, and finally each day of the calendar in order. Both conversions
// return 1 for success and 0 for failure, not an HRESULT.
SYSTEMTIME Fields(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0,
                  WORD second = 0) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

// `fields` and `date` are two forms of one moment. The weekday is kept apart because the
// conversion to a date ignores it and only the way back produces it; it runs from 0 for Sunday to
// 6 for Saturday.
struct DateCase {
    SYSTEMTIME fields;
    DATE date;
    WORD dayOfWeek;
};

const DateCase kDates[] = {
    {Fields(1899, 12, 30), 0.0, 6},
    {Fields(1899, 12, 30, 12), 0.5, 6},
    {Fields(1899, 12, 30, 6), 0.25, 6},
    {Fields(1899, 12, 31), 1.0, 0},
    {Fields(1899, 12, 29), -1.0, 5},
    {Fields(1899, 12, 29, 6), -1.25, 5},  // negative day, fraction still forward
    {Fields(1899, 12, 28, 18), -2.75, 4},
    {Fields(1900, 1, 1), 2.0, 1},
    {Fields(1900, 3, 1), 61.0, 4},  // 1900 has no February 29
    {Fields(2000, 1, 1), 36526.0, 6},
    {Fields(2000, 2, 29), 36585.0, 2},
    {Fields(2000, 1, 1, 18), 36526.75, 6},
    {Fields(100, 1, 1), -657434.0, 5},
    {Fields(9999, 12, 31), 2958465.0, 5},
};

TEST(OleDateTest, FieldsGiveDaysSince18991230WithTimeAsFraction) {
    for (const DateCase& c : kDates) {
        // No row expects 12345, so a call that succeeds without storing a result is caught.
        DATE date = 12345.0;
        ASSERT_EQ(SystemTimeToVariantTime(&c.fields, &date), 1) << c.date;
        EXPECT_DOUBLE_EQ(date, c.date);
    }
    SYSTEMTIME withSeconds = Fields(2000, 1, 1, 12, 34, 56);
    DATE date = 0;
    ASSERT_EQ(SystemTimeToVariantTime(&withSeconds, &date), 1);
    // 12:34:56 is 45296 seconds, about 0.52426 of a day, which has no exact binary form. The
    // tolerance of 1e-9 day is less than a tenth of a millisecond.
    EXPECT_NEAR(date, 36526.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0, 1e-9);
}

TEST(OleDateTest, DayOfWeekAndMillisecondsAreIgnored) {
    SYSTEMTIME t = Fields(2000, 1, 1);
    // 2000-01-01 was a Saturday, 6, so 3 contradicts the date, and 999 milliseconds would move the
    // result if they were counted. The comparison below is therefore exact.
    t.wDayOfWeek = 3;
    t.wMilliseconds = 999;
    DATE date = 0;
    ASSERT_EQ(SystemTimeToVariantTime(&t, &date), 1);
    EXPECT_EQ(date, 36526.0);
}

TEST(OleDateTest, FieldsOutsideTheCalendarFailAndLeaveTheResultAlone) {
    // Most rows step just past one limit, such as hour 24, second 60, year 99 or year 10000.
    // February 29 is tried in 1900, a century year without a leap day, and in 2001.
    const SYSTEMTIME cases[] = {
        Fields(2000, 0, 1),        Fields(2000, 13, 1),
        Fields(2000, 1, 0),        Fields(2000, 1, 32),
        Fields(2000, 4, 31),       Fields(1900, 2, 29),
        Fields(2001, 2, 29),       Fields(2000, 1, 1, 24),
        Fields(2000, 1, 1, 0, 60), Fields(2000, 1, 1, 0, 0, 60),
        Fields(99, 12, 31),        Fields(10000, 1, 1),
        Fields(0, 0, 0),
    };
    for (const SYSTEMTIME& t : cases) {
        DATE date = 42.0;
        EXPECT_EQ(SystemTimeToVariantTime(&t, &date), 0)
            << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute
            << ":" << t.wSecond;
        EXPECT_EQ(date, 42.0);
    }
}

TEST(OleDateTest, DatesGiveTheirFieldsBack) {
    for (const DateCase& c : kDates) {
        SYSTEMTIME t{};
        ASSERT_EQ(VariantTimeToSystemTime(c.date, &t), 1) << c.date;
        EXPECT_EQ(t.wYear, c.fields.wYear) << c.date;
        EXPECT_EQ(t.wMonth, c.fields.wMonth) << c.date;
        EXPECT_EQ(t.wDay, c.fields.wDay) << c.date;
        EXPECT_EQ(t.wHour, c.fields.wHour) << c.date;
        EXPECT_EQ(t.wMinute, c.fields.wMinute) << c.date;
        // No row of kDates has seconds, so any value but 0 here would come from splitting the
        // fraction inexactly.
        EXPECT_EQ(t.wSecond, 0) << c.date;
        EXPECT_EQ(t.wMilliseconds, 0) << c.date;
        EXPECT_EQ(t.wDayOfWeek, c.dayOfWeek) << c.date;
    }
}

TEST(OleDateTest, TimeRoundsToTheNearestSecond) {
    // One second as a fraction of a day. 1.0 - 1.4 seconds is 23:59:58.6 and rounds up to :59,
    // while 1.0 - 0.6 seconds is 23:59:59.4 and rounds down to the same second.
    const double second = 1.0 / 86400;
    const struct {
        DATE date;
        WORD day, hour, minute, second;
    } cases[] = {
        {0.5 + 0.4 * second, 30, 12, 0, 0},
        {0.5 + 0.6 * second, 30, 12, 0, 1},
        {1.0 - 0.6 * second, 30, 23, 59, 59},
        {1.0 - 1.4 * second, 30, 23, 59, 59},
        {1.0 - 0.4 * second, 31, 0, 0, 0},   // rounds up into the next day
        {-2.0 + 0.4 * second, 30, 0, 0, 0},  // 1899-12-29 23:59:59.6 rounds up as well
        {-0.25, 30, 6, 0, 0},                // -0.25 and 0.25 are the same moment
    };
    for (const auto& c : cases) {
        SYSTEMTIME t{};
        ASSERT_EQ(VariantTimeToSystemTime(c.date, &t), 1) << c.date;
        EXPECT_EQ(t.wDay, c.day) << c.date;
        EXPECT_EQ(t.wHour, c.hour) << c.date;
        EXPECT_EQ(t.wMinute, c.minute) << c.date;
        EXPECT_EQ(t.wSecond, c.second) << c.date;
    }
}

TEST(OleDateTest, DatesOutsideTheCalendarFail) {
    // The first two values are the days just outside the calendar. 2958465.9999999 lies on the
    // last day but under 0.01 second before midnight, so it rounds into year 10000; the limit has
    // to hold after rounding too. NaN compares false with both limits, and 1e300 fits no integer
    // type, so both must be refused before the value is converted.
    const DATE cases[] = {-657435.0,
                          2958466.0,
                          2958465.9999999,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    for (const DATE date : cases) {
        // Year 1 lies below the supported range, so no successful conversion could have produced
        // it.
        SYSTEMTIME t = Fields(1, 2, 3);
        EXPECT_EQ(VariantTimeToSystemTime(date, &t), 0) << date;
        EXPECT_EQ(t.wYear, 1);
    }
}

// Every day of the calendar, both ways: the conversions are inverse and each day number
// is the calendar day after the one before. Each step moves forward by at least one day
// and the walk ends exactly on 9999-12-31, so no day is skipped either.
TEST(OleDateTest, EveryDayRoundTripsAndFollowsTheDayBefore) {
    SYSTEMTIME previous{};
    ASSERT_EQ(VariantTimeToSystemTime(-657434.0, &previous), 1);
    // The first day, -657434, was converted above to give `previous` a value, so the walk starts
    // one day later. ASSERT ends it at the first mismatch, which avoids millions of follow-up
    // messages.
    for (int day = -657433; day <= 2958465; ++day) {
        SYSTEMTIME t{};
        ASSERT_EQ(VariantTimeToSystemTime(day, &t), 1) << day;
        DATE back = 0;
        ASSERT_EQ(SystemTimeToVariantTime(&t, &back), 1) << day;
        ASSERT_EQ(back, day);
        // The weekday wraps from 6, Saturday, to 0, Sunday.
        ASSERT_EQ(t.wDayOfWeek, (previous.wDayOfWeek + 1) % 7) << day;
        const bool sameMonth =
            t.wYear == previous.wYear && t.wMonth == previous.wMonth && t.wDay == previous.wDay + 1;
        // This does not check that `previous` was the last day of its month, so a jump from
        // January 30 to February 1 would pass here. The fixed number of steps and the end date
        // checked after the loop rule such a jump out.
        const bool nextMonth =
            t.wDay == 1 &&
            ((t.wYear == previous.wYear && t.wMonth == previous.wMonth + 1) ||
             (t.wYear == previous.wYear + 1 && t.wMonth == 1 && previous.wMonth == 12));
        ASSERT_TRUE(sameMonth || nextMonth) << day;
        previous = t;
    }
    EXPECT_EQ(previous.wYear, 9999);
    EXPECT_EQ(previous.wMonth, 12);
    EXPECT_EQ(previous.wDay, 31);
}

}  // namespace
}  // namespace corvane
