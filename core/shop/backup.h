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
  bool otherShop = false;  // a restore refused a backup of another shop
};

// What names a shop's database to a person: its company name and documents.
struct TShopFacts {
  QString shopID;   // dbinfo.ShopID; empty in a database made before it was kept
  QString comName;  // dbinfo.ComName
  qint64 docs = 0;  // documents (transinfo)
  QString firstDate, lastDate;  // "YYYY-MM-DD" of the oldest and the newest document
  QString newestCode;  // the newest document's number
};
// Reads them from an open shop database; raises EDbError.
TShopFacts ReadShopFacts(TDM& dm);
// "公司名称：…，单据 N 张（… 至 …），最新单据 …".
QString ShopText(const TShopFacts& f);
// Whether incoming (a backup's database) holds the same shop as current: by
// their identities; where one lacks it (made before it was kept), by the
// company name and a document the two have in common (or one without any).
bool SameShop(TDM& incoming, const TShopFacts& in, TDM& current, const TShopFacts& cur);
// Asked before a backup of another shop replaces the current one (the texts
// are ShopText of both); true goes on.
using OtherShopAsk = std::function<bool(const QString& incoming, const QString& current)>;
// The question the restore window asks then.
QString OtherShopQuestion(const QString& incoming, const QString& current);
// The refusal when it is not confirmed.
QString OtherShopRefusal(const QString& incoming, const QString& current);

// Compresses the database file dbPath into dest. Creates dest's folder when
// missing (for the owner only). Refused when dest is, or leads to, the
// database file or one of its companion files ("-wal", "-shm", "-journal"):
// real paths and file identity are compared, so symbolic and hard links count.
// While the file is read it is held still: the write-ahead log has been folded
// in and a read transaction keeps another program's connection (the other
// start mode, an SMS program) from writing into the file. The held snapshot is
// checked first (quick_check); a damaged database is backed up only when
// allowDamaged is set, and the result then carries a warning (damaged set
// either way). Leftovers of killed backups in dest's folder, beside the
// database, in the backup folder and in the folders earlier jobs wrote to
// (shopfiles::RememberJobFolder) are removed first. A destination TargetRefusal refuses is never written.
Result BackupDatabase(const QString& dbPath, const QString& key, const QString& dest, const PackRunner& run,
                      bool allowDamaged = false);

// Whether path is, or resolves to, the database dbPath or one of its companion files.
bool IsDatabaseFile(const QString& path, const QString& dbPath);

// What a backup file holds: the file engine's zlib stream, or the server's dump.
enum class BackupKind { File, ServerDump };
// Whether the existing file path holds a backup of this program of that kind
// (its first bytes read as one).
bool LooksLikeBackup(const QString& path, BackupKind kind);
// Why dest may not receive a backup, empty when it may: a file of the shop in
// appPath (Setup.ini, hotkey.dat, anything in the folders data and report),
// something that is not a plain file, or an existing file that is not a
// backup of this program of that kind (an empty file holds nothing to lose).
// Symbolic and hard links count as the file they lead to.
QString TargetRefusal(const QString& dest, const QString& appPath, BackupKind kind);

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
// - a backup of another shop than the one in dbPath (SameShop) goes on only
//   when otherShop says so (without it, never);
// Leftovers of killed jobs beside dbPath, in keepFolder, in the backup folder
// and in the folders earlier jobs wrote to are removed first.
// The program's connection must be closed. On any failure dbPath is left as it was.
Result RestoreDatabase(const QString& backupFile, const QString& dbPath, const QString& key,
                       const QString& appPath, const PackRunner& run, const QString& keepFolder = QString(),
                       const OtherShopAsk& otherShop = {});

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
