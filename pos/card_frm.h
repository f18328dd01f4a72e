#pragma once
// Stored value and points at the front desk: the top-up "客户充值", the card
// change "会员换卡", the top-up statistics "客户充值统计", the redemption
// "积分兑换商品", the gift article list "兑换商品设置" with its editor, and the
// redemption query "商品兑换查询".
#include <QVector>

#include "base_frm.h"
#include "card_post.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TCurrencyEdit;
class TDataGrid;
class TLabeledEdit;
class TMemTable;
class TNumEdit;
class TPeriodPicker;

// The client number boxes drop "%", "+", "-", ";", "=" and "?" as typed.
void DropSearchChars(QLineEdit* edit);

class TMemFillMoneyFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TMemFillMoneyFrm(QWidget* parent = nullptr);
  static int ShowForm(QWidget* parent = nullptr);

  void edtFindKeyPress();     // Enter: find the client
  void SpeedButton1Click();   // client picker
  void BitBtn1Click();        // 充值

  QLineEdit* edtFind;
  QPushButton* SpeedButton1;
  TCurrencyEdit* atceFill;
  QLineEdit* txtRemark;
  QGroupBox* GroupBox1;  // 客户信息
  QLineEdit* edtMemid;
  QLineEdit* edtMname;
  QLineEdit* edtBalance;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
};

class TChangeCardFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TChangeCardFrm(QWidget* parent = nullptr);

  void edtFindOutKeyPress();
  void SpeedButton1Click();
  void BitBtn1Click();  // 确定

  QLineEdit* edtFindOut;
  QPushButton* SpeedButton1;
  QLineEdit* edtmnameout;
  QLineEdit* edtCardtype;
  QLineEdit* edtCardID;
  QLineEdit* edtFindIn;
  QLineEdit* edtnewpsw;
  QLineEdit* edtpsw2;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 private:
  QString found_;  // the member looked up and shown; empty once the box is edited
};

class TFillMoneyFloodFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TFillMoneyFloodFrm(QWidget* parent = nullptr);
  static int ShowForm(QWidget* parent = nullptr);

  void QueryFillLog();
  void PrintClick();

  TPeriodPicker* Period;
  TLabeledEdit* lbledt1;
  QPushButton* BitBtn1;
  QToolButton* ToolButton5;  // 导出数据
  QToolButton* ToolButton6;  // 打印
  QToolButton* ToolButton7;  // 返回系统
  TDataGrid* DBGridEh1;
};

class TDuiHuanFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TDuiHuanFrm(QWidget* parent = nullptr);
  static int ShowForm(QWidget* parent = nullptr);

  void LoadData(const QString& text);
  void edtFindMemKeyPress();
  void AddGoods();        // double-click / Enter on the article grid
  void DeleteBasketRow(); // double-click on the basket
  void BitBtn1Click();    // 保存
  QVector<cards::TGiftRow> Basket() const;

  QLineEdit* edtFindMem;
  QLineEdit* edtMemID;
  QLineEdit* edtname;
  QLineEdit* edtIntegral;
  QLineEdit* edtFindGoods;
  TDataGrid* DBGridEh1;  // articles
  TDataGrid* DBGridEh2;  // basket
  TMemTable* MemTableEh1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
};

class TChgGoodsMngFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TChgGoodsMngFrm(QWidget* parent = nullptr);
  static int ShowForm(QWidget* parent = nullptr);

  void LoadData(const QString& text);
  void btnAddClick();
  void btnEditClick();
  void btnDelClick();

  QLineEdit* edtFind;
  QPushButton* btnAdd;
  QPushButton* btnEdit;
  QPushButton* btnDel;
  QPushButton* btnExport;
  QPushButton* btnClose;
  TDataGrid* DBGridEh1;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
};

class TedtChgGoodsFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0 adds, 1 edits `goodsID`; the list is reloaded after each save.
  TedtChgGoodsFrm(QWidget* parent, int tag, const QString& goodsID, TChgGoodsMngFrm* list);

  void BitBtn1Click();  // 保存

  QString FGoodsID;
  TChgGoodsMngFrm* FList;
  QLineEdit* edtGoodsid;
  QLineEdit* edtName;
  QLineEdit* edtBarcode;
  QLineEdit* edtUnit;
  TNumEdit* cneIntegral;
  TNumEdit* cneCurnum;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
};

class TDhQueryFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TDhQueryFrm(QWidget* parent = nullptr);
  static int ShowForm(QWidget* parent = nullptr);

  void QueryData();

  TPeriodPicker* Period;
  QRadioButton* rbAll;
  QRadioButton* rbClient;
  QRadioButton* rbGoods;
  QLineEdit* edtFind;
  QPushButton* btnQuery;
  QToolButton* btnExport;
  QToolButton* btnPrint;
  QToolButton* btnClose;
  TDataGrid* DBGridEh1;
};

// The query of the redemption list (searching by client or article, "%text%"
// as typed); `by` 0 all, 1 client, 2 article. Null when none.
PResultSet QueryRedemptions(const QDate& from, const QDate& to, int by, const QString& text);
// The top-up statistics' query (client rows only). Null when none.
PResultSet QueryFillLog(const QDate& from, const QDate& to, const QString& text);

void RegisterCardWindows();
