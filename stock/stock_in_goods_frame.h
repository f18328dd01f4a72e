#pragma once
// The two goods entry frames of the document windows, written once with a
// mode per window:
//
//   TStockInGoodsFrame   lines by goods code, one variant at a time
//   TStockInGoodsVFrame  a colour x size quantity matrix of one style
//
//   mode         window                    price box starts at      extra fields
//   Purchase     purchase / return         last purchase price      -
//   Wholesale    wholesale sale / return   the client's price level discount, cost; stock check
//   StockChange  other stock changes       cost price               -
//
// How a window uses them:
//
//   auto* f = new TStockInGoodsFrame(TEntryMode::Purchase, this);
//   f->FParFrm = this;
//   f->SetHost(host);  // sign, pricing terms, counter-party checks, host.AddLines
//
// The frame looks goods up (Enter in its code or style box, or the picker
// button), fills its read-only boxes, and on "添加商品到明细" (its btnAdd, or
// Enter in the last entry box) checks its input and hands the window one
// line (code frame) or one line per non-zero matrix cell, in row order and
// within a row left to right, through host.AddLines. Only when the window
// takes them does it clear itself, set the quantity back to 1 and put the
// focus in its entry box; lines the window refuses leave what was typed.
//
// A quantity (box or cell) beyond kMaxLineCount is refused, never narrowed.
// In the wholesale mode a quantity below 0 is refused too (the window's kind
// gives the sign): a negative cell is named by its colour and size.
//
// Every line is priced by pricing::PriceWith (line_pricing.h): discounted
// price = price x factor rounded to the money decimals, amount = discounted
// price x signed quantity. Both frames therefore price the same goods the
// same way to the cent. Quantities and amounts carry the host's sign.
//
// A line needs a confirmed look-up: the frame remembers the goods (or style)
// found, and any edit of the code (or style) box forgets them. A quantity of
// 0 gives no line.
#include <QHash>
#include <QVector>
#include <QWidget>
#include <functional>

#include "dm.h"
#include "line_pricing.h"
#include "money.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TButtonEdit;
class TCurrencyEdit;
class TDataGrid;
class TMemTable;
class TNumEdit;

enum class TEntryMode { Purchase, Wholesale, StockChange };

// One line a frame hands to its window.
struct TEntryLine {
  QString GoodsID;
  QString GoodsName;
  QString StyleID;
  QString ColorName;
  QString SizeName;
  QString Unit;
  Money TagPrice;
  Money Price;         // unit price before discount (purchase: 进价; stock change: cost)
  double Rebate = 1;   // discount factor (wholesale; 1 elsewhere)
  Money RPrice;        // discounted unit price
  double CostPrice = 0;  // wholesale: the cost box; elsewhere the style's cost price
  int ICount = 0;      // signed quantity
  Money TotalMoney;    // signed amount
};

// What the owning window tells the frames. Empty functions mean: sign 1,
// purchase terms, no counter-party needed, no lines listed yet.
struct TEntryHost {
  std::function<int()> Sign;                         // GetTag, or the sign of a stock change type
  std::function<pricing::TPriceTerms()> Terms;       // pricing of the lines added now
  // Look-ups that need a counter-party ask this; it shows the window's
  // message ("请选择供货商信息！") and focuses its box when there is none.
  std::function<bool()> CheckParty;
  // Asked first by "添加商品到明细" ("请选择供货商！").
  std::function<bool()> CheckPartyForAdd;
  // Lines already on the document (the wholesale stock check sums them with
  // the new line per variant).
  std::function<QVector<pricing::TStockNeed>()> ListedLines;
  // Takes the lines onto the document: false when the window refuses them
  // (it showed why). Empty: taken.
  std::function<bool(const QVector<TEntryLine>& lines)> AddLines;
};

// Pickers of the front desk the frames open (set when those windows
// register; tests set their own). Each returns the chosen key or empty text.
struct TEntrySeams {
  // tag 0: a variant's GoodsID; tag 1: a StyleID.
  std::function<QString(QWidget* parent, int tag, const QString& text)> pickGoods;
};
TEntrySeams& EntrySeams();

// The common part of both frames.
class TEntryFrame : public QWidget {
  Q_OBJECT
 public:
  TEntryFrame(TEntryMode mode, QWidget* parent);
  TEntryMode Mode() const { return mode_; }
  void SetHost(TEntryHost host) { host_ = std::move(host); }
  const TEntryHost& Host() const { return host_; }
  // The owning window.
  QWidget* FParFrm = nullptr;

  // "添加商品到明细": checks and hands the lines over; false when refused
  // (a message was shown).
  virtual bool btnAddClick() = 0;
  // Empties every box and the remembered goods; quantity 1, discount the
  // counter-party's default; focus to the entry box when `focus`.
  virtual void Clear(bool focus = true) = 0;
  // The entry box (code or style).
  virtual QWidget* EntryBox() const = 0;

  QPushButton* btnAdd;  // 添加商品到明细

 protected:
  // Hands the lines to the window; clears the frame when it takes them.
  bool HandOver(const QVector<TEntryLine>& lines);
  int Sign() const;
  pricing::TPriceTerms Terms() const;
  bool CheckParty() const { return !host_.CheckParty || host_.CheckParty(); }
  void Error(const QString& text);
  bool eventFilter(QObject* o, QEvent* e) override;
  // Enter in an entry of the frame; true when handled.
  virtual bool EnterIn(QObject* o) = 0;
  // Watches Enter in a box.
  void Watch(QWidget* w);

  TEntryMode mode_;
  TEntryHost host_;
};

// Lines by goods code.
class TStockInGoodsFrame : public TEntryFrame {
  Q_OBJECT
 public:
  explicit TStockInGoodsFrame(TEntryMode mode, QWidget* parent = nullptr);

  // Looks the text up: typed, the five-way search ("%text%" in style, code,
  // name, barcode, initials; several hits open the picker); else the exact
  // variant code (after the picker). Fills the frame; false when nothing
  // was found (a message was shown).
  bool GoodsLookup(const QString& text, bool typed);
  void txtGoodsIDKeyPress();
  void txtGoodsIDButtonClick();
  bool btnAddClick() override;
  void Clear(bool focus = true) override;
  QWidget* EntryBox() const override;
  // The line the boxes make now (unsigned quantity), for the total box.
  pricing::TLinePrice CurrentPrice() const;
  // Whether a looked-up variant is remembered.
  bool HasGoods() const { return goods_ != nullptr; }

  TButtonEdit* txtGoodsID;
  QLineEdit* txtGoodsName;
  QLineEdit* txtStyleID;
  QLineEdit* txtColorName;
  QLineEdit* txtSizeName;
  QLineEdit* txtUnit;
  QLineEdit* txtBrand;
  QLineEdit* txtCategory;
  TCurrencyEdit* aceTagPrice;
  TNumEdit* cneStorageCount;
  TNumEdit* cnNum;              // 进货数量 / 销售数量 / 变动数量
  TCurrencyEdit* ATCInprice;    // 进价 / 单价 / 成本价
  TNumEdit* cneRebate;          // wholesale only
  TNumEdit* aceCostPrice;       // wholesale only (6 decimals)
  TCurrencyEdit* aceTotal;
  QLabel* lbNum;
  QLabel* lbPrice;
  // The names the wholesale window uses for the same boxes.
  TNumEdit*& cnSaleNum = cnNum;
  TCurrencyEdit*& atceSPrice = ATCInprice;

 protected:
  bool EnterIn(QObject* o) override;

 private:
  void Fill(const PResultSet& rs);
  void Recalc();
  PResultSet goods_;  // the confirmed variant (one row)
};

// A colour x size matrix of one style.
class TStockInGoodsVFrame : public TEntryFrame {
  Q_OBJECT
 public:
  explicit TStockInGoodsVFrame(TEntryMode mode, QWidget* parent = nullptr);

  // Looks a style up by its number or name (wholesale: "%text%", several
  // hits open the picker in style mode; else exact, and nothing found opens
  // the picker); builds the matrix. False when nothing was found.
  bool StyleLookup(const QString& text, bool typed);
  void txtStyleIDKeyPress();
  void txtStyleIDButtonClick();
  bool btnAddClick() override;
  void Clear(bool focus = true) override;
  QWidget* EntryBox() const override;
  bool HasStyle() const { return style_ != nullptr; }

  // The matrix: sizes of the style in text order, one row per colour.
  QStringList Sizes() const { return sizes_; }
  // Sets a cell as a commit in the grid does (with the variant check);
  // false when refused (a message was shown, the cell kept its value).
  bool SetCell(int row, const QString& size, qlonglong value);
  // Removes the current matrix row (Delete in the matrix).
  void DeleteMatrixRow();
  // The variant of a colour and size, empty when the style has none.
  QString VariantOf(const QString& color, const QString& size) const;

  TButtonEdit* txtStyleID;
  QLineEdit* txtGoodsName;
  QLineEdit* txtBrand;
  QLineEdit* txtUnit;
  TCurrencyEdit* aceTagPrice;
  TNumEdit* cneStorageCount;
  TCurrencyEdit* acePrice;   // 进价 / 单价 / 成本价
  TNumEdit* cneRebate;       // wholesale only
  TNumEdit* aceCostPrice;    // wholesale only
  QLabel* lbPrice;
  TDataGrid* DBG_C_S;
  TMemTable* MemTableEh1;

 protected:
  bool EnterIn(QObject* o) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Fill(const PResultSet& rs);
  void BuildMatrix(const QString& styleID);
  bool CheckCell(int row, const QString& size, const QVariant& value);
  // Puts the focus on a cell of the matrix.
  void FocusCell(int row, const QString& size);
  PResultSet style_;                 // the confirmed style (one row)
  QStringList sizes_;
  QHash<QString, QString> variants_;  // upper(colour) + "\x1f" + upper(size) -> GoodsID
  QVector<QVector<QVariant>> shadow_;  // accepted cell values, to undo a refused commit
};

// The wholesale window names them so.
using TSaleOutGoodsFrame = TStockInGoodsFrame;
using TSaleOutGoodsVFrame = TStockInGoodsVFrame;
