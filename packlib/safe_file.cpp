#include "safe_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The file a destination path stands for: a symbolic link is followed to its target.
QString ResolveDest(const QString& path) {
  const QFileInfo fi(path);
  if (fi.isSymLink()) {
    const QString target = fi.canonicalFilePath();
    if (!target.isEmpty()) return target;
    // A dangling link: write where it points.
    return fi.symLinkTarget();
  }
  return fi.absoluteFilePath();
}

}  // namespace

TSafeFile::TSafeFile(const QString& destPath) {
  if (destPath.isEmpty()) throw TPackError{QStringLiteral("没有指定目标文件")};
  FDest = ResolveDest(destPath);
  const QFileInfo fi(FDest);
  const QByteArray dest = QFile::encodeName(FDest);

  struct stat st{};
  const bool exists = ::stat(dest.constData(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    throw TPackError{QStringLiteral("无法写入文件：%1（是一个文件夹）").arg(destPath)};

  // A hidden name in the same folder, so that the final rename stays on one file system.
  for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
    const QString name = QStringLiteral("%1/.%2.%3.tmp")
                             .arg(fi.absolutePath(), fi.fileName())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray tmp = QFile::encodeName(name);
    // New files are for the owner only; an existing destination keeps its rights (below).
    FFd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (FFd >= 0) {
      // The lock tells a clean-up that this temporary file belongs to a running
      // job; a killed job's lock is gone with it. A clean-up that removed the
      // file before the lock was taken leaves it without a name: start again.
      struct stat own{};
      if (::flock(FFd, LOCK_EX) != 0 || ::fstat(FFd, &own) != 0 || own.st_nlink == 0) {
        ::close(FFd);
        FFd = -1;
        continue;
      }
      FTemp = name;
    } else if (errno != EEXIST) {
      throw TPackError{QStringLiteral("无法创建文件：%1（%2）").arg(destPath, ErrText(errno))};
    }
  }
  if (FFd < 0) throw TPackError{QStringLiteral("无法创建文件：%1").arg(destPath)};

  if (exists && ::fchmod(FFd, st.st_mode & 07777) != 0) {
    const int err = errno;
    Abort();
    throw TPackError{QStringLiteral("无法创建文件：%1（%2）").arg(destPath, ErrText(err))};
  }
}

TSafeFile::~TSafeFile() { Abort(); }

void TSafeFile::Write(const void* data, std::size_t size) {
  if (FFd < 0) throw TPackError{QStringLiteral("写入文件出错：%1").arg(FDest)};
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(FFd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TPackError{QStringLiteral("写入文件出错：%1（%2）").arg(FDest, ErrText(errno))};
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void TSafeFile::Commit() {
  if (FFd < 0) throw TPackError{QStringLiteral("写入文件出错：%1").arg(FDest)};
  if (::fsync(FFd) != 0)
    throw TPackError{QStringLiteral("写入文件出错：%1（%2）").arg(FDest, ErrText(errno))};
  // Renamed while still open and locked, so that no clean-up takes it for a leftover.
  const QByteArray tmp = QFile::encodeName(FTemp);
  const QByteArray dest = QFile::encodeName(FDest);
  if (::rename(tmp.constData(), dest.constData()) != 0) {
    const int err = errno;
    Abort();
    throw TPackError{QStringLiteral("无法替换文件：%1（%2）").arg(FDest, ErrText(err))};
  }
  FCommitted = true;
  FTemp.clear();
  ::close(FFd);  // the content is on disk already (fsync above)
  FFd = -1;
  // Make the rename itself durable. The new content is complete either way, so a
  // folder that cannot be flushed is no failure of the job.
  const QByteArray dir = QFile::encodeName(QFileInfo(FDest).absolutePath());
  const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void TSafeFile::Abort() {
  // Removed while still locked, then closed.
  if (!FCommitted && !FTemp.isEmpty()) {
    ::unlink(QFile::encodeName(FTemp).constData());
    FTemp.clear();
  }
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
}
