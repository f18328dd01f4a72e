// The stock-taking windows driven through their controls: look-up by key
// events, the linked count fields, one line per variant, saving; the full
// list edited in its grid with its footers.
#include <QAbstractItemModel>
#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "data_grid.h"
#include "mem_table.h"
#include "modal.h"
#include "print_qstring.h"
#include "post_test_util.h"
#include "stock_goods_util.h"
#include "stock_seams.h"
#include "stock_take_frm.h"
#include "shots.h"
#include "tavi_fixture.h"

using stocktest::AddVariant;
using stocktest::StockOf;

namespace {
void EditCell(TDataGrid* g, int row, const QString& field, const QVariant& v) {
  QAbstractItemModel* m = g->View()->model();
  ASSERT_TRUE(m->setData(m->index(g->ViewRowOf(row), g->ColumnOf(field)), v)) << field.toStdString();
}
int RowOf(TMemTable* t, const QString& gid) {
  for (int r = 0; r < t->RecordCount(); ++r)
    if (t->Str(r, "GoodsID") == gid) return r;
  return -1;
}
}  // namespace

class StockTakeWinTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    AddVariant("T1", "T1BM", 10, 42.5);
    AddVariant("T2", "T2BM", 5, 20);
    AddVariant("T3", "T3BM", 3, 10);
    DM().Exec("update GoodsDetailInfo set IsStop=1 where GoodsID='T3BM'");
  }
  void TearDown() override {
    StockSeams().pickGoods = nullptr;
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // Types a code and Enter into the code field, as a scanner does.
  void LookUp(TStoragePDFrm& f, const QString& code) {
    f.txtGoodsID->setFocus();
    f.txtGoodsID->clear();
    QTest::keyClicks(f.txtGoodsID, code);
    QTest::keyClick(f.txtGoodsID, Qt::Key_Return);
  }
  void Count(TStoragePDFrm& f, const QString& code, const QString& count) {
    LookUp(f, code);
    f.cnePDNum->clear();
    QTest::keyClicks(f.cnePDNum, count);
  }
};

TEST_F(StockTakeWinTest, CountsLinkAndAddOneLinePerVariant) {
  TStoragePDFrm f;
  f.show();
  EXPECT_TRUE(f.FTransCode.startsWith("PD"));
  LookUp(f, "t1bm");  // typed in lower case: shown in upper case
  EXPECT_EQ(f.txtGoodsID->text(), "T1BM");
  EXPECT_EQ(f.txtGoodsName->text(), U("测试款T1"));
  EXPECT_EQ(f.cneStorageCount->IntValue(), 10);
  EXPECT_EQ(f.cnePDNum->Value(), 10);
  EXPECT_EQ(f.focusWidget(), f.cnePDNum);
  f.cnePDNum->clear();
  QTest::keyClicks(f.cnePDNum, "8");
  EXPECT_EQ(f.cneCYNum->IntValue(), -2);
  EXPECT_EQ(f.aceTotalMoney->Value(), Money::FromInt(-85));
  QTest::keyClick(f.cnePDNum, Qt::Key_Return);  // moves on to 添加
  EXPECT_EQ(f.focusWidget(), f.btnAdd);
  QTest::keyClick(f.btnAdd, Qt::Key_Return);
  ASSERT_EQ(f.MTE_List->RecordCount(), 1);
  EXPECT_EQ(f.MTE_List->Int(0, "CYCount"), -2);
  EXPECT_EQ(f.MTE_List->Cur(0, "TotalMoney"), Money::FromInt(-85));
  EXPECT_TRUE(f.txtGoodsID->text().isEmpty());
  EXPECT_EQ(f.focusWidget(), f.txtGoodsID);

  // Counted again: the line is replaced, not doubled.
  Count(f, "T1BM", "9");
  f.btnAddClick();
  ASSERT_EQ(f.MTE_List->RecordCount(), 1);
  EXPECT_EQ(f.MTE_List->Int(0, "CYCount"), -1);
  // A stopped variant can be counted here.
  Count(f, "T3BM", "4");
  f.btnAddClick();
  EXPECT_EQ(f.MTE_List->RecordCount(), 2);
  EXPECT_EQ(f.DBG_List->FooterText(f.DBG_List->ColumnOf("StorageCount")), "13");
  EXPECT_EQ(f.DBG_List->FooterText(f.DBG_List->ColumnOf("TotalMoney")), U("-￥32.50"));
  fixture::SaveShot(f, "stock_take");
  EXPECT_TRUE(Texts().isEmpty()) << Texts().join("|").toStdString();
}

TEST_F(StockTakeWinTest, AddRefusesInOrder) {
  TStoragePDFrm f;
  f.show();
  struct Step {
    std::function<void()> act;
    const char* message;
  } steps[] = {
      {[&] { f.btnAddClick(); }, "请选择盘点商品！"},
      {[&] { LookUp(f, "NOSUCH"); }, "无此商品信息！"},
      // Typed but never looked up: no variant behind the code.
      {[&] {
         f.txtGoodsID->clear();
         QTest::keyClicks(f.txtGoodsID, "T2BM");
         f.btnAddClick();
       },
       "请选择盘点商品！"},
      {[&] {
         LookUp(f, "T2BM");
         f.btnAddClick();
       },
       "库存数量与盘点数量一致，如果需要盘点请修正盘点数量！"},
      {[&] {
         Count(f, "T2BM", "7.5");
         f.btnAddClick();
       },
       "盘点数量必须是整数！"},
      // A code edited after its look-up forgets the variant.
      {[&] {
         Count(f, "T2BM", "7");
         QTest::keyClick(f.txtGoodsID, Qt::Key_Backspace);
         f.btnAddClick();
       },
       "请选择盘点商品！"},
  };
  for (const Step& s : steps) {
    ClearMessages();
    s.act();
    EXPECT_EQ(Texts(), QStringList{U(s.message)});
  }
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
}

TEST_F(StockTakeWinTest, SeveralHitsOpenThePickerAndSavingPostsTheLines) {
  QString asked;
  StockSeams().pickGoods = [&](QWidget*, const QString& text) {
    asked = text;
    return QString("T2BM");
  };
  TStoragePDFrm f;
  f.show();
  LookUp(f, "CSK");  // the initials of every test style
  EXPECT_EQ(asked, "CSK");
  EXPECT_EQ(f.txtGoodsID->text(), "T2BM");
  f.cnePDNum->SetValue(6);
  f.btnAddClick();
  Count(f, "T1BM", "8");
  f.btnAddClick();
  // A sale of one piece between adding and saving.
  DM().Exec("update GoodsDetailInfo set CurStorageCount=CurStorageCount-1 where GoodsID='T1BM'");
  ClearMessages();
  Answer({false});
  f.btnSaveClick();
  EXPECT_EQ(Texts(), QStringList{U("确定保存盘点数据吗？")});
  EXPECT_EQ(Num("select count(*) from transinfo"), 0);
  ClearMessages();
  f.btnSaveClick();
  EXPECT_EQ(Texts(), QStringList({U("确定保存盘点数据吗？"), U("数据保存完成！")}));
  EXPECT_EQ(StockOf("T1BM"), 7);
  EXPECT_EQ(StockOf("T2BM"), 6);
  EXPECT_EQ(Num("select count(*) from transdetail"), 2);
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  ClearMessages();
  f.btnSaveClick();
  EXPECT_EQ(Texts(), QStringList{U("没有要保存的数据！")});
}

TEST_F(StockTakeWinTest, DeleteKeyOnTheListAsksFirst) {
  TStoragePDFrm f;
  f.show();
  Count(f, "T1BM", "8");
  f.btnAddClick();
  f.DBG_List->View()->setFocus();
  Answer({false});
  QTest::keyClick(f.DBG_List->View(), Qt::Key_Delete);
  EXPECT_EQ(f.MTE_List->RecordCount(), 1);
  QTest::keyClick(f.DBG_List->View(), Qt::Key_Delete);
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  EXPECT_EQ(Texts(), QStringList({U("确定删除选择商品吗？"), U("确定删除选择商品吗？")}));
}

TEST_F(StockTakeWinTest, FullListTakesCountsInTheGrid) {
  TAllPDFrm f;
  f.show();
  TMemTable* t = f.MTE_List;
  ASSERT_EQ(t->RecordCount(), 2);  // the stopped variant is absent
  EXPECT_EQ(RowOf(t, "T3BM"), -1);
  TDataGrid* g = f.DBG_List;
  auto foot = [&](const char* field) { return g->FooterText(g->ColumnOf(field)); };
  EXPECT_EQ(foot("StorageCount"), "15");
  EXPECT_EQ(foot("PDCount"), "15");
  const int r2 = RowOf(t, "T2BM");
  EditCell(g, r2, "PDCount", 7);
  EXPECT_EQ(t->Int(r2, "CYCount"), 2);
  EXPECT_EQ(t->Cur(r2, "TotalMoney"), Money::FromInt(40));
  EXPECT_EQ(foot("PDCount"), "17");
  EXPECT_EQ(foot("CYCount"), "2");
  EXPECT_EQ(foot("TotalMoney"), U("￥40.00"));
  // A fraction or a negative count is refused and the row keeps its count.
  for (const QVariant& bad : {QVariant(7.5), QVariant(-1)}) {
    ClearMessages();
    EditCell(g, r2, "PDCount", bad);
    EXPECT_EQ(t->Real(r2, "PDCount"), 7);
    EXPECT_EQ(t->Int(r2, "CYCount"), 2);
  }
  EXPECT_EQ(foot("PDCount"), "17");
  // Only the count column takes edits.
  QAbstractItemModel* m = g->View()->model();
  EXPECT_FALSE(m->flags(m->index(0, g->ColumnOf("StorageCount"))) & Qt::ItemIsEditable);
  EXPECT_TRUE(m->flags(m->index(0, g->ColumnOf("PDCount"))) & Qt::ItemIsEditable);
  // The filter shows some rows; the footers follow them.
  QTest::keyClicks(f.txtFilter, "t1");
  EXPECT_EQ(g->RowCount(), 1);
  EXPECT_EQ(foot("StorageCount"), "10");
  EXPECT_EQ(foot("CYCount"), "0");
  f.txtFilter->clear();
  EXPECT_EQ(foot("CYCount"), "2");
  fixture::SaveShot(f, "stock_take_full");

  ClearMessages();
  f.btnSaveClick();
  EXPECT_EQ(Texts(), QStringList({U("确定保存盘点数据吗？"), U("数据保存完成！")}));
  EXPECT_EQ(StockOf("T2BM"), 7);
  EXPECT_EQ(StockOf("T1BM"), 10);
  EXPECT_EQ(Num("select count(*) from transdetail"), 1);
  EXPECT_EQ(Num("select num from transdetail"), 2);
  // Reloaded at the new stock; nothing changed now.
  EXPECT_EQ(t->Int(RowOf(t, "T2BM"), "StorageCount"), 7);
  ClearMessages();
  f.btnSaveClick();
  EXPECT_EQ(Texts(), QStringList{U("没有要保存的数据！")});
}
