/*
 * Three stock report windows, plus the dialog that asks why a document is deleted. The current
 * stock and warning windows share one layout: a category tree on the left and a paged grid. Each
 * query first asks the stock reads for totals and writes them into the footers. It then hands
 * TPagedRows a fetch function and the row count, so rows arrive a part at a time; export and print
 * load every row first. The stock document window lists the documents of a period, type and
 * operator, and each change of its current row reloads that document's lines into the second grid.
 * Deleting goes through a right check, a confirmation, TDelReasonFrm and DeleteTransBill.
 */
#include "stock_report_frm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app_errors.h"
#include "data_grid.h"
#include "define_fun.h"
#include "grid_print.h"
#include "display_format.h"
#include "msg.h"
#include "paged_rows.h"
#include "oper.h"
#include "period_picker.h"
#include "report.h"
#include "stock_change_post.h"
#include "stock_query.h"
#include "tool_bar.h"
#include "trans_delete.h"
#include "tree_fill.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Rebuilds the category tree under one root item, "所有类别", filled from category code "0". It
// returns the root so the click handlers can tell a click on it apart from a real category and
// treat it as all categories.
QTreeWidgetItem* MakeTree(QTreeWidget* tv) {
  tv->setHeaderHidden(true);
  tv->clear();
  auto* root = new QTreeWidgetItem(QStringList{U("所有类别")});
  tv->addTopLevelItem(root);
  LoadCategoryList();
  FillTreeView("0", root, tv);
  root->setExpanded(true);
  return root;
}
}  // namespace

// ---------------------------------------------------------------- current stock

TCurStorageReportFrm::TCurStorageReportFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("当前库存报表"));
  setObjectName("TCurStorageReportFrm");
  resize(1150, 660);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 513);
  btnPrint = ui::AddBarButton(bar, this, U("打印"), 514);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  lay->addLayout(bar);
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel(U("万能模糊查询（商品编号、条码、品名、简码）："), this));
  txtFind = new QLineEdit(this);
  txtFind->setObjectName("txtFind");
  find->addWidget(txtFind, 1);
  chkExact = new QCheckBox(U("精确查询"), this);
  find->addWidget(chkExact);
  cbStock = new QComboBox(this);
  cbStock->addItems({U("全部"), U("库存大于零"), U("库存等于零"), U("库存小于零")});
  find->addWidget(cbStock);
  btnQuery = new QPushButton(U("查询"), this);
  btnQuery->setAutoDefault(false);
  find->addWidget(btnQuery);
  lay->addLayout(find);
  auto* split = new QSplitter(this);
  TV1 = new QTreeWidget(split);
  TV1->setObjectName("TV1");
  RootNode = MakeTree(TV1);
  DBGridEh1 = new TDataGrid(split);
  DBGridEh1->setObjectName("DBGridEh1");
  // The footers of GoodsName, CurStorageCount, summoney and sumTagmoney start empty; QueryData
  // writes them from the totals, because the grid only ever holds the rows fetched so far.
  DBGridEh1->AddColumn("GoodsID", U("商品信息|商品编码"), 110).FooterText(U("合计"));
  DBGridEh1->AddColumn("GoodsName", U("商品信息|商品品名"), 130).FooterText(QString());
  DBGridEh1->AddColumn("Brand", U("商品信息|品牌"), 70);
  DBGridEh1->AddColumn("StyleID", U("商品信息|款号"), 80);
  DBGridEh1->AddColumn("ColorName", U("商品信息|颜色"), 60);
  DBGridEh1->AddColumn("SizeName", U("商品信息|尺码"), 50);
  DBGridEh1->AddColumn("Unit", U("商品信息|单位"), 40);
  DBGridEh1->AddColumn("Category", U("商品信息|类别"), 80);
  DBGridEh1->AddColumn("TagPrice", U("库存信息|吊牌价"), 70).Format(U("￥0.00"));
  DBGridEh1->AddColumn("CostPrice", U("库存信息|成本价"), 70).Format(U("￥0.00"));
  DBGridEh1->AddColumn("CurStorageCount", U("库存信息|数量"), 60).Format("0").FooterText(QString()).Align(Qt::AlignRight);
  DBGridEh1->AddColumn("summoney", U("库存信息|成本小计"), 90).Format(U("￥0.00")).FooterText(QString()).Align(Qt::AlignRight);
  DBGridEh1->AddColumn("sumTagmoney", U("库存信息|库存金额"), 90).Format(U("￥0.00")).FooterText(QString()).Align(Qt::AlignRight);
  Rows = new TPagedRows(DBGridEh1, this);
  // Code and name stay visible while the other columns scroll.
  DBGridEh1->SetFrozenCols(2);
  // Several rows can be selected at once, so one "停用选择商品" can stop many variants.
  DBGridEh1->View()->setSelectionMode(QAbstractItemView::ExtendedSelection);
  actStop = new QAction(U("停用选择商品"), this);
  // Stopping variants changes goods records: the goods right.
  SetWidgetTag(actStop, 601);
  // A right-click on the grid shows the widget's own actions, here only actStop.
  DBGridEh1->View()->setContextMenuPolicy(Qt::ActionsContextMenu);
  DBGridEh1->View()->addAction(actStop);
  split->addWidget(TV1);
  split->addWidget(DBGridEh1);
  split->setStretchFactor(1, 1);
  split->setSizes({180, 950});
  lay->addWidget(split, 1);

  connect(btnQuery, &QPushButton::clicked, this, [this] { QueryData(); });
  // Each edit of the text runs a new query. It calls QueryData with no category, so typing
  // searches every category whatever node was clicked before.
  connect(txtFind, &QLineEdit::textChanged, this, [this] { QueryData(); });
  connect(TV1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { TV1Click(it); });
  connect(actStop, &QAction::triggered, this, &TCurStorageReportFrm::StopSelected);
  connect(btnExport, &QPushButton::clicked, this, &TCurStorageReportFrm::btnExportClick);
  connect(btnPrint, &QPushButton::clicked, this, &TCurStorageReportFrm::btnPrintClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  QueryData();
}

void TCurStorageReportFrm::QueryData(const QString& category) {
  ui::TryRead(this, [&] {
    const QString text = txtFind->text();
    const bool exact = chkExact->isChecked();
    // The combo items are in the order of the TStockFilter values 0 to 3, so the index converts
    // directly. std::max turns -1, no current item, into All.
    const auto filter = static_cast<stock::TStockFilter>(std::max(0, cbStock->currentIndex()));
    // Totals come first and cover every matching row; Rows later gets t.Rows so it knows how many
    // rows exist before any are fetched.
    const stock::TStockTotals t = stock::CurStorageTotals(text, exact, category, filter);
    auto foot = [this](const char* field, const QString& text) {
      DBGridEh1->Column(DBGridEh1->ColumnOf(field)).footerText = text;
    };
    foot("GoodsName", QString::number(t.Rows) + U("个品种"));
    foot("CurStorageCount", QString::number(t.Count));
    foot("summoney", fmt::FormatMoney(U("￥0.00"), t.Cost));
    foot("sumTagmoney", fmt::FormatMoney(U("￥0.00"), t.Tag));
    // The fetch function is kept by TPagedRows and called for later parts, so the filters are
    // captured by value rather than by reference to these locals.
    Rows->Start([=](int limit, int offset) { return stock::CurStorageRows(text, exact, category, filter, limit, offset); },
                t.Rows);
  });
}

void TCurStorageReportFrm::TV1Click(QTreeWidgetItem* item) {
  // A null item or the root means no category, which the reads treat as every category.
  QueryData(item && item != RootNode ? NodeCode(item) : QString());
}

QStringList TCurStorageReportFrm::SelectedGoods() const {
  QStringList out;
  TMemTable* t = DBGridEh1->DataSet();
  if (!t) return out;
  QModelIndexList rows = DBGridEh1->View()->selectionModel()->selectedRows();
  // The selection is sorted by view row so the codes come out in the order shown, not the order of
  // clicking.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& i : rows) {
    // View rows are mapped to rows of the data set; a row with no data row (negative) adds no
    // code.
    const int d = DBGridEh1->DataRowOf(i.row());
    if (d >= 0) out << t->Str(d, "GoodsID");
  }
  return out;
}

void TCurStorageReportFrm::StopSelected() {
  // The right is the one tagged on actStop (601), so a change of that tag changes the check here
  // too.
  if (!HasRight(WidgetTag(actStop))) {
    msg::Error(U("对不起，您没有停用商品的权限！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  const QStringList ids = SelectedGoods();
  // An empty selection ends silently, before any question is asked.
  if (ids.isEmpty()) return;
  if (!msg::Ask(U("确定要停用选择的商品记录吗？"), false, QString::fromUtf8(msg::kTitle), this)) return;
  try {
    stock::StopVariants(ids);
  } catch (const EDbError& e) {
    msg::Error(U("停用商品失败：") + e.Text(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  // Re-queried with no category, so after stopping the report shows every category.
  QueryData();
}

void TCurStorageReportFrm::btnExportClick() {
  // TryRead returns false when loading the remaining rows fails; nothing is exported then.
  if (!ui::TryRead(this, [this] { Rows->LoadAll(); })) return;
  DBGridEh1->ExportData(this);
}

void TCurStorageReportFrm::btnPrintClick() {
  // The print covers every matching row, not only the part already fetched, hence LoadAll first.
  if (!ui::TryRead(this, [this] { Rows->LoadAll(); })) return;
  TGridPrintOptions o;
  o.title = U("当前库存统计");
  o.note = U("打印时间：") + QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
  DBGridEh1->PrintPreview(o);
}

// ---------------------------------------------------------------- warnings

TStorageWorningFrm::TStorageWorningFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("库存预警报表"));
  setObjectName("TStorageWorningFrm");
  resize(1000, 620);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 219);
  btnPrint = ui::AddBarButton(bar, this, U("打印单据"), 220);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  lay->addLayout(bar);
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel(U("万能模糊查询："), this));
  txtFind = new QLineEdit(this);
  txtFind->setObjectName("txtFind");
  find->addWidget(txtFind, 1);
  find->addWidget(new QLabel(U("预警类型："), this));
  cbType = new QComboBox(this);
  cbType->addItems({U("告急预警"), U("超限预警")});
  find->addWidget(cbType);
  btnQuery = new QPushButton(U("查询"), this);
  btnQuery->setAutoDefault(false);
  find->addWidget(btnQuery);
  lay->addLayout(find);
  auto* split = new QSplitter(this);
  TV1 = new QTreeWidget(split);
  TV1->setObjectName("TV1");
  RootNode = MakeTree(TV1);
  DBGridEh1 = new TDataGrid(split);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("GoodsID", U("商品信息|商品编码"), 110).FooterText(U("合计："));
  DBGridEh1->AddColumn("GoodsName", U("商品信息|商品名称"), 130).FooterText(QString());
  DBGridEh1->AddColumn("StyleID", U("商品信息|款号"), 80);
  DBGridEh1->AddColumn("Unit", U("商品信息|单位"), 40);
  DBGridEh1->AddColumn("Category", U("商品信息|类别"), 80);
  DBGridEh1->AddColumn("ColorName", U("商品信息|颜色"), 60);
  DBGridEh1->AddColumn("SizeName", U("商品信息|尺码"), 50);
  DBGridEh1->AddColumn("yjsl", U("库存信息|库存下限"), 70).Format("0.0");
  DBGridEh1->AddColumn("CurStorageCount", U("库存信息|当前库存"), 70).Format("0.0").FooterText(QString()).Align(Qt::AlignRight);
  Rows = new TPagedRows(DBGridEh1, this);
  split->addWidget(TV1);
  split->addWidget(DBGridEh1);
  split->setStretchFactor(1, 1);
  split->setSizes({180, 800});
  lay->addWidget(split, 1);

  connect(btnQuery, &QPushButton::clicked, this, [this] { QueryData(); });
  connect(txtFind, &QLineEdit::textChanged, this, [this] { QueryData(); });
  connect(TV1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { TV1Click(it); });
  connect(cbType, &QComboBox::currentIndexChanged, this, &TStorageWorningFrm::cbTypeChange);
  connect(btnExport, &QPushButton::clicked, this, &TStorageWorningFrm::btnExportClick);
  connect(btnPrint, &QPushButton::clicked, this, &TStorageWorningFrm::btnPrintClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  QueryData();
}

void TStorageWorningFrm::QueryData(const QString& category) {
  ui::TryRead(this, [&] {
    // Index 1 of cbType is "超限预警" (High); every other index, including -1, is Low.
    const auto kind = cbType->currentIndex() == 1 ? stock::TWarnKind::High : stock::TWarnKind::Low;
    const QString text = txtFind->text();
    // Category goes to the reads as an exact category, so a node's subcategories are not included
    // here, unlike the current stock report.
    const stock::TStockTotals t = stock::WarningTotals(kind, text, category);
    DBGridEh1->Column(DBGridEh1->ColumnOf("GoodsName")).footerText = QString::number(t.Rows) + U("个品种");
    // The stock sum is shown with one decimal, like the column's "0.0" format.
    DBGridEh1->Column(DBGridEh1->ColumnOf("CurStorageCount")).footerText = fmt::FormatFloat("0.0", t.Count);
    // As in the current stock report, the captured copies let TPagedRows fetch further parts after
    // this call returns.
    Rows->Start([=](int limit, int offset) { return stock::WarningRows(kind, text, category, limit, offset); }, t.Rows);
  });
}

void TStorageWorningFrm::TV1Click(QTreeWidgetItem* item) {
  QueryData(item && item != RootNode ? NodeCode(item) : QString());
}

// Only the column title follows the warning type; the rows shown change at the next query.
void TStorageWorningFrm::cbTypeChange() {
  DBGridEh1->Column(DBGridEh1->ColumnOf("yjsl")).title =
      cbType->currentIndex() == 1 ? U("库存信息|库存上限") : U("库存信息|库存下限");
  DBGridEh1->UpdateColumns();
}

void TStorageWorningFrm::btnExportClick() {
  if (!ui::TryRead(this, [this] { Rows->LoadAll(); })) return;
  DBGridEh1->ExportData(this);
}

void TStorageWorningFrm::btnPrintClick() {
  // An empty report prints nothing; the printed title is the selected warning type's text.
  if (DBGridEh1->RowCount() == 0) return;
  if (!ui::TryRead(this, [this] { Rows->LoadAll(); })) return;
  DBGridEh1->PrintPreview(cbType->currentText());
}

// ---------------------------------------------------------------- stock documents

TQtKcBdRptFrm::TQtKcBdRptFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("其它库存变动报表"));
  setObjectName("TQtKcBdRptFrm");
  resize(1050, 680);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnDel = ui::AddBarButton(bar, this, U("删除单据"), 222);
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 219);
  btnPrint = ui::AddBarButton(bar, this, U("打印单据"), 220);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  lay->addLayout(bar);
  auto* filt = new QHBoxLayout;
  filt->addWidget(new QLabel(U("日期："), this));
  Period = new TPeriodPicker(this);
  filt->addWidget(Period);
  filt->addWidget(new QLabel(U("类型："), this));
  cbType = new QComboBox(this);
  cbType->addItems({U("全部"), U("期初库存"), U("库存盘点"), U("其它变动")});
  // Each change type is added after the four fixed items with its name as item data, so indices
  // from 4 upward are single types.
  for (const stock::TChangeType& t : stock::ChangeTypes()) cbType->addItem(t.category, t.category);
  filt->addWidget(cbType);
  filt->addWidget(new QLabel(U("操作员："), this));
  cbOper = new QComboBox(this);
  cbOper->addItem(U("全部"), QString());
  // A null result set leaves only "全部", whose empty operid means every operator.
  for (PResultSet rs = RunSql("select operid,opername from OperInfo order by operid"); rs && !rs->Eof(); rs->Next())
    cbOper->addItem(rs->Str("opername"), rs->Str("operid"));
  filt->addWidget(cbOper);
  btnQuery = new QPushButton(U("查询"), this);
  btnQuery->setAutoDefault(false);
  filt->addWidget(btnQuery);
  filt->addStretch();
  lay->addLayout(filt);

  auto* split = new QSplitter(Qt::Vertical, this);
  auto* g1 = new QGroupBox(U("单据列表"), split);
  auto* l1 = new QVBoxLayout(g1);
  DBGridEh1 = new TDataGrid(g1);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("TransDate", U("日期"), 140).FooterCount(U("合计：0条记录"));
  DBGridEh1->AddColumn("TransType", U("单据类型"), 100);
  DBGridEh1->AddColumn("Transcode", U("单号"), 140);
  DBGridEh1->AddColumn("TransMoney", U("单据金额"), 90).Format(U("￥0.00")).FooterSum(U("￥0.00"));
  DBGridEh1->AddColumn("Remark", U("备注"), 200);
  DBGridEh1->AddColumn("OperName", U("操作员"), 80);
  l1->addWidget(DBGridEh1);
  auto* g2 = new QGroupBox(U("单据明细"), split);
  auto* l2 = new QVBoxLayout(g2);
  DBGridEh2 = new TDataGrid(g2);
  DBGridEh2->setObjectName("DBGridEh2");
  DBGridEh2->AddColumn("GoodsID", U("商品编码"), 110).FooterText(U("合计："));
  DBGridEh2->AddColumn("GoodsName", U("商品品名"), 140);
  DBGridEh2->AddColumn("Unit", U("单位"), 40);
  DBGridEh2->AddColumn("ColorName", U("颜色"), 60);
  DBGridEh2->AddColumn("SizeName", U("尺码"), 50);
  DBGridEh2->AddColumn("GoodsPrice", U("单价"), 70).Format(U("￥0.00"));
  DBGridEh2->AddColumn("rebate", U("折扣"), 50).Format("0.00");
  DBGridEh2->AddColumn("reprice", U("折后单价"), 70).Format(U("￥0.00"));
  DBGridEh2->AddColumn("num", U("数量"), 60).Format("0").FooterSum("0");
  DBGridEh2->AddColumn("nmoney", U("金额"), 90).Format(U("￥0.00")).FooterSum(U("￥0.00"));
  l2->addWidget(DBGridEh2);
  split->addWidget(g1);
  split->addWidget(g2);
  lay->addWidget(split, 1);

  connect(btnQuery, &QPushButton::clicked, this, &TQtKcBdRptFrm::QueryData);
  connect(DBGridEh1, &TDataGrid::CurrentRowChanged, this, &TQtKcBdRptFrm::LoadLines);
  connect(btnDel, &QPushButton::clicked, this, &TQtKcBdRptFrm::btnDelClick);
  connect(btnExport, &QPushButton::clicked, this, &TQtKcBdRptFrm::btnExportClick);
  connect(btnPrint, &QPushButton::clicked, this, &TQtKcBdRptFrm::btnPrintClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  // The window opens on today's documents.
  Period->SetPeriod(U("当天"));
  QueryData();
}

void TQtKcBdRptFrm::QueryData() {
  ui::TryRead(this, [&] {
    stock::TStockDocFilter f;
    const int i = cbType->currentIndex();
    // Indices 4 and up are the single change types added from ChangeTypes; their name is read from
    // the item data.
    if (i >= 4) {
      f.kind = stock::TStockDocFilter::OneType;
      f.typeName = cbType->currentData().toString();
    } else {
      // Indices 0 to 3 match Kind's All, Opening, StockTake and Other in order; std::max maps -1
      // to All.
      f.kind = static_cast<stock::TStockDocFilter::Kind>(std::max(0, i));
    }
    f.operID = cbOper->currentData().toString();
    DBGridEh1->SetData(stock::StockDocRows(Period->Range(), f));
    // The first shown row becomes current, and LoadLines is then called directly, so the lines
    // grid always matches the new list, empty when there are no documents.
    if (DBGridEh1->RowCount() > 0) DBGridEh1->SetCurrentRow(DBGridEh1->DataRowOf(0));
    LoadLines();
  });
}

void TQtKcBdRptFrm::LoadLines() {
  ui::TryRead(this, [&] {
    const QString code = DBGridEh1->FieldStr("Transcode");
    // With no current document the lines grid is given a null result set and is cleared.
    DBGridEh2->SetData(code.isEmpty() ? PResultSet() : stock::StockDocLines(code));
  });
}

void TQtKcBdRptFrm::btnDelClick() {
  const QString code = DBGridEh1->FieldStr("Transcode");
  // With no current document the button does nothing, not even the right check.
  if (code.isEmpty()) return;
  if (!HasRight(709)) {
    msg::Error(U("对不起，您没有删除单据的权限！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  if (!msg::Ask(U("确定要删除单据【") + code + U("】吗？"), false, QString::fromUtf8(msg::kTitle), this)) return;
  TDelReasonFrm f(this);
  // Cancelling the reason dialog leaves the document untouched.
  if (ui::ExecModal(&f) != QDialog::Accepted) return;
  // DeleteTransBill reports failure as text; an empty string means the document was deleted.
  const QString err = DeleteTransBill(code, f.Reason());
  if (!err.isEmpty()) {
    msg::Error(err, QString::fromUtf8(msg::kTitle), this);
    return;
  }
  msg::Info(U("单据删除完成！"), QString::fromUtf8(msg::kTitle), this);
  // Re-querying drops the deleted document and reloads the lines of the new current row.
  QueryData();
}

void TQtKcBdRptFrm::btnExportClick() { DBGridEh1->ExportData(this); }

void TQtKcBdRptFrm::btnPrintClick() {
  // Printing needs at least one line; the header values all come from the current row of the
  // document list.
  if (DBGridEh2->RowCount() == 0) return;
  const QString code = DBGridEh1->FieldStr("Transcode");
  const QString type = DBGridEh1->FieldStr("TransType");
  // Only the first ten characters of TransDate are printed, dropping the time part.
  const QString date = DBGridEh1->FieldStr("TransDate").left(10);
  const QString remark = DBGridEh1->FieldStr("Remark");
  const QString oper = DBGridEh1->FieldStr("OperName");
  TReport rpt;
  rpt.SetDataSet(DBGridEh2->DataSet());
  // The report template asks for its variables by name; these five names get the captured header
  // values, and any other name gets a null QVariant.
  rpt.SetVariables([=](const QString& n) -> QVariant {
    if (n == U("单号")) return code;
    if (n == U("单据类型")) return type;
    if (n == U("开单日期")) return date;
    if (n == U("备注信息")) return remark;
    if (n == U("操作员")) return oper;
    return QVariant();
  });
  // Preview runs only if the "otherstoragebdrpt" report file loads; otherwise nothing is shown.
  if (rpt.LoadFromFile(report::ReportPath("otherstoragebdrpt"))) rpt.Preview(this);
}

// ---------------------------------------------------------------- reason

TDelReasonFrm::TDelReasonFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("删除单据"));
  setObjectName("TDelReasonFrm");
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(U("请输入删除原因："), this));
  txtReason = new QLineEdit(this);
  txtReason->setObjectName("txtReason");
  // The reason is limited to 100 characters.
  txtReason->setMaxLength(100);
  lay->addWidget(txtReason);
  btnOk = new QPushButton(U("确定"), this);
  btnCancel = new QPushButton(U("取消"), this);
  lay->addLayout(ui::ButtonRow({btnOk, btnCancel}));
  connect(btnOk, &QPushButton::clicked, this, [this] {
    // Reason() is trimmed, so a reason of only spaces is refused too and focus returns to the
    // field.
    if (Reason().isEmpty()) {
      msg::Error(DeleteReasonMissingText(), QString::fromUtf8(msg::kTitle), this);
      txtReason->setFocus();
      return;
    }
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Enter in the reason field acts like OK, including the empty check.
  connect(txtReason, &QLineEdit::returnPressed, btnOk, &QPushButton::click);
  resize(360, 120);
}

QString TDelReasonFrm::Reason() const { return txtReason->text().trimmed(); }
