// The receivable and payable windows driven as a user would: the list of open
// documents, the settlement of one document, the consolidated settlement and
// the logs; pictures of each (kept with TAVI_SHOTS=<folder>).
#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app_env.h"
#include "data_grid.h"
#include "edits.h"
#include "modal.h"
#include "period_picker.h"
#include "main_frm.h"
#include "pg_money_frm.h"
#include "shots.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "window_registry.h"

// Lets gtest print a QString in a failed assertion as quoted UTF-8 text instead of raw bytes.
// gtest looks this overload up through the argument's type, so it stays outside the anonymous
// namespace below.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// The sources are UTF-8, so the Chinese captions and SQL text are decoded with fromUtf8 before
// they are compared with what the windows show.
QString U(const char* s) { return QString::fromUtf8(s); }
// Wraps a double in Money so each expectation compares Money with Money. For example, M(300) is
// compared with ATCurrencyEdit4->Value().
Money M(double v) { return Money::FromDouble(v); }

// Collects only the visible columns' titles, in the grid's visible order, so hidden columns never
// change the expected caption list.
QStringList Titles(const TDataGrid* g) {
  QStringList out;
  for (int c : g->VisibleColumns()) out << g->Column(c).title;
  return out;
}
// Reads the displayed text of the named field for every row. This is the formatted text, such as
// "￥300.00", not the raw number. ColumnOf resolves the field to a column once, before the loop.
QStringList Column(const TDataGrid* g, const char* field) {
  QStringList out;
  const int col = g->ColumnOf(field);
  for (int r = 0; r < g->RowCount(); ++r) out << g->CellText(r, col);
  return out;
}

// Every test starts from the TaviTest base with one client C001, one supplier S001, two sales to
// C001 and one purchase from S001.
class PGMoneyTest : public TaviTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first so that DM() has a database to insert into.
    TaviTest::SetUp();
    // The client starts with a balance of 0. The keyboard test can then read the overpaid change
    // as exactly the new balance.
    DM().Exec(U("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Balance,State,IsDef) "
                "values('C001','张三','ZS','MV01',0,'正常',0)"));
    DM().Exec(U("insert into Supplierinfo(Supplierid,Supplier,jianma,balance) values('S001','华丰服饰','HFFS',0)"));
    // This sale is 100 with nothing paid, so 100 is open.
    Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 100, 0);
    // This sale is 500 with 200 paid, so 300 is open. Together with the first sale, C001 owes 400.
    // That total is the list footer and the consolidated total.
    Doc("XS2603050000001", "2026-03-05 09:00:00", "销售出库", "C001", 500, 200);
    // This purchase is 1000 with 400 paid, so S001 is owed 600.
    Doc("CG2603040000001", "2026-03-04 09:00:00", "采购进货", "S001", 1000, 400);
    SysSet().FbChangeToPrepaid = true;
  }
  void TearDown() override {
    // Clears the modal hook before the base teardown, so a lambda that captured a finished test's
    // locals is never called again.
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // Inserts one open document with no discount. Both PaidMoney and PayMoney take the paid value.
  // InOutFlag is 1 when the type contains 采购 and -1 otherwise.
  void Doc(const QString& code, const QString& date, const char* type, const QString& csid, double amount,
           double paid) {
    const QString t = U(type);
    // The bound values follow the placeholders in order: a, b, c, d, e, g, g2, h. The value paid
    // fills both g and g2.
    DM().RunSql(
        "insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
        "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:a,:b,:c,:d,0,:e,0,:g,:g2,0,'','','000',:h)",
        {code, date, t, csid, amount, paid, paid, t.contains(U("采购")) ? 1 : -1}, true);
  }
  // Open amount = TransMoney - OffersMoney - PaidMoney. For XS2603050000001 before any settlement,
  // that is 500 - 0 - 200 = 300. A fully settled document compares equal to Money().
  Money Open(const QString& code) {
    return Money::FromVariant(
        DM().Scalar("select TransMoney-OffersMoney-PaidMoney from transinfo where Transcode=:c", {code}));
  }
};
}  // namespace

TEST_F(PGMoneyTest, ClientListAndOneSettlementByKeyboard) {
  // Mode 0 is the receivable side, and only the two sales are listed.
  TPGMoneyMngFrm mng(0);
  EXPECT_EQ(mng.windowTitle(), U("销售收款管理"));
  EXPECT_EQ(mng.ToolButton5->text(), U("应收款冲减"));
  EXPECT_EQ(mng.ToolButton8->text(), U("汇总收款"));
  EXPECT_EQ(Titles(mng.DBGridEh1), QStringList({U("客户编号"), U("客户名称"), U("日期"), U("业务单号"), U("单据类型"),
                                                U("应收金额"), U("欠款余额"), U("备注")}));
  // The newest document comes first: the 03-05 sale is listed before the 03-01 sale.
  EXPECT_EQ(Column(mng.DBGridEh1, "transcode"), QStringList({"XS2603050000001", "XS2603010000001"}));
  EXPECT_EQ(Column(mng.DBGridEh1, "qmoney"), QStringList({U("￥300.00"), U("￥100.00")}));
  // The footer sums the open column: 300 + 100 = 400. The name column's footer counts the rows.
  EXPECT_EQ(mng.DBGridEh1->FooterText(mng.DBGridEh1->ColumnOf("qmoney")), U("￥400.00"));
  EXPECT_EQ(mng.DBGridEh1->FooterText(mng.DBGridEh1->ColumnOf("ClientName")), U("2条记录"));
  fixture::SaveShot(mng, "money_pg_mng_clients");

  // Row 0 is XS2603050000001, the document the dialog's checks below expect.
  mng.DBGridEh1->SetCurrentRow(0);
  // Counts how often the hook runs, so the test can tell that exactly one settlement dialog was
  // opened.
  int seen = 0;
  // The hook receives the dialog in place of a modal run. It drives the dialog and returns its
  // result.
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TCJMoneyFrm*>(d);
    EXPECT_TRUE(f);
    // Any other dialog is rejected at once, so the test cannot hang on it.
    if (!f) return int(QDialog::Rejected);
    ++seen;
    // The window is shown, activated and its events processed so that setFocus, typed keys and the
    // hasFocus checks reach the edits.
    f->show();
    f->activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(f->windowTitle(), U("应收款冲减"));
    EXPECT_EQ(f->edDocNo->text(), "XS2603050000001");
    EXPECT_EQ(f->edDocDate->text(), "2026-03-05");
    EXPECT_EQ(f->LabeledEdit3->text(), U("张三"));
    EXPECT_EQ(f->ATCurrencyEdit1->Value(), M(500));
    // ATCurrencyEdit1 holds the document amount (500), and ATCurrencyEdit4 holds what is still
    // open (300).
    EXPECT_EQ(f->ATCurrencyEdit4->Value(), M(300));
    EXPECT_EQ(f->lblPay->text(), U("本次收款："));
    EXPECT_TRUE(f->ATCurrencyEdit2->isEnabled());
    EXPECT_FALSE(f->CheckBox2->isEnabled());  // no change yet
    f->ATCurrencyEdit5->setFocus();
    // Typing 350 against 300 open gives a change of 350 - 300 = 50 in ATCurrencyEdit3, and that
    // enables CheckBox2.
    QTest::keyClicks(f->ATCurrencyEdit5, "350");
    EXPECT_EQ(f->ATCurrencyEdit3->Value(), M(50));
    EXPECT_TRUE(f->CheckBox2->isEnabled());
    // With this box checked, the test expects the change of 50 to end up as the client's balance,
    // as asserted after the click.
    f->CheckBox2->setChecked(true);
    // Return moves focus on to the discount edit (ATCurrencyEdit2) instead of confirming the
    // settlement.
    QTest::keyClick(f->ATCurrencyEdit5, Qt::Key_Return);  // on to the discount
    EXPECT_TRUE(f->ATCurrencyEdit2->hasFocus());
    fixture::SaveShot(*f, "money_cj_settle");
    // The confirm button closes the dialog, and its result is returned as the modal result.
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    return f->result();
  });
  // Empties the message log so that Texts() holds only what the settlement itself produces.
  ClearMessages();
  QTest::mouseClick(mng.ToolButton5, Qt::LeftButton);
  EXPECT_EQ(seen, 1);
  // The test expects the settlement to produce no message at all: no refusal, question or error.
  EXPECT_TRUE(Texts().isEmpty()) << Texts().join("|").toStdString();
  // The document is fully settled: 350 was paid against 300, and only the excess of 50 goes
  // elsewhere.
  EXPECT_EQ(Open("XS2603050000001"), Money());
  EXPECT_EQ(Str("select Balance from ClientInfo where ClientID='C001'"), "50");
  // The list was loaded again: the settled document left it.
  EXPECT_EQ(Column(mng.DBGridEh1, "transcode"), QStringList({"XS2603010000001"}));
}

TEST_F(PGMoneyTest, FailedSettlementShowsTheErrorAndKeepsTheWindow) {
  // From here on, every insert into dueinfo fails with the text "disk full".
  fixture::FailInserts("dueinfo", "disk full");
  TPGMoneyMngFrm mng(0);
  mng.DBGridEh1->SetCurrentRow(mng.DBGridEh1->DataRowOf(0));
  // Stays -1 if the hook never runs, so the later check cannot pass by accident.
  int result = -1;
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TCJMoneyFrm*>(d);
    if (!f) return int(QDialog::Rejected);
    f->ATCurrencyEdit5->SetValue(M(50));
    // A discount of 400 is more than the 300 still open, so the first confirmation is refused
    // before anything is written.
    f->ATCurrencyEdit2->SetValue(M(400));  // above what is open
    f->BitBtn1Click();
    // With the discount cleared, the second attempt gets as far as the database and meets the
    // failing insert.
    f->ATCurrencyEdit2->SetValue(Money());
    f->BitBtn1Click();
    result = f->result();
    return result;
  });
  ClearMessages();
  mng.ToolButton5Click();
  // Both messages appear in order: first the discount refusal, then the database's own error text.
  EXPECT_EQ(Texts(), QStringList({U("优惠金额必须在0与未收金额之间！"), "disk full"}));
  EXPECT_EQ(messages.back().kind, msg::Kind::Error);
  EXPECT_NE(result, int(QDialog::Accepted));
  // The document is still 300 open and no receipt (回款单) was created, so the failed settlement left
  // nothing behind.
  EXPECT_EQ(Open("XS2603050000001"), M(300));
  EXPECT_EQ(Num(U("select count(*) from transinfo where TransType='回款单'")), 0);
  // Both rows are still listed.
  EXPECT_EQ(mng.DBGridEh1->RowCount(), 2);
}

TEST_F(PGMoneyTest, SupplierSideCaptionsAndNoDiscount) {
  // Mode 1 is the payable side: only the purchase appears, and the captions change.
  TPGMoneyMngFrm mng(1);
  EXPECT_EQ(mng.windowTitle(), U("采购付款管理"));
  EXPECT_EQ(mng.ToolButton5->text(), U("应付款冲减"));
  EXPECT_EQ(mng.ToolButton8->text(), U("汇总付款"));
  // Only the first two titles are compared: the party columns that change with the side.
  EXPECT_EQ(Titles(mng.DBGridEh1).mid(0, 2), QStringList({U("供货商编号"), U("供货商名称")}));
  EXPECT_EQ(mng.DBGridEh1->Column(mng.DBGridEh1->ColumnOf("transmoney")).title, U("应付金额"));
  EXPECT_EQ(Column(mng.DBGridEh1, "transcode"), QStringList({"CG2603040000001"}));
  fixture::SaveShot(mng, "money_pg_mng_suppliers");
  mng.DBGridEh1->SetCurrentRow(0);
  // The dialog is built directly, with the list as its parent. After acceptance, the test expects
  // that list to have been reloaded.
  TCJMoneyFrm f(1, "CG2603040000001", "S001", U("华丰服饰"), &mng);
  EXPECT_EQ(f.windowTitle(), U("应付款冲减"));
  EXPECT_EQ(f.lblOpen->text(), U("未付金额："));
  EXPECT_EQ(f.lblDate->text(), U("付款日期："));
  EXPECT_EQ(f.lblPay->text(), U("本次付款："));
  EXPECT_EQ(f.LabeledEdit3->EditLabel()->text(), U("供 货 商："));
  // On the payable side the discount edit is disabled.
  EXPECT_FALSE(f.ATCurrencyEdit2->isEnabled());
  // 1000 - 400 = 600 is open.
  EXPECT_EQ(f.ATCurrencyEdit4->Value(), M(600));
  // Pays exactly what is open, so no change is left over.
  f.ATCurrencyEdit5->SetValue(M(600));
  f.BitBtn1Click();
  EXPECT_EQ(f.result(), int(QDialog::Accepted));
  // The new payment document is numbered with the FK prefix.
  EXPECT_TRUE(f.sTransNo.startsWith("FK"));
  // The list was reloaded and the settled purchase has left it.
  EXPECT_EQ(mng.DBGridEh1->RowCount(), 0);
}

TEST_F(PGMoneyTest, ConsolidatedWindowFindsAsksAndSettles) {
  // The consolidated receipt for clients. It is shown and activated so that focus moves can be
  // checked.
  THZReckonFrm f(0);
  f.show();
  f.activateWindow();
  QApplication::processEvents();
  EXPECT_EQ(f.windowTitle(), U("汇总收款"));
  EXPECT_EQ(f.lblTotal->text(), U("应收总额："));
  ClearMessages();
  // Confirming before any search is refused first. Searching with an empty field is refused
  // second, in that order.
  f.BitBtn1Click();
  f.btnFindClick();
  EXPECT_EQ(Texts(), QStringList({U("请先查找汇总对象！"), U("请填写查找内容！")}));

  f.txtFind->setFocus();
  // The id is typed in lower case. Return runs the search, and the field then holds C001.
  QTest::keyClicks(f.txtFind, "c001");
  QTest::keyClick(f.txtFind, Qt::Key_Return);
  EXPECT_EQ(f.txtFind->text(), "C001");
  EXPECT_EQ(f.KvoLabeledEdit1->text(), "C001");
  EXPECT_EQ(f.KvoLabeledEdit2->text(), U("张三"));
  // The consolidated total is 100 + 300 = 400, and focus moves on to the amount edit.
  EXPECT_EQ(f.ATCurrencyEdit1->Value(), M(400));
  EXPECT_TRUE(f.ATCurrencyEdit2->hasFocus());
  QTest::keyClicks(f.ATCurrencyEdit2, "250");
  // The difference is 250 - 400 = -150, a shortfall.
  EXPECT_EQ(f.ATCurrencyEdit3->Value(), M(-150));
  QTest::keyClick(f.ATCurrencyEdit2, Qt::Key_Return);
  // Return on the amount moves focus to the confirm button rather than confirming.
  EXPECT_TRUE(f.BitBtn1->hasFocus());
  fixture::SaveShot(f, "money_hz_reckon");

  ClearMessages();
  // Queues a No for the next question. The shortfall question is asked and, answered No, writes
  // nothing.
  Answer({false});
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList({U("本次收款金额小于总额，是否继续？")}));
  EXPECT_NE(f.result(), int(QDialog::Accepted));
  EXPECT_EQ(Num("select count(*) from dueinfo"), 0);

  // A database failure: the error is shown and the window stays.
  fixture::FailInserts("dueinfo", "disk full");
  ClearMessages();
  // This time the question is answered Yes, so the save reaches the failing dueinfo insert. The
  // error text follows the question, and the window is not accepted.
  Answer({true});
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList({U("本次收款金额小于总额，是否继续？"), "disk full"}));
  EXPECT_NE(f.result(), int(QDialog::Accepted));
  EXPECT_EQ(Num("select count(*) from dueinfo"), 0);
  // Inserts succeed again, so the third attempt can complete.
  fixture::StopFailingInserts("dueinfo");

  Answer({true});
  f.BitBtn1Click();
  EXPECT_EQ(f.result(), int(QDialog::Accepted));
  // The newest document takes the whole amount.
  EXPECT_EQ(Open("XS2603050000001"), M(50));
  EXPECT_EQ(Open("XS2603010000001"), M(100));
  // One receipt (回款单) records the 250 received.
  EXPECT_EQ(Str(U("select PaidMoney from transinfo where TransType='回款单'")), "250");
}

TEST_F(PGMoneyTest, ConsolidatedFromTheListReloadsIt) {
  TPGMoneyMngFrm mng(1);
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<THZReckonFrm*>(d);
    if (!f) return int(QDialog::Rejected);
    EXPECT_EQ(f->windowTitle(), U("汇总付款"));
    EXPECT_EQ(f->grpParty->title(), U("供货商信息"));
    // The text is set and the search called directly, without typed keys.
    f->txtFind->setText("s001");
    f->btnFindClick();
    // 600 is exactly the supplier's open total, so there is no shortfall.
    f->ATCurrencyEdit2->SetValue(M(600));
    f->BitBtn1Click();
    return f->result();
  });
  // Asserted first, so that the drop to 0 below shows the list was reloaded.
  ASSERT_EQ(mng.DBGridEh1->RowCount(), 1);
  mng.ToolButton8Click();
  EXPECT_EQ(mng.DBGridEh1->RowCount(), 0);
  // The consolidated payment created a document of type 付款单 with an FK number.
  EXPECT_EQ(Str(U("select TransType from transinfo where Transcode like 'FK%'")), U("付款单"));
}

TEST_F(PGMoneyTest, LogsListTheSettlementsAndFollowTheRights) {
  // Two partial payments on one document today, then the logs.
  for (int i = 0; i < 2; ++i) {
    TPGMoneyMngFrm mng(0);
    TCJMoneyFrm f(0, "XS2603050000001", "C001", U("张三"), &mng);
    f.ATCurrencyEdit5->SetValue(M(100));
    f.edRemark->setText(U("分期"));
    f.BitBtn1Click();
    // Stops at once if a settlement fails, because every count below assumes two.
    ASSERT_EQ(f.result(), int(QDialog::Accepted));
  }
  // Lists the settlement records of one document.
  TLookCJRecFrm look("XS2603050000001");
  EXPECT_EQ(Column(look.DBGridEh1, "cjmoney"), QStringList({U("￥100.00"), U("￥100.00")}));
  EXPECT_EQ(Column(look.DBGridEh1, "opername"), QStringList({U("系统管理员"), U("系统管理员")}));
  fixture::SaveShot(look, "money_look_cj");

  // The log starts on today's period, so both of today's settlements show. The footers read a
  // count of 2 and a sum of 100 + 100 = 200.
  ThkfkLogFrm log(0);
  EXPECT_EQ(log.Period->Period(), U("当天"));
  EXPECT_EQ(log.DBGridEh1->RowCount(), 2);
  EXPECT_EQ(log.DBGridEh1->FooterText(log.DBGridEh1->ColumnOf("duedate")), U("合计：2条记录"));
  EXPECT_EQ(log.DBGridEh1->FooterText(log.DBGridEh1->ColumnOf("arrear")), U("￥200.00"));
  EXPECT_EQ(log.DBGridEh1->FrozenCols(), 2);
  fixture::SaveShot(log, "money_hkfk_log");
  // choice is the ComboBox2 search field, text is what is typed, and rows is how many records
  // should match.
  struct Case {
    int choice;
    const char* text;
    int rows;
  };
  // In order, the cases expect: field 0 finds by part of the name, but a "%" finds nothing. Field
  // 1 needs the whole document number, so a prefix finds nothing. Field 2 finds the client id
  // typed in lower case. Field 3 finds by the short code "ZS" but not by the name.
  const Case cases[] = {{0, "张", 2}, {0, "%", 0}, {1, "XS2603050000001", 2}, {1, "XS26030500", 0},
                        {2, "c001", 2}, {3, "ZS", 2}, {3, "张", 0}};
  for (const Case& c : cases) {
    log.ComboBox2->setCurrentIndex(c.choice);
    log.txtText->setText(U(c.text));
    // LoadData queries again with the field and text just set.
    log.LoadData();
    EXPECT_EQ(log.DBGridEh1->RowCount(), c.rows) << c.choice << " " << c.text;
  }
  // The supplier-side log is empty, because only client settlements were made.
  EXPECT_EQ(ThkfkLogFrm(1).DBGridEh1->RowCount(), 0);

  // Receipts created by the two settlements: each carries PaidMoney 100, so the footer reads 200.
  TIOMoneyLogFrm io(0);
  EXPECT_EQ(io.windowTitle(), U("回款单查询"));
  ASSERT_EQ(io.DBGridEh1->RowCount(), 2);
  EXPECT_EQ(io.DBGridEh1->FooterText(io.DBGridEh1->ColumnOf("PaidMoney")), U("￥200.00"));
  EXPECT_EQ(Column(io.DBGridEh1, "Remark"), QStringList({U("分期"), U("分期")}));
  fixture::SaveShot(io, "money_io_log");

  // Export and print need 411 and 412; the logs from the list need 105.
  app::Rights = QStringList{"104"};
  // New windows are built after each change of rights, because the checks read the buttons as each
  // window sets them up.
  ThkfkLogFrm noRights(0);
  EXPECT_FALSE(noRights.btnExport->isEnabled());
  EXPECT_FALSE(noRights.btnPrint->isEnabled());
  EXPECT_TRUE(noRights.btnQuery->isEnabled());
  TPGMoneyMngFrm mng(0);
  EXPECT_FALSE(mng.btnAllLog->isEnabled());
  EXPECT_FALSE(mng.btnIOLog->isEnabled());
  // With 105, 411 and 412 added, export, print and the list's log button are enabled.
  app::Rights = QStringList{"104", "105", "411", "412"};
  ThkfkLogFrm withRights(0);
  EXPECT_TRUE(withRights.btnExport->isEnabled());
  EXPECT_TRUE(withRights.btnPrint->isEnabled());
  TPGMoneyMngFrm mng2(0);
  EXPECT_TRUE(mng2.btnAllLog->isEnabled());
}

// The collection documents open on every one of them, old ones included.
TEST_F(PGMoneyTest, CollectionDocumentsOpenOnAllOfThem) {
  // One receipt is dated 2019. Its presence proves that the receipt list opens on the 所有 period
  // rather than on a recent range.
  DM().RunSql(U("insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,"
                "PayMoney,ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values"
                "('HK1901010000001','2019-01-01 10:00:00','回款单','C001',0,80,0,80,80,0,'','','000',-1),"
                "('HK2603050000001','2026-03-05 10:00:00','回款单','C001',0,50,0,50,50,0,'','','000',-1),"
                "('FK2603050000001','2026-03-05 11:00:00','付款单','S001',0,70,0,70,70,0,'','','000',1)"),
              {}, true);
  struct Case {
    int mode;
    QStringList codes;
  };
  // Mode 0 lists only receipts, newest first; mode 1 lists only the payment.
  const Case cases[] = {{0, {"HK2603050000001", "HK1901010000001"}}, {1, {"FK2603050000001"}}};
  for (const Case& c : cases) {
    TIOMoneyLogFrm io(c.mode);
    EXPECT_EQ(io.Period->Period(), U("所有"));
    EXPECT_EQ(Column(io.DBGridEh1, "Transcode"), c.codes) << c.mode;
  }
}

TEST_F(PGMoneyTest, MainWindowNamesOpenTheWindowsInTheirModes) {
  // Registers the money windows by class name, so that OpenWindow can build them from a string.
  RegisterMoneyWindows();
  struct Case {
    const char* cls;
    int mode;
    const char* title;
  };
  const Case cases[] = {
      {"TPGMoneyMngFrm", 0, "销售收款管理"}, {"TPGMoneyMngFrm", 1, "采购付款管理"},
      {"ThkfkLogFrm", 0, "查看所有冲减记录"}, {"TIOMoneyLogFrm", 1, "付款单查询"},
      {"TEdtIOMoneyFrm", 0, "其它费用收入"},  {"TEdtIOMoneyFrm", 1, "其它费用支出"},
      {"TInOutMoneyRepFrm", 0, "收支查询"},   {"TInOutTypeFrm", 0, "收支类型"},
      {"TPayModeFrm", 0, "付款方式"},
  };
  for (const Case& c : cases) {
    QString title;
    int tag = -1;
    // Records the title and FTag of the dialog that opens, then rejects it so nothing stays open.
    ui::SetModalHook([&](QDialog* d) {
      title = d->windowTitle();
      if (auto* b = qobject_cast<TBaseFrm*>(d)) tag = b->FTag;
      return int(QDialog::Rejected);
    });
    // Opens by class name with no parent, passing the case's mode and 0.
    EXPECT_TRUE(OpenWindow(c.cls, nullptr, c.mode, 0)) << c.cls;
    EXPECT_EQ(title, U(c.title)) << c.cls;
    // FTag is not compared for these three windows.
    if (QString(c.cls) != "TInOutMoneyRepFrm" && QString(c.cls) != "TInOutTypeFrm" && QString(c.cls) != "TPayModeFrm")
      EXPECT_EQ(tag, c.mode) << c.cls;
  }
}

TEST_F(PGMoneyTest, PagesAndMenusOfTheMainWindowReachTheWindows) {
  RegisterMoneyWindows();
  // The main window provides the frames with captioned buttons and the actions keyed by menu path.
  TForm1 main;
  struct Case {
    std::function<void()> press;
    const char* title;
    int tag;
  };
  // page clicks a frame button found by its caption. menu triggers an action found by its path.
  // Both closures refer to main, which outlives the loop.
  auto page = [](TFrameBase* f, const char* caption) { return [f, caption] { f->buttons.value(U(caption))->click(); }; };
  auto menu = [&main](const char* key) { return [&main, key] { main.actions.value(U(key))->trigger(); }; };
  const Case cases[] = {
      {page(main.SaleFrame1, "销售收款"), "销售收款管理", 0},
      {page(main.SaleFrame1, "收款记录查询"), "查看所有冲减记录", 0},
      {page(main.StockFrame1, "采购付款"), "采购付款管理", 1},
      {page(main.StockFrame1, "付款记录查询"), "查看所有冲减记录", 1},
      {page(main.DailyMngFrame1, "其它支出"), "其它费用支出", 1},
      {page(main.DailyMngFrame1, "其它收入"), "其它费用收入", 0},
      {page(main.DailyMngFrame1, "其它收支查询"), "收支查询", 0},
      {page(main.BaseSetFrame1, "收付款方式"), "付款方式", 0},
      {page(main.BaseSetFrame1, "其它收支类型"), "收支类型", 0},
      {menu("销售管理/销售收款"), "销售收款管理", 0},
      {menu("采购管理/付款历史查询"), "查看所有冲减记录", 1},
      {menu("基础资料/付款方式"), "付款方式", 0},
  };
  for (const Case& c : cases) {
    QString title;
    int tag = -1;
    ui::SetModalHook([&](QDialog* d) {
      title = d->windowTitle();
      if (auto* b = qobject_cast<TBaseFrm*>(d)) tag = b->FTag;
      return int(QDialog::Rejected);
    });
    ClearMessages();
    c.press();
    EXPECT_EQ(title, U(c.title));
    EXPECT_EQ(tag, c.tag) << c.title;
    // No message should appear on the way, only the window itself.
    EXPECT_TRUE(Texts().isEmpty()) << Texts().join("|").toStdString();
  }
}

TEST_F(PGMoneyTest, PrintoutsCarryTheirTitlesRowsAndSums) {
  // The PDFs go into a temporary folder that is removed at the end of the test.
  QTemporaryDir out;
  // Prints the grid to a PDF and reads it back with pdftotext writing to standard output. Spaces
  // are removed, so layout gaps do not break the substring checks.
  auto pdfText = [&](const TDataGrid& grid, const TGridPrintOptions& o, const QString& name) {
    const QString path = out.path() + "/" + name + ".pdf";
    QString err;
    EXPECT_TRUE(gridprint::PrintPdf(grid, o, path, &err)) << err.toStdString();
    QProcess p;
    p.start("pdftotext", {path, "-"});
    // Waits up to 30 seconds for pdftotext to finish.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).remove(' ');
  };
  TPGMoneyMngFrm mng(0);
  EXPECT_EQ(mng.PrintOptions().marginMm, 1);
  const QString list = pdfText(*mng.DBGridEh1, mng.PrintOptions(), "list");
  // Empty text means pdftotext produced nothing, so the test stops there with a hint instead of
  // failing every check below.
  ASSERT_FALSE(list.isEmpty()) << "pdftotext (poppler-utils) read nothing";
  for (const QString& want : {U("销售收款报表"), QString("XS2603050000001"), QString("XS2603010000001"), U("张三"),
                              U("￥300.00"), U("￥400.00"), U("2条记录")})
    EXPECT_TRUE(list.contains(want)) << want.toStdString() << "\n" << list.toStdString();

  // One settlement of 120 is made today, so the log print holds one record with that amount.
  TCJMoneyFrm f(0, "XS2603050000001", "C001", U("张三"), &mng);
  f.ATCurrencyEdit5->SetValue(M(120));
  f.BitBtn1Click();
  ThkfkLogFrm log(0);
  const QString text = pdfText(*log.DBGridEh1, log.PrintOptions(), "log");
  // The log header shows the statistics period as today to today.
  const QString today = DateText(QDate::currentDate());
  for (const QString& want : {U("销售收款冲减统计"), U("统计日期：") + today + U("至") + today, QString("XS2603050000001"),
                              U("￥120.00"), U("合计：1条记录")})
    EXPECT_TRUE(text.contains(want)) << want.toStdString() << "\n" << text.toStdString();
  // The payable-side log prints under its own title.
  EXPECT_EQ(ThkfkLogFrm(1).PrintOptions().title, U("采购付款冲减统计"));
}
