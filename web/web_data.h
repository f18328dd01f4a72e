#pragma once
// The answers of the dashboard's pages: the figures of the statistics,
// stock-warning, reminder and income/expense windows, read through the same
// report routines, as JSON. Amounts are texts formatted as the windows show
// them ("￥1234.50"), with the plain numbers beside them for the charts. No
// HTTP here; every routine reads the program's connection (DM()).
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "money.h"

namespace web {

// The pages, their path below /api/, their caption and the right of the
// window whose figures they show.
enum class TPage { Today, Month, Year, Top, Stock, Birthdays, InOut };
struct TPageInfo {
  TPage page;
  const char* path;    // "today"
  const char* title;   // "今日"
  int right;           // 508
  const char* window;  // the window it mirrors, for the log and the README
};
const QVector<TPageInfo>& Pages();
const TPageInfo* FindPage(const QString& path);

// The periods the pages with a period offer: "today" (当天), "month" (当月),
// "lastmonth" (上月), "year" (当年). False for another text.
bool PeriodRange(const QString& period, const QDate& today, QDate* from, QDate* to);

// Amount as the windows show it: "￥1234.50", "-￥20.00".
QString MoneyText(const Money& m);

// 今日: sales, gross profit, bills, average bill, the hours, the same weekday
// a week before; the payment modes only with `payModes` (the right of the
// payment-mode report).
QJsonObject TodayData(const QDate& today, bool payModes);
// 本月 and 本年: the business result of every day of the month (every month
// of the year) to `today`, with the totals.
QJsonObject MonthData(const QDate& today);
QJsonObject YearData(const QDate& today);
// 热销: the `limit` best-selling styles, colours and sizes of the period.
QJsonObject TopData(const QDate& from, const QDate& to, int limit);
// 库存预警: both warnings' variants (at most `limit` rows each) and totals.
QJsonObject StockData(int limit);
// 今日生日: the members whose solar or lunar birthday is today.
QJsonObject BirthdayData(const QDate& today);
// 收支: the other income and expenses of the period, their sums per category
// and the entries (at most `limit`, newest first).
QJsonObject InOutData(const QDate& from, const QDate& to, int limit);

}  // namespace web
