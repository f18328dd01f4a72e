// Moving a shop's file onto the server: the copy of the tables in common, its
// check by counts and sums, and that a failure leaves nothing on the server.
// The server's tables are made by hand here (from the file's own columns);
// skipped without a test server.
#include <libpq-fe.h>

#include <QRegularExpression>

#include "pg_admin.h"
#include "pg_fixture.h"
#include "pg_migrate.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

class PgMigrateTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    if (!db.Ready()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
  }
  void TearDown() override {
    if (pg) PQfinish(pg);
    TaviDemoTest::TearDown();
  }
  // Server tables like every table of the file: numbers as the file declares
  // them (numeric(p,s), integer), texts as text; no keys.
  QString ServerDdl(const QStringList& skip = {}) {
    QString ddl;
    PResultSet t = DM().RunSql(
        "select name from sqlite_master where type='table' and name not like 'sqlite!_%' escape '!' "
        "and coalesce(sql,'') not like 'CREATE VIRTUAL%'");
    for (int r = 0; t && r < t->RecordCount(); ++r) {
      const QString name = t->Value(r, 0).toString();
      if (skip.contains(name, Qt::CaseInsensitive)) continue;
      QStringList cols;
      PResultSet c = DM().RunSql("PRAGMA table_info(\"" + name + "\")");
      for (int i = 0; c && i < c->RecordCount(); ++i) {
        const QString type = c->Value(i, "type").toString().toUpper();
        QString pgType = "text";
        static const QRegularExpression num("^NUMERIC\\((\\d+),(\\d+)\\)");
        if (auto m = num.match(type); m.hasMatch()) pgType = "numeric(" + m.captured(1) + "," + m.captured(2) + ")";
        else if (type.contains("INT")) pgType = "bigint";
        else if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB") || type == "NUMERIC")
          pgType = "double precision";
        else if (type.contains("BLOB")) pgType = "bytea";
        cols << "\"" + c->Value(i, "name").toString().toLower() + "\" " + pgType;
      }
      ddl += "create table \"" + name.toLower() + "\" (" + cols.join(", ") + ");\n";
    }
    return ddl;
  }
  PGconn* Conn() {
    QString err;
    pg = pgadmin::Connect(db.Config(), db.Name(), &err);
    EXPECT_TRUE(pg) << qPrintable(err);
    return pg;
  }

  pgtest::TestDb db;
  PGconn* pg = nullptr;
};
}  // namespace

TEST_F(PgMigrateTest, TheWholeShopMovesAndEveryTableAgrees) {
  // Values that test the way: exact money, odd texts, NULLs, a blob-free shop.
  DM().Exec("update ClientInfo set ClientName=:n, Remark=NULL where ClientID=(select min(ClientID) from ClientInfo)",
            {U("张\t三\\ \"引号\"\n第二行")});
  DM().Exec("insert into transinfo (Transcode, TransDate, TransMoney, OffersMoney) values "
            "('XS001', '2024-05-06 07:08:09', 12345.6789, 0.0001), ('XS002', '2024-05-07', -3.5, NULL)");
  ASSERT_GT(Num("select count(*) from GoodsDetailInfo"), 0);
  ASSERT_TRUE(db.Create());
  ASSERT_TRUE(db.Exec(ServerDdl()));
  // Seed rows of a new server database give way to the shop's own.
  ASSERT_TRUE(db.Exec("insert into dbinfo (comname) values ('seed')"));
  const pgmigrate::Report r = pgmigrate::CopyTables(DM(), Conn());
  ASSERT_TRUE(r.ok) << qPrintable(r.error + " / " + r.mismatches.join("; "));
  EXPECT_TRUE(r.mismatches.isEmpty());
  EXPECT_TRUE(r.notes.isEmpty()) << qPrintable(r.notes.join("; "));
  const qint64 fileTables = DM().Scalar("select count(*) from sqlite_master where type='table' and name not like 'sqlite!_%' escape '!' "
                                        "and coalesce(sql,'') not like 'CREATE VIRTUAL%'").toLongLong();
  EXPECT_EQ(r.tables.size(), fileTables);
  for (const pgmigrate::TableReport& t : r.tables) EXPECT_EQ(t.fileRows, t.serverRows) << qPrintable(t.table);

  // Read back on the server by a query of its own.
  EXPECT_EQ(db.Rows("select count(*), sum(transmoney), sum(offersmoney) from transinfo"),
            QStringList{"2|12342.1789|0.0001"});
  EXPECT_EQ(db.Rows("select count(*) from goodsdetailinfo"), QStringList{QString::number(Num("select count(*) from GoodsDetailInfo"))});
  EXPECT_EQ(db.Rows("select transmoney from transinfo order by transcode limit 1"), QStringList{"12345.6789"});
  EXPECT_EQ(db.Rows("select clientname, remark from clientinfo order by clientid limit 1"),
            QStringList{U("张\t三\\ \"引号\"\n第二行|<null>")});
  EXPECT_EQ(db.Rows("select comname from dbinfo"), QStringList{Str("select ComName from dbinfo")});
  EXPECT_FALSE(DM().InTransaction());
}

TEST_F(PgMigrateTest, SerialColumnsGoOnAndServerTriggersStayQuietDuringTheCopy) {
  DM().Exec("create table mig_log (id integer, what text, amount numeric(19,4), flag integer, at text)");
  DM().Exec("insert into mig_log values (5, 'a', 1.5, 1, '2024-01-02 03:04:05'), (9, '', -0.25, 0, ''), "
            "(7, null, null, null, null), (8, 'fine', 2.00005, 1, '2024-01-03')");
  ASSERT_TRUE(db.Create());
  ASSERT_TRUE(db.Exec(
      "create table mig_log (id bigserial, what text, amount numeric(19,4), flag boolean, at timestamp);"
      "create table fired (n integer);"
      "create function fire() returns trigger language plpgsql as $$ begin insert into fired values (1); return new; end $$;"
      "create trigger mig_log_ai after insert on mig_log for each row execute function fire();"));
  const pgmigrate::Report r = pgmigrate::CopyTables(DM(), Conn());
  ASSERT_TRUE(r.ok) << qPrintable(r.error);
  // The file's other tables are not on this server: told, not copied.
  EXPECT_TRUE(r.notes.contains(U("表 GoodsDetailInfo（%1 行）在服务器上没有，未复制").arg(Num("select count(*) from GoodsDetailInfo"))))
      << qPrintable(r.notes.join('\n'));
  // A fifth decimal is rounded half away from zero as the server does, and told.
  EXPECT_TRUE(r.notes.contains(U("表 mig_log 列 amount：1 个值的小数多于 4 位，已四舍五入"))) << qPrintable(r.notes.join('\n'));
  ASSERT_EQ(r.tables.size(), 1);
  EXPECT_EQ(db.Rows("select id, what, amount, flag, at from mig_log order by id"),
            (QStringList{"5|a|1.5000|t|2024-01-02 03:04:05", "7|<null>|<null>|<null>|<null>",
                         "8|fine|2.0001|t|2024-01-03 00:00:00", "9||-0.2500|f|<null>"}));
  EXPECT_EQ(db.Rows("select count(*) from fired"), QStringList{"0"});
  // After the copy the trigger is back and the serial goes on after 9.
  ASSERT_TRUE(db.Exec("insert into mig_log (what) values ('new')"));
  EXPECT_EQ(db.Rows("select id from mig_log where what = 'new'"), QStringList{"10"});
  EXPECT_EQ(db.Rows("select count(*) from fired"), QStringList{"1"});
}

TEST_F(PgMigrateTest, AFailureOrAMismatchLeavesTheServerAsItWas) {
  DM().Exec("create table mig_a (code text, amount numeric(19,4))");
  DM().Exec("insert into mig_a values ('A1', 10), ('A2', 20)");
  DM().Exec("create table mig_b (code text, qty real, extra text)");
  DM().Exec("insert into mig_b values ('B1', 123456789.123, null), ('B2', 0.1, null)");
  ASSERT_TRUE(db.Create());
  ASSERT_TRUE(db.Exec("create table mig_a (code text, amount numeric(19,4) check (amount < 15));"
                      "insert into mig_a values ('seed', 1);"
                      "create table mig_b (code text, qty real);"));
  struct Case {
    const char* what;
    const char* fileChange;
    QString error;
    QString mismatch;  // empty: none expected
  };
  const Case cases[] = {
      // A row the server refuses: the whole copy is undone.
      {"refused row", "", U("复制表 mig_a 失败："), QString()},
      // A column only in the file that holds data would be lost.
      {"lost column", "update mig_b set extra='x' where code='B2'",
       U("表 mig_b 的列 extra 在服务器上没有，其中 1 行有数据"), QString()},
      // A column the server keeps less exactly than the file: the sums differ.
      {"inexact column", "delete from mig_a where amount > 15", U("复制后的数据与文件不符"),
       U("表 mig_b 列 qty：合计 文件 123456789.22")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.fileChange) DM().Exec(c.fileChange);
    if (QByteArray(c.what) == "inexact column") DM().Exec("update mig_b set extra=null");

    const pgmigrate::Report r = pgmigrate::CopyTables(DM(), Conn());
    PQfinish(pg);
    pg = nullptr;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(c.error)) << qPrintable(r.error);
    if (c.mismatch.isEmpty()) EXPECT_TRUE(r.mismatches.isEmpty()) << qPrintable(r.mismatches.join('\n'));
    else EXPECT_TRUE(r.mismatches.join('\n').startsWith(c.mismatch)) << qPrintable(r.mismatches.join('\n'));
    EXPECT_EQ(db.Rows("select code, amount from mig_a"), QStringList{"seed|1.0000"});
    EXPECT_EQ(db.Rows("select count(*) from mig_b"), QStringList{"0"});
    EXPECT_FALSE(DM().InTransaction());
  }
  // Without the inexact value the same file goes over whole.
  DM().Exec("delete from mig_b where code='B1'");
  const pgmigrate::Report r = pgmigrate::CopyTables(DM(), Conn());
  EXPECT_TRUE(r.ok) << qPrintable(r.error);
  EXPECT_EQ(db.Rows("select code, amount from mig_a"), QStringList{"A1|10.0000"});
}

TEST_F(PgMigrateTest, MigrateBuildsAFreshDatabaseAndSwitchesOnlyAfterSuccess) {
  const TDbConfig target = db.Config();
  const QString ddl = ServerDdl();
  int made = 0;
  const pgmigrate::SchemaMaker maker = [&](const TDbConfig& fresh, QString* err) {
    ++made;
    EXPECT_TRUE(fresh.dbname.startsWith(target.dbname + "_migrate_")) << qPrintable(fresh.dbname);
    PGconn* c = pgadmin::Connect(fresh, fresh.dbname, err);
    if (!c) return false;
    const bool ok = pgadmin::Exec(c, ddl, {}, err);
    PQfinish(c);
    return ok;
  };
  // A schema that fails: nothing is left on the server.
  pgmigrate::Report r = pgmigrate::MigrateShop(DM(), target, [](const TDbConfig&, QString* err) {
    *err = "no schema";
    return false;
  });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, U("无法在服务器上建立数据表：no schema"));
  EXPECT_TRUE(db.Databases().isEmpty());
  // A target with tables is refused before anything is made.
  ASSERT_TRUE(db.Create());
  ASSERT_TRUE(db.Exec("create table keep_me (x integer)"));
  r = pgmigrate::MigrateShop(DM(), target, maker);
  EXPECT_EQ(r.error, U("服务器上的数据库 %1 已有 1 张数据表：只能迁移到新的或空的数据库").arg(target.dbname));
  EXPECT_EQ(made, 0);
  EXPECT_EQ(db.Databases(), QStringList{target.dbname});
  // An empty one gives way to the moved shop.
  ASSERT_TRUE(db.Exec("drop table keep_me"));
  r = pgmigrate::MigrateShop(DM(), target, maker);
  ASSERT_TRUE(r.ok) << qPrintable(r.error);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(db.Databases(), QStringList{target.dbname});
  EXPECT_EQ(db.Rows("select count(*) from goodsdetailinfo"),
            QStringList{QString::number(Num("select count(*) from GoodsDetailInfo"))});
}
