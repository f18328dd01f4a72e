#include "app_env.h"

#include <QDir>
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
  if (!p.endsWith('/')) p += '/';
  g_appPath = p;
}

QString ResolveAppPath(const QString& exeDir) {
  const QString home = qEnvironmentVariable("TAVISALE_HOME");
  return home.isEmpty() ? exeDir : home;
}

QString DatabasePath() { return AppPath() + "data/tavidb.db"; }

QStringList SplitRights(const QString& text) {
  static const QRegularExpression sep("\r\n|\r|\n");
  QStringList out;
  for (const QString& s : text.split(sep)) {
    const QString t = s.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

}  // namespace app
