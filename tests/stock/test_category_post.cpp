// Category tree, colour, size and brand postings without widgets.
#include "category_post.h"
#include "post_test_util.h"
#include "print_qstring.h"
#include "tavi_fixture.h"

using namespace stock;

namespace {
// Builds a TCategory with unit "件", the given parent code and optional max/min counts that default
// to 0.
TCategory Cat(const char* name, const QString& parent, int maxc = 0, int minc = 0) {
  return TCategory{U(name), U("件"), maxc, minc, parent};
}
}  // namespace

using CategoryPostTest = TaviTest;
using DemoCategoryTest = TaviDemoTest;

// Codes grow by three digits per level: a child of "0" or "" is "001"-style, and a child of "001"
// gets "001" plus three digits, counted from its siblings.
TEST_F(CategoryPostTest, CodesComeFromSiblingsAndStayUnique) {
  EXPECT_EQ(NewCategoryID("0"), "001");
  EXPECT_EQ(NewCategoryID(""), "001");
  EXPECT_EQ(AddCategory(Cat("男装", "0", 50, 2)), "001");
  EXPECT_EQ(AddCategory(Cat("女装", "")), "002");
  EXPECT_EQ(AddCategory(Cat("T恤", "001")), "001001");
  EXPECT_EQ(AddCategory(Cat("连衣裙", "002")), "002001");
  EXPECT_EQ(AddCategory(Cat("衬衫", "001")), "001002");  // from the siblings, not the record number
  EXPECT_EQ(AddCategory(Cat("短袖", "001001")), "001001001");
  EXPECT_EQ(Str("select parentid from goodscategory where categoryid='001001001'"), "001001");
  // The max count passed through Cat (50) is stored on the row, so the struct's fields reach the
  // table.
  EXPECT_EQ(Num("select maxcount from goodscategory where categoryid='001'"), 50);
  // A gap in the middle is not filled while higher endings are free.
  DM().Exec("delete from goodscategory where categoryid='001001001'");
  // With 001001001 and 001001 removed, 001002 is the only child of 001 left. The next code is
  // 001003, one above the highest sibling, not the freed 001001.
  DM().Exec("delete from goodscategory where categoryid='001001'");
  EXPECT_EQ(NewCategoryID("001"), "001003");
  // Parent "777" does not exist, so AddCategory refuses with this message.
  EXPECT_EQ(Refusal([] { AddCategory(Cat("孤儿", "777")); }), U("所属类别不存在，可能已被删除！"));
}

// Here the highest child ending is 999. The test expects the lowest free ending (002) instead, and
// a refusal once all 999 endings are taken.
TEST_F(CategoryPostTest, PastNineHundredNinetyNineTheLowestFreeEndingIsUsed) {
  DM().Exec("insert into goodscategory(categoryid,category,parentid) values('001','a','0')");
  DM().Exec("insert into goodscategory(categoryid,category,parentid) values('001999','z','001')");
  DM().Exec("insert into goodscategory(categoryid,category,parentid) values('001001','b','001')");
  EXPECT_EQ(NewCategoryID("001"), "001002");
  // The guard wraps the 997 inserts (i = 2..998) into one transaction. arg(i, 3, 10, '0') pads, so
  // i = 2 inserts "001002" and i = 998 inserts "001998".
  TTransGuard tr;
  for (int i = 2; i < 999; ++i)
    DM().Exec("insert into goodscategory(categoryid,category,parentid) values(:c,'x','001')",
              {QString("001%1").arg(i, 3, 10, QChar('0'))});
  tr.Commit();
  EXPECT_EQ(Refusal([] { NewCategoryID("001"); }), U("此类别下已有999个子类，不能再添加！"));
  // Filling every ending under 001 does not affect the top level, whose only code so far is 001.
  EXPECT_EQ(NewCategoryID("0"), "002");
}

// In the demo data, moving 001002 under 002 yields 002004. The whole subtree (001002001 becomes
// 002004001) and the styles' CategoryID follow it.
TEST_F(DemoCategoryTest, MovingRecodesTheSubTreeAndItsStyles) {
  // 001002 衬衫 (styles A004..A006) gets a child with a style of its own.
  ASSERT_EQ(AddCategory(Cat("长袖衬衫", "001002")), "001002001");
  DM().Exec("update GoodsInfo set CategoryID='001002001' where StyleID='A006'");
  // The counts are taken before the move, so afterwards they must reappear under the new codes,
  // while styles outside the subtree stay as they were.
  const qlonglong shirts = Num("select count(*) from GoodsInfo where CategoryID='001002'");
  const qlonglong others = Num("select count(*) from GoodsInfo where CategoryID not like '001002%'");

  EXPECT_EQ(UpdateCategory("001002", Cat("衬衫类", "002", 40, 2)), "002004");
  EXPECT_EQ(Str("select category from goodscategory where categoryid='002004'"), U("衬衫类"));
  EXPECT_EQ(Str("select parentid from goodscategory where categoryid='002004'"), "002");
  EXPECT_EQ(Str("select parentid from goodscategory where categoryid='002004001'"), "002004");
  EXPECT_EQ(Num("select count(*) from goodscategory where categoryid like '001002%'"), 0);
  EXPECT_EQ(Num("select count(*) from GoodsInfo where CategoryID='002004'"), shirts);
  EXPECT_EQ(Str("select CategoryID from GoodsInfo where StyleID='A006'"), "002004001");
  EXPECT_EQ(Num("select count(*) from GoodsInfo where CategoryID not like '002004%'"), others);
  // The freed code is not handed out again by accident: the next child of 001 follows its siblings.
  EXPECT_EQ(NewCategoryID("001"), "001005");

  // To the top level, and an edit that keeps the parent keeps the code.
  EXPECT_EQ(UpdateCategory("002004", Cat("衬衫", "0")), "006");
  // The move to the top level gives 006, and style A006 in the child category follows to 006001.
  EXPECT_EQ(Str("select CategoryID from GoodsInfo where StyleID='A006'"), "006001");
  // The parent "" leaves the category at the top level, so the code 006 is kept and only the name
  // changes.
  EXPECT_EQ(UpdateCategory("006", Cat("衬衣", "")), "006");
  EXPECT_EQ(Str("select category from goodscategory where categoryid='006'"), U("衬衣"));
}

// A category may not be moved under itself, its child, or (in the 001 case) its own grandchild.
TEST_F(DemoCategoryTest, MovingBelowItselfIsRefused) {
  AddCategory(Cat("长袖衬衫", "001002"));
  for (const char* parent : {"001002", "001002001"})
    EXPECT_EQ(Refusal([&] { UpdateCategory("001002", Cat("衬衫", parent)); }), U("不能把类别移到它自己或它的子类下！"))
        << parent;
  EXPECT_EQ(Refusal([&] { UpdateCategory("001", Cat("男装", "001002001")); }), U("不能把类别移到它自己或它的子类下！"));
  EXPECT_EQ(Refusal([&] { UpdateCategory("001002", Cat("衬衫", "999")); }), U("所属类别不存在，可能已被删除！"));
  // After every refusal the category still hangs under 001.
  EXPECT_EQ(Str("select parentid from goodscategory where categoryid='001002'"), "001");
}

// 001 has children, 004 is used by styles, and 006 is freshly added and empty. Only 006 may be
// deleted.
TEST_F(DemoCategoryTest, DeletingGuardsChildrenAndStyles) {
  struct Case {
    const char* code;
    const char* refusal;
  } cases[] = {{"001", "此类别下有子类，请先删除子类别！"}, {"004", "此类别已经使用，不能删除！"}, {"006", ""}};
  ASSERT_EQ(AddCategory(Cat("鞋", "0")), "006");
  for (const Case& c : cases) {
    // CategoryDeleteRefusal only reports the reason, while DeleteCategory refuses with the same
    // text. The row count then shows whether it was actually removed.
    EXPECT_EQ(CategoryDeleteRefusal(c.code), U(c.refusal)) << c.code;
    EXPECT_EQ(Refusal([&] { DeleteCategory(c.code); }), U(c.refusal)) << c.code;
    // The row survives (count 1) when refused and is gone (count 0) when the refusal text is
    // empty.
    EXPECT_EQ(Num("select count(*) from goodscategory where categoryid=:c", {c.code}), QString(c.refusal).isEmpty() ? 0 : 1);
  }
}

// ---------------------------------------------------------------- colours, sizes, brands

TEST_F(DemoCategoryTest, RenamedColourChangesItsVariantsAndNothingElse) {
  // Colour 01 gets a new code 91 and the name 炭黑. Every variant named 黑色 is renamed, and the other
  // colours keep their counts.
  const qlonglong black = Num("select count(*) from GoodsDetailInfo where ColorName=:c", {U("黑色")});
  const qlonglong white = Num("select count(*) from GoodsDetailInfo where ColorName=:c", {U("白色")});
  ASSERT_GT(black, 0);
  // The GoodsID list in ID order is compared after the rename, so the variant codes themselves
  // must not change.
  const QString codes = Str("select group_concat(GoodsID) from (select GoodsID from GoodsDetailInfo order by ID)");
  UpdateOtherItem(TOtherKind::Color, "01", "91", U("炭黑"));
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where ColorName=:c", {U("炭黑")}), black);
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where ColorName=:c", {U("黑色")}), 0);
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where ColorName=:c", {U("白色")}), white);
  EXPECT_EQ(Str("select group_concat(GoodsID) from (select GoodsID from GoodsDetailInfo order by ID)"), codes);
  EXPECT_EQ(Str("select ColorName from ColorInfo where ColorID='91'"), U("炭黑"));

  const qlonglong sizeM = Num("select count(*) from GoodsDetailInfo where SizeName='M'");
  // The size keeps its code 02 and only its name changes; variants follow by name.
  UpdateOtherItem(TOtherKind::Size, "02", "02", U("中号"));
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where SizeName=:s", {U("中号")}), sizeM);
}

// Names clash regardless of case, and each message quotes the name as typed. Renaming an entry to
// its own name in another case is accepted.
TEST_F(DemoCategoryTest, TakenNamesAndCodesAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* refusal;
  } cases[] = {
      {"add colour, name taken", [] { AddOtherItem(TOtherKind::Color, "99", U("黑色")); }, "黑色已经存在！"},
      {"add size, name taken in other case", [] { AddOtherItem(TOtherKind::Size, "99", "xl"); }, "xl已经存在！"},
      {"add brand, code taken", [] { AddOtherItem(TOtherKind::Brand, "01", U("新牌")); }, "编号01已经存在！"},
      {"rename colour onto another", [] { UpdateOtherItem(TOtherKind::Color, "01", "01", U("白色")); }, "白色已经存在！"},
      {"recode size onto another", [] { UpdateOtherItem(TOtherKind::Size, "01", "02", "S"); }, "编号02已经存在！"},
      {"rename brand onto another", [] { UpdateOtherItem(TOtherKind::Brand, "01", "01", U("优品")); }, "优品已经存在！"},
      {"entry gone", [] { UpdateOtherItem(TOtherKind::Color, "77", "77", "x"); }, "您选择的项目不存在，可能已被删除！"},
      {"own name in other case", [] { UpdateOtherItem(TOtherKind::Size, "04", "04", "Xl"); }, ""},
      {"add, all new", [] { AddOtherItem(TOtherKind::Color, U("9'%"), U("雾霾蓝_%")); }, ""},
  };
  // An empty expected text means the call went through.
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.call), U(c.refusal)) << c.what;
  EXPECT_EQ(Str("select ColorName from ColorInfo where ColorID='01'"), U("黑色"));
  // The case-only rename of size 04 is stored as typed.
  EXPECT_EQ(Str("select SizeName from SizeInfo where SizeID='04'"), "Xl");
  EXPECT_EQ(Str("select ColorID from ColorInfo where ColorName=:n", {U("雾霾蓝_%")}), U("9'%"));
}

// Changing brand 02's code to B2 rewrites GoodsInfo.BrandID for its styles. Brand 03's styles keep
// their count.
TEST_F(DemoCategoryTest, BrandCodeChangeIsCarriedIntoItsStyles) {
  const qlonglong n = Num("select count(*) from GoodsInfo where BrandID='02'");
  const qlonglong other = Num("select count(*) from GoodsInfo where BrandID='03'");
  ASSERT_GT(n, 0);
  UpdateOtherItem(TOtherKind::Brand, "02", "B2", U("优品家"));
  EXPECT_EQ(Num("select count(*) from GoodsInfo where BrandID='B2'"), n);
  EXPECT_EQ(Num("select count(*) from GoodsInfo where BrandID='02'"), 0);
  EXPECT_EQ(Num("select count(*) from GoodsInfo where BrandID='03'"), other);
}

TEST_F(DemoCategoryTest, EntriesInUseCannotBeDeleted) {
  // These two entries exist only for this test and nothing uses them, so they can be deleted.
  AddOtherItem(TOtherKind::Color, "99", U("雾霾蓝"));
  AddOtherItem(TOtherKind::Brand, "99", U("无人用"));
  struct Case {
    TOtherKind kind;
    const char* id;
    bool used;
  } cases[] = {{TOtherKind::Color, "01", true}, {TOtherKind::Color, "99", false}, {TOtherKind::Size, "06", true},
               {TOtherKind::Brand, "01", true}, {TOtherKind::Brand, "99", false}};
  for (const Case& c : cases) {
    const QString why = c.used ? U("您选择的项目已经使用，不能删除！") : QString();
    EXPECT_EQ(OtherDeleteRefusal(c.kind, c.id), why) << c.id;
    EXPECT_EQ(Refusal([&] { DeleteOtherItem(c.kind, c.id); }), why) << c.id;
  }
  // The unused entries are really removed, and the used colour 01 is still there.
  EXPECT_EQ(Num("select count(*) from ColorInfo where ColorID='99'"), 0);
  EXPECT_EQ(Num("select count(*) from BrandInfo where BrandID='99'"), 0);
  EXPECT_EQ(Num("select count(*) from ColorInfo where ColorID='01'"), 1);
}
