// Deleting a posted document: stock, points, stored value and prepayment go
// back, the document goes with its rows, one log entry; refusals change nothing.
#include "post_test_util.h"
#include "print_qstring.h"
#include "tavi_fixture.h"
#include "trans_delete.h"

namespace {

// Reset rebuilds the shop, so the loop in EveryKindIsReversed starts each case from the same 10
// pieces, 20 points, 100 on the card and 500 prepaid.
class TransDeleteTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    Reset();
  }
  // The shop of every case: two variants with 10 each, a client with 20
  // points and 100 on the card, a supplier with a prepayment of 500.
  void Reset() {
    TDM& dm = DM();
    for (const char* t : {"GoodsInfo", "GoodsDetailInfo", "transinfo", "transdetail", "trans_money_list", "syslog",
                          "ClientFillLog", "Supplierinfo"})
      dm.Exec(QString("delete from ") + t);
    // Only client C1 is removed, so other clients already in the database stay.
    dm.Exec("delete from ClientInfo where ClientID='C1'");
    dm.Exec("insert into GoodsInfo(StyleID,GoodsName,Unit) values('ST1','T-shirt','件')");
    dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,CurStorageCount) values('ST1','G1','red','M',10)");
    dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,CurStorageCount) values('ST1','G2','red','L',10)");
    dm.Exec("insert into ClientInfo(ClientID,ClientName,LevelID,Balance,Integral,State,IsDef) "
            "values('C1','Alice','MV01',100,20,'正常',0)");
    dm.Exec("insert into Supplierinfo(Supplierid,Supplier,balance) values('S1','Maker',500)");
  }

  // A header with its lines (goods, num) and payment lines (pmid, amount).
  void Post(const QString& code, const QString& kind, const QString& csid, int points,
            std::vector<std::pair<const char*, int>> lines, std::vector<std::pair<const char*, double>> pays) {
    TDM& dm = DM();
    // Post writes the rows directly and moves no stock or balance. What the tests measure after
    // deletion is therefore only the reversal.
    dm.Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,OperID) values(:tc,:td,:tt,:cs,:ci,'000')",
            {code, "2024-03-01 10:00:00", kind, csid, points});
    for (auto& l : lines)
      dm.Exec("insert into transdetail(TransCode,GoodsID,num) values(:tc,:g,:n)", {code, l.first, l.second});
    for (auto& p : pays)
      dm.Exec("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,:pm,:m)", {code, p.first, p.second});
  }

  qlonglong Stock(const char* g) { return Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g}); }
  double ClientBalance() { return DM().Scalar("select Balance from ClientInfo where ClientID='C1'").toDouble(); }
  double SupplierBalance() { return DM().Scalar("select balance from Supplierinfo where Supplierid='S1'").toDouble(); }
  qlonglong Points() { return Num("select Integral from ClientInfo where ClientID='C1'"); }
  // This sums the header, line and payment rows for one code, so 0 means all three tables lost the
  // document.
  qlonglong Rows(const QString& code) {
    return Num("select (select count(*) from transinfo where transcode=:a)+(select count(*) from transdetail where "
               "transcode=:b)+(select count(*) from trans_money_list where transcode=:c)",
               {code, code, code});
  }
  qlonglong DeleteLogs() { return Num("select count(*) from syslog where eventtype=:t", {U("删除单据")}); }
};

TEST_F(TransDeleteTest, EveryKindIsReversed) {
  struct Case {
    const char* name;
    const char* code;
    const char* kind;
    const char* csid;
    int points;
    std::vector<std::pair<const char*, int>> lines;
    std::vector<std::pair<const char*, double>> pays;
    int g1, g2;           // stock after deletion (both start at 10)
    int points_after;     // client starts at 20
    double client_after;  // client's card starts at 100
    double supplier_after;  // supplier's prepayment starts at 500
  };
  // For a sale (XS1, 2 pieces of G1), deletion adds the 2 back (12), takes off the 8 points (12)
  // and returns the 50 card payment (150); the 30 cash moves nothing. For a purchase or a
  // stock-take, the signed number is taken off the stock: 10 - 10 = 0 for CG1, and 10 - 4 = 6 and
  // 10 + 1 = 11 for PD1. A card payment on a purchase goes back to the prepayment (500 + 300 =
  // 800).
  const Case cases[] = {
      {"POS sale paid by card and cash", "XS1", "销售出库", "C1", 8, {{"G1", 2}}, {{"PM002", 50}, {"PM001", 30}},
       12, 10, 12, 150, 500},
      {"sale return refunded to the card", "XT1", "销售退货", "C1", -5, {{"G1", -1}, {"G2", -2}}, {{"PM002", -40}},
       9, 8, 25, 60, 500},
      {"purchase paid from the prepayment", "CG1", "采购进货", "S1", 0, {{"G1", 10}}, {{"PM002", 300}, {"PM001", 20}},
       0, 10, 20, 100, 800},
      {"purchase return", "CT1", "采购退货", "S1", 0, {{"G2", -3}}, {{"PM001", -30}}, 10, 13, 20, 100, 500},
      {"other stock change out", "QT1", "报损", "", 0, {{"G1", -2}}, {}, 12, 10, 20, 100, 500},
      {"stock-take", "PD1", "库存盘点", "", 0, {{"G1", 4}, {"G2", -1}}, {}, 6, 11, 20, 100, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Post(c.code, U(c.kind), c.csid, c.points, c.lines, c.pays);
    // An empty string means the deletion succeeded.
    EXPECT_EQ(DeleteTransBill(c.code, U("录错了")), "");
    EXPECT_EQ(Stock("G1"), c.g1);
    EXPECT_EQ(Stock("G2"), c.g2);
    EXPECT_EQ(Points(), c.points_after);
    EXPECT_DOUBLE_EQ(ClientBalance(), c.client_after);
    EXPECT_DOUBLE_EQ(SupplierBalance(), c.supplier_after);
    EXPECT_EQ(Rows(c.code), 0);
    EXPECT_EQ(DeleteLogs(), 1);
    // The log text names the code and puts the reason in brackets.
    EXPECT_EQ(Str("select eventcontent from syslog where eventtype=:t", {U("删除单据")}),
              U("单据编号：") + c.code + U("【原因：录错了】！"));
    EXPECT_EQ(Str("select operid from syslog where eventtype=:t", {U("删除单据")}), "000");
    // Whether the call succeeds or fails, no transaction is left open.
    EXPECT_FALSE(DM().InTransaction());
  }
}

TEST_F(TransDeleteTest, ChangeMovedOntoTheCardStays) {
  // A cash sale touches no card balance, so the card only ever changes by the 20 of change added
  // below.
  Post("XS2", U("销售出库"), "C1", 0, {{"G1", 1}}, {{"PM001", 80}});
  DM().Exec("update ClientInfo set Balance=Balance+20 where ClientID='C1'");
  DM().Exec("insert into ClientFillLog(ClientID,filltime,fillmoney,addmoney,Remark,operid,flag) values('C1','x',20,0,:r,'000',0)",
            {U("结帐找零预存，结帐单号：XS2")});
  // The change kept on the card and a top-up of its own both stay.
  DM().Exec("insert into ClientFillLog(ClientID,filltime,fillmoney,addmoney,Remark,operid,flag) values('C1','x',5,0,'top-up','000',0)");
  EXPECT_EQ(DeleteTransBill("XS2", "x"), "");
  // 100 + 20 = 120. Neither the kept change nor the separate top-up is taken back, and both fill
  // log rows remain.
  EXPECT_DOUBLE_EQ(ClientBalance(), 120);
  EXPECT_EQ(Str("select count(*) from ClientFillLog"), "2");
}

TEST_F(TransDeleteTest, RefusalsChangeNothing) {
  Post("XS3", U("销售出库"), "C1", 8, {{"G1", 2}}, {{"PM002", 50}});
  // This dueinfo row is the offset record that blocks deleting XS3.
  DM().Exec("insert into dueinfo(duetype,transcode,csid,arrear) values(:d,'XS3','C1',10)", {U("应收款")});
  Post("HK1", U("回款单"), "C1", 0, {}, {});
  struct Case {
    const char* code;
    const char* reason;
    const char* error;
  } cases[] = {
      {"XS3", "x", "此单据已有收付款冲减记录，不能删除！"},
      {"HK1", "x", "收付款单据不能删除！"},
      {"XS404", "x", "单据【XS404】不存在，可能已被删除！"},
      {"XS3", "", "没有填写删除原因，不能删除！"},
      {"XS3", " \t ", "没有填写删除原因，不能删除！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(DeleteTransBill(c.code, U(c.reason)), U(c.error));
  }
  EXPECT_EQ(Stock("G1"), 10);
  EXPECT_EQ(Points(), 20);
  EXPECT_DOUBLE_EQ(ClientBalance(), 100);
  // Three rows remain for XS3: one header, one line and one payment.
  EXPECT_EQ(Rows("XS3"), 3);
  EXPECT_EQ(DeleteLogs(), 0);
  EXPECT_FALSE(DM().InTransaction());
}

TEST_F(TransDeleteTest, DatabaseErrorLeavesEverythingAndIsReturned) {
  Post("XS4", U("销售出库"), "C1", 8, {{"G1", 2}}, {{"PM002", 50}});
  // The log entry, the last step, fails.
  fixture::FailInserts("syslog", "disk full");
  // The database error text is returned, and stock, points, balance and rows are all back as
  // before.
  EXPECT_EQ(DeleteTransBill("XS4", "x"), "disk full");
  EXPECT_EQ(Stock("G1"), 10);
  EXPECT_EQ(Points(), 20);
  EXPECT_DOUBLE_EQ(ClientBalance(), 100);
  EXPECT_EQ(Rows("XS4"), 3);
  EXPECT_FALSE(DM().InTransaction());
}

}  // namespace
