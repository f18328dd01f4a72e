// tavictl: command-line tool for the shop's database.
//   tavictl init [--home DIR] [--demo] [--size N] [--key KEY]   make a new database
//   tavictl init --engine postgresql [--server H] [--port P] [--dbname D] [--username U]
//                [--password PW] [--home DIR] [--demo] [--size N]    make a new shop on a server
//   tavictl backup [FILE] [--home DIR] [--force] [--keep N] [--verify]
//                                                   back the database up (for cron and timers)
//   tavictl restore FILE [--home DIR] [--other-shop] replace the database by a backup
//   tavictl check [--home DIR] [--fix]              check the database and the shop's files
//   tavictl reindex [--home DIR]                    rebuild the search index from the tables
//   tavictl migrate [--home DIR] [--key KEY]        move the shop's file onto the server of Setup.ini
//   tavictl analyze [--home DIR]                    refresh the statistics queries are planned by
//   tavictl import goods|members|suppliers|stock FILE [--dry-run] [--update] [--create-missing]
//                  [--skip-errors] [--sheet NAME] [--home DIR]   import a spreadsheet
// Exit status 0 only on success; otherwise one line on stderr says why.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include "app_env.h"
#include "backup.h"
#include "backup_care.h"
#include "db_config.h"
#include "db_upgrade.h"
#include "dm.h"
#include "gram_index.h"
#include "import_post.h"
#include "sheet_read.h"
#include "ini_file.h"
#include "newdb.h"
#include "pg_admin.h"
#include "pg_migrate.h"
#include "pg_schema.h"
#include "pg_tools.h"
#include "startup.h"
#include "rpt_sum.h"
#include "shop_files.h"
#include "sys_set.h"

namespace {

const char* const kUsage =
               "usage: tavictl init [--home DIR] [--demo] [--size N] [--key KEY]\n"
               "       tavictl init --engine postgresql [--server HOST] [--port PORT] [--dbname DB]\n"
               "                    [--username USER] [--password PW] [--home DIR] [--demo] [--size N]\n"
               "       tavictl backup [FILE] [--home DIR] [--force] [--keep N] [--verify]\n"
               "       tavictl restore FILE [--home DIR] [--other-shop]\n"
               "       tavictl check [--home DIR] [--fix]\n"
               "       tavictl reindex [--home DIR]\n"
               "       tavictl migrate [--home DIR] [--key KEY]\n"
               "       tavictl analyze [--home DIR]\n"
               "       tavictl import goods|members|suppliers|stock FILE [--dry-run] [--update]\n"
               "                      [--create-missing] [--skip-errors] [--sheet NAME] [--home DIR]\n"
               "  init     make a new database data/tavidb.db in the program directory\n"
               "           (--home, else TAVISALE_HOME, else the directory of tavictl);\n"
               "           --demo fills a small shop, --size N a large one with N styles.\n"
               "           A new shop gets its own random key in Setup.ini (--key gives\n"
               "           one; the demo shop keeps the default key); keep Setup.ini\n"
               "           with the backups, they cannot be restored without the key.\n"
               "  init --engine postgresql\n"
               "           make the shop on the PostgreSQL server named in [database] of\n"
               "           Setup.ini (server, port, dbname, username, password); the\n"
               "           options --server --port --dbname --username --password may\n"
               "           be given instead and are then written there with\n"
               "           engine=postgresql (a file's key in password is kept as\n"
               "           filekey). Without --engine, init makes the shop where\n"
               "           Setup.ini says (the file unless engine=postgresql). The\n"
               "           database dbname must not exist yet or hold no tables: a shop\n"
               "           is never overwritten. The user needs the right to create\n"
               "           databases: the shop is built in a fresh database that takes\n"
               "           the name dbname only when everything worked, so on any error\n"
               "           nothing is left on the server. --demo fills the small shop;\n"
               "           --size N generates the large one in a temporary file and\n"
               "           moves it onto the server as migrate does (every table\n"
               "           checked by row count and sums). The password is never printed;\n"
               "           --password - reads it from the first line of standard input\n"
               "           (a password on the command line is seen in the process list).\n"
               "  backup   compress the database into FILE, by default into the backup\n"
               "           folder of the settings (BackPath) as YYYYMMDDHHMMSS.tavibk;\n"
               "           works while the program runs. Prints the file written.\n"
               "           A damaged database is backed up only with --force. It never\n"
               "           writes over a file of the shop (Setup.ini, hotkey.dat, the\n"
               "           folders data and report) nor over a file that is no backup.\n"
               "           --verify decompresses the new backup into a temporary copy,\n"
               "           opens it with the shop's key and checks it fully; --keep N\n"
               "           then keeps the newest N backups named YYYYMMDDHHMM[SS].tavibk\n"
               "           in the backup's folder and removes older ones (a backup that\n"
               "           --verify cannot prove is removed itself). A failed\n"
               "           backup leaves a note that the program shows at the next login.\n"
               "  restore  replace the database by the backup FILE; refused while the\n"
               "           program runs. The backup must open with the configured key\n"
               "           and pass a full check; the replaced database is kept in the\n"
               "           backup folder as \"恢复前YYYYMMDDHHMMSS.tavibk\". A backup of\n"
               "           another shop (told by the shop's identity, or by its company\n"
               "           name and documents) is refused, naming both shops, unless\n"
               "           --other-shop is given.\n"
               "  check    full check of the database and of the newest backup in the\n"
               "           backup folder; prints \"ok\", the backup checked, then leftovers\n"
               "           of killed backups and restores and files others may read;\n"
               "           --fix removes those leftovers and closes those files.\n"
               "           The search index of goods and clients must agree with the\n"
               "           tables; --fix rebuilds an index that does not.\n"
               "  reindex  rebuild the search index of goods and clients from the\n"
               "           tables (in one transaction); prints the rows of each part.\n"
               "  migrate  move the shop from its file data/tavidb.db onto the PostgreSQL\n"
               "           server named in [database] of Setup.ini (engine=postgresql,\n"
               "           server, port, dbname, username, password). The database\n"
               "           dbname must not exist yet, or be empty; the user needs the\n"
               "           right to create databases. The shop is built in a fresh\n"
               "           database, every table of the file is copied in one\n"
               "           transaction and checked (row count and the sum of every\n"
               "           number column on both sides, each mismatch printed); only\n"
               "           then it takes the name dbname. On any error nothing is left\n"
               "           on the server and the file is untouched. The file's key:\n"
               "           --key, else filekey in [database] (kept there by the\n"
               "           settings window when it switched to the server), else the\n"
               "           built-in default. Refused while the program runs.\n"
               "With engine=postgresql in [database] of Setup.ini (the shop on a\n"
               "PostgreSQL server) backup, restore and check work on the server:\n"
               "  backup   pg_dump in custom format, by default YYYYMMDDHHMMSS.tavipg in\n"
               "           the backup folder; --verify restores it into a scratch\n"
               "           database; --keep N keeps the newest N .tavipg files.\n"
               "  restore  pg_restore into a fresh database <dbname>_restore_<stamp>;\n"
               "           only when that worked the shop's database is renamed aside\n"
               "           as <dbname>_old_<stamp> and the fresh one takes its name.\n"
               "           Refused while tills are connected to the shop's database.\n"
               "  check    the shop's tables on the server and the newest .tavipg backup;\n"
               "           also names databases left by killed restores, checks, moves\n"
               "           and inits (<dbname>_restore_/_check_/_migrate_/_init_<stamp>) and\n"
               "           part files of killed backups; --fix removes them.\n"
               "  The programs pg_dump and pg_restore come from PATH or\n"
               "  /usr/lib/postgresql/*/bin; the password reaches them in their\n"
               "  environment only.\n"
               "  analyze  refresh the statistics the database engine plans its queries\n"
               "           by (ANALYZE, then pragma optimize); the program does it after\n"
               "           a backup in its backup window, this runs it on demand (after a\n"
               "           large import, or from a timer at a quiet hour). Works while the\n"
               "           program runs; waits for a posting that is being saved.\n"
               "  import   import goods (one row per colour and size), members, suppliers or\n"
               "           opening stock (one document \"期初库存\") from an Excel workbook\n"
               "           (.xlsx, the first sheet or --sheet NAME) or a CSV file (UTF-8 or\n"
               "           GB18030); columns by their titles (see the README). Every row is\n"
               "           checked first; the rows in error are printed with the reason. Rows\n"
               "           that exist already are skipped, or updated with --update;\n"
               "           --create-missing makes the categories, brands, colours and sizes\n"
               "           the goods rows name but the shop lacks. One transaction: with rows in error nothing is\n"
               "           written unless --skip-errors (then the good rows are). --dry-run\n"
               "           checks and writes nothing. Exit status 0 only when rows were\n"
               "           imported (with --dry-run: would be).\n"
               "The program directory: --home, else TAVISALE_HOME, else the directory of\n"
               "tavictl when it holds a shop or tavictl runs from a build tree, else the\n"
               "user's own shop ($XDG_DATA_HOME/tavisale, ~/.local/share/tavisale).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

void Err(const QString& text) { std::fprintf(stderr, "tavictl: %s\n", qPrintable(text)); }

// The program directory and its settings, from --home (removed from args),
// TAVISALE_HOME or the directory of tavictl. False (with the reason said) when
// the settings file cannot be read.
bool SetHome(QStringList& args) {
  QString home;
  const int i = args.indexOf("--home");
  if (i >= 0 && i + 1 < args.size()) {
    home = args[i + 1];
    args.remove(i, 2);
  }
  if (home.isEmpty()) home = app::ResolveAppPath(QCoreApplication::applicationDirPath());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  if (!SysSet().Ini().LoadError().isEmpty()) {
    Err(SysSet().Ini().LoadError());
    return false;
  }
  if (const QString why = TDbConfig::ReadProblem(SysSet().Ini()); !why.isEmpty()) {
    Err(why);
    return false;
  }
  return true;
}

// Takes a switch out of args.
bool TakeFlag(QStringList& args, const char* flag) { return args.removeAll(QString::fromLatin1(flag)) > 0; }

int Finish(const backup::Result& r, const QString& out) {
  if (!r.ok) {
    Err(QString(r.message).replace('\n', ' '));
    return 1;
  }
  std::printf("%s\n", qPrintable(out));
  return 0;
}

// The value of "--keep N" (removed from args): 0 when not given, -1 when bad.
int TakeKeep(QStringList& args) {
  const int i = args.indexOf("--keep");
  if (i < 0) return 0;
  if (i + 1 >= args.size()) return -1;
  bool ok = false;
  const int n = args[i + 1].toInt(&ok);
  args.remove(i, 2);
  return ok && n >= 1 ? n : -1;
}

// The backup of a shop on the server: pg_dump into FILE (by default
// YYYYMMDDHHMMSS.tavipg in the backup folder).
int BackupServer(const TDbConfig& db, const QString& file, bool verify, int keep) {
  const QString dest = file.isEmpty() ? backup::JoinPath(backup::BackupFolder(),
                                                         pgtools::BackupName(QDateTime::currentDateTime(), true))
                                      : QFileInfo(file).absoluteFilePath();
  QString err;
  backup::Result r{pgtools::Backup(db, dest, &err), QString()};
  QStringList notes;
  if (r.ok && verify) {
    if (pgtools::VerifyBackup(db, dest, &err))
      notes << QString::fromUtf8("备份已验证，可以恢复：%1").arg(QDir::toNativeSeparators(dest));
    else
      r.ok = false;
    // What could not be proved does not stay among the backups.
    if (!r.ok && QFile::remove(dest)) err += QString::fromUtf8("（没有通过验证的备份文件已删除）");
  }
  if (!r.ok) r.message = err;
  if (r.ok && keep > 0)
    for (const QString& old : backup::RotateBackups(QFileInfo(dest).absolutePath(), keep, pgtools::kBackupSuffix))
      notes << QString::fromUtf8("已删除旧备份：%1").arg(QDir::toNativeSeparators(old));
  if (r.ok) backup::ClearFailureNote(app::AppPath());
  else backup::WriteFailureNote(app::AppPath(), r.message);
  const int rc = Finish(r, QDir::toNativeSeparators(dest));
  for (const QString& n : notes) std::printf("%s\n", qPrintable(n));
  return rc;
}

int Backup(QStringList args) {
  if (!SetHome(args)) return 1;
  const bool force = TakeFlag(args, "--force");
  const bool verify = TakeFlag(args, "--verify");
  const int keep = TakeKeep(args);
  if (keep < 0) {
    Err(QString::fromUtf8("--keep 后面应是要保留的备份份数（1 或更多）"));
    return 2;
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].startsWith("--"))) return Usage();
  const TDbConfig db = TDbConfig::Read(SysSet().Ini());
  if (db.IsServer()) return BackupServer(db, args.value(0), verify, keep);
  const QString dest =
      args.isEmpty() ? backup::JoinPath(backup::BackupFolder(), backup::BackupName(QDateTime::currentDateTime(), true))
                     : QFileInfo(args[0]).absoluteFilePath();
  backup::Result r =
      backup::BackupDatabase(app::DatabasePath(), SysSet().DbPassword(), dest, backup::HeadlessRunner(), force);
  if (!r.ok && r.damaged) r.message += QString::fromUtf8("（如仍要备份损坏的数据库，请加 --force）");
  if (r.ok && r.damaged) Err(r.message.section('\n', 1));
  QStringList notes;
  if (r.ok && verify) {
    const backup::Result v = backup::VerifyBackup(dest, app::DatabasePath(), SysSet().DbPassword(), backup::HeadlessRunner());
    if (!v.ok) {
      // What could not be proved does not stay among the backups.
      r = v;
      if (QFile::remove(dest)) r.message += QString::fromUtf8("（没有通过验证的备份文件已删除）");
    } else {
      notes << v.message;
    }
  }
  // Old backups go only after a new one that is there (and proved, when asked).
  if (r.ok && keep > 0)
    for (const QString& old : backup::RotateBackups(QFileInfo(dest).absolutePath(), keep))
      notes << QString::fromUtf8("已删除旧备份：%1").arg(QDir::toNativeSeparators(old));
  // A failed backup is told at the program's next login too: nobody reads a timer's output.
  if (r.ok) backup::ClearFailureNote(app::AppPath());
  else backup::WriteFailureNote(app::AppPath(), r.message);
  const int rc = Finish(r, QDir::toNativeSeparators(dest));
  for (const QString& n : notes) std::printf("%s\n", qPrintable(n));
  return rc;
}

int Restore(QStringList args) {
  if (!SetHome(args)) return 1;
  const bool other = TakeFlag(args, "--other-shop");
  if (args.size() != 1 || args[0].startsWith("--")) return Usage();
  // A backup of another shop replaces this one only with --other-shop.
  const auto otherShop = [other](const QString&, const QString&) { return other; };
  const QString hint = QString::fromUtf8("。确实要用它替换当前店铺的数据时，请加 --other-shop");
  const TDbConfig db = TDbConfig::Read(SysSet().Ini());
  if (db.IsServer()) {
    QString err, kept;
    bool refused = false;
    backup::Result r{pgtools::Restore(db, QFileInfo(args[0]).absoluteFilePath(), &err, &kept, otherShop, &refused),
                     err};
    if (refused) r.message += hint;
    if (r.ok)
      r.message = kept.isEmpty() ? QString::fromUtf8("数据库 %1 已从备份恢复").arg(db.dbname)
                                 : QString::fromUtf8("数据库 %1 已从备份恢复，原数据库保留为 %2").arg(db.dbname, kept);
    return Finish(r, r.message);
  }
  backup::Result r =
      backup::RestoreDatabase(QFileInfo(args[0]).absoluteFilePath(), app::DatabasePath(), SysSet().DbPassword(),
                              app::AppPath(), backup::HeadlessRunner(), backup::BackupFolder(), otherShop);
  if (r.otherShop) r.message += hint;
  return Finish(r, r.message);
}

// Checks the report summaries of the shop's database against its lines.
backup::Result CheckSummaries(const QString& db, bool fix, QStringList* notes) {
  TDM& dm = DM();
  QString err;
  if (!dm.Open(db, SysSet().DbPassword(), &err)) return {false, err};
  backup::Result out{true, QString()};
  try {
    // Summaries of an earlier build count as missing: the program makes them
    // again when it opens the file.
    const bool missing = !rptsum::Current(dm);
    const QStringList bad = missing ? QStringList() : rptsum::Check(dm);
    if ((missing || !bad.isEmpty()) && fix) {
      TTransGuard tr(dm);
      rptsum::Install(dm);
      rptsum::Rebuild(dm);
      tr.Commit();
      *notes << QString::fromUtf8("已按单据明细重算报表汇总");
    } else if (missing) {
      out = {false, QString::fromUtf8("数据库还没有报表汇总（tavictl check --fix 生成）")};
    } else if (!bad.isEmpty()) {
      out = {false, QString::fromUtf8("报表汇总与单据明细不符：%1（tavictl check --fix 重算）").arg(bad.join(", "))};
    }
  } catch (const EDbError& e) {
    out = {false, e.Text()};
  }
  dm.Close();
  return out;
}

// Empty when the search index agrees with the tables (rebuilt first with
// fix, which is told in *notes); else what disagrees.
QString SearchIndexProblem(const QString& db, bool fix, QStringList* notes) {
  TDM dm;
  QString err;
  if (!dm.Open(db, SysSet().DbPassword(), &err)) return err;
  QStringList problems;
  try {
    problems = gramindex::Check(dm);
  } catch (const EDbError& e) {
    problems << QString::fromUtf8("搜索索引不完整（%1）").arg(e.Text());
  }
  if (problems.isEmpty() || !fix) return problems.join("; ");
  try {
    TTransGuard tr(dm);
    gramindex::Install(dm);
    gramindex::Rebuild(dm);
    tr.Commit();
    problems = gramindex::Check(dm);
  } catch (const EDbError& e) {
    return QString::fromUtf8("无法重建搜索索引：%1").arg(e.Text());
  }
  if (problems.isEmpty()) *notes << QString::fromUtf8("已重建搜索索引");
  return problems.join("; ");
}

int Reindex(QStringList args) {
  if (!SetHome(args)) return 1;
  if (!args.isEmpty()) return Usage();
  TDM dm;
  QString err;
  if (!dm.Open(app::DatabasePath(), SysSet().DbPassword(), &err)) {
    Err(err);
    return 1;
  }
  try {
    TTransGuard tr(dm);
    gramindex::Install(dm);
    gramindex::Rebuild(dm);
    tr.Commit();
    std::printf("%s\n", qPrintable(QString::fromUtf8("已重建搜索索引：款式 %1 条，商品 %2 条，客户 %3 条")
                                       .arg(dm.Scalar("select count(*) from StyleGram").toLongLong())
                                       .arg(dm.Scalar("select count(*) from GoodsGram").toLongLong())
                                       .arg(dm.Scalar("select count(*) from ClientGram").toLongLong())));
  } catch (const EDbError& e) {
    Err(QString::fromUtf8("无法重建搜索索引：%1").arg(e.Text()));
    return 1;
  }
  return 0;
}

// The check of a shop on the server: the database holds the shop's tables,
// the newest server backup in the backup folder restores (into a scratch
// database, dropped again), and the shop's files are for its user only.
int CheckServer(const TDbConfig& cfg, bool fix) {
  QStringList notes;
  const QStringList loose = fix ? shopfiles::TightenPermissions(app::AppPath(), backup::BackupFolder())
                                : shopfiles::FindLoosePermissions(app::AppPath(), backup::BackupFolder());
  for (const QString& l : loose)
    notes << QString::fromUtf8(fix ? "已改为只有本用户可以读写：%1" : "其他用户可以读取：%1").arg(l);
  // Leftovers of killed restores, checks, moves and backups.
  QString err;
  for (const QString& db : pgtools::StaleDatabases(cfg, &err)) {
    QString dropErr;
    if (fix && !pgadmin::DropDatabase(cfg, db, &dropErr)) notes << dropErr;
    else notes << QString::fromUtf8(fix ? "已删除遗留的临时数据库：%1" : "遗留的临时数据库：%1").arg(db);
  }
  QStringList parts;
  for (const QString& folder : QStringList{backup::BackupFolder()} + shopfiles::JobFolders(app::AppPath()))
    for (const QString& part : pgtools::StaleBackupParts(folder))
      if (!parts.contains(part)) parts << part;
  for (const QString& part : parts) {
    if (fix && !QFile::remove(part)) continue;
    notes << QString::fromUtf8(fix ? "已删除遗留的临时文件：%1" : "遗留的临时文件：%1").arg(QDir::toNativeSeparators(part));
  }
  err.clear();
  bool ok = pgtools::CheckDatabase(cfg, &err);
  if (ok) {
    const QString newest = pgtools::NewestBackup(backup::BackupFolder());
    if (newest.isEmpty())
      notes.prepend(QString::fromUtf8("备份文件夹中还没有备份：%1").arg(QDir::toNativeSeparators(backup::BackupFolder())));
    else if (pgtools::VerifyBackup(cfg, newest, &err))
      notes.prepend(QString::fromUtf8("备份已验证，可以恢复：%1").arg(QDir::toNativeSeparators(newest)));
    else
      ok = false;
  }
  if (ok) std::printf("ok\n");
  for (const QString& n : notes) std::printf("%s\n", qPrintable(n));
  if (!ok) Err(err);
  return ok ? 0 : 1;
}

int Analyze(QStringList args) {
  if (!SetHome(args)) return 1;
  if (!args.isEmpty()) return Usage();
  TDM dm;
  QString err;
  if (!dm.Open(app::DatabasePath(), SysSet().DbPassword(), &err)) {
    Err(err);
    return 1;
  }
  QElapsedTimer clock;
  clock.start();
  if (!RefreshStatistics(dm, &err)) {
    Err(QString::fromUtf8("无法更新查询统计信息：%1").arg(err));
    return 1;
  }
  qint64 tables = 0;
  try {
    tables = dm.Scalar("select count(distinct tbl) from sqlite_stat1").toLongLong();
  } catch (const EDbError&) {
  }
  std::printf("%s\n", qPrintable(QString::fromUtf8("已更新查询统计信息：%1 个表，用时 %2 秒")
                                     .arg(tables)
                                     .arg(clock.elapsed() / 1000.0, 0, 'f', 1)));
  return 0;
}

// Opens the shop's database as the program does (file or server), brought
// up to this build's structure; false with the reason said.
bool OpenShop() {
  const TDbConfig cfg = TDbConfig::Read(SysSet().Ini());
  QString err;
  if (cfg.IsServer()) {
    if (!DM().Open(cfg, &err)) {
      Err(err);
      return false;
    }
  } else {
    err = shopfiles::CheckBeforeOpen(app::DatabasePath());
    if (!err.isEmpty() || !DM().Open(app::DatabasePath(), SysSet().DbPassword(), &err)) {
      Err(err);
      return false;
    }
  }
  UpdateDataBase(DM());
  return true;
}

int Import(QStringList args) {
  if (!SetHome(args)) return 1;
  dataimport::TOptions opt;
  const bool dry = TakeFlag(args, "--dry-run");
  opt.update = TakeFlag(args, "--update");
  opt.createMissing = TakeFlag(args, "--create-missing");
  opt.goodRowsOnly = TakeFlag(args, "--skip-errors");
  QString sheetName;
  const int s = args.indexOf("--sheet");
  if (s >= 0) {
    if (s + 1 >= args.size()) return Usage();
    sheetName = args[s + 1];
    args.remove(s, 2);
  }
  if (args.size() != 2 || args[1].startsWith("--") || !dataimport::KindFromWord(args[0], &opt.kind)) return Usage();
  const QString file = QFileInfo(args[1]).absoluteFilePath();
  opt.remark = QString::fromUtf8("数据导入：") + QFileInfo(file).fileName();
  dataimport::TSheet sheet;
  QString err;
  if (!dataimport::ReadSheet(file, sheetName, &sheet, &err, dataimport::HeaderTest(opt.kind))) {
    Err(err);
    return 1;
  }
  if (!OpenShop()) return 1;
  // Postings are the administrator's: the document number carries "000".
  app::CurOperID = "000";
  // Long files tell how far the writing is.
  const auto progress = [](const QString& step, qint64 done, qint64 total) {
    if (total >= 5000 && (done % 5000 == 0 || done == total))
      std::fprintf(stderr, "%s\n", qPrintable(QString("%1：%2 / %3").arg(step).arg(done).arg(total)));
  };
  dataimport::TPlan plan;
  QString message;
  bool ok = false;
  try {
    if (dry) {
      plan = dataimport::Preview(sheet, opt, progress);
      ok = plan.error.isEmpty() && plan.Writes() > 0 && (plan.errors == 0 || opt.goodRowsOnly);
      message = plan.error.isEmpty() ? QString::fromUtf8("检查完成（没有写入）：") + dataimport::Summary(plan) : plan.error;
    } else {
      const dataimport::TImportResult r = dataimport::Import(sheet, opt, progress);
      plan = r.plan;
      ok = r.ok;
      message = r.message;
    }
  } catch (const EDbError& e) {
    Err(e.Text());
    DM().Close();
    return 1;
  }
  DM().Close();
  std::printf("%s\n", qPrintable(QString::fromUtf8("文件：%1%2").arg(sheet.format, sheet.format == "xlsx" ? QString::fromUtf8("，工作表“%1”").arg(sheet.sheetName) : QString())));
  for (const QString& n : plan.notes) std::printf("%s\n", qPrintable(n));
  for (const dataimport::TRowVerdict& v : plan.rows)
    if (v.verdict == dataimport::TVerdict::Error)
      std::printf("%s\n", qPrintable(QString::fromUtf8("第%1行 错误：%2").arg(v.line).arg(v.reason)));
  if (!ok) {
    Err(message);
    return 1;
  }
  std::printf("%s\n", qPrintable(message));
  return 0;
}

int Check(QStringList args) {
  if (!SetHome(args)) return 1;
  const bool fix = TakeFlag(args, "--fix");
  if (!args.isEmpty()) return Usage();
  const TDbConfig cfg = TDbConfig::Read(SysSet().Ini());
  if (cfg.IsServer()) return CheckServer(cfg, fix);
  const QString db = app::DatabasePath();
  const QString dataDir = QFileInfo(db).absolutePath();
  backup::Result r = backup::CheckDatabase(db, SysSet().DbPassword());
  // Leftovers and open rights are told whatever the database's state.
  QStringList notes;
  // Also in the folders this shop's backups and restores wrote to elsewhere.
  const QStringList temps = fix ? shopfiles::RemoveLeftovers(app::AppPath(), db, {dataDir, backup::BackupFolder()})
                                : shopfiles::FindLeftovers(app::AppPath(), db, {dataDir, backup::BackupFolder()});
  for (const QString& t : temps)
    notes << QString::fromUtf8(fix ? "已删除遗留的临时文件：%1" : "遗留的临时文件：%1").arg(QDir::toNativeSeparators(t));
  const QStringList loose = fix ? shopfiles::TightenPermissions(app::AppPath(), backup::BackupFolder())
                                : shopfiles::FindLoosePermissions(app::AppPath(), backup::BackupFolder());
  for (const QString& l : loose)
    notes << QString::fromUtf8(fix ? "已改为只有本用户可以读写：%1" : "其他用户可以读取：%1").arg(l);
  // The newest backup must restore as well: a shop whose backups are broken is not safe.
  backup::Result last{true, QString()};
  const QString newest = backup::NewestBackup(backup::BackupFolder());
  if (newest.isEmpty())
    notes.prepend(QString::fromUtf8("备份文件夹中还没有备份：%1").arg(QDir::toNativeSeparators(backup::BackupFolder())));
  else {
    last = backup::VerifyBackup(newest, db, SysSet().DbPassword(), backup::HeadlessRunner());
    if (last.ok) notes.prepend(last.message);
  }
  // The report summaries must agree with the document lines; --fix sums them
  // again (and makes them in a database that has none yet).
  backup::Result sums{true, QString()};
  if (r.ok) sums = CheckSummaries(db, fix, &notes);
  // The search index must find what the tables hold.
  if (r.ok) {
    const QString problem = SearchIndexProblem(db, fix, &notes);
    if (!problem.isEmpty()) r = backup::Result{false, problem};
  }
  if (r.ok && last.ok && sums.ok) {
    std::printf("ok\n");
    for (const QString& n : notes) std::printf("%s\n", qPrintable(n));
    return 0;
  }
  for (const QString& n : notes) std::printf("%s\n", qPrintable(n));
  Err(QString(!r.ok ? r.message : !last.ok ? last.message : sums.message).replace('\n', ' '));
  return 1;
}

// The shop's tables in a new server database.
bool MakeServerSchema(const TDbConfig& target, QString* err) {
  // target.dbname exists and is empty here (made by pgmigrate::MigrateShop).
  return newdb::CreateServerDatabase(target, false, err);
}

int Migrate(QStringList args) {
  if (!SetHome(args)) return 1;
  QString key;
  const int k = args.indexOf("--key");
  if (k >= 0) {
    if (k + 1 >= args.size()) return Usage();
    key = args[k + 1];
    args.remove(k, 2);
  }
  if (!args.isEmpty()) return Usage();
  const TDbConfig target = TDbConfig::Read(SysSet().Ini());
  if (!target.IsServer()) {
    Err(QString::fromUtf8("Setup.ini 的 [database] 中没有设置数据库服务器（engine=postgresql、server、port、"
                          "dbname、username、password），不知迁移到哪里"));
    return 1;
  }
  if (key.isEmpty())
    key = SysSet().Ini().ReadString("database", "filekey", QString::fromUtf8(TSysSetCls::kDefaultDbPassword));
  // No copy of the program may write into the file while it moves, nor start meanwhile.
  std::unique_ptr<startup::TInstanceLock> locks[2];
  for (const bool posOnly : {false, true}) {
    QString lockErr;
    locks[posOnly] = startup::AcquireInstanceLock(app::AppPath(), posOnly, &lockErr);
    if (!locks[posOnly]) {
      Err(lockErr.isEmpty() ? QString::fromUtf8("本系统的程序正在运行，请先退出它再迁移") : lockErr);
      return 1;
    }
  }
  TDM file;
  QString err;
  if (!QFileInfo::exists(app::DatabasePath())) {
    Err(QString::fromUtf8("数据库文件不存在：%1").arg(QDir::toNativeSeparators(app::DatabasePath())));
    return 1;
  }
  if (!file.Open(app::DatabasePath(), key, &err)) {
    Err(QString::fromUtf8("无法打开数据库文件（密钥不对时用 --key 给出文件的密钥）：%1").arg(err));
    return 1;
  }
  const pgmigrate::Report r = pgmigrate::MigrateShop(file, target, MakeServerSchema);
  file.Close();
  for (const QString& n : r.notes) std::printf("%s\n", qPrintable(n));
  for (const QString& m : r.mismatches) std::printf("%s\n", qPrintable(m));
  if (!r.ok) {
    Err(QString::fromUtf8("迁移失败，服务器上没有留下任何数据：%1").arg(QString(r.error).replace('\n', ' ')));
    return 1;
  }
  qint64 rows = 0;
  for (const pgmigrate::TableReport& t : r.tables) rows += t.serverRows;
  std::printf("%s\n", qPrintable(QString::fromUtf8("迁移完成：%1 张表，%2 行，行数与各数字列合计均与文件一致；数据库 %3（%4:%5）")
                                     .arg(r.tables.size())
                                     .arg(rows)
                                     .arg(target.dbname, target.server)
                                     .arg(target.port)));
  return 0;
}

// What every new shop gets in its program directory besides the database.
void MakeShopFiles() {
  shopfiles::MakeFolder(app::AppPath() + "dbbak");
  // The counter's hot keys work from the first sale.
  if (!WriteDefaultHotKeys()) Err(QString::fromUtf8("无法写入快捷键文件：") + app::AppPath() + "hotkey.dat");
}

// A new shop on the server of cfg. The database must not exist or hold no
// tables; the shop is built in a fresh database that takes its name only when
// everything worked, so a failure leaves nothing on the server. A large shop
// is generated into a temporary file first and moved onto the server as
// `migrate` does. writeCfg: [database] of Setup.ini is set to cfg afterwards.
int InitServer(IniFile& ini, const TDbConfig& cfg, bool writeCfg, bool demo, int size) {
  const auto generated = [&](const TDbConfig& fresh, pgmigrate::Report* rep) {
    if (size <= 0) {
      rep->ok = newdb::CreateServerDatabase(fresh, demo, &rep->error);
      return rep->ok;
    }
    // The large shop is made on a file of its own in a private folder (removed
    // with it), then copied table by table and checked.
    QTemporaryDir tmp(QDir::tempPath() + "/tavictl-init-XXXXXX");
    if (!tmp.isValid()) {
      rep->error = QString::fromUtf8("无法建立临时目录：%1").arg(tmp.errorString());
      return false;
    }
    const QString path = tmp.filePath("tavidb.db");
    const QString key = shopfiles::NewKey();
    TDM file;
    QString err;
    if (!newdb::CreateDatabase(path, key, &err) || !file.Open(path, key, &err)) {
      rep->error = err;
      return false;
    }
    try {
      if (demo) newdb::FillDemo(file);
      newdb::FillLarge(file, size, newdb::FillMode::Bulk,
                       [](const QString& stage) { std::fprintf(stderr, "%s\n", qPrintable(stage)); });
    } catch (const EDbError& e) {
      rep->error = e.Text();
      return false;
    }
    *rep = pgmigrate::MigrateShop(file, fresh, MakeServerSchema);
    file.Close();
    return rep->ok;
  };
  const pgmigrate::Report r = pgmigrate::BuildFresh(
      cfg, "init", QString::fromUtf8("服务器上的数据库 %1 已有 %2 张数据表：只能在新的或空的数据库中新建店铺，没有改动它"),
      generated);
  // What the move of a generated shop noted goes with its stages on stderr.
  for (const QString& n : r.notes + r.mismatches) std::fprintf(stderr, "%s\n", qPrintable(n));
  if (!r.ok) {
    Err(QString::fromUtf8("没有新建数据库，服务器上未作任何改动：%1").arg(QString(r.error).replace('\n', ' ')));
    return 1;
  }
  if (writeCfg) {
    // The file's key (password of a shop on the file) is kept as filekey, as
    // the settings window keeps it when it switches to the server.
    if (!TDbConfig::Read(ini).IsServer() && ini.HasKey("database", "password") && !ini.HasKey("database", "filekey"))
      ini.WriteString("database", "filekey", ini.ReadString("database", "password", QString()));
    cfg.Write(ini);
    if (!ini.Save()) {
      // A shop the program cannot find is of no use: it goes again.
      pgadmin::DropDatabase(cfg, cfg.dbname, nullptr);
      Err(QString::fromUtf8("无法写入设置文件，没有新建数据库：%1").arg(QDir::toNativeSeparators(ini.Path())));
      return 1;
    }
  }
  MakeShopFiles();
  const QString kind = size > 0 ? QString::fromUtf8("（大店铺，%1 款%2）").arg(size).arg(demo ? QString::fromUtf8("，含演示数据") : QString())
                       : demo   ? QString::fromUtf8("（演示数据）")
                                : QString();
  std::printf("%s\n", qPrintable(QString::fromUtf8("已在数据库服务器 %1:%2 上新建店铺数据库 %3%4")
                                     .arg(cfg.server)
                                     .arg(cfg.port)
                                     .arg(cfg.dbname, kind)));
  if (size > 0) {
    qint64 rows = 0;
    for (const pgmigrate::TableReport& t : r.tables) rows += t.serverRows;
    std::printf("%s\n", qPrintable(QString::fromUtf8("%1 张表，%2 行，行数与各数字列合计均与生成的数据一致")
                                       .arg(r.tables.size())
                                       .arg(rows)));
  }
  if (writeCfg)
    std::printf("%s\n", qPrintable(QString::fromUtf8("数据库设置已写入：%1（[database]，engine=postgresql）")
                                       .arg(QDir::toNativeSeparators(ini.Path()))));
  return 0;
}

int Init(const QStringList& args) {
  QString home, key, engine;
  bool demo = false, keyGiven = false;
  int size = 0;
  // Server settings given on the command line, by their key in [database].
  QHash<QString, QString> server;
  static const QStringList kServerKeys = {"server", "port", "dbname", "username", "password"};
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--home" && i + 1 < args.size()) home = args[++i];
    else if (a == "--demo") demo = true;
    else if (a == "--engine" && i + 1 < args.size()) {
      engine = args[++i].toLower();
      if (engine != "sqlcipher" && engine != "postgresql") return Usage();
    } else if (a.startsWith("--") && kServerKeys.contains(a.mid(2)) && i + 1 < args.size()) {
      server.insert(a.mid(2), args[++i]);
    } else if (a == "--key" && i + 1 < args.size()) {
      key = args[++i];
      keyGiven = true;
      if (key.isEmpty() || key.contains('\n') || key.contains('\r') || key != key.trimmed()) {
        Err(QString::fromUtf8("数据库密钥不能为空，也不能以空格开头或结尾"));
        return 2;
      }
    } else if (a == "--size" && i + 1 < args.size()) {
      bool ok = false;
      size = args[++i].toInt(&ok);
      if (!ok || size <= 0) return Usage();
    } else return Usage();
  }
  if (engine == "sqlcipher" && !server.isEmpty()) return Usage();
  if (home.isEmpty()) home = app::ResolveAppPath(QCoreApplication::applicationDirPath());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  IniFile& ini = SysSet().Ini();
  if (!ini.LoadError().isEmpty()) {
    Err(ini.LoadError());
    return 1;
  }
  // The engine: --engine, else the server when its settings are given, else
  // the one of Setup.ini.
  const TDbConfig configured = TDbConfig::Read(ini);
  if (engine == "sqlcipher" && configured.IsServer()) {
    Err(QString::fromUtf8("Setup.ini 的 [database] 设置的是数据库服务器（engine=postgresql），程序不会打开"
                          "新建的数据库文件；没有新建数据库"));
    return 1;
  }
  if (engine == "postgresql" || !server.isEmpty() || (engine.isEmpty() && configured.IsServer())) {
    if (keyGiven) {
      Err(QString::fromUtf8("--key 是数据库文件的密钥；数据库服务器的登录密码用 --password 给出"));
      return 2;
    }
    TDbConfig cfg = configured;
    cfg.engine = TDbConfig::PostgreSql;
    // For a shop on the file, password is the file's key, not the server's.
    if (!configured.IsServer()) cfg.password.clear();
    if (server.contains("server")) cfg.server = server["server"].trimmed();
    if (!server.contains("port") && configured.IsServer()) {
      if (const QString why = TDbConfig::PortProblem(ini); !why.isEmpty()) {
        Err(why);
        return 2;
      }
    }
    if (server.contains("port")) {
      bool ok = false;
      cfg.port = server["port"].toInt(&ok);
      if (!ok || cfg.port < 1 || cfg.port > 65535) {
        Err(QString::fromUtf8("--port 应是 1 到 65535 之间的端口号"));
        return 2;
      }
    }
    if (server.contains("dbname")) cfg.dbname = server["dbname"].trimmed();
    if (server.contains("username")) cfg.username = server["username"].trimmed();
    if (server.contains("password")) {
      cfg.password = server["password"];
      // "-": the first line of standard input, so that the password is not
      // on a command line every local user can see in the process list.
      if (cfg.password == "-") {
        std::string line;
        if (!std::getline(std::cin, line)) {
          Err(QString::fromUtf8("--password - 要从标准输入读入密码，但标准输入是空的"));
          return 2;
        }
        cfg.password = QString::fromStdString(line);
        if (cfg.password.endsWith('\r')) cfg.password.chop(1);
      }
    }
    if (cfg.server.isEmpty() || cfg.dbname.isEmpty() || cfg.username.isEmpty()) {
      Err(QString::fromUtf8("数据库服务器、数据库名和用户名不能为空"));
      return 2;
    }
    if (const QString why = cfg.NameProblem(); !why.isEmpty()) {
      Err(why);
      return 2;
    }
    if (!shopfiles::MakeFolder(app::AppPath())) {
      Err(QString::fromUtf8("不能创建目录：%1").arg(app::AppPath()));
      return 1;
    }
    return InitServer(ini, cfg, !configured.IsServer() || !server.isEmpty(), demo, size);
  }
  const QString path = app::DatabasePath();
  // The key: one already in Setup.ini, else the one given, else a new random
  // one; the demo shop keeps the built-in default.
  const bool keyInFile = ini.HasKey("database", "password");
  if (keyInFile && keyGiven && key != SysSet().DbPassword()) {
    Err(QString::fromUtf8("Setup.ini 中已有数据库密钥，与 --key 不同；没有新建数据库"));
    return 1;
  }
  if (keyInFile) key = SysSet().DbPassword();
  else if (!keyGiven) key = demo ? QString::fromUtf8(TSysSetCls::kDefaultDbPassword) : shopfiles::NewKey();
  const bool writeKey = !keyInFile && (keyGiven || !demo);
  QString err;
  if (!shopfiles::MakeFolder(app::AppPath())) {
    Err(QString::fromUtf8("不能创建目录：%1").arg(app::AppPath()));
    return 1;
  }
  if (!newdb::CreateDatabase(path, key, &err)) {
    Err(err);
    return 1;
  }
  if (writeKey) {
    ini.WriteString("database", "password", key);
    if (!ini.Save()) {
      // Without its key the new database is of no use: it goes again.
      for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
      Err(QString::fromUtf8("无法写入设置文件，没有新建数据库：%1").arg(QDir::toNativeSeparators(ini.Path())));
      return 1;
    }
  }
  if (demo || size > 0) {
    QString openErr;
    if (!DM().Open(path, key, &openErr)) {
      Err(openErr);
      return 1;
    }
    try {
      if (demo) newdb::FillDemo(DM());
      if (size > 0)
        newdb::FillLarge(DM(), size, newdb::FillMode::Bulk, [](const QString& stage) {
          std::fprintf(stderr, "%s\n", qPrintable(stage));
        });
    } catch (const EDbError& e) {
      Err(e.Text());
      DM().Close();
      return 1;
    }
    DM().Close();
  }
  MakeShopFiles();
  std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
  if (writeKey)
    std::printf("%s\n", qPrintable(QString::fromUtf8("数据库密钥保存在：%1（请与备份一起妥善保管，没有它备份无法恢复）")
                                       .arg(QDir::toNativeSeparators(ini.Path()))));
  else if (!keyInFile)
    std::printf("%s\n", qPrintable(QString::fromUtf8("演示店铺使用内置的默认数据库密钥")));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every file and folder the tool makes is for its user only.
  ::umask(077);
  QCoreApplication a(argc, argv);
  QStringList args = a.arguments().mid(1);
  if (args.isEmpty()) return Usage();
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const QString cmd = args.takeFirst();
  if (cmd == "init") return Init(args);
  if (cmd == "backup") return Backup(args);
  if (cmd == "restore") return Restore(args);
  if (cmd == "check") return Check(args);
  if (cmd == "reindex") return Reindex(args);
  if (cmd == "migrate") return Migrate(args);
  if (cmd == "analyze") return Analyze(args);
  if (cmd == "import") return Import(args);
  return Usage();
}
