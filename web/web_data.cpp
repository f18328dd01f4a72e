/*
 * Turns the report, stock, reminder and income/expense queries into the JSON objects the dashboard
 * pages return. Pages lists each page's path, caption and right; FindPage and PeriodRange resolve
 * a request's path and period word. The public *Data functions assemble rows from the query
 * helpers through private builders (DaySales, Result, TopList, Warnings). Money goes out both as
 * display text via MoneyText and as plain doubles for charts. Nothing here keeps state between
 * calls.
 */
#include "web_data.h"

#include <QJsonArray>
#include <QMap>

#include "display_format.h"
#include "inout_post.h"
#include "lunar_qt.h"
#include "period_picker.h"
#include "remind_ops.h"
#include "report_query.h"
#include "stock_query.h"

namespace web {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

QString Day(const QDate& d) { return d.toString("yyyy-MM-dd"); }

QString WeekdayText(const QDate& d) {
  static const char* const names[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
  // dayOfWeek runs from 1 for Monday to 7 for Sunday, so subtracting 1 indexes the table.
  return U(names[d.dayOfWeek() - 1]);
}

// A quantity as the grids show it: whole numbers without decimals.
QJsonValue Quantity(double v) {
  // Whole values go out as JSON integers, so 3.0 is sent as 3 while 2.5 stays a double.
  if (v == static_cast<double>(static_cast<qlonglong>(v))) return static_cast<qint64>(v);
  return v;
}

// The business result of one day or month, as the business-result window's
// row shows it.
QJsonObject ResultRow(const rpt::TDayRow& r) {
  // Every money field goes out as formatted text; the sales, profit and result figures also go out
  // as doubles for the charts.
  return QJsonObject{{"period", r.period},          {"purchase", MoneyText(r.cg)},    {"sales", MoneyText(r.xs)},
                     {"cost", MoneyText(r.cb)},        {"profit", MoneyText(r.ml())},   {"income", MoneyText(r.inMoney)},
                     {"expense", MoneyText(r.outMoney)}, {"result", MoneyText(r.ly())}, {"salesValue", r.xs.ToDouble()},
                     {"profitValue", r.ml().ToDouble()}, {"resultValue", r.ly().ToDouble()}};
}

// One day's sales: the business result's row of the day and its documents
// by the hour.
QJsonObject DaySales(const QDate& d) {
  const TDateRange range = DateRange(d, d);
  const QVector<rpt::TDayRow> rows = rpt::DayRows(range, false);
  // A day with no row still reports its date with a default row's amounts.
  rpt::TDayRow day;
  day.period = Day(d);
  if (!rows.isEmpty()) day = rows.first();
  qlonglong bills = 0, returns = 0;
  QJsonArray hourSales, hourBills;
  QVector<double> sales(24, 0.0);
  QVector<qlonglong> count(24, 0);
  // SaleHours may return several rows for one hour; they are summed into 24 buckets, while bills
  // and returns are summed over the whole day.
  for (const rpt::THourRow& h : rpt::SaleHours(range)) {
    bills += h.bills;
    returns += h.returns;
    sales[h.hour] += h.amount.ToDouble();
    count[h.hour] += h.bills;
  }
  for (int h = 0; h < 24; ++h) {
    hourSales.append(sales[h]);
    hourBills.append(count[h]);
  }
  // averageBill is the day row's sales over the bill count from the hours, e.g. 1000.00 over 8
  // bills gives 125.00; with no bills it is an empty string instead of a division by zero.
  QJsonObject o{{"date", Day(d)},
                {"weekday", WeekdayText(d)},
                {"sales", MoneyText(day.xs)},
                {"cost", MoneyText(day.cb)},
                {"profit", MoneyText(day.ml())},
                {"salesValue", day.xs.ToDouble()},
                {"profitValue", day.ml().ToDouble()},
                {"bills", bills},
                {"returns", returns},
                {"averageBill", bills > 0 ? MoneyText(Money::FromDouble(day.xs.ToDouble() / bills)) : QString()},
                {"hourSales", hourSales},
                {"hourBills", hourBills}};
  return o;
}

// The totals of the business result's rows, as the window's footers.
QJsonObject ResultTotals(const QVector<rpt::TDayRow>& rows) {
  // Only the stored amounts are summed; the derived figures come from ResultRow on the summed row.
  rpt::TDayRow t;
  t.period = U("合计");
  for (const rpt::TDayRow& r : rows) {
    t.cg += r.cg;
    t.xs += r.xs;
    t.cb += r.cb;
    t.inMoney += r.inMoney;
    t.outMoney += r.outMoney;
  }
  return ResultRow(t);
}

QJsonObject Result(const QDate& from, const QDate& to, bool monthly) {
  // Monthly results use the month range and month rows; the listed rows pass through FillPeriods,
  // while the totals use the rows as queried.
  const TDateRange range = monthly ? rpt::MonthRange(from, to) : DateRange(from, to);
  const QVector<rpt::TDayRow> rows = rpt::DayRows(range, monthly);
  QJsonArray list;
  for (const rpt::TDayRow& r : rpt::FillPeriods(rows, from, to, monthly)) list.append(ResultRow(r));
  return QJsonObject{{"from", Day(from)}, {"to", Day(to)}, {"rows", list}, {"total", ResultTotals(rows)}};
}

QJsonArray TopList(const QDate& from, const QDate& to, rpt::TTopBy by, int limit) {
  QJsonArray out;
  PResultSet rs = rpt::TopGoods(DateRange(from, to), by, limit);
  // A null result set ends the loop at once, giving an empty list.
  for (int r = 0; rs && r < rs->RecordCount(); ++r) {
    const Money amount = Money::FromVariant(rs->Value(r, "nmoney"));
    out.append(QJsonObject{{"key", rs->Value(r, "keytext").toString()},
                           {"name", rs->Value(r, "name").toString()},
                           {"num", Quantity(rs->Value(r, "num").toDouble())},
                           {"amount", MoneyText(amount)},
                           {"amountValue", amount.ToDouble()}});
  }
  return out;
}

QJsonObject Warnings(stock::TWarnKind kind, int limit) {
  QJsonArray rows;
  // The totals come from a separate query of the same kind with the same empty texts, not from the
  // limited rows.
  PResultSet rs = stock::WarningRows(kind, QString(), QString(), limit, 0);
  for (int r = 0; rs && r < rs->RecordCount(); ++r)
    rows.append(QJsonObject{{"goodsid", rs->Value(r, "GoodsID").toString()},
                            {"name", rs->Value(r, "GoodsName").toString()},
                            {"style", rs->Value(r, "StyleID").toString()},
                            {"color", rs->Value(r, "ColorName").toString()},
                            {"size", rs->Value(r, "SizeName").toString()},
                            {"stock", Quantity(rs->Value(r, "CurStorageCount").toDouble())},
                            {"limit", Quantity(rs->Value(r, "yjsl").toDouble())}});
  const stock::TStockTotals t = stock::WarningTotals(kind, QString(), QString());
  return QJsonObject{{"title", U(kind == stock::TWarnKind::Low ? "告急预警" : "超限预警")},
                     {"count", t.Rows},
                     {"stock", t.Count},
                     {"rows", rows}};
}

}  // namespace

// A function-local static built on first call; its order is the order in which SessionJson lists a
// session's pages.
const QVector<TPageInfo>& Pages() {
  static const QVector<TPageInfo> pages{
      {TPage::Today, "today", "今日", 508, "营业统计"},
      {TPage::Month, "month", "本月", 508, "营业统计"},
      {TPage::Year, "year", "本年", 508, "营业统计"},
      {TPage::Top, "top", "热销", 504, "商品销售统计"},
      {TPage::Stock, "stock", "库存预警", 304, "库存预警"},
      {TPage::Birthdays, "birthdays", "今日生日", 101, "每日提醒"},
      {TPage::InOut, "inout", "收支", 405, "其它收支查询"},
  };
  return pages;
}

// Exact match on the path below /api/; null for an unknown path, which Route answers with 404.
const TPageInfo* FindPage(const QString& path) {
  for (const TPageInfo& p : Pages())
    if (path == QLatin1String(p.path)) return &p;
  return nullptr;
}

bool PeriodRange(const QString& period, const QDate& today, QDate* from, QDate* to) {
  // Maps each accepted period word to the picker's item text, for which PeriodDates computes the
  // dates; an unknown word or a PeriodDates failure gives false.
  static const QMap<QString, const char*> items{
      {"today", "当天"}, {"month", "当月"}, {"lastmonth", "上月"}, {"year", "当年"}};
  const auto it = items.find(period);
  return it != items.end() && PeriodDates(U(it.value()), today, from, to);
}

// The pattern gives the currency sign and two decimals.
QString MoneyText(const Money& m) { return fmt::FormatMoney(U("￥0.00"), m); }

QJsonObject TodayData(const QDate& today, bool payModes) {
  QJsonObject o = DaySales(today);
  // The same weekday one week earlier, e.g. a Friday beside the previous Friday, built by the same
  // DaySales.
  o.insert("lastWeek", DaySales(today.addDays(-7)));
  if (payModes) {
    QJsonArray modes;
    Money total;
    PResultSet rs = rpt::PayModeSums(DateRange(today, today), false);
    for (int r = 0; rs && r < rs->RecordCount(); ++r) {
      // A null total shows as an empty amount text, while amountValue and payTotal still use
      // FromVariant's value.
      const QVariant v = rs->Value(r, "TotalMoney");
      const Money m = Money::FromVariant(v);
      total += m;
      modes.append(QJsonObject{{"pmid", rs->Value(r, "pmid").toString()},
                               {"name", rs->Value(r, "paymode").toString()},
                               {"amount", v.isNull() ? QString() : MoneyText(m)},
                               {"amountValue", m.ToDouble()}});
    }
    o.insert("payModes", modes);
    o.insert("payTotal", MoneyText(total));
  }
  return o;
}

QJsonObject MonthData(const QDate& today) {
  // From the first of the month to today, by day; YearData below runs from 1 January, by month.
  return Result(QDate(today.year(), today.month(), 1), today, false);
}

QJsonObject YearData(const QDate& today) { return Result(QDate(today.year(), 1, 1), today, true); }

QJsonObject TopData(const QDate& from, const QDate& to, int limit) {
  return QJsonObject{{"from", Day(from)},
                     {"to", Day(to)},
                     {"styles", TopList(from, to, rpt::TTopBy::Style, limit)},
                     {"colors", TopList(from, to, rpt::TTopBy::Color, limit)},
                     {"sizes", TopList(from, to, rpt::TTopBy::Size, limit)}};
}

QJsonObject StockData(int limit) {
  return QJsonObject{{"low", Warnings(stock::TWarnKind::Low, limit)},
                     {"high", Warnings(stock::TWarnKind::High, limit)}};
}

QJsonObject BirthdayData(const QDate& today) {
  QJsonArray members;
  PResultSet rs = remind::BirthdayMembers(today);
  for (int r = 0; rs && r < rs->RecordCount(); ++r)
    members.append(QJsonObject{{"clientid", rs->Value(r, "ClientID").toString()},
                               {"name", rs->Value(r, "ClientName").toString()},
                               {"kind", rs->Value(r, "birthdaytype").toString()}});
  return QJsonObject{{"date", Day(today)},
                     {"lunar", LunarMonthName(today) + LunarDayName(today)},
                     {"members", members}};
}

QJsonObject InOutData(const QDate& from, const QDate& to, int limit) {
  PResultSet rs = inout::CostList(from, to);
  Money in, out;
  QMap<QString, QPair<Money, Money>> byCategory;
  QJsonArray entries;
  for (int r = 0; rs && r < rs->RecordCount(); ++r) {
    const Money im = Money::FromVariant(rs->Value(r, "inmoney"));
    const Money om = Money::FromVariant(rs->Value(r, "outmoney"));
    in += im;
    out += om;
    // Sums per category are kept in a QMap, so categories come out sorted by their text.
    auto& c = byCategory[rs->Value(r, "category").toString()];
    c.first += im;
    c.second += om;
    // Every row counts toward the sums, but only the first `limit` rows are listed as entries.
    if (r < limit)
      entries.append(QJsonObject{{"date", rs->Value(r, "eventdate").toString()},
                                 {"category", rs->Value(r, "category").toString()},
                                 {"inout", rs->Value(r, "inout").toString()},
                                 {"income", MoneyText(im)},
                                 {"expense", MoneyText(om)},
                                 {"remark", rs->Value(r, "remark").toString()}});
  }
  QJsonArray categories;
  for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it)
    categories.append(QJsonObject{{"category", it.key()},
                                  {"income", MoneyText(it.value().first)},
                                  {"expense", MoneyText(it.value().second)},
                                  {"incomeValue", it.value().first.ToDouble()},
                                  {"expenseValue", it.value().second.ToDouble()}});
  // count is the full number of rows, 0 when the query returned no result set.
  return QJsonObject{{"from", Day(from)},
                     {"to", Day(to)},
                     {"count", rs ? rs->RecordCount() : 0},
                     {"income", MoneyText(in)},
                     {"expense", MoneyText(out)},
                     {"balance", MoneyText(in - out)},
                     {"categories", categories},
                     {"entries", entries}};
}

}  // namespace web
