// The checkout without widgets: the payment book and the posting of a POS bill.
#include "checkout_post.h"
#include "define_fun.h"
#include "sys_set.h"
#include "tavi_fixture.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Builds a QString from a UTF-8 literal. Every Chinese text the tests compare against goes through
// it.
QString U(const char* s) { return QString::fromUtf8(s); }
// Both the expected and the actual amounts are built through the same Money::FromDouble
// conversion, so EXPECT_EQ compares Money with Money, including values like 100.01.
Money M(double v) { return Money::FromDouble(v); }
// Payment mode IDs used throughout: PM001 is cash, and PM002 is the stored-value card, whose
// payments are checked against the client's balance. Only one test records PM003, and there it
// comes back TenderedOnly.
const QString kCash = "PM001", kCard = "PM002", kCredit = "PM003";
}  // namespace

// ---------------------------------------------------------------- payment book

TEST(PayBookTest, RecordingCases) {
  // One Record call: the mode ID, the amount the cashier typed, and the result that call must
  // return.
  struct Pay {
    const char* pmid;
    double typed;
    TPayBook::Result expect;
  };
  // One bill: its amount (negative for a return), the client's stored balance, whether the client
  // is the walk-in default client, the payments in order, and the expected merged lines, tendered
  // total and change. A negative change is what is still owed. For example, 100 owed and nothing
  // recorded gives -100.
  struct Case {
    const char* name;
    double amount;
    double balance;
    bool defClient;
    std::vector<Pay> pays;
    std::vector<std::pair<const char*, double>> lines;  // pmid, amount
    double tendered;
    double change;
  };
  // Worked cases. "stored 30 then cash 100": the card line is 30, the cash line takes only the
  // remaining 70, tendered is 130 and change is 30. In "40 + 40 on balance 50", the second card
  // payment would make 80 > 50, so it is refused and change stays -60. "pm001" merges with "PM001"
  // into one line of 50. On a return, -150 typed is capped to a -100 line, giving change -50.
  const Case cases[] = {
      {"cash over-tender", 100, 0, false, {{"PM001", 150, TPayBook::Recorded}}, {{"PM001", 100}}, 150, 50},
      {"stored 30 then cash 100", 100, 50, false,
       {{"PM002", 30, TPayBook::Recorded}, {"PM001", 100, TPayBook::Recorded}}, {{"PM002", 30}, {"PM001", 70}}, 130, 30},
      {"stored 40 + 40 on balance 50", 100, 50, false,
       {{"PM002", 40, TPayBook::Recorded}, {"PM002", 40, TPayBook::BalanceShort}}, {{"PM002", 40}}, 40, -60},
      {"stored above what is owed", 100, 500, false, {{"PM002", 150, TPayBook::StoredOverOwed}}, {}, 0, -100},
      {"walk-in client with stored value", 100, 500, true, {{"PM002", 10, TPayBook::DefaultClient}}, {}, 0, -100},
      {"same mode twice adds up", 100, 0, false,
       {{"PM001", 30, TPayBook::Recorded}, {"pm001", 20, TPayBook::Recorded}}, {{"PM001", 50}}, 50, -50},
      {"nothing missing: tendered only", 100, 0, false,
       {{"PM001", 100, TPayBook::Recorded}, {"PM003", 20, TPayBook::TenderedOnly}}, {{"PM001", 100}}, 120, 20},
      {"nothing missing: stored value is not taken as change", 100, 500, false,
       {{"PM001", 100, TPayBook::Recorded}, {"PM002", 100, TPayBook::StoredOverOwed}}, {{"PM001", 100}}, 100, 0},
      {"nothing missing on a return: the card is not refunded twice", -100, 0, false,
       {{"PM001", -100, TPayBook::Recorded}, {"PM002", -30, TPayBook::StoredOverOwed}}, {{"PM001", -100}}, -100, 0},
      {"negative on a sale", 100, 0, false, {{"PM001", -10, TPayBook::WrongSign}}, {}, 0, -100},
      {"zero", 100, 0, false, {{"PM001", 0, TPayBook::Nothing}}, {}, 0, -100},
      {"return refund capped", -100, 0, false, {{"PM001", -150, TPayBook::Recorded}}, {{"PM001", -100}}, -150, -50},
      {"return to the card, not limited by balance", -100, 0, false, {{"PM002", -100, TPayBook::Recorded}},
       {{"PM002", -100}}, -100, 0},
      {"positive on a return", -100, 0, false, {{"PM001", 10, TPayBook::WrongSign}}, {}, 0, 100},
  };
  for (const Case& c : cases) {
    // Prefixes every failure in this iteration with the case name, so it shows which row of the
    // table broke.
    SCOPED_TRACE(c.name);
    // A fresh book per case, so no lines or tendered amounts carry over between rows.
    TPayBook b(M(c.amount));
    // The mode ID doubles as its display name. The balance and the walk-in flag are the same for
    // every payment of one case.
    for (const Pay& p : c.pays)
      EXPECT_EQ(b.Record(p.pmid, p.pmid, M(p.typed), M(c.balance), c.defClient), p.expect) << p.pmid << " " << p.typed;
    // ASSERT rather than EXPECT, so the index loop below never reads past Lines() when the count
    // is wrong.
    ASSERT_EQ(b.Lines().size(), static_cast<int>(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // toUpper because a merged line may keep the ID as typed. In the "same mode twice" case that
      // can be "pm001".
      EXPECT_EQ(b.Lines()[i].PMID.toUpper(), QString(c.lines[i].first));
      EXPECT_EQ(b.Lines()[i].PayMoney, M(c.lines[i].second));
    }
    EXPECT_EQ(b.Tendered(), M(c.tendered));
    EXPECT_EQ(b.Change(), M(c.change));
  }
}

// On a sale, OffersValid accepts a discount from 0 up to the amount, both ends included. On a
// return the range flips to between the negative amount and 0. So -100.5 on a -100 return is out
// of range.
TEST(PayBookTest, DiscountBetweenZeroAndAmount) {
  TPayBook sale(M(100));
  EXPECT_TRUE(sale.OffersValid(M(0)));
  EXPECT_TRUE(sale.OffersValid(M(100)));
  EXPECT_FALSE(sale.OffersValid(M(-1)));
  EXPECT_FALSE(sale.OffersValid(M(100.01)));
  TPayBook ret(M(-100));
  EXPECT_TRUE(ret.OffersValid(M(-10)));
  EXPECT_FALSE(ret.OffersValid(M(10)));
  EXPECT_FALSE(ret.OffersValid(M(-100.5)));
  // The discount counts as paid: what is missing shrinks.
  sale.SetOffers(M(8));
  EXPECT_EQ(sale.Missing(), M(92));
  // Cash of 100 is then recorded as a 92 line, and the 8 over becomes change.
  EXPECT_EQ(sale.Record(kCash, "cash", M(100), M(0), false), TPayBook::Recorded);
  EXPECT_EQ(sale.Lines()[0].PayMoney, M(92));
  EXPECT_EQ(sale.Change(), M(8));
}

// The payment lines follow the discount: never above what is owed, never
// short of it while enough was handed over. Stored value is taken only as
// far as it settles; what cash was over is change.
TEST(PayBookTest, PaymentsFollowTheDiscount) {
  // Renders a book as "ID=amount … tendered X change Y" with two decimals, so each scenario is
  // checked in a single string comparison.
  auto lines = [](const TPayBook& b) {
    QStringList out;
    for (const TPayLine& l : b.Lines()) out << l.PMID + "=" + l.PayMoney.ToString(2);
    return out.join(' ') + " tendered " + b.Tendered().ToString(2) + " change " + b.Change().ToString(2);
  };
  // 100 taken in cash as preset, then 10 off.
  TPayBook cash(M(100));
  // ASSERT because every later expectation on this book needs the cash line to exist.
  ASSERT_EQ(cash.Record(kCash, "cash", M(100), M(0), false), TPayBook::Recorded);
  // The discount is set after the payment. The existing cash line is trimmed from 100 to 90, while
  // tendered stays 100, so change becomes 10.
  cash.SetOffers(M(10));
  EXPECT_EQ(lines(cash), "PM001=90.00 tendered 100.00 change 10.00");
  QString why;
  QVector<TPayLine> pays;
  Money paid, stored;
  // The posting-side check must accept the state the book produced. On failure, why carries the
  // reason and is printed.
  EXPECT_TRUE(CheckPayLines(cash.Amount(), cash.Offers(), cash.Tendered(), cash.Lines(), &pays, &paid, &stored, &why))
      << why.toStdString();
  // The discount taken back: the cash settles the whole amount again.
  cash.SetOffers(M(0));
  EXPECT_EQ(lines(cash), "PM001=100.00 tendered 100.00 change 0.00");
  // Stored value gives no change: 100 from the card, 10 off, 90 taken from it.
  TPayBook card(M(100));
  // The balance of 500 is enough, so 100 from the card is recorded in full before the discount.
  ASSERT_EQ(card.Record(kCard, "card", M(100), M(500), false), TPayBook::Recorded);
  // With 10 off, both the card line and tendered drop to 90. Stored value is taken only as far as
  // it settles the bill and never produces change.
  card.SetOffers(M(10));
  EXPECT_EQ(lines(card), "PM002=90.00 tendered 90.00 change 0.00");
  // Card 30 and cash 100 on 100: 10 off comes out of the cash.
  TPayBook both(M(100));
  // The card pays 30 against a balance of 50, then cash pays 100.
  both.Record(kCard, "card", M(30), M(50), false);
  both.Record(kCash, "cash", M(100), M(0), false);
  EXPECT_EQ(lines(both), "PM002=30.00 PM001=70.00 tendered 130.00 change 30.00");
  // The 10 off is taken from the cash line (70 becomes 60). The card line stays 30, and change
  // rises from 30 to 40.
  both.SetOffers(M(10));
  EXPECT_EQ(lines(both), "PM002=30.00 PM001=60.00 tendered 130.00 change 40.00");
  // A return: -100 refunded in cash, then -10 of it not refunded.
  TPayBook ret(M(-100));
  ASSERT_EQ(ret.Record(kCash, "cash", M(-100), M(0), false), TPayBook::Recorded);
  // On a return the discount is negative. The -100 cash refund line shrinks to -90, and the 10
  // handed back too much shows as change of -10.
  ret.SetOffers(M(-10));
  EXPECT_EQ(lines(ret), "PM001=-90.00 tendered -100.00 change -10.00");
}

// Message turns a result into the text shown to the cashier. For DefaultClient, the mode name is
// put inside the brackets. Recorded has no message.
TEST(PayBookTest, RefusalMessages) {
  EXPECT_EQ(TPayBook::Message(TPayBook::DefaultClient, U("预付款"), false), U("系统默认用户不能使用【预付款】支付。"));
  EXPECT_EQ(TPayBook::Message(TPayBook::BalanceShort, U("预付款"), false),
            U("对不起，余款不足，不足部分请用其它支付方式！"));
  EXPECT_TRUE(TPayBook::Message(TPayBook::Recorded, "x", false).isEmpty());
}

TEST(PointsTest, HalvesToEven) {
  struct {
    double net, rate;
    int points;
  } cases[] = {{250, 10, 25}, {51, 2, 26}, {49, 2, 24}, {-51, 2, -26}, {-49, 2, -24}, {100, 1, 100},
               {99.99, 1, 100}, {100, 0, 0},  {100, 0.5, 0}, {100, -3, 0},  {7.5, 2.5, 3}};
  for (const auto& c : cases) EXPECT_EQ(CalcPoints(M(c.net), c.rate), c.points) << c.net << " / " << c.rate;
}

// A solar birthday matches on month and day. A lunar one matches against the lunar date of d,
// which is the first month, first day here. An empty type or an empty birthday never matches.
TEST(PointsTest, Birthdays) {
  const QDate d(2024, 2, 10);  // lunar 2024: first month, first day
  EXPECT_TRUE(IsClientBirthday(U("阳历"), "1988-02-10", d));
  EXPECT_FALSE(IsClientBirthday(U("阳历"), "1988-02-11", d));
  EXPECT_TRUE(IsClientBirthday(U("阴历"), "1985-01-01", d));
  // 02-10 is the solar date of d, not its lunar date, so the lunar check fails.
  EXPECT_FALSE(IsClientBirthday(U("阴历"), "1985-02-10", d));
  EXPECT_FALSE(IsClientBirthday("", "1988-02-10", d));
  EXPECT_FALSE(IsClientBirthday(U("阳历"), "", d));
}

// ---------------------------------------------------------------- posting

class PostTest : public TaviDemoTest {
 protected:
  // Uses the first two goods by ID and sets both to a stock of 10. Every stock expectation below
  // (9, 11, -1) is counted from that 10.
  void SetUp() override {
    TaviDemoTest::SetUp();
    gid = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
    gid2 = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1 offset 1");
    DM().Exec("update GoodsDetailInfo set CurStorageCount=10 where GoodsID in (:a,:b)", {gid, gid2});
  }
  // A POS line priced as the checkout would. RPrice is price × rebate rounded to 2 decimals, and
  // TotalMoney is RPrice × count. For example, 60 at rebate 1 and count 1 totals 60, and a count
  // of -1 gives a negative total for returns.
  TPosLine Line(const QString& g, double price, int count, double rebate = 1) {
    TPosLine l;
    l.GoodsID = g;
    // The real goods name is loaded because posting errors quote it, as the stock test checks.
    l.GoodsName = Str("select GoodsName from GoodsInfo T1, GoodsDetailInfo T2 where T1.StyleID=T2.StyleID and GoodsID=:g", {g});
    l.SalePrice = M(price);
    l.Rebate = rebate;
    l.RPrice = RoundDecimals(2, M(price).MulFactor(rebate));
    l.ICount = count;
    l.TotalMoney = l.RPrice * count;
    l.CostPrice = 12.345678;
    return l;
  }
  // A bill of the given lines, paid as listed.
  TPosPostIn Bill(const QString& client, QVector<TPosLine> lines, QVector<TPayLine> pays, double tendered,
                  double offers = 0, bool ret = false) {
    // The bill's TransMoney is the sum of the line totals. Pays and tendered are taken as given,
    // and are not derived from the lines.
    TPosPostIn in;
    in.ClientID = client;
    in.IsReturn = ret;
    // Returns get an "XT" number and sales an "XS" number for today. Posting may still replace
    // this number.
    in.TransCode = GetTransCode(ret ? "XT" : "XS", QDate::currentDate());
    in.Lines = lines;
    for (const TPosLine& l : lines) in.TransMoney += l.TotalMoney;
    in.OffersMoney = M(offers);
    in.Pays = pays;
    in.Tendered = M(tendered);
    return in;
  }
  int Stock(const QString& g) { return static_cast<int>(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g})); }
  Money Balance(const QString& c) { return Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID=:c", {c})); }
  int Points(const QString& c) { return static_cast<int>(Num("select Integral from ClientInfo where ClientID=:c", {c})); }
  // The column name is formatted into the SQL because only values can be bound as parameters.
  Money Col(const QString& code, const char* col) {
    return Money::FromVariant(DM().Scalar(QString("select %1 from TransInfo where Transcode=:c").arg(col), {code}));
  }
  // Counts rows of a table whose given column equals the transaction code. Table and column names
  // are formatted in; the code is bound.
  int Rows(const char* table, const char* col, const QString& code) {
    return static_cast<int>(Num(QString("select count(*) from %1 where %2=:c").arg(table, col), {code}));
  }
  QString gid, gid2;
};

TEST_F(PostTest, CashOverTenderWritesEverything) {
  // Lines of 60 + 40 make 100, paid in cash with 150 handed over.
  TPosPostIn in = Bill("1004", {Line(gid, 60, 1), Line(gid2, 40, 1)}, {{kCash, U("现金"), M(100)}}, 150);
  // Surrounding blanks are expected to be trimmed before the remark is stored.
  in.Remark = U("  备注 ");
  const TPosPostResult r = PostPosBill(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.TransCode, in.TransCode);
  EXPECT_EQ(Col(r.TransCode, "TransMoney"), M(100));
  EXPECT_EQ(Col(r.TransCode, "PaidMoney"), M(100));
  // PayMoney keeps what was handed over (150), while PaidMoney is capped at the bill (100).
  EXPECT_EQ(Col(r.TransCode, "PayMoney"), M(150));
  EXPECT_EQ(Col(r.TransCode, "ChangeMoney"), M(50));
  // One string checks the type, the stock direction (-1 for a sale), the trimmed remark and the
  // operator at once.
  EXPECT_EQ(Str("select TransType||'/'||InOutFlag||'/'||Remark||'/'||OperID from TransInfo where Transcode=:c", {r.TransCode}),
            U("销售出库/-1/备注/000"));
  EXPECT_EQ(Rows("TransDetail", "TransCode", r.TransCode), 2);
  // The amount is rounded in SQL so the stored decimal compares equal to 100.
  EXPECT_EQ(Num("select count(*) from trans_money_list where transcode=:c and paymode='PM001' and round(paymoney,4)=100",
                {r.TransCode}),
            1);
  EXPECT_EQ(Stock(gid), 9);
  EXPECT_EQ(Stock(gid2), 9);
  EXPECT_EQ(r.Change, M(50));
  // Nothing went onto the card, so the receipt shows the full change.
  EXPECT_EQ(r.ReceiptChange, M(50));
  EXPECT_EQ(r.UnPay, M(0));
}

TEST_F(PostTest, CreditLeavesTheOpenAmount) {
  // 60 paid on a bill of 100, with 60 handed over.
  const TPosPostResult r = PostPosBill(Bill("1004", {Line(gid, 100, 1)}, {{kCash, U("现金"), M(60)}}, 60));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(Col(r.TransCode, "PaidMoney"), M(60));
  EXPECT_EQ(Col(r.TransCode, "PayMoney"), M(60));
  // The shortfall is stored as negative change (-40). It is also returned as UnPay and counted in
  // the client's debt.
  EXPECT_EQ(Col(r.TransCode, "ChangeMoney"), M(-40));
  EXPECT_EQ(r.UnPay, M(40));
  EXPECT_EQ(GetClientDebt("1004"), M(40));
  // Credit does not create a dueinfo row. The open amount lives on the TransInfo row alone.
  EXPECT_EQ(Num("select count(*) from dueinfo"), 0);
}

TEST_F(PostTest, GiftBillHasNoPaymentLine) {
  // A gift line at price 0, posted for the walk-in client with no payments at all.
  TPosLine gift = Line(gid, 0, 1);
  gift.Remark = U("赠送");
  gift.IsZengSong = true;
  const TPosPostResult r = PostPosBill(Bill("0000", {gift}, {}, 0));
  ASSERT_TRUE(r.Ok);
  // A bill with nothing paid writes no payment row, yet the stock still goes down by one.
  EXPECT_EQ(Rows("trans_money_list", "transcode", r.TransCode), 0);
  EXPECT_EQ(Str("select Remark from TransDetail where TransCode=:c", {r.TransCode}), U("赠送"));
  EXPECT_EQ(Stock(gid), 9);
}

TEST_F(PostTest, ReturnRefundsToTheCardAndGivesPointsBack) {
  // Points are switched on with a divisor of 1, so a -100 return takes back 100 points.
  SysSet().FbConsumptionPoints = true;
  SysSet().FOneNMoney = 1;
  const Money bal = Balance("1001");
  const int pts = Points("1001");
  // A return of one piece, refunded as -100 onto the stored-value card.
  const TPosPostResult r = PostPosBill(Bill("1001", {Line(gid, 100, -1)}, {{kCard, U("预付款"), M(-100)}}, -100, 0, true));
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_TRUE(r.TransCode.startsWith("XT"));
  // A refund to the card raises the balance by 100, and the stock goes back up from 10 to 11.
  EXPECT_EQ(Balance("1001"), bal + M(100));
  EXPECT_EQ(Stock(gid), 11);
  EXPECT_EQ(Points("1001"), pts - 100);
  // Returns carry stock direction 1 and store the negative points in CIntegral.
  EXPECT_EQ(Str("select TransType||'/'||InOutFlag||'/'||CIntegral from TransInfo where Transcode=:c", {r.TransCode}),
            U("销售退货/1/-100"));
}

TEST_F(PostTest, WalkInClientNeverEarnsPointsNorPaysWithTheCard) {
  SysSet().FbConsumptionPoints = true;
  // A balance of 1000 makes sure the later card refusal comes from the walk-in rule and not from a
  // short balance.
  DM().Exec("update ClientInfo set Balance=1000 where ClientID='0000'");
  TPosPostResult r = PostPosBill(Bill("0000", {Line(gid, 100, 1)}, {{kCash, U("现金"), M(100)}}, 100));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Points, 0);
  EXPECT_EQ(Points("0000"), 0);
  // The same bill paid by card is refused with the DefaultClient message, and the balance is left
  // untouched.
  r = PostPosBill(Bill("0000", {Line(gid, 100, 1)}, {{kCard, U("预付款"), M(100)}}, 100));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, U("系统默认用户不能使用【预付款】支付。"));
  EXPECT_EQ(Balance("0000"), M(1000));
}

TEST_F(PostTest, PointsStartAfterTheThresholdIsCrossed) {
  SysSet().FbConsumptionPoints = true;
  // A spending threshold of 150 with one point per 10.
  SysSet().FBeginMoney = 150;
  SysSet().FOneNMoney = 10;
  const int pts = Points("1004");
  TPosPostResult r = PostPosBill(Bill("1004", {Line(gid, 200, 1)}, {{kCash, U("现金"), M(200)}}, 200));
  ASSERT_TRUE(r.Ok);
  // The first bill of 200 earns nothing, because the client's spending before it was 0.
  EXPECT_EQ(r.Points, 0);  // 0 before this bill
  // The second bill is 258 with 8 off and 250 paid. Points are counted on the net after the
  // discount: 250 / 10 = 25.
  r = PostPosBill(Bill("1004", {Line(gid, 258, 1)}, {{kCash, U("现金"), M(250)}}, 250, 8));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Points, 25);  // (258 - 8) / 10
  EXPECT_EQ(Points("1004"), pts + 25);
}

TEST_F(PostTest, BirthdayDoublesAndLevelFollowsThePoints) {
  SysSet().FbConsumptionPoints = true;
  SysSet().FbBirthdayDouble = true;
  // 1007: level MV01 with 10 points, automatic levels; silver from 500.
  DM().Exec("update ClientInfo set BirthdayType=:t, Birthday=:b where ClientID='1007'",
            {U("阳历"), QDate::currentDate().addYears(-30).toString("yyyy-MM-dd")});
  const TPosPostResult r = PostPosBill(Bill("1007", {Line(gid, 250, 1)}, {{kCash, U("现金"), M(250)}}, 250));
  ASSERT_TRUE(r.Ok);
  // 250 earned at a divisor of 1 is doubled to 500 on the birthday. The 10 points already held
  // make 510, which passes the silver threshold of 500, so the level rises to MV02.
  EXPECT_EQ(r.Points, 500);
  EXPECT_EQ(Points("1007"), 510);
  EXPECT_EQ(Str("select LevelID from ClientInfo where ClientID='1007'"), "MV02");
}

TEST_F(PostTest, PointsDivisorBelowOneGivesNoPoints) {
  SysSet().FbConsumptionPoints = true;
  // A divisor of 0 must neither fail the posting nor award points.
  SysSet().FOneNMoney = 0;
  const TPosPostResult r = PostPosBill(Bill("1004", {Line(gid, 100, 1)}, {{kCash, U("现金"), M(100)}}, 100));
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.Points, 0);
}

TEST_F(PostTest, ChangeGoesOntoTheCardOnlyWhenAboveZero) {
  struct {
    const char* client;
    double tendered;
    double fill;
  } cases[] = {{"1004", 120, 20}, {"1004", 100, 0}, {"0000", 120, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " " + std::to_string(c.tendered));
    const Money bal = Balance(c.client);
    TPosPostIn in = Bill(c.client, {Line(gid, 100, 1)}, {{kCash, U("现金"), M(100)}}, c.tendered);
    in.ChangeToPrepaid = true;
    const TPosPostResult r = PostPosBill(in);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(Balance(c.client), bal + M(c.fill));
    EXPECT_EQ(r.Fill, M(c.fill));
    // When change went onto the card the receipt shows none. Otherwise it shows the full change.
    EXPECT_EQ(r.ReceiptChange, c.fill > 0 ? M(0) : r.Change);
    // The fill log row is found by its remark, which carries the bill number, with flag 0 and no
    // bonus. It exists only when something was filled.
    EXPECT_EQ(Num("select count(*) from ClientFillLog where Remark=:r and round(fillmoney,4)=:m and flag=0 and addmoney=0",
                  {U("结帐找零预存，结帐单号：") + r.TransCode, c.fill}),
              c.fill > 0 ? 1 : 0);
  }
  // A credit bill with the box ticked leaves the card alone.
  const Money bal = Balance("1004");
  // 60 paid on 100 with the box ticked: there is no change to move, so the balance stays as it
  // was.
  TPosPostIn in = Bill("1004", {Line(gid, 100, 1)}, {{kCash, U("现金"), M(60)}}, 60);
  in.ChangeToPrepaid = true;
  ASSERT_TRUE(PostPosBill(in).Ok);
  EXPECT_EQ(Balance("1004"), bal);
}

// What the client is owed or owes after a bill with "找零转存预付" ticked is
// counted once: either on the card or as the document's open amount.
TEST_F(PostTest, ChangeToTheCardAndCreditNeverCountTwice) {
  // The refusal given when a return with an open amount asks to move that amount onto the card.
  const QString refused = U("退货单据欠款时不能找零转存预付，未退的金额请用【预付款】退到卡上！");
  struct Case {
    const char* name;
    int count;                // 1 sale, -1 return (of one piece at 100)
    std::vector<std::pair<QString, double>> pays;
    double tendered;
    bool toCard;
    const char* error;        // null: posts
    // The document's open amount, read back from the stored columns. A negative value is owed to
    // the client on a return.
    double open;              // TransMoney - OffersMoney - PaidMoney
    double cardUp;            // balance change
  };
  // A credit sale keeps 40 open and the card unchanged. A return refunded -60 in cash with the box
  // ticked is refused. The same return with -40 paid explicitly by card posts: it closes the
  // document and raises the balance by 40.
  const Case cases[] = {
      {"sale on credit", 1, {{kCash, 60}}, 60, true, nullptr, 40, 0},
      {"sale with change", 1, {{kCash, 100}}, 150, true, nullptr, 0, 50},
      {"sale on credit, box not ticked", 1, {{kCash, 60}}, 60, false, nullptr, 40, 0},
      {"return refunded in full", -1, {{kCash, -100}}, -100, true, nullptr, 0, 0},
      {"return partly refunded, rest owed", -1, {{kCash, -60}}, -60, false, nullptr, -40, 0},
      {"return partly refunded, rest onto the card", -1, {{kCash, -60}}, -60, true, "refused", 0, 0},
      {"return: rest refunded to the card", -1, {{kCash, -60}, {kCard, -40}}, -100, true, nullptr, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts taken before posting, so a refused case can prove it wrote no document, no fill log
    // and no balance change.
    const Money bal = Balance("1004");
    const qlonglong docs = Num("select count(*) from TransInfo");
    const qlonglong fills = Num("select count(*) from ClientFillLog");
    QVector<TPayLine> pays;
    // The mode ID doubles as the display name.
    for (const auto& p : c.pays) pays.push_back({p.first, p.first, M(p.second)});
    // A negative count marks the bill as a return.
    TPosPostIn in = Bill("1004", {Line(gid, 100, c.count)}, pays, c.tendered, 0, c.count < 0);
    in.ChangeToPrepaid = c.toCard;
    const TPosPostResult r = PostPosBill(in);
    if (c.error) {
      EXPECT_FALSE(r.Ok);
      EXPECT_TRUE(r.Refused);
      EXPECT_EQ(r.Error, refused);
      EXPECT_EQ(Num("select count(*) from TransInfo"), docs);
      EXPECT_EQ(Num("select count(*) from ClientFillLog"), fills);
      EXPECT_EQ(Balance("1004"), bal);
      continue;
    }
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // The open amount computed from the stored columns must match UnPay. This is how the test
    // shows the amount is counted once.
    EXPECT_EQ(Col(r.TransCode, "TransMoney") - Col(r.TransCode, "OffersMoney") - Col(r.TransCode, "PaidMoney"), M(c.open));
    EXPECT_EQ(r.UnPay, M(c.open));
    EXPECT_EQ(Balance("1004") - bal, M(c.cardUp));
  }
}

TEST_F(PostTest, StoredValueSumMayNotPassTheBalance) {
  // 1006 holds 50: two payments of 40 merge to 80 and are refused.
  const TPosPostResult r = PostPosBill(Bill("1006", {Line(gid, 100, 1)},
                                            {{kCard, U("预付款"), M(40)}, {kCard, U("储值"), M(40)}, {kCash, U("现金"), M(20)}}, 100));
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.Error, U("对不起，余款不足，不足部分请用其它支付方式！"));
  EXPECT_EQ(Balance("1006"), M(50));
  // Refused before any write: no document exists for the client.
  EXPECT_EQ(Num("select count(*) from TransInfo where CSID='1006'"), 0);
}

TEST_F(PostTest, PaymentsMergeByModeID) {
  const TPosPostResult r = PostPosBill(
      Bill("1001", {Line(gid, 100, 1)}, {{kCard, U("预付款"), M(30)}, {kCash, U("现金"), M(50)}, {kCard, U("预付款"), M(20)}}, 100));
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  // One row for the card (50) and one for cash.
  EXPECT_EQ(Rows("trans_money_list", "transcode", r.TransCode), 2);
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select paymoney from trans_money_list where transcode=:c and paymode='PM002'",
                                           {r.TransCode})),
            M(50));
}

TEST_F(PostTest, SignsAndCapsAreEnforced) {
  struct {
    const char* name;
    TPosPostIn in;
  } cases[] = {
      {"negative payment on a sale", Bill("1004", {Line(gid, 100, 1)}, {{kCash, "c", M(-10)}, {kCredit, "k", M(110)}}, 100)},
      {"refund above the return", Bill("1004", {Line(gid, 100, -1)}, {{kCash, "c", M(-150)}}, -150, 0, true)},
      {"stored value above the amount", Bill("1001", {Line(gid, 100, 1)}, {{kCard, "p", M(150)}}, 150)},
      {"discount above the amount", Bill("1004", {Line(gid, 100, 1)}, {}, 0, 120)},
      {"negative discount", Bill("1004", {Line(gid, 100, 1)}, {{kCash, "c", M(110)}}, 110, -10)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPosPostResult r = PostPosBill(c.in);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Refused);
    EXPECT_FALSE(r.Error.isEmpty());
  }
  // No document for either client and unchanged stock: every rule is checked before anything is
  // written.
  EXPECT_EQ(Num("select count(*) from TransInfo where CSID in ('1001','1004')"), 0);
  EXPECT_EQ(Stock(gid), 10);
}

TEST_F(PostTest, TakenNumberGivesTheNextFreeOne) {
  TPosPostIn in = Bill("1004", {Line(gid, 100, 1)}, {{kCash, U("现金"), M(100)}}, 100);
  // A second running copy posted under the number shown here meanwhile.
  DM().Exec("insert into TransInfo(Transcode,TransType,CSID,OperID) values(:c,:t,'0000','000')", {in.TransCode, U("销售出库")});
  const TPosPostResult r = PostPosBill(in);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  // Posting takes another number that shares all but the last 4 characters, and writes the detail
  // under that new number.
  EXPECT_NE(r.TransCode, in.TransCode);
  EXPECT_EQ(r.TransCode.left(in.TransCode.size() - 4), in.TransCode.left(in.TransCode.size() - 4));
  EXPECT_EQ(Rows("TransDetail", "TransCode", r.TransCode), 1);
  // A number of the wrong kind is replaced as well.
  TPosPostIn ret = Bill("1004", {Line(gid, 100, -1)}, {{kCash, U("现金"), M(-100)}}, -100, 0, true);
  // A return given a sale number must come out with an "XT" number.
  ret.TransCode = GetTransCode("XS", QDate::currentDate());
  const TPosPostResult r2 = PostPosBill(ret);
  ASSERT_TRUE(r2.Ok);
  EXPECT_TRUE(r2.TransCode.startsWith("XT"));
}

TEST_F(PostTest, NoVariantGoesBelowZero) {
  // Selling below zero is switched off. The first goods gets a stock of 1.
  SysSet().FbZearSale = false;
  DM().Exec("update GoodsDetailInfo set CurStorageCount=1 where GoodsID=:g", {gid});
  const TPosPostResult r =
      PostPosBill(Bill("1004", {Line(gid, 50, 1), Line(gid2, 10, 1), Line(gid, 50, 1)}, {{kCash, "c", M(110)}}, 110));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, U("【") + Str("select GoodsName from GoodsInfo T1, GoodsDetailInfo T2 where T1.StyleID=T2.StyleID and GoodsID=:g", {gid}) +
                         U("】库存不足，停止销售！"));
  // Neither goods changed, including the one that had enough stock, and no document exists.
  EXPECT_EQ(Stock(gid), 1);
  EXPECT_EQ(Stock(gid2), 10);
  EXPECT_EQ(Num("select count(*) from TransInfo where CSID='1004'"), 0);
  // Selling below zero allowed: it posts.
  SysSet().FbZearSale = true;
  ASSERT_TRUE(PostPosBill(Bill("1004", {Line(gid, 50, 1), Line(gid, 50, 1)}, {{kCash, "c", M(100)}}, 100)).Ok);
  // With selling below zero allowed, the two pieces take the stock from 1 to -1.
  EXPECT_EQ(Stock(gid), -1);
}

TEST_F(PostTest, ClientIsCheckedAgainAtPosting) {
  // Client state changed after the bill was built; posting reads the client again.
  DM().Exec("update ClientInfo set State=:s where ClientID='1001'", {U("挂失")});
  TPosPostResult r = PostPosBill(Bill("1001", {Line(gid, 100, 1)}, {{kCash, "c", M(100)}}, 100));
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Error.contains(U("挂失")));
  r = PostPosBill(Bill("9999", {Line(gid, 100, 1)}, {{kCash, "c", M(100)}}, 100));
  EXPECT_EQ(r.Error, U("您输入的会员卡号不存在！"));
  // Balance lowered meanwhile by another window: the card payment is refused.
  DM().Exec("update ClientInfo set Balance=10 where ClientID='1008'");
  r = PostPosBill(Bill("1008", {Line(gid, 100, 1)}, {{kCard, "p", M(100)}}, 100));
  EXPECT_EQ(r.Error, U("对不起，余款不足，不足部分请用其它支付方式！"));
  // No document exists for any of the three refused clients.
  EXPECT_EQ(Num("select count(*) from TransInfo"), Num("select count(*) from TransInfo where CSID not in ('1001','1008','9999')"));
  EXPECT_EQ(Stock(gid), 10);
}

TEST_F(PostTest, FailureInTheMiddleLeavesNoRow) {
  SysSet().FbConsumptionPoints = true;
  // Makes every insert into the payment table fail with this text, so the posting fails after
  // earlier writes would have been made.
  fixture::FailInserts("trans_money_list", "disk gone");
  const int pts = Points("1001");
  const Money bal = Balance("1001");
  const TPosPostResult r = PostPosBill(Bill("1001", {Line(gid, 100, 1), Line(gid2, 20, 2)},
                                            {{kCard, "p", M(50)}, {kCash, "c", M(90)}}, 140));
  EXPECT_FALSE(r.Ok);
  // Refused stays false, which tells a system failure apart from a rule refusal.
  EXPECT_FALSE(r.Refused);
  EXPECT_TRUE(r.Error.contains("disk gone"));
  // The transaction was rolled back and closed: no document, no detail, no stock, points or
  // balance change.
  EXPECT_FALSE(DM().InTransaction());
  EXPECT_EQ(Num("select count(*) from TransInfo where CSID='1001'"), 0);
  EXPECT_EQ(Num("select count(*) from TransDetail where GoodsID in (:a,:b)", {gid, gid2}), 0);
  EXPECT_EQ(Stock(gid), 10);
  EXPECT_EQ(Stock(gid2), 10);
  EXPECT_EQ(Points("1001"), pts);
  EXPECT_EQ(Balance("1001"), bal);
  // The newest system log row carries the error wrapped in the log's own text.
  EXPECT_EQ(Str("select eventtype||eventcontent from syslog order by rowid desc limit 1"),
            U("系统错误【") + r.Error + U("】！"));
  // The same bill posts once the fault is gone.
  fixture::StopFailingInserts("trans_money_list");
  EXPECT_TRUE(PostPosBill(Bill("1001", {Line(gid, 100, 1)}, {{kCash, "c", M(100)}}, 100)).Ok);
}
