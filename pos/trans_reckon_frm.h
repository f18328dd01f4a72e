#pragma once
// "结帐(按上、下方向键可选择付款方式)": the checkout dialog.
#include <optional>

#include "base_frm.h"
#include "checkout_parent.h"
#include "checkout_post.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCurrencyEdit;
class TDataGrid;
class TMemTable;
class TPosSaleFrm;

class TTransReckonFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TTransReckonFrm(QWidget* parent);
  // Shows the dialog over its parent; 1 after a posting, 2 when cancelled.
  static int ShowFrm(QWidget* parent);

  void FormShow();
  void acePayMoneyKeyPress();
  void BitBtn1Click();
  void RecalcChange();
  // Selects the payment mode by its pmid; false when there is none.
  bool SelectPayMode(const QString& pmid);

  QLineEdit* txtTransType;
  TCurrencyEdit* aceTransMoney;
  QComboBox* cbPayType;
  TCurrencyEdit* acePayMoney;
  TCurrencyEdit* aceOffersMoney;
  TCurrencyEdit* acePaiedMoney;
  TCurrencyEdit* aceChangeMoney;
  QLineEdit* txtRMK;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QLabel* Label6;
  TDataGrid* DBGridEh_PayList;
  TMemTable* MemTableEh1;

  const TPayBook& Book() const { return book_; }
  // The result of the last posting tried here.
  const TPosPostResult& LastPost() const { return post_; }

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  bool Record();  // the pay box into the payment book; false when refused
  void ShowLines();
  TPosSaleFrm* Pos() const;
  // Any other parent of a known kind (purchase, wholesale); none when unknown.
  std::optional<TCheckoutParent> other_;
  TPayBook book_;
  TPosPostResult post_;
  bool shown_ = false;
};
