// tavictl and the search index: "check" tells an index that disagrees with
// the tables, "check --fix" and "reindex" make it whole again.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "dm.h"
#include "gram_index.h"
#include "sys_set.h"
#include "tavisale_process.h"

namespace {

using CtlRun = apptest::TToolRun;

CtlRun Ctl(const QStringList& args, const QString& home) {
  return apptest::RunTavictl(args + QStringList{"--home", home}, home, 120000);
}

// Runs statements on the demo shop's database (it keeps the default key).
qint64 OnDb(const QString& home, const QStringList& sql) {
  TDM dm;
  QString err;
  if (!dm.Open(home + "/data/tavidb.db", TSysSetCls::kDefaultDbPassword, &err)) return -1;
  qint64 changed = 0;
  for (const QString& s : sql) changed += dm.Exec(s);
  return changed;
}

}  // namespace

TEST(SearchIndexTool, CheckTellsADisagreeingIndexAndFixOrReindexMendsIt) {
  QTemporaryDir dir;
  const QString home = dir.path() + "/shop";
  ASSERT_EQ(Ctl({"init", "--demo"}, home).code, 0);
  CtlRun c = Ctl({"check"}, home);
  ASSERT_EQ(c.code, 0) << c.err.toStdString();

  // A writer that went round the triggers: a variant's pieces lost.
  const qint64 lost = OnDb(home, {"delete from GoodsGram where ID=(select min(ID) from GoodsDetailInfo)"});
  ASSERT_GT(lost, 0);
  c = Ctl({"check"}, home);
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.err.trimmed(),
            QString::fromUtf8("tavictl: 搜索索引与数据不符（GoodsGram：缺少 %1 条，多出 0 条）").arg(lost));
  c = Ctl({"check", "--fix"}, home);
  EXPECT_EQ(c.code, 0) << c.err.toStdString();
  EXPECT_TRUE(c.out.contains(QString::fromUtf8("已重建搜索索引"))) << c.out.toStdString();
  c = Ctl({"check"}, home);
  EXPECT_EQ(c.code, 0) << c.err.toStdString();
  EXPECT_FALSE(c.out.contains(QString::fromUtf8("已重建搜索索引")));

  // An index with rows of no client and without its triggers: reindex.
  OnDb(home, {"insert into ClientGram(Gram,ClientID) values('abc','nobody')", "drop trigger tr_clientinfo_gram_ins"});
  c = Ctl({"reindex"}, home);
  EXPECT_EQ(c.code, 0) << c.err.toStdString();
  EXPECT_TRUE(c.out.startsWith(QString::fromUtf8("已重建搜索索引：款式 "))) << c.out.toStdString();
  EXPECT_EQ(OnDb(home, {"insert into ClientInfo(ClientID,ClientName,LevelID) values('N1','abcdef','MV01')",
                        "delete from ClientGram where ClientID='N1'"}),
            1 + 5)  // the client, and its pieces made by the trigger again: abc bcd cde def abcdef, n1 has none
      << "the insert trigger came back";
  c = Ctl({"check"}, home);
  EXPECT_EQ(c.code, 1);
  EXPECT_TRUE(c.err.contains("ClientGram")) << c.err.toStdString();
}

// tavictl analyze refreshes the engine's statistics on demand; while another
// program holds a posting open it waits, then says why it did not run.
TEST(StatisticsTool, AnalyzeMeasuresTheTablesAndTellsALockedDatabase) {
  QTemporaryDir dir;
  const QString home = dir.path() + "/shop";
  ASSERT_EQ(Ctl({"init", "--demo"}, home).code, 0);
  auto statRows = [&] {
    TDM dm;
    QString err;
    if (!dm.Open(home + "/data/tavidb.db", TSysSetCls::kDefaultDbPassword, &err)) return qint64(-1);
    try {
      return dm.Scalar("select count(*) from sqlite_stat1 where tbl in ('GoodsDetailInfo','ClientInfo','transinfo')").toLongLong();
    } catch (const EDbError&) {
      return qint64(0);  // no statistics yet: the table is made by the first ANALYZE
    }
  };
  EXPECT_EQ(statRows(), 0);
  CtlRun c = Ctl({"analyze"}, home);
  ASSERT_EQ(c.code, 0) << c.err.toStdString();
  EXPECT_TRUE(c.out.startsWith(QString::fromUtf8("已更新查询统计信息："))) << c.out.toStdString();
  EXPECT_TRUE(c.out.contains(QString::fromUtf8(" 个表，用时 "))) << c.out.toStdString();
  EXPECT_GE(statRows(), 2);  // the goods' and the clients' indexes at least
  EXPECT_EQ(Ctl({"analyze", "extra"}, home).code, 2);

  // Another program in the middle of a posting: analyze waits, then fails.
  TDM writer;
  QString err;
  ASSERT_TRUE(writer.Open(home + "/data/tavidb.db", TSysSetCls::kDefaultDbPassword, &err));
  writer.BeginTrans();
  writer.Exec("update ClientInfo set Remark='x' where ClientID='1001'");
  c = Ctl({"analyze"}, home);
  writer.RollbackTrans();
  EXPECT_EQ(c.code, 1);
  // The last line says why (the data module's own log line may come before it).
  EXPECT_EQ(c.err.trimmed().section('\n', -1), QString::fromUtf8("tavictl: 无法更新查询统计信息：database is locked"))
      << c.err.toStdString();
}
