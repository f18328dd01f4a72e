// Database clearing: what each option deletes and keeps, atomicity, the window.
#include <QApplication>
#include <QDateEdit>
#include <QRadioButton>

#include <map>

#include "app_env.h"
#include "clear_db.h"
#include "clear_db_frm.h"
#include "oper.h"
#include "rpt_sum.h"
#include "tavi_fixture.h"

namespace {

// These are the tables Take counts. Each test compares the counts of all of them at once, so a
// table missing from this list goes unchecked.
const char* const kTables[] = {
    "transinfo",  "transdetail",   "trans_money_list", "dueinfo",        "remind",        "changegoodslog",
    "costinfo",   "ClientFillLog", "GuaDanInfo",       "GuaDanDetail",   "syslog",        "GoodsInfo",
    "GoodsDetailInfo", "goodscategory", "ClientInfo",  "Supplierinfo",   "paymodeinfo",   "operinfo",
    "SizeGroupInfo", "SizeInfo",   "ColorInfo",        "BrandInfo",      "inoutcategory", "storagechangetype",
    "LevelInfo",  "changegoodsinfo", "goodsactionlog", "rightsinfo",     "dbinfo"};

using Counts = std::map<std::string, qlonglong>;

class ClearDbTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    auto x = [](const QString& sql, const QVariantList& v = {}) { DM().RunSql(sql, v, true); };
    // Four documents around the period 2024-03-01 .. 2024-03-31.
    const char* const docs[][2] = {{"XS2403050000001", "2024-03-05 10:00:00"},
                                   {"XS2403310000002", "2024-03-31 23:59:59"},
                                   {"XS2404010000003", "2024-04-01 00:00:00"},
                                   {"XS2402290000004", "2024-02-29 23:59:59"}};
    // Each document gets two detail lines and one payment line, so removing two documents removes
    // four detail lines and two payments.
    for (const auto& d : docs) {
      x("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,OperID) values(:a,:b,'销售出库','1001',100,'000')",
        {d[0], d[1]});
      x("insert into transdetail(TransCode,GoodsID,num,nmoney) values(:a,'G1',1,50)", {d[0]});
      x("insert into transdetail(TransCode,GoodsID,num,nmoney) values(:a,'G2',1,50)", {d[0]});
      x("insert into trans_money_list(transcode,paymode,paymoney) values(:a,'PM001',100)", {d[0]});
    }
    // A settlement of a March document made in April, and one of an April document made in March.
    x("insert into dueinfo(duetype,transcode,csid,duedate,arrear) values('应收款','XS2403050000001','1001','2024-04-10 09:00:00',10)");
    x("insert into dueinfo(duetype,transcode,csid,duedate,arrear) values('应收款','XS2404010000003','1001','2024-03-20 09:00:00',10)");
    // Each dated log gets one row inside March and one outside. The period option halves costinfo,
    // changegoodslog and ClientFillLog but keeps both syslog rows.
    for (const char* when : {"2024-03-15 12:00:00", "2024-04-15 12:00:00"}) {
      x("insert into costinfo(cid,eventdate,inmoney,operid,inout) values(1,:d,5,'000','收入')", {when});
      x("insert into changegoodslog(goodsid,ClientID,changedate,cgintegral,cgnum,operid) values('C1','1001',:d,10,1,'000')", {when});
      x("insert into ClientFillLog(ClientID,filltime,fillmoney,operid) values('1001',:d,20,'000')", {when});
      x("insert into syslog(eventdate,eventtype,eventcontent,operid) values(:d,'操作员登录','x','000')", {when});
    }
    // These single rows give the business and full clearings something to delete in tables the
    // period option leaves alone.
    x("insert into remind(result,content,category,rdate,operid) values('','r','每天','2024-03-01','000')");
    x("insert into GuaDanInfo(Transcode,TransDate,CSID) values('GD1','2024-03-02 10:00:00','1001')");
    x("insert into GuaDanDetail(TransCode,GoodsID,num) values('GD1','G1',1)");
    x("insert into SizeGroupInfo(GroupID,GroupName,SizeName) values('1','童装','110')");
    x("insert into changegoodsinfo(goodsid,goodsname,curnum,cintegral) values('C1','雨伞',3,100)");
    x("insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate,operid) values('A1','A001','2024-01-01','2024-12-31',0.8,'000')");
    x("insert into paymodeinfo(pmid,paymode,issys) values('PM009','支付宝',0)");
    // A second operator, which only the full clearing removes.
    x("insert into operinfo(operid,opername,psw,rights,isdef) values('001','收银员',:p,'101\r',0)",
      {oper::HashPassword("123")});
    // The administrator's password is kept by the business clearing and emptied by the full
    // clearing.
    x("update operinfo set psw=:p where operid='000'", {oper::HashPassword("secret")});
    // Known values, so points, balances and stock can each be checked for change.
    x("update ClientInfo set Integral=50, Balance=100");
    x("update GoodsDetailInfo set CurStorageCount=7");
    // The administrator's rights are compared after the full clearing.
    rights000 = Str("select rights from operinfo where operid='000'");
    before = Take();
  }

  Counts Take() {
    Counts c;
    for (const char* t : kTables) c[t] = Num(QString("select count(*) from ") + t);
    return c;
  }
  // coalesce turns the NULL sum of an empty table into 0.
  qlonglong Sum(const char* expr, const char* table) {
    return Num(QString("select coalesce(sum(%1),0) from %2").arg(expr, table));
  }

  QString rights000;
  Counts before;
};

TEST_F(ClearDbTest, PeriodRemovesTheDocumentsOfThePeriodAndTheirLinesOnly) {
  const qlonglong stock = Sum("CurStorageCount", "GoodsDetailInfo");
  // The period includes its last second. From 4 documents, 2 remain; from 8 detail lines, 4; from
  // 4 payments, 2.
  cleardb::Run(cleardb::opPeriod, QDate(2024, 3, 1), QDate(2024, 3, 31));
  Counts want = before;
  want["transinfo"] = 2;
  want["transdetail"] = 4;
  want["trans_money_list"] = 2;
  want["dueinfo"] = 1;
  want["costinfo"] = 1;
  want["changegoodslog"] = 1;
  want["ClientFillLog"] = 1;
  EXPECT_EQ(Take(), want);
  // Ordering inside the subquery gives group_concat a fixed order.
  EXPECT_EQ(Str("select group_concat(Transcode) from (select Transcode from transinfo order by Transcode)"),
            "XS2402290000004,XS2404010000003");
  EXPECT_EQ(Str("select transcode from dueinfo"), "XS2404010000003");
  EXPECT_EQ(Str("select changedate from changegoodslog"), "2024-04-15 12:00:00");
  // Stock, balances and points stay.
  EXPECT_EQ(Sum("CurStorageCount", "GoodsDetailInfo"), stock);
  EXPECT_EQ(Num("select count(*) from ClientInfo where Integral<>50 or Balance<>100"), 0);
  // The report summaries agree with the documents left, and go on following
  // the documents posted afterwards.
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
  // A document posted into the cleared period after the clearing must still be counted by the
  // summaries.
  DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,OperID) "
            "values('XS2403100000009','2024-03-10 10:00:00','销售出库','1001',30,'000')");
  DM().Exec("insert into transdetail(TransCode,GoodsID,num,nmoney) values('XS2403100000009','G1',2,30)");
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
}

class ClearOption : public ClearDbTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClearOption, KeepsWhatItShould) {
  // These options ignore dates, so null dates are passed.
  const int option = GetParam();
  cleardb::Run(option, QDate(), QDate());
  Counts want = before;
  // These tables are emptied by both the business and the full clearing.
  const auto business = [&] {
    for (const char* t : {"transinfo", "transdetail", "trans_money_list", "remind", "changegoodslog", "costinfo",
                          "dueinfo", "ClientFillLog", "GuaDanInfo", "GuaDanDetail", "syslog"})
      want[t] = 0;
  };
  // Counted after Run. For opPoints the stock total is then 7 per variant, since SetUp set every
  // row to 7.
  const qlonglong variants = Num("select count(*) from GoodsDetailInfo");
  switch (option) {
    // Business clearing zeros stock but keeps the variants, the clients' points and balances, and
    // the administrator's password.
    case cleardb::opBusiness:
      business();
      EXPECT_EQ(Sum("CurStorageCount", "GoodsDetailInfo"), 0);
      EXPECT_GT(variants, 0);
      EXPECT_EQ(Num("select count(*) from ClientInfo where Integral<>50 or Balance<>100"), 0);
      EXPECT_FALSE(Str("select psw from operinfo where operid='000'").isEmpty());
      break;
    // Points clearing zeros every client's points, the default client included, and changes no
    // table count, stock or balance.
    case cleardb::opPoints:
      EXPECT_EQ(Sum("Integral", "ClientInfo"), 0);
      EXPECT_EQ(Num("select Integral from ClientInfo where IsDef=1"), 0);
      EXPECT_EQ(Sum("CurStorageCount", "GoodsDetailInfo"), 7 * variants);
      EXPECT_EQ(Num("select count(*) from ClientInfo where Balance<>100"), 0);
      break;
    // The full clearing keeps the default client 0000, the three system payment modes, and the
    // administrator with an empty password and his old rights.
    case cleardb::opAll:
      business();
      for (const char* t : {"GoodsInfo", "GoodsDetailInfo", "goodscategory", "Supplierinfo", "SizeGroupInfo",
                            "SizeInfo", "ColorInfo", "BrandInfo", "inoutcategory", "storagechangetype"})
        want[t] = 0;
      want["ClientInfo"] = 1;   // the default client
      want["paymodeinfo"] = 3;  // the system's payment modes
      want["operinfo"] = 1;     // the administrator
      EXPECT_EQ(Str("select ClientID from ClientInfo"), "0000");
      EXPECT_EQ(Num("select count(*) from paymodeinfo where issys=1"), 3);
      EXPECT_EQ(Str("select operid from operinfo"), "000");
      EXPECT_EQ(Str("select psw from operinfo where operid='000'"), "");
      EXPECT_EQ(Str("select rights from operinfo where operid='000'"), rights000);
      break;
  }
  EXPECT_EQ(Take(), want);
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Options, ClearOption,
                         ::testing::Values(int(cleardb::opBusiness), int(cleardb::opPoints), int(cleardb::opAll)));

TEST_F(ClearDbTest, AfterTheFullClearingTheAdministratorLogsInWithoutPasswordAndKeepsHisRights) {
  const QStringList rights = app::SplitRights(rights000);
  ASSERT_FALSE(rights.isEmpty());
  cleardb::ClearAll();
  // The loaded rights are cleared so Login must load them again from the database.
  app::Rights.clear();
  EXPECT_EQ(oper::Login("000", "secret"), oper::LoginResult::WrongPassword);
  EXPECT_EQ(oper::Login("000", ""), oper::LoginResult::Ok);
  EXPECT_EQ(app::CurOperID, "000");
  EXPECT_EQ(app::Rights, rights);
  EXPECT_EQ(oper::Login("001", "123"), oper::LoginResult::NoOperator);
}

TEST_F(ClearDbTest, AFailingStatementChangesNothing) {
  struct Case {
    int option;
    const char* blocked;  // a table whose delete fails (late in the option's order)
  };
  // One blocked table per option, each late in that option's order, so the earlier deletes have
  // already run when the failure hits.
  const Case cases[] = {{cleardb::opPeriod, "ClientFillLog"},
                        {cleardb::opBusiness, "syslog"},
                        {cleardb::opAll, "StorageChangetype"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    // Deletes on the blocked table then fail with the given text.
    fixture::FailWrites(c.blocked, "delete", "blocked");
    const qlonglong stock = Sum("CurStorageCount", "GoodsDetailInfo");
    // The throw must leave no transaction open and undo everything: counts, stock and the
    // password.
    EXPECT_THROW(cleardb::Run(c.option, QDate(2024, 3, 1), QDate(2024, 3, 31)), EDbError);
    EXPECT_FALSE(DM().InTransaction());
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(Sum("CurStorageCount", "GoodsDetailInfo"), stock);
    EXPECT_FALSE(Str("select psw from operinfo where operid='000'").isEmpty());
    // The block is lifted so the next case fails only on its own table.
    fixture::StopFailingWrites(c.blocked);
  }
}

TEST_F(ClearDbTest, WindowAsksAndTellsAndStaysOpen) {
  TClearDBFrm f;
  f.show();
  EXPECT_EQ(f.windowTitle(), QString::fromUtf8("数据库清理"));
  // No option is selected at first, and the pickers default to 1999-01-01 through today.
  EXPECT_EQ(f.ItemIndex(), -1);
  EXPECT_EQ(f.DateTimePicker1->date(), QDate(1999, 1, 1));
  EXPECT_EQ(f.DateTimePicker2->date(), QDate::currentDate());
  EXPECT_EQ(f.Options[3]->text(), QString::fromUtf8("清理所有数据，只保留系统默认数据"));

  f.BitBtn1Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, msg::Kind::Error);
  EXPECT_EQ(messages[0].text, QString::fromUtf8("请选择要清理数据库的选项！"));

  // No: nothing happens.
  ClearMessages();
  // Option 2 is checked here through its effect on points: after No, each client still holds 50.
  f.Options[2]->setChecked(true);
  Answer({false});
  f.BitBtn1Click();
  ASSERT_EQ(Texts(), QStringList{QString::fromUtf8("清理后不可恢复，确认清理吗？")});
  EXPECT_FALSE(messages[0].defaultYes);
  EXPECT_EQ(Sum("Integral", "ClientInfo"), 50 * before["ClientInfo"]);

  // Yes: done, and the window stays for another choice.
  ClearMessages();
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("清理后不可恢复，确认清理吗？"), QString::fromUtf8("操作完成！")}));
  EXPECT_EQ(messages[1].kind, msg::Kind::Info);
  EXPECT_EQ(Sum("Integral", "ClientInfo"), 0);
  // The window stays open after success.
  EXPECT_TRUE(f.isVisible());

  // The period of option 0 comes from the pickers.
  ClearMessages();
  f.Options[0]->setChecked(true);
  // Option 0 takes its period from the pickers: of the 4 documents, the 2 in March go.
  f.DateTimePicker1->setDate(QDate(2024, 3, 1));
  f.DateTimePicker2->setDate(QDate(2024, 3, 31));
  f.BitBtn1Click();
  EXPECT_EQ(Num("select count(*) from transinfo"), 2);

  // A failure shows the error's own text and no "操作完成！".
  ClearMessages();
  // The business option fails at syslog. Its own error text is shown, and the earlier deletes are
  // undone, so 2 documents remain.
  fixture::FailWrites("syslog", "delete", "blocked by test");
  f.Options[1]->setChecked(true);
  f.BitBtn1Click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].kind, msg::Kind::Error);
  EXPECT_TRUE(messages[1].text.contains("blocked by test"));
  EXPECT_EQ(Num("select count(*) from transinfo"), 2);
}

}  // namespace
