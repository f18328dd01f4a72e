// A counter-party's open amount and last document date read through their
// indexes: the plans of the statements the look-ups run, and the upgrade that
// adds the indexes to an existing database.
#include <sqlcipher/sqlite3.h>

#include "db_upgrade.h"
#include "define_fun.h"
#include "tavi_fixture.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The statements the connection runs while `fn` runs (their text as prepared).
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

// The query plan of a statement, its lines joined by "; ".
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

class PartyIndexTest : public TaviTest {
 protected:
  void AddDoc(const char* code, const QString& kind, const char* csid, const QVariant& money, const QVariant& paid,
              const char* date) {
    DM().Exec("insert into TransInfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID) "
              "values(:a,:b,:c,:d,:e,0,:f,'000')",
              {QString(code), QString(date), kind, QString(csid), money, paid});
  }
};

TEST_F(PartyIndexTest, LookUpsReadTheirIndexesOnly) {
  AddDoc("XS1", U("销售出库"), "C1", 100, 60, "2009-01-01 09:00:00");
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* index;
  } cases[] = {
      {"debt", [] { GetClientDebt("C1"); }, "ix_transinfo_debt"},
      {"supplier debt", [] { GetSupplierDebt("S1"); }, "ix_transinfo_debt"},
      {"last sale", [] { GetLastSaleDate("C1"); }, "ix_transinfo_party"},
      {"total", [] { GetClientTotal("C1"); }, "ix_transinfo_party"},
      {"walk-in client", [] { EXPECT_FALSE(GetDefaultClientID().isEmpty()); }, "ix_clientinfo_isdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList sqls = Statements(c.run);
    ASSERT_FALSE(sqls.isEmpty());
    for (const QString& sql : sqls) {
      const QString plan = Plan(sql);
      EXPECT_TRUE(plan.contains(c.index)) << sql.toStdString() << "\n" << plan.toStdString();
      EXPECT_FALSE(plan.contains("SCAN")) << sql.toStdString() << "\n" << plan.toStdString();
    }
  }
}

TEST_F(PartyIndexTest, OpenAmountCountsOnlyWhatIsOpen) {
  AddDoc("XS1", U("销售出库"), "C1", 100, 100, "2009-01-01 09:00:00");
  AddDoc("XS2", U("销售出库"), "C1", 50, QVariant(), "2009-01-02 09:00:00");  // nothing paid recorded
  AddDoc("XT1", U("销售退货"), "C1", -30, -10, "2009-01-03 09:00:00");
  AddDoc("XS3", U("销售出库X"), "C1", 7, 0, "2009-01-04 09:00:00");           // a kind that begins with the word
  AddDoc("QT1", U("报损出库"), "C1", 5, 0, "2009-01-05 09:00:00");
  EXPECT_EQ(GetClientDebt("C1"), Money::FromInt(50 - 20 + 7));
  EXPECT_EQ(GetClientTotal("C1"), Money::FromInt(100 + 50 - 30 + 7));
  EXPECT_EQ(GetLastSaleDate("C1"), "2009-01-04");
  // A payment that closes a document takes it out of the open ones.
  DM().Exec("update TransInfo set PaidMoney=50 where Transcode='XS2'");
  EXPECT_EQ(GetClientDebt("C1"), Money::FromInt(-20 + 7));
}

TEST_F(PartyIndexTest, UpgradeAddsTheIndexesOnce) {
  DM().Exec("drop index ix_transinfo_party");
  DM().Exec("drop index ix_transinfo_debt");
  DM().Exec("drop index ix_clientinfo_isdef");
  UpdateDataBase();
  UpdateDataBase();
  EXPECT_EQ(Num("select count(*) from sqlite_master where type='index' and name in ('ix_transinfo_party','ix_transinfo_debt',"
                "'ix_clientinfo_isdef')"),
            3);
  // The upgrade builds the same indexes a new database has.
  EXPECT_TRUE(Str("select sql from sqlite_master where name='ix_transinfo_debt'").contains("coalesce(TransMoney,0)"));
  EXPECT_EQ(Num("select dbver from dbinfo"), 2);
}
