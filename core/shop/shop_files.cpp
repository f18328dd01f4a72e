#include "shop_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shopfiles {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
QString ErrText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
QString Native(const QString& p) { return QDir::toNativeSeparators(p); }

// Writes a little into the folder and throws it away: a full disk or a
// folder closed for writing shows here, before anything of the shop is touched.
int ProbeWrite(const QString& folder) {
  const QByteArray dir = QFile::encodeName(folder);
  int fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  QByteArray named;
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    named = dir + "/.tavisale-probe-" + QByteArray::number(::getpid());
    fd = ::open(named.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  if (fd < 0) return errno;
  static const char zeros[16384] = {};
  int err = 0;
  for (int i = 0; i < 4 && err == 0; ++i)
    if (::write(fd, zeros, sizeof zeros) != ssize_t(sizeof zeros)) err = errno ? errno : ENOSPC;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (!named.isEmpty()) ::unlink(named.constData());
  return err;
}

bool ProcessAlive(qint64 pid) {
  if (pid <= 0 || pid > 0x3fffffff) return false;
  if (pid == ::getpid()) return true;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Whether no job holds the lock of this temporary file (a killed job's lock is gone).
bool Unowned(const QString& path, int* fdOut) {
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
  static const QRegularExpression tmp(QStringLiteral("^\\.(.+)\\.[0-9a-f]{8}\\.tmp$"));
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
      if (remove && !QFile::remove(path)) continue;
      found << path;
      continue;
    }
    int fd = -1;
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
    if (!remove || gone) found << path;
  }
  return found;
}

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
    if (::lstat(p.constData(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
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
  if (fi.isFile() && fi.size() == 0)
    return U("数据库文件已损坏（文件长度为 0 字节），没有打开，也没有做任何改动：%1\n请从备份恢复数据库。")
        .arg(Native(fi.absoluteFilePath()));
  const QByteArray p = QFile::encodeName(fi.absoluteFilePath());
  if (::access(p.constData(), R_OK | W_OK) != 0)
    return U("数据库文件不能写入，程序无法使用它：%1（%2）").arg(Native(fi.absoluteFilePath()), ErrText(errno));
  if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0)
    return U("数据库所在的文件夹不能写入，程序无法使用数据库：%1（%2）").arg(Native(dir), ErrText(errno));
  if (const int err = ProbeWrite(dir)) {
    if (err == ENOSPC || err == EDQUOT)
      return U("数据库所在的磁盘已满，程序无法写入数据：%1（%2）").arg(Native(dir), ErrText(err));
    return U("数据库所在的文件夹不能写入，程序无法使用数据库：%1（%2）").arg(Native(dir), ErrText(err));
  }
  return QString();
}

bool MakeFolder(const QString& path) {
  QDir dir(QFileInfo(path).absoluteFilePath());
  if (dir.exists()) return true;
  QStringList missing;
  QString p = dir.absolutePath();
  while (!QFileInfo::exists(p) && !QFileInfo(p).isSymLink()) {
    missing.prepend(p);
    const QString up = QFileInfo(p).absolutePath();
    if (up == p) break;
    p = up;
  }
  for (const QString& m : std::as_const(missing)) {
    const QByteArray b = QFile::encodeName(m);
    if (::mkdir(b.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  return QFileInfo(path).isDir();
}

QStringList FindStaleTemps(const QString& folder, const QString& dbPath) { return Stale(folder, dbPath, false); }
QStringList RemoveStaleTemps(const QString& folder, const QString& dbPath) { return Stale(folder, dbPath, true); }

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
