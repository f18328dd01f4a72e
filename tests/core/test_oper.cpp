/*
 * Exercises operator accounts end to end: hashed passwords, login outcomes and their log entry,
 * the text layout of rights, deletion and suspension guards, and the login, password and lock
 * windows driven through their button handlers. The later tests build the main form and check
 * three things: the current rights enable or disable tagged buttons and menu actions, window
 * opening rechecks the right, and a re-login swaps operator and rights. Messages the code shows
 * are read back through the fixture's LastText and messages.
 */
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app_env.h"
#include "login_frm.h"
#include "main_frm.h"
#include "modal.h"
#include "oper.h"
#include "tavi_fixture.h"
#include "window_registry.h"

namespace {
// Turns UTF-8 literals into QString so the Chinese texts compare exactly.
QString U(const char* s) { return QString::fromUtf8(s); }
}

class OperTest : public TaviTest {
 protected:
  // Adds an operator with a generated name and the given rights, optionally suspended afterward.
  // The ASSERT inside a void helper ends only the helper, so a failed add still lets the test run
  // on.
  void AddOper(const QString& id, const QString& psw, const QStringList& rights, bool stop = false) {
    oper::Operator o{id, U("收银员") + id, "", "", psw, oper::RightsText(rights)};
    QString m;
    ASSERT_TRUE(oper::AddOperator(o, &m)) << m.toStdString();
    if (stop) oper::SetOperatorStop(id, true);
  }
};

TEST_F(OperTest, PasswordsAreHashedAndVerified) {
  AddOper("001", "secret", {"101"});
  const QString stored = Str("select psw from operinfo where operid='001'");
  EXPECT_NE(stored, "secret");
  // The stored value is an Argon2id encoded hash, not the plain text.
  EXPECT_TRUE(stored.startsWith("$argon2id$"));
  EXPECT_TRUE(oper::VerifyPassword("secret", stored));
  EXPECT_FALSE(oper::VerifyPassword("Secret", stored));
  EXPECT_FALSE(oper::VerifyPassword("", stored));
  // An empty stored password matches only the empty input, and text that is not a hash matches
  // nothing.
  EXPECT_TRUE(oper::VerifyPassword("", ""));
  EXPECT_FALSE(oper::VerifyPassword("x", ""));
  EXPECT_FALSE(oper::VerifyPassword("x", "garbage-not-a-hash"));
  // 5000 copies of one non-ASCII code point, 15000 bytes in UTF-8, still hash and verify.
  const QString longPsw(5000, QChar(0x5BC6));
  EXPECT_TRUE(oper::VerifyPassword(longPsw, oper::HashPassword(longPsw)));
}

TEST_F(OperTest, LoginChecksPasswordAndStateAndLogs) {
  AddOper("001", "pw", {"101", "102"});
  AddOper("002", "", {"101"}, true);
  // Inserted straight into the table to get a NULL password and a rights text with a blank line, a
  // bare line feed and spaces around 107.
  DM().Exec("insert into operinfo(operid,opername,psw,rights) values('003','NULL密码',NULL,:r)", {"106\r\n\r\nabc\n 107 \r"});
  EXPECT_EQ(oper::Login("001", "wrong"), oper::LoginResult::WrongPassword);
  EXPECT_EQ(oper::Login("002", ""), oper::LoginResult::Stopped);
  EXPECT_EQ(oper::Login("nobody", ""), oper::LoginResult::NoOperator);
  // Failed logins leave the current operator at 000.
  EXPECT_EQ(app::CurOperID, "000");
  ASSERT_EQ(oper::Login("001", "pw"), oper::LoginResult::Ok);
  EXPECT_EQ(app::CurOperID, "001");
  EXPECT_EQ(app::Rights, QStringList({"101", "102"}));
  EXPECT_EQ(Str("select eventcontent from syslog where eventtype=:t and operid='001'", {U("操作员登录")}),
            U("【收银员001】登录！"));
  ASSERT_EQ(oper::Login("003", ""), oper::LoginResult::Ok);  // NULL password: the empty one
  // Blank lines are dropped and spaces trimmed, so the messy text yields 106, abc and 107.
  EXPECT_EQ(app::Rights, QStringList({"106", "abc", "107"}));
}

TEST(RightsText, LayoutAndReading) {
  // Rights are joined by CRLF with a lone CR after the last one, and an empty list gives empty
  // text.
  EXPECT_EQ(oper::RightsText({"101", "102"}), "101\r\n102\r");
  EXPECT_EQ(oper::RightsText({}), "");
  EXPECT_EQ(app::SplitRights("101\r\n102\r"), QStringList({"101", "102"}));
  // Reading accepts a last item with no terminator, bare LF separators and trailing blank lines.
  EXPECT_EQ(app::SplitRights("101\r\n102\r709"), QStringList({"101", "102", "709"}));
  EXPECT_EQ(app::SplitRights("101\n102\r\n\r\n"), QStringList({"101", "102"}));
}

TEST_F(OperTest, DeletionAndSuspensionGuards) {
  EXPECT_EQ(oper::DeleteRefusal("000"), U("系统管理员不能删除！"));
  AddOper("001", "", {});
  AddOper("002", "", {});
  AddOper("003", "", {});
  // The refusal text is empty when deletion is allowed. A syslog row or a document under the
  // operator's ID each block it.
  EXPECT_EQ(oper::DeleteRefusal("001"), "");
  DM().Exec("insert into syslog(eventdate,eventtype,eventcontent,operid) values('2026-01-01','x','y','002')");
  EXPECT_EQ(oper::DeleteRefusal("002"), U("操作员已产生记录不能删除！"));
  // Documents count even after the log was cleared.
  DM().Exec("insert into transinfo(Transcode,OperID) values('XS2601010030001','003')");
  EXPECT_EQ(oper::DeleteRefusal("003"), U("操作员已产生记录不能删除！"));
  oper::DeleteOperator("001");
  EXPECT_EQ(Num("select count(*) from operinfo where operid='001'"), 0);
  oper::SetOperatorStop("002", true);
  EXPECT_EQ(Num("select isstop from operinfo where operid='002'"), 1);
  oper::SetOperatorStop("002", false);
  EXPECT_EQ(Num("select isstop from operinfo where operid='002'"), 0);
  QString m;
  // Adding an existing ID fails and reports why through the message pointer.
  EXPECT_FALSE(oper::AddOperator(oper::Operator{"002", "x", "", "", "", ""}, &m));
  EXPECT_EQ(m, U("此编号已存在，请更换编号！"));
}

TEST_F(OperTest, PasswordWindowRules) {
  bool ok = true;
  // The current operator starts with an empty password, so an old value of x is wrong while an
  // empty one passes. A mismatched new pair is reported next, and only a full match sets ok.
  EXPECT_EQ(oper::ChangePassword("x", "a", "a", &ok), U("原始密码错误！"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(oper::ChangePassword("", "a", "b", &ok), U("两次输入的新密码不一致！"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(oper::ChangePassword("", "new", "new", &ok), U("密码修改成功！"));
  EXPECT_TRUE(ok);
  // After the change only the new password is accepted.
  EXPECT_TRUE(oper::CheckCurrentPassword("new"));
  EXPECT_FALSE(oper::CheckCurrentPassword(""));
  // The window shows the same message as the function for a wrong old password.
  TModPswFrm f;
  f.txtOld->setText("wrong");
  f.BtnOkClick();
  EXPECT_EQ(LastText(), U("原始密码错误！"));
}

TEST_F(OperTest, LoginWindowMessages) {
  AddOper("001", "pw", {"101"});
  AddOper("002", "", {"101"}, true);
  TLoginFrm f;
  f.FormShow();
  // The list holds 000, 001 and the suspended 002, so indexes 1 and 2 pick 001 and 002.
  ASSERT_EQ(f.cbOper->count(), 3);
  f.cbOper->setCurrentIndex(1);
  f.txtPsw->setText("bad");
  f.BtnLoginClick();
  EXPECT_EQ(LastText(), U("对不起，密码错误！"));
  EXPECT_EQ(messages.back().kind, msg::Kind::Error);
  f.cbOper->setCurrentIndex(2);
  f.txtPsw->setText("");
  f.BtnLoginClick();
  EXPECT_EQ(LastText(), U("此操作员已停用，不能登录！"));
  f.cbOper->setCurrentIndex(1);
  f.txtPsw->setText("pw");
  f.BtnLoginClick();
  // Success accepts the dialog and switches the title while logging in.
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.windowTitle(), U("正在登录....."));
  EXPECT_EQ(app::CurOperID, "001");
}

TEST_F(OperTest, LockWindowOpensOnlyWithThePassword) {
  bool ok = false;
  // Gives the current operator the password the lock window will ask for.
  oper::ChangePassword("", "pw", "pw", &ok);
  TLockSysFrm f;
  f.show();
  // Reject, close, Escape and even done(Accepted) all leave the lock window showing. Only the
  // unlock button with the right password hides it.
  f.reject();
  EXPECT_TRUE(f.isVisible());
  f.close();
  EXPECT_TRUE(f.isVisible());
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_TRUE(f.isVisible());
  f.done(QDialog::Accepted);
  EXPECT_TRUE(f.isVisible());
  f.txtPsw->setText("nope");
  f.BtnUnlockClick();
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(LastText(), U("操作员密码输入不正确！"));
  EXPECT_EQ(messages.back().title, U("注意"));
  f.txtPsw->setText("pw");
  f.BtnUnlockClick();
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST_F(OperTest, RightsEnableControlsOnPagesAndMenus) {
  TForm1 main;
  // With rights 101 and 102 only, controls tagged with other codes stay off, while untagged ones
  // such as the password change action stay on.
  app::Rights = app::SplitRights("101\r\n102\r");
  main.FormShow();
  QToolButton* pos = main.SaleFrame1->findChild<QToolButton*>("fcImgBtn_Pos");
  ASSERT_TRUE(pos);
  EXPECT_FALSE(pos->isEnabled());
  EXPECT_TRUE(main.SaleFrame1->buttons.value(U("销售开单"))->isEnabled());
  EXPECT_FALSE(main.actions.value(U("系统设置/系统设置"))->isEnabled());
  EXPECT_TRUE(main.actions.value(U("销售管理/销售出库"))->isEnabled());
  EXPECT_TRUE(main.actions.value(U("系统设置/修改密码"))->isEnabled());  // no right needed

  // No rights: every tagged control is off.
  app::Rights.clear();
  ApplyRights(&main);
  for (QToolButton* b : main.findChildren<QToolButton*>()) {
    // Tags above 99 mark controls that need a right.
    if (WidgetTag(b) > 99) {
      EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }
  }
  for (QAction* a : main.actions) {
    if (WidgetTag(a) > 99) {
      EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }
  }

  // All rights again.
  app::Rights = app::SplitRights(Str("select rights from operinfo where operid='000'"));
  // Operator 000's stored rights turn every tagged control back on.
  ApplyRights(&main);
  EXPECT_TRUE(pos->isEnabled());
}

TEST_F(OperTest, NavigationAndWindowsNotBuiltYet) {
  TForm1 main;
  main.FormShow();
  // The fourth navigation button shows page 3, and ShowPage switches back directly.
  main.navButtons[3]->click();
  EXPECT_EQ(main.CurrentPage(), 3);
  main.ShowPage(0);
  EXPECT_EQ(main.CurrentPage(), 0);
  // A window no issue has built yet answers so.
  EXPECT_FALSE(OpenWindow("TNoSuchWindowFrm", &main, 0, 0));
  EXPECT_EQ(LastText(), U("此功能尚未开放"));
  // The door checks the right again: nothing happens without it.
  ClearMessages();
  app::Rights = {"101"};
  // The right is checked before the window is looked up, so a missing right fails without a
  // message even for an unknown window.
  EXPECT_FALSE(OpenWindow("TNoSuchWindowFrm", &main, 0, 106));
  EXPECT_TRUE(messages.empty());
  bool opened = false;
  // A registered factory receives the parent and the mode. OpenWindow passes mode -1 through when
  // right 101 is held.
  RegisterWindow("TTestOnlyFrm", [&opened](QWidget*, int mode) { opened = mode == -1; });
  EXPECT_TRUE(OpenWindow("TTestOnlyFrm", &main, -1, 101));
  EXPECT_TRUE(opened);
  // Status panel 1 carries the 农历： text once the form is shown.
  EXPECT_TRUE(main.panels[1]->text().contains(U("农历：")));
}

TEST_F(OperTest, ReloginAppliesTheNewOperatorsRights) {
  AddOper("005", "pw", {"101", "102"});
  TForm1 main;
  main.FormShow();
  main.ShowPage(3);
  // The hook stands in for running modal dialogs. It fills the login dialog for 005 and returns
  // its result, and rejects any other dialog.
  ui::SetModalHook([](QDialog* d) {
    auto* login = qobject_cast<TLoginFrm*>(d);
    if (!login) return int(QDialog::Rejected);
    login->FormShow();
    login->cbOper->setCurrentIndex(login->cbOper->findData("005"));
    login->txtPsw->setText("pw");
    login->BtnLoginClick();
    return login->result();
  });
  // Relogin returns to page 0, shows the new operator in panel 2 and applies 005's rights 101 and
  // 102.
  EXPECT_TRUE(main.Relogin());
  // Clearing the hook keeps later dialogs from being answered by this one.
  ui::SetModalHook({});
  EXPECT_EQ(app::CurOperID, "005");
  EXPECT_EQ(main.CurrentPage(), 0);
  EXPECT_TRUE(main.panels[2]->text().contains(U("收银员005")));
  EXPECT_FALSE(main.SaleFrame1->findChild<QToolButton*>("fcImgBtn_Pos")->isEnabled());
  EXPECT_TRUE(main.actions.value(U("销售管理/销售退货"))->isEnabled());
  EXPECT_FALSE(main.actions.value(U("销售管理/销售单查询"))->isEnabled());

  // A cancelled login keeps the operator.
  ui::SetModalHook([](QDialog*) { return int(QDialog::Rejected); });
  // With the login rejected, Relogin returns false and 005 stays current.
  EXPECT_FALSE(main.Relogin());
  ui::SetModalHook({});
  EXPECT_EQ(app::CurOperID, "005");
}
