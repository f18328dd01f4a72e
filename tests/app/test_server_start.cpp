// tavisale started while the shop's server is down: it waits with the
// message on screen and goes on when the server comes (a server of the
// test's own, stopped and started again).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <libpq-fe.h>

#include "ini_file.h"
#include "pg_admin.h"
#include "pg_fixture.h"
#include "tavisale_process.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

QString ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Sessions of tavisale on the shop's database, as the server sees them.
int ProgramSessions(const TDbConfig& cfg) {
  QString err;
  PGconn* c = pgadmin::Connect(cfg, "postgres", &err);
  if (!c) return -1;
  PGresult* r = PQexec(c, "select count(*) from pg_stat_activity where application_name='tavisale' and datname='shop'");
  const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toInt() : -1;
  PQclear(r);
  PQfinish(c);
  return n;
}
}  // namespace

TEST(TavisaleOnServer, StartedWhileTheServerIsDownItWaitsAndGoesOnWhenItComes) {
  if (fixture::OnServer()) GTEST_SKIP() << "runs on a server of its own in the run on the file";
  pgtest::PrivateServer server;
  if (!server.Ready() && server.Error().contains("no PostgreSQL server installed"))
    GTEST_SKIP() << server.Error().toStdString();
  ASSERT_TRUE(server.Ready()) << server.Error().toStdString();
  ASSERT_TRUE(server.MakeShop("shop", false));
  QTemporaryDir dir;
  const QString home = dir.path();
  {
    IniFile ini(home + "/Setup.ini");
    ini.Load();
    server.Config("shop").Write(ini);
    ASSERT_TRUE(ini.Save());
  }
  ASSERT_TRUE(server.Halt());
  auto p = StartTavisale(home, {});
  // Still there after more than one try, with the message on screen.
  QThread::msleep(4000);
  ASSERT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
  const QString log = ReadAll(home + "/messages.log");
  EXPECT_TRUE(log.contains(U("等待数据库服务器\t无法连接数据库服务器，程序正在等待服务器启动，每 3 秒重试一次"))) << log.toStdString();
  // Not the message a start that gives up at once shows.
  EXPECT_FALSE(log.contains(U("系统提示\t无法连接数据库服务器")));
  // The server comes: the program connects and goes on to its login.
  ASSERT_TRUE(server.Resume());
  int sessions = 0;
  for (int i = 0; i < 100 && (sessions = ProgramSessions(server.Config("shop"))) == 0; ++i) QThread::msleep(100);
  EXPECT_GE(sessions, 1);
  EXPECT_EQ(p->state(), QProcess::Running);
  Stop(*p);
}
