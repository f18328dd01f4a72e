#pragma once
#include <QString>
#include <QStringList>

// Process-wide start state: the program directory, the start mode and the
// logged-in operator.
namespace app {

// The program directory, with a trailing separator. TAVISALE_HOME when set,
// else the directory of the executable.
QString AppPath();
void SetAppPath(const QString& dir);
// Resolves the program directory from TAVISALE_HOME or the executable's path.
QString ResolveAppPath(const QString& exeDir);

// Path of the database file below the program directory.
QString DatabasePath();

extern bool PosOnly;
extern QString CurOperID;
extern QString CurOperName;
extern QStringList Rights;

// Splits a stored rights text at CR LF, CR or LF, dropping empty lines.
QStringList SplitRights(const QString& text);

}  // namespace app
