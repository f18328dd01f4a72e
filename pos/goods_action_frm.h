#pragma once
// Promotions: the list "商品促销活动管理" and the editor "商品促销编辑" (also
// opened alone in add mode from the daily page).
#include "base_frm.h"
#include "dm.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TButtonEdit;
class TDataGrid;
class TNumEdit;

class TGoodsActionMngFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TGoodsActionMngFrm(QWidget* parent = nullptr);

  // Reloads the list with a search text (may be empty) under the chosen
  // choice (未过期 / 已过期).
  void Loaddata(const QString& qstr);

  void btnAddClick();
  void btnEditClick();
  void btnDelClick();
  void btnQueryClick();

  QPushButton* btnAdd;     // 添加 (301)
  QPushButton* btnEdit;    // 修改 (302)
  QPushButton* btnDel;     // 删除 (303)
  QPushButton* btnPrint;   // 打印 (315)
  QPushButton* btnExport;  // 导出EXCEL (316)
  QPushButton* btnClose;   // 返回系统
  QLineEdit* txtFind;
  QRadioButton* rbRunning;  // 未过期
  QRadioButton* rbExpired;  // 已过期
  QPushButton* btnQuery;
  TDataGrid* DBGridEh1;
};

class TGoodsActionEditFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0 adds, 1 edits the promotion `id`; `list` is reloaded after a save.
  TGoodsActionEditFrm(QWidget* parent = nullptr, int tag = 0, const QString& id = QString(),
                      TGoodsActionMngFrm* list = nullptr);

  QString FID;

  // Enter in the style box: like-search; one hit fills, several open the picker.
  void txtStyleIDReturn();
  // The style box's button: the goods picker in style mode.
  void txtStyleIDButtonClick();
  // Exact look-up of the style box's text; false (with the message) when not found.
  bool LookupExact();
  void BitBtn1Click();  // 保存

  TButtonEdit* txtStyleID;
  QLineEdit* txtGoodsName;
  QLineEdit* txtBrand;
  QLineEdit* txtCategory;
  QDateEdit* dtpBegin;
  QDateEdit* dtpEnd;
  TNumEdit* txtRebate;
  QPushButton* BitBtn1;  // 保存
  QPushButton* BitBtn2;  // 取消

 private:
  void Fill(const PResultSet& rs);
  void ClearGoods();
  TGoodsActionMngFrm* list_;
};

// Makes the promotion windows known to the main window: the list, and the
// editor alone in add mode (the daily page's "添加促销商品").
void RegisterGoodsActionWindows();
