#pragma once
// The values of an imported cell read as what its column holds: codes,
// texts, amounts, whole numbers, dates, yes/no. Each reader says in words
// why a cell is not what its column needs. No database here.
#include <QString>

#include "money.h"
#include "sheet_read.h"

namespace dataimport {

// A cell's text with full-width forms made half-width (１２３ -> 123,
// Ａ１ -> A1, the ideographic space -> a space) and trimmed: how codes,
// numbers and dates are read.
QString Narrow(const QString& text);

// The text of a cell for a text column: a number cell as the number shows
// (an integer without ".0", no exponent below 10^15). Trimmed.
QString CellText(const TSheetCell& c);

// Whether a cell can be read at all: a formula without a computed value or
// an error value of the spreadsheet cannot; *why says so.
bool Readable(const TSheetCell& c, QString* why);

// A code (style number, goods code, barcode, card number): text as written
// (leading zeros kept, full-width digits made half-width). A number cell is
// taken as its whole number when it has at most 15 digits; a longer or
// fractional one was changed by the spreadsheet and is refused.
bool ReadCode(const TSheetCell& c, QString* out, QString* why);

// An amount: "12.5", "￥1,234.50", "１２"; at most 4 decimals are kept
// (rounded half away from zero). Negative amounts are refused when
// !allowNegative.
bool ReadMoney(const TSheetCell& c, Money* out, QString* why, bool allowNegative = false);

// A whole number in [min, max]: "12", "12.0", "１２".
bool ReadInt(const TSheetCell& c, qlonglong min, qlonglong max, qlonglong* out, QString* why);

// A factor in [0, 1] ("0.85", "85%").
bool ReadRebate(const TSheetCell& c, double* out, QString* why);

// A date: a date serial of the workbook (date1904: counted from 1904), or a
// text "1990-05-01", "1990/5/1", "1990.5.1", "19900501", "1990年5月1日".
// Only its parts are read here (the month 1..12, the day 1..31): whether the
// day exists is the caller's (a lunar day follows other rules).
bool ReadDateParts(const TSheetCell& c, bool date1904, int* year, int* month, int* day, QString* why);
// A Gregorian date as "YYYY-MM-DD".
bool ReadDate(const TSheetCell& c, bool date1904, QString* out, QString* why);

// Yes or no: 是/否, 1/0, √/×, Y/N, true/false, 停售/在售.
bool ReadBool(const TSheetCell& c, bool* out, QString* why);

// Whether a lunar year has the day: month 1..12 (a leap month of that
// number counts too), day 1..30. Years outside the lunar table
// (1901..2050) are not checked: any month and day 1..30 pass.
bool LunarDayExists(int year, int month, int day);

}  // namespace dataimport
