// A counter-party's history looked up the program's way against the floor:
// the same statements through raw prepared statements on the same encrypted
// file with the same page cache. The walk-in client owns most documents; a
// member has a few hundred. The former statement (a pattern on the kind,
// sorted by date) is timed too, for scale. Goal: each look-up under 1 ms
// whatever the history, ratio <= 1.3.
// Usage: bench_history [styles]   (4 documents per style; default 10000)
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "define_fun.h"
#include "dm.h"
#include "newdb.h"

namespace {
using Clock = std::chrono::steady_clock;

// Best time of a few rounds of `reps` calls, in milliseconds per call.
double BestMs(int reps, const std::function<void()>& fn) {
  double best = 1e18;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / reps);
  }
  return best;
}

struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_key(db, "pelmud", 6);
    const QByteArray setup = "PRAGMA cipher_page_size=4096; SELECT count(*) FROM sqlite_master; PRAGMA journal_mode=WAL;"
                             " PRAGMA cache_size=-" + QByteArray::number(TDM::CacheSizeKb()) + ";";
    sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr);
  }
  ~Raw() { sqlite3_close_v2(db); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    return st;
  }
};

// Steps a prepared statement with text parameters; the first column of its row as text.
QByteArray One(sqlite3_stmt* st, std::initializer_list<QByteArray> args) {
  int i = 1;
  for (const QByteArray& a : args) sqlite3_bind_text(st, i++, a.constData(), a.size(), SQLITE_STATIC);
  QByteArray out;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
    out = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
  sqlite3_reset(st);
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int styles = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
  QTemporaryDir dir;
  const QString path = dir.path() + "/data/tavidb.db";
  QString err;
  if (!newdb::CreateDatabase(path, "pelmud", &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  TDM& dm = DM();
  dm.Open(path, "pelmud", &err);
  newdb::FillLarge(dm, styles);
  // A member with a few hundred documents of their own.
  {
    TTransGuard tr(dm);
    for (int i = 0; i < 300; ++i)
      dm.Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney) "
              "values(:a,:b,:c,'M0000001',100,5,95)",
              {QString("XM%1").arg(i, 6, 10, QChar('0')), QDate::currentDate().addDays(-i).toString("yyyy-MM-dd 10:00:00"),
               QString::fromUtf8(i % 10 ? "销售出库" : "销售退货")});
    tr.Commit();
  }
  const qlonglong walkIn = dm.Scalar("select count(*) from transinfo where CSID='0000'").toLongLong();
  std::printf("%d styles, %lld documents, %lld of the walk-in client\n", styles,
              dm.Scalar("select count(*) from transinfo").toLongLong(), walkIn);

  Raw raw(path);
  const QByteArray lo = QString::fromUtf8("销售").toUtf8();
  QString hiS = QString::fromUtf8("销售");
  hiS[1] = QChar(hiS[1].unicode() + 1);
  const QByteArray hi = hiS.toUtf8();
  sqlite3_stmt* minKind = raw.Prepare("select min(TransType) from transinfo where CSID=? and TransType>=? and TransType<?");
  sqlite3_stmt* maxDate = raw.Prepare("select max(TransDate) from transinfo where CSID=? and TransType=?");
  sqlite3_stmt* nextKind = raw.Prepare("select min(TransType) from transinfo where CSID=? and TransType>? and TransType<?");
  sqlite3_stmt* total = raw.Prepare(
      "select round(total(TransMoney)-total(OffersMoney),4) as n from TransInfo where CSID=? and TransType>=? and TransType<?");
  sqlite3_stmt* former =
      raw.Prepare("select substr(transdate,1,10) as d from transinfo where csid=? and transtype like '销售%' order by transdate desc limit 1");

  auto rawLast = [&](const QByteArray& id) {
    QByteArray latest;
    QByteArray kind = One(minKind, {id, lo, hi});
    while (!kind.isEmpty()) {
      const QByteArray d = One(maxDate, {id, kind});
      if (d > latest) latest = d;
      kind = One(nextKind, {id, kind, hi});
    }
    return latest.left(10);
  };
  if (rawLast("0000") != GetLastSaleDate("0000").toUtf8()) return 1;
  if (One(former, {"0000"}) != GetLastSaleDate("0000").toUtf8()) return 1;

  struct Row {
    const char* what;
    double program, floor;
  };
  std::vector<Row> rows;
  rows.push_back({"last sale date, walk-in client", BestMs(200, [] { GetLastSaleDate("0000"); }),
                  BestMs(200, [&] { rawLast("0000"); })});
  rows.push_back({"last sale date, member", BestMs(200, [] { GetLastSaleDate("M0000001"); }),
                  BestMs(200, [&] { rawLast("M0000001"); })});
  rows.push_back({"client total, member (300 documents)", BestMs(200, [] { GetClientTotal("M0000001"); }),
                  BestMs(200, [&] { One(total, {"M0000001", lo, hi}); })});
  const double was = BestMs(3, [&] { One(former, {"0000"}); });
  for (const Row& r : rows)
    std::printf("%-40s program %.3f ms, floor %.3f ms, ratio %.2f (goal < 1 ms, ratio <= 1.3)\n", r.what, r.program,
                r.floor, r.program / r.floor);
  std::printf("%-40s %.3f ms (the former statement, for scale)\n", "walk-in last sale by pattern and sort", was);
  for (sqlite3_stmt* st : {minKind, maxDate, nextKind, total, former}) sqlite3_finalize(st);
  return 0;
}
