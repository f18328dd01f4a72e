// tavictl backup / restore / check as cron and the shop owner run them, and
// restores refused while tavisale holds the database.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "backup.h"
#include "dm.h"
#include "startup.h"
#include "sys_set.h"
#include "tavisale_process.h"

namespace {

const QString kBin = apptest::BinDir();

struct ToolRun {
  int code;
  QString out;
  QString err;
};

ToolRun Tavictl(const QStringList& args, const QString& home) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  p.setProcessEnvironment(env);
  p.start(kBin + "tavictl", args);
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

// One line on stderr that starts with the tool's name.
void ExpectOneLineReason(const ToolRun& r, const char* contains) {
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.startsWith("tavictl: ")) << r.err.toStdString();
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QString::fromUtf8(contains))) << r.err.toStdString();
}

class TavictlBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    home = dir.path() + QString::fromUtf8("/店 铺");  // spaces and Chinese in every path
    QDir().mkpath(home);
    ASSERT_EQ(Tavictl({"init", "--home", home, "--demo"}, home).code, 0);
    backPath = home + QString::fromUtf8("/备份 文件");
    QFile ini(home + "/Setup.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[BackSet]\nBackIndex=0\nBackPath=" + backPath + "\n").toUtf8());
    ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner);  // as a shop's own Setup.ini
  }
  QString Db() const { return home + "/data/tavidb.db"; }

  QTemporaryDir dir;
  QString home, backPath;
};

TEST_F(TavictlBackup, BackupRestoreAndCheckExitCodes) {
  // backup: default name to the second in BackPath (created), printed on stdout.
  const QByteArray db = Hash(Db());
  ToolRun r = Tavictl({"backup"}, home);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList files = QDir(backPath).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(QRegularExpression("^\\d{14}\\.tavibk$").match(files[0]).hasMatch()) << files[0].toStdString();
  const QString bk = backPath + "/" + files[0];
  EXPECT_EQ(r.out.trimmed(), bk);
  EXPECT_EQ(Hash(Db()), db);

  // An explicit file; --home may stand after it.
  r = Tavictl({"backup", home + "/second copy.tavibk", "--home", home}, home);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(home + "/second copy.tavibk"));

  // The check proves the newest backup in the backup folder too.
  r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "ok\n" + QString::fromUtf8("备份已验证，可以恢复：") + bk + "\n");

  r = Tavictl({"restore", bk}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(Hash(Db()), db);
  EXPECT_FALSE(QFile::exists(Db() + "-wal"));

  // Failures: a one-line reason, exit 1, the database as it was.
  QFile cut(home + "/cut.tavibk");
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  QFile whole(bk);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  cut.write(whole.readAll().left(5000));
  cut.close();
  ExpectOneLineReason(Tavictl({"restore", home + "/cut.tavibk"}, home), "压缩数据不完整");
  ExpectOneLineReason(Tavictl({"restore", home + "/Setup.ini"}, home), "不是有效的压缩数据");
  ExpectOneLineReason(Tavictl({"restore", home + "/nothere.tavibk"}, home), "找不到备份文件");
  EXPECT_EQ(Hash(Db()), db);
  ExpectOneLineReason(Tavictl({"backup", home + "/Setup.ini/x.tavibk"}, home), "无法创建备份文件夹");

  // Wrong usage.
  EXPECT_EQ(Tavictl({"restore"}, home).code, 2);
  EXPECT_EQ(Tavictl({"backup", "a", "b"}, home).code, 2);
  EXPECT_EQ(Tavictl({"check", "x"}, home).code, 2);

  // A damaged database fails the check.
  QFile f(Db());
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.seek(3 * 4096 + 200);
  f.write(QByteArray(64, 'Z'));
  f.close();
  r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith("tavictl: ")) << r.err.toStdString();
}

TEST_F(TavictlBackup, CheckFindsAWrongReportSummaryAndFixSumsItAgain) {
  {
    TDM dm;
    QString err;
    ASSERT_TRUE(dm.Open(Db(), QString::fromUtf8(TSysSetCls::kDefaultDbPassword), &err)) << err.toStdString();
    dm.Exec("insert into rpt_day(day,TransType,nline,nmoney,ncost) values('2001-01-01','x',1,5,0)");
  }
  ToolRun r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.trimmed(),
            QString::fromUtf8("tavictl: 报表汇总与单据明细不符：rpt_day（tavictl check --fix 重算）"));
  r = Tavictl({"check", "--fix"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QString::fromUtf8("已按单据明细重算报表汇总"))) << r.out.toStdString();
  r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_FALSE(r.out.contains(QString::fromUtf8("报表汇总"))) << r.out.toStdString();
}

// Summaries of an earlier build (no layout mark, a summary missing) are not
// compared but reported, and --fix makes them.
TEST_F(TavictlBackup, CheckTellsSummariesOfAnEarlierBuildAndFixMakesThem) {
  {
    TDM dm;
    QString err;
    ASSERT_TRUE(dm.Open(Db(), QString::fromUtf8(TSysSetCls::kDefaultDbPassword), &err)) << err.toStdString();
    dm.Exec("drop table rpt_layout");
    dm.Exec("drop table rpt_catday");
  }
  ToolRun r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.trimmed(), QString::fromUtf8("tavictl: 数据库还没有报表汇总（tavictl check --fix 生成）"));
  r = Tavictl({"check", "--fix"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QString::fromUtf8("已按单据明细重算报表汇总"))) << r.out.toStdString();
  r = Tavictl({"check"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

TEST_F(TavictlBackup, RestoreIsRefusedWhileTheProgramHoldsTheDatabase) {
  ASSERT_EQ(Tavictl({"backup", home + "/bk.tavibk"}, home).code, 0);
  for (const QStringList& mode : {QStringList{}, QStringList{"POS"}}) {
    SCOPED_TRACE(mode.join(' ').toStdString());
    auto running = StartTavisale(home, mode);
    ASSERT_EQ(running->state(), QProcess::Running);
    const QByteArray db = Hash(Db());
    ExpectOneLineReason(Tavictl({"restore", home + "/bk.tavibk"}, home), "另一个程序正在使用数据库");
    EXPECT_EQ(Hash(Db()), db);

    // The same refusal inside a program: the lock of the other copy counts, not one's own.
    const backup::Result r = backup::RestoreDatabase(home + "/bk.tavibk", Db(), TSysSetCls::kDefaultDbPassword,
                                                     home + "/", backup::HeadlessRunner());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, backup::RefusedText());
    EXPECT_EQ(Hash(Db()), db);

    // A backup for cron works while the program runs.
    const ToolRun b = Tavictl({"backup"}, home);
    EXPECT_EQ(b.code, 0) << b.err.toStdString();
    Stop(*running);
  }
  // Once the program has ended the restore goes through.
  const ToolRun r = Tavictl({"restore", home + "/bk.tavibk"}, home);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

}  // namespace
