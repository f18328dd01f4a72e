// The list windows on a big shop: the client list with 500,000 members and the
// goods list and picker with 500,000 variants open from one page of rows;
// the end of the list (Ctrl+End), the reload after another program's commit to
// the clients, and the look after another program's sale (no reload). Each
// case prints the program's time, the floor's (the same statements stepped
// through raw SQLCipher on the same file, prepared once and kept as RunSql
// keeps them, every column of every row read) and the ratio; the memory of
// the process with the client list open is read from /proc.
// Goals: lists open in < 100 ms, memory < 200 MB with 500k members.
//
//   bench_lists [members=500000] [styles=41667]   makes the shop, then measures it
//   bench_lists --db PATH                         measures a shop made before
//   bench_lists --home DIR [--writes]             measures the shop of a program directory
//                                                 (its key and cache from its Setup.ini); the
//                                                 cases that commit as another program run
//                                                 only with --writes (on a copy)
//
// The goods picker on a short text (one or two characters, a text most goods
// hold, one few hold): the first page painted against the fastest plain read
// of the same first page (the list's statement, its first 200 rows), the
// count and stock sum against one plain statement that counts them, and
// Ctrl+End against reading the whole result once. Program and floor run in
// turns, medians.
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "client_mng_frm.h"
#include "data_grid.h"
#include "dm.h"
#include "goods_mng_frm.h"
#include "lazy_list.h"
#include "newdb.h"
#include "open_shop.h"
#include "app_env.h"
#include "picker_ops.h"
#include "pickers_frm.h"
#include "paged_rows.h"
#include "period_picker.h"
#include "report_frm.h"
#include "report_query.h"
#include "sys_set.h"
#include "table_stamp.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;
using bench::StatusKb;

// Members beyond those of the generated shop, written as the editor writes them.
void AddMembers(sqlite3* db, int from, int to) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "insert into ClientInfo(ClientID,ClientName,JianMa,Sex,LevelID,Mobile,RegDate,PSW,Balance,Integral,"
                     "BirthdayType,Birthday,CRebate,State,UsedPrice,AutoUpdate,IsDef) "
                     "values(?1,?2,?3,'','MV01',?4,'2024-01-01','',?5,?6,'阳历','1990-01-01',1,?7,'售价1',1,0)",
                     -1, &st, nullptr);
  for (int i = from; i < to; ++i) {
    const QByteArray id = QString("N%1").arg(i, 7, 10, QChar('0')).toUtf8();
    const QByteArray name = QString::fromUtf8("会员%1").arg(i).toUtf8();
    const QByteArray jm = QString("HY%1").arg(i).toUtf8();
    const QByteArray mob = QString("138%1").arg(i, 8, 10, QChar('0')).toUtf8();
    const QByteArray state = QString::fromUtf8(i % 50 ? "正常" : "挂失").toUtf8();
    sqlite3_bind_text(st, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, jm.constData(), jm.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, mob.constData(), mob.size(), SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 5, (i % 1000) / 10.0);
    sqlite3_bind_int(st, 6, i % 3000);
    sqlite3_bind_text(st, 7, state.constData(), state.size(), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The floor: statements prepared once (as RunSql keeps them), bound, stepped,
// every column of every row read as the program reads it.
struct Raw {
  sqlite3* db = nullptr;
  std::vector<sqlite3_stmt*> kept;
  explicit Raw(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray k = SysSet().DbPassword().toUtf8();
    sqlite3_key(db, k.constData(), k.size());
    const QByteArray cache = "PRAGMA cipher_page_size=4096; PRAGMA cache_size=-" + QByteArray::number(TDM::CacheSizeKb());
    sqlite3_exec(db, cache.constData(), nullptr, nullptr, nullptr);
  }
  ~Raw() {
    for (sqlite3_stmt* s : kept) sqlite3_finalize(s);
    sqlite3_close_v2(db);
  }
  sqlite3_stmt* Prepare(const QString& sql) {
    const QByteArray t = TDM::TranslateSql(sql, nullptr).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, t.constData(), t.size(), &st, nullptr) != SQLITE_OK)
      std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
    kept.push_back(st);
    return st;
  }
  // Runs a kept statement of one row with values; its first column.
  qlonglong Count(sqlite3_stmt* st, const QVariantList& values) {
    Bind(st, values);
    const qlonglong n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    sqlite3_reset(st);
    return n;
  }
  // Runs a kept statement with values; returns the rows stepped.
  std::vector<QByteArray> hold;
  void Bind(sqlite3_stmt* st, const QVariantList& values) {
    hold.clear();
    hold.reserve(values.size());
    for (int i = 0; i < values.size(); ++i) {
      const QVariant& v = values[i];
      if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
        sqlite3_bind_int64(st, i + 1, v.toLongLong());
      } else {
        hold.push_back(v.toString().toUtf8());
        sqlite3_bind_text(st, i + 1, hold.back().constData(), hold.back().size(), SQLITE_STATIC);
      }
    }
  }
  int Run(sqlite3_stmt* st, const QVariantList& values) {
    Bind(st, values);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c)
        if (sqlite3_column_type(st, c) == SQLITE_TEXT) sqlite3_column_text(st, c);
        else sqlite3_column_double(st, c);
      ++rows;
    }
    sqlite3_reset(st);
    return rows;
  }
};

// The floor of reading a list as the lazy list reads it: its totals (unless
// `totals` is false) and one page.
double FloorList(Raw& raw, const TLazyList& list, int offset, int* rows = nullptr, bool withTotals = true) {
  static std::map<QString, sqlite3_stmt*> prepared;
  auto get = [&](const QString& sql) {
    auto it = prepared.find(sql);
    if (it == prepared.end()) it = prepared.emplace(sql, raw.Prepare(sql)).first;
    return it->second;
  };
  sqlite3_stmt* totals = get(list.TotalsSql());
  sqlite3_stmt* page = get(list.PageSql());
  QVariantList p = list.Query().params;
  const auto t0 = Clock::now();
  if (withTotals) raw.Run(totals, p);
  p << TMemTable::kPageRows << offset;
  const int n = raw.Run(page, p);
  if (rows) *rows = n;
  return Ms(t0, Clock::now());
}

void Line(const char* what, double prog, double floor, const char* goal) {
  std::printf("  %-52s program %8.2f ms  floor %8.2f ms  ratio %5.2fx  %s\n", what, prog, floor,
              floor > 0 ? prog / floor : 0.0, goal);
}

// A key pressed and let go on a widget, as the user's keyboard does.
void KeyClick(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &release);
}

// A list window opened as the user gets it (best of 3): `first` when its
// list's first page is painted, `counted` when the count and the footers
// that follow it are there too.
struct TOpened {
  double first = 1e18, counted = 1e18;
};
template <class W, class Make, class Grid, class List>
TOpened OpenWindow(QApplication& app, std::unique_ptr<W>& w, Make make, Grid grid, List list) {
  TOpened best;
  for (int i = 0; i < 3; ++i) {
    w.reset();
    double first = -1;
    const auto t0 = Clock::now();
    w = make();
    const auto link = QObject::connect(grid(*w), &TDataGrid::Painted, [&] {
      if (first < 0) first = Ms(t0, Clock::now());
    });
    w->show();
    while (first < 0 || list(*w)->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(link);
    best.first = std::min(best.first, first);
    best.counted = std::min(best.counted, Ms(t0, Clock::now()));
  }
  return best;
}

template <class F>
double Best(int n, F f) {
  double best = 1e18;
  for (int i = 0; i < n; ++i) best = std::min(best, f());
  return best;
}


// The goods picker on a text: see the head of the file. Runs `rounds` rounds,
// program and floor in turns.
void PickerOnText(QApplication& app, Raw& raw, const QString& text, int rounds) {
  TSelGoodsFrm w(nullptr, 0, QString());
  w.show();
  while (w.List->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
  std::vector<double> shown, first, counted, end, fFirst, fCount, fEnd, fWhole;
  int rowsShown = 0, rowsFloor = 0;
  qlonglong count = 0, floorCount = 0;
  QString lastProg, lastFloor;
  QTableView* v = w.DBGridEh_SelGoods->View();
  for (int r = 0; r < rounds; ++r) {
    // Program: the text typed, its first page painted, then counted.
    double f = -1;
    auto t0 = Clock::now();
    const auto link = QObject::connect(w.DBGridEh_SelGoods, &TDataGrid::Painted, [&] {
      if (f < 0) f = Ms(t0, Clock::now());
    });
    w.txtFind->setText(text);
    shown.push_back(Ms(t0, Clock::now()));
    while (f < 0) app.processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(link);
    rowsShown = w.DBGridEh_SelGoods->RowCount();
    while (w.List->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
    first.push_back(f);
    counted.push_back(Ms(t0, Clock::now()));
    count = w.List->Total();
    // Floor: the list's statement, its first page; then one count.
    const QString select = w.List->Query().select;
    const QVariantList params = w.List->Query().params;
    static std::map<QString, sqlite3_stmt*> prepared;
    auto get = [&](const QString& sql) {
      auto it = prepared.find(sql);
      if (it == prepared.end()) it = prepared.emplace(sql, raw.Prepare(sql)).first;
      return it->second;
    };
    QVariantList pp = params;
    pp << TMemTable::kPageRows << 0;
    t0 = Clock::now();
    rowsFloor = raw.Run(get(select + " order by " + w.List->Query().order + " limit :lim offset :off"), pp);
    fFirst.push_back(Ms(t0, Clock::now()));
    sqlite3_stmt* cnt = get("select count(*),sum(CurStorageCount) from (" + select + ")");
    t0 = Clock::now();
    floorCount = raw.Count(cnt, params);
    fCount.push_back(Ms(t0, Clock::now()));
    // Ctrl+End on the text shown anew (nothing counted yet).
    w.txtFind->setText(QString());
    while (w.List->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
    w.txtFind->setText(text);
    v->setFocus();
    t0 = Clock::now();
    KeyClick(v, Qt::Key_End, Qt::ControlModifier);
    app.processEvents();
    end.push_back(Ms(t0, Clock::now()));
    lastProg = w.DBGridEh_SelGoods->FieldStr("GoodsID");
    // Floor of the end: its count and the last page from the other end.
    QString rev = w.List->Query().order;
    rev.replace(",", " desc,");
    rev += " desc";
    sqlite3_stmt* back = get(select + " order by " + rev + " limit 1");
    t0 = Clock::now();
    raw.Run(cnt, params);
    raw.Run(back, params);
    fEnd.push_back(Ms(t0, Clock::now()));
    // The whole result read once, in the list's order.
    sqlite3_stmt* whole = get(select + " order by " + w.List->Query().order);
    t0 = Clock::now();
    raw.Run(whole, params);
    fWhole.push_back(Ms(t0, Clock::now()));
    w.txtFind->setText(QString());
    while (w.List->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
  }
  std::printf("  picker \"%s\": %lld variants (plain count %lld), first page %d rows (plain %d)\n",
              qPrintable(text), count, floorCount, rowsShown, rowsFloor);
  Line("    first page painted (floor: its 200 rows, plain)", Median(first), Median(fFirst), "goal < 50 ms");
  std::printf("      (of which the list read: %.2f ms)\n", Median(shown));
  Line("    counted, footers (floor: one plain count)", Median(counted), Median(fCount), "keys free meanwhile");
  Line("    Ctrl+End (floor: count + last row from the end)", Median(end), Median(fEnd), "");
  Line("    Ctrl+End against the whole result read once", Median(end), Median(fWhole), "goal <= 1.2x");
}

// The client report scrolled to its end: the window's first part, then
// every later part as the scroll bar reaches the end of what is shown (each
// part from where the one before ended), against reading its whole result
// once (the report's own statement without parts, and the plain grouping of
// the document lines a program without summaries runs).
void ClientReportToEnd(QApplication& app, Raw& raw, const QString& period, const QDate& from, const QDate& to,
                       int rounds) {
  TSupCltReportFrm w(nullptr, 0);
  w.show();
  app.processEvents();
  if (!period.isEmpty()) w.Period->SetPeriod(period);
  else w.Period->SetDates(from, to);
  rpt::TRptFilter f;
  f.range = w.Period->Range();
  std::vector<double> prog, firstPart, whole, literal;
  int parts = 0;
  qlonglong rows = 0, wholeRows = 0;
  sqlite3_stmt* lit = raw.Prepare(QString::fromUtf8(
      "select TB1.*,G.GoodsName,G.Unit,D.ColorName,D.SizeName,C.ClientName as supcltname,G.StyleID from (select "
      "T1.goodsid,T2.csid,sum(T1.num) as num,sum(T1.nmoney) as nmoney from transdetail T1 join transinfo T2 on "
      "T1.transcode=T2.transcode where T2.TransType like '销售%' and T2.TransDate>=:d1 and T2.TransDate<:d2 group by "
      "T2.csid,T1.goodsid) TB1 left join GoodsDetailInfo D on D.GoodsID=TB1.goodsid left join GoodsInfo G on "
      "G.StyleID=D.StyleID left join ClientInfo C on C.ClientID=TB1.csid order by TB1.csid,TB1.goodsid"));
  if (qEnvironmentVariableIsSet("BENCH_PLAN")) {
    // The plans of the statements of a later part.
    w.QueryData();
    std::vector<std::string> sqls;
    sqlite3_trace_v2(
        DM().Handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) -> int {
          if (char* e = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p))) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(e);
            sqlite3_free(e);
          }
          return 0;
        },
        &sqls);
    const auto t0 = Clock::now();
    w.Rows->FetchMore();
    std::printf("  a later part: %.2f ms\n", Ms(t0, Clock::now()));
    sqlite3_trace_v2(DM().Handle(), 0, nullptr, nullptr);
    for (const std::string& sql : sqls) {
      std::printf("  %s\n", sql.c_str());
      for (PResultSet rs = DM().RunSql("explain query plan " + QString::fromStdString(sql)); rs && !rs->Eof(); rs->Next())
        std::printf("    %s\n", qPrintable(rs->Value(rs->RecNo(), 3).toString()));
    }
  }
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    w.QueryData();
    firstPart.push_back(Ms(t0, Clock::now()));
    parts = 1;
    while (w.Rows->FetchMore()) ++parts;
    app.processEvents();
    prog.push_back(Ms(t0, Clock::now()));
    rows = w.DBGridEh1->RowCount();
    t0 = Clock::now();
    PResultSet all = rpt::SupCltRows(f);
    whole.push_back(Ms(t0, Clock::now()));
    wholeRows = all ? all->RecordCount() : 0;
    all.reset();
    t0 = Clock::now();
    raw.Run(lit, {f.range.From, f.range.ToNext});
    literal.push_back(Ms(t0, Clock::now()));
  }
  std::printf("  client report, %s: %lld rows in %d parts (whole read: %lld rows)\n",
              qPrintable(period.isEmpty() ? from.toString("yyyy-MM-dd") + ".." + to.toString("yyyy-MM-dd") : period),
              rows, parts, wholeRows);
  Line("    scrolled to its end (floor: its whole result once)", Median(prog), Median(whole), "goal <= 1.2x");
  Line("    scrolled to its end (floor: the plain grouping)", Median(prog), Median(literal), "");
  std::printf("      (its first part: %.2f ms)\n", Median(firstPart));
}
}  // namespace

int Measure(QApplication& app, const QString& path, bool writes);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QString err;
  // The lists are measured in a process of their own (--db PATH): the one
  // that generated the shop keeps the memory of the generation.
  if (argc == 3 && QByteArray(argv[1]) == "--db") {
    const QString path = QString::fromLocal8Bit(argv[2]);
    TDM::SetCacheSizeKb(TDM::kDefaultCacheMb * 1024);
    if (!DM().Open(path, SysSet().DbPassword(), &err)) {
      std::fprintf(stderr, "%s\n", qPrintable(err));
      return 1;
    }
    return Measure(app, path, true);
  }
  if (argc >= 3 && QByteArray(argv[1]) == "--home") {
    QString home = QString::fromLocal8Bit(argv[2]);
    if (!home.endsWith('/')) home += '/';
    app::SetAppPath(home);
    ResetSysSet(home);
    SysSet().LoadSet();
    if (!ConnectDatabase()) return 1;
    return Measure(app, home + "data/tavidb.db", argc > 3 && QByteArray(argv[3]) == "--writes");
  }
  const int members = argc > 1 ? std::max(1000, atoi(argv[1])) : 500000;
  const int styles = argc > 2 ? std::max(100, atoi(argv[2])) : 41667;
  QTemporaryDir dir;
  const QString path = dir.path() + "/data/tavidb.db";
  if (!newdb::CreateDatabase(path, SysSet().DbPassword(), &err) || !DM().Open(path, SysSet().DbPassword(), &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  TDM::SetCacheSizeKb(TDM::kDefaultCacheMb * 1024);
  const auto g0 = Clock::now();
  newdb::FillLarge(DM(), styles);
  const int have = static_cast<int>(DM().Scalar("select count(*) from ClientInfo").toLongLong());
  if (have < members) AddMembers(DM().Handle(), have, members);
  DM().Close();
  std::printf("shop made in %.0f s\n", Ms(g0, Clock::now()) / 1000);
  std::fflush(stdout);
  return QProcess::execute(QCoreApplication::applicationFilePath(), {"--db", path});
}

int Measure(QApplication& app, const QString& path, bool writes) {
  std::printf("shop: %lld styles, %lld variants, %lld members, %lld documents\n",
              DM().Scalar("select count(*) from GoodsInfo").toLongLong(),
              DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong(),
              DM().Scalar("select count(*) from ClientInfo").toLongLong(),
              DM().Scalar("select count(*) from transinfo").toLongLong());
  Raw raw(path);
  Raw other(path);  // another program on the same file
  const int variants = static_cast<int>(DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong());
  const int rounds = variants > 2000000 ? 3 : 5;

  {
    std::printf("goods picker on a short text (medians of %d; program and floor in turns):\n", rounds);
    // The texts: those of BENCH_TEXTS (comma-separated) or a text every
    // variant holds, a CJK one, one most hold, one some hold, one none holds.
    QStringList texts = qEnvironmentVariable("BENCH_TEXTS").split(',', Qt::SkipEmptyParts);
    if (texts.isEmpty()) texts = QStringList{"B", QString::fromUtf8("款"), "1", "99", "Q"};
    if (!qEnvironmentVariableIsSet("BENCH_REPORT_ONLY"))
      for (const QString& t : texts) PickerOnText(app, raw, t, rounds);
    if (qEnvironmentVariableIsSet("BENCH_PICKER_ONLY")) return 0;
  }
  if (qEnvironmentVariableIsSet("BENCH_REPORT_ONLY") || !qEnvironmentVariableIsSet("BENCH_NO_REPORT")) {
    // One round on the largest shops: a round reads the whole report three times.
    const int reportRounds = variants > 2000000 ? 1 : rounds;
    std::printf("reports scrolled to their end (medians of %d):\n", reportRounds);
    const QDate last = QDate::fromString(DM().Scalar("select max(TransDate) from transinfo").toString().left(10), "yyyy-MM-dd");
    ClientReportToEnd(app, raw, QString::fromUtf8("所有"), QDate(), QDate(), reportRounds);
    ClientReportToEnd(app, raw, QString(), last.addDays(-100), last, reportRounds);
    if (qEnvironmentVariableIsSet("BENCH_REPORT_ONLY")) return 0;
  }
  std::printf("lists (best of 3; program: the window as the user gets it; floor: the list's statements raw):\n");
  const long rssBefore = StatusKb("VmRSS");
  {
    // The client list.
    std::unique_ptr<TClientMngFrm> w;
    const TOpened open = OpenWindow(
        app, w, [] { return std::make_unique<TClientMngFrm>(); }, [](TClientMngFrm& f) { return f.DBGridEh1; },
        [](TClientMngFrm& f) { return f.List(); });
    int rows = 0;
    const double floorOpen = Best(3, [&] { return FloorList(raw, *w->List(), 0, &rows); });
    const double floorPage = Best(3, [&] { return FloorList(raw, *w->List(), 0, &rows, false); });
    Line("client list opens (first page painted)", open.first, floorPage, "goal < 100 ms");
    Line("  then counted (count and sums in the footers)", open.counted, floorOpen, "");
    const long rssOpen = StatusKb("VmRSS");
    QTableView* v = w->DBGridEh1->View();
    v->setFocus();
    const double end = Best(3, [&] {
      // The list read anew from its top each round: the last page is not held yet.
      w->List()->Show(w->List()->Query());
      KeyClick(v, Qt::Key_Home, Qt::ControlModifier);
      while (w->List()->TotalsPending()) app.processEvents(QEventLoop::WaitForMoreEvents);
      const auto t0 = Clock::now();
      KeyClick(v, Qt::Key_End, Qt::ControlModifier);
      app.processEvents();
      return Ms(t0, Clock::now());
    });
    // Floor: the last page read from the other end of the list's order (as
    // a plain program seeks it), the rows of the program's last page.
    const int last = w->DBGridEh1->RowCount() - 1;
    const int lastRows = last % TMemTable::kPageRows + 1;
    sqlite3_stmt* lastPage = raw.Prepare(w->List()->Query().select + " order by T1.rowid desc limit :lim");
    const double floorEnd = Best(3, [&] {
      QVariantList p = w->List()->Query().params;
      p << lastRows;
      const auto t0 = Clock::now();
      raw.Run(lastPage, p);
      return Ms(t0, Clock::now());
    });
    std::printf("  (Ctrl+End: row %d of %d, client %s)\n", w->DBGridEh1->ViewRowOf(w->DBGridEh1->CurrentRow()) + 1,
                w->DBGridEh1->RowCount(), qPrintable(w->DBGridEh1->FieldStr("ClientID")));
    Line("client list Ctrl+End (the last page read)", end, floorEnd, "");
    for (int i = 0; i < 30; ++i) KeyClick(v, Qt::Key_PageUp);
    app.processEvents();
    const long rssScrolled = StatusKb("VmRSS");

    if (writes) {
    // Another program's commit to a member: the list reads its totals and the page in view again.
    int round = 0;
    const double reload = Best(3, [&] {
      const QByteArray sql = "update ClientInfo set Integral=Integral+1 where rowid=" + QByteArray::number(100 + round++);
      if (sqlite3_exec(other.db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        std::printf("  !! %s\n", sqlite3_errmsg(other.db));
      const auto t0 = Clock::now();
      const bool did = w->List()->ReloadIfChanged();
      app.processEvents();
      const double ms = Ms(t0, Clock::now());
      if (!did) std::printf("  !! the list did not see the other program's commit\n");
      return ms;
    });
    const int at = w->DBGridEh1->ViewRowOf(w->DBGridEh1->CurrentRow());
    // The floor after the same kind of commit: another program's write
    // empties every connection's page cache, the raw one's too.
    const double floorReload = Best(3, [&] {
      const QByteArray sql = "update ClientInfo set Integral=Integral+1 where rowid=" + QByteArray::number(100 + round++);
      if (sqlite3_exec(other.db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        std::printf("  !! %s\n", sqlite3_errmsg(other.db));
      return FloorList(raw, *w->List(), at / TMemTable::kPageRows * TMemTable::kPageRows);
    });
    w->List()->ReloadIfChanged();  // the list takes the floor's commits in before the next case
    app.processEvents();
    Line("client list after another program's commit to a member", reload, floorReload, "");

    // Another program's sale (a document, stock): the list looks and reads nothing.
    sqlite3_stmt* stamp = raw.Prepare("select Stamp from TableStamp where TableName in (:a,:b)");
    const double look = Best(3, [&] {
      sqlite3_exec(other.db,
                   "BEGIN; insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney) "
                   "values(hex(randomblob(8)),'2026-01-01','销售出库','0000',5);"
                   "update GoodsDetailInfo set CurStorageCount=CurStorageCount-1 where rowid=1; COMMIT;",
                   nullptr, nullptr, nullptr);
      const int pages = w->DBGridEh1->DataSet()->PagesRead();
      const auto t0 = Clock::now();
      const bool did = w->List()->ReloadIfChanged();
      const double ms = Ms(t0, Clock::now());
      if (did || pages != w->DBGridEh1->DataSet()->PagesRead()) std::printf("  !! the list read again after a sale\n");
      return ms;
    });
    const double floorLook = Best(3, [&] {
      const auto t0 = Clock::now();
      raw.Run(stamp, {"ClientInfo", "LevelInfo"});
      return Ms(t0, Clock::now());
    });
    Line("client list after another program's sale (no reload)", look, floorLook, "");
    }
    std::printf("  memory: %ld MB before the list, %ld MB with it open, %ld MB after Ctrl+End and scrolling "
                "(peak %ld MB; goal < 200 MB)\n",
                rssBefore / 1024, rssOpen / 1024, rssScrolled / 1024, StatusKb("VmHWM") / 1024);
  }
  {
    // The goods list: styles with their brand, the first style's variants.
    std::unique_ptr<TGoodsMngFrm> w;
    const TOpened open = OpenWindow(
        app, w, [] { return std::make_unique<TGoodsMngFrm>(); }, [](TGoodsMngFrm& f) { return f.DBGridEh1; },
        [](TGoodsMngFrm& f) { return f.List(); });
    sqlite3_stmt* detail = raw.Prepare("Select * from GoodsDetailInfo where StyleID=:sid");
    const QString sid = w->DBGridEh1->FieldStr("StyleID");
    auto floor = [&](bool totals) {
      return Best(3, [&] {
        const auto t0 = Clock::now();
        FloorList(raw, *w->List(), 0, nullptr, totals);
        raw.Run(detail, {sid});
        return Ms(t0, Clock::now());
      });
    };
    Line("goods list opens (first page and the first's variants painted)", open.first, floor(false), "goal < 100 ms");
    Line("  then counted", open.counted, floor(true), "");
  }
  {
    // The goods picker without a text: every variant.
    std::unique_ptr<TSelGoodsFrm> w;
    const TOpened open = OpenWindow(
        app, w, [] { return std::make_unique<TSelGoodsFrm>(nullptr, 0, QString()); },
        [](TSelGoodsFrm& f) { return f.DBGridEh_SelGoods; }, [](TSelGoodsFrm& f) { return f.List; });
    const double floorOpen = Best(3, [&] { return FloorList(raw, *w->List, 0); });
    const double floorPage = Best(3, [&] { return FloorList(raw, *w->List, 0, nullptr, false); });
    const double totalsOnly = Best(3, [&] {
      sqlite3_stmt* st = raw.Prepare(w->List->TotalsSql());
      const auto t0 = Clock::now();
      raw.Run(st, w->List->Query().params);
      return Ms(t0, Clock::now());
    });
    std::printf("  (the picker's totals statement alone, raw: %.2f ms)\n", totalsOnly);
    Line("goods picker opens on every variant (first page painted)", open.first, floorPage, "goal < 100 ms");
    Line("  then counted (count and stock sum in the footers)", open.counted, floorOpen, "");
  }
  std::printf("memory at the end: %ld MB (peak %ld MB)\n", StatusKb("VmRSS") / 1024, StatusKb("VmHWM") / 1024);
  DM().Close();
  return 0;
}
