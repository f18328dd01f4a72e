// A shop's server that goes away and comes back while a till works: the
// program says so, connects again by itself, the counter keeps its bill, and
// no bill is posted twice or half. Each test runs a server of its own, which
// it stops and starts again (the server of the test run is shared).
#include <QTest>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "app_env.h"
#include "card_frm.h"
#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "ini_file.h"
#include "mem_table.h"
#include "checkout_keys.h"
#include "modal.h"
#include "open_shop.h"
#include "pg_conn.h"
#include "pg_fixture.h"
#include "pos_offline.h"
#include "pos_sale_frm.h"
#include "shots.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"
#include "wait_server_frm.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }
const QString kLost = U("与数据库服务器的连接已断开");
}  // namespace

class ServerOutageTest : public TaviTest {
 protected:
  void SetUp() override {
    // On a server of its own in either run: once is enough.
    if (fixture::OnServer()) GTEST_SKIP() << "runs on a server of its own in the run on the file";
    ASSERT_NO_FATAL_FAILURE(TaviTest::SetUp());
    server = std::make_unique<pgtest::PrivateServer>();
    if (!server->Ready() && server->Error().contains("no PostgreSQL server installed"))
      GTEST_SKIP() << server->Error().toStdString();
    ASSERT_TRUE(server->Ready()) << server->Error().toStdString();
    ASSERT_TRUE(server->MakeShop("shop", true));
    cfg = server->Config("shop");
    cfg.Write(SysSet().Ini());
    ASSERT_TRUE(SysSet().Ini().Save());
    QString err;
    ASSERT_TRUE(DM().Open(cfg, &err)) << err.toStdString();
    SysSet().LoadSet();
    SysSet().FbFrontDefClt = false;
    SysSet().FbReckonPrint = false;
    gid = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
    barcode = Str("select Barcode from GoodsDetailInfo where GoodsID=:g", {gid});
    DM().Exec("update GoodsDetailInfo set CurStorageCount=10 where GoodsID=:g", {gid});
  }
  void TearDown() override {
    TPgConn::SetCommitHook({});
    ui::SetModalHook({});
    PosSeams() = TPosSeams{};
    frm.reset();
    TaviTest::TearDown();
    server.reset();
  }
  TPosPostIn CashSale(const QString& code) {
    TPosPostIn in;
    in.ClientID = "0000";
    in.TransCode = code;
    TPosLine l;
    l.GoodsID = gid;
    l.GoodsName = "x";
    l.SalePrice = l.RPrice = l.TotalMoney = M(80);
    in.Lines = {l};
    in.TransMoney = in.Tendered = M(80);
    in.Pays = {{QString("PM001"), U("现金"), M(80)}};
    return in;
  }
  qlonglong Stock() { return Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {gid}); }
  qlonglong Docs(const QString& code) { return Num("select count(*) from transinfo where Transcode=:c", {code}); }
  // The counter with one scanned line.
  TPosSaleFrm& OpenCounter() {
    frm = std::make_unique<TPosSaleFrm>();
    frm->show();
    Scan();
    EXPECT_EQ(frm->MTE_List->RecordCount(), 1);
    return *frm;
  }
  void Scan() {
    frm->txtGoods->setText(barcode);
    frm->txtGoodsKeyPress();
  }
  void OnCheckout(std::function<void(TTransReckonFrm&)> act) { checkouttest::OnCheckout(std::move(act)); }

  std::unique_ptr<pgtest::PrivateServer> server;
  TDbConfig cfg;
  QString gid, barcode;
  std::unique_ptr<TPosSaleFrm> frm;
};

// The data module: a lost connection is said in the program's words with
// the engine's text after them; the next statement connects again. A query,
// or the start of a transaction, meets a server restarted meanwhile without
// a word; a write is never sent twice on a guess, and a transaction that was
// open is gone with the connection.
TEST_F(ServerOutageTest, TheConnectionIsMadeAgainAndALostOneIsSaidPlainly) {
  ASSERT_TRUE(server->Halt());
  const auto lost = [](const std::function<void()>& f) -> EDbError {
    try {
      f();
    } catch (const EDbError& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return EDbError(QString());
  };
  for (const auto& what : std::vector<std::function<void()>>{
           [] { DM().Scalar("select count(*) from transinfo"); },
           [] { DM().Exec("update dbinfo set postitle=postitle"); },
           [] { DM().BeginTrans(); }}) {
    const EDbError e = lost(what);
    EXPECT_TRUE(e.ConnectionLost());
    EXPECT_FALSE(e.CommitUnknown());
    EXPECT_TRUE(e.Text().startsWith(kLost + U("，刚才的操作没有完成。"))) << e.Text().toStdString();
    EXPECT_EQ(e.Text(), TDM::LostText(e.EngineText()));
    EXPECT_FALSE(e.EngineText().isEmpty());
    EXPECT_FALSE(DM().InTransaction());
  }
  ASSERT_TRUE(server->Resume());
  EXPECT_EQ(Num("select count(*) from transinfo"), 0);

  // Restarted while the program was idle: the query runs on a new connection.
  ASSERT_TRUE(server->Halt());
  ASSERT_TRUE(server->Resume());
  EXPECT_EQ(Num("select count(*) from transinfo"), 0);
  ASSERT_TRUE(server->Halt());
  ASSERT_TRUE(server->Resume());
  {
    TTransGuard tr;
    DM().Exec("insert into BrandInfo(BrandID,Brand) values('R1','after a restart')");
    tr.Commit();
  }
  EXPECT_EQ(Num("select count(*) from BrandInfo where BrandID='R1'"), 1);
  // A write alone is told, not repeated; the next one goes through.
  ASSERT_TRUE(server->Halt());
  ASSERT_TRUE(server->Resume());
  EXPECT_TRUE(lost([] { DM().Exec("update BrandInfo set Brand='x' where BrandID='R1'"); }).ConnectionLost());
  EXPECT_EQ(DM().Exec("update BrandInfo set Brand='y' where BrandID='R1'"), 1);
  // Inside a transaction: the transaction is gone, nothing of it stays.
  DM().BeginTrans();
  DM().Exec("insert into BrandInfo(BrandID,Brand) values('R2','half')");
  ASSERT_TRUE(server->Halt());
  ASSERT_TRUE(server->Resume());
  EXPECT_TRUE(lost([] { DM().Exec("insert into BrandInfo(BrandID,Brand) values('R3','half')"); }).ConnectionLost());
  EXPECT_FALSE(DM().InTransaction());
  EXPECT_EQ(Num("select count(*) from BrandInfo where BrandID in ('R2','R3')"), 0);
}

// The counter while the server is away: every action that needs it says so,
// the bill stays on the screen; the checkout writes nothing, and once the
// server is back the same bill is posted once.
// The server goes while the counter sells: the counter says so once and
// goes on on the till's local copy; the bill goes into the till's journal
// under a number of its own, held bills are refused, the status bar shows it;
// the server back, the bill is posted once under the server's number.
TEST_F(ServerOutageTest, TheCounterSellsOfflineWhileTheServerIsAwayAndPostsTheBillOnceBack) {
  TPosSaleFrm& f = OpenCounter();
  ASSERT_TRUE(TPosOffline::Instance().RefreshCopy());
  auto* status = f.findChild<QLabel*>("sbOffline");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isHidden());
  const int docs = static_cast<int>(Num("select count(*) from transinfo"));
  ASSERT_TRUE(server->Halt());
  ClearMessages();
  Scan();
  EXPECT_EQ(Texts(), QStringList{U("服务器连接中断，已转为离线销售")});
  // The scan ran again on the copy.
  EXPECT_EQ(f.MTE_List->RecordCount(), 2);
  EXPECT_TRUE(TPosOffline::Instance().Active());
  EXPECT_FALSE(status->isHidden());
  EXPECT_EQ(status->text(), U("离线"));
  // Said once.
  ClearMessages();
  Scan();
  EXPECT_TRUE(Texts().isEmpty()) << Texts().join('|').toStdString();
  EXPECT_EQ(f.MTE_List->RecordCount(), 3);
  // Held bills are on the server.
  f.ToolButton3Click();
  EXPECT_EQ(LastText(), OfflineHeldBillsText());
  EXPECT_EQ(f.MTE_List->RecordCount(), 3);
  // So are the points a redemption takes.
  {
    TDuiHuanFrm d;
    d.MemTableEh1->Append();
    ClearMessages();
    d.BitBtn1Click();
    EXPECT_EQ(LastText(), OfflineRedeemText());
  }
  // The open bill is kept on the copy; nothing else is written there (it
  // would be lost with the next refresh).
  f.SaveOpenBillNow();
  EXPECT_EQ(Num("select count(*) from PosOpenBill"), 1);
  try {
    DM().Exec("update ClientInfo set Balance=1");
    ADD_FAILURE() << "a write on the copy went through";
  } catch (const EDbError& e) {
    EXPECT_TRUE(e.EngineText().contains("not authorized")) << e.EngineText().toStdString();
  }

  // 结帐 in cash: saved in the journal, the counter cleared.
  QString saved, code;
  OnCheckout([&](TTransReckonFrm& d) {
    ClearMessages();
    d.BitBtn1Click();
    saved = LastText();
    code = d.LastPost().TransCode;
  });
  f.ToolButton2Click();
  EXPECT_EQ(saved, U("单据保存完成！"));
  EXPECT_TRUE(code.startsWith("LX")) << code.toStdString();
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  EXPECT_EQ(TPosOffline::Instance().Waiting(), 1);
  EXPECT_EQ(status->text(), U("离线  待上传单据：1 张"));
  fixture::SaveShot(f, "counter_offline");
  f.show();

  // The server back: the bill is posted once, the counter on the server again.
  ASSERT_TRUE(server->Resume());
  TUploadResult up;
  ASSERT_TRUE(TPosOffline::Instance().TryBack(&up));
  EXPECT_EQ(up.Posted, 1);
  EXPECT_FALSE(TPosOffline::Instance().Active());
  EXPECT_TRUE(DM().IsServer());
  EXPECT_TRUE(status->isHidden());
  EXPECT_EQ(Num("select count(*) from transinfo"), docs + 1);
  EXPECT_EQ(Str("select LocalCode from OfflineBillKey"), code);
  EXPECT_EQ(Stock(), 7);
  EXPECT_EQ(TPosOffline::Instance().Waiting(), 0);
}

// A COMMIT cut off with the connection: the bill is looked up by its number
// once connected again and the cashier told whether it was saved; when the
// server is gone too, the next checkout looks it up first. Never twice.
TEST_F(ServerOutageTest, ACommitCutOffIsLookedUpAndNeverPostedTwice) {
  using P = TPgConn::TCommitPoint;
  struct Case {
    const char* what;
    P at;
    bool serverGoes;    // the server goes down with the connection
    bool saved;         // the server had saved the bill
  };
  const Case cases[] = {
      {"cut before the commit arrived", P::BeforeSend, false, false},
      {"cut after the server saved it", P::AfterReply, false, true},
      {"cut before, and the server goes", P::BeforeSend, true, false},
      {"cut after, and the server goes", P::AfterReply, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString code = QString("XS990101000%1").arg(++n, 4, 10, QChar('0'));
    DM().Exec("update GoodsDetailInfo set CurStorageCount=10 where GoodsID=:g", {gid});
    bool fired = false;
    TPgConn::SetCommitHook([&](TPgConn& conn, P at) {
      if (fired || at != c.at) return;
      fired = true;
      conn.Cut();
      if (c.serverGoes) server->Halt();
    });
    TPosPostIn in = CashSale(code);
    const TPosPostResult r = PostPosBill(in);
    TPgConn::SetCommitHook({});
    ASSERT_TRUE(fired);
    if (!c.serverGoes) {
      // Connected again at once: the cashier knows.
      EXPECT_FALSE(r.InDoubt);
      EXPECT_EQ(r.Ok, c.saved);
      EXPECT_EQ(r.SavedBeforeCut, c.saved);
      if (c.saved) {
        EXPECT_EQ(r.TransCode, code);
        EXPECT_EQ(r.Paid, M(80));
      } else {
        EXPECT_EQ(r.Error, PosNotSavedAtCutText(code));
      }
    } else {
      // Not known: the bill stays, with the posting to look for.
      EXPECT_FALSE(r.Ok);
      EXPECT_TRUE(r.InDoubt);
      EXPECT_EQ(r.TransCode, code);
      EXPECT_TRUE(r.Error.startsWith(U("与数据库服务器的连接在保存单据时断开，现在无法确认单据【") + code + U("】是否已经保存。")))
          << r.Error.toStdString();
      ASSERT_TRUE(server->Resume());
      // The cashier confirms again: looked up first, posted only when not saved.
      in.InDoubtCode = r.TransCode;
      in.InDoubtDate = r.TransDate;
      const TPosPostResult again = PostPosBill(in);
      EXPECT_TRUE(again.Ok) << again.Error.toStdString();
      EXPECT_EQ(again.SavedBeforeCut, c.saved);
      EXPECT_EQ(again.TransCode, code);
    }
    if (!c.saved && !c.serverGoes) {
      // Not saved: the cashier confirms again.
      const TPosPostResult again = PostPosBill(in);
      EXPECT_TRUE(again.Ok) << again.Error.toStdString();
      EXPECT_FALSE(again.SavedBeforeCut);
    }
    // One bill, the stock taken once, its payment once.
    EXPECT_EQ(Docs(code), 1);
    EXPECT_EQ(Stock(), 9);
    EXPECT_EQ(Num("select count(*) from trans_money_list where transcode=:c", {code}), 1);
  }
  EXPECT_EQ(Num("select count(*) from transinfo"), 4);
}

// At the counter: the cut-off bill of a server that went away stays on the
// screen; confirmed again once it is back, the cashier is told it had been
// saved, the counter starts the next bill, and the bill exists once.
TEST_F(ServerOutageTest, TheCashierIsToldABillCutOffAtItsCommitWasSaved) {
  TPosSaleFrm& f = OpenCounter();
  const QString code = f.TransCode();
  QString first, second;
  bool inDoubt = false;
  OnCheckout([&](TTransReckonFrm& d) {
    bool fired = false;
    TPgConn::SetCommitHook([&, fired](TPgConn& conn, TPgConn::TCommitPoint at) mutable {
      if (fired || at != TPgConn::TCommitPoint::AfterReply) return;
      fired = true;
      conn.Cut();
      server->Halt();
    });
    ClearMessages();
    d.BitBtn1Click();
    first = LastText();
    EXPECT_EQ(d.result(), 0);
    inDoubt = f.InDoubt();
    EXPECT_EQ(f.MTE_List->RecordCount(), 1);
    ASSERT_TRUE(server->Resume());
    ClearMessages();
    d.BitBtn1Click();
    second = LastText();
  });
  f.ToolButton2Click();
  EXPECT_TRUE(inDoubt);
  EXPECT_TRUE(first.startsWith(U("与数据库服务器的连接在保存单据时断开，现在无法确认单据【") + code + U("】"))) << first.toStdString();
  EXPECT_EQ(second, PosSavedBeforeCutText(code));
  EXPECT_EQ(Docs(code), 1);
  EXPECT_EQ(Stock(), 9);
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  EXPECT_FALSE(f.InDoubt());
  EXPECT_NE(f.TransCode(), code);
  // The cut-off was logged.
  EXPECT_GE(Num("select count(*) from syslog where eventtype=:t", {U("系统错误")}), 1);
}

// The start while the server is down waits with the message on screen and
// goes on when the server comes; 放弃 ends the wait.
TEST_F(ServerOutageTest, TheStartWaitsForTheServerOrGivesUp) {
  DM().Close();
  ASSERT_TRUE(server->Halt());
  for (const bool giveUp : {true, false}) {
    SCOPED_TRACE(giveUp ? "give up" : "wait");
    QString shown;
    ui::SetModalHook([&](QDialog* d) {
      auto* w = qobject_cast<TWaitServerFrm*>(d);
      if (!w) return 0;
      shown = w->lblText->text();
      fixture::SaveShot(*w, "wait_server");
      if (giveUp) QTimer::singleShot(TWaitServerFrm::kRetryMs + 500, w->btnGiveUp, &QPushButton::click);
      else QTimer::singleShot(500, w, [this] { server->Resume(); });
      return w->exec();
    });
    ClearMessages();
    EXPECT_EQ(ConnectDatabase(), !giveUp);
    EXPECT_TRUE(shown.startsWith(U("无法连接数据库服务器，程序正在等待服务器启动，每 3 秒重试一次"))) << shown.toStdString();
    EXPECT_EQ(shown, TWaitServerFrm::Text(shown.section(U("（"), -1).chopped(1)));
    // Unattended runs see the note; nothing else is said.
    ASSERT_EQ(messages.size(), 1u) << Texts().join('|').toStdString();
    EXPECT_EQ(messages[0].kind, msg::Kind::Progress);
    EXPECT_EQ(messages[0].text, shown);
    EXPECT_EQ(DM().IsOpen(), !giveUp);
  }
  EXPECT_TRUE(DM().IsServer());
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where GoodsID=:g", {gid}), 1);
}
