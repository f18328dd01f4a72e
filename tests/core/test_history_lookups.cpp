// Results of many rows read as the engine holds them, and a counter-party's
// history looked up through the (client, kind, date) index: the walk-in client
// owns most documents, so nothing that runs at the counter may read them all.
#include <sqlcipher/sqlite3.h>

#include "db_upgrade.h"
#include "define_fun.h"
#include "open_shop.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The query plan of a statement, its lines joined by "; ".
QString Plan(const QString& sql) {
  // TranslateSql's count output goes to n and is not looked at; the plan is asked for the
  // translated text, not the text as written.
  int n = 0;
  const QByteArray q = ("explain query plan " + TDM::TranslateSql(sql, &n)).toUtf8();
  sqlite3_stmt* st = nullptr;
  // A statement that fails to prepare gives "error", which names no index, so the caller's index
  // check fails for it.
  if (sqlite3_prepare_v2(DM().Handle(), q.constData(), -1, &st, nullptr) != SQLITE_OK) return "error";
  QStringList lines;
  while (sqlite3_step(st) == SQLITE_ROW) lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
  sqlite3_finalize(st);
  return lines.join("; ");
}

// Statements the connection runs while `fn` runs.
QStringList Statements(const std::function<void()>& fn) {
  QStringList seen;
  // Each statement is recorded as it starts. sqlite3_sql gives the prepared text with its
  // parameters unexpanded, so runs that differ only in bound values read alike and collapse into
  // one entry below.
  sqlite3_trace_v2(
      DM().Handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* p, void*) {
        static_cast<QStringList*>(ctx)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(p))));
        return 0;
      },
      &seen);
  fn();
  // Tracing is switched off before returning because the callback writes through a pointer to the
  // local list.
  sqlite3_trace_v2(DM().Handle(), 0, nullptr, nullptr);
  seen.removeDuplicates();
  return seen;
}
}  // namespace

class HistoryTest : public TaviTest {
 protected:
  // PaidMoney is bound as money minus offers, so 100 with 10 off records 90 paid. The seven values
  // fill the placeholders in order.
  void AddDoc(const QString& code, const QString& kind, const char* csid, int money, int offers, const char* date) {
    DM().Exec("insert into TransInfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID) "
              "values(:a,:b,:c,:d,:e,:f,:e2,'000')",
              {code, QString(date), kind, QString(csid), money, offers, money - offers});
  }
};

TEST_F(HistoryTest, ManyRowsKeepEveryValueKindAndRepeatedTexts) {
  DM().Exec("create table t(a, b, c, d)");
  {
    TTransGuard tr;
    // Row i holds i, then "红" when i is a multiple of 3 and "红色" otherwise, then i/2 as a real,
    // then the two-byte blob with an embedded NUL when i is a multiple of 7 or null otherwise.
    for (int i = 0; i < 3000; ++i)
      DM().Exec("insert into t values(:a,:b,:c,:d)",
                {i, i % 3 ? QVariant(U("红色")) : QVariant(U("红")), i * 0.5, i % 7 ? QVariant() : QVariant(QByteArray("\x01\x00", 2))});
    // The last row holds an empty text, a real near the top of the double range and a zero-length
    // blob.
    DM().Exec("insert into t values('', 'x', 1e300, x'')");
    tr.Commit();
  }
  PResultSet rs = DM().RunSql("select * from t order by rowid");
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 3001);
  for (int i : {0, 1, 2, 3, 7, 2999}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rs->Value(i, 0), QVariant(qlonglong(i)));
    EXPECT_EQ(rs->Value(i, "b").toString(), i % 3 ? U("红色") : U("红"));  // a repeated text never bleeds into the next
    EXPECT_EQ(rs->Value(i, 2).toDouble(), i * 0.5);
    EXPECT_EQ(rs->Value(i, 3).isNull(), i % 7 != 0);
    if (i % 7 == 0) EXPECT_EQ(rs->Value(i, 3).toByteArray(), QByteArray("\x01\x00", 2));
  }
  EXPECT_EQ(rs->Value(3000, 0).toString(), "");
  EXPECT_EQ(rs->Value(3000, 0).typeId(), QMetaType::QString);
  EXPECT_EQ(rs->Value(3000, 2).toDouble(), 1e300);
  // Out of range asks give nothing; a whole row comes back in order.
  EXPECT_FALSE(rs->Value(3001, 0).isValid());
  EXPECT_FALSE(rs->Value(0, 4).isValid());
  // Row 2 reads 2, then "红色" since 2 is no multiple of 3, then 2*0.5 = 1.0, then null since 2 is
  // no multiple of 7.
  EXPECT_EQ(rs->RowValues(2), (QVector<QVariant>{qlonglong(2), U("红色"), 1.0, QVariant()}));
  EXPECT_TRUE(rs->RowValues(5000).isEmpty());
  rs->MoveTo(1);
  EXPECT_EQ(rs->Str("B"), U("红色"));
}

// Each statement the lookups run is judged by its plan, not by timing, so the fixture's rows are
// enough.
TEST_F(HistoryTest, LookUpsOfTheWalkInClientReadTheIndexNotTheHistory) {
  struct Case {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"last sale", [] { GetLastSaleDate("0000"); }},
      {"last purchase", [] { GetLastPurchaseDate("S1"); }},
      {"total", [] { GetClientTotal("C1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList sqls = Statements(c.run);
    ASSERT_FALSE(sqls.isEmpty());
    for (const QString& sql : sqls) {
      const QString plan = Plan(sql);
      EXPECT_TRUE(plan.contains("ix_transinfo_party")) << sql.toStdString() << "\n" << plan.toStdString();
      // "SCAN" in a plan marks a table or index read from end to end. "TEMP B-TREE" marks a sort
      // or grouping the index did not supply.
      EXPECT_FALSE(plan.contains("SCAN")) << sql.toStdString() << "\n" << plan.toStdString();
      EXPECT_FALSE(plan.contains("TEMP B-TREE")) << sql.toStdString() << "\n" << plan.toStdString();
    }
  }
}

TEST_F(HistoryTest, LastSaleDateAndTotalOverEveryKindOfTheSide) {
  AddDoc("XS1", U("销售出库"), "C1", 100, 10, "2009-01-05 09:00:00");
  AddDoc("XT1", U("销售退货"), "C1", -30, 0, "2009-03-01 09:00:00");     // the latest sale-side document
  AddDoc("XS2", U("销售出库X"), "C1", 7, 0, "2009-02-01 09:00:00");      // a kind that begins with the word
  AddDoc("QT1", U("报损出库"), "C1", 5, 0, "2009-06-01 09:00:00");       // another side: not counted
  AddDoc("CG1", U("采购进货"), "C1", 40, 0, "2009-07-01 09:00:00");      // purchase side of the same party
  AddDoc("XS3", U("销售出库"), "C2", 999, 0, "2010-01-01 09:00:00");     // another client
  AddDoc("XS4", U("销售出库"), "c1", 1, 0, "2009-02-02 09:00:00");       // the same client, other case
  // Only sale-side kinds count. XT1 on 2009-03-01 is the latest; QT1 and CG1 are later but of
  // other kinds. Only the date part comes back.
  EXPECT_EQ(GetLastSaleDate("C1"), "2009-03-01");
  // This is the sum of paid amounts on the sale side: 100-10 from XS1, -30, 7, and 1 from "c1", so
  // the lower-case party is matched too, giving 68.
  EXPECT_EQ(GetClientTotal("C1"), Money::FromInt(90 - 30 + 7 + 1));
  EXPECT_EQ(GetLastPurchaseDate("C1"), "2009-07-01");
  EXPECT_EQ(GetSupplierTotal("C1"), Money::FromInt(40));
  // An unknown party gives an empty date and a zero amount.
  EXPECT_EQ(GetLastSaleDate("C9"), "");
  EXPECT_EQ(GetClientTotal("C9"), Money());
}

TEST_F(HistoryTest, UpgradeAddsThePartyIndexOnce) {
  DM().Exec("drop index ix_transinfo_party");
  UpdateDataBase();
  // A second upgrade over an existing index must neither fail nor add another.
  UpdateDataBase();
  EXPECT_EQ(Num("select count(*) from sqlite_master where type='index' and name='ix_transinfo_party'"), 1);
  EXPECT_TRUE(Str("select sql from sqlite_master where name='ix_transinfo_party'").contains("(CSID, TransType, TransDate)"));
}

TEST_F(HistoryTest, ConnectionTakesTheCacheOfTheSettings) {
  struct Case {
    const char* ini;
    int kb;
  } cases[] = {{nullptr, TDM::kDefaultCacheMb * 1024}, {"256", 256 * 1024}, {"1", 8 * 1024}, {"abc", TDM::kDefaultCacheMb * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "(none)");
    SysSet().Ini().WriteString("database", "cachemb", c.ini ? QString(c.ini) : QString());
    // The setting is read on connecting, so the connection is closed and made again for each case.
    DM().Close();
    ASSERT_TRUE(ConnectDatabase());
    // SQLite reads a negative cache_size as KiB, so 256 MB shows as -262144.
    EXPECT_EQ(Num("pragma cache_size"), -c.kb);
  }
}
