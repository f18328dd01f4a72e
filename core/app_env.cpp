/*
 * Holds the process-wide start state and works out where the shop's files live. SetAppPath stores
 * a cleaned absolute path ending in a slash, which AppPath and DatabasePath then read.
 * ResolveAppPath checks TAVISALE_HOME, then the executable's directory, then the user's data
 * folder. SplitRights turns stored rights text into trimmed entries.
 */
#include "app_env.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace app {

namespace {
QString g_appPath;
}

bool PosOnly = false;
QString CurOperID;
QString CurOperName;
QStringList Rights;

QString AppPath() { return g_appPath; }

void SetAppPath(const QString& dir) {
  QString p = QDir::cleanPath(QDir(dir).absolutePath());
  // DatabasePath appends "data/tavidb.db" directly, so the slash is required: "/srv/shop" becomes
  // "/srv/shop/".
  if (!p.endsWith('/')) p += '/';
  g_appPath = p;
}

QString SharedDataDir(const QString& exeDir) {
  const QString dir = QDir::cleanPath(exeDir + "/../share/tavisale");
  return QFileInfo(dir).isDir() ? dir : QString();
}

QString UserShopDir() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // Only an absolute path counts (XDG base directory rules).
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.local/share";
  return QDir::cleanPath(base + "/tavisale");
}

bool HoldsShop(const QString& dir) {
  const QDir d(dir);
  return QFileInfo::exists(d.absoluteFilePath("data/tavidb.db")) || QFileInfo::exists(d.absoluteFilePath("Setup.ini"));
}

QString ResolveAppPath(const QString& exeDir) {
  const QString home = qEnvironmentVariable("TAVISALE_HOME");
  // Returned unchanged, without cleaning or a trailing slash.
  if (!home.isEmpty()) return home;
  if (HoldsShop(exeDir) || SharedDataDir(exeDir).isEmpty()) return exeDir;
  return UserShopDir();
}

QString DatabasePath() { return AppPath() + "data/tavidb.db"; }

QStringList SplitRights(const QString& text) {
  static const QRegularExpression sep("\r\n|\r|\n");
  QStringList out;
  // For example, "508\r\n\r\n 101 " gives ["508", "101"].
  for (const QString& s : text.split(sep)) {
    const QString t = s.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

}  // namespace app
