/*
 * Formats numbers as text by a display pattern such as "￥#,##0.00". Parse splits the pattern into
 * literal prefix and suffix and a number spec. The public functions reduce the value to an integer
 * digit string and a decimal digit string, rounding on decimal digits rather than in binary.
 * Assemble then trims, pads and groups those digits and adds the sign and the literal text. A
 * format with no digit placeholder yields only its literal text, whatever the value.
 */
#include "display_format.h"

#include <QLocale>
#include <cmath>

namespace fmt {

namespace {

// minInt counts the '0's before the point; maxDec counts every decimal placeholder; minDec reaches
// up to the last decimal '0'. For example, "#,##0.0#" gives thousands, minInt 1, minDec 1 and
// maxDec 2.
struct Pattern {
  QString prefix, suffix;
  int minInt = 1;
  int minDec = 0;
  int maxDec = 0;
  bool thousands = false;
  bool valid = false;  // holds a number
};

// Literal text with its quotes taken out.
QString Unquote(const QString& s) {
  QString out;
  QChar quote;
  for (QChar c : s) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      else out += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      out += c;
    }
  }
  return out;
}

// The number starts at the first unquoted '0' or '#', or at a '.' directly followed by one of
// them, and runs over "0#.,". For "合计：0条记录" the prefix is "合计：", the number is "0" and the suffix
// is "条记录".
Pattern Parse(const QString& f) {
  Pattern p;
  QChar quote;
  int start = -1;
  for (int i = 0; i < f.size(); ++i) {
    const QChar c = f[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c == '0' || c == '#' || (c == '.' && i + 1 < f.size() && (f[i + 1] == '0' || f[i + 1] == '#'))) {
      start = i;
      break;
    }
  }
  if (start < 0) {
    p.prefix = Unquote(f);
    return p;
  }
  int end = start;
  while (end < f.size() && QStringLiteral("0#.,").contains(f[end])) ++end;
  // A trailing point or comma belongs to the text ("共：0.": rare, but keep it).
  while (end > start + 1 && (f[end - 1] == '.' || f[end - 1] == ',')) --end;
  const QString num = f.mid(start, end - start);
  p.prefix = Unquote(f.left(start));
  p.suffix = Unquote(f.mid(end));
  p.valid = true;
  const int dot = num.indexOf('.');
  const QString ip = dot >= 0 ? num.left(dot) : num;
  const QString dp = dot >= 0 ? num.mid(dot + 1) : QString();
  p.thousands = ip.contains(',');
  p.minInt = ip.count('0');
  for (QChar c : dp) {
    // A '0' makes every decimal before it required too, so ".#0" gives minDec 2.
    if (c == '0') p.minDec = ++p.maxDec;
    else if (c == '#') ++p.maxDec;
  }
  return p;
}

// Adds one to the last digit of a digit string (carry to the left).
QString Increment(QString digits) {
  int i = digits.size() - 1;
  for (; i >= 0; --i) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      digits[i] = QChar(digits[i].unicode() + 1);
      break;
    }
  }
  if (i < 0) digits.prepend('1');
  return digits;
}

// Digits of |v| rounded to `dec` decimals: integer part and decimal part.
void RoundParts(double v, int dec, QString* ip, QString* dp) {
  // The shortest round-trip text reads 1.005 as "1.005", so the string digits round it up.
  // Rounding on the magnitude makes it half away from zero. For 9.995 with dec 2, the digit '5' at
  // d[2] rounds up, and Increment("999") gives i "10" and d "00".
  QString s = QString::number(std::fabs(v), 'f', QLocale::FloatingPointShortest);
  const int dot = s.indexOf('.');
  QString i = dot >= 0 ? s.left(dot) : s;
  QString d = dot >= 0 ? s.mid(dot + 1) : QString();
  if (d.size() > dec) {
    const bool up = d[dec] >= '5';
    d = d.left(dec);
    if (up) {
      QString all = Increment(i + d);
      i = all.left(all.size() - dec);
      d = all.right(dec);
    }
  }
  while (d.size() < dec) d += '0';
  *ip = i.isEmpty() ? QStringLiteral("0") : i;
  *dp = d;
}

// zero is decided before the trimming, so -0.001 shown with two decimals reads "0.00" with no
// minus. With minInt 0 ("#.00"), 0.5 becomes ".50". Grouping inserts a comma every three digits
// from the right, so "1234567" becomes "1,234,567". The sign goes before the prefix, as in
// "-￥1.00".
QString Assemble(const Pattern& p, bool negative, QString ip, QString dp) {
  bool zero = true;  // no minus sign on a number that shows as 0
  for (QChar c : ip + dp)
    if (c != '0') zero = false;
  // Optional decimals (#) drop their trailing zeros.
  while (dp.size() > p.minDec && dp.endsWith('0')) dp.chop(1);
  while (ip.size() > 1 && ip[0] == '0') ip.remove(0, 1);
  if (ip == "0" && p.minInt == 0) ip.clear();
  while (ip.size() < p.minInt) ip.prepend('0');
  if (p.thousands && ip.size() > 3) {
    for (int k = ip.size() - 3; k > 0; k -= 3) ip.insert(k, ',');
  }
  QString out = ip;
  if (!dp.isEmpty()) out += '.' + dp;
  return (negative && !zero ? QStringLiteral("-") : QString()) + p.prefix + out + p.suffix;
}

}  // namespace

// minDec equals maxDec here, so trailing zeros are kept: Rounded(3, 2) gives "3.00".
QString Rounded(double v, int decimals) {
  if (!std::isfinite(v)) return QString();
  if (decimals < 0) decimals = 0;
  QString ip, dp;
  RoundParts(v, decimals, &ip, &dp);
  Pattern p;
  p.valid = true;
  p.minDec = p.maxDec = decimals;
  return Assemble(p, v < 0, ip, dp);
}

QString FormatFloat(const QString& format, double v) {
  if (!std::isfinite(v)) return QString();
  if (format.isEmpty()) return QString::number(v, 'g', QLocale::FloatingPointShortest);
  const Pattern p = Parse(format);
  // A format without a number returns its whole unquoted text.
  if (!p.valid) return p.prefix;
  QString ip, dp;
  RoundParts(v, p.maxDec, &ip, &dp);
  return Assemble(p, v < 0, ip, dp);
}

QString FormatFloat(const QString& format, qlonglong v) {
  if (format.isEmpty()) return QString::number(v);
  const Pattern p = Parse(format);
  if (!p.valid) return p.prefix;
  // The magnitude is taken in unsigned arithmetic, which also covers the most negative qlonglong.
  // The decimals are maxDec zeros, which Assemble trims down to minDec.
  QString ip = QString::number(v < 0 ? -static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
  return Assemble(p, v < 0, ip, QString(p.maxDec, '0'));
}

// Works from the exact integer units, never from a double. The fraction is padded to four digits
// and rounded half away from zero on those digits. Extra decimals beyond four are zero-filled. An
// empty format shows up to four decimals and drops their trailing zeros.
QString FormatMoney(const QString& format, Money m) {
  const Pattern p = format.isEmpty() ? Pattern{} : Parse(format);
  if (!format.isEmpty() && !p.valid) return p.prefix;
  const int dec = format.isEmpty() ? 4 : p.maxDec;
  const int64_t u = m.Units() < 0 ? -m.Units() : m.Units();
  const QString ip = QString::number(u / Money::kScale);
  QString dp = QString::number(u % Money::kScale).rightJustified(4, '0');
  QString i = ip;
  if (dec < 4) {
    const bool up = dp[dec] >= '5';
    dp = dp.left(dec);
    if (up) {
      const QString all = Increment(i + dp);
      i = all.left(all.size() - dec);
      dp = all.right(dec);
    }
  } else {
    dp += QString(dec - 4, '0');
  }
  if (format.isEmpty()) {
    Pattern plain;
    plain.valid = true;
    plain.maxDec = 4;
    plain.minDec = 0;
    return Assemble(plain, m.Units() < 0, i, dp);
  }
  return Assemble(p, m.Units() < 0, i, dp);
}

// Integer kinds take the qlonglong overload, so large integers keep their exact digits. A bool
// shows "√" or nothing, whatever the format. Any other value is its text, formatted only when the
// format holds a number and the text parses as a double.
QString FormatValue(const QString& format, const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Long:
      return FormatFloat(format, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return FormatFloat(format, v.toDouble());
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("√") : QString();
    default:
      break;
  }
  const QString s = v.toString();
  if (format.isEmpty() || Decimals(format) < 0) return s;
  // Numeric text (as some engines hand money back) follows the format too.
  bool ok = false;
  const double d = s.toDouble(&ok);
  return ok ? FormatFloat(format, d) : s;
}

// For example, "￥0.00" gives 2 and "合计" gives -1.
int Decimals(const QString& format) {
  const Pattern p = Parse(format);
  return p.valid ? p.maxDec : -1;
}

QString Prefix(const QString& format) { return Parse(format).prefix; }
QString Suffix(const QString& format) { return Parse(format).suffix; }
bool Thousands(const QString& format) { return Parse(format).thousands; }

}  // namespace fmt
