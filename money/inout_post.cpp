/*
 * Runs the database and file work behind the income and expense windows: cost entries, categories,
 * payment modes, and a remark history kept as one UTF-8 text file per direction, one remark per
 * line. Queries go through DM().RunSql with named parameters. Adding a category or payment mode
 * computes the next id and inserts the row inside one transaction guard. The insert is passed to
 * DM().RunPosting. Renaming and deleting a payment mode limit their SQL to rows with issys=0.
 */
#include "inout_post.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include "app_env.h"
#include "period_picker.h"

namespace inout {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
// A function-local static holds the folder set by SetRemarkDir; while it is empty, RemarkDir uses
// the application data location.
QString& RemarkDirOverride() {
  static QString dir;
  return dir;
}
}  // namespace

// Tag 1 gives "支出" and any other tag gives "收入". This text is stored in the inout columns and
// compared by the report's row colouring.
QString InOutText(int tag) { return tag == 1 ? U("支出") : U("收入"); }

void InsertCost(const TCostEntry& e) {
  // An invalid When falls back to the current time.
  const QDateTime when = e.When.isValid() ? e.When : QDateTime::currentDateTime();
  const bool out = e.Tag == 1;
  // The amount goes into exactly one column and the other gets 0. For example, Tag 1 with an
  // amount of 30 stores inmoney 0 and outmoney 30, along with app::CurOperID.
  DM().RunSql(
      "insert into costinfo(cid,eventdate,inmoney,outmoney,operid,remark,inout) values(:cid,:ed,:im,:otm,:opid,:rm,:inout)",
      {e.CategoryID, when.toString("yyyy-MM-dd HH:mm:ss"), out ? QVariant(0) : e.Amount.ToVariant(),
       out ? e.Amount.ToVariant() : QVariant(0), app::CurOperID, e.Remark, InOutText(e.Tag)},
      true);
}

// Entries are selected with eventdate >= d1 and < d2, newest first, with ties broken by id. The
// left join keeps entries whose operator is missing, but the inner join drops entries whose
// category row is gone. The date is cut to its first 10 characters.
PResultSet CostList(const QDate& from, const QDate& to) {
  const TDateRange r = DateRange(from, to);
  return DM().RunSql(
      "select T1.id as id,substr(T1.eventdate,1,10) as eventdate,T1.inmoney as inmoney,T1.outmoney as outmoney,"
      "T1.operid as operid,T1.remark as remark,T2.opername as opername,T1.inout as inout,T3.category as category "
      "from costinfo T1 left join operinfo T2 on T1.operid=T2.operid join InOutCategory T3 on T1.cid=T3.categoryid "
      "where T1.eventdate>=:d1 and T1.eventdate<:d2 order by T1.eventdate desc,T1.id desc",
      r.Values());
}

// ---------------------------------------------------------------- categories

PResultSet Categories(const QString& inoutText) {
  // An empty direction text lists every category.
  if (inoutText.isEmpty()) return DM().RunSql("select * from inoutcategory order by categoryid");
  return DM().RunSql("select * from InOutCategory where inout=:iut order by categoryid", {inoutText});
}

namespace {
int InsertCategoryOnce(const QString& name, const QString& inoutText, const QString& remark) {
  TTransGuard tr;
  // The new id is the highest id plus one: a table whose top id is 7 gets 8. The read and the
  // insert happen inside one transaction.
  const int id = DM().Scalar("select max(categoryid) as sno from inoutcategory").toInt() + 1;
  DM().RunSql("insert into inoutcategory(categoryid,category,inout,remark) values(:cid,:cg,:ut,:rm)",
              {id, name.trimmed(), inoutText, remark.trimmed()}, true);
  tr.Commit();
  return id;
}
}  // namespace

// Two windows adding at the same moment number the same id: the second runs again.
int InsertCategory(const QString& name, const QString& inoutText, const QString& remark) {
  return DM().RunPosting([&] { return InsertCategoryOnce(name, inoutText, remark); });
}

void UpdateCategory(int id, const QString& name, const QString& inoutText, const QString& remark) {
  DM().RunSql("update inoutcategory set category=:cg,inout=:ut,remark=:rm where categoryid=:cid",
              {name.trimmed(), inoutText, remark.trimmed(), id}, true);
}

bool CategoryUsed(int id) { return SqlExists("select 1 from costinfo where cid=:cid limit 1", {id}); }

void DeleteCategory(int id) { DM().RunSql("delete from inoutcategory where categoryid=:cid", {id}, true); }

// ---------------------------------------------------------------- payment modes

QString NextPayModeID() {
  qint64 top = 0;
  // Only ids starting with PM in either case and followed by a number count; for example, PM012
  // and PMX give a top of 12.
  for (PResultSet rs = DM().RunSql("select pmid from paymodeinfo"); rs && !rs->Eof(); rs->Next()) {
    const QString id = rs->Str("pmid").trimmed();
    if (!id.startsWith("PM", Qt::CaseInsensitive)) continue;
    bool ok = false;
    const qint64 n = id.mid(2).toLongLong(&ok);
    if (ok && n > top) top = n;
  }
  // The number is padded to at least three digits: top 12 gives PM013, and no matching id gives
  // PM001.
  return "PM" + QString("%1").arg(top + 1, 3, 10, QChar('0'));
}

// The name is trimmed before it is compared, and exceptID leaves one row out of the check.
bool PayModeNameTaken(const QString& name, const QString& exceptID) {
  // paymode compares without regard to case (its collation).
  return SqlExists("select 1 from paymodeinfo where paymode=:pm and pmid<>:id limit 1", {name.trimmed(), exceptID});
}

bool IsSystemPayMode(const QString& pmid) {
  // A nonzero issys marks a system mode.
  return DM().Scalar("select issys from paymodeinfo where pmid=:id", {pmid}).toInt() != 0;
}

bool PayModeUsed(const QString& pmid) {
  // A mode counts as used when any trans_money_list row names its pmid.
  return DM().Scalar("select count(*) from trans_money_list where paymode=:pm", {pmid}).toLongLong() != 0;
}

namespace {
QString InsertPayModeOnce(const QString& name) {
  TTransGuard tr;
  const QString id = NextPayModeID();
  DM().RunSql("insert into paymodeinfo(pmid,paymode,remark,issys) values(:pmid,:pm,:rm,:sys)",
              {id, name.trimmed(), QString(""), 0}, true);
  tr.Commit();
  return id;
}
}  // namespace

// Two windows adding at the same moment number the same id: the second runs again.
QString InsertPayMode(const QString& name) {
  return DM().RunPosting([&] { return InsertPayModeOnce(name); });
}

void RenamePayMode(const QString& pmid, const QString& name) {
  // The issys=0 condition leaves a system mode unchanged without an error.
  DM().RunSql("update paymodeinfo set paymode=:pm where pmid=:id and issys=0", {name.trimmed(), pmid}, true);
}

void DeletePayMode(const QString& pmid) {
  DM().RunSql("delete from paymodeinfo where pmid=:pm and issys=0", {pmid}, true);
}

// ---------------------------------------------------------------- remark history

QString RemarkDir() {
  if (!RemarkDirOverride().isEmpty()) return RemarkDirOverride();
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void SetRemarkDir(const QString& dir) { RemarkDirOverride() = dir; }

// The history is split by direction: outm.dat for expenses and inm.dat for income.
QString RemarkFile(int tag) { return QDir(RemarkDir()).filePath(tag == 1 ? "outm.dat" : "inm.dat"); }

QStringList LoadRemarks(int tag) {
  QStringList out;
  QFile f(RemarkFile(tag));
  // A missing or unreadable file gives an empty history, not an error.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
  QTextStream in(&f);
  in.setEncoding(QStringConverter::Utf8);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    // Lines are trimmed, and blank lines and repeats are dropped while the first occurrence keeps
    // its place.
    if (!line.isEmpty() && !out.contains(line)) out << line;
  }
  return out;
}

bool SaveRemarks(int tag, const QStringList& remarks) {
  const QString path = RemarkFile(tag);
  // The folder is created first; if it cannot be created, the function returns false.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves the old history intact.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QTextStream out(&f);
  out.setEncoding(QStringConverter::Utf8);
  for (const QString& r : remarks) {
    const QString line = r.trimmed();
    if (!line.isEmpty()) out << line << '\n';
  }
  out.flush();
  return f.commit();
}

}  // namespace inout
