#include <gtest/gtest.h>

#include "money.h"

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
  ASSERT_TRUE(Money::Parse("12.34567", &m));
  EXPECT_EQ(m.Units(), 123457);
  ASSERT_TRUE(Money::Parse("-0.00005", &m));
  EXPECT_EQ(m.Units(), -1);
  ASSERT_TRUE(Money::Parse("1e3", &m));
  EXPECT_EQ(m, Money::FromInt(1000));
  for (const char* bad : {"", "abc", "1.2.3", "1,5", "--1", "1e99"}) EXPECT_FALSE(Money::Parse(bad, &m)) << bad;
}

TEST(Money, ArithmeticIsExact) {
  Money sum;
  for (int i = 0; i < 1000; ++i) sum += Money::FromDouble(0.1);
  EXPECT_EQ(sum, Money::FromInt(100));
  EXPECT_EQ(Money::FromDouble(99.9).MulFactor(0.85).ToString(4), "84.9150");
  EXPECT_EQ((Money::FromDouble(19.99) * 3).ToString(2), "59.97");
}
