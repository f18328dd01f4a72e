// Supplier postings without widgets.
#include "post_test_util.h"
#include "print_qstring.h"
#include "supplier_post.h"
#include "tavi_fixture.h"

using namespace stock;

namespace {
// The name's initials come from SupplierJianMa. The two-line remark shows that a line break
// survives storage.
TSupplier Supplier(const QString& id, const QString& name) {
  TSupplier s;
  s.Supplierid = id;
  s.Supplier = name;
  s.jianma = SupplierJianMa(name);
  s.linker = U("李四");
  s.tel = "0755-1234 5678";
  s.indate = "2024-03-01";
  s.remark = U("第一行\n第二行");
  return s;
}
}  // namespace

using SupplierPostTest = TaviDemoTest;

TEST(SupplierJianMa, InitialsOfTheTrimmedName) {
  // Surrounding spaces are trimmed before the initials are taken.
  EXPECT_EQ(SupplierJianMa(U("  广州白马服装批发 ")), "GZBMFZPF");
  // Latin letters are kept as they are, while the ampersand and the full-width brackets add
  // nothing.
  EXPECT_EQ(SupplierJianMa(U("A&B（深圳）")), "ABSZ");
  EXPECT_EQ(SupplierJianMa(""), "");
}

TEST_F(SupplierPostTest, AddUpdateAndTakenCode) {
  // Spaces around the id and the name are trimmed on save. The quote, percent and underscore stay
  // literal, since the row is found by the exact id "S'%_1".
  AddSupplier(Supplier(U(" S'%_1 "), U(" 深圳“东门”服饰 ")));
  PResultSet rs = RunSql("select * from Supplierinfo where Supplierid=:id", {U("S'%_1")});
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Str("Supplier"), U("深圳“东门”服饰"));
  EXPECT_EQ(rs->Str("jianma"), "SZDMFS");
  EXPECT_EQ(rs->Str("remark"), U("第一行\n第二行"));
  EXPECT_EQ(rs->Str("indate"), "2024-03-01");
  EXPECT_EQ(rs->Cur("balance"), Money());

  // The demo data already holds S001, and lower-case "s001" still clashes with it.
  EXPECT_EQ(Refusal([] { AddSupplier(Supplier("s001", "x")); }), U("此供应商编号已经存在，请更换！"));
  DM().Exec("update Supplierinfo set balance=120 where Supplierid='S001'");
  TSupplier s = Supplier("S001", U("白马"));
  s.jianma = "BMX";  // typed over
  // An update stores the initials as given rather than recomputing them, and it leaves the balance
  // of 120 untouched.
  UpdateSupplier(s);
  EXPECT_EQ(Str("select Supplier||jianma||linker from Supplierinfo where Supplierid='S001'"), U("白马BMX李四"));
  EXPECT_EQ(Num("select balance from Supplierinfo where Supplierid='S001'"), 120);
  EXPECT_EQ(Refusal([] { UpdateSupplier(Supplier("S404", "x")); }), U("此供应商不存在，可能已被删除！"));
}

TEST_F(SupplierPostTest, SuppliersWithDocumentsOrHeldBillsStay) {
  AddSupplier(Supplier("S003", U("闲置")));
  // S001 is used by a document and S002 only by a held bill in GuaDanInfo; S003 is used by
  // neither.
  DM().Exec("insert into transinfo(Transcode,TransType,CSID) values('FK1','付款单','S001')");
  DM().Exec("insert into GuaDanInfo(Transcode,CSID) values('GD1','S002')");
  struct Case {
    const char* id;
    const char* refusal;
  } cases[] = {{"S001", "供应商【广州白马服装批发】已被使用，不能删除。"},
               {"S002", "供应商【杭州四季青服饰】已被使用，不能删除。"},
               {"S003", ""}};
  for (const Case& c : cases) {
    const QString name = Str("select Supplier from Supplierinfo where Supplierid=:id", {c.id});
    // SupplierDeleteRefusal gives the same text that DeleteSupplier refuses with; an empty string
    // means the supplier may go.
    EXPECT_EQ(SupplierDeleteRefusal(c.id, name), U(c.refusal));
    EXPECT_EQ(Refusal([&] { DeleteSupplier(c.id); }), U(c.refusal));
    // The row remains exactly when a refusal was given.
    EXPECT_EQ(Num("select count(*) from Supplierinfo where Supplierid=:id", {c.id}), QString(c.refusal).isEmpty() ? 0 : 1);
  }
}
