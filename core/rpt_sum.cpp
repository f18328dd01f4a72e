/*
 * Keeps the report summary tables rpt_goodsday, rpt_goodsyear, rpt_day and rpt_payday in line with
 * transdetail, transinfo and trans_money_list. On SQLite, Install creates them and their triggers
 * from a marked part of the embedded schema.sql; on a server, pgschema supplies the SQL. Rebuild
 * recomputes everything or a date range. rpt_goodsday and rpt_payday are built from the lines, and
 * rpt_day and rpt_goodsyear are then summed from rpt_goodsday, so that order must hold. Check
 * builds the same sums from the lines again and reports each table whose rows differ.
 */
#include "rpt_sum.h"

#include <QFile>
#include <sqlcipher/sqlite3.h>

#include "dm.h"
#include "pg_schema.h"

// The schema is a resource of this static library.
static void InitSchemaResource() { Q_INIT_RESOURCE(data); }

namespace rptsum {
namespace {

// The summaries' part of the schema: from its heading to its closing line.
QString SchemaPart() {
  // Registers the static library's resource before the file is opened; without it
  // ":/data/schema.sql" would not be found.
  InitSchemaResource();
  QFile f(":/data/schema.sql");
  if (!f.open(QIODevice::ReadOnly)) throw EDbError("schema.sql is missing from the program");
  const QString all = QString::fromUtf8(f.readAll());
  // The part runs from the start marker up to, not including, the end marker.
  const int a = all.indexOf("-- Report summaries");
  const int b = all.indexOf("-- End of the report summaries");
  // b < a also rejects an end marker that comes before the start.
  if (a < 0 || b < a) throw EDbError("schema.sql has no report summaries");
  return all.mid(a, b - a);
}

// Install checks each of these names to decide whether the schema part must run; DropTriggers
// drops them on SQLite.
const char* const kSourceTriggers[] = {"rpt_transdetail_ai", "rpt_transdetail_ad", "rpt_transdetail_au",
                                       "rpt_money_ai",       "rpt_money_ad",       "rpt_money_au",
                                       "rpt_transinfo_ai",   "rpt_transinfo_ad",   "rpt_transinfo_au"};

// A line's keys with its header's and its sums, as the triggers write them.
const char* const kLineKeys =
    "substr(coalesce(H.TransDate,''),1,10) as day,coalesce(H.TransType,'') collate nocase as TransType,"
    "coalesce(D.GoodsID,'') collate nocase as GoodsID,coalesce(H.CSID,'') collate nocase as CSID,"
    "coalesce(H.OperID,'') collate nocase as OperID";
// count(D.reprice) counts only lines that have a reprice, and ncp adds num only for those same
// lines, so nrp, nprice and ncp cover one set of lines.
const char* const kLineSums =
    "count(*) as nline,sum(coalesce(D.num,0)) as num,sum(coalesce(D.nmoney,0)) as nmoney,"
    "sum(coalesce(D.GoodsCost*D.num,0)) as ncost,sum(coalesce(D.reprice,0)) as sprice,count(D.reprice) as nprice,"
    "sum(coalesce(D.num*D.reprice,0)) as nrp,sum(case when D.reprice is null then 0 else coalesce(D.num,0) end) as ncp";

// `where` is appended straight after the join, so it must be empty or start with a space. group by
// 1..5 groups on the five keys of kLineKeys.
QString GoodsDayFromLines(const QString& where) {
  return QString("select %1,%2 from transdetail D join transinfo H on H.Transcode=D.TransCode%3 group by 1,2,3,4,5")
      .arg(kLineKeys, kLineSums, where);
}
// Grouped by day, transaction type and pay mode; each money row counts as one line.
QString PayDayFromLines(const QString& where) {
  return QString("select substr(coalesce(H.TransDate,''),1,10) as day,coalesce(H.TransType,'') collate nocase as "
                 "TransType,coalesce(M.paymode,'') collate nocase as paymode,count(*) as nline,"
                 "sum(coalesce(M.paymoney,0)) as paymoney from trans_money_list M join transinfo H "
                 "on H.Transcode=M.transcode%1 group by 1,2,3")
      .arg(where);
}
// Years and days summed from rows of the day summary's columns (the table or
// the same sums made from the lines).
QString YearFromDays(const QString& source, const QString& where) {
  // The year is the first 4 characters of day ("2024-05-01" gives "2024"); CSID and OperID are
  // summed away.
  return QString("select substr(day,1,4) as year,TransType collate nocase as TransType,GoodsID collate nocase as "
                 "GoodsID,sum(nline) as nline,sum(num) as num,sum(nmoney) as nmoney,sum(ncost) as ncost,sum(sprice) "
                 "as sprice,sum(nprice) as nprice,sum(nrp) as nrp,sum(ncp) as ncp from %1%2 group by 1,2,3")
      .arg(source, where);
}
// Grouped by day and type only, keeping just the counts, quantities, money and cost.
QString DayFromDays(const QString& source, const QString& where) {
  return QString("select day,TransType collate nocase as TransType,sum(nline) as nline,sum(num) as num,sum(nmoney) as nmoney,"
                 "sum(ncost) as ncost from %1%2 group by 1,2")
      .arg(source, where);
}

// sqlite3_exec runs every statement of the script. SQLite allocates the message, which is freed
// before throwing; a null message becomes "error".
void Exec(TDM& dm, const QString& script) {
  char* err = nullptr;
  if (sqlite3_exec(dm.Handle(), script.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString text = QString::fromUtf8(err ? err : "error");
    sqlite3_free(err);
    throw EDbError(text);
  }
}

// Rows of a that b lacks plus rows of b that a lacks (keys compared without
// regard to case, amounts to 4 decimals).
qint64 Differences(TDM& dm, const QString& a, const QString& b) {
  // Counts rows in either query that the other lacks, so 0 means equal row sets. EXCEPT compares
  // distinct rows, so duplicate counts do not matter.
  return dm.Scalar("select (select count(*) from (" + a + " except " + b + ") as d1)+(select count(*) from (" + b +
                   " except " + a + ") as d2)")
      .toLongLong();
}

// Whether the table has the column (a statement naming it compiles).
bool HasColumn(TDM& dm, const char* table, const char* column) {
  // Only prepared, never stepped: a missing column or table makes the prepare fail. Finalizing a
  // null statement is harmless.
  sqlite3_stmt* st = nullptr;
  const QByteArray sql = QString("select %1 from %2 limit 0").arg(column, table).toUtf8();
  const bool ok = sqlite3_prepare_v2(dm.Handle(), sql.constData(), -1, &st, nullptr) == SQLITE_OK;
  sqlite3_finalize(st);
  return ok;
}

}  // namespace

void DropTriggers(TDM& dm) {
  // The server drops its summary triggers with its own SQL list.
  if (dm.IsServer()) {
    for (const QString& sql : pgschema::DropSummaryTriggersSql()) dm.RunSql(sql, {}, true);
    return;
  }
  // "if exists" lets this run when some triggers are already gone.
  for (const char* t : kSourceTriggers) dm.RunSql(QString("drop trigger if exists %1").arg(t), {}, true);
}

// Returns whether the SQLite tables were just created, meaning the caller must fill them; the
// server path always returns false.
bool Install(TDM& dm) {
  if (dm.IsServer()) {
    // The server's summaries come with its schema; triggers dropped by a
    // clearing are made again.
    dm.ExecScript(pgschema::SummarySql());
    return false;
  }
  // The tables count as new when rpt_goodsday does not exist yet.
  bool fresh = !dm.Scalar("select count(*) from sqlite_master where type='table' and name='rpt_goodsday'").toInt();
  // Summaries of an earlier build lack the newest columns: they are derived
  // data, so they are made again (and filled by the caller).
  if (!fresh && !(HasColumn(dm, "rpt_goodsday", "ncp") && HasColumn(dm, "rpt_goodsyear", "ncp") &&
                  HasColumn(dm, "rpt_day", "num"))) {
    // The earlier build's triggers go with its tables and views, so none stay behind for the
    // schema part to meet.
    DropTriggers(dm);
    for (const char* v : {"rpt_goodsdelta", "rpt_paydelta"})
      dm.RunSql(QString("drop view if exists %1").arg(v), {}, true);
    for (const char* t : {"rpt_goodsday", "rpt_goodsyear", "rpt_day", "rpt_payday"})
      dm.RunSql(QString("drop table if exists %1").arg(t), {}, true);
    // Tables dropped here count as new, so the schema runs and the caller refills them.
    fresh = true;
  }
  // Complete only when the tables existed and all nine triggers and the index are present; any one
  // missing reruns the whole schema part.
  bool complete = !fresh;
  for (const char* t : kSourceTriggers)
    if (!dm.Scalar("select count(*) from sqlite_master where type='trigger' and name=:n", {QString(t)}).toInt())
      complete = false;
  // An index added to the summaries later is made on the rows there are.
  if (!dm.Scalar("select count(*) from sqlite_master where type='index' and name='rpt_goodsday_csgoods'").toInt())
    complete = false;
  if (!complete) Exec(dm, SchemaPart());
  return fresh;
}

// rpt_goodsday is filled before the year and day tables, which are summed from it.
void Rebuild(TDM& dm) {
  for (const char* t : {"rpt_goodsday", "rpt_goodsyear", "rpt_day", "rpt_payday"})
    dm.RunSql(QString("delete from %1").arg(t), {}, true);
  dm.RunSql("insert into rpt_goodsday " + GoodsDayFromLines(QString()), {}, true);
  dm.RunSql("insert into rpt_goodsyear " + YearFromDays("rpt_goodsday", QString()), {}, true);
  dm.RunSql("insert into rpt_day " + DayFromDays("rpt_goodsday", QString()), {}, true);
  dm.RunSql("insert into rpt_payday " + PayDayFromLines(QString()), {}, true);
}

// `from` is included and `toNext` excluded: "2024-03-01" and "2024-04-01" cover March. The year
// bounds include both ends.
void Rebuild(TDM& dm, const QString& from, const QString& toNext) {
  const QVariantList days{from, toNext};
  const QVariantList years{from.left(4), toNext.left(4)};
  // Compares the raw TransDate, so "2024-03-31 18:00" still falls below "2024-04-01".
  const QString inDays = " where H.TransDate>=:d1 and H.TransDate<:d2";
  dm.RunSql("delete from rpt_goodsday where day>=:d1 and day<:d2", days, true);
  dm.RunSql("insert into rpt_goodsday " + GoodsDayFromLines(inDays), days, true);
  // rpt_day is rebuilt only after the new rpt_goodsday rows exist, because it reads them.
  dm.RunSql("delete from rpt_day where day>=:d1 and day<:d2", days, true);
  dm.RunSql("insert into rpt_day " + DayFromDays("rpt_goodsday", " where day>=:d1 and day<:d2"), days, true);
  dm.RunSql("delete from rpt_payday where day>=:d1 and day<:d2", days, true);
  dm.RunSql("insert into rpt_payday " + PayDayFromLines(inDays), days, true);
  // Years are summed from the days: every year the period touches.
  dm.RunSql("delete from rpt_goodsyear where year>=:y1 and year<=:y2", years, true);
  // Each touched year is summed again from all of its days, not only those of the period. A toNext
  // of "2025-01-01" therefore also rebuilds 2025 whole.
  dm.RunSql("insert into rpt_goodsyear " +
                YearFromDays("rpt_goodsday", " where substr(day,1,4)>=:y1 and substr(day,1,4)<=:y2"),
            years, true);
}

QStringList Check(TDM& dm) {
  QStringList bad;
  // The lines' sums serve as the source for the year and day checks too, so those tables are
  // compared with the lines and not with the stored rpt_goodsday.
  const QString lines = "(" + GoodsDayFromLines(QString()) + ") as l";
  // Amounts are rounded to 4 decimals and keys compared without case, so tiny sum differences and
  // letter case count as equal.
  const QString gd = "select day,TransType collate nocase,GoodsID collate nocase,CSID collate nocase,OperID collate "
                     "nocase,nline,num,round(nmoney,4),round(ncost,4),round(sprice,4),nprice,round(nrp,4),ncp from ";
  if (Differences(dm, gd + "rpt_goodsday", gd + lines)) bad << "rpt_goodsday";
  const QString gy = "select year,TransType collate nocase,GoodsID collate nocase,nline,num,round(nmoney,4),"
                     "round(ncost,4),round(sprice,4),nprice,round(nrp,4),ncp from ";
  if (Differences(dm, gy + "rpt_goodsyear", gy + "(" + YearFromDays(lines, QString()) + ") as y")) bad << "rpt_goodsyear";
  const QString day = "select day,TransType collate nocase,nline,num,round(nmoney,4),round(ncost,4) from ";
  if (Differences(dm, day + "rpt_day", day + "(" + DayFromDays(lines, QString()) + ") as y")) bad << "rpt_day";
  const QString pay = "select day,TransType collate nocase,paymode collate nocase,nline,round(paymoney,4) from ";
  if (Differences(dm, pay + "rpt_payday", pay + "(" + PayDayFromLines(QString()) + ") as y")) bad << "rpt_payday";
  // Returns the names of the tables that differ; empty when all four match.
  return bad;
}

}  // namespace rptsum
