// The wholesale sale-out posting without widgets.
#include "define_fun.h"
#include "line_pricing.h"
#include "sale_out_post.h"
#include "sys_set.h"
#include "tavi_fixture.h"

// Tests posting of wholesale sale and return documents through PostSaleOut against the demo
// database, checking header, detail and payment rows, stock, points, level, debt and stored value.
// The fixture resets two variants to a stock of 10 and sets the points settings. Its helpers build
// priced lines and whole documents, then read back stock, balance, points and a flattened header.
// Refused and failed postings are expected to leave no rows for their code, and the counter's
// PostPosBill is compared against the same points routine. PrintTo lets gtest print QString values
// in failed assertions.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Turns UTF-8 literals into QString so the Chinese pay-mode names and expected messages compare
// equal to what the posting returns.
QString U(const char* s) { return QString::fromUtf8(s); }
// Builds Money from a double; results are compared as Money with EXPECT_EQ, not as doubles.
Money M(double v) { return Money::FromDouble(v); }
// kCard is the mode the tests treat as stored value: paying with it lowers the client's Balance,
// and refunding with it raises it.
const QString kCash = "PM001", kCard = "PM002";
}  // namespace

// Fixture for the sale-out posting; each test starts from the demo data with the two first
// variants stocked at 10.
class SaleOutPostTest : public TaviDemoTest {
 protected:
  // Variants are taken in GoodsID order so every test uses the same two. Stock 10 is the base each
  // stock assertion counts from. Selling without stock is off, points are on with no start amount
  // at one point per 10, and birthday doubling is off; tests change SysSet afterwards where they
  // need other rules.
  void SetUp() override {
    TaviDemoTest::SetUp();
    gid = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
    gid2 = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1 offset 1");
    DM().Exec("update GoodsDetailInfo set CurStorageCount=10 where GoodsID in (:a,:b)", {gid, gid2});
    SysSet().FbZearSale = false;
    SysSet().FbConsumptionPoints = true;
    SysSet().FBeginMoney = 0;
    SysSet().FOneNMoney = 10;
    SysSet().FbBirthdayDouble = false;
  }
  // A line of `count` pieces (signed) priced by the shared rule.
  TPosLine Line(const QString& g, double price, int count, double rebate = 1) {
    // Price, rebate and total come from the shared pricing rule, so expected figures match the
    // counter. For example, price 100, rebate 0.9 and count 2 give RPrice 90 and Total 180, as the
    // first test reads back from TransDetail.
    const pricing::TLinePrice p = pricing::PriceWith(M(price), rebate, count, 2);
    TPosLine l;
    l.GoodsID = g;
    l.GoodsName = Str("select GoodsName from GoodsInfo T1, GoodsDetailInfo T2 where T1.StyleID=T2.StyleID and GoodsID=:g", {g});
    l.ColorName = Str("select ColorName from GoodsDetailInfo where GoodsID=:g", {g});
    l.SizeName = Str("select SizeName from GoodsDetailInfo where GoodsID=:g", {g});
    l.SalePrice = p.Price;
    l.Rebate = p.Rebate;
    l.RPrice = p.RPrice;
    l.ICount = p.Count;
    l.TotalMoney = p.Total;
    // A six-decimal cost shows that GoodsCost is stored as given: 12.345678 is read back unchanged
    // in the detail rows.
    l.CostPrice = 12.345678;
    return l;
  }
  // Fixes the date to 2026-03-02 10:11:12 so the header text and the code prefix are stable. Tag 1
  // takes an XS code and any other tag an XT code. TransMoney is the sum of line totals, and
  // offers are kept apart from it.
  TSaleOutPostIn Doc(const QString& client, int tag, QVector<TPosLine> lines, QVector<TPayLine> pays, double tendered,
                     double offers = 0) {
    TSaleOutPostIn in;
    in.ClientID = client;
    in.Tag = tag;
    in.TransDate = QDateTime(QDate(2026, 3, 2), QTime(10, 11, 12));
    in.TransCode = GetTransCode(tag == 1 ? "XS" : "XT", in.TransDate.date());
    in.Lines = lines;
    for (const TPosLine& l : lines) in.TransMoney += l.TotalMoney;
    in.OffersMoney = M(offers);
    in.Pays = pays;
    in.Tendered = M(tendered);
    return in;
  }
  // Stock is read as a number and cast to int, so negative stock such as -2 compares directly.
  int Stock(const QString& g) { return static_cast<int>(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g})); }
  Money Balance(const QString& c) { return Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID=:c", {c})); }
  int Points(const QString& c) { return static_cast<int>(Num("select Integral from ClientInfo where ClientID=:c", {c})); }
  // Flattens the header into one '/'-joined string, with money fields written through RealText so
  // that 230 reads "230.0". It returns an empty string when RunSql yields no result set.
  QString Head(const QString& code) {
    PResultSet rs = RunSql("select * from TransInfo where Transcode=:c", {code});
    if (!rs) return QString();
    QStringList f{rs->Str("TransType"), rs->Str("TransDate"), rs->Str("CSID"), rs->Str("CIntegral")};
    for (const char* m : {"TransMoney", "OffersMoney", "PaidMoney", "PayMoney", "ChangeMoney"})
      f << fixture::RealText(rs->Real(m));
    f << rs->Str("Remark") << rs->Str("InOutFlag");
    return f.join('/');
  }
  // Nothing of a refused document may stay.
  void ExpectNothingWritten(const QString& code) {
    // A refusal or failure must leave no header, detail or payment row under the code.
    EXPECT_EQ(Num("select count(*) from TransInfo where Transcode=:c", {code}), 0);
    EXPECT_EQ(Num("select count(*) from TransDetail where TransCode=:c", {code}), 0);
    EXPECT_EQ(Num("select count(*) from trans_money_list where transcode=:c", {code}), 0);
  }
  QString gid, gid2;
};

TEST_F(SaleOutPostTest, SaleWritesHeaderLinesStockAndPayments) {
  // 2 x 100 at 0.9 = 180, plus 50 = 230; 230 paid in cash out of 250 tendered leaves 20 change.
  TSaleOutPostIn in = Doc("1004", 1, {Line(gid, 100, 2, 0.9), Line(gid2, 50, 1)}, {{kCash, U("现金"), M(230)}}, 250);
  in.Remark = U("批发");
  const TPosPostResult r = PostSaleOut(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.TransCode, in.TransCode);
  EXPECT_TRUE(r.TransCode.startsWith("XS260302000"));
  // The fields are type, date, client, points 23 (230 / 10), transaction money 230, offers 0, paid
  // 230, tendered 250, change 20, remark, and InOutFlag -1 for goods going out.
  EXPECT_EQ(Head(r.TransCode), U("销售出库/2026-03-02 10:11:12/1004/23/230.0/0.0/230.0/250.0/20.0/批发/-1"));
  QStringList lines;
  for (PResultSet rs = RunSql("select * from TransDetail where TransCode=:c order by rowid", {r.TransCode}); rs && !rs->Eof();
       rs->Next())
    lines << rs->Str("GoodsID") + ":" + rs->Str("num") + ":" + fixture::RealText(rs->Real("nmoney")) + ":" +
                 fixture::RealText(rs->Real("reprice")) + ":" + fixture::RealText(rs->Real("rebate")) + ":" +
                 fixture::RealText(rs->Real("GoodsCost"));
  // One detail row per line, in insertion order, with count, total, real price, rebate and cost.
  EXPECT_EQ(lines.join(','), gid + ":2:180.0:90.0:0.9:12.345678," + gid2 + ":1:50.0:50.0:1.0:12.345678");
  // Stock drops by the counts sold: 10 - 2 = 8 and 10 - 1 = 9.
  EXPECT_EQ(Stock(gid), 8);
  EXPECT_EQ(Stock(gid2), 9);
  EXPECT_EQ(Str("select paymode from trans_money_list where transcode=:c", {r.TransCode}) + ":" +
                fixture::RealText(DM().Scalar("select paymoney from trans_money_list where transcode=:c", {r.TransCode}).toDouble()),
            "PM001:230.0");
  EXPECT_EQ(r.Change, M(20));
  EXPECT_EQ(r.UnPay, M(0));
}

TEST_F(SaleOutPostTest, ReturnIsNegativeAndTakesPointsBack) {
  const int pts = Points("1004");
  // A return uses tag -1 with negative counts and payments: -2 x 90 = -180.
  const TPosPostResult r = PostSaleOut(Doc("1004", -1, {Line(gid, 100, -2, 0.9)}, {{kCash, U("现金"), M(-180)}}, -180));
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_TRUE(r.TransCode.startsWith("XT"));
  // The return's header is signed negative throughout, its points are -18 (-180 / 10) and its
  // InOutFlag is 1.
  EXPECT_EQ(Head(r.TransCode), U("销售退货/2026-03-02 10:11:12/1004/-18/-180.0/0.0/-180.0/-180.0/0.0//1"));
  EXPECT_EQ(Num("select num from TransDetail where TransCode=:c", {r.TransCode}), -2);
  // A negative count adds to stock: 10 + 2 = 12.
  EXPECT_EQ(Stock(gid), 12);
  EXPECT_EQ(Points("1004"), pts - 18);
}

TEST_F(SaleOutPostTest, PointsRules) {
  struct Case {
    const char* name;
    const char* client;
    double price, offers, oneN, beginMoney, spentBefore;
    bool birthdayDouble;
    QDate today;
    int points;
  };
  const QDate plain(2026, 3, 2);
  // Points are (price - offers) / oneN, rounded half to even, so 25.5 gives 26 and 24.5 gives 24.
  // A client below the start amount (990 < 1000) earns nothing, while one at exactly 1000 earns
  // points. A divisor below 1 gives 0, and so does the walk-in client 0000. Birthdays, solar or
  // lunar, double the points only while the setting is on.
  const Case cases[] = {
      {"(258 - 8) / 10", "1004", 258, 8, 10, 0, 0, false, plain, 25},
      {"51 / 2 rounds to even", "1004", 51, 0, 2, 0, 0, false, plain, 26},
      {"49 / 2 rounds to even", "1004", 49, 0, 2, 0, 0, false, plain, 24},
      {"below the start amount", "1004", 100, 0, 10, 1000, 990, false, plain, 0},
      {"start amount reached", "1004", 100, 0, 10, 1000, 1000, false, plain, 10},
      {"divisor below 1", "1004", 100, 0, 0.5, 0, 0, false, plain, 0},
      {"walk-in client", "0000", 100, 0, 10, 0, 0, false, plain, 0},
      {"lunar birthday 08-15 on 2009-10-03", "1002", 100, 0, 10, 0, 0, true, QDate(2009, 10, 3), 20},
      {"lunar birthday not doubled when off", "1002", 100, 0, 10, 0, 0, false, QDate(2009, 10, 3), 10},
      {"solar birthday", "1001", 100, 0, 10, 0, 0, true, QDate(2026, 3, 15), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the client's earlier documents, including those from previous cases, so that only the
    // row inserted next counts toward the start amount.
    DM().Exec("delete from TransInfo where CSID=:c", {QString(c.client)});
    if (c.spentBefore > 0)
      DM().Exec("insert into TransInfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID) "
                "values('XS_BEFORE','2020-01-01 00:00:00',:t,:c,:m,0,:m,'000')",
                {U("销售出库"), QString(c.client), c.spentBefore, c.spentBefore});
    // SysSet is changed per case after Doc and Line build nothing from it, so each case posts
    // under its own rules.
    SysSet().FOneNMoney = c.oneN;
    SysSet().FBeginMoney = c.beginMoney;
    SysSet().FbBirthdayDouble = c.birthdayDouble;
    const int before = Points(c.client);
    TSaleOutPostIn in = Doc(c.client, 1, {Line(gid, c.price, 1)}, {{kCash, U("现金"), M(c.price - c.offers)}},
                            c.price - c.offers, c.offers);
    // Today drives the birthday check and is separate from the fixed TransDate.
    in.Today = c.today;
    const TPosPostResult r = PostSaleOut(in);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Points, c.points);
    EXPECT_EQ(Points(c.client), before + c.points);
    // The header's CIntegral records the same points that were added to the client.
    EXPECT_EQ(Num("select CIntegral from TransInfo where Transcode=:c", {r.TransCode}), c.points);
  }
}

TEST_F(SaleOutPostTest, LevelGoesUpAndBackDownWithTheSameRoutineAsTheCounter) {
  // Leaves MV01 plus two levels, reached at 100 and 500 points.
  DM().Exec("delete from LevelInfo where LevelID<>'MV01'");
  DM().Exec("insert into LevelInfo(levelid,levelname,lrebate,updatepoint) values('L100','百分',0.95,100),('L500','五百',0.9,500)");
  // At 95 points with AutoUpdate on, one sale of 100 (10 points) crosses the 100 mark.
  DM().Exec("update ClientInfo set Integral=95, LevelID='MV01', AutoUpdate=1 where ClientID='1004'");
  TPosPostResult r = PostSaleOut(Doc("1004", 1, {Line(gid, 100, 1)}, {{kCash, U("现金"), M(100)}}, 100));
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(Points("1004"), 105);
  EXPECT_EQ(Str("select LevelID from ClientInfo where ClientID='1004'"), "L100");
  // Returning the same sale takes the 10 points back, to 95, and the level falls back to MV01.
  r = PostSaleOut(Doc("1004", -1, {Line(gid, 100, -1)}, {{kCash, U("现金"), M(-100)}}, -100));
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(Points("1004"), 95);
  EXPECT_EQ(Str("select LevelID from ClientInfo where ClientID='1004'"), "MV01");
  // The counter's posting runs the same routine: the same bill earns the same.
  TPosPostIn pos;
  pos.ClientID = "1004";
  // The counter bill uses today's date for its code and carries no Today, so the default birthday
  // rule applies to it.
  pos.TransCode = GetTransCode("XS", QDate::currentDate());
  pos.Lines = {Line(gid, 100, 1)};
  pos.TransMoney = M(100);
  pos.Pays = {{kCash, U("现金"), M(100)}};
  pos.Tendered = M(100);
  ASSERT_TRUE(PostPosBill(pos).Ok);
  EXPECT_EQ(Points("1004"), 105);
  EXPECT_EQ(Str("select LevelID from ClientInfo where ClientID='1004'"), "L100");
}

TEST_F(SaleOutPostTest, CreditAndDiscountMakeTheOpenAmount) {
  // A 100 sale paid 60 leaves 40 open, and the client's debt shows that 40.
  TPosPostResult r = PostSaleOut(Doc("1004", 1, {Line(gid, 100, 1)}, {{kCash, U("现金"), M(60)}}, 60));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.UnPay, M(40));
  EXPECT_EQ(GetClientDebt("1004"), M(40));
  // With 10 in offers, 90 settles the 100 sale in full, so the debt stays 40.
  r = PostSaleOut(Doc("1004", 1, {Line(gid, 100, 1)}, {{kCash, U("现金"), M(90)}}, 90, 10));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.UnPay, M(0));
  EXPECT_EQ(GetClientDebt("1004"), M(40));
  EXPECT_EQ(GetLastSaleDate("1004"), "2026-03-02");
}

TEST_F(SaleOutPostTest, StockCheckPerVariantOnSalesOnly) {
  DM().Exec("update GoodsDetailInfo set CurStorageCount=2 where GoodsID=:g", {gid});
  const QString name = Str("select GoodsName from GoodsInfo T1, GoodsDetailInfo T2 where T1.StyleID=T2.StyleID and GoodsID=:g", {gid});
  const QString color = Str("select ColorName from GoodsDetailInfo where GoodsID=:g", {gid});
  const QString size = Str("select SizeName from GoodsDetailInfo where GoodsID=:g", {gid});
  // The refusal names the variant as name, color/size and id.
  const QString refusal = U("【") + name + " " + color + "/" + size + "(" + gid + U(")】库存不足，停止销售！");
  // Three pieces in one line, or in two lines of the same variant.
  for (const QVector<TPosLine>& lines : {QVector<TPosLine>{Line(gid, 10, 3)}, QVector<TPosLine>{Line(gid, 10, 1), Line(gid, 10, 2)}}) {
    const TSaleOutPostIn in = Doc("1004", 1, lines, {{kCash, U("现金"), M(30)}}, 30);
    const TPosPostResult r = PostSaleOut(in);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Refused);
    EXPECT_EQ(r.Error, refusal);
    ExpectNothingWritten(in.TransCode);
    EXPECT_EQ(Stock(gid), 2);
  }
  // A return of three passes.
  TPosPostResult r = PostSaleOut(Doc("1004", -1, {Line(gid, 10, -3)}, {{kCash, U("现金"), M(-30)}}, -30));
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(Stock(gid), 5);
  // With selling without stock on, a sale may go below zero.
  SysSet().FbZearSale = true;
  r = PostSaleOut(Doc("1004", 1, {Line(gid, 10, 7)}, {{kCash, U("现金"), M(70)}}, 70));
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(Stock(gid), -2);
}

TEST_F(SaleOutPostTest, StoredValueAndChangeOntoTheCard) {
  // 1001 holds 200: pays 150 of 180 with the card, 50 in cash; change 20 onto the card.
  TSaleOutPostIn in = Doc("1001", 1, {Line(gid, 180, 1)}, {{kCard, U("预付款"), M(150)}, {kCash, U("现金"), M(30)}}, 200);
  in.ChangeToPrepaid = true;
  TPosPostResult r = PostSaleOut(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  // 200 - 150 + 20 = 70. The change is filled onto the card, so the receipt shows no change.
  EXPECT_EQ(Balance("1001"), M(200 - 150 + 20));
  EXPECT_EQ(r.Fill, M(20));
  EXPECT_EQ(r.ReceiptChange, M(0));
  // One fill log row: 20 filled, nothing added, flag 0, the document's time, and a remark ending
  // in the code.
  EXPECT_EQ(fixture::RealText(DM().Scalar("select fillmoney from ClientFillLog where ClientID='1001'").toDouble()) + "/" +
                QString::number(DM().Scalar("select addmoney from ClientFillLog where ClientID='1001'").toDouble()) +
                Str("select '/'||flag||'/'||filltime||'/'||Remark from ClientFillLog where ClientID='1001'"),
            U("20.0/0/0/2026-03-02 10:11:12/结帐找零预存，结帐单号：") + r.TransCode);

  struct Case {
    const char* name;
    const char* client;
    QVector<TPayLine> pays;
    double tendered;
    const char* error;
  };
  const Case refused[] = {
      {"card above the balance", "1001", {{kCard, U("预付款"), M(100)}}, 100, "对不起，余款不足，不足部分请用其它支付方式！"},
      {"walk-in client with the card", "0000", {{kCard, U("预付款"), M(100)}}, 100, "系统默认用户不能使用【预付款】支付。"},
      {"payments above the amount", "1004", {{kCash, U("现金"), M(120)}}, 120, "支付金额合计大于应付金额！"},
      {"tendered below the payments", "1004", {{kCash, U("现金"), M(100)}}, 50, "实付金额与支付明细不符！"},
      {"client gone", "9999", {{kCash, U("现金"), M(100)}}, 100, "无此客户信息！"},
  };
  // Zeroing the walk-in balance makes the later check that its change never reaches a card
  // meaningful.
  DM().Exec("update ClientInfo set Balance=0 where ClientID='0000'");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // The balance is read per case so that each refusal is shown to leave the card untouched.
    const Money bal = Balance("1001");
    const TSaleOutPostIn d = Doc(c.client, 1, {Line(gid, 100, 1)}, c.pays, c.tendered);
    r = PostSaleOut(d);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, U(c.error));
    ExpectNothingWritten(d.TransCode);
    EXPECT_EQ(Balance("1001"), bal);
  }

  // Change of the walk-in client never goes onto a card.
  in = Doc("0000", 1, {Line(gid, 80, 1)}, {{kCash, U("现金"), M(80)}}, 100);
  in.ChangeToPrepaid = true;
  r = PostSaleOut(in);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Fill, M(0));
  EXPECT_EQ(r.ReceiptChange, M(20));
  EXPECT_EQ(Balance("0000"), M(0));
  EXPECT_EQ(Num("select count(*) from ClientFillLog where ClientID='0000'"), 0);
}

// A return refunded in part: what is not refunded stays owed on the
// document, so it cannot go onto the client's card as well. Refunding it to
// the card is a payment line of the stored-value mode.
TEST_F(SaleOutPostTest, ReturnOwedInPartCannotAlsoGoOntoTheCard) {
  const Money bal = Balance("1004");
  const qlonglong fills = Num("select count(*) from ClientFillLog");
  // A return of 2 x 50 = -100, 60 paid back in cash, the box ticked.
  TSaleOutPostIn in = Doc("1004", -1, {Line(gid, 50, -2)}, {{kCash, U("现金"), M(-60)}}, -60);
  in.ChangeToPrepaid = true;
  TPosPostResult r = PostSaleOut(in);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.Error, U("退货单据欠款时不能找零转存预付，未退的金额请用【预付款】退到卡上！"));
  ExpectNothingWritten(in.TransCode);
  EXPECT_EQ(Balance("1004"), bal);
  EXPECT_EQ(Num("select count(*) from ClientFillLog"), fills);
  // The refused return must not have added the 2 pieces back to stock.
  EXPECT_EQ(Stock(gid), 10);
  // Without the box the 40 stays owed to the client; with the rest refunded
  // to the card it is settled once.
  in.ChangeToPrepaid = false;
  // The same document without the box posts, and UnPay -40 records what is owed to the client.
  r = PostSaleOut(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.UnPay, M(-40));
  EXPECT_EQ(Balance("1004"), bal);
  in = Doc("1004", -1, {Line(gid, 50, -2)}, {{kCash, U("现金"), M(-60)}, {kCard, U("预付款"), M(-40)}}, -100);
  in.ChangeToPrepaid = true;
  r = PostSaleOut(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.UnPay, M(0));
  EXPECT_EQ(Balance("1004"), bal + M(40));
}

TEST_F(SaleOutPostTest, ClientNotNormalAndNumberTakenMeanwhile) {
  // Any state other than the normal one blocks posting, and the message names the client and the
  // state.
  DM().Exec("update ClientInfo set State=:s where ClientID='1004'", {U("挂失")});
  TSaleOutPostIn in = Doc("1004", 1, {Line(gid, 100, 1)}, {{kCash, U("现金"), M(100)}}, 100);
  TPosPostResult r = PostSaleOut(in);
  EXPECT_EQ(r.Error, U("客户【刘洋】的状态为“挂失”，不能结帐！"));
  ExpectNothingWritten(in.TransCode);
  DM().Exec("update ClientInfo set State=:s where ClientID='1004'", {U("正常")});
  // Another window took the number shown: the next free one is used.
  DM().Exec("insert into TransInfo(Transcode,TransDate,TransType,CSID,OperID) values(:c,'2026-03-02 09:00:00',:t,'0000','000')",
            {in.TransCode, U("销售出库")});
  r = PostSaleOut(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_NE(r.TransCode, in.TransCode);
  // The retry keeps the prefix and takes the next serial: the last four digits are one higher.
  EXPECT_EQ(r.TransCode.left(r.TransCode.size() - 4), in.TransCode.left(in.TransCode.size() - 4));
  EXPECT_EQ(r.TransCode.right(4).toInt(), in.TransCode.right(4).toInt() + 1);
}

TEST_F(SaleOutPostTest, DatabaseFailureLeavesNothing) {
  const int pts = Points("1001");
  const Money bal = Balance("1001");
  const int logs = Num("select count(*) from syslog");
  // Inserts into the payment table now fail, so the error comes only after earlier writes of the
  // same document.
  fixture::FailInserts("trans_money_list", "disk says no");
  const TSaleOutPostIn in = Doc("1001", 1, {Line(gid, 100, 1)}, {{kCard, U("预付款"), M(100)}}, 100);
  const TPosPostResult r = PostSaleOut(in);
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Refused);
  EXPECT_TRUE(r.Error.contains("disk says no")) << r.Error.toStdString();
  // The transaction must be closed, with header, stock, points and card balance all rolled back.
  EXPECT_FALSE(DM().InTransaction());
  ExpectNothingWritten(in.TransCode);
  EXPECT_EQ(Stock(gid), 10);
  EXPECT_EQ(Points("1001"), pts);
  EXPECT_EQ(Balance("1001"), bal);
  // The failure is logged once, as the counter logs it; a refusal is not logged.
  EXPECT_EQ(Num("select count(*) from syslog"), logs + 1);
  EXPECT_EQ(Str("select eventtype||eventcontent from syslog order by rowid desc limit 1"),
            U("系统错误【") + r.Error + U("】！"));
  fixture::StopFailingInserts("trans_money_list");
  const TPosPostResult refused = PostSaleOut(Doc("", 1, {Line(gid, 100, 1)}, {{kCash, U("现金"), M(100)}}, 100));
  EXPECT_EQ(refused.Error, U("终止保存单据，请选择客户！"));
  EXPECT_EQ(Num("select count(*) from syslog"), logs + 1);
}

TEST_F(SaleOutPostTest, UnknownVariantAndLinesAgainstTheKind) {
  TPosLine ghost = Line(gid, 10, 1);
  ghost.GoodsID = "NOPE";
  ghost.GoodsName = "ghost";
  // An unknown variant after a valid line refuses the whole document, naming it by name and id.
  TSaleOutPostIn in = Doc("1004", 1, {Line(gid, 10, 1), ghost}, {{kCash, U("现金"), M(20)}}, 20);
  TPosPostResult r = PostSaleOut(in);
  EXPECT_EQ(r.Error, U("【ghost(NOPE)】无此商品信息！"));
  ExpectNothingWritten(in.TransCode);
  EXPECT_EQ(Stock(gid), 10);
  in = Doc("1004", -1, {Line(gid, 10, 1)}, {}, 0);
  in.TransMoney = M(10);
  r = PostSaleOut(in);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, U("【") + in.Lines[0].GoodsName + U("】的数量与单据类型不符！"));
}
