/*
 * Builds the small account dialogs: operator login, password change, a lock screen that only the
 * current password releases, the company-details editor and the about box. Each dialog lays out
 * its widgets in its constructor and wires its buttons, and usually the Return key, to one
 * handler. The handlers hand the checking and storing to oper:: and SysSet() and report the
 * outcome through msg::. TLoginFrm fills its operator list on first show and, on success, stores
 * the chosen name in app::CurOperName. TModPswFrm shows whatever name is stored there when it is
 * constructed.
 */
#include "login_frm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_env.h"
#include "dm.h"
#include "msg.h"
#include "oper.h"
#include "sys_set.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Every password field shares this echo mode and a 64-character cap, so longer input is cut off
// while typing.
QLineEdit* PasswordEdit() {
  auto* e = new QLineEdit;
  e->setEchoMode(QLineEdit::Password);
  e->setMaxLength(64);
  return e;
}

// The stretch pushes the buttons to the right edge. b may be null for a one-button row, as on the
// lock screen.
QHBoxLayout* Buttons(QPushButton* a, QPushButton* b) {
  auto* h = new QHBoxLayout;
  h->addStretch();
  h->addWidget(a);
  if (b) h->addWidget(b);
  return h;
}
}  // namespace

// ---------------------------------------------------------------- login

TLoginFrm::TLoginFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("操作员登录"));
  cbOper = new QComboBox;
  cbOper->setMinimumWidth(200);
  txtPsw = PasswordEdit();
  auto* hint = new QLabel(U("说明：初次使用请用系统管理员登录，密码为空"));
  // Disabled only so the hint is drawn greyed out.
  hint->setEnabled(false);
  btnLogin = new QPushButton(U("登录"));
  btnCancel = new QPushButton(U("取消"));
  // No button becomes the dialog's default, so Return in the password field acts only through the
  // returnPressed connection below.
  btnLogin->setAutoDefault(false);
  btnCancel->setAutoDefault(false);
  auto* title = new QLabel(U("朔嘉服装销售管理系统"));
  QFont f = title->font();
  f.setPointSize(16);
  f.setBold(true);
  title->setFont(f);
  title->setAlignment(Qt::AlignCenter);
  auto* form = new QFormLayout;
  form->addRow(U("操作员名称："), cbOper);
  form->addRow(U("操作员密码："), txtPsw);
  auto* main = new QVBoxLayout(this);
  main->addWidget(title);
  main->addLayout(form);
  main->addWidget(hint);
  main->addLayout(Buttons(btnLogin, btnCancel));
  OnMyKeyPress(cbOper);
  connect(txtPsw, &QLineEdit::returnPressed, this, &TLoginFrm::BtnLoginClick);
  connect(btnLogin, &QPushButton::clicked, this, &TLoginFrm::BtnLoginClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TLoginFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // The list is filled only on a show the program requests, not a spontaneous one from the window
  // system, and only while it is empty. Restoring the dialog therefore keeps the current choice.
  if (!e->spontaneous() && cbOper->count() == 0) FormShow();
}

void TLoginFrm::FormShow() {
  cbOper->clear();
  // Item text is opername and item data is operid, in operid order. The login sends the data, not
  // the visible name. A null result set leaves the list empty.
  for (PResultSet rs = DM().RunSql("select * from operinfo order by operid"); rs && !rs->Eof(); rs->Next())
    cbOper->addItem(rs->Str("opername"), rs->Str("operid"));
  // On an empty list the index stays -1, so BtnLoginClick returns at once.
  cbOper->setCurrentIndex(0);
  txtPsw->setFocus();
}

void TLoginFrm::BtnLoginClick() {
  if (cbOper->currentIndex() < 0) return;
  // Any result other than Ok or Stopped is reported as a wrong password.
  switch (oper::Login(cbOper->currentData().toString(), txtPsw->text())) {
    case oper::LoginResult::Ok:
      // The name is set before accept, so whoever reads app::CurOperName after exec returns, such
      // as TForm1::Relogin, gets the new operator.
      app::CurOperName = cbOper->currentText();
      setWindowTitle(U("正在登录....."));
      accept();
      return;
    case oper::LoginResult::Stopped:
      msg::Error(U("此操作员已停用，不能登录！"), U(msg::kTitle), this);
      break;
    default:
      msg::Error(U("对不起，密码错误！"), U(msg::kTitle), this);
      break;
  }
  // After a failure the typed password stays in the field but is selected, so new typing replaces
  // it.
  txtPsw->setFocus();
  txtPsw->selectAll();
}

// ---------------------------------------------------------------- password

TModPswFrm::TModPswFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("修改密码"));
  txtOld = PasswordEdit();
  txtNew = PasswordEdit();
  txtConfirm = PasswordEdit();
  auto* form = new QFormLayout;
  form->addRow(U("操 作 员："), new QLabel(app::CurOperName));
  form->addRow(U("原始密码："), txtOld);
  form->addRow(U("新 密 码："), txtNew);
  form->addRow(U("密码确认："), txtConfirm);
  auto* ok = new QPushButton(U("确定"));
  auto* cancel = new QPushButton(U("取消"));
  ok->setAutoDefault(false);
  auto* main = new QVBoxLayout(this);
  main->addLayout(form);
  main->addLayout(Buttons(ok, cancel));
  OnMyKeyPress(txtOld);
  OnMyKeyPress(txtNew);
  connect(txtConfirm, &QLineEdit::returnPressed, this, &TModPswFrm::BtnOkClick);
  connect(ok, &QPushButton::clicked, this, &TModPswFrm::BtnOkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TModPswFrm::BtnOkClick() {
  bool ok = false;
  // ChangePassword does all the checks itself. It returns the message to show and sets ok on
  // success.
  const QString text = oper::ChangePassword(txtOld->text(), txtNew->text(), txtConfirm->text(), &ok);
  // Focus goes back to the old-password field only when the message is exactly the wrong-original
  // text. Any other error moves it to the new-password field.
  if (!ok) {
    msg::Error(text, U(msg::kTitle), this);
    (text == U("原始密码错误！") ? txtOld : txtNew)->setFocus();
    return;
  }
  msg::Info(text, U(msg::kTitle), this);
  accept();
}

// ---------------------------------------------------------------- lock

TLockSysFrm::TLockSysFrm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(U("系统锁屏"));
  // The window has a title bar but no close button. Together with the reject, done, closeEvent and
  // keyPressEvent overrides, this keeps the dialog open until BtnUnlockClick sets unlocked_.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* label = new QLabel(U("系统处于锁定状态!"));
  QFont f = label->font();
  f.setPointSize(14);
  f.setBold(true);
  label->setFont(f);
  label->setAlignment(Qt::AlignCenter);
  txtPsw = PasswordEdit();
  btnUnlock = new QPushButton(U("解锁"));
  auto* form = new QFormLayout;
  form->addRow(U("请输入密码："), txtPsw);
  auto* main = new QVBoxLayout(this);
  main->addWidget(label);
  main->addLayout(form);
  main->addLayout(Buttons(btnUnlock, nullptr));
  connect(btnUnlock, &QPushButton::clicked, this, &TLockSysFrm::BtnUnlockClick);
  connect(txtPsw, &QLineEdit::returnPressed, this, &TLockSysFrm::BtnUnlockClick);
  resize(360, 160);
}

void TLockSysFrm::BtnUnlockClick() {
  // The password is checked against the operator already logged in; there is no choice of operator
  // here.
  if (!oper::CheckCurrentPassword(txtPsw->text())) {
    msg::Error(U("操作员密码输入不正确！"), U("注意"), this);
    txtPsw->selectAll();
    txtPsw->setFocus();
    return;
  }
  // unlocked_ is set before calling done, so the override below lets the close through.
  unlocked_ = true;
  QDialog::done(QDialog::Accepted);
}

void TLockSysFrm::reject() {
  // Esc and every other way to cancel: refused.
}

// Every way of ending the dialog passes through done, so before unlocking the request is dropped
// and exec keeps running.
void TLockSysFrm::done(int r) {
  if (unlocked_) QDialog::done(r);
}

// Close requests from the title bar or the system are ignored until the dialog is unlocked.
void TLockSysFrm::closeEvent(QCloseEvent* e) {
  if (unlocked_) e->accept();
  else e->ignore();
}

void TLockSysFrm::keyPressEvent(QKeyEvent* e) {
  // Esc is dropped here, before QDialog can turn it into reject.
  if (e->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- company

TComInfoFrm::TComInfoFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("公司信息设置"));
  auto* form = new QFormLayout;
  // Pointers to the members let one loop create, label and hook up all five edits. Both arrays
  // must keep the same order and exactly five entries.
  QLineEdit** edits[] = {&txtPosTitle, &txtComName, &txtComAddr, &txtComTel, &txtComLinker};
  const char* labels[] = {"前台标题：", "公司名称：", "联系地址：", "联系电话：", "联 系 人："};
  for (int i = 0; i < 5; ++i) {
    *edits[i] = new QLineEdit;
    (*edits[i])->setMinimumWidth(300);
    form->addRow(U(labels[i]), *edits[i]);
    OnMyKeyPress(*edits[i]);
  }
  // The fields start from the settings currently in memory.
  const TSysSetCls& s = SysSet();
  txtPosTitle->setText(s.FPosTitle);
  txtComName->setText(s.FComName);
  txtComAddr->setText(s.FComAddr);
  txtComTel->setText(s.FComTel);
  txtComLinker->setText(s.FComLinker);
  auto* ok = new QPushButton(U("确定"));
  auto* cancel = new QPushButton(U("取消"));
  ok->setAutoDefault(false);
  auto* main = new QVBoxLayout(this);
  main->addLayout(form);
  main->addLayout(Buttons(ok, cancel));
  connect(ok, &QPushButton::clicked, this, &TComInfoFrm::BtnOkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TComInfoFrm::BtnOkClick() {
  // The in-memory settings are overwritten before saving. When SaveComSet returns false, the
  // dialog simply stays open with no message from here.
  TSysSetCls& s = SysSet();
  s.FPosTitle = txtPosTitle->text();
  s.FComName = txtComName->text();
  s.FComAddr = txtComAddr->text();
  s.FComTel = txtComTel->text();
  s.FComLinker = txtComLinker->text();
  if (!s.SaveComSet()) return;
  msg::Info(U("信息保存完成！"), U(msg::kTitle), this);
  accept();
}

// ---------------------------------------------------------------- about

TAboutFrm::TAboutFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("关于"));
  // The banner is painted once into a pixmap. The painter lives in the inner scope, so painting
  // ends before the pixmap is handed to the label.
  QPixmap pix(420, 180);
  pix.fill(QColor(24, 64, 120));
  {
    QPainter p(&pix);
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSize(20);
    f.setBold(true);
    p.setFont(f);
    // The title is centred in the area above the bottom 40 px. The subtitle is centred in the area
    // that starts 90 px down.
    p.drawText(pix.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, U("朔嘉服装销售管理系统"));
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(pix.rect().adjusted(0, 90, 0, 0), Qt::AlignCenter, U("标准版"));
  }
  picture_ = new QLabel;
  picture_->setPixmap(pix);
  // The filter lets a click on the picture close the box.
  picture_->installEventFilter(this);
  picture_->setCursor(Qt::PointingHandCursor);
  auto* version = new QLabel(U("版本：V4.6"));
  version->setAlignment(Qt::AlignCenter);
  auto* main = new QVBoxLayout(this);
  main->addWidget(picture_);
  main->addWidget(version);
}

bool TAboutFrm::eventFilter(QObject* o, QEvent* e) {
  // Releasing any mouse button over the picture accepts the dialog and consumes the event. Every
  // other event goes to the base filter.
  if (o == picture_ && e->type() == QEvent::MouseButtonRelease) {
    accept();
    return true;
  }
  return TBaseFrm::eventFilter(o, e);
}
