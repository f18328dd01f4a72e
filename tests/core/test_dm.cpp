/*
 * Tests of the TDM data module against a fixture database. It checks how the program's SQL dialect
 * is rewritten, how parameters bind, the shape of result sets, names compared without case, money
 * rounding, transactions, failed opens, locks, the version upgrades, the seeded new database, the
 * demo and large shops, and the reuse of one statement. DmTest and DemoTest come from the fixture,
 * which supplies DM(), Num, Str, Home and DbPath. Several tests close the shared DM() so a second
 * TDM can open the same file.
 */
#include <QCryptographicHash>
#include <QFile>

#include "app_env.h"
#include "db_upgrade.h"
#include "newdb.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {
// Hashes the whole file with SHA-256, or returns an empty array if it cannot be opened. A real
// hash is always 32 bytes, so an unreadable file never matches one.
QByteArray FileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
}  // namespace

// Each case gives the input, the expected text and the expected placeholder count. Every
// occurrence is counted: "select :a, :a" gives two ? and a count of 2. Quoted strings and --
// comments are left alone. True and FALSE become 1 and 0, but not after a dot, as in t.true. left(
// and right( are quoted, while "left join" is kept. use index(x) becomes indexed by x, and
// noindex( becomes +(.
TEST(TranslateSql, RewritesTheProgramsDialect) {
  struct Case { const char* in; const char* out; int params; };
  const Case cases[] = {
      {"select * from t where a=:a and b=:b", "select * from t where a=? and b=?", 2},
      {"select :a, :a", "select ?, ?", 2},
      {"select ':notaparam' as x, \":nor\" from t where c=:c", "select ':notaparam' as x, \":nor\" from t where c=?", 1},
      {"update operinfo set IsStop=True where x=FALSE", "update operinfo set IsStop=1 where x=0", 0},
      {"select left(TransDate,10), RIGHT (b,5) from t left join u", "select \"left\"(TransDate,10), \"right\" (b,5) from t left join u", 0},
      {"select 'it''s :x' -- :y\n, :z", "select 'it''s :x' -- :y\n, ?", 1},
      {"select t.true from t", "select t.true from t", 0},
      // The index hints: the file's own.
      {"select a from t use index(ix_t_b) where noindex(t.c)=:c and noindex (d) like 'x%'",
       "select a from t indexed by ix_t_b where +(t.c)=? and + (d) like 'x%'", 1},
      {"select noindex, use from t", "select noindex, use from t", 0},
  };
  for (const Case& c : cases) {
    // Starts at -1, so a count that is never written still fails the check.
    int n = -1;
    EXPECT_EQ(TDM::TranslateSql(QString::fromUtf8(c.in), &n), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(n, c.params) << c.in;
  }
}

class DmTest : public TaviTest {};

TEST_F(DmTest, BindsParametersByPositionOfOccurrence) {
  // Values go to placeholders in order of occurrence, not by name. The first :a takes 1, the
  // second :a takes "two", and :b is left with no value.
  PResultSet rs = DM().RunSql("select :a as x, :a as y, :b as z", {1, "two"});
  ASSERT_TRUE(rs);
  // The alias is x but the field is found as "X", so field lookup ignores case.
  EXPECT_EQ(rs->Field("X").toInt(), 1);
  EXPECT_EQ(rs->Str("y"), "two");
  EXPECT_TRUE(rs->IsNull("z"));  // no value given: NULL
}

TEST_F(DmTest, EmptyQueryGivesNoResultSetAndRowsStartAtTheFirst) {
  // A query with no rows gives a null pointer, not an empty result set.
  EXPECT_EQ(DM().RunSql("select * from ClientInfo where ClientID=:id", {"nobody"}), nullptr);
  PResultSet rs = DM().RunSql("select rightid from rightsinfo order by rightid");
  ASSERT_TRUE(rs);
  // The set is already on its first row, with no Next() before reading.
  EXPECT_EQ(rs->Str("RIGHTID"), "100");
  EXPECT_GT(rs->RecordCount(), 60);
  EXPECT_THROW(rs->Field("nosuchfield"), EDbError);
  bool ok = true;
  // The flag is set to false even though the call also throws.
  EXPECT_THROW(DM().RunSql("select * from nosuchtable", {}, false, &ok), EDbError);
  EXPECT_FALSE(ok);
}

TEST_F(DmTest, NamesAndCodesIgnoreCaseButStayUnique) {
  // Three spellings of the same table all find the single default row.
  for (const char* t : {"CLientInfo", "clientinfo", "ClientInfo"})
    EXPECT_EQ(Num(QString("select count(*) from %1 where isdef=True").arg(t)), 1) << t;
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName) values('A1','x')");
  // StyleID is matched without case: 'a1' finds the stored 'A1'.
  EXPECT_EQ(Str("select StyleID from GoodsInfo where StyleID=:s", {"a1"}), "A1");
  // Uniqueness also ignores case, so 'a1' collides with 'A1'.
  EXPECT_THROW(DM().Exec("insert into GoodsInfo(StyleID,GoodsName) values('a1','y')"), EDbError);
  DM().Exec("insert into transinfo(Transcode,TransDate,TransType) values('XS0901010000001','2009-01-01 23:59:59','销售出库')");
  EXPECT_EQ(Num("select count(*) from transinfo where Transcode like :c", {"%0901%"}), 1);
  // left(TransDate,10) keeps only the date of '2009-01-01 23:59:59', so a late-night document
  // still falls inside a one-day range.
  EXPECT_EQ(Num("select count(*) from transinfo where left(TransDate,10)>=:a and left(TransDate,10)<=:b",
                {"2009-01-01", "2009-01-01"}), 1);
  // left and right count characters, not UTF-8 bytes: the last five characters of "1988-阴历-08-15"
  // are "08-15".
  EXPECT_EQ(Str("select right(:s,5)", {QString::fromUtf8("1988-阴历-08-15")}), "08-15");
  EXPECT_EQ(Str("select left(:s,2)", {QString::fromUtf8("朔嘉服装")}), QString::fromUtf8("朔嘉"));
}

TEST_F(DmTest, MoneyComparedInSqlIsRoundedToFourDecimals) {
  DM().Exec("insert into transinfo(Transcode,TransMoney,OffersMoney,PaidMoney) values('X1',:a,:b,:c)", {0.3, 0.1, 0.2});
  // In doubles, 0.3-0.1-0.2 is about -2.8e-17, not zero. Rounding to four places makes it 0, so no
  // row counts.
  EXPECT_EQ(Num("select count(*) from transinfo where round(TransMoney-OffersMoney-PaidMoney,4)<>0"), 0);
  PResultSet rs = DM().RunSql("select TransMoney from transinfo");
  EXPECT_EQ(rs->Cur("TransMoney"), Money::FromDouble(0.3));
}

TEST_F(DmTest, TransactionsRollBackUnlessCommitted) {
  {
    // The guard is never committed, so leaving the scope rolls the insert back.
    TTransGuard tr;
    DM().Exec("insert into BrandInfo(BrandID,Brand) values('B1','x')");
  }
  EXPECT_EQ(Num("select count(*) from BrandInfo"), 0);
  EXPECT_FALSE(DM().InTransaction());

  // A transaction still open when another begins is rolled back and logged.
  DM().BeginTrans();
  DM().Exec("insert into BrandInfo(BrandID,Brand) values('B2','x')");
  // B2's transaction is still open here, so it is rolled back and a system error is logged. The
  // commit then ends only the new, empty transaction.
  DM().BeginTrans();
  DM().CommitTrans();
  EXPECT_EQ(Num("select count(*) from BrandInfo"), 0);
  EXPECT_EQ(Num("select count(*) from syslog where eventtype=:t", {QString::fromUtf8("系统错误")}), 1);

  // Closing with an open transaction rolls back; RunSql reopens.
  DM().BeginTrans();
  DM().Exec("insert into BrandInfo(BrandID,Brand) values('B3','x')");
  // Closing with a transaction open rolls B3 back.
  DM().Close();
  EXPECT_FALSE(DM().IsOpen());
  // This query reopens the closed connection, so IsOpen() turns true again.
  EXPECT_EQ(Num("select count(*) from BrandInfo"), 0);
  EXPECT_TRUE(DM().IsOpen());

  TTransGuard tr;
  DM().Exec("insert into BrandInfo(BrandID,Brand) values('B4','x')");
  tr.Commit();
  EXPECT_EQ(Num("select count(*) from BrandInfo"), 1);
}

// The shared connection is closed first so a separate TDM can try the files.
TEST_F(DmTest, OpeningFailsCleanlyOnBadFiles) {
  DM().Close();
  TDM dm;
  QString err;
  // Missing file: not created.
  EXPECT_FALSE(dm.Open(Home() + "data/missing.db", "pelmud", &err));
  EXPECT_FALSE(err.isEmpty());
  // A failed open must not leave a new file behind.
  EXPECT_FALSE(QFile::exists(Home() + "data/missing.db"));
  // Wrong key: the file is left as it was.
  const QByteArray before = FileHash(DbPath());
  err.clear();
  EXPECT_FALSE(dm.Open(DbPath(), "wrong", &err));
  EXPECT_TRUE(err.contains("not a database") || err.contains("encrypted")) << err.toStdString();
  EXPECT_EQ(FileHash(DbPath()), before);
  // A failed open must not leave a write-ahead log file either.
  EXPECT_FALSE(QFile::exists(DbPath() + "-wal"));
  // Not a database at all.
  QFile junk(Home() + "data/junk.db");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // 5000 bytes of 'x' make a file that is no database at all.
  junk.write(QByteArray(5000, 'x'));
  junk.close();
  EXPECT_FALSE(dm.Open(Home() + "data/junk.db", "pelmud", &err));
}

TEST_F(DmTest, LockedDatabaseGivesTheEnginesText) {
  DM().Close();
  TDM other;
  QString err;
  ASSERT_TRUE(other.Open(DbPath(), "pelmud", &err));
  // In exclusive locking mode, the lock taken by the write stays after the commit.
  other.RunSql("PRAGMA locking_mode=EXCLUSIVE", {});
  other.BeginTrans();
  other.Exec("insert into BrandInfo(BrandID,Brand) values('L','x')");
  other.CommitTrans();  // keeps the exclusive lock
  // The busy timeout is set for every TDM. It is cut to 100 so the blocked open fails fast, then
  // put back to 5000.
  TDM::SetBusyTimeout(100);
  TDM dm;
  EXPECT_FALSE(dm.Open(DbPath(), "pelmud", &err));
  EXPECT_TRUE(err.contains("locked")) << err.toStdString();
  TDM::SetBusyTimeout(5000);
}

// Going from version 1 to 2 adds right 709 under parent 700, appends it to the rights of
// administrator 000 and sets dbver to 2. Rights are stored as "\r\n"-separated ids, with a
// trailing "\r".
TEST_F(DmTest, UpgradeFromVersionOneAddsRight709Once) {
  DM().Exec("delete from rightsinfo where rightid='709'");
  DM().Exec("update dbinfo set dbver=1");
  DM().Exec("update operinfo set rights=:r where operid='000'", {"101\r\n102\r"});
  UpdateDataBase();
  EXPECT_EQ(Num("select dbver from dbinfo"), 2);
  EXPECT_EQ(Str("select rightname from rightsinfo where rightid='709'"), QString::fromUtf8("删除单据"));
  EXPECT_EQ(Str("select parentid from rightsinfo where rightid='709'"), "700");
  const QString rights = Str("select rights from operinfo where operid='000'");
  EXPECT_EQ(app::SplitRights(rights), QStringList({"101", "102", "709"}));
  // A second run must change nothing: the rights text and the single 709 row stay as they were.
  UpdateDataBase();
  EXPECT_EQ(Str("select rights from operinfo where operid='000'"), rights);
  EXPECT_EQ(Num("select count(*) from rightsinfo where rightid='709'"), 1);
  // A later version is not touched.
  DM().Exec("update dbinfo set dbver=3");
  DM().Exec("delete from rightsinfo where rightid='709'");
  // With dbver at 3, the version-1 step is skipped, so 709 is not restored and the version stays
  // 3.
  UpdateDataBase();
  EXPECT_EQ(Num("select count(*) from rightsinfo where rightid='709'"), 0);
  EXPECT_EQ(Num("select dbver from dbinfo"), 3);
}

TEST_F(DmTest, UpgradeGivesTheImportRightToTheAdministratorOnce) {
  // A database of a build before the import: no right 710.
  DM().Exec("insert into operinfo(operid,opername,isstop,psw,rights,isdef) values('001','a',0,'',:r,0)", {"101\r"});
  // Each pair is the administrator's rights before and after the upgrade. With no final "\r", one
  // is added: "101\r\n709" becomes "101\r\n709\r\n710\r". Empty rights become "710\r".
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"101\r\n709\r", "101\r\n709\r\n710\r"},
      {"101\r\n709", "101\r\n709\r\n710\r"},
      {"", "710\r"},
  };
  for (const Case& c : cases) {
    // Deleting 710 from rightsinfo each time makes the upgrade treat the database as one without
    // the import right.
    DM().Exec("delete from rightsinfo where rightid='710'");
    DM().Exec("update operinfo set rights=:r where operid='000'", {c.before});
    UpdateDataBase();
    EXPECT_EQ(Str("select rights from operinfo where operid='000'"), c.after);
    EXPECT_EQ(Str("select rightname||parentid from rightsinfo where rightid='710'"), QString::fromUtf8("数据导入700"));
  }
  // Other operators get it when the administrator grants it.
  EXPECT_EQ(Str("select rights from operinfo where operid='001'"), "101\r");
  // Once there, it is not given again (an administrator may have been denied it).
  DM().Exec("update operinfo set rights=:r where operid='000'", {"101\r"});
  // The 710 row already exists, so the administrator's rights are left without it.
  UpdateDataBase();
  EXPECT_EQ(Str("select rights from operinfo where operid='000'"), "101\r");
  EXPECT_EQ(Num("select count(*) from rightsinfo where rightid='710'"), 1);
}

TEST_F(DmTest, NewDatabaseHoldsTheSeed) {
  // A new database starts at version 2, with administrator 000 holding every right listed, ending
  // in 709 and 710.
  EXPECT_EQ(Num("select dbver from dbinfo"), 2);
  EXPECT_EQ(Num("select count(*) from operinfo where operid='000' and isdef=1 and psw=''"), 1);
  const QStringList rights = app::SplitRights(Str("select rights from operinfo where operid='000'"));
  EXPECT_EQ(rights.size(), Num("select count(*) from rightsinfo"));
  EXPECT_TRUE(Str("select rights from operinfo where operid='000'").endsWith("709\r\n710\r"));
  EXPECT_EQ(Str("select rightname||parentid from rightsinfo where rightid='710'"), QString::fromUtf8("数据导入700"));
  EXPECT_EQ(Num("select count(*) from ClientInfo c join LevelInfo l on c.LevelID=l.levelid where c.IsDef=1"), 1);
  EXPECT_EQ(Num("select count(*) from paymodeinfo where issys=1 and pmid in ('PM001','PM002','PM003')"), 3);
  EXPECT_EQ(Str("select paymode from paymodeinfo where pmid='PM001'"), QString::fromUtf8("现金"));
  EXPECT_EQ(Str("select rightname from rightsinfo where rightid='106'"), QString::fromUtf8("前台POS销售"));
  // Refuses to overwrite.
  QString err;
  // CreateDatabase refuses an existing file and leaves its single operator as it was.
  EXPECT_FALSE(newdb::CreateDatabase(DbPath(), "pelmud", &err));
  EXPECT_EQ(Num("select count(*) from operinfo"), 1);
}

class DemoTest : public TaviDemoTest {};

// The demo data must look used: enough goods and stock, a category tree, three or more client
// levels, both birthday calendars, and no detail row without its style.
TEST_F(DemoTest, DemoShopIsALivingShop) {
  EXPECT_GE(Num("select count(*) from GoodsInfo"), 50);
  EXPECT_GT(Num("select count(*) from GoodsDetailInfo where CurStorageCount>0"), 100);
  EXPECT_GT(Num("select count(*) from goodscategory where parentid<>'0'"), 5);
  EXPECT_GE(Num("select count(distinct LevelID) from ClientInfo"), 3);
  EXPECT_GT(Num("select count(*) from ClientInfo where BirthdayType=:t", {QString::fromUtf8("阴历")}), 0);
  EXPECT_GT(Num("select count(*) from ClientInfo where BirthdayType=:t", {QString::fromUtf8("阳历")}), 0);
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo d left join GoodsInfo g on d.StyleID=g.StyleID where g.StyleID is null"), 0);
  EXPECT_GT(Num("select count(*) from Supplierinfo"), 0);
}

TEST_F(DmTest, LargeShopWritesAHistory) {
  // Thirty goods give 120 documents. Each document's money equals the sum of its lines within four
  // decimals, and each code is 15 characters long.
  newdb::FillLarge(DM(), 30);
  EXPECT_EQ(Num("select count(*) from GoodsInfo"), 30);
  EXPECT_EQ(Num("select count(*) from transinfo"), 120);
  EXPECT_EQ(Num("select count(*) from transinfo t where round(TransMoney-(select sum(nmoney) from transdetail d where d.TransCode=t.Transcode),4)<>0"), 0);
  EXPECT_EQ(Num("select count(*) from transinfo where length(Transcode)<>15"), 0);
  if (DM().IsServer()) return;
  // Generated without a WAL and without syncs; the file keeps its own modes afterwards.
  EXPECT_EQ(Str("pragma journal_mode"), "wal");
  // synchronous 2 is FULL.
  EXPECT_EQ(Num("pragma synchronous"), 2);
}

TEST_F(DmTest, AStatementRunAgainReadsEachResultWhole) {
  // One kept statement giving a large result, a small one and a large one
  // again: every text, blob, number and NULL as stored, whatever the room
  // the earlier result took.
  DM().Exec("create table T(a integer, b text, c blob, d real)");
  {
    TTransGuard tr;
    // Written in one transaction. Every seventh text is NULL. Each blob holds i%5 bytes of value
    // i%256, so a multiple of 5 gives an empty blob. i/4.0 is an exact binary fraction, so the
    // doubles can be compared exactly.
    for (int i = 0; i < 3000; ++i)
      DM().RunSql("insert into T(a,b,c,d) values(:a,:b,:c,:d)",
                  {i, i % 7 == 0 ? QVariant() : QVariant(QString::fromUtf8("名%1").arg(QString(i % 50, QChar('x')))),
                   QByteArray(i % 5, static_cast<char>(i % 256)), i / 4.0},
                  true);
    tr.Commit();
  }
  // Large, small, large, empty, then mid-sized results through the same SQL, so each read must not
  // depend on what the one before it held.
  for (const int n : {3000, 2, 3000, 0, 17}) {
    SCOPED_TRACE(n);
    PResultSet rs = DM().RunSql("select a,b,c,d from T where a<:n order by a", {n});
    if (n == 0) {
      // A limit of 0 matches no rows, which gives a null pointer.
      EXPECT_EQ(rs, nullptr);
      continue;
    }
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->RecordCount(), n);
    for (int i = 0; i < n; ++i) {
      // Value(row, column) reads any row directly, without moving the cursor.
      ASSERT_EQ(rs->Value(i, 0).toInt(), i);
      if (i % 7 == 0) ASSERT_TRUE(rs->Value(i, 1).isNull()) << i;
      else ASSERT_EQ(rs->Value(i, 1).toString(), QString::fromUtf8("名%1").arg(QString(i % 50, QChar('x')))) << i;
      ASSERT_EQ(rs->Value(i, 2).toByteArray(), QByteArray(i % 5, static_cast<char>(i % 256))) << i;
      ASSERT_EQ(rs->Value(i, 3).toDouble(), i / 4.0) << i;
    }
  }
}
