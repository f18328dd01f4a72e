// Admin routines, backup and restore on the private server of the test run
// (each test skips without one). Every test works in databases of its own.
#include <libpq-fe.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "db_config.h"
#include "pg_admin.h"
#include "pg_fixture.h"
#include "pg_tools.h"

namespace {
// Turns a UTF-8 literal into a QString for comparison with the routines' Chinese messages.
QString U(const char* s) { return QString::fromUtf8(s); }

class PgToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db.Ready()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
    cfg = db.Config();
    // Clears the program search folders so the tools are looked up in their usual places. TearDown
    // clears them again, so a test that sets folders leaves nothing behind.
    pgtools::SetSearchDirs({});
  }
  void TearDown() override { pgtools::SetSearchDirs({}); }
  QStringList Databases() { return db.Databases(); }
  // Runs sql on the database called name and returns one string per row, as the expected values
  // below show: columns joined by "|", NULL as "<null>".
  QStringList Column(const QString& name, const QString& sql, const QStringList& values = {}) {
    return db.Rows(sql, values, name);
  }
  void Exec(const QString& name, const QString& sql) { db.Exec(sql, name); }
  // The shop's database with a few tables and rows, made by hand.
  void MakeShop() {
    QString err;
    ASSERT_TRUE(pgadmin::CreateDatabase(cfg, cfg.dbname, &err)) << qPrintable(err);
    Exec(cfg.dbname,
         "create table dbinfo (dbversion integer);"
         "insert into dbinfo values (7);"
         "create table clientinfo (ClientID text primary key, ClientName text, Balance numeric(19,4), Birthday text);"
         "insert into clientinfo values ('C001', '张三', 12.3456, '1990-01-02'), ('c002', 'O''Brien \\ tab\t', -0.0001, null);"
         "create table transinfo (Transcode text primary key, TransMoney numeric(19,4), CIntegral integer);"
         "insert into transinfo select 'XS' || g, g * 1.5, g from generate_series(1, 500) g;");
  }
  // Gives four rows for MakeShop's data: one from dbinfo, two from clientinfo and one summary of
  // transinfo.
  QStringList Content(const QString& db) {
    return Column(db, "select * from dbinfo") + Column(db, "select * from clientinfo order by ClientID") +
           Column(db, "select count(*), sum(TransMoney), sum(CIntegral) from transinfo");
  }

  pgtest::TestDb db;
  TDbConfig cfg;
};
}  // namespace

TEST_F(PgToolsTest, AdminRoutinesQuoteNamesAndSayWhatFailed) {
  QString err;
  // The quote and semicolon must end up inside one quoted identifier.
  const QString odd = cfg.dbname + "_x\"; drop";  // quoted as one name, never run as SQL
  // DatabaseExists returns 0 for absent, 1 for present and -1 when the server cannot be reached
  // (see the dead port below).
  EXPECT_EQ(pgadmin::DatabaseExists(cfg, odd, &err), 0) << qPrintable(err);
  ASSERT_TRUE(pgadmin::CreateDatabase(cfg, odd, &err)) << qPrintable(err);
  EXPECT_EQ(pgadmin::DatabaseExists(cfg, odd, &err), 1);
  EXPECT_EQ(Column(odd, "select pg_encoding_to_char(encoding) from pg_database where datname = current_database()"),
            QStringList{"UTF8"});
  // A second one of the same name: the server's reason.
  EXPECT_FALSE(pgadmin::CreateDatabase(cfg, odd, &err));
  EXPECT_TRUE(err.startsWith(U("无法新建数据库 ") + odd + U("："))) << qPrintable(err);
  EXPECT_TRUE(err.contains("already exists")) << qPrintable(err);

  // A session on it: renaming without ending it is refused, with ending it works.
  PGconn* other = pgadmin::Connect(cfg, odd, &err);
  ASSERT_TRUE(other) << qPrintable(err);
  const QString renamed = cfg.dbname + "_renamed";
  // Only the connection opened just above counts as another session.
  EXPECT_EQ(pgadmin::OtherSessions(cfg, odd, &err), 1);
  // The last argument decides whether other sessions are ended. With false the server's own
  // refusal comes back in err.
  EXPECT_FALSE(pgadmin::RenameDatabase(cfg, odd, renamed, &err, false));
  EXPECT_TRUE(err.contains("is being accessed by other users")) << qPrintable(err);
  EXPECT_TRUE(pgadmin::RenameDatabase(cfg, odd, renamed, &err, true)) << qPrintable(err);
  // The client handle is freed even though the server ended the session.
  PQfinish(other);
  EXPECT_EQ(pgadmin::DatabaseExists(cfg, odd, &err), 0);
  EXPECT_EQ(pgadmin::DatabaseExists(cfg, renamed, &err), 1);
  EXPECT_TRUE(pgadmin::DropDatabase(cfg, renamed, &err)) << qPrintable(err);
  EXPECT_EQ(pgadmin::DatabaseExists(cfg, renamed, &err), 0);
  // Dropping what is not there is no error; a name the server would cut is refused.
  EXPECT_TRUE(pgadmin::DropDatabase(cfg, renamed, &err)) << qPrintable(err);
  // A 64-character name is longer than PostgreSQL keeps for an identifier. It is refused instead
  // of being shortened to another name.
  EXPECT_FALSE(pgadmin::CreateDatabase(cfg, QString(64, 'a'), &err));
  EXPECT_TRUE(err.startsWith(U("数据库名称无效"))) << qPrintable(err);

  TDbConfig dead = cfg;
  dead.port = 1;
  EXPECT_EQ(pgadmin::DatabaseExists(dead, odd, &err), -1);
  EXPECT_TRUE(err.startsWith(U("无法连接数据库服务器 %1:1：").arg(cfg.server))) << qPrintable(err);
}

TEST_F(PgToolsTest, BackupRestoresEqualAndKeepsTheReplacedDatabase) {
  MakeShop();
  const QStringList before = Content(cfg.dbname);
  ASSERT_EQ(before.size(), 4);
  // Worked numbers: 500 rows; TransMoney sums 1.5 × (1+…+500) = 1.5 × 125250 = 187875; CIntegral
  // sums 125250.
  EXPECT_EQ(before[3], "500|187875.0000|125250");
  QTemporaryDir dir;
  // The "sub" folder does not exist yet, so Backup must create it.
  const QString file = dir.filePath("sub/" + pgtools::BackupName(QDateTime::currentDateTime(), true));
  QString err;
  ASSERT_TRUE(pgtools::Backup(cfg, file, &err)) << qPrintable(err);
  // Every group and other permission bit; the backup must be readable by its owner only.
  const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                      QFile::ExeOther;
  EXPECT_EQ(QFile::permissions(file) & others, QFileDevice::Permissions());
  // Hidden files are counted too, so a leftover temporary file would make this two.
  EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no part file left
  EXPECT_EQ(pgtools::NewestBackup(dir.filePath("sub")), QFileInfo(file).absoluteFilePath());

  // Later work, then the restore brings the backup's state back.
  Exec(cfg.dbname, "insert into clientinfo values ('C003', 'later', 1, null); delete from transinfo where CIntegral > 250");
  const QStringList later = Content(cfg.dbname);
  ASSERT_NE(later, before);
  QString kept;
  // kept receives the name under which the replaced database was renamed.
  ASSERT_TRUE(pgtools::Restore(cfg, file, &err, &kept)) << qPrintable(err);
  EXPECT_EQ(Content(cfg.dbname), before);
  EXPECT_TRUE(kept.startsWith(cfg.dbname + "_old_")) << qPrintable(kept);
  EXPECT_EQ(Content(kept), later);
  // Exactly two databases remain: the restored one and the kept one.
  EXPECT_EQ(Databases(), (QStringList{cfg.dbname, kept}));  // no fresh database left behind

  // Verifying must not leave a database of its own behind, so the list stays the same.
  EXPECT_TRUE(pgtools::VerifyBackup(cfg, file, &err)) << qPrintable(err);
  EXPECT_EQ(Databases(), (QStringList{cfg.dbname, kept}));
  EXPECT_TRUE(pgtools::CheckDatabase(cfg, &err)) << qPrintable(err);
}

TEST_F(PgToolsTest, DamagedOrForeignFilesLeaveTheShopUntouched) {
  MakeShop();
  QTemporaryDir dir;
  const QString good = dir.filePath("good.tavipg");
  QString err;
  ASSERT_TRUE(pgtools::Backup(cfg, good, &err)) << qPrintable(err);
  QFile g(good);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  // The good backup's bytes; the first two thirds of them make the cut file below.
  const QByteArray bytes = g.readAll();
  // A database without the shop's tables is no backup of the shop either.
  TDbConfig other = cfg;
  other.dbname = cfg.dbname + "_foreign";
  // This database has only table t, so its valid backup holds none of the shop's tables.
  ASSERT_TRUE(pgadmin::CreateDatabase(cfg, other.dbname, &err));
  Exec(other.dbname, "create table t (x integer)");
  ASSERT_TRUE(pgtools::Backup(other, dir.filePath("foreign.tavipg"), &err)) << qPrintable(err);
  // Dropped so that only the shop's database is expected during the cases; its backup file stays
  // in dir.
  ASSERT_TRUE(pgadmin::DropDatabase(cfg, other.dbname, &err));

  struct Case {
    const char* name;
    QByteArray content;
    QString message;
  };
  const Case cases[] = {
      {"garbage.tavipg", "this is no backup at all\n", U("恢复失败：备份文件已损坏或不是数据库服务器的备份（")},
      {"cut.tavipg", bytes.left(bytes.size() * 2 / 3), U("恢复失败：备份文件已损坏或不是数据库服务器的备份（")},
      {"empty.tavipg", QByteArray(), U("恢复失败：备份文件已损坏或不是数据库服务器的备份（")},
      {"foreign.tavipg", QByteArray(), U("恢复失败：备份中没有本系统的数据（其中没有本系统的数据表）")},
      {"missing.tavipg", QByteArray(), U("恢复失败：找不到备份文件 ")},
  };
  const QStringList before = Content(cfg.dbname);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    // foreign.tavipg was written by Backup above and missing.tavipg must stay absent, so their
    // empty content is never written.
    if (QByteArray(c.name) != "foreign.tavipg" && QByteArray(c.name) != "missing.tavipg") {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    EXPECT_FALSE(pgtools::Restore(cfg, path, &err));
    EXPECT_TRUE(err.startsWith(c.message)) << qPrintable(err);
    // Each failure must leave the shop's data and the database list as they were.
    EXPECT_EQ(Content(cfg.dbname), before);
    EXPECT_EQ(Databases(), QStringList{cfg.dbname});
  }
}

TEST_F(PgToolsTest, LoginServerAndProgramFaultsHaveTheirOwnMessages) {
  MakeShop();
  QTemporaryDir dir;
  const QString file = dir.filePath("b.tavipg");
  QString err;
  TDbConfig wrong = cfg, dead = cfg;
  wrong.password = "not-the-password";
  // Port 1 is used to get a server that cannot be reached.
  dead.port = 1;
  EXPECT_FALSE(pgtools::Backup(wrong, file, &err));
  EXPECT_TRUE(err.startsWith(U("备份失败：数据库服务器拒绝登录，请检查用户名和密码（"))) << qPrintable(err);
  EXPECT_TRUE(err.contains("password authentication failed for user \"" + cfg.username + "\"")) << qPrintable(err);
  // The wrong password must not appear in the message.
  EXPECT_FALSE(err.contains(wrong.password));
  EXPECT_FALSE(pgtools::Backup(dead, file, &err));
  EXPECT_TRUE(err.startsWith(U("备份失败：无法连接数据库服务器 %1:1（").arg(cfg.server))) << qPrintable(err);
  // A failed backup leaves neither the target file nor any temporary file, hidden ones included.
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

  ASSERT_TRUE(pgtools::Backup(cfg, file, &err)) << qPrintable(err);
  EXPECT_FALSE(pgtools::Restore(wrong, file, &err));
  EXPECT_TRUE(err.startsWith(U("恢复失败：无法连接数据库服务器"))) << qPrintable(err);
  EXPECT_TRUE(err.contains("password authentication failed")) << qPrintable(err);

  // A till still on the shop's database: refused before anything is made.
  PGconn* till = pgadmin::Connect(cfg, cfg.dbname, &err);
  ASSERT_TRUE(till);
  EXPECT_FALSE(pgtools::Restore(cfg, file, &err));
  // One open connection is counted and named, and the restore stops before making anything, as the
  // list below confirms.
  EXPECT_EQ(err, U("恢复失败：还有 1 个连接正在使用数据库 %1（其他收银台或后台程序），请先关闭它们再恢复").arg(cfg.dbname));
  PQfinish(till);
  EXPECT_EQ(Databases(), QStringList{cfg.dbname});

  QTemporaryDir empty;
  // With only an empty folder to search, both programs are reported as not found.
  pgtools::SetSearchDirs({empty.path()});
  EXPECT_FALSE(pgtools::Backup(cfg, file, &err));
  EXPECT_EQ(err, U("备份失败：找不到程序 pg_dump，请安装 PostgreSQL 客户端程序（postgresql-client-15）"));
  EXPECT_FALSE(pgtools::Restore(cfg, file, &err));
  EXPECT_EQ(err, U("恢复失败：找不到程序 pg_restore，请安装 PostgreSQL 客户端程序（postgresql-client-15）"));
  EXPECT_EQ(Databases(), QStringList{cfg.dbname});
}

// A plain TEST without the fixture, so it runs without a test server.
TEST(PgToolsArgs, ThePasswordGoesThroughTheEnvironmentOnly) {
  // A stand-in pg_dump that writes down how it was started.
  QTemporaryDir dir;
  const QString log = dir.filePath("log");
  const QString fake = dir.filePath("pg_dump");
  {
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script logs each argument on its own line, then the PGPASSWORD it received. It then
    // creates an empty file at the argument after -f, so Backup finds its output.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\necho \"PGPASSWORD=$PGPASSWORD\" >> '%1'\n"
                           "while [ $# -gt 1 ]; do [ \"$1\" = -f ] && : > \"$2\"; shift; done\n")
                .arg(log)
                .toUtf8());
  }
  // Owner execute permission so it can be started as a program.
  QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  pgtools::SetSearchDirs({dir.path()});
  TDbConfig c;
  c.engine = TDbConfig::PostgreSql;
  c.server = "db.example";
  c.port = 6000;
  c.username = "till";
  c.dbname = "shop";
  c.password = "s3cret pass";
  QString err;
  // The database reaches the program as a connection text that names it and
  // nothing else, whatever the name looks like.
  struct Name {
    const char* dbname;
    const char* arg;
  };
  const Name names[] = {{"shop", "--dbname=dbname='shop'"},
                        {"--file=/tmp/x", "--dbname=dbname='--file=/tmp/x'"},
                        {"dbname=postgres", "--dbname=dbname='dbname=postgres'"},
                        {"it's \\ here", "--dbname=dbname='it\\'s \\\\ here'"}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.dbname);
    c.dbname = QString::fromUtf8(n.dbname);
    // Removed first, so the existence check at the end proves this run wrote the file.
    QFile::remove(dir.filePath("out.tavipg"));
    EXPECT_TRUE(pgtools::Backup(c, dir.filePath("out.tavipg"), &err)) << qPrintable(err);
    QFile l(log);
    ASSERT_TRUE(l.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(l.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "PGPASSWORD=s3cret pass");
    // Everything before the PGPASSWORD line is the argument list.
    const QStringList args = lines.mid(0, lines.size() - 1);
    // Host, port and user come first, then -w so pg_dump never prompts for a password, then -Fc
    // for the custom format.
    EXPECT_EQ(args.mid(0, 7), (QStringList{"-h", "db.example", "-p", "6000", "-U", "till", "-w"}));
    EXPECT_EQ(args.value(7), "-Fc");
    EXPECT_EQ(args.last(), QString::fromUtf8(n.arg));
    // The password appears in no argument, only in the environment.
    for (const QString& a : args) EXPECT_FALSE(a.contains("s3cret")) << qPrintable(a);
    EXPECT_TRUE(QFile::exists(dir.filePath("out.tavipg")));
  }
  pgtools::SetSearchDirs({});
}

// A name that looks like an option or a connection text is a database name
// only: no other database is dumped, no file written where the name says.
TEST_F(PgToolsTest, DatabaseNamesAreNeverOptionsOrConnectionTexts) {
  MakeShop();
  QTemporaryDir dir;
  const QString evil = dir.filePath("evil.out");
  struct Case {
    QString dbname;
  };
  // As options or connection texts these would reach the shop's own database or write to evil.
  const Case cases[] = {{"dbname=" + cfg.dbname}, {"--file=" + evil}, {"-f" + evil}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbname.toStdString());
    TDbConfig odd = cfg;
    odd.dbname = c.dbname;
    const QString file = dir.filePath("b.tavipg");
    QString err;
    EXPECT_FALSE(pgtools::Backup(odd, file, &err));
    // The server looked for a database with exactly this name, so the name went through as a name
    // only.
    EXPECT_TRUE(err.contains("database \"" + c.dbname + "\" does not exist")) << qPrintable(err);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(evil));
  }
}

// A backup of another shop is restored only when that is confirmed; the
// question names both shops.
TEST_F(PgToolsTest, ABackupOfAnotherShopIsRestoredOnlyWhenConfirmed) {
  QString err;
  // Makes a shop database with a company name, a shop id and transinfo rows given as SQL in docs.
  const auto shop = [&](const QString& name, const char* id, const char* company, const char* docs) {
    ASSERT_TRUE(pgadmin::CreateDatabase(cfg, name, &err)) << qPrintable(err);
    Exec(name, QString::fromUtf8("create table dbinfo (ComName text, ShopID text);"
                                 "insert into dbinfo values ('%1', '%2');"
                                 "create table transinfo (Transcode text primary key, TransDate text);%3")
                   .arg(QString::fromUtf8(company), QString::fromLatin1(id), QString::fromUtf8(docs)));
  };
  shop(cfg.dbname, "A", "本店", "insert into transinfo values ('XS1','2026-03-01 09:00:00'),('XS2','2026-03-05 10:00:00');");
  shop(cfg.dbname + "_b", "B", "别家", "");
  TDbConfig other = cfg;
  other.dbname = cfg.dbname + "_b";
  QTemporaryDir dir;
  const QString file = dir.filePath("b.tavipg");
  ASSERT_TRUE(pgtools::Backup(other, file, &err)) << qPrintable(err);
  ASSERT_TRUE(pgadmin::DropDatabase(cfg, other.dbname, &err));
  // The expected summaries: company name, number of documents, their date range and the newest
  // code, or "no documents".
  const QString incoming = U("公司名称：别家，没有单据");
  const QString current = U("公司名称：本店，单据 2 张（2026-03-01 至 2026-03-05），最新单据 XS2");
  QStringList asked;
  bool refused = false;
  // Without a confirmation function the other shop's backup is refused, refused is set and the
  // shop stays as it was.
  EXPECT_FALSE(pgtools::Restore(cfg, file, &err, nullptr, {}, &refused));
  EXPECT_TRUE(refused);
  EXPECT_EQ(err, U("数据恢复失败：备份文件中是另一个店铺的数据（%1），当前店铺是（%2），没有恢复").arg(incoming, current));
  EXPECT_EQ(Column(cfg.dbname, "select ComName from dbinfo"), QStringList{U("本店")});
  EXPECT_EQ(Databases(), QStringList{cfg.dbname});
  QString kept;
  // The function receives the incoming summary first, then the current one; returning true
  // confirms the restore.
  ASSERT_TRUE(pgtools::Restore(cfg, file, &err, &kept,
                               [&](const QString& in, const QString& cur) {
                                 asked << in << cur;
                                 return true;
                               },
                               &refused))
      << qPrintable(err);
  EXPECT_FALSE(refused);
  EXPECT_EQ(asked, (QStringList{incoming, current}));
  EXPECT_EQ(Column(cfg.dbname, "select ComName from dbinfo"), QStringList{U("别家")});
  // The restore brought in the other shop, and the kept database still holds this one.
  EXPECT_EQ(Column(kept, "select ComName from dbinfo"), QStringList{U("本店")});
}
