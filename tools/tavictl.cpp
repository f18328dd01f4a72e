// tavictl: command-line tool for the shop's database.
//   tavictl init [--home DIR] [--demo] [--size N]   make a new database
//   tavictl backup [FILE] [--home DIR]              back the database up (for cron)
//   tavictl restore FILE [--home DIR]               replace the database by a backup
//   tavictl check [--home DIR]                      integrity check of the database
// Exit status 0 only on success; otherwise one line on stderr says why.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include <QDateTime>

#include "app_env.h"
#include "backup.h"
#include "dm.h"
#include "newdb.h"
#include "sys_set.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tavictl init [--home DIR] [--demo] [--size N]\n"
               "       tavictl backup [FILE] [--home DIR]\n"
               "       tavictl restore FILE [--home DIR]\n"
               "       tavictl check [--home DIR]\n"
               "  init     make a new database data/tavidb.db in the program directory\n"
               "           (--home, else TAVISALE_HOME, else the directory of tavictl);\n"
               "           --demo fills a small shop, --size N a large one with N styles.\n"
               "  backup   compress the database into FILE, by default into the backup\n"
               "           folder of the settings (BackPath) as YYYYMMDDHHMMSS.tavibk;\n"
               "           works while the program runs. Prints the file written.\n"
               "  restore  replace the database by the backup FILE; refused while the\n"
               "           program runs. The backup must open with the configured key.\n"
               "  check    integrity check of the database; prints \"ok\".\n");
  return 2;
}

void Err(const QString& text) { std::fprintf(stderr, "tavictl: %s\n", qPrintable(text)); }

// The program directory and its settings, from --home (removed from args),
// TAVISALE_HOME or the directory of tavictl.
void SetHome(QStringList& args) {
  QString home;
  const int i = args.indexOf("--home");
  if (i >= 0 && i + 1 < args.size()) {
    home = args[i + 1];
    args.remove(i, 2);
  }
  if (home.isEmpty()) home = app::ResolveAppPath(QCoreApplication::applicationDirPath());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
}

int Finish(const backup::Result& r, const QString& out) {
  if (!r.ok) {
    Err(QString(r.message).replace('\n', ' '));
    return 1;
  }
  std::printf("%s\n", qPrintable(out));
  return 0;
}

int Backup(QStringList args) {
  SetHome(args);
  if (args.size() > 1 || (args.size() == 1 && args[0].startsWith("--"))) return Usage();
  const QString dest =
      args.isEmpty() ? backup::JoinPath(backup::BackupFolder(), backup::BackupName(QDateTime::currentDateTime(), true))
                     : QFileInfo(args[0]).absoluteFilePath();
  const backup::Result r =
      backup::BackupDatabase(app::DatabasePath(), SysSet().DbPassword(), dest, backup::HeadlessRunner());
  return Finish(r, QDir::toNativeSeparators(dest));
}

int Restore(QStringList args) {
  SetHome(args);
  if (args.size() != 1 || args[0].startsWith("--")) return Usage();
  const backup::Result r = backup::RestoreDatabase(QFileInfo(args[0]).absoluteFilePath(), app::DatabasePath(),
                                                   SysSet().DbPassword(), app::AppPath(), backup::HeadlessRunner());
  return Finish(r, r.message);
}

int Check(QStringList args) {
  SetHome(args);
  if (!args.isEmpty()) return Usage();
  const backup::Result r = backup::CheckDatabase(app::DatabasePath(), SysSet().DbPassword());
  return Finish(r, r.message);
}

int Init(const QStringList& args) {
  QString home;
  bool demo = false;
  int size = 0;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--home" && i + 1 < args.size()) home = args[++i];
    else if (a == "--demo") demo = true;
    else if (a == "--size" && i + 1 < args.size()) {
      bool ok = false;
      size = args[++i].toInt(&ok);
      if (!ok || size <= 0) return Usage();
    } else return Usage();
  }
  if (home.isEmpty()) home = app::ResolveAppPath(QCoreApplication::applicationDirPath());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  const QString path = app::DatabasePath();
  QString err;
  if (!newdb::CreateDatabase(path, SysSet().DbPassword(), &err)) {
    Err(err);
    return 1;
  }
  if (demo || size > 0) {
    QString openErr;
    if (!DM().Open(path, SysSet().DbPassword(), &openErr)) {
      Err(openErr);
      return 1;
    }
    try {
      if (demo) newdb::FillDemo(DM());
      if (size > 0) newdb::FillLarge(DM(), size);
    } catch (const EDbError& e) {
      Err(e.Text());
      DM().Close();
      return 1;
    }
    DM().Close();
  }
  QDir().mkpath(app::AppPath() + "dbbak");
  // The counter's hot keys work from the first sale.
  if (!WriteDefaultHotKeys()) Err(QString::fromUtf8("无法写入快捷键文件：") + app::AppPath() + "hotkey.dat");
  std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication a(argc, argv);
  QStringList args = a.arguments().mid(1);
  if (args.isEmpty()) return Usage();
  const QString cmd = args.takeFirst();
  if (cmd == "init") return Init(args);
  if (cmd == "backup") return Backup(args);
  if (cmd == "restore") return Restore(args);
  if (cmd == "check") return Check(args);
  return Usage();
}
