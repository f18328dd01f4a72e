#include "startup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace startup {

namespace {

std::mutex g_heldMutex;
QSet<QString> g_held;  // lock files this process holds

QString ErrText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString OwnPath(const QString& appPath, bool posOnly) {
  return QDir(appPath).absoluteFilePath(LockName(posOnly) + ".lock");
}

// Opens a lock file for locking: made when missing (readable by every user, so
// that another user's copy or restore finds it), else opened for reading
// where it may not be written. -1 with errno on failure.
int OpenLockFile(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  int fd = ::open(p.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) return fd;
  if (errno == ENOENT) {
    fd = ::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::fchmod(fd, 0644);
      return fd;
    }
    if (errno == EEXIST) fd = ::open(p.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno == ENOENT) return -1;
  }
  const int saved = errno;
  fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) errno = saved == ENOENT ? errno : saved;
  return fd;
}

// -1 free, 1 held, 0 cannot tell (the file cannot be opened), 2 no such file.
int Probe(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? 2 : 0;
  const int rc = ::flock(fd, LOCK_EX | LOCK_NB);
  const int err = errno;
  ::close(fd);
  if (rc == 0) return -1;
  return err == EWOULDBLOCK ? 1 : 0;
}

}  // namespace

bool IsPosMode(const QStringList& args) { return !args.isEmpty() && args.first() == "POS"; }

QString LockName(bool posOnly) { return posOnly ? "TAVIMAINHEAD" : "TAVIMAIN"; }

TInstanceLock::TInstanceLock(int fd, QString path) : fd_(fd), path_(std::move(path)) {
  std::lock_guard<std::mutex> g(g_heldMutex);
  g_held.insert(path_);
}

TInstanceLock::~TInstanceLock() {
  {
    std::lock_guard<std::mutex> g(g_heldMutex);
    g_held.remove(path_);
  }
  ::close(fd_);  // releases the lock
}

QString SharedLockPath(const QString& appPath, bool posOnly) {
  const QByteArray h =
      QCryptographicHash::hash(QDir(appPath).absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex();
  return QStringLiteral("/tmp/tavisale-%1-%2.lock").arg(QString::fromLatin1(h.left(16)), LockName(posOnly));
}

QString InstanceLockPath(const QString& appPath, bool posOnly) {
  const QString own = OwnPath(appPath, posOnly);
  if (QFileInfo::exists(own) || QFileInfo(QDir(appPath).absolutePath()).isWritable()) return own;
  return SharedLockPath(appPath, posOnly);
}

std::unique_ptr<TInstanceLock> AcquireInstanceLock(const QString& appPath, bool posOnly, QString* error) {
  if (error) error->clear();
  QString path = OwnPath(appPath, posOnly);
  int fd = OpenLockFile(path);
  if (fd < 0 && (errno == ENOENT || errno == EACCES || errno == EPERM || errno == EROFS) &&
      !QFileInfo::exists(path)) {
    // The program directory is closed to this user and holds no lock file yet.
    path = SharedLockPath(appPath, posOnly);
    fd = OpenLockFile(path);
  }
  if (fd < 0) {
    if (error)
      *error = QString::fromUtf8("无法建立程序锁文件：%1（%2）").arg(QDir::toNativeSeparators(path), ErrText(errno));
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK && error)
      *error = QString::fromUtf8("无法锁定程序锁文件：%1（%2）").arg(QDir::toNativeSeparators(path), ErrText(err));
    return nullptr;
  }
  // A copy that used the shared place while the program directory had no lock
  // file still runs: the program directory's lock alone would not see it.
  if (path != SharedLockPath(appPath, posOnly) && Probe(SharedLockPath(appPath, posOnly)) == 1) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TInstanceLock>(fd, path);
}

bool HeldByThisProcess(const QString& appPath, bool posOnly) {
  std::lock_guard<std::mutex> g(g_heldMutex);
  return g_held.contains(OwnPath(appPath, posOnly)) || g_held.contains(SharedLockPath(appPath, posOnly));
}

bool InstanceRunning(const QString& appPath, bool posOnly, bool* unknown) {
  bool cannotTell = false, running = false;
  for (const QString& path : {OwnPath(appPath, posOnly), SharedLockPath(appPath, posOnly)}) {
    const int state = Probe(path);
    if (state == 1) running = true;
    if (state == 0) cannotTell = true;
  }
  if (unknown) *unknown = cannotTell && !running;
  return running;
}

bool HaveDisplay() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace startup
