// The import's checks and postings on the demo shop: goods, members,
// suppliers and opening stock, every bad row with its reason, one
// transaction, and the search index, summaries and stock agreeing after.
#include <QTemporaryDir>

#include "define_fun.h"
#include "gram_index.h"
#include "import_post.h"
#include "../stock/print_qstring.h"
#include "import_files.h"
#include "period_picker.h"
#include "picker_ops.h"
#include "rpt_sum.h"
#include "stock_query.h"
#include "tavi_fixture.h"

using namespace dataimport;
using importtest::MakeXlsx;
using importtest::Texts;
using importtest::WriteBytes;
using importtest::WriteGb18030;

namespace {

// A sheet of text cells as a CSV file gives them; an empty text is an
// empty cell. Row numbers from 1.
TSheet Sheet(std::initializer_list<QStringList> rows) {
  TSheet s;
  // Reports the format that a CSV read gives, so the results read as they would for a real CSV
  // file.
  s.format = "CSV";
  int line = 0;
  for (const QStringList& cells : rows) {
    TRow r;
    // Every given row advances the line number, even one dropped below for being empty, so line
    // numbers stay those of the file.
    r.line = ++line;
    for (int c = 0; c < cells.size(); ++c)
      if (!cells[c].isEmpty()) r.cells.push_back(TSheetCell{c, TSheetCell::Text, cells[c]});
    // A row with no cells is left out, like a blank line in a file.
    if (!r.cells.isEmpty()) s.rows << r;
  }
  return s;
}

QStringList L(std::initializer_list<const char*> cells) {
  QStringList out;
  for (const char* c : cells) out << U(c);
  return out;
}

// By default existing records are skipped, missing names are not created and any bad row refuses
// the whole file; the remark goes on the stock document an import writes.
TOptions Opt(TKind kind, bool update = false, bool create = false, bool goodOnly = false) {
  TOptions o;
  o.kind = kind;
  o.update = update;
  o.createMissing = create;
  o.goodRowsOnly = goodOnly;
  o.remark = U("数据导入：测试");
  return o;
}

// "新增", "错误：reason" ... of each row.
QStringList Verdicts(const TPlan& p) {
  QStringList out;
  for (const TRowVerdict& v : p.rows)
    out << (v.reason.isEmpty() ? VerdictText(v.verdict) : VerdictText(v.verdict) + U("：") + v.reason);
  return out;
}

// Both checks return a list of problems, so an empty list means the search index and the summary
// tables agree with the shop's data.
void ExpectShopAgrees() {
  EXPECT_EQ(gramindex::Check(DM()), QStringList());
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
}

// The goods titles for the CSV-like sheets below; a row may give fewer cells than there are
// titles.
const QStringList kGoodsHead = L({"款号", "商品名称", "商品类别", "品牌", "单位", "吊牌价", "进价", "售价1", "售价2",
                                  "颜色", "尺码", "商品编码", "对应条码"});

class ImportPostTest : public TaviDemoTest {
 protected:
  QString Path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(ImportPostTest, GoodsFromAWorkbookBecomeStylesWithTheirVariants) {
  QJsonArray rows;
  QJsonArray head;
  for (const QString& t : kGoodsHead) head.append(t);
  rows.append(head);
  // N001 spans three rows with its style data merged down; N002 gives its
  // codes, with leading zeros and full-width digits, and its price as text.
  rows.append(QJsonArray{U("N001"), U("长袖衬衫"), U("衬衫"), U("朔嘉"), QJsonValue(), 199, 80, QJsonValue(), 170,
                         U("黑色"), U("M")});
  rows.append(QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                         QJsonValue(), QJsonValue(), U("黑色"), U("L")});
  rows.append(QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                         QJsonValue(), QJsonValue(), U("白色"), U("m")});
  rows.append(QJsonArray{U("N002"), U("直筒牛仔裤B"), U("003001"), U("02"), U("条"), U("２２９.50"), U("100"),
                         QJsonValue(), QJsonValue(), U("蓝色"), U("XL"), U("000777"), U("０６９０００１")});
  QString out;
  const QString merge = "for c in 'ABCDEFGHI':\n    ws.merge_cells(c + '2:' + c + '4')\n";
  ASSERT_TRUE(MakeXlsx(Path("goods.xlsx"), rows, merge, &out)) << out.toStdString();
  TSheet sheet;
  QString error;
  ASSERT_TRUE(ReadSheet(Path("goods.xlsx"), QString(), &sheet, &error)) << error.toStdString();

  const qlonglong styles = Num("select count(*) from GoodsInfo");
  const TPlan preview = Preview(sheet, Opt(TKind::Goods));
  ASSERT_EQ(preview.error, QString());
  // Every row is a variant, so the four rows give four "新增" even though there are only two styles.
  EXPECT_EQ(Verdicts(preview), L({"新增", "新增", "新增", "新增"}));
  EXPECT_EQ(Num("select count(*) from GoodsInfo"), styles);  // a preview writes nothing

  const TImportResult r = Import(sheet, Opt(TKind::Goods));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_EQ(r.message, U("导入完成：新增 4 条，更新 0 条，跳过 0 条，错误 0 条"));
  PResultSet s = RunSql("select * from GoodsInfo where StyleID='N001'");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Str("GoodsName"), U("长袖衬衫"));
  // JianMa holds the initials of the name.
  EXPECT_EQ(s->Str("JianMa"), "CXCS");
  // The category and brand are given by name and stored by code: 衬衫 as 001002, 朔嘉 as 01.
  EXPECT_EQ(s->Str("CategoryID"), "001002");
  EXPECT_EQ(s->Str("BrandID"), "01");
  EXPECT_EQ(s->Str("Unit"), U("件"));  // the category's unit
  EXPECT_EQ(s->Cur("TagPrice"), Money::FromInt(199));
  EXPECT_EQ(s->Cur("InPrice"), Money::FromInt(80));
  EXPECT_DOUBLE_EQ(s->Real("CostPrice"), 80);
  // Sale price 1 was left empty, so it takes the tag price; sale price 4 is not in the file at all
  // and takes it too, while sale price 2 keeps the 170 given.
  EXPECT_EQ(s->Cur("SalePrice1"), Money::FromInt(199));  // not given: the tag price
  EXPECT_EQ(s->Cur("SalePrice2"), Money::FromInt(170));
  EXPECT_EQ(s->Cur("SalePrice4"), Money::FromInt(199));
  PResultSet v = RunSql("select GoodsID,ColorName,SizeName,Barcode,Maxcount,Mincount,CurStorageCount,IsStop "
                        "from GoodsDetailInfo where StyleID='N001' order by ID");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->RecordCount(), 3);
  // Code: style number + colour code + size code; the barcode the same.
  EXPECT_EQ(v->Value(0, "GoodsID").toString(), "N0010102");
  EXPECT_EQ(v->Value(1, "GoodsID").toString(), "N0010103");
  EXPECT_EQ(v->Value(2, "GoodsID").toString(), "N0010202");
  EXPECT_EQ(v->Value(2, "SizeName").toString(), "M");  // the size as the shop names it
  EXPECT_EQ(v->Value(0, "Barcode").toString(), "N0010102");
  EXPECT_EQ(v->Value(0, "Maxcount").toInt(), 40);  // the category's limits
  EXPECT_EQ(v->Value(0, "Mincount").toInt(), 2);
  EXPECT_EQ(v->Value(0, "CurStorageCount").toInt(), 0);
  // Codes given in the file are kept as text, with leading zeros intact and full-width digits
  // turned into ASCII: "０６９０００１" becomes 0690001.
  EXPECT_EQ(Str("select GoodsID||'/'||Barcode from GoodsDetailInfo where StyleID='N002'"), "000777/0690001");
  EXPECT_EQ(Str("select Unit from GoodsInfo where StyleID='N002'"), U("条"));
  // The full-width "２２９.50" is read as 229.50; multiplied by 100 in SQL that is 22950.
  EXPECT_EQ(Num("select TagPrice*100 from GoodsInfo where StyleID='N002'"), 22950);
  // The counter's searches find them.
  PResultSet found = pickers::SearchGoods(pickers::gmVariant, "0690001");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Str("GoodsID"), "000777");
  // The initials also match a demo style, so only N001's rows are counted: one for each of its
  // three variants.
  found = pickers::SearchGoods(pickers::gmVariant, "CXCS");  // the initials, also in 商务长袖衬衫's
  ASSERT_TRUE(found);
  int n001 = 0;
  for (int i = 0; i < found->RecordCount(); ++i) n001 += found->Value(i, "StyleID").toString() == "N001";
  EXPECT_EQ(n001, 3);
  ExpectShopAgrees();
}

TEST_F(ImportPostTest, EveryBadGoodsRowSaysWhyAndNothingIsWritten) {
  // A second category named like the demo's "T恤", and a barcode two variants share.
  DM().Exec("insert into goodscategory(categoryid,category,unit,parentid) values('009','T恤','件','0')");
  const TSheet sheet = Sheet({
      kGoodsHead,
      L({"G1", "好", "衬衫", "朔嘉", "", "10", "5", "", "", "黑色", "S"}),              // 2 good
      L({"", "无款号", "衬衫", "朔嘉", "", "10", "", "", "", "黑色", "S"}),            // 3
      L({"G2", "x", "衬衫", "朔嘉", "", "abc", "-1", "", "", "黑色", "S"}),            // 4
      L({"G3", "x", "衬衫", "朔嘉", "", "", "", "", "", "酒红", "S"}),                  // 5
      L({"G4", "x", "衬衫", "朔嘉", "", "", "", "", "", "黑色", "XXXL"}),               // 6
      L({"G1", "坏", "衬衫", "朔嘉", "", "10", "5", "", "", "黑色", "M"}),              // 7
      L({"G1", "", "", "", "", "", "", "", "", "黑色", "S"}),                          // 8
      L({"G5", "x", "衬衫", "朔嘉", "", "", "", "", "", "黑色", "S", "A0010201"}),      // 9
      L({"G6", "x", "衬衫", "朔嘉", "", "", "", "", "", "黑色", "S", "", "6900100001000"}),  // 10
      L({"G7", "x", "", "", "", "", "", "", "", "黑色", "S"}),                          // 11
      L({"G8", "x", "T恤", "朔嘉", "", "", "", "", "", "黑色", "S"}),                   // 12
      L({"G9", "x", "衬衫", "无牌", "", "", "", "", "", "黑色", "S"}),                  // 13
      L({"GA", "x", "衬衫", "朔嘉", "", "", "", "", "", "黑色", "S", "GA1", "B1"}),     // 14 good
      L({"GB", "x", "衬衫", "朔嘉", "", "", "", "", "", "黑色", "S", "GA1", "B1"}),     // 15
      L({"A001", "x", "衬衫", "朔嘉", "", "", "", "", "", "白色", "S", "NEWCODE"}),     // 16
      L({"ABCDEFGHIJKLMNOPQRSTU", "x", "衬衫", "朔嘉", "", "", "", "", "", "黑色", "S"}),  // 17
  });
  const qlonglong styles = Num("select count(*) from GoodsInfo");
  const qlonglong variants = Num("select count(*) from GoodsDetailInfo");
  const TPlan p = Preview(sheet, Opt(TKind::Goods));
  ASSERT_EQ(p.error, QString());
  EXPECT_EQ(Verdicts(p),
            L({"新增",
               "错误：款号不能为空",
               "错误：吊牌价“abc”不是金额；进价不能是负数（-1）",
               "错误：颜色“酒红”不存在（可勾选自动添加）",
               "错误：尺码“XXXL”不存在（可勾选自动添加）",
               "错误：商品名称与第2行不同（同一款号的款式资料应一致）",
               "错误：颜色“黑色”尺码“S”与第2行重复",
               "错误：商品编码“A0010201”已被款号“A001”使用",
               "错误：条码“6900100001000”已被商品“A0010201”使用",
               "错误：新款号需要商品类别；新款号需要品牌",
               "错误：商品类别“T恤”有2个同名类别，请填写类别编号",
               "错误：品牌“无牌”不存在（可勾选自动添加）",
               "新增",
               "错误：商品编码“GA1”与第14行重复",
               "错误：款号“A001”已有颜色“白色”尺码“S”的商品（编码A0010201）",
               "错误：款号“ABCDEFGHIJKLMNOPQRSTU”超过20个字符"}));
  EXPECT_EQ(p.added, 2);
  EXPECT_EQ(p.errors, 14);

  // Without good-rows-only, fourteen bad rows refuse the whole import and neither table grows.
  const TImportResult r = Import(sheet, Opt(TKind::Goods));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, U("文件中有 14 行错误，没有导入任何数据（改正后再导入，或选择只导入正确的行）"));
  EXPECT_EQ(Num("select count(*) from GoodsInfo"), styles);
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo"), variants);

  // The good rows alone, when asked for.
  const TImportResult good = Import(sheet, Opt(TKind::Goods, false, false, true));
  ASSERT_TRUE(good.ok) << good.message.toStdString();
  EXPECT_EQ(Num("select count(*) from GoodsInfo"), styles + 2);
  EXPECT_EQ(Str("select GoodsName from GoodsInfo where StyleID='G1'"), U("好"));
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where StyleID in ('G1','GA')"), 2);
  ExpectShopAgrees();
}

TEST_F(ImportPostTest, ExistingGoodsAreSkippedOrUpdatedAndMissingNamesMade) {
  // A001 holds 白色/红色/蓝色 in S..XXL (codes A001 + colour + size code).
  const TSheet sheet = Sheet({
      L({"款号", "商品名称", "吊牌价", "售价1", "颜色", "尺码", "对应条码", "库存上限", "停售"}),
      L({"a001", "纯棉圆领T恤（新）", "69", "65", "白色", "S", "", "", ""}),
      L({"A001", "", "", "", "白色", "M", "6999", "88", "是"}),
      L({"A001", "", "", "", "酒红", "S", "", "", ""}),
  });
  const QString oldName = Str("select GoodsName from GoodsInfo where StyleID='A001'");
  // Sale price 2 is not in the file; it is read now to show later that an update keeps it.
  const Money sale2 = Money::FromVariant(DM().Scalar("select SalePrice2 from GoodsInfo where StyleID='A001'"));
  // Skipping: the existing variants stay; a new colour is an error without "create".
  TPlan p = Preview(sheet, Opt(TKind::Goods));
  EXPECT_EQ(Verdicts(p), L({"跳过：商品已存在（选择了跳过已有的记录）", "跳过：商品已存在（选择了跳过已有的记录）",
                            "错误：颜色“酒红”不存在（可勾选自动添加）"}));
  // With "create" the new colour is made (the next number) and the variant added.
  TImportResult r = Import(sheet, Opt(TKind::Goods, false, true));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_EQ(Verdicts(r.plan), L({"跳过：商品已存在（选择了跳过已有的记录）", "跳过：商品已存在（选择了跳过已有的记录）",
                                 "新增：款号已存在，添加新的颜色尺码"}));
  EXPECT_TRUE(r.plan.notes.contains(U("将新建颜色：酒红（编号09）"))) << r.plan.notes.join("|").toStdString();
  EXPECT_EQ(Str("select ColorName from ColorInfo where ColorID='09'"), U("酒红"));
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where GoodsID='A0010901'"), 1);
  EXPECT_EQ(Str("select GoodsName from GoodsInfo where StyleID='A001'"), oldName);

  // Updating: the style data and the variant as the file gives them.
  r = Import(sheet, Opt(TKind::Goods, true));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_EQ(Verdicts(r.plan), L({"更新：更新款式资料", "更新", "跳过：与现有资料相同"}));
  PResultSet s = RunSql("select GoodsName,JianMa,TagPrice,SalePrice1,SalePrice2,CategoryID from GoodsInfo where StyleID='A001'");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Str("GoodsName"), U("纯棉圆领T恤（新）"));
  // The initials are recomputed from the new name.
  EXPECT_EQ(s->Str("JianMa"), "CMYLTXX");
  EXPECT_EQ(s->Cur("TagPrice"), Money::FromInt(69));
  EXPECT_EQ(s->Cur("SalePrice1"), Money::FromInt(65));
  EXPECT_EQ(s->Cur("SalePrice2"), sale2);  // not in the file: kept
  // The category is not in the file, so the style keeps its own.
  EXPECT_EQ(s->Str("CategoryID"), "001001");
  PResultSet v = RunSql("select Barcode,Maxcount,IsStop from GoodsDetailInfo where GoodsID='A0010202'");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Str("Barcode"), "6999");
  EXPECT_EQ(v->Int("Maxcount"), 88);
  EXPECT_TRUE(v->Bool("IsStop"));
  // The same file again changes nothing.
  r = Import(sheet, Opt(TKind::Goods, true));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, U("没有需要导入的行，没有写入任何数据（新增 0 条，更新 0 条，跳过 3 条，错误 0 条）"));
  ExpectShopAgrees();
}

TEST_F(ImportPostTest, MissingCategoriesBrandsAndSizesAreMadeWhenAsked) {
  const TSheet sheet = Sheet({
      L({"款号", "商品名称", "类别", "品牌", "颜色", "尺码"}),
      L({"K1", "羽绒马甲", "马甲", "北风", "黑色", "XXXL"}),
      L({"K1", "", "", "", "藏青", "XXXL"}),
      L({"K2", "羽绒背心", "马甲", "北风", "黑色", "XXXL"}),
  });
  // All three missing names get made: a top-level category 马甲, brand 北风 and size XXXL.
  const TImportResult r = Import(sheet, Opt(TKind::Goods, false, true));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_TRUE(r.plan.notes.contains(U("将新建尺码：XXXL（编号07）")));
  EXPECT_TRUE(r.plan.notes.contains(U("将新建品牌：北风（编号04）")));
  EXPECT_TRUE(r.plan.notes.contains(U("将新建商品类别（顶层）：马甲")));
  const QString cat = Str("select categoryid from goodscategory where category=:c", {U("马甲")});
  EXPECT_EQ(cat, "006");  // after the demo's top levels 001..005
  // Two styles name 马甲, yet it is created only once.
  EXPECT_EQ(Num("select count(*) from goodscategory where category=:c", {U("马甲")}), 1);
  // K2 is filed under the category created for the file, with the new brand 04 and unit 件.
  EXPECT_EQ(Str("select CategoryID||'/'||BrandID||'/'||Unit from GoodsInfo where StyleID='K2'"), cat + U("/04/件"));
  PResultSet k1 = RunSql("select GoodsID from GoodsDetailInfo where StyleID='K1' order by ID");
  ASSERT_TRUE(k1);
  ASSERT_EQ(k1->RecordCount(), 2);
  // Both variants end in the new size code 07: K1 + 01 (黑色) + 07, then K1 + 08 (藏青) + 07.
  EXPECT_EQ(k1->Value(0, 0).toString(), "K10107");
  EXPECT_EQ(k1->Value(1, 0).toString(), "K10807");
  ExpectShopAgrees();
}

TEST_F(ImportPostTest, MembersWithBirthdaysLevelsAndCards) {
  const TSheet sheet = Sheet({
      L({"卡号", "姓名", "性别", "出生日期", "生日类型", "会员级别", "手机", "卡内余额", "积分", "备注"}),
      L({"000888", "周杰", "男", "1995/2/29", "农历", "金卡会员", "１３９０００００００１", "100.5", "20", "老客户"}),  // 2
      L({"000889", "吴倩", "女", "19920229", "阳历", "MV02", "", "", "", ""}),                    // 3
      L({"1001", "张丽", "女", "", "", "", "13800000000", "999", "900", ""}),                    // 4 update
      L({"1002", "王五", "", "", "", "", "", "", "", ""}),                                       // 5
      L({"000890", "郑一", "未知", "2024-12-30", "阴历", "", "", "", "", ""}),                   // 6
      L({"000891", "钱二", "", "2023-02-29", "阳历", "黑卡", "", "-5", "1.5", ""}),              // 7
      L({"000888", "周杰", "", "", "", "", "", "", "", ""}),                                     // 8
      L({"0000", "零售", "", "", "", "", "", "", "", ""}),                                       // 9
      L({"000892", "", "", "", "", "", "", "", "", ""}),                                         // 10
  });
  // Updating is on, so 1001 is an update; the other rows below are new numbers or errors.
  const TPlan p = Preview(sheet, Opt(TKind::Members, true));
  ASSERT_EQ(p.error, QString());
  EXPECT_EQ(Verdicts(p),
            L({"新增", "新增",
               "更新：卡内余额只在新增会员时导入（现有 200.00，文件中 999.00）",
               "错误：客户编号“1002”已被会员“王强”使用",
               "错误：性别“未知”不是可用的值（男、女）；出生日期：农历2024年12月30日不存在",
               "错误：出生日期：2023年2月29日不存在；客户级别“黑卡”不存在；卡内余额不能是负数（-5）；当前积分“1.5”不是整数",
               "错误：客户编号“000888”与第2行重复",
               "错误：“0000”是系统默认客户，不能导入",
               "错误：新会员需要客户姓名"}));

  const TImportResult r = Import(sheet, Opt(TKind::Members, true, false, true));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  PResultSet c = RunSql("select * from ClientInfo where ClientID='000888'");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Str("ClientName"), U("周杰"));
  EXPECT_EQ(c->Str("JianMa"), "ZJ");
  EXPECT_EQ(c->Str("Birthday"), "1995-02-29");  // lunar: no Gregorian 29 February 1995 needed
  EXPECT_EQ(c->Str("BirthdayType"), U("阴历"));
  EXPECT_EQ(c->Str("LevelID"), "MV03");
  // Full-width digits in the mobile number are stored as ASCII.
  EXPECT_EQ(c->Str("Mobile"), "13900000001");
  // The balance 100.5 is stored as 1005000 units, that is 10000 units per yuan.
  EXPECT_EQ(c->Cur("Balance"), Money::FromUnits(1005000));
  EXPECT_EQ(c->Int("Integral"), 20);
  // Fields the file does not give take their defaults: state 正常, price 售价1 and today as the
  // registration date.
  EXPECT_EQ(c->Str("State"), U("正常"));
  EXPECT_EQ(c->Str("UsedPrice"), U("售价1"));
  EXPECT_EQ(c->Str("RegDate"), DateText(QDate::currentDate()));
  // The compact date 19920229 is read as 1992-02-29, a real leap day, so the Gregorian birthday is
  // accepted.
  EXPECT_EQ(Str("select LevelID||Birthday from ClientInfo where ClientID='000889'"), "MV021992-02-29");
  // An update takes the cells given; the balance stays.
  c = RunSql("select * from ClientInfo where ClientID='1001'");
  EXPECT_EQ(c->Str("Mobile"), "13800000000");
  EXPECT_EQ(c->Int("Integral"), 900);
  EXPECT_EQ(c->Cur("Balance"), Money::FromInt(200));
  // The file leaves the birthday and level empty for 1001, so the update keeps the existing
  // values.
  EXPECT_EQ(c->Str("Birthday"), "1988-03-15");
  EXPECT_EQ(c->Str("LevelID"), "MV02");
  ExpectShopAgrees();
}

TEST_F(ImportPostTest, MembersFromAGb18030File) {
  const QString text = U(
      "客户编号,客户姓名,性别,出生日期,生日类型,客户级别,移动电话,指定折扣,状态,卡内余额,当前积分\r\n"
      "008001,欧阳娜娜,女,1995-08-15,阴历,银卡会员,13700000001,0.9,正常,50,10\r\n"
      "008002,司马光,男,,,,,,挂失,,\r\n");
  // iconv writes the file in GB18030, so the reader cannot take it as UTF-8.
  ASSERT_TRUE(WriteGb18030(Path("members.csv"), text));
  TSheet sheet;
  QString error;
  // The member kind's header test is passed to ReadSheet; the format it reports names the encoding
  // it settled on.
  ASSERT_TRUE(ReadSheet(Path("members.csv"), QString(), &sheet, &error, HeaderTest(TKind::Members)))
      << error.toStdString();
  EXPECT_EQ(sheet.format, U("CSV（GB18030）"));
  const TImportResult r = Import(sheet, Opt(TKind::Members));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  // The level name 银卡会员 is stored as MV02, and the initials come from the full four-character
  // name.
  EXPECT_EQ(Str("select ClientName||JianMa||LevelID||State from ClientInfo where ClientID='008001'"),
            U("欧阳娜娜OYNNMV02正常"));
  EXPECT_DOUBLE_EQ(DM().Scalar("select CRebate from ClientInfo where ClientID='008001'").toDouble(), 0.9);
  // 008002 gives no level and gets MV01; its state 挂失 is taken from the file.
  EXPECT_EQ(Str("select LevelID||State from ClientInfo where ClientID='008002'"), U("MV01挂失"));
}

TEST_F(ImportPostTest, SuppliersAddedUpdatedAndChecked) {
  const TSheet sheet = Sheet({
      L({"编号", "名称", "联系人", "联系电话", "加入日期", "我方余额", "备注信息", "传真"}),
      L({"S003", "深圳东门服饰", "李四", "0755-1234", "2024/3/1", "500", "", ""}),
      L({"S001", "", "陈总", "", "", "", "", "020-1"}),
      L({"S003", "重复", "", "", "", "", "", ""}),
      L({"S009", "", "", "", "", "", "", ""}),
      L({"S010", "日期坏", "", "", "2024-13-01", "", "", ""}),
  });
  const TPlan p = Preview(sheet, Opt(TKind::Suppliers, true));
  // The supplier's own balance column is named in the notes and not imported, so S003's balance
  // stays 0 though the file says 500.
  EXPECT_TRUE(p.notes.contains(U("列“我方余额”不导入：预付款只由采购和付款改变，此列不导入")));
  // S001 exists, so with updating on the row updates only the contact and the fax; a new supplier
  // without a name is an error.
  EXPECT_EQ(Verdicts(p), L({"新增", "更新", "错误：编号“S003”与第2行重复", "错误：新供货商需要名称",
                            "错误：加入日期“2024-13-01”不是日期（应如 1990-05-01）"}));
  const TImportResult r = Import(sheet, Opt(TKind::Suppliers, true, false, true));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  // The joining date "2024/3/1" is stored as 2024-03-01.
  EXPECT_EQ(Str("select Supplier||jianma||linker||indate from Supplierinfo where Supplierid='S003'"),
            U("深圳东门服饰SZDMFS李四2024-03-01"));
  EXPECT_EQ(Num("select balance from Supplierinfo where Supplierid='S003'"), 0);
  // S001 keeps its name and phone number from the demo; only the contact and the fax change.
  EXPECT_EQ(Str("select Supplier||linker||fax||tel from Supplierinfo where Supplierid='S001'"),
            U("广州白马服装批发陈总020-1020-83330000"));
}

TEST_F(ImportPostTest, OpeningStockIsOneDocumentTheReportsList) {
  DM().Exec("update GoodsDetailInfo set Barcode='DUP' where GoodsID in ('A0020301','A0020302')");
  const qlonglong before1 = Num("select CurStorageCount from GoodsDetailInfo where GoodsID='A0010201'");
  const qlonglong before2 = Num("select CurStorageCount from GoodsDetailInfo where GoodsID='A0010202'");
  const TSheet sheet = Sheet({
      L({"商品编码", "对应条码", "数量", "成本价"}),
      L({"A0010201", "", "10", "30"}),              // 2
      L({"", "6900100001001", "5", ""}),            // 3 A0010202 by its barcode
      L({"NOPE", "", "1", ""}),                     // 4
      L({"", "DUP", "1", ""}),                      // 5
      L({"A0010203", "", "-2", ""}),                // 6
      L({"a0010201", "", "1", ""}),                 // 7
      L({"A0010204", "6900100001000", "1", ""}),    // 8
      L({"A0010205", "", "0", ""}),                 // 9
      L({"", "", "3", ""}),                         // 10
  });
  const TPlan p = Preview(sheet, Opt(TKind::Stock));
  EXPECT_EQ(Verdicts(p), L({"新增", "新增", "错误：商品编码“NOPE”不存在", "错误：条码“DUP”对应2个商品，请填写商品编码",
                            "错误：数量不能是负数", "错误：与第2行是同一商品（A0010201）",
                            "错误：条码“6900100001000”与商品编码“A0010204”的条码“6900100001003”不同",
                            "跳过：数量为0", "错误：商品编码和对应条码都是空白"}));
  const double cost = DM().Scalar("select CostPrice from GoodsInfo where StyleID='A001'").toDouble();
  const qlonglong stock = Num("select sum(CurStorageCount) from GoodsDetailInfo where StyleID='A001'");
  const TImportResult r = Import(sheet, Opt(TKind::Stock, false, false, true));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  // The document code is QC, then today as yyMMdd, then a number beginning with 000.
  ASSERT_TRUE(r.docCode.startsWith("QC" + QDate::currentDate().toString("yyMMdd") + "000")) << r.docCode.toStdString();
  PResultSet h = RunSql("select * from transinfo where Transcode=:tc", {r.docCode});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Str("TransType"), U("期初库存"));
  EXPECT_EQ(h->Int("InOutFlag"), 1);
  EXPECT_EQ(h->Str("CSID"), "");
  EXPECT_EQ(h->Str("Remark"), U("数据导入：测试"));
  EXPECT_EQ(h->Cur("TransMoney"), Money::FromInt(300) + Money::FromDouble(cost).Round(4) * 5);
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID='A0010201'"), before1 + 10);
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID='A0010202'"), before2 + 5);
  // Stock coming in at a cost moves the style's cost as a purchase does.
  const double expected = RoundDecimals(6, (300 + cost * stock + cost * 5) / (10 + stock + 5));
  EXPECT_NEAR(DM().Scalar("select CostPrice from GoodsInfo where StyleID='A001'").toDouble(), expected, 1e-6);
  // The stock document report lists it with its lines.
  PResultSet docs = stock::StockDocRows(DateRange(QDate::currentDate(), QDate::currentDate()),
                                        {stock::TStockDocFilter::Opening, QString(), QString()});
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->Str("Transcode"), r.docCode);
  PResultSet lines = stock::StockDocLines(r.docCode);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->RecordCount(), 2);
  // The document's lines follow the file's order: A0010201, then A0010202.
  EXPECT_EQ(lines->Value(1, "GoodsID").toString(), "A0010202");
  ExpectShopAgrees();

  // Again: the variants have their opening stock; skipped, or brought to the file's figure.
  const TSheet again = Sheet({L({"商品编码", "数量"}), L({"A0010201", "12"}), L({"A0010202", "5"})});
  // With the default of skipping, both variants already have opening stock, so nothing is written
  // and the import reports failure.
  TImportResult second = Import(again, Opt(TKind::Stock));
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(Verdicts(second.plan), L({"跳过：已有期初库存 10（选择了跳过已有的记录）", "跳过：已有期初库存 5（选择了跳过已有的记录）"}));
  // Updating raises A0010201 from 10 to 12 in a new document, which holds only the difference of
  // 2; A0010202 already has 5 and is skipped.
  second = Import(again, Opt(TKind::Stock, true));
  ASSERT_TRUE(second.ok) << second.message.toStdString();
  EXPECT_EQ(Verdicts(second.plan), L({"更新：期初库存由 10 改为 12", "跳过：与现有期初库存相同"}));
  EXPECT_NE(second.docCode, r.docCode);
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID='A0010201'"), before1 + 12);
  EXPECT_EQ(Num("select num from transdetail where TransCode=:tc", {second.docCode}), 2);
  ExpectShopAgrees();
}

TEST_F(ImportPostTest, AFailingWriteLeavesTheShopAsItWas) {
  const TSheet sheet = Sheet({
      L({"款号", "商品名称", "商品类别", "品牌", "颜色", "尺码"}),
      L({"F1", "一", "衬衫", "新牌", "黑色", "S"}),
      L({"F1", "", "", "", "黑色", "M"}),
      L({"F2", "二", "衬衫", "新牌", "黑色", "S"}),
  });
  const qlonglong styles = Num("select count(*) from GoodsInfo");
  const qlonglong brands = Num("select count(*) from BrandInfo");
  // Every insert into GoodsDetailInfo now fails, after the brand 新牌 and the styles in the same
  // import may already be written; the checks below show all of them undone.
  fixture::FailInserts("GoodsDetailInfo", "disk full");
  const TImportResult r = Import(sheet, Opt(TKind::Goods, false, true));
  fixture::StopFailingInserts("GoodsDetailInfo");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.startsWith(U("导入失败，没有写入任何数据："))) << r.message.toStdString();
  EXPECT_TRUE(r.message.contains("disk full")) << r.message.toStdString();
  // No transaction is left open after the failure.
  EXPECT_FALSE(DM().InTransaction());
  EXPECT_EQ(Num("select count(*) from GoodsInfo"), styles);
  EXPECT_EQ(Num("select count(*) from BrandInfo"), brands);
  ExpectShopAgrees();
}

TEST_F(ImportPostTest, FilesThatAreNotOfTheKindAreRefusedWhole) {
  // A sheet each kind must refuse as a whole, with the message expected in both preview and
  // import.
  struct Case {
    TKind kind;
    TSheet sheet;
    const char* error;
  } cases[] = {
      {TKind::Goods, Sheet({L({"客户编号", "客户姓名"}), L({"1", "a"})}),
       "找不到列标题：文件前2行中没有“款号”列。商品资料的列标题是：款号、商品名称、商品类别、品牌、单位、季节、吊牌价、进价、"
       "售价1、售价2、售价3、售价4、颜色、尺码、商品编码、对应条码、库存上限、库存下限、停售、供货商"},
      {TKind::Goods, Sheet({L({"款号", "商品名称", "颜色"}), L({"A", "b", "c"})}), "第1行的列标题中缺少：尺码"},
      {TKind::Members, Sheet({L({"客户编号", "卡号"}), L({"1", "2"})}), "第1行有两列都是“客户编号”（第A列和第B列），不知用哪一列"},
      {TKind::Stock, Sheet({L({"商品编码", "数量"})}), "列标题下面没有数据行"},
      {TKind::Suppliers, TSheet(), "文件中没有任何内容"},
  };
  // A file-level error gives a preview without rows, and the import fails with the same text.
  for (const Case& c : cases) {
    const TPlan p = Preview(c.sheet, Opt(c.kind));
    EXPECT_EQ(p.error, U(c.error));
    EXPECT_TRUE(p.rows.isEmpty());
    const TImportResult r = Import(c.sheet, Opt(c.kind));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, U(c.error));
  }
  // A title row below a caption, titles written loosely, unknown columns named.
  const TPlan p = Preview(Sheet({L({"供货商资料"}), L({"* 编 号：", "名称", "QQ"}), L({"S100", "x", "123"})}),
                         Opt(TKind::Suppliers));
  EXPECT_EQ(p.error, QString());
  EXPECT_EQ(p.headerLine, 2);
  EXPECT_EQ(p.notes, L({"第2行是列标题，它上面的行不导入", "不认识的列，不导入：QQ"}));
  EXPECT_EQ(Verdicts(p), L({"新增"}));
}

TEST_F(ImportPostTest, FormulasAndErrorValuesInAWorkbookAreRowErrors) {
  QJsonArray rows;
  rows.append(importtest::Texts({"商品编码", "数量", "成本价"}));
  // openpyxl stores a string beginning with "=" as a formula and saves no value for it, so the
  // reader finds a formula without a result.
  rows.append(QJsonArray{U("A0010201"), U("=1+2"), 10});
  rows.append(QJsonArray{U("A0010202"), 4, U("=NA()")});
  ASSERT_TRUE(MakeXlsx(Path("f.xlsx"), rows));
  TSheet sheet;
  QString error;
  ASSERT_TRUE(ReadSheet(Path("f.xlsx"), QString(), &sheet, &error)) << error.toStdString();
  const TPlan p = Preview(sheet, Opt(TKind::Stock));
  const QString formula = U("是公式，文件中没有它的计算结果（请在电子表格程序中打开并保存一次，或把公式换成数值）");
  // The formula's column is named in each row's reason: 数量 on the first row, 成本价 on the second.
  EXPECT_EQ(Verdicts(p), QStringList({U("错误：数量") + formula, U("错误：成本价") + formula}));
}

TEST_F(ImportPostTest, AStyleWhoseRowsAreAllBadIsNotTouchedByTheGoodRows) {
  // Updating with the good rows only: A002's one row is bad (its barcode is
  // A0010201's), so its new name is not written either; A003's good row
  // updates it.
  const QString a002 = Str("select GoodsName from GoodsInfo where StyleID='A002'");
  const TSheet sheet = Sheet({
      L({"款号", "商品名称", "颜色", "尺码", "对应条码"}),
      L({"A002", "改名二", "红色", "S", "6900100001000"}),
      L({"A003", "改名三", "", "", ""}),
      L({"A003", "改名三", "红色", "S", ""}),
  });
  // Updating with good rows only: A002's only row is bad, and only A003's second row is good.
  const TImportResult r = Import(sheet, Opt(TKind::Goods, true, false, true));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  // A003's row without colour and size is an error of its own, but it does not stop the good row
  // below from updating the style's name.
  EXPECT_EQ(Verdicts(r.plan), L({"错误：条码“6900100001000”已被商品“A0010201”使用", "错误：颜色不能为空；尺码不能为空",
                                 "新增：款号已存在，添加新的颜色尺码；更新款式资料"}));
  // A style whose rows are all bad keeps the name it had before.
  EXPECT_EQ(Str("select GoodsName from GoodsInfo where StyleID='A002'"), a002);
  EXPECT_EQ(Str("select GoodsName from GoodsInfo where StyleID='A003'"), U("改名三"));
  ExpectShopAgrees();
}
