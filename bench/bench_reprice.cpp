// Batch repricing of a large shop: 50,000 styles, all four prices, one
// transaction (RepriceGoods: one update of the four prices, the count of styles without a
// cost, the log entry). The floor runs the same statements on the same
// connection straight through SQLite (prepared once, one transaction).
// Goal: under 2 s.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app_env.h"
#include "dm.h"
#include "goods_cp.h"
#include "newdb.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;

// Best runs f `rounds` times and returns the fastest wall time in ms; the 1e18 start is replaced
// by any real run, but zero rounds would return 1e18 itself.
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

// Check accepts OK, DONE and ROW, since a successful step returns DONE or ROW; any other code
// prints the engine's message and ends the process with status 1.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}
void Raw(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // atoi of a non-number gives 0, which max raises to 1 style.
  const int styles = argc > 1 ? std::max(1, atoi(argv[1])) : 50000;
  QTemporaryDir dir;
  const QString home = dir.path() + "/";
  qputenv("TAVISALE_HOME", home.toUtf8());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  QString err;
  if (!newdb::CreateDatabase(app::DatabasePath(), TSysSetCls::kDefaultDbPassword, &err) ||
      !DM().Open(app::DatabasePath(), TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  app::CurOperID = "000";
  sqlite3* db = DM().Handle();
  {
    // The styles are inserted with one prepared statement, reset after each row, inside one
    // transaction.
    Raw(db, "begin");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "insert into GoodsInfo(StyleID,GoodsName,CategoryID,CostPrice) values(?,?,?,?)", -1, &st,
                             nullptr),
          db);
    for (int i = 0; i < styles; ++i) {
      const QByteArray id = QByteArray("S") + QByteArray::number(i);
      sqlite3_bind_text(st, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, id.constData(), id.size(), SQLITE_TRANSIENT);
      // Styles whose index is not a multiple of 3 get category 001001, the rest 002.
      sqlite3_bind_text(st, 3, i % 3 ? "001001" : "002", -1, SQLITE_STATIC);
      // Every 100th style (index 0, 100, ...) gets cost 0, so 50,000 styles leave 500 without a
      // cost; the others cost 10 + (i % 997) * 0.37, e.g. i=1 gives 10.37.
      sqlite3_bind_double(st, 4, i % 100 == 0 ? 0 : 10 + (i % 997) * 0.37);
      Check(sqlite3_step(st), db);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Raw(db, "commit");
  }
  std::printf("%d styles\n", styles);

  stock::TRepriceArgs a;
  a.Percent[0] = 33;
  a.Percent[1] = 25;
  a.Percent[2] = 15;
  a.Percent[3] = -10;
  a.WholeYuan = false;
  const int rounds = 3;
  stock::TRepriceResult r;
  const double program = Best(rounds, [&] { r = stock::RepriceGoods(a); });
  // Repriced and skipped styles together must account for every inserted row, otherwise the run
  // aborts.
  if (r.Styles + r.Skipped != styles) std::abort();

  // The floor: the statements RepriceGoods runs, as the data module hands
  // them to the engine, prepared once and stepped in one transaction.
  std::vector<sqlite3_stmt*> updates;
  {
    QStringList sets;
    for (int n = 0; n < 4; ++n) {
      // The cost is scaled to integer millionths and multiplied by 100+percent, e.g. cost 10.37 at
      // 33%: 10370000 * 133 = 1379210000.
      const QString expr = QString("(cast(round(CostPrice*1000000) as integer)*%1)").arg(100 + a.Percent[n]);
      // Adding 500000 before integer division rounds half away from zero, with negatives mirrored:
      // (1379210000+500000)/1000000 = 1379, then /100.0 gives 13.79.
      sets << QString("SalePrice%1=(case when %2<0 then -((-%2+500000)/1000000) else (%2+500000)/1000000 end)/100.0")
                  .arg(n + 1)
                  .arg(expr);
    }
    // Only rows with a nonzero cost are repriced; the zero-cost ones are what the count statement
    // reports.
    const QString sql = "update GoodsInfo set " + sets.join(',') + " where CostPrice<>0";
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr), db);
    updates.push_back(st);
  }
  sqlite3_stmt *count = nullptr, *log = nullptr;
  Check(sqlite3_prepare_v2(db, "select count(*) from GoodsInfo where CostPrice=0", -1, &count, nullptr), db);
  Check(sqlite3_prepare_v2(db, "insert into syslog(eventdate,eventtype,eventcontent,operid) values(?,?,?,?)", -1, &log,
                           nullptr),
        db);
  // Each floor round steps the update, the count and one log insert inside one transaction,
  // resetting each statement but never preparing it again.
  const double floor = Best(rounds, [&] {
    Raw(db, "begin");
    for (sqlite3_stmt* st : updates) {
      Check(sqlite3_step(st), db);
      sqlite3_reset(st);
    }
    Check(sqlite3_step(count), db);
    sqlite3_reset(count);
    // The literal "x" lives for the whole program, so binding it with SQLITE_STATIC is enough.
    for (int i = 1; i <= 4; ++i) sqlite3_bind_text(log, i, "x", -1, SQLITE_STATIC);
    Check(sqlite3_step(log), db);
    sqlite3_reset(log);
    Raw(db, "commit");
  });
  // The statements are finalized before the data module closes the connection they were prepared
  // on.
  for (sqlite3_stmt* st : updates) sqlite3_finalize(st);
  sqlite3_finalize(count);
  sqlite3_finalize(log);
  // A ratio above 1 means the program is slower than the floor.
  std::printf("reprice %d styles, 4 prices, one transaction: program %.1f ms, floor %.1f ms, ratio %.2f (goal < 2000 ms)\n",
              styles, program, floor, program / floor);
  DM().Close();
  return 0;
}
