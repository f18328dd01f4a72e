// The counter's posting on a PostgreSQL server (the server of TAVI_PG_HOST,
// TAVI_PG_PORT, TAVI_PG_USER, TAVI_PG_PASSWORD; skipped without it), in a
// scratch database of its own (the demo shop, made here and dropped at the end).
//
//   bench_server [--postings N] [--seconds S] [--tills-only] [--no-summaries]
//
// a) PostPosBill of a 5-line bill for a member (points on, stock kept, cash and
//    stored value) against the floor: the very statements that posting sent
//    (heard through the data module's trace hook on one posting), replayed
//    through raw libpq on a connection of its own to the same database, in one
//    transaction, each text prepared once and kept as the program keeps it,
//    every column of every row read. Medians of N postings each (default 300),
//    program and floor taking turns. Goal: program <= 1.5x floor.
// b) Tills at once: processes of this program (run again with --till), each
//    with its own connection, cashier, member and goods, post bills for S
//    seconds (default 8) on the same shop: one till alone, then four. Bills per
//    second of each and the ratio; goal >= 3x. Meanwhile the tills' server
//    sessions are sampled: how often they wait on a lock, run, or wait for
//    their till (the client's own work). The cores of the machine bound the
//    ratio: four tills and four server sessions share them.
//
// --tills-only skips a); --no-summaries drops the report summary triggers
// first (a trial, not the program: what the tills reach without them).
//
// Run it on a server that waits for the disk at each commit, as a shop's
// does (TAVI_PG_DURABLE=1 scripts/pg_test_server.sh start DIR): the tests'
// server does not, and a till then waits only for the cores.
//
// On the build machine (2 cores, quiet; durable server), demo shop:
//   PostPosBill (5 lines, member, points)  program 4.41 ms  floor 4.32 ms  1.02x
//     (31 statements)
//   tills at once: one 126.0 bills/s, four 328.9 bills/s, 2.61x; the four
//     tills' sessions wait on a lock in 1.3% of the samples. Without the
//     summary triggers (--no-summaries): 157.2 and 425.6 bills/s, 2.71x: the
//     two cores bound it. Before each session added the day's summaries into
//     a slot of its own, the tills waited on the day's rows in 46% of the
//     samples and reached 1.57x.
#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "app_env.h"
#include "checkout_post.h"
#include "define_fun.h"
#include "dm.h"
#include "msg.h"
#include "newdb.h"
#include "pg_admin.h"
#include "pg_schema.h"
#include "rpt_sum.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;

QString U(const char* s) { return QString::fromUtf8(s); }

// One statement as the data module sent it.
struct TStatement {
  QString sql;
  QVariantList values;
};

// The floor: the captured statements through raw libpq, each text made into
// the server's (as the data module makes it) and prepared once, then run with
// its values as texts.
class TRawPg {
 public:
  explicit TRawPg(PGconn* c) : c_(c) {}
  // Runs one statement; false (said on stderr) on an error.
  bool Run(const TStatement& s) {
    if (s.sql == "BEGIN" || s.sql == "COMMIT" || s.sql == "ROLLBACK") {
      PGresult* r = PQexec(c_, s.sql.toLatin1().constData());
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ok) std::fprintf(stderr, "floor: %s", PQerrorMessage(c_));
      PQclear(r);
      return ok;
    }
    auto it = names_.find(s.sql);
    if (it == names_.end()) {
      int params = 0;
      const QByteArray text = TDM::TranslateServerSql(s.sql, &params).toUtf8();
      const QByteArray name = "f" + QByteArray::number(int(names_.size()));
      PGresult* r = PQprepare(c_, name.constData(), text.constData(), params, nullptr);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) {
        std::fprintf(stderr, "floor: %s", PQerrorMessage(c_));
        return false;
      }
      it = names_.emplace(s.sql, std::make_pair(name, params)).first;
    }
    const int n = it->second.second;
    std::vector<QByteArray> hold(static_cast<size_t>(n));
    std::vector<const char*> ptr(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < n && i < s.values.size(); ++i) {
      const QVariant& v = s.values[i];
      if (v.isNull() || !v.isValid()) continue;
      QByteArray& b = hold[static_cast<size_t>(i)];
      if (v.typeId() == QMetaType::Bool) b = v.toBool() ? "1" : "0";
      else if (v.typeId() == QMetaType::Double) b = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
      else b = v.toString().toUtf8();
      ptr[static_cast<size_t>(i)] = b.constData();
    }
    PGresult* r = PQexecPrepared(c_, it->second.first.constData(), n, ptr.data(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "floor: %s", PQerrorMessage(c_));
    // Every column of every row read, as the data module reads them.
    for (int row = 0; row < PQntuples(r); ++row)
      for (int col = 0; col < PQnfields(r); ++col) {
        volatile const char* p = PQgetvalue(r, row, col);
        (void)p;
      }
    PQclear(r);
    return ok;
  }

 private:
  PGconn* c_;
  std::map<QString, std::pair<QByteArray, int>> names_;
};

// The settings of a till: points on (one point per yuan from the first), the
// cashier's operator id.
void TillSettings(const QString& home, const QString& oper) {
  app::SetAppPath(home);
  ResetSysSet(home);
  SysSet().LoadSet();
  SysSet().FbConsumptionPoints = true;
  SysSet().FOneNMoney = 1;
  SysSet().FBeginMoney = 0;
  app::CurOperID = oper;
}

// A 5-line bill of 5 x 20.00, paid 40 by stored value and 60 in cash.
TPosPostIn Bill(const QString& client, const QStringList& goods) {
  TPosPostIn in;
  in.ClientID = client;
  in.TransCode = GetTransCode("XS", QDate::currentDate());
  for (const QString& g : goods) {
    TPosLine l;
    l.GoodsID = g;
    l.GoodsName = "x";
    l.SalePrice = l.RPrice = l.TotalMoney = Money::FromInt(20);
    in.Lines.push_back(l);
  }
  in.TransMoney = in.Tendered = Money::FromInt(100);
  in.Pays = {{"PM002", "card", Money::FromInt(40)}, {"PM001", "cash", Money::FromInt(60)}};
  return in;
}

// The member and the five goods of till k (each till its own).
QString TillClient(int k) {
  return DM().Scalar("select ClientID from ClientInfo where IsDef=0 order by ClientID limit 1 offset :k", {k}).toString();
}
QStringList TillGoods(int k) {
  QStringList out;
  for (PResultSet rs = DM().RunSql("select GoodsID from GoodsDetailInfo order by GoodsID limit 5 offset :o", {k * 5});
       rs && !rs->Eof(); rs->Next())
    out << rs->Str("GoodsID");
  return out;
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// A till: posts bills from the moment startMs (ms since the epoch) for
// `seconds`; prints "bills N failed F retried R wall_ms W cpu_ms C".
int RunTill(const QString& dbname, int k, double seconds, qint64 startMs) {
  QTemporaryDir home;
  TillSettings(home.path() + "/", QString("9%1").arg(k, 2, 10, QChar('0')));
  QString err;
  if (!DM().Open(TDbConfig::FromTestEnv(dbname), &err)) {
    std::fprintf(stderr, "till %d: %s\n", k, qPrintable(err));
    return 1;
  }
  const QString client = TillClient(k);
  const QStringList goods = TillGoods(k);
  // One posting first: the statements are prepared before the clock starts.
  PostPosBill(Bill(client, goods));
  const qint64 wait = startMs - QDateTime::currentMSecsSinceEpoch();
  if (wait > 0) QThread::msleep(static_cast<unsigned long>(wait));
  const int retriedBefore = TDM::RetryCount();
  int bills = 0, failed = 0;
  const double cpu0 = CpuMs();
  const auto t0 = Clock::now();
  while (Ms(t0) < seconds * 1000) {
    const TPosPostResult r = PostPosBill(Bill(client, goods));
    if (r.Ok) ++bills;
    else {
      ++failed;
      std::fprintf(stderr, "till %d: %s\n", k, qPrintable(r.Error));
    }
  }
  std::printf("bills %d failed %d retried %d wall_ms %.0f cpu_ms %.0f\n", bills, failed, TDM::RetryCount() - retriedBefore,
              Ms(t0), CpuMs() - cpu0);
  DM().Close();
  return 0;
}

// The machine's processor time so far (all processes): busy and all, in
// clock ticks.
struct TMachineTicks {
  qint64 busy = 0, all = 0;
};
TMachineTicks MachineTicks() {
  QFile f("/proc/stat");
  TMachineTicks t;
  if (!f.open(QIODevice::ReadOnly)) return t;
  const QList<QByteArray> v = f.readLine().simplified().split(' ');  // cpu user nice system idle iowait ...
  for (int i = 1; i < v.size(); ++i) {
    t.all += v[i].toLongLong();
    if (i != 4 && i != 5) t.busy += v[i].toLongLong();
  }
  return t;
}

struct TTillRun {
  int bills = 0, failed = 0, retried = 0;
  double wallMs = 0, cpuMs = 0;
  double busyCores = 0;  // of the whole machine while the tills posted
  // Samples of the tills' server sessions.
  int samples = 0, lockWaits = 0, running = 0, clientWaits = 0;
  std::map<QString, int> waitsAt;  // the statements that waited on a lock, by samples
};

// Runs `tills` till processes at once for `seconds`, sampling the server's
// sessions of the database meanwhile.
TTillRun RunTills(const TDbConfig& cfg, int tills, double seconds) {
  TTillRun out;
  const qint64 start = QDateTime::currentMSecsSinceEpoch() + 3000;
  std::vector<std::unique_ptr<QProcess>> procs;
  for (int k = 0; k < tills; ++k) {
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QCoreApplication::applicationFilePath(),
             {"--till", cfg.dbname, QString::number(k), QString::number(seconds), QString::number(start)});
    procs.push_back(std::move(p));
  }
  // Sampling the tills' sessions (application "tavisale") every 50 ms while they post.
  QString err;
  PGconn* c = pgadmin::Connect(cfg, pgadmin::kMaintenanceDb, &err);
  const QByteArray db = cfg.dbname.toUtf8();
  const char* v[] = {db.constData()};
  while (QDateTime::currentMSecsSinceEpoch() < start) QThread::msleep(5);
  const auto t0 = Clock::now();
  const TMachineTicks m0 = MachineTicks();
  while (c && Ms(t0) < seconds * 1000) {
    PGresult* r = PQexecParams(c,
                               "select coalesce(wait_event_type, ''), state, left(query, 90) from pg_stat_activity "
                               "where datname = $1 and application_name = 'tavisale'",
                               1, nullptr, v, nullptr, nullptr, 0);
    for (int i = 0; i < PQntuples(r); ++i) {
      const QByteArray type = PQgetvalue(r, i, 0), state = PQgetvalue(r, i, 1);
      ++out.samples;
      if (type == "Lock") {
        ++out.lockWaits;
        ++out.waitsAt[QString::fromUtf8(PQgetvalue(r, i, 2)).simplified()];
      }
      else if (state == "active") ++out.running;
      else ++out.clientWaits;
    }
    PQclear(r);
    // (Seldom enough not to take the processors from the tills.)
    QThread::msleep(50);
  }
  const TMachineTicks m1 = MachineTicks();
  if (m1.all > m0.all)
    out.busyCores = double(m1.busy - m0.busy) / double(m1.all - m0.all) * std::thread::hardware_concurrency();
  if (c) PQfinish(c);
  for (auto& p : procs) {
    p->waitForFinished(int(seconds * 1000) + 60000);
    const QString line = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    const QString errText = QString::fromUtf8(p->readAllStandardError()).trimmed();
    if (!errText.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(errText.left(2000)));
    const QStringList f = line.split(' ');
    if (f.size() < 10) {
      std::fprintf(stderr, "till: no result (%s)\n", qPrintable(line));
      continue;
    }
    out.bills += f[1].toInt();
    out.failed += f[3].toInt();
    out.retried += f[5].toInt();
    out.wallMs = std::max(out.wallMs, f[7].toDouble());
    out.cpuMs += f[9].toDouble();
  }
  return out;
}

void Figure(const char* what, double program, double floor, const char* unit, const char* goal) {
  std::printf("%-38s program %9.3f %s   floor %9.3f %s   ratio %5.2f   goal %s\n", what, program, unit, floor, unit,
              floor > 0 ? program / floor : 0.0, goal);
}

int RunBench(int postings, double seconds, bool tillsOnly, bool noSummaries) {
  TDbConfig cfg = TDbConfig::FromTestEnv(QString("bench_srv_%1").arg(::getpid()));
  QString err;
  if (!pgadmin::CreateDatabase(cfg, cfg.dbname, &err)) {
    std::fprintf(stderr, "bench_server: %s\n", qPrintable(err));
    return 1;
  }
  struct Drop {
    TDbConfig cfg;
    ~Drop() { pgadmin::DropDatabase(cfg, cfg.dbname, nullptr); }
  } drop{cfg};
  if (!newdb::CreateServerDatabase(cfg, true, &err)) {
    std::fprintf(stderr, "bench_server: %s\n", qPrintable(err));
    return 1;
  }
  QTemporaryDir home;
  TillSettings(home.path() + "/", "000");
  if (!DM().Open(cfg, &err)) {
    std::fprintf(stderr, "bench_server: %s\n", qPrintable(err));
    return 1;
  }
  // Goods enough for every bill; members with stored value to pay from.
  DM().Exec("update GoodsDetailInfo set CurStorageCount=1000000");
  DM().Exec("update ClientInfo set Balance=1000000 where IsDef=0");
  {
    PResultSet rs = DM().RunSql("select version() as v, current_setting('synchronous_commit') as sc, "
                                "current_setting('fsync') as fs");
    std::printf("server: %s\nsynchronous_commit=%s fsync=%s; cores: %u\n", qPrintable(rs->Str("v")),
                qPrintable(rs->Str("sc")), qPrintable(rs->Str("fs")), std::thread::hardware_concurrency());
  }
  const QString client = TillClient(0);
  const QStringList goods = TillGoods(0);
  std::printf("demo shop: %lld variants, %lld members; member %s\n",
              DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong(),
              DM().Scalar("select count(*) from ClientInfo where IsDef=0").toLongLong(), qPrintable(client));

  // a) One posting heard through the trace hook: the statements it sent.
  if (noSummaries) {
    rptsum::DropTriggers(DM());
    std::printf("report summary triggers dropped (a trial, not the program)\n");
  }
  if (tillsOnly) postings = 1;
  PostPosBill(Bill(client, goods));  // statements prepared, as at a counter that has sold before
  TPosPostIn first = Bill(client, goods);
  std::vector<TStatement> sent;
  DM().SetTrace([&](const QString& sql, const QVariantList& values, bool) { sent.push_back({sql, values}); });
  const TPosPostResult heard = PostPosBill(first);
  DM().SetTrace({});
  if (!heard.Ok || sent.empty() || sent.front().sql != "BEGIN" || sent.back().sql != "COMMIT") {
    std::fprintf(stderr, "bench_server: the heard posting did not run as one transaction (%s)\n", qPrintable(heard.Error));
    return 1;
  }
  std::printf("a posting sends %zu statements (BEGIN and COMMIT included); points given: %d\n", sent.size(), heard.Points);
  PGconn* raw = pgadmin::Connect(cfg, cfg.dbname, &err);
  if (!raw) {
    std::fprintf(stderr, "bench_server: %s\n", qPrintable(err));
    return 1;
  }
  PQsetClientEncoding(raw, "UTF8");
  PQexec(raw, "SET datestyle TO ISO, YMD");
  TRawPg floor(raw);
  // The floor's bills get numbers of their own in place of the heard one.
  const auto replay = [&](int round) {
    const QString code = heard.TransCode.left(heard.TransCode.size() - 6) + QString("R%1").arg(round, 5, 10, QChar('0'));
    bool ok = true;
    for (const TStatement& s : sent) {
      TStatement t = s;
      for (QVariant& v : t.values)
        if (v.typeId() == QMetaType::QString && v.toString() == heard.TransCode) v = code;
      ok = floor.Run(t) && ok;
    }
    return ok;
  };
  if (!replay(0)) return 1;  // prepared once, kept
  std::vector<double> program, rawTimes;
  int failed = 0;
  for (int i = 1; i <= postings; ++i) {
    TPosPostIn in = Bill(client, goods);
    auto t0 = Clock::now();
    const TPosPostResult r = PostPosBill(in);
    program.push_back(Ms(t0));
    if (!r.Ok) {
      ++failed;
      std::fprintf(stderr, "posting: %s\n", qPrintable(r.Error));
    }
    t0 = Clock::now();
    if (!replay(i)) ++failed;
    rawTimes.push_back(Ms(t0));
  }
  PQfinish(raw);
  std::printf("\n%d postings each, medians (failed: %d)\n", postings, failed);
  Figure("PostPosBill (5 lines, member, points)", Median(program), Median(rawTimes), "ms", "<= 1.5x");
  DM().Close();

  // b) Tills at once.
  std::printf("\ntills posting for %.0f s each run (%u cores on this machine, shared with the server)\n", seconds,
              std::thread::hardware_concurrency());
  const TTillRun one = RunTills(cfg, 1, seconds);
  const TTillRun four = RunTills(cfg, 4, seconds);
  const auto show = [&](const char* what, const TTillRun& t) {
    std::printf("%-8s %6d bills %8.1f bills/s   failed %d, run again %d; till CPU %.0f%% of its wall time; "
                "server sessions: waiting on a lock %.1f%%, running %.1f%%, waiting for their till %.1f%% (%d samples); "
                "the machine busy %.2f of its %u cores\n",
                what, t.bills, t.bills / seconds, t.failed, t.retried,
                t.wallMs > 0 ? 100.0 * t.cpuMs / (t.wallMs * (what[0] == '1' ? 1 : 4)) : 0.0,
                t.samples ? 100.0 * t.lockWaits / t.samples : 0.0, t.samples ? 100.0 * t.running / t.samples : 0.0,
                t.samples ? 100.0 * t.clientWaits / t.samples : 0.0, t.samples, t.busyCores,
                std::thread::hardware_concurrency());
  };
  show("1 till", one);
  show("4 tills", four);
  for (const TTillRun* t : {&one, &four})
    for (const auto& [query, n] : t->waitsAt)
      std::printf("  %s: waiting on a lock in %.1f%% of the samples at: %s\n", t == &one ? "1 till" : "4 tills",
                  100.0 * n / t->samples, qPrintable(query));
  std::printf("%-38s four %9.1f bills/s   one %9.1f bills/s   ratio %5.2f   goal >= 3x (%u cores)\n",
              "tills at once (4 vs 1)", four.bills / seconds, one.bills / seconds,
              one.bills > 0 ? double(four.bills) / one.bills : 0.0, std::thread::hardware_concurrency());
  return failed == 0 && one.failed == 0 && four.failed == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  const QStringList args = app.arguments().mid(1);
  if (args.value(0) == "--till" && args.size() == 5)
    return RunTill(args[1], args[2].toInt(), args[3].toDouble(), args[4].toLongLong());
  if (qEnvironmentVariableIsEmpty("TAVI_PG_HOST")) {
    std::printf("bench_server: skipped, TAVI_PG_HOST is not set (no PostgreSQL server; see scripts/pg_test_server.sh)\n");
    return 0;
  }
  int postings = 300;
  double seconds = 8;
  bool tillsOnly = false, noSummaries = false;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--postings" && i + 1 < args.size()) postings = std::max(1, args[++i].toInt());
    else if (args[i] == "--seconds" && i + 1 < args.size()) seconds = std::max(1.0, args[++i].toDouble());
    else if (args[i] == "--tills-only") tillsOnly = true;
    else if (args[i] == "--no-summaries") noSummaries = true;
  }
  return RunBench(postings, seconds, tillsOnly, noSummaries);
}
