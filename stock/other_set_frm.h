#pragma once
// Colours, sizes and brands: the list "颜色/尺码/品牌设置" and its editor.
#include "base_frm.h"
#include "edits.h"

class QPushButton;
class QRadioButton;
class QButtonGroup;
class TDataGrid;

class TOtherSetFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TOtherSetFrm(QWidget* parent = nullptr);

  // Reloads the list of a kind (0 colours, 1 sizes, 2 brands) and shows it;
  // the current row stays current when it still exists.
  void LoadData(int idx);
  int ItemIndex() const;

  void btnAddClick();
  void btnEditClick();
  void btnDelClick();

  QButtonGroup* RadioGroup1;  // 设置选项
  TDataGrid* DBGridEh1;
  QPushButton* btnAdd;
  QPushButton* btnEdit;
  QPushButton* btnDel;
  QPushButton* btnExit;
};

class TOtherSetEditFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 1, 2, 3 add a colour, size or brand; -1, -2, -3 edit the one with code `id`.
  TOtherSetEditFrm(QWidget* parent = nullptr, int tag = 1, const QString& id = QString());

  QString FEditID;
  QString FOldName;  // the name as loaded

  void BitBtn1Click();  // 保存

  TLabeledEdit* lbedtID;
  TLabeledEdit* lbedtName;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  int Kind() const;
};
