// The counter screen and the checkout dialog, driven through their handlers,
// keys and the modal hook.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "login_frm.h"
#include "mem_table.h"
#include "mod_goods_info_frm.h"
#include "checkout_keys.h"
#include "modal.h"
#include "pickers_frm.h"
#include "open_bill.h"
#include "pos_sale_frm.h"
#include "register_pos.h"
#include "sys_set.h"
#include "goods_action_ops.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"

// Quoted QString printing for gtest failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
// Money built from a double, for the amounts compared below.
Money M(double v) { return Money::FromDouble(v); }
}  // namespace

class PosFrmTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    PosSeams() = TPosSeams{};
    SysSet().FbFrontDefClt = false;
    // One variant with a known price and stock.
    gid = Str("select GoodsID from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
    barcode = Str("select Barcode from GoodsDetailInfo where GoodsID=:g", {gid});
    // All A001 variants get stock 10, so the stock checks below start from a known count.
    DM().Exec("update GoodsDetailInfo set CurStorageCount=10 where StyleID='A001'");
  }
  // The modal hook and seams are cleared, and the form is destroyed, before the base TearDown
  // runs.
  void TearDown() override {
    ui::SetModalHook({});
    PosSeams() = TPosSeams{};
    frm.reset();
    TaviDemoTest::TearDown();
  }
  // Replacing the pointer destroys any form a test opened before.
  TPosSaleFrm& Open() {
    frm = std::make_unique<TPosSaleFrm>();
    frm->show();
    return *frm;
  }
  // Calls the Enter handler directly rather than sending key events;
  // ScannerBurstKeepsEveryScanInOrder uses real keys.
  void Scan(const QString& text) {
    frm->txtGoods->setText(text);
    frm->txtGoodsKeyPress();
  }
  void Client(const QString& id) {
    frm->txtClient->setText(id);
    frm->txtClientKeyPress();
  }
  int Lines() const { return frm->MTE_List->RecordCount(); }
  Money Cur(int row, const char* f) const { return frm->MTE_List->Cur(row, f); }
  int Stock(const QString& g) { return static_cast<int>(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g})); }
  void OnCheckout(std::function<void(TTransReckonFrm&)> act) { checkouttest::OnCheckout(std::move(act)); }
  std::unique_ptr<TPosSaleFrm> frm;
  QString gid, barcode;
};

TEST_F(PosFrmTest, OpensWithTheWalkInClientAndASaleNumber) {
  Open();
  EXPECT_EQ(frm->windowTitle(), U("前台POS营业"));
  EXPECT_GE(frm->minimumWidth(), 1000);
  EXPECT_EQ(frm->txtClient->text(), "0000");
  EXPECT_TRUE(frm->FbIsDefClt);
  EXPECT_EQ(frm->txtCltName->text(), U("零售客户"));
  // The number shown is the next XS code for today.
  EXPECT_EQ(frm->TransCode(), GetTransCode("XS", QDate::currentDate()));
  EXPECT_EQ(frm->sbOper->text(), U("【000】系统管理员"));
  EXPECT_TRUE(frm->sbClock->text().contains(U(" 农历：")));
  EXPECT_EQ(frm->sbHint->text(), U("按 CTRL+ F1 打开前台快捷键设置"));
}

// Scanning the same barcode twice gives two lines of 1 each, not one line of 2.
TEST_F(PosFrmTest, SameBarcodeTwiceMakesTwoLines) {
  Open();
  Scan(barcode);
  Scan(barcode);
  ASSERT_EQ(Lines(), 2);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(frm->MTE_List->Str(r, "GoodsID"), gid);
    EXPECT_EQ(frm->MTE_List->Int(r, "ICount"), 1);
  }
  EXPECT_TRUE(frm->txtGoods->text().isEmpty());
  EXPECT_EQ(frm->BillAmount(), Cur(0, "TotalMoney") + Cur(1, "TotalMoney"));
  Scan("no such thing");
  EXPECT_EQ(LastText(), U("无此商品信息！"));
  // After the variant is stopped, a scan is refused and the existing two lines stay.
  DM().Exec("update GoodsDetailInfo set IsStop=1 where GoodsID=:g", {gid});
  Scan(barcode);
  EXPECT_EQ(LastText(), U("对不起，此商品已停用！"));
  EXPECT_EQ(Lines(), 2);
}

TEST_F(PosFrmTest, SeveralHitsOpenThePickerWhichLoadsThePickedVariant) {
  // Another variant whose barcode is this variant's code: the pick stays exact.
  const QString other = Str("select GoodsID from GoodsDetailInfo where StyleID='A002' limit 1");
  // The other variant's barcode becomes gid, so a lookup by text could match two variants. The
  // picker's answer must be taken as an exact GoodsID.
  DM().Exec("update GoodsDetailInfo set Barcode=:b where GoodsID=:g", {gid, other});
  QString asked;
  PosSeams().pickGoods = [&](QWidget*, const QString& text) {
    asked = text;
    return gid;
  };
  Open();
  Scan("A001");
  EXPECT_EQ(asked, "A001");
  ASSERT_EQ(Lines(), 1);
  EXPECT_EQ(frm->MTE_List->Str(0, "GoodsID"), gid);
  // Cancelled picker: nothing.
  PosSeams().pickGoods = [](QWidget*, const QString&) { return QString(); };
  Scan("A001");
  EXPECT_EQ(Lines(), 1);
}

TEST_F(PosFrmTest, AShortTextTheCounterCannotTellAtOnceOpensThePickerOnIt) {
  // One character only the last variant holds (in its barcode): no index
  // narrows it, the variants are looked through a part at a time.
  const QString last = Str("select GoodsID from GoodsDetailInfo order by ID desc limit 1");
  DM().Exec("update GoodsDetailInfo set Barcode=:b where GoodsID=:g", {U("Ж"), last});
  QString asked;
  int picked = 0;
  PosSeams().pickGoods = [&](QWidget*, const QString& text) {
    asked = text;
    ++picked;
    return last;
  };
  Open();
  struct Restore {
    // The destructor restores the limits even when an ASSERT below returns early.
    ~Restore() { SetPosLookupLimits(10, 0); }
  } restore;
  // Time for the whole (small) shop: the one variant is sold at once.
  SetPosLookupLimits(5000, 0);
  bool undecided = false;
  PResultSet rs = FindPosGoods(U("Ж"), true, 2, &undecided);
  EXPECT_FALSE(undecided);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 1);
  Scan(U("Ж"));
  EXPECT_EQ(picked, 0);
  ASSERT_EQ(Lines(), 1);
  EXPECT_EQ(frm->MTE_List->Str(0, "GoodsID"), last);
  // No time: the first part tells nothing; the picker opens on the text
  // and its pick is sold.
  SetPosLookupLimits(0, 1);
  rs = FindPosGoods(U("Ж"), true, 2, &undecided);
  EXPECT_TRUE(undecided);
  EXPECT_FALSE(rs);
  Scan(U("Ж"));
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(asked, U("Ж"));
  ASSERT_EQ(Lines(), 2);
  EXPECT_EQ(frm->MTE_List->Str(1, "GoodsID"), last);
  // A text no variant holds, with time to look through all: not found.
  SetPosLookupLimits(5000, 0);
  // With the first limits again, a text no variant holds is reported as not found, and the picker
  // is not called.
  Scan(U("Щ"));
  EXPECT_EQ(LastText(), U("无此商品信息！"));
  EXPECT_EQ(picked, 1);
}

TEST_F(PosFrmTest, MemberLevelAndPromotionDiscounts) {
  SysSet().FbGoodsAction = true;
  struct {
    double own, level;
    bool promo;
    double expect;
  } cases[] = {{0.9, 0.85, false, 0.85}, {0.9, 0.95, false, 0.9}, {0.9, 0.85, true, 0.7}, {0.9, 0.95, true, 0.7}};
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + "/" + std::to_string(c.level) + (c.promo ? " promo" : ""));
    DM().Exec("update ClientInfo set CRebate=:r where ClientID='1004'", {c.own});
    DM().Exec("update LevelInfo set lrebate=:r where levelid='MV01'", {c.level});
    DM().Exec("delete from goodsactionlog");
    if (c.promo)
      DM().Exec("insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate,operid) values('1','A001',:b,:e,0.7,'000')",
                {DateText(QDate::currentDate().addDays(-1)), DateText(QDate::currentDate())});
    Client("1004");
    ASSERT_EQ(frm->FCurClientID, "1004");
    Scan(barcode);
    EXPECT_DOUBLE_EQ(frm->MTE_List->Real(Lines() - 1, "Rebate"), c.expect);
  }
  // Earlier lines keep their discount when another client is looked up.
  const double first = frm->MTE_List->Real(0, "Rebate");
  Client("0000");
  EXPECT_DOUBLE_EQ(frm->MTE_List->Real(0, "Rebate"), first);
}

TEST_F(PosFrmTest, OverlappingPromotionsGiveTheLowestFactorAtTheCounter) {
  SysSet().FbGoodsAction = true;
  const QDate today = QDate::currentDate();
  // Entered as the promotions window saves them: 0.9 for a week, 0.8 ending today.
  stock::AddGoodsAction({QString(), "A001", today.addDays(-3), today.addDays(3), 0.9});
  stock::AddGoodsAction({QString(), "A001", today.addDays(-1), today, 0.8});
  Open();
  Client("0000");
  Scan(barcode);
  ASSERT_EQ(Lines(), 1);
  // Two promotions cover today, 0.9 and 0.8; the lower factor, 0.8, is applied.
  EXPECT_DOUBLE_EQ(frm->MTE_List->Real(0, "Rebate"), 0.8);
}

TEST_F(PosFrmTest, RoundingOfANewLineAndAnAmendedCount) {
  DM().Exec("update GoodsInfo set SalePrice1=99.90 where StyleID='A001'");
  DM().Exec("update ClientInfo set CRebate=0.88 where ClientID='1004'");
  Open();
  Client("1004");
  Scan(barcode);
  ASSERT_EQ(Lines(), 1);
  // 99.90 × 0.88 = 87.912, rounded to 87.91.
  EXPECT_EQ(Cur(0, "RPrice"), M(87.91));
  EXPECT_EQ(Cur(0, "TotalMoney"), M(87.91));
  // Through the line amendment dialog.
  ui::SetModalHook([](QDialog* d) {
    auto* f = qobject_cast<TModGoodsInfoFrm*>(d);
    if (!f) return 0;
    EXPECT_EQ(f->cneCount->Value(), 1);
    EXPECT_EQ(f->atceRPrice->Value(), M(87.91));
    f->cneCount->SetValue(3);
    f->txtRemark->setText("  ok ");
    return static_cast<int>(QDialog::Accepted);
  });
  frm->DBGridEh_POSDblClick();
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), 3);
  // The total is the rounded unit price times the count: 87.91 × 3 = 263.73. Multiplying the
  // unrounded price, 263.736, would round to 263.74.
  EXPECT_EQ(Cur(0, "TotalMoney"), M(263.73));
  // The remark is stored trimmed.
  EXPECT_EQ(frm->MTE_List->Str(0, "Remark"), "ok");
}

TEST_F(PosFrmTest, StockCheckAddsUpTheLinesOfOneVariant) {
  SysSet().FbZearSale = false;
  DM().Exec("update GoodsDetailInfo set CurStorageCount=1 where GoodsID=:g", {gid});
  Open();
  const QString msgText = U("【") + Str("select GoodsName from GoodsInfo where StyleID='A001'") + U("】库存不足，停止销售！");
  // Two lines of 1.
  Scan(barcode);
  Scan(barcode);
  // Stock 1 against two lines of 1 each: the check adds the lines of one variant to 2 and refuses.
  EXPECT_FALSE(frm->CheckStock());
  EXPECT_EQ(LastText(), msgText);
  // One line of 2.
  frm->MTE_List->Delete(1);
  frm->MTE_List->SetValue(0, "ICount", 2);
  ClearMessages();
  EXPECT_FALSE(frm->CheckStock());
  EXPECT_EQ(LastText(), msgText);
  // The checkout does not start.
  bool opened = false;
  // Records that any dialog opened, to prove the checkout never starts.
  ui::SetModalHook([&](QDialog*) { opened = true; return 0; });
  frm->ToolButton2Click();
  EXPECT_FALSE(opened);
  // A return always passes.
  frm->MTE_List->SetValue(0, "ICount", -2);
  // A negative count passes whatever the stock is.
  EXPECT_TRUE(frm->CheckStock());
  // Selling without stock allowed.
  frm->MTE_List->SetValue(0, "ICount", 5);
  SysSet().FbZearSale = true;
  EXPECT_TRUE(frm->CheckStock());
}

TEST_F(PosFrmTest, CheckoutPostsAndStartsANewBill) {
  Open();
  Client("1001");
  Scan(barcode);
  Scan(barcode);
  const Money amount = frm->BillAmount();
  const QString code = frm->TransCode();
  OnCheckout([&](TTransReckonFrm& f) {
    EXPECT_EQ(f.txtTransType->text(), U("销售出库"));
    EXPECT_EQ(f.Label6->text(), U("实收金额："));
    EXPECT_EQ(f.aceTransMoney->Value(), amount);
    EXPECT_EQ(f.acePayMoney->Value(), amount);
    EXPECT_EQ(f.cbPayType->currentData().toString(), "PM001");
    // 30 from the card, then 500 in cash.
    ASSERT_TRUE(f.SelectPayMode("PM002"));
    f.acePayMoney->SetValue(M(30));
    // The key press commits the 30 on the stored-value mode before the mode is switched.
    f.acePayMoneyKeyPress();
    f.SelectPayMode("PM001");
    f.acePayMoney->SetValue(M(500));
    // Change = 30 + 500 − amount.
    EXPECT_EQ(f.aceChangeMoney->Value(), M(530) - amount);
    f.BitBtn1Click();
  });
  frm->ToolButton2Click();
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  EXPECT_EQ(Lines(), 0);
  EXPECT_EQ(Num("select count(*) from TransInfo where Transcode=:c and CSID='1001'", {code}), 1);
  EXPECT_EQ(Num("select count(*) from trans_money_list where transcode=:c", {code}), 2);
  EXPECT_EQ(frm->ceTransMoney->Value(), amount);
  EXPECT_EQ(frm->ceCltPaied->Value(), M(530));
  EXPECT_EQ(frm->ceChangeMoney->Value(), M(530) - amount);
  EXPECT_EQ(frm->TransCode(), GetTransCode("XS", QDate::currentDate()));
  EXPECT_NE(frm->TransCode(), code);
  EXPECT_EQ(frm->txtClient->text(), "0000");
  // Two pieces sold from stock 10 leave 8.
  EXPECT_EQ(Stock(gid), 8);
}

TEST_F(PosFrmTest, FailedPostingKeepsTheBillAndItsNumber) {
  Open();
  Client("1004");
  Scan(barcode);
  const QString code = frm->TransCode();
  // Inserts into transdetail fail, so the posting must roll back.
  fixture::FailInserts("transdetail", "device full");
  bool stayedOpen = false;
  OnCheckout([&](TTransReckonFrm& f) {
    f.BitBtn1Click();
    // After a failed posting the dialog is still open; reject closes it.
    stayedOpen = f.isVisible();
    f.reject();
  });
  frm->ToolButton2Click();
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(LastText().contains("device full"));
  EXPECT_TRUE(frm->isVisible());
  EXPECT_EQ(Lines(), 1);
  EXPECT_EQ(frm->TransCode(), code);
  // Nothing reached TransInfo, and one error entry is logged in syslog.
  EXPECT_EQ(Num("select count(*) from TransInfo"), 0);
  EXPECT_EQ(Num("select count(*) from syslog where eventtype=:t", {U("系统错误")}), 1);
}

TEST_F(PosFrmTest, CheckoutDialogChecks) {
  SysSet().FbDebts = true;
  Open();
  Client("0000");
  Scan(barcode);
  OnCheckout([&](TTransReckonFrm& f) {
    // The walk-in client may not use the card.
    f.SelectPayMode("PM002");
    f.acePayMoney->SetValue(M(10));
    f.acePayMoneyKeyPress();
    // The walk-in client cannot pay by stored value, and no payment line is added.
    EXPECT_EQ(LastText(), U("系统默认用户不能使用【预付款】支付。"));
    EXPECT_TRUE(f.Book().Lines().isEmpty());
    // Paying too little.
    f.SelectPayMode("PM001");
    f.acePayMoney->SetValue(M(1));
    f.BitBtn1Click();
    EXPECT_EQ(LastText(), U("实付金额小于帐单金额，不能结帐！"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.CheckBox1->isEnabled());
    // Keys: Up wraps to the last mode, F6 toggles printing.
    f.cbPayType->setCurrentIndex(0);
    // Up on the first mode wraps to the last, and Down on the last wraps back to the first.
    QTest::keyClick(f.acePayMoney, Qt::Key_Up);
    EXPECT_EQ(f.cbPayType->currentIndex(), f.cbPayType->count() - 1);
    QTest::keyClick(f.acePayMoney, Qt::Key_Down);
    EXPECT_EQ(f.cbPayType->currentIndex(), 0);
    const bool print = f.CheckBox3->isChecked();
    QTest::keyClick(f.acePayMoney, Qt::Key_F6);
    EXPECT_NE(f.CheckBox3->isChecked(), print);
    // On credit it posts with the rest open.
    QTest::keyClick(f.acePayMoney, Qt::Key_F4);
    EXPECT_TRUE(f.CheckBox1->isChecked());
    f.CheckBox3->setChecked(false);
    f.BitBtn1Click();
  });
  const Money amount = frm->BillAmount();
  frm->ToolButton2Click();
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  // Paid 1 on credit, so the walk-in client's debt grows by the amount minus 1.
  EXPECT_EQ(GetClientDebt("0000"), amount - M(1));
}

TEST_F(PosFrmTest, ReturnModeTakesXTNumbersAndEndsWithTheBill) {
  Open();
  frm->ToolButton5->setChecked(true);
  frm->ToolButton5Click();
  // With no lines, return mode refuses to start and the button ends up unchecked.
  EXPECT_EQ(LastText(), U("没有要退货的数据！"));
  EXPECT_FALSE(frm->IsReturnMode());
  Scan(barcode);
  const Money price = Cur(0, "RPrice");
  // Return mode starts the checkout at once; cancelled, the lines stay negative.
  OnCheckout([](TTransReckonFrm& f) {
    EXPECT_EQ(f.txtTransType->text(), U("销售退货"));
    EXPECT_EQ(f.Label6->text(), U("实退金额："));
    f.reject();
  });
  frm->ToolButton5->setChecked(true);
  frm->ToolButton5Click();
  EXPECT_TRUE(frm->IsReturnMode());
  EXPECT_TRUE(frm->TransCode().startsWith("XT"));
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), -1);
  EXPECT_EQ(Cur(0, "TotalMoney"), -price);
  // Cancelling the bill ends return mode: the next bill is a sale.
  Answer({true});
  QTest::keyClick(frm->txtGoods, Qt::Key_Escape);
  EXPECT_EQ(Lines(), 0);
  EXPECT_FALSE(frm->IsReturnMode());
  EXPECT_TRUE(frm->TransCode().startsWith("XS"));
  // A posted return puts the goods back.
  Scan(barcode);
  OnCheckout([](TTransReckonFrm& f) { f.BitBtn1Click(); });
  frm->ToolButton5->setChecked(true);
  frm->ToolButton5Click();
  // A posted return of one piece brings stock from 10 to 11.
  EXPECT_EQ(Stock(gid), 11);
  EXPECT_FALSE(frm->IsReturnMode());
}

TEST_F(PosFrmTest, HeldBillComesBackWithItsPricesOnce) {
  DM().Exec("update ClientInfo set CRebate=0.8 where ClientID='1004'");
  Open();
  Client("1004");
  Scan(barcode);
  Scan(barcode);
  const Money rprice = Cur(0, "RPrice");
  const QString code = frm->TransCode();
  frm->ToolButton3Click();
  EXPECT_EQ(LastText(), U("挂单完成！"));
  EXPECT_EQ(Lines(), 0);
  // Holding keeps the sale number; it is not used up.
  EXPECT_EQ(frm->TransCode(), code);
  const QString held = Str("select TransCode from GuaDanInfo");
  EXPECT_TRUE(held.startsWith("GD"));
  // A second held bill gets the next number even after the first went back.
  Scan(barcode);
  frm->ToolButton3Click();
  // The second held bill gets its own GD number.
  EXPECT_EQ(Num("select count(distinct TransCode) from GuaDanInfo"), 2);
  // The price level changed meanwhile: the held prices stay.
  DM().Exec("update ClientInfo set CRebate=1 where ClientID='1004'");
  PosSeams().pickHangBill = [&](QWidget*) { return held; };
  // The held lines come back at their held prices, even though the client's rebate changed to 1
  // meanwhile.
  frm->ToolButton4Click();
  ASSERT_EQ(Lines(), 2);
  EXPECT_EQ(Cur(0, "RPrice"), rprice);
  EXPECT_EQ(frm->MTE_List->Int(0, "CurStorageCount"), 0);
  EXPECT_EQ(frm->FCurClientID, "1004");
  EXPECT_EQ(Num("select count(*) from GuaDanInfo where TransCode=:c", {held}), 0);
  EXPECT_EQ(Num("select count(*) from GuaDanDetail where TransCode=:c", {held}), 0);
  // Taken already: a second take-back changes nothing.
  frm->ToolButton4Click();
  EXPECT_EQ(Lines(), 2);
  // The held bill was deleted on the first take-back, so the second one only reports that it was
  // taken.
  EXPECT_EQ(LastText(), U("挂单【") + held + U("】已被取走！"));
  // Another hold after the first was taken: no repeated number.
  frm->ToolButton3Click();
  // One bill taken, one still held and the new hold make 2 distinct numbers, with no number
  // repeated.
  EXPECT_EQ(Num("select count(distinct TransCode) from GuaDanInfo"), 2);
}

// Taking a held bill back removes it from the held bills and saves it as the
// counter's open bill in one transaction: at no moment (a kill before the
// next event) is the bill neither held nor open, and a failure leaves it held
// and the screen as it was.
TEST_F(PosFrmTest, TakingAHeldBillBackKeepsItHeldOrOpenAtEveryMoment) {
  Open();
  Client("1004");
  Scan(barcode);
  Scan(barcode);
  frm->ToolButton3Click();
  const QString held = Str("select TransCode from GuaDanInfo");
  ASSERT_FALSE(held.isEmpty());
  ASSERT_EQ(Lines(), 0);
  // Lets any deferred save run first, so an empty open-bill table really means nothing was saved.
  QCoreApplication::processEvents();
  ASSERT_FALSE(LoadOpenBill().has_value());
  PosSeams().pickHangBill = [&](QWidget*) { return held; };
  frm->ToolButton4Click();
  // No event has run since: the open bill is in the database already.
  ASSERT_GE(Lines(), 1);
  std::optional<TOpenBill> open = LoadOpenBill();
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->ClientID, "1004");
  EXPECT_EQ(open->TransCode, frm->TransCode());
  ASSERT_EQ(open->Lines.size(), Lines());
  int pieces = 0;
  for (const QVariantMap& l : open->Lines) {
    EXPECT_EQ(l.value("GoodsID").toString(), gid);
    pieces += l.value("ICount").toInt();
  }
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(Num("select count(*) from GuaDanInfo"), 0);

  // Held again; this time the open bill cannot be written: nothing is taken.
  frm->ToolButton3Click();
  const QString again = Str("select TransCode from GuaDanInfo");
  PosSeams().pickHangBill = [&](QWidget*) { return again; };
  Client("1002");
  Scan(barcode);
  // Writes the current screen as the open bill, to compare with after the failure.
  frm->SaveOpenBillNow();
  const std::optional<TOpenBill> before = LoadOpenBill();
  ASSERT_TRUE(before.has_value());
  const qint64 heldLines = Num("select count(*) from GuaDanDetail where TransCode=:c", {again});
  ASSERT_GT(heldLines, 0);
  // Dropping the table makes writing the open bill fail inside the take-back transaction.
  DM().Exec("drop table PosOpenBill");
  ClearMessages();
  frm->ToolButton4Click();
  ASSERT_EQ(Texts().size(), 1);
  // Exactly one message, an error; the held rows and the screen are both unchanged.
  EXPECT_EQ(messages[0].kind, msg::Kind::Error);
  EXPECT_EQ(Num("select count(*) from GuaDanInfo where TransCode=:c", {again}), 1);
  EXPECT_EQ(Num("select count(*) from GuaDanDetail where TransCode=:c", {again}), heldLines);
  // The screen holds what it held before.
  EXPECT_EQ(frm->FCurClientID, "1002");
  ASSERT_EQ(Lines(), 1);
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), 1);
  EXPECT_EQ(frm->TransCode(), before->TransCode);
}

TEST_F(PosFrmTest, HeldReturnAndHeldLostCard) {
  Open();
  Client("1002");
  Scan(barcode);
  frm->MTE_List->SetValue(0, "ICount", -1);
  frm->ToolButton3Click();
  const QString held = Str("select TransCode from GuaDanInfo");
  PosSeams().pickHangBill = [&](QWidget*) { return held; };
  // The card was reported lost meanwhile.
  DM().Exec("update ClientInfo set State=:s where ClientID='1002'", {U("挂失")});
  // The held return comes back in return mode, but the lost card is not loaded and a
  // no-such-client message is shown.
  frm->ToolButton4Click();
  EXPECT_TRUE(frm->IsReturnMode());
  EXPECT_TRUE(frm->TransCode().startsWith("XT"));
  EXPECT_TRUE(frm->FCurClientID.isEmpty());
  EXPECT_TRUE(Texts().contains(U("无此客户信息！")));
  // No checkout for the lost card.
  bool opened = false;
  ui::SetModalHook([&](QDialog*) { opened = true; return 0; });
  frm->ToolButton2Click();
  EXPECT_FALSE(opened);
}

TEST_F(PosFrmTest, AllHeldBillsOfAClientThroughTheList) {
  RegisterPosWindows();
  // The held-bill list with its option ticked, the client searched and chosen.
  auto pickAllOf = [&](const QString& client) {
    ui::SetModalHook([client](QDialog* d) {
      auto* f = qobject_cast<THangBillFrm*>(d);
      if (!f) return 0;
      if (!f->CheckBox1->isChecked()) f->CheckBox1->click();
      f->LabeledEdit1->setText(client);
      f->BitBtn1Click();
      return f->result();
    });
  };
  auto held = [&](const QString& client) {
    return Num("select count(*) from GuaDanInfo where CSID=:c", {client});
  };
  DM().Exec("update ClientInfo set CRebate=0.8 where ClientID='1004'");
  Open();
  Client("1004");
  Scan(barcode);
  Scan(barcode);
  const Money rprice = Cur(0, "RPrice");
  frm->ToolButton3Click();
  Client("1004");
  Scan(barcode);
  frm->ToolButton3Click();
  ASSERT_EQ(held("1004"), 2);
  // Another client's bill is not taken.
  Client("1001");
  Scan(barcode);
  frm->ToolButton3Click();
  DM().Exec("update ClientInfo set CRebate=1 where ClientID='1004'");

  // This scanned line is dropped when the held lines replace the screen.
  Scan(barcode);  // on screen before: replaced by the held lines
  pickAllOf("1004");
  frm->ToolButton4Click();
  EXPECT_EQ(LastText(), U("已取回客户【1004】的2张挂单"));
  // Two held bills of 1004, with 2 and 1 lines, come back as 3 lines at the held price.
  ASSERT_EQ(Lines(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Cur(r, "RPrice"), rprice) << r;
  EXPECT_EQ(frm->FCurClientID, "1004");
  EXPECT_FALSE(frm->IsReturnMode());
  EXPECT_EQ(held("1004"), 0);
  EXPECT_EQ(held("1001"), 1);

  // A client holding a sale and a return: refused, both stay held, the screen keeps its lines.
  DM().Exec("update GuaDanInfo set CSID='1002'");
  frm->MTE_List->SetValue(0, "ICount", -1);
  frm->ToolButton3Click();
  DM().Exec("update GuaDanInfo set CSID='1002'");
  Scan(barcode);
  pickAllOf("1002");
  frm->ToolButton4Click();
  EXPECT_EQ(LastText(), U("客户【1002】的挂单中既有销售又有退货，不能一起取回，请逐张取单！"));
  EXPECT_EQ(Lines(), 1);
  EXPECT_EQ(held("1002"), 2);

  // Only returns held: they come back in return mode.
  DM().Exec("update GuaDanDetail set num=-abs(num), nmoney=-abs(nmoney)");
  pickAllOf("1002");
  frm->ToolButton4Click();
  EXPECT_EQ(LastText(), U("已取回客户【1002】的2张挂单"));
  EXPECT_EQ(Lines(), 4);
  EXPECT_TRUE(frm->IsReturnMode());
  EXPECT_TRUE(frm->TransCode().startsWith("XT"));
  EXPECT_EQ(frm->FCurClientID, "1002");
  EXPECT_EQ(held("1002"), 0);
}

TEST_F(PosFrmTest, ClientTypedWithoutEnterIsLookedUpBeforeTheCheckout) {
  Open();
  Scan(barcode);
  frm->txtClient->setText("1004");  // no Enter
  QString client;
  OnCheckout([&](TTransReckonFrm& f) {
    // The dialog's parent is the counter, so the client it sees at checkout can be read there.
    client = f.parentWidget() ? static_cast<TPosSaleFrm*>(f.parentWidget())->FCurClientID : QString();
    f.BitBtn1Click();
  });
  frm->ToolButton2Click();
  EXPECT_EQ(client, "1004");
  EXPECT_EQ(Num("select count(*) from TransInfo where CSID='1004'"), 1);
  // A text that is no client.
  Scan(barcode);
  frm->txtClient->setText("nobody");
  frm->ToolButton2Click();
  EXPECT_EQ(LastText(), U("您输入的会员卡号不存在！"));
  frm->txtClient->setText("");
  frm->ToolButton2Click();
  // An empty client box is refused with its own message.
  EXPECT_EQ(LastText(), U("请选择客户信息！"));
}

TEST_F(PosFrmTest, HotKeysOfTheFileAct) {
  {
    QFile f(Home() + "hotkey.dat");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file has one key=action pair per line.
    f.write("117=5\n16455=2\n");  // F6 hold, Ctrl+G gift
  }
  LoadHotKeys();
  SysSet().FbGift = true;
  Open();
  frm->txtGoods->setFocus();
  Scan(barcode);
  QTest::keyClick(frm->txtGoods, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(frm->MTE_List->Str(0, "Remark"), U("赠送"));
  // A gift line gets a zero total and the gift remark.
  EXPECT_EQ(Cur(0, "TotalMoney"), Money());
  EXPECT_TRUE(frm->MTE_List->Bool(0, "IsZengSong"));
  QTest::keyClick(frm->txtGoods, Qt::Key_F6);
  EXPECT_EQ(Lines(), 0);
  EXPECT_EQ(Num("select count(*) from GuaDanInfo"), 1);
  // Fixed keys: F2 to the client box, Delete asks.
  QTest::keyClick(frm->txtGoods, Qt::Key_F2);
  EXPECT_EQ(frm->focusWidget(), frm->txtClient);
  Scan(barcode);
  // A No answer keeps the line the Delete key asked about.
  Answer({false});
  QTest::keyClick(frm->txtGoods, Qt::Key_Delete);
  EXPECT_EQ(Lines(), 1);
  EXPECT_EQ(LastText(), U("确定删除【") + frm->MTE_List->Str(0, "GoodsName") + U("】吗？"));
  Answer({true});
  QTest::keyClick(frm->txtGoods, Qt::Key_Delete);
  EXPECT_EQ(Lines(), 0);
}

TEST_F(PosFrmTest, ScannerBurstKeepsEveryScanInOrder) {
  DM().Exec("update GoodsDetailInfo set CurStorageCount=1000");
  PResultSet rs = RunSql("select Barcode from GoodsDetailInfo order by GoodsID limit 100");
  QStringList codes;
  for (; rs && !rs->Eof(); rs->Next()) codes << rs->Str("Barcode");
  ASSERT_EQ(codes.size(), 100);
  Open();
  frm->txtGoods->setFocus();
  for (const QString& c : codes) {
    // Real key events, one code after another with no pause, as a scanner sends them.
    QTest::keyClicks(frm->txtGoods, c);
    QTest::keyClick(frm->txtGoods, Qt::Key_Return);
  }
  ASSERT_EQ(Lines(), 100);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(Str("select Barcode from GoodsDetailInfo where GoodsID=:g", {frm->MTE_List->Str(i, "GoodsID")}), codes[i]);
}

TEST_F(PosFrmTest, ReceiptVariablesAndAFailingPrinter) {
  fixture::CopyReportTemplates(Home());
  // No receipt printer is chosen, so printing fails after the posting.
  SysSet().FSmallPrintIdx = -1;
  SysSet().FSmallTitle = U("小店/欢迎");
  Open();
  Client("1004");
  Scan(barcode);
  OnCheckout([](TTransReckonFrm& f) {
    f.CheckBox3->setChecked(true);
    f.acePayMoney->SetValue(f.aceTransMoney->Value() + M(10));
    f.BitBtn1Click();
  });
  const QString code = frm->TransCode();
  frm->ToolButton2Click();
  // The sale is posted even though the receipt could not be printed.
  EXPECT_EQ(Num("select count(*) from TransInfo where Transcode=:c", {code}), 1);
  // The template was found; the printer was not.
  EXPECT_EQ(Texts().filter(U("小票打印失败：没有找到设置的打印机，请在系统设置中选择打印机。")).size(), 1)
      << Texts().join('\n').toStdString();
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  EXPECT_EQ(frm->ReceiptVar(U("找零")).toString(), "10.00");
  // The "/" in the title becomes CRLF on the receipt.
  EXPECT_EQ(frm->ReceiptVar(U("标题")).toString(), U("小店\r\n欢迎"));
  EXPECT_EQ(frm->ReceiptVar(U("收银员")).toString(), U("系统管理员"));
  SysSet().FbSmallDspName = false;
  // With FbSmallDspName off, the cashier field shows the operator id instead of the name.
  EXPECT_EQ(frm->ReceiptVar(U("收银员")).toString(), "000");
  // Reprinting the last receipt restores its amounts, then starts a new bill.
  ClearMessages();
  // The queued Yes answers the reprint question.
  Answer({true});
  frm->ReprintLast();
  EXPECT_EQ(Texts().filter(U("小票打印失败：没有找到设置的打印机")).size(), 1) << Texts().join('\n').toStdString();
  // The reprint restores the last bill's change of 10.
  EXPECT_EQ(frm->ceChangeMoney->Value(), M(10));
  EXPECT_EQ(Lines(), 0);
  EXPECT_TRUE(frm->TransCode().startsWith("XS"));
  EXPECT_NE(frm->TransCode(), code);
}

TEST_F(PosFrmTest, ClosingRules) {
  Open();
  app::PosOnly = false;
  // Without PosOnly the form closes without asking.
  frm->close();
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(frm->isVisible());
  Open();
  app::PosOnly = true;
  Answer({false});
  frm->close();
  EXPECT_EQ(LastText(), U("确定退出系统吗？"));
  EXPECT_TRUE(frm->isVisible());
  Scan(barcode);
  Answer({false});
  frm->close();
  EXPECT_EQ(LastText(), U("当前数据没有结帐，是否退出？"));
  // The question about an unposted bill defaults to No.
  EXPECT_FALSE(messages.back().defaultYes);
  EXPECT_TRUE(frm->isVisible());
  Answer({true});
  frm->close();
  EXPECT_FALSE(frm->isVisible());
  // PosOnly is reset, so later tests do not inherit it.
  app::PosOnly = false;
}

TEST_F(PosFrmTest, LockAndDrawerButtons) {
  Open();
  bool locked = false;
  // Returns 1 for any dialog and records whether it was the lock dialog.
  ui::SetModalHook([&](QDialog* d) {
    locked = qobject_cast<TLockSysFrm*>(d) != nullptr;
    return 1;
  });
  frm->ToolButton7Click();
  EXPECT_TRUE(locked);
  SysSet().FUseMoneyBox = true;
  SysSet().FMoneyBoxType = 2;
  SysSet().FOpenMoneyBoxFile = Home() + "none";
  frm->ToolButton6Click();
  EXPECT_EQ(LastText(), U("指定打开钱箱文件不存在！"));
  frm->ToolButton8Click();
  EXPECT_EQ(LastText(), U("此功能尚未开放"));
}

TEST_F(PosFrmTest, BirthdayNoticeAndExactPickedClient) {
  SysSet().FbBirthdayTips = true;
  DM().Exec("update ClientInfo set BirthdayType=:t, Birthday=:b where ClientID='1004'",
            {U("阳历"), QDate::currentDate().addYears(-20).toString("yyyy-MM-dd")});
  Open();
  Client("1004");
  EXPECT_TRUE(frm->FbIsBirthday);
  EXPECT_EQ(LastText(), U("此客户今天生日！"));
  ClearMessages();
  Client("1007");
  EXPECT_FALSE(frm->FbIsBirthday);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(frm->txtCltName->text(), U("赵敏"));
  EXPECT_EQ(frm->txtCltLevel->text(), U("普通会员"));
  // Picked client 1002 whose ID is the mobile number of 1001: 1002 is loaded.
  DM().Exec("update ClientInfo set Mobile='1002' where ClientID='1001'");
  PosSeams().pickClient = [](QWidget*) { return QString("1002"); };
  frm->txtClientRightButtonClick();
  EXPECT_EQ(frm->FCurClientID, "1002");
  // Typed text with several hits opens the picker.
  bool picked = false;
  PosSeams().pickClient = [&](QWidget*) { picked = true; return QString("1003"); };
  // "100" matches several clients, so the picker opens.
  Client("100");
  EXPECT_TRUE(picked);
  EXPECT_EQ(frm->FCurClientID, "1003");
  Client("nobody");
  EXPECT_EQ(LastText(), U("无此客户信息！"));
  // An unknown client leaves the current client loaded.
  EXPECT_EQ(frm->FCurClientID, "1003");
}
