/*
 * Looks after the backups a schedule makes. Listing keeps only names of twelve or fourteen digits
 * plus the suffix, sorted by the time in the name, and rotation deletes from the old end of that
 * list. Verification decompresses a backup next to the database and runs the full database check
 * on that copy, which is deleted on every return. A failed scheduled backup leaves a one-line note
 * file in the program directory, which the next login reads once, deletes and shows as a warning.
 */
#include "backup_care.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "msg.h"
#include "packlib.h"
#include "shop_files.h"

namespace backup {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Upper bound on the bytes read from a note: only the first 64 KiB of a larger file are shown.
constexpr qint64 kMaxNoteSize = 64 * 1024;
}  // namespace

QStringList OwnBackups(const QString& folder, const QString& suffix) {
  // The wildcard below also lets through names such as "恢复前….tavibk"; this pattern keeps only
  // twelve or fourteen digits followed by the suffix.
  const QRegularExpression own(QStringLiteral("^\\d{12}(\\d{2})?") + QRegularExpression::escape(suffix) + "$");
  QStringList out;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return out;
  const QDir dir(folder);
  // NoSymLinks: links named like backups are neither listed nor rotated.
  QStringList names = dir.entryList({"*" + suffix}, QDir::Files | QDir::NoSymLinks);
  // A name to the minute sorts as if written at second 00 of that minute.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    // Example: a twelve-digit name "123456789012.tavibk" keys as "12345678901200", so it sorts
    // before a fourteen-digit name of the same minute with a later second; equal keys fall back to
    // the full names.
    const QString ka = a.section('.', 0, 0).leftJustified(14, '0');
    const QString kb = b.section('.', 0, 0).leftJustified(14, '0');
    return ka != kb ? ka < kb : a < b;
  });
  for (const QString& n : names)
    if (own.match(n).hasMatch()) out << dir.absoluteFilePath(n);
  return out;
}

QStringList RotateBackups(const QString& folder, int keep, const QString& suffix) {
  QStringList removed;
  if (keep < 1) return removed;
  const QStringList all = OwnBackups(folder, suffix);
  // With five files and keep 2, i runs from 0 to 2 and the three oldest go; a file that cannot be
  // removed stays and is not reported.
  for (qsizetype i = 0; i + keep < all.size(); ++i)
    if (QFile::remove(all[i])) removed << all[i];
  return removed;
}

QString NewestBackup(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
  // QDir::Time puts the most recently modified file first; unlike OwnBackups, any *.tavibk name
  // counts here, copies kept by a restore too.
  const QFileInfoList files = QDir(folder).entryInfoList({"*.tavibk"}, QDir::Files, QDir::Time);
  return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

Result VerifyBackup(const QString& backupFile, const QString& dbPath, const QString& key, const PackRunner& run) {
  const QString shown = QDir::toNativeSeparators(QFileInfo(backupFile).absoluteFilePath());
  const auto fail = [&](const QString& why) { return Result{false, U("备份验证失败：%1（%2）").arg(shown, why)}; };
  if (!QFileInfo(backupFile).isFile()) return fail(U("找不到备份文件"));
  if (QFileInfo(backupFile).size() == 0) return fail(U("文件长度为 0 字节"));
  const QString dataDir = QFileInfo(dbPath).absolutePath();
  if (!shopfiles::MakeFolder(dataDir)) return fail(U("无法创建文件夹：%1").arg(QDir::toNativeSeparators(dataDir)));
  // Hidden name ".<database file>.restore-<pid>-<8 hex digits>" in the database's folder; the pid
  // and the random part keep two concurrent checks apart.
  const QString copy = QStringLiteral("%1/.%2.restore-%3-%4")
                           .arg(dataDir, QFileInfo(dbPath).fileName())
                           .arg(QCoreApplication::applicationPid())
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  // The destructor removes the copy and its companion files on whatever path leaves the function,
  // after a failed unpack or check too.
  struct Cleanup {
    QString path;
    ~Cleanup() {
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + suffix);
    }
  } cleanup{copy};
  const QString err = run(backupFile, copy, PACKLIB_MODE_UNZIP);
  if (!err.isEmpty()) return fail(U("无法解压：%1").arg(err));
  const Result check = CheckDatabase(copy, key);
  // The check's message names the temporary path; it is replaced by a readable phrase.
  if (!check.ok) return fail(QString(check.message).replace(copy, U("备份中的数据库")));
  return Result{true, U("备份已验证，可以恢复：%1").arg(shown)};
}

QString FailureNotePath(const QString& appPath) { return QDir(appPath).absoluteFilePath("backup-failed.txt"); }

bool WriteFailureNote(const QString& appPath, const QString& why) {
  QFile f(FailureNotePath(appPath));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QString text = U("%1 自动备份失败：%2\n")
                           .arg(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), QString(why).replace('\n', ' '));
  // False when nothing was written or the flush failed.
  return f.write(text.toUtf8()) > 0 && f.flush();
}

void ClearFailureNote(const QString& appPath) { QFile::remove(FailureNotePath(appPath)); }

QString TakeFailureNote(const QString& appPath) {
  QFile f(FailureNotePath(appPath));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  const QString text = QString::fromUtf8(f.read(kMaxNoteSize)).trimmed();
  f.close();
  // Removed after reading, so each note is shown at one login only.
  f.remove();
  return text;
}

void ShowFailureNote(const QString& appPath, QWidget* owner) {
  const QString note = TakeFailureNote(appPath);
  if (note.isEmpty()) return;
  msg::Warn(note + U("\n\n店铺的数据目前没有新的备份。请检查备份文件夹和磁盘，"
                      "然后在“数据库备份”中备份一次，或运行 tavictl backup。"),
            QString::fromUtf8(msg::kTitle), owner);
}

}  // namespace backup
