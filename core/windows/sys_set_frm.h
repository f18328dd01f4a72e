#pragma once
#include <QMap>

#include "base_frm.h"
#include "db_config.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// The settings window: three pages over the settings object.
class TSysSetFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TSysSetFrm(QWidget* parent = nullptr);

  void FormShow();
  void BtnSaveClick();
  void cbMoneyBoxTypeChange();
  void BtnBackPathClick();
  void cbEngineChange();
  void btnTestConnClick();
  // The server settings as shown.
  TDbConfig DbConfigShown() const;

  QTabWidget* PageControl1;
  QMap<QString, QCheckBox*> checks;  // by settings key
  QSpinBox* seMoneyDecimal;
  QDoubleSpinBox* seOneNMoney;
  QDoubleSpinBox* seBeginMoney;
  QComboBox* cbNormalPrint;
  QComboBox* cbSmallPrint;
  QLineEdit* txtSmallTitle;
  QLineEdit* txtSmallFooter;
  QCheckBox* cbRawReceipt;
  QLineEdit* txtReceiptTarget;
  QComboBox* cbReceiptColumns;
  QComboBox* cbMoneyBoxType;
  QComboBox* cbMoneyBoxPort;
  QLabel* lblMoneyBoxFile;
  QLineEdit* txtMoneyBoxFile;
  QPushButton* btnMoneyBoxFile;
  QComboBox* cbSmallStyle;
  QPushButton* btnPreviewStyle;
  QPushButton* btnDesignStyle;
  QComboBox* cbBackIndex;
  QLineEdit* txtBackPath;
  QPushButton* btnBackPath;
  // Page 4: the database the program works on.
  QComboBox* cbEngine;  // "内置加密数据库" / "PostgreSQL 服务器"
  QLineEdit* txtDbServer;
  QSpinBox* seDbPort;
  QLineEdit* txtDbName;
  QLineEdit* txtDbUser;
  QLineEdit* txtDbPassword;  // masked; empty for the file engine (its key is not shown)
  QPushButton* btnTestConn;  // "测试连接"
  QPushButton* btnSave;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // The port as stored: kept when the list holds no ports for the type shown.
  int storedPort_ = -1;
};

// The POS hot-key window: one capture box per action.
class THotKeyEdit;
class TShortkeySetFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TShortkeySetFrm(QWidget* parent = nullptr);
  void FormShow();
  void BtnSaveClick();

  QList<THotKeyEdit*> edits;  // in the order of the actions

 protected:
  void showEvent(QShowEvent* e) override;
};

// A box that shows a shortcut and takes the next key pressed in it.
#include <QLineEdit>
#include <functional>
class THotKeyEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit THotKeyEdit(QWidget* parent = nullptr);
  int Action = -1;
  // Asked before a pressed key is taken; false keeps the old one.
  std::function<bool(int shortcut)> Allow;
  int ShortCut() const { return shortcut_; }
  void SetShortCut(int sc);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  int shortcut_ = 0;
};

// Text of a shortcut number ("Ctrl+G", "F8").
QString ShortCutText(int shortcut);
