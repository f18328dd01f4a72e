#pragma once
// The files of one shop on disk: checks before the database is opened,
// leftovers of killed jobs, and who may read them.
#include <QString>
#include <QStringList>

namespace shopfiles {

// Largest settings or hot-key file that is read; anything bigger is refused.
constexpr qint64 kMaxSettingsFileSize = 1 << 20;

// Checks that the database file can be used before it is opened: a file of
// zero bytes is a damaged shop (nothing is written into it); the file and its
// folder must be writable and the disk must take a write. Empty when fine,
// else a message with the system's reason. A missing file is left to the
// engine's own message.
QString CheckBeforeOpen(const QString& dbPath);

// Makes a folder and its missing parents; the folders made are for the owner
// only. False when it cannot be made.
bool MakeFolder(const QString& path);

// Leftovers of killed backups and restores in a folder: temporary backup files
// ".NAME.tavibk.XXXXXXXX.tmp", and beside the database (dbPath) the restore
// copies ".tavidb.db.restore-*" and their temporary files. Only files of our
// own naming that no running job owns count (a job holds a lock on its
// temporary file, or names its process in it).
QStringList FindStaleTemps(const QString& folder, const QString& dbPath);
// Removes them; returns the files removed.
QStringList RemoveStaleTemps(const QString& folder, const QString& dbPath);

// The shop's files and folders that others than the owner may read or write:
// the database and its companions, data/, the backup folder and its backups,
// Setup.ini and hotkey.dat. Only files owned by this user are named.
QStringList FindLoosePermissions(const QString& appPath, const QString& backupFolder);
// Takes group and others' rights away from them; returns the paths changed.
QStringList TightenPermissions(const QString& appPath, const QString& backupFolder);

// A new random database key (64 hexadecimal digits).
QString NewKey();

}  // namespace shopfiles
