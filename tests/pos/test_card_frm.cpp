// The top-up, card change, statistics, redemption and gift article windows,
// driven by keys and their buttons.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app_env.h"
#include "card_frm.h"
#include "client_mng_frm.h"
#include "data_grid.h"
#include "edits.h"
#include "mem_table.h"
#include "modal.h"
#include "period_picker.h"
#include "pos_sale_frm.h"
#include "register_pos.h"
#include "shots.h"
#include "tavi_fixture.h"

// Lets googletest print a QString in a failed expectation as its UTF-8 text between double quotes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Turns this file's UTF-8 literals into QString, so the Chinese names and messages compare equal
// to the text the windows produce.
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }

// Each test starts from the data TaviTest sets up plus the clients and gift articles added in
// SetUp.
class CardFrmTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    // A1 is the only client with money (50.50) and has 100 points. L1 is in the lost state. T1 and
    // T2 share one name, so a look-up by that name is ambiguous.
    AddClient("A1", U("张三"), 50.5, 100, U("正常"));
    AddClient("B1", U("李四"), 0, 40, U("正常"));
    AddClient("L1", U("王五"), 0, 40, U("挂失"));
    AddClient("T1", U("同名"), 0, 0, U("正常"));
    AddClient("T2", U("同名"), 0, 0, U("正常"));
    // G30 costs 30 points with 10 in stock and G10 costs 10 points with 1 in stock. Three cups of
    // 30 fit into A1's 100 points, the fourth does not, and the umbrella's second piece is
    // refused.
    DM().Exec("insert into changegoodsinfo(goodsid,goodsname,unit,curnum,cintegral) values('G30',:n,:u,10,30)",
              {U("保温杯"), U("个")});
    DM().Exec("insert into changegoodsinfo(goodsid,goodsname,unit,curnum,cintegral) values('G10',:n,:u,1,10)",
              {U("雨伞"), U("把")});
  }
  void TearDown() override {
    // The hook is cleared here so that a hook capturing one test's locals is never called by a
    // later test.
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // Inserts a client at level MV01 and not default (IsDef 0). Its JianMa is the id followed by
  // "JM", and the six values bind in order to :a through :f.
  void AddClient(const QString& id, const QString& name, double balance, int points, const QString& state) {
    DM().Exec("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Balance,Integral,State,IsDef) "
              "values(:a,:b,:c,'MV01',:d,:e,:f,0)",
              {id, name, id + "JM", balance, points, state});
  }
  static void Show(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    // Key clicks and focus checks below need an active window. An ASSERT inside a void helper only
    // leaves the helper, not the test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  static void Enter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }
  // Reads the saved balance from ClientInfo, so checks see what was written and not what the
  // window shows.
  double Balance(const QString& id) { return DM().Scalar("select Balance from ClientInfo where ClientID=:a", {id}).toDouble(); }
};

TEST_F(CardFrmTest, TopUpThroughTheWindow) {
  TMemFillMoneyFrm f;
  Show(f);
  // The number box drops the characters of a search pattern.
  QTest::keyClicks(f.edtFind, "A-%1?");
  EXPECT_EQ(f.edtFind->text(), "A1");
  Enter(f.edtFind);
  EXPECT_EQ(f.edtMname->text(), U("张三"));
  EXPECT_EQ(f.edtBalance->text(), U("￥50.50"));
  EXPECT_TRUE(f.atceFill->hasFocus());
  QTest::keyClicks(f.atceFill, "100");
  f.txtRemark->setText(U("现金"));
  fixture::SaveShot(f, "fill_money");
  f.BitBtn1->click();
  // 50.50 on the card plus 100 gives the 150.50 named in the message.
  EXPECT_EQ(LastText(), U("充值完成，充值后金额为：￥150.50"));
  EXPECT_DOUBLE_EQ(Balance("A1"), 150.5);
  EXPECT_EQ(Str("select Remark from ClientFillLog where ClientID='A1'"), U("现金"));
  // A completed top-up empties every look-up field and resets the amount, so each top-up needs a
  // fresh look-up.
  for (QLineEdit* e : {f.edtFind, f.edtMemid, f.edtMname, f.edtBalance, f.txtRemark}) EXPECT_EQ(e->text(), "");
  EXPECT_EQ(f.atceFill->Value(), M(0));
  // A second top-up without a new look-up finds no client.
  f.atceFill->SetValue(M(10));
  f.BitBtn1->click();
  EXPECT_EQ(LastText(), U("无此客户信息！"));

  // A failed look-up forgets the client shown before: nothing goes to it.
  f.edtFind->setText("A1");
  Enter(f.edtFind);
  EXPECT_EQ(f.edtMemid->text(), "A1");
  // Each case first shows A1 and then looks up something that fails: an unknown number, or the
  // default client read from IsDef=1.
  struct Case {
    QString find;
    const char* error;
  } cases[] = {{"nobody", "没有此客户记录！"}, {Str("select ClientID from ClientInfo where IsDef=1"), "系统默认用户不能充值！"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    f.edtFind->setText("A1");
    Enter(f.edtFind);
    f.edtFind->setText(c.find);
    Enter(f.edtFind);
    EXPECT_EQ(LastText(), U(c.error));
    // The failed look-up also empties the member box.
    EXPECT_EQ(f.edtMemid->text(), "");
    f.atceFill->SetValue(M(10));
    f.BitBtn1->click();
    // Ten with no client shown is refused, which proves A1 was dropped by the failed look-up and
    // not kept from before.
    EXPECT_EQ(LastText(), U("无此客户信息！"));
  }
  // Amount 0.
  f.edtFind->setText("A1");
  Enter(f.edtFind);
  f.atceFill->SetValue(M(0));
  f.BitBtn1->click();
  EXPECT_EQ(LastText(), U("请填写充值金额！"));
  // An amount of 0 is refused, and the balance stays at the 150.50 of the first top-up.
  EXPECT_DOUBLE_EQ(Balance("A1"), 150.5);
}

TEST_F(CardFrmTest, ButtonsOfTheClientListAndTheCounterOpenTheWindows) {
  RegisterPosWindows();
  // With these three rights codes the three buttons open their windows. After the list is cleared
  // the counter's button opens nothing.
  app::Rights = QStringList{"402", "406", "617"};
  QStringList opened;
  // Instead of showing each dialog, the hook records its class name and hands 0 back as the
  // dialog's result.
  ui::SetModalHook([&](QDialog* d) {
    opened << d->metaObject()->className();
    return 0;
  });
  TClientMngFrm list;
  list.btnFillClick();
  list.btnChangeCardClick();
  TPosSaleFrm pos;
  pos.ToolButton8Click();
  // The order is the two buttons of the client list, then the counter's button.
  EXPECT_EQ(opened, (QStringList{"TMemFillMoneyFrm", "TChangeCardFrm", "TDuiHuanFrm"}));
  // Without the right the counter's key opens nothing.
  app::Rights.clear();
  opened.clear();
  pos.ToolButton8Click();
  EXPECT_TRUE(opened.isEmpty());
  PosSeams() = TPosSeams{};
}

TEST_F(CardFrmTest, CardChangeThroughTheWindow) {
  TChangeCardFrm f;
  Show(f);
  f.edtFindOut->setText(Str("select ClientID from ClientInfo where IsDef=1"));
  Enter(f.edtFindOut);
  EXPECT_EQ(LastText(), U("系统默认记录不能操作！"));
  // Refusing the default client also empties the card box.
  EXPECT_EQ(f.edtFindOut->text(), "");
  f.edtFindOut->setText("A1");
  Enter(f.edtFindOut);
  EXPECT_EQ(f.edtmnameout->text(), U("张三"));
  EXPECT_TRUE(f.edtFindIn->hasFocus());
  QTest::keyClicks(f.edtFindIn, "N-9");
  // The new-card box drops the same characters as the top-up number box.
  EXPECT_EQ(f.edtFindIn->text(), "N9");
  f.edtnewpsw->setText("12");
  f.edtpsw2->setText("13");
  f.BitBtn1->click();
  EXPECT_EQ(LastText(), U("设置密码不一致！"));
  // Mismatched passwords are refused and focus goes back to the first password box.
  EXPECT_TRUE(f.edtnewpsw->hasFocus());
  f.edtpsw2->setText("12");
  fixture::SaveShot(f, "change_card");
  // The confirmation is answered No, so the press ends without creating N9.
  Answer({false});
  f.BitBtn1->click();
  EXPECT_EQ(messages.back().kind, msg::Kind::Question);
  EXPECT_EQ(Num("select count(*) from ClientInfo where ClientID='N9'"), 0);
  // The next press completes the change: the dialog is accepted and N9 carries A1's name.
  f.BitBtn1->click();
  EXPECT_EQ(LastText(), U("操作完成！"));
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Num("select count(*) from ClientInfo where ClientID='N9' and ClientName=:n", {U("张三")}), 1);
}

// The member changed is the one looked up and shown: a number typed over
// the box without Enter names nobody, and a second look-up by keys changes
// that member with its records; the other stays as it was.
TEST_F(CardFrmTest, CardChangeActsOnTheMemberShownByKeys) {
  // One sale belongs to each of A1 and B1, and a held bill belongs to B1, so the checks can tell
  // whose records moved.
  DM().Exec("insert into transinfo(Transcode,TransType,CSID) values('XS1',:t,'A1'),('XS2',:t2,'B1')", {U("销售出库"), U("销售出库")});
  DM().Exec("insert into GuaDanInfo(Transcode,CSID) values('GD1','B1')");
  TChangeCardFrm f;
  Show(f);
  QTest::keyClicks(f.edtFindOut, "A1");
  Enter(f.edtFindOut);
  ASSERT_EQ(f.edtmnameout->text(), U("张三"));
  ASSERT_TRUE(f.edtFindIn->hasFocus());
  // Back to the card box, B1 typed over it, no Enter.
  f.edtFindOut->setFocus();
  f.edtFindOut->selectAll();
  QTest::keyClicks(f.edtFindOut, "B1");
  // Typing B1 over the looked-up number without Enter clears the name shown, so no member is shown
  // any more.
  EXPECT_EQ(f.edtmnameout->text(), "");
  f.edtFindIn->setFocus();
  QTest::keyClicks(f.edtFindIn, "N7");
  Enter(f.edtFindIn);
  QTest::keyClicks(f.edtnewpsw, "1");
  Enter(f.edtnewpsw);
  QTest::keyClicks(f.edtpsw2, "1");
  Enter(f.edtpsw2);
  // Enter walks from the new number through both password boxes to the OK button.
  ASSERT_TRUE(f.BitBtn1->hasFocus());
  // Texts() afterwards holds only the messages of this press.
  ClearMessages();
  Enter(f.BitBtn1);
  EXPECT_EQ(Texts(), QStringList{U("请先查找会员！")});
  EXPECT_TRUE(f.edtFindOut->hasFocus());
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(Num("select count(*) from ClientInfo where ClientID in ('A1','B1')"), 2);
  EXPECT_EQ(Num("select count(*) from ClientInfo where ClientID='N7'"), 0);
  // The refusal changes nothing: both old clients remain, N7 does not exist, and no sale points at
  // N7.
  EXPECT_EQ(Num("select count(*) from transinfo where CSID='N7'"), 0);
  // Enter looks B1 up; the change goes to 李四 and its records.
  Enter(f.edtFindOut);
  ASSERT_EQ(f.edtmnameout->text(), U("李四"));
  f.BitBtn1->setFocus();
  Answer({true});
  Enter(f.BitBtn1);
  EXPECT_EQ(LastText(), U("操作完成！"));
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Str("select ClientName from ClientInfo where ClientID='N7'"), U("李四"));
  EXPECT_EQ(Str("select CSID from transinfo where Transcode='XS2'"), "N7");
  EXPECT_EQ(Str("select CSID from GuaDanInfo where Transcode='GD1'"), "N7");
  EXPECT_EQ(Str("select ClientName from ClientInfo where ClientID='A1'"), U("张三"));
  // B1 (李四) became N7 together with its sale and held bill, while A1 and its sale stay as they
  // were.
  EXPECT_EQ(Str("select CSID from transinfo where Transcode='XS1'"), "A1");
}

// A negative top-up lowers the card after a question naming the amount;
// beyond the balance it is refused with the balance named.
TEST_F(CardFrmTest, NegativeTopUpAsksAndStopsAtTheBalance) {
  TMemFillMoneyFrm f;
  Show(f);
  QTest::keyClicks(f.edtFind, "A1");
  Enter(f.edtFind);
  ASSERT_TRUE(f.atceFill->hasFocus());
  QTest::keyClicks(f.atceFill, "-20");
  // Answered No: the question was shown, but neither the balance nor the log changed.
  Answer({false});
  f.BitBtn1->click();
  EXPECT_EQ(Texts(), QStringList{U("充值金额为负数，将从卡内扣减￥20.00，是否继续？")});
  EXPECT_EQ(messages.back().kind, msg::Kind::Question);
  EXPECT_DOUBLE_EQ(Balance("A1"), 50.5);
  EXPECT_EQ(Num("select count(*) from ClientFillLog"), 0);
  ClearMessages();
  Answer({true});
  f.BitBtn1->click();
  // Answered Yes: 50.50 − 20 = 30.50. The log row keeps −20 as fillmoney with flag 0.
  EXPECT_EQ(LastText(), U("充值完成，充值后金额为：￥30.50"));
  EXPECT_DOUBLE_EQ(Balance("A1"), 30.5);
  EXPECT_EQ(Num("select count(*) from ClientFillLog where ClientID='A1' and fillmoney=-20 and flag=0"), 1);
  // More than the card holds.
  QTest::keyClicks(f.edtFind, "A1");
  Enter(f.edtFind);
  QTest::keyClicks(f.atceFill, "-40");
  ClearMessages();
  Answer({true});
  f.BitBtn1->click();
  // 40 is more than the 30.50 on the card, so it is refused even after Yes. Focus returns to the
  // amount, and the log still has one row.
  EXPECT_EQ(LastText(), U("卡内余额只有￥30.50，不能扣减￥40.00！"));
  EXPECT_TRUE(f.atceFill->hasFocus());
  EXPECT_DOUBLE_EQ(Balance("A1"), 30.5);
  EXPECT_EQ(Num("select count(*) from ClientFillLog"), 1);
}

TEST_F(CardFrmTest, TopUpStatisticsListClientRowsOnly) {
  // There are three rows: A1 today with 100 and flag 0, B1 in 2001 with 20.5, and A1 today with 70
  // and flag 1.
  DM().Exec("insert into ClientFillLog(ClientID,filltime,fillmoney,operid,flag) values('A1',:t,100,'000',0)",
            {QDate::currentDate().toString("yyyy-MM-dd") + " 09:00:00"});
  DM().Exec("insert into ClientFillLog(ClientID,filltime,fillmoney,operid,flag) values('B1','2001-01-01 09:00:00',20.5,'000',0)");
  DM().Exec("insert into ClientFillLog(ClientID,filltime,fillmoney,operid,flag) values('A1',:t,70,'000',1)",
            {QDate::currentDate().toString("yyyy-MM-dd") + " 10:00:00"});
  TFillMoneyFloodFrm f;
  // The default period shows only today's flag-0 row. The old row is outside the period and the
  // flag-1 row is never listed.
  EXPECT_EQ(f.DBGridEh1->RowCount(), 1);
  f.Period->SetPeriod(U("所有"));
  f.BitBtn1->click();
  EXPECT_EQ(f.DBGridEh1->RowCount(), 2);
  // Over all periods the two flag-0 rows show, and the footer sums 100 + 20.50 = 120.50. The
  // flag-1 row of 70 stays out.
  EXPECT_EQ(f.DBGridEh1->FooterText(f.DBGridEh1->ColumnOf("fillmoney")), U("￥120.50"));
  f.lbledt1->setText(U("李"));
  f.BitBtn1->click();
  // The name filter 李 keeps only B1 (李四).
  EXPECT_EQ(f.DBGridEh1->RowCount(), 1);
  f.lbledt1->setText("%");
  f.BitBtn1->click();
  // A "%" in the filter finds nothing, so it is matched as a plain character and not as a
  // wildcard.
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
  f.lbledt1->clear();
  f.BitBtn1->click();
  fixture::SaveShot(f, "fill_money_flood");
}

TEST_F(CardFrmTest, RedemptionThroughTheWindow) {
  TDuiHuanFrm f;
  Show(f);
  ASSERT_EQ(f.DBGridEh1->RowCount(), 2);
  // An article before a member.
  f.DBGridEh1->SetCurrentRow(0);
  f.AddGoods();
  // Adding an article before any member is looked up is refused.
  EXPECT_EQ(LastText(), U("请先查找会员！"));

  QTest::keyClicks(f.edtFindMem, "A1");
  Enter(f.edtFindMem);
  EXPECT_EQ(f.edtIntegral->text(), "100");
  EXPECT_TRUE(f.edtFindGoods->hasFocus());
  f.edtFindGoods->setText(U("保温"));
  ASSERT_EQ(f.DBGridEh1->RowCount(), 1);
  Enter(f.edtFindGoods);
  ASSERT_TRUE(f.DBGridEh1->View()->hasFocus());
  // Enter in the goods box moves focus to the grid, and each Enter there tries to add the current
  // article (the cup, 30 points).
  for (int i = 0; i < 4; ++i) Enter(f.DBGridEh1->View());
  EXPECT_EQ(f.MemTableEh1->RecordCount(), 3);
  EXPECT_EQ(LastText(), U("积分不足！"));
  // Three cups use 90 of the 100 points. The fourth would need 120, so it is refused, and the
  // footer sums 90.
  EXPECT_EQ(f.DBGridEh2->FooterText(f.DBGridEh2->ColumnOf("CIntegral")), "90");
  fixture::SaveShot(f, "duihuan");
  Show(f);
  // A double-click on the basket takes a row out.
  f.DBGridEh2->SetCurrentRow(0);
  f.DeleteBasketRow();
  EXPECT_EQ(f.MemTableEh1->RecordCount(), 2);

  // A text that names two clients does nothing; a lost card is refused.
  ClearMessages();
  f.edtFindMem->setText(U("同名"));
  Enter(f.edtFindMem);
  EXPECT_TRUE(messages.empty());
  // The ambiguous name raises no message and A1 stays the member.
  EXPECT_EQ(f.edtMemID->text(), "A1");
  f.edtFindMem->setText("L1");
  Enter(f.edtFindMem);
  EXPECT_EQ(LastText(), U("此会员状态为挂失，不能继续！"));
  // A lost card is refused without touching the basket.
  EXPECT_EQ(f.MemTableEh1->RecordCount(), 2);

  // Another member starts an empty basket.
  f.edtFindMem->setText("B1");
  Enter(f.edtFindMem);
  // Looking up a different member starts an empty basket.
  EXPECT_EQ(f.MemTableEh1->RecordCount(), 0);
  f.edtFindMem->setText("A1");
  Enter(f.edtFindMem);
  f.edtFindGoods->clear();
  ASSERT_EQ(f.DBGridEh1->RowCount(), 2);
  // The umbrella has one piece: the second is refused.
  for (int r = 0; r < 2; ++r)
    if (f.DBGridEh1->DataSet()->Str(r, "goodsid") == "G10") f.DBGridEh1->SetCurrentRow(r);
  f.AddGoods();
  f.AddGoods();
  // Only one umbrella is in stock, so the second add is refused and the basket keeps one row.
  EXPECT_EQ(LastText(), U("此商品库存不足！"));
  EXPECT_EQ(f.MemTableEh1->RecordCount(), 1);
  f.BitBtn1->click();
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID='A1'"), 90);
  EXPECT_EQ(Num("select curnum from changegoodsinfo where goodsid='G10'"), 0);
  EXPECT_EQ(f.MemTableEh1->RecordCount(), 0);
  EXPECT_EQ(f.edtMemID->text(), "");
  // Booking takes 10 of A1's 100 points and the last umbrella. Then it clears the basket and the
  // member and puts focus back in the member box.
  EXPECT_TRUE(f.edtFindMem->hasFocus());
}

TEST_F(CardFrmTest, GiftArticleListAndEditor) {
  // The four rights codes let the list's F2, F3 and F4 keys act.
  app::Rights = QStringList{"611", "612", "613", "614"};
  TChgGoodsMngFrm list;
  list.show();
  ASSERT_EQ(list.DBGridEh1->RowCount(), 2);
  // F2: the editor in add mode stays open for the next article.
  ui::SetModalHook([&](QDialog* d) {
    auto* e = qobject_cast<TedtChgGoodsFrm*>(d);
    if (!e) return 0;
    e->edtGoodsid->setText("G5");
    e->edtName->setText(U("钥匙扣"));
    e->cneIntegral->SetValue(5);
    e->cneCurnum->SetValue(20);
    e->BitBtn1Click();
    // A save in add mode empties the code box, so the editor stays ready for another article.
    EXPECT_EQ(e->edtGoodsid->text(), "");
    e->edtGoodsid->setText("g5");
    e->edtName->setText("x");
    e->cneIntegral->SetValue(5);
    e->BitBtn1Click();
    // "g5" collides with the saved G5, so article codes are compared regardless of case.
    EXPECT_EQ(LastText(), U("此商品编号已存在！"));
    return 0;
  });
  QTest::keyClick(&list, Qt::Key_F2);
  EXPECT_EQ(list.DBGridEh1->RowCount(), 3);
  // The short code is filled in from the name on saving; the editor never typed it.
  EXPECT_EQ(Str("select gjianma from changegoodsinfo where goodsid='G5'"), "YSK");

  // Edit mode: the code box is locked, saving closes with a message.
  for (int r = 0; r < 3; ++r)
    if (list.DBGridEh1->DataSet()->Str(r, "goodsid") == "G5") list.DBGridEh1->SetCurrentRow(r);
  ui::SetModalHook([&](QDialog* d) {
    auto* e = qobject_cast<TedtChgGoodsFrm*>(d);
    if (!e) return 0;
    EXPECT_FALSE(e->edtGoodsid->isEnabled());
    EXPECT_EQ(e->edtName->text(), U("钥匙扣"));
    e->show();
    fixture::SaveShot(*e, "chg_goods_edit");
    e->cneIntegral->SetValue(8);
    e->BitBtn1Click();
    EXPECT_EQ(LastText(), U("数据保存完成！"));
    // The hook hands the editor's own result back, so the list sees an accepted edit.
    return e->result();
  });
  QTest::keyClick(&list, Qt::Key_F3);
  EXPECT_EQ(Num("select cintegral from changegoodsinfo where goodsid='G5'"), 8);
  fixture::SaveShot(list, "chg_goods_list");

  // F4: an article with redemptions stays.
  for (int r = 0; r < 3; ++r)
    if (list.DBGridEh1->DataSet()->Str(r, "goodsid") == "G5") list.DBGridEh1->SetCurrentRow(r);
  DM().Exec("insert into changegoodslog(goodsid,ClientID) values('G5','A1')");
  QTest::keyClick(&list, Qt::Key_F4);
  // A redemption log row that references the article blocks its deletion.
  EXPECT_EQ(LastText(), U("此兑换商品已使用不能删除！"));
  DM().Exec("delete from changegoodslog");
  Answer({true});
  QTest::keyClick(&list, Qt::Key_F4);
  // With the log emptied and the question answered Yes, F4 removes the row.
  EXPECT_EQ(list.DBGridEh1->RowCount(), 2);
}

TEST_F(CardFrmTest, RedemptionQuery) {
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  DM().Exec("insert into changegoodslog(goodsid,ClientID,changedate,cgintegral,cgnum,operid) values('G30','A1',:d,30,1,'000')",
            {today + " 10:00:00"});
  DM().Exec("insert into changegoodslog(goodsid,ClientID,changedate,cgintegral,cgnum,operid) values('G10','B1',:d,10,1,'000')",
            {today + " 11:00:00"});
  // Two redemptions are dated today and one is from 2001, outside the default period.
  DM().Exec("insert into changegoodslog(goodsid,ClientID,changedate,cgintegral,cgnum,operid) values('G10','B1','2001-01-01 11:00:00',10,1,'000')");
  TDhQueryFrm f;
  EXPECT_EQ(f.DBGridEh1->RowCount(), 2);
  // The default period shows today's two rows, and the footer sums 30 + 10 = 40.
  EXPECT_EQ(f.DBGridEh1->FooterText(f.DBGridEh1->ColumnOf("cgintegral")), "40");
  struct Case {
    QRadioButton* by;
    const char* text;
    int rows;
  } cases[] = {{f.rbClient, "李四", 1}, {f.rbClient, "O'Neil", 0}, {f.rbGoods, "保温", 1}, {f.rbGoods, "%", 0}, {f.rbAll, "xyz", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.by->setChecked(true);
    f.edtFind->setText(U(c.text));
    f.btnQuery->click();
    EXPECT_EQ(f.DBGridEh1->RowCount(), c.rows);
  }
  EXPECT_TRUE(messages.empty());
  f.Period->SetPeriod(U("所有"));
  f.btnQuery->click();
  // Over all periods the 2001 row shows too, giving 3.
  EXPECT_EQ(f.DBGridEh1->RowCount(), 3);
  fixture::SaveShot(f, "dh_query");
}

}  // namespace
