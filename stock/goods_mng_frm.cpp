/*
 * Builds the goods list window: a category tree on the left, a search box, a read-only grid of
 * styles and below it the variants of the current style. Searches, tree clicks and reloads after a
 * delete all end in ShowList, which hands a query to the lazy list, makes the previous style
 * current again when it is among the rows read, and refreshes the variant grid through LoadDetail.
 * Adding and editing open the style editor modally; deleting checks usage first and then reloads
 * with the current search text.
 */
#include "goods_mng_frm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "define_fun.h"
#include "goods_edit_frm.h"
#include "goods_post.h"
#include "gram_index.h"
#include "msg.h"
#include "oper.h"
#include "tool_bar.h"
#include "tree_fill.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// A left join, so styles without a matching brand still appear, with an empty Brand; the trailing
// space lets a where clause be appended directly.
const char* const kListSql =
    "select T1.*,Brand from GoodsInfo T1 left join BrandInfo T2 on T1.BrandID=T2.BrandID ";

QPushButton* Button(QWidget* parent, QHBoxLayout* bar, const char* caption, int right) {
  return ui::AddBarButton(bar, parent, U(caption), right);
}
}  // namespace

TGoodsMngFrm::TGoodsMngFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("商品资料管理"));
  setObjectName("TGoodsMngFrm");
  resize(1100, 680);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnAdd = Button(this, bar, "添加[F2]", 611);
  btnEdit = Button(this, bar, "修改[F5]", 612);
  btnDel = Button(this, bar, "删除[F3]", 613);
  btnExport = Button(this, bar, "导出EXCEL[F7]", 614);
  btnPrint = Button(this, bar, "打印[F4]", 615);
  btnClose = Button(this, bar, "关闭窗口[ESC]", 0);
  bar->addStretch();
  lay->addLayout(bar);

  auto* split = new QSplitter(Qt::Horizontal, this);
  TV = new QTreeWidget(split);
  TV->setObjectName("TV");
  TV->setHeaderHidden(true);
  auto* right = new QWidget(split);
  auto* rlay = new QVBoxLayout(right);
  rlay->setContentsMargins(0, 0, 0, 0);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(new QLabel(U("模糊查询："), right));
  txtFind = new QLineEdit(right);
  txtFind->setObjectName("txtFind");
  txtFind->setPlaceholderText(U("款号、商品名称或拼音简码，回车查询"));
  findRow->addWidget(txtFind, 1);
  rlay->addLayout(findRow);
  auto* vsplit = new QSplitter(Qt::Vertical, right);
  DBGridEh1 = new TDataGrid(vsplit);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("StyleID", U("款号"), 90).FooterText(U("合计"));
  DBGridEh1->AddColumn("GoodsName", U("商品名称"), 160).FooterCount(U("0条记录"));
  DBGridEh1->AddColumn("Brand", U("品牌"), 80);
  DBGridEh1->AddColumn("Unit", U("单位"), 45);
  for (const auto& [field, title] : {std::pair{"TagPrice", "吊牌价"}, {"InPrice", "进价"}, {"SalePrice1", "售价1"},
                                     {"SalePrice2", "售价2"}, {"SalePrice3", "售价3"}, {"SalePrice4", "售价4"}})
    DBGridEh1->AddColumn(field, U(title), 75).Format(U("￥0.00"));
  DBGridEh1->SetFrozenCols(2);
  DBGridEh1->SetReadOnly(true);
  DBGridEh2 = new TDataGrid(vsplit);
  DBGridEh2->setObjectName("DBGridEh2");
  DBGridEh2->AddColumn("ColorName", U("颜色"), 80);
  DBGridEh2->AddColumn("SizeName", U("尺码"), 60);
  DBGridEh2->AddColumn("GoodsID", U("商品编码"), 120);
  DBGridEh2->AddColumn("Barcode", U("对应条码"), 120);
  DBGridEh2->AddColumn("Maxcount", U("库存|上限"), 60);
  DBGridEh2->AddColumn("Mincount", U("库存|下限"), 60);
  DBGridEh2->AddColumn("IsStop", U("停售"), 45).CheckBox();
  DBGridEh2->SetReadOnly(true);
  DBGridEh2->SetShowFooter(false);
  vsplit->addWidget(DBGridEh1);
  vsplit->addWidget(DBGridEh2);
  vsplit->setStretchFactor(0, 3);
  vsplit->setStretchFactor(1, 1);
  rlay->addWidget(vsplit, 1);
  split->addWidget(TV);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  split->setSizes({200, 900});
  lay->addWidget(split, 1);

  connect(btnAdd, &QPushButton::clicked, this, &TGoodsMngFrm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TGoodsMngFrm::btnEditClick);
  connect(btnDel, &QPushButton::clicked, this, &TGoodsMngFrm::btnDelClick);
  connect(btnExport, &QPushButton::clicked, this, &TGoodsMngFrm::btnExportClick);
  connect(btnPrint, &QPushButton::clicked, this, &TGoodsMngFrm::btnPrintClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(txtFind, &QLineEdit::returnPressed, this, [this] { LoadData(txtFind->text().trimmed()); });
  connect(TV, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { LoadCategory(NodeCode(item)); });
  connect(DBGridEh1, &TDataGrid::CurrentRowChanged, this, [this] { LoadDetail(); });
  // Double-click edits only while the edit button is enabled, so it follows whatever ApplyRights
  // or other code set on that button.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this] {
    if (btnEdit->isEnabled()) btnEditClick();
  });

  // The lazy list must exist before LoadData, since ShowList hands its query to it.
  list_ = new TLazyList(DBGridEh1, this);
  LoadTree();
  LoadData("");
  ApplyRights(this);
}

void TGoodsMngFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // Focus goes to the search box on the first show only, not each time the window is shown again.
  if (shown_) return;
  shown_ = true;
  txtFind->setFocus();
}

void TGoodsMngFrm::LoadTree() {
  TV->clear();
  auto* root = new QTreeWidgetItem(QStringList{U("所有类别")});
  TV->addTopLevelItem(root);
  // Categories are loaded before FillTreeView builds the nodes under the root, starting from the
  // code "0".
  LoadCategoryList();
  FillTreeView("0", root, TV);
  root->setExpanded(true);
}

void TGoodsMngFrm::ShowList(const QString& where, const QVariantList& params, bool walked) {
  // The current style number is taken before the reload replaces the grid's data.
  const QString keep = DBGridEh1->FieldStr("StyleID");
  TListQuery q;
  // With no condition, "where 1=1" keeps the statement well formed and lists every style.
  q.select = QString(kListSql) + (where.isEmpty() ? QString("where 1=1") : where);
  q.params = params;
  q.order = "T1.rowid";
  q.key = "StyleID";
  if (walked) {
    // Styles of any number: walked in the order they were made.
    q.walkKey = "T1.rowid";
    q.walkTable = "GoodsInfo";
    q.walkColumn = "rowid";
  }
  q.tables = QStringList{"GoodsInfo", "BrandInfo"};
  // When the read fails the method stops here, without moving the current row or reloading the
  // variants.
  if (!ui::TryRead(this, [&] { list_->Show(q); })) return;
  // Only among the rows read: looking further would read every style.
  TMemTable* t = DBGridEh1->DataSet();
  int row = -1;
  const int col = t->FieldIndex("StyleID");
  // The match ignores case; rows not loaded yet are skipped, so a style further down the list
  // falls back to the first row shown.
  for (int r = 0; col >= 0 && !keep.isEmpty() && r < t->RecordCount(); ++r)
    if (t->IsRowLoaded(r) && t->Value(r, col).toString().compare(keep, Qt::CaseInsensitive) == 0) {
      row = r;
      break;
    }
  if (row < 0 && DBGridEh1->RowCount() > 0) row = DBGridEh1->DataRowOf(0);
  if (row >= 0) DBGridEh1->SetCurrentRow(row);
  // Runs even when no row is current, which clears the variant grid.
  LoadDetail();
}

void TGoodsMngFrm::LoadData(const QString& QStr) {
  if (QStr.isEmpty()) {
    ShowList(QString(), {});
    return;
  }
  // The search text is escaped and wrapped in % signs, so "A1" becomes %A1% and matches anywhere
  // in the number, the name or the initials; the one pattern fills all three parameters.
  const QString p = stock::LikeAny(QStr);
  QString where =
      "where (T1.StyleID like :sid escape '\\' or goodsname like :gn escape '\\' or jianma like :jm escape '\\')";
  QVariantList values{p, p, p};
  // The search index narrows the styles the `like` conditions are tried on.
  const gramindex::TCandidates narrow = gramindex::StyleCandidates(DM(), QStr, "T1.StyleID");
  // Only a narrowed search counts as a bounded list; otherwise ShowList walks the whole table by
  // rowid.
  if (narrow.Used()) {
    where += " and " + narrow.sql;
    values += narrow.values;
  }
  ShowList(where, values, !narrow.Used());
}

void TGoodsMngFrm::LoadCategory(const QString& categoryID) {
  // Prefix match on the category code, so "01" also lists the styles of "0102" and the rest of its
  // sub-tree; the code is escaped before the % is added.
  ShowList("where T1.Categoryid like :cid escape '\\'", {stock::LikeEscape(categoryID) + "%"});
}

void TGoodsMngFrm::LoadDetail() {
  const QString sid = DBGridEh1->CurrentRow() >= 0 ? DBGridEh1->FieldStr("StyleID") : QString();
  ui::TryRead(this, [&] {
    // No current style gives an empty result set, which empties the variant grid.
    DBGridEh2->SetData(sid.isEmpty() ? PResultSet() : RunSql("Select * from GoodsDetailInfo where StyleID=:sid", {sid}));
  });
}

void TGoodsMngFrm::btnAddClick() {
  TGoodsEditFrm f(this, 0);
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TGoodsMngFrm::btnEditClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  TGoodsEditFrm f(this, 1, DBGridEh1->FieldStr("StyleID"));
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TGoodsMngFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const QString sid = DBGridEh1->FieldStr("StyleID");
  // Checked before asking, so a style in use is refused without a question; DeleteStyle checks
  // again inside its transaction.
  const QString why = stock::StyleDeleteRefusal(sid);
  if (!why.isEmpty()) {
    msg::Error(why);
    return;
  }
  if (!msg::Ask(U("确认删除选择商品吗？"), false)) return;
  try {
    stock::DeleteStyle(sid);
  } catch (const EDbError& e) {
    msg::Error(e.Text());
  }
  // Reloads after success or failure, keeping the search text and, through ShowList, the current
  // style when it is still listed.
  LoadData(txtFind->text().trimmed());
}

void TGoodsMngFrm::btnExportClick() { DBGridEh1->ExportData(this); }

void TGoodsMngFrm::btnPrintClick() { DBGridEh1->PrintPreview(U("商品资料")); }

bool TGoodsMngFrm::FormKeyDown(QKeyEvent* e) {
  // F2, F5, F3, F7 and F4 click the matching toolbar buttons; any other key goes to the base form.
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnAdd}, {Qt::Key_F5, btnEdit}, {Qt::Key_F3, btnDel},
                                {Qt::Key_F7, btnExport}, {Qt::Key_F4, btnPrint}}))
    return true;
  return TBaseFrm::FormKeyDown(e);
}
