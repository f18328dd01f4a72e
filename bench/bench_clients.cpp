// The client list's search per keystroke with 100,000 members: the time of
// one search (query and rows read into memory) for every prefix of a few
// typed texts, against a floor of the same statement stepped through raw
// SQLCipher without keeping the rows. Goal: about 50 ms per keystroke.
// The client list window per keystroke against the statements that keystroke
// runs (captured from the program's connection, prepared once there and
// stepped raw). Goal: the worst keystroke < 100 ms.
// Then the client list window after another connection's commit (a second
// raw connection writes a client): the window's reload of the changed list
// against the same statements (change stamp, footer totals, the first page)
// prepared once and run raw on the program's connection. Goal: < 100 ms.
//
//   bench_clients [members]       a database filled here (default 100,000)
//   bench_clients --home DIR [--writes]
//                                 a shop made by tavictl init --home DIR --size N,
//                                 opened as the program opens it (key and cache
//                                 from its Setup.ini); the cases that write run
//                                 only with --writes (on a copy)
//
// The window's floor is what a plain program runs for the same keystroke on
// the program's connection (same file, same cache): the plain `like` query's
// first page in the list's order and one statement that counts the rows and
// sums the balances, prepared once. Program and floor run in turns, medians
// of 3. The statements the window itself runs, stepped raw, are shown too
// (what the window adds to its own statements).
//
// Reload after another connection's commit on the build machine (best of 5):
//   100,000 members filled here         30.0 ms   floor 24.4 ms   1.23x
//   tavictl init --size 41667 (41,668)  14.1 ms   floor  9.3 ms   1.52x
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QTableView>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_finder.h"
#include "client_mng_frm.h"
#include "data_grid.h"
#include "client_ops.h"
#include "db_upgrade.h"
#include "dm.h"
#include "jianma.h"
#include "lazy_list.h"
#include "mem_table.h"
#include "open_shop.h"
#include "sys_set.h"
#include "app_env.h"
#include "like_text.h"
#include "newdb.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;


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

// The statements the program runs on its connection while `run` runs, with
// their values in place (statements of triggers left out).
std::vector<std::string> Captured(sqlite3* db, const std::function<void()>& run) {
  std::vector<std::string> out;
  auto onStatement = [](unsigned type, void* ctx, void* p, void* x) -> int {
    if (type != SQLITE_TRACE_STMT) return 0;
    const char* text = static_cast<const char*>(x);
    if (text && std::strncmp(text, "--", 2) == 0) return 0;
    if (char* e = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p))) {
      static_cast<std::vector<std::string>*>(ctx)->push_back(e);
      sqlite3_free(e);
    }
    return 0;
  };
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatement, &out);
  run();
  sqlite3_trace_v2(db, 0, nullptr, nullptr);
  return out;
}

// The statements prepared once on the connection and stepped one after the
// other reading every value by its type: the fastest honest way to run what
// the program ran. Best of 3, in ms.
double RawMs(sqlite3* db, const std::vector<std::string>& sqls) {
  std::vector<sqlite3_stmt*> sts;
  for (const std::string& sql : sqls) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && st) sts.push_back(st);
    else std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
  }
  double best = 1e9;
  long long sink = 0;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    for (sqlite3_stmt* st : sts) {
      const int cols = sqlite3_column_count(st);
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < cols; ++c) {
          switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: sink += sqlite3_column_int64(st, c); break;
            case SQLITE_FLOAT: sink += static_cast<long long>(sqlite3_column_double(st, c)); break;
            case SQLITE_NULL: break;
            default: sink += sqlite3_column_bytes(st, c) + (sqlite3_column_text(st, c) ? 1 : 0);
          }
        }
      sqlite3_reset(st);
    }
    best = std::min(best, Ms(t0, Clock::now()));
  }
  for (sqlite3_stmt* st : sts) sqlite3_finalize(st);
  return sink == -1 ? 0 : best;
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
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir dir;
  const bool home = argc >= 3 && QByteArray(argv[1]) == "--home";
  const bool writes = !home || (argc > 3 && QByteArray(argv[3]) == "--writes");
  QString path, key;
  TDM& dm = DM();
  int members = 0;
  if (home) {
    // Opened as the program opens it: its cache setting, its upgrade step.
    app::SetAppPath(QString::fromLocal8Bit(argv[2]) + "/");
    ResetSysSet(app::AppPath());
    SysSet().LoadSet();
    if (!ConnectDatabase()) return 1;
    if (writes) UpdateDataBase(dm);
    path = app::DatabasePath();
    key = SysSet().DbPassword();
    members = dm.Scalar("select count(*) from ClientInfo").toInt();
  } else {
    members = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    path = dir.path() + "/data/tavidb.db";
    key = "pelmud";
    QString err;
    if (!newdb::CreateDatabase(path, key, &err) || !dm.Open(path, key, &err)) {
      std::fprintf(stderr, "%s\n", qPrintable(err));
      return 1;
    }
    FillMembers(dm, members);
  }
  const QByteArray keyBytes = key.toUtf8();
  const QString someID = dm.Scalar("select ClientID from ClientInfo where IsDef=0 order by rowid limit 1 offset 5").toString();

  // What a cashier types: a card number, a mobile number, a name, initials.
  const QStringList typed = {"100123", "13912345", QString::fromUtf8("张丽"), "ZL", QString::fromUtf8("老顾客")};
  // The plain statements run on the program's own connection: same cache.
  sqlite3* raw = dm.Handle();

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
    // The first window of the process pays once for what every later window
    // finds ready (fonts, style); in the program the main window has paid
    // it before the client list opens. Timed both ways.
    auto o0 = Clock::now();
    double firstMs = 0;
    {
      TClientMngFrm first;
      first.show();
      app.processEvents();
      firstMs = Ms(o0, Clock::now());
    }
    app.processEvents();
    o0 = Clock::now();
    TClientMngFrm list;
    double openMs = -1;
    const auto painted = QObject::connect(list.DBGridEh1, &TDataGrid::Painted, [&] {
      if (openMs < 0) openMs = Ms(o0, Clock::now());
    });
    list.show();
    while (openMs < 0 || list.List()->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(painted);
    const double openCountedMs = Ms(o0, Clock::now());
    std::printf("client list window: the process's first window %.1f ms\n", firstMs);
    double changedMs = 1e9;
    for (int round = 0; round < (writes ? 3 : 0); ++round) {
      dm.Exec("update ClientInfo set Integral=Integral+1 where ClientID=:id", {someID});
      const auto c0 = Clock::now();
      list.QData("1");
      while (list.List()->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
      app.processEvents();
      changedMs = std::min(changedMs, Ms(c0, Clock::now()));
    }
    std::printf("client list window: opening %.1f ms to the first page painted (goal < 100 ms), %.1f ms counted\n",
                openMs, openCountedMs);
    if (writes) std::printf("  first keystroke after a change in the database %.1f ms\n", changedMs);
    double worstWin = 0, sumWin = 0, worstFloor = 0, sumFloor = 0, worstRatio = 0, worstShown = 0, sumShown = 0;
    int winKeys = 0;
    // Until the list is counted (its footers filled after the first page is on screen).
    auto counted = [&] {
      while (list.List()->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
    };
    std::printf("client list window, one keystroke (search, grid filled, row kept), medians of 3; floor: the plain\n"
                "query's first page and its count and balance sum, raw on the program's connection, in turns:\n");
    const QString plainWhere =
        "from ClientInfo T1,levelInfo T2 where T1.LevelID=T2.LevelID and (ClientID like ?1 escape '\\' or ClientName "
        "like ?1 escape '\\' or jianma like ?1 escape '\\' or cardid like ?1 escape '\\' or tel like ?1 escape '\\' "
        "or mobile like ?1 escape '\\' or remark like ?1 escape '\\')";
    const std::vector<std::string> plain = {
        ("select T1.*,levelname " + plainWhere + " order by T1.rowid limit " + QString::number(TMemTable::kPageRows))
            .toStdString(),
        ("select count(*),sum(T1.Balance) " + plainWhere).toStdString()};
    std::vector<sqlite3_stmt*> plainSts;
    for (const std::string& sql : plain) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(dm.Handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "plain: %s\n", sqlite3_errmsg(dm.Handle()));
      plainSts.push_back(st);
    }
    auto plainKey = [&](const QString& t) {
      const QByteArray p = LikeContains(t).toUtf8();
      const auto t0 = Clock::now();
      for (sqlite3_stmt* st : plainSts) {
        sqlite3_bind_text(st, 1, p.constData(), p.size(), SQLITE_STATIC);
        const int cols = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW)
          for (int c = 0; c < cols; ++c)
            if (sqlite3_column_type(st, c) == SQLITE_TEXT) sqlite3_column_text(st, c);
            else sqlite3_column_int64(st, c);
        sqlite3_reset(st);
      }
      return Ms(t0, Clock::now());
    };
    for (const QString& text : typed) {
      for (int len = 0; len <= text.size(); ++len) {
        const QString t = text.left(len);
        std::vector<double> shownAll, countedAll, floorAll;
        for (int round = 0; round < 3; ++round) {
          const auto t0 = Clock::now();
          list.QData(t);
          list.DBGridEh1->View()->viewport()->repaint();
          shownAll.push_back(Ms(t0, Clock::now()));
          counted();
          app.processEvents();
          countedAll.push_back(Ms(t0, Clock::now()));
          floorAll.push_back(plainKey(t));
        }
        const double shown = Median(shownAll), best = Median(countedAll), floor = Median(floorAll);
        // Once more, untimed, to learn the statements it runs.
        const std::vector<std::string> sqls = Captured(dm.Handle(), [&] {
          list.QData(t);
          counted();
          app.processEvents();
        });
        const double own = RawMs(dm.Handle(), sqls);
        std::printf("  %-12s %7d rows  on screen %7.2f ms, counted %7.2f ms  floor %7.2f ms  ratio %.2f  "
                    "(its %zu statements raw %.2f ms)\n",
                    qPrintable('"' + t + '"'), list.DBGridEh1->RowCount(), shown, best, floor,
                    floor > 0 ? best / floor : 0.0, sqls.size(), own);
        worstShown = std::max(worstShown, shown);
        sumShown += shown;
        worstWin = std::max(worstWin, best);
        worstFloor = std::max(worstFloor, floor);
        worstRatio = std::max(worstRatio, floor > 0 ? best / floor : 0.0);
        sumWin += best;
        sumFloor += floor;
        ++winKeys;
      }
    }
    for (sqlite3_stmt* st : plainSts) sqlite3_finalize(st);
    std::printf("window keystrokes, rows on screen: mean %.2f ms, worst %.2f ms (goal: worst < 100 ms)\n",
                sumShown / winKeys, worstShown);
    std::printf("window keystrokes, counted: program mean %.2f ms, worst %.2f ms; floor mean %.2f ms, worst %.2f ms;\n"
                "  ratio of the means %.2f, worst ratio %.2f\n",
                sumWin / winKeys, worstWin, sumFloor / winKeys, worstFloor, sumFloor > 0 ? sumWin / sumFloor : 0.0,
                worstRatio);

    if (writes) {
    // Another program commits a client; the window notices at its next look
    // and reads the changed list again.
    sqlite3* other = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(other, keyBytes.constData(), keyBytes.size());
    sqlite3_busy_timeout(other, 5000);
    sqlite3_exec(other, "PRAGMA cipher_page_size=4096;", nullptr, nullptr, nullptr);
    sqlite3_stmt* write = nullptr;
    if (sqlite3_prepare_v2(other, "update ClientInfo set Integral=Integral+1 where ClientID=?1", -1, &write, nullptr) !=
        SQLITE_OK)
      std::fprintf(stderr, "other: %s\n", sqlite3_errmsg(other));
    const QByteArray idBytes = someID.toUtf8();
    auto otherCommit = [&] {
      sqlite3_reset(write);
      sqlite3_bind_text(write, 1, idBytes.constData(), idBytes.size(), SQLITE_STATIC);
      if (sqlite3_step(write) != SQLITE_DONE) std::fprintf(stderr, "other: %s\n", sqlite3_errmsg(other));
    };
    list.QData("");
    app.processEvents();
    TLazyList* lazy = list.List();
    // The floor: the statements the list runs, translated as the data module
    // translates them, prepared once on the program's connection.
    sqlite3* mine = dm.Handle();
    auto prep = [&](const QString& sql) {
      int n = 0;
      const QByteArray text = TDM::TranslateSql(sql, &n).toUtf8();
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(mine, text.constData(), text.size(), &st, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(mine));
      return st;
    };
    sqlite3_stmt* stampSt = prep("select Stamp from TableStamp where TableName in (:t,:t)");
    sqlite3_stmt* totalsSt = prep(lazy->TotalsSql());
    sqlite3_stmt* pageSt = prep(lazy->PageSql());
    const QVariantList params = lazy->Query().params;
    std::vector<QByteArray> hold;
    auto bindParams = [&](sqlite3_stmt* st) {
      hold.clear();
      for (const QVariant& v : params) hold.push_back(v.toString().toUtf8());
      for (size_t i = 0; i < hold.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), hold[i].constData(), hold[i].size(), SQLITE_STATIC);
    };
    auto stepAll = [](sqlite3_stmt* st) {
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c) sqlite3_column_text(st, c);
      sqlite3_reset(st);
    };
    const QStringList tables = lazy->Query().tables;
    const QByteArray t0b = tables.value(0).toUtf8(), t1b = tables.value(1).toUtf8();
    auto rawReload = [&] {
      sqlite3_bind_text(stampSt, 1, t0b.constData(), t0b.size(), SQLITE_STATIC);
      sqlite3_bind_text(stampSt, 2, t1b.constData(), t1b.size(), SQLITE_STATIC);
      stepAll(stampSt);
      bindParams(totalsSt);
      stepAll(totalsSt);
      bindParams(pageSt);
      sqlite3_bind_int(pageSt, static_cast<int>(params.size()) + 1, TMemTable::kPageRows);
      sqlite3_bind_int(pageSt, static_cast<int>(params.size()) + 2, 0);
      stepAll(pageSt);
    };
    double reloadMs = 1e9, rawMs = 1e9;
    int reloaded = 0;
    for (int round = 0; round < 5; ++round) {
      otherCommit();
      auto c0 = Clock::now();
      reloaded += lazy->ReloadIfChanged() ? 1 : 0;
      app.processEvents();
      reloadMs = std::min(reloadMs, Ms(c0, Clock::now()));
      otherCommit();
      c0 = Clock::now();
      rawReload();
      rawMs = std::min(rawMs, Ms(c0, Clock::now()));
    }
    std::printf("client list window after another connection's commit (%d rows, reloaded %d of 5), best of 5:\n"
                "  program %.2f ms   floor %.2f ms   ratio %.2f   goal < 100 ms\n",
                static_cast<int>(lazy->Total()), reloaded, reloadMs, rawMs, rawMs > 0 ? reloadMs / rawMs : 0.0);
    sqlite3_finalize(stampSt);
    sqlite3_finalize(totalsSt);
    sqlite3_finalize(pageSt);
    sqlite3_finalize(write);
    sqlite3_close_v2(other);
    }
  }
  return 0;
}
