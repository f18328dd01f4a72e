#pragma once
// The category tree "货品类别管理" and its editor "商品类别编辑".
#include "base_frm.h"
#include "edits.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class TTreeCombo;

class TGoodsCategoryFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TGoodsCategoryFrm(QWidget* parent = nullptr);

  // Rebuilds the tree from the table; the selected category stays selected.
  void LoadData();
  // Code of the selected category, empty when none.
  QString CurrentID() const;
  void SelectID(const QString& code);

  void btnAddClick();
  void btnEditClick();
  void btnDelClick();

  QTreeWidget* TV;
  QPushButton* btnAdd;    // 添加类别[F2]
  QPushButton* btnEdit;   // 修改类别[F5]
  QPushButton* btnDel;    // 删除类别[F3]
  QPushButton* btnClose;  // 关闭窗口[ESC]

 protected:
  void showEvent(QShowEvent* e) override;
  bool FormKeyDown(QKeyEvent* e) override;
};

class TGoodsCategoryEditFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0 adds a category (below `id` when given), 1 edits the category `id`.
  TGoodsCategoryEditFrm(QWidget* parent = nullptr, int tag = 0, const QString& id = QString());

  QString FEditID;  // code of the category being edited

  void BitBtn1Click();  // 保存

  TTreeCombo* cbTreeGoods;
  TLabeledEdit* lbedtCategory;
  TLabeledEdit* lbedtUnit;
  TNumEdit* cneMin;
  TNumEdit* cneMax;
  QPushButton* BitBtn1;  // 保存
  QPushButton* BitBtn2;  // 取消

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void LoadTree(const QString& select);
  bool shown_ = false;
  QString presetParent_;
};
