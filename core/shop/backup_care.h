#pragma once
// Care of the backups that run on a schedule: rotation of our own backup
// files, proof that a backup restores, and the note a failed scheduled
// backup leaves for the next login.
#include <QString>
#include <QStringList>

#include "backup.h"

class QWidget;

namespace backup {

// Our own backups in folder, oldest first: the names BackupName makes
// ("YYYYMMDDHHMM.tavibk", "YYYYMMDDHHMMSS.tavibk"). Copies kept by a restore
// ("恢复前….tavibk") and files of other names are not among them.
// A suffix other than ".tavibk" picks the backups of the server engine (".tavipg").
QStringList OwnBackups(const QString& folder, const QString& suffix = QStringLiteral(".tavibk"));

// Keeps the newest `keep` of OwnBackups(folder) and removes the others;
// returns the files removed (keep < 1 removes nothing).
QStringList RotateBackups(const QString& folder, int keep, const QString& suffix = QStringLiteral(".tavibk"));

// The newest backup file (*.tavibk, by the time it was written) in folder;
// empty when there is none.
QString NewestBackup(const QString& folder);

// Proves that a backup file restores: decompresses it into a temporary copy
// beside the database dbPath (named like a restore's copy, so that a killed
// check leaves nothing a later start does not remove), opens the copy with
// key and checks it fully (integrity, every table of the shop, a known
// structure version). The copy is removed afterwards; the database is not
// touched. The message says what failed.
Result VerifyBackup(const QString& backupFile, const QString& dbPath, const QString& key, const PackRunner& run);

// The note of a failed scheduled backup in the program directory appPath.
QString FailureNotePath(const QString& appPath);
// Writes the note: when and why the backup failed. False when it cannot be written.
bool WriteFailureNote(const QString& appPath, const QString& why);
// Removes the note (after a backup that worked).
void ClearFailureNote(const QString& appPath);
// The note's text, and the note removed; empty when there is none.
QString TakeFailureNote(const QString& appPath);
// Shows a pending note over owner (the main window after the login).
void ShowFailureNote(const QString& appPath, QWidget* owner);

}  // namespace backup
