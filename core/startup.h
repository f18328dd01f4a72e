#pragma once
#include <QString>
#include <QStringList>
#include <memory>

class QLockFile;

namespace startup {

// The start mode: the first argument "POS" exactly starts the POS-only mode.
bool IsPosMode(const QStringList& args);

// Name of the per-mode instance lock.
QString LockName(bool posOnly);

// Path of the instance lock file of a mode: in the program directory, or in
// the temp folder when that is not writable.
QString InstanceLockPath(const QString& appPath, bool posOnly);

// Takes the instance lock of the mode in the program directory (in the temp
// folder when that is not writable). Null when another copy in the same mode
// holds it; a lock left by a crashed copy is taken over.
std::unique_ptr<QLockFile> AcquireInstanceLock(const QString& appPath, bool posOnly);

// Whether a graphical display can be reached.
bool HaveDisplay();

}  // namespace startup
