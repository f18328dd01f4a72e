// The statistics reports: the queries on small shops that show each rule,
// and the windows driven as a user would (query, chart, print, export,
// deletion, opening from the main window).
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QTableView>
#include <QLineSeries>
#include <QPieSeries>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app_env.h"
#include "data_grid.h"
#include "edits.h"
#include "grid_export.h"
#include "modal.h"
#include "period_picker.h"
#include "report_frm.h"
#include "report_chart.h"
#include "report_query.h"
#include "shots.h"
#include "stock_report_frm.h"
#include "tavi_fixture.h"
#include "window_registry.h"

// gtest calls these PrintTo overloads when an assertion fails, so QString values print quoted,
// lists print joined by commas in brackets and Money prints as its double, instead of as raw
// object bytes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
static void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(",").toStdString() << ']'; }
static void PrintTo(const Money& m, std::ostream* os) { *os << m.ToDouble(); }

namespace {
// Converts a UTF-8 literal to QString, so the Chinese table values and expected texts compare as
// Unicode rather than as local 8-bit text.
QString U(const char* s) { return QString::fromUtf8(s); }

// One document line as Doc writes it. nmoney is stored as given and is not computed from price
// times num, so a test can record a line with amount 0, such as a gift.
struct TLine {
  QString gid;
  double cost, price;
  int num;
  double nmoney;
};

// Builds a small shop on top of TaviTest, with just enough categories, goods, clients and a
// supplier for each report rule to show in a few rows.
class ReportTest : public TaviTest {
 protected:
  // Category 001001 has parent 001, while 001 and 002 sit under root "0". Each style gets one
  // variant "<sid>-01" with barcode "69"+sid and a stock of 100. The two client ids differ only by
  // "_" against "X", so a LIKE pattern would match both of them.
  void SetUp() override {
    TaviTest::SetUp();
    TDM& dm = DM();
    // Categories 001 > 001001, and 002; brands unique; a style with a brand
    // that is not recorded and one without a category record.
    for (auto c : {std::pair{"001", "0"}, {"001001", "001"}, {"002", "0"}})
      dm.Exec("insert into goodscategory(categoryid,category,parentid) values(:a,:b,:c)",
              {c.first, U("类") + c.first, c.second});
    dm.Exec("insert into BrandInfo(BrandID,Brand) values('B1',:b)", {U("品牌一")});
    Style("S1", "001001", "B1", 60, U("长裙"));
    Style("S2", "002", "NOBRAND", 40, U("T恤"));
    Style("S3", "009", "B1", 10, U("袜子"));
    Style("S_9", "002", "B1", 10, U("百分之100棉"));
    dm.Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,UsedPrice) values('C_1',:n,'MV01','正常','售价1')", {U("张三")});
    dm.Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,UsedPrice) values('CX1',:n,'MV01','正常','售价1')", {U("李四")});
    dm.Exec("insert into Supplierinfo(Supplierid,Supplier) values('G01',:n)", {U("甲供货商")});
    // The rights list is replaced, not extended. The deletion test narrows it again to show a
    // refusal.
    app::Rights = {"222", "513", "514", "709"};
  }
  // The modal hook is cleared before the base tear-down, so a lambda that captures a finished
  // test's locals is never called afterwards.
  void TearDown() override {
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // CostPrice written here is the style's current cost; the goods-sales report profits against it,
  // while the gross-profit report uses each line's own GoodsCost.
  void Style(const QString& sid, const QString& cat, const QString& brand, double cost, const QString& name) {
    DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Unit,CostPrice) values(:a,:b,'JM',:c,:d,:u,:e)",
              {sid, name, cat, brand, U("件"), cost});
    DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount) values(:a,:b,:c,'M',:d,100)",
              {sid, sid + "-01", U("红"), "69" + sid});
  }
  // Each line is stored with rebate 1 and reprice equal to price. The header gets TransMoney and
  // PaidMoney both equal to the sum of line amounts, so every document is fully paid. The payment
  // split is written last and is not checked against that total; tests pick splits that add up.
  void Doc(const QString& code, const QString& when, const QString& type, const QString& csid,
           const std::vector<TLine>& lines, const std::vector<std::pair<QString, double>>& pays = {},
           const QString& oper = "000") {
    double total = 0;
    for (const TLine& l : lines) {
      DM().Exec("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
                "values(:a,:b,:c,:d,1,:rp,:e,:f)",
                {code, l.gid, l.cost, l.price, l.price, l.num, l.nmoney});
      total += l.nmoney;
    }
    DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,OperID,InOutFlag) "
              "values(:a,:b,:c,:d,:e,:pm,:f,-1)",
              {code, when, type, csid, total, total, oper});
    for (const auto& p : pays)
      DM().Exec("insert into trans_money_list(transcode,paymode,paymoney) values(:a,:b,:c)", {code, p.first, p.second});
  }
  // A range of a single day: both ends are parsed from "yyyy-MM-dd".
  static TDateRange Day(const char* d) { return DateRange(QDate::fromString(d, "yyyy-MM-dd"), QDate::fromString(d, "yyyy-MM-dd")); }
  static TDateRange Days(const char* a, const char* b) {
    return DateRange(QDate::fromString(a, "yyyy-MM-dd"), QDate::fromString(b, "yyyy-MM-dd"));
  }
  // Returns one field of every record as text, in result order. A null result set yields an empty
  // list, so comparing it with expected codes fails readably instead of crashing.
  static QStringList Column(const PResultSet& rs, const QString& f) {
    QStringList out;
    for (int r = 0; rs && r < rs->RecordCount(); ++r) out << rs->Value(r, f).toString();
    return out;
  }
};

// ---------------------------------------------------------------- queries

TEST_F(ReportTest, GrossProfitWeighsEachLinesCostByItsQuantity) {
  // S1-01 sells 10 at cost 50 and then 1 at cost 80. The cost is 10×50 + 1×80 = 580, and profit is
  // 1100 − 580 = 520.
  Doc("XS1", "2026-03-01 10:00:00", U("销售出库"), "0000", {{"S1-01", 50, 100, 10, 1000}});
  Doc("XS2", "2026-03-02 10:00:00", U("销售出库"), "0000", {{"S1-01", 80, 100, 1, 100}});
  // A line given away: amount 0, its margin is empty, not a division by 1.
  Doc("XS3", "2026-03-02 11:00:00", U("销售出库"), "0000", {{"S2-01", 20, 0, 1, 0}});
  rpt::TRptFilter f;
  f.range = Days("2026-03-01", "2026-03-31");
  PResultSet rs = rpt::SaleMLRows(f);
  ASSERT_TRUE(rs);
  // Lines are grouped per goods over the period, so S1-01's two documents make one row, followed
  // by S2-01.
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->Value(0, "goodsid").toString(), "S1-01");
  EXPECT_EQ(rs->Value(0, "num").toInt(), 11);
  EXPECT_DOUBLE_EQ(rs->Value(0, "nCostPrice").toDouble(), 580);  // not 65 * 11 = 715
  EXPECT_DOUBLE_EQ(rs->Value(0, "LiRun").toDouble(), 520);
  EXPECT_NEAR(rs->Value(0, "avgCP").toDouble(), 580.0 / 11, 1e-9);
  // Margin is profit over amount in percent: 520 / 1100 × 100 ≈ 47.27.
  EXPECT_NEAR(rs->Value(0, "maoliliu").toDouble(), 520.0 / 1100 * 100, 1e-9);
  EXPECT_EQ(rs->Value(1, "goodsid").toString(), "S2-01");
  // The gift line has amount 0 at cost 20, giving profit −20. Its margin stays null, because the
  // amount it would divide by is zero.
  EXPECT_DOUBLE_EQ(rs->Value(1, "LiRun").toDouble(), -20);
  EXPECT_TRUE(rs->Value(1, "maoliliu").isNull());
}

TEST_F(ReportTest, GoodsSalesProfitUsesTheCurrentCostAndNeverDropsLines) {
  // S2's brand is not recorded and S3's category is unknown: both lines stay.
  Doc("XS1", "2026-03-01 10:00:00", U("销售出库"), "C_1", {{"S1-01", 50, 90, 2, 180}, {"S2-01", 30, 50, 1, 50}});
  // NOSUCH has no ClientInfo row; the line must still appear, with its name empty.
  Doc("XS2", "2026-03-01 11:00:00", U("销售出库"), "NOSUCH", {{"S3-01", 5, 20, 1, 20}});
  rpt::TRptFilter f;
  f.range = Day("2026-03-01");
  PResultSet rs = rpt::SaleNoRows(f);
  ASSERT_TRUE(rs);
  EXPECT_EQ(Column(rs, "goodsid"), (QStringList{"S1-01", "S2-01", "S3-01"}));
  EXPECT_EQ(rs->Value(0, "brand").toString(), U("品牌一"));
  // S2's brand NOBRAND has no BrandInfo row: the brand comes back null, and the row stays.
  EXPECT_TRUE(rs->Value(1, "brand").isNull());
  EXPECT_EQ(rs->Value(0, "csname").toString(), U("张三"));
  // The profit uses the style's current cost of 60, not the line's 50: 180 − 2×60 = 60, and the
  // margin is 60/180 ≈ 33.33%.
  EXPECT_DOUBLE_EQ(rs->Value(0, "LiRun").toDouble(), 60);
  EXPECT_NEAR(rs->Value(0, "maoliliu").toDouble(), 33.3333, 1e-3);
  // Changing the current cost changes past profits as well: 180 − 2×70 = 40.
  DM().Exec("update GoodsInfo set CostPrice=70 where StyleID='S1'");
  rs = rpt::SaleNoRows(f);
  EXPECT_DOUBLE_EQ(rs->Value(0, "LiRun").toDouble(), 40);
}

TEST_F(ReportTest, GoodsFiltersMatchIdsExactlyAndTextsLiterally) {
  Doc("XS1", "2026-03-01 10:00:00", U("销售出库"), "C_1", {{"S1-01", 50, 90, 2, 180}});
  Doc("XS2", "2026-03-01 11:00:00", U("销售出库"), "CX1", {{"S2-01", 30, 50, 1, 50}}, {}, "001");
  Doc("XT1", "2026-03-01 12:00:00", U("销售退货"), "CX1", {{"S_9-01", 5, 10, -1, -10}});
  // CG1 is a purchase, so it appears only in the purchase case; every other case searches sales
  // and returns.
  Doc("CG1", "2026-03-01 12:00:00", U("采购进货"), "G01", {{"S1-01", 50, 50, 5, 250}});
  struct Case {
    const char* what;
    std::function<void(rpt::TRptFilter&)> set;
    QStringList codes;
  };
  // Each case changes one filter field on a fresh filter and lists the documents expected, in date
  // order.
  const Case cases[] = {
      {"all sales", [](rpt::TRptFilter&) {}, {"XS1", "XS2", "XT1"}},
      {"client C_1 is not a pattern", [](rpt::TRptFilter& f) { f.csid = "C_1"; }, {"XS1"}},
      {"operator", [](rpt::TRptFilter& f) { f.operID = "001"; }, {"XS2"}},
      {"returns", [](rpt::TRptFilter& f) { f.transType = U("销售退货"); }, {"XT1"}},
      {"parent category takes its children", [](rpt::TRptFilter& f) { f.categoryID = "001"; }, {"XS1"}},
      {"category 002", [](rpt::TRptFilter& f) { f.categoryID = "002"; }, {"XS2", "XT1"}},
      {"search _ is a character", [](rpt::TRptFilter& f) { f.search = "S_"; }, {"XT1"}},
      {"search by name", [](rpt::TRptFilter& f) { f.search = U(" 长裙 "); }, {"XS1"}},
      {"search by barcode", [](rpt::TRptFilter& f) { f.search = "69S2"; }, {"XS2"}},
      {"purchases", [](rpt::TRptFilter& f) { f.purchase = true; }, {"CG1"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case's text to any failure inside the loop.
    SCOPED_TRACE(c.what);
    rpt::TRptFilter f;
    f.range = Day("2026-03-01");
    c.set(f);
    EXPECT_EQ(Column(rpt::SaleNoRows(f), "transcode"), c.codes);
  }
}

TEST_F(ReportTest, ReturnsCountApartPerCategoryAndNetPerClient) {
  Doc("XS1", "2026-03-01 10:00:00", U("销售出库"), "C_1", {{"S1-01", 50, 100, 3, 300}});
  Doc("XT1", "2026-03-02 10:00:00", U("销售退货"), "C_1", {{"S1-01", 50, 100, -1, -100}});
  Doc("XS2", "2026-03-02 10:00:00", U("销售出库"), "0000", {{"S3-01", 5, 20, 1, 20}});
  Doc("CG1", "2026-03-01 09:00:00", U("采购进货"), "G01", {{"S1-01", 50, 50, 10, 500}});
  // The second argument selects purchases; with false, sales and returns are counted per category.
  PResultSet fl = rpt::GoodsFLRows(Days("2026-03-01", "2026-03-31"), false);
  ASSERT_TRUE(fl);
  ASSERT_EQ(fl->RecordCount(), 2);
  EXPECT_EQ(fl->Value(0, "categoryid").toString(), "001001");
  EXPECT_EQ(fl->Value(0, "parentid").toString(), "001");
  // totalnum counts sold pieces only (3). The return appears apart as thnum 1 worth 100, and the
  // net is factnum 3 − 1 = 2, worth 300 − 100 = 200.
  EXPECT_EQ(fl->Value(0, "totalnum").toInt(), 3);
  EXPECT_EQ(fl->Value(0, "thnum").toInt(), 1);
  EXPECT_DOUBLE_EQ(fl->Value(0, "thmoney").toDouble(), 100);
  EXPECT_EQ(fl->Value(0, "factnum").toInt(), 2);
  EXPECT_DOUBLE_EQ(fl->Value(0, "factmoney").toDouble(), 200);
  // Goods of an unknown category are kept, last.
  EXPECT_EQ(fl->Value(1, "category").toString(), U("未分类"));
  EXPECT_EQ(fl->Value(1, "factnum").toInt(), 1);
  PResultSet buy = rpt::GoodsFLRows(Days("2026-03-01", "2026-03-31"), true);
  ASSERT_TRUE(buy);
  // In purchase mode, CG1's 10 pieces are counted.
  EXPECT_EQ(buy->Value(0, "totalnum").toInt(), 10);

  rpt::TRptFilter f;
  f.range = Days("2026-03-01", "2026-03-31");
  PResultSet sc = rpt::SupCltRows(f);
  ASSERT_TRUE(sc);
  // Rows are per client: the walk-in "0000" row and C_1's row, with C_1 second.
  ASSERT_EQ(sc->RecordCount(), 2);  // the walk-in client's line is kept too
  EXPECT_EQ(sc->Value(1, "csid").toString(), "C_1");
  EXPECT_EQ(sc->Value(1, "supcltname").toString(), U("张三"));
  // Per client the return nets off: 3 + (−1) = 2.
  EXPECT_EQ(sc->Value(1, "num").toInt(), 2);
  f.purchase = true;
  sc = rpt::SupCltRows(f);
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->Value(0, "supcltname").toString(), U("甲供货商"));
}

TEST_F(ReportTest, BusinessResultPerDayAndMonth) {
  // The four documents fall on the 1st, the 2nd and the 20th, plus the purchase on the 1st.
  Doc("XS1", "2026-03-01 23:59:59", U("销售出库"), "0000", {{"S1-01", 50, 100, 3, 300}});
  Doc("XS2", "2026-03-02 00:00:00", U("销售出库"), "0000", {{"S1-01", 40, 100, 1, 100}});
  Doc("CG1", "2026-03-01 09:00:00", U("采购进货"), "G01", {{"S1-01", 50, 50, 10, 500}});
  Doc("XS3", "2026-03-20 10:00:00", U("销售出库"), "0000", {{"S2-01", 10, 30, 1, 30}});
  // Expenses and incomes on the 5th and the 1st fall in the month. The one in the next month only
  // shows in the month query below.
  DM().Exec("insert into costinfo(cid,eventdate,inmoney,outmoney) values(1,'2026-03-05 12:00:00',0,50)");
  DM().Exec("insert into costinfo(cid,eventdate,inmoney,outmoney) values(1,'2026-03-01 12:00:00',20,0)");
  DM().Exec("insert into costinfo(cid,eventdate,inmoney,outmoney) values(1,'2026-04-01 12:00:00',0,7)");
  const QVector<rpt::TDayRow> d = rpt::DayRows(Days("2026-03-01", "2026-03-31"), false);
  // Days with any business: the 1st, 2nd, 5th and 20th, which makes 4 rows.
  ASSERT_EQ(d.size(), 4);
  EXPECT_EQ(d[0].period, "2026-03-01");
  EXPECT_EQ(d[0].xs, Money::FromDouble(300));  // 23:59:59 stays in its day
  EXPECT_EQ(d[0].cg, Money::FromDouble(500));
  // The gross margin uses line costs: 300 − 3×50 = 150. The purchase of 500 is shown but not
  // subtracted.
  EXPECT_EQ(d[0].ml(), Money::FromDouble(150));
  // The result adds other income and subtracts expenses: 150 + 20 = 170.
  EXPECT_EQ(d[0].ly(), Money::FromDouble(170));
  EXPECT_EQ(d[1].period, "2026-03-02");
  // 100 − 1×40 = 60.
  EXPECT_EQ(d[1].ml(), Money::FromDouble(60));
  EXPECT_EQ(d[2].period, "2026-03-05");
  EXPECT_EQ(d[2].outMoney, Money::FromDouble(50));
  // A day with only an expense has a result of −50.
  EXPECT_EQ(d[2].ly(), Money::FromDouble(-50));
  // MonthRange widens the two dates to whole months, so both months are queried and each gives one
  // row.
  const QVector<rpt::TDayRow> m = rpt::DayRows(rpt::MonthRange(QDate(2026, 3, 15), QDate(2026, 4, 2)), true);
  ASSERT_EQ(m.size(), 2);
  EXPECT_EQ(m[0].period, "2026-03");
  // 300 + 100 + 30 = 430 in sales.
  EXPECT_EQ(m[0].xs, Money::FromDouble(430));
  // Sales 430, minus the costs 150, 40 and 10, plus income 20, minus expense 50, gives 200.
  EXPECT_EQ(m[0].ly(), Money::FromDouble(430 - 150 - 40 - 10 + 20 - 50));
  EXPECT_EQ(m[1].ly(), Money::FromDouble(-7));
  // The chart's points: every day of the month, those without business 0.
  const QVector<rpt::TDayRow> all = rpt::FillPeriods(d, QDate(2026, 3, 1), QDate(2026, 3, 31), false);
  ASSERT_EQ(all.size(), 31);
  int zero = 0;
  for (const rpt::TDayRow& r : all) zero += r.xs.IsZero() && r.ly().IsZero();
  // 31 days minus the 4 with rows leaves 27. The 5th has no sales but a result of −50, so it is
  // not among the zeros.
  EXPECT_EQ(zero, 27);
  // Index 19 is the 20th day, which holds XS3's 30.
  EXPECT_EQ(all[19].xs, Money::FromDouble(30));
}

TEST_F(ReportTest, PaymentsPerModeByTheDocumentsDate) {
  // One sale paid 30 by PM002 and 70 by PM001.
  Doc("XS1", "2026-03-01 10:00:00", U("销售出库"), "C_1", {{"S1-01", 50, 100, 1, 100}}, {{"PM002", 30}, {"PM001", 70}});
  // Last month's credit sale settled in cash today: counted on its own date.
  Doc("XS0", "2026-02-27 10:00:00", U("销售出库"), "C_1", {{"S1-01", 50, 100, 1, 100}}, {{"PM001", 100}});
  // The purchase is excluded from the sales sums and counted only when the last argument is true.
  Doc("CG1", "2026-03-01 09:00:00", U("采购进货"), "G01", {{"S1-01", 50, 50, 2, 100}}, {{"PM001", 100}});
  PResultSet rs = rpt::PayModeSums(Day("2026-03-01"), false);
  ASSERT_TRUE(rs);
  // Every payment mode is listed in id order, used or not.
  EXPECT_EQ(Column(rs, "pmid"), (QStringList{"PM001", "PM002", "PM003"}));
  EXPECT_DOUBLE_EQ(rs->Value(0, "TotalMoney").toDouble(), 70);
  EXPECT_DOUBLE_EQ(rs->Value(1, "TotalMoney").toDouble(), 30);
  EXPECT_TRUE(rs->Value(2, "TotalMoney").isNull());  // never used: listed, empty
  // XS0's 100 is counted on its own document's day and not on the 1st.
  EXPECT_DOUBLE_EQ(rpt::PayModeSums(Day("2026-02-27"), false)->Value(0, "TotalMoney").toDouble(), 100);
  EXPECT_DOUBLE_EQ(rpt::PayModeSums(Day("2026-03-01"), true)->Value(0, "TotalMoney").toDouble(), 100);
  // Lines paid by PM001 over both months, in date order; CG1 is left out because it is a purchase.
  EXPECT_EQ(Column(rpt::PayModeLines(Days("2026-02-01", "2026-03-31"), false, "PM001"), "transcode"),
            (QStringList{"XS0", "XS1"}));
}

TEST_F(ReportTest, StockChangeLinesByKind) {
  // The two kinds differ only by "%" against "X", so a LIKE match on the first would also catch
  // the second.
  Doc("QT1", "2026-03-01 10:00:00", U("10%损耗"), "", {{"S1-01", 50, 50, -1, -50}});
  Doc("QT2", "2026-03-01 10:00:00", U("10X损耗"), "", {{"S1-01", 50, 50, -2, -100}});
  Doc("PD1", "2026-03-01 11:00:00", U("库存盘点"), "", {{"S2-01", 30, 30, 3, 90}});
  Doc("QC1", "2026-03-01 08:00:00", U("期初库存"), "", {{"S2-01", 30, 30, 5, 150}});
  Doc("XS1", "2026-03-01 10:00:00", U("销售出库"), "0000", {{"S1-01", 50, 100, 1, 100}});
  struct Case {
    rpt::TChangeFilter k;
    QStringList codes;
  };
  // All lists every non-sale change, ordered by time (QC1 at 08:00 first). The sale XS1 never
  // appears.
  const Case cases[] = {
      {{rpt::TChangeFilter::All, {}}, {"QC1", "QT1", "QT2", "PD1"}},
      {{rpt::TChangeFilter::Opening, {}}, {"QC1"}},
      {{rpt::TChangeFilter::StockTake, {}}, {"PD1"}},
      {{rpt::TChangeFilter::OneType, U("10%损耗")}, {"QT1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes.join(",").toStdString());
    rpt::TRptFilter f;
    f.range = Day("2026-03-01");
    EXPECT_EQ(Column(rpt::OtherChangeRows(f, c.k), "transcode"), c.codes);
  }
}

// ---------------------------------------------------------------- windows

TEST_F(ReportTest, DayReportWindowShowsTheMonthWithAChartAndPrintsIt) {
  Doc("XS1", "2026-03-03 10:00:00", U("销售出库"), "0000", {{"S1-01", 50, 100, 3, 300}});
  Doc("XS2", "2026-03-10 10:00:00", U("销售出库"), "0000", {{"S1-01", 50, 100, 1, 100}});
  Doc("XS3", "2026-03-28 10:00:00", U("销售出库"), "0000", {{"S2-01", 10, 30, 2, 60}});
  DM().Exec("insert into costinfo(cid,eventdate,inmoney,outmoney) values(1,'2026-03-15 12:00:00',0,50)");
  TDayReportFrm w;
  // The window queries the days period for the whole month.
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 31));
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  // Four rows: sales on the 3rd, 10th and 28th, and the expense on the 15th.
  ASSERT_EQ(w.DBGridEh1->RowCount(), 4);
  // Footer sum of the result: sales 460, minus costs 3×50, 1×50 and 2×10, minus the expense of 50,
  // gives 190.
  EXPECT_EQ(w.DBGridEh1->FooterSum("ly"), Money::FromDouble(460 - 150 - 50 - 20 - 50));
  auto series = w.Chart->chart()->series();
  // Three line series; the first holds sales and the third the result.
  ASSERT_EQ(series.size(), 3);
  auto* sales = qobject_cast<QLineSeries*>(series[0]);
  ASSERT_TRUE(sales);
  ASSERT_EQ(sales->count(), 31);
  // Points are per day from the 1st, so index 2 is the 3rd (300) and index 3 is a day with no
  // business (0).
  EXPECT_DOUBLE_EQ(sales->at(2).y(), 300);
  EXPECT_DOUBLE_EQ(sales->at(3).y(), 0);
  // Index 14 is the 15th, where the expense alone gives −50.
  EXPECT_DOUBLE_EQ(qobject_cast<QLineSeries*>(series[2])->at(14).y(), -50);
  fixture::SaveShot(w, "day_report");
  // The printout: the title, the period, the rows, then the chart's page.
  QTemporaryDir dir;
  const QString pdf = dir.path() + "/day.pdf";
  QString err;
  // The print is written to a PDF and read back as text with pdftotext; err carries the reason if
  // writing fails.
  ASSERT_TRUE(w.PrintToPdf(pdf, &err)) << err.toStdString();
  QProcess p;
  p.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(p.waitForFinished(20000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(text.contains(U("日营业统计"))) << text.toStdString();
  EXPECT_TRUE(text.contains(U("统计日期：2026-03-01至2026-03-31")));
  EXPECT_TRUE(text.contains("2026-03-28"));
  // Spaces are removed first, because the layout output may space out the page footer's
  // characters.
  EXPECT_TRUE(QString(text).remove(' ').contains(U("第2页共2页"))) << text.toStdString();
  EXPECT_TRUE(text.contains(U("日营业走势")));  // the chart is on the last page
  // The month page queries its own period.
  w.PageControl1->setCurrentIndex(1);
  w.MonthPeriod->SetDates(QDate(2026, 1, 1), QDate(2026, 3, 31));
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  ASSERT_EQ(w.DBGridEh2->RowCount(), 1);
  // Three months are queried, so the month chart has 3 points although only the third month has
  // business.
  EXPECT_EQ(qobject_cast<QLineSeries*>(w.ChartMonth->chart()->series()[0])->count(), 3);
  EXPECT_EQ(w.PrintTitle(), U("月营业统计"));
}

TEST_F(ReportTest, ExportWritesTheTableAndTheChart) {
  Doc("XS1", "2026-03-01 10:00:00", U("销售出库"), "0000", {{"S1-01", 50, 100, 3, 300}});
  Doc("XS2", "2026-03-01 11:00:00", U("销售出库"), "0000", {{"S2-01", 10, 50, 2, 100}});
  TGoodsFLReportFrm w(nullptr, 0);
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 1));
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  ASSERT_EQ(w.DBGridEh1->RowCount(), 2);
  // The category chart is a pie whose first series holds one slice per category row.
  auto* pie = qobject_cast<QPieSeries*>(w.Chart->chart()->series().value(0));
  ASSERT_TRUE(pie);
  ASSERT_EQ(pie->count(), 2);
  // S1's category has 300 of the day's 400, and its label shows the share with one decimal.
  EXPECT_EQ(pie->slices()[0]->label(), U("类001001 75.0%"));
  fixture::SaveShot(w, "category_report");
  QTemporaryDir dir;
  QString err;
  // Besides the text file, the export writes the chart as a PNG with the same base name.
  ASSERT_TRUE(w.ExportTo(dir.path() + "/fl.txt", int(TExportType::Txt), &err)) << err.toStdString();
  QFile f(dir.path() + "/fl.txt");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains(U("商品类别"))) << text.toStdString();
  EXPECT_TRUE(text.contains(U("类002")));
  QImage png(dir.path() + "/fl.png");
  ASSERT_FALSE(png.isNull());
  EXPECT_GT(png.width(), 300);
  // An export that cannot be written says why.
  EXPECT_FALSE(w.ExportTo(dir.path() + "/no/such/dir/fl.txt", int(TExportType::Txt), &err));
  EXPECT_FALSE(err.isEmpty());
}

TEST_F(ReportTest, DeletingFromTheSalesReportReversesTheDocument) {
  // The document is dated today, because the window opens on today's period.
  Doc("XS1", QDate::currentDate().toString("yyyy-MM-dd") + " 10:00:00", U("销售出库"), "0000",
      {{"S1-01", 50, 100, 3, 300}}, {{"PM001", 300}});
  TSaleNoReportFrm w(nullptr, 0);
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  ASSERT_EQ(w.DBGridEh1->RowCount(), 1);
  w.DBGridEh1->SetCurrentRow(0);
  fixture::SaveShot(w, "sales_report");
  // Without the right to delete documents nothing happens but the message.
  app::Rights = {"222"};
  QTest::mouseClick(w.btnDel, Qt::LeftButton);
  EXPECT_EQ(LastText(), U("对不起，您没有删除单据的权限！"));
  EXPECT_EQ(Num("select count(*) from transinfo where transcode='XS1'"), 1);
  // With it: asked (answered yes), a reason typed, then deleted and reversed.
  app::Rights = {"222", "709"};
  // The confirmation is answered yes. The modal hook types a reason into the reason dialog and
  // accepts it, and rejects any other dialog.
  Answer({true});
  ui::SetModalHook([](QDialog* d) {
    if (auto* r = qobject_cast<TDelReasonFrm*>(d)) {
      r->txtReason->setText(U("录错"));
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
  });
  QTest::mouseClick(w.btnDel, Qt::LeftButton);
  EXPECT_TRUE(Texts().contains(U("确定要删除选择的单据吗？")));
  // Header, lines and payments are all removed together.
  EXPECT_EQ(Num("select count(*) from transinfo where transcode='XS1'"), 0);
  EXPECT_EQ(Num("select count(*) from transdetail where transcode='XS1'"), 0);
  EXPECT_EQ(Num("select count(*) from trans_money_list where transcode='XS1'"), 0);
  // The sale of 3 is reversed into stock: 100 + 3 = 103.
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID='S1-01'"), 103);
  // The newest syslog entry names the deleted document.
  EXPECT_TRUE(Str("select eventcontent from syslog order by rowid desc limit 1").contains("XS1"));
  // The grid is queried again after the deletion.
  EXPECT_EQ(w.DBGridEh1->RowCount(), 0);
}

TEST_F(ReportTest, EveryReportOpensFromTheMainWindowsNames) {
  // Registers the report classes under their names, so OpenWindow can build them from a string.
  RegisterReportWindows();
  const char* names[] = {"TSaleNoReportFrm", "TSaleMLReportFrm", "TGoodsFLReportFrm", "TDayReportFrm",
                         "TSupCltReportFrm", "TPayMoneyFlFrm", "TOtherChangeRptFrm"};
  QStringList opened;
  // The hook records each dialog's objectName and title, then rejects it, so every window is built
  // and shown without blocking.
  ui::SetModalHook([&opened](QDialog* d) {
    opened << d->objectName() + ":" + d->windowTitle();
    return int(QDialog::Rejected);
  });
  for (const char* n : names) EXPECT_TRUE(OpenWindow(n, nullptr, 0)) << n;
  // Tag 1 opens the purchase variants of the goods and client reports, which carry their own
  // titles.
  EXPECT_TRUE(OpenWindow("TSaleNoReportFrm", nullptr, 1));
  EXPECT_TRUE(OpenWindow("TSupCltReportFrm", nullptr, 1));
  EXPECT_EQ(opened, (QStringList{U("TSaleNoReportFrm:商品销售统计"), U("TSaleMLReportFrm:销售毛利统计"),
                                 U("TGoodsFLReportFrm:商品分类销售报表"), U("TDayReportFrm:营业统计分析"),
                                 U("TSupCltReportFrm:客户消费统计"), U("TPayMoneyFlFrm:收付款分类报表"),
                                 U("TOtherChangeRptFrm:其它库存变动统计"), U("TSaleNoReportFrm:商品采购统计"),
                                 U("TSupCltReportFrm:供货商供货统计")}));
}

TEST_F(ReportTest, PaymentWindowFollowsTheChosenModeByKeys) {
  Doc("XS1", QDate::currentDate().toString("yyyy-MM-dd") + " 10:00:00", U("销售出库"), "0000",
      {{"S1-01", 50, 100, 1, 100}}, {{"PM002", 30}, {"PM001", 70}});
  TPayMoneyFlFrm w;
  w.show();
  // The window queries today when opened, and lists the three payment modes.
  ASSERT_EQ(w.DBGridEh1->RowCount(), 3);
  EXPECT_EQ(w.GroupRight->title(), U("付款方式明细【现金】"));
  // The right-hand detail follows the first mode, PM001, which has XS1's line of 70.
  EXPECT_EQ(w.DBGridEh2->RowCount(), 1);
  w.DBGridEh1->View()->setFocus();
  // Moving the current row down to PM002 reloads the detail: one line of 30.
  QTest::keyClick(w.DBGridEh1->View(), Qt::Key_Down);
  EXPECT_EQ(w.GroupRight->title(), U("付款方式明细【预付款】"));
  EXPECT_EQ(w.DBGridEh2->FooterSum("paymoney"), Money::FromDouble(30));
  fixture::SaveShot(w, "pay_mode_report");
}

// The texts a chart shows over its plot: "无数据" when it has nothing to draw.
QStringList ChartTexts(QChartView* v) {
  QStringList out;
  for (QGraphicsItem* i : v->chart()->childItems())
    if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(i); t && t->isVisible()) out << t->text();
  return out;
}

// Returns the labels of the first category axis among the vertical axes, or an empty list when
// there is none.
QStringList YLabels(QChartView* v) {
  for (QAbstractAxis* a : v->chart()->axes(Qt::Vertical))
    if (auto* c = qobject_cast<QCategoryAxis*>(a)) return c->categoriesLabels();
  return {};
}

TEST(ChartTicks, RoundStepsLabelledAsMoney) {
  struct Case {
    double lo, hi;
    QStringList labels;
  };
  // Each case lists the expected labels from start to end, one per step.
  const Case cases[] = {
      {-50, 318, {U("-￥100"), U("￥0"), U("￥100"), U("￥200"), U("￥300"), U("￥400")}},
      {0, 123456, {U("￥0"), U("￥50,000"), U("￥100,000"), U("￥150,000")}},
      {0, 0.5, {U("￥0.0"), U("￥0.1"), U("￥0.2"), U("￥0.3"), U("￥0.4"), U("￥0.5")}},
      {-7, 0, {U("-￥8"), U("-￥6"), U("-￥4"), U("-￥2"), U("￥0")}},
      {0, 1000, {U("￥0"), U("￥200"), U("￥400"), U("￥600"), U("￥800"), U("￥1,000")}},
  };
  for (const Case& c : cases) {
    const rptchart::TTicks t = rptchart::NiceTicks(c.lo, c.hi);
    QStringList labels;
    // Labels are generated from the start at each step; TickLabel gets the step so it can choose
    // the decimals.
    for (int i = 0; i < t.count; ++i) labels << rptchart::TickLabel(t.start + i * t.step, t.step);
    EXPECT_EQ(labels, c.labels) << c.lo << ".." << c.hi;
    EXPECT_LE(t.start, c.lo);
    EXPECT_GE(t.End(), c.hi);
  }
}

TEST_F(ReportTest, ChartsHaveRoundMoneyTicksAndSayWhenTheyAreEmpty) {
  Doc("XS1", "2026-03-03 10:00:00", U("销售出库"), "0000", {{"S1-01", 50, 100, 3, 300}});
  Doc("XS3", "2026-03-28 10:00:00", U("销售出库"), "0000", {{"S2-01", 10, 30, 2, 60}});
  DM().Exec("insert into costinfo(cid,eventdate,inmoney,outmoney) values(1,'2026-03-15 12:00:00',0,50)");
  TDayReportFrm w;
  w.show();
  // Opened on today without business: the chart says so, with no axes of nothing.
  EXPECT_EQ(ChartTexts(w.Chart), QStringList{U("无数据")});
  EXPECT_TRUE(w.Chart->chart()->series().isEmpty());
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 31));
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  // Highest 300 (sales of the 3rd), lowest -50 (the expense of the 15th).
  EXPECT_EQ(YLabels(w.Chart), (QStringList{U("-￥100"), U("￥0"), U("￥100"), U("￥200"), U("￥300")}));
  EXPECT_TRUE(ChartTexts(w.Chart).isEmpty());
  fixture::SaveShot(w, "day_report_ticks");
  // A month without business: "无数据" again.
  w.Period->SetDates(QDate(2026, 4, 1), QDate(2026, 4, 30));
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  EXPECT_EQ(ChartTexts(w.Chart), QStringList{U("无数据")});
  EXPECT_TRUE(YLabels(w.Chart).isEmpty());
  fixture::SaveShot(w, "day_report_no_data");
  // The shares of a category report without sales say it too.
  TGoodsFLReportFrm fl(nullptr, 0);
  fl.show();
  EXPECT_EQ(ChartTexts(fl.Chart), QStringList{U("无数据")});
}

// Printing from a report's preview onto a printer that fails says "打印出错！".
TEST_F(ReportTest, AFailedPrintOfAReportSaysSo) {
  Doc("XS1", "2026-03-03 10:00:00", U("销售出库"), "0000", {{"S1-01", 50, 100, 3, 300}});
  TDayReportFrm w;
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 31));
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  ASSERT_EQ(w.DBGridEh1->RowCount(), 1);
  QTemporaryDir dir;
  struct Case {
    QString file;
    QStringList messages;
  };
  // The first file lies in a folder that does not exist, so printing must fail with the error
  // message. The second prints and gives no message.
  const Case cases[] = {{dir.path() + "/no/such/folder/x.pdf", {U("打印出错！")}}, {dir.path() + "/ok.pdf", {}}};
  for (const Case& c : cases) {
    ClearMessages();
    // The hook stands in for the user in the print preview: it renders the preview, sends the
    // printer to a PDF file and prints from the preview.
    ui::SetModalHook([&](QDialog* d) {
      auto* dlg = qobject_cast<QPrintPreviewDialog*>(d);
      auto* preview = d->findChild<QPrintPreviewWidget*>();
      EXPECT_TRUE(dlg && preview);
      if (!dlg || !preview) return int(QDialog::Rejected);
      preview->updatePreview();
      dlg->printer()->setOutputFormat(QPrinter::PdfFormat);
      dlg->printer()->setOutputFileName(c.file);
      preview->print();
      return int(QDialog::Accepted);
    });
    QTest::mouseClick(w.btnPrint, Qt::LeftButton);
    // The hook is cleared before the next case, so it cannot act on another dialog.
    ui::SetModalHook({});
    EXPECT_EQ(Texts(), c.messages) << c.file.toStdString();
    if (!messages.empty()) EXPECT_EQ(messages[0].kind, msg::Kind::Error);
  }
  // The successful case really wrote a non-empty PDF.
  EXPECT_TRUE(QFileInfo(dir.path() + "/ok.pdf").size() > 0);
}

}  // namespace
