// The purchase posting without widgets: cost prices, stock, payments, the
// supplier's prepayment, refusals and failures that leave nothing behind.
#include "define_fun.h"
#include "entry_fixture.h"
#include "post_test_util.h"
#include "stock_in_post.h"

namespace {
// Builds Money from a double so the cases can be written as plain numbers.
Money M(double v) { return Money::FromDouble(v); }

class StockInPostTest : public TaviDemoTest {
 protected:
  // The check for nothing written also relies on the style's InPrice being 50 at the start.
  void SetUp() override {
    TaviDemoTest::SetUp();
    entrytest::MakeStyleT100();  // cost 40, 20 in stock
  }
  // Every line is named "x", which is why refusal messages read x(code). The total is price times
  // count, so it is negative for a return.
  static TStockInLine L(const char* gid, int n, double price) {
    TStockInLine l;
    l.GoodsID = gid;
    l.GoodsName = "x";
    l.InPrice = M(price);
    l.ICount = n;
    l.TotalMoney = M(price) * n;
    return l;
  }
  // A document of the lines, paid in full in cash.
  static TStockInPostIn Doc(QVector<TStockInLine> lines, int tag = 1) {
    // Tag 1 posts a purchase (CG, InOutFlag 1) and -1 posts a return (CT, InOutFlag -1). The
    // amount is summed from the lines so it always matches them. An empty document gets no payment
    // line.
    TStockInPostIn in;
    in.Tag = tag;
    in.SupplierID = "S001";
    // The date gives the 260305 part of the document numbers.
    in.TransDate = QDateTime(QDate(2026, 3, 5), QTime(10, 11, 12));
    in.Lines = lines;
    for (const TStockInLine& l : lines) in.TransMoney += l.TotalMoney;
    in.Tendered = in.TransMoney;
    if (!in.TransMoney.IsZero()) in.Pays = {{"PM001", U("现金"), in.TransMoney}};
    return in;
  }
  // Cost and the last purchase price are kept per style. Stock is kept per variant, and StyleStock
  // adds up all variants of T100.
  double Cost() { return DM().Scalar("select CostPrice from GoodsInfo where StyleID='T100'").toDouble(); }
  Money InPrice() { return Money::FromVariant(DM().Scalar("select InPrice from GoodsInfo where StyleID='T100'")); }
  qlonglong Stock(const QString& g) { return Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g}); }
  qlonglong StyleStock() { return Num("select sum(CurStorageCount) from GoodsDetailInfo where StyleID='T100'"); }
  // The supplier's prepayment balance. Paying from it lowers the balance, and change or a refund
  // put into it raises the balance.
  Money Balance() { return Money::FromVariant(DM().Scalar("select balance from Supplierinfo where Supplierid='S001'")); }
  // Nothing of any document was written.
  void ExpectNothingWritten() {
    EXPECT_EQ(Num("select count(*) from TransInfo"), 0);
    EXPECT_EQ(Num("select count(*) from TransDetail"), 0);
    EXPECT_EQ(Num("select count(*) from trans_money_list"), 0);
    EXPECT_EQ(StyleStock(), 20);
    EXPECT_DOUBLE_EQ(Cost(), 40);
    EXPECT_EQ(InPrice(), M(50));
    EXPECT_EQ(Balance(), M(0));
    EXPECT_EQ(Num("select count(*) from ClientFillLog"), 0);
    EXPECT_FALSE(DM().InTransaction());
  }
};

// The cost is re-averaged over the whole style, line by line. For example, (40×20 + 50×10) / 30 =
// 43.333333. The second case then gives (1300 + 60×10) / 40 = 47.5, and two lines of 3 and 2 at 50
// give (800 + 150) / 23, then (950 + 100) / 25 = 42.
TEST_F(StockInPostTest, CostPriceStockAndLastPriceLineByLine) {
  const struct {
    const char* what;
    QVector<TStockInLine> lines;
    int tag;
    double cost;
    qlonglong stock;
    double lastPrice;
  } cases[] = {
      {"10 at 50 on cost 40 and stock 20", {L("T100RS", 10, 50)}, 1, 43.333333, 30, 50},
      {"a second line of the style averages over the first", {L("T100RS", 10, 50), L("T100BS", 10, 60)}, 1, 47.5, 40, 60},
      // Goods sent back keep the cost (the average would give 38.89, and
      // beyond the stock 250).
      {"a return of 2 at 50", {L("T100RS", -2, 50)}, -1, 40, 18, 50},
      {"a return of more than the stock", {L("T100RS", -21, 50)}, -1, 40, -1, 50},
      {"two lines of one code add both", {L("T100RM", 3, 50), L("T100RM", 2, 50)}, 1, 42.0, 25, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from cost 40, last price 50, and T100RS at 10 with the other variants
    // at 5, which is a style total of 20.
    DM().Exec("update GoodsInfo set CostPrice=40,InPrice=50 where StyleID='T100'");
    DM().Exec("update GoodsDetailInfo set CurStorageCount=case GoodsID when 'T100RS' then 10 else 5 end where StyleID='T100'");
    const TStockInPostResult r = PostStockIn(Doc(c.lines, c.tag));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // EXPECT_DOUBLE_EQ allows only a few ULPs, so 43.333333 only passes if the stored cost is
    // rounded to six decimal places.
    EXPECT_DOUBLE_EQ(Cost(), c.cost);
    EXPECT_EQ(StyleStock(), c.stock);
    // The last purchase price becomes the price of the last line, so it is 60 when T100BS comes
    // second.
    EXPECT_EQ(InPrice(), M(c.lastPrice));
    // Two lines with the same code still give two detail rows.
    EXPECT_EQ(Num("select count(*) from TransDetail where TransCode=:c", {r.TransCode}), c.lines.size());
  }
}

// With no cost, no stock or negative stock, averaging is not used. With stock -5 at 40, averaging
// would give (-200 + 500) / 5 = 60, but the cost becomes the purchase price, 50.
TEST_F(StockInPostTest, WithoutCostOrStockTheCostIsThePurchasePrice) {
  const struct {
    const char* what;
    double cost;
    int stock;
    double expect;
  } cases[] = {{"never costed", 0, 5, 50}, {"no stock", 40, 0, 50}, {"sold below zero", 40, -5, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DM().Exec("update GoodsInfo set CostPrice=:c where StyleID='T100'", {c.cost});
    // Only T100RS holds stock, so the style total equals c.stock.
    DM().Exec("update GoodsDetailInfo set CurStorageCount=case GoodsID when 'T100RS' then :n else 0 end where StyleID='T100'",
              {c.stock});
    ASSERT_TRUE(PostStockIn(Doc({L("T100RS", 10, 50)})).Ok);
    EXPECT_DOUBLE_EQ(Cost(), c.expect);
  }
}

// A purchase return refunded in part on credit: the supplier owes the rest
// on the document, so it cannot go onto the prepayment as well.
TEST_F(StockInPostTest, ReturnOwedInPartCannotAlsoGoOntoThePrepayment) {
  // 2 x 50 = -100 sent back, 60 refunded in cash, on credit, the box ticked.
  TStockInPostIn in = Doc({L("T100RS", -2, 50)}, -1);
  in.OnCredit = true;
  in.ChangeToPrepaid = true;
  in.Tendered = M(-60);
  in.Pays = {{"PM001", U("现金"), M(-60)}};
  // Refused marks a check that failed before anything was written, as opposed to a database
  // failure.
  const TStockInPostResult r = PostStockIn(in);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.Error, U("退货单据欠款时不能找零转存预付，未退的金额请用【预付款】转入供货商预付款！"));
  ExpectNothingWritten();
  // Without the box the 40 stays owed by the supplier, once.
  in.ChangeToPrepaid = false;
  const TStockInPostResult owed = PostStockIn(in);
  ASSERT_TRUE(owed.Ok) << owed.Error.toStdString();
  // Of the -100, -60 was refunded, so -40 is left open on the document and the prepayment is not
  // touched.
  EXPECT_EQ(owed.UnPay, M(-40));
  EXPECT_EQ(Balance(), M(0));
  // Refunded to the prepayment instead: settled, the prepayment 40 up.
  in.Tendered = M(-100);
  // The pay lines add up to the full -100. The -40 paid to the prepayment is credited to it,
  // raising the balance to 40.
  in.Pays = {{"PM001", U("现金"), M(-60)}, {"PM002", U("预付款"), M(-40)}};
  in.ChangeToPrepaid = true;
  const TStockInPostResult settled = PostStockIn(in);
  ASSERT_TRUE(settled.Ok) << settled.Error.toStdString();
  EXPECT_EQ(settled.UnPay, M(0));
  EXPECT_EQ(Balance(), M(40));
}

// 4×50 + 1×52 = 252, paid in full in cash.
TEST_F(StockInPostTest, HeaderLinesAndPaymentsOfAPurchaseAndAReturn) {
  TStockInPostIn in = Doc({L("T100RS", 4, 50), L("T100BS", 1, 52)});
  in.Remark = "  first  ";
  const TStockInPostResult r = PostStockIn(in);
  ASSERT_TRUE(r.Ok);
  // The first purchase of the day is CG plus the date and a seven-digit sequence starting at
  // 0000001.
  EXPECT_EQ(r.TransCode, "CG2603050000001");
  PResultSet h = RunSql("select * from TransInfo where TransCode=:c", {r.TransCode});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Str("TransType"), U("采购进货"));
  EXPECT_EQ(h->Str("TransDate"), "2026-03-05 10:11:12");
  EXPECT_EQ(h->Str("CSID"), "S001");
  EXPECT_EQ(h->Int("InOutFlag"), 1);
  EXPECT_EQ(h->Cur("TransMoney"), M(252));
  EXPECT_EQ(h->Cur("PaidMoney"), M(252));
  // The remark is stored trimmed. Doc sets no operator, but the header still carries 000.
  EXPECT_EQ(h->Str("Remark"), "first");
  EXPECT_EQ(h->Str("OperID"), "000");
  PResultSet d = RunSql("select * from TransDetail where TransCode=:c order by rowid", {r.TransCode});
  ASSERT_EQ(d->RecordCount(), 2);
  // The detail's GoodsCost is the purchase price of the line, 50, not the averaged cost.
  EXPECT_EQ(d->Cur("GoodsCost"), M(50));
  EXPECT_EQ(d->Cur("reprice"), M(50));
  EXPECT_DOUBLE_EQ(d->Real("rebate"), 1);
  EXPECT_EQ(d->Int("num"), 4);
  EXPECT_EQ(Num("select count(*) from trans_money_list where transcode=:c and paymode='PM001'", {r.TransCode}), 1);

  TStockInPostIn back = Doc({L("T100RS", -2, 50)}, -1);
  const TStockInPostResult b = PostStockIn(back);
  ASSERT_TRUE(b.Ok);
  // Returns have their own CT sequence, which also starts at 0000001.
  EXPECT_EQ(b.TransCode, "CT2603050000001");
  EXPECT_EQ(Str("select TransType from TransInfo where TransCode=:c", {b.TransCode}), U("采购退货"));
  EXPECT_EQ(Num("select InOutFlag from TransInfo where TransCode=:c", {b.TransCode}), -1);
  // T100RS starts at 10, gains 4 from the purchase and loses 2 from the return.
  EXPECT_EQ(Stock("T100RS"), 12);
}

TEST_F(StockInPostTest, CreditChangeToPrepaymentAndStoredValue) {
  // On credit: 1000 paid 600 leaves 400 open.
  TStockInPostIn credit = Doc({L("T100RS", 20, 50)});
  credit.OnCredit = true;
  credit.Tendered = M(600);
  credit.Pays = {{"PM001", U("现金"), M(600)}};
  TStockInPostResult r = PostStockIn(credit);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.UnPay, M(400));
  // The open amount is read back from the header as amount minus discount minus paid.
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select TransMoney-OffersMoney-PaidMoney from TransInfo where TransCode=:c",
                                            {r.TransCode})),
            M(400));
  EXPECT_EQ(GetSupplierDebt("S001"), M(400));
  // Without credit the same is refused.
  credit.OnCredit = false;
  // Posting the same document again without the credit flag is refused because the tendered 600 is
  // below 1000; nothing was paid above.
  r = PostStockIn(credit);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.Error, U("实付金额小于帐单金额，不能结帐！"));

  // Cash 1050 on 1000 with the change to the prepayment: +50, one flag-1 row.
  TStockInPostIn cash = Doc({L("T100RS", 20, 50)});
  // Doc's cash pay line covers the 1000, so the extra 50 tendered is the change.
  cash.Tendered = M(1050);
  cash.ChangeToPrepaid = true;
  r = PostStockIn(cash);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(Balance(), M(50));
  // All of the change went to the prepayment, so no change is handed back.
  EXPECT_EQ(r.Fill, M(50));
  EXPECT_EQ(r.ReceiptChange, M(0));
  // The log row ties the amount put into the prepayment to the document number through its remark.
  EXPECT_EQ(Num("select count(*) from ClientFillLog where ClientID='S001' and flag=1 and fillmoney=50 and Remark=:r",
                {U("结帐找零预存，结帐单号：") + r.TransCode}),
            1);
  // No change, no row even when ticked.
  TStockInPostIn exact = Doc({L("T100RS", 1, 50)});
  exact.ChangeToPrepaid = true;
  ASSERT_TRUE(PostStockIn(exact).Ok);
  EXPECT_EQ(Num("select count(*) from ClientFillLog"), 1);

  // Paying 30 of 50 from the prepayment of 50: balance 20.
  TStockInPostIn stored = Doc({L("T100RS", 1, 50)});
  stored.Pays = {{"PM002", U("预付款"), M(30)}, {"PM001", U("现金"), M(20)}};
  r = PostStockIn(stored);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(Balance(), M(20));
  // Two stored-value lines together above the balance of 20.
  TStockInPostIn twice = Doc({L("T100RS", 1, 50)});
  // Each line of 15 fits within the balance of 20, but together they need 30, so the balance check
  // adds up every prepayment line.
  twice.Pays = {{"PM002", U("预付款"), M(15)}, {"PM002", U("预付款"), M(15)}, {"PM001", U("现金"), M(20)}};
  r = PostStockIn(twice);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.Error, U("对不起，余款不足，不足部分请用其它支付方式！"));
  EXPECT_EQ(Balance(), M(20));
}

// Each document differs from a valid one by a single fault. ExpectNothingWritten runs after every
// case, so no refusal may leave anything behind for the next one.
TEST_F(StockInPostTest, RefusalsLeaveNothing) {
  auto zero = Doc({L("T100RS", 1, 50), L("T100RM", 0, 50)});
  auto noSupplier = Doc({L("T100RS", 1, 50)});
  // A supplier code of only spaces counts as none.
  noSupplier.SupplierID = " ";
  auto unknownSupplier = Doc({L("T100RS", 1, 50)});
  unknownSupplier.SupplierID = "S999";
  auto unknownGoods = Doc({L("T100RS", 1, 50), L("NOSUCH", 1, 50)});
  auto wrongSum = Doc({L("T100RS", 1, 50)});
  wrongSum.TransMoney = M(40);
  auto overPaid = Doc({L("T100RS", 1, 50)});
  // The pay lines may not add up to more than the amount. Overpaying in cash goes through
  // Tendered, not through the pay lines.
  overPaid.Pays = {{"PM001", U("现金"), M(60)}};
  overPaid.Tendered = M(60);
  auto prepaidShort = Doc({L("T100RS", 1, 50)});
  // The fixture's prepayment balance is 0, so any prepayment line is short.
  prepaidShort.Pays = {{"PM002", U("预付款"), M(50)}};
  const struct {
    const char* what;
    TStockInPostIn in;
    QString error;
  } cases[] = {
      {"quantity 0", zero, U("【x(T100RM)】的数量不能为0！")},
      {"no supplier", noSupplier, U("终止保存单据，请选择供货商！")},
      {"supplier gone", unknownSupplier, U("没有此供货商！")},
      {"variant gone", unknownGoods, U("【x(NOSUCH)】无此商品信息！")},
      {"amount does not match the lines", wrongSum, U("单据金额与商品明细不符，请重新结帐！")},
      {"payment lines above the amount", overPaid, U("支付金额合计大于应付金额！")},
      {"prepayment of 0", prepaidShort, U("对不起，余款不足，不足部分请用其它支付方式！")},
      {"no lines", Doc({}), U("终止保存单据，无数据保存！")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TStockInPostResult r = PostStockIn(c.in);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Refused);
    EXPECT_EQ(r.Error, c.error);
    ExpectNothingWritten();
  }
}

TEST_F(StockInPostTest, DatabaseFailureRollsBackAndIsLogged) {
  // The second stock update fails: the header, the first line, its stock and
  // cost must all go again.
  fixture::FailWrites("GoodsDetailInfo", "update", "disk I/O error", "old.GoodsID='T100BS'");
  // With no pay lines and on credit, no payment is written before the failing update.
  TStockInPostIn in = Doc({L("T100RS", 10, 50), L("T100BS", 1, 50)});
  in.Pays = {};
  in.OnCredit = true;
  in.Tendered = Money();
  const TStockInPostResult r = PostStockIn(in);
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Refused);
  // A database failure is reported as not refused and carries the database's own error text.
  EXPECT_TRUE(r.Error.contains("disk I/O error"));
  ExpectNothingWritten();
  // The failure is also written to the system log once.
  EXPECT_EQ(Num("select count(*) from syslog where eventtype=:t", {U("系统错误")}), 1);
}

TEST_F(StockInPostTest, TheNumberIsTakenWhenPosting) {
  // Another till posted CG...0001 after the window showed it.
  DM().Exec("insert into TransInfo(TransCode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID,InOutFlag) "
            "values('CG2603050000001','2026-03-05 09:00:00',:t,'S002',1,0,1,'000',1)",
            {U("采购进货")});
  const TStockInPostResult r = PostStockIn(Doc({L("T100RS", 1, 50)}));
  ASSERT_TRUE(r.Ok);
  // The sequence is read when posting, so an existing 0000001 moves the new document on to
  // 0000002.
  EXPECT_EQ(r.TransCode, "CG2603050000002");
}

}  // namespace
