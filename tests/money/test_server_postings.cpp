// Back-office postings meeting another till's write on one PostgreSQL server:
// the other connection holds its rows until it commits, this posting waits
// and then acts on what the other one left, once.
#include <atomic>
#include <functional>
#include <thread>

#include "card_post.h"
#include "define_fun.h"
#include "settle_post.h"
#include "stock_change_post.h"
#include "tavi_fixture.h"
#include "trans_delete.h"

namespace {
// Runs each back-office posting while a second thread holds an uncommitted write to the same rows
// on its own connection to the same server, and checks that the posting waits for that commit and
// then acts once on what was committed. OtherTillHolds starts the second transaction and returns
// only after its statements ran, so the posting under test is called while those rows are still
// held. OtherTillDone joins the thread after the posting has returned. Each test then checks the
// posting's refusal or result, and that the data carry the other till's change alone. TearDown
// joins any thread that an early assertion left running.
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Builds on the demo data of TaviServerDemoTest, whose variant gid starts with 10 in stock, as the
// first Stock() check after one sale shows.
class ServerPostingsTest : public TaviServerDemoTest {
 protected:
  void TearDown() override {
    // A failed ASSERT leaves the test before OtherTillDone, and destroying a joinable std::thread
    // calls std::terminate, so the join must come before the base teardown.
    if (other_.joinable()) other_.join();
    TaviServerDemoTest::TearDown();
  }

  // Another till: its statements in one transaction on a connection of its
  // own, committed 400 ms after they ran. Returns once they ran.
  void OtherTillHolds(const std::function<void(TDM&)>& writes) {
    // The config is copied before the thread starts, so the lambda holds its own copy and opens a
    // second, independent TDM with it.
    const TDbConfig cfg = DM().Config();
    // ran lives on this stack and the thread captures it by reference; the thread stops touching
    // it once it is set, and this method waits for that before returning.
    std::atomic<bool> ran{false};
    other_ = std::thread([&ran, cfg, writes] {
      TDM b;
      QString err;
      // On a failed open ran is still set, so the caller never spins forever; the test then runs
      // with no competing write and its expectations fail.
      if (!b.Open(cfg, &err)) {
        ran = true;
        return;
      }
      // The writes run inside tr and stay uncommitted until Commit, which runs after the sleep.
      TTransGuard tr(b);
      writes(b);
      ran = true;
      // This 400 ms window is when the posting under test has to reach the held rows and block on
      // them.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      tr.Commit();
    });
    while (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // By the time this returns the other transaction has committed, so the checks after it read the
  // final state.
  void OtherTillDone() { other_.join(); }

  // A credit sale of 100 to client 1004, one piece of the variant.
  void CreditSale(const QString& code) {
    // Writes an open credit sale: TransMoney 100 with no offers and no payment gives an open
    // amount of 100, and InOutFlag is -1. The stock decrement matches what a counter sale leaves
    // behind.
    DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,OperID,TransMoney,OffersMoney,PaidMoney,"
              "CIntegral,InOutFlag) values(:c,:d,:t,'1004','000',100,0,0,0,-1)",
              {code, NowText(), U("销售出库")});
    DM().Exec("insert into transdetail(TransCode,GoodsID,num,nmoney) values(:c,:g,1,100)", {code, gid});
    DM().Exec("update GoodsDetailInfo set CurStorageCount=CurStorageCount-1 where GoodsID=:g", {gid});
  }
  // Reads the on-hand count of the demo variant gid.
  qlonglong Stock() { return Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {gid}); }

  std::thread other_;
};

// The other till raises PaidMoney to 100 without committing. SettleOne has to wait, then see 100 -
// 0 - 100 = 0 open and refuse with the already-settled message. PaidMoney staying 100 rather than
// 200, and dueinfo staying empty, show the payment was not booked twice.
TEST_F(ServerPostingsTest, ADocumentSettledOnAnotherTillMeanwhileIsNotSettledTwice) {
  CreditSale("XS9901010000001");
  OtherTillHolds([](TDM& b) {
    b.Exec("update transinfo set PaidMoney=PaidMoney+100 where Transcode='XS9901010000001'");
  });
  settle::TSettleIn in;
  in.TransCode = "XS9901010000001";
  in.Pay = Money::FromInt(100);
  const settle::TSettleResult r = settle::SettleOne(in);
  OtherTillDone();
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, U("单据【XS9901010000001】已结清！"));
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select PaidMoney from transinfo where Transcode='XS9901010000001'")),
            Money::FromInt(100));
  EXPECT_EQ(Num("select count(*) from dueinfo"), 0);
}

// Both sales are open for 100, and the other till closes the second one. SettleAll must total only
// what is open after the commit: 100. So 100 of the 200 is applied and 100 is returned as change.
TEST_F(ServerPostingsTest, AConsolidatedSettlementReadsWhatTheOtherTillLeftOpen) {
  CreditSale("XS9901010000001");
  CreditSale("XS9901010000002");
  OtherTillHolds([](TDM& b) {
    b.Exec("update transinfo set PaidMoney=PaidMoney+100 where Transcode='XS9901010000002'");
  });
  settle::TSettleAllIn in;
  in.CSID = "1004";
  in.Amount = Money::FromInt(200);
  const settle::TSettleAllResult r = settle::SettleAll(in);
  OtherTillDone();
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.Total, Money::FromInt(100));
  EXPECT_EQ(r.Applied, Money::FromInt(100));
  EXPECT_EQ(r.Change, Money::FromInt(100));
  // No sale document may be left with a non-zero open amount once rounded to four places.
  EXPECT_EQ(Num("select count(*) from transinfo where TransType like :t and round(TransMoney-OffersMoney-PaidMoney,4)<>0",
                {U("%销售%")}),
            0);
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select PaidMoney from transinfo where Transcode='XS9901010000002'")),
            Money::FromInt(100));
}

// The other till deletes the sale and puts the piece back, so stock returns to 10. The delete must
// then find no document, leave stock at 10 rather than adding the piece back a second time to
// reach 11, and log no deletion.
TEST_F(ServerPostingsTest, ADocumentDeletedOnAnotherTillMeanwhileIsReversedOnce) {
  CreditSale("XS9901010000001");
  ASSERT_EQ(Stock(), 9);
  // gid is copied so the lambda captures a value instead of the fixture.
  const QString g = gid;
  OtherTillHolds([g](TDM& b) {
    b.Exec("delete from transinfo where Transcode='XS9901010000001'");
    b.Exec("delete from transdetail where Transcode='XS9901010000001'");
    b.Exec("update GoodsDetailInfo set CurStorageCount=CurStorageCount+1 where GoodsID=:g", {g});
  });
  const QString r = DeleteTransBill("XS9901010000001", U("重复"));
  OtherTillDone();
  EXPECT_EQ(r, U("单据【XS9901010000001】不存在，可能已被删除！"));
  EXPECT_EQ(Stock(), 10);
  EXPECT_EQ(Num("select count(*) from syslog where eventtype=:t", {U("删除单据")}), 0);
}

// The client has 100 points and the gift costs 80. The other till spends 50, so after its commit
// only 50 remain. The redemption is refused and leaves the points, the gift stock and the
// redemption log untouched.
TEST_F(ServerPostingsTest, PointsSpentOnAnotherTillMeanwhileAreNotRedeemedAgain) {
  DM().Exec("update ClientInfo set integral=100 where ClientID='1004'");
  DM().Exec("insert into changegoodsinfo(goodsid,goodsname,curnum,cintegral) values('LP1','gift',5,80)");
  OtherTillHolds([](TDM& b) { b.Exec("update ClientInfo set integral=integral-50 where ClientID='1004'"); });
  const QString r = cards::BookRedemption("1004", {{"LP1", "gift", "", "", 1, 80}}, QDateTime::currentDateTime());
  OtherTillDone();
  EXPECT_EQ(r, U("积分不足！"));
  EXPECT_EQ(Num("select integral from ClientInfo where ClientID='1004'"), 50);
  EXPECT_EQ(Num("select curnum from changegoodsinfo where goodsid='LP1'"), 5);
  EXPECT_EQ(Num("select count(*) from changegoodslog"), 0);
}

// GetTransCode shows the next stock-change number, and the other till takes that very number for
// its own transinfo row. PostStockChange must hit the duplicate, retry (RetryCount grows) and post
// under the following number. The line of -2 takes stock from 10 to 8.
TEST_F(ServerPostingsTest, AStockChangeWhoseNumberAnotherTillTakesIsPostedUnderTheNext) {
  DM().Exec(QString::fromUtf8("insert into storagechangetype(categoryid,category,inout) values('qtct77','测试出库','出库')"));
  const QString shown = GetTransCode("QT", QDate::currentDate());
  OtherTillHolds([shown](TDM& b) {
    b.Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,OperID,TransMoney) values(:c,:d,:t,'','000',0)",
           {shown, NowText(), U("测试出库")});
  });
  const int retries = TDM::RetryCount();
  stock::TStockChangeDoc d;
  d.TransCode = shown;
  d.Date = QDate::currentDate();
  d.TypeCode = "qtct77";
  d.OperID = "000";
  // One line for the variant: price 30, count -2, amount -60.
  d.Lines = {{gid, Money::FromInt(30), -2, Money::FromInt(-60)}};
  QString code, error;
  try {
    code = stock::PostStockChange(d);
  } catch (const EDbError& e) {
    error = e.Text();
  }
  OtherTillDone();
  EXPECT_EQ(error, QString());
  EXPECT_GT(TDM::RetryCount(), retries);
  // Same prefix and date part; only the last four digits differ, by exactly one.
  EXPECT_EQ(code.left(code.size() - 4), shown.left(shown.size() - 4));
  EXPECT_EQ(code.right(4).toInt(), shown.right(4).toInt() + 1);
  EXPECT_EQ(Stock(), 8);
  EXPECT_EQ(Num("select count(*) from transdetail where TransCode=:c", {code}), 1);
}
