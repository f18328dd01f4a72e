#pragma once
// "前台POS营业": the cashier's counter screen.
#include <QString>
#include <functional>

#include "base_frm.h"
#include "checkout_post.h"
#include "dm.h"
#include "hang_bill_ops.h"
#include "money.h"
#include "open_bill.h"
#include "raw_receipt.h"

class QLabel;
class QLineEdit;
class QStatusBar;
class QTimer;
class QToolButton;
class TButtonEdit;
class TCurrencyEdit;
class TDataGrid;
class TMemTable;
class TReport;

// Values the line amendment dialog edits.
struct TLineAmend {
  int ICount = 1;
  double Rebate = 1;
  Money SalePrice;
  Money RPrice;
  QString Remark;
};

// What the held-bill list hands back: a held bill's number, or, with its
// option "取同一客户的所有挂单信息" ticked, the client whose bills are all taken.
struct THangPick {
  QString Key;
  bool AllOfClient = false;
};

// Windows of other parts of the front desk the counter opens. Each returns
// the chosen key, or empty text when cancelled. Set by the windows that
// provide them when they register; tests set their own.
struct TPosSeams {
  std::function<QString(QWidget* parent, const QString& text)> pickGoods;   // GoodsID
  std::function<QString(QWidget* parent)> pickClient;                       // ClientID
  std::function<QString(QWidget* parent)> pickHangBill;                     // held-bill number
  std::function<THangPick(QWidget* parent)> pickHangBills;                  // number or client; before pickHangBill
  std::function<bool(QWidget* parent, TLineAmend& line)> amendLine;         // TModGoodsInfoFrm
  std::function<void(QWidget* parent)> addClient;                           // client editor, add mode
  std::function<void(QWidget* parent)> redeemPoints;                        // TDuiHuanFrm
  // Where a receipt goes when it is printed at once; unset: the receipt
  // printer of the settings. Tests print to a PDF file here.
  std::function<bool(TReport& receipt)> printReceipt;
  // The page printer receipts are queued for; unset: the receipt printer of
  // the settings (SmallPrintIdx).
  std::function<QString()> receiptPrinter;
};
TPosSeams& PosSeams();

// The goods look-up of the counter: typed text through the five-way search
// (style, variant code, name, barcode, pinyin initials; "%text%"), or a
// picked variant by its code. Null when nothing is found. With `most`, a
// typed text gives at most that many variants, in no set order (the counter
// only tells one from several), as quickly however many hold the text; a
// text the search index cannot narrow (one or two characters, or one most
// goods hold) is looked for among the variants a part at a time for about
// ten milliseconds at most: when that cannot tell whether there are
// fewer than `most`, *undecided is set (the counter then lists them).
PResultSet FindPosGoods(const QString& text, bool typed, int most = 0, bool* undecided = nullptr);
// The same for the counter's client box: at most `most` active clients
// whose ID, name, initials, telephone or mobile holds the text.
PResultSet FindPosClients(const QString& text, int most, bool* undecided);
// How long those look-ups look before they give up, and the rows of a part
// (tests; 0: sized by the time a part takes).
void SetPosLookupLimits(int ms, int partRows);

class TPosSaleFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TPosSaleFrm(QWidget* parent = nullptr);
  ~TPosSaleFrm() override;

  // --- window state read by the checkout
  bool FbIsDefClt = false;
  int FiUseSalePrice = 1;
  bool FbIsBirthday = false;
  double FdDefRebate = 1;
  // The client of the last successful look-up (the bill is posted for it).
  QString FCurClientID;

  // --- interface
  void SetTransCode(int value);
  void SetBillMoneyInfo(Money dBillMoney, Money dClitPaied, Money dChange, Money dOffers);
  // Prints (Flag) or previews the receipt of the lines; false when it failed
  // (a message was shown).
  bool ShowReport(Money dPaied, Money dChange, Money dOffers, Money dFill, Money dUnPay, bool Flag);
  void OpenMoneyBox();
  // A receipt variable as the template receives it.
  QVariant ReceiptVar(const QString& name) const;
  // The receipt of the lines as the raw receipt printer gets it.
  TReceiptData ReceiptData() const;
  // The open bill saved now (normally done after each change).
  void SaveOpenBillNow();
  // Takes back the bill a stopped counter left; true when one was restored.
  bool RestoreOpenBill();

  // What the checkout needs.
  Money BillAmount() const;
  bool IsReturnMode() const;
  Money StoredBalance() const;
  QString TransCode() const;
  TPosPostIn MakePostIn() const;
  // After a posting committed: last-bill boxes, drawer, receipt.
  void AfterPosted(const TPosPostResult& r, Money tendered, Money offers, bool print);
  // A posting of the bill on the screen was cut off at its commit and its
  // fate is not known (the server is away): the next checkout looks it up
  // before it posts. Cleared when the bill is posted or dropped.
  void SetInDoubt(const QString& transCode, const QString& transDate);
  bool InDoubt() const { return !inDoubtCode_.isEmpty(); }

  // --- handlers
  void ClientLookup(const QString& text, bool typed);
  void GoodsLookup(const QString& text, bool typed);
  void txtClientKeyPress();
  void txtGoodsKeyPress();
  void txtClientRightButtonClick();
  void txtGoodsRightButtonClick();
  void ClearBill();
  void ToolButton2Click();   // 结帐
  void ToolButton3Click();   // 挂单
  void ToolButton4Click();   // 取单
  void ToolButton5Click();   // 退货 (after the toggle)
  void ToolButton6Click();   // 打开钱箱
  void ToolButton7Click();   // 锁屏
  void ToolButton8Click();   // 积分兑换
  void ToolButton1Click();   // 添加客户
  void DBGridEh_POSDblClick();
  void GiftCurrentLine();
  void DeleteCurrentLine();
  void ReprintLast();
  void RunHotKeyAction(int action);
  // The stock check before the checkout; true when every variant has enough.
  bool CheckStock();
  void TimerTick();

  // --- controls
  QLabel* Panel1;
  QLabel* Panel_TransCode;
  TButtonEdit* txtClient;
  QLineEdit* txtCltName;
  QLineEdit* txtCltLevel;
  QLineEdit* txtJF;
  TCurrencyEdit* atceLJ;
  TCurrencyEdit* atceYK;
  QLineEdit* txtLastDate;
  TButtonEdit* txtGoods;
  TDataGrid* DBGridEh_POS;
  TMemTable* MTE_List;
  TCurrencyEdit* ceTransMoney;
  TCurrencyEdit* ceCltPaied;
  TCurrencyEdit* ceOffersMoney;
  TCurrencyEdit* ceChangeMoney;
  QToolButton* ToolButton1;
  QToolButton* ToolButton2;
  QToolButton* ToolButton3;
  QToolButton* ToolButton4;
  QToolButton* ToolButton5;
  QToolButton* ToolButton6;
  QToolButton* ToolButton7;
  QToolButton* ToolButton8;
  QToolButton* ToolButton13;
  QStatusBar* StatusBar1;
  QLabel* sbClock;
  QLabel* sbOper;
  QLabel* sbHint;
  QLabel* sbPrint;             // a receipt that failed to print
  QToolButton* btnRetryPrint;  // "重试": sends the failed receipts again
  QTimer* Timer1;

  // Amounts of the last ShowReport (D1..D5).
  Money D1, D2, D3, D4, D5;
  // The moment of the bill the receipt is for ("销售时间"); empty: now.
  QString FBillTime;
  // The receipt being printed carries the drawer pulse (raw receipts with the
  // drawer on the receipt printer).
  bool FDrawerInReceipt = false;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void reject() override;

 private:
  void FormShow();
  void TakeClientRow(const PResultSet& rs);
  void AddGoodsLine(const PResultSet& rs);
  void ListChanged();
  void FocusStart();
  void SetReturnMode(bool on);
  bool CanClose();
  void LoadLinesFrom(const PResultSet& rs);
  void LoadHeldBill(const hang::THangBill& bill);
  void OpenBillChanged();
  // The bill on the screen as it is saved, and a saved one put on the screen.
  TOpenBill CurrentOpenBill() const;
  void ShowOpenBill(const TOpenBill& b);
  void ReceiptFailed(const QString& title, const QString& error);
  void ReceiptPrinted();
  bool shown_ = false;
  bool closing_ = false;
  bool openBillReady_ = false;  // set once the left bill was offered back
  QString inDoubtCode_, inDoubtDate_;
  QTimer* openBillTimer_ = nullptr;
};

void RegisterPosCounterWindows();
