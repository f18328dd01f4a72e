// Backup, restore and check of the database file, without windows.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>

#include <sqlcipher/sqlite3.h>

#include "backup.h"
#include "newdb.h"
#include "startup.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {

// Reads a whole file; a missing or unopenable file gives an empty array, so a comparison against
// it fails instead of throwing.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates and overwrites the file; the ASSERT returns only from this helper, so the calling test
// goes on after a failed open.
void Write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
}

// Hidden and system entries are listed too and the list is sorted, so a leftover -wal, -shm or
// journal file beside the database shows up when compared with {"tavidb.db"}.
QStringList Entries(const QString& dir) {
  QStringList e = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot);
  e.sort();
  return e;
}

// Decompresses a backup with Python's zlib (another implementation); null when it cannot.
std::optional<QByteArray> PyInflate(const QString& backupFile, const QString& out) {
  // Without python3 on the PATH the helper gives nullopt, and the caller skips the cross-check.
  const QString py = QStandardPaths::findExecutable("python3");
  if (py.isEmpty()) return std::nullopt;
  QProcess p;
  // The script asserts that the decompressor reached the stream's end with no trailing bytes, so a
  // cut stream or extra data ends python with a non-zero exit code.
  p.start(py, {"-c",
               "import sys, zlib\n"
               "d = zlib.decompressobj()\n"
               "data = d.decompress(open(sys.argv[1], 'rb').read())\n"
               "assert d.eof and not d.unused_data\n"
               "open(sys.argv[2], 'wb').write(data)\n",
               backupFile, out});
  // On a timeout of 60 seconds or a failed run this returns a non-empty marker rather than
  // nullopt, so the caller's equality check fails instead of being skipped.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QByteArray("python failed");
  return Bytes(out);
}

class BackupTest : public TaviDemoTest {
 protected:
  // The key comes from the settings loaded for the test shop.
  QString Key() const { return SysSet().DbPassword(); }
  QString DataDir() const { return Home() + "data"; }
  void Reopen() {
    QString err;
    ASSERT_TRUE(DM().Open(DbPath(), Key(), &err)) << err.toStdString();
  }
  // Tests often close the connection (CloseForCopy, Close) before changing the name, so it is
  // reopened first.
  void SetComName(const QString& name) {
    if (!DM().IsOpen()) Reopen();
    DM().Exec("update dbinfo set ComName=:n", {name});
  }
  // Backs the live database up into file; the connection is closed afterwards.
  void MakeBackup(const QString& file) {
    // The connection is closed first, so that the backup reads the database file with no open
    // connection of this process.
    backup::CloseForCopy(DM());
    const backup::Result r = backup::BackupDatabase(DbPath(), Key(), file, backup::HeadlessRunner());
    ASSERT_TRUE(r.ok) << r.message.toStdString();
  }
  // The runner defaults to HeadlessRunner; tests pass a wrapper to act in the middle of the
  // packing step.
  backup::Result Restore(const QString& file, const backup::PackRunner& run = backup::HeadlessRunner()) {
    backup::CloseForCopy(DM());
    return backup::RestoreDatabase(file, DbPath(), Key(), Home(), run);
  }
  // Opens a file as a database with the program's key and reads the shop name.
  QString ComNameIn(const QString& file) {
    // A separate connection leaves the fixture's own one untouched; a failed open yields a text
    // that cannot equal a shop name.
    TDM dm;
    QString err;
    if (!dm.Open(file, Key(), &err)) return "(cannot open: " + err + ")";
    return dm.Scalar("select ComName from dbinfo").toString();
  }
};

TEST(BackupNames, ToTheMinuteOrToTheSecondAndOneSeparator) {
  // 2024-01-02 03:04:05 gives 202401020304 without seconds and 20240102030405 with them.
  const QDateTime at(QDate(2024, 1, 2), QTime(3, 4, 5));
  EXPECT_EQ(backup::BackupName(at, false), "202401020304.tavibk");
  EXPECT_EQ(backup::BackupName(at, true), "20240102030405.tavibk");
  struct Case {
    const char* folder;
    const char* joined;
  };
  // Trailing slashes collapse to one, a trailing backslash is dropped and a forward slash joins,
  // an empty folder gives the bare name, and the root stays a single slash.
  const Case cases[] = {{"/a/dbbak", "/a/dbbak/x.tavibk"},  {"/a/dbbak/", "/a/dbbak/x.tavibk"},
                        {"/a/dbbak//", "/a/dbbak/x.tavibk"}, {"C:\\bak\\", "C:\\bak/x.tavibk"},
                        {"", "x.tavibk"},                    {"/", "/x.tavibk"}};
  for (const Case& c : cases) EXPECT_EQ(backup::JoinPath(QString::fromUtf8(c.folder), "x.tavibk"), c.joined) << c.folder;
}

TEST_F(BackupTest, BackupIsOneZlibStreamOfTheFileAndRestoresByteForByte) {
  SetComName(QString::fromUtf8("甲店"));
  // A folder that does not exist yet, with spaces and Chinese in its path.
  const QString file = Home() + QString::fromUtf8("备份 文件夹/子 目录/店 1.tavibk");
  backup::CloseForCopy(DM());
  // Taken after closing, these bytes are compared with the file after the backup and after the
  // restore.
  const QByteArray db = Bytes(DbPath());
  const backup::Result r = backup::BackupDatabase(DbPath(), Key(), file, backup::HeadlessRunner());
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_TRUE(r.message.contains(file)) << r.message.toStdString();
  EXPECT_EQ(Bytes(DbPath()), db);  // the backup reads, never writes

  const QByteArray stream = Bytes(file);
  ASSERT_GE(stream.size(), 2);
  // 0x78 0x9C is the zlib header for default compression: the backup is a bare zlib stream with no
  // other wrapper.
  EXPECT_EQ(uchar(stream[0]), 0x78);
  EXPECT_EQ(uchar(stream[1]), 0x9C);
  // A second implementation inflating the file to the same bytes shows the stream is standard
  // zlib.
  const auto py = PyInflate(file, Home() + "py.db");
  if (py) {
    EXPECT_TRUE(*py == db) << "python's zlib does not give the database back";
  }

  // The name is changed after the backup so that the restore visibly brings back 甲店.
  SetComName(QString::fromUtf8("乙店"));
  const backup::Result rr = Restore(file);
  ASSERT_TRUE(rr.ok) << rr.message.toStdString();
  // The replaced database is kept in dbbak, and restoring that copy undoes the restore.
  const QStringList kept = QDir(Home() + "dbbak").entryList({QString::fromUtf8("恢复前*.tavibk")}, QDir::Files);
  // Exactly one pre-restore copy, named from 恢复前, must appear in dbbak.
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(rr.message, QString::fromUtf8("数据恢复完成！原来的数据库已保存为：") + Home() + "dbbak/" + kept[0]);
  EXPECT_TRUE(Bytes(DbPath()) == db);
  // Only the database file remains in data: no log or shared-memory file beside the restored file.
  EXPECT_EQ(Entries(DataDir()), QStringList{"tavidb.db"});
  Reopen();
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("甲店"));
  // Restoring the kept copy must bring back the name 乙店 it held.
  ASSERT_TRUE(Restore(Home() + "dbbak/" + kept[0]).ok);
  Reopen();
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("乙店"));
}

TEST_F(BackupTest, BackupCarriesCommitsStillInTheLog) {
  // Another connection (the other start mode) keeps the log alive, so that
  // closing ours leaves the last commit in the log only.
  TDM other;
  QString err;
  ASSERT_TRUE(other.Open(DbPath(), Key(), &err));
  // Automatic checkpoints are off on both connections, and the other connection stays open, so
  // closing ours leaves the commit in the log only.
  DM().RunSql("PRAGMA wal_autocheckpoint=0");
  other.RunSql("PRAGMA wal_autocheckpoint=0");
  SetComName(QString::fromUtf8("只在日志里"));
  DM().Close();
  // Without a non-empty log the test would prove nothing.
  ASSERT_GT(QFileInfo(DbPath() + "-wal").size(), 0);

  const QString file = Home() + "bk.tavibk";
  const backup::Result r = backup::BackupDatabase(DbPath(), Key(), file, backup::HeadlessRunner());
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  other.Close();
  // Mode 1 inflates the backup into a plain database file that ComNameIn can open.
  ASSERT_EQ(backup::HeadlessRunner()(file, Home() + "check.db", 1), QString());
  EXPECT_EQ(ComNameIn(Home() + "check.db"), QString::fromUtf8("只在日志里"));
}

TEST_F(BackupTest, FileIsHeldStillWhileItIsRead) {
  TDM other;
  QString err;
  ASSERT_TRUE(other.Open(DbPath(), Key(), &err));
  SetComName(QString::fromUtf8("备份前"));
  backup::CloseForCopy(DM());
  // While the file is being read another program commits and checkpoints:
  // its commit must stay in the log, out of the file being copied.
  const auto run = [&](const QString& src, const QString& dst, int mode) {
    other.Exec("update dbinfo set ComName=:n", {QString::fromUtf8("备份中")});
    other.RunSql("PRAGMA wal_checkpoint(PASSIVE)");
    return backup::HeadlessRunner()(src, dst, mode);
  };
  const QString file = Home() + "bk.tavibk";
  const backup::Result r = backup::BackupDatabase(DbPath(), Key(), file, run);
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  // The other connection's commit succeeded...
  EXPECT_EQ(other.Scalar("select ComName from dbinfo").toString(), QString::fromUtf8("备份中"));
  other.Close();

  ASSERT_EQ(backup::HeadlessRunner()(file, Home() + "check.db", 1), QString());
  // ...yet the backup holds 备份前, so the checkpoint did not write into the file while it was being
  // packed.
  EXPECT_EQ(ComNameIn(Home() + "check.db"), QString::fromUtf8("备份前"));
  EXPECT_TRUE(backup::CheckDatabase(Home() + "check.db", Key()).ok);
  // The live database has the later commit.
  Reopen();
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("备份中"));
}

// Makes a file holding a zlib stream of data.
void WriteStream(const QString& path, const QByteArray& data) {
  const QString plain = path + ".plain";
  Write(plain, data);
  // Mode 0 packs the plain file into a zlib stream; the plain file is then removed.
  ASSERT_EQ(backup::HeadlessRunner()(plain, path, 0), QString());
  QFile::remove(plain);
}

TEST_F(BackupTest, RestoreFromABadFileLeavesTheDatabaseAndSaysWhy) {
  const QString dir = Home() + "files/";
  QDir().mkpath(dir);
  MakeBackup(dir + "good.tavibk");
  const QByteArray good = Bytes(dir + "good.tavibk");
  // The first half of a valid stream: zlib data that stops early.
  Write(dir + "cut.tavibk", good.left(good.size() / 2));
  Write(dir + "text.tavibk", "[baseset]\nMoneyDecimal=2\n");
  // A valid stream that inflates to 100000 'x' bytes, not a database.
  WriteStream(dir + "noise.tavibk", QByteArray(100000, 'x'));
  // A database of this program under another key.
  QString err;
  ASSERT_TRUE(newdb::CreateDatabase(dir + "other.db", "another key", &err)) << err.toStdString();
  WriteStream(dir + "otherkey.tavibk", Bytes(dir + "other.db"));
  // A database with the right key that is not this program's.
  {
    // A raw SQLCipher file with the program's key but only a notes table, so the key matches and
    // the schema does not.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dir + "foreign.db").constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    const QByteArray k = Key().toUtf8();
    sqlite3_key(db, k.constData(), k.size());
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA cipher_page_size=4096; create table notes(x);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  WriteStream(dir + "foreign.tavibk", Bytes(dir + "foreign.db"));

  struct Case {
    const char* name;
    QString file;
    const char* says;
  };
  // A name of spaces only counts as no file; a folder path counts as a missing file.
  const Case cases[] = {
      {"missing", dir + "nothere.tavibk", "找不到备份文件"},
      {"no_name", "  ", "没有指定备份文件"},
      {"a_folder", dir, "找不到备份文件"},
      {"truncated", dir + "cut.tavibk", "压缩数据不完整"},
      {"not_zlib", dir + "text.tavibk", "不是有效的压缩数据"},
      {"not_a_database", dir + "noise.tavibk", "不是本系统的数据库"},
      {"other_key", dir + "otherkey.tavibk", "密码不同"},
      {"foreign_database", dir + "foreign.tavibk", "不是本系统的数据库"},
  };
  SetComName(QString::fromUtf8("现在的数据"));
  backup::CloseForCopy(DM());
  // Every failed restore below must leave these bytes and no extra files in data.
  const QByteArray live = Bytes(DbPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const backup::Result r = Restore(c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.startsWith(QString::fromUtf8("数据恢复失败："))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.says))) << r.message.toStdString();
    EXPECT_TRUE(Bytes(DbPath()) == live);
    EXPECT_EQ(Entries(DataDir()), QStringList{"tavidb.db"});
  }
  Reopen();
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("现在的数据"));
}

TEST_F(BackupTest, RestoredFileNeverMeetsTheOldLog) {
  SetComName(QString::fromUtf8("备份里的"));
  const QString file = Home() + "bk.tavibk";
  MakeBackup(file);

  // The old database's log and shared memory, left with commits in them...
  {
    TDM other;
    QString err;
    ASSERT_TRUE(other.Open(DbPath(), Key(), &err));
    Reopen();
    DM().RunSql("PRAGMA wal_autocheckpoint=0");
    other.RunSql("PRAGMA wal_autocheckpoint=0");
    SetComName(QString::fromUtf8("日志里的"));
    ASSERT_GT(QFileInfo(DbPath() + "-wal").size(), 0);
    QFile::copy(DbPath() + "-wal", Home() + "saved-wal");
    QFile::copy(DbPath() + "-shm", Home() + "saved-shm");
    DM().Close();
  }
  // ... beside a database file that no longer opens (why one restores).
  Write(DbPath(), QByteArray(8192, 'z'));
  ASSERT_TRUE(QFile::copy(Home() + "saved-wal", DbPath() + "-wal"));
  ASSERT_TRUE(QFile::copy(Home() + "saved-shm", DbPath() + "-shm"));

  const backup::Result r = Restore(file);
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  // The stale log and shared memory are gone, so the restored file shows the backup's name and
  // passes the integrity check rather than replaying old commits.
  EXPECT_EQ(Entries(DataDir()), QStringList{"tavidb.db"});
  Reopen();
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("备份里的"));
  EXPECT_EQ(Str("PRAGMA integrity_check"), "ok");
}

TEST_F(BackupTest, RestoreRefusedWhileAnotherConnectionUsesTheOldLog) {
  const QString file = Home() + "bk.tavibk";
  MakeBackup(file);
  Reopen();
  TDM other;
  QString err;
  ASSERT_TRUE(other.Open(DbPath(), Key(), &err));
  DM().RunSql("PRAGMA wal_autocheckpoint=0");
  SetComName(QString::fromUtf8("正在使用"));
  // The other connection reads on (an open read transaction).
  other.BeginTrans();
  other.Scalar("select count(*) from dbinfo");
  DM().Close();
  ASSERT_GT(QFileInfo(DbPath() + "-wal").size(), 0);

  const backup::Result r = Restore(file);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.contains(QString::fromUtf8("正被其他程序使用"))) << r.message.toStdString();
  other.RollbackTrans();
  // After rollback the other connection still reads 正在使用, so the refused restore left the log
  // intact.
  EXPECT_EQ(other.Scalar("select ComName from dbinfo").toString(), QString::fromUtf8("正在使用"));
  other.Close();
  Reopen();
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("正在使用"));
  EXPECT_EQ(Str("PRAGMA integrity_check"), "ok");
}

TEST_F(BackupTest, RestoreTakesTheOtherModesLockAndSkipsItsOwn) {
  const QString file = Home() + "bk.tavibk";
  MakeBackup(file);
  // This process is the normal-mode copy.
  auto own = startup::AcquireInstanceLock(Home(), false);
  ASSERT_TRUE(own);
  bool posHeldDuring = false;
  const backup::Result r = Restore(file, [&](const QString& s, const QString& d, int m) {
    // During packing the other mode's lock (true) cannot be taken, so the restore holds it, while
    // its own mode's lock did not block it.
    posHeldDuring = startup::AcquireInstanceLock(Home(), true) == nullptr;
    return backup::HeadlessRunner()(s, d, m);
  });
  EXPECT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_TRUE(posHeldDuring);
  // After the restore the other mode's lock can be taken again.
  EXPECT_TRUE(startup::AcquireInstanceLock(Home(), true));  // released again
}

TEST_F(BackupTest, BackupIntoAnImpossibleFolderSaysSo) {
  // A plain file named afile makes the folder afile/sub impossible to create.
  Write(Home() + "afile", "x");  // a folder cannot be made below a file, not even by root
  backup::CloseForCopy(DM());
  const backup::Result r =
      backup::BackupDatabase(DbPath(), Key(), Home() + "afile/sub/x.tavibk", backup::HeadlessRunner());
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.contains(QString::fromUtf8("无法创建备份文件夹"))) << r.message.toStdString();
  // A destination that is a folder.
  QDir().mkpath(Home() + "adir.tavibk");
  const backup::Result r2 = backup::BackupDatabase(DbPath(), Key(), Home() + "adir.tavibk", backup::HeadlessRunner());
  EXPECT_FALSE(r2.ok);
  EXPECT_TRUE(r2.message.startsWith(QString::fromUtf8("数据备份失败："))) << r2.message.toStdString();
  EXPECT_TRUE(Entries(Home() + "adir.tavibk").isEmpty());
}

TEST_F(BackupTest, CheckFindsADamagedFile) {
  backup::CloseForCopy(DM());
  const backup::Result ok = backup::CheckDatabase(DbPath(), Key());
  EXPECT_TRUE(ok.ok) << ok.message.toStdString();
  EXPECT_EQ(ok.message, "ok");
  // A wrong key and a missing file both give a failed check.
  EXPECT_FALSE(backup::CheckDatabase(DbPath(), "wrong key").ok);
  EXPECT_FALSE(backup::CheckDatabase(Home() + "nothere.db", Key()).ok);
  // A damaged page in the middle of the file.
  QByteArray db = Bytes(DbPath());
  ASSERT_GT(db.size(), 5 * 4096);
  // Bits are flipped in 64 bytes from offset 3*4096+100 = 12388, which the size check above keeps
  // inside the file.
  for (int i = 0; i < 64; ++i) db[3 * 4096 + 100 + i] = char(db[3 * 4096 + 100 + i] ^ 0x5A);
  Write(DbPath(), db);
  const backup::Result bad = backup::CheckDatabase(DbPath(), Key());
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.message.isEmpty());
}

}  // namespace
