// The counter's goods look-up (FindPosGoods: a scanned barcode, a few typed
// texts) on a shop of about 500,000 variants, on a PostgreSQL server and on
// the file. For each case: the program on the server, the program on the
// file, their ratio (goal for a full barcode: server <= 2x file), and the
// floor on the server: the same SQL with the same values through libpq,
// prepared once, every value of every row read.
//
//   bench_server_lookup [--home DIR] [--db NAME] [--remake] [--drop] [--rounds N]
//
// --home   the file shop (default /tmp/tavi_bench_server_lookup). Made once
//          with 41,667 styles of 12 variants when it has no database yet, or
//          one made by "tavictl init --home DIR --size 41667".
// --db     the server database the shop is moved to (default
//          tavi_bench_lookup), on the server of TAVI_PG_HOST, TAVI_PG_PORT,
//          TAVI_PG_USER, TAVI_PG_PASSWORD (scripts/pg_test_server.sh). Moved
//          once (pgmigrate::MigrateShop) and kept for the next run.
// --remake drops the server database first (the shop is moved again).
// --drop   drops the server database at the end.
//
// On the build machine (500,004 variants; PostgreSQL 15 on the same machine,
// 2 cores, quiet), medians of 7 rounds, two runs:
//   case                      server ms     file ms   srv/file
//   full barcode (40 codes)   0.255 0.271   0.139 0.138   1.84x 1.96x
//   variant code              0.200 0.101   0.122 0.115   1.64x 0.88x
//   style number (12 rows)    0.299 0.300   0.110 0.115   2.71x 2.61x
//   name (Chinese, 12 rows)   0.233 0.278   0.127 0.129   1.83x 2.15x
//   end of a barcode          0.105 0.103   0.041 0.050   2.57x 2.05x
//   two characters (scans)    574   610     296   299     1.94x 2.04x
//   exact barcode = (raw)     0.107
// (An earlier run of the same day timed the file's full barcode at 0.091 ms;
// the server's was 0.284 ms before the pieces below were thinned.)
// The counter itself asks for the first two variants only (one is sold,
// several open the picker); later, quiet, right after the shop was moved:
//   full barcode, the counter's scan   0.145 ms   0.081 ms   1.78x
//   full barcode, whole look-up        0.199 ms   0.090 ms   2.20x
// The candidates come from the server's functions goods_by_pieces (the
// text's 6-character pieces laid side by side over it) and
// goods_by_trigrams, planned once per session; the look-up written out was
// planned at each text (0.55 ms of a 0.86 ms look-up). Before the indexes
// took each change at once, a shop just moved to the server read megabytes
// of changes kept aside at each look-up: 27.7 ms.
#include <libpq-fe.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "db_upgrade.h"
#include "dm.h"
#include "gram_index.h"
#include "like_text.h"
#include "msg.h"
#include "newdb.h"
#include "pg_admin.h"
#include "pg_migrate.h"
#include "pg_schema.h"
#include "pos_sale_frm.h"
#include "sys_set.h"
#include "bench_server_shop.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;

// The SQL FindPosGoods runs for a typed or scanned text, with its values.
const char* const kGoodsSql =
    "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsDetailInfo TB3 "
    "join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where ";
QString LookupSql(const QString& t, QVariantList* v) {
  const QString p = LikeContains(t);
  const QString e = kLikeEscape;
  *v = {p, p, p, p, p};
  const QString narrow = gramindex::AndGoodsCandidates(t, "TB3.ID", v);
  return QString(kGoodsSql) + "(TB1.StyleID like :sid" + e + " or GoodsID like :gid" + e + " or GoodsName like :gn" + e +
         " or barcode like :bc" + e + " or TB1.Jianma like :JM" + e + ")" + narrow + " order by TB1.StyleID,TB3.ID";
}

// The floor: statements prepared once per text on a plain libpq connection,
// values sent as texts (as the data module sends them), every value read.
class TRawPg {
 public:
  explicit TRawPg(PGconn* c) : c_(c) {}
  ~TRawPg() { PQfinish(c_); }
  int Run(const QString& sql, const QVariantList& values) {
    auto it = std::find(texts_.begin(), texts_.end(), sql);
    QByteArray name;
    if (it == texts_.end()) {
      name = "raw" + QByteArray::number(texts_.size());
      int params = 0;
      const QByteArray text = TDM::TranslateServerSql(sql, &params).toUtf8();
      PGresult* r = PQprepare(c_, name.constData(), text.constData(), params, nullptr);
      if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "prepare: %s\n", PQerrorMessage(c_));
        std::exit(1);
      }
      PQclear(r);
      texts_.push_back(sql);
    } else {
      name = "raw" + QByteArray::number(it - texts_.begin());
    }
    std::vector<QByteArray> hold;
    std::vector<const char*> ptr;
    for (const QVariant& v : values) hold.push_back(v.toString().toUtf8());
    for (const QByteArray& b : hold) ptr.push_back(b.constData());
    PGresult* r = PQexecPrepared(c_, name.constData(), static_cast<int>(ptr.size()), ptr.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "run: %s\n", PQerrorMessage(c_));
      std::exit(1);
    }
    const int rows = PQntuples(r), cols = PQnfields(r);
    size_t bytes = 0;
    for (int i = 0; i < rows; ++i)
      for (int k = 0; k < cols; ++k)
        if (!PQgetisnull(r, i, k)) bytes += static_cast<size_t>(PQgetlength(r, i, k)) + (PQgetvalue(r, i, k)[0] != 0);
    PQclear(r);
    sink_ += bytes;
    return rows;
  }
  size_t sink_ = 0;

 private:
  PGconn* c_;
  std::vector<QString> texts_;
};

struct TCase {
  const char* what;
  std::vector<QString> texts;  // looked up in turn; the median of all
};

struct TFigures {
  double ms = 0;
  int rows = 0;
};

// The program's look-up on the open shop: each text once to warm up, then
// `rounds` times; the median. `most`: the counter's scan (its first two).
TFigures Program(const TCase& c, int rounds, int most = 0) {
  TFigures f;
  for (const QString& t : c.texts) {
    PResultSet rs = FindPosGoods(t, true, most);
    f.rows = rs ? rs->RecordCount() : 0;
  }
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r)
    for (const QString& t : c.texts) {
      const auto t0 = Clock::now();
      PResultSet rs = FindPosGoods(t, true, most);
      ms.push_back(Ms(t0));
      if (!rs && c.texts.size() == 1 && f.rows) std::abort();
    }
  f.ms = Median(ms);
  return f;
}

TFigures Floor(TRawPg& raw, const TCase& c, int rounds) {
  TFigures f;
  std::vector<QString> sqls;
  std::vector<QVariantList> values;
  for (const QString& t : c.texts) {
    QVariantList v;
    sqls.push_back(LookupSql(t, &v));
    values.push_back(v);
    f.rows = raw.Run(sqls.back(), v);
  }
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < sqls.size(); ++i) {
      const auto t0 = Clock::now();
      raw.Run(sqls[i], values[i]);
      ms.push_back(Ms(t0));
    }
  f.ms = Median(ms);
  return f;
}

bool OpenFile(TDM& dm, const QString& home) {
  QString err;
  if (!dm.Open(home + "data/tavidb.db", SysSet().DbPassword(), &err)) {
    std::fprintf(stderr, "the file shop: %s\n", qPrintable(err));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  if (qEnvironmentVariableIsEmpty("TAVI_PG_HOST")) {
    std::printf("bench_server_lookup: skipped: TAVI_PG_HOST is not set (start a server with "
                "scripts/pg_test_server.sh start DIR and source DIR/env)\n");
    return 0;
  }
  QString home = "/tmp/tavi_bench_server_lookup", dbname = "tavi_bench_lookup";
  bool remake = false, drop = false;
  int rounds = 5;
  const QStringList args = qapp.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--home" && i + 1 < args.size()) home = args[++i];
    else if (args[i] == "--db" && i + 1 < args.size()) dbname = args[++i];
    else if (args[i] == "--remake") remake = true;
    else if (args[i] == "--drop") drop = true;
    else if (args[i] == "--rounds" && i + 1 < args.size()) rounds = std::max(1, args[++i].toInt());
    else {
      std::fprintf(stderr, "usage: bench_server_lookup [--home DIR] [--db NAME] [--remake] [--drop] [--rounds N]\n");
      return 2;
    }
  }
  if (!home.endsWith('/')) home += '/';
  app::SetAppPath(home);
  ResetSysSet(home);
  SysSet().LoadSet();
  TDM::SetCacheSizeKb(SysSet().DbCacheMb() * 1024);
  app::CurOperID = "000";

  // The file shop: made once.
  if (!QFile::exists(home + "data/tavidb.db")) {
    QString err;
    if (!newdb::CreateDatabase(home + "data/tavidb.db", SysSet().DbPassword(), &err)) {
      std::fprintf(stderr, "%s\n", qPrintable(err));
      return 1;
    }
    TDM fill;
    if (!OpenFile(fill, home)) return 1;
    const auto t0 = Clock::now();
    newdb::FillLarge(fill, 41667, newdb::FillMode::Bulk,
                     [](const QString& stage) { std::printf("  %s\n", qPrintable(stage)); });
    fill.Close();
    std::printf("file shop made in %.0f s\n", Ms(t0) / 1000);
  }
  const TDbConfig target = TDbConfig::FromTestEnv(dbname);
  if (!bench::ServerShop(target, home + "data/tavidb.db", SysSet().DbPassword(), remake)) return 1;

  // The cases, from the file's own rows: barcodes spread over the shop, and
  // what a cashier types.
  if (!OpenFile(DM(), home)) return 1;
  UpdateDataBase(DM());
  const qint64 variants = DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong();
  const qint64 maxId = DM().Scalar("select max(ID) from GoodsDetailInfo").toLongLong();
  TCase barcodes{"full barcode (40 codes)", {}};
  for (int i = 1; i <= 40; ++i)
    barcodes.texts.push_back(
        DM().Scalar("select Barcode from GoodsDetailInfo where ID>=:id order by ID limit 1", {maxId * i / 41}).toString());
  PResultSet mid = DM().RunSql("select T3.GoodsID,T3.Barcode,T1.StyleID,T1.GoodsName,T1.JianMa from GoodsDetailInfo T3 "
                               "join GoodsInfo T1 on T1.StyleID=T3.StyleID where T3.ID>=:id order by T3.ID limit 1",
                               {maxId / 2});
  const std::vector<TCase> cases = {
      barcodes,
      {"variant code", {mid->Str("GoodsID")}},
      {"style number", {mid->Str("StyleID")}},
      {"name (Chinese)", {mid->Str("GoodsName")}},
      {"initials, lower case", {mid->Str("JianMa").toLower()}},
      {"end of a barcode", {mid->Str("Barcode").right(7)}},
      {"nothing found", {QString::fromUtf8("无此货品")}},
      {"two characters (scans)", {mid->Str("StyleID").right(2)}},
  };
  std::printf("\n%lld variants; medians of %d rounds\n", variants, rounds);
  std::vector<TFigures> onFile, scanOnFile;
  for (const TCase& c : cases) {
    onFile.push_back(Program(c, rounds));
    scanOnFile.push_back(Program(c, rounds, 2));
  }
  DM().Close();

  QString err;
  if (!DM().Open(target, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  {
    const auto t0 = Clock::now();
    UpdateDataBase(DM());
    std::printf("server opened and brought up to date in %.1f s; trigram indexes %s\n", Ms(t0) / 1000,
                gramindex::ServerIndexReady(DM()) ? "ready" : "MISSING (the searches scan)");
  }
  PGconn* c = pgadmin::Connect(target, target.dbname, &err);
  if (!c) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  TRawPg raw(c);
  std::printf("%-26s %7s  %12s %12s %8s  %12s %8s\n", "case", "rows", "server ms", "file ms", "srv/file", "floor ms",
              "srv/floor");
  for (size_t i = 0; i < cases.size(); ++i) {
    const TFigures s = Program(cases[i], rounds);
    const TFigures f = Floor(raw, cases[i], rounds);
    if (s.rows != onFile[i].rows || s.rows != f.rows)
      std::printf("  ROWS DIFFER: server %d, file %d, floor %d\n", s.rows, onFile[i].rows, f.rows);
    std::printf("%-26s %7d  %12.3f %12.3f %7.2fx  %12.3f %7.2fx\n", cases[i].what, s.rows, s.ms, onFile[i].ms,
                s.ms / onFile[i].ms, f.ms, s.ms / f.ms);
    // What the counter runs: the first two found.
    const TFigures scan = Program(cases[i], rounds, 2);
    if (scan.rows != scanOnFile[i].rows) std::printf("  ROWS DIFFER: server %d, file %d\n", scan.rows, scanOnFile[i].rows);
    std::printf("%-26s %7d  %12.3f %12.3f %7.2fx\n", "  the counter's scan", scan.rows, scan.ms, scanOnFile[i].ms,
                scan.ms / scanOnFile[i].ms);
  }
  {
    // For comparison, the least a look-up on the server costs: the exact
    // barcode query (its plan kept) through libpq.
    std::vector<double> ms;
    const QString exact = QString(kGoodsSql) + "TB3.Barcode=:b";
    for (const QString& b : barcodes.texts) raw.Run(exact, {b});
    for (int r = 0; r < rounds; ++r)
      for (const QString& b : barcodes.texts) {
        const auto t0 = Clock::now();
        raw.Run(exact, {b});
        ms.push_back(Ms(t0));
      }
    std::printf("%-26s %7d  %12s %12s %8s  %12.3f\n", "exact barcode = (raw)", 1, "", "", "", Median(ms));
  }
  std::printf("goal: a full barcode on the server <= 2x the file\n");
  DM().Close();
  if (drop) {
    if (!pgadmin::DropDatabase(target, target.dbname, &err)) {
      std::fprintf(stderr, "%s\n", qPrintable(err));
      return 1;
    }
    std::printf("server database %s dropped\n", qPrintable(target.dbname));
  }
  return 0;
}
