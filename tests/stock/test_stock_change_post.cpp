// Stock change types and the stock change posting, without widgets.
#include "define_fun.h"
#include "post_test_util.h"
#include "print_qstring.h"
#include "stock_change_post.h"
#include "stock_goods_util.h"
#include "tavi_fixture.h"

using namespace stock;
using stocktest::AddVariant;
using stocktest::StockOf;

// Two types: "qtct01" 报损出库 (出库) and "qtct02" 赠品入库 (入库).
class StockChangePostTest : public TaviTest {
 protected:
  // The variant C1BM starts with 10 in stock and a cost price of 30.25, and every test here checks
  // against those two numbers. The two types take codes qtct01 and qtct02, so the next free code
  // is qtct03.
  void SetUp() override {
    TaviTest::SetUp();
    AddVariant("C1", "C1BM", 10, 30.25);
    DM().Exec(QString::fromUtf8("insert into storagechangetype(categoryid,category,inout) values"
                                "('qtct01','报损出库','出库'),('qtct02','赠品入库','入库')"));
  }
  // Each line is priced at 30, and its money is 30 times the signed count, so a count of -3 gives
  // -90. The fixed date is where the QT260304 prefix of the document number comes from.
  TStockChangeDoc Doc(const QString& type, qlonglong count, const QString& gid = "C1BM") {
    TStockChangeDoc d;
    d.Date = QDate(2026, 3, 4);
    d.TypeCode = type;
    d.Remark = U("备注");
    d.OperID = "000";
    d.Lines = {{gid, Money::FromInt(30), count, Money::FromInt(30) * count}};
    return d;
  }
  // Counts document headers only. The refusal cases expect this count to stay at 0.
  qlonglong Docs() { return Num("select count(*) from transinfo"); }
};

// An out type takes a negative count and an in type a positive one, so posting -3 and then +3
// takes C1BM from 10 to 7 and back to 10.
TEST_F(StockChangePostTest, OutAndInMoveStockBySignAndLeaveCostAlone) {
  const QString out = PostStockChange(Doc("qtct01", -3));
  // The number is QT, then the document date as yymmdd, then a running sequence; only the fixed
  // prefix is checked.
  EXPECT_TRUE(out.startsWith("QT260304000")) << out.toStdString();
  EXPECT_EQ(StockOf("C1BM"), 7);
  PResultSet h = RunSql("select * from transinfo where Transcode=:t", {out});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Str("TransType"), U("报损出库"));
  // The header flag follows the direction of the type: -1 for out here, and 1 for the in document
  // further down.
  EXPECT_EQ(h->Int("InOutFlag"), -1);
  EXPECT_EQ(h->Cur("TransMoney"), Money::FromInt(-90));
  // The date is stored as text starting with yyyy-MM-dd and a space; the time part is not checked.
  EXPECT_EQ(h->Str("TransDate").left(11), "2026-03-04 ");
  EXPECT_EQ(h->Str("Remark"), U("备注"));
  PResultSet d = RunSql("select * from transdetail where TransCode=:t", {out});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Int("num"), -3);
  EXPECT_EQ(d->Cur("nmoney"), Money::FromInt(-90));
  // The line carries the price but no cost; GoodsCost is left as an empty Money.
  EXPECT_EQ(d->Cur("GoodsCost"), Money());
  EXPECT_EQ(d->Cur("GoodsPrice"), Money::FromInt(30));

  const QString in = PostStockChange(Doc("qtct02", 3));
  EXPECT_EQ(StockOf("C1BM"), 10);
  EXPECT_EQ(Num("select InOutFlag from transinfo where Transcode=:t", {in}), 1);
  // An incoming change does not re-average the cost price, unlike a purchase: 3 at 30 leaves the
  // cost at 30.25.
  EXPECT_DOUBLE_EQ(DM().Scalar("select CostPrice from GoodsInfo where StyleID='C1'").toDouble(), 30.25);
}

// Each case must be refused with no header or line written and the stock still 10. That includes
// the case where a valid line comes before the unknown one.
TEST_F(StockChangePostTest, RefusalsWriteNothing) {
  TStockChangeDoc none = Doc("qtct01", -1);
  none.Lines.clear();
  TStockChangeDoc unknown = Doc("qtct01", -1);
  unknown.Lines << TStockChangeLine{"NOPE", Money(), -1, Money()};
  // An empty type code and an unknown one give the same message. The count must match the
  // direction: out needs a negative count, and in needs a positive count, so 0 is refused too.
  const struct {
    TStockChangeDoc doc;
    const char* message;
  } cases[] = {
      {none, "终止保存单据，无数据保存！"},
      {Doc("", -1), "请选择库存变动类型！"},
      {Doc("qtct77", -1), "请选择库存变动类型！"},
      {Doc("qtct01", 2), "明细数量与库存变动类型不符！"},
      {Doc("qtct02", -2), "明细数量与库存变动类型不符！"},
      {Doc("qtct02", 0), "明细数量与库存变动类型不符！"},
      {unknown, "商品编码【NOPE】不存在！"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal([&] { PostStockChange(c.doc); }), U(c.message));
    EXPECT_EQ(Docs(), 0);
    EXPECT_EQ(Num("select count(*) from transdetail"), 0);
    EXPECT_EQ(StockOf("C1BM"), 10);
  }
  // With no type defined at all nothing can be saved.
  DM().Exec("delete from storagechangetype");
  EXPECT_EQ(Refusal([&] { PostStockChange(Doc("qtct01", -1)); }), U("请选择库存变动类型！"));
}

// The first free code after qtct01 and qtct02 is qtct03. The codes up to qtct99 are then filled
// with two-digit padding.
TEST_F(StockChangePostTest, CodesCountPastNinetyNine) {
  EXPECT_EQ(NextChangeTypeCode(), "qtct03");
  for (int i = 3; i <= 99; ++i)
    DM().RunSql("insert into storagechangetype(categoryid,category,inout) values(:c,:n,:i)",
                {QString("qtct%1").arg(i, 2, 10, QChar('0')), QString("T%1").arg(i), U("入库")}, true);
  // If the next code came from the largest code as a string, qtct99 would sort above qtct100 and
  // qtct100 would be handed out twice. Getting qtct101 shows the number part is compared as a
  // number.
  EXPECT_EQ(AddChangeType(U("第一百"), U("入库")), "qtct100");
  EXPECT_EQ(AddChangeType(U("第一百零一"), U("出库")), "qtct101");
  const QVector<TChangeType> all = ChangeTypes();
  // 2 from setup + 97 inserted (3 to 99) + 2 added = 101. The last one is qtct101, so the list is
  // ordered by the number in the code as well.
  ASSERT_EQ(all.size(), 101);
  EXPECT_EQ(all.back().categoryid, "qtct101");
  // A type added with the out direction reports a sign of -1.
  EXPECT_EQ(all.back().Sign(), -1);
}

// An empty refusal string means the name is accepted. Spaces alone count as empty, reserved
// document type names are refused, and so are names that contain either forbidden word at the
// start or the end.
TEST_F(StockChangePostTest, NamesThatAreRefused) {
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"  ", "请填写类别名称！"},
      {"库存盘点", "此名称是系统单据类型，请更换！"},
      {"期初库存", "此名称是系统单据类型，请更换！"},
      {"回款单", "此名称是系统单据类型，请更换！"},
      {"销售赠品", "类别名称不能包含“销售”或“采购”！"},
      {"退采购", "类别名称不能包含“销售”或“采购”！"},
      {"报损出库", "此类别名称已经存在，请更换！"},
      {"A'B", ""},
      {"10%损耗", ""},
  };
  // A quote or a percent sign in a name is accepted and compared as plain text.
  for (const auto& c : cases) EXPECT_EQ(ChangeTypeNameRefusal(U(c.name)), U(c.message)) << c.name;
  // AddChangeType refuses a duplicate name with the same message that the name check gives.
  EXPECT_EQ(Refusal([] { AddChangeType(U("赠品入库"), U("入库")); }), U("此类别名称已经存在，请更换！"));
  // A type keeps its own name when edited.
  EXPECT_EQ(ChangeTypeNameRefusal(U("报损出库"), "qtct01"), "");
}

// Once a document uses qtct01, changing its name or its direction is refused and deleting it is
// refused. Saving the same name and direction again is not refused, so the refusal only applies to
// a real change.
TEST_F(StockChangePostTest, ATypeInUseKeepsItsNameAndDirection) {
  PostStockChange(Doc("qtct01", -1));
  EXPECT_EQ(Refusal([] { UpdateChangeType("qtct01", U("报废出库"), U("出库")); }), U("此类型已发生业务，不能修改！"));
  EXPECT_EQ(Refusal([] { UpdateChangeType("qtct01", U("报损出库"), U("入库")); }), U("此类型已发生业务，不能修改！"));
  EXPECT_EQ(Refusal([] { DeleteChangeType("qtct01"); }), U("此类型已发生业务，不能删除！"));
  EXPECT_EQ(Refusal([] { UpdateChangeType("qtct01", U("报损出库"), U("出库")); }), "");
  EXPECT_EQ(Str("select category from storagechangetype where categoryid='qtct01'"), U("报损出库"));
  // An unused type can be renamed, turned and deleted.
  EXPECT_EQ(Refusal([] { UpdateChangeType("qtct02", U("盘盈入库"), U("出库")); }), "");
  // Both the name and the direction were stored; the SQL joins them into one string.
  EXPECT_EQ(Str("select category||inout from storagechangetype where categoryid='qtct02'"), U("盘盈入库出库"));
  EXPECT_EQ(Refusal([] { DeleteChangeType("qtct02"); }), "");
  // Only qtct01 is left after qtct02 is deleted.
  EXPECT_EQ(Num("select count(*) from storagechangetype"), 1);
}

// GetTransCode gives the number a window would show before posting, and the first post keeps it.
TEST_F(StockChangePostTest, ANumberTakenSinceTheWindowShowedItIsReplacedByTheNext) {
  TStockChangeDoc d = Doc("qtct01", -1);
  d.TransCode = GetTransCode("QT", d.Date);
  const QString first = PostStockChange(d);
  EXPECT_EQ(first, d.TransCode);
  // The window still shows the same number (another copy of the program
  // posted under it meanwhile): saved under the next one, not refused.
  const QString second = PostStockChange(d);
  // Everything except the last four digits must match, and the sequence goes up by one. The
  // document is saved under the new number and is not refused.
  EXPECT_EQ(second.left(second.size() - 4), first.left(first.size() - 4));
  EXPECT_EQ(second.right(4).toInt(), first.right(4).toInt() + 1);
  EXPECT_EQ(Docs(), 2);
  // Both documents were posted: 10 - 1 - 1 = 8.
  EXPECT_EQ(StockOf("C1BM"), 8);
}
