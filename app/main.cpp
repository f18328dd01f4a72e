// tavisale: the shop program.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTimer>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <sys/stat.h>

#include "app_env.h"
#include "app_errors.h"
#include "backup.h"
#include "backup_frm.h"
#include "db_upgrade.h"
#include "dm.h"
#include "first_start.h"
#include "login_frm.h"
#include "main_frm.h"
#include "open_shop.h"
#include "serial_port.h"
#include "window_registry.h"
#include "msg.h"
#include "receipt_queue.h"
#include "remind_frm.h"
#include "shop_files.h"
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
  // Every file and folder the program makes is for its user only.
  ::umask(077);
  // 1. The program directory. An installed program without TAVISALE_HOME
  // keeps the user's shop in the user's data folder, made on the first start.
  const QString exeDir = ExeDir(argv[0]);
  app::SetAppPath(app::ResolveAppPath(exeDir));
  const QString sharedDir = app::SharedDataDir(exeDir);
  const bool userShop = QDir(app::AppPath()) == QDir(app::UserShopDir()) &&
                        qEnvironmentVariable("TAVISALE_HOME").isEmpty() && !sharedDir.isEmpty();
  if (userShop) shopfiles::MakeFolder(app::AppPath());
  // 2-3. The start mode and one copy per mode.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  app::PosOnly = startup::IsPosMode(args);
  QString lockError;
  std::unique_ptr<startup::TInstanceLock> lock =
      startup::AcquireInstanceLock(app::AppPath(), app::PosOnly, &lockError);
  // Another copy in this mode runs: end silently. A lock that cannot be made
  // (a full disk, a closed folder) is said below.
  if (!lock && lockError.isEmpty()) return 0;
  if (!lock) std::fprintf(stderr, "tavisale: %s\n", qPrintable(lockError));
  if (!startup::HaveDisplay()) {
    std::fprintf(stderr,
                 "tavisale: no graphical display (DISPLAY is not set).\n"
                 "Start it from a desktop session, or without one under a virtual display:\n"
                 "  xvfb-run -a %s%s\n",
                 argv[0], app::PosOnly ? " POS" : "");
    return 1;
  }
  // 5. The application and its title. An error that leaves an event handler
  // is logged and shown there; the program goes on.
  TTaviApp a(argc, argv);
  // No display name: the platform would append it to every window title
  // ("系统提示 — …"), and a title is exactly its window's caption.
  a.setApplicationName(QString::fromUtf8("朔嘉服装销售管理系统"));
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
  if (!lock) {
    msg::Error(lockError);
    return 1;
  }
  try {
    // The settings and hot keys load before the database opens.
    ResetSysSet(app::AppPath());
    if (!SysSet().Ini().LoadError().isEmpty()) {
      std::fprintf(stderr, "tavisale: %s\n", qPrintable(SysSet().Ini().LoadError()));
      msg::Error(SysSet().Ini().LoadError());
      return 1;
    }
    // The first start on the user's own shop: a new shop, empty or with the demo data.
    if (userShop && !QFileInfo::exists(app::DatabasePath())) {
      const bool demo = msg::Ask(firststart::AskDemoText(app::AppPath()), false);
      const QString made = firststart::MakeShop(app::AppPath(), demo);
      if (!made.isEmpty()) {
        std::fprintf(stderr, "tavisale: %s\n", qPrintable(made));
        msg::Error(made);
        return 1;
      }
    }
    // An installed program gives the shop the templates it lacks.
    firststart::CopyTemplates(sharedDir, app::AppPath());
    SysSet().LoadSet();  // the backup folder of the settings, for the clean-up below
    const QString hotKeyError = LoadHotKeys();
    if (!hotKeyError.isEmpty()) msg::Warn(hotKeyError);
    // Leftovers of killed backups and restores go (this copy holds its lock, a
    // restore holds both), and the shop's files are closed to other users.
    const QString backFolder = backup::BackupFolder();
    shopfiles::RemoveLeftovers(app::AppPath(), app::DatabasePath(), {QFileInfo(app::DatabasePath()).absolutePath(), backFolder});
    const QStringList tightened = shopfiles::TightenPermissions(app::AppPath(), backFolder);
    if (!tightened.isEmpty())
      msg::Info(QString::fromUtf8("为保护店铺数据，以下文件和文件夹已改为只有本用户可以读写：\n") +
                tightened.join('\n'));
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
    // Receipts left unprinted at the last exit, then the day's reminders, once
    // after the login, when the operator may see them.
    QTimer::singleShot(0, &main, [&main] {
      OfferLeftOverReceipts(&main);
      AutoDayRemind(&main);
    });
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
