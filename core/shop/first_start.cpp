/*
 * Sets up a shop folder on first start. Template copying fills in missing report files and the
 * help page from a shared folder without overwriting. Making a shop creates the database, stores
 * its key in Setup.ini only when none is there, optionally fills in demo data, and deletes the
 * database again with its companion files whenever a later step fails.
 */
#include "first_start.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "app_env.h"
#include "dm.h"
#include "newdb.h"
#include "shop_files.h"
#include "sys_set.h"

namespace firststart {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Deletes the database file together with the engine's companion files.
void RemoveDatabase(const QString& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + suffix);
}
}  // namespace

QStringList CopyTemplates(const QString& sharedDir, const QString& appPath) {
  QStringList copied;
  if (sharedDir.isEmpty() || !QFileInfo(sharedDir).isDir()) return copied;
  const QDir from(sharedDir), to(appPath);
  QStringList files{"help.html"};
  // relativeFilePath keeps the "report/…" part, so each template lands in the same subfolder of
  // appPath.
  QDirIterator it(from.absoluteFilePath("report"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << from.relativeFilePath(it.next());
  for (const QString& rel : files) {
    const QString src = from.absoluteFilePath(rel), dst = to.absoluteFilePath(rel);
    // exists() follows links, so a dangling link at dst is tested apart and skipped too, instead
    // of being written through.
    if (!QFileInfo(src).isFile() || QFileInfo::exists(dst) || QFileInfo(dst).isSymLink()) continue;
    // A failure skips that file only; the remaining files are still tried.
    if (!shopfiles::MakeFolder(QFileInfo(dst).absolutePath())) continue;
    if (!QFile::copy(src, dst)) continue;
    // Installed files are read-only; the shop's copies are the user's to change.
    QFile::setPermissions(dst, QFile::ReadOwner | QFile::WriteOwner);
    copied << dst;
  }
  return copied;
}

QString MakeShop(const QString& appPath, bool demo) {
  if (!shopfiles::MakeFolder(appPath)) return U("不能创建目录：%1").arg(QDir::toNativeSeparators(appPath));
  const QString path = QDir(appPath).absoluteFilePath("data/tavidb.db");
  if (QFileInfo::exists(path)) return U("数据库已经存在：%1").arg(QDir::toNativeSeparators(path));
  IniFile& ini = SysSet().Ini();
  if (!ini.LoadError().isEmpty()) return ini.LoadError();
  // A key already in Setup.ini stays; otherwise the shop gets its own.
  const bool keyInFile = ini.HasKey("database", "password");
  const QString key = keyInFile ? SysSet().DbPassword() : shopfiles::NewKey();
  QString err;
  if (!newdb::CreateDatabase(path, key, &err)) return err;
  // The key is saved only after the database exists; if saving fails the database is deleted, so
  // no database is left whose key is recorded nowhere.
  if (!keyInFile) {
    ini.WriteString("database", "password", key);
    if (!ini.Save()) {
      RemoveDatabase(path);
      return U("无法写入设置文件，没有新建数据库：%1").arg(QDir::toNativeSeparators(ini.Path()));
    }
  }
  if (demo) {
    TDM dm;
    if (!dm.Open(path, key, &err)) {
      RemoveDatabase(path);
      return err;
    }
    try {
      newdb::FillDemo(dm);
    } catch (const EDbError& e) {
      dm.Close();
      RemoveDatabase(path);
      return e.Text();
    }
    dm.Close();
  }
  // The result is ignored: a backup folder that cannot be made does not fail the new shop.
  shopfiles::MakeFolder(QDir(appPath).absoluteFilePath("dbbak"));
  return QString();
}

QString AskDemoText(const QString& appPath) {
  return U("欢迎使用！这是第一次启动，将在以下文件夹中新建店铺：\n%1\n\n"
           "是否放入演示数据（商品、会员和供应商的样例）？\n"
           "选择“否”将新建一个空的店铺。")
      .arg(QDir::toNativeSeparators(appPath));
}

}  // namespace firststart
