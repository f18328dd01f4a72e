#pragma once
#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>

// An exact amount of money with 4 decimals (a count of 1/10000 units), like the
// currency type of the old engine. Every amount in the program uses it.
class Money {
 public:
  static constexpr int64_t kScale = 10000;
  // The range of amounts: below 10^14 in size (14 whole digits, 4 decimals).
  static constexpr int64_t kMaxUnits = 999'999'999'999'999'999;
  static constexpr Money Max() { return FromUnits(kMaxUnits); }

  constexpr Money() = default;
  static constexpr Money FromUnits(int64_t units) {
    Money m;
    m.units_ = units;
    return m;
  }
  static constexpr Money FromInt(int64_t whole) { return FromUnits(whole * kScale); }
  // Nearest amount to a double, halves away from zero at the 5th decimal. The
  // shortest decimal text of the double is used, so 1.005 stays 1.005. A
  // value beyond the range keeps its sign and is held at the range's end
  // (with a warning in the program's log); NaN gives 0. Never wraps.
  static Money FromDouble(double v);
  // The same for a value the user typed: false (and *out untouched) when it
  // is not a finite number inside the range; RangeText() is the message.
  static bool TryFromDouble(double v, Money* out);
  static QString RangeText();
  // Parses "12", "-3.5", "0.0001"; false on anything else (more than 4
  // decimals are rounded half away from zero).
  static bool Parse(const QString& text, Money* out);
  // Reads a database value (number or numeric text); NULL and garbage give 0;
  // a number beyond the range is held at the range's end with its sign, as
  // in FromDouble.
  static Money FromVariant(const QVariant& v);

  constexpr int64_t Units() const { return units_; }
  double ToDouble() const { return static_cast<double>(units_) / kScale; }
  QVariant ToVariant() const { return QVariant(ToDouble()); }
  // Text with exactly `decimals` decimals (0..4), rounding half away from zero.
  QString ToString(int decimals = 2) const;
  // Rounded to `decimals` (0..4) half away from zero; a negative count leaves it.
  Money Round(int decimals) const;
  bool IsZero() const { return units_ == 0; }

  constexpr auto operator<=>(const Money&) const = default;
  Money operator+(Money o) const { return FromUnits(units_ + o.units_); }
  Money operator-(Money o) const { return FromUnits(units_ - o.units_); }
  Money operator-() const { return FromUnits(-units_); }
  Money& operator+=(Money o) { units_ += o.units_; return *this; }
  Money& operator-=(Money o) { units_ -= o.units_; return *this; }
  // Amount times a quantity: exact.
  Money operator*(int64_t n) const { return FromUnits(units_ * n); }
  // Amount times a factor (discount, points rate): rounded to 4 decimals.
  Money MulFactor(double f) const;

 private:
  int64_t units_ = 0;
};
