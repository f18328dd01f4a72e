/*
 * Wraps the plain lunar routines for QDate, rejecting invalid dates and converting the UTF-8
 * results to QString.
 */
#include "lunar_qt.h"

#include "lunar.h"

int LunarDate(const QDate& date) {
  // An invalid QDate's fields are not passed on; it counts as having no lunar date.
  if (!date.isValid()) return 0;
  return lunar::LunarDate(date.year(), date.month(), date.day());
}

QString LunarMonthNum(const QDate& date) { return QString::fromStdString(lunar::MonthNumOf(LunarDate(date))); }
QString LunarDayNum(const QDate& date) { return QString::fromStdString(lunar::DayNumOf(LunarDate(date))); }
QString LunarMonthName(const QDate& date) { return QString::fromStdString(lunar::MonthNameOf(LunarDate(date))); }
QString LunarDayName(const QDate& date) { return QString::fromStdString(lunar::DayNameOf(LunarDate(date))); }

// Computes the code once and returns empty for 0, as lunar::LunarDateText does.
QString LunarDateText(const QDate& date) {
  const int code = LunarDate(date);
  if (code == 0) return {};
  return QString::fromStdString(lunar::MonthNameOf(code) + lunar::DayNameOf(code));
}
