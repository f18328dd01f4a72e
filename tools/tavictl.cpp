// tavictl: command-line tool for the shop's database.
//   tavictl init [--home DIR] [--demo] [--size N]   make a new database
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "app_env.h"
#include "dm.h"
#include "newdb.h"
#include "sys_set.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tavictl init [--home DIR] [--demo] [--size N]\n"
               "  init   make a new database data/tavidb.db in the program directory\n"
               "         (--home, else TAVISALE_HOME, else the directory of tavictl);\n"
               "         --demo fills a small shop, --size N a large one with N styles.\n");
  return 2;
}

void Err(const QString& text) { std::fprintf(stderr, "tavictl: %s\n", qPrintable(text)); }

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
  return Usage();
}
