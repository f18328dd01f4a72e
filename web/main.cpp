// tavisale-web: the shop's figures for the owner's phone, read-only, over
// HTTPS.
//   tavisale-web [--home DIR] [--listen ADDR] [--port N] [--log-stderr]
// Opens the shop as the other programs do (the file or the server of
// [database] in Setup.ini), read-only, and serves on the address of [web].
// Prints the address and the certificate's fingerprint; logs logins,
// lock-outs and refused requests to the system log. Ends on SIGTERM/SIGINT.
#include <csignal>
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QFileInfo>

#include "app_env.h"
#include "db_config.h"
#include "dm.h"
#include "rpt_sum.h"
#include "shop_files.h"
#include "sys_set.h"
#include "web_cert.h"
#include "web_log.h"
#include "web_server.h"
#include "web_settings.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

void Say(const QString& text) {
  std::printf("%s\n", qPrintable(text));
  std::fflush(stdout);
}

int Fail(const QString& text) {
  std::fprintf(stderr, "tavisale-web: %s\n", qPrintable(text));
  web::Log(web::TLogKind::Error, text);
  return 1;
}

const char* const kUsage =
    "usage: tavisale-web [--home DIR] [--listen ADDR] [--port N] [--log-stderr]\n"
    "  Serves the shop's dashboard (today, month, year, best sellers, stock\n"
    "  warnings, birthdays, income and expenses) over HTTPS, read-only, to the\n"
    "  shop's operators. Settings: section [web] of Setup.ini (listen, port,\n"
    "  certificate, key, https, sessionminutes); without a certificate a\n"
    "  self-signed one is made in web/ of the shop at the first start.\n"
    "  --home DIR     the shop (else TAVISALE_HOME, else as tavictl finds it)\n"
    "  --listen ADDR  --port N   in place of listen and port of [web]\n"
    "  --log-stderr   also write the log lines to standard error\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.contains("--help") || args.contains("-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool toStderr = args.removeAll("--log-stderr") > 0;
  auto take = [&](const char* name) {
    QString v;
    if (const int i = args.indexOf(name); i >= 0 && i + 1 < args.size()) {
      v = args[i + 1];
      args.remove(i, 2);
    }
    return v;
  };
  QString home = take("--home");
  const QString listen = take("--listen");
  const QString port = take("--port");
  if (!args.isEmpty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  web::OpenLog(toStderr);
  if (home.isEmpty()) home = app::ResolveAppPath(QCoreApplication::applicationDirPath());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  if (!SysSet().Ini().LoadError().isEmpty()) return Fail(SysSet().Ini().LoadError());
  web::TWebSettings settings = web::TWebSettings::Read(SysSet().Ini(), app::AppPath());
  if (!listen.isEmpty()) settings.listen = listen;
  if (!port.isEmpty()) {
    bool ok = false;
    settings.port = port.toInt(&ok);
    if (!ok || settings.port < 1 || settings.port > 65535) return Fail(U("--port 应是 1 到 65535 的端口号"));
  }
  if (const QString r = settings.Refusal(); !r.isEmpty()) return Fail(r);

  // The shop, read-only.
  DM().SetReadOnly(true);
  const TDbConfig db = TDbConfig::Read(SysSet().Ini());
  QString err;
  if (db.IsServer()) {
    if (!DM().Open(db, &err)) return Fail(err);
  } else {
    if (!QFileInfo::exists(app::DatabasePath()))
      return Fail(U("找不到数据库：%1").arg(app::DatabasePath()));
    TDM::SetCacheSizeKb(SysSet().DbCacheMb() * 1024);
    if (!DM().Open(app::DatabasePath(), SysSet().DbPassword(), &err)) return Fail(err);
    try {
      if (!rptsum::Current(DM()))
        return Fail(U("数据库的报表汇总还没有整理：请先启动一次 tavisale，或运行 tavictl check --fix"));
    } catch (const EDbError& e) {
      return Fail(e.Text());
    }
  }

  if (settings.https) {
    if (settings.selfSigned && !(QFileInfo::exists(settings.certificate) && QFileInfo::exists(settings.key))) {
      const QStringList names = web::MachineNames();
      if (!web::MakeSelfSigned(settings.certificate, settings.key, names, &err)) return Fail(err);
      Say(U("已生成自签名证书：%1（适用于 %2）").arg(settings.certificate, names.join(", ")));
    }
    const QString fp = web::Fingerprint(settings.certificate);
    if (fp.isEmpty()) return Fail(U("无法读取证书：%1").arg(settings.certificate));
    Say(U("证书指纹（SHA-256）：%1").arg(fp));
  }

  // Signals are taken by a thread of their own, which stops the server.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  web::TWebServer server(settings);
  if (!server.Bind(&err)) return Fail(err);
  const QString host = settings.listen.contains(':') ? "[" + settings.listen + "]" : settings.listen;
  const QString url = QString("%1://%2:%3/").arg(settings.https ? "https" : "http", host).arg(server.Port());
  Say(U("看板已启动：%1").arg(url));
  web::Log(web::TLogKind::Info, U("看板已启动：%1，数据库只读").arg(url));
  std::thread waiter([&server, set] {
    int sig = 0;
    sigwait(&set, &sig);
    server.Stop();
  });
  server.Run();
  web::Log(web::TLogKind::Info, U("看板已停止"));
  // The waiter is still in sigwait when the server stopped for another
  // reason: a signal of our own ends it.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  DM().Close();
  return 0;
}
