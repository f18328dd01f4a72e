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

// What to tell the shopkeeper when the engine cannot open or read the
// database file dbPath (or check it): what is wrong and what to do, in the
// shop's words, the engine's own text after it. A full disk is found out by
// writing into the database's folder.
QString OpenFailure(const QString& dbPath, const QString& engineText);
// Its part for a disk that is full or fails (engine texts such as "disk I/O
// error"); empty when the engine's text says nothing of the disk, or the
// disk takes a write after all.
QString DiskFault(const QString& dbPath, const QString& engineText);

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

// Whether the process of a job (named in its temporary file's name) is
// certainly gone; this process and unknown ones are not.
bool ProcessGone(qint64 pid);

// Folders where the shop's backups and restores write temporary files that
// no clean-up looks at by itself (a backup to a stick, or into the program
// directory): a job names its folder here before it writes, so that what a
// killed job leaves there is found later. Kept in a small list in the program
// directory appPath (only where it holds a shop).
void RememberJobFolder(const QString& appPath, const QString& folder);
QStringList JobFolders(const QString& appPath);
// The leftovers (FindStaleTemps, for the database dbPath) in the folders
// given and in the remembered ones, each folder once; Remove... removes them
// and forgets a remembered folder that holds none any more (or is gone).
QStringList FindLeftovers(const QString& appPath, const QString& dbPath, const QStringList& folders);
QStringList RemoveLeftovers(const QString& appPath, const QString& dbPath, const QStringList& folders);

// The shop's files and folders that others than the owner may read or write:
// the database and its companions, data/, the backup folder and its backups,
// Setup.ini and hotkey.dat. Only files owned by this user are named.
QStringList FindLoosePermissions(const QString& appPath, const QString& backupFolder);
// Takes group and others' rights away from them; returns the paths changed.
QStringList TightenPermissions(const QString& appPath, const QString& backupFolder);

// A new random database key (64 hexadecimal digits).
QString NewKey();

}  // namespace shopfiles
