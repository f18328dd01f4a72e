/*
 * Checks a shop's database file and folder before it is opened, turns the database engine's error
 * text into messages for the shopkeeper, and finds or removes what killed backups and restores
 * left behind. Leftovers are recognised by name in Classify; Stale then decides ownership, by the
 * process id in the name for restore copies or by trying the job's flock for temporary files.
 * Folders outside the usual places are kept in a list file in the program directory, read by
 * JobFolders and changed only through EditJobFolders under an exclusive flock. Permission checks
 * walk the fixed set of shop paths built by ShopPaths.
 */
#include "shop_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_env.h"

namespace shopfiles {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
QString ErrText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
QString Native(const QString& p) { return QDir::toNativeSeparators(p); }

// Writes a little into the folder and throws it away: a full disk or a
// folder closed for writing shows here, before anything of the shop is touched.
int ProbeWrite(const QString& folder) {
  const QByteArray dir = QFile::encodeName(folder);
  // O_TMPFILE makes a nameless file in the folder that vanishes on close, so nothing is left even
  // if the process dies; file systems or kernels without it fail with EOPNOTSUPP, EISDIR or EINVAL
  // and get a named file instead.
  int fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  QByteArray named;
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    named = dir + "/.tavisale-probe-" + QByteArray::number(::getpid());
    fd = ::open(named.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  // The result is an errno value, 0 meaning the folder took the write.
  if (fd < 0) return errno;
  // Four rounds of this 16 KiB block give a 64 KiB probe.
  static const char zeros[16384] = {};
  int err = 0;
  // A short write says nothing of its reason (errno is from an earlier
  // call): the rest is written again, which fails with the reason.
  for (ssize_t left = 4 * ssize_t(sizeof zeros); left > 0 && err == 0;) {
    const ssize_t n = ::write(fd, zeros, size_t(std::min<ssize_t>(left, sizeof zeros)));
    // An interrupted write is tried again with left unchanged.
    if (n < 0 && errno != EINTR) err = errno;
    else if (n == 0) err = ENOSPC;
    else if (n > 0) left -= n;
  }
  // fsync can itself report ENOSPC or EDQUOT, so the probe only passes once the data has reached
  // the disk.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (!named.isEmpty()) ::unlink(named.constData());
  return err;
}

bool ProcessAlive(qint64 pid) {
  if (pid <= 0 || pid > 0x3fffffff) return false;
  if (pid == ::getpid()) return true;
  // Signal 0 only tests for existence; EPERM means a process of another user has this id, so it
  // counts as alive.
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Whether no job holds the lock of this temporary file (a killed job's lock is gone).
bool Unowned(const QString& path, int* fdOut) {
  // O_NOFOLLOW refuses a symlink and O_NONBLOCK keeps the open from hanging on a FIFO; on true the
  // caller owns *fdOut and must close it.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  *fdOut = fd;
  return true;
}

enum class Kind { None, LockedTemp, RestoreCopy };

// The kind of a leftover name in folder; for a restore copy its process id.
Kind Classify(const QString& name, const QString& dbName, qint64* pid) {
  // For example ".shop.tavibk.0a1b2c3d.tmp" captures "shop.tavibk", and with dbName "tavidb.db"
  // ".tavidb.db.0a1b2c3d.tmp" captures "tavidb.db"; both are LockedTemp.
  static const QRegularExpression tmp(QStringLiteral("^\\.(.+)\\.[0-9a-f]{8}\\.tmp$"));
  // ".tavidb.db.restore-4321-0a1b2c3d-wal" captures "tavidb.db" and the process id 4321; without
  // the "4321-" part the id is 0.
  static const QRegularExpression restore(
      QStringLiteral("^\\.(.+)\\.restore-(?:(\\d+)-)?[0-9a-f]{8}(?:-wal|-shm|-journal)?$"));
  QRegularExpressionMatch m = tmp.match(name);
  if (m.hasMatch()) {
    const QString inner = m.captured(1);
    if (inner.endsWith(".tavibk") || inner == dbName || inner.startsWith('.' + dbName + ".restore-"))
      return Kind::LockedTemp;
    return Kind::None;
  }
  m = restore.match(name);
  if (m.hasMatch() && m.captured(1) == dbName) {
    *pid = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong();
    return Kind::RestoreCopy;
  }
  return Kind::None;
}

QStringList Stale(const QString& folder, const QString& dbPath, bool remove) {
  QStringList found;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return found;
  const QString dbName = QFileInfo(dbPath).fileName();
  // Hidden is required because every name of interest starts with a dot.
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (!name.startsWith('.')) continue;
    qint64 pid = 0;
    const Kind kind = Classify(name, dbName, &pid);
    if (kind == Kind::None) continue;
    const QString path = QDir(folder).absoluteFilePath(name);
    if (kind == Kind::RestoreCopy) {
      // A restore names its process; copies of earlier versions name none and
      // belong to no running job.
      if (pid != 0 && ProcessAlive(pid)) continue;
      // A copy that cannot be removed is left out, so in removal mode the result names only files
      // really deleted.
      if (remove && !QFile::remove(path)) continue;
      found << path;
      continue;
    }
    int fd = -1;
    // A running job holds an exclusive flock on its temporary file, so a file whose lock cannot be
    // taken is skipped.
    if (!Unowned(path, &fd)) continue;
    bool gone = false;
    if (remove) {
      // Still the file that was locked (not a new one under the same name).
      struct stat a{}, b{};
      if (::fstat(fd, &a) == 0 && ::lstat(QFile::encodeName(path).constData(), &b) == 0 && a.st_ino == b.st_ino &&
          a.st_dev == b.st_dev)
        gone = ::unlink(QFile::encodeName(path).constData()) == 0;
    }
    ::close(fd);
    // In find mode every unowned file is listed; in removal mode only those unlinked.
    if (!remove || gone) found << path;
  }
  return found;
}

// The paths are the data folder, Setup.ini, hotkey.dat, the database with its -wal, -shm and
// -journal companions, and dbbak plus the backup folder with their .tavibk files; a folder already
// listed is not added twice.
QStringList ShopPaths(const QString& appPath, const QString& backupFolder) {
  const QDir home(appPath);
  const QString data = home.absoluteFilePath("data");
  QStringList paths{data, home.absoluteFilePath("Setup.ini"), home.absoluteFilePath("hotkey.dat")};
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) paths << data + "/tavidb.db" + suffix;
  for (const QString& folder : {home.absoluteFilePath("dbbak"), QFileInfo(backupFolder).absoluteFilePath()}) {
    if (folder.isEmpty() || paths.contains(folder)) continue;
    paths << folder;
    const QStringList backups = QDir(folder).entryList({"*.tavibk"}, QDir::Files | QDir::Hidden);
    for (const QString& b : backups) paths << QDir(folder).absoluteFilePath(b);
  }
  return paths;
}

QStringList Loose(const QString& appPath, const QString& backupFolder, bool fix) {
  QStringList out;
  for (const QString& path : ShopPaths(appPath, backupFolder)) {
    struct stat st{};
    const QByteArray p = QFile::encodeName(path);
    // lstat and the symlink skip keep chmod from following a link to some other file.
    if (::lstat(p.constData(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    // Masking with 07700 keeps the special and owner bits and clears group and others, e.g. 0755
    // becomes 0700 and 0644 becomes 0600; a failed chmod leaves the path out.
    if (fix && ::chmod(p.constData(), st.st_mode & 07700) != 0) continue;
    out << Native(path);
  }
  return out;
}

}  // namespace

QString CheckBeforeOpen(const QString& dbPath) {
  const QFileInfo fi(dbPath);
  if (!fi.exists()) return QString();
  const QString dir = fi.absolutePath();
  // A zero-length file is reported before any write check and is never written to.
  if (fi.isFile() && fi.size() == 0)
    return U("数据库文件已损坏（文件长度为 0 字节），没有打开，也没有做任何改动：%1\n请从备份恢复数据库。")
        .arg(Native(fi.absoluteFilePath()));
  const QByteArray p = QFile::encodeName(fi.absoluteFilePath());
  if (::access(p.constData(), R_OK | W_OK) != 0)
    return U("数据库文件不能写入，程序无法使用它：%1（%2）").arg(Native(fi.absoluteFilePath()), ErrText(errno));
  if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0)
    return U("数据库所在的文件夹不能写入，程序无法使用数据库：%1（%2）").arg(Native(dir), ErrText(errno));
  // The write probe comes last, after the cheap permission checks; ENOSPC and EDQUOT are reported
  // as a full disk, any other error as an unwritable folder.
  if (const int err = ProbeWrite(dir)) {
    if (err == ENOSPC || err == EDQUOT)
      return U("数据库所在的磁盘已满，程序无法写入数据：%1（%2）").arg(Native(dir), ErrText(err));
    return U("数据库所在的文件夹不能写入，程序无法使用数据库：%1（%2）").arg(Native(dir), ErrText(err));
  }
  return QString();
}

QString DiskFault(const QString& dbPath, const QString& engineText) {
  const QString why = engineText.trimmed();
  const QString low = why.toLower();
  const bool io = low.contains("disk i/o error");
  // Only these four phrases lead to a disk check; e.g. "unable to open database file" on a full
  // disk gives the full-disk message, but on a disk that takes the write it gives empty, leaving
  // OpenFailure to choose.
  if (!io && !low.contains("disk is full") && !low.contains("unable to open") && !low.contains("no space")) return {};
  const QString dir = QFileInfo(dbPath).absolutePath();
  // With no folder there is nothing to probe and err stays 0.
  const int err = QFileInfo(dir).isDir() ? ProbeWrite(dir) : 0;
  if (err == ENOSPC || err == EDQUOT)
    return U("数据库所在的磁盘已满，程序无法读写数据库：%1\n请先删除不用的文件，腾出磁盘空间后再试。（%2；%3）")
        .arg(Native(dir), ErrText(err), why);
  if (io)
    return U("读写数据库文件时出错（磁盘或文件系统故障）：%1\n请检查磁盘，再运行“tavictl check”检查数据库。（%2）")
        .arg(Native(QFileInfo(dbPath).absoluteFilePath()), why);
  return {};
}

QString OpenFailure(const QString& dbPath, const QString& engineText) {
  // The first matching case wins: disk, then missing file, then corruption, then a wrong key, then
  // the engine's text alone.
  if (const QString disk = DiskFault(dbPath, engineText); !disk.isEmpty()) return disk;
  const QString file = Native(QFileInfo(dbPath).absoluteFilePath());
  const QString why = engineText.trimmed();
  const QString low = why.toLower();
  if (low.contains("unable to open"))
    return U("找不到数据库文件，或者无法打开它：%1\n请确认数据库文件在这个位置，或从备份恢复数据库。（%2）").arg(file, why);
  if (low.contains("malformed") || low.contains("corrupt"))
    return U("数据库文件已损坏，程序无法使用它：%1\n请运行“tavictl check”检查，或从备份恢复数据库。（%2）").arg(file, why);
  if (low.contains("not a database") || low.contains("encrypted"))
    return U("无法打开数据库文件：%1\n它已损坏，或者它的密码与设置文件 Setup.ini 中的数据库密码（[database] 的 password）"
             "不符。请确认 Setup.ini 是这个店铺的，或从备份恢复数据库。（%2）")
        .arg(file, why);
  return U("无法打开数据库文件：%1（%2）").arg(file, why);
}

bool MakeFolder(const QString& path) {
  QDir dir(QFileInfo(path).absoluteFilePath());
  if (dir.exists()) return true;
  QStringList missing;
  QString p = dir.absolutePath();
  // Ancestors are collected upward until one exists; a dangling symlink also stops the walk, so
  // nothing is made in place of it.
  while (!QFileInfo::exists(p) && !QFileInfo(p).isSymLink()) {
    missing.prepend(p);
    const QString up = QFileInfo(p).absolutePath();
    // The parent of the root is the root itself, which ends the walk.
    if (up == p) break;
    p = up;
  }
  for (const QString& m : std::as_const(missing)) {
    const QByteArray b = QFile::encodeName(m);
    // Folders are made from the top down with mode 0700; EEXIST is accepted because another
    // process may make the same folder meanwhile.
    if (::mkdir(b.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  return QFileInfo(path).isDir();
}

bool ProcessGone(qint64 pid) {
  // Stricter than the negation of ProcessAlive: only ESRCH proves the process gone, while EPERM,
  // this process or an out-of-range id all answer false.
  return pid > 0 && pid <= 0x3fffffff && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QStringList FindStaleTemps(const QString& folder, const QString& dbPath) { return Stale(folder, dbPath, false); }
QStringList RemoveStaleTemps(const QString& folder, const QString& dbPath) { return Stale(folder, dbPath, true); }

namespace {
QString JobListPath(const QString& appPath) { return QDir(appPath).absoluteFilePath(".tavi-job-folders"); }

// Changes the list under a lock of its own (two jobs may start at once).
void EditJobFolders(const QString& appPath, const std::function<void(QStringList&)>& edit) {
  // Nothing is written unless app::HoldsShop accepts appPath.
  if (!app::HoldsShop(appPath)) return;
  const int fd = ::open(QFile::encodeName(JobListPath(appPath)).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // LOCK_EX waits for another editor to finish; the lock ends with the close below.
  if (::flock(fd, LOCK_EX) == 0) {
    QFile f;
    // DontCloseHandle leaves the descriptor to the ::close below, which also releases the flock.
    if (f.open(fd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle)) {
      QStringList folders = QString::fromUtf8(f.read(kMaxSettingsFileSize)).split('\n', Qt::SkipEmptyParts);
      const QStringList was = folders;
      edit(folders);
      folders.removeDuplicates();
      // The file is rewritten only when the list changed: truncated, rewound, then written whole
      // with a trailing newline.
      if (folders != was) {
        f.resize(0);
        f.seek(0);
        f.write((folders.join('\n') + (folders.isEmpty() ? "" : "\n")).toUtf8());
        f.flush();
      }
    }
  }
  ::close(fd);
}

// Whether folder holds temporary files of our naming, a running job's too.
bool HoldsTemps(const QString& folder, const QString& dbPath) {
  // Unlike Stale, this ignores locks and process ids, so a running job's files also count and its
  // folder is not forgotten.
  if (!QFileInfo(folder).isDir()) return false;
  const QString dbName = QFileInfo(dbPath).fileName();
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    qint64 pid = 0;
    if (name.startsWith('.') && Classify(name, dbName, &pid) != Kind::None) return true;
  }
  return false;
}

QString Canonical(const QString& folder) {
  const QString c = QFileInfo(folder).canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist, so the absolute path is used then.
  return c.isEmpty() ? QFileInfo(folder).absoluteFilePath() : c;
}

QStringList Folders(const QString& appPath, const QStringList& given) {
  QStringList out;
  for (const QString& f : given + JobFolders(appPath))
    if (!f.isEmpty() && !out.contains(Canonical(f))) out << Canonical(f);
  return out;
}
}  // namespace

void RememberJobFolder(const QString& appPath, const QString& folder) {
  const QString c = Canonical(folder);
  EditJobFolders(appPath, [&c](QStringList& l) {
    if (!l.contains(c)) l << c;
  });
}

QStringList JobFolders(const QString& appPath) {
  QFile f(JobListPath(appPath));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.read(kMaxSettingsFileSize)).split('\n', Qt::SkipEmptyParts);
}

QStringList FindLeftovers(const QString& appPath, const QString& dbPath, const QStringList& folders) {
  QStringList out;
  for (const QString& f : Folders(appPath, folders)) out += FindStaleTemps(f, dbPath);
  return out;
}

QStringList RemoveLeftovers(const QString& appPath, const QString& dbPath, const QStringList& folders) {
  QStringList out, clean;
  const QStringList remembered = JobFolders(appPath);
  for (const QString& f : Folders(appPath, folders)) {
    out += RemoveStaleTemps(f, dbPath);
    // A remembered folder is forgotten only when no file of our naming is left in it, or it no
    // longer exists.
    if (remembered.contains(f) && !HoldsTemps(f, dbPath)) clean << f;
  }
  if (!clean.isEmpty())
    EditJobFolders(appPath, [&clean](QStringList& l) {
      for (const QString& c : clean) l.removeAll(c);
    });
  return out;
}

QStringList FindLoosePermissions(const QString& appPath, const QString& backupFolder) {
  return Loose(appPath, backupFolder, false);
}
QStringList TightenPermissions(const QString& appPath, const QString& backupFolder) {
  return Loose(appPath, backupFolder, true);
}

QString NewKey() {
  QString key;
  for (int i = 0; i < 8; ++i)
    key += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  return key;
}

}  // namespace shopfiles
