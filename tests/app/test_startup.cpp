// The programs as a user starts them: tavictl init, tavisale's start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include "startup.h"
#include "tavisale_process.h"

namespace {

// Folder of the built programs, read once when the test binary starts; every program started below
// is taken from it.
const QString kBin = apptest::BinDir();

// Exit code and both output streams of one finished run.
struct ProcResult {
  int code;
  QString out;
  QString err;
};

// Runs a program to its end with TAVISALE_HOME pointing at home, the offscreen platform so no
// display is needed, and its message boxes written to home/messages.log for the log checks. A run
// past timeoutMs is killed and reported as -999, a crash as -1, so neither can pass for a real
// exit code.
ProcResult Exec(const QString& program, const QStringList& args, const QString& home, int timeoutMs = 30000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TAVISALE_MESSAGE_LOG", home + "/messages.log");
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return {-999, QString(), QString()};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

QString ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Empty when the file can't be opened; the tests compare hashes taken before and after a run to
// prove a file was left unchanged.
QByteArray Hash(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}


}  // namespace

TEST(StartMode, OnlyTheExactWordPosStartsThePosMode) {
  struct Case { QStringList args; bool pos; };
  // Only the first argument decides, and only as exactly POS: "POS X" is POS mode, "X POS", other
  // letter cases and a trailing space are not.
  const Case cases[] = {{{}, false}, {{"POS"}, true}, {{"pos"}, false}, {{"Pos"}, false},
                        {{"X", "POS"}, false}, {{"POS", "X"}, true}, {{"POS "}, false}};
  for (const Case& c : cases) EXPECT_EQ(startup::IsPosMode(c.args), c.pos) << c.args.join(' ').toStdString();
  // Each mode has a lock name of its own, which lets a POS copy run beside a normal one.
  EXPECT_EQ(startup::LockName(true), "TAVIMAINHEAD");
  EXPECT_EQ(startup::LockName(false), "TAVIMAIN");
}

TEST(InstanceLock, OneCopyPerModeAndCrashedCopiesDoNotBlock) {
  QTemporaryDir dir;
  const QString home = dir.path() + "/";
  // The lock stays held while a lives: a second normal lock is refused, a POS lock is granted
  // beside it.
  auto a = startup::AcquireInstanceLock(home, false);
  ASSERT_TRUE(a);
  EXPECT_FALSE(startup::AcquireInstanceLock(home, false));
  auto pos = startup::AcquireInstanceLock(home, true);
  EXPECT_TRUE(pos);
  a.reset();
  // Dropping a frees the normal lock; the handle this call returns is a temporary, dropped at the
  // end of the statement, so the lock is free again before the stale file is written.
  EXPECT_TRUE(startup::AcquireInstanceLock(home, false));
  // A lock file left by a process that is gone is taken over.
  QFile stale(home + "TAVIMAIN.lock");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  // The file names process 999999 on this host; AcquireInstanceLock must treat it as left by a
  // dead process and take the lock anyway.
  stale.write("999999\ntest_app\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  stale.close();
  EXPECT_TRUE(startup::AcquireInstanceLock(home, false));
}

TEST(Tavictl, InitMakesAnEncryptedDatabaseAndRefusesToOverwrite) {
  QTemporaryDir dir;
  const QString home = dir.path();
  // init --demo makes the database and the dbbak folder; a second init without --demo must fail
  // with a message on stderr and leave the database's hash unchanged, and an unknown command fails
  // too.
  ProcResult r = Exec(kBin + "tavictl", {"init", "--home", home, "--demo"}, home);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QString db = home + "/data/tavidb.db";
  ASSERT_TRUE(QFile::exists(db));
  EXPECT_TRUE(QDir(home + "/dbbak").exists());
  const QByteArray before = Hash(db);
  r = Exec(kBin + "tavictl", {"init", "--home", home}, home);
  EXPECT_NE(r.code, 0);
  EXPECT_FALSE(r.err.isEmpty());
  EXPECT_EQ(Hash(db), before);
  EXPECT_NE(Exec(kBin + "tavictl", {"frobnicate"}, home).code, 0);

  // The sqlcipher shell reads it with the key and 4 KB pages only.
  const QString shell = QStandardPaths::findExecutable("sqlcipher");
  // Skips only here, after the checks above have already run, when no sqlcipher shell is
  // installed.
  if (shell.isEmpty()) GTEST_SKIP() << "no sqlcipher shell";
  QProcess p;
  p.start(shell, {db});
  p.write("select count(*) from GoodsInfo;\n");
  p.closeWriteChannel();
  p.waitForFinished();
  // Without the key the shell can't read the file at all, which shows it is encrypted.
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("not a database"));
  p.start(shell, {db});
  p.write("PRAGMA key='pelmud';\nPRAGMA cipher_page_size=4096;\nselect count(*) from GoodsInfo;\n");
  p.closeWriteChannel();
  p.waitForFinished();
  // With the key and 4096-byte pages the shell reads the demo goods table; 50 is the row count
  // this check expects from --demo.
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "50");
}

TEST(Tavisale, SecondCopyInTheSameModeEndsAtOnce) {
  QTemporaryDir dir;
  const QString home = dir.path();
  ASSERT_EQ(Exec(kBin + "tavictl", {"init", "--home", home}, home).code, 0);
  auto first = StartTavisale(home, {});
  // The first copy holds the normal mode's lock while it runs.
  ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();
  ProcResult second = Exec(kBin + "tavisale", {}, home, 10000);
  // The refused second copy ends at once with exit code 0.
  EXPECT_EQ(second.code, 0);
  // The POS mode runs beside the normal one; a second POS copy ends.
  auto pos = StartTavisale(home, {"POS"});
  EXPECT_EQ(pos->state(), QProcess::Running);
  EXPECT_EQ(Exec(kBin + "tavisale", {"POS"}, home, 10000).code, 0);
  Stop(*pos);
  Stop(*first);
  // An empty log shows the refused copies ended without any message box.
  EXPECT_TRUE(ReadAll(home + "/messages.log").isEmpty());
}

// A database that does not open is told in the shop's words, what is wrong
// and what to do, with the engine's text after it; nothing is changed.
TEST(Tavisale, BadDatabaseIsToldInChineseWithTheEnginesTextAndChangesNothing) {
  QTemporaryDir dir;
  const QString home = dir.path();
  const QString db = home + "/data/tavidb.db";
  const QString log = home + "/messages.log";
  // The message box of a failed start: the last one shown.
  const auto told = [&] {
    const QString all = ReadAll(log);
    const int at = all.lastIndexOf(QString::fromUtf8("系统提示\t"));
    return at < 0 ? QString() : all.mid(at + 5).chopped(1);
  };
  // No database: nothing is created.
  ProcResult r = Exec(kBin + "tavisale", {}, home);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(told(), QString::fromUtf8("找不到数据库文件，或者无法打开它：%1\n请确认数据库文件在这个位置，或从备份恢复数据库。"
                                      "（unable to open database file）")
                        .arg(db));
  EXPECT_FALSE(QFile::exists(db));

  ASSERT_EQ(Exec(kBin + "tavictl", {"init", "--home", home}, home).code, 0);
  // The good Setup.ini is kept as text so the random bytes case can put it back after the key
  // cases overwrote it.
  const QString ini = ReadAll(home + "/Setup.ini");
  // Shared by the wrong key and random bytes cases, which are expected to give the same message.
  const QString notADb =
      QString::fromUtf8("无法打开数据库文件：%1\n它已损坏，或者它的密码与设置文件 Setup.ini 中的数据库密码（[database] 的 password）"
                        "不符。请确认 Setup.ini 是这个店铺的，或从备份恢复数据库。（file is encrypted or is not a database）")
          .arg(db);
  struct Case {
    const char* name;
    std::function<void()> make;
    QString message;
  };
  const auto writeIni = [&](const QByteArray& text) {
    QFile f(home + "/Setup.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  const auto writeDb = [&](const QByteArray& bytes) {
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  QByteArray whole;
  {
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    whole = f.readAll();
  }
  // Over 8 pages of 4096 bytes, so the half kept by cut short still holds more than 4 whole pages.
  ASSERT_GT(whole.size(), 8 * 4096);
  // The cases run in order and build on each other: random bytes restores Setup.ini before writing
  // garbage, and cut short relies on that restored key.
  const Case cases[] = {
      {"wrong key", [&] { writeIni("[database]\npassword=wrong\n"); }, notADb},
      {"empty key", [&] { writeIni("[database]\npassword=\n"); },
       QString::fromUtf8("设置文件 Setup.ini 的 [database] 中数据库密码（password）是空的，无法打开数据库文件：%1\n"
                         "请填上这个店铺的数据库密码（数据库服务器的登录密码在 engine=postgresql 时才用到）。")
           .arg(db)},
      {"random bytes", [&] { writeIni(ini.toUtf8()); writeDb(QByteArray(10000, 'z')); }, notADb},
      {"cut short", [&] { writeDb(whole.left(whole.size() / 2)); },
       QString::fromUtf8("数据库文件已损坏，程序无法使用它：%1\n请运行“tavictl check”检查，或从备份恢复数据库。"
                         "（database disk image is malformed）")
           .arg(db)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // The log is removed before each run, so told() can only find this run's message.
    QFile::remove(log);
    const QByteArray before = Hash(db);
    r = Exec(kBin + "tavisale", {}, home);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(told(), c.message);
    EXPECT_EQ(Hash(db), before);
    // No -wal file appears, so the failed start wrote nothing beside the database either.
    EXPECT_FALSE(QFile::exists(db + "-wal"));
  }
}

TEST(Tavisale, WithoutADisplayItSaysHowToStart) {
  QTemporaryDir dir;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", dir.path());
  // With no platform override and no display variables, tavisale must exit 1 and point to xvfb-run
  // on stderr.
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  p.setProcessEnvironment(env);
  p.start(kBin + "tavisale", {});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("xvfb-run"));
}

// A new shop's program directory has the default hot keys, the ones the
// hot-key window shows.
TEST(Tavictl, InitWritesTheDefaultHotKeys) {
  QTemporaryDir dir;
  const QString home = dir.path();
  ASSERT_EQ(Exec(kBin + "tavictl", {"init", "--home", home}, home).code, 0);
  QFile f(home + "/hotkey.dat");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The bytes are compared exactly, CRLF line ends and order included, so any change to the
  // defaults or to the file's layout fails here.
  EXPECT_EQ(QString::fromUtf8(f.readAll()),
            "119=0\r\n121=1\r\n16455=2\r\n120=3\r\n16503=4\r\n117=5\r\n118=6\r\n123=7\r\n114=8\r\n116=9\r\n122=10\r\n16464=11\r\n");
}

// On a real X display (a private Xvfb) the title of the login window is its
// caption alone: nothing is appended to it.
TEST(Tavisale, WindowTitleIsTheCaptionAlone) {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  if (xvfb.isEmpty() || xwininfo.isEmpty()) GTEST_SKIP() << "no Xvfb or xwininfo";
  QTemporaryDir dir;
  const QString home = dir.path();
  ASSERT_EQ(Exec(kBin + "tavictl", {"init", "--home", home}, home).code, 0);
  // A free display number.
  int n = 90 + static_cast<int>(QCoreApplication::applicationPid() % 400);
  while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QString("/tmp/.X%1-lock").arg(n))) ++n;
  const QString display = QString(":%1").arg(n);
  QProcess x;
  x.start(xvfb, {display, "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
  ASSERT_TRUE(x.waitForStarted());
  // Waits up to 100 × 50 ms for the server's socket before starting tavisale.
  for (int i = 0; i < 100 && !QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)); ++i) QThread::msleep(50);
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  env.insert("DISPLAY", display);
  // The xcb platform makes tavisale draw on the private X server rather than offscreen.
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("TAVISALE_MESSAGE_LOG", home + "/messages.log");
  app.setProcessEnvironment(env);
  app.start(kBin + "tavisale", {});
  ASSERT_TRUE(app.waitForStarted());
  // The names of the top-level windows, as the X server holds them.
  QStringList names;
  const QString login = QString::fromUtf8("操作员登录");
  // Polls the window list up to 100 times, 100 ms apart, until a window whose name starts with the
  // login caption appears.
  for (int i = 0; i < 100; ++i) {
    QProcess w;
    QProcessEnvironment we = QProcessEnvironment::systemEnvironment();
    we.insert("DISPLAY", display);
    // A UTF-8 locale so xwininfo prints the names as UTF-8, as fromUtf8 reads them.
    we.insert("LC_ALL", "C.UTF-8");
    w.setProcessEnvironment(we);
    w.start(xwininfo, {"-root", "-children"});
    w.waitForFinished();
    const QString out = QString::fromUtf8(w.readAllStandardOutput());
    names.clear();
    for (const QString& line : out.split('\n')) {
      // A named child's line holds its name between the first quote and the text `": (`; lines
      // without both are skipped.
      const int a = line.indexOf('"'), b = line.indexOf("\": (");
      if (a >= 0 && b > a) names << line.mid(a + 1, b - a - 1);
    }
    // Stopping on a prefix lets a title with text appended end the wait too; the exact match at
    // the end then fails on it.
    if (std::any_of(names.begin(), names.end(), [&](const QString& s) { return s.startsWith(login); })) break;
    QThread::msleep(100);
  }
  // Both processes are stopped before the check, so a failing check leaves neither running.
  app.kill();
  app.waitForFinished();
  x.terminate();
  x.waitForFinished();
  EXPECT_TRUE(names.contains(login)) << names.join(" | ").toStdString();
}
