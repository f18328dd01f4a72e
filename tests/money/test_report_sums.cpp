// The report summaries against the document lines: every kind of posting and
// deletion goes through its own routine, and after each one the summaries
// hold exactly what the lines give; a summary that went wrong is found and
// summed again; an older database gets them when it is opened.
#include <QApplication>
#include <QDateTime>
#include <QLabel>

#include "card_post.h"
#include "category_post.h"
#include "checkout_post.h"
#include "clear_db.h"
#include "db_upgrade.h"
#include "define_fun.h"
#include "goods_post.h"
#include "report_query.h"
#include "rpt_sum.h"
#include "sale_out_post.h"
#include "settle_post.h"
#include "stock_change_post.h"
#include "stock_in_post.h"
#include "stock_take_post.h"
#include "tavi_fixture.h"
#include "trans_delete.h"

// Lets googletest print a QString in quotes and a QStringList as its items joined by commas, so a
// failing comparison with the list that rptsum::Check returns shows the table names.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
static void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(",").toStdString() << ']'; }

namespace {
// Turns the UTF-8 literals (document types, pay mode names, notes) into QString.
QString U(const char* s) { return QString::fromUtf8(s); }
// Builds a Money from a double through Money::FromDouble, for prices and amounts written as plain
// numbers.
Money M(double v) { return Money::FromDouble(v); }

// Works on the demo shop and posts through the same routines the program uses. Each test starts
// from the two lowest goods codes gid and gid2, which the helpers below put on counter bills,
// wholesale bills and purchases.
class ReportSumTest : public TaviDemoTest {
 protected:
  // The base SetUp must run first: it opens the demo file that the queries below read.
  void SetUp() override {
    TaviDemoTest::SetUp();
    // Ordered by GoodsID, so gid and gid2 are the first and second codes and stay the same from
    // run to run.
    gid = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
    gid2 = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1 offset 1");
    // Gives both codes a known stock of 50 before the steps sell, return, count and write them
    // off.
    DM().Exec("update GoodsDetailInfo set CurStorageCount=50 where GoodsID in (:a,:b)", {gid, gid2});
    // Adds the outbound stock change type qtrs99 that the "other stock change" step names through
    // its TypeCode.
    DM().Exec(U("insert into storagechangetype(categoryid,category,inout) values('qtrs99','10%损耗','出库')"));
  }
  // Builds one bill line. RPrice is price times rebate rounded to 2 decimals, and TotalMoney is
  // RPrice times count. For example Line(gid2, 50, 1, 0.9) gives RPrice 45.00 and TotalMoney 45,
  // and Line(gid, 100, -1) gives -100 for a return. The cost has six decimals, finer than the
  // prices.
  TPosLine Line(const QString& g, double price, int count, double rebate = 1) {
    TPosLine l;
    l.GoodsID = g;
    l.SalePrice = M(price);
    l.Rebate = rebate;
    l.RPrice = RoundDecimals(2, M(price).MulFactor(rebate));
    l.ICount = count;
    l.TotalMoney = l.RPrice * count;
    l.CostPrice = 12.345678;
    return l;
  }
  // A counter bill of client 1004 paid by `cash` (the rest on credit).
  TPosPostResult Counter(QVector<TPosLine> lines, double cash, bool ret = false) {
    TPosPostIn in;
    in.ClientID = "1004";
    in.IsReturn = ret;
    // A return gets an XT code and a sale an XS code, numbered for today's date.
    in.TransCode = GetTransCode(ret ? "XT" : "XS", QDate::currentDate());
    in.Lines = lines;
    // TransMoney is the sum of the line totals. With the five-line sale below that is
    // 200+45+100+150+80 = 575, and with 300 in cash, 275 stays open on credit.
    for (const TPosLine& l : lines) in.TransMoney += l.TotalMoney;
    in.Pays = {{"PM001", U("现金"), M(cash)}};
    // Tendered equals the cash paid, so no change is given and whatever cash does not cover stays
    // owed.
    in.Tendered = M(cash);
    return PostPosBill(in);
  }
  // A positive tag posts a wholesale sale with an XS code, and any other tag posts a return with
  // an XT code. The bill is always paid in full in cash, so it leaves nothing open. For example
  // Wholesale(1, {Line(gid,90,4), Line(gid2,45,2)}) comes to 360+90 = 450.
  TPosPostResult Wholesale(int tag, QVector<TPosLine> lines) {
    TSaleOutPostIn in;
    in.ClientID = "1004";
    in.Tag = tag;
    in.TransCode = GetTransCode(tag > 0 ? "XS" : "XT", QDate::currentDate());
    in.TransDate = QDateTime::currentDateTime();
    in.Lines = lines;
    for (const TPosLine& l : lines) in.TransMoney += l.TotalMoney;
    in.Tendered = in.TransMoney;
    in.Pays = {{"PM001", U("现金"), in.TransMoney}};
    return PostSaleOut(in);
  }
  // The sign of tag makes it a purchase or a purchase return, dated daysAgo days before now.
  TStockInPostResult Purchase(int tag, int count, int daysAgo = 0) {
    TStockInPostIn in;
    in.Tag = tag;
    in.SupplierID = "S001";
    in.TransDate = QDateTime::currentDateTime().addDays(-daysAgo);
    // Two lines: gid with tag*count pieces at 30 and gid2 with tag pieces at 20.5. Purchase(-1, 2)
    // gives -2 pieces for -60 and -1 piece for -20.5, so TransMoney is -80.5.
    in.Lines = {{gid, "", M(30), tag * count, M(30 * tag * count), ""}, {gid2, "", M(20.5), tag, M(20.5 * tag), ""}};
    for (const TStockInLine& l : in.Lines) in.TransMoney += l.TotalMoney;
    in.Tendered = in.TransMoney;
    in.Pays = {{"PM001", U("现金"), in.TransMoney}};
    return PostStockIn(in);
  }
  // Set in SetUp. The "goods code changed" step later moves gid2's lines to gid2 + "Z".
  QString gid, gid2;
  QString credit;  // the counter bill left partly open
};

// Every summary row; `rounded` writes the amounts to 4 decimals (sums added
// up in another order differ in the last binary places).
QString Fingerprint(bool rounded = false) {
  QStringList parts;
  // These are the summary tables being compared. rpt_layout is left out, and so is any table not
  // named here.
  for (const char* t : {"rpt_goodsday", "rpt_goodsyear", "rpt_day", "rpt_payday", "rpt_goodsmonth", "rpt_csmonth",
                        "rpt_csyear", "rpt_csall", "rpt_catday", "rpt_goodsall"}) {
    // A missing result set adds no rows instead of failing.
    PResultSet rs = DM().RunSql(QString("select * from %1").arg(t));
    for (int r = 0; rs && r < rs->RecordCount(); ++r) {
      QStringList v;
      for (int c = 0; c < rs->FieldCount(); ++c) {
        // A session's own share of a day's row on a server: not part of what the row holds.
        if (rs->FieldNames()[c] == "slot") continue;
        const QVariant x = rs->Value(r, c);
        // Only double values are rounded; all other values are compared exactly as text.
        v << (rounded && x.typeId() == QMetaType::Double ? QString::number(x.toDouble(), 'f', 4) : x.toString());
      }
      parts << QString(t) + ":" + v.join("|");
    }
  }
  // Sorted so that the order in which select returns rows does not matter, only the rows'
  // contents.
  parts.sort();
  // An empty string means every listed table is empty.
  return parts.join("\n");
}

// The steps run in order on one file, and later steps use what earlier ones leave behind. The
// first step stores the open bill for the settlement. counterSale is later deleted. The renamed
// code gid2 + "Z" is used by the statements step. The purchase from 400 days ago is what "the
// earlier day cleared" removes.
TEST_F(ReportSumTest, SummariesAgreeWithTheLinesAfterEveryPostingAndDeletion) {
  // The demo's own documents must already agree with the summaries, so any disagreement found
  // later comes from a step.
  ASSERT_EQ(rptsum::Check(DM()), QStringList());  // the demo shop's own documents
  QString counterSale;
  const struct {
    const char* what;
    std::function<void()> post;
  } steps[] = {
      {"counter sale of five lines, part on credit",
       [&] {
         const TPosPostResult r = Counter({Line(gid, 100, 2), Line(gid2, 50, 1, 0.9), Line(gid, 100, 1),
                                           Line(gid2, 50, 3), Line(gid, 80, 1)},
                                          300);
         ASSERT_TRUE(r.Ok) << r.Error.toStdString();
         // Kept for the settlement step, which pays 50 of the 275 left open.
         credit = r.TransCode;
       }},
      {"counter sale",
       [&] {
         const TPosPostResult r = Counter({Line(gid, 100, 1)}, 100);
         ASSERT_TRUE(r.Ok) << r.Error.toStdString();
         counterSale = r.TransCode;
       }},
      {"counter return", [&] { ASSERT_TRUE(Counter({Line(gid, 100, -1)}, -100, true).Ok); }},
      {"wholesale", [&] { ASSERT_TRUE(Wholesale(1, {Line(gid, 90, 4), Line(gid2, 45, 2)}).Ok); }},
      {"wholesale return", [&] { ASSERT_TRUE(Wholesale(-1, {Line(gid2, 45, -1)}).Ok); }},
      {"purchase", [&] { ASSERT_TRUE(Purchase(1, 5).Ok); }},
      {"purchase dated on an earlier day", [&] { ASSERT_TRUE(Purchase(1, 3, 400).Ok); }},
      {"purchase return", [&] { ASSERT_TRUE(Purchase(-1, 2).Ok); }},
      {"other stock change",
       [&] {
         // Writes off 2 pieces of gid at 30 under qtrs99. A non-empty result from PostStockChange
         // is taken as posted.
         stock::TStockChangeDoc d;
         d.Date = QDate::currentDate();
         d.TypeCode = "qtrs99";
         d.OperID = "000";
         d.Lines = {{gid, M(30), -2, M(-60)}};
         ASSERT_FALSE(stock::PostStockChange(d).isEmpty());
       }},
      {"stock-take",
       [&] {
         // A stock-take of one line for gid2; the result must report exactly one line counted.
         const stock::TStockTakeResult r = stock::PostStockTake({{gid2, 20, 47, 45}}, "000");
         ASSERT_EQ(r.Lines, 1);
       }},
      {"settlement of the open bill",
       [&] {
         settle::TSettleIn in;
         in.TransCode = credit;
         in.Pay = M(50);
         // SettleOne pays against the credit bill's open amount; the summaries must take in the
         // payment.
         const settle::TSettleResult r = settle::SettleOne(in);
         ASSERT_TRUE(r.Ok) << r.Error.toStdString();
       }},
      {"member card number changed (documents follow)",
       [&] { ASSERT_EQ(cards::ChangeClientCard("1004", "1004N", ""), QString()); }},
      {"goods code changed (lines follow)",
       [&] {
         // The style is saved again with all its variants as they are, except that gid2 gets the
         // new code gid2 + "Z". OldGoodsID carries the former code so the saved variant is matched
         // to its lines.
         const QString style = Str("select StyleID from GoodsDetailInfo where GoodsID=:g", {gid2});
         PResultSet g = DM().RunSql("select * from GoodsInfo where StyleID=:s", {style});
         ASSERT_TRUE(g);
         stock::TGoodsStyle st;
         st.StyleID = style;
         st.GoodsName = g->Str("GoodsName");
         st.CategoryID = g->Str("CategoryID");
         st.BrandID = g->Str("BrandID");
         st.Unit = g->Str("Unit");
         QVector<stock::TGoodsVariant> rows;
         for (PResultSet v = DM().RunSql("select * from GoodsDetailInfo where StyleID=:s order by ID", {style});
              v && !v->Eof(); v->Next()) {
           stock::TGoodsVariant row;
           row.MyID = v->Field("ID").toLongLong();
           row.ColorName = v->Str("ColorName");
           row.SizeName = v->Str("SizeName");
           row.GoodsID = v->Str("GoodsID") == gid2 ? gid2 + "Z" : v->Str("GoodsID");
           row.OldGoodsID = v->Str("GoodsID");
           row.Barcode = v->Str("Barcode");
           rows << row;
         }
         stock::SaveGoodsStyle(st, rows, false);
         // Shows that the document lines now carry the new code, so the summaries had to move
         // their rows to it as well.
         ASSERT_EQ(Num("select count(*) from transdetail where GoodsID=:g", {gid2 + "Z"}) > 0, true);
       }},
      {"style filed under another category (its lines follow)",
       [&] {
         // The style keeps its codes (GoodsID equals OldGoodsID) but gets the lowest category code
         // other than its own, so its lines' rows must move to that category.
         const QString style = Str("select StyleID from GoodsDetailInfo where GoodsID=:g", {gid});
         const QString other = Str("select categoryid from goodscategory where categoryid<>(select CategoryID from "
                                   "GoodsInfo where StyleID=:s) order by categoryid limit 1",
                                   {style});
         ASSERT_FALSE(other.isEmpty());
         PResultSet g = DM().RunSql("select * from GoodsInfo where StyleID=:s", {style});
         ASSERT_TRUE(g);
         stock::TGoodsStyle st;
         st.StyleID = style;
         st.GoodsName = g->Str("GoodsName");
         st.CategoryID = other;
         st.BrandID = g->Str("BrandID");
         st.Unit = g->Str("Unit");
         QVector<stock::TGoodsVariant> rows;
         for (PResultSet v = DM().RunSql("select * from GoodsDetailInfo where StyleID=:s order by ID", {style});
              v && !v->Eof(); v->Next()) {
           stock::TGoodsVariant row;
           row.MyID = v->Field("ID").toLongLong();
           row.ColorName = v->Str("ColorName");
           row.SizeName = v->Str("SizeName");
           row.GoodsID = row.OldGoodsID = v->Str("GoodsID");
           row.Barcode = v->Str("Barcode");
           rows << row;
         }
         stock::SaveGoodsStyle(st, rows, false);
         // Confirms the save really changed the category, so an unchanged summary could not pass
         // unnoticed.
         ASSERT_EQ(Str("select CategoryID from GoodsInfo where StyleID=:s", {style}), other);
       }},
      {"category moved under another parent (its code and its styles' change)",
       [&] {
         // The new parent is neither the category itself, nor a direct child of it, nor its
         // current parent. UpdateCategory returns the category's code after the move, and it must
         // differ so that the renamed code reaches the summaries.
         const QString cat = Str("select G.CategoryID from GoodsDetailInfo D join GoodsInfo G on G.StyleID=D.StyleID "
                                 "where D.GoodsID=:g",
                                 {gid});
         PResultSet c = DM().RunSql("select * from goodscategory where categoryid=:c", {cat});
         ASSERT_TRUE(c);
         const QString parent = Str("select categoryid from goodscategory where categoryid<>:c and parentid<>:c2 "
                                    "and categoryid<>:p order by categoryid limit 1",
                                    {cat, cat, c->Str("parentid")});
         ASSERT_FALSE(parent.isEmpty());
         stock::TCategory moved;
         moved.Category = c->Str("category");
         moved.Unit = c->Str("unit");
         moved.ParentID = parent;
         const QString code = stock::UpdateCategory(cat, moved);
         ASSERT_NE(code, cat);
       }},
      {"a style's row gone and back, a code's row gone and back (statements)",
       [&] {
         // Plain statements bypass the posting routines, so only the triggers keep the summaries
         // right. Check runs after each half: with the style row gone, with the code row gone, and
         // with only the style back. The temp tables hold the deleted rows so they can be put back
         // unchanged.
         const QString style = Str("select StyleID from GoodsDetailInfo where GoodsID=:g", {gid});
         DM().Exec("create temp table keep_style as select * from GoodsInfo where StyleID=:s", {style});
         DM().Exec("create temp table keep_code as select * from GoodsDetailInfo where GoodsID=:g", {gid});
         DM().Exec("delete from GoodsInfo where StyleID=:s", {style});
         EXPECT_EQ(rptsum::Check(DM()), QStringList());
         DM().Exec("delete from GoodsDetailInfo where GoodsID=:g", {gid});
         EXPECT_EQ(rptsum::Check(DM()), QStringList());
         DM().Exec("insert into GoodsInfo select * from keep_style");
         EXPECT_EQ(rptsum::Check(DM()), QStringList());
         DM().Exec("insert into GoodsDetailInfo select * from keep_code");
         // Leaves the renamed code without a style for the steps that follow.
         DM().Exec("update GoodsDetailInfo set StyleID=null where GoodsID=:g", {gid2 + "Z"});
         DM().Exec("drop table keep_style");
         DM().Exec("drop table keep_code");
       }},
      {"a style's cost changed, then none known, then known again",
       [&] {
         // Check runs after each change, including the one with no cost at all. The last update to
         // 33.5 is checked by the loop.
         const QString style = Str("select StyleID from GoodsDetailInfo where GoodsID=:g", {gid});
         DM().Exec("update GoodsInfo set CostPrice=CostPrice+7.25 where StyleID=:s", {style});
         EXPECT_EQ(rptsum::Check(DM()), QStringList());
         DM().Exec("update GoodsInfo set CostPrice=null where StyleID=:s", {style});
         EXPECT_EQ(rptsum::Check(DM()), QStringList());
         DM().Exec("update GoodsInfo set CostPrice=33.5 where StyleID=:s", {style});
       }},
      {"a code filed under another style (of another cost)",
       [&] {
         // MOVED1 copies gid's style at a cost 1.5 higher, so moving gid there changes the cost
         // its lines are summed with.
         const QString other = "MOVED1";
         DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Unit,CostPrice) "
                   "select :s,GoodsName,JianMa,CategoryID,BrandID,Unit,CostPrice+1.5 from GoodsInfo where StyleID="
                   "(select StyleID from GoodsDetailInfo where GoodsID=:g)",
                   {other, gid});
         // Makes sure the copy found gid's style and made exactly one row before gid is moved to
         // it.
         ASSERT_EQ(Num("select count(*) from GoodsInfo where StyleID=:s", {other}), 1);
         DM().Exec("update GoodsDetailInfo set StyleID=:s where GoodsID=:g", {other, gid});
       }},
      {"document deleted", [&] { ASSERT_EQ(DeleteTransBill(counterSale, U("打错")), QString()); }},
      {"the earlier day cleared",
       [&] {
         // The same day as the purchase dated 400 days back, so clearing it removes that document.
         const QDate d = QDate::currentDate().addDays(-400);
         cleardb::ClearPeriod(d, d);
         // Documents of other days must remain, so this was not a full clear.
         ASSERT_GT(Num("select count(*) from transinfo"), 0);
       }},
      {"business cleared", [&] { cleardb::ClearBusiness(); }},
  };
  // An ASSERT inside a step's lambda only leaves the lambda. HasFatalFailure stops the test
  // instead of checking summaries after a half-done step.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const QString before = Fingerprint();
    s.post();
    if (HasFatalFailure()) return;
    EXPECT_EQ(rptsum::Check(DM()), QStringList());
    // A step that leaves every summary as it was fails too, so a posting that quietly reaches no
    // summary is caught.
    EXPECT_NE(Fingerprint(), before) << "the step changed no summary";
  }
  // After the business clear these summary tables must be empty. rpt_goodsyear and rpt_day are not
  // checked here.
  for (const char* t : {"rpt_goodsday", "rpt_payday", "rpt_goodsmonth", "rpt_csmonth", "rpt_csyear", "rpt_csall",
                        "rpt_catday", "rpt_goodsall"})
    EXPECT_EQ(Num(QString("select count(*) from %1").arg(t)), 0) << t;
}

// The five documents are 1 to 5 pieces of gid, dated on both sides of the year ends. The expected
// numbers follow from the dates: 1+2+3+4+5 = 15 over everything, 2+3+4 = 9 for
// 2024-01-01..2025-12-31, only 3 when the first and last day are cut, and 2 for the single day
// 2024-01-01.
TEST_F(ReportSumTest, ReportsReadTheSummariesWithTheLinesResults) {
  // Gross profit over two calendar years and the days around them: the year
  // summary and the day summary together give what the lines give.
  const QVector<std::pair<QString, int>> docs{{"2023-12-31 23:59:59", 1}, {"2024-01-01 00:00:00", 2},
                                             {"2024-07-01 10:00:00", 3}, {"2025-12-31 08:00:00", 4},
                                             {"2026-01-01 09:00:00", 5}};
  int n = 0;
  for (const auto& d : docs) {
    // Codes XS0000000000001 to XS0000000000005, padded to 13 digits.
    const QString code = QString("XS%1").arg(++n, 13, 10, QChar('0'));
    // Inserted straight into the tables, so only the triggers sum them. Each document gets client
    // 0000 and operator 000.
    DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,OperID) values(:c,:d,:t,'0000','000')",
              {code, d.first, U("销售出库")});
    // Cost 10 and price 20 each, with nmoney equal to 20 times the pieces.
    DM().Exec("insert into transdetail(TransCode,GoodsID,GoodsCost,reprice,num,nmoney) values(:c,:g,10,20,:n,:m)",
              {code, gid, d.second, 20 * d.second});
  }
  const struct {
    const char* from;
    const char* to;
    int num;
  } cases[] = {{"2023-12-31", "2026-01-01", 15}, {"2024-01-01", "2025-12-31", 9}, {"2024-01-02", "2025-12-30", 3},
               {"2024-01-01", "2024-01-01", 2},  {"1900-01-01", "9999-12-31", 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ".." + c.to);
    rpt::TRptFilter f;
    f.range = DateRange(QDate::fromString(c.from, "yyyy-MM-dd"), QDate::fromString(c.to, "yyyy-MM-dd"));
    // Only this shop's invented goods line is counted: the demo's documents
    // lie in other days.
    f.search = gid;
    PResultSet rs = rpt::SaleMLRows(f);
    int num = 0;
    // Keeps the num of gid's row, and 0 if the report has no row for it.
    for (; rs && !rs->Eof(); rs->Next())
      if (rs->Str("goodsid") == gid) num = rs->Int("num");
    // The expected value is summed straight from the lines, with dates from From up to but not
    // including ToNext. The 2025-12-31 08:00:00 document counts toward the 9 of the case ending on
    // that day.
    const int lines = static_cast<int>(Num(
        "select coalesce(sum(num),0) from transdetail D join transinfo H on H.Transcode=D.TransCode where D.GoodsID=:g "
        "and H.TransDate>=:a and H.TransDate<:b and H.TransType like :t",
        {gid, f.range.From, f.range.ToNext, U("销售%")}));
    EXPECT_EQ(num, lines);
  }
}

// One table is spoiled at a time. Check must name exactly that table, which shows it compares each
// table on its own. Rebuild must then leave no difference, and each later case relies on the
// previous Rebuild.
TEST_F(ReportSumTest, AWrongSummaryIsFoundAndSummedAgain) {
  // A bill of 2 pieces gives the tables rows that the cases can change or delete.
  ASSERT_TRUE(Counter({Line(gid, 100, 2)}, 200).Ok);
  const struct {
    const char* table;
    const char* spoil;
  } cases[] = {{"rpt_goodsday", "update rpt_goodsday set num=num+1 where rowid in (select rowid from rpt_goodsday limit 1)"},
               {"rpt_goodsyear", "delete from rpt_goodsyear"},
               {"rpt_day", "insert into rpt_day(day,TransType,nline,nmoney,ncost) values('2001-01-01','x',1,1,1)"},
               {"rpt_payday", "update rpt_payday set paymoney=paymoney+0.01"},
               {"rpt_day", "update rpt_day set num=num+1"},
               {"rpt_goodsday", "update rpt_goodsday set nrp=nrp+0.01"},
               {"rpt_goodsday", "update rpt_goodsday set ncp=ncp-1"},
               {"rpt_goodsyear", "update rpt_goodsyear set ncp=ncp+1"},
               {"rpt_goodsyear", "update rpt_goodsyear set nrp=nrp-1"},
               {"rpt_goodsmonth", "update rpt_goodsmonth set ncost=ncost+0.0001"},
               {"rpt_goodsmonth", "update rpt_goodsmonth set month='2001-01'"},
               {"rpt_csmonth", "update rpt_csmonth set CSID='x'"},
               {"rpt_csyear", "update rpt_csyear set nmoney=nmoney*2"},
               {"rpt_csall", "delete from rpt_csall"},
               {"rpt_csall", "update rpt_csall set num=num-1"},
               {"rpt_csyear", "update rpt_csyear set side='P'"},
               {"rpt_goodsall", "update rpt_goodsall set ncost=ncost+1"},
               {"rpt_goodsall", "update rpt_goodsall set nprice=nprice+1"},
               {"rpt_catday", "update rpt_catday set CategoryID='nowhere'"},
               {"rpt_catday", "update rpt_catday set nline=nline+1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    QString spoil = c.spoil;
    // Tables without rowid: the first row by its key.
    spoil.replace("rowid in (select rowid from rpt_goodsday limit 1)",
                  "day||TransType||GoodsID||CSID||OperID=(select day||TransType||GoodsID||CSID||OperID from rpt_goodsday limit 1)");
    // After the rowid part is replaced, the statement changes the row of rpt_goodsday whose joined
    // key matches its first row.
    DM().Exec(spoil);
    EXPECT_EQ(rptsum::Check(DM()), QStringList{c.table});
    rptsum::Rebuild(DM());
    EXPECT_EQ(rptsum::Check(DM()), QStringList());
  }
}

// A whole fill from the lines gives exactly the rows the triggers kept
// through a mixed history: sales on credit and returns, wholesale, purchases
// on an earlier day and their return, a deleted document, a line without a
// price and a document without client.
TEST_F(ReportSumTest, AWholeFillGivesTheRowsTheTriggersKept) {
  // 200+45+80 = 325 with 150 in cash, so 175 stays open.
  const TPosPostResult credit = Counter({Line(gid, 100, 2), Line(gid2, 50, 1, 0.9), Line(gid, 80, 1)}, 150);
  ASSERT_TRUE(credit.Ok);
  ASSERT_TRUE(Counter({Line(gid, 100, -1)}, -100, true).Ok);
  // This bill is deleted further down, so the history includes a deletion.
  const TPosPostResult gone = Counter({Line(gid2, 50, 3)}, 150);
  ASSERT_TRUE(gone.Ok);
  ASSERT_TRUE(Wholesale(1, {Line(gid, 90, 4), Line(gid2, 45, 2)}).Ok);
  ASSERT_TRUE(Wholesale(-1, {Line(gid2, 45, -1)}).Ok);
  // Purchases from 400 and 40 days back, followed by a return today.
  ASSERT_TRUE(Purchase(1, 3, 400).Ok);
  ASSERT_TRUE(Purchase(1, 5, 40).Ok);
  ASSERT_TRUE(Purchase(-1, 2).Ok);
  ASSERT_EQ(DeleteTransBill(gone.TransCode, U("打错")), QString());
  // These updates run after the posting, so the triggers must follow a line losing its price and a
  // document losing its client.
  DM().Exec("update transdetail set reprice=null where TransCode=:t and GoodsID=:g", {credit.TransCode, gid2});
  DM().Exec("update transinfo set CSID=null where Transcode=:t", {credit.TransCode});
  // Rounded to 4 decimals, because Rebuild adds the same amounts in another order.
  const QString kept = Fingerprint(true);
  // More than 20 line breaks means at least 22 rows, so the comparison is not between nearly empty
  // summaries.
  ASSERT_GT(kept.count('\n'), 20);
  // Rebuild runs inside a transaction that is committed before the summaries are compared.
  TTransGuard tr(DM());
  rptsum::Rebuild(DM());
  tr.Commit();
  EXPECT_EQ(Fingerprint(true), kept);
  // The client order index is there again after the fill.
  EXPECT_TRUE(fixture::HasIndex("rpt_goodsday_csgoods"));
}

// Summaries made by an earlier build (without the quantity per day and the
// priced quantity per goods) are made again and filled when the file is
// opened, and followed from then on.
TEST_F(ReportSumTest, SummariesOfAnEarlierBuildAreMadeAgain) {
  ASSERT_TRUE(Counter({Line(gid, 100, 2), Line(gid2, 50, 1)}, 250).Ok);
  // The same rows must come back after the tables are dropped and made again.
  const QString made = Fingerprint();
  // The earlier build had four summaries, without the layout's version.
  for (const char* t : {"rpt_goodsmonth", "rpt_csmonth", "rpt_csyear", "rpt_csall", "rpt_catday", "rpt_goodsall",
                        "rpt_layout"})
    DM().Exec(QString("drop table %1").arg(t));
  // rpt_day is made again in its earlier layout, without the num column.
  DM().Exec("drop table rpt_day");
  DM().Exec("create table rpt_day(day text not null,TransType text collate nocase not null,nline integer not null "
            "default 0,nmoney numeric not null default 0,ncost numeric not null default 0,primary key(day,TransType)) "
            "without rowid");
  // Opening the file has to notice the older layout, make the tables again and fill them from the
  // lines.
  UpdateDataBase();
  EXPECT_EQ(Fingerprint(), made);
  // The bill above sold 2+1 = 3 pieces, so the day summary must hold at least 3.
  const qlonglong pieces = Num("select sum(num) from rpt_day");
  EXPECT_GE(pieces, 3);
  ASSERT_TRUE(Counter({Line(gid2, 50, 1)}, 50).Ok);
  // A one-piece sale must add exactly 1, which shows the remade table is followed by the triggers
  // from then on.
  EXPECT_EQ(Num("select sum(num) from rpt_day"), pieces + 1);
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
}

// Summaries made before the client-order index get it when the file is
// opened; the client report of a long period reads through it.
TEST_F(ReportSumTest, SummariesWithoutTheClientOrderIndexGetIt) {
  ASSERT_TRUE(Counter({Line(gid, 100, 2), Line(gid2, 50, 1)}, 250).Ok);
  const QString made = Fingerprint();
  // Only the index is dropped; the summary rows stay as they are.
  DM().Exec("drop index rpt_goodsday_csgoods");
  UpdateDataBase();
  EXPECT_EQ(Num("select count(*) from sqlite_master where type='index' and name='rpt_goodsday_csgoods'"), 1);
  // Making the index again must not change any summary row.
  EXPECT_EQ(Fingerprint(), made);
  rpt::TRptFilter f;
  f.range = DateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
  // A client report over every date; its rows and its totals must both count 2.
  const PResultSet rs = rpt::SupCltRows(f);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rpt::SupCltTotals(f).rows, 2);
}

TEST_F(ReportSumTest, AnOlderDatabaseGetsItsSummariesWhenOpened) {
  ASSERT_TRUE(Counter({Line(gid, 100, 2)}, 200).Ok);
  const QString made = Fingerprint();
  ASSERT_FALSE(made.isEmpty());
  // Drops every trigger whose name starts with rpt_, so nothing keeps the summaries any more.
  for (PResultSet rs = DM().RunSql("select name from sqlite_master where type='trigger' and substr(name,1,4)='rpt_'");
       rs && !rs->Eof(); rs->Next())
    DM().Exec(QString("drop trigger %1").arg(rs->Str("name")));
  for (const char* v : {"rpt_goodsdelta", "rpt_paydelta", "rpt_csdelta", "rpt_catdelta", "rpt_catmove"})
    DM().Exec(QString("drop view %1").arg(v));
  for (const char* t : {"rpt_goodsday", "rpt_goodsyear", "rpt_day", "rpt_payday", "rpt_goodsmonth", "rpt_csmonth",
                        "rpt_csyear", "rpt_csall", "rpt_catday", "rpt_goodsall", "rpt_layout"})
    DM().Exec(QString("drop table %1").arg(t));
  // Cleared so that only the messages from opening the file are counted.
  ClearMessages();
  UpdateDataBase();
  // The wait is told while the summaries are filled.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, msg::Kind::Progress);
  EXPECT_EQ(messages[0].text, U("正在整理报表数据，请稍候…"));
  EXPECT_EQ(Fingerprint(), made);
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
  // The triggers are back: a new posting is summed.
  ASSERT_TRUE(Counter({Line(gid2, 50, 1)}, 50).Ok);
  // The new sale must change the summaries and still agree with the lines.
  EXPECT_NE(Fingerprint(), made);
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
}

}  // namespace

namespace {
// The visible windows showing a label with the text.
int NotesShowing(const QString& text) {
  // Counts, over the visible top-level windows, every label whose text is exactly the given one.
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible())
      for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == text) ++n;
  return n;
}
}  // namespace

// Without a handler the note is a window of its own that stays while the
// work runs (no button to press) and goes with it.
TEST_F(ReportSumTest, TheWaitingNoteIsAWindowWhileTheWorkRuns) {
  const QString text = U("正在整理报表数据，请稍候…");
  // With the handler emptied, TBusyNote shows its own window instead of handing the text to a
  // handler.
  msg::SetHandler({});
  {
    // The note lives only inside this block; its window must be gone once the note is destroyed at
    // the closing brace.
    msg::TBusyNote note(text);
    EXPECT_EQ(NotesShowing(text), 1);
  }
  EXPECT_EQ(NotesShowing(text), 0);
}
