// Selling while the server is away: bills written to the till's journal under
// its own numbers, what is refused offline, and the upload that posts each
// bill exactly once in the order sold.
#include <QFile>
#include <QLabel>
#include <QTest>

#include "app_env.h"
#include "checkout_post.h"
#include "define_fun.h"
#include "local_copy.h"
#include "offline_journal.h"
#include "offline_bills_frm.h"
#include "offline_upload.h"
#include "data_grid.h"
#include "mem_table.h"
#include "pos_offline.h"
#include "shots.h"
#include "pg_conn.h"
#include "tavi_fixture.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }
const QString kCash = "PM001", kStored = "PM002", kBankCard = "PM003";
const QString kTill = "TILL1";

class OfflineSaleTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    gid = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
    gid2 = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1 offset 1");
    member = Str("select ClientID from ClientInfo where IsDef=0 and State=:s order by ClientID limit 1", {U("正常")});
    ASSERT_FALSE(member.isEmpty());
    DM().Exec("update GoodsDetailInfo set CurStorageCount=10 where GoodsID in (:a,:b)", {gid, gid2});
    DM().Exec("update ClientInfo set Balance=500 where ClientID=:c", {member});
    QString err;
    ASSERT_TRUE(journal.Open(&err)) << err.toStdString();
  }
  void TearDown() override {
    TPgConn::SetCommitHook({});
    TPosOffline::Instance().Reset();
    journal.Close();
    TaviDemoTest::TearDown();
  }
  TPosLine Line(const QString& g, double price, int count) {
    TPosLine l;
    l.GoodsID = g;
    l.GoodsName = Str("select GoodsName from GoodsInfo T1, GoodsDetailInfo T2 where T1.StyleID=T2.StyleID and GoodsID=:g",
                      {g});
    l.SalePrice = M(price);
    l.RPrice = M(price);
    l.ICount = count;
    l.TotalMoney = l.RPrice * count;
    l.CostPrice = 12.5;
    return l;
  }
  TPosPostIn Bill(const QString& client, QVector<TPosLine> lines, QVector<TPayLine> pays, double tendered,
                  bool ret = false) {
    TPosPostIn in;
    in.ClientID = client;
    in.IsReturn = ret;
    in.Lines = lines;
    for (const TPosLine& l : lines) in.TransMoney += l.TotalMoney;
    in.Pays = pays;
    in.Tendered = M(tendered);
    return in;
  }
  // Three bills of a Saturday: cash with change, two payment modes, a return.
  void SellThree() {
    for (const TPosPostIn& in :
         {Bill(member, {Line(gid, 60, 1), Line(gid2, 40, 2)}, {{kCash, U("现金"), M(140)}}, 200),
          Bill("0000", {Line(gid, 60, 2)}, {{kBankCard, U("信用卡"), M(100)}, {kCash, U("现金"), M(20)}}, 120),
          Bill(member, {Line(gid2, 40, -1)}, {{kCash, U("现金"), M(-40)}}, -40, true)}) {
      const TPosPostResult r = PostOfflineBill(journal, in, kTill);
      ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    }
  }
  int Stock(const QString& g) {
    return static_cast<int>(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g}));
  }
  int Documents() { return static_cast<int>(Num("select count(*) from TransInfo")); }

  TOfflineJournal journal;
  QString gid, gid2, member;
};

TEST_F(OfflineSaleTest, BillsSoldOfflineWaitInTheJournalUnderTheTillsOwnNumbers) {
  const int docs = Documents();
  SellThree();
  EXPECT_EQ(Documents(), docs);  // nothing reached the shop's database
  EXPECT_EQ(journal.WaitingCount(), 3);
  const QString stem = "LX" + QDate::currentDate().toString("yyMMdd") + kTill + "-";
  QVector<TOfflineEntry> e = journal.Entries();
  ASSERT_EQ(e.size(), 3);
  EXPECT_EQ(e[0].LocalCode, stem + "0001");
  EXPECT_EQ(e[2].LocalCode, stem + "0003");
  EXPECT_NE(e[0].BillKey, e[1].BillKey);
  EXPECT_EQ(e[1].Bill.Pays.size(), 2);
  EXPECT_EQ(e[1].Bill.Pays[0].PayMoney, M(100));
  EXPECT_TRUE(e[2].Bill.IsReturn);
  EXPECT_EQ(e[0].OperID, app::CurOperID);

  // On the disk: another connection (a till started again) reads the same bills.
  const QString before = EncodePosBill(e[0].Bill);
  journal.Close();
  QString err;
  ASSERT_TRUE(journal.Open(&err)) << err.toStdString();
  e = journal.Entries();
  ASSERT_EQ(e.size(), 3);
  EXPECT_EQ(EncodePosBill(e[0].Bill), before);
  // And encrypted.
  QFile f(TOfflineJournal::Path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.read(16).startsWith("SQLite format 3"));
}

TEST_F(OfflineSaleTest, WhatNeedsTheServersFiguresIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    TPosPostIn in;
    QString message;
  } cases[] = {
      {"stored value", Bill(member, {Line(gid, 60, 1)}, {{kStored, U("预付款"), M(60)}}, 60), OfflineStoredValueText()},
      {"stored value and cash", Bill(member, {Line(gid, 60, 1)}, {{kStored, U("预付款"), M(10)}, {kCash, U("现金"), M(50)}}, 60),
       OfflineStoredValueText()},
      {"change onto the card", Bill(member, {Line(gid, 60, 1)}, {{kCash, U("现金"), M(60)}}, 100), OfflineChangeToCardText()},
      {"credit", Bill(member, {Line(gid, 60, 1)}, {{kCash, U("现金"), M(20)}}, 20), OfflineCreditText()},
      {"nothing paid", Bill(member, {Line(gid, 60, 1)}, {}, 0), OfflineCreditText()},
      // The posting's own checks come first, in its words.
      {"no lines", Bill(member, {}, {}, 0), U("没有要结帐的数据！")},
  };
  cases[2].in.ChangeToPrepaid = true;
  for (const Case& c : cases) {
    const TPosPostResult r = PostOfflineBill(journal, c.in, kTill);
    EXPECT_FALSE(r.Ok) << c.what;
    EXPECT_TRUE(r.Refused) << c.what;
    EXPECT_EQ(r.Error, c.message) << c.what;
  }
  EXPECT_EQ(journal.WaitingCount(), 0);
  // Change handed back in cash is fine.
  TPosPostIn cash = Bill(member, {Line(gid, 60, 1)}, {{kCash, U("现金"), M(60)}}, 100);
  const TPosPostResult r = PostOfflineBill(journal, cash, kTill);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.ReceiptChange, M(40));
  EXPECT_EQ(r.Points, 0);  // given by the server
}

TEST_F(OfflineSaleTest, TheUploadPostsEachBillOnceInOrderUnderItsSaleMomentAndOperator) {
  const int docs = Documents();
  const int points = static_cast<int>(Num("select Integral from ClientInfo where ClientID=:c", {member}));
  SellThree();
  // Sold an hour ago by another operator.
  const QDateTime sold = QDateTime::currentDateTime().addSecs(-3600);
  journal.Db().Exec("update OfflineBill set TransDate=:t, OperID='001' where Seq=1",
                    {sold.toString("yyyy-MM-dd HH:mm:ss")});

  const TUploadResult r = UploadJournal(journal);
  EXPECT_EQ(r.Posted, 3);
  EXPECT_EQ(r.Refused, 0);
  EXPECT_FALSE(r.Stopped);
  EXPECT_EQ(journal.WaitingCount(), 0);
  EXPECT_EQ(Documents(), docs + 3);
  const QVector<TOfflineEntry> e = journal.Entries();
  ASSERT_EQ(e.size(), 3);
  for (const TOfflineEntry& x : e) {
    EXPECT_EQ(x.State, TOfflineEntry::Posted);
    // The document under the server's number, the till's number kept beside it.
    EXPECT_TRUE(x.ServerCode.startsWith(x.Bill.IsReturn ? "XT" : "XS")) << x.ServerCode.toStdString();
    EXPECT_EQ(Str("select LocalCode from OfflineBillKey where TransCode=:c", {x.ServerCode}), x.LocalCode);
    EXPECT_EQ(Str("select Station from OfflineBillKey where TransCode=:c", {x.ServerCode}), kTill);
  }
  EXPECT_EQ(Str("select TransDate from TransInfo where Transcode=:c", {e[0].ServerCode}).left(19),
            sold.toString("yyyy-MM-dd HH:mm:ss"));
  EXPECT_EQ(Str("select OperID from TransInfo where Transcode=:c", {e[0].ServerCode}), "001");
  EXPECT_EQ(Str("select TransType from TransInfo where Transcode=:c", {e[2].ServerCode}), U("销售退货"));
  EXPECT_EQ(Num("select count(*) from trans_money_list where transcode=:c", {e[1].ServerCode}), 2);
  // Stock: gid 1 + 2 sold; gid2 2 sold, 1 back.
  EXPECT_EQ(Stock(gid), 7);
  EXPECT_EQ(Stock(gid2), 9);
  // Points given by the server's posting, the return's taken back.
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID=:c", {member}) - points,
            Num("select sum(CIntegral) from TransInfo where Transcode in (:a,:b)", {e[0].ServerCode, e[2].ServerCode}));

  // A till killed after the server's commit and before its journal heard of
  // it sends the bills again: found by their keys, not posted twice.
  journal.Db().Exec("update OfflineBill set State=0, ServerCode=null");
  const TUploadResult again = UploadJournal(journal);
  EXPECT_EQ(again.Posted, 0);
  EXPECT_EQ(again.PostedBefore, 3);
  EXPECT_EQ(Documents(), docs + 3);
  EXPECT_EQ(Stock(gid), 7);
  for (const TOfflineEntry& x : journal.Entries()) {
    EXPECT_EQ(x.State, TOfflineEntry::Posted);
    EXPECT_FALSE(x.ServerCode.isEmpty());
  }
}

TEST_F(OfflineSaleTest, ABillTheServerRefusesWaitsWithItsReasonAndTheOthersPost) {
  SellThree();
  // The second bill's goods were deleted on the server meanwhile (another
  // variant of the first bill stays).
  const QString gone = "GONE-1";
  journal.Db().Exec("update OfflineBill set Payload=replace(Payload,:g,:x) where Seq=2", {gid, gone});
  const int docs = Documents();
  const TUploadResult r = UploadJournal(journal);
  EXPECT_EQ(r.Posted, 2);
  EXPECT_EQ(r.Refused, 1);
  EXPECT_EQ(Documents(), docs + 2);
  QVector<TOfflineEntry> e = journal.Entries(TOfflineEntry::Refused);
  ASSERT_EQ(e.size(), 1);
  EXPECT_EQ(e[0].Seq, 2);
  EXPECT_TRUE(e[0].Reason.contains(gone)) << e[0].Reason.toStdString();
  EXPECT_TRUE(e[0].Reason.contains(U("无此商品信息"))) << e[0].Reason.toStdString();
  // A refused bill is not sent again by itself.
  EXPECT_EQ(UploadJournal(journal).Refused, 0);

  // Corrected by the manager, it waits again and posts.
  TPosPostIn fixed = e[0].Bill;
  for (TPosLine& l : fixed.Lines) l.GoodsID = gid;
  journal.Correct(e[0].Seq, fixed);
  EXPECT_EQ(journal.WaitingCount(), 1);
  const TUploadResult after = UploadJournal(journal);
  EXPECT_EQ(after.Posted, 1);
  EXPECT_EQ(Documents(), docs + 3);
  EXPECT_EQ(journal.Entries(TOfflineEntry::Refused).size(), 0);
}

TEST_F(OfflineSaleTest, StockMayGoBelowZeroAndSuchGoodsAreListed) {
  DM().Exec("update GoodsDetailInfo set CurStorageCount=1 where GoodsID=:g", {gid});
  ASSERT_TRUE(PostOfflineBill(journal, Bill("0000", {Line(gid, 10, 3)}, {{kCash, U("现金"), M(30)}}, 30), kTill).Ok);
  const TUploadResult r = UploadJournal(journal);
  EXPECT_EQ(r.Posted, 1);
  EXPECT_EQ(r.BelowZero, QStringList{gid});
  EXPECT_EQ(Stock(gid), -2);
}

TEST_F(OfflineSaleTest, ACommitWhoseAnswerIsLostIsFoundAndNotPostedAgain) {
  if (!DM().IsServer()) GTEST_SKIP() << "a commit cut off on its way back is the server's";
  SellThree();
  const int docs = Documents();
  int cuts = 0;
  TPgConn::SetCommitHook([&](TPgConn& conn, TPgConn::TCommitPoint at) {
    if (at == TPgConn::TCommitPoint::AfterReply && cuts++ == 0) conn.Cut();
  });
  const TUploadResult r = UploadJournal(journal);
  TPgConn::SetCommitHook({});
  EXPECT_EQ(r.Posted + r.PostedBefore, 3);
  EXPECT_EQ(Documents(), docs + 3);
  EXPECT_EQ(Num("select count(*) from OfflineBillKey"), 3);
  EXPECT_EQ(journal.WaitingCount(), 0);
}

// "离线单据": the journal's bills with their state; a refused bill is
// corrected (made a walk-in client's) and sent again, all by keys.
TEST_F(OfflineSaleTest, TheWindowShowsTheRefusedBillAndSendsItAgainCorrected) {
  SellThree();
  // The member of bills 1 and 3 was deleted on the server meanwhile.
  DM().Exec("delete from ClientInfo where ClientID=:c", {member});
  TOfflineBillsFrm f;
  f.show();
  ASSERT_EQ(f.DBGridEh1->RowCount(), 3);
  EXPECT_EQ(f.lblInfo->text(), U("待上传：3 张    被拒绝：0 张"));
  ClearMessages();
  QTest::keyClick(&f, Qt::Key_F2);
  EXPECT_EQ(LastText(), U("已上传 1 张离线单据，2 张被拒绝，请查看原因"));
  const TMemTable* t = f.DBGridEh1->DataSet();
  EXPECT_EQ(t->Value(0, "StateText").toString(), U("被拒绝"));
  EXPECT_EQ(t->Value(0, "Reason").toString(), U("您输入的会员卡号不存在！"));
  EXPECT_EQ(t->Value(1, "StateText").toString(), U("已上传"));
  EXPECT_TRUE(t->Value(1, "ServerCode").toString().startsWith("XS"));
  // The selected bill's lines are shown below.
  f.DBGridEh1->SetCurrentRow(0);
  EXPECT_EQ(f.DBGridEh2->RowCount(), 2);
  fixture::SaveShot(f, "offline_bills");
  // A posted bill is not sent again.
  f.DBGridEh1->SetCurrentRow(1);
  ClearMessages();
  QTest::keyClick(&f, Qt::Key_F3);
  EXPECT_EQ(LastText(), U("只能处理被拒绝的单据！"));
  // The first refused bill to the walk-in client, the second sent as it is.
  f.DBGridEh1->SetCurrentRow(0);
  QTest::keyClick(&f, Qt::Key_F4);
  EXPECT_EQ(f.DBGridEh1->DataSet()->Value(0, "StateText").toString(), U("待上传"));
  EXPECT_EQ(f.DBGridEh1->DataSet()->Value(0, "ClientID").toString(), GetDefaultClientID());
  f.DBGridEh1->SetCurrentRow(2);
  QTest::keyClick(&f, Qt::Key_F3);
  ClearMessages();
  QTest::keyClick(&f, Qt::Key_F2);
  EXPECT_EQ(LastText(), U("已上传 1 张离线单据，1 张被拒绝，请查看原因"));
  EXPECT_EQ(f.lblInfo->text(), U("待上传：0 张    被拒绝：1 张"));
  EXPECT_EQ(Num("select count(*) from OfflineBillKey"), 2);
}

// The copy is refreshed on a thread and connections of its own: the counter
// goes on meanwhile.
TEST_F(OfflineSaleTest, TheCopyIsRefreshedBesideTheCounter) {
  if (!DM().IsServer()) GTEST_SKIP() << "the copy is a server's till's";
  TPosOffline& o = TPosOffline::Instance();
  o.StartRefresh();
  EXPECT_TRUE(QTest::qWaitFor([&] { return o.Refreshing(); }, 10000));
  // The counter's connection answers while the copy is made.
  EXPECT_EQ(Str("select GoodsID from GoodsDetailInfo where GoodsID=:g", {gid}), gid);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !o.Refreshing(); }, 60000));
  TDM copy;
  QString err;
  ASSERT_TRUE(localcopy::OpenCopy(copy, localcopy::ShopIdOf(DM()), &err)) << err.toStdString();
  EXPECT_EQ(copy.Scalar("select count(*) from GoodsDetailInfo").toLongLong(), Num("select count(*) from GoodsDetailInfo"));
  EXPECT_EQ(copy.Scalar("select Balance from ClientInfo where ClientID=:c", {member}).toDouble(), 500.0);
}

}  // namespace
