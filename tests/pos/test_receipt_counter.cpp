// Raw receipts from the counter through the print queue to the stand-in
// receipt printer (a separate program listening like a network printer), a
// dead printer, jobs left at exit, and the open bill that survives a kill.
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <atomic>

#include "escpos.h"
#include "mem_table.h"
#include "modal.h"
#include "open_bill.h"
#include "pos_sale_frm.h"
#include "raw_receipt.h"
#include "receipt_queue.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"
#include "edits.h"

#include <QCheckBox>
#include <QLineEdit>

// Lets gtest print a QString in failure messages as quoted UTF-8 text instead of its raw object
// bytes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// U turns the UTF-8 literals used throughout into QString, and M builds a Money from a double, as
// in M(50) for the cash paid.
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }

// A loopback port nobody listens on.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The port comes back in network byte order, so ntohs is needed before it is used as a number.
  return ntohs(a.sin_port);
}

// The stand-in printer writing what it receives to `out`.
struct StandIn {
  // The destructor below kills this process, so each test's printer ends when its StandIn leaves
  // scope.
  QProcess p;
  int port = 0;
  bool Start(const QString& out, int wantPort = 0) {
    p.start(QString::fromUtf8(TAVI_BIN_DIR) + "/tavi-receipt-printer",
            {"--port", QString::number(wantPort), "--out", out});
    if (!p.waitForStarted() || !p.waitForReadyRead(10000)) return false;
    const QString first = QString::fromUtf8(p.readLine()).trimmed();
    port = first.section(':', -1).toInt();
    return first.startsWith("listening ") && port > 0;
  }
  // Reading a FIFO, as a printer device.
  bool StartFifo(const QString& fifo, const QString& out) {
    p.start(QString::fromUtf8(TAVI_BIN_DIR) + "/tavi-receipt-printer", {"--fifo", fifo, "--out", out});
    if (!p.waitForStarted() || !p.waitForReadyRead(10000)) return false;
    return QString::fromUtf8(p.readLine()).trimmed() == "listening " + fifo;
  }
  // waitForFinished after kill reaps the process, so its port or FIFO is free for the next case or
  // test.
  ~StandIn() {
    p.kill();
    p.waitForFinished();
  }
};

// Jobs as the stand-in wrote them: each job's lines, the status line last.
QList<QStringList> ReadJobs(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<QStringList> jobs;
  for (const QString& l : QString::fromUtf8(f.readAll()).split('\n')) {
    if (l.startsWith(U("=== 小票 "))) jobs << QStringList();
    else if (!jobs.isEmpty()) jobs.last() << l;
  }
  for (QStringList& j : jobs)
    while (!j.isEmpty() && j.last().isEmpty()) j.removeLast();
  return jobs;
}

// Waits until the file holds `n` jobs.
QList<QStringList> WaitJobs(const QString& path, int n) {
  // Polls up to 200 times at 25 ms, about 5 s. After that it returns whatever is there, so the
  // caller's size assertion reports the shortfall instead of hanging.
  for (int i = 0; i < 200; ++i) {
    const QList<QStringList> j = ReadJobs(path);
    if (j.size() >= n) return j;
    QThread::msleep(25);
  }
  return ReadJobs(path);
}
}  // namespace

class RawReceiptCounterTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    // Failed jobs are kept as .rcpt files in this per-test directory, and the tests count those
    // files.
    TReceiptQueue::Instance().SetSpoolDir(Home() + "spool");
    PosSeams() = TPosSeams{};
    SysSet().FbFrontDefClt = false;
    SysSet().FbDebts = true;
    SysSet().FbReckonPrint = true;
    SysSet().FRawReceipt = true;
    // The slash splits the title into two header lines, which the first test expects centred as
    // got[1] and got[2].
    SysSet().FSmallTitle = U("小店/欢迎光临");
    SysSet().FUseMoneyBox = true;
    SysSet().FReckonOpenBox = true;
    SysSet().FMoneyBoxType = 3;
    DM().Exec("update GoodsDetailInfo set CurStorageCount=50");
    // g1 comes from style A001 and g2 from any other style, so the two are different goods.
    g1 = Str("select GoodsID from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
    g2 = Str("select GoodsID from GoodsDetailInfo where StyleID<>'A001' order by GoodsID limit 1");
  }
  void TearDown() override {
    // Clearing the spool directory, the modal hook and the seams keeps this test's queue and
    // dialog handling from reaching later tests.
    TReceiptQueue::Instance().SetSpoolDir(QString());
    ui::SetModalHook({});
    PosSeams() = TPosSeams{};
    TaviDemoTest::TearDown();
  }
  // Starts a bill for client 1001 with g1 and g2 twice.
  void FillBill(TPosSaleFrm& frm) {
    // txtClientKeyPress applies the typed client. The three lookups add g1 once and g2 twice,
    // giving the three lines the tests count.
    frm.txtClient->setText("1001");
    frm.txtClientKeyPress();
    for (const QString& g : {g1, g2, g2}) frm.GoodsLookup(g, false);
  }
  // Posts the bill, 50 in cash and the rest on credit; returns its number.
  QString Post(TPosSaleFrm& frm) {
    // The hook answers the reckon dialog that posting opens. It pays 50 and checks CheckBox1, and
    // the tests then expect the rest owed. Any other dialog gets 0.
    ui::SetModalHook([](QDialog* d) {
      auto* f = qobject_cast<TTransReckonFrm*>(d);
      if (!f) return 0;
      f->show();
      f->acePayMoney->SetValue(M(50));
      f->CheckBox1->setChecked(true);
      f->BitBtn1Click();
      f->hide();
      return f->result();
    });
    // The code is read before posting because a posted counter moves to a new code, as the
    // dead-printer test checks with EXPECT_NE.
    const QString code = frm.TransCode();
    frm.ToolButton2Click();
    // EXPECT rather than ASSERT, so a failed save is reported and the code is still returned.
    EXPECT_EQ(LastText(), U("单据保存完成！"));
    return code;
  }
  QString g1, g2;
};

TEST_F(RawReceiptCounterTest, PostedBillComesOutOfTheStandInForEachWidth) {
  struct Case { int style, columns, width; };
  // Style 0 is expected to give 32 columns and style 2 to give 42. Style 3 takes FReceiptColumns,
  // here 48.
  for (const Case c : {Case{0, 0, 32}, Case{2, 0, 42}, Case{3, 48, 48}}) {
    SCOPED_TRACE(c.width);
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/printed.txt";
    StandIn printer;
    ASSERT_TRUE(printer.Start(out));
    SysSet().FSmallStyle = c.style;
    SysSet().FReceiptColumns = c.columns;
    SysSet().FReceiptTarget = QString("127.0.0.1:%1").arg(printer.port);
    TPosSaleFrm frm;
    frm.show();
    FillBill(frm);
    const Money amount = frm.BillAmount();
    const QString code = Post(frm);
    ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
    const QList<QStringList> jobs = WaitJobs(out, 1);
    ASSERT_EQ(jobs.size(), 1);
    const QStringList& got = jobs[0];
    ASSERT_GE(got.size(), 10);
    // Drawer first, then the receipt, the feed, the cut and the reader's summary.
    EXPECT_EQ(got.first(), U("<<钱箱>>"));
    EXPECT_EQ(got.last(), U("=== 汉字模式:开 切纸:1 钱箱:1 ==="));
    EXPECT_EQ(got[got.size() - 2], U("<<切纸>>"));
    // The expected arithmetic counts "小店" as 4 columns. At width 32 that centres it after (32-4)/2
    // = 14 spaces, and at width 42 after 19.
    EXPECT_EQ(got[1], QString((c.width - 4) / 2, ' ') + U("小店"));
    // "欢迎光临" is counted as 8 columns here, so at width 32 it follows 12 spaces.
    EXPECT_EQ(got[2], QString((c.width - 8) / 2, ' ') + U("欢迎光临"));
    EXPECT_EQ(got[3], U("单号：") + code);
    EXPECT_EQ(got[4], U("时间：") + Str("select TransDate from TransInfo where Transcode=:c", {code}));
    EXPECT_EQ(got[5], U("收银员：系统管理员"));
    EXPECT_EQ(got[6], U("客户：") + Str("select ClientName from ClientInfo where ClientID='1001'"));
    EXPECT_EQ(got[7], QString(c.width, '-'));
    // The label goes left and the value right, with padding of width minus the label's display
    // columns minus the value's length. So at width 32 with "123.45" the gap is 26 minus the
    // label's columns.
    const auto amountLine = [&](const QString& label, Money m) {
      const QString v = m.ToString(2);
      return label + QString(c.width - escpos::TextColumns(label) - v.size(), ' ') + v;
    };
    // filter returning exactly one matching line also rules out a duplicated total.
    EXPECT_EQ(got.filter(U("合计：")), QStringList{amountLine(U("合计："), amount)});
    EXPECT_EQ(got.filter(U("支付金额：")), QStringList{amountLine(U("支付金额："), M(50))});
    EXPECT_EQ(got.filter(U("本单欠款：")), QStringList{amountLine(U("本单欠款："), amount - M(50))});
    // One amount row per posted line, each full width and ending in its amount.
    int rows = 0;
    for (PResultSet rs = RunSql("select nmoney from TransDetail where Transcode=:c", {code}); rs && !rs->Eof(); rs->Next()) {
      const QString m = rs->Cur("nmoney").ToString(2);
      // The pattern needs leading spaces, a quantity of 1, a price, and the row's amount as the
      // last thing on the line. The amount's dots are escaped so they match literally.
      const QStringList hit = got.filter(QRegularExpression("^ +1 +[\\d.]+ +" + QRegularExpression::escape(m) + "$"));
      ASSERT_FALSE(hit.isEmpty()) << m.toStdString();
      EXPECT_EQ(hit[0].size(), c.width);
      ++rows;
    }
    EXPECT_EQ(rows, 3);
    for (const QString& l : got.mid(0, got.size() - 1)) EXPECT_LE(escpos::TextColumns(l), c.width) << l.toStdString();
    // A printed job leaves nothing in the spool directory.
    EXPECT_TRUE(QDir(Home() + "spool").entryList(QDir::Files).isEmpty());

    // "补打小票" prints it again, without the drawer.
    Answer({true});
    frm.ReprintLast();
    ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
    const QList<QStringList> again = WaitJobs(out, 2);
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[1].last(), U("=== 汉字模式:开 切纸:1 钱箱:0 ==="));
    // got.mid(1, size-2) drops the drawer line and the status line, and the reprint drops only its
    // status line. Both bodies, cut included, must then be identical.
    EXPECT_EQ(again[1].mid(0, again[1].size() - 1), got.mid(1, got.size() - 2));
    frm.hide();
  }
}

TEST_F(RawReceiptCounterTest, DeadPrinterLeavesTheCounterFreeAndTheJobRetryable) {
  // Nothing listens on this port, so the send is refused and the job fails.
  const int port = FreePort();
  SysSet().FReceiptTarget = QString("127.0.0.1:%1").arg(port);
  TPosSaleFrm frm;
  frm.show();
  FillBill(frm);
  const QString code = Post(frm);
  // The counter is ready for the next bill at once.
  EXPECT_TRUE(frm.MTE_List->IsEmpty());
  EXPECT_NE(frm.TransCode(), code);
  ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
  // Processing events before the status bar and retry button are read lets the queue's failure
  // reach the form.
  QCoreApplication::processEvents();
  ASSERT_EQ(TReceiptQueue::Instance().Failed().size(), 1);
  EXPECT_EQ(TReceiptQueue::Instance().Failed()[0].Title, code);
  EXPECT_TRUE(frm.sbPrint->isVisible());
  EXPECT_TRUE(frm.sbPrint->text().startsWith(U("小票打印失败（") + code + U("）：小票打印机【127.0.0.1:")))
      << frm.sbPrint->text().toStdString();
  EXPECT_TRUE(frm.sbPrint->text().contains(U("共 1 张待重试")));
  ASSERT_TRUE(frm.btnRetryPrint->isVisible());
  // The failed job stays on disk as exactly one .rcpt file.
  EXPECT_EQ(QDir(Home() + "spool").entryList({"*.rcpt"}, QDir::Files).size(), 1);

  // The printer comes back on its port: "重试" prints the kept job.
  QTemporaryDir tmp;
  StandIn printer;
  ASSERT_TRUE(printer.Start(tmp.path() + "/printed.txt", port));
  frm.btnRetryPrint->click();
  ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
  QCoreApplication::processEvents();
  const QList<QStringList> jobs = WaitJobs(tmp.path() + "/printed.txt", 1);
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs[0].filter(U("单号：") + code).size(), 1);
  EXPECT_TRUE(TReceiptQueue::Instance().Failed().isEmpty());
  EXPECT_FALSE(frm.sbPrint->isVisible());
  EXPECT_FALSE(frm.btnRetryPrint->isVisible());
  // A successful retry clears the failed list, hides both widgets and removes the spool file.
  EXPECT_TRUE(QDir(Home() + "spool").entryList({"*.rcpt"}, QDir::Files).isEmpty());
}

TEST_F(RawReceiptCounterTest, JobsLeftAtExitArePrintedOrDroppedWithAMessage) {
  // Runs once answering yes to the left-over question and once answering no.
  for (const bool print : {true, false}) {
    SCOPED_TRACE(print);
    const int port = FreePort();
    SysSet().FReceiptTarget = QString("127.0.0.1:%1").arg(port);
    QString code;
    {
      // The form is destroyed at the end of this block, while its job is still failed in the
      // queue.
      TPosSaleFrm frm;
      frm.show();
      FillBill(frm);
      code = Post(frm);
      ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
      frm.hide();
    }
    // The program stops with the job unprinted: a new start finds only the file.
    TReceiptQueue::Instance().SetSpoolDir(Home() + "spool");
    QTemporaryDir tmp;
    StandIn printer;
    ASSERT_TRUE(printer.Start(tmp.path() + "/printed.txt", port));
    // Clearing the messages makes texts[0] the question the new form asks when it opens.
    ClearMessages();
    Answer({print});
    TPosSaleFrm frm;
    frm.show();
    const QStringList texts = Texts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts[0], U("上次退出时有 1 张小票未打印（") + code + U("），现在打印吗？"));
    if (print) {
      ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
      const QList<QStringList> jobs = WaitJobs(tmp.path() + "/printed.txt", 1);
      ASSERT_EQ(jobs.size(), 1);
      EXPECT_EQ(jobs[0].filter(U("单号：") + code).size(), 1);
    } else {
      // Answering no prints nothing, and the message points to the reprint button instead.
      EXPECT_EQ(LastText(), U("已放弃 1 张未打印的小票，需要时可用【补打小票】重新打印。"));
      EXPECT_TRUE(ReadJobs(tmp.path() + "/printed.txt").isEmpty());
    }
    // Either answer leaves the spool directory without .rcpt files.
    EXPECT_TRUE(QDir(Home() + "spool").entryList({"*.rcpt"}, QDir::Files).isEmpty());
    frm.hide();
  }
}

// ---------------------------------------------------------------- open bill

class OpenBillTest : public RawReceiptCounterTest {};

TEST_F(OpenBillTest, CounterStoppedMidBillGivesItsBillBack) {
  QString code;
  {
    // A return bill for client 1001 with an edited line; the window is then
    // abandoned as a crash leaves it: nothing cleared, nothing closed.
    auto* frm = new TPosSaleFrm;
    frm->show();
    FillBill(*frm);
    // A remark is edited so the test can check that edits to a line, not just its goods, come
    // back.
    frm->MTE_List->SetValue(0, "Remark", U("改过的备注"));
    // Checking ToolButton5 puts the form in return mode, which IsReturnMode must still report
    // after the restore.
    frm->ToolButton5->setChecked(true);
    // Events are processed before the window is abandoned, and the query below expects a
    // PosOpenBill row by then.
    QCoreApplication::processEvents();
    frm->hide();
    frm->setParent(nullptr);
  }
  PResultSet saved = RunSql("select TransCode from PosOpenBill");
  ASSERT_TRUE(saved);
  code = saved->Str("TransCode");
  ASSERT_TRUE(code.startsWith("XS"));

  ClearMessages();
  TPosSaleFrm frm;
  frm.show();
  // The restore is announced exactly once.
  EXPECT_EQ(Texts().filter(U("上次未完成的单据已恢复")).size(), 1);
  ASSERT_EQ(frm.MTE_List->RecordCount(), 3);
  EXPECT_EQ(frm.MTE_List->Str(0, "GoodsID"), g1);
  EXPECT_EQ(frm.MTE_List->Str(2, "GoodsID"), g2);
  EXPECT_EQ(frm.MTE_List->Str(0, "Remark"), U("改过的备注"));
  EXPECT_EQ(frm.FCurClientID, "1001");
  EXPECT_EQ(frm.txtClient->text(), "1001");
  EXPECT_EQ(frm.TransCode(), code);
  EXPECT_TRUE(frm.IsReturnMode());
  // The restored line still carries a positive TotalMoney, not just its goods and count.
  const Money price = frm.MTE_List->Cur(1, "TotalMoney");
  EXPECT_GT(price, M(0));
  frm.hide();
}

TEST_F(OpenBillTest, PostedHeldOrCancelledBillLeavesNothing) {
  // Receipt printing is off and the target has no listener, so posting here leaves no print job
  // behind.
  SysSet().FReceiptTarget = QString("127.0.0.1:%1").arg(FreePort());
  SysSet().FbReckonPrint = false;
  struct Case { const char* name; std::function<void(TPosSaleFrm&)> end; };
  const Case cases[] = {
      {"post", [this](TPosSaleFrm& f) { Post(f); }},
      {"hold", [](TPosSaleFrm& f) { f.ToolButton3Click(); }},
      {"cancel", [this](TPosSaleFrm& f) {
         // Escape cancels the bill, and a yes is queued beforehand for the question that may come
         // with it.
         Answer({true});
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(&f, &esc);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPosSaleFrm frm;
    frm.show();
    FillBill(frm);
    QCoreApplication::processEvents();
    // Filling the bill alone already writes one open-bill row.
    ASSERT_EQ(Num("select count(*) from PosOpenBill"), 1);
    c.end(frm);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frm.MTE_List->IsEmpty());
    // Each of the three ways of ending the bill must delete that row.
    EXPECT_EQ(Num("select count(*) from PosOpenBill"), 0);
    ClearMessages();
    // A second form opened afterwards must find nothing to restore.
    TPosSaleFrm next;
    next.show();
    EXPECT_TRUE(next.MTE_List->IsEmpty());
    EXPECT_TRUE(Texts().filter(U("上次未完成的单据已恢复")).isEmpty());
    next.hide();
    frm.hide();
  }
}

TEST_F(OpenBillTest, ABillPostedJustBeforeTheStopIsNotOfferedAgain) {
  // The program stopped after the posting committed, before the counter cleared.
  TPosSaleFrm frm;
  frm.show();
  FillBill(frm);
  QCoreApplication::processEvents();
  const QString code = frm.TransCode();
  // Dereferencing the optional requires that filling the bill saved an open bill, which is checked
  // only through this line succeeding.
  TOpenBill kept = *LoadOpenBill();
  SysSet().FbReckonPrint = false;
  Post(frm);
  // Writing the copy back recreates the row for a bill whose code is now posted.
  SaveOpenBill(kept);
  ASSERT_EQ(Num("select count(*) from PosOpenBill"), 1);
  // LoadOpenBill returns nothing for that row and deletes it, as the next two checks show with the
  // count at 0 and the posted bill present.
  EXPECT_FALSE(LoadOpenBill().has_value());
  EXPECT_EQ(Num("select count(*) from PosOpenBill"), 0);
  EXPECT_EQ(Num("select count(*) from transinfo where Transcode=:c", {code}), 1);
}

// ---------------------------------------------------------------- page receipts

namespace {
QString PdfText(const QString& path) {
  QProcess p;
  // -layout keeps the page's column positions, and "-" sends the text to standard output. A
  // timeout of 60 s or a non-zero exit gives an empty string, so contains() checks on it fail.
  p.start("pdftotext", {"-layout", path, "-"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

// The template receipt of a page printer is rendered at the counter and
// printed by the queue's worker.
class PageReceiptQueueTest : public RawReceiptCounterTest {
 protected:
  void SetUp() override {
    RawReceiptCounterTest::SetUp();
    fixture::CopyReportTemplates(Home());
    // Raw receipts are off, so style 0 goes through the page template. The seam names a printer
    // that the test below expects to fail.
    SysSet().FRawReceipt = false;
    SysSet().FSmallStyle = 0;
    PosSeams().receiptPrinter = [] { return QString("tavi-dead-printer"); };
  }
  void TearDown() override {
    // Waiting first lets any job still on the worker finish before the sender it may be using is
    // reset.
    TReceiptQueue::Instance().WaitIdle(10000);
    TReceiptQueue::Instance().SetPdfSender({});
    RawReceiptCounterTest::TearDown();
  }
  // A page printer that writes what it gets to PDF files in `dir`, after
  // waiting for `release` when one is given (a jammed printer).
  void PrinterTo(const QString& dir, std::atomic<bool>* release = nullptr) {
    // The sender runs on the queue's worker. It returns an error text on failure and an empty
    // string on success.
    TReceiptQueue::Instance().SetPdfSender([dir, release](const QString& printer, const QByteArray& pdf) {
      // When a release flag is given it waits at most 1000 × 10 ms, about 10 s, and then writes
      // anyway.
      for (int i = 0; release && !*release && i < 1000; ++i) QThread::msleep(10);
      // The file is named printer-N.pdf, where N is how many files are already in the directory,
      // so the first one is "tavi-dead-printer-0.pdf".
      QFile f(dir + QString("/%1-%2.pdf").arg(printer).arg(QDir(dir).entryList(QDir::Files).size()));
      if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) return QString("cannot write");
      return QString();
    });
  }
};

TEST_F(PageReceiptQueueTest, DeadPagePrinterLeavesTheCounterFreeAndTheJobRetryable) {
  TPosSaleFrm frm;
  frm.show();
  FillBill(frm);
  const QString code = Post(frm);
  EXPECT_TRUE(frm.MTE_List->IsEmpty());
  EXPECT_NE(frm.TransCode(), code);
  ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(30000));
  QCoreApplication::processEvents();
  // Sent to the printer's CUPS queue, which is not there.
  const QList<TReceiptJob> failed = TReceiptQueue::Instance().Failed();
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0].Title, code);
  // The kept job holds the rendered PDF bytes, so a retry can send them again without rendering.
  EXPECT_TRUE(failed[0].Pdf);
  EXPECT_TRUE(failed[0].Data.startsWith("%PDF"));
  EXPECT_TRUE(frm.sbPrint->text().startsWith(U("小票打印失败（") + code + U("）：小票打印机【tavi-dead-printer】错误： ")))
      << frm.sbPrint->text().toStdString();
  ASSERT_TRUE(frm.btnRetryPrint->isVisible());
  EXPECT_EQ(QDir(Home() + "spool").entryList({"*.rcpt"}, QDir::Files).size(), 1);

  // The printer works again: "重试" prints the kept receipt.
  QTemporaryDir tmp;
  PrinterTo(tmp.path());
  frm.btnRetryPrint->click();
  ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
  QCoreApplication::processEvents();
  const QStringList pdfs = QDir(tmp.path()).entryList({"*.pdf"}, QDir::Files);
  ASSERT_EQ(pdfs, QStringList{"tavi-dead-printer-0.pdf"});
  const QString text = PdfText(tmp.path() + "/" + pdfs[0]);
  EXPECT_TRUE(text.contains(code)) << text.toStdString();
  EXPECT_TRUE(text.contains(U("欢迎光临"))) << text.toStdString();
  EXPECT_FALSE(frm.sbPrint->isVisible());
  EXPECT_TRUE(QDir(Home() + "spool").entryList({"*.rcpt"}, QDir::Files).isEmpty());
  frm.hide();
}

TEST_F(PageReceiptQueueTest, JammedPagePrinterDoesNotHoldTheCounter) {
  QTemporaryDir tmp;
  std::atomic<bool> release{false};
  PrinterTo(tmp.path(), &release);
  TPosSaleFrm frm;
  frm.show();
  FillBill(frm);
  const QString code = Post(frm);
  // The printer still holds the receipt while the counter takes the next bill.
  EXPECT_FALSE(TReceiptQueue::Instance().WaitIdle(0));
  EXPECT_TRUE(frm.MTE_List->IsEmpty());
  FillBill(frm);
  EXPECT_EQ(frm.MTE_List->RecordCount(), 3);
  release = true;
  // 15 s is longer than the sender's 10 s wait, so the job can finish even if the release was
  // missed.
  ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(15000));
  const QStringList pdfs = QDir(tmp.path()).entryList({"*.pdf"}, QDir::Files);
  ASSERT_EQ(pdfs.size(), 1);
  EXPECT_TRUE(PdfText(tmp.path() + "/" + pdfs[0]).contains(code));
  EXPECT_TRUE(TReceiptQueue::Instance().Failed().isEmpty());
  frm.hide();
}

// ---------------------------------------------------------------- at program start

TEST_F(RawReceiptCounterTest, JobsLeftAtExitAreOfferedWhenTheProgramStarts) {
  // The cases are: answer yes with the printer back, answer yes with it still dead, and answer no.
  struct Case { const char* name; bool print; bool printerUp; };
  for (const Case c : {Case{"printed", true, true}, Case{"printer still dead", true, false},
                       Case{"dropped", false, true}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/printed.txt";
    const int port = FreePort();
    const QString target = QString("127.0.0.1:%1").arg(port);
    TReceiptQueue& q = TReceiptQueue::Instance();
    TReceiptData bill;
    bill.TransCode = "XS20261213-0007";
    // Each job is laid out at 32 columns from a bill that has only its code set. The target has no
    // listener, so both jobs fail and stay on disk.
    q.Enqueue(bill.TransCode, target, QString(), BuildReceiptJob(LayoutReceipt(bill, 32), false));
    bill.TransCode = "XS20261213-0008";
    q.Enqueue(bill.TransCode, target, QString(), BuildReceiptJob(LayoutReceipt(bill, 32), false));
    ASSERT_TRUE(q.WaitIdle(10000));
    // The next start: only the spool files are left.
    q.SetSpoolDir(Home() + "spool");
    StandIn printer;
    if (c.printerUp) ASSERT_TRUE(printer.Start(out, port));
    ClearMessages();
    Answer({c.print});
    EXPECT_TRUE(OfferLeftOverReceipts(nullptr));
    ASSERT_FALSE(Texts().isEmpty());
    // The codes are listed in the order they were enqueued, separated by "、".
    EXPECT_EQ(Texts()[0], U("上次退出时有 2 张小票未打印（XS20261213-0007、XS20261213-0008），现在打印吗？"));
    ASSERT_TRUE(q.WaitIdle(10000));
    QCoreApplication::processEvents();
    if (!c.print) {
      EXPECT_EQ(LastText(), U("已放弃 2 张未打印的小票，需要时可用【补打小票】重新打印。"));
      EXPECT_TRUE(QDir(Home() + "spool").entryList({"*.rcpt"}, QDir::Files).isEmpty());
    } else if (c.printerUp) {
      const QList<QStringList> jobs = WaitJobs(out, 2);
      ASSERT_EQ(jobs.size(), 2);
      EXPECT_EQ(jobs[0].filter(U("单号：XS20261213-0007")).size(), 1);
      EXPECT_EQ(jobs[1].filter(U("单号：XS20261213-0008")).size(), 1);
      EXPECT_TRUE(QDir(Home() + "spool").entryList({"*.rcpt"}, QDir::Files).isEmpty());
    } else {
      // With the printer still down, both offered jobs fail again and stay retryable.
      EXPECT_EQ(q.Failed().size(), 2);
    }
    // The counter opened afterwards asks nothing again; receipts that failed
    // meanwhile are on its status bar with the retry.
    ClearMessages();
    TPosSaleFrm frm;
    frm.show();
    EXPECT_TRUE(Texts().filter(U("张小票未打印")).isEmpty());
    // The retry button shows only when jobs failed after the yes answer.
    EXPECT_EQ(frm.btnRetryPrint->isVisible(), c.print && !c.printerUp);
    if (c.print && !c.printerUp)
      EXPECT_TRUE(frm.sbPrint->text().contains(U("共 2 张待重试"))) << frm.sbPrint->text().toStdString();
    frm.hide();
    q.SetSpoolDir(Home() + "spool");
    // Dropping the left-over files keeps this case's jobs from being offered in the next case.
    q.DropLeftOver();
  }
}

// ---------------------------------------------------------------- device target

TEST_F(RawReceiptCounterTest, PostedBillGoesToAPrinterDevice) {
  // The stand-in reads a FIFO as a receipt printer's device file.
  QTemporaryDir tmp;
  const QString fifo = tmp.path() + "/receipt.fifo";
  const QString out = tmp.path() + "/printed.txt";
  StandIn printer;
  ASSERT_TRUE(printer.StartFifo(fifo, out));
  // Style 2 gives the 42-column layout also checked below.
  SysSet().FSmallStyle = 2;
  SysSet().FReceiptTarget = fifo;
  TPosSaleFrm frm;
  frm.show();
  FillBill(frm);
  const QString code = Post(frm);
  ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
  const QList<QStringList> jobs = WaitJobs(out, 1);
  ASSERT_EQ(jobs.size(), 1);
  const QStringList& got = jobs[0];
  ASSERT_GE(got.size(), 10);
  EXPECT_EQ(got.first(), U("<<钱箱>>"));
  EXPECT_EQ(got[1], QString((42 - 4) / 2, ' ') + U("小店"));
  EXPECT_EQ(got[3], U("单号：") + code);
  EXPECT_EQ(got[got.size() - 2], U("<<切纸>>"));
  EXPECT_EQ(got.last(), U("=== 汉字模式:开 切纸:1 钱箱:1 ==="));
  EXPECT_TRUE(TReceiptQueue::Instance().Failed().isEmpty());

  // Nobody reading the FIFO: the job fails at once with the device's reason
  // and is kept.
  printer.p.kill();
  // Once the reader is gone, writes to the FIFO have no receiver.
  printer.p.waitForFinished();
  FillBill(frm);
  const QString code2 = Post(frm);
  ASSERT_TRUE(TReceiptQueue::Instance().WaitIdle(10000));
  QCoreApplication::processEvents();
  ASSERT_EQ(TReceiptQueue::Instance().Failed().size(), 1);
  // ENXIO is what POSIX open reports for a write-only non-blocking open of a FIFO with no reader.
  // Two spaces separate the reason from the retry count.
  EXPECT_EQ(frm.sbPrint->text(), U("小票打印失败（") + code2 + U("）：无法打开小票打印机【") + fifo + U("】：") +
                                     QString::fromLocal8Bit(std::strerror(ENXIO)) + U("  共 1 张待重试"));
  frm.hide();
}

TEST(OpenBillLines, EncodedAndDecodedWithoutLoss) {
  const QList<QVariantMap> lines = {
      {{"GoodsID", "A001-01"}, {"GoodsName", U("纯棉T恤\t“特价”\\新款\n第二行")}, {"ICount", 3},
       {"RPrice", 62.1}, {"TotalMoney", 0.1 + 0.2}, {"IsZengSong", true}, {"Remark", QString()},
       {"Integral", QVariant()}, {"Big", qlonglong(9007199254740993LL)}},
      {{"GoodsID", "B\\t"}, {"GoodsName", ""}, {"ICount", -1}, {"RPrice", -0.5}, {"TotalMoney", 1e-4},
       {"IsZengSong", false}, {"Remark", "x"}, {"Integral", 7}, {"Big", 0}},
  };
  const QList<QVariantMap> back = DecodeOpenBillLines(EncodeOpenBillLines(lines));
  ASSERT_EQ(back.size(), 2);
  for (int i = 0; i < 2; ++i)
    for (auto it = lines[i].begin(); it != lines[i].end(); ++it) {
      SCOPED_TRACE(it.key().toStdString());
      const QVariant got = back[i].value(it.key());
      EXPECT_EQ(got.isNull(), it.value().isNull());
      // Doubles must come back bit for bit, so 0.1+0.2, which is 0.30000000000000004, is compared
      // exactly. Other non-null values are compared as text.
      if (it.value().typeId() == QMetaType::Double) EXPECT_EQ(got.toDouble(), it.value().toDouble());
      else if (!it.value().isNull()) EXPECT_EQ(got.toString(), it.value().toString());
    }
  // Big must survive as an integer and never pass through a double.
  EXPECT_EQ(back[0].value("Big").toLongLong(), 9007199254740993LL);
  // Booleans must keep their type, not come back as text or a number.
  EXPECT_EQ(back[0].value("IsZengSong").typeId(), QMetaType::Bool);
  // Rows saved by the earlier version (a JSON array) still come back.
  const QList<QVariantMap> old = DecodeOpenBillLines(U(R"([{"GoodsID":"A001-01","ICount":2,"GoodsName":"T恤"}])"));
  ASSERT_EQ(old.size(), 1);
  EXPECT_EQ(old[0].value("GoodsName").toString(), U("T恤"));
  EXPECT_EQ(old[0].value("ICount").toInt(), 2);
  // Damaged text gives no lines, never a crash.
  EXPECT_TRUE(DecodeOpenBillLines("T3\nx").isEmpty());
  EXPECT_TRUE(DecodeOpenBillLines("[{").isEmpty());
}

TEST_F(OpenBillTest, SavingTheBillLeavesPostingsSynced) {
  // The open bill's own commit is not synced; everything after it is again.
  TOpenBill b;
  b.TransCode = "XS20261213-0001";
  b.Lines = {{{"GoodsID", g1}, {"ICount", 1}}};
  SaveOpenBill(b);
  EXPECT_EQ(Num("PRAGMA synchronous"), 2);  // FULL
  ASSERT_TRUE(WaitOpenBillSynced(5000));
  DropOpenBill();
  EXPECT_EQ(Num("PRAGMA synchronous"), 2);
  // Inside a posting's transaction the save is part of it and changes nothing.
  {
    // The guard leaves its scope without a commit, and the row count below shows the save was
    // undone with it.
    TTransGuard tr;
    SaveOpenBill(b);
    EXPECT_EQ(Num("PRAGMA synchronous"), 2);
  }
  EXPECT_EQ(Num("select count(*) from PosOpenBill"), 0);  // rolled back with it
  SaveOpenBill(b);
  ASSERT_TRUE(LoadOpenBill().has_value());
  EXPECT_EQ(LoadOpenBill()->Lines.value(0).value("GoodsID").toString(), g1);
}
