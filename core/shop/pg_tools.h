#pragma once
// Backup and restore of a shop's database on a PostgreSQL server with the
// server's own programs (pg_dump / pg_restore, custom format). The password
// reaches them through their environment, never on their command line.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

#include "db_config.h"

namespace pgtools {

// File name ending of a server backup.
inline const char* kBackupSuffix = ".tavipg";
// "YYYYMMDDHHMM[SS].tavipg".
QString BackupName(const QDateTime& at, bool toSecond);
// The newest server backup in folder; empty when there is none.
QString NewestBackup(const QString& folder);

// Where the programs are looked for: the folders of PATH, then
// /usr/lib/postgresql/<version>/bin, newest version first. Tests may give
// their own list (an empty list restores the default).
void SetSearchDirs(const QStringList& dirs);
// The full path of the program, or empty when it is not installed.
QString FindProgram(const QString& name);

// Writes the configured database into file (pg_dump -Fc). The file appears
// only complete: it is written beside under a temporary name first. Readable
// by its owner only.
bool Backup(const TDbConfig& cfg, const QString& file, QString* err);

// Restores file into a fresh database "<dbname>_restore_<stamp>" and, only
// when that worked and it holds the shop's tables, puts it in the place of the
// shop's database; the old one stays as "<dbname>_old_<stamp>" (named in
// *kept). Refused while other sessions use the shop's database. On failure
// the shop's database is untouched and the fresh one dropped.
// A backup of another shop (backup::SameShop) goes on only when otherShop
// says so; *otherShopRefused is set when it did not.
bool Restore(const TDbConfig& cfg, const QString& file, QString* err, QString* kept = nullptr,
             const std::function<bool(const QString& incoming, const QString& current)>& otherShop = {},
             bool* otherShopRefused = nullptr);

// Proves that a backup file restores: into a scratch database that is dropped
// again. *err says why not.
bool VerifyBackup(const TDbConfig& cfg, const QString& file, QString* err);

// Databases that a killed restore, backup check, move or server init left on the server:
// "<dbname>_restore_<stamp>", "<dbname>_check_<stamp>", "<dbname>_migrate_<stamp>",
// "<dbname>_init_<stamp>"
// made more than ten minutes ago that nobody is connected to. A database kept
// aside by a restore ("<dbname>_old_<stamp>") is the user's and not among them.
QStringList StaleDatabases(const TDbConfig& cfg, QString* err);
// Backup files a killed backup left in folder (".NAME.part-…" of a process
// that is gone, or untouched for ten minutes).
QStringList StaleBackupParts(const QString& folder);

// Whether the configured database is reachable and holds the shop's tables.
bool CheckDatabase(const TDbConfig& cfg, QString* err);

}  // namespace pgtools
