// A till selling while its server is away, on a server of the benchmark's own
// (scripts/pg_test_server.sh in a temporary folder, halted and resumed here):
//
//   bench_offline [--styles N] [--bills N] [--rounds N]
//
// The shop: N styles of 12 variants (default 4,000: 48,000 variants) made on
// the file and moved to the server.
// a) the till's local copy: made from the server, refreshed with nothing
//    changed, refreshed after one member's sale (changes only).
// b) the switch: from the counter's look-up that meets the halted server to
//    the same look-up answered on the copy (goal: within 2 s, once).
// c) an offline scan to a bill line (the counter's look-up, FindPosGoods, of
//    a full barcode) on the copy against the floor: the same look-up on the
//    shop's own file (the file engine). Medians of 40 barcodes x rounds.
//    Goal: copy <= 1.2x file.
// d) 1,000 offline bills (2 lines, cash) uploaded once the server is back
//    (goal: < 30 s), against the floor: the same bills posted directly on
//    the server (PostPosBill) as the counter does online.
//
// On the build machine (2 cores shared with other work), 48,000 variants,
// 4,001 members:
//   a) copy made 11.6 s (58.7 s before the first copy built its search index
//      once from the tables); refreshed, nothing changed 8-12 ms; after one
//      member's change 54-74 ms (the member table is read whole, written
//      one row)
//   b) switch 250-300 ms (a server shut down; a cable pulled is bounded by
//      the connect timeouts, not measured here)
//   c) offline scan 0.086-0.095 ms, file 0.083-0.090 ms: 1.03-1.05x
//   d) 1,000 bills uploaded in 9.3 s, posted online in 4.1 s: 2.30x (one
//      synced commit of the journal per bill, the key row, the look-up of
//      variants below zero)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "bench_util.h"
#include "checkout_post.h"
#include "db_upgrade.h"
#include "define_fun.h"
#include "dm.h"
#include "local_copy.h"
#include "msg.h"
#include "newdb.h"
#include "offline_journal.h"
#include "offline_upload.h"
#include "open_bill.h"
#include "pg_migrate.h"
#include "pg_schema.h"
#include "pos_offline.h"
#include "pos_sale_frm.h"
#include "sys_set.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;

QString U(const char* s) { return QString::fromUtf8(s); }

bool Script(const QString& cmd, const QString& dir) {
  QProcess p;
  p.start("bash", {QString(TAVI_SOURCE_DIR) + "/scripts/pg_test_server.sh", cmd, dir});
  p.waitForFinished(120000);
  if (p.exitCode() != 0) std::fprintf(stderr, "pg_test_server.sh %s: %s\n", qPrintable(cmd), p.readAllStandardError().constData());
  return p.exitCode() == 0;
}

// The settings the script wrote for its server.
TDbConfig ServerConfig(const QString& dir, const QString& dbname) {
  TDbConfig cfg;
  cfg.engine = TDbConfig::PostgreSql;
  cfg.dbname = dbname;
  QFile f(dir + "/env");
  f.open(QIODevice::ReadOnly);
  for (const QString& l : QString::fromUtf8(f.readAll()).split('\n')) {
    const QString kv = l.section(' ', 1);
    const QString k = kv.section('=', 0, 0), v = kv.section('=', 1);
    if (k == "TAVI_PG_HOST") cfg.server = v;
    else if (k == "TAVI_PG_PORT") cfg.port = v.toInt();
    else if (k == "TAVI_PG_USER") cfg.username = v;
    else if (k == "TAVI_PG_PASSWORD") cfg.password = v;
  }
  return cfg;
}

TPosPostIn CashBill(const QString& g1, const QString& g2) {
  TPosPostIn in;
  in.ClientID = "0000";
  for (const QString& g : {g1, g2}) {
    TPosLine l;
    l.GoodsID = g;
    l.GoodsName = "x";
    l.SalePrice = l.RPrice = l.TotalMoney = Money::FromInt(50);
    in.Lines.push_back(l);
  }
  in.TransMoney = in.Tendered = Money::FromInt(100);
  in.Pays = {{QString("PM001"), U("现金"), Money::FromInt(100)}};
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  int styles = 4000, bills = 1000, rounds = 5;
  const QStringList args = qapp.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--styles" && i + 1 < args.size()) styles = std::max(1, args[++i].toInt());
    else if (args[i] == "--bills" && i + 1 < args.size()) bills = std::max(1, args[++i].toInt());
    else if (args[i] == "--rounds" && i + 1 < args.size()) rounds = std::max(1, args[++i].toInt());
    else {
      std::fprintf(stderr, "usage: bench_offline [--styles N] [--bills N] [--rounds N]\n");
      return 2;
    }
  }
  QTemporaryDir tmp;
  const QString home = tmp.path() + "/shop/";
  // Beside the temporary folder, not in it: the script runs the server as
  // an unprivileged user, who cannot enter a folder of ours.
  const QString pgdir = QDir::tempPath() + "/tavi-bench-offline-pg-" + QString::number(QCoreApplication::applicationPid());
  QDir().mkpath(home);
  app::SetAppPath(home);
  ResetSysSet(home);
  SysSet().LoadSet();
  app::CurOperID = "000";
  if (!Script("start", pgdir)) return 1;
  struct Stop {
    QString dir;
    ~Stop() { Script("stop", dir); }
  } stop{pgdir};

  // The shop: made on the file, moved to the server.
  QString err;
  const QString file = home + "data/tavidb.db";
  if (!newdb::CreateDatabase(file, SysSet().DbPassword(), &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  {
    TDM fill;
    if (!fill.Open(file, SysSet().DbPassword(), &err)) return 1;
    newdb::FillLarge(fill, styles);
    const TDbConfig target = ServerConfig(pgdir, "shop");
    const pgmigrate::Report r = pgmigrate::MigrateShop(
        fill, target, [](const TDbConfig& cfg, QString* e) { return newdb::CreateServerDatabase(cfg, false, e); });
    if (!r.ok) {
      std::fprintf(stderr, "moving the shop: %s\n", qPrintable(r.error));
      return 1;
    }
  }
  const TDbConfig cfg = ServerConfig(pgdir, "shop");
  if (!DM().Open(cfg, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  UpdateDataBase(DM());
  const qint64 variants = DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong();
  const qint64 clients = DM().Scalar("select count(*) from ClientInfo").toLongLong();
  std::printf("shop: %lld variants, %lld members\n", variants, clients);
  std::vector<QString> barcodes, codes;
  const qint64 maxId = DM().Scalar("select max(ID) from GoodsDetailInfo").toLongLong();
  for (int i = 1; i <= 40; ++i) {
    PResultSet rs = DM().RunSql("select GoodsID,Barcode from GoodsDetailInfo where ID>=:id order by ID limit 1",
                                {maxId * i / 41});
    codes.push_back(rs->Str("GoodsID"));
    barcodes.push_back(rs->Str("Barcode"));
  }

  // a) the copy.
  TPosOffline& off = TPosOffline::Instance();
  auto t0 = Clock::now();
  if (!off.RefreshCopy()) return 1;
  std::printf("a) local copy made from the server        %9.0f ms\n", Ms(t0));
  t0 = Clock::now();
  off.RefreshCopy();
  std::printf("   refreshed, nothing changed              %9.1f ms\n", Ms(t0));
  DM().Exec("update ClientInfo set Integral=Integral+1 where ClientID=(select min(ClientID) from ClientInfo where IsDef=0)");
  t0 = Clock::now();
  off.RefreshCopy();
  std::printf("   refreshed after one member's change     %9.1f ms\n", Ms(t0));

  // b) the switch.
  if (!Script("halt", pgdir)) return 1;
  t0 = Clock::now();
  bool found = PosRead(nullptr, [&] { FindPosGoods(barcodes[0], true, 2); });
  const double sw = Ms(t0);
  std::printf("b) switch to offline (look-up answered)    %9.0f ms  %s  goal <= 2000 ms\n", sw,
              found && off.Active() ? "offline" : "NOT OFFLINE");
  if (!off.Active()) return 1;

  // c) an offline scan against the file.
  TDM fileDm;
  if (!fileDm.Open(file, SysSet().DbPassword(), &err)) return 1;
  std::vector<double> onCopy, onFile;
  for (int r = 0; r < rounds; ++r)
    for (const QString& b : barcodes) {
      auto a = Clock::now();
      PResultSet x = FindPosGoods(b, true, 2);
      onCopy.push_back(Ms(a));
      TDM::SetThreadInstance(&fileDm);
      a = Clock::now();
      PResultSet y = FindPosGoods(b, true, 2);
      onFile.push_back(Ms(a));
      TDM::SetThreadInstance(&off.CopyDb());  // back on the copy, as the counter is
      if (!x || !y) {
        std::fprintf(stderr, "barcode %s not found\n", qPrintable(b));
        return 1;
      }
    }
  const double mc = Median(onCopy), mf = Median(onFile);
  std::printf("c) offline scan (full barcode)  copy %.3f ms  file %.3f ms  %.2fx  goal <= 1.2x\n", mc, mf,
              mf > 0 ? mc / mf : 0);

  // d) the upload.
  TOfflineJournal* j = off.Journal();
  for (int i = 0; i < bills; ++i) {
    const TPosPostResult r = PostOfflineBill(*j, CashBill(codes[i % 40], codes[(i + 7) % 40]), "BENCH");
    if (!r.Ok) {
      std::fprintf(stderr, "offline bill: %s\n", qPrintable(r.Error));
      return 1;
    }
  }
  if (!Script("resume", pgdir)) return 1;
  TUploadResult up;
  t0 = Clock::now();
  const bool back = off.TryBack(&up);
  const double upMs = Ms(t0);
  if (!back || up.Posted != bills) {
    std::fprintf(stderr, "upload: %d of %d posted (%s)\n", up.Posted, bills, qPrintable(up.StopReason));
    return 1;
  }
  // The floor sells below zero as the upload does (no stock refusal).
  SysSet().FbZearSale = true;
  t0 = Clock::now();
  for (int i = 0; i < bills; ++i) {
    const TPosPostResult r = PostPosBill(CashBill(codes[i % 40], codes[(i + 7) % 40]));
    if (!r.Ok) {
      std::fprintf(stderr, "floor: %s\n", qPrintable(r.Error));
      return 1;
    }
  }
  const double floorMs = Ms(t0);
  std::printf("d) upload of %d offline bills  %.1f s  floor (posted online) %.1f s  %.2fx  goal < 30 s\n", bills,
              upMs / 1000, floorMs / 1000, floorMs > 0 ? upMs / floorMs : 0);
  off.Reset();
  DM().Close();
  return 0;
}
