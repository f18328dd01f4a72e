// tavisale: the shop program.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLockFile>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "app_env.h"
#include "backup_frm.h"
#include "dm.h"
#include "login_frm.h"
#include "main_frm.h"
#include "serial_port.h"
#include "window_registry.h"
#include "msg.h"
#include "remind_frm.h"
#include "startup.h"
#include "sys_set.h"

// Each subsystem registers the windows the main window opens by name.
void RegisterAllWindows();

namespace {
QString ExeDir(const char* argv0) {
  const QFileInfo self("/proc/self/exe");
  if (self.exists()) return self.canonicalFilePath().section('/', 0, -2);
  return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}
}  // namespace

int main(int argc, char** argv) {
  // 1. The program directory.
  app::SetAppPath(app::ResolveAppPath(ExeDir(argv[0])));
  // 2-3. The start mode and one copy per mode.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  app::PosOnly = startup::IsPosMode(args);
  std::unique_ptr<QLockFile> lock = startup::AcquireInstanceLock(app::AppPath(), app::PosOnly);
  if (!lock) return 0;
  if (!startup::HaveDisplay()) {
    std::fprintf(stderr,
                 "tavisale: no graphical display (DISPLAY is not set).\n"
                 "Start it from a desktop session, or without one under a virtual display:\n"
                 "  xvfb-run -a %s%s\n",
                 argv[0], app::PosOnly ? " POS" : "");
    return 1;
  }
  // 5. The application and its title.
  QApplication a(argc, argv);
  a.setApplicationName(QString::fromUtf8("朔嘉服装销售管理系统"));
  a.setApplicationDisplayName(QString::fromUtf8("朔嘉服装销售管理系统"));
  QFont font = a.font();
  font.setFamilies({"WenQuanYi Micro Hei", "Noto Sans CJK SC", font.family()});
  a.setFont(font);
  // Unattended runs (tests, scripted checks) may send message boxes to a file.
  const QString msgLog = qEnvironmentVariable("TAVISALE_MESSAGE_LOG");
  if (!msgLog.isEmpty())
    msg::SetHandler([msgLog](const msg::Message& m) {
      QFile f(msgLog);
      if (f.open(QIODevice::Append)) f.write((m.title + '\t' + m.text + '\n').toUtf8());
      return m.defaultYes;
    });
  try {
    // The settings and hot keys load before the database opens.
    ResetSysSet(app::AppPath());
    LoadHotKeys();
    // 6. Connect.
    if (!ConnectDatabase()) return 1;
    // 7. Upgrade and settings.
    UpdateDataBase();
    SysSet().LoadSet();
    RegisterAllWindows();
    // 8. The main window, 9. the login.
    TForm1 main;
    {
      TLoginFrm login;
      if (login.exec() != QDialog::Accepted) {
        DM().Close();
        return 0;
      }
    }
    // The drawer's serial port opens in both modes.
    InitMoneyBoxSerial();
    if (app::PosOnly) {
      // The counter alone; its end runs the hidden main window's exit backup.
      RunPosOnlyCounter(&main);
      DM().Close();
      return 0;
    }
    main.show();
    main.FormShow();
    // The day's reminders, once after the login, when the operator may see them.
    QTimer::singleShot(0, &main, [&main] { AutoDayRemind(&main); });
    // 11. The message loop until the main window closes.
    const int rc = a.exec();
    DM().Close();
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavisale: %s\n", e.what());
    msg::Error(QString::fromUtf8("系统运行失败，请检查数据库连接！"));
    DM().Close();
    return 1;
  }
}
