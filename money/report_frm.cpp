/*
 * Statistics windows built on one shared frame. TRptBaseFrm builds the button row, the period
 * picker, the operator box, and the search field with its category tree. Each window constructor
 * lays out its own filters and grid, then calls Finish last. A query reads totals for the grid
 * footers, then either sets the whole result or starts a TPagedRows whose fetch function continues
 * after the key of the last row it handed out. Print, PDF and export first load every row, then
 * use PrintGrid, PrintTitle and PrintChart, which the day report switches by tab.
 * RegisterReportWindows maps window names to openers.
 */
#include "report_frm.h"

#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "define_fun.h"
#include "display_format.h"
#include "edits.h"
#include "grid_export.h"
#include "grid_print.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "paged_rows.h"
#include "period_picker.h"
#include "pickers_frm.h"
#include "report_chart.h"
#include "stock_change_post.h"
#include "stock_report_frm.h"
#include "supplier_frm.h"
#include "tool_bar.h"
#include "trans_delete.h"
#include "tree_fill.h"
#include "window_registry.h"

namespace {
// Every label literal goes through U, so the UTF-8 source text reaches Qt intact.
QString U(const char* s) { return QString::fromUtf8(s); }
// One money format serves both the grid columns (Format) and the footers written through
// fmt::FormatMoney, so a total and its column show the same way.
const QString kMoney = QString::fromUtf8("￥0.00");

// Name of a client or supplier by its ID.
QString PartyName(bool supplier, const QString& id) {
  // Reads the name from the supplier table or the client table, depending on the flag. When the
  // query gives no valid value, for example because no row has that ID, the ID itself is returned,
  // so the box never ends up blank after a pick.
  const QVariant v = DM().Scalar(supplier ? "select Supplier from Supplierinfo where Supplierid=:id"
                                          : "select ClientName from ClientInfo where ClientID=:id",
                                 {id});
  return v.isValid() ? v.toString() : id;
}

// The client or supplier box: its button opens the picker, the name is shown
// and the ID kept as hint; emptying the box clears the hint.
TButtonEdit* MakePartyBox(QWidget* owner, bool supplier) {
  // The text holds the shown name and the hint holds the ID; PartyID returns the hint only while
  // the text is not blank. Both kinds of box share one object name.
  auto* e = new TButtonEdit(owner);
  e->setObjectName("txtClient");
  // Only blanking the text clears the kept ID; editing it to some other non-empty text keeps the
  // previous hint.
  QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
    if (t.trimmed().isEmpty()) e->SetHint(QString());
  });
  // Suppliers are chosen through a modal TSelSupplierFrm and clients through TSelClientFrm::Pick;
  // either one starts from the current text. A cancelled or empty pick leaves the box unchanged.
  QObject::connect(e, &TButtonEdit::ButtonClick, e, [e, owner, supplier] {
    QString id;
    if (supplier) {
      TSelSupplierFrm f(owner, e->text().trimmed());
      if (ui::ExecModal(&f) == QDialog::Accepted) id = f.SelectedID();
    } else {
      id = TSelClientFrm::Pick(owner, e->text().trimmed());
    }
    if (id.isEmpty()) return;
    // The hint is set before the text. setText does not emit textEdited in Qt, so the handler
    // above does not clear the new ID.
    e->SetHint(id);
    e->setText(PartyName(supplier, id));
  });
  return e;
}

// The pages of a line list for TPagedRows: each part continues after the
// last line of the part before it (no walk over the rows already shown);
// a part asked from elsewhere is read from the start.
using TPageFn = std::function<PResultSet(int limit, const rpt::TLineKey* after)>;
// Wraps a fetch by key into the (limit, offset) form that TPagedRows asks for. State lives in a
// shared_ptr, so every copy of the returned lambda shares it. given counts the rows handed out up
// to the end of the last part, and last holds that part's final key.
TPagedRows::Fetch LinePages(TPageFn fn) {
  struct TState {
    qlonglong given = 0;
    rpt::TLineKey last;
  };
  auto st = std::make_shared<TState>();
  return [fn = std::move(fn), st](int limit, int offset) -> PResultSet {
    // A negative limit asks for every row; it is passed through as -1 with no key.
    if (limit < 0) return fn(-1, nullptr);
    PResultSet rs;
    if (offset == 0) {
      rs = fn(limit, nullptr);
    } else if (offset == st->given) {
      rs = fn(limit, &st->last);
    } else {
      // Any other offset is read from the start. For offset 300 with limit 100, 400 rows are
      // fetched and rows 300 to 399 are kept; fewer are kept if the result is shorter, and none if
      // it has 300 rows or fewer.
      PResultSet all = fn(offset + limit, nullptr);
      if (!all) return all;
      std::vector<QVector<QVariant>> rows;
      for (int r = offset; r < all->RecordCount(); ++r) rows.push_back(all->RowValues(r));
      rs = std::make_shared<TResultSet>(all->Columns(), std::move(rows));
    }
    // A null result is returned as it is, and the state stays unchanged.
    if (!rs) return rs;
    // given becomes the true end of what was handed out, so a short final part does not claim rows
    // that do not exist.
    st->given = offset + rs->RecordCount();
    rpt::LastKey(rs, &st->last);
    return rs;
  };
}

// The pages of a list in goods code order: each part continues after the
// last code of the part before it; a part asked from elsewhere is read from
// the start.
using TGoodsPageFn = std::function<PResultSet(int limit, const QString* after)>;
// Same scheme as LinePages, but the key is the goods code of the last row. Each fetch must return
// rows in goods code order, with at most one row per code; otherwise continuing after a code would
// skip or repeat rows.
TPagedRows::Fetch GoodsPages(TGoodsPageFn fn) {
  struct TState {
    qlonglong given = 0;
    QString last;
  };
  auto st = std::make_shared<TState>();
  return [fn = std::move(fn), st](int limit, int offset) -> PResultSet {
    if (limit < 0) return fn(-1, nullptr);
    PResultSet rs;
    if (offset == 0) {
      rs = fn(limit, nullptr);
    } else if (offset == st->given) {
      rs = fn(limit, &st->last);
    } else {
      PResultSet all = fn(offset + limit, nullptr);
      if (!all) return all;
      std::vector<QVector<QVariant>> rows;
      for (int r = offset; r < all->RecordCount(); ++r) rows.push_back(all->RowValues(r));
      rs = std::make_shared<TResultSet>(all->Columns(), std::move(rows));
    }
    if (!rs) return rs;
    st->given = offset + rs->RecordCount();
    // The key is read from the goodsid column. An empty part keeps the previous code, while given
    // still moves to offset.
    if (rs->RecordCount() > 0) st->last = rs->Value(rs->RecordCount() - 1, "goodsid").toString();
    return rs;
  };
}

// Writes a footer text directly. The paged grids use this with totals from a separate totals
// query, so the footer covers rows that are not loaded yet.
void SetFooter(TDataGrid* g, const char* field, const QString& text) { g->Column(g->ColumnOf(field)).footerText = text; }

// The ID held by the box, empty when the box is empty.
QString PartyID(const TButtonEdit* e) { return e->text().trimmed().isEmpty() ? QString() : e->Hint(); }
}  // namespace

// ---------------------------------------------------------------- base

TRptBaseFrm::TRptBaseFrm(QWidget* parent) : TBaseFrm(parent) {}

// Creates the main layout and the bar in this order: query, the extra buttons, export, print,
// close. The period picker is created here but not placed; each constructor puts it into its own
// filter row. Must run before Finish, which connects the buttons made here.
QVBoxLayout* TRptBaseFrm::MakeFrame(const QList<QPushButton*>& extra) {
  Main = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnQuery = ui::AddBarButton(bar, this, U("查询"), 0);
  for (QPushButton* b : extra) bar->addWidget(b);
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 513);
  btnPrint = ui::AddBarButton(bar, this, U("打印"), 514);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  Main->addLayout(bar);
  Period = new TPeriodPicker(this);
  Period->setObjectName("Period");
  return Main;
}

// Called last in each constructor, after all of its child widgets exist.
void TRptBaseFrm::Finish() {
  // The query goes through RunQuery, so it runs inside ui::TryRead.
  connect(btnQuery, &QPushButton::clicked, this, [this] { RunQuery(); });
  connect(btnExport, &QPushButton::clicked, this, &TRptBaseFrm::btnExportClick);
  connect(btnPrint, &QPushButton::clicked, this, &TRptBaseFrm::btnPrintClick);
  // Closing the window rejects the dialog.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
}

// Builds the category tree under a root item for all categories. LoadCategoryList runs before
// FillTreeView starts from parent code "0". Clicking any item, the root included, runs the query
// again.
QTreeWidget* TRptBaseFrm::MakeTree() {
  TV1 = new QTreeWidget(this);
  TV1->setObjectName("TV1");
  TV1->setHeaderHidden(true);
  RootNode = new QTreeWidgetItem(QStringList{U("所有类别")});
  TV1->addTopLevelItem(RootNode);
  LoadCategoryList();
  FillTreeView("0", RootNode, TV1);
  RootNode->setExpanded(true);
  connect(TV1, &QTreeWidget::itemClicked, this, [this] { RunQuery(); });
  return TV1;
}

// An empty code means no category filter. That is the result when there is no tree, no current
// item, or the root is selected.
QString TRptBaseFrm::TreeCategory() const {
  if (!TV1 || !TV1->currentItem() || TV1->currentItem() == RootNode) return QString();
  return NodeCode(TV1->currentItem());
}

// The first entry carries empty data, so Filter receives an empty operator ID for "全部". The other
// entries show OperName and carry OperID, ordered by OperID. A null result set leaves only the
// first entry.
QComboBox* TRptBaseFrm::MakeOperBox() {
  auto* cb = new QComboBox(this);
  cb->setObjectName("ComboBox5");
  cb->addItem(U("全部"), QString());
  for (PResultSet rs = DM().RunSql("select OperID,OperName from OperInfo order by OperID"); rs && !rs->Eof(); rs->Next())
    cb->addItem(rs->Str("OperName"), rs->Str("OperID"));
  return cb;
}

QLineEdit* TRptBaseFrm::MakeSearch() {
  auto* e = new QLineEdit(this);
  e->setObjectName("txtFind");
  connect(e, &QLineEdit::returnPressed, this, [this] { RunQuery(); });
  return e;
}

// Adds the search row to lay, and returns a splitter that holds the tree at index 0. The caller
// adds its grid at index 1 and places the splitter itself, which is why callers set the stretch
// factor on index 1.
QSplitter* TRptBaseFrm::AddSearchAndTree(QVBoxLayout* lay, QLineEdit** find) {
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(U("万能模糊查询（商品编号、条码、品名、简码）："), this));
  *find = MakeSearch();
  row->addWidget(*find, 1);
  lay->addLayout(row);
  auto* split = new QSplitter(this);
  split->addWidget(MakeTree());
  return split;
}

// Goods description columns shared by the goods-level grids; callers add the goods code column
// before them.
void TRptBaseFrm::AddGoodsColumns(TDataGrid* grid) {
  grid->AddColumn("goodsname", U("商品名称"), 120);
  grid->AddColumn("styleid", U("款号"), 80);
  grid->AddColumn("colorname", U("颜色"), 50);
  grid->AddColumn("sizename", U("尺码"), 50);
  grid->AddColumn("unit", U("单位"), 40);
}

// The period texts printed in the header; TDayReportFrm overrides both to follow its tab.
QString TRptBaseFrm::DateFrom() const { return Period->FromText(); }
QString TRptBaseFrm::DateTo() const { return Period->ToText(); }

namespace {
// Collects the title and dates for gridprint. When the window has a chart, an appendix paints it
// 5% below the page top, at full width, with height min(90% of page height, 60% of width). On an
// 800 by 1100 page that is min(990, 480) = 480. The chart pointer is captured by value.
TGridPrintOptions Options(const TRptBaseFrm* f) {
  TGridPrintOptions o;
  o.title = f->PrintTitle();
  o.dateFrom = f->DateFrom();
  o.dateTo = f->DateTo();
  if (QChartView* chart = f->PrintChart()) {
    o.appendix = [chart](QPainter& p, const QRectF& page) {
      const QRectF r(page.x(), page.y() + page.height() * 0.05, page.width(),
                     std::min(page.height() * 0.9, page.width() * 0.6));
      rptchart::Paint(chart, p, r);
    };
  }
  return o;
}
}  // namespace

// Every query runs through ui::TryRead; its boolean result is checked by the print path below.
void TRptBaseFrm::RunQuery() {
  ui::TryRead(this, [this] { QueryData(); });
}

// Loads all pages first, so the printout holds every row and not only the loaded ones. Printing
// stops when loading fails, when there is no grid, or when the grid is empty.
void TRptBaseFrm::btnPrintClick() {
  if (!ui::TryRead(this, [this] { LoadAllRows(); })) return;
  TDataGrid* g = PrintGrid();
  if (!g || g->RowCount() == 0) return;
  gridprint::Preview(*g, Options(this), this);
}

// Form for calls without an interactive window. It catches only EDbError and puts its text into
// error when error is given; other exceptions pass through.
bool TRptBaseFrm::LoadAllRowsOr(QString* error) {
  try {
    LoadAllRows();
    return true;
  } catch (const EDbError& e) {
    if (error) *error = e.Text();
    return false;
  }
}

// Unlike btnPrintClick, there is no check for an empty grid here; the PDF is written from whatever
// rows PrintGrid holds.
bool TRptBaseFrm::PrintToPdf(const QString& path, QString* error) {
  if (!LoadAllRowsOr(error)) return false;
  return gridprint::PrintPdf(*PrintGrid(), Options(this), path, error);
}

// Writes the grid in the format at index type, then, if the window has a chart, a PNG beside it
// with the same base name. For report.v2.csv, completeBaseName gives report.v2, so the chart goes
// to report.v2.png in the same folder.
bool TRptBaseFrm::ExportTo(const QString& path, int type, QString* error) {
  if (!LoadAllRowsOr(error)) return false;
  if (!gridexport::WriteFile(*PrintGrid(), path, static_cast<TExportType>(type), error)) return false;
  if (QChartView* c = PrintChart()) {
    const QFileInfo fi(path);
    const QString png = fi.dir().filePath(fi.completeBaseName() + ".png");
    // A chart that cannot be written fails the whole export with the PNG path in the message; the
    // table file already written stays.
    if (!rptchart::SavePng(c, png)) {
      if (error) *error = U("无法写入文件：") + png;
      return false;
    }
  }
  return true;
}

// Uses the non-native save dialog. The export type is the position of the chosen filter in
// gridexport::Filters, and WithExtension gives the path the extension of that type. Failures are
// shown as an error message.
void TRptBaseFrm::btnExportClick() {
  QFileDialog dlg(this, U("导出数据"));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilters(gridexport::Filters());
  dlg.selectFile(gridexport::ProposedName());
  if (ui::ExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  // indexOf gives -1 for a filter that is not in the list; max clamps it to type 0.
  const int type = std::max<int>(0, gridexport::Filters().indexOf(dlg.selectedNameFilter()));
  const QString path = gridexport::WithExtension(dlg.selectedFiles().first(), static_cast<TExportType>(type));
  QString err;
  if (!ExportTo(path, type, &err)) msg::Error(U("导出数据失败：") + err, QString::fromUtf8(msg::kTitle), this);
}

// ---------------------------------------------------------------- goods sales / purchases

TSaleNoReportFrm::TSaleNoReportFrm(QWidget* parent, int tag) : TRptBaseFrm(parent) {
  // Tag 1 makes the purchase window, and any other tag the sales window. FTag is read again by
  // PrintTitle and Filter.
  FTag = tag;
  const bool buy = tag == 1;
  setObjectName("TSaleNoReportFrm");
  setWindowTitle(buy ? U("商品采购统计") : U("商品销售统计"));
  resize(1200, 680);
  btnDel = new QPushButton(U("删除单据"), this);
  btnDel->setObjectName("btnDel");
  SetWidgetTag(btnDel, 222);
  // The delete button is passed as an extra, so it sits between query and export.
  QVBoxLayout* lay = MakeFrame({btnDel});
  auto* f1 = new QHBoxLayout;
  f1->addWidget(new QLabel(U("日期："), this));
  f1->addWidget(Period);
  f1->addWidget(new QLabel(U("类型："), this));
  ComboBox3 = new QComboBox(this);
  ComboBox3->setObjectName("ComboBox3");
  // Index 0 means no type filter; for any other entry, Filter passes the entry's text as
  // transType.
  ComboBox3->addItems(buy ? QStringList{U("全部"), U("采购进货"), U("采购退货")}
                          : QStringList{U("全部"), U("销售出库"), U("销售退货")});
  f1->addWidget(ComboBox3);
  f1->addWidget(new QLabel(U("操作员："), this));
  ComboBox5 = MakeOperBox();
  f1->addWidget(ComboBox5);
  f1->addWidget(new QLabel(buy ? U("供 货 商：") : U("客户名称："), this));
  // The box picks suppliers in the purchase window and clients in the sales window.
  txtClient = MakePartyBox(this, buy);
  f1->addWidget(txtClient);
  f1->addStretch();
  lay->addLayout(f1);
  QSplitter* split = AddSearchAndTree(lay, &txtFind);
  DBGridEh1 = new TDataGrid(split);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("transdate", U("日期"), 140).FooterText(U("合计"));
  DBGridEh1->AddColumn("transcode", U("单号"), 140);
  DBGridEh1->AddColumn("transtype", U("单据类型"), 80);
  DBGridEh1->AddColumn("goodsid", U("商品编码"), 110);
  AddGoodsColumns(DBGridEh1);
  DBGridEh1->AddColumn("goodsprice", U("单价"), 70).Format(kMoney);
  DBGridEh1->AddColumn("rebate", U("折扣"), 50).Format("0.00");
  DBGridEh1->AddColumn("reprice", U("折后价"), 70).Format(kMoney);
  DBGridEh1->AddColumn("num", U("数量"), 50).Format("0").FooterText(QString());
  DBGridEh1->AddColumn("nmoney", U("合计金额"), 90).Format(kMoney).FooterText(QString());
  // The num, nmoney and LiRun footers start empty and are filled from the totals query. Profit and
  // margin are hidden for purchases, and the margin column gets no footer.
  DBGridEh1->AddColumn("LiRun", U("利润"), 100).Format(kMoney).FooterText(QString()).Hidden(buy);
  DBGridEh1->AddColumn("maoliliu", U("毛利率（%）"), 80).Format("0.00").Hidden(buy);
  DBGridEh1->AddColumn("csname", buy ? U("供货商") : U("客户名称"), 100);
  DBGridEh1->AddColumn("opername", U("操作员"), 70);
  DBGridEh1->SetShowRecNo(true);
  DBGridEh1->SetReadOnly(true);
  // Rows is started in QueryData and loaded in full by LoadAllRows.
  Rows = new TPagedRows(DBGridEh1, this);
  split->addWidget(DBGridEh1);
  // Index 1 is the grid; index 0 is the tree from AddSearchAndTree.
  split->setStretchFactor(1, 1);
  split->setSizes({170, 1000});
  lay->addWidget(split, 1);
  connect(btnDel, &QPushButton::clicked, this, &TSaleNoReportFrm::btnDelClick);
  Finish();
}

QString TSaleNoReportFrm::PrintTitle() const { return FTag == 1 ? U("商品采购报表") : U("商品销售报表"); }

// Empty fields mean no filter. The category is empty when the root is selected, the operator for
// "全部", the party when its box is blank, and the type at index 0.
rpt::TRptFilter TSaleNoReportFrm::Filter() const {
  rpt::TRptFilter f;
  f.range = Period->Range();
  f.purchase = FTag == 1;
  f.categoryID = TreeCategory();
  f.operID = ComboBox5->currentData().toString();
  f.csid = PartyID(txtClient);
  f.transType = ComboBox3->currentIndex() > 0 ? ComboBox3->currentText() : QString();
  f.search = txtFind->text().trimmed();
  return f;
}

// Totals come first: they fill the footers and give the row count passed to Rows. The filter is
// captured by value, so later pages still use the filter as it was when the query ran, even if the
// controls change.
void TSaleNoReportFrm::QueryData() {
  const rpt::TRptFilter f = Filter();
  const rpt::TLineTotals t = rpt::SaleNoTotals(f);
  SetFooter(DBGridEh1, "num", fmt::FormatFloat("0", t.num));
  SetFooter(DBGridEh1, "nmoney", fmt::FormatMoney(kMoney, t.nmoney));
  SetFooter(DBGridEh1, "LiRun", fmt::FormatMoney(kMoney, t.liRun));
  Rows->Start(LinePages([f](int limit, const rpt::TLineKey* after) { return rpt::SaleNoRows(f, limit, after); }), t.rows,
              TPagedRows::kFirst);
}

// Fetches the remaining pages, so print and export see every row.
void TSaleNoReportFrm::LoadAllRows() { Rows->LoadAll(); }

// Deletes the bill of the current row. Nothing happens when there is no current bill code.
// Otherwise it checks HasRight(709), asks for confirmation, and then asks for a reason.
// DeleteTransBill returns error text; only an empty return counts as success and is followed by a
// new query.
void TSaleNoReportFrm::btnDelClick() {
  const QString code = DBGridEh1->FieldStr("transcode");
  if (code.isEmpty()) return;
  if (!HasRight(709)) {
    msg::Error(U("对不起，您没有删除单据的权限！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  if (!msg::Ask(U("确定要删除选择的单据吗？"), false, QString::fromUtf8(msg::kTitle), this)) return;
  TDelReasonFrm f(this);
  if (ui::ExecModal(&f) != QDialog::Accepted) return;
  const QString err = DeleteTransBill(code, f.Reason());
  if (!err.isEmpty()) {
    msg::Error(err, QString::fromUtf8(msg::kTitle), this);
    return;
  }
  RunQuery();
}

// ---------------------------------------------------------------- gross profit

TSaleMLReportFrm::TSaleMLReportFrm(QWidget* parent) : TRptBaseFrm(parent) {
  // Sales only: no type box, and the party box picks clients. Rows are one per goods code, and are
  // paged by that code through GoodsPages.
  setObjectName("TSaleMLReportFrm");
  setWindowTitle(U("销售毛利统计"));
  resize(1150, 660);
  QVBoxLayout* lay = MakeFrame();
  auto* f1 = new QHBoxLayout;
  f1->addWidget(new QLabel(U("日期："), this));
  f1->addWidget(Period);
  f1->addWidget(new QLabel(U("操作员："), this));
  ComboBox5 = MakeOperBox();
  f1->addWidget(ComboBox5);
  f1->addWidget(new QLabel(U("客户名称："), this));
  txtClient = MakePartyBox(this, false);
  f1->addWidget(txtClient);
  f1->addStretch();
  lay->addLayout(f1);
  QSplitter* split = AddSearchAndTree(lay, &txtFind);
  DBGridEh1 = new TDataGrid(split);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("goodsid", U("商品编码"), 110).FooterText(U("合计"));
  AddGoodsColumns(DBGridEh1);
  DBGridEh1->AddColumn("avgPrice", U("平均单价"), 80).Format(kMoney);
  DBGridEh1->AddColumn("avgCP", U("平均成本"), 80).Format(kMoney);
  DBGridEh1->AddColumn("num", U("数量"), 50).Format("0").FooterText(QString());
  DBGridEh1->AddColumn("nCostPrice", U("总成本"), 90).Format(kMoney).FooterText(QString());
  DBGridEh1->AddColumn("nmoney", U("合计金额"), 90).Format(kMoney).FooterText(QString());
  DBGridEh1->AddColumn("LiRun", U("利润"), 90).Format(kMoney).FooterText(QString());
  DBGridEh1->AddColumn("maoliliu", U("毛利率（%）"), 80).Format("0.00");
  DBGridEh1->SetReadOnly(true);
  Rows = new TPagedRows(DBGridEh1, this);
  split->addWidget(DBGridEh1);
  split->setStretchFactor(1, 1);
  split->setSizes({170, 950});
  lay->addWidget(split, 1);
  Finish();
}

QString TSaleMLReportFrm::PrintTitle() const { return U("销售毛利统计"); }

rpt::TRptFilter TSaleMLReportFrm::Filter() const {
  rpt::TRptFilter f;
  f.range = Period->Range();
  f.categoryID = TreeCategory();
  f.operID = ComboBox5->currentData().toString();
  f.csid = PartyID(txtClient);
  f.search = txtFind->text().trimmed();
  return f;
}

void TSaleMLReportFrm::QueryData() {
  const rpt::TRptFilter f = Filter();
  const rpt::TMLTotals t = rpt::SaleMLTotals(f, false);  // no count shown: the parts tell where they end
  SetFooter(DBGridEh1, "num", fmt::FormatFloat("0", t.num));
  SetFooter(DBGridEh1, "nCostPrice", fmt::FormatMoney(kMoney, t.cost));
  SetFooter(DBGridEh1, "nmoney", fmt::FormatMoney(kMoney, t.nmoney));
  SetFooter(DBGridEh1, "LiRun", fmt::FormatMoney(kMoney, t.liRun));
  // The pages continue by goods code, and t.rows goes to Rows as in the other paged windows.
  Rows->Start(GoodsPages([f](int limit, const QString* after) { return rpt::SaleMLRows(f, limit, after); }), t.rows,
              TPagedRows::kFirst);
}

void TSaleMLReportFrm::LoadAllRows() { Rows->LoadAll(); }

// ---------------------------------------------------------------- categories

TGoodsFLReportFrm::TGoodsFLReportFrm(QWidget* parent, int tag) : TRptBaseFrm(parent) {
  // Tag 1 makes the purchase version. There is no tree or search, and the grid is not paged: it
  // gets the whole result, so FooterSum totals the rows it holds. The chart sits beside the grid,
  // which gets three fifths of the extra width.
  FTag = tag;
  const bool buy = tag == 1;
  setObjectName("TGoodsFLReportFrm");
  setWindowTitle(buy ? U("商品采购分类报表") : U("商品分类销售报表"));
  resize(1150, 620);
  QVBoxLayout* lay = MakeFrame();
  auto* f1 = new QHBoxLayout;
  f1->addWidget(new QLabel(U("日期："), this));
  f1->addWidget(Period);
  f1->addStretch();
  lay->addLayout(f1);
  auto* split = new QSplitter(this);
  DBGridEh1 = new TDataGrid(split);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("category", U("商品类别"), 150).FooterText(U("合计"));
  DBGridEh1->AddColumn("totalnum", buy ? U("采购数量") : U("销售数量"), 70).Format("0").FooterSum("0");
  DBGridEh1->AddColumn("totalmoney", buy ? U("采购金额") : U("销售金额"), 90).Format(kMoney).FooterSum(kMoney);
  DBGridEh1->AddColumn("thnum", U("退货数量"), 70).Format("0").FooterSum("0");
  DBGridEh1->AddColumn("thmoney", U("退货金额"), 90).Format(kMoney).FooterSum(kMoney);
  DBGridEh1->AddColumn("factnum", buy ? U("实际采购数量") : U("实际销售数量"), 90).Format("0").FooterSum("0");
  DBGridEh1->AddColumn("factmoney", buy ? U("实际采购金额") : U("实际销售金额"), 100).Format(kMoney).FooterSum(kMoney);
  DBGridEh1->SetReadOnly(true);
  split->addWidget(DBGridEh1);
  Chart = rptchart::MakeView(split);
  split->addWidget(Chart);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  lay->addWidget(split, 1);
  Finish();
  // The empty pie is set at construction, so the chart shows its no-data text before the first
  // query.
  rptchart::SetShares(Chart, buy ? U("类别采购占比") : U("类别销售占比"), {});
}

QString TGoodsFLReportFrm::PrintTitle() const { return FTag == 1 ? U("商品分类采购统计") : U("商品分类销售统计"); }

// After reading the rows, it indents each category name by its depth and collects (unindented
// name, factmoney) pairs for the pie.
void TGoodsFLReportFrm::QueryData() {
  PResultSet rs = rpt::GoodsFLRows(Period->Range(), FTag == 1);
  // Categories shown as a tree: each name indented below the parent rows
  // the result holds.
  QVector<QPair<QString, double>> parts;
  if (rs) {
    QHash<QString, QString> parent;
    QHash<QString, int> depth;
    const int ci = rs->FieldIndex("category");
    // Map from category ID to parent ID, both lowercased, so the matching ignores case.
    for (int r = 0; r < rs->RecordCount(); ++r) parent.insert(rs->Value(r, "categoryid").toString().toLower(), rs->Value(r, "parentid").toString().toLower());
    std::vector<QVector<QVariant>> rows;
    for (int r = 0; r < rs->RecordCount(); ++r) {
      QVector<QVariant> row = rs->RowValues(r);
      int d = 0;
      // Depth counts the ancestors present in the result. For C under B under A, where A's parent
      // is not in the result, C gets 2 and is shown after 4 ideographic spaces. The cap of 20
      // stops the walk when parents form a cycle.
      for (QString p = parent.value(rs->Value(r, "categoryid").toString().toLower()); parent.contains(p) && d < 20; p = parent.value(p)) ++d;
      row[ci] = QString(d * 2, QChar(0x3000)) + row[ci].toString();
      rows.push_back(row);
      // Each row, parents included, adds its own factmoney to the pie; SetShares drops values of 0
      // or below.
      parts << qMakePair(rs->Value(r, "category").toString(), rs->Value(r, "factmoney").toDouble());
    }
    // The grid receives a copy with indented names. A null result reaches SetData as null, and the
    // pie gets no parts.
    rs = std::make_shared<TResultSet>(rs->Columns(), std::move(rows));
  }
  DBGridEh1->SetData(rs);
  rptchart::SetShares(Chart, FTag == 1 ? U("类别采购占比") : U("类别销售占比"), parts);
}

// ---------------------------------------------------------------- business result

namespace {
// Same columns for the day grid and the month grid; every money column sums in its footer.
TDataGrid* DayGrid(QWidget* parent, const QString& name) {
  auto* g = new TDataGrid(parent);
  g->setObjectName(name);
  g->AddColumn("transdate", U("日期"), 90).FooterText(U("合计"));
  g->AddColumn("cg", U("采购金额"), 90).Format(kMoney).FooterSum(kMoney);
  g->AddColumn("xs", U("销售金额"), 90).Format(kMoney).FooterSum(kMoney);
  g->AddColumn("ml", U("销售毛利"), 90).Format(kMoney).FooterSum(kMoney);
  g->AddColumn("outmoney", U("营业外支出"), 90).Format(kMoney).FooterSum(kMoney);
  g->AddColumn("inmoney", U("营业外收入"), 90).Format(kMoney).FooterSum(kMoney);
  g->AddColumn("ly", U("利润"), 90).Format(kMoney).FooterSum(kMoney);
  g->SetReadOnly(true);
  return g;
}
}  // namespace

// Two tabs: per day and per month, each with a grid and a trend chart. Finish runs before the
// query button is rewired.
TDayReportFrm::TDayReportFrm(QWidget* parent) : TRptBaseFrm(parent) {
  setObjectName("TDayReportFrm");
  setWindowTitle(U("营业统计分析"));
  resize(1200, 640);
  QVBoxLayout* lay = MakeFrame();
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  // Per day.
  auto* p1 = new QWidget(PageControl1);
  auto* l1 = new QVBoxLayout(p1);
  auto* f1 = new QHBoxLayout;
  f1->addWidget(new QLabel(U("日期："), p1));
  // MakeFrame parented the period picker to the window; it moves into the day page here.
  Period->setParent(p1);
  f1->addWidget(Period);
  f1->addStretch();
  l1->addLayout(f1);
  auto* s1 = new QSplitter(p1);
  DBGridEh1 = DayGrid(s1, "DBGridEh1");
  s1->addWidget(DBGridEh1);
  Chart = rptchart::MakeView(s1);
  s1->addWidget(Chart);
  s1->setSizes({640, 520});
  l1->addWidget(s1, 1);
  PageControl1->addTab(p1, U("日营业统计"));
  // Per month.
  auto* p2 = new QWidget(PageControl1);
  auto* l2 = new QVBoxLayout(p2);
  auto* f2 = new QHBoxLayout;
  f2->addWidget(new QLabel(U("月份："), p2));
  MonthPeriod = new TPeriodPicker(p2, {U("当月"), U("上月"), U("当年"), U("上年"), U("所有")});
  MonthPeriod->setObjectName("MonthPeriod");
  f2->addWidget(MonthPeriod);
  btnQueryMonth = new QPushButton(U("查询"), p2);
  btnQueryMonth->setObjectName("btnQueryMonth");
  f2->addWidget(btnQueryMonth);
  f2->addStretch();
  l2->addLayout(f2);
  auto* s2 = new QSplitter(p2);
  DBGridEh2 = DayGrid(s2, "DBGridEh2");
  // The title is set directly on the column, so UpdateColumns is needed to show it.
  DBGridEh2->Column(0).title = U("月份");
  DBGridEh2->UpdateColumns();
  s2->addWidget(DBGridEh2);
  ChartMonth = rptchart::MakeView(s2);
  s2->addWidget(ChartMonth);
  s2->setSizes({640, 520});
  l2->addWidget(s2, 1);
  PageControl1->addTab(p2, U("月营业统计"));
  lay->addWidget(PageControl1, 1);
  // The month button runs QueryMonth under TryRead, as RunQuery does for days.
  connect(btnQueryMonth, &QPushButton::clicked, this, [this] { ui::TryRead(this, [this] { QueryMonth(); }); });
  // "查询" of the button row queries the page shown.
  Finish();
  // Removes every connection from btnQuery to this window, including the one Finish made, and then
  // reconnects it to query the current tab; index 1 is the month tab. Must come after Finish.
  disconnect(btnQuery, nullptr, this, nullptr);
  connect(btnQuery, &QPushButton::clicked, this, [this] {
    if (PageControl1->currentIndex() == 1) ui::TryRead(this, [this] { QueryMonth(); });
    else RunQuery();
  });
  // Empty trends, so both charts show no data until queried.
  rptchart::SetTrend(Chart, U("日营业走势"), {}, false);
  rptchart::SetTrend(ChartMonth, U("月营业走势"), {}, true);
}

// Grid and chart share the same day rows. FillPeriods adds the days without business, so the chart
// has one point per day.
void TDayReportFrm::QueryData() {
  const QVector<rpt::TDayRow> rows = rpt::DayRows(Period->Range(), false);
  DBGridEh1->SetData(rpt::DayRowsSet(rows));
  // The chart shows every day of the period; a period longer than a year
  // (such as "所有") from the first to the last day with business.
  QDate from = Period->FromDate(), to = Period->ToDate();
  // Only for a span over 366 days. The chart is narrowed to the first and last days with rows, and
  // it relies on the rows being in date order. With no rows it covers only the last day. max(last,
  // from) keeps to from falling before from.
  if (from.daysTo(to) > 366) {
    if (rows.isEmpty()) {
      from = to;
    } else {
      from = std::max(from, QDate::fromString(rows.first().period, "yyyy-MM-dd"));
      to = std::min(to, std::max(QDate::fromString(rows.last().period, "yyyy-MM-dd"), from));
    }
  }
  rptchart::SetTrend(Chart, U("日营业走势"), rpt::FillPeriods(rows, from, to, false), false);
}

// Monthly rows carry a "yyyy-MM" period; "-01" is appended to parse it as the first day of that
// month.
void TDayReportFrm::QueryMonth() {
  const QVector<rpt::TDayRow> rows = rpt::DayRows(rpt::MonthRange(MonthPeriod->FromDate(), MonthPeriod->ToDate()), true);
  DBGridEh2->SetData(rpt::DayRowsSet(rows));
  QDate from = MonthPeriod->FromDate(), to = MonthPeriod->ToDate();
  // The threshold of 3660 days plays the role that 366 plays for days: only a longer span is
  // narrowed to the months with business.
  if (from.daysTo(to) > 3660) {
    if (rows.isEmpty()) {
      from = to;
    } else {
      from = std::max(from, QDate::fromString(rows.first().period + "-01", "yyyy-MM-dd"));
      to = std::min(to, std::max(QDate::fromString(rows.last().period + "-01", "yyyy-MM-dd"), from));
    }
  }
  rptchart::SetTrend(ChartMonth, U("月营业走势"), rpt::FillPeriods(rows, from, to, true), true);
}

// Printing, export and the chart follow the current tab: index 1 is the month grid, its title, its
// dates and ChartMonth.
TDataGrid* TDayReportFrm::PrintGrid() const { return PageControl1->currentIndex() == 1 ? DBGridEh2 : DBGridEh1; }
QString TDayReportFrm::PrintTitle() const { return PageControl1->currentIndex() == 1 ? U("月营业统计") : U("日营业统计"); }
QString TDayReportFrm::DateFrom() const {
  return PageControl1->currentIndex() == 1 ? MonthPeriod->FromText() : Period->FromText();
}
QString TDayReportFrm::DateTo() const {
  return PageControl1->currentIndex() == 1 ? MonthPeriod->ToText() : Period->ToText();
}
QChartView* TDayReportFrm::PrintChart() const { return PageControl1->currentIndex() == 1 ? ChartMonth : Chart; }

// ---------------------------------------------------------------- clients / suppliers

TSupCltReportFrm::TSupCltReportFrm(QWidget* parent, int tag) : TRptBaseFrm(parent) {
  // Tag 1 makes the supplier version, and any other tag the client version. Rows are grouped by
  // party and goods code and paged by that pair. There is no operator or type filter.
  FTag = tag;
  const bool buy = tag == 1;
  setObjectName("TSupCltReportFrm");
  setWindowTitle(buy ? U("供货商供货统计") : U("客户消费统计"));
  resize(1100, 640);
  QVBoxLayout* lay = MakeFrame();
  auto* f1 = new QHBoxLayout;
  f1->addWidget(new QLabel(U("日期："), this));
  f1->addWidget(Period);
  f1->addWidget(new QLabel(buy ? U("供 货 商：") : U("客户名称："), this));
  txtClient = MakePartyBox(this, buy);
  f1->addWidget(txtClient);
  f1->addStretch();
  lay->addLayout(f1);
  QSplitter* split = AddSearchAndTree(lay, &txtFind);
  DBGridEh1 = new TDataGrid(split);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("supcltname", buy ? U("供货商") : U("客户名称"), 120).FooterText(U("合计"));
  DBGridEh1->AddColumn("goodsid", U("商品编码"), 110);
  AddGoodsColumns(DBGridEh1);
  DBGridEh1->AddColumn("num", U("数量"), 60).Format("0").FooterText(QString());
  DBGridEh1->AddColumn("nmoney", U("合计金额"), 100).Format(kMoney).FooterText(QString());
  DBGridEh1->SetReadOnly(true);
  Rows = new TPagedRows(DBGridEh1, this);
  split->addWidget(DBGridEh1);
  split->setStretchFactor(1, 1);
  split->setSizes({170, 900});
  lay->addWidget(split, 1);
  Finish();
}

QString TSupCltReportFrm::PrintTitle() const { return FTag == 1 ? U("供货商供货报表") : U("客户消费报表"); }

void TSupCltReportFrm::QueryData() {
  rpt::TRptFilter f;
  f.range = Period->Range();
  f.purchase = FTag == 1;
  f.categoryID = TreeCategory();
  f.csid = PartyID(txtClient);
  f.search = txtFind->text().trimmed();
  const rpt::TLineTotals t = rpt::SupCltTotals(f, false);  // no count shown: the parts tell where they end
  SetFooter(DBGridEh1, "num", fmt::FormatFloat("0", t.num));
  SetFooter(DBGridEh1, "nmoney", fmt::FormatMoney(kMoney, t.nmoney));
  // Each part continues after the last client and goods code of the part
  // before it; a part asked from elsewhere is read from the start.
  struct TState {
    qlonglong given = 0;
    rpt::TGroupKey last;
  };
  auto st = std::make_shared<TState>();
  Rows->Start(
      [f, st](int limit, int offset) -> PResultSet {
        // A negative limit reads every row, with no limit passed.
        if (limit < 0) return rpt::SupCltRows(f);
        PResultSet rs;
        if (offset == 0) {
          rs = rpt::SupCltRows(f, limit);
        } else if (offset == st->given) {
          rs = rpt::SupCltRows(f, limit, &st->last);
        } else {
          // A jump to another offset reads offset + limit rows from the start and keeps the rows
          // from offset on.
          PResultSet all = rpt::SupCltRows(f, offset + limit);
          if (!all) return all;
          std::vector<QVector<QVariant>> rows;
          for (int r = offset; r < all->RecordCount(); ++r) rows.push_back(all->RowValues(r));
          rs = std::make_shared<TResultSet>(all->Columns(), std::move(rows));
        }
        if (!rs) return rs;
        st->given = offset + rs->RecordCount();
        // When no group key can be read, last is reset to its default; given is still set to the
        // new end.
        if (!rpt::LastGroupKey(rs, &st->last)) st->last = {};
        return rs;
      },
      t.rows, TPagedRows::kFirst);
}

void TSupCltReportFrm::LoadAllRows() { Rows->LoadAll(); }

// ---------------------------------------------------------------- payment modes

TPayMoneyFlFrm::TPayMoneyFlFrm(QWidget* parent) : TRptBaseFrm(parent) {
  // Totals per payment mode on the left, the lines of the selected mode in the middle, and a pie
  // of the totals on the right. cbType index 1 selects payments, and index 0 selects receipts.
  setObjectName("TPayMoneyFlFrm");
  setWindowTitle(U("收付款分类报表"));
  resize(1150, 620);
  QVBoxLayout* lay = MakeFrame();
  auto* f1 = new QHBoxLayout;
  f1->addWidget(new QLabel(U("日期："), this));
  f1->addWidget(Period);
  f1->addWidget(new QLabel(U("收付款类型："), this));
  cbType = new QComboBox(this);
  cbType->setObjectName("cbType");
  cbType->addItems({U("收款"), U("付款")});
  f1->addWidget(cbType);
  f1->addStretch();
  lay->addLayout(f1);
  auto* split = new QSplitter(this);
  auto* g1 = new QGroupBox(U("收付款方式汇总"), split);
  auto* l1 = new QVBoxLayout(g1);
  DBGridEh1 = new TDataGrid(g1);
  DBGridEh1->setObjectName("DBGridEh1");
  // The hidden pmid column holds the mode ID that LoadLines filters by.
  DBGridEh1->AddColumn("pmid", "pmid", 50).Hidden();
  DBGridEh1->AddColumn("paymode", U("收付款方式"), 110).FooterText(U("合计："));
  DBGridEh1->AddColumn("TotalMoney", U("金额"), 100).Format(kMoney).FooterSum(kMoney);
  DBGridEh1->SetReadOnly(true);
  l1->addWidget(DBGridEh1);
  GroupRight = new QGroupBox(U("付款方式明细"), split);
  auto* l2 = new QVBoxLayout(GroupRight);
  DBGridEh2 = new TDataGrid(GroupRight);
  DBGridEh2->setObjectName("DBGridEh2");
  DBGridEh2->AddColumn("transdate", U("日期"), 140).FooterText(U("合计："));
  DBGridEh2->AddColumn("transcode", U("单据编号"), 140).FooterText(QString());
  DBGridEh2->AddColumn("paymoney", U("金额"), 90).Format(kMoney).FooterText(QString());
  DBGridEh2->SetReadOnly(true);
  Lines = new TPagedRows(DBGridEh2, this);
  l2->addWidget(DBGridEh2);
  Chart = rptchart::MakeView(split);
  split->addWidget(g1);
  split->addWidget(GroupRight);
  split->addWidget(Chart);
  split->setSizes({260, 400, 440});
  lay->addWidget(split, 1);
  // Moving to another mode row loads its lines, under TryRead.
  connect(DBGridEh1, &TDataGrid::CurrentRowChanged, this, [this] { ui::TryRead(this, [this] { LoadLines(); }); });
  Finish();
  // Today's totals at once, with the lines of the first mode.
  RunQuery();
  if (DBGridEh1->RowCount() > 0) {
    DBGridEh1->SetCurrentRow(0);
    ui::TryRead(this, [this] { LoadLines(); });
  }
}

QString TPayMoneyFlFrm::PrintTitle() const { return U("收付款分类统计"); }

void TPayMoneyFlFrm::QueryData() {
  const bool pay = cbType->currentIndex() == 1;
  PResultSet rs = rpt::PayModeSums(Period->Range(), pay);
  QVector<QPair<QString, double>> parts;
  for (int r = 0; rs && r < rs->RecordCount(); ++r)
    parts << qMakePair(rs->Value(r, "paymode").toString(), rs->Value(r, "TotalMoney").toDouble());
  {
    // Signals are blocked while the rows are replaced, so CurrentRowChanged does not load lines
    // here; the detail side is reset below instead.
    const QSignalBlocker b(DBGridEh1);
    DBGridEh1->SetData(rs);
  }
  // An empty fetch with 0 rows clears the detail grid. Its footers and the group title return to
  // their empty state until a mode row is picked.
  Lines->Start({}, 0);
  SetFooter(DBGridEh2, "transcode", QString());
  SetFooter(DBGridEh2, "paymoney", QString());
  GroupRight->setTitle(U("付款方式明细"));
  rptchart::SetShares(Chart, pay ? U("付款方式占比") : U("收款方式占比"), parts);
}

// Nothing happens when no mode row is current. The totals give the line count and the sum for the
// footers. The range, the type and the mode are captured by value, so later pages use them even if
// the controls change.
void TPayMoneyFlFrm::LoadLines() {
  const QString pm = DBGridEh1->FieldStr("pmid");
  if (pm.isEmpty()) return;
  const TDateRange range = Period->Range();
  const bool pay = cbType->currentIndex() == 1;
  const rpt::TLineTotals t = rpt::PayModeLineTotals(range, pay, pm);
  SetFooter(DBGridEh2, "transcode", QString::number(t.rows) + U("条记录"));
  SetFooter(DBGridEh2, "paymoney", fmt::FormatMoney(kMoney, t.nmoney));
  Lines->Start(LinePages([=](int limit, const rpt::TLineKey* after) {
                 return rpt::PayModeLines(range, pay, pm, limit, after);
               }),
               t.rows, TPagedRows::kFirst);
  GroupRight->setTitle(U("付款方式明细【") + DBGridEh1->FieldStr("paymode") + U("】"));
}

// ---------------------------------------------------------------- stock changes

TOtherChangeRptFrm::TOtherChangeRptFrm(QWidget* parent) : TRptBaseFrm(parent) {
  // Lists stock changes that are not sales or purchases. The type box holds "全部", "期初库存", "库存盘点",
  // then one entry for each category from stock::ChangeTypes.
  setObjectName("TOtherChangeRptFrm");
  setWindowTitle(U("其它库存变动统计"));
  resize(1150, 640);
  QVBoxLayout* lay = MakeFrame();
  auto* f1 = new QHBoxLayout;
  f1->addWidget(new QLabel(U("日期："), this));
  f1->addWidget(Period);
  f1->addWidget(new QLabel(U("操作员："), this));
  ComboBox5 = MakeOperBox();
  f1->addWidget(ComboBox5);
  f1->addWidget(new QLabel(U("变动类型："), this));
  ComboBox2 = new QComboBox(this);
  ComboBox2->setObjectName("ComboBox2");
  ComboBox2->addItems({U("全部"), U("期初库存"), U("库存盘点")});
  for (const stock::TChangeType& t : stock::ChangeTypes()) ComboBox2->addItem(t.category);
  f1->addWidget(ComboBox2);
  f1->addStretch();
  lay->addLayout(f1);
  QSplitter* split = AddSearchAndTree(lay, &txtFind);
  DBGridEh1 = new TDataGrid(split);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("transdate", U("日期"), 140).FooterText(U("合计"));
  DBGridEh1->AddColumn("transcode", U("单号"), 140);
  DBGridEh1->AddColumn("transtype", U("单据类型"), 80);
  DBGridEh1->AddColumn("goodsid", U("商品编码"), 110);
  AddGoodsColumns(DBGridEh1);
  DBGridEh1->AddColumn("goodsprice", U("单价"), 70).Format(kMoney);
  // Discount and discounted price are kept as columns but hidden.
  DBGridEh1->AddColumn("rebate", U("折扣"), 50).Format("0.00").Hidden();
  DBGridEh1->AddColumn("reprice", U("折后价"), 70).Format(kMoney).Hidden();
  DBGridEh1->AddColumn("num", U("数量"), 50).Format("0").FooterText(QString());
  DBGridEh1->AddColumn("nmoney", U("合计金额"), 90).Format(kMoney).FooterText(QString());
  DBGridEh1->AddColumn("opername", U("操作员"), 70);
  DBGridEh1->SetReadOnly(true);
  Rows = new TPagedRows(DBGridEh1, this);
  split->addWidget(DBGridEh1);
  split->setStretchFactor(1, 1);
  split->setSizes({170, 950});
  lay->addWidget(split, 1);
  Finish();
}

QString TOtherChangeRptFrm::PrintTitle() const { return U("其它库存变动统计"); }

// Index 3 and above filter by one change category, using the entry's text. Indexes 0 to 2 are cast
// straight to TChangeFilter::Kind, so Kind's first three values must follow the box order. max
// maps -1, meaning nothing is selected, to 0.
void TOtherChangeRptFrm::QueryData() {
  rpt::TRptFilter f;
  f.range = Period->Range();
  f.categoryID = TreeCategory();
  f.operID = ComboBox5->currentData().toString();
  f.search = txtFind->text().trimmed();
  rpt::TChangeFilter k;
  const int i = ComboBox2->currentIndex();
  if (i >= 3) {
    k.kind = rpt::TChangeFilter::OneType;
    k.typeName = ComboBox2->currentText();
  } else {
    k.kind = static_cast<rpt::TChangeFilter::Kind>(std::max(0, i));
  }
  const rpt::TLineTotals t = rpt::OtherChangeTotals(f, k);
  SetFooter(DBGridEh1, "num", fmt::FormatFloat("0", t.num));
  SetFooter(DBGridEh1, "nmoney", fmt::FormatMoney(kMoney, t.nmoney));
  Rows->Start(LinePages([f, k](int limit, const rpt::TLineKey* after) { return rpt::OtherChangeRows(f, k, limit, after); }),
              t.rows, TPagedRows::kFirst);
}

void TOtherChangeRptFrm::LoadAllRows() { Rows->LoadAll(); }

// ---------------------------------------------------------------- registration

void RegisterReportWindows() {
  // Each name matches the object name its window sets. Windows that take a tag get the caller's
  // tag; the others ignore it.
  RegisterWindow("TSaleNoReportFrm", [](QWidget* p, int tag) { TBaseFrm::ShowFrm<TSaleNoReportFrm>(p, tag); });
  RegisterWindow("TSaleMLReportFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TSaleMLReportFrm>(p); });
  RegisterWindow("TGoodsFLReportFrm", [](QWidget* p, int tag) { TBaseFrm::ShowFrm<TGoodsFLReportFrm>(p, tag); });
  RegisterWindow("TDayReportFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TDayReportFrm>(p); });
  RegisterWindow("TSupCltReportFrm", [](QWidget* p, int tag) { TBaseFrm::ShowFrm<TSupCltReportFrm>(p, tag); });
  RegisterWindow("TPayMoneyFlFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TPayMoneyFlFrm>(p); });
  RegisterWindow("TOtherChangeRptFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TOtherChangeRptFrm>(p); });
}
