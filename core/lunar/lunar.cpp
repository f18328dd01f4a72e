/*
 * Converts Gregorian dates inside kFirstYear..kLastYear into an encoded lunar month and day, and
 * turns that code into digit or Chinese texts. LunarDate first gets a 0-based day of the year from
 * DayOfYear. It then reads the year's table row through LunarTableRow and adds up month lengths
 * from the month that runs on 1 January until it reaches that day. Each text routine recomputes or
 * takes a code and checks it with SplitCode before it indexes the name tables, so a code of 0 or
 * one out of range gives an empty string.
 */
#include "lunar.h"

#include <cstdlib>

namespace lunar {
namespace {

// Read only through LunarTableRow, which bounds the index year - kFirstYear to the table's rows.
const std::uint8_t kTable[kLastYear - kFirstYear + 1][4] = {
#include "lunar_table.inc"
};

// Indexed by month - 1; SplitCode guarantees month 1..12 before any lookup.
const char* const kMonthNames[12] = {"正", "二", "三", "四", "五", "六",
                                     "七", "八", "九", "十", "冬", "腊"};
// Indexed by day - 1; SplitCode limits the day to 1..30, so the index stays within 0..29.
const char* const kDayNames[30] = {
    "初一", "初二", "初三", "初四", "初五", "初六", "初七", "初八", "初九", "初十",
    "十一", "十二", "十三", "十四", "十五", "十六", "十七", "十八", "十九", "二十",
    "廿一", "廿二", "廿三", "廿四", "廿五", "廿六", "廿七", "廿八", "廿九", "三十"};

// 2000 is a leap year, 1900 is not (divisible by 100 but not by 400).
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 0-based day of the year, or -1 for an invalid date.
int DayOfYear(int y, int m, int d) {
  // Days before each month in a common year; March gets 59, and one more is added in leap years.
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return -1;
  const bool leap = IsLeapYear(y);
  // 29 February passes only in leap years: (2001, 2, 29) gives -1, (2024, 2, 29) gives 59.
  if (d > kLength[m - 1] + (m == 2 && leap ? 1 : 0)) return -1;
  // For (2024, 3, 1): 59 + 1 (leap, past February) + 1 - 1 = 60; 1 January is always 0.
  return kBefore[m - 1] + (m > 2 && leap ? 1 : 0) + d - 1;
}

// The leap sign is dropped by abs, so -501 splits into month 5, day 1; 0 and codes such as 1231
// (day 31) give false.
bool SplitCode(int code, int* month, int* day) {
  const int a = std::abs(code);
  *month = a / 100;
  *day = a % 100;
  return *month >= 1 && *month <= 12 && *day >= 1 && *day <= 30;
}

std::string TwoDigits(int n) {
  // Two ASCII digits, so 6 gives "06"; callers only pass 1..30.
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

const std::uint8_t* LunarTableRow(int year) {
  // Years outside the table have no row, which makes LunarDate return 0.
  if (year < kFirstYear || year > kLastYear) return nullptr;
  return kTable[year - kFirstYear];
}

int LunarDate(int year, int month, int day) {
  const std::uint8_t* row = LunarTableRow(year);
  if (!row) return 0;
  const int d = DayOfYear(year, month, day);
  if (d < 0) return 0;

  // Taken as the lunar day on 1 January: for d = 0 the code below gives exactly firstDay as the
  // day.
  const int firstDay = row[0] & 0x7F;
  // Bit 15 belongs to the month running on 1 January (k = 0), bit 14 to the next, and so on for 16
  // months.
  const unsigned mask = (unsigned{row[1]} << 8) | row[2];
  const int leapAfter = row[3];
  // A set bit means 30 days, a clear bit 29.
  auto length = [mask](int k) { return (mask & (0x8000u >> k)) ? 30 : 29; };

  // Days of the first month that remain after 1 January.
  int r = length(0) - firstDay;
  // The month on 1 January is either month 12 or month 11.
  int number = (row[0] & 0x80) ? 12 : 11;
  // Example: firstDay 20 and a 30-day first month give r = 10, so 6 January (d = 5) is day 25 of
  // that month.
  if (d <= r) {
    // The first month is a leap month when 31 December before already lay in one.
    if (year > kFirstYear && LunarDate(year - 1, 12, 31) < 0) number = -number;
    // Recursion goes one level only, since 31 December (d = 364 or 365) can never fall inside the
    // first month's r ≤ 30 days.
    const int code = std::abs(number) * 100 + d + firstDay;
    return number < 0 ? -code : code;
  }
  // Walk the following months; a leap month comes right after the month numbered
  // leapAfter and repeats its number, negated.
  bool leapPending = number == leapAfter;
  // When the first month is the one followed by the leap month, the leap comes at k = 1. leapDone
  // then stops a second leap month if the numbering wraps back to leapAfter within the 16 months.
  bool leapDone = leapPending;
  for (int k = 1; k < 16; ++k) {
    if (leapPending) {
      number = -number;
      leapPending = false;
    } else {
      // Wraps 12 to 1. The month after a leap month (-5) continues from its absolute value,
      // becoming 6.
      number = std::abs(number) % 12 + 1;
      if (number == leapAfter && !leapDone) leapPending = leapDone = true;
    }
    // Example: r = 10, next month 29 days, d = 30 gives 10 + 29 ≥ 30, so the day is 30 - 10 = 20.
    if (r + length(k) >= d) {
      const int code = std::abs(number) * 100 + (d - r);
      return number < 0 ? -code : code;
    }
    r += length(k);
  }
  return 0;  // Not reached with a consistent table.
}

// The leap sign is lost here, so a leap month and its ordinary month give the same digits.
std::string MonthNumOf(int code) {
  int m, d;
  return SplitCode(code, &m, &d) ? TwoDigits(m) : std::string();
}

std::string DayNumOf(int code) {
  int m, d;
  return SplitCode(code, &m, &d) ? TwoDigits(d) : std::string();
}

std::string MonthNameOf(int code) {
  int m, d;
  if (!SplitCode(code, &m, &d)) return {};
  // Only MonthNameOf shows the leap month, through the "闰" prefix on a negative code.
  return std::string(code < 0 ? "闰" : "") + kMonthNames[m - 1] + "月";
}

std::string DayNameOf(int code) {
  int m, d;
  return SplitCode(code, &m, &d) ? std::string(kDayNames[d - 1]) : std::string();
}

// Each wrapper runs the whole LunarDate computation again.
std::string LunarMonthNum(int year, int month, int day) { return MonthNumOf(LunarDate(year, month, day)); }
std::string LunarDayNum(int year, int month, int day) { return DayNumOf(LunarDate(year, month, day)); }
std::string LunarMonthName(int year, int month, int day) { return MonthNameOf(LunarDate(year, month, day)); }
std::string LunarDayName(int year, int month, int day) { return DayNameOf(LunarDate(year, month, day)); }

// Computes the code once for both names; 0 (no lunar date) gives an empty text rather than two
// empty parts.
std::string LunarDateText(int year, int month, int day) {
  const int code = LunarDate(year, month, day);
  if (code == 0) return {};
  return MonthNameOf(code) + DayNameOf(code);
}

}  // namespace lunar
