// The client list and the client editor, driven as a user would.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app_env.h"
#include "client_mng_frm.h"
#include "client_ops.h"
#include "data_grid.h"
#include "edits.h"
#include "modal.h"
#include "oper.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Reads one column from every grid row. The result is sorted, so comparisons do not depend on the
// grid's order.
QStringList GridIDs(const TDataGrid* g, const char* field = "ClientID") {
  QStringList out;
  const int col = g->ColumnOf(field);
  for (int r = 0; r < g->RowCount(); ++r) out << g->CellText(r, col);
  out.sort();
  return out;
}

// Depth-first search through the menu and its submenus for the first action with exactly this
// text. Returns null when none matches.
QAction* FindAction(QMenu* m, const QString& text) {
  for (QAction* a : m->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* sub = FindAction(a->menu(), text)) return sub;
  }
  return nullptr;
}
}  // namespace

// ---------------------------------------------------------------- editor

class EditClientTest : public TaviDemoTest {
 protected:
  // Fills the editor with a valid new client.
  void Fill(TEditClientInfoFrm& f, const char* id, const char* name) {
    f.txtClientID->setText(U(id));
    f.txtClient->setText(U(name));
  }
};

TEST_F(EditClientTest, ChecksInOrderWithTheirMessagesAndFocus) {
  // One failing save: the field setup, the queued answers to confirmation prompts, the expected
  // messages in order, and which box must end up focused.
  struct Case {
    const char* what;
    std::function<void(TEditClientInfoFrm&)> set;
    std::initializer_list<bool> answers;
    QStringList texts;        // messages in order
    const char* focus;        // object name of the focused box
  };
  // Shows the order of the checks. An empty or blank ID is reported first, then a missing name. A
  // taken ID, matched after trimming " 1001 ", is reported before any password mismatch. A
  // duplicate name asks to confirm: answering no stops with focus on the name, while yes goes on
  // to the password check. There "123" and "123 " differ, since passwords are not trimmed.
  const Case cases[] = {
      {"nothing", [](TEditClientInfoFrm&) {}, {}, {U("请填写客户编号！")}, "txtClientID"},
      {"blank id and name", [](TEditClientInfoFrm& f) { f.txtClientID->setText("  "); }, {}, {U("请填写客户编号！")},
       "txtClientID"},
      {"no name", [](TEditClientInfoFrm& f) { f.txtClientID->setText("2001"); }, {}, {U("请填写客户姓名！")}, "txtClient"},
      {"id taken, passwords differ too",
       [](TEditClientInfoFrm& f) {
         f.txtClientID->setText(" 1001 ");
         f.txtClient->setText(U("新人"));
         f.txtPSW->setText("a");
       },
       {}, {U("客户编号已存在，请更换编号！")}, "txtClientID"},
      {"name taken, not going on",
       [](TEditClientInfoFrm& f) {
         f.txtClientID->setText("2001");
         f.txtClient->setText(U("张丽"));
       },
       {false}, {U("客户姓名出现重名，是否继续？")}, "txtClient"},
      {"name taken, going on, passwords differ",
       [](TEditClientInfoFrm& f) {
         f.txtClientID->setText("2001");
         f.txtClient->setText(U("张丽"));
         f.txtPSW->setText("123");
         f.txtPSWConfirm->setText("123 ");
       },
       {true}, {U("客户姓名出现重名，是否继续？"), U("填写密码不一致！")}, "txtPSW"},
      {"discount letters",
       [](TEditClientInfoFrm& f) {
         f.txtClientID->setText("2001");
         f.txtClient->setText(U("新人"));
         f.cneRebate->setText("abc");
       },
       {}, {U("指定折扣请输入0到1之间的数字！")}, "cneRebate"},
      {"discount above 1",
       [](TEditClientInfoFrm& f) {
         f.txtClientID->setText("2001");
         f.txtClient->setText(U("新人"));
         f.cneRebate->setText("1.5");
       },
       {}, {U("指定折扣请输入0到1之间的数字！")}, "cneRebate"},
      {"absurd points",
       [](TEditClientInfoFrm& f) {
         f.txtClientID->setText("2001");
         f.txtClient->setText(U("新人"));
         f.cneIntegral->setText("99999999999999");
       },
       {}, {U("客户积分请输入-99999999到99999999之间的整数！")}, "cneIntegral"},
      {"balance letters",
       [](TEditClientInfoFrm& f) {
         f.txtClientID->setText("2001");
         f.txtClient->setText(U("新人"));
         f.aceBalance->setText("ten");
       },
       {}, {U("当前余额请输入0到99999999之间的金额！")}, "aceBalance"},
  };
  const qlonglong before = Num("select count(*) from ClientInfo");
  for (const Case& c : cases) {
    TEditClientInfoFrm f(0);
    // Object names are set so the focused box can be identified by name.
    f.txtClientID->setObjectName("txtClientID");
    f.txtClient->setObjectName("txtClient");
    f.txtPSW->setObjectName("txtPSW");
    f.cneRebate->setObjectName("cneRebate");
    f.cneIntegral->setObjectName("cneIntegral");
    f.aceBalance->setObjectName("aceBalance");
    // The editor is shown before saving because the expectations read which box holds focus.
    f.show();
    ClearMessages();
    c.set(f);
    // Queues the answers the confirmation prompts will receive during this save.
    Answer(c.answers);
    f.btnSaveClick();
    EXPECT_EQ(Texts(), c.texts) << c.what;
    ASSERT_TRUE(f.focusWidget()) << c.what;
    EXPECT_EQ(f.focusWidget()->objectName(), c.focus) << c.what;
    // No case adds a client.
    EXPECT_EQ(Num("select count(*) from ClientInfo"), before) << c.what;
    // Unused answers are dropped, so they cannot reach the next case.
    answers.clear();
  }
  EXPECT_EQ(messages.front().title, U("系统提示"));
}

TEST_F(EditClientTest, AddingSavesEveryFieldAndClearsForTheNext) {
  TEditClientInfoFrm f(0);
  QStringList saved;
  // Collects the ID reported after each successful save.
  f.OnSaved = [&](const QString& id) { saved << id; };
  f.txtClientID->setText(" 2001 ");
  f.txtClient->setText(U(" 王小明 "));
  // While adding, the initials field follows the typed name.
  EXPECT_EQ(f.txtJM->text(), "WXM");  // initials follow the name while adding
  f.cbLevel->setCurrentIndex(f.cbLevel->findText(U("金卡会员")));
  f.cbState->setCurrentText(U("挂失"));
  f.cneRebate->setText("0.88");
  f.cneIntegral->setText("300");
  f.aceBalance->setText("150.5");
  f.cbUsePrice->setCurrentText(U("售价3"));
  f.txtPSW->setText("pw 1");
  f.txtPSWConfirm->setText("pw 1");
  f.dtpRegDate->setDate(QDate(2024, 2, 3));
  f.cbSex->setCurrentText(U("男"));
  f.cbBirthdayType->setCurrentText(U("阴历"));
  f.chkBirthday->setChecked(true);
  f.spnLunarYear->setValue(1988);
  f.cbLunarMonth->setCurrentIndex(1);  // 二月
  // Index 29 is day 30 of the lunar month. The lunar boxes let a date like 02-30 be stored as
  // text.
  f.cbLunarDay->setCurrentIndex(29);   // 三十: no Gregorian box could hold 02-30
  f.txtTel->setText("0755-1");
  f.txtMobile->setText(" 13800000000 ");
  f.txtAddress->setText(U("深圳"));
  f.cbCardType->setCurrentText(U("学生证"));
  f.txtCardID->setText("X123");
  f.memRemark->setPlainText(U("老客户'%"));
  f.cbkUpdate->setChecked(true);
  f.btnSaveClick();
  EXPECT_TRUE(messages.empty()) << LastText().toStdString();
  EXPECT_EQ(saved, QStringList{"2001"});
  PResultSet rs = DM().RunSql("select * from ClientInfo where ClientID='2001'");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Str("ClientName"), U("王小明"));
  EXPECT_EQ(rs->Str("JianMa"), "WXM");
  // The level chosen by its name is stored by its ID.
  EXPECT_EQ(rs->Str("LevelID"), "MV03");
  EXPECT_EQ(rs->Str("State"), U("挂失"));
  EXPECT_DOUBLE_EQ(rs->Real("CRebate"), 0.88);
  EXPECT_EQ(rs->Int("Integral"), 300);
  // 150.5 is stored as 1505000 units, i.e. four decimal places.
  EXPECT_EQ(rs->Cur("Balance"), Money::FromUnits(1505000));
  EXPECT_EQ(rs->Str("UsedPrice"), U("售价3"));
  // The password is stored in a form that has to be checked through VerifyPassword.
  EXPECT_TRUE(oper::VerifyPassword("pw 1", rs->Str("PSW")));
  EXPECT_EQ(rs->Str("RegDate"), "2024-02-03");
  EXPECT_EQ(rs->Str("Sex"), U("男"));
  EXPECT_EQ(rs->Str("BirthdayType"), U("阴历"));
  // The lunar year, month and day boxes form the stored text.
  EXPECT_EQ(rs->Str("Birthday"), "1988-02-30");
  EXPECT_EQ(rs->Str("Mobile"), "13800000000");
  EXPECT_EQ(rs->Str("CardType"), U("学生证"));
  // The quote and the percent sign are stored verbatim.
  EXPECT_EQ(rs->Str("Remark"), U("老客户'%"));
  EXPECT_TRUE(rs->Bool("AutoUpdate"));
  EXPECT_FALSE(rs->Bool("IsDef"));
  // The editor stays open, cleared, the own discount back to 1.
  EXPECT_TRUE(f.txtClientID->text().isEmpty());
  EXPECT_TRUE(f.txtClient->text().isEmpty());
  EXPECT_TRUE(f.txtPSW->text().isEmpty());
  EXPECT_DOUBLE_EQ(f.cneRebate->Value(), 1.0);
  EXPECT_FALSE(f.chkBirthday->isChecked());
  // After saving, the editor is reset for the next client: empty boxes, rebate 1, no birthday, and
  // the first level.
  EXPECT_EQ(f.cbLevel->currentData().toString(), "MV01");

  // A solar birthday from the date box; unticked gives an empty birthday.
  f.txtClientID->setText("2002");
  f.txtClient->setText("B");
  f.cbBirthdayType->setCurrentText(U("阳历"));
  f.chkBirthday->setChecked(true);
  f.dtpBirthday->setDate(QDate(1990, 6, 1));
  f.btnSaveClick();
  EXPECT_EQ(Str("select Birthday from ClientInfo where ClientID='2002'"), "1990-06-01");
  f.txtClientID->setText("2003");
  f.txtClient->setText("C");
  f.cbBirthdayType->setCurrentText(U("阳历"));
  f.btnSaveClick();
  // An unticked birthday stores an empty text, and empty password boxes store an empty PSW.
  EXPECT_EQ(Str("select Birthday from ClientInfo where ClientID='2003'"), "");
  EXPECT_EQ(Str("select PSW from ClientInfo where ClientID='2003'"), "");
}

TEST_F(EditClientTest, EditingLoadsByLevelIdAndKeepsWhatItDidNotChange) {
  // Two levels with the same name: the client's own one is selected.
  DM().Exec("insert into LevelInfo(levelid,levelname,lrebate,updatepoint) values('MV05','金卡会员',0.7,9000)");
  DM().Exec("update ClientInfo set LevelID='MV05',Birthday='1985-02-30',BirthdayType='阴历' where ClientID='1005'");
  clients::TClientRec c;
  ASSERT_TRUE(clients::LoadClient("1005", &c));
  c.Password = "old";
  // Gives the client a known password before the editor opens.
  clients::UpdateClient(c, c, true);

  TEditClientInfoFrm f(1, "1005");
  EXPECT_TRUE(f.txtClientID->isReadOnly());
  EXPECT_FALSE(f.aceBalance->isEnabled());
  EXPECT_EQ(f.cbLevel->currentData().toString(), "MV05");
  // The stored password is never shown; both boxes start empty.
  EXPECT_TRUE(f.txtPSW->text().isEmpty());
  EXPECT_TRUE(f.txtPSWConfirm->text().isEmpty());
  EXPECT_TRUE(f.chkBirthday->isChecked());
  EXPECT_EQ(f.cbLunarMonth->currentIndex(), 1);
  EXPECT_EQ(f.cbLunarDay->currentIndex(), 29);
  EXPECT_EQ(f.cneIntegral->IntValue(), 6100);
  EXPECT_TRUE(f.cbState->isEnabled());

  // A sale posts points meanwhile; the operator changes the name only.
  DM().Exec("update ClientInfo set Integral=7000,LevelID='MV04' where ClientID='1005'");
  f.txtClient->setText(U("陈静静"));
  // While editing, the initials do not follow the name.
  EXPECT_EQ(f.txtJM->text(), "CJ");  // typed by hand while editing
  f.btnSaveClick();
  EXPECT_TRUE(messages.empty()) << LastText().toStdString();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Str("select ClientName from ClientInfo where ClientID='1005'"), U("陈静静"));
  // Saving writes only what the operator changed, so the concurrent points and level survive. The
  // birthday and the password (both boxes empty) are kept as well.
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID='1005'"), 7000);
  EXPECT_EQ(Str("select LevelID from ClientInfo where ClientID='1005'"), "MV04");
  EXPECT_EQ(Str("select Birthday from ClientInfo where ClientID='1005'"), "1985-02-30");
  EXPECT_TRUE(clients::CheckClientPassword("1005", "old"));  // both boxes empty: kept

  TEditClientInfoFrm g(1, "1005");
  g.txtPSW->setText("new");
  g.txtPSWConfirm->setText("new");
  // Fields the operator did change are written, even the points.
  g.cneIntegral->setText("10");
  g.btnSaveClick();
  EXPECT_TRUE(clients::CheckClientPassword("1005", "new"));
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID='1005'"), 10);

  // The walk-in client's state cannot be changed.
  TEditClientInfoFrm d(1, "0000");
  EXPECT_FALSE(d.cbState->isEnabled());
}

// ---------------------------------------------------------------- client list

class ClientListTest : public TaviDemoTest {};

TEST_F(ClientListTest, SearchesAsTypedKeepsTheRowAndPaintsInactiveRows) {
  TClientMngFrm f;
  // The demo data holds 9 clients, and the footer counts them.
  EXPECT_EQ(f.DBGridEh1->RowCount(), 9);
  EXPECT_EQ(f.DBGridEh1->FooterText(0), U("共：9个记录"));
  f.DBGridEh1->SetCurrentRow(f.DBGridEh1->DataRowOf(2));
  const QString chosen = f.DBGridEh1->FieldStr("ClientID");
  // Typing filters as each key is pressed. The chosen row stays current if it is still listed;
  // otherwise the first row becomes current.
  QTest::keyClicks(f.edtFind, "1391234560");
  EXPECT_EQ(GridIDs(f.DBGridEh1), (QStringList{"1001", "1002", "1003", "1004", "1005", "1007", "1008"}));
  EXPECT_EQ(f.DBGridEh1->FieldStr("ClientID"), chosen == "1006" || chosen == "0000" ? "1001" : chosen);
  f.edtFind->setText(U("张"));
  EXPECT_EQ(GridIDs(f.DBGridEh1), QStringList{"1001"});
  // With exact search on, a single character matches no full name. The full name matches again.
  f.cbExact->setChecked(true);
  f.btnFind->click();
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
  f.edtFind->setText(U("张丽"));
  EXPECT_EQ(GridIDs(f.DBGridEh1), QStringList{"1001"});
  // "所有" lists every client even with exact search on.
  f.FilterMenu->actions()[0]->trigger();
  EXPECT_EQ(f.DBGridEh1->RowCount(), 9);

  DM().Exec("update ClientInfo set State='挂失' where ClientID='1002'");
  DM().Exec("update ClientInfo set State='禁用' where ClientID='1003'");
  FindAction(f.FilterMenu, U("挂失"))->trigger();
  EXPECT_EQ(GridIDs(f.DBGridEh1), QStringList{"1002"});
  // The state filters show only rows whose state equals the item's text. No client has this one.
  FindAction(f.FilterMenu, U("失效"))->trigger();
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
  f.cbExact->setChecked(false);
  // Reloads every client so the row colours can be checked.
  f.QData(QString());
  QAbstractItemModel* m = f.DBGridEh1->View()->model();
  for (int v = 0; v < f.DBGridEh1->RowCount(); ++v) {
    const QString state = f.DBGridEh1->CellText(v, f.DBGridEh1->ColumnOf("State"));
    const QVariant bg = m->data(m->index(v, 0), Qt::BackgroundRole);
    // Rows not in the normal state get this background colour, and normal rows never do.
    if (state == U("正常")) EXPECT_FALSE(bg.value<QColor>() == QColor(250, 163, 237)) << v;
    else EXPECT_EQ(bg.value<QColor>(), QColor(250, 163, 237)) << v;
  }

  // A client added elsewhere shows at the next keystroke; the list does not
  // keep stale rows.
  DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,IsDef) values('7001','外来','MV01','正常',0)");
  f.edtFind->setText("700");
  EXPECT_EQ(GridIDs(f.DBGridEh1), QStringList{"7001"});
  EXPECT_EQ(f.DBGridEh1->FooterText(0), U("共：1个记录"));
  DM().Exec("delete from ClientInfo where ClientID='7001'");
  f.edtFind->setText("70");
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
  f.edtFind->clear();

  // Up and Down in the search box move the list's row.
  f.DBGridEh1->SetCurrentRow(f.DBGridEh1->DataRowOf(0));
  QTest::keyClick(f.edtFind, Qt::Key_Down);
  QTest::keyClick(f.edtFind, Qt::Key_Down);
  // Two Down presses from the first row land on view row 2. CurrentRow holds a data row, so it is
  // mapped back to a view row.
  EXPECT_EQ(f.DBGridEh1->ViewRowOf(f.DBGridEh1->CurrentRow()), 2);
  QTest::keyClick(f.edtFind, Qt::Key_Up);
  EXPECT_EQ(f.DBGridEh1->ViewRowOf(f.DBGridEh1->CurrentRow()), 1);
}

TEST_F(ClientListTest, DeleteGuardsThroughTheWindow) {
  DM().Exec("insert into transinfo(Transcode,TransType,CSID) values('XT1','销售退货','1004')");
  DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,Balance,IsDef) values('9001','x','MV01','正常',0,0)");
  TClientMngFrm f;
  // Searches for one client and makes its row current.
  auto select = [&](const QString& id) {
    f.edtFind->setText(id);
    ASSERT_EQ(f.DBGridEh1->RowCount(), 1);
    f.DBGridEh1->SetCurrentRow(f.DBGridEh1->DataRowOf(0));
  };
  // Deleting is refused, in this order, for the walk-in client, for a client with transactions,
  // and for a non-zero balance. Only then does it ask to confirm. Answering no keeps the client;
  // yes deletes it.
  const struct {
    const char* id;
    QStringList texts;
    bool answer;
    bool gone;
  } cases[] = {
      {"0000", {U("系统默认客户，不能删除！")}, true, false},
      {"1004", {U("此客户已存在消费消费记录，不能删除！")}, true, false},
      {"1001", {U("此客户卡内余额不为零，不能删除！")}, true, false},
      {"9001", {U("是否确定删除？")}, false, false},
      {"9001", {U("是否确定删除？")}, true, true},
  };
  for (const auto& c : cases) {
    select(c.id);
    ClearMessages();
    Answer({c.answer});
    f.btnDelClick();
    answers.clear();
    EXPECT_EQ(Texts(), c.texts) << c.id;
    EXPECT_EQ(Num("select count(*) from ClientInfo where ClientID=:c", {c.id}), c.gone ? 0 : 1) << c.id;
  }
  // After a deletion the list shows all clients again.
  EXPECT_EQ(f.DBGridEh1->RowCount(), 9);
  EXPECT_TRUE(f.edtFind->text().isEmpty());
}

TEST_F(ClientListTest, MobileExportsWriteTheFileChosen) {
  DM().Exec("update ClientInfo set Birthday='1990-03-22',BirthdayType='阳历' where ClientID='1001'");
  TClientMngFrm f;
  // A fixed today, so 1001's birthday of 03-22 counts as today's solar birthday.
  f.FToday = QDate(2023, 3, 22);
  const QString path = Home() + "sms";
  int dialogs = 0;
  // Replaces running the modal dialog. It checks that a file dialog with the "txt" suffix was
  // opened and picks the path without an extension.
  ui::SetModalHook([&](QDialog* d) {
    ++dialogs;
    auto* fd = qobject_cast<QFileDialog*>(d);
    EXPECT_TRUE(fd);
    if (!fd) return int(QDialog::Rejected);
    EXPECT_EQ(fd->defaultSuffix(), "txt");
    fd->selectFile(path);
    return int(QDialog::Accepted);
  });
  FindAction(f.ExportMenu, U("阳历生日"))->trigger();
  ui::SetModalHook({});
  EXPECT_EQ(dialogs, 1);
  QFile file(path + ".txt");  // the default extension
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  // The file holds exactly the bytes the export functions produce for the same day.
  EXPECT_EQ(bytes, clients::MobileExportBytes(clients::MobileExportRows(clients::TMobileExport::SolarBirthday,
                                                                         QDate(2023, 3, 22))));
  EXPECT_EQ(bytes.count("\r\n"), 2);  // header and 张丽
  EXPECT_TRUE(bytes.contains("13912345601"));

  // Nobody's lunar birthday: a message, no dialog.
  DM().Exec("update ClientInfo set BirthdayType='' where BirthdayType='阴历'");
  dialogs = 0;
  // Counts dialogs and cancels them. With no rows, the lunar export shows a message before any
  // dialog.
  ui::SetModalHook([&](QDialog*) { ++dialogs; return int(QDialog::Rejected); });
  FindAction(f.ExportMenu, U("农历生日"))->trigger();
  EXPECT_EQ(LastText(), U("没有数据可导出！"));
  EXPECT_EQ(dialogs, 0);
  // Cancelling the dialog writes nothing.
  QFile::remove(path + ".txt");
  FindAction(f.ExportMenu, U("导出所有移动电话"))->trigger();
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(QFile::exists(path + ".txt"));
  // With an empty list the items do nothing.
  f.edtFind->setText(U("无此客户"));
  FindAction(f.ExportMenu, U("导出所有移动电话"))->trigger();
  EXPECT_EQ(dialogs, 1);
  ui::SetModalHook({});
}

TEST_F(ClientListTest, NoRecentSaleAsksForTheDaysAndRemembersThem) {
  // Client 1001 bought 10 days ago, 1002 100 days ago.
  DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID) values('XS1',:d,'销售出库','1001')",
            {DateText(QDate::currentDate().addDays(-10)) + " 10:00:00"});
  DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID) values('XS2',:d,'销售出库','1002')",
            {DateText(QDate::currentDate().addDays(-100)) + " 10:00:00"});
  TClientMngFrm f;
  int shownDays = 0;
  ui::SetModalHook([&](QDialog* d) {
    auto* in = qobject_cast<QInputDialog*>(d);
    EXPECT_TRUE(in);
    if (!in) return int(QDialog::Rejected);
    shownDays = in->intValue();
    // The first call shows 90 and is answered with 5. The next call must show the remembered 5 and
    // is answered with 90.
    in->setIntValue(shownDays == 90 ? 5 : 90);
    return int(QDialog::Accepted);
  });
  FindAction(f.FilterMenu, U("最近无消费"))->trigger();
  EXPECT_EQ(shownDays, 90);
  // With 5 days both sales are too old, so all 8 members are listed.
  EXPECT_EQ(f.DBGridEh1->RowCount(), 8);  // every member: the sales are older than 5 days
  FindAction(f.FilterMenu, U("最近无消费"))->trigger();
  EXPECT_EQ(shownDays, 5);  // remembered
  ui::SetModalHook({});
  // With 90 days, 1001's recent sale excludes it, 1002 is listed, and the walk-in client is never
  // listed.
  QStringList ids = GridIDs(f.DBGridEh1);
  EXPECT_FALSE(ids.contains("1001"));
  EXPECT_TRUE(ids.contains("1002"));
  EXPECT_FALSE(ids.contains("0000"));
}

TEST_F(ClientListTest, RightsGateTheButtonsAndTheEditorRefreshesTheList) {
  // Only the rights 611 and 614 are granted. Add and export are enabled; modify, delete, fill,
  // card change and print are not; close always is.
  app::Rights = QStringList{"611", "614"};
  {
    TClientMngFrm f;
    EXPECT_TRUE(f.btnAdd->isEnabled());
    EXPECT_FALSE(f.btnMod->isEnabled());
    EXPECT_FALSE(f.btnDel->isEnabled());
    EXPECT_FALSE(f.btnFill->isEnabled());
    EXPECT_FALSE(f.btnChangeCard->isEnabled());
    EXPECT_FALSE(f.btnPrint->isEnabled());
    EXPECT_TRUE(f.btnExport->isEnabled());
    EXPECT_TRUE(f.btnClose->isEnabled());
    // Double-click does not edit without the right.
    int opened = 0;
    ui::SetModalHook([&](QDialog*) { ++opened; return int(QDialog::Rejected); });
    // Without the modify right, a double-click opens no editor.
    emit f.DBGridEh1->CellDblClick(0, 0);
    EXPECT_EQ(opened, 0);
    // Adding through the editor: the list shows the new client at once.
    ui::SetModalHook([&](QDialog* d) {
      ++opened;
      auto* e = qobject_cast<TEditClientInfoFrm*>(d);
      EXPECT_TRUE(e);
      if (!e) return int(QDialog::Rejected);
      e->txtClientID->setText("3001");
      e->txtClient->setText(U("新会员"));
      e->btnSaveClick();
      // The dialog reports Rejected, yet the list shows the new client. The refresh follows the
      // save, not the dialog's result.
      return int(QDialog::Rejected);
    });
    f.edtFind->setText("1001");
    f.btnAddClick();
    ui::SetModalHook({});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(f.DBGridEh1->RowCount(), 10);
    // The search box is cleared when the list refreshes, so all 10 clients show.
    EXPECT_TRUE(f.edtFind->text().isEmpty());
  }
}
