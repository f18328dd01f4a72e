#pragma once
// The reads of the statistics windows: goods sales and purchases, gross
// profit, categories, the business result per day and month, clients and
// suppliers, payment modes and stock changes. No widgets. Periods are ranges
// on the indexed moment column; every filter value is bound; chosen IDs are
// matched with "=", typed texts with their wildcards escaped. The sums (gross
// profit, categories, days and months, clients and suppliers, payment modes)
// read the report summaries the triggers keep (core/db/rpt_sum.h): whole
// calendar years from the year summaries, whole months from the month
// summaries, "所有" from those over all days, the other days from the day
// summaries; categories from the category summary. The line lists read
// their lines a part at a time in their order; their footers come from the
// summaries where the filters allow (a text search sums the lines of the
// period).
#include <QDate>
#include <QString>
#include <QVector>

#include "dm.h"
#include "money.h"
#include "period_picker.h"

namespace rpt {

// The filters of the goods-level reports; empty means "all".
struct TRptFilter {
  TDateRange range;
  bool purchase = false;    // purchase documents ("采购…") instead of sales ("销售…")
  QString categoryID;       // that category and those below it (codes extend the parent's)
  QString operID;
  QString csid;             // client or supplier
  QString transType;        // one document type exactly ("销售退货"); empty: every type of the side
  QString search;           // style, name, initials, variant code or barcode containing it
};

// Sale ("销售%") or purchase ("采购%") document types of a side.
QString SideTypes(bool purchase);

// The place of a line in the order of the line lists (moment, document
// number, line): a page after it starts there.
struct TLineKey {
  QString date, code;
  qlonglong line = 0;
};
// The last line of a page of a line list (columns transdate, transcode,
// lineid); false for an empty page.
bool LastKey(const PResultSet& page, TLineKey* key);

// The footers of a line list, worked out over every row of the filter.
struct TLineTotals {
  qlonglong rows = 0;
  double num = 0;
  Money nmoney, liRun;
};

// One row per document line, in moment and number order: transdate,
// transcode, transtype, goodsid, goodsname, styleid, colorname, sizename,
// unit, brand, goodsprice, rebate, reprice, num, nmoney, csname, opername,
// and for sales LiRun = num × (reprice − the style's current cost) and
// maoliliu = LiRun / nmoney × 100 (null when nmoney is 0), lineid.
// With a limit, at most that many rows after `after` (null: from the first).
PResultSet SaleNoRows(const TRptFilter& f, int limit = -1, const TLineKey* after = nullptr);
// Rows, quantity, amount and profit of SaleNoRows(f).
TLineTotals SaleNoTotals(const TRptFilter& f);

// Gross profit of the sales, one row per goods code: goodsid, goodsname,
// styleid, colorname, sizename, unit, avgPrice, num, nmoney, nCostPrice =
// the sum of each line's stored cost × its quantity, avgCP = nCostPrice /
// num (null for 0), LiRun = nmoney − nCostPrice, maoliliu = LiRun / nmoney ×
// 100 (null when nmoney is 0). Uses range, categoryID, operID, csid, search.
// In goods code order; with a limit, at most that many rows whose code comes
// after `afterGoods` (null: from the first).
PResultSet SaleMLRows(const TRptFilter& f, int limit = -1, const QString* afterGoods = nullptr);
// The footers of SaleMLRows(f), worked out over every row.
struct TMLTotals {
  qlonglong rows = 0;
  double num = 0;
  Money nmoney, cost, liRun;
};
// Without `rows` the number of rows is left out (-1): counting the codes of
// a long period reads every one of them, and the window shows none.
TMLTotals SaleMLTotals(const TRptFilter& f, bool rows = true);

// Per category (parent order): categoryid, category, parentid, totalnum /
// totalmoney (sale-out or purchase-in documents), thnum / thmoney (returns,
// as positive numbers), factnum / factmoney (every document of the side).
// Lines of goods without a known category come last under "未分类".
PResultSet GoodsFLRows(const TDateRange& range, bool purchase);

// The business result of one day or month.
struct TDayRow {
  QString period;  // "YYYY-MM-DD" or "YYYY-MM"
  Money cg, xs, cb, inMoney, outMoney;
  Money ml() const { return xs - cb; }
  Money ly() const { return inMoney + ml() - outMoney; }
};
// Days (monthly false) or months with business or income/expense entries in
// the range, in order: purchase and sale line amounts, sale cost (stored cost
// × quantity), other income and expenses.
QVector<TDayRow> DayRows(const TDateRange& range, bool monthly);
// The same as a result set: transdate, cg, xs, cb, ml, inmoney, outmoney, ly.
PResultSet DayRowsSet(const QVector<TDayRow>& rows);
// Every day (or month) from `from` to `to`, those without business as 0: the
// points of the trend chart.
QVector<TDayRow> FillPeriods(const QVector<TDayRow>& rows, const QDate& from, const QDate& to, bool monthly);
// The range of the months of the two dates (first day of the first month to
// the last day of the second).
TDateRange MonthRange(const QDate& from, const QDate& to);

// The sale documents of each hour of the range's days (hours without any
// are left out), in hour order: the sale-out documents ("销售出库"), the
// customer returns ("销售退货") and the net line amount of every sale
// document ("销售…", as the business result's sales) by the hour of its
// moment.
struct THourRow {
  int hour = 0;
  qlonglong bills = 0, returns = 0;
  Money amount;
};
QVector<THourRow> SaleHours(const TDateRange& range);

// The best-selling styles, colours or sizes of the sales of a period, by net
// quantity (then amount, then name): key (style number, colour or size
// name), name (the style's name; empty for colours and sizes), num and
// nmoney, the sums of the goods sales statistics' lines of that key. At
// most `limit` rows. Read from the goods summaries as the gross profit.
enum class TTopBy { Style, Color, Size };
PResultSet TopGoods(const TDateRange& range, TTopBy by, int limit);

// Per goods code and client (supplier) with net quantity and amount:
// supcltname, csid, goodsid, goodsname, styleid, colorname, sizename, unit,
// num, nmoney. Uses range, purchase, categoryID, csid, search. In client
// (supplier) code and goods code order; with a limit, at most that many rows
// after `after` (null: from the first), names joined only for those.
struct TGroupKey {
  QString csid, goodsid;
};
PResultSet SupCltRows(const TRptFilter& f, int limit = -1, const TGroupKey* after = nullptr);
// The key of the last row of a page of SupCltRows; false for an empty page.
bool LastGroupKey(const PResultSet& page, TGroupKey* key);
// Rows, quantity and amount of SupCltRows(f) (without `rows`, the rows -1
// where counting them would read more than the sums).
TLineTotals SupCltTotals(const TRptFilter& f, bool rows = true);

// Every payment mode with its total over the documents of the side whose
// date lies in the range (pmid, paymode, TotalMoney; null for a mode not
// used).
PResultSet PayModeSums(const TDateRange& range, bool purchase);
// The payment lines of one mode: transdate, transcode, paymode, paymoney,
// lineid; pages as SaleNoRows.
PResultSet PayModeLines(const TDateRange& range, bool purchase, const QString& pmid, int limit = -1,
                        const TLineKey* after = nullptr);
// Rows and amount (nmoney) of PayModeLines.
TLineTotals PayModeLineTotals(const TDateRange& range, bool purchase, const QString& pmid);

// Stock-change report kinds: opening stock (QC), stock-takes (PD), other
// changes (QT) together, each of the first two, or one change type by name.
struct TChangeFilter {
  enum Kind { All = 0, Opening = 1, StockTake = 2, OneType = 3 } kind = All;
  QString typeName;
};
// Lines of the stock documents: transdate, transcode, transtype, goodsid,
// goodsname, styleid, colorname, sizename, unit, goodsprice, rebate, reprice,
// num, nmoney, opername, lineid. Uses range, categoryID, operID, search;
// pages as SaleNoRows.
PResultSet OtherChangeRows(const TRptFilter& f, const TChangeFilter& kind, int limit = -1,
                           const TLineKey* after = nullptr);
// Rows, quantity and amount of OtherChangeRows.
TLineTotals OtherChangeTotals(const TRptFilter& f, const TChangeFilter& kind);

}  // namespace rpt
