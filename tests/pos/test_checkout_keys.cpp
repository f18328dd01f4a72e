// A bill finished with the keyboard alone: the counter and the checkout
// dialog driven by key events only, as a cashier does.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "mem_table.h"
#include "modal.h"
#include "pos_sale_frm.h"
#include "register_pos.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }
}  // namespace

class CheckoutKeysTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    PosSeams() = TPosSeams{};
    SysSet().FbFrontDefClt = false;
    SysSet().FbReckonPrint = false;
    barcode = Str("select Barcode from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
    DM().Exec("update GoodsDetailInfo set CurStorageCount=10");
  }
  void TearDown() override {
    ui::SetModalHook({});
    frm.reset();
    TaviDemoTest::TearDown();
  }
  void Open() {
    frm = std::make_unique<TPosSaleFrm>();
    frm->show();
    QApplication::setActiveWindow(frm.get());
  }
  // Types into the focused control of the counter.
  void Type(const QString& text) { QTest::keyClicks(frm->focusWidget(), text); }
  void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(frm->focusWidget(), k, m); }
  std::unique_ptr<TPosSaleFrm> frm;
  QString barcode;
};

// Enter after Enter from the pay box: the payment is recorded, read-only
// boxes are passed over, check boxes are passed, and Enter on "确定" posts.
TEST_F(CheckoutKeysTest, EnterAloneFinishesTheBill) {
  Open();
  ASSERT_EQ(frm->focusWidget(), frm->txtGoods);
  Type(barcode);
  Key(Qt::Key_Return);
  ASSERT_EQ(frm->MTE_List->RecordCount(), 1);
  const QString code = frm->TransCode();
  const Money amount = frm->BillAmount();
  std::vector<QWidget*> path;
  bool sawReadOnly = false;
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    QApplication::setActiveWindow(f);
    for (int i = 0; i < 15 && f->isVisible(); ++i) {
      QWidget* w = f->focusWidget();
      path.push_back(w);
      if (auto* le = qobject_cast<QLineEdit*>(w); le && le->isReadOnly()) sawReadOnly = true;
      QTest::keyClick(w, Qt::Key_Return);
    }
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(path.front(), f->acePayMoney);
    EXPECT_EQ(path.back(), f->BitBtn1);
    return f->result();
  });
  Key(Qt::Key_Return);  // Enter in the empty goods box opens the checkout
  ASSERT_FALSE(path.empty()) << "the checkout did not open";
  EXPECT_FALSE(sawReadOnly);
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  EXPECT_EQ(Num("select count(*) from TransInfo where Transcode=:c", {code}), 1);
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select PaidMoney from TransInfo where Transcode=:c", {code})), amount);
  EXPECT_EQ(frm->MTE_List->RecordCount(), 0);
}

// Tab walks the dialog to its buttons without being caught by the payment
// grid; Enter on a focused "取消" cancels.
TEST_F(CheckoutKeysTest, TabReachesTheButtonsAndEnterPressesThem) {
  Open();
  Type(barcode);
  Key(Qt::Key_Return);
  bool reached = false, inGrid = false;
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    QApplication::setActiveWindow(f);
    for (int i = 0; i < 20 && !reached; ++i) {
      QTest::keyClick(f->focusWidget(), Qt::Key_Tab);
      if (f->focusWidget() == f->DBGridEh_PayList->View()) inGrid = true;
      reached = f->focusWidget() == f->BitBtn2;
    }
    QTest::keyClick(f->focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(f->isVisible());
    return f->result();
  });
  Key(Qt::Key_Return);
  EXPECT_TRUE(reached);
  EXPECT_FALSE(inGrid);
  EXPECT_EQ(Num("select count(*) from TransInfo"), 0);
  EXPECT_EQ(frm->MTE_List->RecordCount(), 1);  // cancelled: the bill stays
}

// A return refunded in part on credit: "找零转存预付" is not offered (the
// rest stays owed on the document); refunding the rest to the card settles
// it once.
TEST_F(CheckoutKeysTest, PartRefundCannotBeOwedAndPutOnTheCardBoth) {
  SysSet().FbDebts = true;
  SysSet().FbChangeToPrepaid = true;
  Open();
  Key(Qt::Key_F2);
  Type("1004");
  Key(Qt::Key_Return);
  ASSERT_EQ(frm->FCurClientID, "1004");
  Type(barcode);
  Key(Qt::Key_Return);
  const Money amount = frm->BillAmount();
  const Money balance = Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID='1004'"));
  bool notOffered = false;
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    QApplication::setActiveWindow(f);
    EXPECT_EQ(f->txtTransType->text(), U("销售退货"));
    // Refund 10 in cash, on credit, the rest "onto the card".
    f->acePayMoney->selectAll();
    QTest::keyClicks(f->acePayMoney, "-10");
    QTest::keyClick(f->acePayMoney, Qt::Key_Return);
    QTest::keyClick(f->acePayMoney, Qt::Key_F4);
    QTest::keyClick(f->acePayMoney, Qt::Key_F5);
    EXPECT_TRUE(f->CheckBox1->isChecked());
    notOffered = !f->CheckBox2->isEnabled() && !f->CheckBox2->isChecked();
    // The rest refunded with the card's payment mode instead.
    f->SelectPayMode("PM002");
    f->acePayMoney->setFocus();
    f->acePayMoney->selectAll();
    QTest::keyClicks(f->acePayMoney, (M(10) - amount).ToString(2));
    QTest::keyClick(f->acePayMoney, Qt::Key_Return);
    f->BitBtn1->setFocus();
    QTest::keyClick(f->BitBtn1, Qt::Key_Return);
    return f->result();
  });
  const Money debt = GetClientDebt("1004");
  // The return toggle opens the checkout.
  frm->ToolButton5->setChecked(true);
  frm->ToolButton5Click();
  EXPECT_TRUE(notOffered);
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  const QString code = Str("select Transcode from TransInfo");
  EXPECT_TRUE(code.startsWith("XT"));
  EXPECT_EQ(GetClientDebt("1004"), debt);  // nothing left open
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID='1004'")),
            balance + amount - M(10));
}

// In the normal mode the counter is a window of the main window; the dialogs
// it opens sit over the counter's centre all the same.
TEST_F(CheckoutKeysTest, DialogsOfTheCounterSitOverItsCentre) {
  RegisterPosWindows();
  QWidget main;
  main.setGeometry(260, 170, 700, 500);
  main.show();
  frm = std::make_unique<TPosSaleFrm>(&main);
  frm->show();
  QApplication::setActiveWindow(frm.get());
  Type(barcode);
  Key(Qt::Key_Return);
  const QPoint counter = frm->frameGeometry().center();
  QStringList seen;
  ui::SetModalHook([&](QDialog* d) {
    d->show();
    const QPoint off = d->frameGeometry().center() - counter;
    // Within a pixel of rounding.
    seen << QString("%1 %2").arg(d->metaObject()->className()).arg(off.manhattanLength() <= 2 ? "centred" : "off by " +
                                                                    QString("%1,%2").arg(off.x()).arg(off.y()));
    d->hide();
    return int(QDialog::Rejected);
  });
  Key(Qt::Key_Return);  // the checkout
  frm->ToolButton4Click();  // the held-bill list
  EXPECT_EQ(seen, (QStringList{"TTransReckonFrm centred", "THangBillFrm centred"}));
  frm.reset();  // before its owner goes
}
