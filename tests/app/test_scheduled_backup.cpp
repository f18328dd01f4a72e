// Scheduled backups: tavictl backup --verify --keep N as a timer runs it, the
// proof that a backup restores, tavictl check of the newest backup, and the
// note a failed backup leaves for the main window's next login.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include "app_env.h"
#include "backup.h"
#include "backup_care.h"
#include "dm.h"
#include "main_frm.h"
#include "newdb.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "tavisale_process.h"

namespace {

struct ToolRun {
  int code;
  QString out, err;
};

ToolRun Tavictl(const QStringList& args, const QString& home) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  p.setProcessEnvironment(env);
  p.start(apptest::BinDir() + "tavictl", args);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {-999, {}, {}};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

QByteArray Hash(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

bool Touch(const QString& path, const QByteArray& content = "x") {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QStringList Names(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) out << QFileInfo(p).fileName();
  return out;
}

QString U(const char* s) { return QString::fromUtf8(s); }

// Files in the data folder besides the database itself: a verify leaves none.
QStringList DataLeftovers(const QString& home) {
  QStringList names = QDir(home + "data").entryList(QDir::Files | QDir::Hidden);
  names.removeAll("tavidb.db");
  names.removeAll("tavidb.db-wal");
  names.removeAll("tavidb.db-shm");
  return names;
}

}  // namespace

TEST(BackupRotation, KeepsTheNewestOfOurOwnBackupsAndNothingElse) {
  QTemporaryDir dir;
  const QString f = dir.path();
  // Ours: to the minute and to the second; a minute's name counts as second 00.
  const QStringList own{"20250101000000.tavibk", "202601010101.tavibk", "20260101010059.tavibk",
                        "20260101010130.tavibk", "20260102000000.tavibk"};
  // Not ours to remove: a restore's kept copy, other names, a temporary file, a folder.
  const QStringList others{U("恢复前20240101000000.tavibk"), "shop.tavibk", "2026010100000.tavibk",
                           "20260101000000.tavibk.bak", ".20240101000000.tavibk.0123abcd.tmp"};
  for (const QString& n : own + others) ASSERT_TRUE(Touch(f + "/" + n));
  ASSERT_TRUE(QDir(f).mkdir("20230101000000.tavibk"));

  EXPECT_EQ(Names(backup::OwnBackups(f)),
            (QStringList{"20250101000000.tavibk", "20260101010059.tavibk", "202601010101.tavibk",
                         "20260101010130.tavibk", "20260102000000.tavibk"}));
  EXPECT_EQ(backup::RotateBackups(f, 0), QStringList());
  EXPECT_EQ(Names(backup::RotateBackups(f, 2)),
            (QStringList{"20250101000000.tavibk", "20260101010059.tavibk", "202601010101.tavibk"}));
  EXPECT_EQ(Names(backup::OwnBackups(f)), (QStringList{"20260101010130.tavibk", "20260102000000.tavibk"}));
  for (const QString& n : others) EXPECT_TRUE(QFileInfo::exists(f + "/" + n)) << n.toStdString();
  EXPECT_TRUE(QFileInfo(f + "/20230101000000.tavibk").isDir());
  // Keeping more than there are removes nothing.
  EXPECT_EQ(backup::RotateBackups(f, 5), QStringList());
}

class ScheduledBackup : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    back = Home() + "dbbak";
    ASSERT_TRUE(QDir().mkpath(back));
  }
  backup::Result MakeBackup(const QString& dest) {
    return backup::BackupDatabase(DbPath(), SysSet().DbPassword(), dest, backup::HeadlessRunner());
  }
  QString back;
};

TEST_F(ScheduledBackup, VerifiedBackupRemovesOnlyOlderOwnBackups) {
  // Three older backups of ours and the copy a restore kept.
  const QString old = back + "/20240101000000.tavibk";
  ASSERT_TRUE(MakeBackup(old).ok);
  for (const char* n : {"20240102000000.tavibk", "20240103000000.tavibk", "恢复前20240101000000.tavibk"})
    ASSERT_TRUE(QFile::copy(old, back + "/" + U(n)));
  const QByteArray db = Hash(DbPath());

  const ToolRun r = Tavictl({"backup", "--verify", "--keep", "2"}, Home());
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  const QStringList lines = r.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
  const QString made = lines[0];
  EXPECT_TRUE(QFileInfo(made).isFile()) << made.toStdString();
  EXPECT_EQ(QFileInfo(made).absolutePath(), QFileInfo(back).absoluteFilePath());
  EXPECT_EQ(lines[1], U("备份已验证，可以恢复：") + made);
  EXPECT_EQ(lines[2], U("已删除旧备份：") + back + "/20240101000000.tavibk");
  EXPECT_EQ(lines[3], U("已删除旧备份：") + back + "/20240102000000.tavibk");
  EXPECT_EQ(Names(backup::OwnBackups(back)), (QStringList{"20240103000000.tavibk", QFileInfo(made).fileName()}));
  EXPECT_TRUE(QFileInfo::exists(back + U("/恢复前20240101000000.tavibk")));
  // The check's copy is gone and the database untouched.
  EXPECT_EQ(DataLeftovers(Home()), QStringList());
  EXPECT_EQ(Hash(DbPath()), db);
}

TEST_F(ScheduledBackup, BadKeepValuesAreRefusedBeforeAnythingIsDone) {
  for (const QStringList& args : {QStringList{"backup", "--keep", "0"}, QStringList{"backup", "--keep", "x"},
                                  QStringList{"backup", "--keep", "-3"}, QStringList{"backup", "--keep"}}) {
    const ToolRun r = Tavictl(args, Home());
    EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(U("--keep 后面应是要保留的备份份数"))) << r.err.toStdString();
  }
  EXPECT_EQ(QDir(back).entryList(QDir::Files), QStringList());
}

// Every way a backup can be useless is found by its verification, and named.
TEST_F(ScheduledBackup, VerifyFindsWhatIsWrongWithABackup) {
  const QString good = back + "/good.tavibk";
  ASSERT_TRUE(MakeBackup(good).ok);
  QFile g(good);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  const QByteArray bytes = g.readAll();
  g.close();

  // A database of another shop (another key), and a database that is not a shop's.
  const QString otherDb = Home() + "other.db";
  QString err;
  ASSERT_TRUE(newdb::CreateDatabase(otherDb, "another key", &err)) << err.toStdString();
  ASSERT_TRUE(backup::BackupDatabase(otherDb, "another key", back + "/other.tavibk", backup::HeadlessRunner()).ok);
  const QString plainDb = Home() + "plain.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(plainDb).constData(), &raw), SQLITE_OK);
    const QByteArray key = SysSet().DbPassword().toUtf8();
    sqlite3_key(raw, key.constData(), key.size());
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA cipher_page_size=4096; create table notes(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  ASSERT_TRUE(backup::BackupDatabase(plainDb, SysSet().DbPassword(), back + "/plain.tavibk", backup::HeadlessRunner()).ok);

  QByteArray flipped = bytes;
  for (int i = 0; i < 64; ++i) flipped[flipped.size() / 2 + i] = char(flipped[flipped.size() / 2 + i] ^ 0x5a);
  ASSERT_TRUE(Touch(back + "/flipped.tavibk", flipped));
  ASSERT_TRUE(Touch(back + "/cut.tavibk", bytes.left(bytes.size() / 2)));
  ASSERT_TRUE(Touch(back + "/empty.tavibk", QByteArray()));
  ASSERT_TRUE(Touch(back + "/text.tavibk", "not a backup at all"));

  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"flipped.tavibk", "无法解压"},
      {"cut.tavibk", "无法解压"},
      {"text.tavibk", "无法解压"},
      {"empty.tavibk", "文件长度为 0 字节"},
      {"missing.tavibk", "找不到备份文件"},
      {"other.tavibk", "数据库已损坏，或数据库密码不同"},
      {"plain.tavibk", "不是本系统的数据库（缺少数据表"},
  };
  const QByteArray db = Hash(DbPath());
  for (const auto& c : cases) {
    const QString file = back + "/" + c.file;
    const backup::Result v = backup::VerifyBackup(file, DbPath(), SysSet().DbPassword(), backup::HeadlessRunner());
    EXPECT_FALSE(v.ok) << c.file;
    EXPECT_TRUE(v.message.startsWith(U("备份验证失败：") + file + U("（"))) << v.message.toStdString();
    EXPECT_TRUE(v.message.contains(U(c.reason))) << c.file << ": " << v.message.toStdString();
    EXPECT_EQ(DataLeftovers(Home()), QStringList()) << c.file;
  }
  const backup::Result ok = backup::VerifyBackup(good, DbPath(), SysSet().DbPassword(), backup::HeadlessRunner());
  EXPECT_TRUE(ok.ok) << ok.message.toStdString();
  EXPECT_EQ(Hash(DbPath()), db);
}

TEST_F(ScheduledBackup, CheckProvesTheNewestBackup) {
  // The test's own files are closed to others first, so that only the backup is told.
  ASSERT_EQ(Tavictl({"check", "--fix"}, Home()).code, 0);
  // No backup yet: the database is fine, the missing backup is said.
  ToolRun r = Tavictl({"check"}, Home());
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "ok\n" + U("备份文件夹中还没有备份：") + back + "\n");

  ASSERT_EQ(Tavictl({"backup"}, Home()).code, 0);
  const QString newest = backup::NewestBackup(back);
  ASSERT_FALSE(newest.isEmpty());
  r = Tavictl({"check"}, Home());
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "ok\n" + U("备份已验证，可以恢复：") + newest + "\n");

  // The newest backup damaged: the check fails and names it and why.
  QFile f(newest);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.seek(f.size() / 2);
  f.write(QByteArray(32, 'Z'));
  f.close();
  r = Tavictl({"check"}, Home());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.startsWith(U("tavictl: 备份验证失败：") + newest + U("（无法解压"))) << r.err.toStdString();
}

TEST_F(ScheduledBackup, AFailedBackupIsShownAtTheNextLoginOnce) {
  // The backup folder cannot be made: a file stands where it should be.
  const QString blocked = Home() + "usb";
  ASSERT_TRUE(Touch(blocked));
  SysSet().Ini().WriteString("BackSet", "BackPath", blocked + "/dbbak");
  ASSERT_TRUE(SysSet().Ini().Save());
  const ToolRun r = Tavictl({"backup", "--verify", "--keep", "3"}, Home());
  ASSERT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(U("无法创建备份文件夹"))) << r.err.toStdString();
  ASSERT_TRUE(QFileInfo::exists(backup::FailureNotePath(Home())));

  // The main window after the login says when and why, once.
  {
    TForm1 main;
    main.FormShow();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, msg::Kind::Warning);
    EXPECT_TRUE(messages[0].text.contains(U("自动备份失败：数据备份失败：无法创建备份文件夹：") + blocked + "/dbbak"))
        << messages[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(backup::FailureNotePath(Home())));
  }
  ClearMessages();
  {
    TForm1 main;
    main.FormShow();
    EXPECT_TRUE(messages.empty());
  }

  // A later backup that works takes an unseen note away.
  ASSERT_TRUE(backup::WriteFailureNote(Home(), "earlier failure"));
  SysSet().Ini().WriteString("BackSet", "BackPath", Home() + "dbbak");
  ASSERT_TRUE(SysSet().Ini().Save());
  ASSERT_EQ(Tavictl({"backup"}, Home()).code, 0);
  EXPECT_FALSE(QFileInfo::exists(backup::FailureNotePath(Home())));
}
