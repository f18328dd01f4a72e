/*
 * Turns spreadsheet cells into typed values for import columns; each Read function returns false
 * and puts a user-facing reason in *why. Every Read function first passes the cell through
 * Readable. It then works either on a number cell's stored text or on Narrow'd text, and checks
 * the form with the PlainNumber pattern before converting, so locale formats, infinities and NaN
 * are refused. The amount and integer readers strip currency signs and correctly placed thousands
 * separators first. Dates come as parts from ReadDateParts: ReadDate adds the Gregorian check,
 * while LunarDayExists checks against a cache with one entry per lunar year, each built on first
 * use under a mutex.
 */
#include "import_values.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <mutex>

#include "lunar.h"

namespace dataimport {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The number of a number cell, or of a text that is a plain decimal number
// (with an optional exponent: what a workbook stores).
bool PlainNumber(const QString& t, double* out) {
  static const QRegularExpression re("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$");
  if (!re.match(t).hasMatch()) return false;
  bool ok = false;
  *out = t.toDouble(&ok);
  // An exponent can still overflow: "1e400" matches the pattern but is refused here as not finite.
  return ok && std::isfinite(*out);
}

// A number as a person writes it: no exponent, no needless zeros.
QString NumberText(double v) {
  // Whole values below 10^15 print through qlonglong, so 12.0 becomes "12"; the bound keeps the
  // cast in range and the digits exact. Other values get 15 significant digits: 1234.5 gives
  // "1234.5" and 1e15 gives "1e+15".
  if (std::fabs(v) < 1e15 && v == std::floor(v)) return QString::number(static_cast<qlonglong>(v));
  return QString::number(v, 'g', 15);
}

// Amount text without the currency sign and thousands separators: "￥1,234.50" -> "1234.50".
QString AmountText(QString t) {
  // Narrowing first makes full-width signs and digits match the plain ones below.
  t = Narrow(t);
  for (const QString& sign : {U("￥"), U("¥"), QString("$"), U("元")}) t.remove(sign);
  t = t.trimmed();
  static const QRegularExpression thousands("^[+-]?\\d{1,3}(,\\d{3})+(\\.\\d+)?$");
  // Commas are removed only when they group correctly: "1,234.50" becomes "1234.50", while "1,23"
  // keeps its comma and later fails as a number.
  if (thousands.match(t).hasMatch()) t.remove(',');
  return t;
}
}  // namespace

QString Narrow(const QString& text) {
  // NFKC is the Unicode compatibility form that maps full-width letters, digits and spaces to
  // their ordinary forms.
  QString t = text.normalized(QString::NormalizationForm_KC);
  return t.trimmed();
}

QString CellText(const TSheetCell& c) {
  if (c.kind == TSheetCell::Number) {
    double v = 0;
    // A number cell whose text is not a plain decimal falls through and is returned as written.
    if (PlainNumber(c.text.trimmed(), &v)) return NumberText(v);
  }
  return c.text.trimmed();
}

bool Readable(const TSheetCell& c, QString* why) {
  if (c.kind == TSheetCell::Formula) {
    *why = U("是公式，文件中没有它的计算结果（请在电子表格程序中打开并保存一次，或把公式换成数值）");
    return false;
  }
  if (c.kind == TSheetCell::Error) {
    *why = U("是错误值 %1").arg(c.text);
    return false;
  }
  return true;
}

bool ReadCode(const TSheetCell& c, QString* out, QString* why) {
  if (!Readable(c, why)) return false;
  if (c.kind == TSheetCell::Number) {
    double v = 0;
    const QString t = c.text.trimmed();
    // A number cell keeps only what the spreadsheet stored, so its leading zeros are already gone;
    // an integer of at least 10^15, or one with a fraction, can't be the code as typed.
    if (!PlainNumber(t, &v) || v != std::floor(v) || std::fabs(v) >= 1e15) {
      *why = U("以数字保存（%1），超过15位或带小数的编码已被电子表格改变，请把该列设为“文本”后重新输入").arg(t);
      return false;
    }
    *out = QString::number(static_cast<qlonglong>(v));
    return true;
  }
  *out = Narrow(c.text);
  // A code with a line break or tab is refused rather than split or cleaned.
  if (out->contains('\n') || out->contains('\r') || out->contains('\t')) {
    *why = U("中有换行或制表符（CSV 文件的引号可能没有配对）");
    return false;
  }
  return true;
}

bool ReadMoney(const TSheetCell& c, Money* out, QString* why, bool allowNegative) {
  if (!Readable(c, why)) return false;
  // Number cells are read as stored; text cells lose currency signs and grouping commas first, so
  // "￥1,234.50" reaches PlainNumber as "1234.50".
  const QString t = c.kind == TSheetCell::Number ? c.text.trimmed() : AmountText(c.text);
  double v = 0;
  Money m;
  if (!PlainNumber(t, &v) || !Money::TryFromDouble(v, &m)) {
    *why = U("“%1”不是金额").arg(c.text.trimmed());
    return false;
  }
  // Plain decimals are read exactly (the double above only checked the form and range).
  if (!t.contains('e') && !t.contains('E')) Money::Parse(t, &m);
  if (m < Money() && !allowNegative) {
    *why = U("不能是负数（%1）").arg(c.text.trimmed());
    return false;
  }
  *out = m;
  return true;
}

bool ReadInt(const TSheetCell& c, qlonglong min, qlonglong max, qlonglong* out, QString* why) {
  if (!Readable(c, why)) return false;
  // Text goes through AmountText, so "1,200" and "￥12" are read as whole numbers too.
  const QString t = c.kind == TSheetCell::Number ? c.text.trimmed() : AmountText(c.text);
  double v = 0;
  if (!PlainNumber(t, &v)) {
    *why = U("“%1”不是数字").arg(c.text.trimmed());
    return false;
  }
  // "12.0" passes as 12; "12.5" is refused here, before the range check.
  if (v != std::floor(v)) {
    *why = U("“%1”不是整数").arg(c.text.trimmed());
    return false;
  }
  // Bounds are compared as doubles: for ReadInt(c, 0, 100, ...) a cell "150" fails here, and the
  // message gives the range.
  if (v < static_cast<double>(min) || v > static_cast<double>(max)) {
    *why = U("“%1”超出范围（%2 到 %3）").arg(c.text.trimmed()).arg(min).arg(max);
    return false;
  }
  *out = static_cast<qlonglong>(v);
  return true;
}

bool ReadRebate(const TSheetCell& c, double* out, QString* why) {
  if (!Readable(c, why)) return false;
  QString t = c.kind == TSheetCell::Number ? c.text.trimmed() : Narrow(c.text);
  bool percent = false;
  // The percent sign comes off before the number check: "85%" reads as 85 and becomes 0.85 below,
  // while "85" without it stays 85 and fails the range check.
  if (t.endsWith('%')) {
    percent = true;
    t.chop(1);
  }
  double v = 0;
  if (!PlainNumber(t.trimmed(), &v)) {
    *why = U("“%1”不是折扣（0 到 1 之间的数，如 0.85）").arg(c.text.trimmed());
    return false;
  }
  if (percent) v /= 100;
  if (v < 0 || v > 1) {
    *why = U("“%1”不在 0 到 1 之间").arg(c.text.trimmed());
    return false;
  }
  *out = v;
  return true;
}

bool ReadDateParts(const TSheetCell& c, bool date1904, int* year, int* month, int* day, QString* why) {
  if (!Readable(c, why)) return false;
  const QString bad = U("“%1”不是日期（应如 1990-05-01）").arg(c.text.trimmed());
  double serial = 0;
  // Only a number cell with plain decimal text is taken as a serial; a date written as text goes
  // to the patterns below.
  if (c.kind == TSheetCell::Number && PlainNumber(c.text.trimmed(), &serial)) {
    // Day 1 is 1900-01-01; the spreadsheet's day 60 (a 29 February 1900 that
    // never was) is skipped by counting from 1899-12-30.
    if (serial < 1 || serial >= 2958466) {
      *why = bad;
      return false;
    }
    // The fraction is the time of day and is dropped, so 45000.75 reads as day 45000. Worked:
    // serial 59 gives 1899-12-31 + 59 = 1900-02-28, and serial 61 gives 1899-12-30 + 61 =
    // 1900-03-01; with date1904, serial 1 gives 1904-01-02.
    const qint64 whole = static_cast<qint64>(std::floor(serial));
    const QDate d = date1904 ? QDate(1904, 1, 1).addDays(whole)
                             : (whole < 60 ? QDate(1899, 12, 31).addDays(whole) : QDate(1899, 12, 30).addDays(whole));
    *year = d.year();
    *month = d.month();
    *day = d.day();
    return true;
  }
  const QString t = Narrow(c.text);
  // The year comes first; the parts are separated by -, /, . or the year/month/day characters,
  // with spaces allowed, e.g. "1990 / 5 / 1". A trailing time such as " 08:30" is matched and
  // ignored.
  static const QRegularExpression sep("^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?"
                                      "(\\s+\\d{1,2}:\\d{2}(:\\d{2})?)?$");
  // Exactly eight digits: "19900501" matches; "1990501" fits neither pattern.
  static const QRegularExpression compact("^(\\d{4})(\\d{2})(\\d{2})$");
  QRegularExpressionMatch m = sep.match(t);
  if (!m.hasMatch()) m = compact.match(t);
  if (!m.hasMatch()) {
    *why = bad;
    return false;
  }
  *year = m.captured(1).toInt();
  *month = m.captured(2).toInt();
  *day = m.captured(3).toInt();
  // Only the ranges are checked here: "1990-02-30" passes and is left to ReadDate or a lunar
  // check.
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > 31) {
    *why = bad;
    return false;
  }
  return true;
}

bool ReadDate(const TSheetCell& c, bool date1904, QString* out, QString* why) {
  int y = 0, m = 0, d = 0;
  if (!ReadDateParts(c, date1904, &y, &m, &d, why)) return false;
  // QDate rejects days that don't exist, such as 2023-02-29 or 1990-04-31, which ReadDateParts
  // lets through.
  const QDate date(y, m, d);
  if (!date.isValid()) {
    *why = U("%1年%2月%3日不存在").arg(y).arg(m).arg(d);
    return false;
  }
  *out = date.toString("yyyy-MM-dd");
  return true;
}

bool ReadBool(const TSheetCell& c, bool* out, QString* why) {
  if (!Readable(c, why)) return false;
  // Lower-casing makes "YES", "True" and "Y" match the sets below.
  const QString t = Narrow(c.text).toLower();
  static const QSet<QString> yes = {"1", U("是"), U("√"), U("✓"), "y", "yes", "true", U("停售"), U("停用")};
  static const QSet<QString> no = {"0", U("否"), U("×"), U("✗"), "n", "no", "false", U("在售"), U("正常")};
  if (yes.contains(t)) *out = true;
  else if (no.contains(t)) *out = false;
  else {
    *why = U("“%1”不是“是”或“否”").arg(c.text.trimmed());
    return false;
  }
  return true;
}

bool LunarDayExists(int year, int month, int day) {
  // Out-of-range months and days are answered before the lock is taken.
  if (month < 1 || month > 12 || day < 1 || day > 30) return false;
  // Outside the table's years, every in-range day passes unchecked.
  if (year < lunar::kFirstYear || year >= lunar::kLastYear) return true;
  // Month*100 + day of every day of the lunar year (it begins on the day
  // whose lunar date is the first of the first month), by year.
  static std::mutex lock;
  static QHash<int, QSet<int>> years;
  // One lock covers both the lookup and the fill below, so concurrent callers build each year
  // once.
  std::lock_guard<std::mutex> guard(lock);
  auto it = years.find(year);
  if (it == years.end()) {
    QSet<int> days;
    QDate d(year, 1, 1);
    while (d.year() == year && lunar::LunarDate(d.year(), d.month(), d.day()) != 101) d = d.addDays(1);
    for (bool first = true;; first = false) {
      const int code = lunar::LunarDate(d.year(), d.month(), d.day());
      // Collection stops at the next new year or when LunarDate gives 0; std::abs folds any
      // negative code onto its month*100+day key.
      if (code == 0 || (!first && code == 101)) break;
      days.insert(std::abs(code));
      d = d.addDays(1);
    }
    it = years.insert(year, days);
  }
  // Example: the 30th of the 12th month is key 1230, present only in years whose 12th month has 30
  // days.
  return it->contains(month * 100 + day);
}

}  // namespace dataimport
