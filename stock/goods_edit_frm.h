#pragma once
// The style editor "商品资料编辑": one style with all its colour × size
// variants. The variants can be entered row by row in the grid or generated
// from the colours and sizes ticked in the two lists beside it.
#include "base_frm.h"
#include "edits.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class TDataGrid;
class TMemTable;
class TTreeCombo;

class TGoodsEditFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0 adds a style, 1 edits the style `styleID`.
  TGoodsEditFrm(QWidget* parent = nullptr, int tag = 0, const QString& styleID = QString());

  QString FStyleID;
  int FIMax = 0;  // stock limits of the chosen category
  int FIMin = 0;

  // Handlers.
  void BitBtn1Click();                         // 保存
  void CheckBox1Click();                       // 商品款号自动生成
  void cbTreeGoodsChange(const QString& code);  // a category chosen by the user
  void txtStyleIDExit();                        // leaving the style number (adding)
  int AppendRow();                              // "+" or F5 in the grid; -1 when refused
  void DeleteRow();                             // Delete in the grid
  // Appends a row for every ticked colour × ticked size that the grid does
  // not hold yet; returns the number of rows added (-1 when refused).
  int btnMatrixClick();

  TLabeledEdit* txtStyleID;
  TLabeledEdit* txtGoods;
  QComboBox* cbbBrand;
  TTreeCombo* cbTreeGoods;
  TLabeledEdit* txtSession;
  QComboBox* cbbUnit;
  TCurrencyEdit* aceTagPrice;
  TCurrencyEdit* aceInprice;
  TCurrencyEdit* aceSalePrice1;
  TCurrencyEdit* aceSalePrice2;
  TCurrencyEdit* aceSalePrice3;
  TCurrencyEdit* aceSalePrice4;
  QCheckBox* CheckBox1;
  QListWidget* lstColors;
  QListWidget* lstSizes;
  QPushButton* btnMatrix;
  TMemTable* MTE_List;
  TDataGrid* DBGridEh_List;
  QPushButton* BitBtn1;  // 保存
  QPushButton* BitBtn2;  // 取消

 protected:
  void showEvent(QShowEvent* e) override;
  bool FormKeyDown(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void LoadLists();
  void LoadStyle();
  void SetCategoryLimits(const QString& code);
  void ColorSizeCommitted(int row);
  void GoodsIDCommitted(int row);
  void FillCode(int row);
  bool GridHasFocus() const;
  void ClearEntries();
  bool shown_ = false;
  bool styleWarned_ = false;
};
