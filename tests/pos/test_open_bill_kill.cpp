// The open bill against a real kill: the counter runs in a process of its own
// (tavi-counter-driver, driven by key events), is stopped with SIGKILL, and
// the counter opened again here must give the bill back, or nothing when the
// bill was posted.
#include <signal.h>

#include <QCoreApplication>
#include <QProcess>

#include "edits.h"
#include "mem_table.h"
#include "pos_sale_frm.h"
#include "sys_set.h"
#include "tavi_fixture.h"

// Quoted QString printing for gtest failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The driver's state line after a command: "ok CODE LINES CLIENT RETURN".
struct DriverState {
  // A code of "" and lines of -1 remain when no valid state line was parsed.
  QString code;
  int lines = -1;
  QString client;
  bool isReturn = false;
};

// Runs the counter binary as a child process and talks to it by lines: commands go to stdin, and
// state and message lines come back on stdout.
class Driver {
 public:
  bool Start(const QString& home) {
    // stderr is kept separate so ReadUntil can add it to a failure report.
    p_.setProcessChannelMode(QProcess::SeparateChannels);
    p_.start(QString::fromUtf8(TAVI_BIN_DIR) + "/tavi-counter-driver", {home});
    if (!p_.waitForStarted(10000)) return false;
    return ReadUntil("ready ").startsWith("ready ");
  }
  // Sends one command and reads its state line.
  DriverState Send(const QString& cmd) {
    p_.write((cmd + '\n').toUtf8());
    p_.waitForBytesWritten(5000);
    const QStringList f = ReadUntil("ok ").split(' ');
    DriverState s;
    if (f.size() == 5) s = {f[1], f[2].toInt(), f[3], f[4] == "1"};
    return s;
  }
  // SIGKILL gives the child no chance to clean up, so only what it already wrote to the database
  // survives; exitStatus then reports CrashExit.
  void Kill() {
    ::kill(static_cast<pid_t>(p_.processId()), SIGKILL);
    p_.waitForFinished(10000);
  }
  QProcess::ExitStatus Status() const { return p_.exitStatus(); }
  // Messages the driven counter showed.
  QStringList Messages() const { return messages_; }
  // Kills a child that is still running, so a failed test leaves no counter process behind.
  ~Driver() {
    if (p_.state() != QProcess::NotRunning) Kill();
  }

 private:
  // Waits up to 400 × 50 ms, about 20 s. "msg " lines are collected on the way, and lines with
  // other prefixes are skipped. If the child exits first, the test fails with its stderr and gets
  // an empty string.
  QString ReadUntil(const QString& prefix) {
    for (int i = 0; i < 400; ++i) {
      while (p_.canReadLine()) {
        const QString l = QString::fromUtf8(p_.readLine()).trimmed();
        if (l.startsWith("msg ")) messages_ << l.mid(4);
        else if (l.startsWith(prefix)) return l;
      }
      if (p_.state() == QProcess::NotRunning) break;
      p_.waitForReadyRead(50);
    }
    ADD_FAILURE() << "driver: no \"" << prefix.toStdString() << "\" line; stderr: "
                  << p_.readAllStandardError().toStdString();
    return QString();
  }
  QProcess p_;
  QStringList messages_;
};
}  // namespace

class OpenBillKillTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    // Clears any picker seams a previous test set, so lookups here run without them.
    PosSeams() = TPosSeams{};
    SysSet().FbFrontDefClt = false;
    // Gives every variant enough stock that three scans are never refused.
    DM().Exec("update GoodsDetailInfo set CurStorageCount=50");
    b1 = Str("select Barcode from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
    // b2 comes from a different style than b1, so the bill holds two distinct variants.
    b2 = Str("select Barcode from GoodsDetailInfo where StyleID<>'A001' order by GoodsID limit 1");
    ASSERT_FALSE(b1.isEmpty());
    ASSERT_FALSE(b2.isEmpty());
  }
  void TearDown() override {
    PosSeams() = TPosSeams{};
    TaviDemoTest::TearDown();
  }
  // Client 1001, b1 once and b2 twice, typed into the driven counter.
  DriverState FillBill(Driver& d) {
    d.Send("client 1001");
    d.Send("goods " + b1);
    d.Send("goods " + b2);
    return d.Send("goods " + b2);
  }
  QString b1, b2;
};

TEST_F(OpenBillKillTest, KilledMidBillTheCounterGivesTheBillBack) {
  Driver d;
  ASSERT_TRUE(d.Start(Home()));
  FillBill(d);
  const DriverState s = d.Send("return");
  ASSERT_EQ(s.lines, 3);
  ASSERT_EQ(s.client, "1001");
  ASSERT_TRUE(s.isReturn);
  ASSERT_TRUE(s.code.startsWith("XT")) << s.code.toStdString();  // a return bill's number
  d.Kill();
  ASSERT_EQ(d.Status(), QProcess::CrashExit);

  // A new counter in this process must rebuild the killed child's bill from the database, keeping
  // the line order, the client, the return mode and the number.
  TPosSaleFrm frm;
  frm.show();
  EXPECT_EQ(Texts(), QStringList{U("上次未完成的单据已恢复")});
  ASSERT_EQ(frm.MTE_List->RecordCount(), 3);
  const QString g1 = Str("select GoodsID from GoodsDetailInfo where Barcode=:b", {b1});
  const QString g2 = Str("select GoodsID from GoodsDetailInfo where Barcode=:b", {b2});
  EXPECT_EQ(frm.MTE_List->Str(0, "GoodsID"), g1);
  EXPECT_EQ(frm.MTE_List->Str(1, "GoodsID"), g2);
  EXPECT_EQ(frm.MTE_List->Str(2, "GoodsID"), g2);
  EXPECT_EQ(frm.FCurClientID, "1001");
  EXPECT_EQ(frm.txtClient->text(), "1001");
  EXPECT_EQ(frm.TransCode(), s.code);
  EXPECT_TRUE(frm.IsReturnMode());
  frm.hide();
}

TEST_F(OpenBillKillTest, KilledRightAfterPostingNothingComesBack) {
  Driver d;
  ASSERT_TRUE(d.Start(Home()));
  const DriverState filled = FillBill(d);
  ASSERT_EQ(filled.lines, 3);
  // After the post, the state line reports 0 lines: the open bill was cleared before the kill.
  const DriverState s = d.Send("post");
  ASSERT_TRUE(d.Messages().contains(U("单据保存完成！"))) << d.Messages().join('|').toStdString();
  ASSERT_EQ(s.lines, 0);
  d.Kill();
  ASSERT_EQ(d.Status(), QProcess::CrashExit);

  EXPECT_EQ(Num("select count(*) from TransInfo where Transcode=:c", {filled.code}), 1);
  TPosSaleFrm frm;
  frm.show();
  EXPECT_TRUE(Texts().filter(U("上次未完成的单据已恢复")).isEmpty());
  EXPECT_TRUE(frm.MTE_List->IsEmpty());
  EXPECT_NE(frm.TransCode(), filled.code);
  // No open bill remains, so the next counter starts a fresh bill with a new number.
  EXPECT_EQ(Num("select count(*) from PosOpenBill"), 0);
  frm.hide();
}
