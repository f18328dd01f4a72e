/*
 * Checks the fixed-point amount type: rounding half away from zero, parsing text, exact sums, and
 * how values beyond the range are clamped or refused, including amounts read back from a query
 * column. The cases show amounts held as whole units of four decimals, so 12.34567 parses to
 * 123457 units.
 */
#include <gtest/gtest.h>

#include <limits>

#include "money.h"
#include "tavi_fixture.h"

// FromDouble first lands on four-decimal units, so the double just below 1.005 still becomes 10050
// units and rounds to 1.01. 1.0049 stays 1.00, and the tiny negative left by 0.3-0.1-0.2 becomes
// zero units, printed without a sign.
TEST(Money, RoundsHalfAwayFromZero) {
  struct Case { double in; int dec; const char* out; };
  const Case cases[] = {
      {1.005, 2, "1.01"}, {0.25, 1, "0.3"}, {2.5, 0, "3"}, {-2.5, 0, "-3"},
      {-1.005, 2, "-1.01"}, {1.0049, 2, "1.00"}, {0.3 - 0.1 - 0.2, 4, "0.0000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Money::FromDouble(c.in).Round(c.dec).ToString(c.dec), QString(c.out)) << c.in;
}

TEST(Money, ParsesTextAndRejectsGarbage) {
  Money m;
  // A fifth decimal rounds to four, half away from zero: 12.34567 gives 123457 units, and -0.00005
  // gives -1, not zero.
  ASSERT_TRUE(Money::Parse("12.34567", &m));
  EXPECT_EQ(m.Units(), 123457);
  ASSERT_TRUE(Money::Parse("-0.00005", &m));
  EXPECT_EQ(m.Units(), -1);
  ASSERT_TRUE(Money::Parse("1e3", &m));
  EXPECT_EQ(m, Money::FromInt(1000));
  // Empty text, letters, a second point, a comma as decimal mark, a doubled sign and an exponent
  // far beyond the range all fail.
  for (const char* bad : {"", "abc", "1.2.3", "1,5", "--1", "1e99"}) EXPECT_FALSE(Money::Parse(bad, &m)) << bad;
}

TEST(Money, ArithmeticIsExact) {
  Money sum;
  // Summing 0.1 a thousand times in units lands exactly on 100, where a double sum would drift.
  for (int i = 0; i < 1000; ++i) sum += Money::FromDouble(0.1);
  EXPECT_EQ(sum, Money::FromInt(100));
  // 99.9 × 0.85 = 84.915, shown with all four decimals.
  EXPECT_EQ(Money::FromDouble(99.9).MulFactor(0.85).ToString(4), "84.9150");
  EXPECT_EQ((Money::FromDouble(19.99) * 3).ToString(2), "59.97");
}

// Beyond the range an amount never wraps into the other sign: reading holds
// it at the range's end, a typed value is refused.
TEST(Money, OutOfRangeKeepsItsSign) {
  struct Case {
    QVariant in;
    int sign;  // +1: Max(), -1: -Max()
  };
  // Each input, whether double, integer or text, clamps to Max() or -Max() by its sign. 1e14
  // already has fifteen integer digits, so it is out of range too.
  const Case cases[] = {
      {1e15, 1}, {-1e15, -1}, {1e300, 1}, {-1e300, -1}, {1e14, 1},
      {QVariant::fromValue<qlonglong>(1'000'000'000'000'000LL), 1},
      {QVariant::fromValue<qlonglong>(-1'000'000'000'000'000LL), -1},
      {QVariant::fromValue<qulonglong>(18'000'000'000'000'000'000ULL), 1},
      {QString("1e20"), 1}, {QString("-1e20"), -1}, {QString("123456789012345678"), 1},
      {std::numeric_limits<double>::infinity(), 1}, {-std::numeric_limits<double>::infinity(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.toString().toStdString());
    EXPECT_EQ(Money::FromVariant(c.in), c.sign > 0 ? Money::Max() : -Money::Max());
    if (c.in.typeId() == QMetaType::Double)
      EXPECT_EQ(Money::FromDouble(c.in.toDouble()), c.sign > 0 ? Money::Max() : -Money::Max());
  }
  // NaN has no sign to keep and reads as the zero amount.
  EXPECT_EQ(Money::FromDouble(std::numeric_limits<double>::quiet_NaN()), Money());
  // The largest amounts inside the range are kept as they are.
  EXPECT_EQ(Money::FromDouble(-99999999999999.0), Money::FromInt(-99999999999999));
  EXPECT_EQ(Money::FromVariant(QVariant::fromValue<qlonglong>(99999999999999LL)), Money::FromInt(99999999999999));
  Money m;
  // Max() is the largest 14-digit amount with four decimals. A fifth decimal that rounds past it
  // makes Parse refuse rather than clamp.
  EXPECT_TRUE(Money::Parse("99999999999999.9999", &m));
  EXPECT_EQ(m, Money::Max());
  EXPECT_FALSE(Money::Parse("99999999999999.99995", &m));
  // Typed: refused, the amount untouched, with the message to show.
  m = Money::FromInt(7);
  // TryFromDouble refuses out-of-range and NaN input and leaves the target at its old value 7,
  // checked after all three calls.
  EXPECT_FALSE(Money::TryFromDouble(1e15, &m));
  EXPECT_FALSE(Money::TryFromDouble(-1e14, &m));
  EXPECT_FALSE(Money::TryFromDouble(std::numeric_limits<double>::quiet_NaN(), &m));
  EXPECT_EQ(m, Money::FromInt(7));
  EXPECT_TRUE(Money::TryFromDouble(-12.5, &m));
  EXPECT_EQ(m, Money::FromDouble(-12.5));
  EXPECT_EQ(Money::RangeText(), QString::fromUtf8("金额超出范围（最多14位整数）！"));
}

// A column holding such a value reads as the end of the range, not a debt.
class MoneyColumn : public TaviTest {};
TEST_F(MoneyColumn, HugeStoredValuesReadWithTheirSign) {
  // Values come as SQLite yields them, as real, integer and text, and each is read through Cur as
  // an amount.
  PResultSet rs = RunSql("select 1e15 as a, -1e15 as b, 1000000000000000000 as c, '2e19' as d");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Cur("a"), Money::Max());
  EXPECT_EQ(rs->Cur("b"), -Money::Max());
  EXPECT_EQ(rs->Cur("c"), Money::Max());
  EXPECT_EQ(rs->Cur("d"), Money::Max());
}
