// The planner's statistics refreshed at a quiet moment (after a backup): on a
// history where the walk-in client owns nearly every document, the counter's
// and the history's look-ups and a report's day range keep their index plans.
#include <sqlcipher/sqlite3.h>

#include <QDate>

#include "define_fun.h"
#include "tavi_fixture.h"

// Lets gtest print QString values in failure messages as quoted UTF-8 text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Records the SQL text of each statement fn runs by installing a statement trace with seen as its
// context, then removes the trace and drops repeats so each distinct statement is planned once;
// the text is as prepared, with parameters unbound.
QStringList Statements(const std::function<void()>& fn) {
  QStringList seen;
  sqlite3_trace_v2(
      DM().Handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* p, void*) {
        static_cast<QStringList*>(ctx)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(p))));
        return 0;
      },
      &seen);
  fn();
  sqlite3_trace_v2(DM().Handle(), 0, nullptr, nullptr);
  seen.removeDuplicates();
  return seen;
}

// Returns the detail column of EXPLAIN QUERY PLAN, steps joined by semicolons, or "error" when the
// statement cannot be prepared, which makes any index check fail.
QString Plan(const QString& sql) {
  sqlite3_stmt* st = nullptr;
  const QByteArray q = ("explain query plan " + sql).toUtf8();
  if (sqlite3_prepare_v2(DM().Handle(), q.constData(), -1, &st, nullptr) != SQLITE_OK) return "error";
  QStringList lines;
  while (sqlite3_step(st) == SQLITE_ROW) lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
  sqlite3_finalize(st);
  return lines.join("; ");
}
}  // namespace

class Statistics : public TaviTest {
 protected:
  // A year of sales, nearly all to the walk-in client, a few to members, some purchases.
  void FillHistory() {
    // All inserts run in one transaction that is committed after the loop.
    TTransGuard tr;
    const QDate start(2025, 1, 1);
    // Of the 3000 documents every 40th (75) is a purchase for S1, the odd numbers 1, 101 up to
    // 2901 (30) go to C1, and the other 2895 go to 0000; every 10th pays 50 of 100, and dates
    // cycle through 365 days.
    for (int i = 0; i < 3000; ++i) {
      const bool purchase = i % 40 == 0;
      const QString csid = purchase ? "S1" : (i % 100 == 1 ? "C1" : "0000");
      DM().RunSql("insert into TransInfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID) "
                  "values(:a,:b,:c,:d,:e,0,:f,'000')",
                  {QString("D%1").arg(i), start.addDays(i % 365).toString("yyyy-MM-dd") + " 10:00:00",
                   purchase ? U("采购进货") : U("销售出库"), csid, 100, i % 10 == 0 ? 50 : 100},
                  true);
    }
    tr.Commit();
  }
};

TEST_F(Statistics, RefreshRunsOnTheShopsDatabase) {
  FillHistory();
  QString err;
  EXPECT_TRUE(RefreshStatistics(DM(), &err)) << err.toStdString();
  EXPECT_TRUE(err.isEmpty());
}

TEST_F(Statistics, AfterRefreshTheLookUpsAndADayRangeKeepTheirIndexes) {
  FillHistory();
  ASSERT_TRUE(RefreshStatistics());
  // Rows in sqlite_stat1 show the refresh analysed the table.
  EXPECT_GT(Num("select count(*) from sqlite_stat1 where tbl='transinfo'"), 0);
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* index;
  } cases[] = {
      {"walk-in last sale", [] { GetLastSaleDate("0000"); }, "ix_transinfo_party"},
      {"walk-in total", [] { GetClientTotal("0000"); }, "ix_transinfo_party"},
      {"walk-in debt", [] { GetClientDebt("0000"); }, "ix_transinfo_debt"},
      {"member last sale", [] { GetLastSaleDate("C1"); }, "ix_transinfo_party"},
      {"member total", [] { GetClientTotal("C1"); }, "ix_transinfo_party"},
      {"supplier debt", [] { GetSupplierDebt("S1"); }, "ix_transinfo_debt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList sqls = Statements(c.run);
    ASSERT_FALSE(sqls.isEmpty());
    for (const QString& sql : sqls) {
      const QString plan = Plan(sql);
      EXPECT_TRUE(plan.contains(c.index)) << sql.toStdString() << "\n" << plan.toStdString();
      // The plan may contain no SCAN step, only searches.
      EXPECT_FALSE(plan.contains("SCAN")) << sql.toStdString() << "\n" << plan.toStdString();
    }
  }
  // A day's sales (the reports' indexed range).
  const QString day = Plan("select * from transinfo where TransDate>='2025-03-01' and TransDate<'2025-03-02' and "
                           "TransType='" + U("销售出库") + "'");
  EXPECT_TRUE(day.contains("ix_transinfo_date")) << day.toStdString();
  EXPECT_FALSE(day.contains("SCAN")) << day.toStdString();
}

// With a guard open and an update not yet committed, the refresh must return false and leave the
// transaction open.
TEST_F(Statistics, RefreshRefusesInsideAPostingAndKeepsItWhole) {
  FillHistory();
  TTransGuard tr;
  DM().RunSql("update TransInfo set Remark='x' where Transcode='D1'", {}, true);
  EXPECT_FALSE(RefreshStatistics());  // never commits half a posting
  EXPECT_TRUE(DM().InTransaction());
}
