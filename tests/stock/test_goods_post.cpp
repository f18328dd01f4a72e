// Style postings without widgets: codes, automatic style numbers, saving a
// style with its variants, deleting styles and variants.
#include "goods_post.h"
#include "post_test_util.h"
#include "print_qstring.h"
#include "tavi_fixture.h"

using namespace stock;

namespace {
// Builds a complete style head with four distinct sale prices and an InPrice of 88.5, but no cost
// price.
TGoodsStyle Style(const QString& sid) {
  TGoodsStyle s;
  s.StyleID = sid;
  s.GoodsName = U("测试长袖衬衫");
  s.CategoryID = "001002";
  s.BrandID = "01";
  s.Season = U("春夏");
  s.Unit = U("件");
  s.TagPrice = Money::FromInt(199);
  s.InPrice = Money::FromDouble(88.5);
  s.SalePrice1 = Money::FromInt(199);
  s.SalePrice2 = Money::FromInt(180);
  s.SalePrice3 = Money::FromInt(170);
  s.SalePrice4 = Money::FromInt(160);
  return s;
}

// Builds a variant whose barcode is its own code, with a maximum stock of 30 and a minimum of 2.
TGoodsVariant Row(const QString& gid, const QString& color = U("黑色"), const QString& size = "M") {
  TGoodsVariant r;
  r.GoodsID = gid;
  r.ColorName = color;
  r.SizeName = size;
  r.Barcode = gid;
  r.MaxCount = 30;
  r.MinCount = 2;
  return r;
}
}  // namespace

class GoodsPostTest : public TaviDemoTest {
 protected:
  // The stored variants of a style as the editor loads them.
  QVector<TGoodsVariant> Load(const QString& sid) {
    // Rows come in ID order, and MyID and OldGoodsID carry the stored ID and code next to the
    // editable fields.
    QVector<TGoodsVariant> rows;
    for (PResultSet rs = RunSql("select * from GoodsDetailInfo where StyleID=:sid order by ID", {sid}); rs && !rs->Eof();
         rs->Next()) {
      TGoodsVariant r;
      r.MyID = rs->Field("ID").toLongLong();
      r.GoodsID = r.OldGoodsID = rs->Str("GoodsID");
      r.ColorName = rs->Str("ColorName");
      r.SizeName = rs->Str("SizeName");
      r.Barcode = rs->Str("Barcode");
      r.MaxCount = rs->Int("Maxcount");
      r.MinCount = rs->Int("Mincount");
      r.IsStop = rs->Bool("IsStop");
      rows << r;
    }
    return rows;
  }
  // Adds a one-piece document line for a goods code to transdetail or GuaDanDetail, the tables the
  // use checks and code renames look at.
  void Line(const QString& table, const QString& tc, const QString& gid) {
    DM().Exec(QString("insert into %1(TransCode,GoodsID,num) values(:tc,:gid,1)").arg(table), {tc, gid});
  }
};

// LikeEscape puts a backslash before %, _ and backslash itself, and LikeAny wraps text in % for a
// contains search. DateSerial writes a day count as five zero-padded digits, so 1900-01-01 gives
// 00002.
TEST(GoodsText, LikePatternsMatchThemselvesOnly) {
  EXPECT_EQ(LikeEscape(U("a%b_c\\d")), U("a\\%b\\_c\\\\d"));
  EXPECT_EQ(LikeAny("x"), "%x%");
  EXPECT_EQ(DateSerial(QDate(2015, 6, 1)), "42156");
  EXPECT_EQ(DateSerial(QDate(1900, 1, 1)), "00002");
}

// A goods code is the trimmed style number followed by the colour's code and then the size's code.
// Each part is added only when its name is known.
TEST_F(GoodsPostTest, GoodsCodeFromColourAndSizeCodes) {
  struct Case {
    const char* style;
    const char* color;
    const char* size;
    const char* code;
  } cases[] = {
      {" A001 ", "黑色", "M", "A0010102"},  // trimmed style, 黑色 = 01, M = 02
      {"Z9", "藏青", "均码", "Z90806"},
      {"Z9", "紫色", "L", "Z903"},  // an unknown colour adds nothing
      {"Z9", "", "", "Z9"},
      {"Z9", "黑色", "xl", "Z90104"},  // names compare without regard to case
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeGoodsID(U(c.style), U(c.color), U(c.size)), U(c.code)) << c.style << c.color << c.size;
}

// The next number is the day serial, then the largest purely numeric suffix of that day plus one,
// written with at least three digits. So 42156005 gives 42156006, and 42156999 gives 421561000.
TEST_F(GoodsPostTest, AutomaticStyleNumberIsNumericMaximumPlusOne) {
  const QDate day(2015, 6, 1);
  struct Case {
    QStringList existing;
    const char* next;
  } cases[] = {
      {{}, "42156001"},
      {{"42156001", "42156005", "42155999"}, "42156006"},     // other days do not count
      {{"42156999"}, "421561000"},                            // past 999
      {{"42156999", "421561000", "42156998"}, "421561001"},  // numerically, not as text
      {{"42156ABC", "42156003", "4215612x"}, "42156004"},     // numbers with letters are passed over
      {{"42156"}, "42156001"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty GoodsInfo, so only its own numbers count.
    DM().Exec("delete from GoodsInfo");
    for (const QString& s : c.existing) DM().Exec("insert into GoodsInfo(StyleID,BrandID) values(:s,'01')", {s});
    EXPECT_EQ(NextAutoStyleID(day), U(c.next)) << c.existing.join(",").toStdString();
  }
}

TEST_F(GoodsPostTest, AddingStoresStyleAndNewVariantsOnSale) {
  TGoodsVariant stopped = Row("Z10101", U("黑色"), "S");
  stopped.IsStop = true;
  TGoodsVariant quoted = Row(U("Z1'%_，02"), U("白色"), "S");
  // The true argument adds a new style, and the stored style number is trimmed to Z1.
  SaveGoodsStyle(Style(" Z1 "), {stopped, quoted}, true);

  PResultSet g = RunSql("select * from GoodsInfo where StyleID='Z1'");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Str("GoodsName"), U("测试长袖衬衫"));
  // JianMa holds the initials of the goods name.
  EXPECT_EQ(g->Str("JianMa"), "CSCXCS");
  // With no cost given, the cost price is taken from InPrice.
  EXPECT_EQ(g->Cur("CostPrice"), Money::FromDouble(88.5));
  EXPECT_EQ(g->Cur("InPrice"), Money::FromDouble(88.5));
  EXPECT_EQ(g->Cur("SalePrice4"), Money::FromInt(160));
  EXPECT_EQ(g->Str("Remark"), "");
  // Both variants are stored on sale with no stock, although one was passed in as stopped.
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where StyleID='Z1' and IsStop=0 and CurStorageCount=0"), 2);
  // Quotes, %, _ and full-width punctuation in a code are stored as typed, in both the code and
  // the barcode.
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where GoodsID=:g and Barcode=:g", {U("Z1'%_，02"), U("Z1'%_，02")}),
            1);
}

// Each refused save must leave both tables at their starting counts. Codes compare trimmed and
// without regard to case: a001 hits the demo style A001, "z2a " hits Z2A, and a blank code counts
// as taken.
TEST_F(GoodsPostTest, SavingRefusesTakenStyleNumbersAndCodesWritingNothing) {
  const qlonglong styles = Num("select count(*) from GoodsInfo");
  const qlonglong variants = Num("select count(*) from GoodsDetailInfo");
  struct Case {
    const char* what;
    const char* style;
    QVector<TGoodsVariant> rows;
    const char* message;
  } cases[] = {
      {"style taken", "a001", {Row("NEW1")}, "此商品款号已经存在，请更换！"},
      {"code of another style", "Z2", {Row("Z2A"), Row("a0010202")}, "该商品编号已经存在！"},
      {"same code twice in the grid", "Z2", {Row("Z2A"), Row("z2a ")}, "该商品编号已经存在！"},
      {"blank code", "Z2", {Row("  ")}, "该商品编号已经存在！"},
  };
  for (const Case& c : cases) {
    // Refusal gives the message that the save is refused with.
    EXPECT_EQ(Refusal([&] { SaveGoodsStyle(Style(c.style), c.rows, true); }), U(c.message)) << c.what;
    EXPECT_EQ(Num("select count(*) from GoodsInfo"), styles) << c.what;
    EXPECT_EQ(Num("select count(*) from GoodsDetailInfo"), variants) << c.what;
  }
}

// FindGoodsIDConflict gives the index of the first row whose code is taken, or -1 if none is.
// Stored codes of the style itself may move between its own rows.
TEST_F(GoodsPostTest, ConflictIsFoundOverTheWholeTable) {
  QVector<TGoodsVariant> a = Load("A001");
  ASSERT_GE(a.size(), 3);
  EXPECT_EQ(FindGoodsIDConflict(a), -1);
  QVector<TGoodsVariant> r = a;
  r[2].GoodsID = Load("A002")[0].GoodsID;  // a stored variant renamed to another style's code
  EXPECT_EQ(FindGoodsIDConflict(r), 2);
  r = a;
  std::swap(r[0].GoodsID, r[1].GoodsID);  // an exchange within the grid is free
  EXPECT_EQ(FindGoodsIDConflict(r), -1);
  r = a;
  r[1].GoodsID = r[0].GoodsID.toLower();  // a duplicate typed into the grid
  EXPECT_EQ(FindGoodsIDConflict(r), 1);
  r = a;
  r << Row(a[0].GoodsID);  // a new row with a stored code of the same style
  EXPECT_EQ(FindGoodsIDConflict(r), r.size() - 1);
  r = a;
  r.remove(0);  // a code whose row left the grid stays taken (the row is still stored)
  r << Row(a[0].GoodsID);
  EXPECT_EQ(FindGoodsIDConflict(r), r.size() - 1);
}

// Renaming stored variants also renames their sale and held lines; other styles' lines stay as
// they are.
TEST_F(GoodsPostTest, ChangedCodesTakeTheirDocumentAndHeldLinesAlong) {
  QVector<TGoodsVariant> rows = Load("A001");
  ASSERT_GE(rows.size(), 3);
  const QString c0 = rows[0].GoodsID, c1 = rows[1].GoodsID, c2 = rows[2].GoodsID;
  Line("transdetail", "XS1", c0);
  Line("transdetail", "XS2", c1);
  Line("transdetail", "XS3", c2);
  Line("GuaDanDetail", "GD1", c0);
  Line("transdetail", "XS4", Load("A002")[0].GoodsID);

  std::swap(rows[0].GoodsID, rows[1].GoodsID);  // exchange two codes
  rows[2].GoodsID = "A001NEW";
  rows[2].ColorName = U("粉色");
  rows[2].IsStop = true;
  TGoodsVariant added = Row("A001ADD", U("粉色"), "XXL");
  added.IsStop = true;
  rows << added;
  TGoodsStyle s = Style("A001");
  s.InPrice = Money::FromInt(1);
  const double cost = DM().Scalar("select CostPrice from GoodsInfo where StyleID='A001'").toDouble();
  // The false argument saves an existing style. This save swaps two codes, renames a third and
  // adds a fourth row.
  SaveGoodsStyle(s, rows, false);

  // XS1 sold c0, whose row now carries c1, so the line now names c1. GD1 follows the same row, and
  // XS4 of A002 is untouched.
  EXPECT_EQ(Str("select GoodsID from transdetail where TransCode='XS1'"), c1);
  EXPECT_EQ(Str("select GoodsID from transdetail where TransCode='XS2'"), c0);
  EXPECT_EQ(Str("select GoodsID from transdetail where TransCode='XS3'"), "A001NEW");
  EXPECT_EQ(Str("select GoodsID from GuaDanDetail where TransCode='GD1'"), c1);
  EXPECT_EQ(Str("select GoodsID from transdetail where TransCode='XS4'"), Load("A002")[0].GoodsID);
  EXPECT_EQ(Str("select ColorName from GoodsDetailInfo where GoodsID='A001NEW'"), U("粉色"));
  EXPECT_EQ(Num("select IsStop from GoodsDetailInfo where GoodsID='A001NEW'"), 1);
  EXPECT_EQ(Num("select IsStop from GoodsDetailInfo where GoodsID='A001ADD'"), 0);  // new rows start on sale
  // The first row keeps its ID under its new code.
  EXPECT_EQ(Str("select GoodsID from GoodsDetailInfo where ID=:id", {rows[0].MyID}), c1);
  // The editor never touches the cost price.
  EXPECT_DOUBLE_EQ(DM().Scalar("select CostPrice from GoodsInfo where StyleID='A001'").toDouble(), cost);
  // Every grid row is stored, the added one included.
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where GoodsID like 'A001%'"), rows.size());
}

TEST_F(GoodsPostTest, StoredVariantRenamedToAnotherStylesCodeIsRefused) {
  QVector<TGoodsVariant> rows = Load("A001");
  const QString theirs = Load("A002")[0].GoodsID;
  Line("transdetail", "XS1", rows[0].GoodsID);
  Line("transdetail", "XS2", theirs);
  // rows[0] takes A002's first code while that code still exists.
  rows[0].GoodsID = theirs;
  TGoodsStyle s = Style("A001");
  EXPECT_EQ(Refusal([&] { SaveGoodsStyle(s, rows, false); }), U("该商品编号已经存在！"));
  // Both sales histories stay apart, and the style kept its name.
  EXPECT_EQ(Str("select GoodsID from transdetail where TransCode='XS1'"), Load("A001")[0].GoodsID);
  EXPECT_EQ(Str("select GoodsID from transdetail where TransCode='XS2'"), theirs);
  // The style head is not saved either: the refused save changes nothing.
  EXPECT_NE(Str("select GoodsName from GoodsInfo where StyleID='A001'"), s.GoodsName);
}

TEST_F(GoodsPostTest, RowsOfAnotherStyleOrGoneAreRefused) {
  QVector<TGoodsVariant> rows = Load("A001");
  rows << Load("A002")[0];
  // A stored row of A002 passed in A001's grid is refused, and A002 keeps all its variants.
  EXPECT_FALSE(Refusal([&] { SaveGoodsStyle(Style("A001"), rows, false); }).isEmpty());
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where StyleID='A002'"), Load("A002").size());
  // Saving an existing style that does not exist is refused as well.
  EXPECT_FALSE(Refusal([&] { SaveGoodsStyle(Style("NOSUCH"), {}, false); }).isEmpty());
}

TEST_F(GoodsPostTest, DeletingStylesAndVariantsInUseIsRefused) {
  const QString a1 = Load("A001")[1].GoodsID, a2 = Load("A002")[0].GoodsID;
  Line("transdetail", "XS1", a1);
  Line("GuaDanDetail", "GD1", a2);
  // A003 appears only in goodsactionlog, which does not count as use, and its entry is removed
  // with the style.
  DM().Exec("insert into goodsactionlog(ID,styleID,actionRebate) values('P1','A003',0.8)");
  struct Case {
    const char* style;
    const char* refusal;
  } cases[] = {{"A001", "该商品已经在使用中，不能删除！"},
               {"A002", "该商品已经在使用中，不能删除！"},
               {"A003", ""}};
  for (const Case& c : cases) {
    const qlonglong before = Num("select count(*) from GoodsDetailInfo where StyleID=:s", {c.style});
    // StyleDeleteRefusal gives the same text DeleteStyle refuses with. An empty text means the
    // style and all its variants are deleted.
    EXPECT_EQ(StyleDeleteRefusal(c.style), U(c.refusal)) << c.style;
    EXPECT_EQ(Refusal([&] { DeleteStyle(c.style); }), U(c.refusal)) << c.style;
    const bool gone = QString(c.refusal).isEmpty();
    EXPECT_EQ(Num("select count(*) from GoodsInfo where StyleID=:s", {c.style}), gone ? 0 : 1) << c.style;
    EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where StyleID=:s", {c.style}), gone ? 0 : before) << c.style;
  }
  EXPECT_EQ(Num("select count(*) from goodsactionlog"), 0);

  // A single variant: its stored code decides, whatever the grid shows now.
  QVector<TGoodsVariant> rows = Load("A001");
  // rows[1] of A001 is a1, which is on sale line XS1.
  EXPECT_EQ(VariantDeleteRefusal(rows[1].MyID), U("对不起，此商品已经在使用中不能删除！"));
  EXPECT_EQ(Refusal([&] { DeleteVariant(rows[1].MyID); }), U("对不起，此商品已经在使用中不能删除！"));
  EXPECT_EQ(VariantDeleteRefusal(rows[0].MyID), "");
  DeleteVariant(rows[0].MyID);
  EXPECT_EQ(Load("A001").size(), rows.size() - 1);
  EXPECT_EQ(VariantDeleteRefusal(rows[0].MyID), "");  // gone already
}
