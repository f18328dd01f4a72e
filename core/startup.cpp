/*
 * Reads the start mode from the arguments and guards each mode with a QLockFile, so one copy per
 * mode runs. The lock is held until the returned object is destroyed.
 */
#include "startup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace startup {

bool IsPosMode(const QStringList& args) { return !args.isEmpty() && args.first() == "POS"; }

QString LockName(bool posOnly) { return posOnly ? "TAVIMAINHEAD" : "TAVIMAIN"; }

QString InstanceLockPath(const QString& appPath, bool posOnly) {
  QString dir = appPath;
  if (!QFileInfo(dir).isWritable()) {
    // Hashing the absolute program path gives each program directory its own temp folder, so
    // copies in different places never share a lock.
    const QByteArray h = QCryptographicHash::hash(QDir(appPath).absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex();
    dir = QDir::tempPath() + "/tavisale-" + QString::fromLatin1(h.left(12)) + "/";
    QDir().mkpath(dir);
  }
  return QDir(dir).filePath(LockName(posOnly) + ".lock");
}

std::unique_ptr<QLockFile> AcquireInstanceLock(const QString& appPath, bool posOnly) {
  auto lock = std::make_unique<QLockFile>(InstanceLockPath(appPath, posOnly));
  lock->setStaleLockTime(0);  // only a lock whose process is gone is stale
  if (!lock->tryLock(0)) return nullptr;
  return lock;
}

bool HaveDisplay() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace startup
