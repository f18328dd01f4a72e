#include "backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QThread>
#include <QWidget>

#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "app_env.h"
#include "dm.h"
#include "packlib.h"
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

 private:
  RawDb db_;
};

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

// Whether an instance lock file names this process (the lock this copy took at start).
bool HeldByThisProcess(const QString& lockPath) {
  if (!QFileInfo::exists(lockPath)) return false;
  QLockFile lf(lockPath);
  qint64 pid = 0;
  QString host, appName;
  return lf.getLockInfo(&pid, &host, &appName) && pid == QCoreApplication::applicationPid();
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

Result BackupDatabase(const QString& dbPath, const QString& key, const QString& dest, const PackRunner& run) {
  if (dest.trimmed().isEmpty()) return Fail(U("数据备份失败：没有指定备份文件"));
  const QFileInfo destInfo(dest);
  const QString folder = destInfo.absolutePath();
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
    return Fail(U("数据备份失败：无法创建备份文件夹：%1").arg(QDir::toNativeSeparators(folder)));
  if (!QFileInfo(dbPath).isFile())
    return Fail(U("数据备份失败：找不到数据库文件：%1").arg(QDir::toNativeSeparators(dbPath)));
  THoldStill still;
  QString err;
  if (!still.Hold(dbPath, key, &err)) return Fail(U("数据备份失败：") + err);
  err = run(dbPath, dest, PACKLIB_MODE_ZIP);
  if (!err.isEmpty()) return Fail(U("数据备份失败：") + err);
  return Result{true, U("数据备份完成：%1").arg(QDir::toNativeSeparators(destInfo.absoluteFilePath()))};
}

Result RestoreDatabase(const QString& backupFile, const QString& dbPath, const QString& key,
                       const QString& appPath, const PackRunner& run) {
  if (backupFile.trimmed().isEmpty()) return Fail(U("数据恢复失败：没有指定备份文件"));
  if (!QFileInfo(backupFile).isFile())
    return Fail(U("数据恢复失败：找不到备份文件：%1").arg(QDir::toNativeSeparators(backupFile)));

  // No other copy of the program may hold the database, nor start while it is replaced.
  std::unique_ptr<QLockFile> locks[2];
  for (const bool posOnly : {false, true}) {
    if (HeldByThisProcess(startup::InstanceLockPath(appPath, posOnly))) continue;
    locks[posOnly] = startup::AcquireInstanceLock(appPath, posOnly);
    if (!locks[posOnly]) return Fail(RefusedText());
  }

  const QString dataDir = QFileInfo(dbPath).absolutePath();
  QDir().mkpath(dataDir);
  TempDb temp{QStringLiteral("%1/.%2.restore-%3")
                  .arg(dataDir, QFileInfo(dbPath).fileName())
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))};

  QString err = run(backupFile, temp.path, PACKLIB_MODE_UNZIP);
  if (!err.isEmpty()) return Fail(U("数据恢复失败：") + err);

  // The restored file must be this program's database, opened with the configured key.
  {
    TDM check;
    if (!check.Open(temp.path, key, &err))
      return Fail(U("数据恢复失败：备份文件不是本系统的数据库，或数据库密码不同（%1）").arg(err));
    try {
      const QVariant ver = check.Scalar("select dbver from dbinfo");
      if (!ver.isValid() || ver.toInt() < 1) return Fail(U("数据恢复失败：备份文件中没有数据库版本信息"));
    } catch (const EDbError& e) {
      return Fail(U("数据恢复失败：备份文件不是本系统的数据库（%1）").arg(e.Text()));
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
  return Result{true, U("数据恢复完成！")};
}

Result CheckDatabase(const QString& dbPath, const QString& key) {
  if (!QFileInfo(dbPath).isFile()) return Fail(U("找不到数据库文件：%1").arg(QDir::toNativeSeparators(dbPath)));
  TDM dm;
  QString err;
  if (!dm.Open(dbPath, key, &err)) return Fail(U("无法打开数据库：%1").arg(err));
  try {
    PResultSet rs = dm.RunSql("PRAGMA integrity_check");
    QStringList problems;
    for (; rs && !rs->Eof() && problems.size() < 5; rs->Next()) {
      const QString line = rs->Value(rs->RecNo(), 0).toString();
      if (line != "ok") problems << line;
    }
    if (problems.isEmpty()) return Result{true, QStringLiteral("ok")};
    return Fail(U("数据库已损坏：%1").arg(problems.join("; ")));
  } catch (const EDbError& e) {
    return Fail(U("数据库已损坏：%1").arg(e.Text()));
  }
}

}  // namespace backup
