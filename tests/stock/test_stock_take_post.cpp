// The stock-take posting without widgets: differences, refusals, and what a
// sale between counting and saving does.
#include "post_test_util.h"
#include "print_qstring.h"
#include "stock_goods_util.h"
#include "stock_take_post.h"
#include "tavi_fixture.h"

using namespace stock;
using stocktest::AddVariant;
using stocktest::StockOf;

// Each test starts from the same two variants. The third argument is the stock the tests expect
// before posting: 10 for T1BM and 5 for T2BM. T1BM is priced 42.5 and T2BM at 0, so a difference
// on T2BM is worth nothing.
class StockTakePostTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    AddVariant("T1", "T1BM", 10, 42.5);
    AddVariant("T2", "T2BM", 5, 0);
  }
  // Counts document headers; the refusal cases use it to show that no header was left behind.
  qlonglong Docs() { return Num("select count(*) from transinfo"); }
};

TEST_F(StockTakePostTest, PostsTheDifferenceAndMovesStock) {
  // A line gives the code, the price, the stock when loaded and the counted number. Counted 8
  // against 10 gives a difference of -2, and -2 × 42.5 = -85 is the value checked on both header
  // and line.
  const TStockTakeResult r = PostStockTake({{"T1BM", 42.5, 10, 8}}, "000");
  EXPECT_TRUE(r.TransCode.startsWith("PD")) << r.TransCode.toStdString();
  EXPECT_EQ(r.Lines, 1);
  EXPECT_EQ(StockOf("T1BM"), 8);
  PResultSet h = RunSql("select * from transinfo where Transcode=:t", {r.TransCode});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Str("TransType"), U("库存盘点"));
  EXPECT_EQ(h->Str("CSID"), "");
  EXPECT_EQ(h->Cur("TransMoney"), Money::FromInt(-85));
  // A loss is flagged -1; the gain test below gets 1.
  EXPECT_EQ(h->Int("InOutFlag"), -1);
  EXPECT_EQ(h->Str("OperID"), "000");
  // Nineteen characters is a date with a time to the second, not a date alone.
  EXPECT_EQ(h->Str("TransDate").size(), 19);
  PResultSet d = RunSql("select * from transdetail where TransCode=:t", {r.TransCode});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->RecordCount(), 1);
  EXPECT_EQ(d->Int("num"), -2);
  EXPECT_EQ(d->Cur("nmoney"), Money::FromInt(-85));
  EXPECT_EQ(d->Cur("GoodsPrice"), Money::FromDouble(42.5));
  EXPECT_EQ(d->Cur("reprice"), Money::FromDouble(42.5));
  EXPECT_EQ(d->Cur("GoodsCost"), Money());
  EXPECT_TRUE(d->IsNull("Remark"));
}

TEST_F(StockTakePostTest, AGainIsFlaggedInAndCostZeroIsWorthNothing) {
  const TStockTakeResult r = PostStockTake({{"T2BM", 0, 5, 7}}, "000");
  EXPECT_EQ(StockOf("T2BM"), 7);
  EXPECT_EQ(Num("select InOutFlag from transinfo where Transcode=:t", {r.TransCode}), 1);
  // There is no where clause because this test writes only one document.
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select TransMoney from transinfo")), Money());
  EXPECT_EQ(Num("select num from transdetail"), 2);
}

// All cases share one fixture, so a case that leaked rows or stock would also fail the checks of
// every later case.
TEST_F(StockTakePostTest, RefusalsWriteNothing) {
  const struct {
    QVector<TStockTakeLine> lines;
    const char* message;
  } cases[] = {
      {{}, "没有要保存的数据！"},
      {{{"T1BM", 42.5, 10, 10}}, "没有要保存的数据！"},
      {{{"T1BM", 42.5, 10, 7.5}}, "盘点数量必须是整数！"},
      {{{"T1BM", 42.5, 10, -1}}, "盘点数量不能小于零！"},
      // The second line fails after the first was written: all rolled back.
      {{{"T1BM", 42.5, 10, 8}, {"NOPE", 1, 0, 3}}, "商品编码【NOPE】不存在！"},
  };
  for (const auto& c : cases) {
    // The first two cases get the same message: an empty list and a count equal to the stock both
    // leave nothing to post.
    EXPECT_EQ(Refusal([&] { PostStockTake(c.lines, "000"); }), U(c.message));
    EXPECT_EQ(Docs(), 0);
    EXPECT_EQ(Num("select count(*) from transdetail"), 0);
    EXPECT_EQ(StockOf("T1BM"), 10);
  }
}

TEST_F(StockTakePostTest, AVariantCountedTwiceIsOneLineByItsLastCount) {
  // The code is matched without regard to case, so "t1bm" replaces the first T1BM line. Its count
  // of 9 gives 9 - 10 = -1, and the line keeps the place of the first entry.
  const TStockTakeResult r = PostStockTake({{"T1BM", 42.5, 10, 8}, {"T2BM", 0, 5, 6}, {"t1bm", 42.5, 10, 9}}, "000");
  EXPECT_EQ(r.Lines, 2);
  EXPECT_EQ(Num("select count(*) from transdetail where GoodsID='T1BM'"), 1);
  EXPECT_EQ(Num("select num from transdetail where GoodsID='T1BM'"), -1);
  EXPECT_EQ(StockOf("T1BM"), 9);
  // Lines keep the order of the list.
  EXPECT_EQ(Str("select GoodsID from transdetail order by rowid limit 1"), "T1BM");
}

TEST_F(StockTakePostTest, ASaleBetweenLoadingAndSavingStaysInTheStock) {
  // Loaded at 10, counted 8; meanwhile one piece is sold.
  DM().Exec("update GoodsDetailInfo set CurStorageCount=CurStorageCount-1 where GoodsID='T1BM'");
  // The sale has already lowered the stock to 9. The -2 difference is applied to that current
  // stock, giving 7; the stock is not set to the counted 8.
  PostStockTake({{"T1BM", 42.5, 10, 8}}, "000");
  EXPECT_EQ(StockOf("T1BM"), 7);
}

TEST_F(StockTakePostTest, ValueOfADifferenceIsExactToFourDecimals) {
  EXPECT_EQ(StockTakeValue(-2, 42.5), Money::FromInt(-85));
  // 3 × 33.333333 = 99.999999, which rounds to 100 at four decimals.
  EXPECT_EQ(StockTakeValue(3, 33.333333), Money::FromInt(100));
  EXPECT_EQ(StockTakeValue(0, 12.34), Money());
}
