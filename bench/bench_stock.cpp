// Stock-taking and the stock reports on a large shop (default 41,667 styles
// with 12 variants each: 500,004 variants): opening the full stock-take list,
// sorting, filtering and taking an edit; saving 10,000 differences; opening
// the current stock report and both warnings. Each floor is the same query
// or the same statements through RunSql (same file, same statement cache);
// the ratio shows what the window or the posting adds.
//   bench_stock [styles]
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "dm.h"
#include "mem_table.h"
#include "newdb.h"
#include "paged_rows.h"
#include "stock_query.h"
#include "stock_report_frm.h"
#include "stock_take_frm.h"
#include "stock_take_post.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;

// Runs f `rounds` times and keeps the shortest wall time in ms, so a stray stall in one round does
// not count; with rounds of 0 it returns 1e18, so every caller passes at least 1.
template <class F>
double Best(int rounds, F f) {
  double best = 1e18;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, Ms(t0, Clock::now()));
  }
  return best;
}

// Best of the times the calls measure themselves.
template <class F>
double BestOwn(int rounds, F f) {
  // Each f() must return its own measured ms, so any set-up it does before starting its clock
  // stays out of the minimum.
  double best = 1e18;
  for (int i = 0; i < rounds; ++i) best = std::min(best, f());
  return best;
}

// A positive floor prints the time, the floor and their ratio (120 ms against a floor of 80 ms
// prints 1.50); a floor of 0 marks a step with no raw counterpart and prints the time alone, to
// three decimals.
void Line(const char* what, double ms, double floor) {
  if (floor > 0) std::printf("%-44s %9.1f ms   floor %9.1f ms   ratio %5.2f\n", what, ms, floor, ms / floor);
  else std::printf("%-44s %9.3f ms\n", what, ms);
}
}  // namespace

int main(int argc, char** argv) {
  // Set unconditionally, so the windows below are built, shown and painted without a display even
  // when QT_QPA_PLATFORM is already set.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // atoi gives 0 for a non-number and max lifts it to 1; with 12 variants per style the default of
  // 41667 styles gives 500,004 variants.
  const int styles = argc > 1 ? std::max(1, atoi(argv[1])) : 41667;
  // The shop lives in a temporary directory that is removed when dir leaves scope at the end of
  // main; TAVISALE_HOME and the app path both point there, so every run starts from an empty shop.
  QTemporaryDir dir;
  const QString home = dir.path() + "/";
  qputenv("TAVISALE_HOME", home.toUtf8());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  QString err;
  // Both steps write to err and || stops at the first failure, so err holds the message of
  // whichever step failed.
  if (!newdb::CreateDatabase(app::DatabasePath(), TSysSetCls::kDefaultDbPassword, &err) ||
      !DM().Open(app::DatabasePath(), TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  const auto f0 = Clock::now();
  newdb::FillLarge(DM(), styles);
  const qlonglong variants = DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong();
  std::printf("filled %d styles, %lld variants in %.0f ms\n", styles, variants, Ms(f0, Clock::now()));
  // Settings, the operator and operator 000's rights, read from the shop's own operinfo row, are
  // set before the first window opens below.
  SysSet().LoadSet();
  app::CurOperID = "000";
  app::Rights = app::SplitRights(DM().Scalar("select rights from operinfo where operid='000'").toString());
  const int rounds = 3;

  // --- full stock-take list
  const double floorList = Best(rounds, [] {
    // The floor is the rows query alone; a null result means it failed, and the run aborts rather
    // than time nothing.
    if (!stock::FullStockTakeRows()) std::abort();
  });
  // Only two rounds, since each builds, sizes, shows and paints a whole window over every variant;
  // the window is destroyed at the end of each call.
  const double openList = Best(2, [] {
    TAllPDFrm f;
    f.resize(1100, 680);
    f.show();
    QApplication::processEvents();
  });
  Line("full stock-take list: open", openList, floorList);
  // This window stays open for the sort, filter and edit steps, which all work on its grid.
  TAllPDFrm f;
  f.resize(1100, 680);
  f.show();
  QApplication::processEvents();
  TDataGrid* g = f.DBG_List;
  // Looked up once because the edits below and the footer line both need it.
  const int pdCol = g->ColumnOf("PDCount");
  Line("  sort by 商品名称", Best(rounds, [&] {
         g->SortBy(g->ColumnOf("GoodsName"), Qt::DescendingOrder);
         QApplication::processEvents();
       }), 0);
  Line("  sort back by 商品编码", Best(rounds, [&] {
         g->SortBy(g->ColumnOf("GoodsID"));
         QApplication::processEvents();
       }), 0);
  // One round only: setting the same text again would not filter anew.
  Line("  first filter after opening (\"B0041\")", Best(1, [&] {
         f.txtFilter->setText("B0041");
         QApplication::processEvents();
       }), 0);
  // Each round types a new text (the same text again would change nothing).
  int typed = 0;
  Line("  filter \"B00411x\" (keystroke)", Best(rounds, [&] {
         // typed++ % 10 gives B004110, B004111, B004112 over the three rounds, so each round is a
         // real change of text.
         f.txtFilter->setText(QString("B00411%1").arg(typed++ % 10));
         QApplication::processEvents();
       }), 0);
  std::printf("  rows shown after filter: %d\n", g->RowCount());
  // Each round first narrows the list to B0041 untimed, then times only the clear, so every round
  // measures the return from a filtered list to all rows.
  Line("  filter emptied (all rows again)", BestOwn(rounds, [&] {
         f.txtFilter->setText("B0041");
         QApplication::processEvents();
         const auto t0 = Clock::now();
         f.txtFilter->clear();
         QApplication::processEvents();
         return Ms(t0, Clock::now());
       }), 0);
  // Edits go through the view's model, the path a typed cell takes, so the grid's own reactions to
  // a change run.
  QAbstractItemModel* m = g->View()->model();
  int k = 0;
  // Twenty rounds write into rows 0 to 49 in turn (k % 50) with the values 1000, 1001 and on, so
  // each round stores a new value; processEvents inside the call puts the footer update and
  // repaint in the time.
  const double edit = Best(20, [&] {
    m->setData(m->index(k % 50, pdCol), 1000 + k);
    ++k;
    QApplication::processEvents();
  });
  Line("  one count typed (row, footers, repaint)", edit, 0);
  // Printed after the edits, so the footers include the counts typed above.
  std::printf("  footers: 库存数量 %s  盘点数量 %s  差异数量 %s  差异金额 %s\n",
              qPrintable(g->FooterText(g->ColumnOf("StorageCount"))), qPrintable(g->FooterText(pdCol)),
              qPrintable(g->FooterText(g->ColumnOf("CYCount"))), qPrintable(g->FooterText(g->ColumnOf("TotalMoney"))));
  f.close();

  // --- saving 10,000 differences
  const int n = std::min<qlonglong>(10000, variants);
  QVector<stock::TStockTakeLine> lines;
  PResultSet rows = RunSql("select GoodsID,CostPrice,CurStorageCount from GoodsDetailInfo T3 join GoodsInfo T1 on "
                           "T1.StyleID=T3.StyleID order by T3.ID limit :n",
                           {n});
  // The last value is the stock read plus one, so each line carries a difference of one.
  for (int r = 0; r < rows->RecordCount(); ++r)
    lines.push_back({rows->Value(r, 0).toString(), rows->Value(r, 1).toDouble(), rows->Value(r, 2).toLongLong(),
                     static_cast<double>(rows->Value(r, 2).toLongLong() + 1)});
  // The floor: the same statements through RunSql in one transaction.
  const double floorSave = Best(rounds, [&] {
    // All statements of a round share one transaction, committed only after the last line; each
    // round gets a new code from GetTransCode.
    TTransGuard tr;
    const QString tc = GetTransCode("PD", QDate::currentDate());
    DM().RunSql("Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,"
                "PayMoney,ChangeMoney,Remark,WorkerID,OperID,InOutFlag) "
                "values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
                {tc, NowText(), QString::fromUtf8("库存盘点"), "", 0, 0, 0, 0, 0, 0, "", "", "000", 1}, true);
    for (const stock::TStockTakeLine& l : lines) {
      // One select per line before its two writes, so the floor pays a look-up for each of the
      // 10,000 lines.
      const QVariant gid = DM().Scalar("select GoodsID from GoodsDetailInfo where GoodsID=:gid", {l.GoodsID});
      DM().RunSql("Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
                  "values(:tc,:gid,:gc,:gp,:rb,:rp,:num,:nm)",
                  {tc, gid, 0, l.CostPrice, 1, l.CostPrice, 1, l.CostPrice}, true);
      DM().RunSql("update GoodsDetailInfo set CurStorageCount=CurStorageCount+:cc where GoodsID=:gid", {1, gid}, true);
    }
    tr.Commit();
  });
  // Each round posts the whole list of lines again on the same file the floor wrote to.
  const double save = Best(rounds, [&] { stock::PostStockTake(lines, "000"); });
  char what[64];
  std::snprintf(what, sizeof what, "save %d differences (one transaction)", int(lines.size()));
  Line(what, save, floorSave);

  // --- reports
  // The report reads its footers over all rows and shows the first part of
  // the rows; the floor runs those two queries.
  const double floorCur = Best(rounds, [] {
    // The same two queries the report runs: footers over all rows, then the first 2000 rows from
    // offset 0.
    stock::CurStorageTotals("", false, QString(), stock::TStockFilter::All);
    if (!stock::CurStorageRows("", false, QString(), stock::TStockFilter::All, 2000, 0)) std::abort();
  });
  const double openCur = Best(rounds, [] {
    TCurStorageReportFrm r;
    r.resize(1150, 660);
    r.show();
    QApplication::processEvents();
  });
  Line("current stock report: open (all variants)", openCur, floorCur);
  {
    TCurStorageReportFrm r;
    r.show();
    QApplication::processEvents();
    Line("  next part on scrolling", Best(rounds, [&] {
           r.Rows->FetchMore();
           QApplication::processEvents();
         }), 0);
    Line("  all rows (before a sort or an export)", Best(1, [&] {
           r.Rows->LoadAll();
           QApplication::processEvents();
         }), 0);
  }
  // kind 0 and 1 are cast to TWarnKind; for kind 1 the floor also runs the Low queries first, as
  // the window does before it is switched.
  for (int kind = 0; kind < 2; ++kind) {
    const double fl = Best(rounds, [&] {
      if (kind == 1) {  // the window opens on the other kind first
        stock::WarningTotals(stock::TWarnKind::Low, "", QString());
        stock::WarningRows(stock::TWarnKind::Low, "", QString(), 2000, 0);
      }
      stock::WarningTotals(static_cast<stock::TWarnKind>(kind), "", QString());
      stock::WarningRows(static_cast<stock::TWarnKind>(kind), "", QString(), 2000, 0);
    });
    int shown = 0;
    // shown keeps the row count of the last round, for the label.
    const double op = Best(rounds, [&] {
      TStorageWorningFrm w;
      if (kind == 1) {
        w.cbType->setCurrentIndex(1);
        w.QueryData();
      }
      w.resize(1000, 620);
      w.show();
      QApplication::processEvents();
      shown = w.DBGridEh1->RowCount();
    });
    std::snprintf(what, sizeof what, "%s (%d rows)", kind == 0 ? "告急预警: open" : "超限预警: open + switch", shown);
    Line(what, op, fl);
  }
  DM().Close();
  return 0;
}
