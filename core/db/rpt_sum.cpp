#include "rpt_sum.h"

#include <QDate>
#include <QElapsedTimer>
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
  InitSchemaResource();
  QFile f(":/data/schema.sql");
  if (!f.open(QIODevice::ReadOnly)) throw EDbError("schema.sql is missing from the program");
  const QString all = QString::fromUtf8(f.readAll());
  const int a = all.indexOf("-- Report summaries");
  const int b = all.indexOf("-- End of the report summaries");
  if (a < 0 || b < a) throw EDbError("schema.sql has no report summaries");
  return all.mid(a, b - a);
}

const char* const kSourceTriggers[] = {"rpt_transdetail_ai", "rpt_transdetail_ad", "rpt_transdetail_au",
                                       "rpt_money_ai",       "rpt_money_ad",       "rpt_money_au",
                                       "rpt_transinfo_ai",   "rpt_transinfo_ad",   "rpt_transinfo_au",
                                       "rpt_goodsdetail_ai", "rpt_goodsdetail_ad", "rpt_goodsdetail_au",
                                       "rpt_goodsinfo_ai",   "rpt_goodsinfo_ad",   "rpt_goodsinfo_au"};
// The triggers of the views that carry a change into the summaries.
const char* const kViewTriggers[] = {"rpt_goodsdelta_ins", "rpt_paydelta_ins", "rpt_csdelta_ins", "rpt_catdelta_ins",
                                     "rpt_catmove_ins"};
// The days the summary of all days holds (those of the period "所有").
const char* const kAllDays = " where day>='1900-01-01' and day<'9999-12-32'";
// Every summary table, view and trigger of the views (what a remake drops).
const char* const kTables[] = {"rpt_goodsday", "rpt_goodsyear", "rpt_day",   "rpt_payday", "rpt_goodsmonth",
                               "rpt_csmonth",  "rpt_csyear",    "rpt_csall", "rpt_catday", "rpt_goodsall",
                               "rpt_layout"};
const char* const kViews[] = {"rpt_goodsdelta", "rpt_paydelta", "rpt_csdelta", "rpt_catdelta", "rpt_catmove"};
// The layout the schema makes (rpt_layout.version there).
constexpr int kLayout = 5;

// A line's keys with its header's and its sums, as the triggers write them.
const char* const kLineKeys =
    "substr(coalesce(H.TransDate,''),1,10) as day,coalesce(H.TransType,'') collate nocase as TransType,"
    "coalesce(D.GoodsID,'') collate nocase as GoodsID,coalesce(H.CSID,'') collate nocase as CSID,"
    "coalesce(H.OperID,'') collate nocase as OperID";
const char* const kLineSums =
    "count(*) as nline,sum(coalesce(D.num,0)) as num,sum(coalesce(D.nmoney,0)) as nmoney,"
    "sum(coalesce(D.GoodsCost*D.num,0)) as ncost,sum(coalesce(D.reprice,0)) as sprice,count(D.reprice) as nprice,"
    "sum(coalesce(D.num*D.reprice,0)) as nrp,sum(case when D.reprice is null then 0 else coalesce(D.num,0) end) as ncp";

QString GoodsDayFromLines(const QString& where) {
  return QString("select %1,%2 from transdetail D join transinfo H on H.Transcode=D.TransCode%3 group by 1,2,3,4,5")
      .arg(kLineKeys, kLineSums, where);
}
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
  return QString("select substr(day,1,4) as year,TransType collate nocase as TransType,GoodsID collate nocase as "
                 "GoodsID,sum(nline) as nline,sum(num) as num,sum(nmoney) as nmoney,sum(ncost) as ncost,sum(sprice) "
                 "as sprice,sum(nprice) as nprice,sum(nrp) as nrp,sum(ncp) as ncp from %1%2 group by 1,2,3")
      .arg(source, where);
}
// Months, client (supplier) sums and categories from rows of the day
// summary's columns.
QString MonthFromDays(const QString& source, const QString& where) {
  return QString("select substr(day,1,7) as month,GoodsID collate nocase as GoodsID,TransType collate nocase as "
                 "TransType,sum(nline) as nline,sum(num) as num,sum(nmoney) as nmoney,sum(ncost) as ncost,sum(sprice) "
                 "as sprice,sum(nprice) as nprice,sum(nrp) as nrp,sum(ncp) as ncp from %1%2 group by 1,2,3")
      .arg(source, where);
}
// `period` is the key's expression over the source's columns
// ("substr(day,1,7)") or empty for all years; the side is worked out from
// the document type of day rows, or taken from rows that have it.
const char* const kSideOfType = "case when TransType like '销售%' then 'S' when TransType like '采购%' then 'P' end";
QString CsFromDays(const QString& period, const QString& source, const QString& where, bool hasSide = false) {
  const QString key = period.isEmpty() ? QString() : period + " as p,";
  const QString side = hasSide ? QString("side") : QString::fromUtf8(kSideOfType);
  const QString cond = hasSide ? QString() : QString("%1 %2 is not null").arg(where.isEmpty() ? " where" : " and", side);
  return QString("select %1%2 as side,CSID collate nocase as CSID,GoodsID collate nocase as GoodsID,sum(nline) as nline,"
                 "sum(num) as num,sum(nmoney) as nmoney from %3%4%5 group by %6")
      .arg(key, side, source, where, cond, period.isEmpty() ? "1,2,3" : "1,2,3,4");
}
QString GoodsAllFromDays(const QString& source) {
  return QString("select %1 as side,GoodsID collate nocase as GoodsID,sum(nline) as nline,sum(num) as num,sum(nmoney) "
                 "as nmoney,sum(ncost) as ncost,sum(sprice) as sprice,sum(nprice) as nprice from %2%3 and %1 is not null "
                 "group by 1,2")
      .arg(QString::fromUtf8(kSideOfType), source, QString::fromLatin1(kAllDays));
}
// (A code's profit at its style's cost now: nothing without a known cost.)
QString CatFromDays(const QString& source, const QString& where) {
  return QString("select S.day as day,S.TransType collate nocase as TransType,coalesce(G.CategoryID,'') collate nocase "
                 "as CategoryID,sum(S.nline) as nline,sum(S.num) as num,sum(S.nmoney) as nmoney,"
                 "sum(coalesce(S.nrp-S.ncp*G.CostPrice,0)) as nprofit from %1 S left join "
                 "GoodsDetailInfo D on D.GoodsID=S.GoodsID left join GoodsInfo G on G.StyleID=D.StyleID%2 group by 1,2,3")
      .arg(source, where);
}
QString DayFromDays(const QString& source, const QString& where) {
  return QString("select day,TransType collate nocase as TransType,sum(nline) as nline,sum(num) as num,sum(nmoney) as nmoney,"
                 "sum(ncost) as ncost from %1%2 group by 1,2")
      .arg(source, where);
}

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
  return dm.Scalar("select (select count(*) from (" + a + " except " + b + ") as d1)+(select count(*) from (" + b +
                   " except " + a + ") as d2)")
      .toLongLong();
}

}  // namespace

void DropTriggers(TDM& dm) {
  if (dm.IsServer()) {
    for (const QString& sql : pgschema::DropSummaryTriggersSql()) dm.RunSql(sql, {}, true);
    return;
  }
  for (const char* t : kSourceTriggers) dm.RunSql(QString("drop trigger if exists %1").arg(t), {}, true);
}

namespace {
bool Exists(TDM& dm, const char* type, const char* name) {
  return dm.Scalar("select count(*) from sqlite_master where type=:t and name=:n", {QString(type), QString(name)})
             .toInt() > 0;
}
}  // namespace

bool Current(TDM& dm) {
  if (!Exists(dm, "table", "rpt_layout") || dm.Scalar("select max(version) from rpt_layout").toInt() != kLayout)
    return false;
  for (const char* t : kTables)
    if (!Exists(dm, "table", t)) return false;
  return true;
}

bool Install(TDM& dm) {
  if (dm.IsServer()) {
    // The server's summaries come with its schema; triggers dropped by a
    // clearing are made again.
    dm.ExecScript(pgschema::SummarySql());
    return false;
  }
  auto exists = [&](const char* type, const char* name) { return Exists(dm, type, name); };
  bool fresh = !exists("table", "rpt_goodsday");
  // Summaries of another layout (an earlier build), or with a table missing,
  // are derived data: they are made again (and filled by the caller).
  if (!fresh && !Current(dm)) {
    DropTriggers(dm);
    for (const char* t : kViewTriggers)
      dm.RunSql(QString("drop trigger if exists %1").arg(t), {}, true);
    for (const char* v : kViews) dm.RunSql(QString("drop view if exists %1").arg(v), {}, true);
    for (const char* t : kTables) dm.RunSql(QString("drop table if exists %1").arg(t), {}, true);
    fresh = true;
  }
  bool complete = !fresh;
  for (const char* t : kSourceTriggers)
    if (!exists("trigger", t)) complete = false;
  // An index added to the summaries later is made on the rows there are.
  if (!exists("index", "rpt_goodsday_csgoods")) complete = false;
  if (!complete) Exec(dm, SchemaPart());
  return fresh;
}

namespace {
TStepNote gStepNote = nullptr;
// Runs one statement of a fill, telling the step note how long it took.
void Step(TDM& dm, const char* name, const QString& sql, const QVariantList& params = {}) {
  QElapsedTimer t;
  t.start();
  dm.RunSql(sql, params, true);
  if (gStepNote) gStepNote(name, t.nsecsElapsed() / 1e6);
}
}  // namespace

void SetStepNote(TStepNote note) { gStepNote = note; }

void Rebuild(TDM& dm) {
  // A large shop's fill sorts millions of lines: a larger page cache for
  // the while, and the client order index made once on the filled rows
  // instead of row by row in random order.
  const bool file = !dm.IsServer();
  const int cache = file ? dm.Scalar("pragma cache_size").toInt() : 0;
  // (Pages of 4 KiB when positive, KiB when negative; a larger cache is kept.)
  constexpr int kFillCacheKb = 262144;
  if (file && (cache >= 0 ? cache * 4 : -cache) < kFillCacheKb)
    dm.RunSql(QString("pragma cache_size=-%1").arg(kFillCacheKb), {}, true);
  try {
    for (const char* t : kTables)
      if (QString(t) != "rpt_layout") Step(dm, t, QString("delete from %1").arg(t));
    Step(dm, "drop index", "drop index if exists rpt_goodsday_csgoods");
    Step(dm, "rpt_goodsday", "insert into rpt_goodsday " + GoodsDayFromLines(QString()));
    Step(dm, "rpt_payday", "insert into rpt_payday " + PayDayFromLines(QString()));
    // The coarser summaries from the day summary, each in its key order.
    Step(dm, "rpt_day", "insert into rpt_day " + DayFromDays("rpt_goodsday", QString()));
    Step(dm, "rpt_goodsmonth", "insert into rpt_goodsmonth " + MonthFromDays("rpt_goodsday", QString()));
    // A year is the sum of its months (the month key starts with the year).
    Step(dm, "rpt_goodsyear", "insert into rpt_goodsyear " + YearFromDays("rpt_goodsmonth", QString()).replace(
                                  "substr(day,1,4)", "substr(month,1,4)"));
    Step(dm, "rpt_csmonth", "insert into rpt_csmonth " + CsFromDays("substr(day,1,7)", "rpt_goodsday", QString()));
    Step(dm, "rpt_csyear", "insert into rpt_csyear " + CsFromDays("substr(month,1,4)", "rpt_csmonth", QString(), true));
    Step(dm, "rpt_csall", "insert into rpt_csall " + CsFromDays(QString(), "rpt_goodsday", kAllDays));
    Step(dm, "rpt_catday", "insert into rpt_catday " + CatFromDays("rpt_goodsday", QString()));
    Step(dm, "rpt_goodsall", "insert into rpt_goodsall " + GoodsAllFromDays("rpt_goodsday"));
    Step(dm, "create index", "CREATE INDEX IF NOT EXISTS rpt_goodsday_csgoods ON rpt_goodsday(CSID, GoodsID)");
  } catch (...) {
    if (file) dm.RunSql(QString("pragma cache_size=%1").arg(cache), {}, true);
    throw;
  }
  if (file) dm.RunSql(QString("pragma cache_size=%1").arg(cache), {}, true);
}

void Rebuild(TDM& dm, const QString& from, const QString& toNext) {
  const QVariantList days{from, toNext};
  const QVariantList years{from.left(4), toNext.left(4)};
  // The months the days lie in: the first day's to the last day's.
  const QString lastDay = QDate::fromString(toNext.left(10), "yyyy-MM-dd").addDays(-1).toString("yyyy-MM-dd");
  const QVariantList months{from.left(7), lastDay.isEmpty() ? toNext.left(7) : lastDay.left(7)};
  const QString inDays = " where H.TransDate>=:d1 and H.TransDate<:d2";
  dm.RunSql("delete from rpt_goodsday where day>=:d1 and day<:d2", days, true);
  dm.RunSql("insert into rpt_goodsday " + GoodsDayFromLines(inDays), days, true);
  dm.RunSql("delete from rpt_day where day>=:d1 and day<:d2", days, true);
  dm.RunSql("insert into rpt_day " + DayFromDays("rpt_goodsday", " where day>=:d1 and day<:d2"), days, true);
  dm.RunSql("delete from rpt_payday where day>=:d1 and day<:d2", days, true);
  dm.RunSql("insert into rpt_payday " + PayDayFromLines(inDays), days, true);
  dm.RunSql("delete from rpt_catday where day>=:d1 and day<:d2", days, true);
  dm.RunSql("insert into rpt_catday " + CatFromDays("rpt_goodsday", " where S.day>=:d1 and S.day<:d2"), days, true);
  // The goods over all days are summed again from the days.
  dm.RunSql("delete from rpt_goodsall", {}, true);
  dm.RunSql("insert into rpt_goodsall " + GoodsAllFromDays("rpt_goodsday"), {}, true);
  // Years are summed from the days: every year the period touches.
  dm.RunSql("delete from rpt_goodsyear where year>=:y1 and year<=:y2", years, true);
  dm.RunSql("insert into rpt_goodsyear " +
                YearFromDays("rpt_goodsday", " where substr(day,1,4)>=:y1 and substr(day,1,4)<=:y2"),
            years, true);
  // Months likewise, every month the period touches.
  const QString inMonths = " where substr(day,1,7)>=:m1 and substr(day,1,7)<=:m2";
  dm.RunSql("delete from rpt_goodsmonth where month>=:m1 and month<=:m2", months, true);
  dm.RunSql("insert into rpt_goodsmonth " + MonthFromDays("rpt_goodsday", inMonths), months, true);
  dm.RunSql("delete from rpt_csmonth where month>=:m1 and month<=:m2", months, true);
  dm.RunSql("insert into rpt_csmonth " + CsFromDays("substr(day,1,7)", "rpt_goodsday", inMonths), months, true);
  // The years of all days together are taken away, summed again and added
  // back; a period at the ends of the calendar sums all of it again.
  // (The server sums the years and all days again from the days.)
  if (dm.IsServer() || years[0].toString() <= "1900" || years[1].toString() >= "9999") {
    dm.RunSql("delete from rpt_csyear where year>=:y1 and year<=:y2", years, true);
    dm.RunSql("insert into rpt_csyear " +
                  CsFromDays("substr(day,1,4)", "rpt_goodsday", " where substr(day,1,4)>=:y1 and substr(day,1,4)<=:y2"),
              years, true);
    dm.RunSql("delete from rpt_csall", {}, true);
    dm.RunSql("insert into rpt_csall " + CsFromDays(QString(), "rpt_goodsday", kAllDays), {}, true);
    return;
  }
  const QString yearSums = "(" + CsFromDays(QString(), "rpt_csyear", " where year>=:y1 and year<=:y2", true) + ")";
  dm.RunSql("insert or replace into rpt_csall select A.side,A.CSID,A.GoodsID,A.nline-Y.nline,A.num-Y.num,"
            "A.nmoney-Y.nmoney from " + yearSums + " Y join rpt_csall A on A.side=Y.side and A.CSID=Y.CSID and "
            "A.GoodsID=Y.GoodsID",
            years, true);
  dm.RunSql("delete from rpt_csall where nline<=0", {}, true);
  dm.RunSql("delete from rpt_csyear where year>=:y1 and year<=:y2", years, true);
  dm.RunSql("insert into rpt_csyear " +
                CsFromDays("substr(day,1,4)", "rpt_goodsday", " where substr(day,1,4)>=:y1 and substr(day,1,4)<=:y2"),
            years, true);
  dm.RunSql("insert or replace into rpt_csall select Y.side,Y.CSID,Y.GoodsID,coalesce(A.nline,0)+Y.nline,"
            "coalesce(A.num,0)+Y.num,coalesce(A.nmoney,0)+Y.nmoney from " + yearSums + " Y left join rpt_csall A on "
            "A.side=Y.side and A.CSID=Y.CSID and A.GoodsID=Y.GoodsID",
            years, true);
}

namespace {
// A day summary as one row a key: on a server each session adds into a slot
// of its own, whose rows together hold the key's figures (a key whose slots
// hold nothing together is no row).
QString SlotSums(const QString& table, const QString& key, const QString& figures) {
  QStringList sums, any;
  for (const QString& f : figures.split(',')) {
    sums << "sum(" + f + ") as " + f;
    any << "sum(" + f + ")<>0";
  }
  return "(select " + key + "," + sums.join(',') + " from " + table + " group by " + key + " having " + any.join(" or ") +
         ") as s";
}
}  // namespace

QStringList Check(TDM& dm) {
  QStringList bad;
  const QString lines = "(" + GoodsDayFromLines(QString()) + ") as l";
  const QString gd = "select day,TransType collate nocase,GoodsID collate nocase,CSID collate nocase,OperID collate "
                     "nocase,nline,num,round(nmoney,4),round(ncost,4),round(sprice,4),nprice,round(nrp,4),ncp from ";
  if (Differences(dm, gd + "rpt_goodsday", gd + lines)) bad << "rpt_goodsday";
  const QString gy = "select year,TransType collate nocase,GoodsID collate nocase,nline,num,round(nmoney,4),"
                     "round(ncost,4),round(sprice,4),nprice,round(nrp,4),ncp from ";
  if (Differences(dm, gy + "rpt_goodsyear", gy + "(" + YearFromDays(lines, QString()) + ") as y")) bad << "rpt_goodsyear";
  const QString day = "select day,TransType collate nocase,nline,num,round(nmoney,4),round(ncost,4) from ";
  if (Differences(dm, day + SlotSums("rpt_day", "day,TransType", "nline,num,nmoney,ncost"),
                  day + "(" + DayFromDays(lines, QString()) + ") as y"))
    bad << "rpt_day";
  const QString gm = "select month,GoodsID collate nocase,TransType collate nocase,nline,num,round(nmoney,4),"
                     "round(ncost,4),round(sprice,4),nprice,round(nrp,4),ncp from ";
  if (Differences(dm, gm + "rpt_goodsmonth", gm + "(" + MonthFromDays(lines, QString()) + ") as y")) bad << "rpt_goodsmonth";
  const QString cs = "side,CSID collate nocase,GoodsID collate nocase,nline,num,round(nmoney,4) from ";
  if (Differences(dm, "select month," + cs + "rpt_csmonth",
                  "select p," + cs + "(" + CsFromDays("substr(day,1,7)", lines, QString()) + ") as y"))
    bad << "rpt_csmonth";
  if (Differences(dm, "select year," + cs + "rpt_csyear",
                  "select p," + cs + "(" + CsFromDays("substr(day,1,4)", lines, QString()) + ") as y"))
    bad << "rpt_csyear";
  if (Differences(dm, "select " + cs + "rpt_csall", "select " + cs + "(" + CsFromDays(QString(), lines, kAllDays) + ") as y"))
    bad << "rpt_csall";
  const QString ga = "select side,GoodsID collate nocase,nline,num,round(nmoney,4),round(ncost,4),round(sprice,4),nprice from ";
  if (Differences(dm, ga + "rpt_goodsall", ga + "(" + GoodsAllFromDays(lines) + ") as y")) bad << "rpt_goodsall";
  // (The profit is a sum of products: compared to the cent.)
  const QString cat = "select day,TransType collate nocase,CategoryID collate nocase,nline,num,round(nmoney,4),"
                      "round(nprofit,2) from ";
  if (Differences(dm, cat + SlotSums("rpt_catday", "day,TransType,CategoryID", "nline,num,nmoney,nprofit"), cat + "(" + CatFromDays("(" + GoodsDayFromLines(QString()) + ")", QString()) + ") as y")) bad << "rpt_catday";
  const QString pay = "select day,TransType collate nocase,paymode collate nocase,nline,round(paymoney,4) from ";
  if (Differences(dm, pay + SlotSums("rpt_payday", "day,TransType,paymode", "nline,paymoney"), pay + "(" + PayDayFromLines(QString()) + ") as y")) bad << "rpt_payday";
  return bad;
}

}  // namespace rptsum
