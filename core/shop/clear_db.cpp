/*
 * Carries out the clearing options on the program's database through DM(). Each period, business
 * or full clearing runs inside DM().RunPosting and one transaction: it drops the report-summary
 * triggers before deleting, rebuilds the summaries for what was cleared, reinstalls the triggers
 * and only then commits. Clearing points is a single update outside both.
 */
#include "clear_db.h"

#include "dm.h"
#include "period_picker.h"
#include "rpt_sum.h"

namespace cleardb {

namespace {

// The business data, in the order the full clearings delete it.
const char* const kBusiness[] = {
    "delete from transinfo",
    "delete from transdetail",
    "delete from trans_money_list",
    "delete from remind",
    "delete from changegoodslog",
    "delete from costinfo",
    "delete from dueinfo",
    "delete from clientfilllog",
    "delete from guadaninfo",
    "delete from guadandetail",
    "update goodsDetailInfo set curstoragecount=0",
};

}  // namespace

namespace {
void ClearPeriodOnce(const QDate& from, const QDate& to) {
  // Moments are text "YYYY-MM-DD HH:MM:SS": the period is [from, day after to).
  const QVariantList range = DateRange(from, to).Values();
  const QString docs = "select Transcode from transinfo where TransDate>=:d1 and TransDate<:d2";
  TTransGuard tr;
  // The report summaries follow row by row otherwise: the period is summed
  // again once, after the deletions.
  rptsum::DropTriggers(DM());
  // The lines, payments and settlements are found through transinfo, so they are deleted before
  // transinfo itself; after it the subquery would match nothing and they would stay.
  RunSql("delete from transdetail where TransCode in (" + docs + ")", range, true);
  RunSql("delete from trans_money_list where transcode in (" + docs + ")", range, true);
  RunSql("delete from dueinfo where transcode in (" + docs + ")", range, true);
  RunSql("delete from transinfo where TransDate>=:d1 and TransDate<:d2", range, true);
  RunSql("delete from costinfo where eventdate>=:d1 and eventdate<:d2", range, true);
  RunSql("delete from changegoodslog where changedate>=:d1 and changedate<:d2", range, true);
  RunSql("delete from ClientFillLog where filltime>=:d1 and filltime<:d2", range, true);
  // Sums only the cleared period again, not the whole history.
  rptsum::Rebuild(DM(), range[0].toString(), range[1].toString());
  rptsum::Install(DM());
  tr.Commit();
}
}  // namespace

// Tills posting meanwhile wait for the clearing; a clash with one of them runs it again.
void ClearPeriod(const QDate& from, const QDate& to) {
  DM().RunPosting([&] { ClearPeriodOnce(from, to); });
}

namespace {
void ClearBusinessOnce() {
  TTransGuard tr;
  rptsum::DropTriggers(DM());
  for (const char* sql : kBusiness) RunSql(sql, {}, true);
  // Without a range: the summaries are rebuilt over everything, after all the deletions.
  rptsum::Rebuild(DM());
  rptsum::Install(DM());
  RunSql("delete from syslog", {}, true);
  tr.Commit();
}
}  // namespace

void ClearBusiness() {
  DM().RunPosting([&] { ClearBusinessOnce(); });
}

// One update, outside RunPosting and any explicit transaction.
void ClearPoints() { RunSql("update clientinfo set integral=0", {}, true); }

namespace {
void ClearAllOnce() {
  TTransGuard tr;
  rptsum::DropTriggers(DM());
  for (const char* sql : kBusiness) RunSql(sql, {}, true);
  rptsum::Rebuild(DM());
  rptsum::Install(DM());
  // The base data go after the summaries are rebuilt and the triggers reinstalled, still inside
  // the same transaction.
  RunSql("delete from Goodsinfo", {}, true);
  RunSql("delete from goodsDetailInfo", {}, true);
  // Rows flagged isdef or issys are the system's defaults and stay.
  RunSql("delete from Clientinfo where isdef=False", {}, true);
  RunSql("delete from Supplierinfo", {}, true);
  RunSql("delete from paymodeinfo where issys=False", {}, true);
  RunSql("delete from operinfo where isdef=False", {}, true);
  RunSql("delete from GoodsCategory", {}, true);
  // The empty password is "no password".
  RunSql("update operinfo set psw='' where operid='000'", {}, true);
  RunSql("delete from syslog", {}, true);
  RunSql("delete from SizeGroupInfo", {}, true);
  RunSql("delete from SizeInfo", {}, true);
  RunSql("delete from ColorInfo", {}, true);
  RunSql("delete from BrandInfo", {}, true);
  RunSql("delete from InOutCategory", {}, true);
  RunSql("delete from StorageChangetype", {}, true);
  tr.Commit();
}
}  // namespace

void ClearAll() {
  DM().RunPosting([&] { ClearAllOnce(); });
}

// An unknown option does nothing and raises nothing.
void Run(int option, const QDate& from, const QDate& to) {
  switch (option) {
    case opPeriod:
      ClearPeriod(from, to);
      break;
    case opBusiness:
      ClearBusiness();
      break;
    case opPoints:
      ClearPoints();
      break;
    case opAll:
      ClearAll();
      break;
    default:
      break;
  }
}

}  // namespace cleardb
