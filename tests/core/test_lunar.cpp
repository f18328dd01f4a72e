/*
 * Checks the lunar calendar conversion against known dates, month and day names, table rows, and
 * its own consistency over the whole table. A date's code is month*100+day, negative inside a leap
 * month, and 0 for a date outside the table or one that is no real Gregorian date; every name and
 * number function follows from that code. Both the plain (year, month, day) calls and the QDate
 * wrappers are tested. WalkTable reads every day of the table once to rebuild each month's start
 * and length. RowsAgreeWithTheFollowingYears then holds those months against the four bytes of
 * each year's row.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <cstdlib>
#include <string>
#include <vector>

#include "lunar.h"
#include "lunar_qt.h"

namespace {

struct DateCase {
  int y, m, d;
  // For example, 2009-07-01 is day 9 of the leap fifth month, so its code is -509.
  int code;
  const char* monthNum;
  const char* dayNum;
  const char* monthName;
  const char* dayName;
};

// Known dates of the published calendar, including both sides of month, leap-month and
// table-year boundaries.
const DateCase kDates[] = {
    {2009, 1, 1, 1206, "12", "06", "腊月", "初六"},
    {2009, 1, 25, 1230, "12", "30", "腊月", "三十"},
    {2009, 1, 26, 101, "01", "01", "正月", "初一"},
    {2009, 6, 22, 530, "05", "30", "五月", "三十"},
    {2009, 6, 23, -501, "05", "01", "闰五月", "初一"},
    {2009, 7, 1, -509, "05", "09", "闰五月", "初九"},
    {2009, 7, 21, -529, "05", "29", "闰五月", "廿九"},
    {2009, 7, 22, 601, "06", "01", "六月", "初一"},
    {2012, 5, 20, 430, "04", "30", "四月", "三十"},
    {2012, 5, 21, -401, "04", "01", "闰四月", "初一"},
    {2050, 4, 21, -301, "03", "01", "闰三月", "初一"},
    // A leap month already running on 1 January: the 11th month of 2033 is doubled.
    {2033, 12, 21, 1130, "11", "30", "冬月", "三十"},
    {2033, 12, 22, -1101, "11", "01", "闰冬月", "初一"},
    {2034, 1, 1, -1111, "11", "11", "闰冬月", "十一"},
    {2034, 1, 20, 1201, "12", "01", "腊月", "初一"},
    {1901, 1, 1, 1111, "11", "11", "冬月", "十一"},
    {2050, 12, 31, 1118, "11", "18", "冬月", "十八"},
    {2000, 2, 29, 125, "01", "25", "正月", "廿五"},
    {1976, 10, 1, -808, "08", "08", "闰八月", "初八"},
    {2024, 9, 17, 815, "08", "15", "八月", "十五"},
    {2024, 2, 19, 110, "01", "10", "正月", "初十"},
    {2024, 3, 1, 121, "01", "21", "正月", "廿一"},
    {2024, 2, 28, 119, "01", "19", "正月", "十九"},
    {2024, 2, 29, 120, "01", "20", "正月", "二十"},
    {2024, 10, 12, 910, "09", "10", "九月", "初十"},
    {2024, 11, 1, 1001, "10", "01", "十月", "初一"},
};

TEST(Lunar, KnownDatesAndNames) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(lunar::LunarDate(c.y, c.m, c.d), c.code);
    EXPECT_EQ(lunar::LunarMonthNum(c.y, c.m, c.d), c.monthNum);
    EXPECT_EQ(lunar::LunarDayNum(c.y, c.m, c.d), c.dayNum);
    EXPECT_EQ(lunar::LunarMonthName(c.y, c.m, c.d), c.monthName);
    EXPECT_EQ(lunar::LunarDayName(c.y, c.m, c.d), c.dayName);
    EXPECT_EQ(lunar::LunarDateText(c.y, c.m, c.d), std::string(c.monthName) + c.dayName);
  }
}

TEST(Lunar, AllMonthAndDayNames) {
  const char* months[] = {"正月", "二月", "三月", "四月", "五月", "六月",
                          "七月", "八月", "九月", "十月", "冬月", "腊月"};
  const char* days[] = {"初一", "初二", "初三", "初四", "初五", "初六", "初七", "初八", "初九", "初十",
                        "十一", "十二", "十三", "十四", "十五", "十六", "十七", "十八", "十九", "二十",
                        "廿一", "廿二", "廿三", "廿四", "廿五", "廿六", "廿七", "廿八", "廿九", "三十"};
  for (int m = 1; m <= 12; ++m) {
    // MonthNameOf takes a whole date code. m*100+1 is day 1 of month m, and negating it asks for
    // the leap month of the same number.
    EXPECT_EQ(lunar::MonthNameOf(m * 100 + 1), months[m - 1]);
    EXPECT_EQ(lunar::MonthNameOf(-(m * 100 + 1)), std::string("闰") + months[m - 1]);
  }
  for (int d = 1; d <= 30; ++d) EXPECT_EQ(lunar::DayNameOf(100 + d), days[d - 1]);
  // Codes with day 0 (100), day 31 (131), month 13 (±1301) or month 0 (99) give neither a name nor
  // a number.
  for (int bad : {0, 100, 131, 1301, -1301, 99}) {
    EXPECT_EQ(lunar::MonthNameOf(bad), "") << bad;
    EXPECT_EQ(lunar::DayNumOf(bad), "") << bad;
  }
}

TEST(Lunar, NoLunarDateOutsideTableOrForInvalidDates) {
  struct Case { int y, m, d; };
  // These are years beyond both ends of the table, years far outside it, and impossible days such
  // as 29 February 2009 or 31 April.
  const Case cases[] = {{2051, 1, 1}, {1900, 12, 31}, {0, 1, 1}, {-5, 3, 3}, {9999, 12, 31},
                        {2009, 2, 29}, {2000, 2, 30}, {2009, 4, 31}, {2009, 13, 1},
                        {2009, 0, 10}, {2009, 1, 0}, {2009, 1, 32}, {2009, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(lunar::LunarDate(c.y, c.m, c.d), 0);
    EXPECT_EQ(lunar::LunarMonthNum(c.y, c.m, c.d), "");
    EXPECT_EQ(lunar::LunarDayNum(c.y, c.m, c.d), "");
    EXPECT_EQ(lunar::LunarMonthName(c.y, c.m, c.d), "");
    EXPECT_EQ(lunar::LunarDayName(c.y, c.m, c.d), "");
    EXPECT_EQ(lunar::LunarDateText(c.y, c.m, c.d), "");
  }
  EXPECT_NE(lunar::LunarDate(2000, 2, 29), 0);  // 2000 is a leap year, 1900 and 2100 not
  EXPECT_NE(lunar::LunarDate(1904, 2, 29), 0);
}

TEST(Lunar, NewYearsOfThePublishedCalendar) {
  const QDate newYears[] = {{1901, 2, 19}, {1916, 2, 3}, {1933, 1, 26}, {1950, 2, 17}, {1954, 2, 3},
                            {1978, 2, 7}, {2000, 2, 5}, {2012, 1, 23}, {2024, 2, 10}, {2030, 2, 3},
                            {2050, 1, 23}};
  for (const QDate& ny : newYears) {
    SCOPED_TRACE(ny.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(LunarDate(ny), 101);
    EXPECT_EQ(LunarDateText(ny), "正月初一");
    // The eve must be day 29 or 30 of an ordinary twelfth month; a leap twelfth month would show
    // as negative.
    const int eve = LunarDate(ny.addDays(-1));
    EXPECT_TRUE(eve == 1229 || eve == 1230) << eve;
  }
}

// Month starts where the historical calendar and careless tables disagree.
TEST(Lunar, DisputedMonthStarts) {
  const QDate starts[] = {{1906, 4, 24}, {1914, 11, 17}, {1933, 7, 23}, {1954, 11, 25},
                          {1956, 12, 2}, {1978, 9, 3}, {1920, 11, 10}, {2018, 11, 8}};
  for (const QDate& s : starts) {
    SCOPED_TRACE(s.toString(Qt::ISODate).toStdString());
    // The leap sign is dropped so the check holds for leap months too.
    EXPECT_EQ(std::abs(LunarDate(s)) % 100, 1);
    EXPECT_NE(std::abs(LunarDate(s.addDays(-1))) % 100, 1);
  }
}

TEST(Lunar, PublishedTableRows) {
  struct Row { int year; std::uint8_t b[4]; };
  const Row rows[] = {{1901, {0x0B, 0x52, 0xBA, 0x00}},
                      {2009, {0x86, 0xE4, 0xAE, 0x05}},
                      {2010, {0x11, 0xEA, 0x56, 0x00}},
                      {2012, {0x88, 0x5A, 0xAA, 0x04}},
                      {2050, {0x88, 0x2A, 0xD8, 0x03}}};
  for (const Row& r : rows) {
    // Rows exist only for years inside the table; 1900 and 2051 give null below.
    const std::uint8_t* got = lunar::LunarTableRow(r.year);
    ASSERT_NE(got, nullptr) << r.year;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], r.b[i]) << r.year << " byte " << i;
  }
  EXPECT_EQ(lunar::LunarTableRow(1900), nullptr);
  EXPECT_EQ(lunar::LunarTableRow(2051), nullptr);
}

// One lunar month as the day-by-day walk over the whole table sees it.
struct WalkedMonth {
  QDate start;  // first day in the table (1 January 1901 for the first month)
  int code;     // code of its first day
  int length;   // 0 when the month runs past the table's end
};

// A month is opened on its day 1, or on the table's first day. Its length is the day number of its
// last day, set when the following day is a day 1. This way the month already running on 1 January
// 1901 still gets its full length.
std::vector<WalkedMonth> WalkTable() {
  std::vector<WalkedMonth> months;
  const QDate last(lunar::kLastYear, 12, 31);
  for (QDate day(lunar::kFirstYear, 1, 1); day <= last; day = day.addDays(1)) {
    const int code = LunarDate(day);
    if (months.empty() || std::abs(code) % 100 == 1) months.push_back({day, code, 0});
    // The walk stops before asking for the day after the table's end, which has no code, so the
    // final month keeps length 0.
    if (day == last) break;
    const int next = LunarDate(day.addDays(1));
    if (std::abs(next) % 100 == 1) months.back().length = std::abs(code) % 100;
  }
  return months;
}

// Every day follows the one before: the next day of the same month, or day 1 of the
// next month (the leap month repeating its ordinary month) after a 29th or 30th.
TEST(Lunar, EveryDayContinuesTheDayBefore) {
  // prev starts at the table's first day, and each later day is compared with the day before it.
  int prev = LunarDate(QDate(lunar::kFirstYear, 1, 1));
  const QDate last(lunar::kLastYear, 12, 31);
  for (QDate day(lunar::kFirstYear, 1, 2); day <= last; day = day.addDays(1)) {
    const int code = LunarDate(day);
    const int pm = std::abs(prev) / 100, pd = std::abs(prev) % 100;
    const int cm = std::abs(code) / 100, cd = std::abs(code) % 100;
    SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
    ASSERT_NE(code, 0);
    if (cd == 1) {
      // A month can end only on its 29th or 30th.
      ASSERT_TRUE(pd == 29 || pd == 30) << prev << " -> " << code;
      if (code < 0) {
        // A leap month follows its ordinary month of the same number, as 530 then -501 in June
        // 2009.
        ASSERT_TRUE(prev > 0 && cm == pm) << prev << " -> " << code;
      } else {
        // An ordinary month follows the one before it in number, with 12 wrapping to 1, whether or
        // not that month was leap: -529 then 601.
        ASSERT_EQ(cm, pm % 12 + 1) << prev << " -> " << code;
      }
    } else {
      // Inside a month the code moves one step away from zero, as -508 then -509.
      ASSERT_EQ(code, prev < 0 ? prev - 1 : prev + 1) << prev << " -> " << code;
    }
    prev = code;
  }
}

// Each row describes 16 months from 1 January on; those running into the next years
// must be the months that the later rows give, and byte 3 must name the leap month that
// begins in the row's year.
TEST(Lunar, RowsAgreeWithTheFollowingYears) {
  const std::vector<WalkedMonth> months = WalkTable();
  size_t i = 0;
  for (int y = lunar::kFirstYear; y <= lunar::kLastYear; ++y) {
    SCOPED_TRACE(y);
    while (i + 1 < months.size() && months[i + 1].start <= QDate(y, 1, 1)) ++i;
    const std::uint8_t* row = lunar::LunarTableRow(y);
    const int jan1 = LunarDate(QDate(y, 1, 1));
    // The low seven bits must give 1 January's lunar day, and the top bit whether that day falls
    // in month 12 rather than 11.
    EXPECT_EQ(row[0] & 0x7F, std::abs(jan1) % 100);
    EXPECT_EQ((row[0] & 0x80) ? 12 : 11, std::abs(jan1) / 100);
    // Bit 15-k of the two middle bytes gives the length of month k counted from that month on: set
    // means 30 days, clear means 29.
    const unsigned mask = (unsigned{row[1]} << 8) | row[2];
    int leapAfter = 0;
    for (size_t k = 0; k < 16 && i + k < months.size(); ++k) {
      const WalkedMonth& m = months[i + k];
      // The table's last month has length 0, so it has no known length to compare.
      if (m.length != 0) {
        EXPECT_EQ((mask & (0x8000u >> k)) ? 30 : 29, m.length) << "month " << k;
      }
      // k>0 leaves out the month already running on 1 January. The leap eleventh month starting
      // 2033-12-22 counts for 2033, not 2034.
      if (k > 0 && m.code < 0 && m.start.year() == y) leapAfter = std::abs(m.code) / 100;
    }
    // This byte is 0 when no leap month begins in the year.
    EXPECT_EQ(row[3], leapAfter);
  }
}

TEST(Lunar, QtFront) {
  const QDate d(2009, 1, 1);
  EXPECT_EQ(LunarDate(d), 1206);
  EXPECT_EQ(LunarMonthNum(d), "12");
  EXPECT_EQ(LunarDayNum(d), "06");
  EXPECT_EQ(LunarMonthName(d), QString::fromUtf8("腊月"));
  EXPECT_EQ(LunarDayName(d), QString::fromUtf8("初六"));
  EXPECT_EQ(LunarDateText(d), QString::fromUtf8("腊月初六"));
  // A lunar birthday "MM-DD" matches in the leap month too.
  const QDate leap(2009, 7, 1);
  EXPECT_EQ(LunarMonthNum(leap) + "-" + LunarDayNum(leap), "05-09");
  EXPECT_EQ(LunarMonthName(leap), QString::fromUtf8("闰五月"));
  // An invalid QDate behaves as a date outside the table.
  for (const QDate& none : {QDate(), QDate(2051, 1, 1), QDate(1900, 12, 31)}) {
    EXPECT_EQ(LunarDate(none), 0);
    EXPECT_TRUE(LunarMonthNum(none).isEmpty());
    EXPECT_TRUE(LunarDayNum(none).isEmpty());
    EXPECT_TRUE(LunarMonthName(none).isEmpty());
    EXPECT_TRUE(LunarDayName(none).isEmpty());
    EXPECT_TRUE(LunarDateText(none).isEmpty());
  }
}

}  // namespace
