// The goods list on a large shop (about 4,200 styles with 12 variants each,
// 50,000 variants): opening the window, filtering by text and by category,
// and opening the style editor. The floor is the list query alone through
// RunSql; the ratio shows what the window adds. Goal: well under a second.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app_env.h"
#include "data_grid.h"
#include "dm.h"
#include "goods_edit_frm.h"
#include "goods_mng_frm.h"
#include "goods_post.h"
#include "newdb.h"
#include "sys_set.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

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
  DM().Close();
  return 0;
}
