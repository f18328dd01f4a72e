// The client list's search per keystroke with 100,000 members: the time of
// one search (query and rows read into memory) for every prefix of a few
// typed texts, against a floor of the same statement stepped through raw
// SQLCipher without keeping the rows. Goal: about 50 ms per keystroke.
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "client_finder.h"
#include "client_mng_frm.h"
#include "data_grid.h"
#include "client_ops.h"
#include "dm.h"
#include "jianma.h"
#include "like_text.h"
#include "newdb.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

const char* const kFamily[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "徐", "孙", "马", "朱", "胡", "林"};
const char* const kGiven[] = {"丽", "强", "娜", "洋", "静", "帆", "敏", "磊", "芳", "伟", "秀英", "建国", "小红", "海燕", "志强", "佳"};

void FillMembers(TDM& dm, int count) {
  QRandomGenerator rng(9);
  TTransGuard tr(dm);
  for (int i = 0; i < count; ++i) {
    const QString name = QString::fromUtf8(kFamily[rng.bounded(16)]) + QString::fromUtf8(kGiven[rng.bounded(16)]);
    dm.RunSql("insert into ClientInfo(ClientID,ClientName,JianMa,Sex,LevelID,Tel,Mobile,Address,RegDate,PSW,Balance,"
              "Integral,CardType,CardID,BirthdayType,Birthday,CRebate,Remark,State,UsedPrice,AutoUpdate,IsDef) "
              "values(:a,:b,:c,'','MV01',:d,:e,'',:f,'',0,:g,'身份证',:h,'阳历','1990-01-01',1,:i,'正常','售价1',1,0)",
              {QString("%1").arg(100000 + i), name, MakeJianMa(name),
               i % 5 ? QString() : QString("0755-%1").arg(rng.bounded(10000000, 99999999)),
               QString("1%1").arg(rng.bounded(3000000000u, 3999999999u)), "2024-01-01",
               static_cast<int>(rng.bounded(5000)),
               i % 3 ? QString() : QString("4403%1").arg(rng.bounded(100000000u, 999999999u)),
               i % 7 ? QString() : QString::fromUtf8("老顾客")},
              true);
  }
  tr.Commit();
}

// The same fuzzy statement stepped through raw SQLCipher, columns read as text.
double RawSearch(sqlite3* db, const QString& text, int* rows) {
  static const char* const sql =
      "select T1.*,levelname from ClientInfo T1,levelInfo T2 where T1.LevelID=T2.LevelID and (ClientID like ?1 "
      "escape '\\' or ClientName like ?1 escape '\\' or jianma like ?1 escape '\\' or cardid like ?1 escape '\\' or "
      "tel like ?1 escape '\\' or mobile like ?1 escape '\\' or remark like ?1 escape '\\')";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  const QByteArray p = LikeContains(text).toUtf8();
  const auto t0 = Clock::now();
  sqlite3_bind_text(st, 1, p.constData(), p.size(), SQLITE_TRANSIENT);
  *rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) sqlite3_column_text(st, c);
    ++*rows;
  }
  const auto t1 = Clock::now();
  sqlite3_finalize(st);
  return Ms(t0, t1);
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int members = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
  QTemporaryDir dir;
  const QString path = dir.path() + "/data/tavidb.db";
  QString err;
  if (!newdb::CreateDatabase(path, "pelmud", &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  TDM& dm = DM();
  if (!dm.Open(path, "pelmud", &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  FillMembers(dm, members);

  // What a cashier types: a card number, a mobile number, a name, initials.
  const QStringList typed = {"100123", "13912345", QString::fromUtf8("张丽"), "ZL", QString::fromUtf8("老顾客")};
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_key(raw, "pelmud", 6);
  sqlite3_exec(raw, "PRAGMA cipher_page_size=4096;", nullptr, nullptr, nullptr);

  clients::TClientFinder finder;
  double loadMs = 1e9, queryAllMs = 1e9;
  for (int round = 0; round < 3; ++round) {
    finder.Invalidate();
    auto l0 = Clock::now();
    finder.Search("", false);
    auto l1 = Clock::now();
    loadMs = std::min(loadMs, Ms(l0, l1));
    clients::SearchClients("", false);
    queryAllMs = std::min(queryAllMs, Ms(l1, Clock::now()));
  }

  std::printf("%d members; one search per keystroke, best of 3 (the list window's finder; the plain query; the\n"
              "plain query's statement stepped through raw SQLCipher without keeping rows):\n",
              members);
  double worst = 0, worstSql = 0, sum = 0;
  int keys = 0;
  for (const QString& text : typed) {
    for (int len = 0; len <= text.size(); ++len) {
      const QString t = text.left(len);
      double best = 1e9, bestSql = 1e9, bestRaw = 1e9;
      int rows = 0, sqlRows = 0, rawRows = 0;
      for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        PResultSet rs = finder.Search(t, false);
        auto t1 = Clock::now();
        rows = rs ? rs->RecordCount() : 0;
        best = std::min(best, Ms(t0, t1));
        t0 = Clock::now();
        rs = clients::SearchClients(t, false);
        t1 = Clock::now();
        sqlRows = rs ? rs->RecordCount() : 0;
        bestSql = std::min(bestSql, Ms(t0, t1));
        bestRaw = std::min(bestRaw, RawSearch(raw, t, &rawRows));
      }
      if (rows != sqlRows || rows != rawRows) std::printf("  row counts differ for '%s'\n", qPrintable(t));
      std::printf("  %-12s %7d rows  finder %6.2f ms   query %7.2f ms   raw %7.2f ms\n", qPrintable('"' + t + '"'),
                  rows, best, bestSql, bestRaw);
      worst = std::max(worst, best);
      worstSql = std::max(worstSql, bestSql);
      sum += best;
      ++keys;
    }
  }
  double exact = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    finder.Search("13912345678", true);
    exact = std::min(exact, Ms(t0, Clock::now()));
  }
  double stale = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    finder.Stale();
    stale = std::min(stale, Ms(t0, Clock::now()));
  }
  std::printf("keystrokes: %d; finder mean %.2f ms, worst %.2f ms (goal <= 50 ms); plain query worst %.2f ms\n", keys,
              sum / keys, worst, worstSql);
  std::printf("finder: exact search %.2f ms, change check %.3f ms; reading the list (once, and after a change) %.1f ms,\n"
              "        the plain query for all clients %.1f ms\n",
              exact, stale, loadMs, queryAllMs);
  // The whole keystroke in the client list window: search, rows into the
  // grid, the chosen client selected again.
  {
    const auto o0 = Clock::now();
    TClientMngFrm list;
    list.show();
    app.processEvents();
    const double openMs = Ms(o0, Clock::now());
    double changedMs = 1e9;
    for (int round = 0; round < 3; ++round) {
      dm.Exec("update ClientInfo set Integral=Integral+1 where ClientID='100005'");
      const auto c0 = Clock::now();
      list.QData("1");
      app.processEvents();
      changedMs = std::min(changedMs, Ms(c0, Clock::now()));
    }
    std::printf("client list window: opening %.1f ms; first keystroke after a change in the database %.1f ms\n", openMs,
                changedMs);
    double worstWin = 0, sumWin = 0;
    int winKeys = 0;
    std::printf("client list window, one keystroke (search, grid filled, row kept), best of 3:\n");
    for (const QString& text : typed) {
      for (int len = 0; len <= text.size(); ++len) {
        const QString t = text.left(len);
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
          const auto t0 = Clock::now();
          list.QData(t);
          app.processEvents();
          best = std::min(best, Ms(t0, Clock::now()));
        }
        std::printf("  %-12s %7d rows  %7.2f ms\n", qPrintable('"' + t + '"'), list.DBGridEh1->RowCount(), best);
        worstWin = std::max(worstWin, best);
        sumWin += best;
        ++winKeys;
      }
    }
    std::printf("window keystrokes: mean %.2f ms, worst %.2f ms (goal <= 50 ms)\n", sumWin / winKeys, worstWin);
  }
  sqlite3_close_v2(raw);
  return 0;
}
