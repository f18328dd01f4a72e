// The goods list, the style editor and the line amendment dialog, driven
// through their controls and handlers.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "app_env.h"
#include "data_grid.h"
#include "goods_edit_frm.h"
#include "goods_mng_frm.h"
#include "goods_post.h"
#include "mem_table.h"
#include "mod_goods_info_frm.h"
#include "modal.h"
#include "print_qstring.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "tree_fill.h"

namespace {
// Test strings are read as UTF-8.
QString U(const char* s) { return QString::fromUtf8(s); }

// A user's edit of a grid cell (goes through the column's commit step).
void EditCell(TDataGrid* g, int row, const QString& field, const QVariant& v) {
  // ViewRowOf maps the record index to the view's row, and the assertion fails when the model
  // rejects the value.
  QAbstractItemModel* m = g->View()->model();
  ASSERT_TRUE(m->setData(m->index(g->ViewRowOf(row), g->ColumnOf(field)), v)) << field.toStdString();
}

// Ticks exactly the items whose text is in names and unticks every other item.
void Check(QListWidget* l, const QStringList& names) {
  for (int i = 0; i < l->count(); ++i)
    l->item(i)->setCheckState(names.contains(l->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
}
}  // namespace

class GoodsWinTest : public TaviDemoTest {
 protected:
  // Clears the modal hook so that a hook set in one test cannot answer the dialogs of the next.
  void TearDown() override {
    ui::SetModalHook({});
    TaviDemoTest::TearDown();
  }
  // A new style filled in up to the grid.
  void FillHead(TGoodsEditFrm& f, const QString& sid) {
    f.txtStyleID->setText(sid);
    f.cbTreeGoods->SetCode("001002");
    f.cbTreeGoods->NodeChosen("001002");
    f.cbbBrand->setCurrentIndex(1);
    f.txtGoods->setText(U("条纹衬衫"));
  }
};

// ---------------------------------------------------------------- style editor

TEST_F(GoodsWinTest, SaveChecksInOrder) {
  // The second argument 0 opens the editor for a new style; 1 with a style number, as in later
  // tests, opens a stored one.
  TGoodsEditFrm f(nullptr, 0);
  // Each step fills in one more item, and the save then names the next one missing. An empty
  // message means the style was saved.
  struct Step {
    std::function<void()> fill;
    const char* message;
  } steps[] = {
      {[] {}, "请填写商品款号！"},
      {[&] { f.txtStyleID->setText("  "); }, "请填写商品款号！"},
      {[&] { f.txtStyleID->setText("N001"); }, "请选择商品类别！"},
      {[&] {
         // The category handler fills the name from the category, so the name is cleared again to
         // reach the brand check.
         f.cbTreeGoods->SetCode("001002");
         f.cbTreeGoodsChange("001002");
         f.txtGoods->clear();
       },
       "请选择商品品牌！"},
      {[&] { f.cbbBrand->setCurrentIndex(0); }, "请填写商品名称！"},
      {[&] { f.txtGoods->setText(U("条纹衬衫")); }, "请填写商品详细信息！"},
      {[&] { f.AppendRow(); }, "请完整填写信息！"},
      {[&] { EditCell(f.DBGridEh_List, 0, "ColorName", U("黑色")); }, "请完整填写信息！"},
      {[&] { EditCell(f.DBGridEh_List, 0, "SizeName", "M"); }, ""},
  };
  for (const Step& s : steps) {
    s.fill();
    ClearMessages();
    f.BitBtn1Click();
    EXPECT_EQ(LastText(), U(s.message));
  }
  // The code is N001, then 01 for 黑色, then 02 for M. The barcode copies the code, and the maximum
  // comes from category 001002.
  EXPECT_EQ(Str("select GoodsID from GoodsDetailInfo where StyleID='N001'"), "N0010102");
  EXPECT_EQ(Str("select Barcode from GoodsDetailInfo where StyleID='N001'"), "N0010102");
  EXPECT_EQ(Num("select Maxcount from GoodsDetailInfo where StyleID='N001'"), 40);  // the category's limits
  EXPECT_EQ(Str("select BrandID from GoodsInfo where StyleID='N001'"), "01");
}

// With a parent list, the editor stays open after adding. It clears what belongs to one style and
// keeps season, unit, brand and category for the next one.
TEST_F(GoodsWinTest, AddingStaysOpenKeepingSeasonBrandUnitAndCategory) {
  TGoodsMngFrm list;
  TGoodsEditFrm f(&list, 0);
  f.FParentFrm = &list;
  FillHead(f, "N002");
  f.txtSession->setText(U("秋冬"));
  f.cbbUnit->setCurrentText(U("套"));
  f.aceTagPrice->SetValue(Money::FromInt(99));
  EXPECT_EQ(f.aceSalePrice3->Value(), Money::FromInt(99));  // the tag price goes into the sale prices
  Check(f.lstColors, {U("黑色"), U("白色")});
  Check(f.lstSizes, {"S", "M", "L"});
  // btnMatrixClick returns the number of rows it added: 2 colours × 3 sizes = 6.
  EXPECT_EQ(f.btnMatrixClick(), 6);
  EXPECT_EQ(f.btnMatrixClick(), 0);  // pairs already in the grid are not added twice
  f.BitBtn1Click();
  EXPECT_TRUE(Texts().isEmpty()) << Texts().join("|").toStdString();
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where StyleID='N002'"), 6);
  EXPECT_EQ(Str("select Unit||Season from GoodsInfo where StyleID='N002'"), U("套秋冬"));
  EXPECT_EQ(f.result(), 0);  // still open
  EXPECT_TRUE(f.txtStyleID->text().isEmpty());
  EXPECT_TRUE(f.txtGoods->text().isEmpty());
  EXPECT_EQ(f.aceTagPrice->Value(), Money());
  EXPECT_TRUE(f.MTE_List->IsEmpty());
  EXPECT_EQ(f.txtSession->text(), U("秋冬"));
  EXPECT_EQ(f.cbbUnit->currentText(), U("套"));
  EXPECT_EQ(f.cbbBrand->currentIndex(), 1);
  EXPECT_EQ(f.cbTreeGoods->Code(), "001002");
  // The list was reloaded and shows the new style.
  bool listed = false;
  for (int r = 0; r < list.DBGridEh1->DataSet()->RecordCount(); ++r)
    listed = listed || list.DBGridEh1->DataSet()->Str(r, "StyleID") == "N002";
  EXPECT_TRUE(listed);
}

TEST_F(GoodsWinTest, TakenStyleNumberAndCodesAreRefused) {
  TGoodsEditFrm f(nullptr, 0);
  FillHead(f, "a001");
  // Leaving the style number box checks it at once, and a001 matches the demo style A001.
  f.txtStyleIDExit();
  EXPECT_EQ(LastText(), U("此商品款号已经存在，请更换！"));
  Check(f.lstColors, {U("黑色")});
  Check(f.lstSizes, {"S"});
  f.btnMatrixClick();
  ClearMessages();
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList{U("此商品款号已经存在，请更换！")});
  f.txtStyleID->setText("N003");
  f.AppendRow();
  // Row 0 came from the matrix, so the new row is row 1.
  f.MTE_List->SetValue(1, "ColorName", U("白色"));
  f.MTE_List->SetValue(1, "SizeName", "S");
  f.MTE_List->SetValue(1, "GoodsID", "A0010201");  // another style's variant
  ClearMessages();
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList{U("该商品编号已经存在！")});
  // Nothing is stored for N003.
  EXPECT_EQ(Num("select count(*) from GoodsInfo where StyleID='N003'"), 0);
}

TEST_F(GoodsWinTest, EditingKeepsTheStoredUnitAndRefusesAnotherStylesCode) {
  DM().Exec("update GoodsInfo set Unit=:u where StyleID='A001'", {U("套")});
  // When editing, the style number is locked. Unit, category, its limit, brand, the 15 variants
  // and the prices come from the stored style.
  TGoodsEditFrm f(nullptr, 1, "A001");
  EXPECT_FALSE(f.txtStyleID->isEnabled());
  EXPECT_EQ(f.cbbUnit->currentText(), U("套"));
  EXPECT_EQ(f.cbTreeGoods->Code(), "001001");
  EXPECT_EQ(f.FIMax, 50);
  EXPECT_EQ(f.cbbBrand->currentData().toString(), "02");
  ASSERT_EQ(f.MTE_List->RecordCount(), 15);
  EXPECT_EQ(f.aceSalePrice1->Value(), Money::FromInt(59));
  f.aceTagPrice->SetValue(Money::FromInt(1));  // while editing the sale prices stay
  EXPECT_EQ(f.aceSalePrice1->Value(), Money::FromInt(59));

  const QString before = f.MTE_List->Str(2, "GoodsID");
  // A002's code in row 2 is refused with the window's own text. The grid moves to that row, and
  // the stored code stays.
  f.MTE_List->SetValue(2, "GoodsID", "A0020301");
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList{U("此商品编号已经存在，请更换！")});
  EXPECT_EQ(f.DBGridEh_List->CurrentRow(), 2);
  EXPECT_EQ(Str("select GoodsID from GoodsDetailInfo where ID=:id", {f.MTE_List->Value(2, "MyID")}), before);

  f.MTE_List->SetValue(2, "GoodsID", before);
  // With the code restored and only row 3 stopped, the save succeeds, reports 保存完成 and accepts the
  // dialog.
  f.MTE_List->SetValue(3, "IsStop", true);
  const QVariant stopped = f.MTE_List->Value(3, "MyID");
  ClearMessages();
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList{U("保存完成！")});
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Str("select Unit from GoodsInfo where StyleID='A001'"), U("套"));
  EXPECT_EQ(Num("select IsStop from GoodsDetailInfo where ID=:id", {stopped}), 1);
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where StyleID='A001' and IsStop=1"), 1);
}

// Choosing a category fills an empty name and sets the unit and the limit. A typed name is kept,
// and an unknown code empties the unit.
TEST_F(GoodsWinTest, CategoryChosenByTheUserGivesNameUnitAndLimits) {
  TGoodsEditFrm f(nullptr, 0);
  f.cbTreeGoods->SetCode("002001");
  f.cbTreeGoodsChange("002001");
  EXPECT_EQ(f.txtGoods->text(), U("连衣裙"));
  EXPECT_EQ(f.cbbUnit->currentText(), U("条"));
  EXPECT_EQ(f.FIMax, 30);
  f.txtGoods->setText(U("雪纺裙"));
  f.cbTreeGoods->SetCode("001");
  f.cbTreeGoodsChange("001");
  EXPECT_EQ(f.txtGoods->text(), U("雪纺裙"));
  EXPECT_EQ(f.cbbUnit->currentText(), U("件"));
  f.cbTreeGoodsChange("999");
  EXPECT_EQ(f.cbbUnit->currentText(), "");
}

TEST_F(GoodsWinTest, GridRowsCodesAndKeys) {
  TGoodsEditFrm f(nullptr, 0);
  // AppendRow returns the new row's index, or -1 with a message when no style number is filled in.
  EXPECT_EQ(f.AppendRow(), -1);
  EXPECT_EQ(LastText(), U("请填写款号！"));
  EXPECT_TRUE(f.MTE_List->IsEmpty());
  f.txtStyleID->setText(" N9 ");
  f.cbTreeGoods->SetCode("003001");
  f.cbTreeGoodsChange("003001");
  ASSERT_EQ(f.AppendRow(), 0);
  // A fresh row has a limit of 0 and is on sale.
  EXPECT_EQ(f.MTE_List->Int(0, "MaxCount"), 0);
  EXPECT_FALSE(f.MTE_List->Bool(0, "IsStop"));
  EditCell(f.DBGridEh_List, 0, "ColorName", U("藏青"));
  // Each edit rebuilds the code from the trimmed style number: 藏青 adds 08, then XL adds 04. The
  // barcode follows while automatic barcodes are on, and the limits are filled in as well.
  EXPECT_EQ(f.MTE_List->Str(0, "GoodsID"), "N908");
  EditCell(f.DBGridEh_List, 0, "SizeName", "XL");
  EXPECT_EQ(f.MTE_List->Str(0, "GoodsID"), "N90804");
  EXPECT_EQ(f.MTE_List->Str(0, "barcode"), "N90804");
  EXPECT_EQ(f.MTE_List->Int(0, "MaxCount"), 40);
  EXPECT_EQ(f.MTE_List->Int(0, "MinCount"), 2);

  ClearMessages();
  EditCell(f.DBGridEh_List, 0, "GoodsID", "  ");  // refused: the code comes back
  EXPECT_EQ(LastText(), U("请填写商品编号！"));
  EXPECT_EQ(f.MTE_List->Str(0, "GoodsID"), "N90804");
  f.AppendRow();
  ClearMessages();
  EditCell(f.DBGridEh_List, 1, "GoodsID", "n90804");  // a duplicate: told, and it stays
  EXPECT_EQ(LastText(), U("请填写商品编号！"));
  EXPECT_EQ(f.MTE_List->Str(1, "GoodsID"), "n90804");

  // Without automatic barcodes the barcode stays as typed.
  SysSet().FbAutoBarCode = false;
  EditCell(f.DBGridEh_List, 1, "barcode", "6900001");
  EditCell(f.DBGridEh_List, 1, "ColorName", U("黑色"));
  // The later colour edit rebuilds the code but leaves the typed barcode as it was.
  EXPECT_EQ(f.MTE_List->Str(1, "barcode"), "6900001");

  // Keys in the grid: F5 appends, Delete asks first.
  f.show();
  f.activateWindow();
  f.DBGridEh_List->View()->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), f.DBGridEh_List->View());
  {
    QTest::keyClick(f.DBGridEh_List->View(), Qt::Key_F5);
    EXPECT_EQ(f.MTE_List->RecordCount(), 3);
    // Keypad plus appends a row as well.
    QTest::keyClick(f.DBGridEh_List->View(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(f.MTE_List->RecordCount(), 4);
    // No keeps the row, and Yes removes the current one.
    Answer({false});
    QTest::keyClick(f.DBGridEh_List->View(), Qt::Key_Delete);
    EXPECT_EQ(f.MTE_List->RecordCount(), 4);
    Answer({true});
    QTest::keyClick(f.DBGridEh_List->View(), Qt::Key_Delete);
    EXPECT_EQ(f.MTE_List->RecordCount(), 3);
    EXPECT_TRUE(f.isVisible());
    QTest::keyClick(f.DBGridEh_List->View(), Qt::Key_Escape);  // Esc in the grid does not close
    EXPECT_TRUE(f.isVisible());
  }
}

TEST_F(GoodsWinTest, DeletingStoredRowsWhileEditing) {
  const QString used = Str("select GoodsID from GoodsDetailInfo where StyleID='A001' order by ID limit 1");
  DM().Exec("insert into GuaDanDetail(TransCode,GoodsID) values('GD1',:g)", {used});
  TGoodsEditFrm f(nullptr, 1, "A001");
  f.DBGridEh_List->SetCurrentRow(0);
  // Even with Yes to the question, the used row is refused and stays in the grid.
  Answer({true});
  f.DeleteRow();
  EXPECT_EQ(LastText(), U("对不起，此商品已经在使用中不能删除！"));
  EXPECT_EQ(f.MTE_List->RecordCount(), 15);
  f.DBGridEh_List->SetCurrentRow(1);
  // Row 1 is unused, so it is removed from both the grid and GoodsDetailInfo.
  const qlonglong id = f.MTE_List->Int(1, "MyID");
  Answer({true});
  f.DeleteRow();
  EXPECT_EQ(f.MTE_List->RecordCount(), 14);
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where ID=:id", {id}), 0);  // at once, before 保存
}

TEST_F(GoodsWinTest, AutomaticStyleNumberAndItsSetting) {
  TGoodsEditFrm f(nullptr, 0);
  EXPECT_FALSE(f.CheckBox1->isChecked());
  // Ticking CheckBox1 fills in today's serial with 001 and stores the setting bautostyleid as 1.
  f.CheckBox1->setChecked(true);
  f.CheckBox1Click();
  const QString first = stock::DateSerial(QDate::currentDate()) + "001";
  EXPECT_EQ(f.txtStyleID->text(), first);
  EXPECT_EQ(SysSet().Ini().ReadString("baseset", "bautostyleid", ""), "1");
  f.txtStyleID->clear();
  // FillHead writes the number back after the box was cleared.
  FillHead(f, first);
  Check(f.lstColors, {U("红色")});
  Check(f.lstSizes, {"L"});
  f.btnMatrixClick();
  f.BitBtn1Click();
  // After the save, the next number, 002, is offered, and a new editor starts ticked with the same
  // number.
  EXPECT_EQ(f.txtStyleID->text(), stock::DateSerial(QDate::currentDate()) + "002");
  TGoodsEditFrm again(nullptr, 0);
  EXPECT_TRUE(again.CheckBox1->isChecked());
  EXPECT_EQ(again.txtStyleID->text(), stock::DateSerial(QDate::currentDate()) + "002");
}

TEST_F(GoodsWinTest, ChangingTheStyleNumberWithRowsWarnsOnce) {
  TGoodsEditFrm f(nullptr, 0);
  QTest::keyClicks(f.txtStyleID, "X1");
  // There is no warning while the grid is empty.
  EXPECT_TRUE(Texts().isEmpty());
  f.AppendRow();
  // Two keystrokes with a row in the grid give a single warning.
  QTest::keyClicks(f.txtStyleID, "23");
  EXPECT_EQ(Texts(), QStringList{U("修改款号后请检查下面商品编号是否与款号对应！")});
  EXPECT_EQ(messages.back().kind, msg::Kind::Warning);
}

// ---------------------------------------------------------------- goods list

TEST_F(GoodsWinTest, ListFiltersByTextAndCategoryAndShowsVariants) {
  // A050's brand has no row, and A049's name holds LIKE wildcards, yet the list still shows all 50
  // demo styles.
  DM().Exec("update GoodsInfo set BrandID='77' where StyleID='A050'");  // a brand without a row
  DM().Exec("update GoodsInfo set GoodsName=:n where StyleID='A049'", {U("100%纯棉_T恤")});
  TGoodsMngFrm f;
  EXPECT_EQ(f.DBGridEh1->RowCount(), 50);
  EXPECT_EQ(f.DBGridEh1->FooterText(1), U("50条记录"));
  EXPECT_EQ(f.TV->topLevelItem(0)->text(0), U("所有类别"));
  EXPECT_GE(f.DBGridEh2->RowCount(), 1);  // the variants of the current style

  struct Case {
    const char* find;
    int rows;
  } cases[] = {{"衬衫", 4}, {"cmyl", 1}, {"a00", 9}, {"%", 1}, {"_", 1}, {"100%", 1}, {"'", 0}, {"", 50}};
  for (const Case& c : cases) {
    f.LoadData(U(c.find));
    EXPECT_EQ(f.DBGridEh1->RowCount(), c.rows) << c.find;
  }
  f.LoadCategory("001");
  // A category includes its sub-categories: 001 gives 18 styles, and 001002 gives 3.
  EXPECT_EQ(f.DBGridEh1->RowCount(), 18);  // with its sub-categories
  f.LoadCategory("001002");
  EXPECT_EQ(f.DBGridEh1->RowCount(), 3);
  // The variant grid follows the current style.
  f.DBGridEh1->SetCurrentRow(1);
  const QString sid = f.DBGridEh1->FieldStr("StyleID");
  EXPECT_EQ(f.DBGridEh2->RowCount(), Num("select count(*) from GoodsDetailInfo where StyleID=:s", {sid}));
  f.LoadCategory("");
  EXPECT_EQ(f.DBGridEh1->RowCount(), 50);
  EXPECT_EQ(f.DBGridEh1->FieldStr("StyleID"), sid);  // the current style stays current
}

TEST_F(GoodsWinTest, ListDeletesOnlyUnusedStylesAfterAsking) {
  DM().Exec("insert into transdetail(TransCode,GoodsID,num) values('XS1',"
            "(select GoodsID from GoodsDetailInfo where StyleID='A001' limit 1),1)");
  TGoodsMngFrm f;
  f.LoadData("A001");
  // A001 has a sale line, so deleting it is refused at once, with no question asked.
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList{U("该商品已经在使用中，不能删除！")});
  f.txtFind->setText("A002");
  f.LoadData("A002");
  ClearMessages();
  Answer({false});
  f.btnDelClick();
  // The question defaults to No, and answering No keeps A002.
  EXPECT_EQ(Texts(), QStringList{U("确认删除选择商品吗？")});
  EXPECT_FALSE(messages.back().defaultYes);
  EXPECT_EQ(Num("select count(*) from GoodsInfo where StyleID='A002'"), 1);
  Answer({true});
  f.btnDelClick();
  // Yes deletes the style with its variants and empties the filtered grid.
  EXPECT_EQ(Num("select count(*) from GoodsInfo where StyleID='A002'"), 0);
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where StyleID='A002'"), 0);
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
}

TEST_F(GoodsWinTest, ListButtonsFollowRightsAndOpenTheEditor) {
  // The operator's rights are stored as codes separated by CR LF and are also set in app::Rights.
  // With these three rights, adding and editing are enabled, and the other buttons are not.
  DM().Exec("update operinfo set rights=:r where operid='000'", {"601\r\n611\r\n612\r"});
  app::Rights = {"601", "611", "612"};
  TGoodsMngFrm f;
  EXPECT_TRUE(f.btnAdd->isEnabled());
  EXPECT_TRUE(f.btnEdit->isEnabled());
  EXPECT_FALSE(f.btnDel->isEnabled());
  EXPECT_FALSE(f.btnExport->isEnabled());
  EXPECT_FALSE(f.btnPrint->isEnabled());
  f.LoadData("A003");
  QString opened;
  // The hook records the editor that would open and returns 0 instead of showing it.
  ui::SetModalHook([&](QDialog* d) {
    auto* e = qobject_cast<TGoodsEditFrm*>(d);
    if (e) opened = e->FStyleID + "|" + QString::number(e->FTag) + "|" + e->txtGoods->text();
    return 0;
  });
  f.show();
  // F5 opens the editor on the current style with tag 1 and its name loaded.
  QTest::keyClick(&f, Qt::Key_F5);
  EXPECT_EQ(opened, "A003|1|" + Str("select GoodsName from GoodsInfo where StyleID='A003'"));
  QTest::keyClick(&f, Qt::Key_F3);  // no right: nothing happens
  EXPECT_EQ(Num("select count(*) from GoodsInfo where StyleID='A003'"), 1);
}

// ---------------------------------------------------------------- line amendment

TEST_F(GoodsWinTest, LineDialogEnablesBySettingsAndRecomputesFromTheFocusedBox) {
  // Enabling follows FbModRebate and FbModPrice as they are read on each show.
  SysSet().FbModRebate = false;
  SysSet().FbModPrice = true;
  TModGoodsInfoFrm f;
  f.show();
  EXPECT_FALSE(f.cneRebate->isEnabled());
  EXPECT_TRUE(f.atcePrice->isEnabled());
  EXPECT_TRUE(f.atceRPrice->isEnabled());
  f.hide();
  SysSet().FbModRebate = true;
  f.show();
  EXPECT_TRUE(f.cneRebate->isEnabled());

  // Filled by the caller: nothing is recomputed.
  f.FDriver = nullptr;
  f.cneCount->SetValue(2);
  f.atcePrice->SetValue(Money::FromInt(100));
  f.cneRebate->SetValue(0.9);
  f.atceRPrice->SetValue(Money::FromInt(95));
  f.activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), f.cneCount);
  EXPECT_EQ(f.atceRPrice->Value(), Money::FromInt(95));
  // Typed into the focused rate box.
  f.cneRebate->setFocus();
  f.cneRebate->selectAll();
  QTest::keyClicks(f.cneRebate, "0.5");
  // Typing 0.5 into the focused rate box gives 100 × 0.5 = 50.
  EXPECT_EQ(f.atceRPrice->Value(), Money::FromInt(50));
  f.cneRebate->SetValue(0.9);
  f.cneCount->setFocus();

  // Traced: rate 0.8 gives 100 × 0.8 = 80, and price 150 then gives 150 × 0.8 = 120. A discounted
  // price of 135 gives rate 135 / 150 = 0.9, and an empty price empties the discounted price.
  struct Step {
    QWidget* driver;
    std::function<void()> type;
    double rate;
    Money rprice;
  } steps[] = {
      {f.cneRebate, [&] { f.cneRebate->SetValue(0.8); }, 0.8, Money::FromInt(80)},
      {f.atcePrice, [&] { f.atcePrice->SetValue(Money::FromInt(150)); }, 0.8, Money::FromInt(120)},
      {f.atceRPrice, [&] { f.atceRPrice->SetValue(Money::FromInt(135)); }, 0.9, Money::FromInt(135)},
      {f.atcePrice, [&] { f.atcePrice->SetValue(Money()); }, 0.9, Money()},
      // No price: typing a discounted price leaves the rate as it was.
      {f.atceRPrice, [&] { f.atceRPrice->SetValue(Money::FromInt(50)); }, 0.9, Money::FromInt(50)},
  };
  for (const Step& s : steps) {
    f.FDriver = s.driver;
    s.type();
    EXPECT_DOUBLE_EQ(f.cneRebate->Value(), s.rate);
    EXPECT_EQ(f.atceRPrice->Value(), s.rprice);
  }
  f.FDriver = nullptr;
  // The remark takes at most 50 characters, and Ctrl+Return accepts the dialog.
  EXPECT_EQ(f.txtRemark->maxLength(), 50);
  QTest::keyClick(f.txtRemark, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(f.result(), QDialog::Accepted);
}
