#pragma once
#include <QString>
#include <QStringList>

// Process-wide start state: the program directory, the start mode and the
// logged-in operator.
namespace app {

// The program directory, with a trailing separator. TAVISALE_HOME when set,
// else the directory of the executable (a build tree, or a shop kept beside
// the program), else, for an installed program, the user's own shop folder.
QString AppPath();
void SetAppPath(const QString& dir);
// Resolves the program directory: TAVISALE_HOME; else exeDir when it holds a
// shop's files or the program is not installed; else UserShopDir().
QString ResolveAppPath(const QString& exeDir);

// The shared files of an installed program (report templates, help page):
// exeDir/../share/tavisale (/usr/share/tavisale for /usr/bin), empty when
// the program runs from a build tree.
QString SharedDataDir(const QString& exeDir);
// The user's own shop of an installed program: $XDG_DATA_HOME/tavisale,
// else ~/.local/share/tavisale.
QString UserShopDir();
// Whether dir holds a shop's files (the database or the settings).
bool HoldsShop(const QString& dir);

// Path of the database file below the program directory.
QString DatabasePath();

extern bool PosOnly;
extern QString CurOperID;
extern QString CurOperName;
extern QStringList Rights;

// Splits a stored rights text at CR LF, CR or LF, dropping empty lines.
QStringList SplitRights(const QString& text);

}  // namespace app
