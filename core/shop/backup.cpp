#include "backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QWidget>

#include <sqlcipher/sqlite3.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "app_env.h"
#include "dm.h"
#include "newdb.h"
#include "packlib.h"
#include "shop_files.h"
#include "startup.h"
#include "sys_set.h"

namespace backup {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

Result Fail(const QString& text) { return Result{false, text}; }

QString ErrText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A raw connection of its own, beside the program's one.
struct RawDb {
  sqlite3* db = nullptr;
  ~RawDb() {
    if (db) sqlite3_close_v2(db);
  }
  bool Open(const QString& path, const QString& key, QString* error, int busyMs = 5000) {
    const QByteArray p = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
      return false;
    }
    const QByteArray k = key.toUtf8();
    sqlite3_key(db, k.constData(), k.size());
    sqlite3_busy_timeout(db, busyMs);
    return Exec("PRAGMA cipher_page_size=4096; SELECT count(*) FROM sqlite_master;", error);
  }
  bool Exec(const char* sql, QString* error) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
    if (error) *error = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return false;
  }
  // Folds the write-ahead log into the file and empties it; false while
  // another connection keeps it from completing.
  bool Checkpoint() {
    return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
  }
};

bool WalIsEmpty(const QString& dbPath) {
  const QFileInfo wal(dbPath + "-wal");
  return !wal.exists() || wal.size() == 0;
}

// Keeps a database file from being written while it is copied: with the
// write-ahead log folded in, a read transaction that reads the file alone
// keeps every other connection's checkpoint from writing into the file;
// their new commits stay in the log until it ends.
class THoldStill {
 public:
  bool Hold(const QString& path, const QString& key, QString* error) {
    if (!db_.Open(path, key, error)) return false;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (attempt > 0) QThread::msleep(100);
      db_.Checkpoint();
      if (!db_.Exec("BEGIN; SELECT count(*) FROM sqlite_master;", error)) return false;
      if (WalIsEmpty(path)) return true;
      db_.Exec("ROLLBACK", nullptr);
    }
    *error = U("数据库正被其他程序连续写入，请稍后再试");
    return false;
  }
  ~THoldStill() {
    if (db_.db) db_.Exec("ROLLBACK", nullptr);
  }

  // quick_check of the held snapshot: empty when fine, else the first problems.
  QString QuickCheck() {
    QStringList problems;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_.db, "PRAGMA quick_check(5)", -1, &st, nullptr);
    if (rc == SQLITE_OK)
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString line = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (line != "ok") problems << line;
      }
    if (rc != SQLITE_DONE) problems << QString::fromUtf8(sqlite3_errmsg(db_.db));
    sqlite3_finalize(st);
    return problems.join("; ");
  }

 private:
  RawDb db_;
};

// The identity of a file (symbolic links followed); false when it does not exist.
bool FileId(const QString& path, dev_t* dev, ino_t* ino) {
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

// The path a file would be written to: symbolic links followed (also a link
// to a file that does not exist yet), the folder's real path.
QString WrittenPath(const QString& path) {
  QFileInfo fi(QFileInfo(path).absoluteFilePath());
  for (int hops = 0; hops < 40 && fi.isSymLink(); ++hops) {
    QString target = fi.symLinkTarget();
    if (target.isEmpty()) break;
    fi = QFileInfo(target);
  }
  const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
  return (folder.isEmpty() ? fi.absolutePath() : folder) + '/' + fi.fileName();
}

// Checks an open copy of the shop database fully: empty when it is sound.
QString VerifyShop(TDM& dm, bool full) {
  try {
    QStringList problems;
    PResultSet rs = dm.RunSql(full ? "PRAGMA integrity_check(5)" : "PRAGMA quick_check(5)");
    for (; rs && !rs->Eof(); rs->Next()) {
      const QString line = rs->Value(rs->RecNo(), 0).toString();
      if (line != "ok") problems << line;
    }
    if (!problems.isEmpty()) return U("数据库已损坏（%1）").arg(problems.join("; "));
    QStringList present;
    for (rs = dm.RunSql("select lower(name) from sqlite_master where type='table'"); rs && !rs->Eof(); rs->Next())
      present << rs->Value(rs->RecNo(), 0).toString();
    QStringList missing;
    for (const QString& t : newdb::ShopTables())
      if (!present.contains(t)) missing << t;
    if (!missing.isEmpty()) return U("不是本系统的数据库（缺少数据表：%1）").arg(missing.join(", "));
    const QVariant ver = dm.Scalar("select dbver from dbinfo");
    bool ok = false;
    const int v = ver.toInt(&ok);
    if (!ver.isValid() || !ok || v < 1 || v > newdb::kDbVersion)
      return U("数据库的结构版本（%1）不是本程序能使用的版本").arg(ver.isValid() ? ver.toString() : U("无"));
    return QString();
  } catch (const EDbError& e) {
    return U("数据库已损坏（%1）").arg(e.Text());
  }
}

// Removes a temporary database file and its companions unless released.
struct TempDb {
  QString path;
  ~TempDb() {
    if (path.isEmpty()) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + suffix);
  }
};

bool RemoveIfThere(const QString& path, QString* error) {
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
  if (QFile::remove(path)) return true;
  *error = U("无法删除文件：%1").arg(QDir::toNativeSeparators(path));
  return false;
}

// A job's folder outside the database's and the backup folder (which every
// clean-up looks at) is remembered, so that what a killed job leaves there
// is found later.
void RememberIfOutside(const QString& appPath, const QString& dbPath, const QString& folder) {
  const auto same = [](const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
  };
  if (same(folder, QFileInfo(dbPath).absolutePath()) || same(folder, BackupFolder())) return;
  shopfiles::RememberJobFolder(appPath, folder);
}

void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

QString BackupName(const QDateTime& at, bool toSecond) {
  return at.toString(toSecond ? QStringLiteral("yyyyMMddHHmmss") : QStringLiteral("yyyyMMddHHmm")) +
         QStringLiteral(".tavibk");
}

QString JoinPath(const QString& folder, const QString& name) {
  QString f = folder;
  while (f.size() > 1 && (f.endsWith('/') || f.endsWith('\\'))) f.chop(1);
  if (f.isEmpty()) return name;
  if (f == "/") return f + name;
  return f + '/' + name;
}

QString BackupFolder() {
  const QString p = SysSet().FBackPath.trimmed();
  return p.isEmpty() ? app::AppPath() + "dbbak" : p;
}

PackRunner WindowRunner(QWidget* owner, const QString& caption) {
  return [owner, caption](const QString& source, const QString& dest, int mode) {
    const bool started = packlib::PluginFormShow(owner, caption, source, dest, mode);
    const QString err = packlib::PluginLastError();
    if (!started && err.isEmpty()) return U("无法启动备份任务");
    return err;
  };
}

PackRunner HeadlessRunner() {
  return [](const QString& source, const QString& dest, int mode) {
    if (packlib::PluginPackFile(source, dest, mode)) return QString();
    const QString err = packlib::PluginLastError();
    return err.isEmpty() ? U("操作失败") : err;
  };
}

void CloseForCopy(TDM& dm) {
  if (!dm.IsOpen()) return;
  if (dm.InTransaction()) dm.RollbackTrans();
  try {
    dm.RunSql("PRAGMA wal_checkpoint(TRUNCATE)", {}, false);
  } catch (const EDbError&) {
    // The backup folds the log in again on its own connection.
  }
  dm.Close();
}

QString RefusedText() {
  return U("本系统的另一个程序正在使用数据库，请先退出其它正在运行的程序，再恢复数据库！");
}

QString DamagedAskText(const QString& why) {
  return U("数据库已损坏：%1\n备份文件中的数据同样是损坏的。仍然备份吗？").arg(why);
}

bool IsDatabaseFile(const QString& path, const QString& dbPath) {
  const QString written = WrittenPath(path);
  dev_t dev{}, dDev{};
  ino_t ino{}, dIno{};
  const bool exists = FileId(path, &dev, &ino);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const QString companion = dbPath + suffix;
    if (WrittenPath(companion) == written) return true;
    if (exists && FileId(companion, &dDev, &dIno) && dDev == dev && dIno == ino) return true;
  }
  return false;
}

bool LooksLikeBackup(const QString& path, BackupKind kind) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(64 * 1024);
  if (kind == BackupKind::ServerDump) return head.startsWith("PGDMP");
  // One zlib stream: a valid header, and its first bytes inflate.
  if (head.size() < 2) return false;
  const auto cmf = static_cast<unsigned char>(head[0]), flg = static_cast<unsigned char>(head[1]);
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) return false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  QByteArray out(256 * 1024, Qt::Uninitialized);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.constData()));
  zs.avail_in = uInt(head.size());
  int rc = Z_OK;
  while (rc == Z_OK && zs.avail_in > 0) {
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    rc = inflate(&zs, Z_NO_FLUSH);
  }
  inflateEnd(&zs);
  return rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR;
}

QString TargetRefusal(const QString& dest, const QString& appPath, BackupKind kind) {
  const QString shown = QDir::toNativeSeparators(QFileInfo(dest).absoluteFilePath());
  const QDir home(appPath);
  const QString written = WrittenPath(dest);
  dev_t dev{}, sDev{};
  ino_t ino{}, sIno{};
  const bool exists = FileId(dest, &dev, &ino);
  bool shops = false;
  for (const char* name : {"Setup.ini", "hotkey.dat"}) {
    const QString own = home.absoluteFilePath(QString::fromLatin1(name));
    if (WrittenPath(own) == written || (exists && FileId(own, &sDev, &sIno) && sDev == dev && sIno == ino))
      shops = true;
  }
  for (const char* folder : {"data", "report"}) {
    const QString own = WrittenPath(home.absoluteFilePath(QString::fromLatin1(folder)));
    if (written == own || written.startsWith(own + '/')) shops = true;
  }
  if (shops)
    return U("%1 是店铺自己的文件（设置、快捷键、打印模板或数据文件夹中的文件），不能用作备份文件，请另选备份文件").arg(shown);
  if (!exists) return QString();
  const QFileInfo fi(dest);
  if (!fi.isFile()) return U("%1 不是普通文件，不能用作备份文件，请另选备份文件").arg(shown);
  if (fi.size() > 0 && !LooksLikeBackup(dest, kind))
    return U("%1 已经存在，而且不是本系统的备份文件，没有覆盖它，请另选备份文件").arg(shown);
  return QString();
}

Result BackupDatabase(const QString& dbPath, const QString& key, const QString& dest, const PackRunner& run,
                      bool allowDamaged) {
  if (dest.trimmed().isEmpty()) return Fail(U("数据备份失败：没有指定备份文件"));
  if (IsDatabaseFile(dest, dbPath))
    return Fail(U("数据备份失败：备份文件不能是数据库文件本身或它的附属文件：%1").arg(QDir::toNativeSeparators(dest)));
  if (const QString why = TargetRefusal(dest, app::AppPath(), BackupKind::File); !why.isEmpty())
    return Fail(U("数据备份失败：") + why);
  const QFileInfo destInfo(dest);
  const QString folder = destInfo.absolutePath();
  if (!QFileInfo(folder).isDir() && !shopfiles::MakeFolder(folder))
    return Fail(U("数据备份失败：无法创建备份文件夹：%1").arg(QDir::toNativeSeparators(folder)));
  if (!QFileInfo(dbPath).isFile())
    return Fail(U("数据备份失败：找不到数据库文件：%1").arg(QDir::toNativeSeparators(dbPath)));
  // What killed jobs left (here, beside the database and wherever this shop's
  // jobs wrote) goes; this job's folder is remembered before it writes.
  shopfiles::RemoveLeftovers(app::AppPath(), dbPath, {folder, QFileInfo(dbPath).absolutePath(), BackupFolder()});
  RememberIfOutside(app::AppPath(), dbPath, folder);
  if (QFileInfo(dbPath).size() == 0 && !allowDamaged)
    return Result{false, U("数据备份失败：数据库已损坏（文件长度为 0 字节）"), true};
  THoldStill still;
  QString err;
  QString damage;
  if (!still.Hold(dbPath, key, &err)) {
    // A file that does not even open is backed up as it is only when asked.
    if (!allowDamaged) return Result{false, U("数据备份失败：") + err, err.contains("not a database")};
    damage = err;
  } else {
    damage = still.QuickCheck();
    if (!damage.isEmpty() && !allowDamaged)
      return Result{false, U("数据备份失败：数据库已损坏（%1），没有备份").arg(damage), true};
  }
  err = run(dbPath, dest, PACKLIB_MODE_ZIP);
  if (!err.isEmpty()) return Fail(U("数据备份失败：") + err);
  const QString done = U("数据备份完成：%1").arg(QDir::toNativeSeparators(destInfo.absoluteFilePath()));
  if (damage.isEmpty()) return Result{true, done};
  return Result{true, done + U("\n警告：数据库已损坏（%1），备份中的数据同样是损坏的").arg(damage), true};
}

TShopFacts ReadShopFacts(TDM& dm) {
  TShopFacts f;
  if (PResultSet info = dm.RunSql("select * from dbinfo")) {
    if (info->FieldIndex("ShopID") >= 0) f.shopID = info->Str("ShopID").trimmed();
    f.comName = info->Str("ComName").trimmed();
  }
  if (PResultSet d = dm.RunSql("select count(*) as n,min(TransDate) as d1,max(TransDate) as d2 from transinfo")) {
    f.docs = d->Field("n").toLongLong();
    f.firstDate = d->Str("d1").left(10);
    f.lastDate = d->Str("d2").left(10);
  }
  if (f.docs > 0)
    f.newestCode = dm.Scalar("select Transcode from transinfo order by TransDate desc,Transcode desc limit 1").toString();
  return f;
}

QString ShopText(const TShopFacts& f) {
  const QString name = U("公司名称：%1").arg(f.comName.isEmpty() ? U("（未填写）") : f.comName);
  if (f.docs == 0) return name + U("，没有单据");
  return name + U("，单据 %1 张（%2 至 %3），最新单据 %4").arg(f.docs).arg(f.firstDate, f.lastDate, f.newestCode);
}

bool SameShop(TDM& incoming, const TShopFacts& in, TDM& current, const TShopFacts& cur) {
  if (!in.shopID.isEmpty() && !cur.shopID.isEmpty()) return in.shopID == cur.shopID;
  if (in.comName != cur.comName) return false;
  if (in.docs == 0 || cur.docs == 0) return true;
  const auto holds = [](TDM& dm, const QString& code) {
    return dm.Scalar("select count(*) from transinfo where Transcode=:tc", {code}).toLongLong() > 0;
  };
  return holds(current, in.newestCode) || holds(incoming, cur.newestCode);
}

QString OtherShopQuestion(const QString& incoming, const QString& current) {
  return U("备份文件中是另一个店铺的数据：\n%1\n当前店铺：\n%2\n恢复后当前店铺的数据将被它替换（原来的数据库会另外保存）。"
           "确定要恢复吗？")
      .arg(incoming, current);
}

QString OtherShopRefusal(const QString& incoming, const QString& current) {
  return U("数据恢复失败：备份文件中是另一个店铺的数据（%1），当前店铺是（%2），没有恢复").arg(incoming, current);
}

QString BeforeRestoreName(const QDateTime& at) {
  return U("恢复前") + at.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".tavibk");
}

Result RestoreDatabase(const QString& backupFile, const QString& dbPath, const QString& key,
                       const QString& appPath, const PackRunner& run, const QString& keepFolder,
                       const OtherShopAsk& otherShop) {
  if (backupFile.trimmed().isEmpty()) return Fail(U("数据恢复失败：没有指定备份文件"));
  if (!QFileInfo(backupFile).isFile())
    return Fail(U("数据恢复失败：找不到备份文件：%1").arg(QDir::toNativeSeparators(backupFile)));
  if (IsDatabaseFile(backupFile, dbPath))
    return Fail(U("数据恢复失败：备份文件不能是数据库文件本身：%1").arg(QDir::toNativeSeparators(backupFile)));

  // No other copy of the program may hold the database, nor start while it is replaced.
  std::unique_ptr<startup::TInstanceLock> locks[2];
  for (const bool posOnly : {false, true}) {
    if (startup::HeldByThisProcess(appPath, posOnly)) continue;
    QString lockErr;
    locks[posOnly] = startup::AcquireInstanceLock(appPath, posOnly, &lockErr);
    if (!locks[posOnly] && lockErr.isEmpty()) return Fail(RefusedText());
    if (!locks[posOnly])
      return Fail(U("数据恢复失败：无法确认没有本系统的其它程序在运行，没有恢复（%1）").arg(lockErr));
  }

  const QString dataDir = QFileInfo(dbPath).absolutePath();
  const QString keep = keepFolder.trimmed().isEmpty() ? QDir(appPath).absoluteFilePath("dbbak") : keepFolder;
  shopfiles::MakeFolder(dataDir);
  shopfiles::RemoveLeftovers(appPath, dbPath, {dataDir, keep, BackupFolder()});
  RememberIfOutside(appPath, dbPath, keep);
  // The copy names this process, so that a clean-up knows whose it is.
  TempDb temp{QStringLiteral("%1/.%2.restore-%3-%4")
                  .arg(dataDir, QFileInfo(dbPath).fileName())
                  .arg(QCoreApplication::applicationPid())
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))};

  QString err = run(backupFile, temp.path, PACKLIB_MODE_UNZIP);
  if (!err.isEmpty()) return Fail(U("数据恢复失败：") + err);

  // The restored file must be this program's database, opened with the
  // configured key, and sound in every page.
  {
    TDM check;
    if (!check.Open(temp.path, key, &err))
      return Fail(U("数据恢复失败：备份文件不是本系统的数据库，或数据库密码不同（%1）").arg(err));
    const QString problem = VerifyShop(check, true);
    if (!problem.isEmpty()) return Fail(U("数据恢复失败：备份文件中的%1，没有恢复").arg(problem));
    // A backup of another shop replaces this one only when that is confirmed.
    // A database that does not open (damaged, missing) has no shop to keep.
    TDM live;
    QString liveErr;
    if (QFileInfo(dbPath).isFile() && QFileInfo(dbPath).size() > 0 && live.Open(dbPath, key, &liveErr)) {
      try {
        const TShopFacts in = ReadShopFacts(check), cur = ReadShopFacts(live);
        if (!SameShop(check, in, live, cur)) {
          live.Close();
          if (!otherShop || !otherShop(ShopText(in), ShopText(cur))) {
            Result r = Fail(OtherShopRefusal(ShopText(in), ShopText(cur)));
            r.otherShop = true;
            return r;
          }
        }
      } catch (const EDbError& e) {
        qWarning("tavisale: the shop of the current database could not be read: %s", qPrintable(e.Text()));
      }
      live.Close();
    }
    check.Close();
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) QFile::remove(temp.path + suffix);

  // What the old database still holds in its log is folded in first, so that a
  // replacement that fails below loses nothing; a log that cannot be folded
  // means a connection of another program is still using it.
  if (!WalIsEmpty(dbPath)) {
    RawDb live;
    QString openErr;
    if (live.Open(dbPath, key, &openErr, 2000) && (!live.Checkpoint() || !WalIsEmpty(dbPath)))
      return Fail(U("数据恢复失败：数据库正被其他程序使用，请关闭后再试"));
  }
  // The database that is replaced is kept, so that the restore can be undone.
  QString kept;
  if (QFileInfo(dbPath).isFile() && QFileInfo(dbPath).size() > 0) {
    if (!shopfiles::MakeFolder(keep))
      return Fail(U("数据恢复失败：无法创建文件夹保存原来的数据库，没有恢复：%1").arg(QDir::toNativeSeparators(keep)));
    kept = JoinPath(keep, BeforeRestoreName(QDateTime::currentDateTime()));
    err = run(dbPath, kept, PACKLIB_MODE_ZIP);
    if (!err.isEmpty()) return Fail(U("数据恢复失败：无法保存原来的数据库，没有恢复（%1）").arg(err));
  }

  // The restored file must never meet the old file's log or shared memory.
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    if (!RemoveIfThere(dbPath + suffix, &err)) return Fail(U("数据恢复失败：") + err);

  const QByteArray tmpName = QFile::encodeName(temp.path);
  const QByteArray dbName = QFile::encodeName(QFileInfo(dbPath).absoluteFilePath());
  struct stat st{};
  if (::stat(dbName.constData(), &st) == 0) ::chmod(tmpName.constData(), st.st_mode & 07777);
  if (::rename(tmpName.constData(), dbName.constData()) != 0)
    return Fail(U("数据恢复失败：无法替换数据库文件：%1（%2）").arg(QDir::toNativeSeparators(dbPath), ErrText(errno)));
  temp.path.clear();
  SyncFolder(dataDir);
  if (kept.isEmpty()) return Result{true, U("数据恢复完成！")};
  return Result{true, U("数据恢复完成！原来的数据库已保存为：%1").arg(QDir::toNativeSeparators(kept))};
}

Result CheckDatabase(const QString& dbPath, const QString& key) {
  const QFileInfo fi(dbPath);
  if (!fi.isFile()) return Fail(U("找不到数据库文件：%1").arg(QDir::toNativeSeparators(dbPath)));
  if (fi.size() == 0) return Fail(U("数据库已损坏（文件长度为 0 字节）：%1").arg(QDir::toNativeSeparators(dbPath)));
  // A disk that is full (or fails) is no damage of the database: told as what it is.
  TDM dm;
  QString err;
  if (!dm.Open(dbPath, key, &err)) {
    if (const QString disk = shopfiles::DiskFault(dbPath, err); !disk.isEmpty()) return Fail(disk);
    return Fail(U("数据库已损坏，或数据库密码不同：%1").arg(err));
  }
  const QString problem = VerifyShop(dm, true);
  if (problem.isEmpty()) return Result{true, QStringLiteral("ok")};
  if (const QString disk = shopfiles::DiskFault(dbPath, problem); !disk.isEmpty()) return Fail(disk);
  return Fail(problem);
}

}  // namespace backup
