// The report queries' index hints on the file: within a period the lists
// walk the date index (never the document type's or the payment mode's, which
// would read the documents of every year), the stock changes are found
// through their numbers over all years and while they are few, and a later
// part of a long client report reads the summary in client order.
#include <sqlcipher/sqlite3.h>

#include "report_query.h"
#include "tavi_fixture.h"

namespace {

// The plans of the statements `fn` runs, each plan's lines joined by "; ".
QStringList Plans(const std::function<void()>& fn) {
  QStringList sqls;
  DM().SetTrace([&](const QString& sql, const QVariantList&, bool) { sqls << sql; });
  fn();
  DM().SetTrace({});
  QStringList plans;
  for (const QString& sql : sqls) {
    int n = 0;
    const QByteArray q = ("explain query plan " + TDM::TranslateSql(sql, &n)).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(DM().Handle(), q.constData(), -1, &st, nullptr) != SQLITE_OK) {
      plans << "error: " + QString::fromUtf8(sqlite3_errmsg(DM().Handle()));
      continue;
    }
    QStringList lines;
    while (sqlite3_step(st) == SQLITE_ROW) lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    plans << lines.join("; ");
  }
  return plans;
}

class ReportPlanTest : public TaviTest {};

TEST_F(ReportPlanTest, PeriodsWalkTheDateIndexAndAllYearsTheNumbers) {
  rpt::TRptFilter month;
  month.range = DateRange(QDate(2026, 3, 1), QDate(2026, 3, 31));
  rpt::TRptFilter all;
  all.range = DateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
  rpt::TRptFilter oneType = month;
  oneType.transType = QString::fromUtf8("销售退货");
  rpt::TRptFilter longer;
  longer.range = DateRange(QDate(2025, 1, 1), QDate(2026, 3, 31));
  const rpt::TGroupKey after{"1001", "A001"};
  const rpt::TLineKey line{"2026-03-02 10:00:00", "XS0001", 1};
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* uses;   // in the plan
    const char* never;  // not in the plan
  };
  const Case cases[] = {
      {"sales of a month", [&] { rpt::SaleNoRows(month, 100); }, "ix_transinfo_date", "ix_transinfo_type"},
      {"returns of a month, few of them", [&] { rpt::SaleNoRows(oneType, 100); }, "ix_transinfo_type",
       "ix_transinfo_date"},
      {"a later part of the sales", [&] { rpt::SaleNoRows(month, 100, &line); }, "ix_transinfo_date",
       "ix_transinfo_type"},
      {"cash lines of a month", [&] { rpt::PayModeLines(month.range, false, "PM001", 100); }, "ix_transinfo_date",
       "ix_trans_money_mode"},
      {"stock changes of a month, few in every year", [&] { rpt::OtherChangeRows(month, {}, 100); },
       "sqlite_autoindex_transinfo_1 (Transcode>? AND Transcode<?)", "ix_transinfo_date"},
      {"their footers", [&] { rpt::OtherChangeTotals(month, {}); },
       "sqlite_autoindex_transinfo_1 (Transcode>? AND Transcode<?)", "ix_transinfo_date"},
      {"stock changes of all years", [&] { rpt::OtherChangeRows(all, {}); }, "sqlite_autoindex_transinfo",
       "ix_transinfo_date"},
      {"a later client of a long period", [&] { rpt::SupCltRows(longer, 100, &after); }, "rpt_goodsday_csgoods",
       "USING PRIMARY KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString plans = Plans(c.run).join(" | ");
    EXPECT_TRUE(plans.contains(c.uses)) << plans.toStdString();
    EXPECT_FALSE(plans.contains(c.never)) << plans.toStdString();
    EXPECT_FALSE(plans.contains("error")) << plans.toStdString();
  }
}

// A document type with many lines in the period (the day summary says so)
// is paged through the date index, as every type together.
TEST_F(ReportPlanTest, ManyLinesOfATypeArePagedByTheirDate) {
  DM().Exec("insert into rpt_day(day,TransType,nline,num,nmoney,ncost) values('2026-03-05',:t,30000,0,0,0)",
            {QString::fromUtf8("销售退货")});
  rpt::TRptFilter f;
  f.range = DateRange(QDate(2026, 3, 1), QDate(2026, 3, 31));
  f.transType = QString::fromUtf8("销售退货");
  const QStringList plans = Plans([&] { rpt::SaleNoRows(f, 100); });
  ASSERT_FALSE(plans.isEmpty());
  EXPECT_TRUE(plans.last().contains("ix_transinfo_date")) << plans.last().toStdString();
  EXPECT_FALSE(plans.last().contains("ix_transinfo_type")) << plans.last().toStdString();
}

// A shop with many stock documents reads a month's and a page's through the
// date index (the number's index would give those of every year).
TEST_F(ReportPlanTest, ManyStockDocumentsAreReadByTheirPeriod) {
  {
    TTransGuard tr(DM());
    for (int i = 0; i < 5000; ++i)
      DM().RunSql("insert into transinfo(Transcode,TransDate,TransType,OperID) values(:c,:d,:t,'000')",
                  {QString("QT%1").arg(i, 8, 10, QChar('0')), "2025-06-01 10:00:00", QString::fromUtf8("报损出库")}, true);
    tr.Commit();
  }
  rpt::TRptFilter month;
  month.range = DateRange(QDate(2026, 3, 1), QDate(2026, 3, 31));
  for (bool page : {true, false}) {
    SCOPED_TRACE(page ? "a page" : "the footers");
    const QStringList plans = Plans([&] {
      if (page) rpt::OtherChangeRows(month, {}, 100);
      else rpt::OtherChangeTotals(month, {});
    });
    ASSERT_FALSE(plans.isEmpty());
    EXPECT_TRUE(plans.last().contains("ix_transinfo_date")) << plans.last().toStdString();
    EXPECT_FALSE(plans.last().contains("Transcode>?")) << plans.last().toStdString();
  }
}

}  // namespace
