#pragma once
// Batch repricing: the four sale prices of every style, or of the styles of
// a category and its sub-categories, as the cost price plus a percentage.
#include <QString>

#include "base_frm.h"
#include "money.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TNumEdit;
class TTreeCombo;

namespace stock {

struct TRepriceArgs {
  // Category code: its styles and those of every category whose code
  // begins with it; empty reprices every style.
  QString CategoryID;
  // Percentage over the cost for SalePrice1..4; 0 leaves that price alone.
  int Percent[4] = {0, 0, 0, 0};
  // The new prices are whole yuan; else whole fen.
  bool WholeYuan = true;
};

struct TRepriceResult {
  int Styles = 0;   // styles repriced
  int Skipped = 0;  // styles left alone because their cost price is 0
};

// Lowest and highest percentage accepted: a price never falls to 0 or below.
inline constexpr int kMinPercent = -99;
inline constexpr int kMaxPercent = 10000;

// The new price of one cost: cost x (1 + percent/100), computed exactly on
// the cost's 6 decimals and rounded once, half away from zero, to whole
// fen or whole yuan (35.6 at 33 % is 47.35, or 47; 2.4 at 50 % is 3.60).
Money RepricedPrice(double cost, int percent, bool wholeYuan);

// Why the arguments cannot run, or empty: no percentage given
// ("请至少填写一个售价调整！"), a percentage out of range ("调价比例必须大于-100%！"
// or "调价比例不能大于10000%！").
QString RepriceRefusal(const TRepriceArgs& a);
// Runs the repricing in one transaction and writes a log entry ("商品调价")
// in it; styles whose cost price is 0 keep their prices. Raises EDbError
// (nothing changed) on a database error.
TRepriceResult RepriceGoods(const TRepriceArgs& a);

}  // namespace stock

class TGoodsCPFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TGoodsCPFrm(QWidget* parent = nullptr);

  void RadioGroup1Click();
  void BitBtn1Click();  // 确定

  QRadioButton* rbAll;       // 全部商品调价
  QRadioButton* rbCategory;  // 按类别调价
  QLabel* Label1;            // 商品类别：
  TTreeCombo* fcTreeCombo1;
  TNumEdit* txtPercent[4];
  QCheckBox* CheckBox1;      // 售价取整
  QPushButton* BitBtn1;      // 确定
  QPushButton* BitBtn2;      // 取消
};
