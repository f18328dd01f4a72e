// The large shop made in bulk (indexes and triggers set aside, the search
// index, report summaries and change stamps made afterwards) is the shop the
// triggers make row by row; the search index rebuilt from the tables is the
// one the triggers keep, also for values the plain cutting does not meet.
#include "gram_index.h"
#include "newdb.h"
#include "rpt_sum.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {

class FillLargeTest : public TaviTest {
 protected:
  // Rows of `a` missing in `b` plus rows of `b` missing in `a`, and whether
  // both hold as many rows.
  qint64 Differences(const QString& a, const QString& b) {
    return Num("select (select count(*) from (" + a + " except " + b + "))+(select count(*) from (" + b + " except " +
               a + "))");
  }
};

// A sale the shop made before the fill (its summaries kept by the triggers).
void EarlierSale(TDM& dm) {
  dm.RunSql("insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
            "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values('XS0001','2020-02-03 10:00:00',:t,'0000',0,88.5,0,"
            "88.5,100,11.5,'','','001',-1)",
            {QString::fromUtf8("销售出库")}, true);
  dm.RunSql("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
            "values('XS0001','B000001010202',20,88.5,1,88.5,1,88.5,'')",
            {}, true);
  dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values('XS0001','PM002',88.5)", {}, true);
}

// The generated shop alone (its summaries summed as the documents are made),
// and a shop with a sale of its own (its summaries filled from all lines).
class FillLargeBothWays : public FillLargeTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Shop, FillLargeBothWays, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WithASaleOfItsOwn" : "New"); });

TEST_P(FillLargeBothWays, BulkLoadMakesTheShopTheTriggersMakeRowByRow) {
  const QString key = QString::fromUtf8(TSysSetCls::kDefaultDbPassword);
  const QString other = Home() + "data/rowbyrow.db";
  QString err;
  ASSERT_TRUE(newdb::CreateDatabase(other, key, &err)) << err.toStdString();
  {
    TDM dm;
    ASSERT_TRUE(dm.Open(other, key, &err)) << err.toStdString();
    if (GetParam()) EarlierSale(dm);
    newdb::FillLarge(dm, 70, newdb::FillMode::RowByRow);
  }
  ASSERT_EQ(Num("select count(*) from transinfo"), 0);
  if (GetParam()) EarlierSale(DM());
  QStringList stages;
  newdb::FillLarge(DM(), 70, newdb::FillMode::Bulk, [&](const QString& s) { stages << s.section(' ', 0, 0); });
  EXPECT_EQ(stages.last(), QString::fromUtf8("完成"));
  DM().Exec("pragma cipher_default_page_size=4096");
  DM().Exec("attach database :f as rb key :k", {other, key});
  // Two databases made apart are two shops; what the fill makes is compared.
  DM().Exec("update rb.dbinfo set ShopID=(select ShopID from main.dbinfo)");

  // The same indexes and triggers, word for word.
  EXPECT_EQ(Differences("select type,name,tbl_name,sql from main.sqlite_master",
                        "select type,name,tbl_name,sql from rb.sqlite_master"),
            0);
  EXPECT_EQ(Num("select count(*) from main.sqlite_master where type='trigger'"),
            Num("select count(*) from rb.sqlite_master where type='trigger'"));
  EXPECT_GT(Num("select count(*) from main.sqlite_master where type='trigger' and name like 'tr\\_%gram%' escape '\\'"), 0);
  // Every table holds the same rows: data, search index, summaries, stamps.
  const QStringList tables = [&] {
    QStringList t;
    for (PResultSet rs = DM().RunSql("select name from main.sqlite_master where type='table' order by name"); rs && !rs->Eof();
         rs->Next())
      t << rs->Str("name");
    return t;
  }();
  ASSERT_TRUE(tables.contains("GoodsGram"));
  ASSERT_TRUE(tables.contains("TableStamp"));
  ASSERT_TRUE(tables.contains("rpt_goodsday"));
  for (const QString& t : tables) {
    EXPECT_EQ(Num(QString("select count(*) from main.%1").arg(t)), Num(QString("select count(*) from rb.%1").arg(t))) << t.toStdString();
    EXPECT_EQ(Differences(QString("select * from main.%1").arg(t), QString("select * from rb.%1").arg(t)), 0) << t.toStdString();
  }
  EXPECT_GT(Num("select count(*) from GoodsGram"), 70 * 12);
  EXPECT_GT(Num("select count(*) from rpt_goodsday"), 0);
  EXPECT_EQ(Num("select count(*) from rpt_payday where paymode='PM002'"), GetParam() ? 1 : 0);
  EXPECT_EQ(Num("select Stamp from TableStamp where TableName='GoodsDetailInfo'"), 70 * 12);
  DM().Exec("detach database rb");
  EXPECT_EQ(gramindex::Check(DM()), QStringList());
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
  // The file's own modes and the program's cache are back.
  EXPECT_EQ(Str("pragma journal_mode"), "wal");
  EXPECT_EQ(Num("pragma synchronous"), 2);
  EXPECT_EQ(Num("pragma cache_size"), -TDM::CacheSizeKb());
}

TEST_F(FillLargeTest, RebuiltSearchIndexIsTheOneTheTriggersKeep) {
  // Values of every shape the triggers cut: letters of both cases, Chinese,
  // letters lower() leaves alone, 256 and 257 characters, a blob, a text
  // with a zero byte, bytes that are no UTF-8, NULL and empty.
  const QString long256 = QString("Ab") + QString(254, QChar(0x7EA2));
  const QString long257 = long256 + "Z";
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa) values('St-ABC01','红色连衣裙XL','HSLYQ')");
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa) values('st-abc02',:n,null)", {long256});
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa) values('ST-ABC03',:n,'')", {long257});
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa) values('ÄÖÜäöü',x'41424344454647','Ab'||char(0)||'CdEfG')");
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('St-ABC01','St-ABC01RedXL','Rot红色','XXL','6901234567890')");
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('st-abc02','G2',cast(x'41C0C1C2E4B8' as text),null,'')");
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('ST-ABC03','G3',x'00FF00FF',:s,'ab'||char(0)||'c')", {long257});
  DM().Exec("insert into ClientInfo(ClientID,ClientName,JianMa,Mobile,Remark,LevelID) values('C1','张三Zhang','ZSZ','13900001111',:r,'MV01')", {long256});
  DM().Exec("insert into ClientInfo(ClientID,ClientName,JianMa,Mobile,Remark,LevelID) values('c2',x'e5bca0e4b889','','',null,'MV01')");
  const char* const sides[][2] = {{"StyleGram", "StyleID"}, {"GoodsGram", "ID"}, {"ClientGram", "ClientID"}};
  for (const auto& s : sides)
    DM().Exec(QString("create temp table kept_%1 as select Gram,%2 as k from %1").arg(s[0], s[1]));
  gramindex::Rebuild(DM());
  for (const auto& s : sides) {
    EXPECT_EQ(Num(QString("select count(*) from %1").arg(s[0])), Num(QString("select count(*) from kept_%1").arg(s[0]))) << s[0];
    EXPECT_EQ(Differences(QString("select Gram,%2 from %1").arg(s[0], s[1]), QString("select Gram,k from kept_%1").arg(s[0])), 0)
        << s[0];
  }
  EXPECT_EQ(gramindex::Check(DM()), QStringList());
  // The pieces the search looks up are there: folded letters, Chinese, the
  // long value's empty piece.
  EXPECT_EQ(Num("select count(*) from StyleGram where Gram='st-' and StyleID='St-ABC01'"), 1);
  EXPECT_EQ(Num("select count(*) from StyleGram where Gram=:g", {QString::fromUtf8("连衣裙")}), 1);
  EXPECT_EQ(Num("select count(*) from StyleGram where Gram='' and StyleID='ST-ABC03'"), 1);
  EXPECT_EQ(Num("select count(*) from StyleGram where Gram=:g", {QString::fromUtf8("ÄÖÜ")}), 1);
  EXPECT_EQ(Num("select count(*) from GoodsGram where Gram='012345'"), 1);
}

}  // namespace
