// The document lookup: filters, the lines of the current document, deletion
// through the window, the printed list and document read back from PDF, and
// a reprinted receipt equal to the counter's.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app_env.h"
#include "data_grid.h"
#include "edits.h"
#include "look_trans_no_frm.h"
#include "mem_table.h"
#include "modal.h"
#include "period_picker.h"
#include "pos_sale_frm.h"
#include "report.h"
#include "shots.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"

// Lets gtest print QString values as quoted text in failure messages. It is found by
// argument-dependent lookup because QString is in the global namespace.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
// Builds Money from a double for the amounts in the receipt test.
Money M(double v) { return Money::FromDouble(v); }

// Extracts the PDF's text with pdftotext in layout mode, writing to stdout and waiting up to 30
// seconds. If the tool fails, the result is empty, which the list test checks for.
QString PdfText(const QString& pdf) {
  QProcess p;
  p.start("pdftotext", {"-layout", pdf, "-"});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Document numbers in grid order.
QStringList Codes(const TDataGrid* g) {
  QStringList out;
  const int col = g->ColumnOf("Transcode");
  for (int r = 0; r < g->RowCount(); ++r) out << g->CellText(r, col);
  return out;
}

class LookTransTest : public TaviDemoTest {
 protected:
  // Copies the report templates into the test home and replaces every document with a known set.
  void SetUp() override {
    TaviDemoTest::SetUp();
    // The shipped templates in the program directory.
    QDir().mkpath(Home() + "report");
    const QString src = QString(TAVI_TEST_SOURCE_DIR) + "/../../report/";
    for (const QString& f : QDir(src).entryList({"*.html"}, QDir::Files)) QFile::copy(src + f, Home() + "report/" + f);
    TDM& dm = DM();
    // Emptying these tables makes the lists depend only on the documents inserted below.
    for (const char* t : {"transinfo", "transdetail", "trans_money_list", "dueinfo"}) dm.Exec(QString("delete from ") + t);
    today = QDate::currentDate().toString("yyyy-MM-dd");
    // g1 and g2 are the two lowest GoodsIDs, so they exist whatever the demo data holds.
    g1 = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
    g2 = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1 offset 1");
    // Today's sales are 300, a return of -100 and a sale of 99, which total 299 as the footer
    // shows. The old-dated sale appears only with every date, the GONE sale has no client, and the
    // two purchases serve mode 1.
    Doc("XS0901010001", today + " 09:00:00", "销售出库", "1004", {{g1, 2}, {g2, 1}}, 300);
    Doc("XT0901020001", today + " 10:00:00", "销售退货", "1003", {{g2, -1}}, -100);
    Doc("XS0802020001", today + " 11:00:00", "销售出库", "1003", {{g1, 1}}, 99);
    Doc("XS0701010001", "2007-01-01 10:00:00", "销售出库", "1004", {{g1, 1}}, 10);
    Doc("XS0901030001", today + " 12:00:00", "销售出库", "GONE", {{g1, 1}}, 10);  // client deleted
    Doc("CG0901010001", today + " 08:00:00", "采购进货", "S001", {{g1, 10}}, 500);
    Doc("CT0901010001", today + " 08:30:00", "采购退货", "S002", {{g1, -2}}, -100);
  }
  void TearDown() override {
    ui::SetModalHook({});
    TaviDemoTest::TearDown();
  }
  // Inserts a header with transaction, paid and pay money all equal. Each line has price 50 and
  // rebate 1, so nmoney is 50 times the quantity; two of g1 gives 100.
  void Doc(const QString& code, const QString& date, const char* kind, const QString& csid,
           std::vector<std::pair<QString, int>> lines, double money) {
    DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,PayMoney,OperID,Remark) "
              "values(:a,:b,:c,:d,:e,:f,:g,'000','')",
              {code, date, U(kind), csid, money, money, money});
    for (auto& l : lines)
      DM().Exec("insert into transdetail(TransCode,GoodsID,GoodsPrice,rebate,reprice,num,nmoney) values(:a,:b,50,1,50,:c,:d)",
                {code, l.first, l.second, 50 * l.second});
  }
  QString today, g1, g2;
};

// Mode 0 looks up sales and mode 1 looks up purchases.
TEST_F(LookTransTest, FiltersOfBothModes) {
  TLookTransNoFrm f(nullptr, 0);
  EXPECT_EQ(f.windowTitle(), U("销售单查询"));
  // Today's sales, newest first; the document of a deleted client is left out.
  EXPECT_EQ(Codes(f.DBGridEh2), (QStringList{"XS0802020001", "XT0901020001", "XS0901010001"}));
  EXPECT_EQ(f.DBGridEh2->FooterText(0), U("合计：3条记录"));
  EXPECT_EQ(f.DBGridEh2->FooterText(f.DBGridEh2->ColumnOf("TransMoney")), U("￥299.00"));
  // Each case sets the type, number, client text and period, queries, and expects these codes in
  // grid order.
  struct Case {
    const char* name;
    QRadioButton* kind;
    const char* number;
    const char* party;
    const char* period;
    QStringList codes;
  } cases[] = {
      {"returns", f.rbBack, "", "", "当天", {"XT0901020001"}},
      {"sales out", f.rbOut, "", "", "当天", {"XS0802020001", "XS0901010001"}},
      {"number part", f.rbAll, "0901", "", "当天", {"XT0901020001", "XS0901010001"}},
      {"number with a wildcard", f.rbAll, "09_1", "", "当天", {}},
      {"client name", f.rbAll, "", "李娜", "当天", {"XS0802020001", "XT0901020001"}},
      {"client initials", f.rbAll, "", "ly", "当天", {"XS0901010001"}},
      {"client pattern", f.rbAll, "", "%", "当天", {}},
      {"every date", f.rbAll, "", "1004", "所有", {"XS0901010001", "XS0701010001"}},
  };
  // The wildcard cases expect nothing, so _ and % typed into the boxes must not act as LIKE
  // patterns.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.kind->setChecked(true);
    f.txtTransNo->setText(c.number);
    f.txtClient->setText(U(c.party));
    f.Period->SetPeriod(U(c.period));
    f.btnQuery->click();
    EXPECT_EQ(Codes(f.DBGridEh2), c.codes);
  }
  // None of the filters may raise a message.
  EXPECT_TRUE(messages.empty());

  TLookTransNoFrm p(nullptr, 1);
  EXPECT_EQ(p.windowTitle(), U("采购单查询"));
  EXPECT_EQ(Codes(p.DBGridEh2), (QStringList{"CT0901010001", "CG0901010001"}));
  EXPECT_EQ(p.DBGridEh2->Column(p.DBGridEh2->ColumnOf("CSName")).title, U("供货商名称"));
  EXPECT_EQ(p.DBGridEh2->Column(p.DBGridEh2->ColumnOf("TransMoney")).title, U("应付金额"));
  EXPECT_EQ(p.rbOut->text(), U("采购进货"));
  // The supplier box: an exact code finds the supplier and keeps its ID.
  p.txtClient->setText("s002");
  // An exact supplier code, given in any case, is replaced by the supplier's name and kept in the
  // tool tip. The query then filters on it.
  p.txtClientKeyPress();
  EXPECT_EQ(p.txtClient->text(), U("杭州四季青服饰"));
  EXPECT_EQ(p.txtClient->toolTip(), "S002");
  p.btnQuery->click();
  EXPECT_EQ(Codes(p.DBGridEh2), (QStringList{"CT0901010001"}));
  fixture::SaveShot(p, "look_trans_purchase");
  // A client text that names nobody.
  f.txtClient->setText("nobody");
  // A client text that matches no one raises the not-found message.
  f.txtClientKeyPress();
  EXPECT_EQ(LastText(), U("无此客户信息！"));
}

// Two Downs from the first row reach XS0901010001, and the lines grid must follow the current
// document.
TEST_F(LookTransTest, LinesFollowTheCurrentDocumentByKeyboard) {
  TLookTransNoFrm f(nullptr, 0);
  f.show();
  // Key clicks need the window to be active.
  QApplication::setActiveWindow(&f);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  ASSERT_EQ(f.DBGridEh2->RowCount(), 3);
  QTableView* v = f.DBGridEh2->View();
  v->setFocus();
  f.DBGridEh2->SetCurrentRow(f.DBGridEh2->DataRowOf(0));
  EXPECT_EQ(f.DBGridEh1->RowCount(), 1);  // XS0802020001
  QTest::keyClick(v, Qt::Key_Down);
  QTest::keyClick(v, Qt::Key_Down);
  EXPECT_EQ(f.DBGridEh2->FieldStr("Transcode"), "XS0901010001");
  ASSERT_EQ(f.DBGridEh1->RowCount(), 2);
  EXPECT_EQ(f.DBGridEh1->DataSet()->Str(0, "GoodsID"), g1);
  // Two lines at 50 each: 2×50 + 1×50 = 150.
  EXPECT_EQ(f.DBGridEh1->FooterText(f.DBGridEh1->ColumnOf("nmoney")), U("￥150.00"));
  fixture::SaveShot(f, "look_trans_sales");
}

// Deletion needs right 709. The test covers the reason prompt, the confirmation, the settlement
// guard, the stock and the log.
TEST_F(LookTransTest, DeletingThroughTheWindow) {
  app::Rights = QStringList{"709"};
  TLookTransNoFrm f(nullptr, 0);
  ASSERT_TRUE(f.btnDelete->isEnabled());
  f.DBGridEh2->SetCurrentRow(f.DBGridEh2->DataRowOf(2));  // XS0901010001
  const int stock = Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g1});
  QString reason;
  // Every QInputDialog gets the current reason and is accepted; any other dialog returns 0.
  ui::SetModalHook([&](QDialog* d) {
    auto* in = qobject_cast<QInputDialog*>(d);
    if (!in) return 0;
    EXPECT_EQ(in->windowTitle(), U("删除单据"));
    EXPECT_EQ(in->labelText(), U("请输入删除原因："));
    in->setTextValue(reason);
    return 1;
  });
  // A blank reason, then a question answered No, change nothing.
  reason = "   ";
  // A reason of only spaces counts as blank.
  f.DeleteClick();
  EXPECT_EQ(LastText(), U("没有填写删除原因，不能删除！"));
  // With a reason given, the confirmation comes next, and No leaves the document in place.
  Answer({false});
  f.DeleteClick();
  EXPECT_EQ(messages.back().kind, msg::Kind::Question);
  EXPECT_EQ(LastText(), U("确定要删除此单据【XS0901010001】吗？"));
  EXPECT_FALSE(messages.back().defaultYes);
  // A settled document: the routine's refusal is shown.
  DM().Exec("insert into dueinfo(duetype,transcode,csid,arrear) values('x','XS0901010001','1004',1)");
  reason = U("录错了");
  f.DeleteClick();
  EXPECT_EQ(LastText(), U("此单据已有收付款冲减记录，不能删除！"));
  DM().Exec("delete from dueinfo");
  f.DeleteClick();
  EXPECT_EQ(Codes(f.DBGridEh2), (QStringList{"XS0802020001", "XT0901020001"}));
  // Deleting puts the stock back: the document sent out two of g1, so g1 gains 2.
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g1}), stock + 2);
  // The entered reason is written to syslog.
  EXPECT_EQ(Str("select eventcontent from syslog where eventtype=:t", {U("删除单据")}),
            U("单据编号：XS0901010001【原因：录错了】！"));

  // Without the right the handler itself refuses.
  app::Rights.clear();
  // Both the button and the action are disabled. Calling DeleteClick directly must also do nothing
  // and raise no message.
  TLookTransNoFrm g(nullptr, 0);
  EXPECT_FALSE(g.btnDelete->isEnabled());
  EXPECT_FALSE(g.actDelete->isEnabled());
  ClearMessages();
  g.DBGridEh2->SetCurrentRow(0);
  g.DeleteClick();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(g.DBGridEh2->RowCount(), 2);
}

TEST_F(LookTransTest, PrintedListAndDocumentReadBack) {
  // Setting FPdfPath sends each print to a PDF in the temporary folder.
  QTemporaryDir out;
  TLookTransNoFrm f(nullptr, 0);
  f.FPdfPath = out.path() + "/list.pdf";
  f.PrintListClick();
  // Spaces are removed because layout mode pads the columns.
  const QString list = PdfText(f.FPdfPath).remove(' ');
  ASSERT_FALSE(list.isEmpty()) << "pdftotext read nothing";
  EXPECT_TRUE(list.contains(U("销售单统计")));
  EXPECT_TRUE(list.contains(U("统计日期：%1至%1").arg(today)));
  for (const QString& c : Codes(f.DBGridEh2)) EXPECT_TRUE(list.contains(c)) << c.toStdString();
  EXPECT_TRUE(list.contains("299.00"));

  // View row 1 is the return, XT0901020001.
  f.DBGridEh2->SetCurrentRow(f.DBGridEh2->DataRowOf(1));  // the return
  f.FPdfPath = out.path() + "/bill.pdf";
  f.PrintBillClick();
  const QString bill = PdfText(f.FPdfPath).remove(' ');
  EXPECT_TRUE(bill.contains(U("销售退货单")));
  EXPECT_TRUE(bill.contains("XT0901020001"));
  EXPECT_TRUE(bill.contains(U("李娜")));
  EXPECT_TRUE(bill.contains(Str("select GoodsName from GoodsInfo T1 join GoodsDetailInfo T2 on T1.StyleID=T2.StyleID "
                                "where GoodsID=:g", {g2}).remove(' ')));
  EXPECT_TRUE(messages.empty()) << LastText().toStdString();
}

// The receipt reprinted from the lookup is the one the counter printed.
TEST_F(LookTransTest, ReprintedReceiptMatchesTheCounters) {
  // A title and footer are set so both prints include them.
  SysSet().FSmallTitle = U("小店/欢迎");
  SysSet().FSmallFooter = U("谢谢惠顾");
  // The two goods get stock so the counter accepts the sale.
  DM().Exec("update GoodsDetailInfo set CurStorageCount=10 where GoodsID in (:a,:b)", {g1, g2});
  TPosSaleFrm pos;
  pos.show();
  pos.txtClient->setText("1003");
  pos.txtClientKeyPress();
  for (const QString& g : {g1, g2, g1}) {
    pos.txtGoods->setText(g);
    pos.txtGoodsKeyPress();
  }
  // Renders the receipt template for the current style from the given rows and variables, with
  // timestamps removed.
  const auto body = [](TMemTable* rows, TReport::VarFn vars) {
    TReport r;
    r.ShowErrors = false;
    QString tpl = report::ReceiptTemplate(SysSet().FSmallStyle);
    if (!QFileInfo(tpl).isAbsolute()) tpl = report::ReportPath(tpl);
    EXPECT_TRUE(r.LoadFromFile(tpl)) << r.ErrorText().toStdString();
    r.SetDataSet(rows);
    r.SetVariables(std::move(vars));
    // The moment of printing differs by design.
    return r.BodyHtml().remove(QRegularExpression("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
  };
  // The receipt as the counter prints it right after the posting (before
  // it starts the next bill), in each of the four styles.
  QStringList counter;
  // In the settle dialog, printing is switched off and 7.50 more than the total is paid, then the
  // bill is confirmed. The receipt is rendered in each style while the posted bill is still on the
  // counter.
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    f->CheckBox3->setChecked(false);
    f->acePayMoney->SetValue(f->aceTransMoney->Value() + M(7.5));
    f->BitBtn1Click();
    for (int style = 0; style < 4; ++style) {
      SysSet().FSmallStyle = style;
      counter << body(pos.MTE_List, [&](const QString& n) { return pos.ReceiptVar(n); });
    }
    const int r = f->result();
    f->hide();
    return r;
  });
  // The number is read before posting, because the counter starts a new bill afterwards.
  const QString code = pos.TransCode();
  pos.ToolButton2Click();
  ASSERT_EQ(Num("select count(*) from transinfo where Transcode=:c", {code}), 1);
  ASSERT_EQ(counter.size(), 4);
  ui::SetModalHook({});

  // For each style, the lookup's reprint, built from Lines() and the lookup's variables, must
  // equal the counter's.
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(style);
    SysSet().FSmallStyle = style;
    TLookTransNoFrm f(nullptr, 0);
    f.txtTransNo->setText(code);
    f.btnQuery->click();
    ASSERT_EQ(f.DBGridEh2->RowCount(), 1);
    const QString lookup = body(f.Lines(), [&](const QString& n) { return f.ReceiptVar(n); });
    EXPECT_TRUE(lookup.contains(code));
    // 7.50 is the amount paid over the total.
    EXPECT_TRUE(lookup.contains("7.50"));
    EXPECT_EQ(lookup, counter[style]);
    // And the print itself goes through.
    f.FPdfPath = Home() + "receipt.pdf";
    f.PrintReceiptClick();
    EXPECT_TRUE(PdfText(f.FPdfPath).contains(code));
  }
}

}  // namespace
