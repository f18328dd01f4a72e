#pragma once
// The reads of the stock windows: goods look-up for counting, the current
// stock, the warnings, the stock documents of a period, and stopping
// variants. No widgets; every user text is bound (like wildcards escaped).
#include <QString>
#include <QStringList>

#include "dm.h"
#include "period_picker.h"

namespace stock {

// Variants for counting or a stock change, stopped ones included. Typed text:
// style, variant code, name, barcode or pinyin initials containing it. Picked
// (typed false): the variant with exactly that code. Fields: the style's
// (GoodsName, StyleID, Unit, TagPrice, CostPrice, ...), Brand, Category,
// GoodsID, ColorName, SizeName, BarCode, CurStorageCount, IsStop. Null when
// none.
PResultSet FindStockGoods(const QString& text, bool typed);

// The rows of the full stock-take: every variant on sale in style order,
// with GoodsID, GoodsName, StyleID, ColorName, SizeName, Unit, TagPrice,
// CostPrice, the stock as StorageCount and as PDCount (the count starts at
// the book stock), and CYCount and TotalMoney 0.
PResultSet FullStockTakeRows();

// Stock filters of the current stock report.
enum class TStockFilter { All = 0, Positive = 1, Zero = 2, Negative = 3 };

// The current stock report: every variant on sale whose style, code, size,
// colour, name, barcode or initials contain the text (exact: equal it), in
// the category or below it (empty: all), with the stock filter. Fields:
// GoodsID, GoodsName, Brand, StyleID, ColorName, SizeName, Unit, Category,
// TagPrice, CostPrice, CurStorageCount, summoney (cost × stock) and
// sumTagmoney (tag price × stock).
// `limit` rows from `offset` on (limit < 0: all), in style order.
PResultSet CurStorageRows(const QString& text, bool exact, const QString& categoryPrefix, TStockFilter filter,
                          int limit = -1, int offset = 0);

// Figures over every row of a report, for its footers (the rows themselves
// are fetched a part at a time).
struct TStockTotals {
  qlonglong Rows = 0;
  qlonglong Count = 0;  // sum of the stock
  Money Cost;           // sum of summoney
  Money Tag;            // sum of sumTagmoney
};
TStockTotals CurStorageTotals(const QString& text, bool exact, const QString& categoryPrefix, TStockFilter filter);

enum class TWarnKind { Low = 0, High = 1 };  // "告急预警", "超限预警"

// Variants at or below their lower limit (Low) or at or above their upper
// limit (High). A lower limit of 0 is compared like any other (a variant sold
// out is listed); an upper limit of 0 means "no upper limit". Text as
// the current stock report (code, name, initials, barcode); category: that
// category exactly, or all when empty. Fields: GoodsID, StyleID, GoodsName,
// Unit, ColorName, SizeName, CurStorageCount, Category, Brand, yjsl (the
// limit).
PResultSet WarningRows(TWarnKind kind, const QString& text, const QString& categoryExact, int limit = -1,
                       int offset = 0);
// Rows and the sum of the stock of the same report (Cost and Tag stay 0).
TStockTotals WarningTotals(TWarnKind kind, const QString& text, const QString& categoryExact);

// Kinds of the stock document report: all three kinds, opening stock (QC),
// stock-takes (PD), other changes (QT); or other changes of one type (its
// name, bound).
struct TStockDocFilter {
  enum Kind { All = 0, Opening = 1, StockTake = 2, Other = 3, OneType = 4 } kind = All;
  QString typeName;  // OneType
  QString operID;    // empty: every operator
};
// Documents whose moment lies in the days of the range, newest last. Fields:
// the header's, and OperName.
PResultSet StockDocRows(const TDateRange& range, const TStockDocFilter& f);
// Lines of one document with GoodsName, Unit, ColorName, SizeName.
PResultSet StockDocLines(const QString& transCode);

// Marks variants as stopped, in one transaction; errors raise EDbError
// (nothing changed). Returns the number of variants changed.
int StopVariants(const QStringList& goodsIDs);

}  // namespace stock
