#pragma once
// "销售出库" / "销售退货": the wholesale sale-out window for a named client.
// Lines come from the goods entry frames in their wholesale mode; saving opens
// the checkout dialog, which posts through PostSaleOut and previews the
// document when asked (the preview prints).
#include <QString>
#include <functional>

#include "base_frm.h"
#include "checkout_post.h"
#include "money.h"
#include "pos_sale_frm.h"
#include "sale_out_post.h"
#include "stock_in_goods_frame.h"

class QButtonGroup;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TButtonEdit;
class TCurrencyEdit;
class TDataGrid;
class TMemTable;
class TReport;

// Windows the sale-out window opens, set when they register; tests set their own.
struct TSaleOutSeams {
  std::function<QString(QWidget* parent, const QString& text)> pickClient;  // ClientID
  std::function<void(QWidget* parent)> addClient;                           // client editor, add mode
  std::function<bool(QWidget* parent, TLineAmend& line)> amendLine;         // "修改商品信息"
  // Where a prepared document goes: printed (print) or previewed. Empty:
  // the normal printer of the settings, or the preview.
  std::function<bool(TReport& rpt, bool print)> output;
};
TSaleOutSeams& SaleOutSeams();

class TSaleOutFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 1: sale-out, -1: sale return.
  explicit TSaleOutFrm(QWidget* parent = nullptr, int tag = 1);
  static int ShowFrm(int value, QWidget* parent = nullptr);

  // --- window state
  int Tag = 1;
  Money D1, D2, D3, D4, D5;  // paid, change, discount, change onto the card, unpaid (for the print)
  bool FbIsDefClt = false;
  int FiUseSalePrice = 1;
  double FdCltDefRebate = 1;
  bool FbIsBirthday = false;

  int GetTag() const { return Tag; }
  void SetTransCode();
  void MyInitForm();
  // Prints (Flag 1, on the normal printer) or previews (Flag 0) the document;
  // false when it failed (a message was shown). Nothing with an empty list.
  bool ShowReport(int Flag, Money dUnPay, Money dFill, Money dOffers, Money dChange, Money dPaied);
  QVariant ReportVar(const QString& name) const;

  // --- what the checkout reads
  Money BillAmount() const;
  bool IsReturn() const { return Tag != 1; }
  Money StoredBalance() const;
  QString ClientID() const;
  TSaleOutPostIn MakePostIn() const;
  // After a posting committed: the number posted, the preview when asked.
  void AfterPosted(const TPosPostResult& r, Money tendered, Money offers, bool print);

  // --- handlers
  void ClientLookup(const QString& text, bool typed);
  void txtClientKeyPress();
  void txtClientButtonClick();
  void btnAddClientClick();     // 添加客户[F2]
  void btnPreviewClick();       // 预览单据[F3]
  void ToolButton2Click();      // 保存单据[F5]
  void DeleteCurrentLine();     // 删除选择商品
  void DBG_ListDblClick();
  void SelectMode(int mode);    // 0 code, 1 matrix
  // The entry frames' lines onto the document (always taken).
  bool AddLines(const QVector<TEntryLine>& lines);
  void ResetDocument();

  // --- controls
  QLineEdit* txtNO;
  QDateTimeEdit* DateTimePicker1;
  QLineEdit* txtRemark;
  TButtonEdit* txtClient;
  TCurrencyEdit* atceBalance;
  TCurrencyEdit* atceArrears;
  TCurrencyEdit* atceConsumption;
  QLineEdit* txtLastDate;
  QButtonGroup* RadioGroup1;
  QRadioButton* rbCode;
  QRadioButton* rbMatrix;
  QStackedWidget* stkFrames;
  TSaleOutGoodsFrame* Frame1;
  TSaleOutGoodsVFrame* Frame2;
  TDataGrid* DBG_List;
  TMemTable* MTE_List;
  QPushButton* btnAddClient;
  QPushButton* btnPreview;
  QPushButton* ToolButton2;
  QPushButton* btnDelete;
  QPushButton* btnClose;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void TakeClientRow(const PResultSet& rs);
  bool CheckClient(const QString& text);
  bool shown_ = false;
};

void RegisterSaleOutWindows();
