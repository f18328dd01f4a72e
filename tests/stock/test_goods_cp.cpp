// Batch repricing: the exact price rule, the category sub-tree, skipped
// styles without a cost, one transaction with its log entry, the window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "edits.h"
#include "goods_cp.h"
#include "shots.h"
#include "tavi_fixture.h"
#include "tree_fill.h"

namespace {
// Test strings hold Chinese text, so literals are read as UTF-8.
QString U(const char* s) { return QString::fromUtf8(s); }
// Parses a money literal; an unparsable one fails the current test, and a default Money is
// returned.
Money M(const char* s) {
  Money m;
  EXPECT_TRUE(Money::Parse(s, &m)) << s;
  return m;
}

class RepriceTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    // The categories are set up as follows: 001 and 002 are roots, 001001 sits under 001, and 0011
    // is a root whose code merely begins with 001. Each name is 类 followed by the code.
    for (const char* c : {"001", "001001", "002", "0011"})
      DM().Exec("insert into goodscategory(categoryid,category,parentid) values(:c,:n,:p)",
                {c, U("类") + c, QString(c).size() > 3 && QString(c) != "0011" ? "001" : "0"});
  }
  // Adds a style with the given cost and the same price in all four sale price columns, 99 unless
  // another price is given.
  void Style(const char* id, const char* cat, double cost, double price = 99) {
    DM().Exec("insert into GoodsInfo(StyleID,GoodsName,CategoryID,CostPrice,SalePrice1,SalePrice2,SalePrice3,SalePrice4) "
              "values(:s,:s2,:c,:cost,:p,:p,:p,:p)",
              {id, id, cat, cost, price, price, price, price});
  }
  // Reads SalePrice1 to SalePrice4 of a style, with n from 1 to 4.
  Money Price(const char* id, int n) {
    return Money::FromVariant(DM().Scalar(QString("select SalePrice%1 from GoodsInfo where StyleID=:s").arg(n), {id}));
  }
};

TEST_F(RepriceTest, OnlyTheResultIsRoundedHalfAwayFromZero) {
  struct Case {
    double cost;
    int percent;
    bool whole;
    const char* price;
  } cases[] = {
      {35.6, 33, false, "47.35"}, {35.6, 33, true, "47"},     {2.4, 50, false, "3.6"},  {2.4, 50, true, "4"},
      {0.67, 50, false, "1.01"},  {35.6, 50, true, "53"},     {35.6, 50, false, "53.4"}, {10, -50, true, "5"},
      {0.5, 0 + 1, true, "1"},    {123.456789, 10, false, "135.8"}, {3, -99, false, "0.03"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const QString id = QString("S%1").arg(i++);
    EXPECT_EQ(stock::RepricedPrice(c.cost, c.percent, c.whole), M(c.price)) << c.cost << " " << c.percent;
    // The engine's statement gives the same price.
    DM().Exec("delete from GoodsInfo");
    Style("X", "001", c.cost);
    stock::TRepriceArgs a;
    a.Percent[1] = c.percent;
    a.WholeYuan = c.whole;
    stock::RepriceGoods(a);
    EXPECT_EQ(Price("X", 2), M(c.price)) << c.cost << " " << c.percent;
  }
}

TEST_F(RepriceTest, CategorySubTreeZeroPercentAndZeroCost) {
  Style("A", "001", 35.6);
  Style("B", "001001", 10);
  Style("C", "002", 10);
  Style("D", "001", 0, 88);  // no cost: keeps its prices
  stock::TRepriceArgs a;
  // Percent[0] and Percent[3] reprice SalePrice1 and SalePrice4. A at +100% gives 35.6 × 2 = 71.2,
  // and B gives 10 × 1.33 = 13.3.
  a.CategoryID = "001";
  a.Percent[0] = 33;
  a.Percent[3] = 100;
  a.WholeYuan = false;
  const stock::TRepriceResult r = stock::RepriceGoods(a);
  // Styles counts A in 001 and B in its child 001001. C lies outside the sub-tree, and D is
  // counted in Skipped for its zero cost.
  EXPECT_EQ(r.Styles, 2);
  EXPECT_EQ(r.Skipped, 1);
  EXPECT_EQ(Price("A", 1), M("47.35"));
  EXPECT_EQ(Price("A", 4), M("71.2"));
  EXPECT_EQ(Price("A", 2), M("99"));  // 0 %: untouched
  EXPECT_EQ(Price("B", 1), M("13.3"));
  EXPECT_EQ(Price("C", 1), M("99"));  // another category
  EXPECT_EQ(Price("D", 1), M("88"));
  // One run leaves exactly one syslog entry of this event type, naming the counts and each changed
  // column with its percent.
  PResultSet log = RunSql("select * from syslog where eventtype=:t", {U("商品调价")});
  ASSERT_TRUE(log);
  EXPECT_EQ(log->RecordCount(), 1);
  EXPECT_TRUE(log->Str("eventcontent").contains(U("调整2款，成本价为0未调整1款"))) << log->Str("eventcontent").toStdString();
  EXPECT_TRUE(log->Str("eventcontent").contains(U("售价1 +33%"))) << log->Str("eventcontent").toStdString();
  // A category code with a wildcard of the engine is taken literally.
  a.CategoryID = "0_1";
  // Read as a LIKE pattern, 0_1 would match 001.
  EXPECT_EQ(stock::RepriceGoods(a).Styles, 0);
  // Every style.
  a.CategoryID.clear();
  // Without a category, A, B and C are repriced, while D is still skipped.
  EXPECT_EQ(stock::RepriceGoods(a).Styles, 3);
  EXPECT_EQ(Price("C", 1), M("13.3"));
}

TEST_F(RepriceTest, AFailureChangesNoPriceAndLogsNothing) {
  Style("A", "001", 10);
  // Writes to SalePrice4 are made to fail while SalePrice1 is also set to change. Afterwards
  // SalePrice1 is unchanged, no transaction is open and syslog is empty.
  fixture::FailWrites("GoodsInfo", "update of SalePrice4", "no fourth price");
  stock::TRepriceArgs a;
  a.Percent[0] = 50;
  a.Percent[3] = 50;
  QString error;
  try {
    stock::RepriceGoods(a);
  } catch (const EDbError& e) {
    error = e.Text();
  }
  EXPECT_TRUE(error.contains("no fourth price")) << error.toStdString();
  EXPECT_FALSE(DM().InTransaction());
  EXPECT_EQ(Price("A", 1), M("99"));
  EXPECT_EQ(Num("select count(*) from syslog"), 0);
}

// An empty text means the percents are accepted. -99 passes, -100 and 10001 are refused, and all
// zeros asks for at least one percent.
TEST_F(RepriceTest, Refusals) {
  struct Case {
    int p[4];
    const char* why;
  } cases[] = {{{0, 0, 0, 0}, "请至少填写一个售价调整！"},
               {{0, -100, 0, 0}, "调价比例必须大于-100%！"},
               {{10001, 0, 0, 0}, "调价比例不能大于10000%！"},
               {{0, 0, 0, -99}, ""}};
  for (const Case& c : cases) {
    stock::TRepriceArgs a;
    std::copy(std::begin(c.p), std::end(c.p), a.Percent);
    EXPECT_EQ(stock::RepriceRefusal(a), U(c.why));
  }
}

TEST_F(RepriceTest, WindowByKeysAsksAndStaysOpenOnYes) {
  Style("A", "001", 35.6);
  Style("B", "002", 0);
  TGoodsCPFrm f;
  f.show();
  QApplication::setActiveWindow(&f);
  // The category tree stays disabled until repricing by category is chosen.
  EXPECT_FALSE(f.fcTreeCombo1->isEnabled());
  // By category without one chosen.
  f.rbCategory->setChecked(true);
  EXPECT_TRUE(f.fcTreeCombo1->isEnabled());
  f.txtPercent[0]->setFocus();
  QTest::keyClicks(f.txtPercent[0], "33");
  // Return in a percent box moves focus to the next box.
  QTest::keyClick(f.txtPercent[0], Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), f.txtPercent[1]);
  // Without a category chosen, the run is refused with a single message and no price changes.
  f.BitBtn1->click();
  EXPECT_EQ(Texts(), QStringList{U("请选择商品类别！")});
  EXPECT_EQ(Price("A", 1), M("99"));
  fixture::SaveShot(f, "goods_cp");
  // Every style, unticked; the first question answered No changes nothing.
  f.rbAll->setChecked(true);
  f.CheckBox1->setChecked(false);
  ClearMessages();
  // Answer queues the replies to the window's questions in order. No to the first question stops
  // before any write.
  Answer({false});
  f.BitBtn1->click();
  EXPECT_EQ(Texts(), QStringList{U("确定调整商品售价吗？")});
  EXPECT_EQ(Price("A", 1), M("99"));
  // Yes, then Yes to go on: prices written, the window stays open.
  ClearMessages();
  Answer({true, true});
  f.BitBtn1->click();
  // The closing question reports B, skipped for its zero cost, with No as its default. Yes keeps
  // the window open, so result stays 0.
  EXPECT_EQ(Texts(), (QStringList{U("确定调整商品售价吗？"), U("1款商品成本价为0，售价未调整。\n调价完成,是否继续调价？")}));
  EXPECT_FALSE(messages.back().defaultYes);
  EXPECT_EQ(Price("A", 1), M("47.35"));
  EXPECT_EQ(f.result(), 0);
  // Again with nothing filled in.
  f.txtPercent[0]->SetValue(0);
  ClearMessages();
  f.BitBtn1->click();
  EXPECT_EQ(Texts(), QStringList{U("请至少填写一个售价调整！")});
  // Whole yuan, then No closes the window.
  f.txtPercent[0]->SetValue(33);
  f.CheckBox1->setChecked(true);
  // Whole yuan gives 47 from 35.6 × 1.33, and No to continuing accepts and closes the window.
  Answer({true, false});
  f.BitBtn1->click();
  EXPECT_EQ(Price("A", 1), M("47"));
  EXPECT_EQ(f.result(), QDialog::Accepted);
}

}  // namespace
