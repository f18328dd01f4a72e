#pragma once
#include <QDate>
#include <QString>

// Chinese lunar calendar for the program's windows: QDate front of core/lunar.
// An invalid date or one outside 1901-01-01..2050-12-31 gives 0 and empty texts.

// Encoded lunar month and day: month*100 + day, negative inside a leap month.
int LunarDate(const QDate& date);
// "01".."12" (leap months without mark) and "01".."30".
QString LunarMonthNum(const QDate& date);
QString LunarDayNum(const QDate& date);
// "正月".."腊月" or "闰五月"; "初一".."三十"; both together ("腊月初六").
QString LunarMonthName(const QDate& date);
QString LunarDayName(const QDate& date);
QString LunarDateText(const QDate& date);
