// Top-up, card change and redemption without widgets.
#include <QDateTime>

#include "app_env.h"
#include "card_post.h"
#include "oper.h"
#include "tavi_fixture.h"

// Lets googletest print a QString in a failed expectation as its UTF-8 text between double quotes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace cards;

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }
// The fixed time passed to every call, so stored times and card-change notes compare to exact
// strings.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 20, 30));

class CardPostTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    AddClient("A", U("张三"), 50.5, 100, U("正常"));
    // C is in the lost state with no money or points, and is used to test refusals.
    AddClient("C", U("李四"), 0, 0, U("挂失"));
  }
  void AddClient(const QString& id, const QString& name, double balance, int points, const QString& state) {
    DM().Exec("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Balance,Integral,State,IsDef) "
              "values(:a,:b,:c,'MV01',:d,:e,:f,0)",
              {id, name, id + "JM", balance, points, state});
  }
  // The id of the client flagged IsDef=1, which every operation here refuses.
  QString DefaultID() { return Str("select ClientID from ClientInfo where IsDef=1"); }
  double Balance(const QString& id) { return DM().Scalar("select Balance from ClientInfo where ClientID=:a", {id}).toDouble(); }
};

// ---------------------------------------------------------------- top-up

TEST_F(CardPostTest, TopUpAddsAndLogs) {
  // Set so the log's operid can be checked.
  app::CurOperID = "000";
  const TFillResult r = FillClientMoney("A", M(100), U("  现金充值 "), kNow);
  EXPECT_EQ(r.Error, "");
  // 50.50 + 100 = 150.50. The remark padded with spaces is stored trimmed.
  EXPECT_EQ(r.NewBalance, M(150.5));
  EXPECT_DOUBLE_EQ(Balance("A"), 150.5);
  PResultSet log = RunSql("select * from ClientFillLog");
  ASSERT_TRUE(log);
  ASSERT_EQ(log->RecordCount(), 1);
  EXPECT_EQ(log->Str("ClientID"), "A");
  EXPECT_EQ(log->Str("filltime"), "2024-03-15 10:20:30");
  EXPECT_EQ(log->Cur("fillmoney"), M(100));
  EXPECT_EQ(log->Cur("addmoney"), M(0));
  EXPECT_EQ(log->Str("Remark"), U("现金充值"));
  EXPECT_EQ(log->Str("operid"), "000");
  EXPECT_EQ(log->Int("flag"), 0);
}

TEST_F(CardPostTest, TopUpRefusalsWriteNothing) {
  struct Case {
    QString id;
    double amount;
    const char* error;
  } cases[] = {
      {"A", 0, "请填写充值金额！"},
      {"A", -60, "卡内余额只有￥50.50，不能扣减￥60.00！"},
      {"", 10, "无此客户信息！"},
      {"X", 10, "无此客户信息！"},
      {DefaultID(), 10, "系统默认用户不能充值！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(FillClientMoney(c.id, M(c.amount), "", kNow).Error, U(c.error));
  }
  EXPECT_DOUBLE_EQ(Balance("A"), 50.5);
  // None of the five refusals changed the balance or wrote a log row.
  EXPECT_EQ(Num("select count(*) from ClientFillLog"), 0);
}

// A negative amount corrects a top-up or pays stored value back: it lowers
// the balance, logged like a top-up, down to 0 and no further.
TEST_F(CardPostTest, NegativeTopUpLowersTheBalanceNeverBelowZero) {
  app::CurOperID = "000";
  TFillResult r = FillClientMoney("A", M(-20.5), U("冲正"), kNow);
  EXPECT_EQ(r.Error, "");
  // 50.50 − 20.50 = 30. The negative amount is logged as is, with flag 0.
  EXPECT_EQ(r.NewBalance, M(30));
  EXPECT_DOUBLE_EQ(Balance("A"), 30);
  PResultSet log = RunSql("select * from ClientFillLog");
  ASSERT_TRUE(log);
  ASSERT_EQ(log->RecordCount(), 1);
  EXPECT_EQ(log->Cur("fillmoney"), M(-20.5));
  EXPECT_EQ(log->Cur("addmoney"), M(0));
  EXPECT_EQ(log->Str("Remark"), U("冲正"));
  EXPECT_EQ(log->Int("flag"), 0);
  // One cent more than the card holds is refused, naming the balance.
  r = FillClientMoney("A", M(-30.01), "", kNow);
  EXPECT_EQ(r.Error, U("卡内余额只有￥30.00，不能扣减￥30.01！"));
  EXPECT_DOUBLE_EQ(Balance("A"), 30);
  EXPECT_EQ(Num("select count(*) from ClientFillLog"), 1);
  // Down to exactly 0.
  r = FillClientMoney("A", M(-30), "", kNow);
  EXPECT_EQ(r.Error, "");
  EXPECT_DOUBLE_EQ(Balance("A"), 0);
  // The question names the deduction as a positive amount.
  EXPECT_EQ(LowerStoredValueQuestion(M(-30)), U("充值金额为负数，将从卡内扣减￥30.00，是否继续？"));
}

TEST_F(CardPostTest, TopUpDatabaseErrorIsReportedAndRolledBack) {
  // Inserts into ClientFillLog now fail. The balance update made before the failure must be rolled
  // back, and no transaction may stay open.
  fixture::FailInserts("ClientFillLog", "disk full");
  EXPECT_EQ(FillClientMoney("A", M(100), "", kNow).Error, U("充值失败：disk full"));
  EXPECT_DOUBLE_EQ(Balance("A"), 50.5);
  EXPECT_FALSE(DM().InTransaction());
}

TEST_F(CardPostTest, FindingTheTopUpClient) {
  QString err;
  // " a " finds A, so the id is trimmed and matched regardless of case. "A%" finds nothing, so %
  // is not a wildcard.
  EXPECT_TRUE(FindFillClient(" a ", &err));
  EXPECT_EQ(err, "");
  EXPECT_FALSE(FindFillClient("A%", &err));
  EXPECT_EQ(err, U("没有此客户记录！"));
  EXPECT_FALSE(FindFillClient(DefaultID(), &err));
  EXPECT_EQ(err, U("系统默认用户不能充值！"));
}

// ---------------------------------------------------------------- card change

TEST_F(CardPostTest, CardChangeMovesTheMembersRecordsOnly) {
  TDM& dm = DM();
  // The member A's records, and a supplier that also has the number A.
  dm.Exec("insert into Supplierinfo(Supplierid,Supplier) values('A','Maker')");
  const struct {
    const char* code;
    const char* kind;
  } docs[] = {{"XS1", "销售出库"}, {"XT1", "销售退货"}, {"HK1", "回款单"}, {"CG1", "采购进货"}, {"FK1", "付款单"}};
  for (const auto& d : docs)
    dm.Exec("insert into transinfo(Transcode,TransType,CSID) values(:a,:b,'A')", {d.code, U(d.kind)});
  dm.Exec("insert into GuaDanInfo(Transcode,CSID) values('GD1','A')");
  dm.Exec("insert into changegoodslog(goodsid,ClientID,cgintegral) values('L1','A',30)");
  dm.Exec("insert into ClientFillLog(ClientID,fillmoney,flag) values('A',10,0)");
  // The flag-0 top-up moves with the member and the flag-1 row stays with A.
  dm.Exec("insert into ClientFillLog(ClientID,fillmoney,flag) values('A',20,1)");
  dm.Exec("insert into dueinfo(duetype,transcode,csid,arrear) values(:a,'XS1','A',5)", {U("应收款")});
  // The first due row (XS1) moves and the second (CG1) stays.
  dm.Exec("insert into dueinfo(duetype,transcode,csid,arrear) values(:a,'CG1','A',7)", {U("应付款")});

  // Both numbers are trimmed before use.
  EXPECT_EQ(ChangeClientCard(" A ", " B ", "pw 1", kNow), "");

  EXPECT_EQ(Num("select count(*) from ClientInfo where ClientID='A'"), 0);
  PResultSet c = RunSql("select * from ClientInfo where ClientID='B'");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Str("ClientName"), U("张三"));
  EXPECT_DOUBLE_EQ(c->Real("Balance"), 50.5);
  // The remark was empty (NULL): the note is still written.
  EXPECT_EQ(c->Str("Remark"), U("2024-03-15 10:20:30 更换会员卡：A->B#13#10"));
  EXPECT_NE(c->Str("PSW"), "pw 1");
  // The password is not stored as typed, yet it verifies against what was stored.
  EXPECT_TRUE(oper::VerifyPassword("pw 1", c->Str("PSW")));

  EXPECT_EQ(Str("select group_concat(Transcode) from (select Transcode from transinfo where CSID='B' order by 1) as t"),
            "HK1,XS1,XT1");
  EXPECT_EQ(Str("select group_concat(Transcode) from (select Transcode from transinfo where CSID='A' order by 1) as t"),
            "CG1,FK1");
  EXPECT_EQ(Str("select CSID from GuaDanInfo"), "B");
  EXPECT_EQ(Str("select ClientID from changegoodslog"), "B");
  EXPECT_EQ(Str("select ClientID from ClientFillLog where flag=0"), "B");
  EXPECT_EQ(Str("select ClientID from ClientFillLog where flag=1"), "A");
  EXPECT_EQ(Str("select csid from dueinfo where transcode='XS1'"), "B");
  EXPECT_EQ(Str("select csid from dueinfo where transcode='CG1'"), "A");

  // A second change appends to the remark.
  EXPECT_EQ(ChangeClientCard("B", "C2", "", kNow), "");
  EXPECT_EQ(Str("select Remark from ClientInfo where ClientID='C2'"),
            U("2024-03-15 10:20:30 更换会员卡：A->B#13#102024-03-15 10:20:30 更换会员卡：B->C2#13#10"));
  EXPECT_EQ(Str("select coalesce(PSW,'') from ClientInfo where ClientID='C2'"), "");
}

TEST_F(CardPostTest, CardChangeRefusals) {
  // A sale with an empty CSID must stay untouched when the old number given is empty.
  DM().Exec("insert into transinfo(Transcode,TransType,CSID) values('XS9',:k,'')", {U("销售出库")});
  struct Case {
    QString oldId, newId, psw, confirm;
    const char* check;   // CheckCardChange
    const char* change;  // ChangeClientCard
  } cases[] = {
      {"A", "  ", "", "", "请填写新卡卡号！", "请填写新卡卡号！"},
      {"A", "B", "x", "x ", "设置密码不一致！", ""},
      {"A", "c", "", "", "新卡卡号已经存在，请更换！", "新卡卡号已经存在，请更换！"},
      {"A", DefaultID(), "", "", "新卡卡号已经存在，请更换！", "新卡卡号已经存在，请更换！"},
      // An old box typed without a look-up: empty or unknown changes nothing.
      {"", "B", "", "", "", "没有此会员记录！"},
      {"Z", "B", "", "", "", "没有此会员记录！"},
      {DefaultID(), "B", "", "", "", "系统默认记录不能操作！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.oldId + "->" + c.newId).toStdString());
    QString focus;
    EXPECT_EQ(CheckCardChange(c.newId, c.psw, c.confirm, &focus), U(c.check));
    if (QString(c.change).isEmpty()) continue;
    EXPECT_EQ(ChangeClientCard(c.oldId, c.newId, c.psw, kNow), U(c.change));
  }
  EXPECT_EQ(Str("select CSID from transinfo where Transcode='XS9'"), "");
  EXPECT_EQ(Num("select count(*) from ClientInfo where ClientID='A'"), 1);
}

// ---------------------------------------------------------------- redemption

TEST(GiftBasketTest, AddingChecksInOrder) {
  // The article has 10 in stock and costs 30 points. The fourth string is left empty throughout.
  const TGiftArticle a30{"G30", "cup", "pc", "", 10, 30};
  QVector<TGiftRow> basket;
  // 100 points: three articles of 30, the fourth is refused.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(CanAddGift(basket, a30, true, 100), "");
    // Three cups use 90 of the 100 points. A fourth would bring the total to 120.
    basket.push_back({"G30", "cup", "pc", "", 1, 30});
  }
  EXPECT_EQ(CanAddGift(basket, a30, true, 100), U("积分不足！"));

  struct Case {
    const char* name;
    TGiftArticle a;
    bool member;
    int points;
    int held;  // rows of the same article already in the basket
    const char* error;
  } cases[] = {
      {"no member first", {"G1", "x", "", "", 0, 0}, false, 0, 0, "请先查找会员！"},
      {"no stock", {"G1", "x", "", "", 0, 10}, true, 100, 0, "此商品库存不足！"},
      {"negative stock", {"G1", "x", "", "", -1, 10}, true, 100, 0, "此商品库存不足！"},
      {"last piece already in the basket", {"G1", "x", "", "", 1, 10}, true, 100, 1, "此商品库存不足！"},
      {"two left, one held", {"G1", "x", "", "", 2, 10}, true, 100, 1, ""},
      {"points of 0", {"G1", "x", "", "", 5, 0}, true, 100, 0, "此商品兑换积分设置错误！"},
      {"above the points", {"G1", "x", "", "", 5, 101}, true, 100, 0, "积分不足！"},
      {"exactly the points", {"G1", "x", "", "", 5, 100}, true, 100, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVector<TGiftRow> b;
    for (int i = 0; i < c.held; ++i) b.push_back({"g1", "x", "", "", 1, 0});
    EXPECT_EQ(CanAddGift(b, c.a, c.member, c.points), U(c.error));
  }
}

TEST_F(CardPostTest, BookingTheBasket) {
  TDM& dm = DM();
  dm.Exec("insert into changegoodsinfo(goodsid,goodsname,curnum,cintegral) values('G1','cup',5,30)");
  dm.Exec("insert into changegoodsinfo(goodsid,goodsname,curnum,cintegral) values('G2','pen',1,10)");
  app::CurOperID = "000";
  // 30 + 30 + 10 = 70 of A's 100 points leaves 30. G1's stock goes from 5 to 3 and G2's from 1 to
  // 0, and each basket row writes one log row with cgnum 1.
  const QVector<TGiftRow> basket{{"G1", "cup", "", "", 1, 30}, {"G1", "cup", "", "", 1, 30}, {"G2", "pen", "", "", 1, 10}};
  EXPECT_EQ(BookRedemption("A", basket, kNow), "");
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID='A'"), 30);
  EXPECT_EQ(Num("select curnum from changegoodsinfo where goodsid='G1'"), 3);
  EXPECT_EQ(Num("select curnum from changegoodsinfo where goodsid='G2'"), 0);
  EXPECT_EQ(Str("select group_concat(goodsid||':'||ClientID||':'||changedate||':'||cgintegral||':'||cgnum||':'||operid,'|') "
                "from changegoodslog"),
            "G1:A:2024-03-15 10:20:30:30:1:000|G1:A:2024-03-15 10:20:30:30:1:000|G2:A:2024-03-15 10:20:30:10:1:000");

  // Inside the transaction: points and stock as they stand now.
  struct Case {
    const char* name;
    QString client;
    QVector<TGiftRow> rows;
    const char* error;
  } cases[] = {
      {"points spent meanwhile", "A", {{"G1", "cup", "", "", 1, 30}, {"G1", "cup", "", "", 1, 30}}, "积分不足！"},
      {"stock taken meanwhile", "A", {{"G2", "pen", "", "", 1, 10}}, "【pen】库存不足！"},
      {"member lost", "C", {{"G1", "cup", "", "", 1, 30}}, "此会员状态为挂失，不能继续！"},
      {"no member", "Q", {{"G1", "cup", "", "", 1, 30}}, "没有此会员信息！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BookRedemption(c.client, c.rows, kNow), U(c.error));
  }
  EXPECT_EQ(Num("select count(*) from changegoodslog"), 3);
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID='A'"), 30);
  EXPECT_EQ(Num("select curnum from changegoodsinfo where goodsid='G1'"), 3);
}

TEST_F(CardPostTest, GiftArticleEditorAndDeletion) {
  QString focus;
  // The editor's values are id, name, barcode, unit, points (30) and stock (5). In TGiftArticle,
  // by contrast, stock comes before points.
  TGiftEdit g{" G1 ", U(" 保温杯 "), "690", U("个"), 30, 5};
  EXPECT_EQ(SaveGiftArticle(g, true, &focus), "");
  EXPECT_EQ(Str("select goodsid||goodsname||gjianma||barcode||unit from changegoodsinfo") +
                QString::number(DM().Scalar("select inprice from changegoodsinfo").toDouble()) +
                Str("select curnum||''||cintegral||coalesce(gremark,'') from changegoodsinfo"),
            U("G1保温杯BWB690个0530"));
  struct Case {
    TGiftEdit g;
    bool add;
    const char* error;
    const char* focus;
  } cases[] = {
      {{" ", "x", "", "", 1, 1}, true, "请填写商品编号！", "id"},
      {{"G2", " ", "", "", 1, 1}, true, "请填写商品名称！", "name"},
      {{"G2", "x", "", "", 0, 1}, true, "兑换积分必须大于0！", "points"},
      {{"g1", "x", "", "", 1, 1}, true, "此商品编号已存在！", "id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(SaveGiftArticle(c.g, c.add, &focus), U(c.error));
    EXPECT_EQ(focus, c.focus);
  }
  EXPECT_EQ(SaveGiftArticle({"G1", U("水杯"), "", "", 40, 2}, false, &focus), "");
  // Saving in edit mode renames the article and refills its short code from the new name.
  EXPECT_EQ(Str("select goodsname||gjianma||cintegral||curnum from changegoodsinfo"), U("水杯SB402"));

  DM().Exec("insert into changegoodslog(goodsid,ClientID) values('G1','A')");
  // A redemption log row referencing the article blocks its deletion, and removing the row allows
  // it.
  EXPECT_EQ(DeleteGiftArticle("G1"), U("此兑换商品已使用不能删除！"));
  DM().Exec("delete from changegoodslog");
  EXPECT_EQ(DeleteGiftArticle("G1"), "");
  EXPECT_EQ(Num("select count(*) from changegoodsinfo"), 0);
}

TEST_F(CardPostTest, GiftSearchIsBound) {
  DM().Exec("insert into changegoodsinfo(goodsid,goodsname,gjianma) values('A_1','x''y','XY')");
  DM().Exec("insert into changegoodsinfo(goodsid,goodsname,gjianma) values('AB1','z','Z')");
  PResultSet rs = SearchGiftArticles("A_");
  ASSERT_TRUE(rs);
  // "A_" finds only A_1, so _ is matched as a plain character. A quote in the text still returns a
  // result set, and empty text returns every article.
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_TRUE(SearchGiftArticles("x'y"));
  EXPECT_EQ(SearchGiftArticles("")->RecordCount(), 2);
}

}  // namespace
