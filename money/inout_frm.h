/*
 * Declares the dialogs for other income and expenses. These are the entry window for either
 * direction and the list of entries over a period. It also covers the category list with its
 * editor and the payment-mode list with its editor. The editor dialogs take their list as parent
 * and call its public LoadData after saving. FTag selects the direction or the add/edit mode.
 */
#pragma once
// Other income and expenses: the entry window, its list, the categories and
// the payment modes with their editors.
#include "base_frm.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TCurrencyEdit;
class TDataGrid;
class TLabeledEdit;
class TPeriodPicker;

// "其它费用收入" (FTag 0) / "其它费用支出" (FTag 1).
class TEdtIOMoneyFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TEdtIOMoneyFrm(int tag, QWidget* parent = nullptr);
  static int ShowFrm(int tag, QWidget* parent = nullptr);

  // Resets the fields and reloads the remark history and the categories; the constructor calls it
  // once.
  void FormShow();
  void BitBtn1Click();  // 确定

  QDateTimeEdit* DateTimePicker1;
  TCurrencyEdit* ATCurrencyEdit1;
  QLabel* lblMoney;
  QComboBox* ComboBox2;  // category
  QComboBox* ComboBox1;  // remark with history
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 private:
  // The remark history of this direction. It is loaded in FormShow, extended with each new trimmed
  // remark after a save, and written back with SaveRemarks.
  QStringList remarks_;
};

// "收支查询".
class TInOutMoneyRepFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TInOutMoneyRepFrm(QWidget* parent = nullptr);
  static int ShowFrm(QWidget* parent = nullptr);
  // Requeries the entries for the picker's current period.
  void LoadData();

  TPeriodPicker* Period;
  TDataGrid* DBGridEh1;
  QPushButton* btnQuery;
  QPushButton* btnExport;
  QPushButton* btnPrint;
  QPushButton* btnClose;
};

// "收支类型" and its editor "收支类型编辑".
class TInOutTypeFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TInOutTypeFrm(QWidget* parent = nullptr);
  static int ShowFrm(QWidget* parent = nullptr);
  // Public so that TEditInOutFrm can reload the list after saving.
  void LoadData();
  void btnAddClick();
  void btnModClick();
  void btnDelClick();

  TDataGrid* DBGridEh1;
  QToolButton* btnAdd;
  QToolButton* btnMod;
  QToolButton* btnDel;
  QToolButton* btnClose;

 protected:
  // Maps F2, F3 and F4 to add, modify and delete.
  bool FormKeyDown(QKeyEvent* e) override;
};

class TEditInOutFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // FTag 0 adds, 1 edits category `cid`.
  TEditInOutFrm(int tag, int cid, TInOutTypeFrm* list);
  void btnSaveClick();

  // The category being edited; it stays 0 when adding.
  int FCID = 0;
  QLineEdit* Edit1;
  QComboBox* ComboBox1;
  QLineEdit* Edit2;
  QPushButton* btnSave;
  QPushButton* btnCancel;
};

// "付款方式" and its editor "付款方式编辑".
class TPayModeFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TPayModeFrm(QWidget* parent = nullptr);
  static int ShowFrm(QWidget* parent = nullptr);
  void LoadData();
  void btnAddClick();
  void btnModClick();
  void btnDelClick();

  TDataGrid* DBGridEh1;
  QToolButton* btnAdd;
  QToolButton* btnMod;
  QToolButton* btnDel;
  QToolButton* btnClose;

 protected:
  // Maps F2, F3 and F4 to add, modify and delete.
  bool FormKeyDown(QKeyEvent* e) override;
};

class TEdtPayMdFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // FTag 0 adds, 1 renames `itemID`.
  TEdtPayMdFrm(int tag, const QString& itemID, const QString& name, TPayModeFrm* list);
  void btnSaveClick();

  // The pmid being renamed; after an add it holds the newly created id.
  QString FItemID;
  TLabeledEdit* LabeledEdit1;
  QPushButton* btnSave;
  QPushButton* btnCancel;
};
