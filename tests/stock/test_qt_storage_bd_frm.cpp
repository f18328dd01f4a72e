// The other stock change window: lines through the entry frames, the sign of
// the type, the type fixed while lines exist, saving, amending a line.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "data_grid.h"
#include "edits.h"
#include "entry_fixture.h"
#include "mem_table.h"
#include "modal.h"
#include "mod_goods_info_frm.h"
#include "post_test_util.h"
#include "print_qstring.h"
#include "qt_storage_bd_frm.h"
#include "shots.h"
#include "stock_goods_util.h"
#include "stock_in_goods_frame.h"
#include "tavi_fixture.h"

using stocktest::StockOf;

// The fixture replaces the storage change types with one stock-out type and one stock-in type.
// Combo index 0 is therefore the out type (tag -1) and index 1 the in type (tag 1). MakeStyleT100
// provides the T100 variants.
class QtStorageBdTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    entrytest::MakeStyleT100();
    DM().Exec("delete from storagechangetype");
    DM().Exec(U("insert into storagechangetype(categoryid,category,inout) values"
                "('qtct01','报损出库','出库'),('qtct02','赠品入库','入库')"));
  }
  void TearDown() override {
    ui::SetModalHook({});
    TaviDemoTest::TearDown();
  }
  // Adds a line through the code frame: it enters the code, runs the lookup, sets the quantity and
  // presses add.
  void Scan(TQTStorageBDFrm& f, const QString& code, int n) {
    f.StockInGoodsFrame1->txtGoodsID->setText(code);
    f.StockInGoodsFrame1->txtGoodsIDKeyPress();
    f.StockInGoodsFrame1->cnNum->SetValue(n);
    f.StockInGoodsFrame1->btnAddClick();
  }
  // Counts saved documents whose number has the QT prefix.
  qlonglong Docs() { return Num("select count(*) from transinfo where Transcode like 'QT%'"); }
};

TEST_F(QtStorageBdTest, StockOutByCodeLowersStockAndKeepsCost) {
  TQTStorageBDFrm f;
  f.show();
  EXPECT_EQ(f.ComboBox1->currentText(), U("报损出库"));
  EXPECT_EQ(f.GetTag(), -1);
  EXPECT_TRUE(f.txtTransNo->text().startsWith("QT"));
  EXPECT_EQ(f.StockInGoodsFrame1->lbNum->text(), U("变动数量："));
  EXPECT_EQ(f.StockInGoodsFrame1->lbPrice->text(), U("成 本 价："));
  f.StockInGoodsFrame1->txtGoodsID->setText("T100RM");
  f.StockInGoodsFrame1->txtGoodsIDKeyPress();
  EXPECT_EQ(f.StockInGoodsFrame1->ATCInprice->Value(), Money::FromInt(40));  // the style's cost price
  f.StockInGoodsFrame1->cnNum->SetValue(3);
  f.StockInGoodsFrame1->btnAddClick();
  ASSERT_EQ(f.MTE_List->RecordCount(), 1);
  // Under the out type a quantity of 3 is stored as -3, and the total is -3 × 40 = -120.
  EXPECT_EQ(f.MTE_List->Int(0, "ICount"), -3);
  EXPECT_EQ(f.MTE_List->Cur(0, "TotalMoney"), Money::FromInt(-120));
  // The type stays while lines exist.
  EXPECT_FALSE(f.ComboBox1->isEnabled());
  f.txtRemark->setText(U("破损"));
  fixture::SaveShot(f, "qt_storage_bd");
  const QString no = f.txtTransNo->text();
  ClearMessages();
  QTest::keyClick(&f, Qt::Key_F5);
  EXPECT_EQ(Texts(), QStringList{U("单据保存完成！")});
  // Stock moves from 5 to 2, and a stock-out leaves the style's cost price at 40.
  EXPECT_EQ(StockOf("T100RM"), 2);
  PResultSet h = RunSql("select * from transinfo where Transcode=:t", {no});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Str("TransType"), U("报损出库"));
  EXPECT_EQ(h->Int("InOutFlag"), -1);
  EXPECT_EQ(h->Cur("TransMoney"), Money::FromInt(-120));
  EXPECT_EQ(h->Str("Remark"), U("破损"));
  EXPECT_EQ(Num("select num from transdetail where TransCode=:t", {no}), -3);
  EXPECT_DOUBLE_EQ(DM().Scalar("select CostPrice from GoodsInfo where StyleID='T100'").toDouble(), 40);
  // Cleared for the next document.
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  EXPECT_TRUE(f.ComboBox1->isEnabled());
  EXPECT_TRUE(f.txtRemark->text().isEmpty());
  EXPECT_NE(f.txtTransNo->text(), no);
}

TEST_F(QtStorageBdTest, StockInByMatrixRaisesStock) {
  TQTStorageBDFrm f;
  f.show();
  // With the in type the quantity keeps its sign. F7 switches to the matrix frame and F6 back to
  // the code frame; stock rises from 5 to 8.
  f.ComboBox1->setCurrentIndex(1);
  EXPECT_EQ(f.GetTag(), 1);
  QTest::keyClick(&f, Qt::Key_F7);
  EXPECT_EQ(f.Frames->currentWidget(), f.StockInGoodsVFrame1);
  f.StockInGoodsVFrame1->txtStyleID->setText("T100");
  f.StockInGoodsVFrame1->txtStyleIDKeyPress();
  ASSERT_TRUE(f.StockInGoodsVFrame1->SetCell(0, "M", 3));
  f.StockInGoodsVFrame1->btnAddClick();
  ASSERT_EQ(f.MTE_List->RecordCount(), 1);
  EXPECT_EQ(f.MTE_List->Int(0, "ICount"), 3);
  f.btnSaveClick();
  EXPECT_EQ(StockOf("T100RM"), 8);
  EXPECT_EQ(Num("select InOutFlag from transinfo where TransType=:t", {U("赠品入库")}), 1);
  QTest::keyClick(&f, Qt::Key_F6);
  EXPECT_EQ(f.Frames->currentWidget(), f.StockInGoodsFrame1);
}

TEST_F(QtStorageBdTest, RefusalsAndClosing) {
  {
    TQTStorageBDFrm f;
    // Saving with no lines is refused. Closing with unsaved lines asks first, and answering no
    // keeps the window open with result 0.
    f.btnSaveClick();
    EXPECT_EQ(Texts(), QStringList{U("终止保存单据，无数据保存！")});
    Scan(f, "T100RM", 1);
    ClearMessages();
    Answer({false});
    f.reject();
    EXPECT_EQ(Texts(), QStringList{U("单据未保存，确定关闭窗口吗？")});
    EXPECT_EQ(f.result(), 0);
    // A failed posting keeps the lines: the variant is gone meanwhile.
    DM().Exec("delete from GoodsDetailInfo where GoodsID='T100RM'");
    ClearMessages();
    f.btnSaveClick();
    EXPECT_EQ(Texts(), QStringList{U("商品编码【T100RM】不存在！")});
    EXPECT_EQ(f.MTE_List->RecordCount(), 1);
    EXPECT_EQ(Docs(), 0);
  }
  // With no type defined nothing can be entered or saved.
  DM().Exec("delete from storagechangetype");
  TQTStorageBDFrm g;
  EXPECT_EQ(g.ComboBox1->count(), 0);
  ClearMessages();
  Scan(g, "T100BS", 1);
  EXPECT_EQ(Texts(), QStringList{U("请选择库存变动类型！")});
  EXPECT_EQ(g.MTE_List->RecordCount(), 0);
}

TEST_F(QtStorageBdTest, AmendingALineKeepsItsDirection) {
  TQTStorageBDFrm f;
  f.show();
  Scan(f, "T100RS", 2);
  ASSERT_EQ(f.MTE_List->RecordCount(), 1);
  bool remarkOff = false;
  ui::SetModalHook([&](QDialog* d) {
    auto* m = qobject_cast<TModGoodsInfoFrm*>(d);
    if (!m) return 0;
    // In the dialog the remark is disabled and the rebate cannot take focus. The quantity is shown
    // with its sign (-2).
    remarkOff = !m->txtRemark->isEnabled() && m->cneRebate->focusPolicy() == Qt::NoFocus;
    EXPECT_EQ(m->cneCount->IntValue(), -2);
    m->cneCount->SetValue(5);  // typed without a sign
    m->atcePrice->SetValue(Money::FromInt(35));
    m->atceRPrice->SetValue(Money::FromInt(35));
    return int(QDialog::Accepted);
  });
  f.EditLine(0);
  EXPECT_TRUE(remarkOff);
  // The unsigned 5 takes the out sign and becomes -5, giving a total of -5 × 35 = -175.
  EXPECT_EQ(f.MTE_List->Int(0, "ICount"), -5);
  EXPECT_EQ(f.MTE_List->Cur(0, "InPrice"), Money::FromInt(35));
  EXPECT_EQ(f.MTE_List->Cur(0, "TotalMoney"), Money::FromInt(-175));
  // Deleting the line asks first.
  Answer({true});
  f.DBG_List->SetCurrentRow(0);
  f.btnDelGoodsClick();
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  EXPECT_TRUE(f.ComboBox1->isEnabled());
}

// By keys: a line the window refuses leaves the code, price and quantity in
// the frame; a quantity beyond a line is refused (never wrapped to a few
// pieces), also in the line amendment dialog.
TEST_F(QtStorageBdTest, RefusedLinesKeepTheInputAndQuantitiesNeverWrap) {
  TQTStorageBDFrm f;
  f.show();
  QApplication::setActiveWindow(&f);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  TStockInGoodsFrame* code = f.StockInGoodsFrame1;
  ASSERT_TRUE(code->txtGoodsID->hasFocus());
  // Selecting all first makes the typed text replace the field's content. Return then moves focus
  // on: code, price, quantity, add.
  auto type = [](const QString& text) {
    QWidget* w = QApplication::focusWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    QTest::keyClicks(w, text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  };
  type("T100RM");           // -> price
  type("38");               // -> quantity
  ASSERT_TRUE(code->cnNum->hasFocus());
  // "报损出库" with -3: against the type's direction.
  type("-3");               // -> add button
  ASSERT_TRUE(code->btnAdd->hasFocus());
  ClearMessages();
  QTest::keyClick(code->btnAdd, Qt::Key_Return);
  // The frame demands a positive quantity and applies the type's sign itself. The refusal keeps
  // code, price and quantity in place.
  EXPECT_EQ(Texts(), QStringList{U("变动数量必须大于零！")});
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  EXPECT_EQ(code->txtGoodsID->text(), "T100RM");
  EXPECT_TRUE(code->HasGoods());
  EXPECT_EQ(code->ATCInprice->Value(), Money::FromInt(38));
  EXPECT_EQ(code->cnNum->IntValue(), -3);
  // A scan landing in the quantity box: refused, not a line of 3 pieces.
  code->cnNum->setFocus();
  // 4294967299 is 2^32 + 3, which would wrap to 3 in 32 bits. It is refused against the 999999
  // limit, and focus stays in the quantity box.
  type("4294967299");
  ClearMessages();
  QTest::keyClick(code->btnAdd, Qt::Key_Return);
  EXPECT_EQ(Texts(), QStringList{U("每行数量不能超过999999！")});
  EXPECT_TRUE(code->cnNum->hasFocus());
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  type("3");
  QTest::keyClick(code->btnAdd, Qt::Key_Return);
  ASSERT_EQ(f.MTE_List->RecordCount(), 1);
  EXPECT_EQ(f.MTE_List->Int(0, "ICount"), -3);
  // A retyped 3 at price 38 gives -3 × 38 = -114. A successful add clears the frame.
  EXPECT_EQ(f.MTE_List->Cur(0, "TotalMoney"), Money::FromInt(-114));
  EXPECT_TRUE(code->txtGoodsID->text().isEmpty());
  // The amendment dialog keeps to the same range: it stays open until the
  // quantity fits.
  QStringList seen;
  ui::SetModalHook([&](QDialog* d) {
    auto* m = qobject_cast<TModGoodsInfoFrm*>(d);
    if (!m) return 0;
    m->show();
    QApplication::setActiveWindow(m);
    // 2147483648 is just beyond the int range. Ctrl+Return leaves the dialog open for it, and
    // closes the dialog once 7 fits; 7 is then stored as -7.
    for (const char* n : {"2147483648", "7"}) {
      m->cneCount->setFocus();
      m->cneCount->selectAll();
      QTest::keyClicks(m->cneCount, n);
      QTest::keyClick(m->cneCount, Qt::Key_Return, Qt::ControlModifier);
      seen << QString("%1 %2").arg(n, m->isVisible() ? "open" : "closed");
    }
    return m->result();
  });
  ClearMessages();
  f.EditLine(0);
  EXPECT_EQ(seen, (QStringList{"2147483648 open", "7 closed"}));
  EXPECT_EQ(Texts(), QStringList{U("每行数量不能超过999999！")});
  EXPECT_EQ(f.MTE_List->Int(0, "ICount"), -7);
}
