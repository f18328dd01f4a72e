// The till's own copy of what the counter sells from: equal to the shop's
// rows after any change, refreshed by changes only, encrypted, made again for
// another shop.
#include <QFile>
#include <QFileInfo>

#include "app_env.h"
#include "gram_index.h"
#include "local_copy.h"
#include "tavi_fixture.h"

namespace {

// A value as both engines give it: numbers by their value ("12.5000" and
// 12.5 are one amount), everything else by its text.
QString Norm(const QVariant& v) {
  if (v.isNull()) return "<null>";
  const QString s = v.toString();
  bool ok = false;
  const double d = s.toDouble(&ok);
  return ok ? QString::number(d, 'g', 15) : s;
}

// The rows of a copied table in `dm`, ordered by the table's key, each as
// "column=value" of the copy's columns.
QStringList Rows(TDM& dm, const localcopy::TCopiedTable& t, const QStringList& cols) {
  QString sql = "select * from " + t.name;
  QVariantList values;
  if (!t.where.isEmpty()) {
    sql += " where " + t.where;
    values << DateText(QDate::currentDate());
  }
  if (!t.key.isEmpty()) sql += " order by " + t.key;
  QStringList out;
  for (PResultSet rs = dm.RunSql(sql, values); rs && !rs->Eof(); rs->Next()) {
    QStringList row;
    for (const QString& c : cols) row << c + "=" + Norm(rs->Field(c));
    out << row.join('|');
  }
  return out;
}

class LocalCopyTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    QString err;
    ASSERT_TRUE(localcopy::OpenCopy(local, localcopy::ShopIdOf(DM()), &err)) << err.toStdString();
  }
  void TearDown() override {
    local.Close();
    TaviDemoTest::TearDown();
  }

  // Every copied table of the copy holds the shop's rows, value for value.
  void ExpectEqualToShop() {
    for (const localcopy::TCopiedTable& t : localcopy::Tables()) {
      QStringList cols;
      for (PResultSet rs = local.RunSql("pragma table_info(" + t.name + ")"); rs && !rs->Eof(); rs->Next())
        cols << rs->Str("name");
      ASSERT_FALSE(cols.isEmpty()) << t.name.toStdString();
      EXPECT_EQ(Rows(local, t, cols), Rows(DM(), t, cols)) << t.name.toStdString();
    }
  }

  TDM local;
};

TEST_F(LocalCopyTest, AFreshCopyHoldsTheShopsRowsAndASecondRefreshWritesNothing) {
  const localcopy::TRefreshResult first = localcopy::Refresh(DM(), local);
  EXPECT_GT(first.written, 50);
  ExpectEqualToShop();
  // The copy's search index (made once from the tables) agrees with them.
  EXPECT_TRUE(gramindex::Check(local).isEmpty()) << gramindex::Check(local).join('\n').toStdString();
  // The till's own rows that the seed made and the shop does not have are gone.
  EXPECT_EQ(local.Scalar("select ShopID from dbinfo").toString(), localcopy::ShopIdOf(DM()));

  const localcopy::TRefreshResult again = localcopy::Refresh(DM(), local);
  EXPECT_EQ(again.written, 0);
  EXPECT_EQ(again.deleted, 0);
  EXPECT_TRUE(again.tables.isEmpty()) << again.tables.join(',').toStdString();
}

TEST_F(LocalCopyTest, ChangesInTheShopReachTheCopyAndOnlyTheChangedRowsAreWritten) {
  localcopy::Refresh(DM(), local);
  const QString client = Str("select ClientID from ClientInfo where IsDef=0 order by ClientID limit 1");
  const QString gid = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
  const QString style = Str("select StyleID from GoodsDetailInfo where GoodsID=:g", {gid});
  ASSERT_FALSE(client.isEmpty());
  ASSERT_FALSE(gid.isEmpty());
  const int clients = static_cast<int>(Num("select count(*) from ClientInfo"));

  // A member's balance and points, a variant's price of its style and a new
  // barcode, a payment mode, an operator's new password, a promotion, a
  // brand gone, a new colour.
  DM().Exec("update ClientInfo set Balance=Balance+12.3456, Integral=Integral+7 where ClientID=:c", {client});
  DM().Exec("update GoodsInfo set SalePrice1=88.8 where StyleID=:s", {style});
  DM().Exec("update GoodsDetailInfo set Barcode='6901234567892' where GoodsID=:g", {gid});
  DM().Exec("insert into paymodeinfo(pmid,paymode,remark,issys) values('PM901','银联',null,0)");
  DM().Exec("update operinfo set psw='$argon2id$new' where operid='000'");
  DM().Exec("insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate,operid) "
            "values('A1',:s,'2000-01-01','2999-12-31',0.8,'000')", {style});
  DM().Exec("insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate,operid) "
            "values('A0',:s,'2000-01-01','2000-01-31',0.5,'000')", {style});
  DM().Exec("delete from BrandInfo where BrandID=(select min(BrandID) from BrandInfo)");
  DM().Exec("insert into ColorInfo(ColorID,ColorName) values('C99','藏青')");

  const localcopy::TRefreshResult r = localcopy::Refresh(DM(), local);
  ExpectEqualToShop();
  // One member row of many, not the table.
  EXPECT_TRUE(r.tables.contains("ClientInfo"));
  EXPECT_LT(r.written, clients);
  EXPECT_EQ(Norm(local.Scalar("select Balance from ClientInfo where ClientID=:c", {client})),
            Norm(DM().Scalar("select Balance from ClientInfo where ClientID=:c", {client})));
  // A promotion that is over stays out.
  EXPECT_EQ(local.Scalar("select count(*) from goodsactionlog where ID='A0'").toInt(), 0);
  EXPECT_EQ(local.Scalar("select count(*) from goodsactionlog where ID='A1'").toInt(), 1);
  EXPECT_EQ(r.deleted, 1);  // the brand
  EXPECT_EQ(local.Scalar("select GoodsID from GoodsDetailInfo where Barcode='6901234567892'").toString(), gid);
  // The copy's search index follows its rows, row by row after the first copy.
  EXPECT_TRUE(gramindex::Check(local).isEmpty()) << gramindex::Check(local).join('\n').toStdString();

  // A member deleted in the shop leaves the copy.
  DM().Exec("delete from ClientInfo where ClientID=:c", {client});
  localcopy::Refresh(DM(), local);
  ExpectEqualToShop();
  EXPECT_EQ(local.Scalar("select count(*) from ClientInfo where ClientID=:c", {client}).toInt(), 0);
}

TEST_F(LocalCopyTest, AKeyMovedToAnotherRowIsCopiedWhole) {
  localcopy::Refresh(DM(), local);
  // Two variants swap their codes (unique in both databases): row by row the
  // first update would meet the second's code.
  PResultSet rs = DM().RunSql("select ID,GoodsID from GoodsDetailInfo order by ID limit 2");
  ASSERT_TRUE(rs && rs->RecordCount() == 2);
  const QVariant id1 = rs->Value(0, "ID"), id2 = rs->Value(1, "ID");
  const QString g1 = rs->Value(0, "GoodsID").toString(), g2 = rs->Value(1, "GoodsID").toString();
  {
    TTransGuard tr;
    DM().Exec("update GoodsDetailInfo set GoodsID='SWAP-TMP' where ID=:i", {id1});
    DM().Exec("update GoodsDetailInfo set GoodsID=:g where ID=:i", {g1, id2});
    DM().Exec("update GoodsDetailInfo set GoodsID=:g where ID=:i", {g2, id1});
    tr.Commit();
  }
  localcopy::Refresh(DM(), local);
  ExpectEqualToShop();
  EXPECT_EQ(local.Scalar("select GoodsID from GoodsDetailInfo where ID=:i", {id1}).toString(), g2);
}

TEST_F(LocalCopyTest, TheCopyIsEncryptedWithAKeyOfTheTillsOwn) {
  localcopy::Refresh(DM(), local);
  local.Close();
  QFile f(localcopy::CopyPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.read(16).startsWith("SQLite format 3"));
  const QFileInfo key(localcopy::Folder() + "key");
  EXPECT_EQ(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
  // Not the shop's key, and no other key opens it.
  QString err;
  const QString k = localcopy::Key(&err);
  EXPECT_EQ(k.size(), 64);
  TDM other;
  EXPECT_FALSE(other.Open(localcopy::CopyPath(), k + "x", &err) &&
               other.Scalar("select count(*) from ClientInfo").isValid());
  other.Close();
  // The same key is found again.
  EXPECT_EQ(localcopy::Key(&err), k);
  ASSERT_TRUE(localcopy::OpenCopy(local, localcopy::ShopIdOf(DM()), &err)) << err.toStdString();
  EXPECT_GT(local.Scalar("select count(*) from ClientInfo").toInt(), 1);
}

TEST_F(LocalCopyTest, ACopyOfAnotherShopIsMadeAgain) {
  localcopy::Refresh(DM(), local);
  ASSERT_GT(local.Scalar("select count(*) from GoodsInfo").toInt(), 0);
  local.Close();
  QString err;
  ASSERT_TRUE(localcopy::OpenCopy(local, "another-shop", &err)) << err.toStdString();
  // A new copy: the seed's rows only, and nothing stamped.
  EXPECT_EQ(local.Scalar("select count(*) from GoodsInfo").toInt(), 0);
  EXPECT_EQ(local.Scalar("select count(*) from CopyRow").toInt(), 0);
  // Without a shop to compare (the server away at the start) the copy is taken as it is.
  local.Close();
  ASSERT_TRUE(localcopy::OpenCopy(local, QString(), &err)) << err.toStdString();
  EXPECT_EQ(local.Scalar("select Value from CopyState where Name='shop'").toString(), "another-shop");
}

}  // namespace
