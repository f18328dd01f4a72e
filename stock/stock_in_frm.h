#pragma once
// "采购进货" / "采购退货": one purchase document with a supplier, its lines
// entered by goods code or by a colour x size matrix, saved through the
// checkout dialog.
#include <QString>
#include <functional>
#include <memory>

#include "base_frm.h"
#include "money.h"
#include "stock_in_post.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TButtonEdit;
class TCurrencyEdit;
class TDataGrid;
class TMemTable;
class TReport;
class TStockInGoodsFrame;
class TStockInGoodsVFrame;
struct TEntryLine;

// Windows of the front desk the purchase window opens (set when they
// register; tests set their own).
struct TStockInSeams {
  // The checkout dialog over the window: 1 after a posting, 2 when cancelled.
  std::function<int(QWidget* parent)> checkout;
};
TStockInSeams& StockInSeams();

class TStockInFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // value 1: purchase; -1: purchase return.
  explicit TStockInFrm(int value = 1, QWidget* parent = nullptr);
  static int ShowFrm(int value, QWidget* parent = nullptr);

  int GetTag() const { return FTag; }
  void SetTransCode();

  // --- supplier
  // Exact look-up by code, name or initials; false with "没有此供货商！".
  bool SupplierLookup(const QString& text);
  void txtSupplierKeyPress();
  void txtSupplierButtonClick();  // TSelSupplierFrm
  void AddSupplierClick();        // 添加供货商[F2]
  QString SupplierID() const;     // the confirmed supplier, empty when none

  // --- lines
  // The entry frames' lines onto the document (always taken).
  bool AddLines(const QVector<TEntryLine>& lines);
  void DBG_ListDblClick();  // amendment through TModGoodsInfoFrm
  void BitBtn1Click();      // 删除选择商品
  void AddStyleClick();     // 添加商品[F4], right 611
  void SelectAddMode(int item);  // 0 code frame, 1 matrix frame
  Money DocAmount() const;

  // --- saving and printing
  void SaveClick();         // 保存单据[F5]
  void PreviewClick();      // 预览单据[F3]
  // What the checkout posts.
  TStockInPostIn MakePostIn() const;
  // After the checkout's commit: the number posted and the preview (when asked).
  void AfterPosted(const TStockInPostResult& r, Money tendered, Money offers, bool print);
  // Prints (Flag 1, on the printer of NormalPrintIdx) or previews (0) the
  // document; false when it failed (a message was shown).
  bool ShowReport(int Flag, Money dUnPay, Money dFill, Money dOffers, Money dChange, Money dPaied);
  // The document's report with its template, lines and variables (for
  // printing, previewing and rendering to a file).
  std::unique_ptr<TReport> MakeReport(Money dUnPay, Money dFill, Money dOffers, Money dChange, Money dPaied);
  QVariant ReportVar(const QString& name) const;
  // Every entry cleared; a new number. The date stays.
  void ClearDocument();

  // --- controls
  QLineEdit* txtNO;
  QDateTimeEdit* DateTimePicker1;
  TButtonEdit* txtSupplier;
  TCurrencyEdit* atceBalance;
  TCurrencyEdit* atceConsumption;
  TCurrencyEdit* atceArrears;
  QLineEdit* txtLastDate;
  QLineEdit* txtRemark;
  QRadioButton* rbCode;    // 编码纵向输入模式 [F6]
  QRadioButton* rbMatrix;  // 横向尺码输入模式 [F7]
  QStackedWidget* Pages;
  TStockInGoodsFrame* StockInGoodsFrame1;
  TStockInGoodsVFrame* StockInGoodsVFrame1;
  TDataGrid* DBG_List;
  TMemTable* MTE_List;
  QPushButton* btnAddSupplier;  // 添加供货商[F2]
  QPushButton* btnPreview;      // 预览单据[F3]
  QPushButton* btnAddStyle;     // 添加商品[F4]
  QPushButton* btnSave;         // 保存单据[F5]
  QPushButton* BitBtn1;         // 删除选择商品
  QPushButton* btnClose;        // 关闭窗口[ESC]

  // Amounts of the last ShowReport.
  Money D1, D2, D3, D4, D5;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  void ClearSupplier();
  bool shown_ = false;
  bool closing_ = false;
};

// Makes the purchase window known to the main window.
void RegisterStockInWindows();
