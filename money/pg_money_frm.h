#pragma once
// Receivables (FTag 0, clients) and payables (FTag 1, suppliers): the list of
// open documents, the settlement of one document, the consolidated
// settlement, and the settlement and collection-document logs.
#include "base_frm.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TCurrencyEdit;
class TDataGrid;
class TLabeledEdit;
class TPeriodPicker;

// "销售收款管理" / "采购付款管理".
class TPGMoneyMngFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TPGMoneyMngFrm(int mode, QWidget* parent = nullptr);
  static int showForm(int value, QWidget* parent = nullptr);

  // Fills the list for mode `flag`; qtag true matches the text exactly.
  void LoadData(int flag, const QString& qStr, bool qtag);
  // The query again with the search as it stands.
  void Reload();

  void btnQueryClick();
  void ToolButton5Click();  // settle the current document
  void btnLookClick();      // its settlements
  void btnAllLogClick();
  void btnIOLogClick();
  void ToolButton8Click();  // consolidated settlement

  QLineEdit* txtSearch;
  QCheckBox* cbExact;
  QPushButton* btnQuery;
  QToolButton* ToolButton5;
  QToolButton* btnLook;
  QToolButton* btnAllLog;
  QToolButton* btnIOLog;
  QToolButton* ToolButton8;
  QToolButton* btnExport;
  QToolButton* btnPrint;
  QToolButton* btnClose;
  TDataGrid* DBGridEh1;
};

// "应收款冲减" / "应付款冲减".
class TCJMoneyFrm : public TBaseFrm {
  Q_OBJECT
 public:
  TCJMoneyFrm(int mode, const QString& docNo, const QString& clid, const QString& name, TPGMoneyMngFrm* parent);

  void FormShow();
  void RecalcChange();
  void BitBtn1Click();  // 确定

  QString FDNO;
  QString FClid;
  QString sTransNo;  // the collection document written by the last confirm

  QLineEdit* edDocNo;
  QLineEdit* edDocDate;
  TLabeledEdit* LabeledEdit3;
  TCurrencyEdit* ATCurrencyEdit1;  // document amount
  TCurrencyEdit* ATCurrencyEdit4;  // still open
  QDateTimeEdit* DateTimePicker1;
  TCurrencyEdit* ATCurrencyEdit5;  // this payment
  TCurrencyEdit* ATCurrencyEdit2;  // discount
  TCurrencyEdit* ATCurrencyEdit3;  // change
  QCheckBox* CheckBox2;
  QLineEdit* edRemark;
  QLabel* lblOpen;
  QLabel* lblDate;
  QLabel* lblPay;
  QLabel* lblDiscount;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 private:
  bool isDefault_ = false;
};

// "汇总收款" / "汇总付款".
class THZReckonFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit THZReckonFrm(int mode, QWidget* parent = nullptr);
  // Shows the window; Accepted when a settlement was confirmed.
  static int ShowForm(int value, QWidget* parent = nullptr);

  void btnFindClick();
  void RecalcChange();
  void BitBtn1Click();  // 确定

  QString sTransNo;
  QLineEdit* txtFind;
  QPushButton* btnFind;
  QGroupBox* grpParty;
  TLabeledEdit* KvoLabeledEdit1;  // number
  TLabeledEdit* KvoLabeledEdit2;  // name
  TCurrencyEdit* ATCurrencyEdit1;  // total
  QDateTimeEdit* DateTimePicker1;
  TCurrencyEdit* ATCurrencyEdit2;  // amount
  TCurrencyEdit* ATCurrencyEdit3;  // change
  QCheckBox* CheckBox2;
  QLineEdit* edRemark;
  QLabel* lblTotal;
  QLabel* lblDate;
  QLabel* lblAmount;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 private:
  bool isDefault_ = false;
};

// "查看冲减记录".
class TLookCJRecFrm : public TBaseFrm {
  Q_OBJECT
 public:
  TLookCJRecFrm(const QString& billNo, QWidget* parent = nullptr);
  QString FBillNO;
  TDataGrid* DBGridEh1;
  QPushButton* btnClose;
};

// "查看所有冲减记录".
class ThkfkLogFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit ThkfkLogFrm(int mode, QWidget* parent = nullptr);
  static int ShowFrm(int value, QWidget* parent = nullptr);
  void LoadData();

  TPeriodPicker* Period;
  QComboBox* ComboBox2;
  QLineEdit* txtText;
  QPushButton* btnQuery;
  QPushButton* btnExport;
  QPushButton* btnPrint;
  QPushButton* btnClose;
  TDataGrid* DBGridEh1;
};

// "回款单查询" / "付款单查询".
class TIOMoneyLogFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TIOMoneyLogFrm(int mode, QWidget* parent = nullptr);
  static int ShowFrm(int value, QWidget* parent = nullptr);
  void LoadData();

  TPeriodPicker* Period;
  QLineEdit* txtText;
  QPushButton* btnQuery;
  QPushButton* btnExport;
  QPushButton* btnPrint;
  QPushButton* btnClose;
  TDataGrid* DBGridEh1;
};

void RegisterMoneyWindows();
