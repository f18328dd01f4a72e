// tavictl import as scripts run it: the bad rows printed, nothing written
// while the file has them, a dry run, the good file written, opening stock,
// and a shop that `tavictl check` finds whole afterwards, also after an
// import killed half-way. On the file and, when there is a test server, on
// the server.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "dm.h"
#include "import_files.h"
#include "ini_file.h"
#include "pg_fixture.h"
#include "sys_set.h"
#include "tavisale_process.h"

namespace {

using CtlRun = apptest::TToolRun;

// Runs tavictl with its shop folder set to home, returning what apptest::RunTavictl gives back:
// exit code, standard output and standard error.
CtlRun Ctl(const QStringList& args, const QString& home) { return apptest::RunTavictl(args, home); }

// Each test gets a fresh temporary folder holding a demo shop made by tavictl init. The parameter
// "file" or "server" picks the engine.
class ImportToolTest : public ::testing::TestWithParam<const char*> {
 protected:
  // For the server the shop is made by init with the test server's settings given as options.
  // Without a test server the test is skipped, not failed.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    home = dir.path() + "/shop";
    QDir().mkpath(home);
    if (Server()) {
      if (!db.Ready()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
      const TDbConfig& c = db.Config();
      const CtlRun r = Ctl({"init", "--engine", "postgresql", "--demo", "--server", c.server, "--port",
                         QString::number(c.port), "--dbname", c.dbname, "--username", c.username, "--password",
                         c.password},
                        home);
      ASSERT_EQ(r.code, 0) << r.err.toStdString();
    } else {
      const CtlRun r = Ctl({"init", "--demo"}, home);
      ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
  }
  // True only for the "server" parameter; any other value takes the file engine.
  bool Server() const { return QString(GetParam()) == "server"; }
  QString Path(const QString& name) const { return dir.filePath(name); }

  // First value of a query on the shop's database.
  QVariant Q(const QString& sql) {
    // A new data module is opened each call from what Setup.ini holds now, so it sees what tavictl
    // just wrote. When opening fails, the failure is recorded and an invalid QVariant is returned,
    // which reads as 0 or as an empty string.
    TDM dm;
    QString err;
    IniFile ini(home + "/Setup.ini");
    ini.Load();
    const TDbConfig cfg = TDbConfig::Read(ini);
    const bool open = cfg.IsServer() ? dm.Open(cfg, &err)
                                     : dm.Open(home + "/data/tavidb.db", TSysSetCls::kDefaultDbPassword, &err);
    EXPECT_TRUE(open) << err.toStdString();
    return open ? dm.Scalar(sql) : QVariant();
  }

  // Ready() is false when no test server is configured.
  pgtest::TestDb db;
  QTemporaryDir dir;
  QString home;
};

}  // namespace

TEST_P(ImportToolTest, BadRowsAreToldAndNothingIsWrittenUntilTheFileIsGood) {
  QJsonArray rows;
  rows.append(importtest::Texts({"款号", "商品名称", "商品类别", "品牌", "颜色", "尺码", "商品编码", "对应条码"}));
  rows.append(importtest::Texts({"T1", "运动T恤", "T恤", "朔嘉", "黑色", "S", "T1S", "00069001"}));
  rows.append(importtest::Texts({"T1", "运动T恤", "T恤", "朔嘉", "紫", "M", "T1M", ""}));
  ASSERT_TRUE(importtest::MakeXlsx(Path("goods.xlsx"), rows));

  // Without --create-missing, one bad row fails the whole import with code 1. The count of T1
  // styles staying 0 shows that not even the good row was written.
  CtlRun r = Ctl({"import", "goods", Path("goods.xlsx")}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, U("文件：xlsx，工作表“Sheet”\n第3行 错误：颜色“紫”不存在（可勾选自动添加）\n"));
  EXPECT_EQ(r.err, U("tavictl: 文件中有 1 行错误，没有导入任何数据（改正后再导入，或选择只导入正确的行）\n"));
  EXPECT_EQ(Q("select count(*) from GoodsInfo where StyleID='T1'").toInt(), 0);

  // A dry run with --create-missing shows which colour it would make and the counts it would
  // reach. ColorInfo still has no 紫 afterwards, so the dry run wrote nothing.
  r = Ctl({"import", "goods", Path("goods.xlsx"), "--dry-run", "--create-missing"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, U("文件：xlsx，工作表“Sheet”\n将新建颜色：紫（编号09）\n"
                     "检查完成（没有写入）：新增 2 条，更新 0 条，跳过 0 条，错误 0 条\n"));
  EXPECT_EQ(Q("select count(*) from ColorInfo where ColorName='紫'").toInt(), 0);

  // The real run makes the colour and writes both variants. The barcode is read back as the text
  // 00069001, leading zeros included.
  r = Ctl({"import", "goods", Path("goods.xlsx"), "--create-missing"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.endsWith(U("导入完成：新增 2 条，更新 0 条，跳过 0 条，错误 0 条\n"))) << r.out.toStdString();
  EXPECT_EQ(Q("select Barcode from GoodsDetailInfo where GoodsID='T1S'").toString(), "00069001");
  EXPECT_EQ(Q("select ColorName from GoodsDetailInfo where GoodsID='T1M'").toString(), U("紫"));

  // The same file again: every row exists, nothing to import.
  r = Ctl({"import", "goods", Path("goods.xlsx")}, home);
  // On a second run both rows already exist and are counted as skipped. Code 1 here means there
  // was nothing to write; it does not mean the file had errors.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, U("tavictl: 没有需要导入的行，没有写入任何数据（新增 0 条，更新 0 条，跳过 2 条，错误 0 条）\n"));

  // Opening stock from a GB18030 file.
  ASSERT_TRUE(importtest::WriteGb18030(Path("stock.csv"), U("商品编码,数量,成本价\r\nT1S,8,35\r\nT1M,2,35\r\n")));
  // The opening-stock file is GB18030 with Windows line ends, and the tool names that encoding in
  // its first line. It makes exactly one opening-stock document under operator 000 with a number
  // starting QC, and sets T1S's stock to 8.
  r = Ctl({"import", "stock", Path("stock.csv")}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(U("文件：CSV（GB18030）\n导入完成：新增 2 条，更新 0 条，跳过 0 条，错误 0 条；期初库存单号 QC")))
      << r.out.toStdString();
  EXPECT_EQ(Q("select CurStorageCount from GoodsDetailInfo where GoodsID='T1S'").toInt(), 8);
  EXPECT_EQ(Q("select count(*) from transinfo where TransType='期初库存' and OperID='000'").toInt(), 1);

  // After both imports the shop must still pass tavictl check.
  r = Ctl({"check"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("ok\n")) << r.out.toStdString();

  // Words it does not know.
  EXPECT_EQ(Ctl({"import", "shoes", Path("goods.xlsx")}, home).code, 2);
  // An unknown kind or a missing file argument is a usage error with code 2. A file that cannot be
  // opened is a run failure with code 1, and its message names the path.
  EXPECT_EQ(Ctl({"import", "goods"}, home).code, 2);
  r = Ctl({"import", "members", Path("nothing.csv")}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, U("tavictl: 无法打开文件：%1\n").arg(Path("nothing.csv")));
}

// Each TEST_P runs twice, once on the file and once on the server. The server instance skips
// itself in SetUp when no test server is set.
INSTANTIATE_TEST_SUITE_P(Engines, ImportToolTest, ::testing::Values("file", "server"));

// This test always runs on the file engine, because the count helper below opens the file database
// directly.
TEST(ImportToolKilled, AnImportKilledWhileWritingLeavesTheShopAsItWas) {
  QTemporaryDir dir;
  const QString home = dir.path() + "/shop";
  ASSERT_EQ(Ctl({"init", "--demo"}, home).code, 0);
  // 80,000 variants of 8,000 styles: written in some seconds, killed after the first 5,000.
  QByteArray csv = U("款号,商品名称,商品类别,品牌,颜色,尺码\n").toUtf8();
  // The 8,000 styles times 5 colours times 2 sizes give 80,000 rows. Style numbers are zero-padded
  // to four digits, K0000 to K7999.
  const char* colors[] = {"黑色", "白色", "红色", "蓝色", "灰色"};
  for (int s = 0; s < 8000; ++s)
    for (const char* c : colors)
      for (const char* z : {"S", "M"})
        csv += U("K%1,款%1,T恤,朔嘉,%2,%3\n").arg(s, 4, 10, QChar('0')).arg(U(c), z).toUtf8();
  ASSERT_TRUE(importtest::WriteBytes(dir.filePath("big.csv"), csv));
  // Each call opens the file database afresh, so after the kill it reads only what reached the
  // file.
  auto count = [&](const char* sql) {
    TDM dm;
    QString err;
    EXPECT_TRUE(dm.Open(home + "/data/tavidb.db", TSysSetCls::kDefaultDbPassword, &err)) << err.toStdString();
    return dm.Scalar(sql).toLongLong();
  };
  // These are the demo shop's own counts, the baseline the counts after the kill and after the
  // full import are compared with.
  const qlonglong styles = count("select count(*) from GoodsInfo");
  const qlonglong variants = count("select count(*) from GoodsDetailInfo");

  // The tool is started here rather than through Ctl, so the test can read its progress on
  // standard error while it runs and kill it.
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  p.setProcessEnvironment(env);
  p.start(apptest::BinDir() + "tavictl", {"import", "goods", dir.filePath("big.csv")});
  ASSERT_TRUE(p.waitForStarted());
  QByteArray err;
  // Standard error is polled in 100 ms steps, at most 1200 times (about two minutes). Polling
  // stops at the first progress line or when the process ends.
  for (int i = 0; i < 1200 && p.state() == QProcess::Running && !err.contains(U("写入：").toUtf8()); ++i) {
    p.waitForReadyRead(100);
    err += p.readAllStandardError();
  }
  // The first progress line must be 5000 of 80000. That puts the kill after some rows were sent
  // and before the end.
  ASSERT_TRUE(err.contains(U("写入：5000 / 80000").toUtf8())) << err.toStdString();
  p.kill();  // SIGKILL, in the middle of the transaction
  p.waitForFinished();
  // Unchanged counts mean the killed run left none of its rows behind.
  EXPECT_EQ(count("select count(*) from GoodsInfo"), styles);
  EXPECT_EQ(count("select count(*) from GoodsDetailInfo"), variants);
  const CtlRun r = Ctl({"check"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("ok\n")) << r.out.toStdString();
  // And the whole file goes in afterwards.
  const CtlRun whole = Ctl({"import", "goods", dir.filePath("big.csv")}, home);
  EXPECT_EQ(whole.code, 0) << whole.err.toStdString();
  // The full run adds all 80,000 variants on top of the baseline.
  EXPECT_EQ(count("select count(*) from GoodsDetailInfo"), variants + 80000);
  EXPECT_EQ(Ctl({"check"}, home).code, 0);
}
