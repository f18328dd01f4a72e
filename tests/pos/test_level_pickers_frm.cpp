// The level windows and the three pickers, driven as a user would; pictures
// of the member windows (kept with TAVI_SHOTS=<folder>).
#include <QRegularExpression>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "app_env.h"
#include "client_mng_frm.h"
#include "data_grid.h"
#include "edits.h"
#include "hang_bill_ops.h"
#include "ini_file.h"
#include "lazy_list.h"
#include "level_frm.h"
#include "modal.h"
#include "picker_ops.h"
#include "pickers_frm.h"
#include "pos_sale_frm.h"
#include "shots.h"
#include "tavi_fixture.h"
#include "tree_fill.h"
#include "register_pos.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

QStringList Column(const TDataGrid* g, const char* field) {
  QStringList out;
  const int col = g->ColumnOf(field);
  for (int r = 0; r < g->RowCount(); ++r) out << g->CellText(r, col);
  return out;
}
}  // namespace

// ---------------------------------------------------------------- levels

class LevelFrmTest : public TaviDemoTest {};

// Drives the level editor through each validation branch. The editor is tied to a list window that
// should refresh after every successful save. Each case's message texts and the level count
// afterwards are checked.
TEST_F(LevelFrmTest, EditorChecksAndSaves) {
  TLevelSetFrm list;
  // The demo data starts with four levels, and the footer repeats that count.
  EXPECT_EQ(list.DBGridEh1->RowCount(), 4);
  EXPECT_EQ(list.DBGridEh1->FooterText(0), U("共有记录：4条"));
  // One save attempt holds the three inputs, the Yes/No replies queued for any question, the
  // messages expected in order, and the number of LevelInfo rows expected after it.
  struct Case {
    const char* name;
    const char* rebate;
    const char* points;
    std::initializer_list<bool> answers;
    QStringList texts;
    int levels;  // afterwards
  };
  // The cases run in order against one editor, so the counts build up: the first six leave four
  // levels, the confirmed zero-rebate save makes five, and the last save makes six even though it
  // reuses the name VIP.
  const Case cases[] = {
      {" ", "0.9", "0", {}, {U("请填写级别名称！")}, 4},
      {"VIP", "1.01", "0", {}, {U("折扣请输入0到1之间的数字！")}, 4},
      {"VIP", "abc", "0", {}, {U("折扣请输入0到1之间的数字！")}, 4},
      {"VIP", "0.9", "-5", {}, {U("升级积分请输入0到99999999之间的整数！")}, 4},
      {"VIP", "0.9", "1e12", {}, {U("升级积分请输入0到99999999之间的整数！")}, 4},
      {"VIP", "0", "100", {false}, {U("折扣为零，是否继续？")}, 4},
      {"VIP", "0", "100", {true}, {U("折扣为零，是否继续？"), U("操作完成！")}, 5},
      {"VIP", "0.8", "100", {}, {U("操作完成！")}, 6},  // names need not be unique
  };
  // Mode 0 with an empty ID is add mode. Passing the list lets the editor refresh that grid after
  // each save.
  TEditLevelFrm f(0, QString(), &list);
  for (const Case& c : cases) {
    // Messages from the previous case are dropped, so Texts() holds only this save's output.
    ClearMessages();
    f.Edit1->setText(U(c.name));
    f.KvoNumEdit1->setText(c.rebate);
    f.KvoNumEdit2->setText(c.points);
    // Queued answers are used up by questions in order. Clearing them afterwards keeps an unused
    // answer from reaching the next case.
    Answer(c.answers);
    f.btnSaveClick();
    answers.clear();
    EXPECT_EQ(Texts(), c.texts) << c.name << " " << c.rebate << " " << c.points;
    // The table count and the list grid's row count must agree, which shows the list reloads after
    // an add.
    EXPECT_EQ(Num("select count(*) from LevelInfo"), c.levels) << c.rebate;
    EXPECT_EQ(list.DBGridEh1->RowCount(), c.levels);
  }
  // After an add the editor stays open and is cleared.
  EXPECT_TRUE(f.Edit1->text().isEmpty());
  // Cleared means reset to defaults, rebate 1.0 and zero upgrade points, rather than left blank.
  EXPECT_DOUBLE_EQ(f.KvoNumEdit1->Value(), 1.0);
  EXPECT_EQ(f.KvoNumEdit2->IntValue(), 0);
  // New IDs continue the MV sequence: with MV01 to MV04 present, the two adds get MV05 and MV06.
  EXPECT_EQ(Str("select group_concat(levelid) from (select levelid from LevelInfo order by levelid)"),
            "MV01,MV02,MV03,MV04,MV05,MV06");

  // Editing loads the level, saves it and closes.
  TEditLevelFrm e(1, "MV05", &list);
  // Mode 1 with an ID loads that level. MV05 is the confirmed zero-rebate add, saved as VIP with
  // 100 points.
  EXPECT_EQ(e.Edit1->text(), "VIP");
  EXPECT_EQ(e.KvoNumEdit2->IntValue(), 100);
  // Only the name and rebate change, so the points must still be 100 in the check below.
  e.Edit1->setText(U("至尊"));
  e.KvoNumEdit1->setText("0.6");
  e.btnSaveClick();
  // Unlike add mode, a successful edit accepts the dialog and closes it.
  EXPECT_EQ(e.result(), QDialog::Accepted);
  EXPECT_EQ(Str("select levelname||'/'||lrebate||'/'||updatepoint from LevelInfo where levelid='MV05'"),
            U("至尊/0.6/100"));
}

// Checks the list's function keys, the guard on deleting a level in use, and the gating by rights.
TEST_F(LevelFrmTest, ListKeysAndDeleteGuard) {
  TLevelSetFrm list;
  // The window is shown so key events reach the grid view.
  list.show();
  // F2 opens the editor in add mode, F3 on the current level.
  QStringList opened;
  // The modal hook stands in for exec(). Each editor that opens records its mode tag and level ID
  // and is rejected at once, so no dialog blocks.
  ui::SetModalHook([&](QDialog* d) {
    auto* e = qobject_cast<TEditLevelFrm*>(d);
    EXPECT_TRUE(e);
    if (e) opened << QString("%1:%2").arg(e->FTag).arg(e->FLevelID);
    return int(QDialog::Rejected);
  });
  // Row 0 is made current so F3 has a level to open.
  list.DBGridEh1->SetCurrentRow(0);
  const QString current = list.DBGridEh1->FieldStr("levelid");
  QTest::keyClick(list.DBGridEh1->View(), Qt::Key_F2);
  QTest::keyClick(list.DBGridEh1->View(), Qt::Key_F3);
  ui::SetModalHook({});
  // Add mode carries an empty ID, giving "0:". Edit mode carries the current row's ID.
  EXPECT_EQ(opened, (QStringList{"0:", "1:" + current}));

  // F4 deletes: refused while a client has the level.
  DM().Exec("insert into LevelInfo(levelid,levelname,lrebate,updatepoint) values('MV09','空级别',1,0)");
  // The unused level is inserted straight into the table, so the list must reload before it has a
  // fifth row to select.
  list.LoadData();
  // Makes the record with the given ID current by scanning the data set. The ASSERT ends the test
  // if the ID is absent, since the following key presses would otherwise act on the wrong row.
  auto select = [&](const QString& id) {
    for (int r = 0; r < list.DBGridEh1->DataSet()->RecordCount(); ++r)
      if (list.DBGridEh1->DataSet()->Str(r, "levelid") == id) list.DBGridEh1->SetCurrentRow(r);
    ASSERT_EQ(list.DBGridEh1->FieldStr("levelid"), id);
  };
  // MV02 is in use by a client, so F4 refuses before any question is asked.
  select("MV02");
  QTest::keyClick(list.DBGridEh1->View(), Qt::Key_F4);
  EXPECT_EQ(Texts(), QStringList{U("此级别已使用，不能删除！")});
  select("MV09");
  ClearMessages();
  // The confirmation is answered No first. Its default must be No, and the row survives.
  Answer({false});
  QTest::keyClick(list.DBGridEh1->View(), Qt::Key_F4);
  EXPECT_EQ(Texts(), QStringList{U("确定要删除此级别吗？")});
  EXPECT_FALSE(messages.back().defaultYes);
  EXPECT_EQ(Num("select count(*) from LevelInfo where levelid='MV09'"), 1);
  Answer({true});
  QTest::keyClick(list.DBGridEh1->View(), Qt::Key_F4);
  EXPECT_EQ(Num("select count(*) from LevelInfo where levelid='MV09'"), 0);
  // With MV09 deleted, the list is back to the four original levels.
  EXPECT_EQ(list.DBGridEh1->RowCount(), 4);

  // Without the rights the keys do nothing.
  app::Rights = QStringList{};
  TLevelSetFrm locked;
  locked.show();
  int shown = 0;
  // Counts any modal dialog; zero means F2 opened nothing.
  ui::SetModalHook([&](QDialog*) { ++shown; return int(QDialog::Rejected); });
  QTest::keyClick(locked.DBGridEh1->View(), Qt::Key_F2);
  ui::SetModalHook({});
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(locked.btnAdd->isEnabled());
}

// ---------------------------------------------------------------- held bills

class HangFrmTest : public TaviDemoTest {
 protected:
  // Holds a one-line bill for the client, stamped secs after a fixed base time so the order of
  // held bills is known. It returns the hang number.
  QString Hold(const QString& client, const QString& gid, int secs) {
    hang::THangLine l;
    l.GoodsID = gid;
    l.Num = 1;
    return hang::HoldBill(client, {l}, QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0)).addSecs(secs));
  }
};

// The held-bill list hands back the selected bill's number, or the client's number when the option
// is ticked. The option is stored in Setup.ini.
TEST_F(HangFrmTest, HandsBackTheBillOrTheClient) {
  const QString a = Hold("1001", "A001", 0);
  const QString b = Hold("1002", "A002", 60);
  THangBillFrm f;
  // Newest first: b, held 60 seconds later, comes before a.
  EXPECT_EQ(Column(f.DBGridEh1, "transdate"), (QStringList{"2024-05-06 10:01:00", "2024-05-06 10:00:00"}));
  EXPECT_EQ(f.DBGridEh1->FooterText(0), U("合计：2条记录"));
  EXPECT_FALSE(f.CheckBox1->isChecked());
  // Typing part of a name filters at once and leaves only the second bill's client.
  f.LabeledEdit1->setText(U("王"));
  EXPECT_EQ(Column(f.DBGridEh1, "ClientName"), QStringList{U("王强")});
  // The button hands back the current row's hang number, here b's, since it is the only row left.
  f.BitBtn1Click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.FHangNo, b);

  // With the option the client's number comes back; the option is stored at once.
  THangBillFrm g;
  // click() toggles the box and fires its handler, which must write getallhung to Setup.ini
  // straight away. The file is read back from disk to prove it.
  g.CheckBox1->click();
  IniFile ini(Home() + "Setup.ini");
  ini.Load();
  EXPECT_TRUE(ini.ReadBool("setup", "getallhung", false));
  g.LabeledEdit1->setText("1001");
  // Return in the grid acts like the button. With the option on, it returns client ID 1001 instead
  // of a hang number.
  QTest::keyClick(g.DBGridEh1->View(), Qt::Key_Return);
  EXPECT_EQ(g.result(), QDialog::Accepted);
  EXPECT_EQ(g.FHangNo, "1001");
  // A new window picks the stored option back up.
  THangBillFrm h;
  EXPECT_TRUE(h.CheckBox1->isChecked());
  (void)a;
}

// With no held bills, neither the button nor Return in the search box may accept, so Pick sees a
// rejected dialog and returns an empty string.
TEST_F(HangFrmTest, AnEmptyListStaysOpen) {
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<THangBillFrm*>(d);
    EXPECT_TRUE(f);
    if (!f) return int(QDialog::Rejected);
    EXPECT_EQ(f->DBGridEh1->RowCount(), 0);
    f->BitBtn1Click();
    QTest::keyClick(f->LabeledEdit1, Qt::Key_Return);
    EXPECT_NE(f->result(), QDialog::Accepted);
    EXPECT_TRUE(f->FHangNo.isEmpty());
    return int(QDialog::Rejected);
  });
  // The hook runs inside Pick's modal call, so its checks happen while the dialog is up.
  EXPECT_EQ(THangBillFrm::Pick(nullptr), QString());
  ui::SetModalHook({});
}

// ---------------------------------------------------------------- goods picker

class SelGoodsTest : public TaviDemoTest {};

// Pick in mode 0 returns a variant's GoodsID. In mode 1 it returns the style ID.
TEST_F(SelGoodsTest, VariantAndStyleModeHandBackTheRow) {
  // Expected row count: the active variants of style A001. The padded search text below must give
  // the same rows.
  const qlonglong variants = Num("select count(*) from GoodsDetailInfo where StyleID='A001' and IsStop=0");
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TSelGoodsFrm*>(d);
    EXPECT_TRUE(f);
    if (!f) return int(QDialog::Rejected);
    EXPECT_EQ(f->DBGridEh_SelGoods->RowCount(), variants);
    EXPECT_TRUE(f->DBGridEh_SelGoods->Column(f->DBGridEh_SelGoods->ColumnOf("GoodsID")).visible);
    // DataRowOf maps view row 1 to its data row, so the second displayed variant becomes current.
    f->DBGridEh_SelGoods->SetCurrentRow(f->DBGridEh_SelGoods->DataRowOf(1));
    // The window is shown and focused so Return goes through the grid's own key handling.
    f->show();
    f->DBGridEh_SelGoods->View()->setFocus();
    QTest::keyClick(f->DBGridEh_SelGoods->View(), Qt::Key_Return);
    return f->result();
  });
  const QString gid = TSelGoodsFrm::Pick(nullptr, 0, " A001 ");
  ui::SetModalHook({});
  EXPECT_TRUE(gid.startsWith("A001")) << gid.toStdString();
  // The returned ID must name exactly one variant.
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where GoodsID=:g", {gid}), 1);

  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TSelGoodsFrm*>(d);
    if (!f) return int(QDialog::Rejected);
    TDataGrid* g = f->DBGridEh_SelGoods;
    EXPECT_EQ(g->RowCount(), 1);
    // Style mode lists one row per style, so the variant columns are hidden. Its stock footer must
    // equal the sum over all active variants of the style.
    for (const char* hidden : {"GoodsID", "ColorName", "SizeName"}) EXPECT_FALSE(g->Column(g->ColumnOf(hidden)).visible);
    EXPECT_EQ(g->FooterValue(g->ColumnOf("CurStorageCount")).toLongLong(),
              Num("select sum(CurStorageCount) from GoodsDetailInfo where StyleID='A001' and IsStop=0"));
    f->BitBtn1Click();
    return f->result();
  });
  EXPECT_EQ(TSelGoodsFrm::Pick(nullptr, 1, "A001"), "A001");
  ui::SetModalHook({});
}

// The lists read a page at a time are written for speed (styles walked in
// order); they give the very rows of the searches, in the same order.
TEST_F(SelGoodsTest, PagedListsGiveTheSearchesRows) {
  // Turns each row into ID|stock, so row order and stock values are compared together. A null
  // result set gives an empty list.
  auto ids = [](const PResultSet& rs, const char* field) {
    QStringList out;
    for (int r = 0; rs && r < rs->RecordCount(); ++r) out << rs->Value(r, field).toString() + "|" +
                                                             rs->Value(r, "CurStorageCount").toString();
    return out;
  };
  // Runs a paged query in one go by appending its order clause, so it can be compared with the
  // one-shot searches.
  auto listed = [](const pickers::TPickerQuery& q) { return DM().RunSql(q.select + " order by " + q.order, q.params); };
  // Stopping the lowest GoodsID checks that both paths leave out stopped goods.
  DM().Exec("update GoodsDetailInfo set IsStop=1 where GoodsID=(select min(GoodsID) from GoodsDetailInfo)");
  const QStringList all = ids(pickers::SearchGoods(pickers::gmVariant, QString()), "GoodsID");
  // The listing must be large, so the comparison covers more than a handful of rows.
  ASSERT_GT(all.size(), 200);
  EXPECT_EQ(ids(listed(pickers::AllGoodsQuery(pickers::gmVariant)), "GoodsID"), all);
  EXPECT_EQ(ids(listed(pickers::GoodsInCategoryQuery(pickers::gmVariant, "001")), "GoodsID"),
            ids(pickers::GoodsInCategory(pickers::gmVariant, "001"), "GoodsID"));
  // Styles: the same rows and stock sums.
  for (const QString& cat : {QString(), QString("001")}) {
    // Style rows are compared after sorting, since the paged query walks styles in its own order.
    QStringList paged = ids(listed(cat.isEmpty() ? pickers::AllGoodsQuery(pickers::gmStyle)
                                                 : pickers::GoodsInCategoryQuery(pickers::gmStyle, cat)),
                            "StyleID");
    QStringList whole = ids(cat.isEmpty() ? pickers::SearchGoods(pickers::gmStyle, QString())
                                          : pickers::GoodsInCategory(pickers::gmStyle, cat),
                            "StyleID");
    // An empty whole list would make the equality pass on nothing.
    ASSERT_FALSE(whole.isEmpty());
    paged.sort();
    whole.sort();
    EXPECT_EQ(paged, whole) << cat.toStdString();
  }
}

// Exercises the category tree, the search box and the keys on the variant picker.
TEST_F(SelGoodsTest, CategoriesSearchBoxAndKeys) {
  TSelGoodsFrm f(nullptr, 0);
  f.show();
  // A list of more than a page is counted once its first page is on screen.
  auto counted = [&] { return QTest::qWaitFor([&] { return !f.List->TotalsPending(); }, 5000); };
  ASSERT_TRUE(counted());
  // Counts all active variants joined to their style and brand, which is what the root node lists.
  const qlonglong all = Num("select count(*) from GoodsDetailInfo T3,GoodsInfo T1,BrandInfo T2 where "
                            "T1.StyleID=T3.StyleID and T1.BrandID=T2.BrandID and IsStop=0");
  EXPECT_EQ(f.DBGridEh_SelGoods->RowCount(), all);
  EXPECT_EQ(f.RootNode->text(0), U("所有类别"));
  EXPECT_TRUE(f.RootNode->isExpanded());
  QTreeWidgetItem* men = FindNode(f.TV, "001");
  ASSERT_TRUE(men);
  f.txtFind->setText("A002");
  // Clicking a category lists goods whose CategoryID starts with its code, and the search text
  // left in the box is not applied.
  f.TVClick(men);
  ASSERT_TRUE(counted());
  EXPECT_EQ(f.txtFind->text(), "A002");  // kept, but not applied
  const qlonglong inMen = Num("select count(*) from GoodsDetailInfo T3,GoodsInfo T1 where T1.StyleID=T3.StyleID and "
                              "T1.CategoryID like '001%' and IsStop=0");
  EXPECT_EQ(f.DBGridEh_SelGoods->RowCount(), inMen);
  for (const QString& sid : Column(f.DBGridEh_SelGoods, "StyleID")) {
    // A style's repeated rows leave the StyleID cell blank, so only each style's first row is
    // checked.
    if (sid.isEmpty()) continue;  // repeats of a style are shown once
    EXPECT_EQ(Str("select substr(CategoryID,1,3) from GoodsInfo where StyleID=:s", {sid}), "001");
  }
  f.TVClick(f.RootNode);
  ASSERT_TRUE(counted());
  EXPECT_EQ(f.DBGridEh_SelGoods->RowCount(), all);

  // Enter in the search box moves to the list; with nothing listed "选择" does nothing.
  f.txtFind->setFocus();
  // Return in the search box only moves focus to the grid; it must not accept.
  QTest::keyClick(f.txtFind, Qt::Key_Return);
  EXPECT_TRUE(f.DBGridEh_SelGoods->isAncestorOf(f.focusWidget()));
  EXPECT_NE(f.result(), QDialog::Accepted);
  // A text matching nothing empties the list, and the button then leaves the dialog open.
  f.txtFind->setText(U("无此商品"));
  EXPECT_EQ(f.DBGridEh_SelGoods->RowCount(), 0);
  f.BitBtn1Click();
  EXPECT_NE(f.result(), QDialog::Accepted);
}

// ---------------------------------------------------------------- client picker

class SelClientTest : public TaviDemoTest {};

// The client picker lists active clients matching its start text and hands back the chosen ID.
TEST_F(SelClientTest, OffersActiveClientsAndHandsBackTheID) {
  // Client 1003 is marked as a lost card so it drops out of the list.
  DM().Exec("update ClientInfo set State='挂失' where ClientID='1003'");
  TSelClientFrm f(nullptr, "100");
  f.show();
  // Start text "100" matches 1001 to 1008, and the lost card brings that down to seven.
  EXPECT_EQ(f.DBG_Client->RowCount(), 7);  // 1001..1008 but the lost card
  EXPECT_EQ(f.DBG_Client->FooterText(0), U("共：7个记录"));
  // Even the lost card's exact ID finds nothing.
  f.Edit1->setText("1003");
  EXPECT_EQ(f.DBG_Client->RowCount(), 0);
  f.Edit1->setText("345607");  // part of a mobile number
  EXPECT_EQ(Column(f.DBG_Client, "ClientID"), QStringList{"1007"});
  f.Edit1->setText("");
  // An empty search lists every active client, the walk-in client included, which gives eight.
  EXPECT_EQ(f.DBG_Client->RowCount(), 8);  // the walk-in client too
  // Up and Down move the row while the search box has the focus.
  f.Edit1->setFocus();
  f.DBG_Client->SetCurrentRow(f.DBG_Client->DataRowOf(0));
  // Two Downs and one Up from view row 0 leave view row 1, so the search box passes arrow keys on
  // to the grid.
  QTest::keyClick(f.Edit1, Qt::Key_Down);
  QTest::keyClick(f.Edit1, Qt::Key_Down);
  QTest::keyClick(f.Edit1, Qt::Key_Up);
  EXPECT_EQ(f.DBG_Client->ViewRowOf(f.DBG_Client->CurrentRow()), 1);
  const QString id = f.DBG_Client->FieldStr("ClientID");
  // Return in the search box accepts the current row, and Field reads that row's ClientID.
  QTest::keyClick(f.Edit1, Qt::Key_Return);
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.Field("ClientID").toString(), id);

  ui::SetModalHook([](QDialog* d) {
    auto* p = qobject_cast<TSelClientFrm*>(d);
    if (!p) return int(QDialog::Rejected);
    p->BitBtn1Click();
    return p->result();
  });
  // A search matching a single client returns its ID through the button.
  EXPECT_EQ(TSelClientFrm::Pick(nullptr, U("黄磊")), "1008");
  // For the lost card there are no rows, so the button leaves the dialog open, the hook's result
  // is not Accepted, and Pick returns empty.
  EXPECT_EQ(TSelClientFrm::Pick(nullptr, "1003"), QString());  // nothing to pick: stays open, then cancelled
  ui::SetModalHook({});
}

// ---------------------------------------------------------------- wiring and pictures

TEST_F(TaviDemoTest, MainWindowOpensTheMemberWindows) {
  // Registers the POS windows so OpenWindow can create them by class name.
  RegisterPosWindows();
  QStringList shown;
  // Every modal dialog is recorded by class name and rejected, so the order of opened windows can
  // be compared at the end.
  ui::SetModalHook([&](QDialog* d) {
    shown << d->metaObject()->className();
    return int(QDialog::Rejected);
  });
  EXPECT_TRUE(OpenWindow("TClientMngFrm", nullptr, 0, 604));
  EXPECT_TRUE(OpenWindow("TLevelSetFrm", nullptr, 0, 605));
  // The counter reaches the pickers and the editor through its seams.
  ASSERT_TRUE(PosSeams().pickGoods && PosSeams().pickClient && PosSeams().pickHangBill && PosSeams().addClient);
  // A rejected picker yields an empty string.
  EXPECT_EQ(PosSeams().pickGoods(nullptr, "A001"), QString());
  EXPECT_EQ(PosSeams().pickClient(nullptr), QString());
  EXPECT_EQ(PosSeams().pickHangBill(nullptr), QString());
  PosSeams().addClient(nullptr);
  ui::SetModalHook({});
  // The seams are reset so later tests start without them.
  PosSeams() = TPosSeams{};
  EXPECT_EQ(shown, (QStringList{"TClientMngFrm", "TLevelSetFrm", "TSelGoodsFrm", "TSelClientFrm", "THangBillFrm",
                                "TEditClientInfoFrm"}));
}

TEST_F(TaviDemoTest, MemberWindowsRender) {
  // The data changes give the pictures a lost card and a held bill.
  DM().Exec("update ClientInfo set State='挂失' where ClientID='1003'");
  hang::THangLine l;
  l.GoodsID = "A001";
  hang::HoldBill("1001", {l});
  TClientMngFrm list;
  fixture::SaveShot(list, "client_list");
  TEditClientInfoFrm edit(1, "1005");
  fixture::SaveShot(edit, "client_edit_lunar");
  TEditClientInfoFrm add(0);
  add.txtClient->setText(U("王小明"));
  fixture::SaveShot(add, "client_add");
  TLevelSetFrm levels;
  fixture::SaveShot(levels, "level_list");
  TEditLevelFrm level(1, "MV02");
  fixture::SaveShot(level, "level_edit");
  THangBillFrm hang;
  fixture::SaveShot(hang, "hang_bills");
  // Variant picker with start text A00, then the style picker with none.
  TSelGoodsFrm goods(nullptr, 0, "A00");
  fixture::SaveShot(goods, "sel_goods");
  TSelGoodsFrm styles(nullptr, 1);
  fixture::SaveShot(styles, "sel_styles");
  TSelClientFrm client(nullptr, "");
  fixture::SaveShot(client, "sel_client");
}

// A database error in a picker's search is shown with its own text, not
// hidden behind an empty list.
TEST_F(TaviDemoTest, PickersShowDatabaseErrors) {
  // Each case names the table to rename away and a way to open a picker that queries it.
  struct Case {
    const char* table;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"GoodsDetailInfo", [] { TSelGoodsFrm f(nullptr, 0, "A001"); f.show(); }},
      {"GoodsInfo", [] { TSelGoodsFrm f(nullptr, 1); f.show(); f.txtFind->setText("A0"); }},
      {"ClientInfo", [] { TSelClientFrm f(nullptr, "100"); f.show(); }},
      {"GuaDanInfo", [] { THangBillFrm f(nullptr); f.show(); }},
  };
  // For each table: rename it, open the picker, expect an Error message with the engine's text,
  // then restore the name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const QString gone = QString(c.table) + "Gone";
    DM().Exec(QString("alter table %1 rename to %2").arg(c.table, gone));
    // Messages are cleared so the first one comes from this picker.
    messages.clear();
    c.open();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().kind, msg::Kind::Error);
    // The engine's own words, which name the missing table.
    EXPECT_TRUE(messages.front().text.contains(QRegularExpression(QString("(no such table: |relation \")") + c.table,
                                                                  QRegularExpression::CaseInsensitiveOption)))
        << messages.front().text.toStdString();
    // Restoring the name keeps the later cases and tests working.
    DM().Exec(QString("alter table %1 rename to %2").arg(gone, c.table));
  }
}
