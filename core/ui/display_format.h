#pragma once
#include <QString>
#include <QVariant>

#include "money.h"

// Display formats as the windows declare them for grid columns, footers and
// report fields: "￥0.00", "0.00", "#,##0.00", "0", "合计：0条记录". Literal text
// may stand before and after the number (quoted with "" or '' when it holds
// 0, # or .); a minus sign goes in front of everything. Rounding is half away
// from zero on the number's shortest decimal text, so 1.005 shows as 1.01.
namespace fmt {

// Decimal text of v with exactly `decimals` decimals, rounded half away from
// zero (1.005 -> "1.01", -2.5 with 0 -> "-3").
QString Rounded(double v, int decimals);

// v by the format; an empty format gives the plain shortest text.
QString FormatFloat(const QString& format, double v);
QString FormatFloat(const QString& format, qlonglong v);
QString FormatMoney(const QString& format, Money m);
// A value from a data set by the format: numbers by FormatFloat, texts as
// they are, NULL as empty text.
QString FormatValue(const QString& format, const QVariant& v);

// Number of decimals the format shows at most, -1 when it holds no number.
int Decimals(const QString& format);
// Prefix and suffix text around the number ("￥" and "" for "￥0.00").
QString Prefix(const QString& format);
QString Suffix(const QString& format);
// Whether the format groups thousands.
bool Thousands(const QString& format);

}  // namespace fmt
