// No backup or restore may destroy a shop: a backup onto the live database, a
// damaged source, a mutated or foreign backup, an empty database file,
// leftovers of killed jobs, and the administrator's empty password.
#include <QCoreApplication>
#include <QStatusBar>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app_env.h"
#include "backup.h"
#include "db_upgrade.h"
#include "main_frm.h"
#include "shop_files.h"
#include "shots.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
}

class DataSafety : public TaviDemoTest {
 protected:
  QString Key() const { return SysSet().DbPassword(); }
  void Reopen() {
    QString err;
    ASSERT_TRUE(DM().Open(DbPath(), Key(), &err)) << err.toStdString();
  }
  backup::Result Backup(const QString& dest, bool allowDamaged = false) {
    backup::CloseForCopy(DM());
    return backup::BackupDatabase(DbPath(), Key(), dest, backup::HeadlessRunner(), allowDamaged);
  }
  backup::Result Restore(const QString& file) {
    backup::CloseForCopy(DM());
    return backup::RestoreDatabase(file, DbPath(), Key(), Home(), backup::HeadlessRunner(), Home() + "dbbak");
  }
  // Makes a database file with the program's key and the given statements.
  void MakeDb(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    const QByteArray k = Key().toUtf8();
    sqlite3_key(db, k.constData(), k.size());
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA cipher_page_size=4096;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close_v2(db);
  }
  QString Pack(const QString& source) {
    const QString dest = source + ".tavibk";
    EXPECT_EQ(backup::HeadlessRunner()(source, dest, 0), QString());
    return dest;
  }
};

// A backup never writes over the database or its companion files, whichever
// way the destination leads there.
TEST_F(DataSafety, BackupRefusesTheDatabaseAndItsCompanionsHoweverNamed) {
  backup::CloseForCopy(DM());
  const QByteArray db = Bytes(DbPath());
  ASSERT_FALSE(db.isEmpty());
  ASSERT_TRUE(QFile::link(DbPath(), Home() + "link.tavibk"));
  ASSERT_TRUE(QFile::link(DbPath() + "-wal", Home() + "wal.tavibk"));  // the log does not exist now
  ASSERT_TRUE(QFile::link(Home() + "data", Home() + "datalink"));
  ASSERT_EQ(::link(QFile::encodeName(DbPath()).constData(), QFile::encodeName(Home() + "hard.tavibk").constData()), 0);
  struct Case {
    const char* name;
    QString dest;
  };
  const Case cases[] = {
      {"the file", DbPath()},
      {"through ..", Home() + "dbbak/../data/tavidb.db"},
      {"symbolic link", Home() + "link.tavibk"},
      {"link to the absent log", Home() + "wal.tavibk"},
      {"hard link", Home() + "hard.tavibk"},
      {"linked folder", Home() + "datalink/tavidb.db"},
      {"shared memory", DbPath() + "-shm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(backup::IsDatabaseFile(c.dest, DbPath()));
    const backup::Result r = Backup(c.dest);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.startsWith(QString::fromUtf8("数据备份失败：备份文件不能是数据库文件本身或它的附属文件")))
        << r.message.toStdString();
    EXPECT_TRUE(Bytes(DbPath()) == db);
    EXPECT_FALSE(QFileInfo::exists(DbPath() + "-wal"));
  }
  // Another name in the same folders is fine.
  EXPECT_FALSE(backup::IsDatabaseFile(Home() + "data/tavidb.db.tavibk", DbPath()));
  const backup::Result ok = Backup(Home() + "dbbak/good.tavibk");
  EXPECT_TRUE(ok.ok) << ok.message.toStdString();
  EXPECT_EQ(backup::CheckDatabase(DbPath(), Key()).message, "ok");
}

// A damaged database is told, and backed up only when asked (with a warning);
// a zero-length file is damaged for the check.
TEST_F(DataSafety, DamagedDatabaseIsBackedUpOnlyWhenAsked) {
  backup::CloseForCopy(DM());
  QFile f(DbPath());
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_GT(f.size(), 20 * 4096);
  f.seek(12 * 4096 + 300);
  f.write(QByteArray(64, 'Z'));
  f.close();
  const QString dest = Home() + "dbbak/damaged.tavibk";
  backup::Result r = Backup(dest);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.damaged);
  EXPECT_TRUE(r.message.startsWith(QString::fromUtf8("数据备份失败：数据库已损坏"))) << r.message.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dest));

  r = Backup(dest, true);
  EXPECT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_TRUE(r.damaged);
  EXPECT_TRUE(r.message.contains(QString::fromUtf8("警告：数据库已损坏"))) << r.message.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dest));

  const backup::Result check = backup::CheckDatabase(DbPath(), Key());
  EXPECT_FALSE(check.ok);
  EXPECT_TRUE(check.message.startsWith(QString::fromUtf8("数据库已损坏"))) << check.message.toStdString();

  Write(Home() + "empty.db", QByteArray());
  const backup::Result empty = backup::CheckDatabase(Home() + "empty.db", Key());
  EXPECT_FALSE(empty.ok);
  EXPECT_TRUE(empty.message.startsWith(QString::fromUtf8("数据库已损坏（文件长度为 0 字节）"))) << empty.message.toStdString();
}

// A restore replaces the shop only by a sound database of this program: foreign
// databases, unknown versions and mutated backups are refused before anything
// is replaced; no accepted restore leaves a damaged shop.
TEST_F(DataSafety, RestoreChecksTheWholeFileBeforeReplacingAnything) {
  backup::CloseForCopy(DM());
  const QByteArray shop = Bytes(DbPath());
  struct Case {
    const char* name;
    const char* sql;
    const char* reason;
  };
  const Case cases[] = {
      {"only dbinfo", "create table dbinfo(dbver int); insert into dbinfo values(2);", "缺少数据表"},
      {"empty", "create table x(a);", "缺少数据表"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = Home() + c.name + QString(".db");
    MakeDb(file, c.sql);
    const backup::Result r = Restore(Pack(file));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.reason))) << r.message.toStdString();
    EXPECT_TRUE(Bytes(DbPath()) == shop);
  }
  // The shop itself with a version this program does not know.
  ASSERT_TRUE(QFile::copy(DbPath(), Home() + "future.db"));
  {
    TDM other;
    QString err;
    ASSERT_TRUE(other.Open(Home() + "future.db", Key(), &err));
    other.Exec("update dbinfo set dbver=99");
  }
  backup::Result r = Restore(Pack(Home() + "future.db"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.contains(QString::fromUtf8("结构版本（99）"))) << r.message.toStdString();
  EXPECT_TRUE(Bytes(DbPath()) == shop);

  // Backups whose stream is valid but whose content was damaged.
  const int pages = int(shop.size() / 4096);
  QRandomGenerator rng(14);
  int refused = 0, accepted = 0, lost = 0;
  for (int i = 0; i < 40; ++i) {
    QByteArray bad = shop;
    const int page = 1 + int(rng.bounded(pages - 1));
    const int at = page * 4096 + int(rng.bounded(4096));
    for (int k = 0; k < 8 && at + k < bad.size(); ++k) bad[at + k] = char(bad[at + k] ^ (1 + rng.bounded(255)));
    Write(Home() + "mut.db", bad);
    const backup::Result m = Restore(Pack(Home() + "mut.db"));
    if (!m.ok) {
      ++refused;
      EXPECT_TRUE(Bytes(DbPath()) == shop) << "refused restore " << i << " changed the database";
      EXPECT_TRUE(m.message.startsWith(QString::fromUtf8("数据恢复失败："))) << m.message.toStdString();
      continue;
    }
    ++accepted;  // the damage was in a page the database does not use
    if (!backup::CheckDatabase(DbPath(), Key()).ok) ++lost;
    Write(DbPath(), shop);
  }
  EXPECT_EQ(lost, 0);
  EXPECT_GT(refused, 30) << "accepted " << accepted;
  std::printf("[ tally ] mutated backups: %d tried, %d refused, %d accepted sound, %d lost\n", 40, refused, accepted,
              lost);
}

// The engine would make a database in a file of zero bytes: it is damaged and stays as it is.
TEST_F(DataSafety, ZeroLengthDatabaseIsNeitherOpenedNorWritten) {
  const QString file = Home() + "empty.db";
  Write(file, QByteArray());
  TDM dm;
  QString err;
  EXPECT_FALSE(dm.Open(file, Key(), &err));
  EXPECT_TRUE(err.startsWith(QString::fromUtf8("数据库文件已损坏（文件长度为 0 字节）"))) << err.toStdString();
  EXPECT_TRUE(shopfiles::CheckBeforeOpen(file).startsWith(QString::fromUtf8("数据库文件已损坏（文件长度为 0 字节）")));
  EXPECT_EQ(QFileInfo(file).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(file + "-wal"));
  // Backed up only when asked.
  const backup::Result r = backup::BackupDatabase(file, Key(), Home() + "e.tavibk", backup::HeadlessRunner());
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.damaged);
  EXPECT_FALSE(QFileInfo::exists(Home() + "e.tavibk"));
}

// Leftovers of killed jobs go; files of running jobs and files of other
// naming stay.
TEST_F(DataSafety, StaleTempsOfKilledJobsGoAndLiveOnesStay) {
  QProcess gone;
  gone.start("true");
  gone.waitForFinished();
  const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
  const QString own = QString::number(QCoreApplication::applicationPid());
  const QString data = Home() + "data/", bk = Home() + "dbbak/";
  const QStringList stale = {
      bk + ".202612130101.tavibk.0123abcd.tmp",
      data + ".tavidb.db.restore-" + QString::number(deadPid) + "-0123abcd",
      data + ".tavidb.db.restore-" + QString::number(deadPid) + "-0123abcd-wal",
      data + ".tavidb.db.restore-89abcdef",  // an earlier version's copy
      data + "..tavidb.db.restore-" + QString::number(deadPid) + "-0123abcd.fedcba98.tmp",
  };
  const QStringList live = {
      bk + ".x.tavibk.89abcdef.tmp",  // locked below, as a running job holds it
      data + ".tavidb.db.restore-" + own + "-0123abcd",
      bk + ".notes.0123abcd.tmp",  // not of our naming
      bk + "keep.txt",
  };
  QDir().mkpath(bk);
  for (const QString& p : stale + live) Write(p, "x");
  const int fd = ::open(QFile::encodeName(live[0]).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  QStringList found = shopfiles::FindStaleTemps(data, DbPath()) + shopfiles::FindStaleTemps(bk, DbPath());
  QStringList expected = stale;
  found.sort();
  expected.sort();
  EXPECT_EQ(found, expected);
  QStringList removed = shopfiles::RemoveStaleTemps(data, DbPath()) + shopfiles::RemoveStaleTemps(bk, DbPath());
  removed.sort();
  EXPECT_EQ(removed, expected);
  for (const QString& p : stale) EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
  for (const QString& p : live) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
  // Once the job's lock is gone its file is a leftover too.
  ::close(fd);
  EXPECT_EQ(shopfiles::RemoveStaleTemps(bk, DbPath()), QStringList{live[0]});
}

// The administrator's empty first password is kept, but the main window says so until it is set.
TEST_F(DataSafety, MainWindowTellsOfTheAdministratorsEmptyPassword) {
  ASSERT_EQ(Str("select psw from operinfo where operid='000'"), QString());
  TForm1 main;
  main.FormShow();
  EXPECT_FALSE(main.AdminPswNote->isHidden());
  EXPECT_TRUE(main.AdminPswNote->text().contains(QString::fromUtf8("密码为空"))) << main.AdminPswNote->text().toStdString();
  DM().Exec("update operinfo set psw='x' where operid='000'");
  main.UpdateAdminNote();
  EXPECT_TRUE(main.AdminPswNote->isHidden());
}

// The status bar at the widths a shop's screens have: every panel shows its
// whole text, inside the bar, none over another (the administrator's note
// included, which may take two lines).
TEST_F(DataSafety, StatusBarPanelsShowTheirWholeTextsFrom1024PixelsWide) {
  app::CurOperName = QString::fromUtf8("系统管理员");
  TForm1 main;
  main.FormShow();
  main.show();
  ASSERT_FALSE(main.AdminPswNote->isHidden());
  for (const int width : {1024, 1366, 1920}) {
    SCOPED_TRACE(width);
    main.resize(width, 720);
    QApplication::processEvents();
    ASSERT_EQ(main.width(), width);
    QStatusBar* bar = main.statusBar();
    QList<QLabel*> labels{main.panels[0], main.panels[1], main.panels[2], main.AdminPswNote};
    for (QLabel* l : labels) {
      SCOPED_TRACE(l->text().toStdString());
      EXPECT_TRUE(bar->rect().contains(l->geometry())) << l->geometry().x() << "+" << l->geometry().width();
      const QRect room = l->contentsRect();
      if (l->wordWrap()) {
        EXPECT_LE(l->heightForWidth(l->width()), l->height());
      } else {
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), room.width());
        EXPECT_LE(l->fontMetrics().height(), room.height());
      }
    }
    for (int i = 0; i < labels.size(); ++i)
      for (int j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i]->geometry().intersects(labels[j]->geometry()))
            << labels[i]->text().toStdString() << " / " << labels[j]->text().toStdString();
    fixture::SaveShot(main, QStringLiteral("main_status_%1").arg(width));
  }
}

// Every shop has an identity of its own from the start; a database made
// before it was kept gets one at the next start, and keeps it.
class ShopIdTest : public TaviTest {};

TEST_F(ShopIdTest, AnOlderDatabaseGetsItsIdentityAtStartAndKeepsIt) {
  const QString id = Str("select ShopID from dbinfo");
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
  // The dbinfo table of an older version, without the column.
  DM().Exec("create table dbinfo_old as select dbver,postitle,ComName,ComAddr,ComTel,ComLinker from dbinfo");
  DM().Exec("drop table dbinfo");
  DM().Exec("alter table dbinfo_old rename to dbinfo");
  ASSERT_LT(DM().RunSql("select * from dbinfo")->FieldIndex("ShopID"), 0);
  UpdateDataBase(DM());
  const QString made = Str("select ShopID from dbinfo");
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(made).hasMatch()) << made.toStdString();
  EXPECT_NE(made, id);
  UpdateDataBase(DM());
  EXPECT_EQ(Str("select ShopID from dbinfo"), made);
  EXPECT_EQ(Num("select count(*) from dbinfo"), 1);
}

}  // namespace
