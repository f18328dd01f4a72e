#pragma once
// The line amendment dialog "修改商品信息" that the document screens (POS,
// purchase, wholesale) share: quantity, discount rate, price, discounted
// price and remark of one line. The caller fills the boxes, shows it and on
// OK reads them back and works out the line total itself.
#include "base_frm.h"
#include "edits.h"

class QLabel;
class QPushButton;

class TModGoodsInfoFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TModGoodsInfoFrm(QWidget* parent = nullptr);

  TNumEdit* cneCount;
  TNumEdit* cneRebate;
  TCurrencyEdit* atcePrice;
  TCurrencyEdit* atceRPrice;
  QLineEdit* txtRemark;
  QPushButton* BitBtn1;  // 确定
  QPushButton* BitBtn2;  // 取消

  // The box that drives the others when one of the three changes: the one
  // with the focus, or none (a change made by the program recomputes nothing).
  // Tests set it in place of the focus.
  QWidget* FDriver = nullptr;

  // "确定": refused (the dialog stays open) when the quantity is beyond what
  // a line holds.
  void BitBtn1Click();
  // The quantity, checked by "确定".
  int Count() const;

 protected:
  void showEvent(QShowEvent* e) override;
  bool FormKeyDown(QKeyEvent* e) override;

 private:
  void Recalc();
  QWidget* Driver() const;
  bool busy_ = false;
};
