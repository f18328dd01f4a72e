// tavictl backup / restore / check of a shop on the database server, as cron
// and the shop owner run them; skipped without a test server.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "dm.h"
#include "ini_file.h"
#include "newdb.h"
#include "pg_admin.h"
#include "pg_fixture.h"
#include "pg_schema.h"
#include "rpt_sum.h"
#include "sys_set.h"
#include "tavisale_process.h"

namespace {
// Turns a UTF-8 literal into a QString for the Chinese messages and paths.
QString U(const char* s) { return QString::fromUtf8(s); }

// code is the exit code. It is -1 when the process did not exit normally, and -999 when it was
// killed after the two-minute limit.
struct ToolRun {
  int code;
  QString out;
  QString err;
};

// TMPDIR is set only when tmpDir is given, so a test can see which temporary files the tool
// leaves. The input is written and standard input closed, so a tool reading it meets the end at
// once when input is empty.
ToolRun Tavictl(const QStringList& args, const QString& home, const QString& tmpDir = QString(),
               const QByteArray& input = QByteArray()) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  if (!tmpDir.isEmpty()) env.insert("TMPDIR", tmpDir);
  p.setProcessEnvironment(env);
  p.start(apptest::BinDir() + "tavictl", args);
  p.write(input);
  p.closeWriteChannel();
  // After the 120-second limit the process is killed and waited for, so it does not outlive the
  // test.
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return {-999, {}, {}};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// This fixture is only for the server and is skipped without TAVI_PG_HOST. The shop and backup
// folder names hold a space and Chinese characters, so every path the tool handles has both.
class PgTavictl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db.Ready()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
    ASSERT_TRUE(dir.isValid());
    home = dir.path() + U("/店 铺");
    backPath = home + U("/备份 文件");
    QDir().mkpath(home);
    // The database gets company 甲 and 300 clients. Their balances g/7.0 have fractions, so
    // Content's sum shows any lost row or rounding.
    ASSERT_TRUE(db.Create());
    db.Exec("create table dbinfo (ComName text); insert into dbinfo values ('甲');"
            "create table clientinfo (ClientID text primary key, Balance numeric(19,4));"
            "insert into clientinfo select 'C' || g, g / 7.0 from generate_series(1, 300) g;");
    WriteIni(db.Config());
  }
  // Setup.ini is loaded first so other keys stay. Then the database settings and the backup folder
  // are written, and the save must succeed.
  void WriteIni(const TDbConfig& c) {
    IniFile ini(home + "/Setup.ini");
    ini.Load();
    c.Write(ini);
    ini.WriteString("BackSet", "BackPath", backPath);
    ASSERT_TRUE(ini.Save());
  }
  // Returns the company name, then clientinfo's row count and balance sum. Equal lists before and
  // after mean the data is unchanged.
  QStringList Content() {
    return db.Rows("select ComName from dbinfo") + db.Rows("select count(*), sum(Balance) from clientinfo");
  }

  pgtest::TestDb db;
  QTemporaryDir dir;
  QString home, backPath;
};
}  // namespace

TEST_F(PgTavictl, BackupCheckAndRestoreWorkOnTheServer) {
  const QStringList before = Content();
  ToolRun r = Tavictl({"backup"}, home);
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  // The first output line is the backup's path. It must be the backup folder, a 14-digit stamp (as
  // in yyyyMMddHHmmss) and .tavipg.
  const QString file = r.out.trimmed();
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(backPath) + "/\\d{14}\\.tavipg$").match(file).hasMatch())
      << qPrintable(r.out);
  ASSERT_TRUE(QFile::exists(file));

  // Check prints ok on its first line and, on its second, that the newest backup was verified.
  r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_EQ(r.out.split('\n').value(0), "ok");
  EXPECT_EQ(r.out.split('\n').value(1), U("备份已验证，可以恢复：") + file);

  // In text order, ClientID < 'C2' removes C1, C10 to C19 and C100 to C199, which is 1 + 10 + 100
  // = 111 rows. With the company name changed, Content must differ.
  db.Exec("update dbinfo set ComName = '乙'; delete from clientinfo where ClientID < 'C2'");
  ASSERT_NE(Content(), before);
  // Restore replaces the database and keeps the old one under a name ending in _old_ and a stamp.
  // So the data matches the backup again, and exactly two databases exist.
  r = Tavictl({"restore", file}, home);
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.startsWith(U("数据库 %1 已从备份恢复，原数据库保留为 %1_old_").arg(db.Name()))) << qPrintable(r.out);
  EXPECT_EQ(Content(), before);
  EXPECT_EQ(db.Databases().size(), 2);  // the shop's and the one kept aside

  // --keep 1 after a second backup leaves only the new one.
  QThread::sleep(1);
  // The one-second sleep gives this backup a different stamp from the first, since stamps have
  // second resolution. With --verify and --keep 1 the tool prints the new path, the verified line
  // and the deleted old path, and one file remains.
  r = Tavictl({"backup", "--verify", "--keep", "1"}, home);
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  const QStringList lines = r.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << qPrintable(r.out);
  EXPECT_EQ(lines[1], U("备份已验证，可以恢复：") + lines[0]);
  EXPECT_EQ(lines[2], U("已删除旧备份：") + file);
  EXPECT_EQ(QDir(backPath).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(PgTavictl, FaultsAreOneLineWithTheirReasonAndTheShopStays) {
  const QStringList before = Content();
  // The file is 4096 bytes of 'x', which no restore can read.
  QFile bad(home + "/bad.tavipg");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(4096, 'x'));
  bad.close();
  // The failure must be one line with exit code 1. No data may change and no extra database may be
  // left on the server.
  ToolRun r = Tavictl({"restore", bad.fileName()}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(U("tavictl: 恢复失败：备份文件已损坏或不是数据库服务器的备份（"))) << qPrintable(r.err);
  EXPECT_EQ(r.err.count('\n'), 1);
  EXPECT_EQ(Content(), before);
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});

  // No backup yet: check says so but the database itself is fine.
  r = Tavictl({"check"}, home);
  // Code 0: a missing backup is only reported, not counted as a fault.
  EXPECT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(U("备份文件夹中还没有备份："))) << qPrintable(r.out);

  // With a wrong password, backup fails with the server's own reason but never shows the password.
  // No file is left in the backup folder, and check fails too.
  TDbConfig wrong = db.Config();
  wrong.password = "wrong-password";
  WriteIni(wrong);
  r = Tavictl({"backup"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(U("tavictl: 备份失败：数据库服务器拒绝登录，请检查用户名和密码（"))) << qPrintable(r.err);
  EXPECT_TRUE(r.err.contains("password authentication failed")) << qPrintable(r.err);
  EXPECT_FALSE(r.err.contains("wrong-password"));
  EXPECT_TRUE(QDir(backPath).entryList(QDir::Files | QDir::Hidden).isEmpty());
  r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("password authentication failed")) << qPrintable(r.err);
}

// Databases named after restore, migrate or init with an old stamp stand for killed runs. The one
// named check with the current stamp counts as running, and the _old_ one is a restore's kept
// copy. Check must list only the three leftovers.
TEST_F(PgTavictl, CheckNamesAndFixRemovesLeftoversOfKilledRuns) {
  const QString now = QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
  const QString killed = db.Name() + "_restore_20200101000000", running = db.Name() + "_check_" + now,
                kept = db.Name() + "_old_20200101000000", killedMove = db.Name() + "_migrate_20200101000000",
                killedInit = db.Name() + "_init_20200101000000";
  for (const QString& name : {killed, running, kept, killedMove, killedInit})
    ASSERT_TRUE(pgadmin::CreateDatabase(db.Config(), name, nullptr)) << qPrintable(name);
  QDir().mkpath(backPath);
  // The name looks like an unfinished backup. Its time is set an hour back after the data is
  // written and closed, so the write does not move it forward again.
  const QString part = backPath + "/.20200101000000.tavipg.part-1-0000abcd";
  QFile f(part);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("half");
  f.close();
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  f.close();

  ToolRun r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(U("遗留的临时数据库：") + killed + "\n")) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(U("遗留的临时数据库：") + killedMove + "\n")) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(U("遗留的临时数据库：") + killedInit + "\n")) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(U("遗留的临时文件：") + part + "\n")) << qPrintable(r.out);
  EXPECT_FALSE(r.out.contains(running)) << qPrintable(r.out);
  EXPECT_FALSE(r.out.contains(kept)) << qPrintable(r.out);
  // With --fix the three leftover databases are dropped and the old part file is deleted. The
  // shop's, the running and the kept database stay.
  r = Tavictl({"check", "--fix"}, home);
  EXPECT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(U("已删除遗留的临时数据库：") + killed + "\n")) << qPrintable(r.out);
  EXPECT_EQ(db.Databases(), (QStringList{db.Name(), running, kept}));
  EXPECT_FALSE(QFile::exists(part));
}

// A backup that --verify cannot prove (the restore program fails) does not
// stay among the backups.
TEST_F(PgTavictl, AFailedVerifyRemovesTheBackupItCouldNotProve) {
  // A fake pg_restore prints a read error and exits 1. It is put ahead of the rest of PATH for the
  // tool's process only.
  QTemporaryDir bin;
  QFile fake(bin.filePath("pg_restore"));
  ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
  fake.write("#!/bin/sh\necho 'pg_restore: error: could not read from input file: end of file' >&2\nexit 1\n");
  fake.close();
  QFile::setPermissions(fake.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  env.insert("PATH", bin.path() + ":" + env.value("PATH"));
  p.setProcessEnvironment(env);
  p.start(apptest::BinDir() + "tavictl", {"backup", "--verify"});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  // The verify failure gives code 1, says the unproved file was deleted, and leaves the backup
  // folder empty and no extra database.
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(err.startsWith(U("tavictl: 备份验证失败："))) << qPrintable(err);
  EXPECT_TRUE(err.endsWith(U("（没有通过验证的备份文件已删除）\n"))) << qPrintable(err);
  EXPECT_TRUE(QDir(backPath).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});
}

// Settings that name the database like an option or a connection text are
// refused before any program of the server runs.
TEST_F(PgTavictl, ADatabaseNameLikeAnOptionIsRefused) {
  // One name reads as a connection text and the other as an option that would write a file. Each
  // must be refused with the same message before a backup starts, and /tmp/tavi-evil must not
  // appear.
  for (const char* name : {"dbname=postgres", "--file=/tmp/tavi-evil"}) {
    SCOPED_TRACE(name);
    TDbConfig odd = db.Config();
    odd.dbname = QString::fromUtf8(name);
    WriteIni(odd);
    const ToolRun r = Tavictl({"backup"}, home);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, U("tavictl: 设置文件 Setup.ini 的 [database] 中，数据库名“%1”会被数据库服务器的程序当作命令选项或"
                       "连接字符串（数据库名不能以“-”开头，不能含有“=”，也不能以“postgresql://”开头），请改用普通的数据库名！\n")
                         .arg(QString::fromUtf8(name)));
    EXPECT_FALSE(QFile::exists("/tmp/tavi-evil"));
    // The backup folder is either absent or empty.
    EXPECT_FALSE(QDir(backPath).exists() && !QDir(backPath).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
}

// A backup of another shop on the server is restored only with --other-shop.
TEST_F(PgTavictl, RestoreOfAnotherShopNeedsTheOtherShopSwitch) {
  // The current shop gets ShopID A and one document, XS1. A second database gets company 丙, ShopID
  // B and no documents. It is backed up and dropped, and Setup.ini points back at the current
  // shop.
  db.Exec("alter table dbinfo add column ShopID text; update dbinfo set ShopID='A';"
          "create table transinfo (Transcode text primary key, TransDate text);"
          "insert into transinfo values ('XS1','2026-03-01 09:00:00');");
  TDbConfig other = db.Config();
  other.dbname = db.Name() + "_other";
  ASSERT_TRUE(pgadmin::CreateDatabase(db.Config(), other.dbname, nullptr));
  db.Exec("create table dbinfo (ComName text, ShopID text); insert into dbinfo values ('丙','B');"
          "create table transinfo (Transcode text primary key, TransDate text);",
          other.dbname);
  WriteIni(other);
  ToolRun r = Tavictl({"backup"}, home);
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  const QString file = r.out.trimmed();
  ASSERT_TRUE(pgadmin::DropDatabase(db.Config(), other.dbname, nullptr));
  WriteIni(db.Config());
  const QStringList before = Content();
  // Without --other-shop the restore is refused with both shops described, and nothing changes.
  // With the switch it restores, and dbinfo holds 丙.
  r = Tavictl({"restore", file}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, U("tavictl: 数据恢复失败：备份文件中是另一个店铺的数据（公司名称：丙，没有单据），当前店铺是（公司名称：甲，"
                     "单据 1 张（2026-03-01 至 2026-03-01），最新单据 XS1），没有恢复。确实要用它替换当前店铺的数据时，"
                     "请加 --other-shop\n"));
  EXPECT_EQ(Content(), before);
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});
  r = Tavictl({"restore", file, "--other-shop"}, home);
  EXPECT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_EQ(db.Rows("select ComName from dbinfo"), QStringList{U("丙")});
}

// ---------------------------------------------------------------- migrate

class PgMigrateCli : public PgTavictl {
 protected:
  // The base SetUp is not called, so no database exists on the server yet. The shop is made on the
  // file with key file-key-1, and Setup.ini then gets that key as filekey plus the server
  // settings.
  void SetUp() override {
    if (!db.Ready()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
    ASSERT_TRUE(dir.isValid());
    home = dir.path() + U("/店 铺");
    backPath = home + U("/备份 文件");
    QDir().mkpath(home);
    // A shop on the file with its own key, moved to the server: the key stays as filekey.
    ASSERT_EQ(Tavictl({"init", "--demo", "--key", "file-key-1"}, home).code, 0);
    IniFile ini(home + "/Setup.ini");
    ini.Load();
    ini.WriteString("database", "filekey", "file-key-1");
    db.Config().Write(ini);
    ASSERT_TRUE(ini.Save());
  }
};

TEST_F(PgMigrateCli, MovesTheShopOrLeavesNothingOnTheServer) {
  // Either migrate fails with the exact message and leaves no database, and the test is skipped,
  // or it must succeed.
  ToolRun r = Tavictl({"migrate"}, home);
  if (r.err.contains(U("服务器数据模块未接入"))) {
    // Until the server's schema is wired in, migrate must fail cleanly.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, U("tavictl: 迁移失败，服务器上没有留下任何数据：无法在服务器上建立数据表："
                       "本程序还不能在服务器上建立数据表（服务器数据模块未接入）\n"));
    EXPECT_TRUE(db.Databases().isEmpty());
    GTEST_SKIP() << "server schema not wired in yet";
  }
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(U("迁移完成："))) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(U("行数与各数字列合计均与文件一致；数据库 %1").arg(db.Name()))) << qPrintable(r.out);
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});
  EXPECT_EQ(db.Rows("select count(*) from operinfo where operid = '000'"), QStringList{"1"});
  // A second move into the filled database is refused before anything is made.
  r = Tavictl({"migrate"}, home);
  // A second migrate finds the tables already there and refuses before making anything. So still
  // only the one database exists.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(U("已有"))) << qPrintable(r.err);
  EXPECT_TRUE(r.err.contains(U("张数据表：只能迁移到新的或空的数据库"))) << qPrintable(r.err);
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});
}

TEST_F(PgMigrateCli, NeedsAServerAndTheFilesKey) {
  // A wrong file key, a wrong server password, or an engine set to the file are each refused with
  // their own message. Nothing is made on the server in any case.
  ToolRun r = Tavictl({"migrate", "--key", "not-the-key"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(U("tavictl: 无法打开数据库文件（密钥不对时用 --key 给出文件的密钥）："))) << qPrintable(r.err);
  EXPECT_TRUE(db.Databases().isEmpty());

  TDbConfig wrong = db.Config();
  wrong.password = "wrong-password";
  WriteIni(wrong);
  r = Tavictl({"migrate"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(U("tavictl: 迁移失败，服务器上没有留下任何数据：无法连接数据库服务器"))) << qPrintable(r.err);
  EXPECT_TRUE(r.err.contains("password authentication failed")) << qPrintable(r.err);
  EXPECT_TRUE(db.Databases().isEmpty());

  TDbConfig file = db.Config();
  file.engine = TDbConfig::SqlCipher;
  WriteIni(file);
  r = Tavictl({"migrate"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(U("tavictl: Setup.ini 的 [database] 中没有设置数据库服务器"))) << qPrintable(r.err);
}

// ---------------------------------------------------------------- init on the server

namespace {
// Rows of every shop table of the database open in dm (on the server: of those
// it has).
QMap<QString, qint64> RowCounts(TDM& dm) {
  // On the server, tables it lacks are left out, so the map's keys show which shop tables it has.
  QMap<QString, qint64> out;
  for (const QString& t : newdb::ShopTables())
    if (!dm.IsServer() || pgschema::TableExists(dm, t)) out[t] = dm.Scalar("select count(*) from " + t).toLongLong();
  return out;
}
QMap<QString, qint64> FileRowCounts(const QString& home, const QString& key) {
  // On a failed open the failure is recorded and an empty map returned, so the comparisons that
  // follow fail.
  TDM file;
  QString err;
  EXPECT_TRUE(file.Open(home + "/data/tavidb.db", key, &err)) << qPrintable(err);
  return file.IsOpen() ? RowCounts(file) : QMap<QString, qint64>();
}
}  // namespace

class PgInitCli : public PgTavictl {
 protected:
  void SetUp() override {
    // Neither a database nor Setup.ini is made, so init starts from nothing on the server.
    if (!db.Ready()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
    ASSERT_TRUE(dir.isValid());
    home = dir.path() + U("/店 铺");
    QDir().mkpath(home);
  }
  // The server's settings as options of init.
  QStringList ServerOptions(const TDbConfig& c) const {
    return {"--server", c.server, "--port", QString::number(c.port), "--dbname", c.dbname,
            "--username", c.username, "--password", c.password};
  }
  // Returns Setup.ini's raw text, or an empty string when the file is missing, for comparing it
  // before and after a run.
  QString IniText() {
    QFile f(home + "/Setup.ini");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

TEST_F(PgInitCli, DemoShopOnTheServerOpensWithTheDemoRowsAndIsNeverMadeTwice) {
  // A shop that was on the file keeps its file's key as filekey.
  {
    // The password entry in [database] plays a file shop's key. Init on the server must keep it as
    // filekey.
    IniFile ini(home + "/Setup.ini");
    ini.WriteString("database", "password", "file-key-7");
    ASSERT_TRUE(ini.Save());
  }
  ToolRun r = Tavictl(QStringList{"init", "--engine", "postgresql", "--demo"} + ServerOptions(db.Config()), home);
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  const TDbConfig& c = db.Config();
  EXPECT_EQ(r.out, U("已在数据库服务器 %1:%2 上新建店铺数据库 %3（演示数据）\n数据库设置已写入：%4/Setup.ini（[database]，engine=postgresql）\n")
                       .arg(c.server)
                       .arg(c.port)
                       .arg(c.dbname, home));
  EXPECT_FALSE((r.out + r.err).contains(c.password));
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});
  IniFile ini(home + "/Setup.ini");
  ini.Load();
  const TDbConfig written = TDbConfig::Read(ini);
  EXPECT_TRUE(written.IsServer());
  EXPECT_EQ(written.ConnInfo(), c.ConnInfo());
  EXPECT_EQ(ini.ReadString("database", "filekey", ""), "file-key-7");
  EXPECT_TRUE(QFile::exists(home + "/hotkey.dat"));

  // The program's data module opens it from Setup.ini and finds the demo shop
  // just as the file's demo shop holds it.
  QTemporaryDir fileDir;
  // A file demo shop is made in another folder. Every table on the server must have the file's row
  // count; a table the file lacks gives -1 and fails.
  ASSERT_EQ(Tavictl({"init", "--demo"}, fileDir.path()).code, 0);
  const QMap<QString, qint64> fileRows = FileRowCounts(fileDir.path(), TSysSetCls::kDefaultDbPassword);
  QMap<QString, qint64> serverRows;
  {
    TDM dm;
    QString err;
    ASSERT_TRUE(dm.Open(written, &err)) << qPrintable(err);
    EXPECT_TRUE(pgschema::Complete(dm));
    serverRows = RowCounts(dm);
    EXPECT_EQ(dm.Scalar("select supplier from supplierinfo where supplierid='s001'").toString(), U("广州白马服装批发"));
    EXPECT_TRUE(dm.Scalar("select rights from operinfo where operid='000'").toString().contains("709"));
  }
  EXPECT_GE(serverRows.value("goodsinfo"), 50);
  EXPECT_GT(serverRows.value("clientinfo"), 1);
  for (auto it = serverRows.cbegin(); it != serverRows.cend(); ++it)
    EXPECT_EQ(it.value(), fileRows.value(it.key(), -1)) << qPrintable(it.key());

  // A second init on the same database, with or without the demo, is refused
  // and changes nothing there, nor in Setup.ini.
  db.Exec("update dbinfo set comname = 'mine'");
  // The company name is changed to mine, so a second init that rewrote the data would show.
  const QString iniBefore = IniText();
  // Both plain init and demo init are refused with code 1, naming the number of public tables and
  // printing nothing on standard output. The data and Setup.ini stay as they were.
  for (const QStringList& again : {QStringList{"init"}, QStringList{"init", "--engine", "postgresql", "--demo"}}) {
    r = Tavictl(again, home);
    EXPECT_EQ(r.code, 1) << qPrintable(again.join(' '));
    EXPECT_EQ(r.err, U("tavictl: 没有新建数据库，服务器上未作任何改动：服务器上的数据库 %1 已有 %2 张数据表："
                       "只能在新的或空的数据库中新建店铺，没有改动它\n")
                         .arg(db.Name())
                         .arg(db.Rows("select count(*) from information_schema.tables where table_schema='public'")
                                  .value(0)));
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
  }
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});
  EXPECT_EQ(db.Rows("select comname from dbinfo"), QStringList{"mine"});
  EXPECT_EQ(db.Rows("select count(*) from goodsinfo"), QStringList{QString::number(serverRows.value("goodsinfo"))});
  EXPECT_EQ(IniText(), iniBefore);
  // Asking for the file while Setup.ini names the server is refused too.
  r = Tavictl({"init", "--engine", "sqlcipher"}, home);
  // Asking for the file engine is refused, and no database file is made.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(U("tavictl: Setup.ini 的 [database] 设置的是数据库服务器"))) << qPrintable(r.err);
  EXPECT_FALSE(QFile::exists(home + "/data/tavidb.db"));
}

TEST_F(PgInitCli, AWrongPasswordGivesTheServersMessageAndChangesNothing) {
  TDbConfig wrong = db.Config();
  wrong.password = "wrong-password";
  // From the options: Setup.ini is not written.
  ToolRun r = Tavictl(QStringList{"init", "--engine", "postgresql", "--demo"} + ServerOptions(wrong), home);
  // With a wrong password from the options, the failure is one line with the server's reason and
  // no password. Setup.ini gets no server settings, and no database appears.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(U("tavictl: 没有新建数据库，服务器上未作任何改动：无法连接数据库服务器 %1:%2：")
                                   .arg(wrong.server)
                                   .arg(wrong.port)))
      << qPrintable(r.err);
  EXPECT_TRUE(r.err.contains(U("password authentication failed for user \"%1\"").arg(wrong.username))) << qPrintable(r.err);
  EXPECT_FALSE(r.err.contains("wrong-password"));
  EXPECT_EQ(r.err.count('\n'), 1);
  EXPECT_FALSE(QFile::exists(home + "/Setup.ini") && IniText().contains("postgresql")) << qPrintable(IniText());
  EXPECT_TRUE(db.Databases().isEmpty());
  // From Setup.ini.
  WriteIni(wrong);
  // Taken from Setup.ini, the same password fails init --size 5 and leaves Setup.ini's text
  // unchanged.
  const QString iniBefore = IniText();
  r = Tavictl({"init", "--size", "5"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(U("password authentication failed for user \"%1\"").arg(wrong.username))) << qPrintable(r.err);
  EXPECT_EQ(IniText(), iniBefore);
  EXPECT_TRUE(db.Databases().isEmpty());
  // --key is the file's: refused for the server, before anything is done.
  r = Tavictl({"init", "--engine", "postgresql", "--key", "k"}, home);
  // --key given with the server is a usage error, code 2, raised before the server is asked.
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, U("tavictl: --key 是数据库文件的密钥；数据库服务器的登录密码用 --password 给出\n"));
}

TEST_F(PgInitCli, APasswordFromStandardInputStaysOffTheCommandLine) {
  const TDbConfig& c = db.Config();
  QStringList options = ServerOptions(c);
  // A password of - means the password is read from standard input.
  options[options.indexOf("--password") + 1] = "-";
  // Nothing on standard input: refused before the server is asked.
  ToolRun r = Tavictl(QStringList{"init", "--engine", "postgresql"} + options, home);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, U("tavictl: --password - 要从标准输入读入密码，但标准输入是空的\n"));
  EXPECT_TRUE(db.Databases().isEmpty());
  // The first line read (a Windows line end too); the shop is made and Setup.ini holds it.
  r = Tavictl(QStringList{"init", "--engine", "postgresql"} + options, home, QString(), c.password.toUtf8() + "\r\nmore\n");
  // Only the first line is used, without its carriage return. Setup.ini then gives the same
  // connection settings as the fixture's.
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});
  IniFile ini(home + "/Setup.ini");
  ini.Load();
  EXPECT_EQ(TDbConfig::Read(ini).ConnInfo(), c.ConnInfo());
}

TEST_F(PgInitCli, LargeShopOnTheServerHasTheRowsOfTheFilesAndLeavesNoTemporaryFile) {
  // The database may exist when it is empty (made by the server's administrator).
  ASSERT_TRUE(db.Create());
  // Setup.ini already names the server, so init does not write it. TMPDIR points at tmp, so the
  // empty-folder check covers the tool's temporary files.
  WriteIni(db.Config());
  QTemporaryDir tmp;
  ToolRun r = Tavictl({"init", "--engine", "postgresql", "--size", "20"}, home, tmp.path());
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  const QStringList lines = r.out.split('\n');
  EXPECT_EQ(lines.value(0), U("已在数据库服务器 %1:%2 上新建店铺数据库 %3（大店铺，20 款）")
                                .arg(db.Config().server)
                                .arg(db.Config().port)
                                .arg(db.Name()));
  EXPECT_TRUE(lines.value(1).endsWith(U("行，行数与各数字列合计均与生成的数据一致"))) << qPrintable(r.out);
  // The text ends in a newline, so splitting gives two lines plus an empty piece.
  EXPECT_EQ(lines.size(), 3) << qPrintable(r.out);  // Setup.ini named the server already: not written
  EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << qPrintable(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden |
                                                                                   QDir::NoDotAndDotDot).join(' '));
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});

  QTemporaryDir fileDir;
  ASSERT_EQ(Tavictl({"init", "--size", "20"}, fileDir.path()).code, 0);
  IniFile fileIni(fileDir.path() + "/Setup.ini");
  fileIni.Load();
  // The file shop's key is read from the password entry of its own Setup.ini.
  const QMap<QString, qint64> fileRows = FileRowCounts(fileDir.path(), fileIni.ReadString("database", "password", ""));
  TDM dm;
  QString err;
  ASSERT_TRUE(dm.Open(db.Config(), &err)) << qPrintable(err);
  const QMap<QString, qint64> serverRows = RowCounts(dm);
  // Both shops have the same tables with the same row counts. goodsinfo has 20 rows, and
  // rptsum::Check returns an empty list when the summaries agree.
  EXPECT_EQ(serverRows.keys(), fileRows.keys());
  EXPECT_GT(serverRows.value("transinfo"), 0);
  EXPECT_EQ(serverRows.value("goodsinfo"), 20);  // one row per style
  for (auto it = serverRows.cbegin(); it != serverRows.cend(); ++it)
    EXPECT_EQ(it.value(), fileRows.value(it.key(), -1)) << qPrintable(it.key());
  // The report summaries came along and agree with the document lines.
  EXPECT_EQ(rptsum::Check(dm), QStringList());
}
