// The shop's data under faults as a harsh user makes them: backups and
// restores killed at random moments, a restore of a "zlib bomb" on a small
// disk, a full disk, files and folders that cannot be written, another user's
// running copy, and who may read a new shop.
#include <gtest/gtest.h>

#include <functional>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sqlcipher/sqlite3.h>
#include <zlib.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "backup.h"
#include "startup.h"
#include "sys_set.h"
#include "tavisale_process.h"

namespace {

const QString kBin = apptest::BinDir();
constexpr uid_t kNobody = 65534;

struct ProgRun {
  int code;
  QString out;
  QString err;
};

// Runs a program of the build on the program directory home; as user nobody
// when asNobody; message boxes go to msgLog.
ProgRun Exec(const QString& program, const QStringList& args, const QString& home, const QString& msgLog = QString(),
         bool asNobody = false, int timeoutMs = 60000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TAVISALE_MESSAGE_LOG", msgLog.isEmpty() ? home + "/messages.log" : msgLog);
  p.setProcessEnvironment(env);
  if (asNobody)
    p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", kBin + program} + args);
  else
    p.start(kBin + program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return {-999, {}, {}};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

ProgRun Ctl(const QStringList& args, const QString& home) { return Exec("tavictl", args, home); }

QByteArray Hash(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

QString ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int Mode(const QString& path) {
  struct stat st{};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

qint64 FreeBytes(const QString& path) {
  struct statvfs v{};
  return ::statvfs(QFile::encodeName(path).constData(), &v) == 0 ? qint64(v.f_bavail) * qint64(v.f_frsize) : -1;
}

// Hidden files of our temporary naming in a folder.
QStringList Leftovers(const QString& folder) {
  QStringList out;
  for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    if (n.startsWith('.') && (n.endsWith(".tmp") || n.contains(".restore-"))) out << n;
  return out;
}

// Adds a table of incompressible data to a shop, so that a backup takes a while.
void Grow(const QString& db, int megabytes) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_key(h, TSysSetCls::kDefaultDbPassword, int(strlen(TSysSetCls::kDefaultDbPassword)));
  const QByteArray sql = "PRAGMA cipher_page_size=4096; create table filler(b blob);"
                         "with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                         QByteArray::number(megabytes) + ") insert into filler select randomblob(1048576) from n;"
                         "PRAGMA wal_checkpoint(TRUNCATE);";
  ASSERT_EQ(sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  sqlite3_close_v2(h);
}

// A zlib stream of `megabytes` of zeros: tiny, and it expands a thousandfold.
void WriteBomb(const QString& path, int megabytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
  static const QByteArray zeros(1 << 20, '\0');
  QByteArray out(1 << 16, '\0');
  for (int i = 0; i <= megabytes; ++i) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    zs.avail_in = i < megabytes ? uInt(zeros.size()) : 0;
    const int flush = i < megabytes ? Z_NO_FLUSH : Z_FINISH;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = uInt(out.size());
      deflate(&zs, flush);
      f.write(out.constData(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
}

// Writes the file until its disk takes no more.
bool FillDisk(const QString& path) {
  QFile fill(path);
  if (!fill.open(QIODevice::WriteOnly)) return false;
  for (const int size : {1 << 20, 1024}) {
    const QByteArray block(size, 'x');
    while (fill.write(block) > 0 && fill.flush()) {
    }
  }
  return true;
}

// A small file system of its own (tmpfs) for the tests of a full disk.
class SmallDisk {
 public:
  explicit SmallDisk(const QString& at, int megabytes) : path_(at) {
    QDir().mkpath(at);
    QProcess p;
    p.start("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1m,mode=0755").arg(megabytes), "tmpfs", at});
    mounted_ = p.waitForFinished(10000) && p.exitCode() == 0;
    if (!mounted_) why_ = QString::fromUtf8(p.readAllStandardError()).trimmed();
  }
  ~SmallDisk() {
    if (mounted_) QProcess::execute("umount", {"-l", path_});
  }
  bool Mounted() const { return mounted_; }
  std::string Why() const { return ("cannot mount a tmpfs here: " + why_).toStdString(); }

 private:
  QString path_, why_;
  bool mounted_ = false;
};

int g_faults = 0, g_refused = 0, g_lost = 0;

void Tally(const char* what, int faults, int refused, int lost) {
  g_faults += faults;
  g_refused += refused;
  g_lost += lost;
  std::printf("[ tally ] %s: %d faults, %d refused with a message, %d data lost (so far %d / %d / %d)\n", what, faults,
              refused, lost, g_faults, g_refused, g_lost);
}

class DataSafetyTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);  // other users may pass
    home = dir.path() + "/shop";
  }
  QString Db() const { return home + "/data/tavidb.db"; }
  void InitDemo() { ASSERT_EQ(Ctl({"init", "--home", home, "--demo"}, home).code, 0); }

  QTemporaryDir dir;
  QString home;
};

// ---------------------------------------------------------------- 1, 3

TEST_F(DataSafetyTools, TavictlNeverBacksUpOntoTheDatabase) {
  InitDemo();
  const QByteArray db = Hash(Db());
  ASSERT_TRUE(QFile::link(Db() + "-wal", home + "/wal.tavibk"));
  ASSERT_TRUE(QFile::link(Db(), home + "/db.tavibk"));
  int refused = 0;
  for (const QString& dest : {Db(), home + "/wal.tavibk", home + "/db.tavibk", home + "/data/./tavidb.db-shm"}) {
    SCOPED_TRACE(dest.toStdString());
    const ProgRun r = Ctl({"backup", dest}, home);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QString::fromUtf8("tavictl: 数据备份失败：备份文件不能是数据库文件本身"))) << r.err.toStdString();
    refused += r.code == 1;
    EXPECT_EQ(Hash(Db()), db);
  }
  const ProgRun c = Ctl({"check"}, home);
  EXPECT_EQ(c.code, 0) << c.err.toStdString();
  Tally("backup onto the database", 4, refused, Hash(Db()) == db ? 0 : 1);
}

TEST_F(DataSafetyTools, EmptyDatabaseFileIsDamagedAndStaysAsItIs) {
  InitDemo();
  QFile::resize(Db(), 0);
  const ProgRun start = Exec("tavisale", {}, home, QString(), false, 20000);
  EXPECT_EQ(start.code, 1);
  EXPECT_TRUE(ReadAll(home + "/messages.log").contains(QString::fromUtf8("数据库文件已损坏（文件长度为 0 字节）")))
      << ReadAll(home + "/messages.log").toStdString();
  EXPECT_EQ(QFileInfo(Db()).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(Db() + "-wal"));
  const ProgRun check = Ctl({"check"}, home);
  EXPECT_EQ(check.code, 1);
  EXPECT_TRUE(check.err.contains(QString::fromUtf8("数据库已损坏（文件长度为 0 字节）"))) << check.err.toStdString();
  const ProgRun bk = Ctl({"backup", home + "/e.tavibk"}, home);
  EXPECT_EQ(bk.code, 1);
  EXPECT_TRUE(bk.err.contains("--force")) << bk.err.toStdString();
  EXPECT_EQ(QFileInfo(Db()).size(), 0);
  Tally("empty database file", 3, int(start.code == 1) + int(check.code == 1) + int(bk.code == 1), 0);
}

// ---------------------------------------------------------------- 4

// Backups and restores killed at random moments never harm the shop, and
// their leftovers go with the next backup, restore or start.
TEST_F(DataSafetyTools, KilledBackupsAndRestoresLeaveNothingForLong) {
  InitDemo();
  Grow(Db(), 2);
  const QString bk = home + "/dbbak";
  const QString good = dir.path() + "/good.tavibk";
  QElapsedTimer t;
  t.start();
  ASSERT_EQ(Ctl({"backup", good}, home).code, 0);
  const int backupMs = int(t.elapsed());
  const QByteArray db = Hash(Db());
  QRandomGenerator rng(4);
  int kills = 0, lost = 0, sawLeftovers = 0;
  for (int i = 0; i < 20; ++i) {
    const bool restore = i % 2 == 1;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVISALE_HOME", home);
    p.setProcessEnvironment(env);
    p.start(kBin + "tavictl", restore ? QStringList{"restore", good} : QStringList{"backup"});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(rng.bounded(backupMs * (restore ? 3 : 1) + 20));
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    ++kills;
    if (!Leftovers(bk).isEmpty() || !Leftovers(home + "/data").isEmpty()) ++sawLeftovers;
    // The shop is whole after every kill: the old database or the restored one (the same data).
    const backup::Result c = backup::CheckDatabase(Db(), TSysSetCls::kDefaultDbPassword);
    if (!c.ok || Hash(Db()) != db) ++lost;
    EXPECT_TRUE(c.ok) << c.message.toStdString();
  }
  // Some kills must have hit a job while its temporary file existed: they are
  // reported by the check, and gone after the next backup and restore.
  EXPECT_GT(sawLeftovers, 0);
  const QStringList left = Leftovers(bk) + Leftovers(home + "/data");
  if (!left.isEmpty()) {
    const ProgRun c = Ctl({"check"}, home);
    EXPECT_TRUE(c.out.contains(QString::fromUtf8("遗留的临时文件"))) << c.out.toStdString();
  }
  ASSERT_EQ(Ctl({"backup"}, home).code, 0);
  ASSERT_EQ(Ctl({"restore", good}, home).code, 0);
  EXPECT_EQ(Leftovers(bk), QStringList());
  EXPECT_EQ(Leftovers(home + "/data"), QStringList());
  EXPECT_EQ(Hash(Db()), db);
  // The program's start removes them as well (here: left by an earlier version and a killed job).
  for (const QString& f : {bk + "/.202612130101.tavibk.0123abcd.tmp", home + "/data/.tavidb.db.restore-89abcdef"}) {
    QFile leftover(f);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  }
  auto running = StartTavisale(home, {});
  EXPECT_EQ(running->state(), QProcess::Running);
  Stop(*running);
  EXPECT_EQ(Leftovers(bk), QStringList());
  EXPECT_EQ(Leftovers(home + "/data"), QStringList());
  Tally("killed backups and restores", kills, 0, lost);
}

// ---------------------------------------------------------------- 5

// A restore of a small stream that expands without end, or of a backup larger
// than the disk, stops well before the disk is full and leaves nothing behind.
TEST_F(DataSafetyTools, ZipBombOnASmallDiskIsRefusedEarly) {
  SmallDisk disk(dir.path() + "/disk", 64);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  home = dir.path() + "/disk/shop";
  InitDemo();
  const QByteArray db = Hash(Db());
  const QString bomb = dir.path() + "/bomb.tavibk";
  WriteBomb(bomb, 256);
  ASSERT_LT(QFileInfo(bomb).size(), 1 << 20);
  // A plausible backup (hardly compressed), larger than the disk's room.
  const QString big = dir.path() + "/big.tavibk";
  {
    QFile raw(dir.path() + "/big.raw");
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    std::vector<quint32> mb(1 << 18);
    for (int i = 0; i < 48; ++i) {
      QRandomGenerator::global()->fillRange(mb.data(), mb.size());
      raw.write(reinterpret_cast<const char*>(mb.data()), qint64(mb.size() * sizeof(quint32)));
    }
  }
  ASSERT_EQ(backup::HeadlessRunner()(dir.path() + "/big.raw", big, 0), QString());
  const qint64 free0 = FreeBytes(home);
  const qint64 total = QStorageInfo(home).bytesTotal();

  struct Case {
    const char* name;
    QString file;
    const char* reason;
  };
  const Case cases[] = {{"bomb", bomb, "不是合理的备份"}, {"too big for the disk", big, "目标磁盘空间不足"}};
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Watch the disk while the restore runs.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVISALE_HOME", home);
    p.setProcessEnvironment(env);
    p.start(kBin + "tavictl", {"restore", c.file});
    qint64 lowest = free0;
    while (!p.waitForFinished(2)) lowest = std::min(lowest, FreeBytes(home));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.reason))) << err.toStdString();
    refused += p.exitCode() == 1;
    // At least a quarter of the disk stayed free all along.
    EXPECT_GT(lowest, total / 4) << lowest << " of " << total;
    EXPECT_EQ(Hash(Db()), db);
    EXPECT_GE(FreeBytes(home), free0 - (1 << 20));
  }

  // Killed at random moments: the shop stays, and the next start or check removes what is left.
  QRandomGenerator rng(5);
  int kills = 0, lost = 0;
  for (int i = 0; i < 20; ++i) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVISALE_HOME", home);
    p.setProcessEnvironment(env);
    p.start(kBin + "tavictl", {"restore", i % 2 ? bomb : big});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(rng.bounded(400));
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    ++kills;
    if (Hash(Db()) != db) ++lost;
  }
  const ProgRun fix = Ctl({"check", "--fix"}, home);
  EXPECT_EQ(fix.code, 0) << fix.err.toStdString();
  EXPECT_EQ(Leftovers(home + "/data"), QStringList());
  EXPECT_GE(FreeBytes(home), free0 - (1 << 20));
  EXPECT_EQ(lost, 0);
  Tally("restores of a zlib bomb / an oversized backup on a 64 MB disk", 2 + kills, refused, lost);
}

// ---------------------------------------------------------------- 6

// A full disk, a database file and a folder that cannot be written: a clear
// message with the system's reason and a non-zero exit; nothing changed.
TEST_F(DataSafetyTools, StartOnAFullDiskOrReadOnlyFilesSaysWhy) {
  int faults = 0, refused = 0;
  {
    SmallDisk disk(dir.path() + "/disk", 16);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    home = dir.path() + "/disk/shop";
    InitDemo();
    const QByteArray db = Hash(Db());
    ASSERT_TRUE(FillDisk(dir.path() + "/disk/fill"));
    ASSERT_LT(FreeBytes(home), 64 * 1024);
    const QString log = dir.path() + "/full.log";
    const ProgRun r = Exec("tavisale", {}, home, log, false, 20000);
    ++faults;
    EXPECT_EQ(r.code, 1);
    const QString msg = ReadAll(log);
    EXPECT_TRUE(msg.contains(QString::fromUtf8("磁盘已满")) && msg.contains("No space left on device")) << msg.toStdString();
    refused += r.code == 1 && msg.contains(QString::fromUtf8("磁盘已满"));
    EXPECT_EQ(Hash(Db()), db);
  }
  if (QStandardPaths::findExecutable("setpriv").isEmpty() || !getpwuid(kNobody))
    GTEST_SKIP() << "no setpriv or no user nobody to run the program as a user without rights";
  struct Case {
    const char* name;
    QString path;
    int mode;
    const char* message;
  };
  home = dir.path() + "/shop";
  InitDemo();
  QProcess::execute("chown", {"-R", "65534:65534", home});
  const QByteArray db = Hash(Db());
  const Case cases[] = {{"read-only file", Db(), 0400, "数据库文件不能写入"},
                        {"read-only folder", home + "/data", 0500, "数据库所在的文件夹不能写入"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = Mode(c.path);
    ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), c.mode), 0);
    QFile::remove(home + "/messages.log");
    const ProgRun r = Exec("tavisale", {}, home, QString(), true, 20000);
    ++faults;
    const QString msg = ReadAll(home + "/messages.log");
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(msg.contains(QString::fromUtf8(c.message)) && msg.contains("Permission denied")) << msg.toStdString();
    refused += r.code == 1 && msg.contains(QString::fromUtf8(c.message));
    EXPECT_EQ(Hash(Db()), db);
    ::chmod(QFile::encodeName(c.path).constData(), before);
  }
  Tally("full disk, read-only file and folder at start", faults, refused, 0);
}

// ---------------------------------------------------------------- 7

// A copy run by a user who may not write the program directory keeps its lock
// where a restore by root finds it.
TEST_F(DataSafetyTools, RestoreByAnotherUserIsRefusedWhileTheProgramRuns) {
  if (QStandardPaths::findExecutable("setpriv").isEmpty() || !getpwuid(kNobody))
    GTEST_SKIP() << "no setpriv or no user nobody to run the program as another user";
  InitDemo();
  const QString bk = dir.path() + "/bk.tavibk";
  ASSERT_EQ(Ctl({"backup", bk}, home).code, 0);
  // The program directory belongs to root; the data to the user who runs the program.
  QProcess::execute("chown", {"-R", "65534:65534", home + "/data"});
  ::chmod(QFile::encodeName(home).constData(), 0755);
  for (const QString& f : {startup::SharedLockPath(home + "/", false), startup::SharedLockPath(home + "/", true)})
    QFile::remove(f);
  int refused = 0, faults = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "no lock file yet" : "lock file made by root");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVISALE_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TAVISALE_MESSAGE_LOG", dir.path() + "/nobody.log");
    p.setProcessEnvironment(env);
    p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", kBin + "tavisale"});
    ASSERT_TRUE(p.waitForStarted());
    for (int i = 0; i < 200 && !startup::InstanceRunning(home + "/", false) && p.state() == QProcess::Running; ++i)
      QThread::msleep(50);
    QThread::msleep(300);
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    const QByteArray db = Hash(Db());
    const ProgRun r = Ctl({"restore", bk}, home);
    ++faults;
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(backup::RefusedText())) << r.err.toStdString();
    refused += r.code == 1;
    EXPECT_EQ(Hash(Db()), db);
    Stop(p);
    // With the program ended the restore goes through (and leaves the lock files in the program directory).
    const ProgRun ok = Ctl({"restore", bk}, home);
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    QProcess::execute("chown", {"-R", "65534:65534", home + "/data"});
  }
  EXPECT_TRUE(QFileInfo::exists(home + "/TAVIMAIN.lock"));
  for (const QString& f : {startup::SharedLockPath(home + "/", false), startup::SharedLockPath(home + "/", true)})
    QFile::remove(f);
  Tally("restore by root while another user runs the program", faults, refused, 0);
}

// ---------------------------------------------------------------- 8

TEST_F(DataSafetyTools, NewShopIsForItsOwnerWithItsOwnKey) {
  ProgRun r = Ctl({"init", "--home", home}, home);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList out = r.out.trimmed().split('\n');
  ASSERT_EQ(out.size(), 2) << r.out.toStdString();
  EXPECT_TRUE(out[1].startsWith(QString::fromUtf8("数据库密钥保存在：") + home + "/Setup.ini")) << out[1].toStdString();
  struct Want {
    QString path;
    int mode;
  };
  for (const Want& w : {Want{home + "/data", 0700}, Want{Db(), 0600}, Want{home + "/dbbak", 0700},
                        Want{home + "/Setup.ini", 0600}})
    EXPECT_EQ(Mode(w.path), w.mode) << w.path.toStdString();
  ResetSysSet(home + "/");
  const QString key = SysSet().DbPassword();
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(key).hasMatch()) << key.toStdString();
  EXPECT_TRUE(backup::CheckDatabase(Db(), key).ok);
  EXPECT_FALSE(backup::CheckDatabase(Db(), TSysSetCls::kDefaultDbPassword).ok);
  // Backups and the folders made for them are the owner's too.
  r = Ctl({"backup", home + "/new folder/a.tavibk"}, home);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(Mode(home + "/new folder"), 0700);
  EXPECT_EQ(Mode(home + "/new folder/a.tavibk"), 0600);
  r = Ctl({"check"}, home);
  EXPECT_EQ(r.out, "ok\n" + QString::fromUtf8("备份文件夹中还没有备份：") + home + "/dbbak\n");

  // A key given, and the demo shop with the default key.
  const QString other = dir.path() + "/other";
  ASSERT_EQ(Ctl({"init", "--home", other, "--key", "my own key"}, other).code, 0);
  ResetSysSet(other + "/");
  EXPECT_EQ(SysSet().DbPassword(), "my own key");
  EXPECT_TRUE(backup::CheckDatabase(other + "/data/tavidb.db", "my own key").ok);
  const QString demo = dir.path() + "/demo";
  ASSERT_EQ(Ctl({"init", "--home", demo, "--demo"}, demo).code, 0);
  EXPECT_FALSE(QFileInfo::exists(demo + "/Setup.ini"));
  EXPECT_TRUE(backup::CheckDatabase(demo + "/data/tavidb.db", TSysSetCls::kDefaultDbPassword).ok);

  // An existing shop open to everyone: told by check, closed by check --fix and by the start.
  for (int pass = 0; pass < 2; ++pass) {
    ::chmod(QFile::encodeName(demo + "/data").constData(), 0755);
    ::chmod(QFile::encodeName(demo + "/data/tavidb.db").constData(), 0644);
    r = Ctl({"check"}, demo);
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("其他用户可以读取：") + demo + "/data/tavidb.db")) << r.out.toStdString();
    if (pass == 0) {
      r = Ctl({"check", "--fix"}, demo);
      EXPECT_TRUE(r.out.contains(QString::fromUtf8("已改为只有本用户可以读写"))) << r.out.toStdString();
    } else {
      auto p = StartTavisale(demo, {});
      Stop(*p);
      EXPECT_TRUE(ReadAll(demo + "/messages.log").contains(QString::fromUtf8("只有本用户可以读写")));
    }
    EXPECT_EQ(Mode(demo + "/data"), 0700);
    EXPECT_EQ(Mode(demo + "/data/tavidb.db"), 0600);
  }
}

// ---------------------------------------------------------------- backup targets

// A backup never overwrites a file of the shop nor an existing file that is
// not one of its backups: refused with a message naming the file, nothing
// written. A backup over an earlier backup goes on as before.
TEST_F(DataSafetyTools, BackupNeverOverwritesTheShopsFilesNorOtherFiles) {
  InitDemo();
  QDir().mkpath(home + "/report");
  {
    QFile t(home + "/report/Pos582.fr3");
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("<html>template</html>");
  }
  {
    QFile ini(home + "/Setup.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[BackSet]\nBackIndex=1\n");
  }
  const QString notes = dir.path() + "/notes.txt", empty = dir.path() + "/empty.tavibk";
  {
    QFile n(notes);
    ASSERT_TRUE(n.open(QIODevice::WriteOnly));
    n.write("x^ the owner's notes, not a backup\n");
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::link(home + "/Setup.ini", dir.path() + "/ini-link.tavibk"));
  ASSERT_EQ(::link(QFile::encodeName(home + "/hotkey.dat").constData(),
                   QFile::encodeName(dir.path() + "/hot-hard.tavibk").constData()),
            0);
  const QString shopFile = QString::fromUtf8("是店铺自己的文件（设置、快捷键、打印模板或数据文件夹中的文件），不能用作备份文件，请另选备份文件");
  const QString other = QString::fromUtf8("已经存在，而且不是本系统的备份文件，没有覆盖它，请另选备份文件");
  struct Case {
    QString dest;
    QString shown;  // the file the message names
    QString why;
  };
  const Case cases[] = {
      {home + "/Setup.ini", home + "/Setup.ini", shopFile},
      {home + "/hotkey.dat", home + "/hotkey.dat", shopFile},
      {home + "/report/Pos582.fr3", home + "/report/Pos582.fr3", shopFile},
      {home + "/report/new.tavibk", home + "/report/new.tavibk", shopFile},
      {home + "/data/new.tavibk", home + "/data/new.tavibk", shopFile},
      {dir.path() + "/ini-link.tavibk", dir.path() + "/ini-link.tavibk", shopFile},
      {dir.path() + "/hot-hard.tavibk", dir.path() + "/hot-hard.tavibk", shopFile},
      {notes, notes, other},
      {dir.path(), dir.path(), QString::fromUtf8("不是普通文件，不能用作备份文件，请另选备份文件")},
  };
  QMap<QString, QByteArray> before;
  for (const QString& f : {home + "/Setup.ini", home + "/hotkey.dat", home + "/report/Pos582.fr3", notes, Db()})
    before[f] = Hash(f);
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest.toStdString());
    const ProgRun r = Ctl({"backup", c.dest}, home);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QString::fromUtf8("tavictl: 数据备份失败：%1 %2\n").arg(c.shown, c.why));
    refused += r.code == 1;
    for (auto it = before.begin(); it != before.end(); ++it) EXPECT_EQ(Hash(it.key()), it.value()) << it.key().toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(home + "/report/new.tavibk"));
  EXPECT_FALSE(QFileInfo::exists(home + "/data/new.tavibk"));
  EXPECT_EQ(Leftovers(home + "/data"), QStringList());
  // The shop still starts from its settings: the key and the backup folder are where they were.
  const ProgRun c = Ctl({"check"}, home);
  EXPECT_EQ(c.code, 0) << c.err.toStdString();
  // An earlier backup, and an empty file, are written over.
  const QString bk = dir.path() + "/a.tavibk";
  ASSERT_EQ(Ctl({"backup", bk}, home).code, 0);
  const ProgRun again = Ctl({"backup", bk}, home);
  EXPECT_EQ(again.code, 0) << again.err.toStdString();
  const ProgRun onEmpty = Ctl({"backup", empty}, home);
  EXPECT_EQ(onEmpty.code, 0) << onEmpty.err.toStdString();
  EXPECT_TRUE(backup::LooksLikeBackup(empty, backup::BackupKind::File));
  Tally("backup onto the shop's own files and other files", int(std::size(cases)), refused, 0);
}

// The shop of a database as the restore names it, read here with the engine itself.
QString ShopLine(const QString& db) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {};
  sqlite3_key(h, TSysSetCls::kDefaultDbPassword, int(strlen(TSysSetCls::kDefaultDbPassword)));
  sqlite3_exec(h, "PRAGMA cipher_page_size=4096;", nullptr, nullptr, nullptr);
  const auto one = [h](const char* sql) {
    sqlite3_stmt* st = nullptr;
    QString out;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
  };
  const QString name = one("select ComName from dbinfo");
  const QString docs = one("select count(*) from transinfo");
  QString line = QString::fromUtf8("公司名称：%1").arg(name.isEmpty() ? QString::fromUtf8("（未填写）") : name);
  if (docs == "0") line += QString::fromUtf8("，没有单据");
  else
    line += QString::fromUtf8("，单据 %1 张（%2 至 %3），最新单据 %4")
                .arg(docs, one("select substr(min(TransDate),1,10) from transinfo"),
                     one("select substr(max(TransDate),1,10) from transinfo"),
                     one("select Transcode from transinfo order by TransDate desc,Transcode desc limit 1"));
  sqlite3_close_v2(h);
  return line;
}

void SetDbInfo(const QString& db, const char* sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_key(h, TSysSetCls::kDefaultDbPassword, int(strlen(TSysSetCls::kDefaultDbPassword)));
  ASSERT_EQ(sqlite3_exec(h, (QByteArray("PRAGMA cipher_page_size=4096;") + sql).constData(), nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(h);
  sqlite3_close_v2(h);
}

// Two demo shops share the built-in key: a backup of the other one is named,
// with this shop, and restored only with --other-shop.
TEST_F(DataSafetyTools, RestoreOfAnotherShopNeedsTheOtherShopSwitch) {
  InitDemo();
  const QString home2 = dir.path() + "/shop2";
  ASSERT_EQ(Ctl({"init", "--home", home2, "--demo"}, home2).code, 0);
  SetDbInfo(home2 + "/data/tavidb.db", "update dbinfo set ComName='别家服装'; delete from transinfo where Transcode in "
                                       "(select Transcode from transinfo order by TransDate desc limit 3);");
  const QString theirs = dir.path() + "/theirs.tavibk";
  ASSERT_EQ(Ctl({"backup", theirs}, home2).code, 0);
  const QByteArray db = Hash(Db());
  const QString want = QString::fromUtf8("tavictl: 数据恢复失败：备份文件中是另一个店铺的数据（%1），当前店铺是（%2），没有恢复。"
                                         "确实要用它替换当前店铺的数据时，请加 --other-shop\n")
                           .arg(ShopLine(home2 + "/data/tavidb.db"), ShopLine(Db()));
  ProgRun r = Ctl({"restore", theirs}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(Hash(Db()), db);
  EXPECT_EQ(Leftovers(home + "/data"), QStringList());
  r = Ctl({"restore", theirs, "--other-shop"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(ShopLine(Db()), ShopLine(home2 + "/data/tavidb.db"));

  // Backups made before a shop kept its identity: told by the company name
  // and a document in common.
  const QString ours = dir.path() + "/ours.tavibk";
  SetDbInfo(Db(), "update dbinfo set ShopID=null;");
  ASSERT_EQ(Ctl({"backup", ours}, home).code, 0);
  SetDbInfo(Db(), "update dbinfo set ShopID='0123456789abcdef0123456789abcdef';");
  r = Ctl({"restore", ours}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  SetDbInfo(home2 + "/data/tavidb.db", "update dbinfo set ShopID=null, ComName='第三家';");
  const QString third = dir.path() + "/third.tavibk";
  ASSERT_EQ(Ctl({"backup", third}, home2).code, 0);
  r = Ctl({"restore", third}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QString::fromUtf8("公司名称：第三家"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.endsWith(QString::fromUtf8("请加 --other-shop\n"))) << r.err.toStdString();
}

// A new shop on a server is not made under a name the server's programs
// would read as an option or a connection text.
TEST_F(DataSafetyTools, InitRefusesADatabaseNameLikeAnOption) {
  for (const char* name : {"dbname=postgres", "--file=/tmp/x"}) {
    const ProgRun r = Ctl({"init", "--home", home, "--engine", "postgresql", "--server", "127.0.0.1", "--username", "u",
                           "--dbname", QString::fromUtf8(name)},
                          home);
    EXPECT_EQ(r.code, 2) << name;
    EXPECT_EQ(r.err, QString::fromUtf8("tavictl: 数据库名“%1”会被数据库服务器的程序当作命令选项或连接字符串（数据库名不能以“-”"
                                       "开头，不能含有“=”，也不能以“postgresql://”开头），请改用普通的数据库名！\n")
                         .arg(QString::fromUtf8(name)));
    EXPECT_FALSE(QFileInfo::exists(home + "/Setup.ini"));
  }
}

// A server port that is not a number is told, not read as 5432.
TEST_F(DataSafetyTools, AServerPortThatIsNoNumberIsTold) {
  QDir().mkpath(home);
  {
    QFile ini(home + "/Setup.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[database]\nengine=postgresql\nserver=127.0.0.1\nport=54x32\ndbname=shop\nusername=tavisale\n");
  }
  const QString want = QString::fromUtf8("设置文件 Setup.ini 的 [database] 中，数据库服务器的端口“54x32”不是 1 到 65535 之间的数字，"
                                         "没有连接数据库服务器。请在 Setup.ini 中改正端口（port），例如 5432。");
  for (const QStringList& args : {QStringList{"backup"}, QStringList{"check"}, QStringList{"restore", "x.tavipg"}}) {
    const ProgRun r = Ctl(args, home);
    EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
    EXPECT_EQ(r.err, "tavictl: " + want + "\n");
  }
  const ProgRun start = Exec("tavisale", {}, home, QString(), false, 20000);
  EXPECT_EQ(start.code, 1);
  EXPECT_TRUE(ReadAll(home + "/messages.log").endsWith(QString::fromUtf8("系统提示\t") + want + "\n"))
      << ReadAll(home + "/messages.log").toStdString();
}

// ---------------------------------------------------------------- leftovers elsewhere

// A backup to a folder outside the shop, killed while it writes: its
// temporary file there is named by check, removed by check --fix, by the next
// start, by a later default backup, and by a backup to the same file.
TEST_F(DataSafetyTools, KilledBackupsElsewhereAreFoundAndRemovedLater) {
  InitDemo();
  Grow(Db(), 8);
  const QString stick = dir.path() + "/stick";
  QDir().mkpath(stick);
  const QString dest = stick + "/x.tavibk";
  // Kills one backup to the stick while its temporary file is there.
  const auto killOne = [&] {
    for (int attempt = 0; attempt < 50; ++attempt) {
      QProcess p;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("TAVISALE_HOME", home);
      p.setProcessEnvironment(env);
      p.start(kBin + "tavictl", {"backup", dest});
      if (!p.waitForStarted()) return false;
      for (int i = 0; i < 2000 && Leftovers(stick).isEmpty() && p.state() == QProcess::Running; ++i) QThread::usleep(500);
      ::kill(pid_t(p.processId()), SIGKILL);
      p.waitForFinished();
      QFile::remove(dest);
      if (!Leftovers(stick).isEmpty()) return true;
    }
    return false;
  };
  struct Case {
    const char* name;
    std::function<void()> clean;
  };
  const Case cases[] = {
      {"check --fix",
       [&] {
         const ProgRun r = Ctl({"check", "--fix"}, home);
         EXPECT_EQ(r.code, 0) << r.err.toStdString();
         EXPECT_TRUE(r.out.contains(QString::fromUtf8("已删除遗留的临时文件：") + stick + "/.x.tavibk.")) << r.out.toStdString();
       }},
      {"the program's start", [&] { Stop(*StartTavisale(home, {})); }},
      {"a default backup", [&] { ASSERT_EQ(Ctl({"backup"}, home).code, 0); }},
      {"a backup to the same file", [&] { ASSERT_EQ(Ctl({"backup", dest}, home).code, 0); }},
  };
  int faults = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(killOne()) << "no kill caught the backup while it wrote";
    ++faults;
    const QStringList left = Leftovers(stick);
    ASSERT_EQ(left.size(), 1);
    // check names it where it is.
    const ProgRun r = Ctl({"check"}, home);
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("遗留的临时文件：") + stick + "/" + left[0])) << r.out.toStdString();
    c.clean();
    EXPECT_EQ(Leftovers(stick), QStringList());
  }
  Tally("backups elsewhere killed while writing", faults, 0, 0);
}

// A disk with a few kilobytes left: the start and the check say the disk is
// full (with the system's reason), not that a folder is missing or the
// database damaged.
TEST_F(DataSafetyTools, ANearlyFullDiskIsToldAsFullAtStartAndByCheck) {
  SmallDisk disk(dir.path() + "/disk", 16);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  home = dir.path() + "/disk/shop";
  InitDemo();
  const QByteArray db = Hash(Db());
  const QString fill = dir.path() + "/disk/fill";
  ASSERT_TRUE(FillDisk(fill));
  int faults = 0, refused = 0;
  for (const qint64 room : {qint64(0), qint64(24 * 1024)}) {
    SCOPED_TRACE(room);
    // Leaves `room` bytes free (about: the file system counts in pages).
    QFile::resize(fill, QFileInfo(fill).size() - room);
    ASSERT_LT(FreeBytes(home), room + 64 * 1024);
    const QString log = dir.path() + "/full.log";
    QFile::remove(log);
    const ProgRun start = Exec("tavisale", {}, home, log, false, 20000);
    ++faults;
    const QString msg = ReadAll(log);
    EXPECT_EQ(start.code, 1);
    EXPECT_TRUE(msg.contains(QString::fromUtf8("磁盘已满")) && msg.contains("No space left on device")) << msg.toStdString();
    EXPECT_FALSE(msg.contains("No such file or directory")) << msg.toStdString();
    refused += start.code == 1 && msg.contains(QString::fromUtf8("磁盘已满"));
    const ProgRun check = Ctl({"check"}, home);
    ++faults;
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(check.err.startsWith(QString::fromUtf8("tavictl: 数据库所在的磁盘已满"))) << check.err.toStdString();
    EXPECT_FALSE(check.err.contains(QString::fromUtf8("损坏"))) << check.err.toStdString();
    refused += check.code == 1;
    EXPECT_EQ(Hash(Db()), db);
  }
  Tally("start and check on a (nearly) full disk", faults, refused, 0);
}

// A backup that --verify cannot prove (here: a small disk keeps no room to
// decompress it beside the database) does not stay among the backups.
TEST_F(DataSafetyTools, AFailedVerifyRemovesTheBackupItCouldNotProve) {
  SmallDisk disk(dir.path() + "/disk", 64);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  home = dir.path() + "/disk/shop";
  InitDemo();
  // Half of this disk is kept free by a decompression: a database of a
  // quarter of it does not fit beside itself.
  Grow(Db(), 18);
  const QString dest = dir.path() + "/nightly.tavibk";
  const ProgRun r = Ctl({"backup", dest, "--verify"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith(QString::fromUtf8("tavictl: 备份验证失败：") + dest)) << r.err.toStdString();
  EXPECT_TRUE(r.err.endsWith(QString::fromUtf8("（没有通过验证的备份文件已删除）\n"))) << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dest));
  EXPECT_EQ(Leftovers(dir.path()), QStringList());
  EXPECT_EQ(Leftovers(home + "/data"), QStringList());
  // Without --verify the same backup is made and kept.
  EXPECT_EQ(Ctl({"backup", dest}, home).code, 0);
  EXPECT_TRUE(QFileInfo::exists(dest));
}

}  // namespace
