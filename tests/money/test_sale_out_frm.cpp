// The wholesale sale-out window, driven by its keys; its print read back from the PDF.
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTableView>
#include <QToolButton>
#include <QAction>
#include <QTest>

#include "checkout_keys.h"
#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "main_frm.h"
#include "mem_table.h"
#include "modal.h"
#include "app_env.h"
#include "oper.h"
#include "register_pos.h"
#include "report.h"
#include "sale_out_frm.h"
#include "shots.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"
#include "window_registry.h"

// gtest calls this overload to print QString values in failed assertions.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Converts a UTF-8 literal to QString.
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }

// Runs pdftotext in layout mode to stdout. A timeout of 60 s or a nonzero exit returns an empty
// string, so callers assert non-empty to tell "unreadable" apart from "text absent".
QString PdfText(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

// Tests the sale window on the demo data set. gid is the first variant of style A001 by id, and
// every A001 variant is given 10 in stock.
class SaleOutFrmTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    gid = Str("select GoodsID from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
    DM().Exec("update GoodsDetailInfo set CurStorageCount=10 where StyleID='A001'");
    SysSet().FbZearSale = false;
    SysSet().FbBirthdayTips = true;
    QDir().mkpath(Home() + "report");
    // ShowReport reads its template from Home()/report, so the build's copy is placed there.
    QFile::copy(QStringLiteral(TAVI_BIN_DIR) + "/report/SaleIO.html", Home() + "report/SaleIO.html");
  }
  // The seams are reset to their defaults and the window is destroyed before the base tear-down,
  // so no hook or window outlives its test.
  void TearDown() override {
    ui::SetModalHook({});
    SaleOutSeams() = TSaleOutSeams{};
    frm.reset();
    TaviDemoTest::TearDown();
  }
  // A previous window is destroyed when the pointer is replaced. The new one is made active so
  // that focus-based key helpers reach it.
  TSaleOutFrm& Open(int tag) {
    frm = std::make_unique<TSaleOutFrm>(nullptr, tag);
    frm->show();
    QApplication::setActiveWindow(frm.get());
    return *frm;
  }
  // Text goes into the focused widget. The key goes to whatever holds focus after the typing,
  // because a look-up may move focus. A key of 0 sends none.
  void Key(int key, const QString& text = QString()) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    if (!text.isEmpty()) QTest::keyClicks(w, text);
    if (key) QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
  }
  // A function key where the user is (the window sees it first).
  void FKey(Qt::Key key) {
    QWidget* w = QApplication::focusWidget();
    QTest::keyClick(w ? w : frm.get(), key);
  }
  // Sets the box and calls the Enter handler directly, skipping key events.
  void Client(const QString& text) {
    frm->txtClient->setText(text);
    frm->txtClientKeyPress();
  }
  // A code-mode line through the frame's own boxes.
  bool AddCode(const QString& g, int count) {
    frm->Frame1->txtGoodsID->setText(g);
    frm->Frame1->txtGoodsIDKeyPress();
    frm->Frame1->cnSaleNum->SetValue(count);
    return frm->Frame1->btnAddClick();
  }
  // From the client box: the client, a goods code at its price, the
  // quantity, on to the add button and Enter there; keys only.
  void LineByKeys(const QString& client, const QString& goods, const QString& count) {
    Key(Qt::Key_Return, client);
    EXPECT_EQ(frm->ClientID(), client);
    Key(Qt::Key_Return, goods);  // look-up; on to the price
    Key(Qt::Key_Return);         // price -> quantity
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Return, count);  // quantity -> discount
    Key(Qt::Key_Return);         // discount -> add button
    EXPECT_EQ(QApplication::focusWidget(), frm->Frame1->btnAdd);
    Key(Qt::Key_Return);         // add
  }
  // The number of lines in the document list.
  int Lines() const { return frm->MTE_List->RecordCount(); }
  std::unique_ptr<TSaleOutFrm> frm;
  QString gid;
};

TEST_F(SaleOutFrmTest, BothModesOpenNumberedAndReachableFromTheMainWindow) {
  struct {
    int tag;
    const char* caption;
    const char* prefix;
    const char* shot;
  } modes[] = {{1, "销售出库", "XS", "sale_out"}, {-1, "销售退货", "XT", "sale_return"}};
  for (const auto& m : modes) {
    Open(m.tag);
    EXPECT_EQ(frm->windowTitle(), U(m.caption));
    EXPECT_EQ(frm->GetTag(), m.tag);
    // The number comes from GetTransCode with the mode's prefix and the document date.
    EXPECT_EQ(frm->txtNO->text(), GetTransCode(m.prefix, QDate::currentDate()));
    EXPECT_EQ(frm->DateTimePicker1->date(), QDate::currentDate());
    EXPECT_EQ(QApplication::focusWidget(), frm->txtClient);
    // Another date numbers the document under that date.
    frm->DateTimePicker1->setDate(QDate(2026, 1, 5));
    EXPECT_EQ(frm->txtNO->text(), GetTransCode(m.prefix, QDate(2026, 1, 5)));
    Client("1004");
    AddCode(gid, 2);
    fixture::SaveShot(*frm, m.shot);
  }
}

TEST_F(SaleOutFrmTest, MainWindowPageAndMenuOpenBothModes) {
  RegisterPosWindows();
  RegisterSaleOutWindows();
  QStringList opened;
  // The hook shows each sale window long enough to record its title and number prefix, then hides
  // it; returning 0 ends the modal call.
  ui::SetModalHook([&](QDialog* d) {
    if (auto* f = qobject_cast<TSaleOutFrm*>(d)) {
      f->show();
      opened << f->windowTitle() + "/" + f->txtNO->text().left(2);
      f->hide();
    }
    return 0;
  });
  {
    // The main window lives in a block, so it is destroyed before the comparison.
    TForm1 main;
    main.FormShow();
    main.SaleFrame1->buttons.value(U("销售开单"))->click();
    main.SaleFrame1->buttons.value(U("销售退货"))->click();
    main.actions.value(U("销售管理/销售出库"))->trigger();
    main.actions.value(U("销售管理/销售退货"))->trigger();
  }
  EXPECT_EQ(opened, (QStringList{U("销售出库/XS"), U("销售退货/XT"), U("销售出库/XS"), U("销售退货/XT")}));
}

TEST_F(SaleOutFrmTest, ClientLookUpTakesTermsBirthdayAndFigures) {
  // Level MV03 gives 0.9, and the case below expects 0.9: the level's rate is taken over the
  // client's own 0.95.
  DM().Exec("update ClientInfo set CRebate=0.95 where ClientID='1003'");  // level MV03: 0.9
  // Born on today's month and day, 30 years back, in the solar calendar, so the birthday message
  // shows today.
  DM().Exec("update ClientInfo set BirthdayType=:t, Birthday=:b where ClientID='1004'",
            {U("阳历"), QDate::currentDate().addYears(-30).toString("yyyy-MM-dd")});
  DM().Exec("insert into TransInfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID) values"
            "('XS1','2026-01-02 10:00:00',:t,'1004',300,20,200,'000'),('XS2','2026-02-03 10:00:00',:t2,'1004',100,0,100,'000')",
            {U("销售出库"), U("销售退货")});
  Open(1);
  struct Case {
    const char* typed;
    const char* id;
    const char* name;
    int level;
    double rebate;
    bool birthday;
  } cases[] = {
      {"1005", "1005", "陈静", 3, 0.85, false},
      {"李娜", "1003", "李娜", 2, 0.9, false},
      {"LY", "1004", "刘洋", 1, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ClearMessages();
    Client(U(c.typed));
    EXPECT_EQ(frm->ClientID(), c.id);
    EXPECT_EQ(frm->txtClient->text(), U(c.name));
    // The level picks which sale price the goods look-up uses.
    EXPECT_EQ(frm->FiUseSalePrice, c.level);
    EXPECT_DOUBLE_EQ(frm->FdCltDefRebate, c.rebate);
    // The client's rebate is copied into both entry frames.
    EXPECT_DOUBLE_EQ(frm->Frame1->cneRebate->Value(), c.rebate);
    EXPECT_DOUBLE_EQ(frm->Frame2->cneRebate->Value(), c.rebate);
    EXPECT_EQ(frm->FbIsBirthday, c.birthday);
    EXPECT_EQ(Texts(), c.birthday ? QStringList{U("此客户今天生日！")} : QStringList{});
  }
  // These figures belong to the last client looked up. Only the sale counts toward arrears: 300 −
  // 20 − 200 = 80.
  EXPECT_EQ(frm->atceArrears->Value(), M(80));       // 300 - 20 - 200
  // Consumption adds the return's 100 rather than subtracting it: 300 − 20 + 100 = 380.
  EXPECT_EQ(frm->atceConsumption->Value(), M(380));  // 300 - 20 + 100
  // The date of the client's latest document.
  EXPECT_EQ(frm->txtLastDate->text(), "2026-02-03");
  // After a successful look-up, focus moves on to the goods box.
  EXPECT_EQ(QApplication::focusWidget(), frm->Frame1->txtGoodsID);
  // 1005 buys at the third price.
  Client("1005");
  frm->Frame1->txtGoodsID->setText(gid);
  frm->Frame1->txtGoodsIDKeyPress();
  // Level 3 prices goods at SalePrice3.
  EXPECT_EQ(frm->Frame1->atceSPrice->Value(), Money::FromVariant(DM().Scalar("select SalePrice3 from GoodsInfo where StyleID='A001'")));
  // The walk-in client: no consumption shown.
  Client(U("零售客户"));
  EXPECT_TRUE(frm->FbIsDefClt);
  EXPECT_EQ(frm->atceConsumption->Value(), M(0));
  // Nobody found: nothing changes.
  ClearMessages();
  // The "%" is not a wildcard here, so no client matches and the walk-in id "0000" stays.
  Client("nobody%");
  EXPECT_EQ(Texts(), QStringList{U("无此客户信息！")});
  EXPECT_EQ(frm->ClientID(), "0000");
  // Editing the box forgets the client until it is looked up again.
  frm->txtClient->setFocus();
  // Any edit clears the client id until the next look-up.
  QTest::keyClicks(frm->txtClient, "x");
  EXPECT_EQ(frm->ClientID(), QString());
}

TEST_F(SaleOutFrmTest, SeveralHitsOpenThePickerAndTheChoiceIsLookedUpExactly) {
  Open(1);
  QString asked;
  // The picker seam stands in for the picker dialog. It receives the typed text and returns an id,
  // which is then looked up exactly.
  SaleOutSeams().pickClient = [&](QWidget*, const QString& text) {
    asked = text;
    return QString("1008");
  };
  // The text matches every member, so the picker opens rather than one client being chosen.
  Client("139123456");  // every member's mobile
  EXPECT_EQ(asked, "139123456");
  EXPECT_EQ(frm->ClientID(), "1008");
  EXPECT_EQ(frm->txtClient->text(), U("黄磊"));
  // F4 opens it too.
  asked.clear();
  frm->txtClient->setFocus();
  QTest::keyClick(frm->txtClient, Qt::Key_F4);
  // F4 passes the box's current text, now the chosen client's name.
  EXPECT_EQ(asked, U("黄磊"));
}

TEST_F(SaleOutFrmTest, LinesNeedAClientAndSalesNeedStock) {
  DM().Exec("update GoodsDetailInfo set CurStorageCount=2 where GoodsID=:g", {gid});
  Open(1);
  frm->Frame1->txtGoodsID->setText(gid);
  frm->Frame1->txtGoodsIDKeyPress();
  // Goods are refused before a client is chosen, and focus goes back to the client box.
  EXPECT_EQ(LastText(), U("请选择客户信息！"));
  EXPECT_EQ(QApplication::focusWidget(), frm->txtClient);
  Client("1004");
  // 3 pieces against a stock of 2 are refused and nothing is listed.
  EXPECT_FALSE(AddCode(gid, 3));
  EXPECT_EQ(LastText(), U("停止销售，库存不足！"));
  EXPECT_EQ(Lines(), 0);
  ASSERT_TRUE(AddCode(gid, 2));
  // The 2 already listed count against the stock of 2, so even 1 more is refused.
  EXPECT_FALSE(AddCode(gid, 1));  // the listed line counts
  EXPECT_EQ(Lines(), 1);
  // Return: never refused for stock; quantity and amount negative.
  Open(-1);
  Client("1004");
  // A return is never checked against stock; its quantity is stored negative.
  ASSERT_TRUE(AddCode(gid, 3));
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), -3);
  EXPECT_LT(frm->MTE_List->Cur(0, "TotalMoney"), Money());
  // The document amount equals the one line, which is negative.
  EXPECT_EQ(frm->BillAmount(), frm->MTE_List->Cur(0, "TotalMoney"));
}

TEST_F(SaleOutFrmTest, MatrixRefusesASizeTheColourLacksAndPricesLikeTheCodeMode) {
  const QString color = Str("select ColorName from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
  // The last variant of the first colour by id. Deleting it leaves that colour without this size.
  const QString size = Str("select SizeName from GoodsDetailInfo where StyleID='A001' and ColorName=:c order by GoodsID desc limit 1", {color});
  DM().Exec("delete from GoodsDetailInfo where StyleID='A001' and ColorName=:c and SizeName=:s", {color, size});
  Open(1);
  Client("1003");  // level 2 at 0.9
  // F7 switches to matrix entry, and focus goes to the style box.
  FKey(Qt::Key_F7);
  EXPECT_TRUE(frm->rbMatrix->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), frm->Frame2->txtStyleID);
  frm->Frame2->txtStyleID->setText("A001");
  frm->Frame2->txtStyleIDKeyPress();
  ASSERT_TRUE(frm->Frame2->HasStyle());
  int row = -1;
  for (int r = 0; r < frm->Frame2->MemTableEh1->RecordCount(); ++r)
    if (frm->Frame2->MemTableEh1->Str(r, "ColorName") == color) row = r;
  ASSERT_GE(row, 0);
  // A cell for a size the colour lacks is refused with a message naming both.
  EXPECT_FALSE(frm->Frame2->SetCell(row, size, 1));
  EXPECT_EQ(LastText(), color + U("下没有尺码") + size);
  const QString other = frm->Frame2->Sizes().first();
  ASSERT_TRUE(frm->Frame2->SetCell(row, other, 3));
  fixture::SaveShot(*frm, "sale_out_matrix");
  // 33.33 at the client's 0.9 is 29.997, rounded to 30.00.
  frm->Frame2->acePrice->SetValue(M(33.33));
  ASSERT_TRUE(frm->Frame2->btnAddClick());
  ASSERT_EQ(Lines(), 1);
  // The code mode prices the same goods the same way to the last decimal.
  FKey(Qt::Key_F6);
  frm->Frame1->txtGoodsID->setText(frm->MTE_List->Str(0, "GoodsID"));
  frm->Frame1->txtGoodsIDKeyPress();
  frm->Frame1->atceSPrice->SetValue(M(33.33));
  frm->Frame1->cnSaleNum->SetValue(3);
  ASSERT_TRUE(frm->Frame1->btnAddClick());
  ASSERT_EQ(Lines(), 2);
  // Both modes must give the same rounded unit price and amount.
  for (const char* f : {"RPrice", "TotalMoney"}) EXPECT_EQ(frm->MTE_List->Cur(0, f), frm->MTE_List->Cur(1, f)) << f;
  EXPECT_EQ(frm->MTE_List->Cur(0, "TotalMoney"), M(90));  // 33.33 x 0.9 = 30.00 (rounded) x 3
}

TEST_F(SaleOutFrmTest, SavingChecksAmendmentAndDeletion) {
  Open(1);
  // F5 saves. Without a client, and then without lines, the save stops with a message each time.
  FKey(Qt::Key_F5);
  EXPECT_EQ(LastText(), U("终止保存单据，请选择客户！"));
  Client("1004");
  FKey(Qt::Key_F5);
  EXPECT_EQ(LastText(), U("终止保存单据，无数据保存！"));
  ASSERT_TRUE(AddCode(gid, 2));
  // Amendment: a quantity typed against the kind keeps the kind's sign.
  SaleOutSeams().amendLine = [](QWidget*, TLineAmend& a) {
    a.ICount = -4;
    a.SalePrice = M(50);
    a.Rebate = 0.8;
    a.RPrice = M(40);
    a.Remark = U(" 改 ");
    return true;
  };
  frm->DBG_ListDblClick();
  // The sale keeps its positive sign: 4 × 40 = 160, and the remark is trimmed.
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), 4);
  EXPECT_EQ(frm->MTE_List->Cur(0, "TotalMoney"), M(160));
  EXPECT_EQ(frm->MTE_List->Str(0, "Remark"), U("改"));
  // Delete in the grid asks first.
  Answer({false, true});
  frm->DBG_List->View()->setFocus();
  QTest::keyClick(frm->DBG_List->View(), Qt::Key_Delete);
  EXPECT_EQ(Lines(), 1);
  EXPECT_EQ(LastText(), U("确定删除选择商品吗？"));
  QTest::keyClick(frm->DBG_List->View(), Qt::Key_Delete);
  EXPECT_EQ(Lines(), 0);
  // An empty list previews nothing.
  bool out = false;
  // The output seam records any preview or print; F3 on an empty list must not reach it.
  SaleOutSeams().output = [&](TReport&, bool) { return out = true; };
  FKey(Qt::Key_F3);
  EXPECT_FALSE(out);
}

TEST_F(SaleOutFrmTest, CreditSaleByKeysOnlyIsPostedAndPrinted) {
  SysSet().FbDebts = true;
  SysSet().FbReckonPrint = true;
  SysSet().FbConsumptionPoints = true;
  // With these settings, 100 in sales earns 10 points (below).
  SysSet().FOneNMoney = 10;
  SysSet().FBeginMoney = 0;
  DM().Exec("update ClientInfo set Tel='0755-1234', Address=:a where ClientID='1004'", {U("深圳市福田区")});
  DM().Exec("insert into TransInfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID) "
            "values('XS_OLD','2026-01-02 10:00:00',:t,'1004',50,0,20,'000')",
            {U("销售出库")});  // 30 owed before
  DM().Exec("update GoodsInfo set SalePrice1=50 where StyleID='A001'");
  const QString pdf = Home() + "saleout.pdf";
  // After the posting the document goes to the preview (the preview prints).
  SaleOutSeams().output = [&](TReport& rpt, bool print) {
    EXPECT_FALSE(print);
    return rpt.ExportPdf(pdf);
  };
  QString posted;
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    QApplication::setActiveWindow(f);
    EXPECT_EQ(f->txtTransType->text(), U("销售出库"));
    EXPECT_EQ(f->Label6->text(), U("实收金额："));
    // 2 × 50 at price level 1, with this client's rebate of 1.0, makes 100.
    EXPECT_EQ(f->aceTransMoney->Value(), M(100));
    // The remark typed in the window is carried into the checkout, and cannot be edited there.
    EXPECT_EQ(f->txtRMK->text(), U("月结"));
    EXPECT_FALSE(f->txtRMK->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), f->acePayMoney);
    f->acePayMoney->selectAll();
    QTest::keyClicks(f->acePayMoney, "60");
    QTest::keyClick(f->acePayMoney, Qt::Key_Return);
    // F4 marks the unpaid rest as credit.
    QTest::keyClick(f, Qt::Key_F4);  // on credit
    EXPECT_TRUE(f->CheckBox1->isChecked());
    fixture::SaveShot(*f, "sale_out_checkout");
    f->BitBtn1->setFocus();
    QTest::keyClick(f->BitBtn1, Qt::Key_Space);
    // The number is read inside the hook, while the checkout is still open, because the window
    // renumbers itself after the save.
    posted = Str("select Transcode from TransInfo where CSID='1004' and Transcode like 'XS%' and Transcode<>'XS_OLD'");
    const int r = f->result();
    f->hide();
    return r;
  });
  Open(1);
  const QString number = frm->txtNO->text();
  // Client, goods, quantity 2, through to the add button, save: keys only.
  LineByKeys("1004", gid, "2");
  ASSERT_EQ(Lines(), 1);
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), 2);
  frm->txtRemark->setText(U("月结"));
  QTest::keyClick(frm->txtClient, Qt::Key_F5);
  EXPECT_EQ(posted, number);
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  // Stored: on credit, 40 open, points on 100.
  PResultSet doc = DM().RunSql("select TransMoney,PaidMoney,CIntegral,Remark from TransInfo where Transcode=:c", {number});
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Cur("TransMoney").ToString(4) + "/" + doc->Cur("PaidMoney").ToString(4) + "/" + doc->Str("CIntegral") + "/" +
                doc->Str("Remark"),
            U("100.0000/60.0000/10/月结"));
  // The old 30 plus this document's 40 makes 70.
  EXPECT_EQ(GetClientDebt("1004"), M(70));
  // The window is reset and numbered afresh.
  EXPECT_EQ(Lines(), 0);
  EXPECT_EQ(frm->ClientID(), QString());
  EXPECT_EQ(frm->txtNO->text(), GetTransCode("XS", QDate::currentDate()));
  // The print, as the user gets it.
  const QString text = PdfText(pdf);
  ASSERT_FALSE(text.isEmpty()) << "pdftotext read nothing";
  // Spaces are removed from both the output and each expected text, because the layout may break
  // or space out the words.
  const QString flat = QString(text).remove(' ');
  for (const QString& want : {U("销售出库单"), U("单号：") + number, U("客户名称：刘洋"), U("0755-1234"), U("深圳市福田区"),
                              U("支付金额：60.00"), U("本单欠款：40.00"), U("累计欠款：70.00"), U("备注信息：月结"), U("朔嘉服装店"),
                              U("操作员：000"), gid})
    EXPECT_TRUE(flat.contains(QString(want).remove(' '))) << want.toStdString() << "\n" << text.toStdString();
}

// A wholesale return by keys, refunded in part on credit: the checkout does
// not offer "找零转存预付" (the rest stays owed on the document, once); the
// document is previewed after the posting, as F3 previews it before.
TEST_F(SaleOutFrmTest, ReturnOnCreditByKeysOffersNoChangeToTheCard) {
  SysSet().FbDebts = true;
  SysSet().FbChangeToPrepaid = true;
  SysSet().FbReckonPrint = false;
  DM().Exec("update GoodsInfo set SalePrice1=50 where StyleID='A001'");
  const Money balance = Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID='1004'"));
  QStringList outputs;
  // Records each output with its kind and the number shown at that moment, so a preview before and
  // after the posting can be told apart.
  SaleOutSeams().output = [&](TReport&, bool print) {
    outputs << QString("%1 %2").arg(print ? "print" : "preview", frm->txtNO->text());
    return true;
  };
  checkouttest::TPaid paid;
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    // 60 back in cash, on credit, the change box (not offered), print.
    paid = checkouttest::PayByKeys(*f, "-60", {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6});
    EXPECT_EQ(f->txtTransType->text(), U("销售退货"));
    EXPECT_EQ(f->aceTransMoney->Value(), M(-100));
    return paid.result;
  });
  Open(-1);
  const QString number = frm->txtNO->text();
  LineByKeys("1004", gid, "2");
  ASSERT_EQ(Lines(), 1);
  // Two pieces on a return are listed as −2.
  EXPECT_EQ(frm->MTE_List->Int(0, "ICount"), -2);
  FKey(Qt::Key_F3);
  EXPECT_EQ(outputs, QStringList{"preview " + number});
  FKey(Qt::Key_F5);
  EXPECT_FALSE(paid.changeBoxOffered);
  EXPECT_FALSE(paid.changeBoxTicked);
  EXPECT_EQ(LastText(), U("单据保存完成！"));
  // Both outputs are previews of the same number, taken before the window renumbers.
  EXPECT_EQ(outputs, (QStringList{"preview " + number, "preview " + number}));
  PResultSet h = RunSql("select * from TransInfo where TransCode=:c", {number});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Str("TransType"), U("销售退货"));
  EXPECT_EQ(h->Cur("TransMoney"), M(-100));
  // Of the −100, 60 is refunded and the 40 still owed stays on the document.
  EXPECT_EQ(h->Cur("PaidMoney"), M(-60));
  // The 40 owed to the client once: on the document, not on the card.
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID='1004'")), balance);
  EXPECT_EQ(Num("select count(*) from ClientFillLog where ClientID='1004'"), 0);
  // The returned 2 go back to stock: 10 + 2 = 12.
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {gid}), 12);
}

// A negative cell on a wholesale sale is refused when the lines are added,
// naming the cell; the matrix keeps what was typed.
TEST_F(SaleOutFrmTest, NegativeMatrixCellRefusedWhenAdded) {
  Open(1);
  Client("1004");
  FKey(Qt::Key_F7);
  frm->Frame2->txtStyleID->setText("A001");
  frm->Frame2->txtStyleIDKeyPress();
  ASSERT_TRUE(frm->Frame2->HasStyle());
  const QString color = frm->Frame2->MemTableEh1->Str(0, "ColorName");
  QString size;
  // Takes the last size that has a variant in the first colour, so SetCell is not refused for a
  // missing size.
  for (const QString& z : frm->Frame2->Sizes())
    if (!frm->Frame2->VariantOf(color, z).isEmpty()) size = z;
  ASSERT_FALSE(size.isEmpty());
  // The matrix itself accepts −2; the refusal comes only when the lines are added.
  ASSERT_TRUE(frm->Frame2->SetCell(0, size, -2));
  ClearMessages();
  frm->Frame2->btnAdd->setFocus();
  QTest::keyClick(frm->Frame2->btnAdd, Qt::Key_Return);
  EXPECT_EQ(Texts(), QStringList{color + U("下尺码") + size + U("的数量不能小于0！")});
  EXPECT_EQ(Lines(), 0);
  EXPECT_TRUE(frm->Frame2->HasStyle());
  EXPECT_EQ(frm->Frame2->MemTableEh1->Int(0, size), -2);
}

TEST_F(SaleOutFrmTest, FailedPostingKeepsTheDocument) {
  // Every insert into the payment table fails with this text, so the posting fails partway
  // through.
  fixture::FailInserts("trans_money_list", "disk full");
  int tries = 0;
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    // Posting with the failing insert leaves the checkout open with result 0. The hook then
    // rejects it as a user would.
    f->BitBtn1Click();
    ++tries;
    EXPECT_EQ(f->result(), 0);  // still open
    f->hide();
    return static_cast<int>(QDialog::Rejected);
  });
  Open(1);
  Client("1004");
  ASSERT_TRUE(AddCode(gid, 1));
  const QString number = frm->txtNO->text();
  frm->ToolButton2Click();
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(Texts().join("|").contains("disk full"));
  EXPECT_EQ(Lines(), 1);
  EXPECT_EQ(frm->ClientID(), "1004");
  EXPECT_EQ(frm->txtNO->text(), number);
  // No header is left and the stock is unchanged: the failed posting is undone completely.
  EXPECT_EQ(Num("select count(*) from TransInfo where Transcode=:c", {number}), 0);
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {gid}), 10);
}

TEST_F(SaleOutFrmTest, AddClientNeedsItsRight) {
  Open(1);
  int opened = 0;
  // The add-client seam counts calls in place of the real dialog.
  SaleOutSeams().addClient = [&](QWidget*) { ++opened; };
  FKey(Qt::Key_F2);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(frm->btnAddClient->text(), U("添加客户[F2]"));
  // Without right 611 the button is off and F2 does nothing.
  app::Rights.removeAll("611");
  // The button's state is set when the window opens, so it is reopened after the right is removed.
  Open(1);
  EXPECT_FALSE(frm->btnAddClient->isEnabled());
  FKey(Qt::Key_F2);
  EXPECT_EQ(opened, 1);
}

TEST_F(SaleOutFrmTest, SavingChecksTheStockOfTheWholeList) {
  // Only 2 in stock for this variant.
  DM().Exec("update GoodsDetailInfo set CurStorageCount=2 where GoodsID=:g", {gid});
  const QString color = Str("select ColorName from GoodsDetailInfo where GoodsID=:g", {gid});
  const QString size = Str("select SizeName from GoodsDetailInfo where GoodsID=:g", {gid});
  bool checkout = false;
  // Records whether the checkout dialog was ever opened.
  ui::SetModalHook([&](QDialog* d) {
    checkout = checkout || qobject_cast<TTransReckonFrm*>(d) != nullptr;
    return 0;
  });
  Open(1);
  Client("1004");
  // The matrix takes any quantity; the save does not.
  FKey(Qt::Key_F7);
  frm->Frame2->txtStyleID->setText("A001");
  frm->Frame2->txtStyleIDKeyPress();
  int row = -1;
  for (int r = 0; r < frm->Frame2->MemTableEh1->RecordCount(); ++r)
    if (frm->Frame2->MemTableEh1->Str(r, "ColorName") == color) row = r;
  ASSERT_GE(row, 0);
  ASSERT_TRUE(frm->Frame2->SetCell(row, size, 3));
  ASSERT_TRUE(frm->Frame2->btnAddClick());
  ASSERT_EQ(Lines(), 1);
  ClearMessages();
  FKey(Qt::Key_F5);
  // The message names the goods and its id, and the checkout is never opened.
  EXPECT_EQ(LastText(), U("【") + frm->MTE_List->Str(0, "GoodsName") + "(" + gid + U(")】库存不足，停止销售！"));
  EXPECT_FALSE(checkout);
  // A return of the same lines saves.
  Open(-1);
  Client("1004");
  FKey(Qt::Key_F7);
  frm->Frame2->txtStyleID->setText("A001");
  frm->Frame2->txtStyleIDKeyPress();
  // row is reused from the first window, which was built from the same data.
  ASSERT_TRUE(frm->Frame2->SetCell(row, size, 3));
  ASSERT_TRUE(frm->Frame2->btnAddClick());
  FKey(Qt::Key_F5);
  EXPECT_TRUE(checkout);
}

TEST_F(SaleOutFrmTest, PrintGoesToTheNormalPrinterOfTheSettings) {
  // With no normal printer chosen, ShowReport fails with a message and does not fall back to the
  // small printer at index 0.
  SysSet().FNormalPrintIdx = -1;  // none chosen: a message, never some other printer
  SysSet().FSmallPrintIdx = 0;
  Open(1);
  Client("1004");
  ASSERT_TRUE(AddCode(gid, 1));
  ClearMessages();
  EXPECT_FALSE(frm->ShowReport(1, Money(), Money(), Money(), Money(), Money()));
  EXPECT_EQ(LastText(), U("单据打印失败：没有找到设置的打印机，请在系统设置中选择打印机。\n单据已保存。"));
  // The template missing from the program's folder is named too.
  QFile::remove(Home() + "report/SaleIO.html");
  ClearMessages();
  EXPECT_FALSE(frm->ShowReport(1, Money(), Money(), Money(), Money(), Money()));
  EXPECT_TRUE(LastText().startsWith(U("单据打印失败："))) << LastText().toStdString();
  EXPECT_TRUE(LastText().contains("SaleIO")) << LastText().toStdString();
}
