// RunSql against the raw SQLCipher API on the same encrypted file: a point
// query, a 10-statement transaction and results of many rows (1,000
// variants, the documents of a year: 16,000, the whole variant table: 48,000). The floor reads every value by its
// type as RunSql does (integers, reals, text), through a statement prepared
// once as RunSql keeps its statements. Prints the times and the ratios
// (goal: <= 1.3). Program and floor take turns; medians.
//
//   bench_dm                      a shop of 48,000 variants made here
//   bench_dm --home DIR [--writes]
//                                 the shop of a program directory (key and page
//                                 cache from its Setup.ini); the transactions
//                                 (which write) run only with --writes, on a copy;
//                                 the whole variant table is read up to its
//                                 first 500,000 rows
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "app_env.h"
#include "dm.h"
#include "newdb.h"
#include "sys_set.h"

namespace {
using Clock = std::chrono::steady_clock;

// Elapsed time between two clock readings, in microseconds. Callers divide by the call count for a
// per-call time, or by 1000 for milliseconds.
double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// The key used by OpenRaw and by every TDM opened below. In --home mode, main replaces it with the
// shop's password from its settings before any connection opens.
QByteArray g_key = "pelmud";

// Opens the floor's connection with SQLITE_OPEN_NOMUTEX, then sets it up like the program's. No
// return code is checked, so a wrong key or path only shows up later, when statements fail.
sqlite3* OpenRaw(const QByteArray& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // The key has to be set before any statement below reads the file.
  sqlite3_key(db, g_key.constData(), g_key.size());
  // The same page cache as the program's connection.
  const QByteArray cache = "PRAGMA cache_size=-" + QByteArray::number(TDM::CacheSizeKb());
  sqlite3_exec(db, cache.constData(), nullptr, nullptr, nullptr);
  // The count over sqlite_master makes the connection read the schema with the key just given,
  // before the journal mode and sync level are set.
  sqlite3_exec(db,
               "PRAGMA cipher_page_size=4096; SELECT count(*) FROM sqlite_master; PRAGMA journal_mode=WAL; PRAGMA "
               "synchronous=FULL;",
               nullptr, nullptr, nullptr);
  return db;
}

// One pass over a result in the fastest honest way: step and read each value.
int ReadAll(sqlite3_stmt* st) {
  // Rows of the current pass. sink adds up every value read, so the column reads cannot be
  // skipped; the final sink == -1 test only keeps sink in use.
  int rows = 0;
  long long sink = 0;
  const int cols = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < cols; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: sink += sqlite3_column_int64(st, c); break;
        case SQLITE_FLOAT: sink += static_cast<long long>(sqlite3_column_double(st, c)); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
          // Adds the low bit of the text pointer, so the column_text call counts as used.
          sink += reinterpret_cast<std::uintptr_t>(sqlite3_column_text(st, c)) & 1;
          sink += sqlite3_column_bytes(st, c);
          break;
        default: break;
      }
    }
    ++rows;
  }
  // The reset lets the next round step the same statement again with its bindings kept.
  sqlite3_reset(st);
  return sink == -1 ? 0 : rows;
}

// Sorts a copy and takes the upper middle element: 5 rounds give index 2 and 7 rounds give index
// 3. An empty list gives 0, as with the transaction times when tn is 0.
double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  QString path = dir.path() + "/data/tavidb.db";
  QString err;
  const bool home = argc >= 3 && QByteArray(argv[1]) == "--home";
  // Writes always run in the default mode. With --home they run only when argv[3] is --writes, so
  // "bench_dm --home DIR" leaves tn at 0 and never writes to the shop.
  const bool writes = !home || (argc > 3 && QByteArray(argv[3]) == "--writes");
  if (home) {
    QString d = QString::fromLocal8Bit(argv[2]);
    if (!d.endsWith('/')) d += '/';
    app::SetAppPath(d);
    ResetSysSet(d);
    SysSet().LoadSet();
    // Set before any TDM opens. OpenRaw reads the same value, so both sides get the same page
    // cache.
    TDM::SetCacheSizeKb(SysSet().DbCacheMb() * 1024);
    g_key = SysSet().DbPassword().toUtf8();
    path = app::DatabasePath();
  } else {
    if (!newdb::CreateDatabase(path, "pelmud", &err)) {
      std::fprintf(stderr, "%s\n", qPrintable(err));
      return 1;
    }
    TDM fill;
    fill.Open(path, "pelmud", &err);
    newdb::FillLarge(fill, 4000);
  }
  const QString key = QString::fromUtf8(g_key);
  qlonglong variants = 0;
  {
    // Counts the variants to pick the third query. Above 500,000 rows the read stops at ID 500000.
    TDM probe;
    if (!probe.Open(path, key, &err)) {
      std::fprintf(stderr, "%s\n", qPrintable(err));
      return 1;
    }
    variants = probe.Scalar("select count(*) from GoodsDetailInfo").toLongLong();
  }
  const QString kManySql[] = {
      "select * from GoodsDetailInfo where ID<=1000",
      "select * from transinfo where TransDate>=:d1 and TransDate<:d2",
      variants > 500000 ? QString("select * from GoodsDetailInfo where ID<=500000") : QString("select * from GoodsDetailInfo"),
  };
  // 20,000 point queries per round; 200 ten-statement transactions per round, or none without
  // writes.
  const int n = 20000, tn = writes ? 200 : 0;
  std::vector<double> pqs, prs, tqs, trs;
  const int manyCount = static_cast<int>(std::size(kManySql));
  std::vector<std::vector<double>> mqs(manyCount), mrs(manyCount);
  std::vector<int> manyRows(manyCount, 0);
  const QVariantList manyArgs[] = {
      {}, {DateText(QDate::currentDate().addDays(-365)), DateText(QDate::currentDate().addDays(1))}, {}};
  // Each round runs the RunSql side on a fresh TDM and closes it before the raw side opens. Both
  // sides therefore run once per round, in turns.
  for (int round = 0; round < 5; ++round) {
    TDM dm;
    dm.Open(path, key, &err);

    // Point query through RunSql.
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      // The GoodsID is i % 2000, zero-padded to 6 digits, between "B" and "0101": i = 7 gives
      // "B0000070101". A null result ends the run with 1.
      PResultSet rs = dm.RunSql("select * from GoodsDetailInfo where GoodsID=:g",
                                {QString("B%1").arg(i % 2000, 6, 10, QChar('0')) + "0101"});
      if (!rs) return 1;
    }
    auto t1 = Clock::now();
    // Transactions through RunSql.
    for (int i = 0; i < tn; ++i) {
      TTransGuard tr(dm);
      for (int k = 0; k < 10; ++k)
        dm.RunSql("update GoodsDetailInfo set CurStorageCount=CurStorageCount+:c where GoodsID=:g",
                  {1, QString("B%1").arg((i * 10 + k) % 2000, 6, 10, QChar('0')) + "0101"}, true);
      tr.Commit();
    }
    auto t2 = Clock::now();
    dm.Close();

    sqlite3* db = OpenRaw(path.toUtf8());
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "select * from GoodsDetailInfo where GoodsID=?", -1, &q, nullptr);
    auto r0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      const QByteArray g = (QString("B%1").arg(i % 2000, 6, 10, QChar('0')) + "0101").toUtf8();
      sqlite3_bind_text(q, 1, g.constData(), g.size(), SQLITE_TRANSIENT);
      int rows = 0;
      while (sqlite3_step(q) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(q); ++c) sqlite3_column_text(q, c);
        ++rows;
      }
      sqlite3_reset(q);
      // Each generated GoodsID has to match a row; an empty result ends the run with 1.
      if (!rows) return 1;
    }
    auto r1 = Clock::now();
    sqlite3_stmt* u = nullptr;
    sqlite3_prepare_v2(db, "update GoodsDetailInfo set CurStorageCount=CurStorageCount+? where GoodsID=?", -1, &u,
                       nullptr);
    for (int i = 0; i < tn; ++i) {
      // IMMEDIATE takes the write lock when the transaction starts, before the first update.
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      for (int k = 0; k < 10; ++k) {
        const QByteArray g = (QString("B%1").arg((i * 10 + k) % 2000, 6, 10, QChar('0')) + "0101").toUtf8();
        sqlite3_bind_int(u, 1, 1);
        sqlite3_bind_text(u, 2, g.constData(), g.size(), SQLITE_TRANSIENT);
        sqlite3_step(u);
        sqlite3_reset(u);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    auto r2 = Clock::now();
    sqlite3_finalize(q);
    sqlite3_finalize(u);
    sqlite3_close_v2(db);

    // Per-call and per-transaction times of this round, in microseconds.
    pqs.push_back(Micros(t0, t1) / n);
    prs.push_back(Micros(r0, r1) / n);
    if (tn > 0) {
      tqs.push_back(Micros(t1, t2) / tn);
      trs.push_back(Micros(r1, r2) / tn);
    }
  }
  // Many rows: both connections open, the sides taking turns on warm caches.
  {
    // Both connections stay open across all the many-row queries, so each side reads from a warm
    // cache.
    TDM dm;
    dm.Open(path, key, &err);
    sqlite3* db = OpenRaw(path.toUtf8());
    for (int k = 0; k < manyCount; ++k) {
      int n = 0;
      // The statement as the data module translates it, so the raw side prepares the same text
      // RunSql runs. The parameter count n goes unused.
      const QByteArray text = TDM::TranslateSql(kManySql[k], &n).toUtf8();
      sqlite3_stmt* m = nullptr;
      sqlite3_prepare_v2(db, text.constData(), -1, &m, nullptr);
      std::vector<QByteArray> hold;
      for (const QVariant& v : manyArgs[k]) hold.push_back(v.toString().toUtf8());
      // SQLITE_STATIC is used here because hold outlives every step of m.
      for (int i = 0; i < static_cast<int>(hold.size()); ++i)
        sqlite3_bind_text(m, i + 1, hold[i].constData(), hold[i].size(), SQLITE_STATIC);
      // One untimed run on each side warms the caches.
      dm.RunSql(kManySql[k], manyArgs[k]);
      ReadAll(m);
      for (int round = 0; round < 7; ++round) {
        auto m0 = Clock::now();
        PResultSet rs = dm.RunSql(kManySql[k], manyArgs[k]);
        auto m1 = Clock::now();
        const int rows = ReadAll(m);
        auto m2 = Clock::now();
        // The RunSql result and the raw pass have to give the same row count; otherwise the run
        // ends with 1.
        if (!rs || rows != rs->RecordCount()) return 1;
        manyRows[k] = rows;
        // Microseconds divided by 1000 give milliseconds.
        mqs[k].push_back(Micros(m0, m1) / 1000);
        mrs[k].push_back(Micros(m1, m2) / 1000);
      }
      sqlite3_finalize(m);
    }
    sqlite3_close_v2(db);
  }
  std::printf("%lld variants (medians of the rounds, program and floor in turns)\n", variants);
  const double pq = MedianOf(pqs), pr = MedianOf(prs), tq = MedianOf(tqs), tr = MedianOf(trs);
  // The ratio is RunSql's time over the raw time: 1.3 means RunSql takes 30% longer than the
  // floor.
  std::printf("point query:   RunSql %.2f us, raw %.2f us, ratio %.2f (goal <= 1.3)\n", pq, pr, pq / pr);
  if (tn > 0)
    std::printf("10-statement transaction: RunSql %.1f us, raw %.1f us, ratio %.2f (goal <= 1.3)\n", tq, tr, tq / tr);
  for (int k = 0; k < manyCount; ++k)
    std::printf("%d rows (%s): RunSql %.1f ms, raw %.1f ms, ratio %.2f (goal <= 1.3)\n", manyRows[k],
                qPrintable(kManySql[k]), MedianOf(mqs[k]), MedianOf(mrs[k]), MedianOf(mqs[k]) / MedianOf(mrs[k]));
  return 0;
}
