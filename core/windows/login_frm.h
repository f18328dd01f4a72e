#pragma once
#include "base_frm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "操作员登录": the operator list and the password.
class TLoginFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TLoginFrm(QWidget* parent = nullptr);
  void FormShow();
  void BtnLoginClick();

  QComboBox* cbOper;
  QLineEdit* txtPsw;
  QPushButton* btnLogin;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* e) override;
};

// "修改密码" of the current operator.
class TModPswFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TModPswFrm(QWidget* parent = nullptr);
  void BtnOkClick();

  QLineEdit* txtOld;
  QLineEdit* txtNew;
  QLineEdit* txtConfirm;
};

// "系统锁屏": closes only by "解锁" with the current operator's password.
class TLockSysFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TLockSysFrm(QWidget* parent = nullptr);
  void BtnUnlockClick();
  void reject() override;
  void done(int r) override;

  QLineEdit* txtPsw;
  QPushButton* btnUnlock;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool unlocked_ = false;
};

// "公司信息设置": the shop data printed on documents.
class TComInfoFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TComInfoFrm(QWidget* parent = nullptr);
  void BtnOkClick();

  QLineEdit* txtPosTitle;
  QLineEdit* txtComName;
  QLineEdit* txtComAddr;
  QLineEdit* txtComTel;
  QLineEdit* txtComLinker;
};

// "关于".
class TAboutFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TAboutFrm(QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QLabel* picture_;
};
