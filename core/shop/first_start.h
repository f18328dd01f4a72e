#pragma once
// The first start of an installed program on a user's own shop folder.
#include <QString>
#include <QStringList>

namespace firststart {

// Copies the report templates (report/) and the help page (help.html) of an
// installed program's shared folder into the program directory appPath where
// they are missing; a template the shop has changed is never overwritten.
// Returns the files copied.
QStringList CopyTemplates(const QString& sharedDir, const QString& appPath);

// Makes a new shop in the program directory appPath, whose settings SysSet()
// has loaded: the folder, the database with the key of Setup.ini or a new
// random one written there, the backup folder, and the demo data when asked.
// Refuses an existing database. Empty on success, else why; on failure no
// database is left behind.
QString MakeShop(const QString& appPath, bool demo);

// Texts of the first start.
QString AskDemoText(const QString& appPath);

}  // namespace firststart
