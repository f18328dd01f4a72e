// The line lists of the statistics (goods sales and purchases, payment lines,
// stock changes) on shops with more lines than one part of a grid: the parts
// joined give exactly the whole list, the footers are the totals of every
// line, scrolling by keys brings the rest, export and print get every line.
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app_env.h"
#include "data_grid.h"
#include "display_format.h"
#include "grid_export.h"
#include "paged_rows.h"
#include "period_picker.h"
#include "report_frm.h"
#include "report_query.h"
#include "rpt_sum.h"
#include "shots.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

class ReportPagesTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    TDM& dm = DM();
    dm.Exec("insert into goodscategory(categoryid,category,parentid) values('001',:a,'0')", {U("裙")});
    for (auto s : {std::pair{"S1", 60}, {"S2", 40}}) {
      dm.Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Unit,CostPrice) values(:a,:b,'JM','001','',:u,:c)",
              {s.first, U("品") + s.first, U("件"), s.second});
      dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount) values(:a,:b,:c,'M',:d,100)",
              {s.first, QString(s.first) + "-01", U("红"), QString("69") + s.first});
    }
    dm.Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,UsedPrice) values('C_1',:n,'MV01','正常','售价1')", {U("张三")});
    app::Rights = {"222", "513", "514", "709"};
  }

  // `docs` documents of `perDoc` lines each with the number prefix `pfx`,
  // numbered backwards to the order their lines are stored in, on three
  // days at the same moment (many lines share moment and number: a part
  // ends inside a document). Line i: goods S1 when odd, else S2; quantity
  // 1 + i % 3 at 100; a payment line per document in cash.
  void Lines(const QString& pfx, const QString& type, int docs, int perDoc) {
    TDM& dm = DM();
    TTransGuard tr(dm);
    const QString n = "with recursive n(i) as (select 0 union all select i+1 from n where i<:last) ";
    dm.Exec(n + "insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,OperID,InOutFlag) "
                "select :p||right('0000'||i,4),'2026-03-0'||(1+i%3)||' 10:00:00',:t,'C_1',0,0,'000',-1 from n",
            {docs - 1, pfx, type});
    dm.Exec(n + "insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
                "select :p||right('0000'||(:top-i/:per),4),case when i%2=1 then 'S1-01' else 'S2-01' end,10,100,1,100,"
                "1+i%3,(1+i%3)*100 from n order by i",
            {docs * perDoc - 1, pfx, docs - 1, perDoc});
    dm.Exec(n + "insert into trans_money_list(transcode,paymode,paymoney) "
                "select :p||right('0000'||i,4),'PM001',10 from n",
            {docs - 1, pfx});
    tr.Commit();
  }

  static rpt::TRptFilter March() {
    rpt::TRptFilter f;
    f.range = DateRange(QDate(2026, 3, 1), QDate(2026, 3, 31));
    return f;
  }

  // The rows of a list read a part at a time after the last line of the
  // part before, each row as "transcode|lineid".
  static QStringList Paged(const std::function<PResultSet(int, const rpt::TLineKey*)>& fn, int part) {
    QStringList out;
    rpt::TLineKey key;
    bool have = false;
    for (int guard = 0; guard < 1000; ++guard) {
      PResultSet rs = fn(part, have ? &key : nullptr);
      if (!rs) break;
      for (int r = 0; r < rs->RecordCount(); ++r)
        out << rs->Value(r, "transcode").toString() + "|" + rs->Value(r, "lineid").toString();
      if (rs->RecordCount() < part) break;
      have = rpt::LastKey(rs, &key);
    }
    return out;
  }
  static QStringList Whole(const PResultSet& rs) {
    QStringList out;
    for (int r = 0; rs && r < rs->RecordCount(); ++r)
      out << rs->Value(r, "transcode").toString() + "|" + rs->Value(r, "lineid").toString();
    return out;
  }
  static Money Sum(const PResultSet& rs, const char* f) {
    Money s;
    for (int r = 0; rs && r < rs->RecordCount(); ++r) s += Money::FromVariant(rs->Value(r, f));
    return s;
  }
};

// Each list read in parts of several sizes (one ending inside a document,
// one the size of a document, one larger than the list) is the whole list in
// its order, and the totals are those of the whole list.
TEST_F(ReportPagesTest, PartsJoinToTheWholeListAndTotalsCoverEveryLine) {
  Lines("XS", U("销售出库"), 7, 30);   // 210 lines
  Lines("XT", U("销售退货"), 2, 5);    // 10 return lines
  Lines("CG", U("采购进货"), 3, 10);   // 30 purchase lines
  Lines("QT", U("报损"), 4, 9);        // 36 stock-change lines
  Lines("PD", U("库存盘点"), 2, 4);    // 8 stock-take lines
  // A sold code no longer in the goods and a line without a price: their
  // profits are empty and add nothing to the profit's total.
  DM().Exec("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
            "values('XS0003','GONE-01',10,100,1,100,2,200),('XS0003','S1-01',10,50,1,null,1,50)");
  rpt::TRptFilter sale = March();
  rpt::TRptFilter buy = March();
  buy.purchase = true;
  const TDateRange all = DateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
  rpt::TRptFilter saleAll = sale;
  saleAll.range = all;
  rpt::TRptFilter oneStyle = sale;  // the goods joined for the filter
  oneStyle.search = "S1";
  struct Case {
    const char* name;
    std::function<PResultSet(int, const rpt::TLineKey*)> rows;
    std::function<rpt::TLineTotals()> totals;
    const char* money;  // the amount column
    qlonglong expectRows;
  };
  const rpt::TChangeFilter changes;
  const Case cases[] = {
      {"sales", [&](int l, const rpt::TLineKey* a) { return rpt::SaleNoRows(sale, l, a); },
       [&] { return rpt::SaleNoTotals(sale); }, "nmoney", 222},
      {"sales over all years", [&](int l, const rpt::TLineKey* a) { return rpt::SaleNoRows(saleAll, l, a); },
       [&] { return rpt::SaleNoTotals(saleAll); }, "nmoney", 222},
      {"sales of one style", [&](int l, const rpt::TLineKey* a) { return rpt::SaleNoRows(oneStyle, l, a); },
       [&] { return rpt::SaleNoTotals(oneStyle); }, "nmoney", 105 + 5 + 1},
      {"purchases", [&](int l, const rpt::TLineKey* a) { return rpt::SaleNoRows(buy, l, a); },
       [&] { return rpt::SaleNoTotals(buy); }, "nmoney", 30},
      {"cash lines", [&](int l, const rpt::TLineKey* a) { return rpt::PayModeLines(sale.range, false, "PM001", l, a); },
       [&] { return rpt::PayModeLineTotals(sale.range, false, "PM001"); }, "paymoney", 9},
      {"stock changes", [&](int l, const rpt::TLineKey* a) { return rpt::OtherChangeRows(sale, changes, l, a); },
       [&] { return rpt::OtherChangeTotals(sale, changes); }, "nmoney", 44},
      {"stock changes over all years", [&](int l, const rpt::TLineKey* a) { return rpt::OtherChangeRows(saleAll, changes, l, a); },
       [&] { return rpt::OtherChangeTotals(saleAll, changes); }, "nmoney", 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PResultSet whole = c.rows(-1, nullptr);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->RecordCount(), c.expectRows);
    for (int part : {7, 30, 1000}) {
      SCOPED_TRACE(part);
      EXPECT_EQ(Paged(c.rows, part), Whole(whole));
    }
    const rpt::TLineTotals t = c.totals();
    EXPECT_EQ(t.rows, c.expectRows);
    EXPECT_EQ(t.nmoney, Sum(whole, c.money));
    if (whole->FieldIndex("num") >= 0) EXPECT_EQ(Money::FromDouble(t.num), Sum(whole, "num"));
    if (whole->FieldIndex("LiRun") >= 0) EXPECT_EQ(t.liRun, Sum(whole, "LiRun"));
  }
  // The figures themselves: 210 sale lines of 1,2,3,... (420 pieces) and
  // 10 return lines as stored (1,2,3,1,...: 19 pieces), at 100 a piece,
  // and the two odd lines (3 pieces, ￥250).
  const rpt::TLineTotals t = rpt::SaleNoTotals(sale);
  EXPECT_DOUBLE_EQ(t.num, 420 + 19 + 3);
  EXPECT_EQ(t.nmoney, Money::FromDouble(43900 + 250));
  // Profit: 100 - 60 a piece on the odd lines of each document (S1), 100 -
  // 40 on the even ones (S2). Sales: 7 documents of 30 lines, quantities
  // 1+i%3 over i = 0..209; returns: 2 of 5, i = 0..9.
  double profit = 0;
  for (int i = 0; i < 210; ++i) profit += (1 + i % 3) * (i % 2 ? 40 : 60);
  for (int i = 0; i < 10; ++i) profit += (1 + i % 3) * (i % 2 ? 40 : 60);
  EXPECT_EQ(t.liRun, Money::FromDouble(profit));
  EXPECT_EQ(rpt::PayModeLineTotals(sale.range, false, "PM001").nmoney, Money::FromDouble(90));
}

// The sales window on 4,100 lines: the first part shown, the footers over
// every line, End and PageDown bring the rest in order, export writes every
// line.
TEST_F(ReportPagesTest, SalesWindowScrollsByKeysAndExportsEveryLine) {
  Lines("XS", U("销售出库"), 41, 100);
  const PResultSet whole = rpt::SaleNoRows(March());
  ASSERT_EQ(whole->RecordCount(), 4100);
  TSaleNoReportFrm w(nullptr, 0);
  w.resize(1200, 680);
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 31));
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  TDataGrid* g = w.DBGridEh1;
  EXPECT_EQ(g->RowCount(), TPagedRows::kFirst);
  // 4100 lines of 1,2,3 pieces at 100: 8199 pieces; profit per piece 40 on
  // the odd (S1) and 60 on the even (S2) lines.
  EXPECT_EQ(g->FooterText(g->ColumnOf("num")), "8199");
  EXPECT_EQ(g->FooterText(g->ColumnOf("nmoney")), U("￥819900.00"));
  EXPECT_EQ(g->FooterText(g->ColumnOf("LiRun")), fmt::FormatMoney(U("￥0.00"), Sum(whole, "LiRun")));
  EXPECT_NE(Sum(whole, "LiRun"), Money());
  // Keys as a user presses them, the window laid out between them.
  auto key = [g](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QCoreApplication::processEvents();
    QTest::keyClick(g->View(), k, m);
    QCoreApplication::processEvents();
  };
  g->View()->setFocus();
  key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(g->RowCount(), TPagedRows::kFirst + TPagedRows::kChunk);
  for (int i = 0; i < 3 && g->RowCount() < 4100; ++i) {
    key(Qt::Key_PageDown);
    key(Qt::Key_End, Qt::ControlModifier);
  }
  ASSERT_EQ(g->RowCount(), 4100);
  QStringList shown;
  for (int r = 0; r < g->RowCount(); ++r) shown << g->CellText(r, g->ColumnOf("transcode"));
  QStringList expected;
  for (int r = 0; r < whole->RecordCount(); ++r) expected << whole->Value(r, "transcode").toString();
  EXPECT_EQ(shown, expected);
  // The footers stay those of every line.
  EXPECT_EQ(g->FooterText(g->ColumnOf("num")), "8199");

  // A new query shows the first part again; an export gets every line.
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  ASSERT_EQ(g->RowCount(), TPagedRows::kFirst);
  QTemporaryDir dir;
  QString err;
  ASSERT_TRUE(w.ExportTo(dir.path() + "/xs.txt", int(TExportType::Txt), &err)) << err.toStdString();
  QFile f(dir.path() + "/xs.txt");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
  int sold = 0;
  for (const QString& l : lines) sold += l.contains(QRegularExpression("XS00[0-9][0-9]")) ? 1 : 0;
  EXPECT_EQ(sold, 4100);
  EXPECT_EQ(g->RowCount(), 4100);
  fixture::SaveShot(w, "sales_report_paged");
}

// A sort by a column title sorts every line, not the part shown.
TEST_F(ReportPagesTest, StockChangeWindowSortsEveryLine) {
  Lines("QT", U("报损"), 25, 100);
  TOtherChangeRptFrm w;
  w.resize(1150, 640);
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 31));
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  TDataGrid* g = w.DBGridEh1;
  ASSERT_EQ(g->RowCount(), TPagedRows::kFirst);
  EXPECT_EQ(g->FooterText(g->ColumnOf("num")), "4999");  // 2500 lines of 1,2,3 pieces
  EXPECT_EQ(g->FooterText(g->ColumnOf("nmoney")), U("￥499900.00"));
  QHeaderView* h = g->View()->horizontalHeader();
  QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(g->ColumnOf("transcode")) + 5, 5));
  EXPECT_EQ(g->RowCount(), 2500);
}

// The cash lines of a mode: the footer counts every line, PageDown brings
// the rest.
TEST_F(ReportPagesTest, PaymentLinesShowTheirCountAndTotalOverEveryLine) {
  Lines("XS", U("销售出库"), 2300, 1);
  TPayMoneyFlFrm w;
  w.resize(1150, 620);
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 31));
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  w.DBGridEh1->SetCurrentRow(0);
  w.LoadLines();
  TDataGrid* g = w.DBGridEh2;
  EXPECT_EQ(w.GroupRight->title(), U("付款方式明细【现金】"));
  EXPECT_EQ(g->RowCount(), TPagedRows::kFirst);
  EXPECT_EQ(g->FooterText(g->ColumnOf("transcode")), U("2300条记录"));
  EXPECT_EQ(g->FooterText(g->ColumnOf("paymoney")), U("￥23000.00"));
  g->View()->setFocus();
  for (int i = 0; i < 200 && g->RowCount() < 2300; ++i) {
    QCoreApplication::processEvents();
    QTest::keyClick(g->View(), Qt::Key_PageDown);
  }
  EXPECT_EQ(g->RowCount(), 2300);
}

// The footers of a list filtered by period and type only come from the
// report summaries; with an operator chosen they are summed from the lines.
// On documents over several days and years, with returns, a line without a
// price, a style without a cost and a code no longer in the goods, both give
// the same figures, and those are the hand-worked ones.
TEST_F(ReportPagesTest, TotalsFromTheSummariesEqualTheLinesTotals) {
  TDM& dm = DM();
  dm.Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Unit,CostPrice) values('S3','x','JM','001','',:u,null)",
          {U("件")});
  dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount) values('S3','S3-01','a','M','6903',0)");
  const struct {
    const char* code;
    const char* date;
    const char* type;
    const char* goods;
    QVariant reprice;
    int num;
    double nmoney;
  } lines[] = {
      {"XS1", "2023-12-31 23:59:59", "销售出库", "S1-01", 100, 3, 300},
      {"XS1", "2023-12-31 23:59:59", "销售出库", "S2-01", QVariant(), 1, 80},  // no price
      {"XT1", "2024-01-01 00:00:00", "销售退货", "S1-01", 100, -1, -100},
      {"XS2", "2024-07-01 10:00:00", "销售出库", "S3-01", 70, 2, 140},        // style without a cost
      {"XS2", "2024-07-01 10:00:00", "销售出库", "GONE-01", 50, 1, 50},       // code no longer there
      {"XS3", "2025-12-31 08:00:00", "销售出库", "S2-01", 45.5, 4, 182},
      {"XS4", "2026-01-01 09:00:00", "销售出库", "S1-01", 99.99, 1, 99.99},
      {"XS4", "2026-01-01 09:00:00", "销售出库", "S2-01", 40.25, 2, 80.5},
      {"CG1", "2024-03-03 11:00:00", "采购进货", "S1-01", 30, 10, 300},
      {"CT1", "2025-05-05 11:00:00", "采购退货", "S1-01", 30, -2, -60},
  };
  for (const auto& l : lines) {
    dm.Exec("insert or ignore into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,OperID,InOutFlag) "
            "values(:c,:d,:t,'C_1',0,0,'000',1)",
            {l.code, l.date, U(l.type)});
    dm.Exec("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
            "values(:c,:g,10,100,1,:r,:n,:m)",
            {l.code, l.goods, l.reprice, l.num, l.nmoney});
  }
  const struct {
    const char* name;
    QDate from, to;
    bool purchase;
    const char* type;
    qlonglong rows;
    double num, nmoney, liRun;
  } cases[] = {
      // S1 at cost 60: 3×40 − 40 + 39.99; S2 at 40: 4×5.5 + 2×0.25 (the
      // line without a price adds nothing); S3 and GONE-01 have no cost.
      {"sales over all years", {1900, 1, 1}, {9999, 12, 31}, false, "", 8, 13, 832.49, 142.49},
      {"sales of whole years and days around", {2023, 12, 31}, {2026, 1, 1}, false, "", 8, 13, 832.49, 142.49},
      {"sales of two whole years", {2024, 1, 1}, {2025, 12, 31}, false, "", 4, 6, 272, -18},
      {"sales within a year", {2024, 1, 2}, {2025, 12, 30}, false, "", 2, 3, 190, 0},
      {"one day", {2023, 12, 31}, {2023, 12, 31}, false, "", 2, 4, 380, 120},
      {"returns only", {1900, 1, 1}, {9999, 12, 31}, false, "销售退货", 1, -1, -100, -40},
      {"a day without documents", {2024, 1, 2}, {2024, 1, 2}, false, "", 0, 0, 0, 0},
      {"purchases", {2024, 1, 1}, {2025, 12, 31}, true, "", 2, 8, 240, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rpt::TRptFilter f;
    f.range = DateRange(c.from, c.to);
    f.purchase = c.purchase;
    f.transType = U(c.type);
    rpt::TRptFilter byLines = f;
    byLines.operID = "000";  // every document's: the same lines, summed from the lines
    const rpt::TLineTotals sums = rpt::SaleNoTotals(f), fromLines = rpt::SaleNoTotals(byLines);
    const PResultSet whole = rpt::SaleNoRows(f);  // none for an empty list
    for (const rpt::TLineTotals& t : {sums, fromLines}) {
      EXPECT_EQ(t.rows, c.rows);
      EXPECT_DOUBLE_EQ(t.num, c.num);
      EXPECT_EQ(t.nmoney, Money::FromDouble(c.nmoney));
      EXPECT_EQ(t.liRun, Money::FromDouble(c.liRun));
    }
    EXPECT_EQ(whole ? whole->RecordCount() : 0, c.rows);
    EXPECT_EQ(Sum(whole, "nmoney"), Money::FromDouble(c.nmoney));
    EXPECT_EQ(Sum(whole, "LiRun"), Money::FromDouble(c.liRun));
  }
  // The profit follows the styles' costs now: a cost changed, one known
  // where there was none, a code filed under another style; by category too.
  dm.Exec("update GoodsInfo set CostPrice=61.25 where StyleID='S1'");
  dm.Exec("update GoodsInfo set CostPrice=20 where StyleID='S3'");
  dm.Exec("update GoodsDetailInfo set StyleID='S3' where GoodsID='S2-01'");
  for (const char* cat : {"", "001", "0019"}) {
    SCOPED_TRACE(cat);
    rpt::TRptFilter f;
    f.range = DateRange({1900, 1, 1}, {9999, 12, 31});
    f.categoryID = cat;
    rpt::TRptFilter byLines = f;
    byLines.search = "S";  // the lines of the codes still there, summed from the lines
    rpt::TRptFilter byDays = f;
    byDays.operID = "000";
    for (const rpt::TRptFilter& g : {f, byLines, byDays}) {
      const PResultSet whole = rpt::SaleNoRows(g);
      const rpt::TLineTotals t = rpt::SaleNoTotals(g);
      EXPECT_EQ(t.rows, whole ? whole->RecordCount() : 0);
      EXPECT_EQ(t.nmoney, Sum(whole, "nmoney"));
      EXPECT_EQ(t.liRun, Sum(whole, "LiRun"));
    }
    EXPECT_EQ(rpt::SaleNoTotals(f).liRun, rpt::SaleNoTotals(byDays).liRun);
  }
  EXPECT_EQ(rptsum::Check(dm), QStringList());
}

}  // namespace

namespace {
// `codes` variants of style S1 (G00000, G00001, ...) and one sale document
// on 2026-03-02 with a line per code: quantity 1 + i % 3 at 100, stored cost
// 10 + i % 7; every third code is also returned once on 2026-03-03.
void SoldCodes(int codes) {
  TDM& dm = DM();
  TTransGuard tr(dm);
  const QString n = "with recursive n(i) as (select 0 union all select i+1 from n where i<:last) ";
  dm.Exec(n + "insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount) "
              "select 'S1','G'||right('00000'||i,5),'c','M','B'||i,0 from n",
          {codes - 1});
  dm.Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,OperID,InOutFlag) values"
          "('XS9000','2026-03-02 10:00:00',:s,'C_1',0,0,'000',-1),('XT9000','2026-03-03 10:00:00',:r,'C_1',0,0,'000',1)",
          {U("销售出库"), U("销售退货")});
  dm.Exec(n + "insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
              "select 'XS9000','G'||right('00000'||i,5),10+i%7,100,1,100,1+i%3,(1+i%3)*100 from n",
          {codes - 1});
  dm.Exec(n + "insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
              "select 'XT9000','G'||right('00000'||i,5),10,100,1,100,-1,-100 from n where i%3=0",
          {codes - 1});
  tr.Commit();
}

QStringList MLRows(const PResultSet& rs) {
  QStringList out;
  for (int r = 0; rs && r < rs->RecordCount(); ++r)
    out << QStringList{rs->Value(r, "goodsid").toString(), rs->Value(r, "num").toString(), rs->Value(r, "nmoney").toString(),
                       rs->Value(r, "nCostPrice").toString(), rs->Value(r, "goodsname").toString()}
               .join('|');
  return out;
}
}  // namespace

// The gross profit read a part of goods codes at a time, after the last
// code of the part before, is the whole result in its order; the footers'
// totals are the sums over every row; for a period of days, of whole years
// and with a filter that makes the days be read.
TEST_F(ReportPagesTest, GrossProfitPartsJoinToTheWholeResultAndTotalsCoverEveryRow) {
  SoldCodes(40);
  Lines("XS", U("销售出库"), 3, 4);  // S1-01 and S2-01 on three days
  // A sold code no longer in the goods: its row stays, without names.
  DM().Exec("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
            "values('XS9000','GONE-01',30,100,1,100,2,200)");
  rpt::TRptFilter march = March();
  rpt::TRptFilter all = March();
  all.range = DateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
  rpt::TRptFilter byOper = March();
  byOper.operID = "000";
  rpt::TRptFilter oneStyle = March();
  oneStyle.search = "S2";
  const struct {
    const char* name;
    const rpt::TRptFilter& f;
    int rows;
  } cases[] = {{"a month", march, 43}, {"every year", all, 43}, {"one operator", byOper, 43}, {"one style", oneStyle, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PResultSet whole = rpt::SaleMLRows(c.f);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->RecordCount(), c.rows);
    for (int part : {1, 7, 43, 1000}) {
      SCOPED_TRACE(part);
      QStringList joined;
      QString last;
      for (int guard = 0; guard < 100; ++guard) {
        PResultSet rs = rpt::SaleMLRows(c.f, part, guard ? &last : nullptr);
        if (!rs) break;  // nothing after the last code
        joined += MLRows(rs);
        if (rs->RecordCount() < part) break;
        last = rs->Value(rs->RecordCount() - 1, "goodsid").toString();
      }
      EXPECT_EQ(joined, MLRows(whole));
    }
    const rpt::TMLTotals t = rpt::SaleMLTotals(c.f);
    EXPECT_EQ(t.rows, c.rows);
    // The window's footers, without the count it does not show.
    const rpt::TMLTotals shown = rpt::SaleMLTotals(c.f, false);
    EXPECT_EQ(shown.rows, -1);
    for (const rpt::TMLTotals& x : {t, shown}) {
      EXPECT_EQ(Money::FromDouble(x.num), Sum(whole, "num"));
      EXPECT_EQ(x.nmoney, Sum(whole, "nmoney"));
      EXPECT_EQ(x.cost, Sum(whole, "nCostPrice"));
      EXPECT_EQ(x.liRun, Sum(whole, "LiRun"));
    }
  }
  // By hand: G00000 sold 1 at cost 10 and returned 1: nothing left;
  // G00001 sold 2 at cost 11; the code no longer there keeps its figures.
  const PResultSet whole = rpt::SaleMLRows(march);
  EXPECT_EQ(MLRows(whole).mid(0, 2), (QStringList{"G00000|0|0|0|" + U("品S1"), "G00001|2|200|22|" + U("品S1")}));
  EXPECT_EQ(whole->Value(40, "goodsid").toString(), "GONE-01");
  EXPECT_TRUE(whole->Value(40, "goodsname").isNull());
  EXPECT_EQ(whole->Value(40, "LiRun").toDouble(), 140);
}

// The gross profit window on 4,100 goods codes: the first part shown, the
// footers over every code, Ctrl+End and PageDown bring the rest in order,
// export writes every code.
TEST_F(ReportPagesTest, GrossProfitWindowScrollsByKeysAndExportsEveryCode) {
  SoldCodes(4100);
  const PResultSet whole = rpt::SaleMLRows(March());
  ASSERT_EQ(whole->RecordCount(), 4100);
  TSaleMLReportFrm w;
  w.resize(1150, 660);
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 31));
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  TDataGrid* g = w.DBGridEh1;
  EXPECT_EQ(g->RowCount(), TPagedRows::kFirst);
  // 4100 codes sold 1,2,3,...: 8199 pieces, 1367 of them returned once.
  EXPECT_EQ(g->FooterText(g->ColumnOf("num")), "6832");
  EXPECT_EQ(g->FooterText(g->ColumnOf("nmoney")), U("￥683200.00"));
  EXPECT_EQ(g->FooterText(g->ColumnOf("nCostPrice")), fmt::FormatMoney(U("￥0.00"), Sum(whole, "nCostPrice")));
  EXPECT_EQ(g->FooterText(g->ColumnOf("LiRun")), fmt::FormatMoney(U("￥0.00"), Sum(whole, "LiRun")));
  EXPECT_NE(Sum(whole, "LiRun"), Money());
  auto key = [g](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QCoreApplication::processEvents();
    QTest::keyClick(g->View(), k, m);
    QCoreApplication::processEvents();
  };
  g->View()->setFocus();
  key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(g->RowCount(), TPagedRows::kFirst + TPagedRows::kChunk);
  for (int i = 0; i < 3 && g->RowCount() < 4100; ++i) {
    key(Qt::Key_PageDown);
    key(Qt::Key_End, Qt::ControlModifier);
  }
  ASSERT_EQ(g->RowCount(), 4100);
  QStringList shown, expected;
  for (int r = 0; r < g->RowCount(); ++r) shown << g->CellText(r, g->ColumnOf("goodsid"));
  for (int r = 0; r < whole->RecordCount(); ++r) expected << whole->Value(r, "goodsid").toString();
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(g->FooterText(g->ColumnOf("num")), "6832");

  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  ASSERT_EQ(g->RowCount(), TPagedRows::kFirst);
  QTemporaryDir dir;
  QString err;
  ASSERT_TRUE(w.ExportTo(dir.path() + "/ml.txt", int(TExportType::Txt), &err)) << err.toStdString();
  QFile f(dir.path() + "/ml.txt");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  int codes = 0;
  for (const QString& l : QString::fromUtf8(f.readAll()).split('\n')) codes += l.contains(QRegularExpression("G0[0-9]{4}")) ? 1 : 0;
  EXPECT_EQ(codes, 4100);
  EXPECT_EQ(g->RowCount(), 4100);
  fixture::SaveShot(w, "gross_profit_paged");
}

namespace {
// `clients` clients C0000…, each with one sale of both goods in March
// (quantities 1 and 2 at 100) and, for every third, a return of one S1;
// a sale without a client and one of a client no longer kept; a purchase.
void ClientSales(int clients) {
  TDM& dm = DM();
  TTransGuard tr(dm);
  const QString n = "with recursive n(i) as (select 0 union all select i+1 from n where i<:last) ";
  dm.Exec(n + "insert into ClientInfo(ClientID,ClientName,LevelID,State,UsedPrice) "
              "select 'C'||right('0000'||i,4),'K'||i,'MV01',:s,:p from n",
          {clients - 1, U("正常"), U("售价1")});
  dm.Exec(n + "insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,OperID,InOutFlag) "
              "select 'XS'||right('0000'||i,4),'2026-03-0'||(1+i%3)||' 10:00:00',:t,'C'||right('0000'||i,4),0,0,'000',-1 from n",
          {clients - 1, U("销售出库")});
  dm.Exec(n + "insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
              "select 'XS'||right('0000'||i,4),g.id,10,100,1,100,g.q,g.q*100 from n,"
              "(select 'S1-01' as id,1 as q union all select 'S2-01',2) g",
          {clients - 1});
  dm.Exec(n + "insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,OperID,InOutFlag) "
              "select 'XT'||right('0000'||i,4),'2026-03-20 10:00:00',:t,'C'||right('0000'||i,4),0,0,'000',1 from n where i%3=0",
          {clients - 1, U("销售退货")});
  dm.Exec(n + "insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
              "select 'XT'||right('0000'||i,4),'S1-01',10,100,1,100,-1,-100 from n where i%3=0",
          {clients - 1});
  dm.Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,OperID,InOutFlag) values"
          "('XSA','2026-03-05 10:00:00',:t,'',0,0,'000',-1),('XSB','2026-03-06 10:00:00',:t,'ZZ_GONE',0,0,'000',-1),"
          "('CG1','2026-03-06 10:00:00',:c,'S1',0,0,'000',1)",
          {U("销售出库"), U("销售出库"), U("采购进货")});
  dm.Exec("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) values"
          "('XSA','S1-01',10,100,1,100,5,500),('XSB','GONE-01',10,100,1,100,1,100),('CG1','S1-01',10,30,1,30,9,270)");
  tr.Commit();
}

QStringList GroupKeys(const PResultSet& rs) {
  QStringList out;
  for (int r = 0; rs && r < rs->RecordCount(); ++r)
    out << rs->Value(r, "csid").toString() + "|" + rs->Value(r, "goodsid").toString() + "|" +
               rs->Value(r, "supcltname").toString() + "|" + rs->Value(r, "goodsname").toString() + "|" +
               rs->Value(r, "num").toString() + "|" + rs->Value(r, "nmoney").toString();
  return out;
}
}  // namespace

// The client report read in parts after the last client and goods code is
// the whole report, which holds the groups the lines give, in client and
// goods order; the totals are those of every row.
TEST_F(ReportPagesTest, ClientPartsJoinToTheWholeReportAndTotalsCoverEveryRow) {
  ClientSales(40);
  const struct {
    const char* name;
    rpt::TRptFilter f;
  } cases[] = {
      {"March", March()},
      {"all years", [] { rpt::TRptFilter f; f.range = DateRange(QDate(1900, 1, 1), QDate(9999, 12, 31)); return f; }()},
      {"one style", [] { rpt::TRptFilter f = March(); f.search = "S1"; return f; }()},
      {"one client", [] { rpt::TRptFilter f = March(); f.csid = "C0003"; return f; }()},
      // Long periods read the groups in client order: a whole year, and
      // days of several months.
      {"a year", [] { rpt::TRptFilter f; f.range = DateRange(QDate(2026, 1, 1), QDate(2026, 12, 31)); return f; }()},
      {"months", [] { rpt::TRptFilter f; f.range = DateRange(QDate(2026, 1, 15), QDate(2026, 5, 2)); return f; }()},
      {"days", [] { rpt::TRptFilter f; f.range = DateRange(QDate(2026, 3, 2), QDate(2026, 3, 20)); return f; }()},
      {"months of one style", [] { rpt::TRptFilter f; f.range = DateRange(QDate(2026, 1, 15), QDate(2026, 5, 2)); f.search = "S2"; return f; }()},
      {"all years of one client", [] { rpt::TRptFilter f; f.range = DateRange(QDate(1900, 1, 1), QDate(9999, 12, 31)); f.csid = "C0003"; return f; }()},
  };
  // The groups straight from the lines, in the report's order.
  auto fromLines = [](const rpt::TRptFilter& f) {
    QStringList out;
    PResultSet rs = DM().RunSql(
        "select nullif(I.CSID,'') as c,D.GoodsID as g,sum(D.num) as n,sum(D.nmoney) as m from transdetail D "
        "join transinfo I on I.TransCode=D.TransCode where I.TransDate>=:a and I.TransDate<:b and I.TransType like :t "
        "and (:s='' or D.GoodsID like '%'||:s2||'%') and (:cs='' or I.CSID=:cs2) group by I.CSID,D.GoodsID order by I.CSID,D.GoodsID",
        {f.range.From, f.range.ToNext, U("销售%"), f.search, f.search, f.csid, f.csid});
    for (int r = 0; r < rs->RecordCount(); ++r)
      out << rs->Value(r, "c").toString() + "|" + rs->Value(r, "g").toString() + "|" + rs->Value(r, "n").toString() + "|" +
                 Money::FromVariant(rs->Value(r, "m")).ToString(2);
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PResultSet whole = rpt::SupCltRows(c.f);
    ASSERT_TRUE(whole);
    QStringList got;
    for (int r = 0; r < whole->RecordCount(); ++r)
      got << whole->Value(r, "csid").toString() + "|" + whole->Value(r, "goodsid").toString() + "|" +
                 whole->Value(r, "num").toString() + "|" + Money::FromVariant(whole->Value(r, "nmoney")).ToString(2);
    EXPECT_EQ(got, fromLines(c.f));
    for (int part : {1, 7, 80, 1000}) {
      SCOPED_TRACE(part);
      QStringList paged;
      rpt::TGroupKey key;
      bool have = false;
      for (int guard = 0; guard < 1000; ++guard) {
        PResultSet rs = rpt::SupCltRows(c.f, part, have ? &key : nullptr);
        if (!rs) break;  // nothing after the last row
        paged << GroupKeys(rs);
        if (rs->RecordCount() < part) break;
        have = rpt::LastGroupKey(rs, &key);
      }
      EXPECT_EQ(paged, GroupKeys(whole));
    }
    const rpt::TLineTotals t = rpt::SupCltTotals(c.f);
    EXPECT_EQ(t.rows, whole->RecordCount());
    const rpt::TLineTotals shown = rpt::SupCltTotals(c.f, false);  // the window's: the count may be left out
    EXPECT_TRUE(shown.rows == -1 || shown.rows == t.rows);
    for (const rpt::TLineTotals& x : {t, shown}) {
      EXPECT_EQ(Money::FromDouble(x.num), Sum(whole, "num"));
      EXPECT_EQ(x.nmoney, Sum(whole, "nmoney"));
    }
  }
  // The figures: 40 clients × 2 codes, the sale without a client first
  // (no ID), the one of a client no longer kept (no name) and its code no
  // longer there (no goods name) last; 14 returns of S1.
  const PResultSet march = rpt::SupCltRows(March());
  ASSERT_EQ(march->RecordCount(), 82);
  EXPECT_TRUE(march->Value(0, "csid").isNull());
  EXPECT_EQ(march->Value(0, "num").toInt(), 5);
  EXPECT_EQ(march->Value(1, "supcltname").toString(), "K0");
  EXPECT_EQ(march->Value(1, "goodsname").toString(), U("品S1"));
  EXPECT_EQ(march->Value(1, "num").toInt(), 0);  // sold 1, returned 1
  EXPECT_EQ(march->Value(81, "csid").toString(), "ZZ_GONE");
  EXPECT_TRUE(march->Value(81, "supcltname").isNull());
  EXPECT_TRUE(march->Value(81, "goodsname").isNull());
  const rpt::TLineTotals t = rpt::SupCltTotals(March());
  EXPECT_DOUBLE_EQ(t.num, 40 * 3 - 14 + 5 + 1);
  EXPECT_EQ(t.nmoney, Money::FromDouble((40 * 3 - 14 + 5 + 1) * 100));
  // The supplier side sees only the purchase.
  rpt::TRptFilter buy = March();
  buy.purchase = true;
  EXPECT_EQ(GroupKeys(rpt::SupCltRows(buy)), QStringList{U("S1|S1-01||品S1|9|270")});
}

// The client window on 2,100 clients (4,200 rows): the first part, the
// footers over every row, Ctrl+End and PageDown bring the rest in order,
// export writes every row.
TEST_F(ReportPagesTest, ClientWindowScrollsByKeysAndExportsEveryRow) {
  ClientSales(2100);
  const PResultSet whole = rpt::SupCltRows(March());
  ASSERT_EQ(whole->RecordCount(), 4202);
  TSupCltReportFrm w(nullptr, 0);
  w.resize(1100, 640);
  w.Period->SetDates(QDate(2026, 3, 1), QDate(2026, 3, 31));
  w.show();
  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  TDataGrid* g = w.DBGridEh1;
  EXPECT_EQ(g->RowCount(), TPagedRows::kFirst);
  EXPECT_EQ(g->FooterText(g->ColumnOf("num")), QString::number(2100 * 3 - 700 + 6));
  EXPECT_EQ(g->FooterText(g->ColumnOf("nmoney")), U("￥%1.00").arg((2100 * 3 - 700 + 6) * 100));
  auto key = [g](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QCoreApplication::processEvents();
    QTest::keyClick(g->View(), k, m);
    QCoreApplication::processEvents();
  };
  g->View()->setFocus();
  key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(g->RowCount(), TPagedRows::kFirst + TPagedRows::kChunk);
  for (int i = 0; i < 3 && g->RowCount() < 4202; ++i) {
    key(Qt::Key_PageDown);
    key(Qt::Key_End, Qt::ControlModifier);
  }
  ASSERT_EQ(g->RowCount(), 4202);
  QStringList shown, expected;
  for (int r = 0; r < g->RowCount(); ++r)
    shown << g->CellText(r, g->ColumnOf("supcltname")) + "|" + g->CellText(r, g->ColumnOf("goodsid"));
  for (int r = 0; r < whole->RecordCount(); ++r)
    expected << whole->Value(r, "supcltname").toString() + "|" + whole->Value(r, "goodsid").toString();
  EXPECT_EQ(shown, expected);

  QTest::mouseClick(w.btnQuery, Qt::LeftButton);
  ASSERT_EQ(g->RowCount(), TPagedRows::kFirst);
  QTemporaryDir dir;
  QString err;
  ASSERT_TRUE(w.ExportTo(dir.path() + "/kh.txt", int(TExportType::Txt), &err)) << err.toStdString();
  QFile f(dir.path() + "/kh.txt");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  int rows = 0;
  for (const QString& l : text.split('\n')) rows += l.contains(QRegularExpression("S[12]-01")) ? 1 : 0;
  EXPECT_EQ(rows, 4201);  // every row but the one of a code no longer there
  EXPECT_TRUE(text.contains("GONE-01"));
  EXPECT_TRUE(text.contains("K2099"));
}
