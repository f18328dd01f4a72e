#pragma once
// Chinese lunar calendar for the Gregorian years 1901 to 2050.
//
// Plain C++ without Qt: linked by the program's core and compiled into notilink.
// All texts are UTF-8. Dates outside 1901-01-01..2050-12-31 and invalid dates have no
// lunar date: LunarDate gives 0 and the text routines give empty strings.
#include <cstdint>
#include <string>

namespace lunar {

constexpr int kFirstYear = 1901;
constexpr int kLastYear = 2050;

// Encoded lunar month and day of a Gregorian date: month*100 + day (1206 = month 12,
// day 6), negative inside a leap month (-501 = first day of the leap 5th month), 0 when
// there is none.
int LunarDate(int year, int month, int day);

// "01".."12" (a leap month without mark) and "01".."30": lunar birthdays are compared
// as LunarMonthNum + "-" + LunarDayNum.
std::string LunarMonthNum(int year, int month, int day);
std::string LunarDayNum(int year, int month, int day);
// "正月".."腊月", a leap month "闰五月"; "初一".."三十"; month name + day name ("腊月初六").
std::string LunarMonthName(int year, int month, int day);
std::string LunarDayName(int year, int month, int day);
std::string LunarDateText(int year, int month, int day);

// The same texts from an encoded value of LunarDate (empty for 0 or a value out of range).
std::string MonthNumOf(int code);
std::string DayNumOf(int code);
std::string MonthNameOf(int code);
std::string DayNameOf(int code);

// The 4-byte table row of a Gregorian year, nullptr outside kFirstYear..kLastYear.
// Byte 0: bit 7 set when 1 January lies in month 12 (else 11), bits 0-6 its day in that
// month; bytes 1-2: 30-day mask of 16 consecutive months from the one running on 1 January
// (byte 1 high, bit 15 first); byte 3: the month followed by a leap month, 0 for none.
const std::uint8_t* LunarTableRow(int year);

}  // namespace lunar
