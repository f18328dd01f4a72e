// Lists read a page at a time: the grid shows the first screen from one page,
// keys and the scroll bar read the pages they reach, a title sorts in SQL,
// footers come from SQL, row colours follow, and a reload happens only when a
// table of the list was written (here or by another connection).
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "data_grid.h"
#include "db_upgrade.h"
#include "lazy_list.h"

#include <QElapsedTimer>
#include "sys_set.h"
#include "table_stamp.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

constexpr int kMembers = 1000;  // five pages

// Members M0000..M0999; every 7th is "挂失", balances 0.01 * (i % 97).
void FillMembers() {
  TTransGuard tr;
  for (int i = 0; i < kMembers; ++i)
    DM().RunSql("insert into ClientInfo(ClientID,ClientName,LevelID,Balance,Integral,State,IsDef) "
                "values(:a,:b,'MV01',:c,:d,:e,0)",
                {QString("M%1").arg(i, 4, 10, QChar('0')), U("会员%1").arg(i), (i % 97) / 100.0, i % 13,
                 i % 7 == 0 ? U("挂失") : U("正常")},
                true);
  tr.Commit();
}

TListQuery Members(const QString& where = QString(), const QVariantList& params = {}) {
  TListQuery q;
  q.select = "select T1.ClientID,T1.ClientName,T1.Balance,T1.Integral,T1.State,levelname from ClientInfo T1,"
             "levelInfo T2 where T1.LevelID=T2.LevelID and T1.ClientID like 'M%'" + where;
  q.params = params;
  q.order = "T1.rowid";
  q.key = "ClientID";
  q.sums = QStringList{"Balance", "Integral"};
  q.tables = QStringList{"ClientInfo", "LevelInfo"};
  return q;
}

struct ListWindow {
  TDataGrid g;
  TLazyList list{&g, nullptr};
  ListWindow() {
    g.AddColumn("ClientID", U("客户编号"), 90).FooterCount(U("共：0个记录"));
    g.AddColumn("ClientName", U("客户姓名"), 90);
    g.AddColumn("Balance", U("卡内余额"), 80).Format("0.00").FooterSum();
    g.AddColumn("Integral", U("当前积分"), 70).FooterSum();
    g.AddColumn("State", U("状态"), 50);
    g.SetRowStyle([](const TMemTable& t, int row, QColor*, QColor* bg) {
      if (t.Str(row, "State") != U("正常")) *bg = Qt::magenta;
    });
    g.resize(600, 400);
    g.show();
    QApplication::processEvents();
  }
  // Shown, and painted: then the list is counted.
  void Show(const TListQuery& q) {
    list.Show(q);
    Counted();
  }
  void Counted() { EXPECT_TRUE(QTest::qWaitFor([&] { return !list.TotalsPending(); }, 5000)); }
  int Pages() const { return g.DataSet()->PagesRead(); }
  QString Id(int viewRow) const { return g.CellText(viewRow, 0); }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(g.View(), static_cast<Qt::Key>(key), mods);
    QApplication::processEvents();
  }
};

// A page of rows made up by the fetch itself, counting its calls.
PResultSet FakePage(int offset, int limit, int rows, int* calls) {
  ++*calls;
  std::vector<QVector<QVariant>> out;
  for (int r = offset; r < rows && (limit < 0 || r < offset + limit); ++r) out.push_back({r, QString("R%1").arg(r)});
  if (out.empty()) return nullptr;
  return std::make_shared<TResultSet>(QStringList{"N", "Name"}, std::move(out));
}

}  // namespace

class LazyList : public TaviTest {};

TEST_F(LazyList, FirstScreenFromOnePageAndKeysReadThePagesTheyReach) {
  FillMembers();
  ListWindow w;
  // On screen at once with its first page, before the list is counted:
  // the count and sums are empty, not those of the page.
  w.list.Show(Members());
  EXPECT_EQ(w.g.RowCount(), TMemTable::kPageRows);
  EXPECT_TRUE(w.list.TotalsPending());
  EXPECT_EQ(w.g.FooterText(0), QString());
  EXPECT_EQ(w.g.FooterText(2), QString());
  EXPECT_EQ(w.Id(0), "M0000");
  EXPECT_EQ(w.g.FieldStr("ClientID"), "M0000");
  // Ctrl+End before the window was idle counts the list first: its real end.
  w.g.View()->setFocus();
  w.Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(w.g.RowCount(), kMembers);
  EXPECT_EQ(w.g.FooterText(0), U("共：1000个记录"));
  EXPECT_EQ(w.g.FieldStr("ClientID"), "M0999");
  EXPECT_EQ(w.g.FieldStr("ClientName"), U("会员999"));
  EXPECT_LE(w.Pages(), 2);  // the last page, none in between

  // Shown again: its first page is painted, then it is counted: the count
  // from SQL, the rows of the first page only.
  bool painted = false, countedFirst = false;
  const auto link = QObject::connect(&w.g, &TDataGrid::Painted, [&] {
    if (!painted) countedFirst = !w.list.TotalsPending();
    painted = true;
  });
  w.Show(Members());
  QObject::disconnect(link);
  EXPECT_TRUE(painted);
  EXPECT_FALSE(countedFirst);
  EXPECT_FALSE(w.list.TotalsPending());
  EXPECT_EQ(w.g.RowCount(), kMembers);
  EXPECT_EQ(w.g.FooterText(0), U("共：1000个记录"));
  EXPECT_EQ(w.Pages(), 1);
  const int before = w.Pages();
  for (int i = 0; i < 40; ++i) w.Key(Qt::Key_PageDown);
  // Every row on the way was painted from its page: each read once.
  EXPECT_GT(w.g.ViewRowOf(w.g.CurrentRow()), 200);
  EXPECT_EQ(w.g.FieldStr("ClientID"), QString("M%1").arg(w.g.ViewRowOf(w.g.CurrentRow()), 4, 10, QChar('0')));
  EXPECT_LE(w.Pages(), before + 4);
}

TEST_F(LazyList, FooterCountAndSumsComeFromTheWholeQuery) {
  FillMembers();
  ListWindow w;
  w.Show(Members());
  qlonglong cents = 0, points = 0;
  for (int i = 0; i < kMembers; ++i) {
    cents += i % 97;
    points += i % 13;
  }
  EXPECT_EQ(w.g.FooterText(0), U("共：1000个记录"));
  EXPECT_EQ(w.g.FooterText(2), QString::number(cents / 100.0, 'f', 2));
  EXPECT_EQ(w.g.FooterText(3), QString::number(points));
  EXPECT_EQ(w.g.FooterSum("Balance"), Money::FromUnits(cents * 100));
  EXPECT_EQ(w.Pages(), 1);  // none of it read the rows

  // A filter with a value: the same numbers over the rows it keeps.
  w.Show(Members(" and T1.State=:st", {U("挂失")}));
  qlonglong lostCents = 0;
  int lost = 0;
  for (int i = 0; i < kMembers; i += 7) {
    lostCents += i % 97;
    ++lost;
  }
  EXPECT_EQ(w.g.RowCount(), lost);
  EXPECT_EQ(w.g.FooterText(0), U("共：%1个记录").arg(lost));
  EXPECT_EQ(w.g.FooterText(2), QString::number(lostCents / 100.0, 'f', 2));

  // No row: an empty grid, count 0, sums 0.
  w.Show(Members(" and T1.State=:st", {U("禁用")}));
  EXPECT_EQ(w.g.RowCount(), 0);
  EXPECT_EQ(w.g.FooterText(0), U("共：0个记录"));
  EXPECT_EQ(w.g.FooterText(2), "0.00");
}

TEST_F(LazyList, TitleClickSortsInSqlAcrossPagesAndRowColoursFollow) {
  FillMembers();
  ListWindow w;
  w.Show(Members());
  QHeaderView* h = w.g.View()->horizontalHeader();
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(2) + 5, 5));
  w.Counted();
  EXPECT_EQ(w.g.SortColumn(), 2);
  EXPECT_EQ(w.g.SortOrder(), Qt::AscendingOrder);
  EXPECT_EQ(w.Pages(), 1);  // read again in order, one page
  // The order SQL gives over every row: balance, then the ID.
  std::vector<std::pair<int, QString>> want;
  for (int i = 0; i < kMembers; ++i) want.emplace_back(i % 97, QString("M%1").arg(i, 4, 10, QChar('0')));
  std::sort(want.begin(), want.end());
  for (int v : {0, 1, 199, 200, 555, 999}) EXPECT_EQ(w.Id(v), want[v].second) << v;

  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(2) + 5, 5));
  w.Counted();
  EXPECT_EQ(w.g.SortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(w.g.CellValue(0, 2).toDouble(), 0.96);
  EXPECT_EQ(w.g.CellValue(999, 2).toDouble(), 0.0);

  // The rule paints rows read late the same as the first ones.
  QAbstractItemModel* m = w.g.View()->model();
  int painted = 0, plain = 0;
  for (int v = 700; v < 900; ++v) {
    const bool lost = w.g.CellText(v, 4) == U("挂失");
    const QVariant bg = m->data(m->index(v, 0), Qt::BackgroundRole);
    EXPECT_EQ(bg.isValid() && bg.value<QBrush>().color() == Qt::magenta, lost) << v;
    (lost ? painted : plain)++;
  }
  EXPECT_GT(painted, 0);
  EXPECT_GT(plain, 0);
  // The sort stays when the list is read again.
  w.list.Reload();
  EXPECT_EQ(w.g.CellValue(0, 2).toDouble(), 0.96);
}

TEST_F(LazyList, ReloadsOnlyWhenATableOfTheListWasWrittenHereOrElsewhere) {
  FillMembers();
  ListWindow w;
  w.Show(Members());
  w.g.SetCurrentRow(w.g.DataRowOf(650));
  const int pages = w.Pages();

  // A sale's writes touch other tables: nothing is read.
  DM().RunSql("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney) values('XS1','2026-01-01',:t,'M0001',5)",
              {U("销售出库")}, true);
  DM().RunSql("update GoodsDetailInfo set CurStorageCount=CurStorageCount-1", {}, true);
  EXPECT_FALSE(w.list.ReloadIfChanged());
  EXPECT_EQ(w.Pages(), pages);

  // Another program's commit to the clients: read again, the user stays on his row.
  {
    TDM other;
    QString err;
    ASSERT_TRUE(OpenOther(other, &err)) << err.toStdString();
    other.Exec(U("update ClientInfo set ClientName='改名' where ClientID='M0650'"));
  }
  EXPECT_TRUE(w.list.ReloadIfChanged());
  EXPECT_EQ(w.Pages(), 1);  // the page the user is on, read first
  EXPECT_EQ(w.g.FieldStr("ClientID"), "M0650");
  EXPECT_EQ(w.g.FieldStr("ClientName"), U("改名"));
  EXPECT_EQ(w.Id(0), "M0000");
  EXPECT_FALSE(w.list.ReloadIfChanged());  // once

  // Deleted rows: the list gets shorter, footers follow.
  DM().RunSql("delete from ClientInfo where ClientID>='M0900'", {}, true);
  EXPECT_TRUE(w.list.ReloadIfChanged());
  EXPECT_EQ(w.g.RowCount(), 900);
  EXPECT_EQ(w.g.FooterText(0), U("共：900个记录"));
}

TEST_F(LazyList, StampsChangeWithEveryWriteOfTheirTablesOnly) {
  const qint64 clients = tablestamp::Of({"ClientInfo"});
  const qint64 goods = tablestamp::Of({"GoodsInfo", "GoodsDetailInfo", "BrandInfo"});
  ASSERT_GE(clients, 0);
  DM().RunSql("insert into ClientInfo(ClientID,ClientName,LevelID,State) values('X1','x','MV01','正常')", {}, true);
  DM().RunSql("update ClientInfo set Tel='1' where ClientID='X1'", {}, true);
  DM().RunSql("delete from ClientInfo where ClientID='X1'", {}, true);
  EXPECT_EQ(tablestamp::Of({"ClientInfo"}), clients + 3);
  EXPECT_EQ(tablestamp::Of({"GoodsInfo", "GoodsDetailInfo", "BrandInfo"}), goods);
  // A write rolled back leaves the stamp as it was.
  {
    TTransGuard tr;
    DM().RunSql("update ClientInfo set Tel='2'", {}, true);
  }
  EXPECT_EQ(tablestamp::Of({"ClientInfo"}), clients + 3);
}

TEST_F(LazyList, AFileMadeBeforeTheStampsGetsThemFromTheUpgrade) {
  DM().RunSql("drop table TableStamp", {}, true);
  DM().RunSql("drop trigger ts_ClientInfo_u", {}, true);
  EXPECT_EQ(tablestamp::Of({"ClientInfo"}), -1);
  UpdateDataBase();
  const qint64 fresh = tablestamp::Of({"ClientInfo"});
  DM().RunSql("update ClientInfo set Tel='3'", {}, true);
  EXPECT_GT(tablestamp::Of({"ClientInfo"}), fresh);
}

TEST_F(LazyList, PagesLongUnusedAreLetGoAndReadAgain) {
  TMemTable t;
  int calls = 0;
  const int rows = TMemTable::kPageRows * (TMemTable::kPagesKept + 10) + 37;
  auto fetch = [&](int off, int lim) { return FakePage(off, lim, rows, &calls); };
  t.SetLazySource(fetch(0, TMemTable::kPageRows), rows, fetch);
  EXPECT_EQ(t.RecordCount(), rows);
  for (int r = 0; r < rows; ++r) ASSERT_EQ(t.Value(r, "Name").toString(), QString("R%1").arg(r));
  EXPECT_EQ(calls, rows / TMemTable::kPageRows + 1);
  int loaded = 0;
  for (int r = 0; r < rows; ++r) loaded += t.IsRowLoaded(r);
  EXPECT_LE(loaded, TMemTable::kPageRows * TMemTable::kPagesKept);
  EXPECT_FALSE(t.IsRowLoaded(0));
  EXPECT_EQ(t.Value(5, "N").toInt(), 5);  // read again
  EXPECT_EQ(calls, rows / TMemTable::kPageRows + 2);

  // A list that lost rows since it was counted: the missing ones are NULL.
  TMemTable s;
  int c2 = 0;
  auto shrunk = [&](int off, int lim) { return FakePage(off, lim, 250, &c2); };
  s.SetLazySource(shrunk(0, TMemTable::kPageRows), 400, shrunk);
  EXPECT_EQ(s.Value(249, "N").toInt(), 249);
  EXPECT_TRUE(s.Value(399, "N").isNull());
  // Reading everything at once ends the paging.
  s.LoadAllRows();
  EXPECT_FALSE(s.IsLazy());
  EXPECT_EQ(s.Value(100, "Name").toString(), "R100");
}

// ---------------------------------------------------------------- walked lists

namespace {
// The members list walked by the clients' order in parts of `partRows`
// clients.
TListQuery WalkedMembers(const QString& where = QString(), const QVariantList& params = {}) {
  TListQuery q = Members(where, params);
  q.walkKey = "T1.rowid";
  q.walkTable = "ClientInfo";
  q.walkColumn = "rowid";
  return q;
}

// The IDs of a query's rows in its order, read whole.
QStringList PlainIds(const TListQuery& q) {
  QStringList out;
  PResultSet rs = DM().RunSql(q.select + " order by " + q.order, q.params);
  for (int r = 0; rs && r < rs->RecordCount(); ++r) out << rs->Value(r, "ClientID").toString();
  return out;
}

struct WalkTuning {
  explicit WalkTuning(int partRows) { TLazyList::SetWalkTuning(partRows, 30, 25); }
  ~WalkTuning() { TLazyList::SetWalkTuning(0, 30, 25); }
};
}  // namespace

TEST_F(LazyList, WalkedListShowsItsFirstPartsAtOnceThenGrowsToTheWholeQueryWhileIdle) {
  FillMembers();
  WalkTuning tuning(60);
  ListWindow w;
  const TListQuery q = WalkedMembers();
  w.list.Show(q);
  // The first page from the first parts, not the whole list: nothing
  // counted yet, the footers empty.
  EXPECT_GE(w.g.RowCount(), TMemTable::kPageRows);
  EXPECT_LT(w.g.RowCount(), kMembers);
  EXPECT_LE(w.list.PartsRead(), 6);
  EXPECT_TRUE(w.list.TotalsPending());
  EXPECT_EQ(w.g.FooterText(0), QString());
  EXPECT_EQ(w.Id(0), "M0000");
  // A key moves within the rows there without counting the rest.
  w.g.View()->setFocus();
  w.Key(Qt::Key_Down);
  EXPECT_EQ(w.g.FieldStr("ClientID"), "M0001");
  // Idle: the rest is walked, the count and sums those of the whole query.
  w.Counted();
  EXPECT_EQ(w.g.RowCount(), kMembers);
  EXPECT_EQ(w.g.FooterText(0), U("共：1000个记录"));
  qlonglong cents = 0, points = 0;
  for (int i = 0; i < kMembers; ++i) {
    cents += i % 97;
    points += i % 13;
  }
  EXPECT_EQ(w.g.FooterSum("Balance"), Money::FromUnits(cents * 100));
  EXPECT_EQ(w.g.FooterText(3), QString::number(points));
  // Every row where the whole query has it, pages across parts included.
  const QStringList want = PlainIds(q);
  ASSERT_EQ(want.size(), kMembers);
  for (int v = kMembers - 1; v >= 0; v -= 37) EXPECT_EQ(w.Id(v), want[v]) << v;
  for (int v : {0, 199, 200, 201, 599, 600, 999}) EXPECT_EQ(w.Id(v), want[v]) << v;
}

TEST_F(LazyList, WalkedListOfRareRowsKeepsItsSmallPartsAndMatchesThePlainQuery) {
  FillMembers();
  // Parts of every size: each a few rows of the filter, one empty.
  for (int parts : {7, 60, 400}) {
    WalkTuning tuning(parts);
    ListWindow w;
    const TListQuery q = WalkedMembers(" and T1.State=:st and T1.Integral<:pts", {U("挂失"), 5});
    w.Show(q);
    const QStringList want = PlainIds(q);
    ASSERT_GT(want.size(), 20);
    EXPECT_EQ(w.g.RowCount(), want.size()) << parts;
    EXPECT_EQ(w.g.FooterText(0), U("共：%1个记录").arg(want.size())) << parts;
    for (int v = 0; v < want.size(); ++v) EXPECT_EQ(w.Id(v), want[v]) << parts << " " << v;
    PResultSet sum = DM().RunSql("select sum(Balance) from (" + q.select + ")", q.params);
    EXPECT_EQ(w.g.FooterSum("Balance"), MoneyOf(sum->Value(0, 0))) << parts;
  }
  // No row at all: an empty grid, counted 0.
  WalkTuning tuning(60);
  ListWindow w;
  w.Show(WalkedMembers(" and T1.State=:st", {U("禁用")}));
  EXPECT_EQ(w.g.RowCount(), 0);
  EXPECT_EQ(w.g.FooterText(0), U("共：0个记录"));
}

TEST_F(LazyList, WalkedListReachesItsEndByCtrlEndAndAnotherShowEndsTheOldWalk) {
  FillMembers();
  WalkTuning tuning(20);
  ListWindow w;
  w.list.Show(WalkedMembers());
  ASSERT_TRUE(w.list.TotalsPending());
  // Ctrl+End before the walk is done: walked to the end first, the last row.
  w.g.View()->setFocus();
  w.Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_FALSE(w.list.TotalsPending());
  EXPECT_EQ(w.g.RowCount(), kMembers);
  EXPECT_EQ(w.g.FieldStr("ClientID"), "M0999");
  EXPECT_EQ(w.g.FooterText(0), U("共：1000个记录"));
  w.Key(Qt::Key_Up);
  EXPECT_EQ(w.g.FieldStr("ClientID"), "M0998");

  // A new text while the old list is walked: the old walk reads no more parts.
  w.list.Show(WalkedMembers());
  ASSERT_TRUE(w.list.TotalsPending());
  const int before = w.list.PartsRead();
  const TListQuery lost = WalkedMembers(" and T1.State=:st", {U("挂失")});
  w.Show(lost);
  const int both = w.list.PartsRead() - before;
  ListWindow alone;
  alone.Show(lost);
  EXPECT_EQ(both, alone.list.PartsRead());
  EXPECT_EQ(w.g.RowCount(), PlainIds(lost).size());
  EXPECT_EQ(w.Id(0), "M0000");
  EXPECT_EQ(w.Id(1), "M0007");
}

TEST_F(LazyList, WalkedListSortsByATitleOverEveryRow) {
  FillMembers();
  WalkTuning tuning(60);
  ListWindow w;
  w.list.Show(WalkedMembers());
  QHeaderView* h = w.g.View()->horizontalHeader();
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(2) + 5, 5));
  w.Counted();
  EXPECT_EQ(w.g.RowCount(), kMembers);
  std::vector<std::pair<int, QString>> want;
  for (int i = 0; i < kMembers; ++i) want.emplace_back(i % 97, QString("M%1").arg(i, 4, 10, QChar('0')));
  std::sort(want.begin(), want.end());
  for (int v : {0, 1, 199, 200, 555, 999}) EXPECT_EQ(w.Id(v), want[v].second) << v;
  EXPECT_EQ(w.g.FooterText(0), U("共：1000个记录"));
}
