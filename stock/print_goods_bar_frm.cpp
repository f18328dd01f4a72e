/*
 * Builds the barcode label window: a query over purchase transactions of a period fills the goods
 * list, the user copies rows from it into an in-memory print list, and that list becomes label
 * rows and a report for preview or PDF. The query runs on the search button, on Enter in the
 * search box, on a category click and on a price-level change; each run reads the chosen category
 * and price level kept on the window. The F3 filter narrows rows already loaded without querying
 * again. Print and export both go through PrepareSheet, which first stores changed layout values
 * in the system settings.
 */
#include "print_goods_bar_frm.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "goods_label.h"
#include "gram_index.h"
#include "like_text.h"
#include "mem_table.h"
#include "msg.h"
#include "oper.h"
#include "period_picker.h"
#include "report.h"
#include "report_design_frm.h"
#include "supplier_frm.h"
#include "sys_set.h"
#include "tree_fill.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Both grids share these columns so they line up, but only the goods list shows num; AddCurrent
// copies only the fields the print list defines, so the grids need not have the same fields.
void GoodsColumns(TDataGrid* g, bool withNum) {
  g->AddColumn("StyleID", U("商品款号"), 80).FooterText(U("合计"));
  g->AddColumn("goodsname", U("商品名称"), 130).FooterCount(U("0条记录"));
  g->AddColumn("colorname", U("颜色"), 60);
  g->AddColumn("sizename", U("尺码"), 50);
  g->AddColumn("goodsid", U("商品编码"), 110);
  g->AddColumn("barcode", U("对应条码"), 110);
  g->AddColumn("saleprice", U("售价"), 70).Format(U("￥0.00"));
  if (withNum) g->AddColumn("num", U("数量"), 50).FooterSum();
  g->AddColumn("supplier", U("供货商"), 100);
  g->AddColumn("jianma", U("简码"), 60).Hidden();
}

// Each right click builds a fresh menu on the stack from the captured list and runs it modally, so
// the menu and its action connections end when exec returns. The items are copied into a QList
// because the initializer_list does not outlive this call.
void ContextMenu(TDataGrid* g, QWidget* owner, std::initializer_list<std::pair<QString, std::function<void()>>> items) {
  QTableView* v = g->View();
  v->setContextMenuPolicy(Qt::CustomContextMenu);
  QList<std::pair<QString, std::function<void()>>> list(items);
  QObject::connect(v, &QWidget::customContextMenuRequested, owner, [v, list, owner](const QPoint& p) {
    QMenu m(owner);
    for (const auto& it : list) QObject::connect(m.addAction(it.first), &QAction::triggered, owner, it.second);
    m.exec(v->viewport()->mapToGlobal(p));
  });
}
}  // namespace

TPrintGoodsBarFrm::TPrintGoodsBarFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("商品条码打印"));
  setObjectName("TPrintGoodsBarFrm");
  resize(1100, 700);
  auto* lay = new QVBoxLayout(this);

  // Top: price, print options, buttons.
  auto* top = new QHBoxLayout;
  auto* gPrice = new QGroupBox(U("使用售价"), this);
  auto* lp = new QHBoxLayout(gPrice);
  ComboBox1 = new QComboBox(gPrice);
  ComboBox1->addItems({U("售价1"), U("售价2"), U("售价3"), U("售价4")});
  lp->addWidget(ComboBox1);
  top->addWidget(gPrice);
  auto* gOpt = new QGroupBox(U("打印选项"), this);
  auto* lo = new QHBoxLayout(gOpt);
  lo->addWidget(new QLabel(U("打印列数："), gOpt));
  seItemCount = new QSpinBox(gOpt);
  seItemCount->setRange(1, 10);
  // The stored value is held within the spin box's range; for example, a stored 0 shows as 1
  // column.
  seItemCount->setValue(std::clamp(SysSet().FiItemCount, 1, 10));
  lo->addWidget(seItemCount);
  lo->addWidget(new QLabel(U("列 间 距："), gOpt));
  seItemJianGe = new QSpinBox(gOpt);
  seItemJianGe->setRange(40, 2000);
  seItemJianGe->setValue(std::clamp(SysSet().FiItemJianGe, 40, 2000));
  lo->addWidget(seItemJianGe);
  top->addWidget(gOpt);
  top->addStretch();
  Button1 = new QPushButton(U("打印"), this);
  Button3 = new QPushButton(U("导出PDF"), this);
  Button4 = new QPushButton(U("报表设计"), this);
  Button2 = new QPushButton(U("取消"), this);
  for (QPushButton* b : {Button1, Button3, Button4, Button2}) {
    b->setAutoDefault(false);
    top->addWidget(b);
  }
  SetWidgetTag(Button4, 704);
  lay->addLayout(top);

  // Query.
  auto* gQuery = new QGroupBox(U("查询操作"), this);
  auto* lq = new QHBoxLayout(gQuery);
  lq->addWidget(new QLabel(U("查询日期："), gQuery));
  Period = new TPeriodPicker(gQuery);
  lq->addWidget(Period);
  lq->addWidget(new QLabel(U("供 货 商："), gQuery));
  txtClient = new TButtonEdit(gQuery);
  txtClient->setObjectName("txtClient");
  txtClient->setToolTip(U("点击按钮可以打开选择框"));
  lq->addWidget(txtClient);
  lq->addWidget(new QLabel(U("查询内容："), gQuery));
  Edit1 = new QLineEdit(gQuery);
  Edit1->setObjectName("Edit1");
  lq->addWidget(Edit1, 1);
  BitBtn1 = new QPushButton(U("查询"), gQuery);
  BitBtn1->setAutoDefault(false);
  lq->addWidget(BitBtn1);
  lay->addWidget(gQuery);

  // Category tree | goods list over print list.
  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* gTree = new QGroupBox(U("商品类别"), split);
  auto* lt = new QVBoxLayout(gTree);
  TV = new QTreeWidget(gTree);
  TV->setHeaderHidden(true);
  lt->addWidget(TV);
  auto* right = new QSplitter(Qt::Vertical, split);
  auto* gList = new QGroupBox(U("商品信息列表[按“F3”打开或关闭过滤窗口]"), right);
  auto* ll = new QVBoxLayout(gList);
  txtFilter = new QLineEdit(gList);
  txtFilter->setPlaceholderText(U("过滤：款号、名称、颜色、尺码、编码、条码、供货商"));
  // The filter box starts hidden, and ApplyFilter ignores its text while it is hidden, so F3
  // switches filtering off and on without losing the typed text.
  txtFilter->hide();
  ll->addWidget(txtFilter);
  DBGridEh_List = new TDataGrid(gList);
  DBGridEh_List->setObjectName("DBGridEh_List");
  GoodsColumns(DBGridEh_List, true);
  ll->addWidget(DBGridEh_List);
  auto* gPrint = new QGroupBox(U("打印列表"), right);
  auto* lpr = new QVBoxLayout(gPrint);
  // The print list belongs to the window and is never cleared by a query, so goods picked under
  // one period or category stay while others are searched.
  MemTableEh1 = new TMemTable(this);
  label::DefinePrintList(MemTableEh1);
  DBGridEh1 = new TDataGrid(gPrint);
  DBGridEh1->setObjectName("DBGridEh1");
  GoodsColumns(DBGridEh1, false);
  DBGridEh1->SetDataSet(MemTableEh1);
  lpr->addWidget(DBGridEh1);
  split->setStretchFactor(1, 1);
  split->setSizes({200, 900});
  lay->addWidget(split, 1);

  connect(BitBtn1, &QPushButton::clicked, this, &TPrintGoodsBarFrm::BitBtn1Click);
  connect(Edit1, &QLineEdit::returnPressed, this, &TPrintGoodsBarFrm::BitBtn1Click);
  connect(TV, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { TVClick(it); });
  connect(txtClient, &TButtonEdit::ButtonClick, this, [this] {
    TSelSupplierFrm f(this, txtClient->text().trimmed());
    // A cancelled dialog, or one closed without a selection, leaves the supplier field as it was.
    if (ui::ExecModal(&f) != QDialog::Accepted || f.SelectedID().isEmpty()) return;
    txtClient->setText(f.DBGridEh_supp->FieldStr("Supplier"));
    // The visible text is the supplier's name and the hint holds its ID; BitBtn1Click prefers the
    // hint.
    txtClient->SetHint(f.SelectedID());
  });
  // Typing by hand drops the hint, so the query matches the typed text rather than the ID of a
  // supplier picked earlier.
  connect(txtClient, &QLineEdit::textEdited, this, [this] { txtClient->SetHint(QString()); });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TPrintGoodsBarFrm::ComboBox1Change);
  connect(txtFilter, &QLineEdit::textChanged, this, &TPrintGoodsBarFrm::ApplyFilter);
  connect(DBGridEh_List, &TDataGrid::CellDblClick, this, &TPrintGoodsBarFrm::AddCurrent);
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, &TPrintGoodsBarFrm::RemoveCurrent);
  ContextMenu(DBGridEh_List, this, {{U("添加到打印列表"), [this] { AddCurrent(); }},
                                    {U("添加所有到打印列表"), [this] { AddAll(); }}});
  ContextMenu(DBGridEh1, this, {{U("移除"), [this] { RemoveCurrent(); }}, {U("全部移除"), [this] { RemoveAll(); }}});
  connect(Button1, &QPushButton::clicked, this, &TPrintGoodsBarFrm::Button1Click);
  connect(Button3, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, U("导出PDF"), U("商品条码.pdf"), "PDF (*.pdf)");
    if (!path.isEmpty()) ExportPdf(path);
  });
  connect(Button4, &QPushButton::clicked, this, &TPrintGoodsBarFrm::Button4Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  // Categories are loaded before the tree is filled from them, and rights are applied before the
  // first query, which fills the goods list as soon as the window opens.
  LoadCategoryList();
  RootNode = new QTreeWidgetItem(TV, {U("所有类别")});
  FillTreeView("0", RootNode, TV);
  TV->expandAll();
  ApplyRights(this);
  BitBtn1Click();
}

// Maps combo index 0..3 to the suffix of the price column; for example, index 2 gives 3 and the
// query reads SalePrice3.
int TPrintGoodsBarFrm::Level() const { return ComboBox1->currentIndex() + 1; }

void TPrintGoodsBarFrm::BitBtn1Click() {
  const TDateRange range = Period->Range();
  // v holds bind values in the order their placeholders appear in sql, and each clause below
  // appends its own values in that order. TransDate < ToNext keeps the end of the range exclusive.
  QVariantList v{U("采购进货"), range.From, range.ToNext};
  QString sql = QString(
                    "select T3.StyleID,T4.GoodsName as goodsname,T3.ColorName as colorname,T3.SizeName as sizename,"
                    "T3.GoodsID as goodsid,T3.Barcode as barcode,T4.SalePrice%1 as saleprice,sum(T2.num) as num,"
                    "T5.Supplier as supplier,T4.JianMa as jianma "
                    "from transinfo T1 join transdetail T2 on T2.TransCode=T1.Transcode "
                    "join GoodsDetailInfo T3 on T3.GoodsID=T2.GoodsID join GoodsInfo T4 on T4.StyleID=T3.StyleID "
                    "left join Supplierinfo T5 on T5.Supplierid=T1.CSID "
                    "where T1.TransType=:tt and T1.TransDate>=:d1 and T1.TransDate<:d2")
                    .arg(Level());
  // A supplier picked in the dialog is matched by its ID; typed text is matched against both the
  // supplier code and the supplier name, so the same value is bound twice.
  const QString supplier = txtClient->Hint().isEmpty() ? txtClient->text().trimmed() : txtClient->Hint();
  if (!supplier.isEmpty()) {
    sql += " and (T1.CSID=:sid or T5.Supplier=:sname)";
    v << supplier << supplier;
  }
  if (!category_.isEmpty()) {
    // A prefix match on CategoryID, with the escape clause so wildcard characters in the code are
    // taken literally.
    sql += QString(" and T4.CategoryID like :cat") + kLikeEscape;
    v << LikeStarts(category_);
  }
  const QString text = Edit1->text().trimmed();
  if (!text.isEmpty()) {
    const QString e = QString::fromLatin1(kLikeEscape);
    sql += " and (T3.StyleID like :q1" + e + " or T4.GoodsName like :q2" + e + " or T3.GoodsID like :q3" + e +
           " or T3.Barcode like :q4" + e + " or T4.JianMa like :q5" + e + ")";
    // One copy of the pattern for each of q1..q5.
    for (int i = 0; i < 5; ++i) v << LikeContains(text);
    // The extra clause on T3.ID receives v, so any values it binds follow the five search
    // patterns.
    sql += gramindex::AndGoodsCandidates(text, "T3.ID", &v);
  }
  // One row a variant and supplier; the other columns follow from them.
  sql += QString(" group by T3.GoodsID,T1.CSID,T3.StyleID,T4.GoodsName,T3.ColorName,T3.SizeName,T3.Barcode,"
                 "T4.SalePrice%1,T5.Supplier,T4.JianMa order by T3.StyleID,T3.GoodsID")
             .arg(Level());
  // On a database error the goods list keeps the rows it already showed.
  try {
    DBGridEh_List->SetData(RunSql(sql, v));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
  }
  // The filter is applied again because the new rows replace the ones the old filter was built on.
  ApplyFilter();
}

void TPrintGoodsBarFrm::TVClick(QTreeWidgetItem* item) {
  // Clicking the root (or no item) clears the category, so every category is queried.
  category_ = !item || item == RootNode ? QString() : NodeCode(item);
  BitBtn1Click();
}

void TPrintGoodsBarFrm::ApplyFilter() {
  // A hidden filter box counts as no filter.
  const QString f = txtFilter->isVisible() ? txtFilter->text().trimmed() : QString();
  if (f.isEmpty()) {
    DBGridEh_List->ClearRowFilter();
    return;
  }
  TMemTable* t = DBGridEh_List->DataSet();
  std::vector<int> rows;
  // A row is kept when any of the eight columns contains the text, ignoring case; the break keeps
  // each row in the list once, in ascending order.
  for (int r = 0; t && r < t->RecordCount(); ++r)
    for (const char* c : {"StyleID", "goodsname", "colorname", "sizename", "goodsid", "barcode", "supplier", "jianma"})
      if (t->Str(r, c).contains(f, Qt::CaseInsensitive)) {
        rows.push_back(r);
        break;
      }
  DBGridEh_List->SetRowFilter(std::move(rows));
}

// Fields are copied by name and only when the goods list has them. Adding the same row twice
// appends two print rows, giving two sets of labels.
void TPrintGoodsBarFrm::AddCurrent() {
  const int r = DBGridEh_List->CurrentRow();
  TMemTable* t = DBGridEh_List->DataSet();
  if (r < 0 || !t) return;
  QVariantMap row;
  for (int f = 0; f < MemTableEh1->FieldCount(); ++f) {
    const QString name = MemTableEh1->FieldDef(f).name;
    if (t->HasField(name)) row.insert(name, t->Value(r, name));
  }
  MemTableEh1->Append(row);
}

void TPrintGoodsBarFrm::AddAll() {
  TMemTable* t = DBGridEh_List->DataSet();
  if (!t) return;
  const int keep = DBGridEh_List->CurrentRow();
  // The loop walks the rows the grid shows and maps each one to its data row, so rows hidden by
  // the F3 filter are skipped. AddCurrent reads the current row, so it is moved for each copy and
  // restored afterwards.
  for (int v = 0; v < DBGridEh_List->RowCount(); ++v) {
    DBGridEh_List->SetCurrentRow(DBGridEh_List->DataRowOf(v));
    AddCurrent();
  }
  if (keep >= 0) DBGridEh_List->SetCurrentRow(keep);
}

void TPrintGoodsBarFrm::RemoveCurrent() {
  const int r = DBGridEh1->CurrentRow();
  if (r >= 0) MemTableEh1->Delete(r);
}

void TPrintGoodsBarFrm::RemoveAll() { MemTableEh1->EmptyTable(); }

// The goods list is queried again at the new level. Then the print list's prices are read again
// from GoodsInfo with one query for each distinct StyleID, cached in prices; for example, 30 print
// rows of 3 styles cost 3 queries.
void TPrintGoodsBarFrm::ComboBox1Change() {
  BitBtn1Click();
  QHash<QString, QVariant> prices;
  for (int r = 0; r < MemTableEh1->RecordCount(); ++r) {
    const QString style = MemTableEh1->Str(r, "StyleID");
    if (!prices.contains(style))
      prices.insert(style, DM().Scalar(QString("select SalePrice%1 from GoodsInfo where StyleID=:s").arg(Level()), {style}));
    MemTableEh1->SetValue(r, "saleprice", prices.value(style));
  }
}

void TPrintGoodsBarFrm::SaveLayout() {
  // The settings are written only when a value changed.
  if (SysSet().FiItemCount == seItemCount->value() && SysSet().FiItemJianGe == seItemJianGe->value()) return;
  SysSet().FiItemCount = seItemCount->value();
  SysSet().FiItemJianGe = seItemJianGe->value();
  SysSet().SaveSet();
}

// An empty print list stops the process before the settings are touched. The layout is saved even
// when the report cannot be prepared afterwards.
bool TPrintGoodsBarFrm::PrepareSheet(TReport* report, TMemTable* rows) {
  if (MemTableEh1->IsEmpty()) {
    msg::Warn(U("打印列表中没有商品！"), U(msg::kTitle), this);
    return false;
  }
  SaveLayout();
  const label::TLabelLayout layout{seItemCount->value(), seItemJianGe->value()};
  label::BuildLabelRows(*MemTableEh1, layout, rows);
  return label::PrepareLabelReport(report, rows, layout);
}

void TPrintGoodsBarFrm::Button1Click() {
  // The report and the label rows it reads live on the stack for the duration of this call.
  TReport rep;
  TMemTable rows;
  if (PrepareSheet(&rep, &rows)) rep.Preview(this);
}

bool TPrintGoodsBarFrm::ExportPdf(const QString& path) {
  TReport rep;
  TMemTable rows;
  return PrepareSheet(&rep, &rows) && rep.ExportPdf(path);
}

void TPrintGoodsBarFrm::Button4Click() {
  // A disabled button also blocks the designer when this method is called directly.
  if (!Button4->isEnabled()) return;
  TBaseFrm::ShowFrm<TReportDesignFrm>(this, report::ReportPath("GoodsBar"));
}

bool TPrintGoodsBarFrm::FormKeyDown(QKeyEvent* e) {
  // Only F3 without modifiers toggles the box. The filter is applied again because ApplyFilter
  // depends on whether the box is visible.
  if (e->key() == Qt::Key_F3 && e->modifiers() == Qt::NoModifier) {
    txtFilter->setVisible(!txtFilter->isVisible());
    if (txtFilter->isVisible()) txtFilter->setFocus();
    ApplyFilter();
    return true;
  }
  return TBaseFrm::FormKeyDown(e);
}

// The window is registered under both names with the same factory, which ignores its int argument.
void RegisterPrintGoodsBarWindows() {
  // The main window's daily page and menu name it TBarcodePrintFrm.
  for (const char* cls : {"TPrintGoodsBarFrm", "TBarcodePrintFrm"})
    RegisterWindow(cls, [](QWidget* p, int) { TBaseFrm::ShowFrm<TPrintGoodsBarFrm>(p); });
}
