#pragma once
// Suppliers: the list "供应商资料管理", the editor "供应商资料编辑" (also opened
// in add mode from the purchase window) and the picker "选择供应商".
#include "base_frm.h"
#include "edits.h"

class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TDataGrid;

class TSupplierMngFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TSupplierMngFrm(QWidget* parent = nullptr);

  // Reloads all suppliers; the current one stays current.
  void LoadData();

  void btnAddClick();
  void btnEditClick();
  void btnDelClick();
  void btnExportClick();
  void btnPrintClick();

  TDataGrid* DBGridEh1;
  QPushButton* btnAdd;     // 添加[F2]
  QPushButton* btnEdit;    // 修改[F3]
  QPushButton* btnDel;     // 删除[F4]
  QPushButton* btnExport;  // 导出[F5]
  QPushButton* btnPrint;   // 打印[F6]
  QPushButton* btnClose;   // 返回系统

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
};

class TSupplierEditFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0 adds, 1 edits the supplier `id`.
  TSupplierEditFrm(QWidget* parent = nullptr, int tag = 0, const QString& id = QString());

  QString FEditID;

  void BitBtn1Click();  // 保存

  QTabWidget* PageControl1;
  TLabeledEdit* txtID;
  TLabeledEdit* txtName;
  TLabeledEdit* txtJianMa;
  TLabeledEdit* txtArea;
  QDateEdit* dtpInDate;
  QPlainTextEdit* memRemark;
  TLabeledEdit* txtBank;
  TLabeledEdit* txtAccount;
  TLabeledEdit* txtTax;
  TLabeledEdit* txtLinker;
  TLabeledEdit* txtTel;
  TLabeledEdit* txtFax;
  TLabeledEdit* txtMobile;
  TLabeledEdit* txtAddr;
  TLabeledEdit* txtPost;
  TLabeledEdit* txtHomePage;
  TLabeledEdit* txtEmail;
  QPushButton* BitBtn1;  // 保存
  QPushButton* BitBtn2;  // 取消

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ClearFields();
  bool shown_ = false;
};

class TSelSupplierFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TSelSupplierFrm(QWidget* parent = nullptr, const QString& find = QString());

  // Loads the suppliers matching the search text anywhere in code, name,
  // initials, contact person or telephone.
  void QueryData();
  // Code of the chosen supplier (the grid's current row), empty when none.
  QString SelectedID() const;

  QLineEdit* Edit1;
  TDataGrid* DBGridEh_supp;
  QPushButton* BitBtn1;  // 选择
  QPushButton* BitBtn2;  // 取消

 protected:
  void showEvent(QShowEvent* e) override;
  bool FormKeyDown(QKeyEvent* e) override;
};
