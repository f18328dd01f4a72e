// GetTransCode on a database holding 200,000 documents, against a point query
// on the document number through the same data module (goal: at most 2x).
// Also shows the plain "like stem%" form of the look-up for comparison.
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "define_fun.h"
#include "dm.h"
#include "newdb.h"
#include "sys_set.h"

namespace {
using Clock = std::chrono::steady_clock;

template <class F>
double NsPerCall(int calls, F&& f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) f(i);
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  const int kDocs = 200000;
  const char* kOpers[] = {"000", "001", "002", "010"};
  const char* kPrefixes[] = {"XS", "XS", "XS", "XT", "CG", "HK"};

  QTemporaryDir dir;
  const QString path = dir.path() + "/data/tavidb.db";
  QString err;
  if (!newdb::CreateDatabase(path, TSysSetCls::kDefaultDbPassword, &err) ||
      !DM().Open(path, TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "database: %s\n", qPrintable(err));
    return 1;
  }

  // Two years of documents: per day, per operator and prefix a run of numbers.
  const QDate first(2008, 1, 1);
  std::vector<QString> codes;
  codes.reserve(kDocs);
  {
    TTransGuard tr;
    int day = 0;
    while (static_cast<int>(codes.size()) < kDocs) {
      const QString ymd = first.addDays(day % 730).toString("yyMMdd");
      for (const char* op : kOpers)
        for (const char* pre : kPrefixes)
          for (int n = 1; n <= 12 && static_cast<int>(codes.size()) < kDocs; ++n) {
            const QString code = QString(pre) + ymd + op + QString("%1").arg(n + (day / 730) * 12, 4, 10, QChar('0'));
            if (DM().Exec("insert or ignore into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,OperID) "
                          "values(:a,:b,'销售出库','C1',100,:c)",
                          {code, first.addDays(day % 730).toString("yyyy-MM-dd 10:00:00"), QString(op)}) == 1)
              codes.push_back(code);
          }
      ++day;
    }
    tr.Commit();
  }
  DM().Exec("analyze");
  std::printf("documents: %lld\n", DM().Scalar("select count(*) from transinfo").toLongLong());

  const int kCalls = 40000;
  std::vector<QDate> days;
  for (int i = 0; i < 64; ++i) days.push_back(first.addDays((i * 37) % 730));
  long long sink = 0;
  // Point-query keys: existing numbers of the same days and operators, so
  // both sides read the same, equally warm, part of the index.
  std::vector<QString> keys;
  for (int i = 0; i < 256; ++i)
    keys.push_back("XS" + days[i % days.size()].toString("yyMMdd") + kOpers[i % 4] + "0003");

  // Warm up the cache of pages and statements.
  for (int i = 0; i < 2000; ++i) {
    app::CurOperID = kOpers[i % 4];
    sink += GetTransCode("XS", days[i % days.size()]).size();
    sink += DM().Scalar("select TransType from transinfo where Transcode=:tc", {keys[i % keys.size()]})
                .toString()
                .size();
  }

  // The machine is shared and noisy: the sides take turns in short rounds and
  // each keeps its best round.
  double code = 1e18, point = 1e18, like = 1e18;
  const int kRounds = 40, kPerRound = kCalls / kRounds;
  for (int r = 0; r < kRounds; ++r) {
    // The operator is set at login, not per number.
    app::CurOperID = kOpers[r % 4];
    code = std::min(code, NsPerCall(kPerRound, [&](int i) { sink += GetTransCode("XS", days[i % days.size()]).size(); }));
    point = std::min(point, NsPerCall(kPerRound, [&](int i) {
      sink += DM().Scalar("select TransType from transinfo where Transcode=:tc", {keys[i % keys.size()]})
                  .toString()
                  .size();
    }));
    like = std::min(like, NsPerCall(kPerRound / 4, [&](int i) {
      const QString stem = "XS" + days[i % days.size()].toString("yyMMdd") + kOpers[i % 4];
      sink += DM().Scalar("select max(right(transcode,4)) as nNum from TransInfo where TransCode like :tc", {stem + "%"})
                  .toString()
                  .size();
    }));
  }

  // Raw floor: the point query straight through SQLite, statement kept.
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(DM().Handle(), "select TransType from transinfo where Transcode=?", -1, &st, nullptr);
  std::vector<QByteArray> raw;
  for (int i = 0; i < 1024; ++i) raw.push_back(keys[i % keys.size()].toUtf8());
  double rawPoint = 1e18;
  for (int r = 0; r < kRounds; ++r)
    rawPoint = std::min(rawPoint, NsPerCall(kPerRound, [&](int i) {
      const QByteArray& k = raw[i % raw.size()];
      sqlite3_bind_text(st, 1, k.constData(), k.size(), SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) sink += sqlite3_column_bytes(st, 0);
      sqlite3_reset(st);
    }));
  sqlite3_finalize(st);

  std::printf("best of %d rounds of %d calls:\n", kRounds, kPerRound);
  std::printf("GetTransCode:            %8.0f ns per call\n", code);
  std::printf("point query (RunSql):    %8.0f ns per call\n", point);
  std::printf("point query (raw):       %8.0f ns per call\n", rawPoint);
  std::printf("like stem%% (RunSql):     %8.0f ns per call\n", like);
  std::printf("ratio GetTransCode / point query: %.2f (goal <= 2)\n", code / point);
  std::printf("(checksum %lld)\n", sink);
  DM().Close();
  return code / point <= 2.0 ? 0 : 2;
}
