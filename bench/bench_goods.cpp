// The goods list on a large shop (about 4,200 styles with 12 variants each,
// 50,000 variants): opening the window, filtering by text and by category,
// and opening the style editor. The floor is the list query alone through
// RunSql; the ratio shows what the window adds. Goal: well under a second.
//
// Then the goods and client searches (the counter's look-up of a typed or
// scanned text, the picker's search, the client search), each against its
// floor: the plain `like '%text%'` query the search answers, stepped raw on
// the same connection with its statement kept prepared; a full barcode also
// against the raw exact barcode look-up. Goals: a search <= 5 ms at 50k
// variants, <= 20 ms at 500k, <= 50 ms at 6M; a full barcode < 1 ms.
//
//   bench_goods [STYLES]      a new shop of STYLES x 12 variants (4200)
//   bench_goods --home DIR    the searches only, on the shop in DIR (made
//                             by "tavictl init --size N"; its key and cache
//                             from its Setup.ini; nothing is written)
//
// Program and floor run in turns, medians; the floor reads every value of
// every row where the engine has it (no copies).
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <sqlcipher/sqlite3.h>

#include "app_env.h"
#include "client_ops.h"
#include "db_upgrade.h"
#include "gram_index.h"
#include "picker_ops.h"
#include "pos_sale_frm.h"
#include "data_grid.h"
#include "dm.h"
#include "goods_edit_frm.h"
#include "goods_mng_frm.h"
#include "goods_post.h"
#include "newdb.h"
#include "sys_set.h"
#include "open_shop.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;

template <class F>
double Median(int rounds, F f) {
  f();  // warm
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    t.push_back(Ms(t0, Clock::now()));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The program and its floor run in turns (each warmed once): their medians.
template <class P, class F>
std::pair<double, double> Paired(int rounds, P program, F floor) {
  program();
  floor();
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    program();
    a.push_back(Ms(t0, Clock::now()));
    t0 = Clock::now();
    floor();
    b.push_back(Ms(t0, Clock::now()));
  }
  return {Median(a), Median(b)};
}

// A statement stepped raw, prepared once: every row read as the program
// reads it (each value taken out).
class TRaw {
 public:
  TRaw(const char* sql) {
    if (sqlite3_prepare_v2(DM().Handle(), sql, -1, &st_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(DM().Handle()));
      std::abort();
    }
  }
  ~TRaw() { sqlite3_finalize(st_); }
  int Run(const QByteArray& text) {
    sqlite3_reset(st_);
    for (int i = 1; i <= sqlite3_bind_parameter_count(st_); ++i)
      sqlite3_bind_text(st_, i, text.constData(), text.size(), SQLITE_STATIC);
    int rows = 0;
    const int cols = sqlite3_column_count(st_);
    // Every value read where it lies, as a plain program reads a result.
    while (sqlite3_step(st_) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < cols; ++c) {
        switch (sqlite3_column_type(st_, c)) {
          case SQLITE_INTEGER: sqlite3_column_int64(st_, c); break;
          case SQLITE_FLOAT: sqlite3_column_double(st_, c); break;
          case SQLITE_NULL: break;
          default: sqlite3_column_text(st_, c); sqlite3_column_bytes(st_, c);
        }
      }
    }
    return rows;
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

QByteArray Contains(const QString& t) {
  QString e;
  for (const QChar c : t) {
    if (c == '\\' || c == '%' || c == '_') e += '\\';
    e += c;
  }
  return ('%' + e + '%').toUtf8();
}

void Line(const char* what, const QString& text, int rows, double program, double floor, const char* floorName) {
  std::printf("  %-26s %-22s %6d rows  program %8.3f ms  %s %8.3f ms  ratio %7.3fx\n", what,
              qPrintable("\"" + text + "\""), rows, program, floorName, floor, program / floor);
}

// The searches against their plain queries on the open shop.
void SearchBench() {
  const qint64 variants = DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong();
  const qint64 members = DM().Scalar("select count(*) from ClientInfo").toLongLong();
  // BENCH_ROUNDS lowers the runs per case on a very large shop (the plain
  // query reads every row each time).
  const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS")) : 7;
  std::printf("searches on %lld variants, %lld members (median of %d; floor = plain like query, raw)\n", variants, members, rounds);
  // A variant in the middle of the catalogue.
  PResultSet mid = RunSql("select T3.GoodsID,T3.Barcode,T1.StyleID,T1.GoodsName,T1.JianMa from GoodsDetailInfo T3 join "
                          "GoodsInfo T1 on T1.StyleID=T3.StyleID order by T3.ID limit 1 offset :o",
                          {variants / 2});
  const QString barcode = mid->Str("Barcode"), code = mid->Str("GoodsID"), name = mid->Str("GoodsName"),
                initials = mid->Str("JianMa"), style = mid->Str("StyleID");
  PResultSet member = RunSql("select ClientID,Mobile,ClientName from ClientInfo order by rowid limit 1 offset :o", {members / 2});
  const QString mobile = member->Str("Mobile"), memberName = member->Str("ClientName");
  if (qEnvironmentVariableIsSet("BENCH_PLAN")) {
    auto plan = [](const QString& sql, const QVariantList& v) {
      for (PResultSet rs = RunSql("explain query plan " + sql, v); rs && !rs->Eof(); rs->Next())
        std::printf("    %s\n", qPrintable(rs->Value(rs->RecNo(), 3).toString()));
    };
    const QString head = "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsDetailInfo TB3 "
                         "join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where ";
    plan(head + "TB3.Barcode=:b", {barcode});
    const gramindex::TCandidates c = gramindex::GoodsCandidates(DM(), barcode, "TB3.ID");
    std::printf("  %s\n", qPrintable(c.sql));
    plan(head + "(barcode like :b escape '\\') and " + c.sql + " order by TB1.StyleID,TB3.ID",
         QVariantList{Contains(barcode)} + c.values);
    // The counter's scan of three characters: the candidates walked.
    const gramindex::TCandidates w = gramindex::GoodsCandidateRows(DM(), style.left(3));
    std::printf("  %s\n", qPrintable(w.sql));
    QString scan = head + "(TB1.StyleID like :s escape '\\') limit 8";
    scan.replace("from GoodsDetailInfo TB3", "from (" + w.sql + ") K cross join GoodsDetailInfo TB3 on TB3.ID=K.ID");
    plan(scan, w.values + QVariantList{Contains(style.left(3))});
    const auto t0 = Clock::now();
    for (int i = 0; i < 5; ++i) gramindex::GoodsCandidateRows(DM(), style.left(3));
    std::printf("  candidates worked out: %.3f ms\n", Ms(t0, Clock::now()) / 5);
  }

  // The counter's look-up (FindPosGoods) and its plain query.
  TRaw counterPlain(
      "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsDetailInfo TB3 "
      "join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where "
      "(TB1.StyleID like ? escape '\\' or GoodsID like ? escape '\\' or GoodsName like ? escape '\\' or barcode like ? "
      "escape '\\' or TB1.Jianma like ? escape '\\') order by TB1.StyleID,TB3.ID");
  // The counter's own question (one variant, or several for the picker):
  // the plain query's first two rows.
  TRaw counterPlainTwo(
      "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsDetailInfo TB3 "
      "join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where "
      "(TB1.StyleID like ? escape '\\' or GoodsID like ? escape '\\' or GoodsName like ? escape '\\' or barcode like ? "
      "escape '\\' or TB1.Jianma like ? escape '\\') limit 2");
  TRaw exactBarcode(
      "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsDetailInfo TB3 "
      "join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where "
      "TB3.Barcode=?");
  std::printf("the counter's goods look-up (typed or scanned):\n");
  const struct {
    const char* what;
    QString text;
  } goods[] = {
      {"full barcode", barcode},
      {"end of a barcode", barcode.right(7)},
      {"variant code", code},
      {"style number", style},
      {"name (Chinese)", name},
      {"initials, mixed case", initials.left(2).toLower() + initials.mid(2)},
      {"five digits of a barcode", barcode.mid(4, 5)},
      {"three characters", style.left(3)},
      {"two characters (scans)", name.left(2)},
      {"nothing found", QString::fromUtf8("无此货品")},
  };
  for (const auto& g : goods) {
    int rows = 0, plainRows = 0;
    const auto [program, floor] = Paired(rounds, [&] {
      PResultSet rs = FindPosGoods(g.text, true);
      rows = rs ? rs->RecordCount() : 0;
    }, [&] { plainRows = counterPlain.Run(Contains(g.text)); });
    if (rows != plainRows) std::printf("  ROWS DIFFER: %d vs %d\n", rows, plainRows);
    Line(g.what, g.text, rows, program, floor, "plain like");
    // What the counter runs: the first two found (one is sold, two open the
    // picker), against the plain query's first two.
    int two = 0, plainTwo = 0;
    const auto [scan, scanFloor] = Paired(rounds, [&] {
      PResultSet rs = FindPosGoods(g.text, true, 2);
      two = rs ? rs->RecordCount() : 0;
    }, [&] { plainTwo = counterPlainTwo.Run(Contains(g.text)); });
    if (two != std::min(rows, 2) || plainTwo != two) std::printf("  ROWS DIFFER: %d vs %d\n", two, plainTwo);
    Line("  the counter's scan", g.text, two, scan, scanFloor, "first two ");
  }
  {
    int rows = 0;
    const auto [program, floor] = Paired(rounds, [&] { rows = FindPosGoods(barcode, true)->RecordCount(); }, [&] { exactBarcode.Run(barcode.toUtf8()); });
    Line("full barcode vs exact", barcode, rows, program, floor, "exact =   ");
  }

  // What the index costs a posting: a style with 12 variants written (and
  // rolled back), with the index's triggers and without them.
  auto post = [&] {
    TTransGuard tr(DM());
    DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID) values('ZZ9999',:n,'CSKS','009','')",
              {QString::fromUtf8("测试款式九九")});
    for (int i = 0; i < 12; ++i)
      DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('ZZ9999',:g,:c,'XL',:b)",
                {QString("ZZ9999%1").arg(i, 4, 10, QChar('0')), QString::fromUtf8("红色"), QString("69%1").arg(i + 9990000000LL)});
    DM().Exec("update GoodsInfo set GoodsName=:n where StyleID='ZZ9999'", {QString::fromUtf8("测试款式改名")});
  };
  const double withIndex = Median(rounds, post);
  double without = 0;
  {
    TTransGuard tr(DM());
    gramindex::SuspendTriggers(DM());
    without = Median(rounds, [&] {
      DM().Exec("savepoint p");
      DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID) values('ZZ9999',:n,'CSKS','009','')",
                {QString::fromUtf8("测试款式九九")});
      for (int i = 0; i < 12; ++i)
        DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('ZZ9999',:g,:c,'XL',:b)",
                  {QString("ZZ9999%1").arg(i, 4, 10, QChar('0')), QString::fromUtf8("红色"), QString("69%1").arg(i + 9990000000LL)});
      DM().Exec("update GoodsInfo set GoodsName=:n where StyleID='ZZ9999'", {QString::fromUtf8("测试款式改名")});
      DM().Exec("rollback to p");
      DM().Exec("release p");
    });
  }  // rolled back: the triggers are there again
  std::printf("a style with 12 variants posted (rolled back): with the index %.3f ms, without %.3f ms, ratio %.2fx\n",
              withIndex, without, withIndex / without);

  std::printf("the picker (variants) and the clients:\n");
  TRaw pickerPlain(
      "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount from GoodsInfo TB1,BrandInfo TB2,"
      "GoodsDetailInfo TB3 where TB1.StyleID=TB3.StyleID and TB1.BrandID=TB2.BrandID and TB3.IsStop=0 and "
      "(TB1.StyleID like ? escape '\\' or GoodsID like ? escape '\\' or GoodsName like ? escape '\\' or barcode like ? "
      "escape '\\' or JianMa like ? escape '\\') order by TB1.StyleID,TB3.ID");
  {
    int rows = 0;
    const auto [program, floor] = Paired(rounds, [&] {
      PResultSet rs = pickers::SearchGoods(pickers::gmVariant, name);
      rows = rs ? rs->RecordCount() : 0;
    }, [&] { pickerPlain.Run(Contains(name)); });
    Line("picker, name", name, rows, program, floor, "plain like");
  }
  TRaw clientPlain(
      "select T1.*,LevelName,lrebate from ClientInfo T1,LevelInfo T2 where T1.LevelID=T2.LevelID and (ClientID like ? "
      "escape '\\' or ClientName like ? escape '\\' or jianma like ? escape '\\' or tel like ? escape '\\' or mobile "
      "like ? escape '\\') and State='\xe6\xad\xa3\xe5\xb8\xb8' order by T1.rowid");
  for (const QString& t : {mobile, mobile.right(6), memberName}) {
    int rows = 0;
    const auto [program, floor] = Paired(rounds, [&] {
      PResultSet rs = pickers::SearchActiveClients(t);
      rows = rs ? rs->RecordCount() : 0;
    }, [&] { clientPlain.Run(Contains(t)); });
    Line("active clients", t, rows, program, floor, "plain like");
  }
}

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
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 2 && QByteArray(argv[1]) == "--home") {
    app::SetAppPath(QString::fromLocal8Bit(argv[2]) + "/");
    ResetSysSet(app::AppPath());
    SysSet().LoadSet();
    // Opened as the program opens it: its key and page cache from its
    // settings. Nothing is written (the posting case is rolled back).
    if (!ConnectDatabase()) return 1;
    SearchBench();
    DM().Close();
    return 0;
  }
  const int styles = argc > 1 ? std::max(1, atoi(argv[1])) : 4200;
  QTemporaryDir dir;
  const QString home = dir.path() + "/";
  qputenv("TAVISALE_HOME", home.toUtf8());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  QString err;
  if (!newdb::CreateDatabase(app::DatabasePath(), TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  if (!DM().Open(app::DatabasePath(), TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  const auto f0 = Clock::now();
  newdb::FillLarge(DM(), styles);
  std::printf("filled %d styles, %lld variants in %.0f ms\n", styles,
              DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong(), Ms(f0, Clock::now()));
  SysSet().LoadSet();
  app::CurOperID = "000";
  app::Rights = app::SplitRights(DM().Scalar("select rights from operinfo where operid='000'").toString());

  const int rounds = 5;
  const QString all = stock::LikeAny("");
  const double floorAll = Best(rounds, [&] {
    PResultSet rs = RunSql("select T1.*,Brand from GoodsInfo T1 left join BrandInfo T2 on T1.BrandID=T2.BrandID "
                           "where (T1.StyleID like :sid escape '\\' or goodsname like :gn escape '\\' or jianma like :jm "
                           "escape '\\')",
                           {all, all, all});
    if (!rs || rs->RecordCount() < styles) std::abort();
  });
  int rows = 0;
  const double open = Best(rounds, [&] {
    TGoodsMngFrm f;
    f.resize(1100, 680);
    f.show();
    QApplication::processEvents();
    rows = f.DBGridEh1->RowCount();
    f.close();
  });
  TGoodsMngFrm f;
  f.resize(1100, 680);
  f.show();
  QApplication::processEvents();
  const QString one = QString::fromUtf8("批量款式4117");
  int hits = 0;
  const double byText = Best(rounds, [&] {
    f.LoadData(one);
    QApplication::processEvents();
    hits = f.DBGridEh1->RowCount();
  });
  const double byInitials = Best(rounds, [&] {
    f.LoadData("PLKS41");
    QApplication::processEvents();
  });
  const double allAgain = Best(rounds, [&] {
    f.LoadData("");
    QApplication::processEvents();
  });
  const double byCategory = Best(rounds, [&] {
    f.LoadCategory("009");
    QApplication::processEvents();
  });
  const double editor = Best(rounds, [&] {
    TGoodsEditFrm e(nullptr, 1, "B004117");
    e.show();
    QApplication::processEvents();
    e.close();
  });

  std::printf("list query alone (floor): %8.1f ms\n", floorAll);
  std::printf("open goods list (%d rows): %8.1f ms  (%.1fx floor)\n", rows, open, open / floorAll);
  std::printf("filter by name (%d hit):   %8.1f ms\n", hits, byText);
  std::printf("filter by initials:        %8.1f ms\n", byInitials);
  std::printf("filter emptied (all rows): %8.1f ms  (%.1fx floor)\n", allAgain, allAgain / floorAll);
  std::printf("category sub-tree:         %8.1f ms\n", byCategory);
  std::printf("open style editor:         %8.1f ms\n", editor);
  SearchBench();
  DM().Close();
  return 0;
}
