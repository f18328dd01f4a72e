#pragma once
#include <QString>
#include <QStringList>
#include <memory>

namespace startup {

// The start mode: the first argument "POS" exactly starts the POS-only mode.
bool IsPosMode(const QStringList& args);

// Name of the per-mode instance lock.
QString LockName(bool posOnly);

// The instance lock of one mode: an advisory lock (flock) on a file, held as
// long as the object lives and released by the system when the process ends,
// however it ends. The file itself stays; its content means nothing.
class TInstanceLock {
 public:
  TInstanceLock(int fd, QString path);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;
  const QString& Path() const { return path_; }

 private:
  int fd_;
  QString path_;
};

// Path of the instance lock file of a mode. Every user finds it at the same
// place: "<mode>.lock" in the program directory. Only when that file does not
// exist and cannot be made there (a user who may not write the program
// directory) the lock lives in the shared folder /tmp, under a name made from
// the program directory; a restore looks at both places.
QString InstanceLockPath(const QString& appPath, bool posOnly);
// The place in /tmp used in that case.
QString SharedLockPath(const QString& appPath, bool posOnly);

// Takes the instance lock of the mode. Null when another copy in the same mode
// holds it (*error stays empty), or when the lock file cannot be made or
// opened (*error says why, with the system's reason: a full disk, a read-only
// folder). A lock left by a crashed copy is free again by itself.
std::unique_ptr<TInstanceLock> AcquireInstanceLock(const QString& appPath, bool posOnly, QString* error = nullptr);

// Whether this process holds the lock of the mode (taken with AcquireInstanceLock).
bool HeldByThisProcess(const QString& appPath, bool posOnly);

// Whether a copy of the program in this mode runs (in another process, or
// holding a lock object of this one), as far as can be proved. A lock file
// that exists but cannot be opened proves nothing: *unknown is set then.
bool InstanceRunning(const QString& appPath, bool posOnly, bool* unknown = nullptr);

// Whether a graphical display can be reached.
bool HaveDisplay();

}  // namespace startup
