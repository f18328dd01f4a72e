/*
 * Builds three modal pickers: held bills, goods (one row per variant or per style, with a category
 * tree) and active clients. Held bills fill their grid at once through ShowRows. Goods and clients
 * are read a page at a time by a TLazyList fed from the pickers' TPickerQuery. Each form queries
 * again on every change of its search text. Pick builds the form, runs it modally and returns the
 * chosen key from the current row, or an empty string when cancelled. Enter is routed through
 * FormKeyDown rather than a default button.
 */
#include "pickers_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data_grid.h"
#include "lazy_list.h"
#include "define_fun.h"
#include "edits.h"
#include "hang_bill_ops.h"
#include "modal.h"
#include "msg.h"
#include "picker_ops.h"
#include "tree_fill.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

bool IsEnter(const QKeyEvent* e) {
  // Only plain Enter or keypad Enter counts; with Ctrl, Shift or Alt held, the key falls through
  // to the base form.
  return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
         (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier);
}

// Whether the window's focus is inside the grid (its view or the fixed columns).
bool GridHasFocus(const TDataGrid* g) {
  // The window's focus widget is checked, not the grid's own focus, so focus in a child of the
  // grid, such as its view or fixed columns, also counts.
  const QWidget* f = g->window()->focusWidget();
  return f && (f == g || g->isAncestorOf(f));
}

QHBoxLayout* Buttons(QPushButton** ok, QPushButton** cancel) {
  *ok = new QPushButton(U("选择"));
  *cancel = new QPushButton(U("取消"));
  (*ok)->setAutoDefault(false);
  (*cancel)->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(*ok);
  row->addWidget(*cancel);
  return row;
}

// Moves the grid's current row one up or down.
void Step(TDataGrid* g, int delta) {
  if (g->RowCount() == 0) return;
  // Moves in view positions and maps back to a data row. With no current row (v < 0) it lands on
  // the first row. Example: 5 rows, current at view 4, delta +1 gives 5, clamped to 4.
  const int v = g->ViewRowOf(g->CurrentRow());
  g->SetCurrentRow(g->DataRowOf(std::clamp(v < 0 ? 0 : v + delta, 0, g->RowCount() - 1)));
}

// Shows a list read a page at a time with its first row current.
void ShowLazy(TLazyList* list, TDataGrid* g, const pickers::TPickerQuery& p, const QStringList& sums,
              const QStringList& tables) {
  // Copies the picker query field by field into the lazy list's query and adds the caller's sum
  // columns and tables.
  TListQuery q;
  q.select = p.select;
  q.params = p.params;
  q.order = p.order;
  q.key = p.key;
  q.walkKey = p.walkKey;
  q.walkTable = p.walkTable;
  q.walkColumn = p.walkColumn;
  q.sums = sums;
  q.tables = tables;
  list->Show(q);
  // A first row exists only after Show has filled the grid, so it is made current afterwards.
  if (g->RowCount() > 0) g->SetCurrentRow(g->DataRowOf(0));
}

const QStringList kGoodsTables{"GoodsInfo", "GoodsDetailInfo", "BrandInfo"};

// Shows a result in a grid with its first row current.
void ShowRows(TDataGrid* g, const PResultSet& rs) {
  g->SetData(rs);
  if (g->RowCount() > 0) g->SetCurrentRow(g->DataRowOf(0));
}
}  // namespace

// ================================================================ held bills

THangBillFrm::THangBillFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("挂单列表"));
  LabeledEdit1 = new TLabeledEdit(U("查找（客户名称、客户编号）："));
  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("transdate", U("挂单时间"), 150).FooterCount(U("合计：0条记录"));
  DBGridEh1->AddColumn("ClientName", U("客户名称"), 150);
  DBGridEh1->AddColumn("transcode", U("单号")).Hidden();
  DBGridEh1->UpdateColumns();
  DBGridEh1->SetShowRecNo(false);
  CheckBox1 = new QCheckBox(U("取同一客户的所有挂单信息"));
  auto* main = new QVBoxLayout(this);
  main->addLayout(LabeledEdit1->MakeLayout());
  main->addWidget(DBGridEh1, 1);
  main->addWidget(CheckBox1);
  main->addLayout(Buttons(&BitBtn1, &BitBtn2));
  BitBtn1->setDefault(true);
  resize(420, 400);

  connect(LabeledEdit1, &QLineEdit::textChanged, this, &THangBillFrm::QueryData);
  // Each click stores the choice through hang. setChecked below does not emit clicked, so loading
  // the stored value does not save it again.
  connect(CheckBox1, &QCheckBox::clicked, this, [](bool on) { hang::SetGetAllHung(on); });
  connect(BitBtn1, &QPushButton::clicked, this, &THangBillFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this](int, int) { BitBtn1Click(); });
  // Fills the list once with an empty search text before anything is typed.
  QueryData(QString());
  CheckBox1->setChecked(hang::GetAllHung());
  LabeledEdit1->setFocus();
}

QString THangBillFrm::Pick(QWidget* parent, bool* allOfClient) {
  THangBillFrm f(parent);
  // On cancel the result is an empty string and allOfClient is left untouched.
  if (ui::ExecModal(&f) != QDialog::Accepted) return QString();
  if (allOfClient) *allOfClient = f.CheckBox1->isChecked();
  return f.FHangNo;
}

void THangBillFrm::QueryData(const QString& text) {
  try {
    ShowRows(DBGridEh1, hang::HeldBillList(text));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
  }
}

void THangBillFrm::BitBtn1Click() {
  if (DBGridEh1->CurrentRow() < 0) return;
  // With the box checked, the result is the row's csid instead of its bill code. The caller learns
  // which kind of key it got through allOfClient.
  FHangNo = DBGridEh1->FieldStr(CheckBox1->isChecked() ? "csid" : "transcode");
  accept();
}

bool THangBillFrm::FormKeyDown(QKeyEvent* e) {
  // "选择" is the default button: Enter anywhere presses it.
  if (IsEnter(e)) {
    BitBtn1Click();
    return true;
  }
  return TBaseFrm::FormKeyDown(e);
}

// ================================================================ goods picker

TSelGoodsFrm::TSelGoodsFrm(QWidget* parent, int tag, const QString& find) : TBaseFrm(parent) {
  FTag = tag;
  setWindowTitle(U("选择商品"));
  auto* group = new QGroupBox(U("商品类别"));
  TV = new QTreeWidget;
  TV->setHeaderHidden(true);
  auto* gl = new QVBoxLayout(group);
  gl->addWidget(TV);
  RootNode = new QTreeWidgetItem(TV, QStringList{U("所有类别")});
  LoadCategoryList();
  FillTreeView("0", RootNode, TV);
  ClearNodeList();
  RootNode->setExpanded(true);

  txtFind = new QLineEdit(find);
  txtFind->setMaxLength(100);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(new QLabel(U("商品查找：")));
  findRow->addWidget(txtFind, 1);

  TDataGrid* g = DBGridEh_SelGoods = new TDataGrid;
  g->AddColumn("GoodsID", U("商品编码"), 110).FooterText(U("合计"));
  // Merged style columns show a value once across neighbouring variants of one style. The variant
  // queries order by style, then variant, which keeps those rows adjacent.
  g->AddColumn("StyleID", U("款号"), 80).Merge();
  g->AddColumn("GoodsName", U("商品名称"), 130).Merge();
  g->AddColumn("Brand", U("品牌"), 70).Merge();
  g->AddColumn("Unit", U("单位"), 45).Merge();
  g->AddColumn("ColorName", U("颜色"), 60).Merge();
  g->AddColumn("SizeName", U("尺码"), 50);
  g->AddColumn("CurStorageCount", U("当前库存"), 70).FooterSum();
  if (FTag == 1) {
    // One row per style: no variant code, colour or size, and no repeats to
    // hide (equal brands of two styles are two values).
    g->Column(0).Hidden();
    // The indexes follow the AddColumn order above (0 code, 5 colour, 6 size), so a reorder there
    // must be matched here.
    g->Column(5).Hidden();
    g->Column(6).Hidden();
    // The total label moves to the style column because the code column that carried it is hidden.
    g->Column(1).FooterText(U("合计"));
    for (int c = 0; c < g->ColumnCount(); ++c) g->Column(c).Merge(false);
  }
  g->UpdateColumns();
  g->SetFrozenCols(2);

  auto* right = new QVBoxLayout;
  right->addLayout(findRow);
  right->addWidget(g, 1);
  right->addLayout(Buttons(&BitBtn1, &BitBtn2));
  auto* main = new QHBoxLayout(this);
  main->addWidget(group, 1);
  main->addLayout(right, 3);
  resize(900, 520);

  // Created once the columns are final and before the first QueryData, which shows its rows
  // through this list.
  List = new TLazyList(g, this);
  // The text is trimmed, so a text of only spaces lists all goods rather than searching for
  // spaces.
  connect(txtFind, &QLineEdit::textChanged, this, [this](const QString& t) { QueryData(t.trimmed()); });
  connect(TV, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { TVClick(item); });
  connect(BitBtn1, &QPushButton::clicked, this, &TSelGoodsFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(g, &TDataGrid::CellDblClick, this, [this](int, int) { BitBtn1Click(); });
  QueryData(txtFind->text().trimmed());
  txtFind->setFocus();
}

QString TSelGoodsFrm::Pick(QWidget* parent, int tag, const QString& find) {
  TSelGoodsFrm f(parent, tag, find);
  if (ui::ExecModal(&f) != QDialog::Accepted) return QString();
  // Style mode returns StyleID, since its rows have no variant code; any other tag returns
  // GoodsID. The value is read from the current row after the dialog closes.
  return f.Field(tag == 1 ? "StyleID" : "GoodsID").toString();
}

void TSelGoodsFrm::QueryData(const QString& text) {
  try {
    // FTag 1 gives one row per style; any other tag lists variants.
    const pickers::TGoodsMode mode = FTag == 1 ? pickers::gmStyle : pickers::gmVariant;
    // An empty text uses the unfiltered query. CurStorageCount is passed as the column to sum.
    ShowLazy(List, DBGridEh_SelGoods, text.isEmpty() ? pickers::AllGoodsQuery(mode) : pickers::SearchGoodsQuery(mode, text),
             {"CurStorageCount"}, kGoodsTables);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
  }
}

void TSelGoodsFrm::TVClick(QTreeWidgetItem* item) {
  if (!item) return;
  // The root lists all goods but leaves txtFind's text as it is, so the box may still show a text
  // the grid no longer applies.
  if (item == RootNode) {
    QueryData(QString());
    return;
  }
  try {
    ShowLazy(List, DBGridEh_SelGoods,
             pickers::GoodsInCategoryQuery(FTag == 1 ? pickers::gmStyle : pickers::gmVariant, NodeCode(item)),
             {"CurStorageCount"}, kGoodsTables);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
  }
}

void TSelGoodsFrm::BitBtn1Click() {
  // With no current row nothing is chosen, and Enter or a double click leaves the dialog open.
  if (DBGridEh_SelGoods->CurrentRow() < 0) return;
  accept();
}

QVariant TSelGoodsFrm::Field(const QString& name) const { return DBGridEh_SelGoods->Field(name); }

bool TSelGoodsFrm::FormKeyDown(QKeyEvent* e) {
  if (IsEnter(e)) {
    // Enter in the grid picks the row. Enter in the search box moves focus into the grid so the
    // row can be chosen with the arrows. Elsewhere the base form handles it.
    if (GridHasFocus(DBGridEh_SelGoods)) BitBtn1Click();
    else if (focusWidget() == txtFind) DBGridEh_SelGoods->View()->setFocus();
    else return TBaseFrm::FormKeyDown(e);
    return true;
  }
  return TBaseFrm::FormKeyDown(e);
}

// ================================================================ client picker

TSelClientFrm::TSelClientFrm(QWidget* parent, const QString& find) : TBaseFrm(parent) {
  setWindowTitle(U("选择客户"));
  Edit1 = new QLineEdit(find);
  Edit1->setMaxLength(100);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(new QLabel(U("万能模糊查询：")));
  findRow->addWidget(Edit1, 1);
  findRow->addWidget(new QLabel(U("（客户编号、名称、简码）")));

  TDataGrid* g = DBG_Client = new TDataGrid;
  g->AddColumn("ClientID", U("客户编号"), 90).FooterCount(U("共：0个记录"));
  g->AddColumn("ClientName", U("客户姓名"), 90);
  g->AddColumn("sex", U("性别"), 40);
  g->AddColumn("Tel", U("联系电话"), 100);
  g->AddColumn("mobile", U("移动电话"), 100);
  g->AddColumn("levelname", U("客户级别"), 80);
  g->AddColumn("CRebate", U("折扣"), 50).Format("0.00");
  g->AddColumn("UsedPrice", U("使用售价"), 60);
  g->AddColumn("balance", U("卡内余额"), 80).Format("0.00");
  g->UpdateColumns();
  g->SetFrozenCols(3);

  auto* main = new QVBoxLayout(this);
  main->addLayout(findRow);
  main->addWidget(g, 1);
  main->addLayout(Buttons(&BitBtn1, &BitBtn2));
  resize(820, 460);

  List = new TLazyList(g, this);
  // Trimmed like the goods search: a text of only spaces lists all active clients.
  connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) { QueryData(t.trimmed()); });
  connect(BitBtn1, &QPushButton::clicked, this, &TSelClientFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(g, &TDataGrid::CellDblClick, this, [this](int, int) { BitBtn1Click(); });
  QueryData(Edit1->text().trimmed());
  Edit1->setFocus();
}

QString TSelClientFrm::Pick(QWidget* parent, const QString& find) {
  TSelClientFrm f(parent, find);
  if (ui::ExecModal(&f) != QDialog::Accepted) return QString();
  return f.Field("ClientID").toString();
}

void TSelClientFrm::QueryData(const QString& text) {
  try {
    // No column is summed for clients.
    ShowLazy(List, DBG_Client,
             text.isEmpty() ? pickers::AllActiveClientsQuery() : pickers::SearchActiveClientsQuery(text), {},
             {"ClientInfo", "LevelInfo"});
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
  }
}

void TSelClientFrm::BitBtn1Click() {
  if (DBG_Client->CurrentRow() < 0) return;
  accept();
}

QVariant TSelClientFrm::Field(const QString& name) const { return DBG_Client->Field(name); }

bool TSelClientFrm::FormKeyDown(QKeyEvent* e) {
  if (IsEnter(e)) {
    BitBtn1Click();
    return true;
  }
  // Up and Down move the grid's current row while focus stays outside the grid, for example in the
  // search box, so typing and choosing go together. Inside the grid the keys are left to the grid
  // itself.
  if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && e->modifiers() == Qt::NoModifier &&
      DBG_Client->RowCount() > 0 && !GridHasFocus(DBG_Client)) {
    Step(DBG_Client, e->key() == Qt::Key_Up ? -1 : 1);
    return true;
  }
  return TBaseFrm::FormKeyDown(e);
}
