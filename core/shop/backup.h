#pragma once
// Backup, restore and check of the database file, without windows: the backup
// window, the exit backup and tavictl run these with the packing job of their
// choice (packlib's progress window, or packlib without a window).
#include <QDateTime>
#include <QString>

#include <functional>

class QWidget;
class TDM;

namespace backup {

// Names of backup files: "YYYYMMDDHHMM.tavibk" (backup window, to the minute)
// or "YYYYMMDDHHMMSS.tavibk" (exit backup and tavictl, to the second).
QString BackupName(const QDateTime& at, bool toSecond);
// Folder and name joined with one separator.
QString JoinPath(const QString& folder, const QString& name);
// The folder of the setting BackPath (the program directory + "dbbak" when unset).
QString BackupFolder();

// Runs one packing job, mode 0 compresses source into dest, 1 decompresses;
// returns the failure's text, empty after success.
using PackRunner = std::function<QString(const QString& source, const QString& dest, int mode)>;
// packlib's PluginFormShow with its progress window over owner's window.
PackRunner WindowRunner(QWidget* owner, const QString& caption);
// packlib's PluginPackFile: no window, on the calling thread.
PackRunner HeadlessRunner();

// Folds the write-ahead log into the database file and closes the
// connection, so that the file alone holds the whole database.
void CloseForCopy(TDM& dm);

struct Result {
  bool ok = false;
  QString message;  // why it failed, or what was done
  bool damaged = false;  // a backup found the database damaged (and, unless allowed, made none)
};

// Compresses the database file dbPath into dest. Creates dest's folder when
// missing (for the owner only). Refused when dest is, or leads to, the
// database file or one of its companion files ("-wal", "-shm", "-journal"):
// real paths and file identity are compared, so symbolic and hard links count.
// While the file is read it is held still: the write-ahead log has been folded
// in and a read transaction keeps another program's connection (the other
// start mode, an SMS program) from writing into the file. The held snapshot is
// checked first (quick_check); a damaged database is backed up only when
// allowDamaged is set, and the result then carries a warning (damaged set
// either way). Leftovers of killed backups in dest's folder and beside the
// database are removed first.
Result BackupDatabase(const QString& dbPath, const QString& key, const QString& dest, const PackRunner& run,
                      bool allowDamaged = false);

// Whether path is, or resolves to, the database dbPath or one of its companion files.
bool IsDatabaseFile(const QString& path, const QString& dbPath);

// Replaces the database file dbPath by the content of a backup:
// - refused while another copy of the program holds the database (an
//   instance lock of the program directory appPath held by another process);
//   the locks are held until the restore is done, so that no copy starts meanwhile;
//   a copy whose lock cannot be looked at counts as running;
// - the backup is decompressed into a temporary file beside dbPath, which must
//   open with key and pass a full check: integrity_check, every table of the
//   shop present, a structure version this program knows;
// - the database it replaces is kept as a backup "恢复前YYYYMMDDHHMMSS.tavibk"
//   in keepFolder (the program directory's "dbbak" when empty), so that the
//   restore can be undone;
// - only then the stale "-wal"/"-shm" files are removed and the temporary file
//   is renamed over dbPath.
// Leftovers of killed restores beside dbPath and in keepFolder are removed first.
// The program's connection must be closed. On any failure dbPath is left as it was.
Result RestoreDatabase(const QString& backupFile, const QString& dbPath, const QString& key,
                       const QString& appPath, const PackRunner& run, const QString& keepFolder = QString());

// Name of the copy a restore keeps of the database it replaces.
QString BeforeRestoreName(const QDateTime& at);

// Full check of a database file: message "ok" or the first problems found. A
// file of zero bytes, a damaged file and a file without the shop's tables or
// with an unknown structure version are reported as damaged.
Result CheckDatabase(const QString& dbPath, const QString& key);

// Messages.
QString RefusedText();
QString DamagedAskText(const QString& why);

}  // namespace backup
