// The line pricing every document window shares: terms of a counter-party,
// promotions, the discounted price and the amount, the stock check.
#include "define_fun.h"
#include "line_pricing.h"
#include "post_test_util.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {
// M turns a plain double into Money so the case tables can hold literals while every comparison is
// still made between Money values.
Money M(double v) { return Money::FromDouble(v); }

// Runs on the demo database. The helpers read one client joined to its level, read one variant
// joined to its style, and insert promotion rows for style A001.
class LinePricingTest : public TaviDemoTest {
 protected:
  // The join to LevelInfo adds LevelName and lrebate beside the client's own columns, which is
  // what ClientTerms reads. A client whose LevelID has no LevelInfo row yields no row.
  PResultSet Client(const QString& id) {
    return RunSql("select T1.*,LevelName,lrebate from ClientInfo T1,LevelInfo T2 where T1.LevelID=T2.LevelID and ClientID=:c",
                  {id});
  }
  // Joining on StyleID gives one row that carries both the style's prices (SalePrice1.., InPrice,
  // CostPrice) and the variant's CurStorageCount, so PriceLine can work from a single record.
  PResultSet Goods(const QString& gid) {
    return RunSql("select TB1.*,GoodsID,ColorName,SizeName,CurStorageCount from GoodsInfo TB1,GoodsDetailInfo TB3 "
                  "where TB1.StyleID=TB3.StyleID and GoodsID=:g",
                  {gid});
  }
  // Every row is written for style A001 with operator '000'. The dates go through DateText, so the
  // stored text matches what PromotionRebate compares against.
  void Promotion(const QString& id, double rebate, const QDate& from, const QDate& to) {
    DM().Exec("insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate,operid) values(:i,'A001',:b,:e,:r,'000')",
              {id, DateText(from), DateText(to), rebate});
  }
};

// Text that names no usable level falls back to 1: "售价5" is above the highest level accepted here,
// and the empty string and "x" carry no level. Padding is trimmed, so " 售价3 " still gives 3.
// SalePriceField maps an out-of-range 9 back to SalePrice1 in the same way.
TEST(LinePricing, PriceLevelOfTheUsedPriceText) {
  const struct {
    const char* text;
    int level;
  } cases[] = {{"售价1", 1}, {"售价2", 2}, {"售价4", 4}, {"售价5", 1}, {"", 1}, {" 售价3 ", 3}, {"x", 1}};
  for (const auto& c : cases) EXPECT_EQ(pricing::PriceLevel(QString::fromUtf8(c.text)), c.level) << c.text;
  EXPECT_EQ(pricing::SalePriceField(3), "SalePrice3");
  EXPECT_EQ(pricing::SalePriceField(9), "SalePrice1");
}

// The lower of the client's own factor and the level's factor wins. A null level value leaves the
// own factor, so 0.9 stays 0.9.
TEST(LinePricing, DefaultFactorIsTheSmallerOfOwnAndLevel) {
  EXPECT_DOUBLE_EQ(pricing::DefaultRebate(0.9, 0.85), 0.85);
  EXPECT_DOUBLE_EQ(pricing::DefaultRebate(0.9, 0.95), 0.9);
  EXPECT_DOUBLE_EQ(pricing::DefaultRebate(0.8, 0.8), 0.8);
  EXPECT_DOUBLE_EQ(pricing::DefaultRebate(0.9, QVariant()), 0.9);
}

TEST(LinePricing, DiscountedPriceIsRoundedAndTheAmountIsExact) {
  const struct {
    double price, rebate;
    int count, decimals;
    double rprice, total;
  } cases[] = {
      {99.90, 0.88, 1, 2, 87.91, 87.91},   // 87.912
      {99.90, 0.88, 3, 2, 87.91, 263.73},  // the amount from the rounded price, not 263.736
      {10.005, 1, 2, 2, 10.005, 20.01},    // factor 1 keeps the price as it is
      {19.99, 0.5, -2, 2, 10.00, -20.00},  // 9.995 half away from zero; a return line
      {19.99, 0.5, 1, 1, 10.0, 10.0},
      {33.33, 0.7, 1, 0, 23, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.price) + " x " + std::to_string(c.rebate) + " x " + std::to_string(c.count));
    const pricing::TLinePrice p = pricing::PriceWith(M(c.price), c.rebate, c.count, c.decimals);
    EXPECT_EQ(p.RPrice, M(c.rprice));
    EXPECT_EQ(p.Total, M(c.total));
    EXPECT_EQ(p.Count, c.count);
  }
  // A typed discounted price (the amendment dialog) is taken as it is.
  EXPECT_EQ(pricing::PriceWithRPrice(M(100), 0.9, M(85), 4).Total, M(340));
}

TEST_F(LinePricingTest, ClientTermsPickTheLevelPriceAndFactor) {
  SysSet().FbGoodsAction = false;
  DM().Exec("update ClientInfo set CRebate=0.92 where ClientID='1003'");  // level MV03: 0.9, price level 2
  const PResultSet c = Client("1003");
  ASSERT_TRUE(c);
  const pricing::TPriceTerms t = pricing::ClientTerms(*c);
  EXPECT_EQ(t.Level, 2);
  EXPECT_DOUBLE_EQ(t.Rebate, 0.9);
  const QString gid = Str("select GoodsID from GoodsDetailInfo where StyleID='A001' limit 1");
  const PResultSet g = Goods(gid);
  const pricing::TLinePrice p = pricing::PriceLine(t, *g, 2);
  EXPECT_EQ(p.Price, g->Cur("SalePrice2"));
  // The expected value is built the same way PriceWith builds it: the factor is applied first,
  // then the result is rounded to 2 decimals.
  EXPECT_EQ(p.RPrice, RoundDecimals(2, g->Cur("SalePrice2").MulFactor(0.9)));
  EXPECT_EQ(p.Total, p.RPrice * 2);
  // Purchases start from the last purchase price, stock changes from the cost.
  DM().Exec("update GoodsInfo set InPrice=41.5,CostPrice=38.123456 where StyleID='A001'");
  const PResultSet g2 = Goods(gid);
  // Purchase terms start from InPrice with no discount: 41.5 × 3 = 124.5.
  EXPECT_EQ(pricing::PriceLine(pricing::PurchaseTerms(), *g2, 3).Total, M(124.5));
  // Cost terms keep 4 decimals, so 38.123456 rounds to 38.1235.
  EXPECT_EQ(pricing::PriceLine(pricing::CostTerms(), *g2, 1).Price, M(38.1235));
}

// Among the rows running on a day, the lowest factor wins. Today rows 1 (0.8) and 2 (0.7) run, so
// the result is 0.7. In two days rows 1 (0.8) and 4 (0.4) run, so it is 0.4. A style with no row
// gives an empty result.
TEST_F(LinePricingTest, OverlappingPromotionsGiveTheLowestFactor) {
  const QDate today = QDate::currentDate();
  EXPECT_FALSE(pricing::PromotionRebate("A001", today));
  Promotion("1", 0.8, today.addDays(-3), today.addDays(3));
  Promotion("2", 0.7, today, today);                            // runs today only
  Promotion("3", 0.5, today.addDays(-9), today.addDays(-1));    // over
  Promotion("4", 0.4, today.addDays(1), today.addDays(5));      // not begun
  ASSERT_TRUE(pricing::PromotionRebate("A001", today));
  EXPECT_DOUBLE_EQ(*pricing::PromotionRebate("A001", today), 0.7);
  EXPECT_DOUBLE_EQ(*pricing::PromotionRebate("A001", today.addDays(2)), 0.4);
  EXPECT_FALSE(pricing::PromotionRebate("A002", today));
  // A promotion replaces the client's factor only while the setting is on.
  pricing::TPriceTerms t;
  t.Rebate = 0.95;
  EXPECT_DOUBLE_EQ(pricing::LineRebate(t, "A001", today), 0.95);
  t.Promotions = true;
  EXPECT_DOUBLE_EQ(pricing::LineRebate(t, "A001", today), 0.7);
  EXPECT_DOUBLE_EQ(pricing::LineRebate(t, "A002", today), 0.95);
}

TEST_F(LinePricingTest, APromotionFactorOutsideZeroToOneNeverPricesALine) {
  // Older data may hold a factor of 0 (free goods) or above 1; such a row is
  // no promotion, and a valid one beside it still applies.
  const QDate today = QDate::currentDate();
  // Factors of 0 and 1.5 are skipped, so with only these rows there is no promotion. Row 3 ends
  // today and is still counted, which shows the end date is inclusive.
  Promotion("1", 0, today, today);
  Promotion("2", 1.5, today, today);
  EXPECT_FALSE(pricing::PromotionRebate("A001", today));
  pricing::TPriceTerms t;
  t.Rebate = 0.95;
  t.Promotions = true;
  EXPECT_DOUBLE_EQ(pricing::LineRebate(t, "A001", today), 0.95);
  Promotion("3", 0.9, today.addDays(-1), today);  // ends today: still runs
  EXPECT_DOUBLE_EQ(pricing::LineRebate(t, "A001", today), 0.9);
}

// FindStockShort adds up the needs of lines per GoodsID, matching case-insensitively (a.toLower()
// counts with a). It reports the first variant whose sum exceeds its CurStorageCount. An unknown
// variant holds 0, and a zero need is never short. The -5 return line leaves a within its stock of
// 2.
TEST_F(LinePricingTest, StockCheckSumsTheLinesOfOneVariant) {
  const QString a = Str("select GoodsID from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
  const QString b = Str("select GoodsID from GoodsDetailInfo where StyleID='A002' order by GoodsID limit 1");
  DM().Exec("update GoodsDetailInfo set CurStorageCount=2 where GoodsID in (:a,:b)", {a, b});
  using Lines = QVector<pricing::TStockNeed>;
  const struct {
    const char* what;
    Lines lines;
    QString shortOf;
  } cases[] = {
      {"two of two", {{a, "A", 1}, {a, "A", 1}}, ""},
      {"three of two on three lines", {{a, "A", 1}, {b, "B", 1}, {a.toLower(), "A", 1}, {a, "A", 1}}, a},
      {"a return does not count", {{a, "A", 2}, {a, "A", -5}, {b, "B", 2}}, ""},
      {"second variant short", {{a, "A", 2}, {b, "B", 3}}, b},
      {"unknown variant holds nothing", {{"NOSUCH", "X", 1}}, "NOSUCH"},
      {"zero needs nothing", {{"NOSUCH", "X", 0}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = pricing::FindStockShort(c.lines);
    if (c.shortOf.isEmpty()) {
      EXPECT_FALSE(s);
    } else {
      ASSERT_TRUE(s);
      // The case-insensitive comparison is used because the reported id may come back in either
      // spelling of the code.
      EXPECT_EQ(s->GoodsID.compare(c.shortOf, Qt::CaseInsensitive), 0);
    }
  }
  // Need 3 is 2 + 1 on the same variant, against a stock of 2. GoodsName is taken from the lines.
  const auto s = pricing::FindStockShort({{a, "A", 2}, {a, "A", 1}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Stock, 2);
  EXPECT_EQ(s->Need, 3);
  EXPECT_EQ(s->GoodsName, "A");
}

}  // namespace
