// The purchase window with its frames, posted through the checkout dialog;
// driven by keys, handlers and the modal hook. The printed document is read
// back from its PDF.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "../stock/entry_fixture.h"
#include "checkout_keys.h"
#include "checkout_parent.h"
#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "mem_table.h"
#include "mod_goods_info_frm.h"
#include "modal.h"
#include "register_pos.h"
#include "report.h"
#include "shots.h"
#include "stock_windows.h"
#include "stock_in_frm.h"
#include "stock_in_goods_frame.h"
#include "supplier_frm.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"
#include "window_registry.h"
#include "app_env.h"

// Lets gtest print a QString that fails an expectation as its quoted text instead of raw bytes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Builds a QString from a UTF-8 literal, so the Chinese captions and messages can be compared with
// widget text.
QString U(const char* s) { return QString::fromUtf8(s); }
// Turns a double into Money through Money::FromDouble, so the amounts below are compared as Money
// and not as floating point.
Money M(double v) { return Money::FromDouble(v); }

// Each test starts from the demo shop plus style T100 and the same checkout settings; the purchase
// window is held in frm and built through Open.
class StockInFrmTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    entrytest::MakeStyleT100();  // cost 40, last price 50, 20 in stock
    // Entry seams go back to their defaults so no hook left by an earlier test reaches the goods
    // frames.
    EntrySeams() = TEntrySeams{};
    // Saving goes through the real checkout dialog; tests either replace this seam or answer the
    // dialog through the modal hook.
    StockInSeams().checkout = [](QWidget* p) { return TTransReckonFrm::ShowFrm(p); };
    // Printing after checkout is off, so a posting opens no preview unless a test ticks the print
    // box itself.
    SysSet().FbReckonPrint = false;
    // These two switches are on for every test; the credit and change-to-prepayment cases below
    // depend on them.
    SysSet().FbDebts = true;
    SysSet().FbChangeToPrepaid = true;
  }
  void TearDown() override {
    // The hook is cleared first so that no dialog opened later is answered by a lambda that still
    // holds this test's locals; the window is destroyed before the base teardown runs.
    ui::SetModalHook({});
    EntrySeams() = TEntrySeams{};
    StockInSeams() = TStockInSeams{};
    frm.reset();
    TaviDemoTest::TearDown();
  }
  // A new window replaces any earlier one, which the unique_ptr destroys; EXPECT and not ASSERT is
  // used because ASSERT cannot be used in a function that returns a reference.
  TStockInFrm& Open(int tag = 1) {
    frm = std::make_unique<TStockInFrm>(tag);
    frm->show();
    frm->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    return *frm;
  }
  // Types into the focused control and presses Enter.
  void Type(const QString& text) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_TRUE(w);
    // Selecting all first makes the typed text replace what a line edit already holds, for example
    // a preset price.
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    QTest::keyClicks(w, text);
    // Focus is queried again, so Enter goes to whatever holds focus after the typing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }
  void Supplier(const QString& text) {
    frm->txtSupplier->setText(text);
    // The key-press handler is called directly to confirm the supplier without sending key events.
    frm->txtSupplierKeyPress();
  }
  void Scan(const QString& code, int n, double price) {
    auto* f = frm->StockInGoodsFrame1;
    f->txtGoodsID->setText(code);
    f->txtGoodsIDKeyPress();
    f->ATCInprice->SetValue(M(price));
    f->cnNum->SetValue(n);
    // A refused line stops the test here, so later counts never run on a document that is missing
    // it.
    ASSERT_TRUE(f->btnAddClick());
  }
  // Forwards the action to checkouttest::OnCheckout; the tests use it to act inside the checkout
  // dialog when a save opens it.
  void OnCheckout(std::function<void(TTransReckonFrm&)> act) { checkouttest::OnCheckout(std::move(act)); }
  int Lines() const { return frm->MTE_List->RecordCount(); }
  // Reads supplier S001's stored balance (its prepayment) back as Money.
  Money Balance() { return Money::FromVariant(DM().Scalar("select balance from Supplierinfo where Supplierid='S001'")); }
  std::unique_ptr<TStockInFrm> frm;
};

// Tag 1 opens the purchase mode with prefix CG and tag -1 the return mode with prefix CT; the
// number comes from GetTransCode with the prefix and today's date.
TEST_F(StockInFrmTest, OpensByModeAndFromTheMainWindowRegistry) {
  const struct {
    int tag;
    const char* caption;
    const char* prefix;
  } cases[] = {{1, "采购进货", "CG"}, {-1, "采购退货", "CT"}};
  for (const auto& c : cases) {
    // Open destroys the window of the previous case, so each mode is checked on a fresh window.
    Open(c.tag);
    EXPECT_EQ(frm->windowTitle(), U(c.caption));
    EXPECT_EQ(frm->txtNO->text(), GetTransCode(c.prefix, QDate::currentDate()));
    EXPECT_TRUE(frm->txtNO->isReadOnly());
    EXPECT_EQ(frm->Pages->currentWidget(), frm->StockInGoodsFrame1);
    EXPECT_EQ(frm->DBG_List->FooterText(0), U("合计"));
  }
  // A new date makes a new number.
  frm->DateTimePicker1->setDate(QDate(2026, 2, 3));
  // The number is rebuilt from the picked date with the prefix of the mode still open, which is
  // the return mode from the last case.
  EXPECT_EQ(frm->txtNO->text(), GetTransCode("CT", QDate(2026, 2, 3)));
  // The main window's purchase page and menu reach it by class name, with
  // the mode of the entry and its right.
  frm.reset();
  // Registration is what lets OpenWindow build the window from its class name alone.
  RegisterStockWindows();
  ASSERT_TRUE(IsWindowRegistered("TStockInFrm"));
  QString opened;
  // The hook catches the window when it is shown modally, keeps its caption and returns 0 so
  // nothing blocks.
  ui::SetModalHook([&](QDialog* d) {
    if (auto* f = qobject_cast<TStockInFrm*>(d)) opened = f->windowTitle();
    return 0;
  });
  // Mode -1 with right 202 opens the window in return mode.
  EXPECT_TRUE(OpenWindow("TStockInFrm", nullptr, -1, 202));
  EXPECT_EQ(opened, U("采购退货"));
  opened.clear();
  // Without right 201 the purchase mode is refused before any window is shown, so the hook never
  // runs.
  app::Rights.removeAll("201");
  EXPECT_FALSE(OpenWindow("TStockInFrm", nullptr, 1, 201));
  EXPECT_TRUE(opened.isEmpty());
}

// The lookup matches the code, the full name or the full initials; the lowercase partial initials
// and the partial code are not found.
TEST_F(StockInFrmTest, SupplierLookUpAndConfirmation) {
  DM().Exec("update Supplierinfo set balance=120 where Supplierid='S001'");
  Open();
  const struct {
    const char* text;
    bool found;
  } cases[] = {{"S001", true}, {"广州白马服装批发", true}, {"GZBMFZPF", true}, {"gzbm", false}, {"S00", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Clearing the document and the messages first makes LastText belong to this lookup alone.
    frm->ClearDocument();
    ClearMessages();
    Supplier(U(c.text));
    EXPECT_EQ(frm->SupplierID(), c.found ? "S001" : "");
    if (c.found) {
      EXPECT_EQ(frm->txtSupplier->text(), U("广州白马服装批发"));
      EXPECT_EQ(frm->atceBalance->Value(), M(120));
    } else {
      EXPECT_EQ(LastText(), U("没有此供货商！"));
    }
  }
  // An edit of the box forgets the supplier: the document cannot be saved.
  frm->ClearDocument();
  Supplier("S001");
  Scan("T100RS", 1, 50);
  frm->txtSupplier->setFocus();
  // One key in the confirmed box drops the supplier ID and zeroes the balance until Enter confirms
  // again.
  QTest::keyClick(frm->txtSupplier, Qt::Key_X);
  EXPECT_TRUE(frm->SupplierID().isEmpty());
  EXPECT_EQ(frm->atceBalance->Value(), M(0));
  bool opened = false;
  // The seam only sets a flag; it stays false because the save checks stop before the checkout is
  // reached.
  StockInSeams().checkout = [&](QWidget*) {
    opened = true;
    return 2;
  };
  frm->SaveClick();
  EXPECT_FALSE(opened);
  EXPECT_EQ(LastText(), U("终止保存单据，请按回车键确认供货商！"));
  // The other checks, in order.
  frm->txtSupplier->clear();
  // The checks come in a fixed order: unconfirmed text, then an empty box, then no lines; each fix
  // uncovers the next message.
  frm->SaveClick();
  EXPECT_EQ(LastText(), U("终止保存单据，请选择供货商！"));
  Supplier("S001");
  frm->MTE_List->EmptyTable();
  frm->SaveClick();
  EXPECT_EQ(LastText(), U("终止保存单据，无数据保存！"));
  EXPECT_FALSE(opened);
  // The matrix and the pickers need a confirmed supplier.
  frm->txtSupplier->clear();
  // Mode 1 is the matrix frame; its style lookup is refused while no supplier is confirmed.
  frm->SelectAddMode(1);
  frm->StockInGoodsVFrame1->txtStyleID->setText("T100");
  frm->StockInGoodsVFrame1->txtStyleIDKeyPress();
  EXPECT_EQ(LastText(), U("请选择供货商信息！"));
  EXPECT_FALSE(frm->StockInGoodsVFrame1->HasStyle());
}

// Each Enter moves focus along supplier, goods code, price, quantity and the add button, so the
// whole document is entered without the mouse.
TEST_F(StockInFrmTest, PurchasePostedWithKeysOnly) {
  Open();
  ASSERT_EQ(QApplication::focusWidget(), frm->txtSupplier);
  Type("S001");
  ASSERT_EQ(frm->SupplierID(), "S001");
  ASSERT_EQ(QApplication::focusWidget(), frm->StockInGoodsFrame1->txtGoodsID);
  Type("6900000000011");                                    // 红色-S, price 50 -> price box
  ASSERT_EQ(QApplication::focusWidget(), frm->StockInGoodsFrame1->ATCInprice);
  Type("48");                                               // -> quantity
  Type("10");                                               // -> add button
  ASSERT_EQ(QApplication::focusWidget(), frm->StockInGoodsFrame1->btnAdd);
  QTest::keyClick(frm->StockInGoodsFrame1->btnAdd, Qt::Key_Return);
  ASSERT_EQ(Lines(), 1);
  // Footer column 9 holds the line total: 10 at 48 gives 480.
  EXPECT_EQ(frm->DBG_List->FooterValue(9).toDouble(), 480);
  // F7: the matrix; 红色-M 3 and 黑色-S 2 at the last purchase price.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F7);
  ASSERT_EQ(QApplication::focusWidget(), frm->StockInGoodsVFrame1->txtStyleID);
  Type("T100");
  ASSERT_TRUE(frm->StockInGoodsVFrame1->HasStyle());
  // Rows 0 and 1 are the two colours; at the last purchase price of 50 these cells add 3×50 + 2×50
  // = 250 as two more lines.
  ASSERT_TRUE(frm->StockInGoodsVFrame1->SetCell(0, "M", 3));
  ASSERT_TRUE(frm->StockInGoodsVFrame1->SetCell(1, "S", 2));
  frm->StockInGoodsVFrame1->btnAdd->setFocus();
  QTest::keyClick(frm->StockInGoodsVFrame1->btnAdd, Qt::Key_Return);
  ASSERT_EQ(Lines(), 3);
  const Money amount = M(480 + 250);
  EXPECT_EQ(frm->DocAmount(), amount);
  frm->txtRemark->setText(U("春季补货"));
  QString kind, label, remark;
  // The dialog's texts are only captured here and checked after the save returns; the remark
  // copied from the window cannot be edited in the checkout.
  OnCheckout([&](TTransReckonFrm& f) {
    kind = f.txtTransType->text();
    label = f.Label6->text();
    remark = f.txtRMK->text();
    EXPECT_FALSE(f.txtRMK->isEnabled());
    EXPECT_EQ(f.aceTransMoney->Value(), amount);
    // Enter takes the preset amount in the first mode; Space presses 确定.
    f.acePayMoney->setFocus();
    QTest::keyClick(f.acePayMoney, Qt::Key_Return);
    f.BitBtn1->setFocus();
    QTest::keyClick(f.BitBtn1, Qt::Key_Space);
  });
  // The number is kept before F5 because a successful posting starts a new document with a new
  // number.
  const QString shown = frm->txtNO->text();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  EXPECT_EQ(kind, U("采购入库"));
  EXPECT_EQ(label, U("实付金额："));
  EXPECT_EQ(remark, U("春季补货"));
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  PResultSet h = RunSql("select * from TransInfo where TransCode=:c", {shown});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Str("TransType"), U("采购进货"));
  EXPECT_EQ(h->Cur("TransMoney"), amount);
  EXPECT_EQ(h->Cur("PaidMoney"), amount);
  EXPECT_EQ(h->Str("Remark"), U("春季补货"));
  EXPECT_EQ(Num("select count(*) from TransDetail where TransCode=:c", {shown}), 3);
  // The posting adds its counts to stock: 20 + 10 + 3 + 2 = 35.
  EXPECT_EQ(Num("select sum(CurStorageCount) from GoodsDetailInfo where StyleID='T100'"), 35);
  // A new document: empty, a new number, the date kept.
  EXPECT_EQ(Lines(), 0);
  EXPECT_TRUE(frm->txtSupplier->text().isEmpty());
  EXPECT_TRUE(frm->txtRemark->text().isEmpty());
  // The new number has the same prefix and date, yet differs from the posted one.
  EXPECT_EQ(frm->txtNO->text(), GetTransCode("CG", QDate::currentDate()));
  EXPECT_NE(frm->txtNO->text(), shown);
}

TEST_F(StockInFrmTest, ReturnPrepaymentAndChangeThroughTheCheckout) {
  DM().Exec("update Supplierinfo set balance=30 where Supplierid='S001'");
  Open(-1);
  Supplier("S001");
  Scan("T100RS", 2, 50);
  // In return mode the quantity is stored negative, so 2 at 50 makes -100.
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), -2);
  EXPECT_EQ(frm->DocAmount(), M(-100));
  OnCheckout([&](TTransReckonFrm& f) {
    EXPECT_EQ(f.txtTransType->text(), U("采购退货"));
    EXPECT_EQ(f.Label6->text(), U("实退金额："));
    f.BitBtn1Click();
  });
  frm->SaveClick();
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  // The return takes stock out: 10 − 2 = 8.
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID='T100RS'"), 8);
  EXPECT_EQ(Num("select InOutFlag from TransInfo where TransType=:t", {U("采购退货")}), -1);

  // A purchase of 50: 40 from a prepayment of 30 is refused, 30 is taken;
  // 30 more in cash leaves a change of 10 that goes to the prepayment.
  frm.reset();
  // A new purchase of 1 at 50 with a prepayment balance of 30.
  Open(1);
  Supplier("S001");
  Scan("T100RS", 1, 50);
  OnCheckout([&](TTransReckonFrm& f) {
    // PM002 is taken from the prepayment: 40 exceeds the balance of 30 and is refused, while 30 is
    // taken.
    ASSERT_TRUE(f.SelectPayMode("PM002"));
    f.acePayMoney->SetValue(M(40));
    f.acePayMoneyKeyPress();
    EXPECT_EQ(LastText(), U("对不起，余款不足，不足部分请用其它支付方式！"));
    f.acePayMoney->SetValue(M(30));
    f.acePayMoneyKeyPress();
    // 30 more in cash makes 60 paid on 50; the ticked box sends the change of 10 to the
    // prepayment, so the balance goes 30 − 30 + 10 = 10 and one fill log row of 10 is written.
    f.SelectPayMode("PM001");
    f.acePayMoney->SetValue(M(30));
    f.CheckBox2->setChecked(true);
    f.BitBtn1Click();
  });
  frm->SaveClick();
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  EXPECT_EQ(Balance(), M(10));
  EXPECT_EQ(Num("select count(*) from ClientFillLog where ClientID='S001' and flag=1 and fillmoney=10"), 1);
}

// A purchase return by keys: refunded in part, on credit. The checkout does
// not offer "找零转存预付" (the rest stays owed on the document); the print
// after the posting is the preview, where the operator prints.
TEST_F(StockInFrmTest, PurchaseReturnOnCreditByKeysPreviewedAfterPosting) {
  QDir().mkpath(Home() + "report");
  // The report template is copied into the home report folder so that printing after the posting
  // can load it.
  ASSERT_TRUE(QFile::copy(QString(TAVI_TEST_SOURCE_DIR) + "/../../report/StockIO.html", Home() + "report/StockIO.html"));
  Open(-1);
  // Focus starts in the supplier box, so typing begins there.
  Type("S001");
  ASSERT_EQ(frm->SupplierID(), "S001");
  Type("T100RS");  // -> price
  Type("50");      // -> quantity
  Type("2");       // -> add button
  ASSERT_EQ(QApplication::focusWidget(), frm->StockInGoodsFrame1->btnAdd);
  QTest::keyClick(frm->StockInGoodsFrame1->btnAdd, Qt::Key_Return);
  ASSERT_EQ(Lines(), 1);
  ASSERT_EQ(frm->DocAmount(), M(-100));
  const QString number = frm->txtNO->text();
  // Records what PayByKeys saw and did, including whether the change box was offered or ticked.
  checkouttest::TPaid paid;
  QStringList seen;
  // One hook serves two dialogs: it pays in the checkout and records every other dialog with its
  // class, the number shown, the posted header count and whether the save message had already
  // appeared.
  ui::SetModalHook([&](QDialog* d) {
    if (auto* f = qobject_cast<TTransReckonFrm*>(d)) {
      // 60 back in cash, on credit, the change box (not offered), print.
      paid = checkouttest::PayByKeys(*f, "-60", {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6});
      // The checkout's result is handed back as the result of the modal call.
      return paid.result;
    }
    // The preview, after the commit and before "单据保存完成！".
    seen << QString("%1 %2 %3 %4")
                .arg(d->metaObject()->className(), frm->txtNO->text())
                .arg(Num("select count(*) from TransInfo where TransCode=:c", {number}))
                .arg(Texts().contains(U("单据保存完成！")) ? "after" : "before");
    // Returning 0 closes the preview without printing.
    return 0;
  });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  EXPECT_FALSE(paid.changeBoxOffered);
  EXPECT_FALSE(paid.changeBoxTicked);
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  EXPECT_EQ(Texts().filter(U("单据打印失败")).size(), 0);
  // Exactly one preview opened, with the number still on screen, the header already committed and
  // the completion message not yet shown.
  EXPECT_EQ(seen, QStringList{"QPrintPreviewDialog " + number + " 1 before"});
  // Posted once: 60 refunded, 40 still owed by the supplier, nothing moved
  // onto the prepayment; the cost stays.
  PResultSet h = RunSql("select * from TransInfo where TransCode=:c", {number});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Str("TransType"), U("采购退货"));
  EXPECT_EQ(h->Cur("TransMoney"), M(-100));
  EXPECT_EQ(h->Cur("PaidMoney"), M(-60));
  // Of the −100 returned, −60 came back in cash, so the document leaves −40 owed.
  EXPECT_EQ(GetSupplierDebt("S001"), M(-40));
  EXPECT_EQ(Balance(), M(0));
  EXPECT_EQ(Num("select count(*) from ClientFillLog"), 0);
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID='T100RS'"), 8);
  // A return does not change the style's cost price of 40.
  EXPECT_DOUBLE_EQ(DM().Scalar("select CostPrice from GoodsInfo where StyleID='T100'").toDouble(), 40);
  // F3 before saving previews as well.
  Supplier("S001");
  Scan("T100RS", 1, 50);
  seen.clear();
  // After the posting the window is a fresh document; F3 previews its new line without saving it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
  EXPECT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen.value(0).startsWith("QPrintPreviewDialog")) << seen.value(0).toStdString();
}

// A discount given after the preset payment was taken: the payment follows
// it (100 in cash, 10 off: 90 paid, 10 change), and the posting takes it.
TEST_F(StockInFrmTest, DiscountAfterThePresetPaymentIsPosted) {
  // Discounts are enabled so that the discount box in the checkout is used.
  SysSet().FbReckonOffers = true;
  Open();
  Supplier("S001");
  Scan("T100RS", 2, 50);
  QStringList shown;
  OnCheckout([&](TTransReckonFrm& f) {
    f.acePayMoney->setFocus();
    QTest::keyClick(f.acePayMoney, Qt::Key_Return);  // the preset 100 in cash
    f.aceOffersMoney->setFocus();
    f.aceOffersMoney->selectAll();
    QTest::keyClicks(f.aceOffersMoney, "10");
    // After a discount of 10 the cash row drops to 90 while the tendered 100 stays, which leaves a
    // change of 10.
    shown << f.MemTableEh1->Cur(0, "PayMoney").ToString(2) << f.acePaiedMoney->Value().ToString(2)
          << f.aceChangeMoney->Value().ToString(2);
    f.BitBtn1->setFocus();
    QTest::keyClick(f.BitBtn1, Qt::Key_Space);
  });
  const QString number = frm->txtNO->text();
  frm->SaveClick();
  EXPECT_EQ(shown, (QStringList{"90.00", "100.00", "10.00"}));
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  PResultSet h = RunSql("select * from TransInfo where TransCode=:c", {number});
  ASSERT_TRUE(h);
  // The header keeps the total of 100, the discount of 10, 90 paid, 100 tendered and 10 change, so
  // nothing remains owed.
  EXPECT_EQ(h->Cur("TransMoney"), M(100));
  EXPECT_EQ(h->Cur("OffersMoney"), M(10));
  EXPECT_EQ(h->Cur("PaidMoney"), M(90));
  EXPECT_EQ(h->Cur("PayMoney"), M(100));
  EXPECT_EQ(h->Cur("ChangeMoney"), M(10));
  EXPECT_EQ(GetSupplierDebt("S001"), M(0));
}

TEST_F(StockInFrmTest, FailedPostingKeepsTheWindowAndItsLines) {
  Open();
  Supplier("S001");
  Scan("T100RS", 10, 50);
  Scan("T100BS", 1, 50);
  // Only the update of the second line's variant fails, so the posting fails after its first line
  // has been written.
  fixture::FailWrites("GoodsDetailInfo", "update", "disk full", "old.GoodsID='T100BS'");
  bool stayedOpen = false;
  // A failed confirmation keeps the checkout visible; rejecting it lets SaveClick return.
  OnCheckout([&](TTransReckonFrm& f) {
    f.BitBtn1Click();
    stayedOpen = f.isVisible();
    f.reject();
  });
  frm->SaveClick();
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(Texts().filter("disk full").size() == 1);
  EXPECT_TRUE(frm->isVisible());
  EXPECT_EQ(Lines(), 2);
  EXPECT_EQ(frm->SupplierID(), "S001");
  // Everything rolls back: no header, stock still 20 and the cost still 40, while the window keeps
  // both lines and the supplier.
  EXPECT_EQ(Num("select count(*) from TransInfo"), 0);
  EXPECT_EQ(Num("select sum(CurStorageCount) from GoodsDetailInfo where StyleID='T100'"), 20);
  EXPECT_DOUBLE_EQ(DM().Scalar("select CostPrice from GoodsInfo where StyleID='T100'").toDouble(), 40);
}

TEST_F(StockInFrmTest, UnknownParentIsRefusedNotSilentlyAccepted) {
  TBaseFrm other;
  other.setObjectName("SomeWindow");
  // The checkout needs a known document window as its parent, and FindCheckoutParent finds none
  // for this one.
  ASSERT_EQ(FindCheckoutParent(&other), nullptr);
  TTransReckonFrm f(&other);
  f.show();
  // Confirming is refused with a message; the dialog stays open with result 0 and nothing is
  // posted.
  f.BitBtn1Click();
  EXPECT_EQ(LastText(), U("无法结帐：未知的单据窗口！"));
  EXPECT_EQ(f.result(), 0);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(Num("select count(*) from TransInfo"), 0);
}

TEST_F(StockInFrmTest, AmendDeleteAndClose) {
  Open();
  Supplier("S001");
  Scan("T100RS", 2, 50);
  // The amend dialog opens preset with the line's quantity and prices; the hook then changes the
  // quantity, the price and a padded remark and accepts.
  ui::SetModalHook([](QDialog* d) {
    auto* f = qobject_cast<TModGoodsInfoFrm*>(d);
    if (!f) return 0;
    EXPECT_EQ(f->cneCount->IntValue(), 2);
    EXPECT_EQ(f->atcePrice->Value(), M(50));
    EXPECT_EQ(f->atceRPrice->Value(), M(50));
    // The rebate and retail price boxes take no focus in the purchase window.
    EXPECT_EQ(f->cneRebate->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(f->atceRPrice->focusPolicy(), Qt::NoFocus);
    f->cneCount->SetValue(5);
    f->FDriver = f->atcePrice;
    f->atcePrice->SetValue(M(45.5));
    f->txtRemark->setText("  gift box ");
    return static_cast<int>(QDialog::Accepted);
  });
  frm->DBG_ListDblClick();
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), 5);
  EXPECT_EQ(frm->MTE_List->Cur(0, "InPrice"), M(45.5));
  // The line total is recomputed as 5 × 45.5 = 227.5, and the remark is stored trimmed.
  EXPECT_EQ(frm->MTE_List->Cur(0, "TotalMoney"), M(227.5));
  EXPECT_EQ(frm->MTE_List->Str(0, "remark"), "gift box");
  // Quantity 0 is refused and the line stays.
  ui::SetModalHook([](QDialog* d) {
    auto* f = qobject_cast<TModGoodsInfoFrm*>(d);
    if (!f) return 0;
    f->cneCount->SetValue(0);
    return static_cast<int>(QDialog::Accepted);
  });
  frm->DBG_ListDblClick();
  EXPECT_EQ(LastText(), U("商品数量不能为0！"));
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), 5);
  // Delete asks; No keeps the line.
  Answer({false});
  frm->DBG_List->View()->setFocus();
  QTest::keyClick(frm->DBG_List->View(), Qt::Key_Delete);
  EXPECT_EQ(LastText(), U("确定删除选择商品吗？"));
  EXPECT_EQ(Lines(), 1);
  // Closing with lines asks; No stays.
  Answer({false});
  // Escape asks before closing a window that still holds lines; No keeps it open.
  QTest::keyClick(frm->DBG_List->View(), Qt::Key_Escape);
  EXPECT_EQ(LastText(), U("单据未保存，确定关闭窗口吗？"));
  EXPECT_TRUE(frm->isVisible());
  // Yes answers the Delete prompt, which removes the only line.
  Answer({true});
  QTest::keyClick(frm->DBG_List->View(), Qt::Key_Delete);
  EXPECT_EQ(Lines(), 0);
}

TEST_F(StockInFrmTest, AddStyleNeedsItsRight) {
  // Without right 611 the add-style button is disabled at open.
  app::Rights.removeAll("611");
  Open();
  EXPECT_FALSE(frm->btnAddStyle->isEnabled());
  bool opened = false;
  ui::SetModalHook([&](QDialog*) {
    opened = true;
    return 0;
  });
  frm->txtRemark->setFocus();
  // The hook accepts any dialog, so opened shows whether F4 opened anything; once the right is
  // restored the same key opens it.
  QTest::keyClick(frm->txtRemark, Qt::Key_F4);
  EXPECT_FALSE(opened);
  app::Rights << "611";
  QTest::keyClick(frm->txtRemark, Qt::Key_F4);
  EXPECT_TRUE(opened);
}

TEST_F(StockInFrmTest, PrintedDocumentReadBackFromItsPdf) {
  QDir().mkpath(Home() + "report");
  ASSERT_TRUE(QFile::copy(QString(TAVI_TEST_SOURCE_DIR) + "/../../report/StockIO.html", Home() + "report/StockIO.html"));
  Open();
  Supplier("S001");
  Scan("T100RS", 20, 50);
  frm->txtRemark->setText(U("月结"));
  // Credit purchase of 1000, 600 paid: 400 owed.
  const TStockInPostResult r = [&] {
    TStockInPostIn in = frm->MakePostIn();
    in.OnCredit = true;
    in.Tendered = M(600);
    in.Pays = {{"PM001", U("现金"), M(600)}};
    return PostStockIn(in);
  }();
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.UnPay, M(400));
  // The posted code is put in the number box so the report prints it.
  frm->txtNO->setText(r.TransCode);
  std::unique_ptr<TReport> rpt = frm->MakeReport(r.UnPay, r.Fill, M(0), r.ReceiptChange, M(600));
  ASSERT_TRUE(rpt->IsLoaded()) << rpt->ErrorText().toStdString();
  QTemporaryDir out;
  const QString pdf = out.path() + "/stockio.pdf";
  ASSERT_TRUE(rpt->ExportPdf(pdf)) << rpt->ErrorText().toStdString();
  QProcess p;
  // pdftotext writes the PDF's text to standard output ("-"), with up to 30 seconds to finish.
  p.start("pdftotext", {pdf, "-"});
  ASSERT_TRUE(p.waitForFinished(30000));
  // Spaces are removed so that labels and values can be matched however the extracted text spaces
  // them.
  const QString text = QString::fromUtf8(p.readAllStandardOutput()).remove(' ');
  ASSERT_FALSE(text.isEmpty()) << "pdftotext read nothing";
  EXPECT_TRUE(text.contains(U("采购进货单")));
  EXPECT_TRUE(text.contains(U("单号：") + r.TransCode));
  EXPECT_TRUE(text.contains(U("广州白马服装批发")));
  EXPECT_TRUE(text.contains("T100RS"));
  EXPECT_TRUE(text.contains("1000.00"));
  EXPECT_TRUE(text.contains(U("支付金额：600.00")));
  EXPECT_TRUE(text.contains(U("本单欠款：400.00")));
  EXPECT_TRUE(text.contains(U("月结")));
  // With the print box ticked the posting opens the preview (no printer is
  // needed to look at it); the document stays posted.
  SysSet().FNormalPrintIdx = -1;
  QStringList opened;
  // The checkout is shown so that its confirm runs as on screen, and its result is returned as the
  // modal result.
  ui::SetModalHook([&](QDialog* d) {
    opened << d->metaObject()->className();
    if (auto* f = qobject_cast<TTransReckonFrm*>(d)) {
      f->show();
      // With the print box ticked the posting opens a preview after the checkout.
      f->CheckBox3->setChecked(true);
      f->BitBtn1Click();
      const int r = f->result();
      f->hide();
      return r;
    }
    return 0;
  });
  frm->SaveClick();
  EXPECT_EQ(opened, (QStringList{"TTransReckonFrm", "QPrintPreviewDialog"}));
  EXPECT_EQ(Texts().filter(U("单据打印失败")).size(), 0);
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  // Two headers exist: the direct posting above and this save.
  EXPECT_EQ(Num("select count(*) from TransInfo"), 2);
}

TEST_F(StockInFrmTest, ScreenshotsOfBothFramesAndTheCheckout) {
  Open();
  Supplier("S001");
  // The code frame is shot with one line added and a second code waiting.
  Scan("T100RS", 10, 48);
  frm->StockInGoodsFrame1->txtGoodsID->setText("T100RM");
  frm->StockInGoodsFrame1->txtGoodsIDKeyPress();
  fixture::SaveShot(*frm, "stock_in_code_frame");
  frm->show();
  frm->SelectAddMode(1);
  frm->StockInGoodsVFrame1->txtStyleID->setText("T100");
  frm->StockInGoodsVFrame1->txtStyleIDKeyPress();
  frm->StockInGoodsVFrame1->SetCell(0, "M", 3);
  fixture::SaveShot(*frm, "stock_in_matrix_frame");
  frm->show();
  // The checkout is shot, then cancelled.
  OnCheckout([&](TTransReckonFrm& f) {
    fixture::SaveShot(f, "stock_in_checkout");
    f.reject();
  });
  frm->SaveClick();
  EXPECT_EQ(Lines(), 1);  // a cancelled checkout leaves the window as it was
}

}  // namespace
