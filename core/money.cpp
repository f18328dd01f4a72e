#include "money.h"

#include <QLocale>
#include <cmath>
#include <cstdlib>

namespace {
int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Divides with rounding half away from zero.
int64_t DivRound(int64_t a, int64_t b) {
  const int64_t q = a / b, r = a % b;
  if (2 * std::llabs(r) >= b) return q + (a < 0 ? -1 : 1);
  return q;
}
}  // namespace

namespace {
// The end of the range on the side of `negative`, said loudly: an amount that
// large is a fault somewhere, never a shop's figure.
Money Saturated(bool negative, const QString& what) {
  qWarning("money value out of range, held at the limit: %s", qPrintable(what));
  return negative ? -Money::Max() : Money::Max();
}
constexpr double kLimit = 1e14;  // first value beyond kMaxUnits / kScale
}  // namespace

QString Money::RangeText() { return QString::fromUtf8("金额超出范围（最多14位整数）！"); }

bool Money::TryFromDouble(double v, Money* out) {
  if (!std::isfinite(v) || std::fabs(v) >= kLimit) return false;
  *out = FromDouble(v);
  return true;
}

Money Money::FromDouble(double v) {
  if (std::isnan(v)) return Money();
  if (std::fabs(v) >= kLimit) return Saturated(v < 0, QString::number(v, 'g', 17));
  Money m;
  // The shortest text that reads back as v: 1.005 is "1.005", not 1.00499...
  if (Parse(QString::number(v, 'g', QLocale::FloatingPointShortest), &m)) return m;
  return FromUnits(std::llround(v * kScale));
}

bool Money::Parse(const QString& text, Money* out) {
  QString s = text.trimmed();
  if (s.isEmpty()) return false;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    s = s.mid(1);
  }
  int exp10 = 0;
  const int e = s.indexOf('e', 0, Qt::CaseInsensitive);
  if (e >= 0) {
    bool ok = false;
    exp10 = s.mid(e + 1).toInt(&ok);
    if (!ok || exp10 > 15 || exp10 < -30) return false;
    s = s.left(e);
  }
  const int dot = s.indexOf('.');
  QString whole = dot >= 0 ? s.left(dot) : s;
  QString frac = dot >= 0 ? s.mid(dot + 1) : QString();
  if (whole.isEmpty() && frac.isEmpty()) return false;
  for (QChar c : whole + frac)
    if (c < '0' || c > '9') return false;
  // Shift the decimal point by the exponent.
  QString digits = whole + frac;
  int point = whole.size() + exp10;  // digits before the point
  if (point < 0) {
    digits = QString(-point, '0') + digits;
    point = 0;
  }
  if (point > digits.size()) digits += QString(point - digits.size(), '0');
  whole = digits.left(point);
  frac = digits.mid(point);
  while (whole.size() > 1 && whole[0] == '0') whole.remove(0, 1);
  if (whole.size() > 14) return false;  // beyond any shop's amounts
  int64_t units = whole.isEmpty() ? 0 : whole.toLongLong() * kScale;
  const QString f4 = (frac + "0000").left(4);
  units += f4.toLongLong();
  if (frac.size() > 4 && frac[4] >= '5') units += 1;  // half away from zero on the magnitude
  if (units > kMaxUnits) return false;
  *out = FromUnits(neg ? -units : units);
  return true;
}

Money Money::FromVariant(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return Money();
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
      return FromInt(v.toLongLong());
    case QMetaType::LongLong: {
      const qlonglong n = v.toLongLong();
      if (n >= 100'000'000'000'000LL || n <= -100'000'000'000'000LL) return Saturated(n < 0, QString::number(n));
      return FromInt(n);
    }
    case QMetaType::ULongLong: {
      const qulonglong n = v.toULongLong();
      if (n >= 100'000'000'000'000ULL) return Saturated(false, QString::number(n));
      return FromInt(static_cast<int64_t>(n));
    }
    case QMetaType::Double:
    case QMetaType::Float:
      return FromDouble(v.toDouble());
    default: {
      Money m;
      if (Parse(v.toString(), &m)) return m;
      // Numeric text beyond the range ("1e20"): held at the end, never 0.
      bool ok = false;
      const double d = v.toString().trimmed().toDouble(&ok);
      if (ok && std::isfinite(d) && std::fabs(d) >= kLimit) return Saturated(d < 0, v.toString());
      return Money();
    }
  }
}

Money Money::Round(int decimals) const {
  if (decimals < 0 || decimals >= 4) return *this;
  const int64_t p = Pow10(4 - decimals);
  return FromUnits(DivRound(units_, p) * p);
}

QString Money::ToString(int decimals) const {
  if (decimals < 0) decimals = 0;
  if (decimals > 4) decimals = 4;
  const Money r = Round(decimals);
  const int64_t a = std::llabs(r.units_);
  QString s = QString::number(a / kScale);
  if (decimals > 0) {
    const int64_t frac = (a % kScale) / Pow10(4 - decimals);
    s += '.' + QString::number(frac).rightJustified(decimals, '0');
  }
  if (r.units_ < 0) s.prepend('-');
  return s;
}

Money Money::MulFactor(double f) const {
  // Scale the factor to 6 decimals to keep it exact for ordinary factors (0.85).
  const int64_t f6 = std::llround(f * 1000000.0);
  const __int128 p = static_cast<__int128>(units_) * f6;
  const __int128 q = p / 1000000, r = p % 1000000;
  int64_t res = static_cast<int64_t>(q);
  if (2 * (r < 0 ? -r : r) >= 1000000) res += (p < 0 ? -1 : 1);
  return FromUnits(res);
}
