/*
 * Drives the operator editor and the operator list windows through their button handlers. For the
 * editor it checks the validation order, which rights are stored, editing without a password
 * change, and the locked administrator record. For the list it checks the guards for 000 and for
 * operators with documents, suspension, and confirmed deletion. Confirmation answers are queued
 * with Answer before each button.
 */
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include "app_env.h"
#include "data_grid.h"
#include "oper.h"
#include "oper_frm.h"
#include "tavi_fixture.h"
#include "tree_fill.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}

class OperFrmTest : public TaviTest {};

TEST_F(OperFrmTest, EditorValidatesInOrderAndSavesTheTickedRights) {
  int saved = 0;
  // Mode 0 adds a new operator, and OnSaved counts successful saves.
  TAddOperFrm f(nullptr, 0);
  f.OnSaved = [&saved] { ++saved; };
  struct Step { const char* id; const char* name; const char* p1; const char* p2; const char* message; };
  // Each step fails at one check, in this order: blank ID after trimming, blank name, unequal
  // passwords, ID already taken.
  const Step steps[] = {
      {"  ", "", "", "", "请填写编号！"},
      {"001", " ", "", "", "请填写姓名！"},
      {"001", "小王", "a", "b", "输入密码不一致！"},
      {"000", "小王", "", "", "此编号已存在，请更换编号！"},
  };
  for (const Step& s : steps) {
    f.txtID->setText(U(s.id));
    f.txtName->setText(U(s.name));
    f.txtPsw->setText(s.p1);
    f.txtPsw2->setText(s.p2);
    f.BtnOkClick();
    EXPECT_EQ(LastText(), U(s.message));
  }
  EXPECT_EQ(saved, 0);
  // Some rights of group 100, all of group 200.
  SetCheckedCodes(f.tvRights, {"101", "103", "201", "202", "203", "204", "205", "219", "220", "222"});
  // The ID is trimmed before saving, so the row is stored as 001.
  f.txtID->setText(" 001 ");
  f.txtName->setText(U("小王"));
  f.txtPsw->setText("pw");
  f.txtPsw2->setText("pw");
  f.BtnOkClick();
  EXPECT_EQ(LastText(), U("操作完成！"));
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(f.txtID->text().isEmpty());  // ready for the next one
  // Group 200 is stored along with its children because all of them are ticked, while group 100,
  // only partly ticked, is not.
  EXPECT_EQ(Str("select rights from operinfo where operid='001'"),
            "101\r\n103\r\n200\r\n201\r\n202\r\n203\r\n204\r\n205\r\n219\r\n220\r\n222\r");
  EXPECT_EQ(oper::Login("001", "pw"), oper::LoginResult::Ok);

  // Editing without touching the password keeps it.
  TAddOperFrm e(nullptr, 1, "001");
  EXPECT_TRUE(e.txtID->isReadOnly());
  EXPECT_EQ(e.txtName->text(), U("小王"));
  // Edit mode loads the record but not the password, and leaving it blank keeps the stored one, as
  // the second login shows.
  EXPECT_TRUE(e.txtPsw->text().isEmpty());
  EXPECT_EQ(CheckedCodes(e.tvRights).first(), "101");
  e.txtTel->setText("123");
  e.BtnOkClick();
  EXPECT_EQ(e.result(), QDialog::Accepted);
  EXPECT_EQ(Str("select tel from operinfo where operid='001'"), "123");
  EXPECT_EQ(oper::Login("001", "pw"), oper::LoginResult::Ok);
}

TEST_F(OperFrmTest, AdministratorAlwaysHasEveryRight) {
  // The administrator record is read-only and has every right in rightsinfo ticked.
  TAddOperFrm e(nullptr, 1, "000");
  EXPECT_TRUE(e.txtName->isReadOnly());
  EXPECT_FALSE(e.tvRights->isEnabled());
  EXPECT_EQ(CheckedCodes(e.tvRights).size(), Num("select count(*) from rightsinfo"));
}

TEST_F(OperFrmTest, ListGuardsTheAdministratorAndOperatorsWithRecords) {
  oper::AddOperator({"001", U("甲"), "", "", "", oper::RightsText({"101"})}, nullptr);
  oper::AddOperator({"002", U("乙"), "", "", "", ""}, nullptr);
  DM().Exec("insert into transinfo(Transcode,OperID) values('XS2601010010001','001')");
  TOperSetFrm f;
  // Three rows, 000 and the two added, with a count label and the number in the footer.
  ASSERT_EQ(f.DBGridEh_Oper->RowCount(), 3);
  EXPECT_EQ(f.DBGridEh_Oper->FooterText(0), U("共有："));
  EXPECT_EQ(f.DBGridEh_Oper->FooterText(1), "3");
  f.DBGridEh_Oper->SetCurrentRow(0);  // 000
  f.BtnDelClick();
  EXPECT_EQ(LastText(), U("系统管理员不能删除！"));
  f.BtnStopClick();
  EXPECT_EQ(LastText(), U("您无权停用此操作员！"));
  f.BtnModClick();
  EXPECT_EQ(LastText(), U("系统默认数据不能修改"));
  f.DBGridEh_Oper->SetCurrentRow(1);  // 001, has a document
  // Selecting a row fills the rights tree with that operator's rights.
  EXPECT_EQ(CheckedCodes(f.tvRights), QStringList({"101"}));
  f.BtnDelClick();
  EXPECT_EQ(LastText(), U("操作员已产生记录不能删除！"));
  // Answer queues the reply to the next confirmation. Yes suspends 001 and the button then offers
  // enabling.
  Answer({true});
  f.BtnStopClick();
  EXPECT_EQ(LastText(), U("确定停用操作员【甲】吗？"));
  EXPECT_EQ(Num("select isstop from operinfo where operid='001'"), 1);
  EXPECT_EQ(f.btnStop->text(), U("启用"));
  f.DBGridEh_Oper->SetCurrentRow(2);
  // A no keeps 002, a yes deletes it, and the grid reloads to two rows.
  Answer({false});
  f.BtnDelClick();
  EXPECT_EQ(Num("select count(*) from operinfo where operid='002'"), 1);
  Answer({true});
  f.BtnDelClick();
  EXPECT_EQ(Num("select count(*) from operinfo where operid='002'"), 0);
  EXPECT_EQ(f.DBGridEh_Oper->RowCount(), 2);
}
