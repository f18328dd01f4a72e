/*
 * Shows the goods categories as a tree and edits them in a modal dialog. The list dialog reads
 * every row of goodscategory and hangs each row below its parentid, starting from the root code
 * "0". Add and edit open TGoodsCategoryEditFrm with FParentFrm pointing back at the list. After a
 * save, the editor calls LoadData on the list to rebuild the tree. When editing, it also calls
 * SelectID and then closes; when adding, it stays open for the next entry. Delete calls
 * stock::DeleteCategory and removes the tree item without reloading.
 */
#include "goods_category_frm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "category_post.h"
#include "define_fun.h"
#include "msg.h"
#include "oper.h"
#include "tool_bar.h"
#include "tree_fill.h"

namespace {
// Turns a UTF-8 literal into a QString; every caption in this file is built through it.
QString U(const char* s) { return QString::fromUtf8(s); }
// Column 0 of each tree item stores the category code under this role, so CurrentID and SelectID
// never depend on the displayed text.
constexpr int kCodeRole = Qt::UserRole;

// Wraps ui::AddBarButton and also sets the object name; `right` is passed through unchanged.
QPushButton* ToolButton(QWidget* parent, QHBoxLayout* bar, const char* caption, const char* name, int right) {
  QPushButton* b = ui::AddBarButton(bar, parent, U(caption), right);
  b->setObjectName(name);
  return b;
}

// Formats with two decimals, then drops at most one trailing zero: 5 gives "5.00" and then "5.0",
// 2.5 gives "2.5", and 2.25 stays "2.25".
QString CountText(const QVariant& v) {
  // "#0.0#": at least one decimal, at most two.
  const double d = v.toDouble();
  QString s = QString::number(d, 'f', 2);
  if (s.endsWith('0')) s.chop(1);
  return s;
}
}  // namespace

// ---------------------------------------------------------------- list

TGoodsCategoryFrm::TGoodsCategoryFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("货品类别管理"));
  setObjectName("TGoodsCategoryFrm");
  resize(720, 520);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnAdd = ToolButton(this, bar, "添加类别[F2]", "btnAdd", 611);
  btnEdit = ToolButton(this, bar, "修改类别[F5]", "btnEdit", 612);
  btnDel = ToolButton(this, bar, "删除类别[F3]", "btnDel", 613);
  btnClose = ToolButton(this, bar, "关闭窗口[ESC]", "btnClose", 0);
  bar->addStretch();
  lay->addLayout(bar);
  TV = new QTreeWidget(this);
  TV->setObjectName("TV");
  TV->setColumnCount(5);
  TV->setHeaderLabels({U("类别名称"), U("类别编号"), U("单位"), U("最低库存"), U("最高库存")});
  TV->header()->resizeSection(0, 220);
  TV->header()->resizeSection(1, 140);
  TV->setUniformRowHeights(true);
  lay->addWidget(TV);
  connect(btnAdd, &QPushButton::clicked, this, &TGoodsCategoryFrm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TGoodsCategoryFrm::btnEditClick);
  connect(btnDel, &QPushButton::clicked, this, &TGoodsCategoryFrm::btnDelClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // A double-click edits only while btnEdit is enabled, so anything that disables the button also
  // blocks this route.
  connect(TV, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btnEdit->isEnabled()) btnEditClick();
  });
  ApplyRights(this);
  LoadData();
}

void TGoodsCategoryFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // Focus goes to the tree so that the arrow keys and the F-key bindings act on it at once.
  TV->setFocus();
}

QString TGoodsCategoryFrm::CurrentID() const {
  QTreeWidgetItem* item = TV->currentItem();
  return item ? item->data(0, kCodeRole).toString() : QString();
}

// Walks every item depth first and compares codes ignoring case. If nothing matches, the current
// item is left as it was.
void TGoodsCategoryFrm::SelectID(const QString& code) {
  QTreeWidgetItemIterator it(TV);
  for (; *it; ++it)
    if ((*it)->data(0, kCodeRole).toString().compare(code, Qt::CaseInsensitive) == 0) {
      TV->setCurrentItem(*it);
      return;
    }
}

void TGoodsCategoryFrm::LoadData() {
  // The code is read before clear(), because clearing destroys the items that CurrentID reads.
  const QString keep = CurrentID();
  TV->clear();
  PResultSet rs = RunSql("select * from goodscategory order by categoryid,parentid");
  QHash<QString, QVector<int>> children;
  // Row indexes are grouped by the lowercased parentid. Within one parent they keep the query
  // order, which is by categoryid.
  for (int i = 0; rs && i < rs->RecordCount(); ++i) children[rs->Value(i, "parentid").toString().toLower()].push_back(i);
  // From "0" down; a category whose parent chain misses "0" is not shown,
  // and none is placed twice.
  QSet<int> placed;
  // Fills the children of `code` recursively. `placed` lets each row enter the tree only once, so
  // a row that is its own parent, or a parent loop, cannot recurse forever. Lookups are
  // lowercased: a row "A01" with parent "a" lands under category "A".
  std::function<void(const QString&, QTreeWidgetItem*)> hang = [&](const QString& code, QTreeWidgetItem* parent) {
    for (int i : children.value(code.toLower())) {
      if (placed.contains(i)) continue;
      placed.insert(i);
      const QString id = rs->Value(i, "categoryid").toString();
      auto* item = new QTreeWidgetItem(QStringList{rs->Value(i, "category").toString(), id,
                                                   rs->Value(i, "unit").toString(), CountText(rs->Value(i, "mincount")),
                                                   CountText(rs->Value(i, "maxcount"))});
      item->setData(0, kCodeRole, id);
      if (parent)
        parent->addChild(item);
      else
        TV->addTopLevelItem(item);
      // The new item becomes the parent for the rows whose parentid equals this id.
      hang(id, item);
    }
  };
  hang("0", nullptr);
  TV->expandAll();
  // If the kept code is no longer in the table, nothing ends up selected.
  if (!keep.isEmpty()) SelectID(keep);
}

void TGoodsCategoryFrm::btnAddClick() {
  // The selected code is passed as the preset parent, so the new category goes below it. With
  // nothing selected, the code is empty and the new category goes at the top.
  TGoodsCategoryEditFrm f(this, 0, CurrentID());
  // FParentFrm lets the editor reload this tree after a save.
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TGoodsCategoryFrm::btnEditClick() {
  const QString id = CurrentID();
  if (id.isEmpty()) return;
  TGoodsCategoryEditFrm f(this, 1, id);
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TGoodsCategoryFrm::btnDelClick() {
  QTreeWidgetItem* item = TV->currentItem();
  if (!item) return;
  // The final argument `false` is passed to msg::Ask together with the question.
  if (!msg::Ask(U("确定删除此记录吗？"), false)) return;
  const QString id = CurrentID();
  // On EDbError the message is shown and the tree is left untouched.
  try {
    stock::DeleteCategory(id);
  } catch (const EDbError& e) {
    msg::Error(e.Text());
    return;
  }
  // Deleting the item also deletes its child items, so the whole branch disappears from view
  // without reloading.
  delete item;
}

bool TGoodsCategoryFrm::FormKeyDown(QKeyEvent* e) {
  // F2, F5 and F3 go to the three buttons through ui::ClickBoundButton. Every other key, Esc
  // included, falls through to TBaseFrm.
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnAdd}, {Qt::Key_F5, btnEdit}, {Qt::Key_F3, btnDel}})) return true;
  return TBaseFrm::FormKeyDown(e);
}

// ---------------------------------------------------------------- editor

TGoodsCategoryEditFrm::TGoodsCategoryEditFrm(QWidget* parent, int tag, const QString& id) : TBaseFrm(parent) {
  // With tag 1, `id` is the category being edited; with any other tag, it is the parent to
  // preselect.
  FTag = tag;
  if (tag == 1) FEditID = id;
  else presetParent_ = id;
  setWindowTitle(U("商品类别编辑"));
  setObjectName("TGoodsCategoryEditFrm");
  auto* g = new QGridLayout(this);
  cbTreeGoods = new TTreeCombo(this);
  cbTreeGoods->setObjectName("cbTreeGoods");
  // The filter lets Delete and Backspace clear the chosen parent (see eventFilter).
  cbTreeGoods->installEventFilter(this);
  cbTreeGoods->setToolTip(U("按Delete键清除所属类别"));
  auto* clear = new QToolButton(this);
  clear->setText(U("清除"));
  clear->setFocusPolicy(Qt::NoFocus);
  // With no node chosen, BitBtn1Click saves the category under the root "0".
  connect(clear, &QToolButton::clicked, this, [this] { cbTreeGoods->SetCurrentNode(nullptr); });
  auto* treeRow = new QHBoxLayout;
  treeRow->addWidget(cbTreeGoods, 1);
  treeRow->addWidget(clear);
  g->addWidget(new QLabel(U("所属类别："), this), 0, 0);
  g->addLayout(treeRow, 0, 1);
  lbedtCategory = new TLabeledEdit(U("类别名称："), this);
  lbedtCategory->setObjectName("lbedtCategory");
  lbedtCategory->setMaxLength(50);
  lbedtUnit = new TLabeledEdit(U("默认单位："), this);
  lbedtUnit->setObjectName("lbedtUnit");
  lbedtUnit->setMaxLength(10);
  g->addWidget(lbedtCategory->EditLabel(), 1, 0);
  g->addWidget(lbedtCategory, 1, 1);
  g->addWidget(lbedtUnit->EditLabel(), 2, 0);
  g->addWidget(lbedtUnit, 2, 1);
  cneMin = new TNumEdit(this, 0);
  cneMin->setObjectName("cneMin");
  cneMin->SetRange(0, 999999);
  cneMax = new TNumEdit(this, 0);
  cneMax->setObjectName("cneMax");
  cneMax->SetRange(0, 999999);
  g->addWidget(new QLabel(U("最低库存："), this), 3, 0);
  g->addWidget(cneMin, 3, 1);
  g->addWidget(new QLabel(U("最高库存："), this), 4, 0);
  g->addWidget(cneMax, 4, 1);
  auto* hint = new QLabel(U("说明：最低库存或最高仓库数量为0表示不启用该项"), this);
  hint->setStyleSheet("color: blue");
  g->addWidget(hint, 5, 0, 1, 2);
  BitBtn1 = new QPushButton(U("保存"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(U("取消"), this);
  BitBtn2->setObjectName("BitBtn2");
  g->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}), 6, 0, 1, 2);
  for (QWidget* w : {static_cast<QWidget*>(lbedtCategory), static_cast<QWidget*>(lbedtUnit),
                     static_cast<QWidget*>(cneMin), static_cast<QWidget*>(cneMax)})
    OnMyKeyPress(w);
  connect(BitBtn1, &QPushButton::clicked, this, &TGoodsCategoryEditFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  // When the row is missing, the tree is still loaded but the fields stay blank.
  if (FTag == 1) {
    PResultSet rs = RunSql("select * from goodscategory where categoryid=:cid", {FEditID});
    LoadTree(rs ? rs->Str("parentid") : QString());
    if (rs) {
      lbedtCategory->setText(rs->Str("category"));
      lbedtUnit->setText(rs->Str("unit"));
      cneMin->SetValue(rs->Int("mincount"));
      cneMax->SetValue(rs->Int("maxcount"));
    }
  } else {
    LoadTree(presetParent_);
  }
}

// Rebuilds the parent picker from the root "0". An empty code or "0" selects nothing, because "0"
// is the root itself and not a node.
void TGoodsCategoryEditFrm::LoadTree(const QString& select) {
  cbTreeGoods->ClearTree();
  LoadCategoryList();
  FillTreeCombo("0", nullptr, cbTreeGoods);
  cbTreeGoods->Tree()->expandAll();
  if (!select.isEmpty() && select != "0") cbTreeGoods->SetCode(select);
}

void TGoodsCategoryEditFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // shown_ makes the name field take focus on the first show only.
  if (!shown_) {
    shown_ = true;
    lbedtCategory->setFocus();
  }
}

bool TGoodsCategoryEditFrm::eventFilter(QObject* o, QEvent* e) {
  // Delete and Backspace on the picker clear it and are consumed, so the combo never handles them
  // itself.
  if (o == cbTreeGoods && e->type() == QEvent::KeyPress) {
    const int k = static_cast<QKeyEvent*>(e)->key();
    if (k == Qt::Key_Delete || k == Qt::Key_Backspace) {
      cbTreeGoods->SetCurrentNode(nullptr);
      return true;
    }
  }
  return TBaseFrm::eventFilter(o, e);
}

void TGoodsCategoryEditFrm::BitBtn1Click() {
  // A blank picker text or a blank code both mean a top-level category, with parent "0".
  const QString parent = cbTreeGoods->currentText().isEmpty() || cbTreeGoods->Code().isEmpty() ? QString("0")
                                                                                                 : cbTreeGoods->Code();
  if (lbedtCategory->text().trimmed().isEmpty()) {
    msg::Error(U("请填写类别名称！"));
    lbedtCategory->setFocus();
    return;
  }
  int maxCount = 0, minCount = 0;
  // Min is checked before max. IntInRange writes the value through `out`; the first box that fails
  // shows its RangeText and takes the focus.
  for (auto [box, out] : {std::pair{cneMin, &minCount}, std::pair{cneMax, &maxCount}})
    if (!box->IntInRange(out)) {
      msg::Error(box->RangeText());
      box->setFocus();
      return;
    }
  const stock::TCategory c{lbedtCategory->text(), lbedtUnit->text(), maxCount, minCount, parent};
  try {
    // UpdateCategory returns the code the category now has. It is kept in FEditID so that SelectID
    // can find the row again after the reload.
    if (FTag == 1)
      FEditID = stock::UpdateCategory(FEditID, c);
    else
      stock::AddCategory(c);
  } catch (const EDbError& e) {
    msg::Error(e.Text());
    return;
  }
  lbedtCategory->clear();
  lbedtUnit->clear();
  cneMin->SetValue(0);
  cneMax->SetValue(0);
  // qobject_cast yields null when the editor was not opened from a TGoodsCategoryFrm; in that case
  // nothing is reloaded.
  if (auto* list = qobject_cast<TGoodsCategoryFrm*>(FParentFrm)) list->LoadData();
  // Editing ends the dialog; adding falls through and keeps it open.
  if (FTag == 1) {
    if (auto* list = qobject_cast<TGoodsCategoryFrm*>(FParentFrm)) list->SelectID(FEditID);
    accept();
    return;
  }
  // Ready for the next category below the same parent.
  LoadTree(parent);
  lbedtCategory->setFocus();
}
