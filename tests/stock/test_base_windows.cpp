// Category, colour/size/brand and supplier windows driven through their
// controls; the main window opens them by name.
#include <QApplication>
#include <QButtonGroup>
#include <QDateEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "data_grid.h"
#include "goods_category_frm.h"
#include "goods_edit_frm.h"
#include "goods_mng_frm.h"
#include "modal.h"
#include "other_set_frm.h"
#include "print_qstring.h"
#include "stock_windows.h"
#include "supplier_frm.h"
#include "shots.h"
#include "tavi_fixture.h"
#include "tree_fill.h"
#include "window_registry.h"

namespace {
// Builds a QString from a UTF-8 literal for the Chinese texts.
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// The modal hook is cleared after each test so no test's lambda answers a later dialog.
class BaseWinTest : public TaviDemoTest {
 protected:
  void TearDown() override {
    ui::SetModalHook({});
    TaviDemoTest::TearDown();
  }
};

// ---------------------------------------------------------------- categories

TEST_F(BaseWinTest, CategoryTreeShowsCodesUnitsAndLimits) {
  // Its parent 888 does not exist, so the tree leaves it out and keeps five top-level items.
  DM().Exec("insert into goodscategory(categoryid,category,parentid) values('900','孤立','888')");
  TGoodsCategoryFrm f;
  ASSERT_EQ(f.TV->topLevelItemCount(), 5);  // the detached one is not shown
  QTreeWidgetItem* men = f.TV->topLevelItem(0);
  EXPECT_EQ(men->text(0), U("男装"));
  // The columns hold name, code, unit and then two limits with one decimal.
  EXPECT_EQ(men->text(1), "001");
  EXPECT_EQ(men->text(2), U("件"));
  EXPECT_EQ(men->text(3), "2.0");
  EXPECT_EQ(men->text(4), "50.0");
  EXPECT_EQ(men->childCount(), 4);
  EXPECT_TRUE(men->isExpanded());
}

TEST_F(BaseWinTest, CategoryEditorAddsBelowTheParentAndStaysOpen) {
  TGoodsCategoryFrm list;
  // Mode 0 adds under parent 002: an empty name is refused, and the next child code becomes
  // 002004.
  TGoodsCategoryEditFrm f(&list, 0, "002");
  f.FParentFrm = &list;
  EXPECT_EQ(f.cbTreeGoods->Code(), "002");
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList{U("请填写类别名称！")});
  f.lbedtCategory->setText(U("旗袍"));
  f.lbedtUnit->setText(U("件"));
  f.cneMax->SetValue(12);
  f.BitBtn1Click();
  EXPECT_EQ(Str("select category||unit||maxcount||parentid from goodscategory where categoryid='002004'"),
            U("旗袍件12002"));
  // Adding keeps the editor open, with the fields cleared and the parent kept; the new node shows
  // in both the editor's tree and the list.
  EXPECT_EQ(f.result(), 0);
  EXPECT_TRUE(f.lbedtCategory->text().isEmpty());
  EXPECT_EQ(f.cneMax->IntValue(), 0);
  EXPECT_EQ(f.cbTreeGoods->Code(), "002");  // the parent stays for the next one
  EXPECT_TRUE(FindNode(f.cbTreeGoods->Tree(), "002004"));
  EXPECT_NE(list.CurrentID(), "x");
  bool listed = false;
  QTreeWidgetItemIterator it(list.TV);
  for (; *it; ++it) listed = listed || (*it)->text(1) == "002004";
  EXPECT_TRUE(listed);
  // Without a parent: a top-level category.
  f.cbTreeGoods->SetCurrentNode(nullptr);
  f.lbedtCategory->setText(U("鞋"));
  f.BitBtn1Click();
  EXPECT_EQ(Str("select parentid from goodscategory where categoryid='006'"), "0");
}

TEST_F(BaseWinTest, CategoryEditorMovesAndCloses) {
  TGoodsCategoryFrm list;
  list.SelectID("003003");
  // Mode 1 edits 003003; moving it under 002 gives it the new code 002004, and its three styles
  // follow.
  TGoodsCategoryEditFrm f(&list, 1, list.CurrentID());
  f.FParentFrm = &list;
  EXPECT_EQ(f.lbedtCategory->text(), U("短裤"));
  EXPECT_EQ(f.cneMax->IntValue(), 30);
  EXPECT_EQ(f.cbTreeGoods->Code(), "003");
  f.cbTreeGoods->SetCode("002");
  f.BitBtn1Click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(list.CurrentID(), "002004");
  EXPECT_EQ(Num("select count(*) from GoodsInfo where CategoryID='002004'"), 3);
  // Below itself: refused, the editor stays.
  TGoodsCategoryEditFrm g(&list, 1, "002");
  // Moving 002 under its own child is refused and the editor stays open.
  g.cbTreeGoods->SetCode("002004");
  g.BitBtn1Click();
  EXPECT_EQ(LastText(), U("不能把类别移到它自己或它的子类下！"));
  EXPECT_EQ(g.result(), 0);
}

TEST_F(BaseWinTest, CategoryDeleteAsksThenGuards) {
  TGoodsCategoryFrm f;
  f.SelectID("001");
  // No leaves the category; Yes reaches the guards against children and against use, and only
  // after its styles move does the delete go through, leaving four top-level items.
  Answer({false});
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList{U("确定删除此记录吗？")});
  Answer({true});
  f.btnDelClick();
  EXPECT_EQ(LastText(), U("此类别下有子类，请先删除子类别！"));
  f.SelectID("004");
  f.btnDelClick();
  EXPECT_EQ(LastText(), U("此类别已经使用，不能删除！"));
  DM().Exec("update GoodsInfo set CategoryID='005' where CategoryID='004'");
  f.btnDelClick();
  EXPECT_EQ(Num("select count(*) from goodscategory where categoryid='004'"), 0);
  EXPECT_EQ(f.TV->topLevelItemCount(), 4);
}

// ---------------------------------------------------------------- colours, sizes, brands

TEST_F(BaseWinTest, OtherSetListsTheThreeKinds) {
  TOtherSetFrm f;
  EXPECT_EQ(f.DBGridEh1->RowCount(), 8);
  EXPECT_EQ(f.DBGridEh1->Column(1).title, U("颜色"));
  // The radio buttons switch the list between colours (8 rows), sizes (6) and brands (3), with
  // matching titles.
  f.RadioGroup1->button(1)->click();
  EXPECT_EQ(f.DBGridEh1->RowCount(), 6);
  EXPECT_EQ(f.DBGridEh1->Column(1).title, U("尺码"));
  f.RadioGroup1->button(2)->click();
  EXPECT_EQ(f.DBGridEh1->RowCount(), 3);
  EXPECT_EQ(f.DBGridEh1->Column(1).title, U("品牌"));
  f.DBGridEh1->SetCurrentRow(2);
  // Reloading keeps the current row.
  f.LoadData(2);
  EXPECT_EQ(f.DBGridEh1->FieldStr("OID"), "03");  // the current row stays
}

TEST_F(BaseWinTest, OtherSetEditorChecksInOrderAndCarriesRenames) {
  TOtherSetFrm list;
  // The checks run in this order: empty ID, blank name (a space counts as blank), duplicate name,
  // duplicate ID.
  TOtherSetEditFrm f(&list, 1);
  f.FParentFrm = &list;
  EXPECT_EQ(f.windowTitle(), U("颜色编辑"));
  struct Step {
    const char* id;
    const char* name;
    const char* message;
  } steps[] = {{"", "雾霾蓝", "请填写编号！"},
               {"09", " ", "请填写名称！"},
               {"09", "黑色", "黑色已经存在！"},
               {"01", "雾霾蓝", "编号01已经存在！"}};
  for (const Step& s : steps) {
    f.lbedtID->setText(U(s.id));
    f.lbedtName->setText(U(s.name));
    ClearMessages();
    f.BitBtn1Click();
    EXPECT_EQ(Texts(), QStringList{U(s.message)}) << s.message;
  }
  f.lbedtID->setText("09");
  f.lbedtName->setText(U("雾霾蓝"));
  ClearMessages();
  f.BitBtn1Click();
  EXPECT_TRUE(Texts().isEmpty());
  // Adding keeps the editor open and clears the ID; the list grows to 9.
  EXPECT_EQ(f.result(), 0);  // adding stays open
  EXPECT_TRUE(f.lbedtID->text().isEmpty());
  EXPECT_EQ(list.DBGridEh1->RowCount(), 9);

  const qlonglong white = Num("select count(*) from GoodsDetailInfo where ColorName=:c", {U("白色")});
  // Mode -1 edits colour 02; renaming it renames every goods variant that uses it, so the count of
  // the new name equals the old count.
  TOtherSetEditFrm e(&list, -1, "02");
  e.FParentFrm = &list;
  EXPECT_EQ(e.lbedtName->text(), U("白色"));
  EXPECT_EQ(e.FOldName, U("白色"));
  e.lbedtName->setText(U("本白"));
  e.BitBtn1Click();
  EXPECT_EQ(e.result(), QDialog::Accepted);
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where ColorName=:c", {U("本白")}), white);

  // Mode -3 edits brand 01; a new ID moves every style of that brand to B1.
  TOtherSetEditFrm b(&list, -3, "01");
  EXPECT_EQ(b.windowTitle(), U("品牌编辑"));
  b.lbedtID->setText("B1");
  b.BitBtn1Click();
  EXPECT_EQ(Num("select count(*) from GoodsInfo where BrandID='01'"), 0);
  EXPECT_GT(Num("select count(*) from GoodsInfo where BrandID='B1'"), 0);
}

TEST_F(BaseWinTest, OtherSetDeleteGuardsThenAsks) {
  DM().Exec("insert into SizeInfo(SizeID,SizeName) values('99','4XL')");
  TOtherSetFrm f;
  f.LoadData(1);
  f.DBGridEh1->SetCurrentRow(0);
  // Row 0 is a size in use and is refused before any question; the new size 99 at row 6 is unused,
  // so it is asked about and deleted.
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList{U("您选择的项目已经使用，不能删除！")});
  f.DBGridEh1->SetCurrentRow(6);
  ASSERT_EQ(f.DBGridEh1->FieldStr("OID"), "99");
  ClearMessages();
  Answer({true});
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList{U("是否确定删除您选择的项目！")});
  EXPECT_EQ(Num("select count(*) from SizeInfo where SizeID='99'"), 0);
  EXPECT_EQ(f.DBGridEh1->RowCount(), 6);
}

// ---------------------------------------------------------------- suppliers

TEST_F(BaseWinTest, SupplierEditorChecksFillsInitialsAndAddsInARow) {
  TSupplierMngFrm list;
  EXPECT_EQ(list.DBGridEh1->RowCount(), 2);
  // Mode 0 adds: ID, then name, are required; the initials come from the name, and typed initials
  // are kept until the name changes.
  TSupplierEditFrm f(&list, 0);
  f.FParentFrm = &list;
  EXPECT_EQ(f.dtpInDate->date(), QDate::currentDate());
  f.BitBtn1Click();
  EXPECT_EQ(LastText(), U("请填写客户编号！"));
  f.txtID->setText("S003");
  f.BitBtn1Click();
  EXPECT_EQ(LastText(), U("请填写客户名称！"));
  f.txtName->setText(U("深圳东门服饰"));
  EXPECT_EQ(f.txtJianMa->text(), "SZDMFS");
  f.txtJianMa->setText("DM");  // typed over: kept until the name changes again
  f.txtTel->setText("0755-2233 4455");
  f.memRemark->setPlainText(U("月结"));
  f.PageControl1->setCurrentIndex(1);
  ClearMessages();
  f.BitBtn1Click();
  EXPECT_TRUE(Texts().isEmpty());
  EXPECT_EQ(Str("select jianma||tel||remark from Supplierinfo where Supplierid='S003'"), U("DM0755-2233 4455月结"));
  // Adding stays open, clears the ID, returns to the first page and lists 3 suppliers.
  EXPECT_EQ(f.result(), 0);
  EXPECT_TRUE(f.txtID->text().isEmpty());
  EXPECT_EQ(f.PageControl1->currentIndex(), 0);
  EXPECT_EQ(list.DBGridEh1->RowCount(), 3);
  // A taken code is refused and the entries stay.
  f.txtID->setText("s001");
  f.txtName->setText("x");
  f.BitBtn1Click();
  EXPECT_EQ(LastText(), U("此供应商编号已经存在，请更换！"));
  EXPECT_EQ(f.txtName->text(), "x");

  // Mode 1 edits S001 with the ID disabled; a new name recomputes the initials.
  TSupplierEditFrm e(&list, 1, "S001");
  e.FParentFrm = &list;
  EXPECT_FALSE(e.txtID->isEnabled());
  EXPECT_EQ(e.txtJianMa->text(), "GZBMFZPF");
  EXPECT_EQ(e.txtLinker->text(), U("陈经理"));
  e.txtName->setText(U("白马批发"));
  EXPECT_EQ(e.txtJianMa->text(), "BMPF");
  e.BitBtn1Click();
  EXPECT_EQ(e.result(), QDialog::Accepted);
  EXPECT_EQ(Str("select Supplier from Supplierinfo where Supplierid='S001'"), U("白马批发"));
}

TEST_F(BaseWinTest, SupplierListDeleteAsksThenGuards) {
  // A transaction that uses S001 makes its delete fail after the question, with a warning; the
  // unused second supplier is deleted.
  DM().Exec("insert into transinfo(Transcode,TransType,CSID) values('CG1','采购进货','S001')");
  TSupplierMngFrm f;
  EXPECT_EQ(f.DBGridEh1->FooterText(1), U("共2条记录"));
  EXPECT_EQ(f.DBGridEh1->FooterText(0), U("合计"));
  f.DBGridEh1->SetCurrentRow(0);
  Answer({true});
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList({U("确定要删除供应商【广州白马服装批发】吗？"), U("供应商【广州白马服装批发】已被使用，不能删除。")}));
  EXPECT_EQ(messages.back().kind, msg::Kind::Warning);
  f.DBGridEh1->SetCurrentRow(1);
  Answer({true});
  f.btnDelClick();
  EXPECT_EQ(Num("select count(*) from Supplierinfo"), 1);
  EXPECT_EQ(f.DBGridEh1->RowCount(), 1);
}

TEST_F(BaseWinTest, SupplierPickerFindsByAnyPartAndChooses) {
  // The filter matches any part of a supplier, including its telephone number; "%" matches
  // nothing, so it is taken literally.
  TSelSupplierFrm f(nullptr, "86000");  // part of a telephone number
  EXPECT_EQ(f.DBGridEh_supp->RowCount(), 1);
  EXPECT_EQ(f.SelectedID(), "S002");
  struct Case {
    const char* find;
    int rows;
  } cases[] = {{"", 2}, {"gzbm", 1}, {"王小姐", 1}, {"s00", 2}, {"%", 0}, {"白马", 1}};
  for (const Case& c : cases) {
    f.Edit1->setText(U(c.find));
    EXPECT_EQ(f.DBGridEh_supp->RowCount(), c.rows) << c.find;
  }
  f.show();
  f.activateWindow();
  f.Edit1->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), f.Edit1);
  // The arrows and Enter in the find box move focus to the grid once it has rows; Enter in the
  // grid accepts the selected supplier.
  QTest::keyClick(f.Edit1, Qt::Key_Down);  // arrows go to the grid when it has rows
  EXPECT_EQ(QApplication::focusWidget(), f.DBGridEh_supp->View());
  f.Edit1->setFocus();
  QTest::keyClick(f.Edit1, Qt::Key_Return);
  ASSERT_EQ(QApplication::focusWidget(), f.DBGridEh_supp->View());
  QTest::keyClick(f.DBGridEh_supp->View(), Qt::Key_Return);
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.SelectedID(), "S001");
}

// ---------------------------------------------------------------- main window

TEST_F(BaseWinTest, MainWindowOpensTheWindowsByName) {
  RegisterStockWindows();
  QStringList opened;
  // Each window is opened modally by class name; the hook records its class and closes it.
  ui::SetModalHook([&](QDialog* d) {
    opened << d->metaObject()->className();
    return 0;
  });
  for (const char* cls : {"TGoodsMngFrm", "TGoodsCategoryFrm", "TOtherSetFrm", "TSupplierMngFrm"})
    EXPECT_TRUE(OpenWindow(cls, nullptr, 0, 0)) << cls;
  EXPECT_EQ(opened, QStringList({"TGoodsMngFrm", "TGoodsCategoryFrm", "TOtherSetFrm", "TSupplierMngFrm"}));
}

// ---------------------------------------------------------------- pictures

TEST_F(BaseWinTest, WindowsRender) {
  TGoodsMngFrm list;
  list.LoadData("A00");
  fixture::SaveShot(list, "goods_list");
  TGoodsEditFrm edit(nullptr, 1, "A012");
  fixture::SaveShot(edit, "goods_edit");
  // Three colours by four sizes build the matrix shown in the editor's shot.
  TGoodsEditFrm add(nullptr, 0);
  add.txtStyleID->setText("B101");
  add.cbTreeGoods->SetCode("002001");
  add.cbTreeGoodsChange("002001");
  add.cbbBrand->setCurrentIndex(2);
  for (int i = 0; i < 3; ++i) add.lstColors->item(i)->setCheckState(Qt::Checked);
  for (int i = 0; i < 4; ++i) add.lstSizes->item(i)->setCheckState(Qt::Checked);
  add.btnMatrixClick();
  fixture::SaveShot(add, "goods_matrix");
  TGoodsCategoryFrm cats;
  fixture::SaveShot(cats, "categories");
  TOtherSetFrm other;
  fixture::SaveShot(other, "other_set");
  TSupplierMngFrm sup;
  fixture::SaveShot(sup, "suppliers");
  TSupplierEditFrm supEdit(nullptr, 1, "S001");
  fixture::SaveShot(supEdit, "supplier_edit");
  TSelSupplierFrm pick;
  fixture::SaveShot(pick, "supplier_pick");
}
