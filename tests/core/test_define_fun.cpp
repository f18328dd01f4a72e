// Shared routines: numbering, rounding, average cost, look-ups, client level,
// log, reminders and the node list.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

#include "app_env.h"
#include "define_fun.h"
#include "tavi_fixture.h"

// Readable texts in failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Used for the Chinese document types, labels and log texts below, which the tests pass as UTF-8
// literals.
QString U(const char* s) { return QString::fromUtf8(s); }

// Binds the seven values to :a…:g in order and always files the document under operator '000'.
// Only the code text, type, client or supplier and amounts vary between tests.
void AddDoc(const QString& code, const QString& type, const QString& csid, double money, double offers, double paid,
            const QString& date = "2009-01-01 10:00:00") {
  DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID) "
            "values(:a,:b,:c,:d,:e,:f,:g,'000')",
            {code, date, type, csid, money, offers, paid});
}
}  // namespace

// ---------------------------------------------------------------- GetTransCode

class TransCodeTest : public TaviTest {};

// Codes are prefix + yyMMdd + operator id + a counter, e.g. "XS" + "090101" + "000" + "0001". A
// higher counter is reached only through a posted code of exactly that stem and length whose tail
// is all digits. The steps share one database, so every code inserted earlier still counts in
// later steps. Trace: after "xs0901010000007" the highest is 7 despite the case, so 8. The later
// 000/XS steps on the same day stay at 8 because the codes they insert have letters or the wrong
// length.
TEST_F(TransCodeTest, SequencePerPrefixDayAndOperator) {
  const QDate d(2009, 1, 1);
  struct Step {
    const char* insert;  // a number posted before the call (or null)
    const char* oper;
    const char* prefix;
    QDate date;
    const char* expected;
  };
  const Step steps[] = {
      {nullptr, "000", "XS", d, "XS0901010000001"},
      {"XS0901010000001", "000", "XS", d, "XS0901010000002"},
      {"XS0901010000002", "000", "XS", d, "XS0901010000003"},
      {"xs0901010000007", "000", "XS", d, "XS0901010000008"},   // numbers ignore case
      {nullptr, "000", "XS", d.addDays(1), "XS0901020000001"},  // a day change restarts
      {nullptr, "001", "XS", d, "XS0901010010001"},             // so does another operator
      {nullptr, "000", "XT", d, "XT0901010000001"},             // and another prefix
      {nullptr, "00", "XS", d, "XS090101000001"},               // "000"'s numbers are not "00"'s
      {"XS090101000ABCD", "000", "XS", d, "XS0901010000008"},   // no digits: not a sequence
      {"XS09010100099x9", "000", "XS", d, "XS0901010000008"},
      {"XS090101000099", "000", "XS", d, "XS0901010000008"},    // operator "00"'s number
      {nullptr, "0_0", "CG", d, "CG0901010_00001"},             // '_' is no wildcard
      {"CG0901010100005", "0_0", "CG", d, "CG0901010_00001"},
      {"CG0901010_09999", "0_0", "CG", d, "CG0901010_010000"},  // past 9999 a digit grows
      {"CG0901010_010000", "0_0", "CG", d, "CG0901010_010001"},
      {nullptr, "000", "PD", QDate(2010, 12, 31), "PD1012310000001"},
  };
  // Order matters: each step's inserted code stays in transinfo for every later step.
  for (const Step& s : steps) {
    if (s.insert) AddDoc(s.insert, U("测试"), "", 0, 0, 0);
    // The operator part of the expected code comes from app::CurOperID, so it is set before each
    // call.
    app::CurOperID = s.oper;
    EXPECT_EQ(GetTransCode(s.prefix, s.date), QString(s.expected)) << "after " << (s.insert ? s.insert : "-");
  }
}

// Runs EXPLAIN QUERY PLAN on the routine's own SQL with a stem range and the code length. 15 is 2
// prefix + 6 date + 3 operator + 4 counter characters.
TEST_F(TransCodeTest, FindsTheLastNumberThroughTheIndex) {
  if (DM().IsServer()) GTEST_SKIP() << "the query plan read here is the file engine's";
  // The plan of the very statement the routine runs: a search of the unique
  // index, never a scan of the table.
  PResultSet rs = RunSql(QString("explain query plan ") + kLastTransCodeSql, {"XS0901010000000", "XS0901010009999", 15});
  ASSERT_TRUE(rs);
  QString plan;
  // Each plan row's detail text is joined line by line, so the checks below match any step of the
  // plan.
  for (; !rs->Eof(); rs->Next()) plan += rs->Str("detail") + "\n";
  // The unique index on the code must answer alone. A table scan or a temporary sort tree would
  // mean reading or ordering rows outside the stem's range.
  EXPECT_TRUE(plan.contains("SEARCH TABLE TransInfo USING COVERING INDEX sqlite_autoindex_transinfo_1", Qt::CaseInsensitive))
      << plan.toStdString();
  EXPECT_FALSE(plan.contains("SCAN TABLE", Qt::CaseInsensitive)) << plan.toStdString();
  EXPECT_FALSE(plan.contains("TEMP B-TREE", Qt::CaseInsensitive)) << plan.toStdString();
}

// Loads 28 days × 3 operators × 20 counters = 1680 February codes. For operator 001 on 14 February
// the last is XS0902140010020, so the answer is 0021. There are no March rows, so 1 March starts
// at 0001.
TEST_F(TransCodeTest, ReadsOnlyTheStemsRangeOfTheIndex) {
  // Many numbers of other days and operators around the stem: the routine
  // must still answer from the stem's range (checked by the result: a scan
  // in the wrong order would pick a neighbour's sequence).
  TTransGuard tr;
  // The guard keeps all inserts in one transaction, committed before GetTransCode runs.
  for (int day = 1; day <= 28; ++day)
    for (const char* op : {"000", "001", "010"})
      for (int n = 1; n <= 20; ++n)
        AddDoc(QString("XS0902%1%2%3").arg(day, 2, 10, QChar('0')).arg(op).arg(n, 4, 10, QChar('0')), "t", "", 0, 0, 0);
  tr.Commit();
  app::CurOperID = "001";
  EXPECT_EQ(GetTransCode("XS", QDate(2009, 2, 14)), "XS0902140010021");
  EXPECT_EQ(GetTransCode("XS", QDate(2009, 2, 28)), "XS0902280010021");
  EXPECT_EQ(GetTransCode("XS", QDate(2009, 3, 1)), "XS0903010010001");
}

// ---------------------------------------------------------------- numbers

TEST(RoundDecimals, HalvesAwayFromZeroOnTheDecimalValue) {
  // Each row is the decimal count, the input and the exact expected double. Halves go away from
  // zero even where the binary value lies just below, as with 1.005 and 2.675. A count below zero
  // leaves the value as it is, as does 1.5 at three decimals.
  struct Case { int count; double x; double expected; };
  const Case cases[] = {
      {1, 0.25, 0.3},       {0, 2.5, 3},          {2, 1.005, 1.01},     {2, 0, 0},
      {0, -2.5, -3},        {2, -1.005, -1.01},   {1, 0.05, 0.1},       {1, 0.95, 1.0},
      {0, 0.4, 0},          {0, 9.5, 10},         {2, 99.995, 100},     {2, 1.004999, 1.0},
      {3, 1e-7, 0},         {0, 0.5, 1},          {2, 123456789.125, 123456789.13},
      {6, 1.2345675, 1.234568}, {6, 33.3333335, 33.333334}, {2, 2.675, 2.68},
      {4, 1e20, 1e20},      {3, 1.5, 1.5},        {0, -0.4, 0},
      {-1, 1.23456, 1.23456}, {-5, 2.5, 2.5},
  };
  for (const Case& c : cases) {
    const double r = RoundDecimals(c.count, c.x);
    EXPECT_EQ(r, c.expected) << "RoundDecimals(" << c.count << ", " << c.x << ")";
    // -0.4 rounds to zero, and EXPECT_EQ treats -0.0 as equal to 0. The sign bit needs its own
    // check.
    EXPECT_FALSE(std::signbit(r) && r == 0) << "negative zero for " << c.x;
  }
  // NaN never equals itself, so it is checked with isnan. Infinity passes through.
  EXPECT_TRUE(std::isnan(RoundDecimals(2, std::nan(""))));
  EXPECT_EQ(RoundDecimals(2, INFINITY), INFINITY);
}

// The Money overload works on exact decimals. 1.005 rounds from its written digits, and counts
// larger than the digits present leave the amount unchanged.
TEST(RoundDecimals, OnExactAmounts) {
  struct Case { int count; const char* x; const char* expected; };
  const Case cases[] = {{2, "1.005", "1.01"}, {1, "0.25", "0.3"}, {0, "-2.5", "-3"},
                        {-1, "1.2345", "1.2345"}, {4, "1.2345", "1.2345"}, {9, "7.0001", "7.0001"}};
  for (const Case& c : cases) {
    Money x, e;
    ASSERT_TRUE(Money::Parse(c.x, &x));
    ASSERT_TRUE(Money::Parse(c.expected, &e));
    EXPECT_EQ(RoundDecimals(c.count, x), e) << c.count << " " << c.x;
  }
}

TEST(RandomDigits, GivesDigitsOfTheLength) {
  // Zero and negative lengths both give an empty string rather than failing.
  EXPECT_EQ(RandomDigits(0), "");
  EXPECT_EQ(RandomDigits(-3), "");
  const QString a = RandomDigits(24), b = RandomDigits(24);
  EXPECT_EQ(a.size(), 24);
  for (QChar c : a) EXPECT_TRUE(c >= '0' && c <= '9') << a.toStdString();
  EXPECT_NE(a, b);  // two calls in the same instant still differ
  // Every digit turns up.
  const QString many = RandomDigits(2000);
  // With random digits, the chance that a given digit is missing from 2000 is 0.9^2000, far too
  // small to matter. A missing digit shows a skewed generator.
  for (char d = '0'; d <= '9'; ++d) EXPECT_TRUE(many.contains(QChar(d))) << d;
}

// Builds a style with a cost price and one variant per stock entry, with GoodsIDs sid+"1", sid+"2"
// and so on. The style's stock is the sum of its variants' counts.
class CostPriceTest : public TaviTest {
 protected:
  void Style(const QString& sid, double cost, std::initializer_list<int> stock) {
    DM().Exec("insert into GoodsInfo(StyleID,GoodsName,CostPrice) values(:s,'x',:c)", {sid, cost});
    int i = 0;
    for (int n : stock)
      DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,CurStorageCount) values(:s,:g,:n)",
                {sid, sid + QString::number(++i), n});
  }
  struct Case { const char* style; const char* amount; int qty; double expected; };
  // Amounts are parsed exactly, and results are compared with exact double equality. Expected
  // values must be the six-decimal rounded results.
  void ExpectCosts(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      Money amount;
      ASSERT_TRUE(Money::Parse(c.amount, &amount));
      EXPECT_EQ(CalcCostPrice(c.style, amount, c.qty), c.expected) << c.style << " " << c.amount << "/" << c.qty;
    }
  }
};

// The rule shown is (amount + cost × stock) / (qty + stock), rounded to six decimals. It falls
// back to amount / qty when the style has no cost price, no row, stock at or below zero, or a zero
// denominator. A zero quantity gives 0. For NEW, 100 / 3 ignores the 10 pieces in stock because
// its cost is 0.
TEST_F(CostPriceTest, MovingAverageWithSixDecimals) {
  Style("NEW", 0, {4, 6});         // no cost price yet
  Style("OLD", 10, {2, 3});        // 5 in stock at 10
  Style("NEG", 10, {-5});          // sold without stock
  Style("NOV", 10, {});            // no variants
  Style("ODD", 7.123456, {1, 1});  // 2 in stock
  ExpectCosts({
      {"NEW", "100", 3, 33.333333},       // plain price
      {"NEW", "200", 3, 66.666667},
      {"NEW", "0.0001", 40, 0.000003},    // 0.0000025: half away from zero
      {"NEW", "-0.0001", 40, -0.000003},
      {"OLD", "75", 5, 12.5},             // (75 + 10*5) / 10
      {"OLD", "100", 3, 18.75},           // (100 + 50) / 8
      {"OLD", "0", 0, 10},                // nothing bought: (0 + 50) / 5
      {"NEG", "120", 5, 24},              // qty + S = 0: plain price
      {"NEG", "500", 10, 50},             // stock below 0: plain price, not (500 - 50) / 5 = 90
      {"NOV", "30", 4, 7.5},              // no stock: (30 + 0) / 4
      {"ODD", "10", 1, 8.082304},         // (10 + 14.246912) / 3 = 8.0823040
      {"MISSING", "9", 2, 4.5},           // no style row: plain price
      {"NEW", "5", 0, 0},                 // no quantity, no price
  });
}

// Goods sent back never move the cost away from the range between the cost
// and their price: the average would (and beyond the stock it goes wild).
TEST_F(CostPriceTest, ReturnsKeepTheCost) {
  Style("C40", 40, {12, 8});  // 20 in stock at 40
  Style("NEW", 0, {4});
  Style("NEG", 10, {-5});
  // A return, with a negative quantity, keeps the current cost, or uses the line's own price when
  // the style was never costed. A later purchase still averages: (500 + 40 × 20) / 30 = 43.333333.
  ExpectCosts({
      {"C40", "-1050", -21, 40},   // beyond the stock: (-1050 + 800) / -1 would be 250
      {"C40", "-1000", -20, 40},   // down to 0: nothing to divide by
      {"C40", "-100", -2, 40},     // at 50: (-100 + 800) / 18 = 38.89
      {"C40", "-60", -2, 40},      // at 30: (-60 + 800) / 18 = 41.11
      {"C40", "-80", -2, 40},      // at the cost
      {"NEW", "-100", -2, 50},     // never costed: the line's price
      {"NEG", "-100", -2, 10},     // sold below zero before
      {"C40", "500", 10, 43.333333},  // a purchase averages as before
  });
}

// The second call must see the uncommitted update. Reading outside the transaction would find
// stock 5 at 10 and give (0 + 50) / 15 = 3.333333 instead of 10.
TEST_F(CostPriceTest, SeesTheStockOfTheCallersTransaction) {
  Style("OLD", 10, {5});
  TTransGuard tr;
  // Cost first, then the purchased pieces go into stock: the next purchase
  // averages over the new stock.
  Money m;
  Money::Parse("150", &m);
  const double c1 = CalcCostPrice("OLD", m, 5);  // (150 + 50) / 10 = 20
  DM().Exec("update GoodsInfo set CostPrice=:c where StyleID='OLD'", {c1});
  // OLD has a single variant, so adding 5 per row brings its stock from 5 to 10.
  DM().Exec("update GoodsDetailInfo set CurStorageCount=CurStorageCount+5 where StyleID='OLD'");
  EXPECT_EQ(c1, 20.0);
  EXPECT_EQ(CalcCostPrice("OLD", Money::FromInt(0), 10), 10.0);  // (0 + 200) / 20
  tr.Commit();
}

// ---------------------------------------------------------------- widgets

TEST(IsEditEmpty, ByKindOfControl) {
  QLineEdit line;
  QPlainTextEdit plain;
  QTextEdit rich;
  QSpinBox spin;
  QLabel label;
  // The wrapper holds a label and a line edit. Its emptiness is judged by the inner edit's text.
  QWidget labelled;  // a label and its edit
  auto* lay = new QHBoxLayout(&labelled);
  auto* lbl = new QLabel(U("名称："), &labelled);
  auto* inner = new QLineEdit(&labelled);
  lay->addWidget(lbl);
  lay->addWidget(inner);

  struct Case { QWidget* w; std::function<void(const QString&)> set; const char* text; bool empty; };
  auto setLine = [&](const QString& t) { line.setText(t); };
  auto setPlain = [&](const QString& t) { plain.setPlainText(t); };
  auto setRich = [&](const QString& t) { rich.setPlainText(t); };
  auto setInner = [&](const QString& t) { inner->setText(t); };
  // Whitespace-only text, including newlines in a plain-text edit, counts as empty. Any visible
  // character does not.
  const Case cases[] = {
      {&line, setLine, "", true},       {&line, setLine, "   ", true}, {&line, setLine, " a ", false},
      {&plain, setPlain, "\n  \n", true}, {&plain, setPlain, " x", false},
      {&rich, setRich, " ", true},      {&rich, setRich, "y", false},
      {&labelled, setInner, "  ", true}, {&labelled, setInner, "z", false},
  };
  for (const Case& c : cases) {
    c.set(U(c.text));
    EXPECT_EQ(IsEditEmpty(c.w), c.empty) << c.w->metaObject()->className() << " '" << c.text << "'";
  }
  // Other controls are never "empty edits".
  EXPECT_FALSE(IsEditEmpty(&spin));
  EXPECT_FALSE(IsEditEmpty(&label));
  EXPECT_FALSE(IsEditEmpty(nullptr));
}

TEST(SelectFolder, GivesTheChosenFolderOrNothing) {
  QTemporaryDir dir;
  QString title;
  // SelectFolder blocks in the dialog's own event loop. The timer is armed before the call so its
  // lambda runs inside that loop, finds the modal dialog and answers it.
  auto drive = [&](bool accept) {
    QTimer::singleShot(0, [&, accept] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dlg) return;
      title = dlg->windowTitle();
      // The dialog must be in directory mode and show directories only.
      EXPECT_EQ(dlg->fileMode(), QFileDialog::Directory);
      EXPECT_TRUE(dlg->testOption(QFileDialog::ShowDirsOnly));
      if (accept) {
        dlg->setDirectory(dir.path());
        dlg->selectFile(dir.path());
        static_cast<QDialog*>(dlg)->accept();
      } else {
        dlg->reject();
      }
    });
  };
  QWidget owner;
  drive(true);
  const QString chosen = SelectFolder(&owner);
  // Both sides are made canonical, since the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(QDir(chosen).canonicalPath(), QDir(dir.path()).canonicalPath());
  EXPECT_EQ(title, U("请选择数据备份路径："));
  drive(false);
  // A cancelled dialog yields an empty string.
  EXPECT_EQ(SelectFolder(&owner), "");
}

// ---------------------------------------------------------------- look-ups

class LookupTest : public TaviTest {};

// Amounts are compared as exact Money. Sums like 0.1 + 0.2 would be off in doubles.
TEST_F(LookupTest, OpenAmountsAndTotalsPerSide) {
  // Sums that binary floating point gets wrong: 0.1 + 0.2.
  AddDoc("XS1", U("销售出库"), "C1", 100.1, 10, 50, "2009-01-01 09:00:00");
  AddDoc("XS2", U("销售出库"), "C1", 0.2, 0, 0.1, "2009-03-05 18:30:00");
  AddDoc("XT1", U("销售退货"), "C1", -20, 0, -5, "2009-02-01 10:00:00");
  AddDoc("HK1", U("回款单"), "C1", 30, 0, 0, "2009-04-01 10:00:00");    // not of the sale side
  AddDoc("XS3", U("销售出库"), "C2", 999, 0, 0, "2009-05-01 10:00:00");  // another client
  AddDoc("CG1", U("采购进货"), "S1", 500.55, 0.55, 100, "2009-01-02 08:00:00");
  AddDoc("CT1", U("采购退货"), "S1", -50, 0, 0, "2008-12-30 08:00:00");
  AddDoc("XS4", U("销售出库"), "O'Brien", 12.34, 0, 0, "2009-06-01 08:00:00");
  struct Case { const char* what; Money got; const char* expected; };
  // For C1, the total is money minus offers: 100.1 + 0.2 − 20 − 10 = 70.3. The debt also subtracts
  // paid: 70.3 − (50 + 0.1 − 5) = 25.2. For S1: 500.55 − 50 − 0.55 = 450, and 450 − 100 = 350. HK1
  // and C2's sale are left out.
  const Case cases[] = {
      {"client debt", GetClientDebt("C1"), "25.2"},   // 100.1+0.2-20 - 10 - (50+0.1-5)
      {"client total", GetClientTotal("c1"), "70.3"},  // codes ignore case
      {"supplier debt", GetSupplierDebt("S1"), "350"},
      {"supplier total", GetSupplierTotal("S1"), "450"},
      {"other side", GetSupplierDebt("C1"), "0"},
      {"quoted id", GetClientTotal("O'Brien"), "12.34"},
      {"nobody", GetClientDebt("nobody"), "0"},
  };
  for (const Case& c : cases) {
    Money e;
    ASSERT_TRUE(Money::Parse(c.expected, &e));
    EXPECT_EQ(c.got, e) << c.what << ": " << c.got.ToString(4).toStdString();
  }
  // Only the date part is returned. The return and the later HK1 document do not count as sales,
  // so 5 March stands.
  EXPECT_EQ(GetLastSaleDate("C1"), "2009-03-05");
  EXPECT_EQ(GetLastPurchaseDate("S1"), "2009-01-02");
  EXPECT_EQ(GetLastSaleDate("S1"), "");
  EXPECT_EQ(GetLastPurchaseDate("nobody"), "");
}

TEST_F(LookupTest, GoodsLookups) {
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,CurStorageCount) values('A1','A1R1',5),('A1','A1R2',-2)");
  struct Case { const char* gid; int qty; bool shortage; };
  // Stock is short when the quantity asked exceeds the variant's count. A2's −2 makes even 0
  // short, while −2 itself is not. An unknown id is short for any positive quantity. Ids ignore
  // case.
  const Case cases[] = {{"A1R1", 5, false}, {"A1R1", 6, true}, {"a1r1", 0, false}, {"A1R1", -3, false},
                        {"A1R2", 0, true},  {"A1R2", -2, false}, {"NONE", 1, true}, {"NONE", 0, false}};
  for (const Case& c : cases) EXPECT_EQ(IsStockShort(c.gid, c.qty), c.shortage) << c.gid << " " << c.qty;
  EXPECT_EQ(GetStyleIDOfGoods("a1r2"), "A1");
  EXPECT_EQ(GetStyleIDOfGoods("NONE"), "");

  DM().Exec("insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate) values"
            "('P1','A1','2009-01-10','2009-01-20',0.8),('P2','B1','2009-01-01','2009-12-31',0.5)");
  struct Day { QDate d; bool running; };
  // The promotion runs from its first through its last day inclusive. 9 and 21 January fall
  // outside, and B1's promotion is never returned for A1.
  const Day days[] = {{QDate(2009, 1, 9), false}, {QDate(2009, 1, 10), true}, {QDate(2009, 1, 20), true},
                      {QDate(2009, 1, 21), false}};
  for (const Day& d : days) {
    PResultSet rs = GetGoodsAction("a1", d.d);
    EXPECT_EQ(rs != nullptr, d.running) << d.d.toString().toStdString();
    if (rs) {
      EXPECT_DOUBLE_EQ(rs->Real("actionRebate"), 0.8);
    }
  }
}

TEST_F(LookupTest, DefaultClient) {
  const QString def = GetDefaultClientID();
  EXPECT_FALSE(def.isEmpty());
  // The default client is the row with IsDef=1. Clearing the flag leaves no default, which gives
  // an empty id.
  EXPECT_EQ(def, Str("select ClientID from ClientInfo where IsDef=1"));
  DM().Exec("update ClientInfo set IsDef=0");
  EXPECT_EQ(GetDefaultClientID(), "");
}

TEST_F(LookupTest, ClientLevelFollowsPoints) {
  DM().Exec("delete from LevelInfo");
  DM().Exec("insert into LevelInfo(levelid,levelname,updatepoint) values('L0','普通',100),('L1','银卡',500),('L2','金卡',2000)");
  struct Case { const char* level; int points; bool autoUpdate; const char* expected; };
  // The level becomes the one with the highest threshold not above the points, up or down. 600
  // picks L1 over L0's 100. Points below every threshold keep the level, and AutoUpdate off leaves
  // it untouched.
  const Case cases[] = {
      {"L0", 600, true, "L1"},     // raised
      {"L2", 600, true, "L1"},     // lowered: allowed
      {"L0", 2000, true, "L2"},    // threshold reached exactly
      {"L1", 50, true, "L1"},      // below every threshold: kept
      {"L0", 99999, false, "L0"},  // no automatic level
      {"", 100, true, "L0"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const QString id = QString("K%1").arg(++i);
    DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,Integral,AutoUpdate) values(:a,'k',:b,:c,:d)",
              {id, c.level, c.points, c.autoUpdate});
    UpdateClientLevel(id);
    EXPECT_EQ(Str("select LevelID from ClientInfo where ClientID=:a", {id}), c.expected) << id.toStdString();
  }
  UpdateClientLevel("nobody");  // nothing to do, no error
}

TEST_F(LookupTest, SysLogLine) {
  app::CurOperID = "007";
  const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
  // The quote and SQL text in the content must be stored verbatim, so exactly one syslog row is
  // expected.
  WriteSysLog(U("删除单据"), U("删除单据：XS0901010000001'; drop table syslog"));
  const QString after = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
  PResultSet rs = RunSql("select * from syslog where eventtype=:t", {U("删除单据")});
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Str("eventcontent"), U("删除单据：XS0901010000001'; drop table syslog"));
  EXPECT_EQ(rs->Str("operid"), "007");
  // The fixed yyyy-MM-dd HH:mm:ss form sorts as text in time order, so string bounds check that
  // the stamp falls between the two readings.
  EXPECT_GE(rs->Str("eventdate"), before);
  EXPECT_LE(rs->Str("eventdate"), after);
  EXPECT_EQ(rs->Str("eventdate").size(), 19);
}

TEST_F(LookupTest, RemindersDueOnADay) {
  // 2009-03-15 is a Sunday.
  DM().Exec(
      "insert into remind(content,rdate,year_month,year_day,month_day,week_1,week_7) values"
      "('once','2009-03-15',null,null,null,0,0),('once-other','2009-03-16',null,null,null,0,0),"
      "('yearly',null,3,15,null,0,0),('yearly-other',null,4,15,null,0,0),"
      "('monthly',null,null,null,15,0,0),('monthly-other',null,null,null,14,0,0),"
      "('sunday',null,null,null,null,0,1),('monday',null,null,null,null,1,0)");
  // The results are sorted so the comparison does not depend on query order.
  auto due = [](const QDate& d) {
    QStringList out;
    for (PResultSet rs = GetTodayReminds(d); rs && !rs->Eof(); rs->Next()) out << rs->Str("content");
    out.sort();
    return out;
  };
  EXPECT_EQ(due(QDate(2009, 3, 15)), (QStringList{"monthly", "once", "sunday", "yearly"}));
  EXPECT_EQ(due(QDate(2009, 3, 16)), (QStringList{"monday", "once-other"}));
  EXPECT_EQ(due(QDate(2009, 4, 15)), (QStringList{"monthly", "yearly-other"}));
  EXPECT_EQ(due(QDate(2009, 3, 14)), (QStringList{"monthly-other"}));  // a Saturday: week_6
  // An invalid date yields no result set at all.
  EXPECT_EQ(GetTodayReminds(QDate()), nullptr);
}

TEST_F(LookupTest, MonthlyReminderOnALateDayFallsDueOnTheLastDayOfShortMonths) {
  DM().Exec("insert into remind(content,month_day) values('m31',31),('m30',30),('m29',29)");
  DM().Exec("insert into remind(content,year_month,year_day) values('feb29',2,29)");
  auto due = [](const QDate& d) {
    QStringList out;
    for (PResultSet rs = GetTodayReminds(d); rs && !rs->Eof(); rs->Next()) out << rs->Str("content");
    out.sort();
    return out;
  };
  const struct {
    QDate day;
    QStringList due;
  } cases[] = {
      {QDate(2026, 1, 31), {"m31"}},
      {QDate(2026, 1, 30), {"m30"}},
      {QDate(2026, 4, 30), {"m30", "m31"}},
      {QDate(2026, 4, 29), {"m29"}},
      {QDate(2026, 2, 28), {"m29", "m30", "m31"}},  // not a leap year: no 29 February
      {QDate(2028, 2, 28), {}},
      {QDate(2028, 2, 29), {"feb29", "m29", "m30", "m31"}},
      {QDate(2026, 3, 1), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(due(c.day), c.due) << c.day.toString("yyyy-MM-dd").toStdString();
}

TEST_F(LookupTest, EmptyDatabaseGivesZeroAndEmpty) {
  // Every table the routines read is emptied, so each look-up below must handle no rows.
  for (const char* t : {"transinfo", "ClientInfo", "LevelInfo", "GoodsInfo", "GoodsDetailInfo", "goodsactionlog",
                        "remind", "goodscategory", "rightsinfo"})
    DM().Exec(QString("delete from %1").arg(t));
  const QDate today = QDate::currentDate();
  EXPECT_EQ(GetClientDebt("C1"), Money());
  EXPECT_EQ(GetSupplierDebt("S1"), Money());
  EXPECT_EQ(GetClientTotal("C1"), Money());
  EXPECT_EQ(GetSupplierTotal("S1"), Money());
  EXPECT_EQ(GetLastSaleDate("C1"), "");
  EXPECT_EQ(GetLastPurchaseDate("S1"), "");
  EXPECT_FALSE(IsStockShort("G1", 0));
  EXPECT_EQ(GetDefaultClientID(), "");
  EXPECT_EQ(GetStyleIDOfGoods("G1"), "");
  EXPECT_EQ(GetGoodsAction("A1", today), nullptr);
  EXPECT_EQ(GetTodayReminds(today), nullptr);
  EXPECT_NO_THROW(UpdateClientLevel("C1"));
  EXPECT_EQ(GetTransCode("XS", QDate(2009, 1, 1)), "XS0901010000001");
  Money m;
  Money::Parse("10", &m);
  // With no style row, the cost is the plain price: 10 / 4 = 2.5.
  EXPECT_EQ(CalcCostPrice("A1", m, 4), 2.5);
  // A leftover entry is pushed first, so loading an empty table must still clear the list.
  NodeList().push_back({"x", "y", "0"});
  LoadCategoryList();
  EXPECT_TRUE(NodeList().isEmpty());
  LoadRightsList();
  EXPECT_TRUE(NodeList().isEmpty());
}

// ---------------------------------------------------------------- node list

TEST_F(LookupTest, NodeListsInCodeOrderWithTextsCut) {
  // Names are cut to 50 characters, not 50 UTF-16 units. The wide name is 49 + 3 = 52 characters;
  // it keeps 49 x and one character outside the BMP, which takes two units.
  const QString longName = QString(60, QChar(0x8863));  // 60 x 衣
  QString wide = QString(49, 'x');
  for (int i = 0; i < 3; ++i) wide += QString::fromUcs4(U"\U00020BB7");  // outside the BMP
  DM().Exec("insert into goodscategory(categoryid,category,parentid) values('02',:w,'0'),('01',:n,'0'),('0101','T恤','01')",
            {wide, longName});
  // Rows come back in code order: 01, 0101, 02. The parent '01' is listed before its child '0101'.
  LoadCategoryList();
  ASSERT_EQ(NodeList().size(), 3);
  EXPECT_EQ(NodeList()[0].Code, "01");
  EXPECT_EQ(NodeList()[0].Name, longName.left(50));
  EXPECT_EQ(NodeList()[1].Code, "0101");
  EXPECT_EQ(NodeList()[1].ParentCode, "01");
  EXPECT_EQ(NodeList()[2].Name, QString(49, 'x') + QString::fromUcs4(U"\U00020BB7"));  // 50 characters

  // The list then holds exactly one node per rightsinfo row, ordered by rightid. The first node is
  // top-level, with parent "0".
  LoadRightsList();  // replaces the categories
  const qlonglong rights = Num("select count(*) from rightsinfo");
  ASSERT_EQ(NodeList().size(), rights);
  EXPECT_EQ(NodeList()[0].Code, Str("select rightid from rightsinfo order by rightid limit 1"));
  EXPECT_EQ(NodeList()[0].ParentCode, "0");
  ClearNodeList();
  EXPECT_TRUE(NodeList().isEmpty());
}
