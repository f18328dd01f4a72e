// Promotions: the factor the counter takes, the list and the editor.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app_env.h"
#include "data_grid.h"
#include "edits.h"
#include "goods_action_frm.h"
#include "goods_action_ops.h"
#include "modal.h"
#include "pickers_frm.h"
#include "shots.h"
#include "tavi_fixture.h"

namespace {
// Decodes a UTF-8 source literal so names, units and the exact refusal texts can be compared with
// what the code returns.
QString U(const char* s) { return QString::fromUtf8(s); }

// Each test starts from one brand, one top category and three styles A1, B2 and C3, each with a
// single variant in stock, so searches by name, initials or barcode have known, countable hits.
class GoodsActionTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    DM().Exec("insert into BrandInfo(BrandID,Brand) values('B1',:b)", {U("海风")});
    DM().Exec("insert into goodscategory(categoryid,category,parentid) values('001',:c,'0')", {U("上衣")});
    // All three styles share one name prefix, so searching by that prefix finds all of them, which
    // the picker test relies on; the initials CS+style and the barcode 69+style stay unique per
    // style.
    for (const char* s : {"A1", "B2", "C3"}) {
      DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Unit,SalePrice1) "
                "values(:s,:n,:j,'001','B1',:u,100)",
                {s, U("衬衫") + s, QString("CS") + s, U("件")});
      DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount) "
                "values(:s,:g,'red','M',:b,5)",
                {s, QString(s) + "01", QString("69") + s});
    }
    // Grants the rights the list form's buttons depend on; the rights test replaces this with a
    // smaller set to see which buttons turn off.
    app::Rights = {"301", "302", "303", "315", "316"};
  }
  // Modal hooks set in the tests capture locals by reference, so the hook is cleared here to keep
  // a later dialog from calling into a finished test.
  void TearDown() override {
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // An empty ID lets AddGoodsAction make one; the fields go in the order ID, style, begin, end,
  // factor.
  void Add(const char* style, const QDate& b, const QDate& e, double r) {
    stock::AddGoodsAction({QString(), style, b, e, r});
  }
};

// A fixed day keeps the rebate cases independent of the clock; the list tests use the current date
// instead, because the list sorts rows into running and expired against today.
const QDate kDay(2026, 5, 10);

// Both ends of a promotion count as running, and where promotions overlap the lowest factor wins:
// on kDay+1, A1 has 0.8 (running to kDay+3) and 0.5 (starting that day), and 0.5 is expected. On
// kDay-5 only 0.9 runs, because 0.8 starts at kDay-1. Style matching ignores case, as a1 shows.
TEST_F(GoodsActionTest, RebateOfARunningPromotion) {
  Add("A1", kDay.addDays(-5), kDay, 0.9);       // ends today: runs
  Add("A1", kDay.addDays(-1), kDay.addDays(3), 0.8);  // overlaps: the lower wins
  Add("A1", kDay.addDays(1), kDay.addDays(9), 0.5);   // not yet
  Add("B2", kDay, kDay, 0.7);                         // one day
  Add("C3", kDay.addDays(-9), kDay.addDays(-1), 0.6); // ended yesterday
  // A stored factor of 0 (older data) is no promotion at all.
  DM().Exec("insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate) values('x','C3',:b,:e,0)",
            {DateText(kDay), DateText(kDay)});
  struct Case {
    const char* style;
    QDate day;
    bool runs;
    double rebate;
  } cases[] = {
      {"A1", kDay, true, 0.8},   {"a1", kDay, true, 0.8},            {"A1", kDay.addDays(1), true, 0.5},
      {"A1", kDay.addDays(-5), true, 0.9}, {"A1", kDay.addDays(-6), false, 0}, {"B2", kDay, true, 0.7},
      {"B2", kDay.addDays(1), false, 0},   {"C3", kDay, false, 0},              {"C3", kDay.addDays(-1), true, 0.6},
      {"ZZ", kDay, false, 0},
  };
  // r starts at -1, so the second check also proves the factor is left untouched whenever no
  // promotion runs.
  for (const Case& c : cases) {
    double r = -1;
    EXPECT_EQ(stock::GoodsActionRebate(c.style, c.day, &r), c.runs) << c.style << " " << DateText(c.day).toStdString();
    EXPECT_DOUBLE_EQ(r, c.runs ? c.rebate : -1) << c.style;
  }
}

// Each case breaks one rule, and an empty string means accepted. A style of only spaces counts as
// none, the factor must lie in (0, 1] so exactly 1 passes, and the unknown-style refusal applies
// only when adding.
TEST_F(GoodsActionTest, RefusalsInTheirOrder) {
  struct Case {
    stock::TGoodsAction a;
    bool adding;
    const char* why;
  } cases[] = {
      {{QString(), " ", kDay, kDay, 0.9}, true, "请选择商品款号！"},
      {{QString(), "A1", kDay, kDay.addDays(-1), 0.9}, true, "活动结束日期不能小于开始日期！"},
      {{QString(), "A1", kDay, kDay, 0}, true, "商品折扣必须大于0且不大于1！"},
      {{QString(), "A1", kDay, kDay, 1.01}, true, "商品折扣必须大于0且不大于1！"},
      {{QString(), "NOPE", kDay, kDay, 0.9}, true, "无此商品信息！"},
      {{QString(), "NOPE", kDay, kDay, 0.9}, false, ""},
      {{QString(), "A1", kDay, kDay, 1}, true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stock::GoodsActionRefusal(c.a, c.adding), U(c.why)) << c.why;
}

// A row whose end date is today still counts as running; the GONE row has no GoodsInfo match and
// appears in neither list.
TEST_F(GoodsActionTest, ListShowsRunningOrExpiredAndSearches) {
  const QDate today = QDate::currentDate();
  Add("A1", today.addDays(-3), today, 0.9);                 // ends today: 未过期
  Add("B2", today.addDays(-3), today.addDays(-1), 0.8);     // ended yesterday: 已过期
  Add("C3", today, today.addDays(5), 0.7);
  DM().Exec("insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate) values('y','GONE',:b,:e,0.5)",
            {DateText(today), DateText(today)});  // no such style: never listed
  TGoodsActionMngFrm f;
  // Sorted because only the set of listed styles is under test, not the grid's order.
  auto styles = [&f] {
    QStringList out;
    for (int r = 0; r < f.DBGridEh1->RowCount(); ++r) out << f.DBGridEh1->CellText(r, 0);
    out.sort();
    return out;
  };
  EXPECT_EQ(styles(), (QStringList{"A1", "C3"}));
  // The footer of column 1 counts the listed styles.
  EXPECT_EQ(f.DBGridEh1->FooterText(1), U("2种商品"));
  // The search text with a wildcard of the engine is taken literally.
  f.txtFind->setText("%");
  f.btnQuery->click();
  EXPECT_EQ(styles(), QStringList{});
  // Matches C3's initials CSC3 despite the case, and Return runs the same query as the button.
  f.txtFind->setText("csc3");
  QTest::keyClick(f.txtFind, Qt::Key_Return);
  EXPECT_EQ(styles(), QStringList{"C3"});
  // Switching lists every expired one, whatever the search box holds.
  f.rbExpired->setChecked(true);
  EXPECT_EQ(styles(), QStringList{"B2"});
  fixture::SaveShot(f, "goods_action_list");
}

TEST_F(GoodsActionTest, ListButtonsFollowRightsAndDeleteAsks) {
  // With this smaller set only edit and print stay enabled; the delete handler is still called
  // directly below.
  app::Rights = {"302", "315"};
  Add("A1", QDate::currentDate(), QDate::currentDate(), 0.9);
  TGoodsActionMngFrm f;
  EXPECT_FALSE(f.btnAdd->isEnabled());
  EXPECT_TRUE(f.btnEdit->isEnabled());
  EXPECT_FALSE(f.btnDel->isEnabled());
  EXPECT_TRUE(f.btnPrint->isEnabled());
  EXPECT_FALSE(f.btnExport->isEnabled());
  f.DBGridEh1->SetCurrentRow(0);
  // Declining the confirmation leaves the row; accepting it deletes the row and reloads the grid,
  // so both counts reach 0.
  Answer({false});
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList{U("确定删除改记录吗？")});
  EXPECT_EQ(Num("select count(*) from goodsactionlog"), 1);
  Answer({true});
  f.btnDelClick();
  EXPECT_EQ(Num("select count(*) from goodsactionlog"), 0);
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
  // Nothing current: neither asks nor opens.
  ClearMessages();
  // The hook counts any dialog that would open and returns 0 as a cancel would; with no current
  // row, delete and edit return before asking or opening anything.
  int opened = 0;
  ui::SetModalHook([&](QDialog*) { ++opened; return 0; });
  f.btnDelClick();
  f.btnEditClick();
  EXPECT_TRUE(Texts().isEmpty());
  EXPECT_EQ(opened, 0);
}

TEST_F(GoodsActionTest, EditorAddsByKeysAndResetsTheFactorToOne) {
  TGoodsActionMngFrm list;
  // Mode 0 with no ID adds; the list form passed in is the one whose grid is checked after the
  // save.
  TGoodsActionEditFrm f(&list, 0, QString(), &list);
  // Shown and activated so key events reach the style box and the later focus check can see where
  // focus went.
  f.show();
  QApplication::setActiveWindow(&f);
  f.txtStyleID->setFocus();
  // Typed lowercase is stored as uppercase.
  QTest::keyClicks(f.txtStyleID, "b2");
  EXPECT_EQ(f.txtStyleID->text(), "B2");
  // Return with exactly one matching style fills name, brand and category without opening a
  // picker.
  QTest::keyClick(f.txtStyleID, Qt::Key_Return);  // one hit: filled
  EXPECT_EQ(f.txtGoodsName->text(), U("衬衫B2"));
  EXPECT_EQ(f.txtBrand->text(), U("海风"));
  EXPECT_EQ(f.txtCategory->text(), U("上衣"));
  f.dtpEnd->setDate(QDate::currentDate().addDays(2));
  f.txtRebate->SetValue(0.85);
  f.BitBtn1->click();
  EXPECT_TRUE(Texts().isEmpty()) << Texts().join("|").toStdString();
  PResultSet rs = RunSql("select * from goodsactionlog");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Str("styleID"), "B2");
  // The begin date was never set, so it holds its default of today.
  EXPECT_EQ(rs->Str("actionbegin"), DateText(QDate::currentDate()));
  EXPECT_EQ(rs->Str("actionEnd"), DateText(QDate::currentDate().addDays(2)));
  EXPECT_DOUBLE_EQ(rs->Real("actionRebate"), 0.85);
  EXPECT_EQ(rs->Str("operid"), app::CurOperID);
  EXPECT_EQ(rs->Str("ID").left(6).toInt() >= 0, true);
  EXPECT_GT(rs->Str("ID").size(), 6);
  // Reset for the next one: the factor is the full price, never 0; the
  // dates stay; the list behind it shows the new row.
  EXPECT_EQ(f.txtStyleID->text(), "");
  // A factor of 0 would be refused by the range rule on the next save, so 1 is the value that lets
  // a new entry pass unchanged.
  EXPECT_DOUBLE_EQ(f.txtRebate->Value(), 1);
  EXPECT_EQ(f.dtpEnd->date(), QDate::currentDate().addDays(2));
  EXPECT_EQ(list.DBGridEh1->RowCount(), 1);
  // Saving again without a style is refused; a typed style that does not
  // exist is refused too.
  f.BitBtn1->click();
  EXPECT_EQ(LastText(), U("请选择商品款号！"));
  // A typed style is checked against GoodsInfo at save time, not only when Return is pressed.
  f.txtStyleID->setText("NOPE");
  f.BitBtn1->click();
  EXPECT_EQ(LastText(), U("无此商品信息！"));
  f.txtStyleID->setText("A1");
  f.dtpEnd->setDate(QDate::currentDate().addDays(-1));
  f.BitBtn1->click();
  EXPECT_EQ(LastText(), U("活动结束日期不能小于开始日期！"));
  // After the date refusal, focus lands on the end date field; none of the three refused saves
  // wrote a row.
  EXPECT_EQ(QApplication::focusWidget(), f.dtpEnd);
  EXPECT_EQ(Num("select count(*) from goodsactionlog"), 1);
  fixture::SaveShot(f, "goods_action_edit");
}

// The shared name prefix matches all three styles, so Return opens the picker seeded with the
// typed text; the hook returns 0 as a cancel, which must leave the goods fields empty. Text with
// no match shows the no-goods message instead.
TEST_F(GoodsActionTest, SeveralHitsOpenThePickerAndNoneSaysSo) {
  TGoodsActionEditFrm f;
  QString pickerFind;
  ui::SetModalHook([&](QDialog* d) {
    auto* p = qobject_cast<TSelGoodsFrm*>(d);
    EXPECT_TRUE(p);
    if (!p) return 0;
    pickerFind = p->txtFind->text();
    return 0;  // cancelled
  });
  f.txtStyleID->setText(U("衬衫"));
  f.txtStyleIDReturn();
  EXPECT_EQ(pickerFind, U("衬衫"));
  EXPECT_TRUE(f.txtGoodsName->text().isEmpty());
  f.txtStyleID->setText("QQ");
  f.txtStyleIDReturn();
  EXPECT_EQ(LastText(), U("无此商品信息！"));
}

TEST_F(GoodsActionTest, EditorChangesDatesAndFactorNeverTheStyle) {
  const QString id = stock::AddGoodsAction({QString(), "A1", kDay, kDay.addDays(3), 0.9});
  // Mode 1 loads the row with this ID; the style box is read-only, and the save writes only the
  // dates and the factor.
  TGoodsActionEditFrm f(nullptr, 1, id);
  EXPECT_EQ(f.txtStyleID->text(), "A1");
  EXPECT_EQ(f.txtGoodsName->text(), U("衬衫A1"));
  EXPECT_EQ(f.dtpBegin->date(), kDay);
  EXPECT_DOUBLE_EQ(f.txtRebate->Value(), 0.9);
  EXPECT_TRUE(f.txtStyleID->isReadOnly());
  f.txtStyleID->setText("B2");  // cannot be typed; even so it is not written
  f.txtRebate->SetValue(0.75);
  f.dtpEnd->setDate(kDay.addDays(5));
  f.BitBtn1->click();
  // In edit mode a valid save closes the dialog as accepted.
  EXPECT_EQ(f.result(), QDialog::Accepted);
  PResultSet rs = RunSql("select * from goodsactionlog where ID=:id", {id});
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Str("styleID"), "A1");
  EXPECT_DOUBLE_EQ(rs->Real("actionRebate"), 0.75);
  EXPECT_EQ(rs->Str("actionEnd"), DateText(kDay.addDays(5)));
}

}  // namespace
