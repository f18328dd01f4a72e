#pragma once
// Stock change types: the list "库存变动类型管理" and its editor
// "库存变动类型编辑".
#include "base_frm.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class TDataGrid;

class TStorageChangeTypeFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TStorageChangeTypeFrm(QWidget* parent = nullptr);

  // Reloads the types; the current one stays current.
  void LoadData();
  void btnAddClick();
  void btnEditClick();
  void btnDelClick();

  TDataGrid* DBGridEh1;
  QPushButton* btnAdd;    // 添加 (611)
  QPushButton* btnEdit;   // 修改 (612)
  QPushButton* btnDel;    // 删除 (613)
  QPushButton* btnClose;  // 返回系统

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
};

class TEditStgCngTpFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0 adds types, 1 edits the type `code`.
  TEditStgCngTpFrm(QWidget* parent = nullptr, int tag = 0, const QString& code = QString());

  void BitBtn1Click();  // 保存

  QString FCode;
  QLineEdit* Edit1;      // 类别名称
  QComboBox* ComboBox1;  // 变动类型: 出库 / 入库
  QPushButton* BitBtn1;  // 保存
  QPushButton* BitBtn2;  // 取消
};
