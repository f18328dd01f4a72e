// Settlement of open documents without widgets: the open list, one document,
// one amount over a party's documents, the logs.
#include "app_env.h"
#include "checkout_post.h"
#include "db_upgrade.h"
#include "settle_post.h"
#include "sys_set.h"
#include "tavi_fixture.h"

// Tests settlement of open documents through the settle functions alone: listing open sale and
// purchase documents, settling one document with payment, discount and change, spreading one
// amount over a party's documents newest first, and the logs and collection lists these write.
// SettleTest seeds two clients and one supplier. Doc writes documents straight into transinfo with
// chosen total, paid and discount amounts, so each test starts from an exact open amount. Open,
// OpenCodes and Written read back what a posting left. Refusal and failure cases check that
// nothing was written and no transaction stays open, and the last tests check query plans and
// index creation by UpdateDataBase.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }

// Each test starts from the fixture's data plus the three parties added in SetUp.
class SettleTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    DM().Exec(U("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Balance,State,IsDef) "
                "values('C001','张三','ZS','MV01',0,'正常',0)"));
    // The second client's name holds a space and a "%", so the search cases can check that "%" is
    // matched as plain text.
    DM().Exec(U("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Balance,State,IsDef) "
                "values('C002','李四 50%','LS','MV01',0,'正常',0)"));
    DM().Exec(U("insert into Supplierinfo(Supplierid,Supplier,jianma,balance) values('S001','华丰服饰','HFFS',0)"));
  }

  // A document as the postings leave it: a sale or return of a client, or a
  // purchase ("采购进货") with its unpaid rest.
  void Doc(const QString& code, const QString& date, const char* type, const QString& csid, double amount,
           double paid, double offers = 0) {
    // Documents whose type contains the purchase word get InOutFlag 1, and all others -1.
    // PaidMoney and PayMoney both take paid, so the open amount is amount - offers - paid.
    const QString t = U(type);
    DM().RunSql(
        "insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
        "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:a,:b,:c,:d,0,:e,:f,:g,:g2,0,'','','000',:h)",
        {code, date, t, csid, amount, offers, paid, paid, t.contains(U("采购")) ? 1 : -1}, true);
  }

  // The expectation fails when the document cannot be loaded; the default Open of d is returned
  // then.
  Money Open(const QString& code) {
    settle::TDocInfo d;
    EXPECT_TRUE(settle::LoadDoc(code, &d)) << code.toStdString();
    return d.Open;
  }
  // Keeps the order OpenDocs returns, because several tests compare that order.
  QStringList OpenCodes(int mode, const QString& text = QString(), bool exact = false) {
    QStringList out;
    for (PResultSet rs = settle::OpenDocs(mode, text, exact); rs && !rs->Eof(); rs->Next()) out << rs->Str("transcode");
    return out;
  }
  // Rows a settlement writes, to see that a refused one wrote none.
  qlonglong Written() {
    // Sums the rows in every table a settlement writes to: due lines, payment lines, settlement
    // documents of both kinds, and stored-value fill logs. Zero means nothing was posted.
    return Num("select count(*) from dueinfo") + Num("select count(*) from trans_money_list") +
           Num(U("select count(*) from transinfo where TransType in ('回款单','付款单')")) +
           Num("select count(*) from ClientFillLog");
  }
  // A fixed moment keeps the generated codes (HK260310…) and the due dates predictable.
  static QDateTime When() { return QDateTime(QDate(2026, 3, 10), QTime(15, 30, 0)); }
};

}  // namespace

// ---------------------------------------------------------------- the open list

TEST_F(SettleTest, CounterCreditSaleIsListedWithItsOpenAmount) {
  // Seeds one style and variant so the counter sale has goods to sell.
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName) values('ST1','T')");
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,CurStorageCount) values('ST1','ST1A',10)");
  // A credit sale of 500 with 200 tendered in cash leaves 300 open.
  TPosPostIn in;
  in.ClientID = "C001";
  in.TransMoney = M(500);
  in.Tendered = M(200);
  in.Pays = {{"PM001", U("现金"), M(200)}};
  TPosLine l;
  l.GoodsID = "ST1A";
  l.ICount = 1;
  l.SalePrice = l.RPrice = l.TotalMoney = M(500);
  in.Lines = {l};
  const TPosPostResult r = PostPosBill(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();

  PResultSet rs = settle::OpenDocs(settle::kClients, QString(), false);
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Str("transcode"), r.TransCode);
  EXPECT_EQ(rs->Str("ClientName"), U("张三"));
  EXPECT_EQ(rs->Cur("transmoney"), M(500));
  // qmoney is the open amount: 500 - 0 - 200 = 300.
  EXPECT_EQ(rs->Cur("qmoney"), M(300));
  // A client's sale never appears in the supplier list.
  EXPECT_TRUE(OpenCodes(settle::kSuppliers).isEmpty());
}

// Only documents with a non-zero open amount are listed, newest first. Documents with the same
// date run from the higher code down, as the two 2026-03-05 sales show. A return of -80 is open
// too.
TEST_F(SettleTest, ListShowsOpenDocumentsOfItsSideNewestFirst) {
  Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 100, 0);
  Doc("XS2603050000001", "2026-03-05 09:00:00", "销售出库", "C001", 200, 50);
  Doc("XS2603050000002", "2026-03-05 09:00:00", "销售出库", "C002", 80, 0);
  Doc("XT2603060000001", "2026-03-06 10:00:00", "销售退货", "C001", -80, 0);
  Doc("XS2603070000001", "2026-03-07 10:00:00", "销售出库", "C001", 300, 300);        // settled
  // The open amount is 0.3 - (0.1 + 0.2), a tiny non-zero double, which counts as settled once
  // rounded.
  Doc("XS2603070000002", "2026-03-07 11:00:00", "销售出库", "C001", 0.3, 0.1 + 0.2);  // settled after rounding
  // 100 - 40 offers - 60 paid = 0, so a discount alone can close a document.
  Doc("XS2603070000003", "2026-03-07 12:00:00", "销售出库", "C001", 100, 60, 40);     // settled by a discount
  Doc("CG2603040000001", "2026-03-04 09:00:00", "采购进货", "S001", 1000, 400);
  Doc("CT2603080000001", "2026-03-08 09:00:00", "采购退货", "S001", -100, 0);

  EXPECT_EQ(OpenCodes(settle::kClients),
            QStringList({"XT2603060000001", "XS2603050000002", "XS2603050000001", "XS2603010000001"}));
  EXPECT_EQ(OpenCodes(settle::kSuppliers), QStringList({"CT2603080000001", "CG2603040000001"}));

  // Searches are texts, never patterns: "%" and "_" match themselves only.
  struct Case {
    const char* text;
    bool exact;
    QStringList codes;
  };
  // Exact searches match a whole id, short name or name, in any letter case ("c001", "zs"), while
  // "C00" matches only as a substring. Code fragments match too. "%" matches only the client whose
  // name contains it, and "_" matches nothing.
  const Case cases[] = {
      {"c001", true, {"XT2603060000001", "XS2603050000001", "XS2603010000001"}},
      {"C00", true, {}},
      {"C00", false, {"XT2603060000001", "XS2603050000002", "XS2603050000001", "XS2603010000001"}},
      {"zs", true, {"XT2603060000001", "XS2603050000001", "XS2603010000001"}},
      {"xs26030100", false, {"XS2603010000001"}},
      {"%", false, {"XS2603050000002"}},
      {"0%", false, {"XS2603050000002"}},
      {"_", false, {}},
      {"%", true, {}},
      {"李四 50%", true, {"XS2603050000002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OpenCodes(settle::kClients, U(c.text), c.exact), c.codes);
  }
  // Supplier searches also match part of a name.
  EXPECT_EQ(OpenCodes(settle::kSuppliers, U("华丰"), false), QStringList({"CT2603080000001", "CG2603040000001"}));
}

// ---------------------------------------------------------------- one document

TEST_F(SettleTest, SettlingTheOpenAmountClosesTheDocument) {
  // Open amount 500 - 200 = 300, paid in full.
  Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 500, 200);
  settle::TSettleIn in;
  in.TransCode = "XS2603010000001";
  in.Pay = M(300);
  in.Remark = U("  三月货款 ");
  in.When = When();
  const settle::TSettleResult r = settle::SettleOne(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  // Code is HK followed by yymmdd of When and a running number starting at 0000001.
  EXPECT_EQ(r.Code, "HK2603100000001");
  EXPECT_TRUE(OpenCodes(settle::kClients).isEmpty());
  EXPECT_EQ(Open("XS2603010000001"), Money());

  PResultSet due = DM().RunSql("select * from dueinfo");
  ASSERT_TRUE(due);
  ASSERT_EQ(due->RecordCount(), 1);
  EXPECT_EQ(due->Str("duetype"), U("应收款"));
  EXPECT_EQ(due->Str("transcode"), "XS2603010000001");
  EXPECT_EQ(due->Str("csid"), "C001");
  // The due date is taken from in.When, not from the document.
  EXPECT_EQ(due->Str("duedate"), "2026-03-10 15:30:00");
  EXPECT_EQ(due->Cur("arrear"), M(300));
  EXPECT_EQ(due->Cur("repay"), Money());
  EXPECT_EQ(due->Str("operid"), "000");

  PResultSet line = DM().RunSql("select * from trans_money_list");
  ASSERT_TRUE(line);
  ASSERT_EQ(line->RecordCount(), 1);
  EXPECT_EQ(line->Str("transcode"), "XS2603010000001");
  // The input gives no pay mode, and the payment line is written with PM001.
  EXPECT_EQ(line->Str("paymode"), "PM001");
  EXPECT_EQ(line->Cur("paymoney"), M(300));

  PResultSet hk = DM().RunSql(U("select * from transinfo where TransType='回款单'"));
  ASSERT_TRUE(hk);
  ASSERT_EQ(hk->RecordCount(), 1);
  EXPECT_EQ(hk->Str("Transcode"), r.Code);
  EXPECT_EQ(hk->Str("TransDate"), "2026-03-10 15:30:00");
  EXPECT_EQ(hk->Str("CSID"), "C001");
  EXPECT_EQ(hk->Int("InOutFlag"), -1);
  // The settlement document's TransMoney is the open amount before payment, here 300.
  EXPECT_EQ(hk->Cur("TransMoney"), M(300));
  EXPECT_EQ(hk->Cur("PaidMoney"), M(300));
  EXPECT_EQ(hk->Cur("PayMoney"), M(300));
  EXPECT_EQ(hk->Cur("ChangeMoney"), Money());
  EXPECT_EQ(hk->Str("Remark"), U("三月货款"));
}

TEST_F(SettleTest, PaymentsAndDiscountsOnOneDocument) {
  struct Case {
    const char* name;
    double pay, discount;
    bool toPrepaid;
    bool prepaidSetting;
    // expected
    double applied, change, openAfter, offersAfter, balance, hkChange;
  };
  // Every case starts from an open amount of 300. "discount with the full open amount": 300 paid
  // with 50 off can close only 300 - 50 = 250, so 50 is change and OffersMoney becomes 50.
  // "over-payment to stored value": 350 applies 300, and the 50 goes to the client's balance
  // instead of the document's change.
  const Case cases[] = {
      {"partial", 100, 0, false, false, 100, 0, 200, 0, 0, 0},
      {"over-payment, change handed back", 350, 0, false, false, 300, 50, 0, 0, 0, 50},
      {"over-payment to stored value", 350, 0, true, true, 300, 50, 0, 0, 50, 0},
      {"discount alone", 0, 20, false, false, 0, 0, 280, 20, 0, 0},
      // The discount never lets the payment close more than what is open.
      {"discount with the full open amount", 300, 50, false, false, 250, 50, 0, 50, 0, 50},
      {"discount of everything", 0, 300, false, false, 0, 0, 0, 300, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // arg pads ++n to four digits, giving XS2603010000001 to XS2603010000006, one document per
    // case.
    const QString code = QString("XS260301000%1").arg(++n, 4, 10, QChar('0'));
    Doc(code, "2026-03-01 09:00:00", "销售出库", "C001", 500, 200);
    // Resets the balance so each case's stored-value check stands alone.
    DM().Exec("update ClientInfo set Balance=0 where ClientID='C001'");
    settle::TSettleIn in;
    in.TransCode = code;
    in.Pay = M(c.pay);
    in.Discount = M(c.discount);
    in.ChangeToPrepaid = c.toPrepaid;
    in.When = When();
    const settle::TSettleResult r = settle::SettleOne(in);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Applied, M(c.applied));
    EXPECT_EQ(r.Change, M(c.change));
    EXPECT_EQ(Open(code), M(c.openAfter));
    EXPECT_EQ(Money::FromVariant(DM().Scalar("select OffersMoney from transinfo where Transcode=:c", {code})),
              M(c.offersAfter));
    EXPECT_EQ(Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID='C001'")), M(c.balance));
    EXPECT_EQ(Money::FromVariant(DM().Scalar("select arrear from dueinfo where transcode=:c", {code})), M(c.applied));
    EXPECT_EQ(Money::FromVariant(DM().Scalar("select paymoney from trans_money_list where transcode=:c", {code})),
              M(c.applied));
    PResultSet hk = DM().RunSql("select * from transinfo where Transcode=:c", {r.Code});
    ASSERT_TRUE(hk);
    // TransMoney stays at the open amount before payment, 300, whatever the case.
    EXPECT_EQ(hk->Cur("TransMoney"), M(300));
    EXPECT_EQ(hk->Cur("PaidMoney"), M(c.applied));
    // PayMoney records what was tendered, while PaidMoney records what was applied.
    EXPECT_EQ(hk->Cur("PayMoney"), M(c.pay));
    EXPECT_EQ(hk->Cur("ChangeMoney"), M(c.hkChange));
    if (c.toPrepaid) {
      // The fill log is found by its remark, which ends with the settlement code.
      PResultSet fl = DM().RunSql("select * from ClientFillLog where Remark like :r", {"%" + r.Code});
      ASSERT_TRUE(fl);
      EXPECT_EQ(fl->Str("ClientID"), "C001");
      EXPECT_EQ(fl->Cur("fillmoney"), M(50));
      EXPECT_EQ(fl->Int("flag"), 0);
      EXPECT_EQ(fl->Str("Remark"), U("应收应付冲减找零转预存，收付款单号：") + r.Code);
    }
  }
}

// Two payments of 100 on an open 300 leave 100 open, and the document stays listed.
TEST_F(SettleTest, TwoPartialPaymentsLeaveTheRestOpenAndTheCollectionListSumsWhatWasApplied) {
  Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 500, 200);
  for (int i = 0; i < 2; ++i) {
    settle::TSettleIn in;
    in.TransCode = "XS2603010000001";
    in.Pay = M(100);
    in.When = When();
    ASSERT_TRUE(settle::SettleOne(in).Ok);
  }
  EXPECT_EQ(Open("XS2603010000001"), M(100));
  EXPECT_EQ(OpenCodes(settle::kClients), QStringList({"XS2603010000001"}));

  PResultSet docs = settle::CollectionDocs(settle::kClients, QDate(2026, 3, 10), QDate(2026, 3, 10), QString());
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->RecordCount(), 2);
  Money applied, openBefore;
  for (int r = 0; r < docs->RecordCount(); ++r) {
    applied += Money::FromVariant(docs->Value(r, "PaidMoney"));
    openBefore += Money::FromVariant(docs->Value(r, "TransMoney"));
  }
  EXPECT_EQ(applied, M(200));
  // Each collection row's TransMoney is the amount open before that payment: 300, then 200.
  EXPECT_EQ(openBefore, M(500));  // 300 + 200: not what was collected
  EXPECT_EQ(Str("select sum(arrear) from dueinfo"), "200");
}

// Each case is refused before anything is written. The case table also gives the input field the
// caller should focus (F::None when the fault is in the document itself).
TEST_F(SettleTest, RefusedSettlementsWriteNothing) {
  Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 500, 200);
  Doc("XT2603020000001", "2026-03-02 09:00:00", "销售退货", "C001", -80, 0);
  Doc("XS2603030000001", "2026-03-03 09:00:00", "销售出库", "C001", 0.3, 0.1 + 0.2);
  // CSID "0000" is a client that cannot take change as stored value, as the last case shows.
  Doc("XS2603040000001", "2026-03-04 09:00:00", "销售出库", "0000", 100, 0);
  Doc("CG2603040000001", "2026-03-04 09:00:00", "采购进货", "S001", 100, 0);
  struct Case {
    const char* name;
    int mode;
    const char* code;
    double pay, discount;
    bool toPrepaid;
    const char* error;
    settle::TSettleResult::Field focus;
  };
  using F = settle::TSettleResult;
  // mode 0 is the client side and 1 the supplier side. The rounding case refuses an open amount of
  // 0.3 - (0.1 + 0.2).
  const Case cases[] = {
      {"nothing to settle", 0, "XS2603010000001", 0, 0, false, "请填写冲减金额！", F::PayBox},
      {"payment against the sign", 0, "XS2603010000001", -10, 0, false, "本次收款的正负必须与未收金额相同！", F::PayBox},
      {"refund on a sale", 0, "XT2603020000001", 10, 0, false, "本次收款的正负必须与未收金额相同！", F::PayBox},
      {"discount above the open amount", 0, "XS2603010000001", 0, 300.01, false, "优惠金额必须在0与未收金额之间！",
       F::DiscountBox},
      {"negative discount", 0, "XS2603010000001", 100, -5, false, "优惠金额必须在0与未收金额之间！", F::DiscountBox},
      {"settled after rounding", 0, "XS2603030000001", 10, 0, false, "单据【XS2603030000001】已结清！", F::None},
      {"no such document", 0, "XS9999", 10, 0, false, "单据【XS9999】不存在！", F::None},
      {"purchase in the client mode", 0, "CG2603040000001", 10, 0, false, "单据【CG2603040000001】不是销售单据！", F::None},
      {"sale in the supplier mode", 1, "XS2603010000001", 10, 0, false, "单据【XS2603010000001】不是采购单据！", F::None},
      {"discount on a payable", 1, "CG2603040000001", 10, 5, false, "应付款冲减不能填写优惠金额！", F::DiscountBox},
      {"walk-in client's change to stored value", 0, "XS2603040000001", 150, 0, true, "系统默认用户不能找零转存预付！",
       F::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settle::TSettleIn in;
    in.Mode = c.mode;
    in.TransCode = c.code;
    in.Pay = M(c.pay);
    in.Discount = M(c.discount);
    in.ChangeToPrepaid = c.toPrepaid;
    const settle::TSettleResult r = settle::SettleOne(in);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, U(c.error));
    EXPECT_EQ(r.Focus, c.focus);
    EXPECT_EQ(Written(), 0);
  }
  // After all the refusals the document still has its 300 open, and no transaction was left
  // behind.
  EXPECT_EQ(Open("XS2603010000001"), M(300));
  EXPECT_FALSE(DM().InTransaction());
}

// On a return both amounts are negative: -100 against -80 open applies -80, and -20 is change.
TEST_F(SettleTest, ReturnDocumentIsRefundedWithItsSign) {
  Doc("XT2603020000001", "2026-03-02 09:00:00", "销售退货", "C001", -80, 0);
  settle::TSettleIn in;
  in.TransCode = "XT2603020000001";
  in.Pay = M(-100);
  in.When = When();
  const settle::TSettleResult r = settle::SettleOne(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.Applied, M(-80));
  EXPECT_EQ(r.Change, M(-20));
  EXPECT_EQ(Open("XT2603020000001"), Money());
}

TEST_F(SettleTest, DatabaseFailureRollsTheWholeSettlementBack) {
  // The stored-value setting is on so the change path reaches the fill log, whose insert is then
  // made to fail.
  SysSet().FbChangeToPrepaid = true;
  Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 500, 200);
  fixture::FailInserts("ClientFillLog", "disk full");
  settle::TSettleIn in;
  in.TransCode = "XS2603010000001";
  in.Pay = M(350);
  in.ChangeToPrepaid = true;
  const settle::TSettleResult r = settle::SettleOne(in);
  EXPECT_FALSE(r.Ok);
  // The database error text comes back as is, and every row written before it is rolled back: no
  // rows, the open amount is still 300, the balance is 0, and the error is logged.
  EXPECT_EQ(r.Error, "disk full");
  EXPECT_EQ(Written(), 0);
  EXPECT_EQ(Open("XS2603010000001"), M(300));
  EXPECT_EQ(Str("select Balance from ClientInfo where ClientID='C001'"), "0");
  EXPECT_EQ(Str(U("select eventcontent from syslog where eventtype='系统错误'")), U("【disk full】！"));
}

// ---------------------------------------------------------------- payables

TEST_F(SettleTest, PayablesWritePaymentDocumentsAndPrepayments) {
  // Open 1000 - 700 = 300. A payment of 350 closes the document and the 50 over moves to the
  // supplier's balance.
  Doc("CG2603010000001", "2026-03-01 09:00:00", "采购进货", "S001", 1000, 700);
  settle::TSettleIn in;
  in.Mode = settle::kSuppliers;
  in.TransCode = "CG2603010000001";
  in.Pay = M(350);
  in.ChangeToPrepaid = true;
  in.When = When();
  const settle::TSettleResult r = settle::SettleOne(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  // Supplier settlements produce FK codes, InOutFlag 1, and a fill log with flag 1 instead of 0.
  EXPECT_EQ(r.Code, "FK2603100000001");
  EXPECT_EQ(Open("CG2603010000001"), Money());
  EXPECT_EQ(Str("select duetype from dueinfo"), U("应付款"));
  PResultSet fk = DM().RunSql("select * from transinfo where Transcode=:c", {r.Code});
  ASSERT_TRUE(fk);
  EXPECT_EQ(fk->Str("TransType"), U("付款单"));
  EXPECT_EQ(fk->Int("InOutFlag"), 1);
  EXPECT_EQ(fk->Cur("PaidMoney"), M(300));
  EXPECT_EQ(fk->Cur("ChangeMoney"), Money());
  EXPECT_EQ(Str("select balance from Supplierinfo where Supplierid='S001'"), "50");
  PResultSet fl = DM().RunSql("select * from ClientFillLog");
  ASSERT_TRUE(fl);
  EXPECT_EQ(fl->Str("ClientID"), "S001");
  EXPECT_EQ(fl->Int("flag"), 1);
  EXPECT_EQ(fl->Cur("fillmoney"), M(50));

  // The log is filtered by part of the supplier's name. On the client side nothing was settled
  // that day, so the result set is empty and tests false.
  PResultSet log = settle::SettlementLog(settle::kSuppliers, QDate(2026, 3, 10), QDate(2026, 3, 10), 0, U("华丰"));
  ASSERT_TRUE(log);
  EXPECT_EQ(log->Str("csname"), U("华丰服饰"));
  EXPECT_EQ(log->Cur("arrear"), M(300));
  EXPECT_FALSE(settle::SettlementLog(settle::kClients, QDate(2026, 3, 10), QDate(2026, 3, 10), 0, QString()));
  PResultSet fks = settle::CollectionDocs(settle::kSuppliers, QDate(2026, 3, 1), QDate(2026, 3, 31), QString());
  ASSERT_TRUE(fks);
  // yfmoney reads 50, the same as the change moved to the supplier's balance.
  EXPECT_EQ(fks->Cur("yfmoney"), M(50));
}

// ---------------------------------------------------------------- consolidated

TEST_F(SettleTest, ConsolidatedAmountGoesToTheNewestDocumentsFirst) {
  // C001 owes 100 (1 March) and 200 (5 March). C002's 999 must stay untouched.
  Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 100, 0);
  Doc("XS2603050000001", "2026-03-05 09:00:00", "销售出库", "C001", 200, 0);
  Doc("XS2603050000009", "2026-03-05 09:00:00", "销售出库", "C002", 999, 0);
  settle::TTarget t;
  // The lower-case id finds C001 with a total of 300.
  ASSERT_TRUE(settle::FindTarget(settle::kClients, "c001", &t));
  EXPECT_EQ(t.CSID, "C001");
  EXPECT_EQ(t.Name, U("张三"));
  EXPECT_EQ(t.Total, M(300));

  settle::TSettleAllIn in;
  in.CSID = t.CSID;
  in.Amount = M(250);
  // With CheckTotal set, the settlement is refused if the party's total no longer equals the total
  // found.
  in.ExpectedTotal = t.Total;
  in.CheckTotal = true;
  in.When = When();
  // 250 covers the newer 200 in full, and the remaining 50 goes to the older document.
  const settle::TSettleAllResult r = settle::SettleAll(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  ASSERT_EQ(r.Allocations.size(), 2);
  EXPECT_EQ(r.Allocations[0].TransCode, "XS2603050000001");
  EXPECT_EQ(r.Allocations[0].Applied, M(200));
  EXPECT_EQ(r.Allocations[1].TransCode, "XS2603010000001");
  EXPECT_EQ(r.Allocations[1].Applied, M(50));
  EXPECT_EQ(Open("XS2603050000001"), Money());
  EXPECT_EQ(Open("XS2603010000001"), M(50));
  EXPECT_EQ(Open("XS2603050000009"), M(999));
  PResultSet hk = DM().RunSql("select * from transinfo where Transcode=:c", {r.Code});
  ASSERT_TRUE(hk);
  EXPECT_EQ(hk->Str("TransType"), U("回款单"));
  // TransMoney is the party's open total, 300, and PaidMoney the applied 250.
  EXPECT_EQ(hk->Cur("TransMoney"), M(300));
  EXPECT_EQ(hk->Cur("PaidMoney"), M(250));
  EXPECT_EQ(hk->Cur("PayMoney"), M(250));
  EXPECT_EQ(Num("select count(*) from dueinfo"), 2);
  EXPECT_EQ(Num("select count(*) from trans_money_list where paymode='PM001'"), 2);
}

TEST_F(SettleTest, ConsolidatedAllocationCases) {
  struct DocDef {
    const char* code;
    const char* date;
    const char* type;
    double open;
  };
  struct Case {
    const char* name;
    std::vector<DocDef> docs;
    double amount;
    std::vector<std::pair<const char*, double>> alloc;  // in order
    double applied, change;
  };
  // Allocation order follows the sign. With a positive amount, open returns (negative) come first,
  // so their money counts toward the sales: -80 + 100 = 20. A negative amount pays the sales
  // first. Money beyond the net total, 50 - 20 = 30, is change. A document open only by rounding
  // gets no allocation.
  const Case cases[] = {
      {"same day: higher number first",
       {{"XS2603050000001", "2026-03-05 09:00:00", "销售出库", 100}, {"XS2603050000002", "2026-03-05 09:00:00", "销售出库", 100}},
       150,
       {{"XS2603050000002", 100}, {"XS2603050000001", 50}},
       150, 0},
      {"a return frees its money for the others",
       {{"XS2603050000001", "2026-03-05 09:00:00", "销售出库", 100}, {"XT2603010000001", "2026-03-01 09:00:00", "销售退货", -80}},
       20,
       {{"XT2603010000001", -80}, {"XS2603050000001", 100}},
       20, 0},
      // More money than owed: everything closes and only the rest is change.
      {"more than the total with a return",
       {{"XS2603050000001", "2026-03-05 09:00:00", "销售出库", 100}, {"XT2603010000001", "2026-03-01 09:00:00", "销售退货", -80}},
       50,
       {{"XT2603010000001", -80}, {"XS2603050000001", 100}},
       20, 30},
      {"refund of a net credit",
       {{"XS2603050000001", "2026-03-05 09:00:00", "销售出库", 30}, {"XT2603010000001", "2026-03-01 09:00:00", "销售退货", -80}},
       -50,
       {{"XS2603050000001", 30}, {"XT2603010000001", -80}},
       -50, 0},
      {"open after rounding only",
       {{"XS2603050000001", "2026-03-05 09:00:00", "销售出库", 0.1 + 0.2 - 0.3}, {"XS2603040000001", "2026-03-04 09:00:00", "销售出库", 10}},
       10,
       {{"XS2603040000001", 10}},
       10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's documents and dues, so they do not join this case's total.
    DM().Exec("delete from transinfo");
    DM().Exec("delete from dueinfo");
    // Each document gets its open amount as its total, with nothing paid.
    for (const DocDef& d : c.docs) Doc(d.code, d.date, d.type, "C001", d.open, 0);
    settle::TSettleAllIn in;
    in.CSID = "C001";
    in.Amount = M(c.amount);
    const settle::TSettleAllResult r = settle::SettleAll(in);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    ASSERT_EQ(r.Allocations.size(), static_cast<int>(c.alloc.size()));
    for (size_t i = 0; i < c.alloc.size(); ++i) {
      EXPECT_EQ(r.Allocations[i].TransCode, QString(c.alloc[i].first));
      EXPECT_EQ(r.Allocations[i].Applied, M(c.alloc[i].second));
      EXPECT_EQ(Money::FromVariant(DM().Scalar("select arrear from dueinfo where transcode=:c", {c.alloc[i].first})),
                M(c.alloc[i].second));
    }
    EXPECT_EQ(r.Applied, M(c.applied));
    EXPECT_EQ(r.Change, M(c.change));
    EXPECT_EQ(Money::FromVariant(DM().Scalar("select PaidMoney from transinfo where Transcode=:c", {r.Code})),
              M(c.applied));
  }
}

TEST_F(SettleTest, ConsolidatedRefusalsAndFailuresWriteNothing) {
  Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 100, 0);
  Doc("XS2603050000001", "2026-03-05 09:00:00", "销售出库", "C001", 200, 0);
  struct Case {
    const char* name;
    const char* csid;
    double amount;
    bool check;
    double expected;
    const char* error;
  };
  // "total changed" expects 250, but the party's total is 100 + 200 = 300.
  const Case cases[] = {
      {"no target", "", 100, false, 0, "请先查找汇总对象！"},
      {"no amount", "C001", 0, false, 0, "请填写金额！"},
      {"no open documents", "C002", 100, false, 0, "没有记录！"},
      {"against the sign", "C001", -100, false, 0, "本次收款的正负必须与应收总额相同！"},
      {"total changed since the search", "C001", 100, true, 250, "欠款总额已变化，请重新查找！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settle::TSettleAllIn in;
    in.CSID = c.csid;
    in.Amount = M(c.amount);
    in.CheckTotal = c.check;
    in.ExpectedTotal = M(c.expected);
    const settle::TSettleAllResult r = settle::SettleAll(in);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, U(c.error));
    EXPECT_EQ(Written(), 0);
  }

  // A failure on the second document undoes the first.
  fixture::FailWrites("transinfo", "update", "locked", "new.Transcode='XS2603010000001'");
  settle::TSettleAllIn in;
  in.CSID = "C001";
  in.Amount = M(300);
  const settle::TSettleAllResult r = settle::SettleAll(in);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "locked");
  EXPECT_EQ(Written(), 0);
  EXPECT_EQ(Open("XS2603050000001"), M(200));
}

TEST_F(SettleTest, ConsolidatedPayablesMoveChangeToThePrepayment) {
  Doc("CG2603010000001", "2026-03-01 09:00:00", "采购进货", "S001", 100, 0);
  // Open amounts of 100 and 200 - 100 give a total of 200.
  Doc("CG2603020000001", "2026-03-02 09:00:00", "采购进货", "S001", 200, 100);
  settle::TTarget t;
  ASSERT_TRUE(settle::FindTarget(settle::kSuppliers, U("华丰服饰"), &t));
  EXPECT_EQ(t.Total, M(200));
  // FindTarget needs the whole id or name, so a partial name or "%" finds nothing.
  EXPECT_FALSE(settle::FindTarget(settle::kSuppliers, U("华丰"), &t));  // whole number or name
  EXPECT_FALSE(settle::FindTarget(settle::kSuppliers, U("%"), &t));
  settle::TSettleAllIn in;
  in.Mode = settle::kSuppliers;
  in.CSID = "S001";
  // 260 against 200 owed closes both documents and moves 60 to the supplier's balance, leaving
  // ChangeMoney at 0.
  in.Amount = M(260);
  in.ChangeToPrepaid = true;
  in.When = When();
  const settle::TSettleAllResult r = settle::SettleAll(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_TRUE(r.Code.startsWith("FK260310"));
  EXPECT_EQ(r.Fill, M(60));
  EXPECT_EQ(Str("select balance from Supplierinfo where Supplierid='S001'"), "60");
  EXPECT_EQ(Str("select Remark from ClientFillLog where flag=1 and ClientID='S001'"),
            U("汇总收付款找零转预存，汇总收付款单号：") + r.Code);
  PResultSet fk = DM().RunSql("select * from transinfo where Transcode=:c", {r.Code});
  ASSERT_TRUE(fk);
  EXPECT_EQ(fk->Int("InOutFlag"), 1);
  EXPECT_EQ(fk->Cur("TransMoney"), M(200));
  EXPECT_EQ(fk->Cur("PaidMoney"), M(200));
  EXPECT_EQ(fk->Cur("ChangeMoney"), Money());
  EXPECT_TRUE(OpenCodes(settle::kSuppliers).isEmpty());
}

// EXPLAIN QUERY PLAN shows how SQLite would run each list query. "COVERING INDEX" means only the
// index is read, and a missing "TEMP B-TREE" means no sort step, so the order comes from the index
// itself.
TEST_F(SettleTest, OpenListsReadOnlyTheIndexOfOpenDocuments) {
  // The lists never read the settled history, nor a table page: their plans
  // go through the partial indexes alone, in their order.
  auto plan = [](const QString& sql, const QVariantList& v) {
    QString text;
    for (PResultSet rs = DM().RunSql("explain query plan " + sql, v); rs && !rs->Eof(); rs->Next())
      text += rs->Str("detail") + "\n";
    return text;
  };
  for (int mode : {0, 1}) {
    for (bool search : {false, true}) {
      // Checks both sides, with and without a search text, against the same bound pattern values.
      const QString p = plan(settle::OpenDocsSql(mode, search), {U("%销售%"), "%a%", "%a%", "%a%", "%a%"});
      EXPECT_TRUE(p.contains("COVERING INDEX ix_transinfo_open\n")) << p.toStdString();
      EXPECT_FALSE(p.contains("TEMP B-TREE")) << p.toStdString();
    }
  }
  const QString p = plan(settle::PartyDocsSql(), {"C001", U("%销售%")});
  EXPECT_TRUE(p.contains("COVERING INDEX ix_transinfo_open_cs")) << p.toStdString();
}

// Drops both open-document indexes and runs the start-up upgrade, which must create them again and
// keep the list working.
TEST_F(SettleTest, OlderDatabasesGetTheOpenDocumentIndexesAtStart) {
  Doc("XS2603010000001", "2026-03-01 09:00:00", "销售出库", "C001", 500, 200);
  DM().Exec("drop index ix_transinfo_open");
  DM().Exec("drop index ix_transinfo_open_cs");
  UpdateDataBase();
  EXPECT_EQ(Num("select count(*) from sqlite_master where type='index' and name in "
                "('ix_transinfo_open','ix_transinfo_open_cs')"),
            2);
  EXPECT_EQ(OpenCodes(settle::kClients), QStringList({"XS2603010000001"}));
  // Running the upgrade again must not add a third index or fail on the existing ones.
  UpdateDataBase();  // a second start changes nothing
  EXPECT_EQ(Num("select count(*) from sqlite_master where type='index' and name like 'ix_transinfo_open%'"), 2);
}
