/*
 * Backs up, restores, verifies and tidies a shop kept on a PostgreSQL server, running pg_dump and
 * pg_restore and querying through libpq. The programs are found in an override list or in PATH and
 * the installed server versions, run with a cleaned environment, and their English error text is
 * sorted into login, network, damaged-file and other messages. A backup writes a hidden part file
 * and renames it over the target. A restore loads into a new database named with a time stamp,
 * compares the shops, then swaps names so that the previous database is kept under an "_old_"
 * name. Scratch databases and part files left by killed runs are found for removal.
 */
#include "pg_tools.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

#include "app_env.h"
#include "backup.h"
#include "dm.h"
#include "pg_admin.h"
#include "shop_files.h"

namespace pgtools {
namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Set by SetSearchDirs; while empty, FindProgram uses the default directories.
QStringList& SearchDirsOverride() {
  static QStringList dirs;
  return dirs;
}

QStringList DefaultSearchDirs() {
  // PATH comes first, so a program found there wins over the server's own directories.
  QStringList dirs = qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts);
  QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // Newest first: "16" before "15", numerically.
  std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) {
    return a.toDouble() > b.toDouble();
  });
  for (const QString& v : versions) dirs << "/usr/lib/postgresql/" + v + "/bin";
  return dirs;
}

struct Outcome {
  bool started = false;
  int exitCode = -1;
  QString errors;  // the program's messages, one line
};

// Runs a program of the server with the connection in its environment: the
// password as PGPASSWORD, never as an argument; no prompt (-w is given by the callers).
Outcome RunTool(const TDbConfig& cfg, const QString& program, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Inherited libpq variables are removed so that only cfg and the variables set below decide
  // where and as whom the program connects.
  for (const char* k : {"PGPASSWORD", "PGPASSFILE", "PGSERVICE", "PGSERVICEFILE", "PGDATABASE", "PGHOST",
                        "PGHOSTADDR", "PGPORT", "PGUSER", "PGOPTIONS"})
    env.remove(k);
  if (!cfg.password.isEmpty()) env.insert("PGPASSWORD", cfg.password);
  // Seconds libpq waits for a connection, so an absent server fails instead of hanging.
  env.insert("PGCONNECT_TIMEOUT", "5");
  env.insert("PGAPPNAME", "tavisale");
  env.insert("PGCLIENTENCODING", "UTF8");
  // Messages in English, whatever the desktop's language: they are read below.
  env.insert("LC_MESSAGES", "C");
  env.insert("LANGUAGE", "C");
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProgram(program);
  p.setArguments(args);
  p.setStandardInputFile(QProcess::nullDevice());
  // Standard output goes nowhere; both programs write through -f, and only standard error is read.
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start();
  Outcome o;
  // Waits up to 30 seconds for the start; waitForFinished(-1) then waits without a limit.
  if (!p.waitForStarted(30000)) {
    o.errors = p.errorString();
    return o;
  }
  o.started = true;
  p.waitForFinished(-1);
  // A crash leaves exitCode -1, as when never started; Failure tells the two apart by started.
  o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  o.errors = QString::fromUtf8(p.readAllStandardError());
  return o;
}

QStringList ConnArgs(const TDbConfig& cfg) {
  // -w: never asks for a password, which comes from PGPASSWORD only.
  return {"-h", cfg.server, "-p", QString::number(cfg.port), "-U", cfg.username, "-w"};
}

// The database for a program's --dbname: a connection text that names the
// database only, its name quoted, so that a name such as "--file=/x" or
// "dbname=postgres" is never taken as an option or a connection text of its own.
QString DbNameArg(const QString& db) {
  QString quoted = db;
  // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are not
  // doubled again: O'Brien becomes dbname='O\'Brien'.
  quoted.replace('\\', "\\\\");
  quoted.replace('\'', "\\'");
  return "--dbname=dbname='" + quoted + "'";
}

// The program's message that says most: its first error line.
QString MainLine(const QString& errors) {
  // Example: with "pg_dump: error: …" on the second line, that line is picked; with no marker
  // anywhere the whole text is used, whitespace collapsed and cut to 400 characters.
  const QStringList lines = errors.split('\n', Qt::SkipEmptyParts);
  QString pick;
  for (const QString& l : lines)
    if (l.contains("error:") || l.contains("FATAL") || l.contains("ERROR")) {
      pick = l;
      break;
    }
  if (pick.isEmpty()) pick = errors;
  pick = pick.simplified();
  if (pick.size() > 400) pick = pick.left(400) + "...";
  return pick;
}

bool IsLoginRefused(const QString& e) {
  return e.contains("password authentication failed") || e.contains("no password supplied") ||
         (e.contains("FATAL") && e.contains("role \"")) || e.contains("no pg_hba.conf entry");
}
bool IsUnreachable(const QString& e) {
  return e.contains("Connection refused") || e.contains("could not connect") || e.contains("timeout expired") ||
         e.contains("could not translate host name") || e.contains("No route to host") ||
         e.contains("Network is unreachable");
}
bool IsDamaged(const QString& e) {
  return e.contains("valid archive") || e.contains("input file is too short") || e.contains("could not read input file") || e.contains("could not read from input file") ||
         e.contains("unexpected end of file") || e.contains("did not find magic string") ||
         e.contains("unsupported version") || e.contains("could not uncompress data") ||
         e.contains("corrupt") || e.contains("unrecognized data block type") || e.contains("bad dumpId") ||
         e.contains("unexpected data offset flag") || e.contains("could not find block ID");
}

// The message of a failed run of a server program; what names the fault
// (program missing, server unreachable, login refused, damaged file) first.
QString Failure(const TDbConfig& cfg, const QString& what, const QString& program, const Outcome& o,
                bool readsFile) {
  // Tested in this order and the first match names the message; damage is tested only when the
  // program read a backup file.
  if (!o.started) return U("%1：无法启动 %2（%3）").arg(what, program, o.errors);
  const QString line = MainLine(o.errors);
  if (IsLoginRefused(o.errors))
    return U("%1：数据库服务器拒绝登录，请检查用户名和密码（%2）").arg(what, line);
  if (IsUnreachable(o.errors))
    return U("%1：无法连接数据库服务器 %2:%3（%4）").arg(what, cfg.server).arg(cfg.port).arg(line);
  if (readsFile && IsDamaged(o.errors))
    return U("%1：备份文件已损坏或不是数据库服务器的备份（%2）").arg(what, line);
  if (o.exitCode < 0) return U("%1：%2 异常结束（%3）").arg(what, program, line);
  // With no text at all the exit code is shown, such as "pg_dump 返回 1".
  return U("%1：%2").arg(what, line.isEmpty() ? U("%1 返回 %2").arg(program).arg(o.exitCode) : line);
}

QString MissingProgram(const QString& what, const QString& name) {
  return U("%1：找不到程序 %2，请安装 PostgreSQL 客户端程序（postgresql-client-15）").arg(what, name);
}

// Fourteen digits, the form the pattern in StaleDatabases expects.
QString Stamp() { return QDateTime::currentDateTime().toString("yyyyMMddHHmmss"); }

// Whether the database holds the shop's tables: the table of the database's own facts.
bool HoldsShop(const TDbConfig& cfg, const QString& db, QString* err) {
  PGconn* c = pgadmin::Connect(cfg, db, err);
  if (!c) return false;
  // Closes the connection with PQfinish on every return.
  std::unique_ptr<PGconn, void (*)(PGconn*)> hold(c, PQfinish);
  PGresult* r = PQexec(c, "select to_regclass('dbinfo') is not null");
  // Passes only when exactly one row reads "t"; err is set for a failed query or a missing table.
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
  if (PQresultStatus(r) != PGRES_TUPLES_OK) *err = pgadmin::LastError(c);
  else if (!ok) *err = U("其中没有本系统的数据表");
  PQclear(r);
  return ok;
}

// Restores file into the new database db, which is made here and dropped
// again on failure.
bool RestoreInto(const TDbConfig& cfg, const QString& what, const QString& file, const QString& db, QString* err) {
  const QString restore = FindProgram("pg_restore");
  if (restore.isEmpty()) {
    *err = MissingProgram(what, "pg_restore");
    return false;
  }
  if (!QFileInfo(file).isFile()) {
    *err = U("%1：找不到备份文件 %2").arg(what, QDir::toNativeSeparators(file));
    return false;
  }
  // The file is read through once before anything is made on the server.
  const Outcome list = RunTool(cfg, restore, {"--list", "-f", QProcess::nullDevice(), "--", file});
  if (!list.started || list.exitCode != 0) {
    *err = list.started ? U("%1：备份文件已损坏或不是数据库服务器的备份（%2）").arg(what, MainLine(list.errors))
                        : Failure(cfg, what, "pg_restore", list, true);
    return false;
  }
  QString e;
  if (!pgadmin::CreateDatabase(cfg, db, &e)) {
    *err = U("%1：%2").arg(what, e);
    return false;
  }
  const Outcome o = RunTool(cfg, restore,
                            ConnArgs(cfg) + QStringList{DbNameArg(db), "--no-owner", "--exit-on-error", "--single-transaction", "--", file});
  QString why;
  if (!o.started || o.exitCode != 0) why = Failure(cfg, what, "pg_restore", o, true);
  else if (!HoldsShop(cfg, db, &e)) why = U("%1：备份中没有本系统的数据（%2）").arg(what, e);
  if (why.isEmpty()) return true;
  // Any failure after the database was made drops it again; the drop's own error is not reported.
  pgadmin::DropDatabase(cfg, db, &e);
  *err = why;
  return false;
}
}  // namespace

QString BackupName(const QDateTime& at, bool toSecond) {
  // toSecond gives fourteen digits before kBackupSuffix, otherwise twelve.
  return at.toString(toSecond ? "yyyyMMddHHmmss" : "yyyyMMddHHmm") + QString::fromLatin1(kBackupSuffix);
}

QString NewestBackup(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
  const QFileInfoList files =
      QDir(folder).entryInfoList({"*" + QString::fromLatin1(kBackupSuffix)}, QDir::Files, QDir::Time);
  return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

void SetSearchDirs(const QStringList& dirs) { SearchDirsOverride() = dirs; }

QString FindProgram(const QString& name) {
  const QStringList dirs = SearchDirsOverride().isEmpty() ? DefaultSearchDirs() : SearchDirsOverride();
  for (const QString& d : dirs) {
    const QFileInfo f(QDir(d).absoluteFilePath(name));
    // The first directory holding an executable file of that name wins; empty when none does.
    if (f.isFile() && f.isExecutable()) return f.absoluteFilePath();
  }
  return QString();
}

bool Backup(const TDbConfig& cfg, const QString& file, QString* err) {
  const QString what = U("备份失败");
  // The refusal comes first, before any folder is made or program looked for.
  if (const QString why = backup::TargetRefusal(file, app::AppPath(), backup::BackupKind::ServerDump); !why.isEmpty()) {
    *err = U("%1：%2").arg(what, why);
    return false;
  }
  const QString dump = FindProgram("pg_dump");
  if (dump.isEmpty()) {
    *err = MissingProgram(what, "pg_dump");
    return false;
  }
  const QFileInfo dest(file);
  if (!QDir().mkpath(dest.absolutePath())) {
    *err = U("%1：无法创建文件夹 %2").arg(what, QDir::toNativeSeparators(dest.absolutePath()));
    return false;
  }
  // Part files a killed backup to this same file left go; the folder is
  // remembered, so that a check finds what a killed run leaves there.
  for (const QString& stale : StaleBackupParts(dest.absolutePath()))
    if (QFileInfo(stale).fileName().startsWith("." + dest.fileName() + ".part-")) QFile::remove(stale);
  // Folders other than the backup folder are recorded; the two are compared by canonical path.
  if (QFileInfo(dest.absolutePath()).canonicalFilePath() != QFileInfo(backup::BackupFolder()).canonicalFilePath())
    shopfiles::RememberJobFolder(app::AppPath(), dest.absolutePath());
  // The shape the pattern in StaleBackupParts reads: ".<name>.part-<pid>-<8 hex digits>".
  const QString part = QStringLiteral("%1/.%2.part-%3-%4")
                           .arg(dest.absolutePath(), dest.fileName())
                           .arg(QCoreApplication::applicationPid())
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  // Readable by the owner only from the first byte.
  {
    QFile f(part);
    // The empty file is created and narrowed to the owner before pg_dump fills it.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
      *err = U("%1：无法写入 %2").arg(what, QDir::toNativeSeparators(dest.absolutePath()));
      QFile::remove(part);
      return false;
    }
  }
  // -Fc: the custom archive format that pg_restore reads.
  const Outcome o = RunTool(cfg, dump, ConnArgs(cfg) + QStringList{"-Fc", "-f", part, DbNameArg(cfg.dbname)});
  if (!o.started || o.exitCode != 0) {
    QFile::remove(part);
    *err = Failure(cfg, what, "pg_dump", o, false);
    return false;
  }
  // QFile::rename does not replace an existing file, so the old target is removed first.
  QFile::remove(dest.absoluteFilePath());
  if (!QFile::rename(part, dest.absoluteFilePath())) {
    QFile::remove(part);
    *err = U("%1：无法写入 %2").arg(what, QDir::toNativeSeparators(dest.absoluteFilePath()));
    return false;
  }
  return true;
}

bool Restore(const TDbConfig& cfg, const QString& file, QString* err, QString* kept,
             const std::function<bool(const QString&, const QString&)>& otherShop, bool* otherShopRefused) {
  if (otherShopRefused) *otherShopRefused = false;
  const QString what = U("恢复失败");
  const QString stamp = Stamp();
  // Both names share one stamp, so a kept database can be matched with the restore that replaced
  // it.
  const QString fresh = cfg.dbname + "_restore_" + stamp, old = cfg.dbname + "_old_" + stamp;
  // 63 bytes is PostgreSQL's limit on a database name; "_restore_" and 14 digits add 23 bytes, so
  // cfg.dbname may have at most 40.
  if (old.toUtf8().size() > 63 || fresh.toUtf8().size() > 63) {
    *err = U("%1：数据库名称 %2 太长，无法在其后加上恢复用的后缀").arg(what, cfg.dbname);
    return false;
  }
  QString e;
  // exists < 0 is a failed query; 0 means there is no current database to keep or compare.
  const int exists = pgadmin::DatabaseExists(cfg, cfg.dbname, &e);
  if (exists < 0) {
    *err = U("%1：%2").arg(what, e);
    return false;
  }
  // Tills still on the shop's database would lose their work: they close first.
  const int others = exists ? pgadmin::OtherSessions(cfg, cfg.dbname, &e) : 0;
  if (others != 0) {
    *err = others < 0 ? U("%1：%2").arg(what, e)
                      : U("%1：还有 %2 个连接正在使用数据库 %3（其他收银台或后台程序），请先关闭它们再恢复")
                            .arg(what)
                            .arg(others)
                            .arg(cfg.dbname);
    return false;
  }
  // RestoreInto drops fresh itself when it fails.
  if (!RestoreInto(cfg, what, file, fresh, err)) return false;
  // A backup of another shop replaces this one only when that is confirmed.
  if (exists) {
    TDbConfig freshCfg = cfg;
    freshCfg.dbname = fresh;
    TDM in, cur;
    QString openErr;
    // If either database cannot be opened, or reading the facts raises, the comparison is skipped
    // and the restore goes on.
    if (in.Open(freshCfg, &openErr) && cur.Open(cfg, &openErr)) {
      try {
        const backup::TShopFacts inFacts = backup::ReadShopFacts(in), curFacts = backup::ReadShopFacts(cur);
        const bool same = backup::SameShop(in, inFacts, cur, curFacts);
        in.Close();
        cur.Close();
        // Without an otherShop callback a backup of another shop is always refused.
        if (!same && (!otherShop || !otherShop(backup::ShopText(inFacts), backup::ShopText(curFacts)))) {
          pgadmin::DropDatabase(cfg, fresh, nullptr);
          *err = backup::OtherShopRefusal(backup::ShopText(inFacts), backup::ShopText(curFacts));
          if (otherShopRefused) *otherShopRefused = true;
          return false;
        }
      } catch (const EDbError& e) {
        qWarning("tavisale: the shops could not be compared: %s", qPrintable(e.Text()));
      }
    }
  }
  // The switch: the shop's database aside, the restored one in its place.
  if (exists && !pgadmin::RenameDatabase(cfg, cfg.dbname, old, &e, false)) {
    pgadmin::DropDatabase(cfg, fresh, nullptr);
    *err = U("%1：%2").arg(what, e);
    return false;
  }
  if (!pgadmin::RenameDatabase(cfg, fresh, cfg.dbname, &e, true)) {
    QString back;
    // The old database gets its name back and the restored copy is dropped; errors of these two
    // steps are not reported.
    if (exists) pgadmin::RenameDatabase(cfg, old, cfg.dbname, &back, true);
    pgadmin::DropDatabase(cfg, fresh, nullptr);
    *err = U("%1：%2").arg(what, e);
    return false;
  }
  // kept receives the name the previous database now has, empty when there was none.
  if (kept) *kept = exists ? old : QString();
  return true;
}

bool VerifyBackup(const TDbConfig& cfg, const QString& file, QString* err) {
  const QString scratch = cfg.dbname + "_check_" + Stamp();
  if (scratch.toUtf8().size() > 63) {
    *err = U("备份验证失败：数据库名称 %1 太长").arg(cfg.dbname);
    return false;
  }
  // The check is a full restore into a scratch database, the dbinfo test included, which is
  // dropped afterwards.
  if (!RestoreInto(cfg, U("备份验证失败：%1").arg(QDir::toNativeSeparators(file)), file, scratch, err)) return false;
  QString e;
  if (!pgadmin::DropDatabase(cfg, scratch, &e)) {
    *err = U("备份验证后无法删除临时数据库：%1").arg(e);
    return false;
  }
  return true;
}

QStringList StaleDatabases(const TDbConfig& cfg, QString* err) {
  QStringList out;
  PGconn* c = pgadmin::Connect(cfg, pgadmin::kMaintenanceDb, err);
  if (!c) return out;
  std::unique_ptr<PGconn, void (*)(PGconn*)> hold(c, PQfinish);
  // Passed as a parameter, so the name never becomes part of the SQL text.
  const QByteArray prefix = (cfg.dbname + "_").toUtf8();
  const char* values[] = {prefix.constData()};
  PGresult* r = PQexecParams(c,
                             "select datname from pg_database d where left(datname, length($1)) = $1 "
                             "and substr(datname, length($1) + 1) ~ '^(restore|check|migrate|init)_[0-9]{14}$' "
                             "and not exists (select 1 from pg_stat_activity a where a.datname = d.datname) "
                             "order by datname",
                             1, nullptr, values, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    *err = pgadmin::LastError(c);
  } else {
    // The age comes from the stamp in the name: only names more than ten minutes old are listed.
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-600);
    for (int i = 0; i < PQntuples(r); ++i) {
      const QString name = QString::fromUtf8(PQgetvalue(r, i, 0));
      const QDateTime made = QDateTime::fromString(name.right(14), "yyyyMMddHHmmss");
      if (made.isValid() && made < limit) out << name;
    }
  }
  PQclear(r);
  return out;
}

QStringList StaleBackupParts(const QString& folder) {
  QStringList out;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return out;
  const QDateTime limit = QDateTime::currentDateTime().addSecs(-600);
  static const QRegularExpression named(QStringLiteral("\\.part-(\\d+)-[0-9a-f]{8}$"));
  const QFileInfoList files =
      QDir(folder).entryInfoList({"." + QString("*") + kBackupSuffix + ".part-*"}, QDir::Files | QDir::Hidden);
  for (const QFileInfo& f : files) {
    // A part whose backup no longer runs (its process is gone) is stale at
    // once; one of an unknown process after ten minutes untouched.
    const QRegularExpressionMatch m = named.match(f.fileName());
    // A name the pattern does not match gets pid 0.
    const qint64 pid = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    if (shopfiles::ProcessGone(pid) || f.lastModified() < limit) out << f.absoluteFilePath();
  }
  return out;
}

bool CheckDatabase(const TDbConfig& cfg, QString* err) {
  QString e;
  // Passes when the database can be reached and holds dbinfo; no deeper check is made.
  if (HoldsShop(cfg, cfg.dbname, &e)) return true;
  *err = U("数据库 %1 检查未通过：%2").arg(cfg.dbname, e);
  return false;
}

}  // namespace pgtools
