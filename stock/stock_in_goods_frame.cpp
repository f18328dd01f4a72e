/*
 * Builds the two goods-entry panels of a stock document: one adds a single variant found by its
 * goods code, the other adds many variants of one style through a colour-by-size quantity grid.
 * Both derive from TEntryFrame, which turns Enter into a move to the next field, reads the sign,
 * price terms and checks from the host callbacks in host_, and passes the finished lines to
 * host_.AddLines. A goods or style must be looked up first: the look-up copies the chosen row into
 * goods_ or style_, fills the read-only fields and sets the starting price. Any edit of the code
 * box drops that row, so adding demands a fresh look-up. Each line is priced by pricing::PriceWith
 * from the price, the rebate (1.0 outside wholesale) and the quantity times the host's sign.
 */
#include "stock_in_goods_frame.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "gram_index.h"
#include "like_text.h"
#include "mem_table.h"
#include "msg.h"
#include "sys_set.h"

namespace {
// Every caption below is a UTF-8 literal, so it goes through fromUtf8.
QString U(const char* s) { return QString::fromUtf8(s); }

// Wholesale and stock-change get their own captions; every other mode, purchase included, falls to
// the default.
QString QtyCaption(TEntryMode m) {
  switch (m) {
    case TEntryMode::Wholesale: return U("销售数量：");
    case TEntryMode::StockChange: return U("变动数量：");
    default: return U("进货数量：");
  }
}
QString PriceCaption(TEntryMode m) {
  switch (m) {
    case TEntryMode::Wholesale: return U("单    价：");
    case TEntryMode::StockChange: return U("成 本 价：");
    default: return U("进    价：");
  }
}

// With no focus, Tab and Enter skip these display fields and go only through the entry fields.
QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}

// The goods rows of the code frame: style, brand, category and variant.
const char* const kGoodsSql =
    "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,Category,IsStop from GoodsInfo TB1 "
    "join GoodsDetailInfo TB3 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID "
    "left join goodscategory TB4 on TB1.CategoryID=TB4.CategoryID where ";
// A style with its brand and its stock over all variants.
const char* const kStyleSql =
    "select T1.*,Brand,(select total(CurStorageCount) from GoodsDetailInfo D where D.StyleID=T1.StyleID) as "
    "CurStorageCount from GoodsInfo T1 left join BrandInfo T2 on T1.BrandID=T2.BrandID where ";

// Builds a case- and space-blind key for variants_, with a unit separator (0x1f) between the parts
// so that "A"+"BC" and "AB"+"C" cannot collide; for example ("red ", "xl") becomes "RED", 0x1f,
// "XL".
QString Key(const QString& color, const QString& size) { return color.trimmed().toUpper() + QChar(0x1f) + size.trimmed().toUpper(); }
}  // namespace

// A single function-local instance shared by every frame; when pickGoods is empty, the picker
// steps of the code frame do nothing and the matrix frame reports no goods instead.
TEntrySeams& EntrySeams() {
  static TEntrySeams s;
  return s;
}

// ---------------------------------------------------------------- common

TEntryFrame::TEntryFrame(TEntryMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  // With auto-default off, Enter on the button is left to the event filter, which calls
  // btnAddClick itself.
  btnAdd = new QPushButton(U("添加商品到明细"), this);
  btnAdd->setAutoDefault(false);
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  Watch(btnAdd);
}

// Folds whatever the host returns into ±1: any negative value gives -1, so a return window flips
// every count; with no host callback a line is positive.
int TEntryFrame::Sign() const { return host_.Sign ? (host_.Sign() < 0 ? -1 : 1) : 1; }

// The host's terms come first; otherwise stock-change prices at cost terms and every other mode at
// purchase terms.
pricing::TPriceTerms TEntryFrame::Terms() const {
  if (host_.Terms) return host_.Terms();
  return mode_ == TEntryMode::StockChange ? pricing::CostTerms() : pricing::PurchaseTerms();
}

// When the host refuses the lines, the frame keeps all its entries so the user can correct them;
// it is cleared, and the code box focused, only after acceptance. With no AddLines callback the
// lines are dropped but the frame is still cleared.
bool TEntryFrame::HandOver(const QVector<TEntryLine>& lines) {
  if (host_.AddLines && !host_.AddLines(lines)) return false;
  Clear(true);
  return true;
}

void TEntryFrame::Error(const QString& text) { msg::Error(text, QString::fromUtf8(msg::kTitle), window()); }

void TEntryFrame::Watch(QWidget* w) { w->installEventFilter(this); }

bool TEntryFrame::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Only a bare Enter or the keypad Enter counts, so Shift+Enter and other combinations pass
    // through unchanged. Enter on the add button adds; on other widgets each frame's EnterIn
    // decides the next focus, and when it returns false the key goes on to Qt.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier)) {
      if (o == btnAdd) {
        btnAddClick();
        return true;
      }
      if (EnterIn(o)) return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

// ---------------------------------------------------------------- code frame

TStockInGoodsFrame::TStockInGoodsFrame(TEntryMode mode, QWidget* parent) : TEntryFrame(mode, parent) {
  setObjectName("TStockInGoodsFrame");
  txtGoodsID = new TButtonEdit(this);
  txtGoodsID->setObjectName("txtGoodsID");
  txtGoodsName = ReadOnlyEdit(this);
  txtStyleID = ReadOnlyEdit(this);
  txtColorName = ReadOnlyEdit(this);
  txtSizeName = ReadOnlyEdit(this);
  txtUnit = ReadOnlyEdit(this);
  txtBrand = ReadOnlyEdit(this);
  txtCategory = ReadOnlyEdit(this);
  aceTagPrice = new TCurrencyEdit(this);
  aceTagPrice->setReadOnly(true);
  aceTagPrice->setFocusPolicy(Qt::NoFocus);
  cneStorageCount = new TNumEdit(this, 0);
  cneStorageCount->setReadOnly(true);
  cneStorageCount->setFocusPolicy(Qt::NoFocus);
  cnNum = new TNumEdit(this, 0);
  cnNum->setObjectName("cnNum");
  // A sale or a return of a wholesale document is typed unsigned.
  if (mode == TEntryMode::Wholesale) cnNum->SetRange(0, 1e12);
  ATCInprice = new TCurrencyEdit(this);
  ATCInprice->setObjectName("ATCInprice");
  // The rebate is a fraction between 0 and 1, applied as a multiplier by PriceWith.
  cneRebate = new TNumEdit(this, 2);
  cneRebate->SetRange(0, 1);
  aceCostPrice = new TNumEdit(this, 6);
  aceCostPrice->SetRange(0, 1e9);
  aceTotal = new TCurrencyEdit(this);
  aceTotal->setReadOnly(true);
  aceTotal->setFocusPolicy(Qt::NoFocus);
  lbNum = new QLabel(QtyCaption(mode), this);
  lbPrice = new QLabel(PriceCaption(mode), this);

  // Each cell places a caption in an even column and its widget in the next odd column, so three
  // fields fit per row in columns 0 to 5.
  auto* g = new QGridLayout;
  auto cell = [&](int r, int c, const QString& caption, QWidget* w) {
    g->addWidget(new QLabel(caption, this), r, c * 2);
    g->addWidget(w, r, c * 2 + 1);
  };
  cell(0, 0, U("商品编码："), txtGoodsID);
  cell(0, 1, U("商品名称："), txtGoodsName);
  cell(0, 2, U("款    号："), txtStyleID);
  cell(1, 0, U("颜    色："), txtColorName);
  cell(1, 1, U("尺    码："), txtSizeName);
  cell(1, 2, U("单    位："), txtUnit);
  cell(2, 0, U("品    牌："), txtBrand);
  cell(2, 1, U("类    别："), txtCategory);
  cell(2, 2, U("吊 牌 价："), aceTagPrice);
  cell(3, 0, U("库存数量："), cneStorageCount);
  g->addWidget(lbPrice, 3, 2);
  g->addWidget(ATCInprice, 3, 3);
  g->addWidget(lbNum, 3, 4);
  g->addWidget(cnNum, 3, 5);
  // Discount and cost-price fields exist in every mode but are laid out and shown only for
  // wholesale.
  const bool sale = mode == TEntryMode::Wholesale;
  if (sale) {
    cell(4, 0, U("折    扣："), cneRebate);
    cell(4, 1, U("成 本 价："), aceCostPrice);
  }
  cneRebate->setVisible(sale);
  aceCostPrice->setVisible(sale);
  // The total always sits on row 4: in column 2 beside the wholesale fields, or in column 0 when
  // those are hidden.
  cell(sale ? 4 : 4, sale ? 2 : 0, U("金额合计："), aceTotal);
  g->addWidget(btnAdd, 5, 5);
  // Only the widget columns 1, 3 and 5 stretch; the caption columns keep their natural width.
  for (int c = 1; c < 6; c += 2) g->setColumnStretch(c, 1);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  root->addLayout(g);
  root->addStretch();

  // Focus steps: code -> price -> quantity (-> discount) -> add.
  setTabOrder(txtGoodsID, ATCInprice);
  // This tab order matches the Enter steps in EnterIn, so Tab and Enter move the same way.
  setTabOrder(ATCInprice, cnNum);
  if (sale) {
    setTabOrder(cnNum, cneRebate);
    setTabOrder(cneRebate, aceCostPrice);
    setTabOrder(aceCostPrice, btnAdd);
  } else {
    setTabOrder(cnNum, btnAdd);
  }

  // textEdited fires only on user typing, not on setText, so Fill writing the found code back does
  // not drop goods_.
  connect(txtGoodsID, &QLineEdit::textEdited, this, [this](const QString& t) {
    // Upper-case input; any edit forgets the goods looked up before.
    if (t != t.toUpper()) {
      const int pos = txtGoodsID->cursorPosition();
      txtGoodsID->setText(t.toUpper());
      txtGoodsID->setCursorPosition(pos);
    }
    goods_.reset();
  });
  connect(txtGoodsID, &TButtonEdit::ButtonClick, this, [this] { txtGoodsIDButtonClick(); });
  // The total follows the quantity, the rebate and the price as they change.
  for (TNumEditBase* n : std::initializer_list<TNumEditBase*>{cnNum, cneRebate})
    connect(n, &QLineEdit::textChanged, this, [this] { Recalc(); });
  connect(ATCInprice, &TCurrencyEdit::ValueChanged, this, [this] { Recalc(); });
  for (QWidget* w : std::initializer_list<QWidget*>{txtGoodsID, ATCInprice, cnNum, cneRebate, aceCostPrice}) Watch(w);
  // Starts with quantity 1 and default rebate without taking focus while the window is still being
  // built.
  Clear(false);
}

QWidget* TStockInGoodsFrame::EntryBox() const { return txtGoodsID; }

// The preview ignores the host's sign; only btnAddClick multiplies the count by Sign().
pricing::TLinePrice TStockInGoodsFrame::CurrentPrice() const {
  const double rebate = mode_ == TEntryMode::Wholesale ? cneRebate->Value() : 1.0;
  const qint64 n = cnNum->IntValue();
  // A quantity beyond a line shows no total (the add refuses it).
  return pricing::PriceWith(ATCInprice->Value(), rebate, LineCountFits(n) ? static_cast<int>(n) : 0, Terms().Decimals);
}

void TStockInGoodsFrame::Recalc() { aceTotal->SetValue(CurrentPrice().Total); }

// Typed text is matched as a substring over style, goods code, name, barcode and Jianma; a code
// from the picker is matched exactly on GoodsID. Returns whether a goods is now loaded.
bool TStockInGoodsFrame::GoodsLookup(const QString& text, bool typed) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  // Only typed wholesale look-ups check the party here; the picker path checks it in
  // txtGoodsIDButtonClick.
  if (typed && mode_ == TEntryMode::Wholesale && !CheckParty()) return false;
  PResultSet rs;
  if (typed) {
    const QString p = LikeContains(t);
    const QString e = kLikeEscape;
    QVariantList v{p, p, p, p, p};
    // The gram index may append a narrowing condition to the query and its parameters to v, after
    // the five LIKE values.
    const QString narrow = gramindex::AndGoodsCandidates(t, "TB3.ID", &v);
    rs = RunSql(QString(kGoodsSql) + "(TB1.StyleID like :sid" + e + " or GoodsID like :gid" + e + " or GoodsName like :gn" + e +
                    " or barcode like :bc" + e + " or TB1.Jianma like :JM" + e + ")" + narrow +
                    " order by TB1.StyleID,TB3.ID",
                v);
  } else {
    // A picked variant: by its own code only.
    rs = RunSql(QString(kGoodsSql) + "GoodsID = :gid", {t});
  }
  // A null result set is treated as no match.
  if (!rs) {
    Error(U("无此商品信息！"));
    return false;
  }
  // Several typed hits open the picker; the result depends on whether the picker filled a goods.
  if (typed && rs->RecordCount() > 1) {
    txtGoodsIDButtonClick();
    return HasGoods();
  }
  Fill(rs);
  return true;
}

void TStockInGoodsFrame::Fill(const PResultSet& rs) {
  // Copies only the current row into a one-row set the frame owns, so the goods stays usable after
  // rs is gone.
  goods_ = std::make_shared<TResultSet>(rs->Columns(), std::vector<QVector<QVariant>>{rs->RowValues(rs->RecNo())});
  const TResultSet& g = *goods_;
  txtGoodsID->setText(g.Str("GoodsID"));
  txtGoodsName->setText(g.Str("GoodsName"));
  txtStyleID->setText(g.Str("StyleID"));
  txtColorName->setText(g.Str("ColorName"));
  txtSizeName->setText(g.Str("SizeName"));
  txtUnit->setText(g.Str("Unit"));
  txtBrand->setText(g.Str("Brand"));
  txtCategory->setText(g.Str("Category"));
  aceTagPrice->SetValue(g.Cur("TagPrice"));
  cneStorageCount->SetValue(g.Int("CurStorageCount"));
  const pricing::TPriceTerms terms = Terms();
  // The starting price and rebate come from the pricing terms, not straight from the row.
  ATCInprice->SetValue(pricing::StartPrice(terms, g));
  cneRebate->SetValue(pricing::LineRebate(terms, g.Str("StyleID")));
  aceCostPrice->SetValue(g.Real("CostPrice"));
  Recalc();
  ATCInprice->setFocus();
  ATCInprice->selectAll();
}

// An empty box does nothing, leaving no error for a stray Enter.
void TStockInGoodsFrame::txtGoodsIDKeyPress() {
  if (txtGoodsID->text().trimmed().isEmpty()) return;
  GoodsLookup(txtGoodsID->text(), true);
}

// The picker gets the current text as its start; an empty result means cancelled and leaves the
// frame as it was.
void TStockInGoodsFrame::txtGoodsIDButtonClick() {
  if (!CheckParty()) return;
  if (!EntrySeams().pickGoods) return;
  const QString id = EntrySeams().pickGoods(window(), 0, txtGoodsID->text().trimmed());
  if (id.isEmpty()) return;
  txtGoodsID->setText(id);
  GoodsLookup(id, false);
}

// Enter chain: code runs the look-up, price moves to quantity, quantity moves to discount in
// wholesale or to the add button otherwise, and discount or cost moves to add.
bool TStockInGoodsFrame::EnterIn(QObject* o) {
  if (o == txtGoodsID) {
    txtGoodsIDKeyPress();
    return true;
  }
  if (o == ATCInprice) {
    cnNum->setFocus();
    cnNum->selectAll();
    return true;
  }
  if (o == cnNum) {
    if (mode_ == TEntryMode::Wholesale) {
      cneRebate->setFocus();
      cneRebate->selectAll();
    } else {
      btnAdd->setFocus();
    }
    return true;
  }
  if (o == cneRebate || o == aceCostPrice) {
    btnAdd->setFocus();
    return true;
  }
  return false;
}

// Each check stops at its first failure with a message and focus on the field at fault, handing
// nothing to the host.
bool TStockInGoodsFrame::btnAddClick() {
  if (host_.CheckPartyForAdd && !host_.CheckPartyForAdd()) return false;
  if (txtGoodsID->text().trimmed().isEmpty()) {
    Error(U("请填写商品编号！"));
    txtGoodsID->setFocus();
    return false;
  }
  if (!goods_) {
    // Typed but never looked up (or edited after the look-up).
    Error(U("请按回车键查找商品编号！"));
    txtGoodsID->setFocus();
    return false;
  }
  // The quantity is range-checked as 64-bit before it is narrowed to int.
  const qint64 typed = cnNum->IntValue();
  if (typed == 0) {
    Error(U("商品数量不能为0！"));
    cnNum->setFocus();
    return false;
  }
  if (!LineCountFits(typed)) {
    Error(LineCountTooLargeText());
    cnNum->setFocus();
    cnNum->selectAll();
    return false;
  }
  const int count = static_cast<int>(typed);
  // Example: a return window (sign -1) with 3 typed at price 50 gives PriceWith(50, 1.0, -3,
  // decimals), so the line's ICount is -3.
  const int sign = Sign();
  const TResultSet& g = *goods_;
  // The stock check runs only for a wholesale sale when the FbZearSale setting is off; it counts
  // the lines already listed plus this one, so the same goods over several lines is summed.
  if (mode_ == TEntryMode::Wholesale && sign > 0 && !SysSet().FbZearSale) {
    QVector<pricing::TStockNeed> need = host_.ListedLines ? host_.ListedLines() : QVector<pricing::TStockNeed>{};
    need.push_back({g.Str("GoodsID"), g.Str("GoodsName"), count});
    if (pricing::FindStockShort(need)) {
      Error(U("停止销售，库存不足！"));
      cnNum->setFocus();
      return false;
    }
  }
  const double rebate = mode_ == TEntryMode::Wholesale ? cneRebate->Value() : 1.0;
  const pricing::TLinePrice p = pricing::PriceWith(ATCInprice->Value(), rebate, count * sign, Terms().Decimals);
  TEntryLine l;
  l.GoodsID = g.Str("GoodsID");
  l.GoodsName = g.Str("GoodsName");
  l.StyleID = g.Str("StyleID");
  l.ColorName = g.Str("ColorName");
  l.SizeName = g.Str("SizeName");
  l.Unit = g.Str("Unit");
  l.TagPrice = g.Cur("TagPrice");
  l.Price = p.Price;
  l.Rebate = p.Rebate;
  l.RPrice = p.RPrice;
  // Wholesale takes the cost typed in the frame; other modes keep the goods' stored cost.
  l.CostPrice = mode_ == TEntryMode::Wholesale ? aceCostPrice->Value() : g.Real("CostPrice");
  l.ICount = p.Count;
  l.TotalMoney = p.Total;
  return HandOver({l});
}

// Resets to the state after construction: nothing looked up, quantity 1, and the host's default
// rebate or 1.0.
void TStockInGoodsFrame::Clear(bool focus) {
  goods_.reset();
  for (QLineEdit* e : std::initializer_list<QLineEdit*>{txtGoodsID, txtGoodsName, txtStyleID, txtColorName, txtSizeName,
                                                        txtUnit, txtBrand, txtCategory})
    e->clear();
  txtGoodsID->SetHint(QString());
  aceTagPrice->SetValue(Money());
  cneStorageCount->SetValue(0);
  ATCInprice->SetValue(Money());
  aceCostPrice->SetValue(0);
  cneRebate->SetValue(host_.Terms ? host_.Terms().Rebate : 1.0);
  cnNum->SetValue(1);
  Recalc();
  if (focus) txtGoodsID->setFocus();
}

// ---------------------------------------------------------------- matrix frame

TStockInGoodsVFrame::TStockInGoodsVFrame(TEntryMode mode, QWidget* parent) : TEntryFrame(mode, parent) {
  setObjectName("TStockInGoodsVFrame");
  txtStyleID = new TButtonEdit(this);
  txtStyleID->setObjectName("txtStyleID");
  txtGoodsName = ReadOnlyEdit(this);
  txtBrand = ReadOnlyEdit(this);
  txtUnit = ReadOnlyEdit(this);
  aceTagPrice = new TCurrencyEdit(this);
  aceTagPrice->setReadOnly(true);
  aceTagPrice->setFocusPolicy(Qt::NoFocus);
  cneStorageCount = new TNumEdit(this, 0);
  cneStorageCount->setReadOnly(true);
  cneStorageCount->setFocusPolicy(Qt::NoFocus);
  acePrice = new TCurrencyEdit(this);
  acePrice->setObjectName("acePrice");
  cneRebate = new TNumEdit(this, 2);
  cneRebate->SetRange(0, 1);
  aceCostPrice = new TNumEdit(this, 6);
  aceCostPrice->SetRange(0, 1e9);
  lbPrice = new QLabel(PriceCaption(mode), this);

  // The grid is editable and unsorted, so grid row r always matches table row r and its shadow_
  // row.
  MemTableEh1 = new TMemTable(this);
  DBG_C_S = new TDataGrid(this);
  DBG_C_S->SetReadOnly(false);
  DBG_C_S->SetSortable(false);
  DBG_C_S->SetDataSet(MemTableEh1);
  DBG_C_S->setMinimumHeight(110);
  DBG_C_S->setMaximumHeight(190);
  Watch(DBG_C_S->View());
  DBG_C_S->View()->installEventFilter(this);

  auto* g = new QGridLayout;
  auto cell = [&](int r, int c, const QString& caption, QWidget* w) {
    g->addWidget(new QLabel(caption, this), r, c * 2);
    g->addWidget(w, r, c * 2 + 1);
  };
  cell(0, 0, U("商品款号："), txtStyleID);
  cell(0, 1, U("商品名称："), txtGoodsName);
  cell(0, 2, U("品    牌："), txtBrand);
  cell(1, 0, U("单    位："), txtUnit);
  cell(1, 1, U("吊 牌 价："), aceTagPrice);
  cell(1, 2, U("库存数量："), cneStorageCount);
  g->addWidget(lbPrice, 2, 0);
  g->addWidget(acePrice, 2, 1);
  const bool sale = mode == TEntryMode::Wholesale;
  if (sale) {
    cell(2, 1, U("折    扣："), cneRebate);
    cell(2, 2, U("成 本 价："), aceCostPrice);
  }
  cneRebate->setVisible(sale);
  aceCostPrice->setVisible(sale);
  for (int c = 1; c < 6; c += 2) g->setColumnStretch(c, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnAdd);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  root->addLayout(g);
  root->addWidget(DBG_C_S, 1);
  root->addLayout(bottom);

  // Uppercases like the code frame; clearing the matrix keeps quantities typed for one style from
  // being added under another.
  connect(txtStyleID, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t != t.toUpper()) {
      const int pos = txtStyleID->cursorPosition();
      txtStyleID->setText(t.toUpper());
      txtStyleID->setCursorPosition(pos);
    }
    // Another style: the matrix of the one before goes.
    if (style_) {
      style_.reset();
      MemTableEh1->EmptyTable();
      shadow_.clear();
    }
  });
  connect(txtStyleID, &TButtonEdit::ButtonClick, this, [this] { txtStyleIDButtonClick(); });
  for (QWidget* w : std::initializer_list<QWidget*>{txtStyleID, acePrice, cneRebate, aceCostPrice}) Watch(w);
  Clear(false);
}

QWidget* TStockInGoodsVFrame::EntryBox() const { return txtStyleID; }

// Returns whether a style is now loaded. The party is checked on every path, including the
// picker's own re-look-up.
bool TStockInGoodsVFrame::StyleLookup(const QString& text, bool typed) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  if (!CheckParty()) return false;
  // Substring search is used only for typed wholesale input; purchase input and picked codes must
  // equal a style code or goods name.
  const bool like = typed && mode_ == TEntryMode::Wholesale;
  PResultSet rs;
  if (like) {
    const QString p = LikeContains(t);
    QVariantList v{p, p};
    const gramindex::TCandidates c = gramindex::StyleCandidates(DM(), t, "T1.StyleID");
    v << c.values;
    rs = RunSql(QString(kStyleSql) + "(T1.StyleID like :sid" + kLikeEscape + " or GoodsName like :gn" + kLikeEscape + ")" +
                    (c.Used() ? " and " + c.sql : QString()) + " order by T1.StyleID",
                v);
  } else {
    rs = RunSql(QString(kStyleSql) + "(T1.StyleID = :sid or GoodsName = :gn)", {t, t});
  }
  // Several hits of a search, or none of an exact typed look-up: the picker.
  if ((like && rs && rs->RecordCount() > 1) || (!rs && typed && !like)) {
    if (!EntrySeams().pickGoods) {
      Error(U("无此商品信息！"));
      return false;
    }
    const QString id = EntrySeams().pickGoods(window(), 1, t);
    if (id.isEmpty()) return false;
    txtStyleID->setText(id);
    return StyleLookup(id, false);
  }
  if (!rs) {
    Error(U("无此商品信息！"));
    return false;
  }
  Fill(rs);
  return true;
}

// As in the code frame, only the current row is kept; the stock shown is the style's total over
// all its variants.
void TStockInGoodsVFrame::Fill(const PResultSet& rs) {
  style_ = std::make_shared<TResultSet>(rs->Columns(), std::vector<QVector<QVariant>>{rs->RowValues(rs->RecNo())});
  const TResultSet& s = *style_;
  txtStyleID->setText(s.Str("StyleID"));
  txtGoodsName->setText(s.Str("GoodsName"));
  txtBrand->setText(s.Str("Brand"));
  txtUnit->setText(s.Str("Unit"));
  aceTagPrice->SetValue(s.Cur("TagPrice"));
  cneStorageCount->SetValue(s.Real("CurStorageCount"));
  const pricing::TPriceTerms terms = Terms();
  acePrice->SetValue(pricing::StartPrice(terms, s));
  cneRebate->SetValue(pricing::LineRebate(terms, s.Str("StyleID")));
  aceCostPrice->SetValue(s.Real("CostPrice"));
  BuildMatrix(s.Str("StyleID"));
  acePrice->setFocus();
  acePrice->selectAll();
}

void TStockInGoodsVFrame::BuildMatrix(const QString& styleID) {
  // Every variant of the style at once: the sizes (in text order, only sizes
  // the size list knows), the colours and the cell check come from these rows.
  sizes_.clear();
  variants_.clear();
  QStringList colors;
  QSet<QString> known;
  // Known sizes are held upper-cased so the test against the variant's size ignores case.
  for (PResultSet k = RunSql("select SizeName from sizeinfo"); k && !k->Eof(); k->Next()) known.insert(k->Str("SizeName").toUpper());
  for (PResultSet v = RunSql("select GoodsID,ColorName,SizeName from GoodsDetailInfo where StyleID=:sid order by ID", {styleID});
       v && !v->Eof(); v->Next()) {
    const QString c = v->Str("ColorName"), z = v->Str("SizeName");
    variants_.insert(Key(c, z), v->Str("GoodsID"));
    if (!colors.contains(c, Qt::CaseInsensitive)) colors << c;
    // Colours keep their first appearance by variant ID; a size missing from sizeinfo gets no
    // column, so its variant cannot be entered here.
    if (known.contains(z.toUpper()) && !sizes_.contains(z, Qt::CaseInsensitive)) sizes_ << z;
  }
  // Sizes sort as plain text, not by number: "XL", "M", "S" become "M", "S", "XL", and "90", "100"
  // become "100", "90".
  std::sort(sizes_.begin(), sizes_.end());

  DBG_C_S->ClearColumns();
  MemTableEh1->ClearFields();
  MemTableEh1->AddField("ColorName", TFieldType::String, 20);
  for (const QString& z : sizes_) MemTableEh1->AddField(z, TFieldType::Integer);
  // The row total captures its own copy of the size list, so it keeps summing this table's fields
  // even when sizes_ is rebuilt later.
  const QStringList sizes = sizes_;
  MemTableEh1->AddCalcField("Total", TFieldType::Integer, [sizes](const TMemTable& t, int row) {
    qlonglong n = 0;
    for (const QString& z : sizes) n += t.Int(row, z);
    return QVariant(n);
  });
  // The colour cell picks from this style's colours; each size column has a sum footer and checks
  // its value on commit.
  DBG_C_S->AddColumn("ColorName", U("颜色"), 80).PickList(colors).FooterCount(U("合计：0条"));
  for (const QString& z : sizes_) {
    DBG_C_S->AddColumn(z, U("尺码|") + z, 20 + 30).FooterSum("0").OnCommit([this, z](int row) {
      const QVariant v = MemTableEh1->Value(row, z);
      CheckCell(row, z, v);
    });
  }
  DBG_C_S->AddColumn("Total", U("合计"), 50).FooterSum("0").ReadOnly();
  DBG_C_S->UpdateColumns();
  // One row per colour; shadow_ then holds a null for each cell, the last accepted value of that
  // cell.
  for (const QString& c : colors) MemTableEh1->Append({{"ColorName", c}});
  shadow_ = QVector<QVector<QVariant>>(MemTableEh1->RecordCount(), QVector<QVariant>(sizes_.size()));
}

QString TStockInGoodsVFrame::VariantOf(const QString& color, const QString& size) const {
  return variants_.value(Key(color, size));
}

// A non-zero value needs a chosen colour that has a variant in that size; otherwise the cell goes
// back to its shadow value. For example, with no red XL variant, 3 typed under XL on the red row
// is undone.
bool TStockInGoodsVFrame::CheckCell(int row, const QString& size, const QVariant& value) {
  const int zi = sizes_.indexOf(size);
  if (zi < 0 || row < 0 || row >= MemTableEh1->RecordCount()) return false;
  while (shadow_.size() <= row) shadow_.push_back(QVector<QVariant>(sizes_.size()));
  const QString color = MemTableEh1->Str(row, "ColorName").trimmed();
  // Null and 0 are always accepted, so a cell can always be emptied.
  const bool empty = value.isNull() || value.toLongLong() == 0;
  if (!empty && (color.isEmpty() || VariantOf(color, size).isEmpty())) {
    // Refused: the cell keeps what it held.
    MemTableEh1->SetValue(row, size, shadow_[row][zi]);
    Error(color.isEmpty() ? U("请先选择颜色再填写数量！") : color + U("下没有尺码") + size);
    return false;
  }
  // Rows added to the grid after the build get shadow rows above, so this index stays in range.
  shadow_[row][zi] = MemTableEh1->Value(row, size);
  return true;
}

// Returns false for an unknown size or row, or when the check refused and restored the value.
bool TStockInGoodsVFrame::SetCell(int row, const QString& size, qlonglong value) {
  if (!MemTableEh1->HasField(size) || row < 0 || row >= MemTableEh1->RecordCount()) return false;
  MemTableEh1->SetValue(row, size, value);
  return CheckCell(row, size, value);
}

// The shadow row is removed with the table row, so later rows keep their shadow values.
void TStockInGoodsVFrame::DeleteMatrixRow() {
  const int row = DBG_C_S->CurrentRow();
  if (row < 0 || row >= MemTableEh1->RecordCount()) return;
  MemTableEh1->Delete(row);
  if (row < shadow_.size()) shadow_.remove(row);
}

void TStockInGoodsVFrame::txtStyleIDKeyPress() {
  if (txtStyleID->text().trimmed().isEmpty()) return;
  StyleLookup(txtStyleID->text(), true);
}

void TStockInGoodsVFrame::txtStyleIDButtonClick() {
  if (!CheckParty()) return;
  if (!EntrySeams().pickGoods) return;
  const QString id = EntrySeams().pickGoods(window(), 1, txtStyleID->text().trimmed());
  if (id.isEmpty()) return;
  txtStyleID->setText(id);
  StyleLookup(id, false);
}

// Enter chain: style runs the look-up; price moves to discount in wholesale; otherwise the price,
// discount or cost fields open the colour editor of the first row, or go to add when the grid is
// empty.
bool TStockInGoodsVFrame::EnterIn(QObject* o) {
  if (o == txtStyleID) {
    txtStyleIDKeyPress();
    return true;
  }
  if (o == acePrice && mode_ == TEntryMode::Wholesale) {
    cneRebate->setFocus();
    cneRebate->selectAll();
    return true;
  }
  if (o == acePrice || o == cneRebate || o == aceCostPrice) {
    // Into the matrix's colour column, its list open.
    if (MemTableEh1->RecordCount() > 0 && DBG_C_S->ColumnCount() > 0) {
      QTableView* v = DBG_C_S->View();
      v->setFocus();
      const QModelIndex i = v->model()->index(0, 0);
      v->setCurrentIndex(i);
      v->edit(i);
    } else {
      btnAdd->setFocus();
    }
    return true;
  }
  return false;
}

// Only an unmodified Delete on the grid view is taken; other view keys stay with the grid, and
// other widgets use the shared Enter handling.
bool TStockInGoodsVFrame::eventFilter(QObject* o, QEvent* e) {
  if (o == DBG_C_S->View() && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Keys of an open cell editor go to the editor, not to the view.
    if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier) {
      DeleteMatrixRow();
      return true;
    }
    return false;  // Enter moves between cells in the grid itself
  }
  return TEntryFrame::eventFilter(o, e);
}

// Every non-zero cell becomes a line; the first bad cell stops the add with nothing handed over,
// so there is never a partial add.
bool TStockInGoodsVFrame::btnAddClick() {
  if (host_.CheckPartyForAdd && !host_.CheckPartyForAdd()) return false;
  if (txtStyleID->text().trimmed().isEmpty()) {
    Error(U("请填写商品款号！"));
    txtStyleID->setFocus();
    return false;
  }
  if (!style_) {
    Error(U("请按回车键查找商品款号！"));
    txtStyleID->setFocus();
    return false;
  }
  const QString none = mode_ == TEntryMode::Wholesale ? U("请添加销售商品！") : U("请添加采购商品！");
  const int sign = Sign();
  const int dec = Terms().Decimals;
  const Money price = acePrice->Value();
  const double rebate = mode_ == TEntryMode::Wholesale ? cneRebate->Value() : 1.0;
  const TResultSet& s = *style_;
  QVector<TEntryLine> lines;
  for (int r = 0; r < MemTableEh1->RecordCount(); ++r) {
    const QString color = MemTableEh1->Str(r, "ColorName").trimmed();
    for (const QString& z : sizes_) {
      const qlonglong n = MemTableEh1->Int(r, z);
      if (n == 0) continue;  // empty and 0 cells give no line
      const QString gid = VariantOf(color, z);
      QString why;
      if (gid.isEmpty())
        // The colour was changed after the quantity was typed.
        why = color.isEmpty() ? U("请先选择颜色再填写数量！") : color + U("下没有尺码") + z;
      else if (!LineCountFits(n))
        why = color + U("下尺码") + z + U("的数量不能超过%1！").arg(kMaxLineCount);
      else if (n < 0 && mode_ == TEntryMode::Wholesale)
        // The window's kind gives the sign: a cell against it would only be
        // refused by the posting, after the money was taken.
        why = color + U("下尺码") + z + U("的数量不能小于0！");
      if (!why.isEmpty()) {
        Error(why);
        FocusCell(r, z);
        return false;
      }
      // The same price, rebate and sign apply to each cell; a cell of 2 in a return window gives
      // ICount -2. Purchase windows accept negative cells; only wholesale refuses them.
      const pricing::TLinePrice p = pricing::PriceWith(price, rebate, static_cast<int>(n) * sign, dec);
      TEntryLine l;
      l.GoodsID = gid;
      l.GoodsName = s.Str("GoodsName");
      l.StyleID = s.Str("StyleID");
      l.ColorName = color;
      l.SizeName = z;
      l.Unit = s.Str("Unit");
      l.TagPrice = s.Cur("TagPrice");
      l.Price = p.Price;
      l.Rebate = p.Rebate;
      l.RPrice = p.RPrice;
      l.CostPrice = mode_ == TEntryMode::Wholesale ? aceCostPrice->Value() : s.Real("CostPrice");
      l.ICount = p.Count;
      l.TotalMoney = p.Total;
      lines.push_back(l);
    }
  }
  // Reached when the grid has no non-zero cell.
  if (lines.isEmpty()) {
    Error(none);
    DBG_C_S->setFocus();
    return false;
  }
  return HandOver(lines);
}

void TStockInGoodsVFrame::FocusCell(int row, const QString& size) {
  QTableView* v = DBG_C_S->View();
  v->setFocus();
  const int col = DBG_C_S->ColumnOf(size);
  // An unknown size only focuses the grid without moving the current cell.
  if (col >= 0 && row >= 0) v->setCurrentIndex(v->model()->index(row, col));
}

void TStockInGoodsVFrame::Clear(bool focus) {
  style_.reset();
  txtStyleID->ClearAll();
  for (QLineEdit* e : std::initializer_list<QLineEdit*>{txtGoodsName, txtBrand, txtUnit}) e->clear();
  aceTagPrice->SetValue(Money());
  cneStorageCount->SetValue(0);
  acePrice->SetValue(Money());
  aceCostPrice->SetValue(0);
  cneRebate->SetValue(host_.Terms ? host_.Terms().Rebate : 1.0);
  // Only the rows go; the columns, sizes_ and variants_ of the last style stay until the next
  // BuildMatrix, while the reset style_ forces a new look-up before adding.
  MemTableEh1->EmptyTable();
  shadow_.clear();
  if (focus) txtStyleID->setFocus();
}
