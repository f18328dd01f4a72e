/*
 * Runs promotion upkeep in two dialogs. The list window loads rows from stock::LoadGoodsActions
 * under the 未过期/已过期 choice and an optional search text, then opens the editor modally for add (tag
 * 0) or edit (tag 1 plus the row's id). The editor finds the style in the style box by a LIKE
 * search, an exact look-up or the goods picker, and fills the read-only name, brand and category
 * boxes. Saving checks the entry with stock::GoodsActionRefusal, writes it with AddGoodsAction or
 * UpdateGoodsAction, and then reloads the list window it was given, if any.
 */
#include "goods_action_frm.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "data_grid.h"
#include "edits.h"
#include "goods_action_ops.h"
#include "like_text.h"
#include "msg.h"
#include "oper.h"
#include "pickers_frm.h"
#include "tool_bar.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The style with its brand, category and summed variant stock; a style
// without variants is never found.
const char* const kStyleSql =
    "select T1.*,Brand,CurStorageCount,category from GoodsInfo T1,BrandInfo T2,goodscategory T4,"
    "(select StyleID,sum(CurStorageCount) as CurStorageCount from goodsdetailinfo group by styleid) as T3 "
    "where T1.BrandID=T2.BrandID and T1.StyleID=T3.StyleID and T1.categoryid=t4.categoryid and ";
}  // namespace

// ---------------------------------------------------------------- list

TGoodsActionMngFrm::TGoodsActionMngFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("商品促销活动管理"));
  setObjectName("TGoodsActionMngFrm");
  resize(900, 560);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnAdd = ui::AddBarButton(bar, this, U("添加"), 301);
  btnEdit = ui::AddBarButton(bar, this, U("修改"), 302);
  btnDel = ui::AddBarButton(bar, this, U("删除"), 303);
  btnPrint = ui::AddBarButton(bar, this, U("打印"), 315);
  btnExport = ui::AddBarButton(bar, this, U("导出EXCEL"), 316);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  lay->addLayout(bar);

  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel(U("商品查找："), this));
  txtFind = new QLineEdit(this);
  txtFind->setObjectName("txtFind");
  find->addWidget(txtFind, 1);
  find->addWidget(new QLabel(U("（查找内容为款号、商品名称、简码）"), this));
  rbRunning = new QRadioButton(U("未过期"), this);
  rbExpired = new QRadioButton(U("已过期"), this);
  rbRunning->setChecked(true);
  find->addWidget(rbRunning);
  find->addWidget(rbExpired);
  btnQuery = new QPushButton(U("查询"), this);
  btnQuery->setAutoDefault(false);
  find->addWidget(btnQuery);
  lay->addLayout(find);

  DBGridEh1 = new TDataGrid(this);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("StyleID", U("款号"), 90).FooterText(U("共有："));
  DBGridEh1->AddColumn("goodsname", U("商品名称"), 150).FooterCount(U("0种商品"));
  DBGridEh1->AddColumn("Brand", U("品牌"), 80);
  DBGridEh1->AddColumn("unit", U("单位"), 50);
  DBGridEh1->AddColumn("category", U("类型"), 90);
  DBGridEh1->AddColumn("actionbegin", U("开始日期"), 90);
  DBGridEh1->AddColumn("actionend", U("结束日期"), 90);
  DBGridEh1->AddColumn("actionRebate", U("折扣"), 60).Format("0.00");
  DBGridEh1->SetShowRecNo(true);
  DBGridEh1->SetFrozenCols(2);
  lay->addWidget(DBGridEh1, 1);

  connect(btnAdd, &QPushButton::clicked, this, &TGoodsActionMngFrm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TGoodsActionMngFrm::btnEditClick);
  connect(btnDel, &QPushButton::clicked, this, &TGoodsActionMngFrm::btnDelClick);
  connect(btnPrint, &QPushButton::clicked, this, [this] { DBGridEh1->PrintPreview(U("商品促销活动报表")); });
  connect(btnExport, &QPushButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnQuery, &QPushButton::clicked, this, &TGoodsActionMngFrm::btnQueryClick);
  connect(txtFind, &QLineEdit::returnPressed, this, &TGoodsActionMngFrm::btnQueryClick);
  // toggled fires on both checking and unchecking, and rbExpired is in the same exclusive group,
  // so this one connection covers switching either way; the reload drops any search text in
  // txtFind.
  connect(rbRunning, &QRadioButton::toggled, this, [this] { Loaddata(QString()); });
  // Going through btnEdit's enabled state means that if the edit button is disabled,
  // double-clicking a row does nothing too.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this] {
    if (btnEdit->isEnabled()) btnEditClick();
  });
  // Runs before the first load, so the buttons are already set when the grid first fills.
  ApplyRights(this);
  Loaddata(QString());
}

void TGoodsActionMngFrm::Loaddata(const QString& qstr) {
  // On a database error SetData is never reached, so the grid keeps the rows it showed before.
  try {
    DBGridEh1->SetData(stock::LoadGoodsActions(qstr, rbExpired->isChecked()));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
  }
}

void TGoodsActionMngFrm::btnQueryClick() { Loaddata(txtFind->text().trimmed()); }

void TGoodsActionMngFrm::btnAddClick() {
  // The editor gets this window as its list, so a save refreshes the grid while the modal editor
  // stays open.
  TGoodsActionEditFrm f(this, 0, QString(), this);
  ui::ExecModal(&f);
}

void TGoodsActionMngFrm::btnEditClick() {
  // A negative current row means there is no selection; without it there is no id to edit.
  if (DBGridEh1->CurrentRow() < 0) return;
  TGoodsActionEditFrm f(this, 1, DBGridEh1->FieldStr("id"), this);
  ui::ExecModal(&f);
}

void TGoodsActionMngFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  if (!msg::Ask(U("确定删除改记录吗？"), true, U(msg::kTitle), this)) return;
  try {
    // The list is reloaded even when the delete fails; like a choice switch, the reload drops any
    // search text.
    stock::DeleteGoodsAction(DBGridEh1->FieldStr("id"));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
  }
  Loaddata(QString());
}

// ---------------------------------------------------------------- editor

TGoodsActionEditFrm::TGoodsActionEditFrm(QWidget* parent, int tag, const QString& id, TGoodsActionMngFrm* list)
    : TBaseFrm(parent), FID(id), list_(list) {
  FTag = tag;
  FParentFrm = list;
  setWindowTitle(U("商品促销编辑"));
  setObjectName("TGoodsActionEditFrm");
  auto* lay = new QVBoxLayout(this);

  auto* g1 = new QGroupBox(U("商品信息"), this);
  auto* l1 = new QGridLayout(g1);
  txtStyleID = new TButtonEdit(g1);
  txtStyleID->setObjectName("txtStyleID");
  // Only the style box takes typing; the other three goods boxes are filled by Fill.
  txtStyleID->setMaxLength(20);
  txtStyleID->setToolTip(U("点击按钮可以打开商品选择框"));
  txtGoodsName = new QLineEdit(g1);
  txtBrand = new QLineEdit(g1);
  txtCategory = new QLineEdit(g1);
  for (QLineEdit* e : {txtGoodsName, txtBrand, txtCategory}) {
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
  }
  const char* caps1[] = {"商品款号：", "商品名称：", "商品品牌：", "商品类别："};
  QLineEdit* edits1[] = {txtStyleID, txtGoodsName, txtBrand, txtCategory};
  for (int i = 0; i < 4; ++i) {
    l1->addWidget(new QLabel(U(caps1[i]), g1), i, 0);
    l1->addWidget(edits1[i], i, 1);
  }
  lay->addWidget(g1);

  auto* g2 = new QGroupBox(U("促销信息"), this);
  auto* l2 = new QGridLayout(g2);
  // Both date boxes start at today; in edit mode they are overwritten below with the stored dates.
  auto date = [g2] {
    auto* d = new QDateEdit(g2);
    d->setDisplayFormat("yyyy-MM-dd");
    d->setCalendarPopup(true);
    d->setDate(QDate::currentDate());
    return d;
  };
  dtpBegin = date();
  dtpEnd = date();
  txtRebate = new TNumEdit(g2, 2);
  // Keeps the factor from 0 to 1 with two decimals; 1 is the full price, and GoodsActionRefusal
  // rejects 0 when saving.
  txtRebate->SetRange(0, 1);
  txtRebate->SetValue(1);
  l2->addWidget(new QLabel(U("开始日期："), g2), 0, 0);
  l2->addWidget(dtpBegin, 0, 1);
  l2->addWidget(new QLabel(U("结束日期："), g2), 1, 0);
  l2->addWidget(dtpEnd, 1, 1);
  l2->addWidget(new QLabel(U("商品折扣："), g2), 2, 0);
  l2->addWidget(txtRebate, 2, 1);
  l2->addWidget(new QLabel(U("（大于0且不大于1，1为原价，0.85为八五折）"), g2), 2, 2);
  lay->addWidget(g2);

  BitBtn1 = new QPushButton(U("保存"), this);
  BitBtn2 = new QPushButton(U("取消"), this);
  lay->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  for (QWidget* w : {static_cast<QWidget*>(dtpBegin), static_cast<QWidget*>(dtpEnd), static_cast<QWidget*>(txtRebate)})
    OnMyKeyPress(w);

  // Upper-cases typed text while keeping the caret where it was, since setText would move it to
  // the end. textEdited is emitted only for user edits, so this setText does not trigger the
  // handler again.
  connect(txtStyleID, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t != t.toUpper()) {
      const int pos = txtStyleID->cursorPosition();
      txtStyleID->setText(t.toUpper());
      txtStyleID->setCursorPosition(pos);
    }
  });
  connect(txtStyleID, &QLineEdit::returnPressed, this, &TGoodsActionEditFrm::txtStyleIDReturn);
  connect(txtStyleID, &TButtonEdit::ButtonClick, this, &TGoodsActionEditFrm::txtStyleIDButtonClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TGoodsActionEditFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  if (FTag == 1) {
    // The dates are stored as text, and only their first 10 characters ("yyyy-MM-dd") are parsed.
    // If no row is found, the boxes keep their add-mode defaults but the style is still locked.
    PResultSet rs = RunSql("select * from goodsactionlog where id=:fid", {FID});
    if (rs) {
      txtStyleID->setText(rs->Str("styleID"));
      // The look-up fills the name, brand and category. If the style no longer matches kStyleSql,
      // for example because it has no variants left, the not-found message is shown while the
      // dialog opens.
      LookupExact();
      dtpBegin->setDate(QDate::fromString(rs->Str("actionbegin").left(10), "yyyy-MM-dd"));
      dtpEnd->setDate(QDate::fromString(rs->Str("actionEnd").left(10), "yyyy-MM-dd"));
      txtRebate->SetValue(rs->Real("actionrebate"));
    }
    // The style of a stored promotion is not changed here.
    txtStyleID->setReadOnly(true);
    txtStyleID->SetButtonVisible(false);
    txtStyleID->setFocusPolicy(Qt::NoFocus);
    dtpBegin->setFocus();
  } else {
    txtStyleID->setFocus();
  }
}

void TGoodsActionEditFrm::Fill(const PResultSet& rs) {
  txtStyleID->setText(rs->Str("StyleID"));
  txtGoodsName->setText(rs->Str("GoodsName"));
  txtBrand->setText(rs->Str("Brand"));
  txtCategory->setText(rs->Str("category"));
}

void TGoodsActionEditFrm::ClearGoods() {
  for (QLineEdit* e : {static_cast<QLineEdit*>(txtStyleID), txtGoodsName, txtBrand, txtCategory}) e->clear();
}

void TGoodsActionEditFrm::txtStyleIDReturn() {
  // In edit mode the style is fixed, so Enter just moves on to the next box.
  if (txtStyleID->isReadOnly()) {
    focusNextChild();
    return;
  }
  const QString text = txtStyleID->text().trimmed();
  if (text.isEmpty()) return;
  // The text is escaped and wrapped for a contains match, so the operator can type any part of the
  // style ID or the goods name.
  const QString like = LikeContains(text);
  const QString esc = QString::fromLatin1(kLikeEscape);
  PResultSet rs = RunSql(QString::fromUtf8(kStyleSql) + "(T1.StyleID like :sid" + esc + " or GoodsName like :gn" + esc + ")",
                         {like, like});
  if (!rs) {
    msg::Error(U("无此商品信息！"), U(msg::kTitle), this);
    return;
  }
  // Exactly one hit is filled in directly. With several hits the picker opens, pre-filtered by the
  // same typed text.
  if (rs->RecordCount() == 1) {
    Fill(rs);
    dtpBegin->setFocus();
    return;
  }
  txtStyleIDButtonClick();
}

void TGoodsActionEditFrm::txtStyleIDButtonClick() {
  if (txtStyleID->isReadOnly()) return;
  // Mode 1 picks a style; the picker gets the current box text as its starting filter, and an
  // empty result means it was cancelled.
  const QString picked = TSelGoodsFrm::Pick(this, 1, txtStyleID->text().trimmed());
  if (picked.isEmpty()) return;
  txtStyleID->setText(picked);
  // The picked style is looked up again so that the goods boxes come from kStyleSql. If it is not
  // found, the message is shown and focus stays in place.
  if (LookupExact()) dtpBegin->setFocus();
}

bool TGoodsActionEditFrm::LookupExact() {
  const QString text = txtStyleID->text().trimmed();
  // Exact match on the style ID or the whole goods name. If both find rows, Fill uses the row the
  // result set starts on.
  PResultSet rs = RunSql(QString::fromUtf8(kStyleSql) + "(T1.StyleID = :sid or GoodsName = :gn)", {text, text});
  if (!rs) {
    msg::Error(U("无此商品信息！"), U(msg::kTitle), this);
    return false;
  }
  Fill(rs);
  return true;
}

void TGoodsActionEditFrm::BitBtn1Click() {
  stock::TGoodsAction a;
  a.ID = FID;
  // Upper-cased again because text set without user typing, such as a pick, never passes through
  // the textEdited handler.
  a.StyleID = txtStyleID->text().trimmed().toUpper();
  a.Begin = dtpBegin->date();
  a.End = dtpEnd->date();
  a.Rebate = txtRebate->Value();
  // The second argument is true only when adding; edit mode passes FID in a.ID.
  const QString why = stock::GoodsActionRefusal(a, FTag != 1);
  if (!why.isEmpty()) {
    msg::Error(why, U(msg::kTitle), this);
    // Focus depends on exact message texts from GoodsActionRefusal. Any other or reworded refusal
    // sends focus to the style box.
    if (why == U("活动结束日期不能小于开始日期！")) dtpEnd->setFocus();
    else if (why == U("商品折扣必须大于0且不大于1！")) txtRebate->setFocus();
    else txtStyleID->setFocus();
    return;
  }
  try {
    if (FTag == 1) {
      stock::UpdateGoodsAction(a);
    } else {
      stock::AddGoodsAction(a);
    }
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
    return;
  }
  // When the editor was opened alone (list_ null) there is no list window to refresh.
  if (list_) list_->Loaddata(QString());
  if (FTag == 1) {
    accept();
    return;
  }
  // Ready for the next entry: the dates stay, the factor is the full price.
  ClearGoods();
  txtRebate->SetValue(1);
  txtStyleID->setFocus();
}

void RegisterGoodsActionWindows() {
  // The editor opened here has no list, so its saves refresh nothing.
  RegisterWindow("TGoodsActionMngFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TGoodsActionMngFrm>(p); });
  RegisterWindow("TGoodsActionEditFrm",
                 [](QWidget* p, int) { TBaseFrm::ShowFrm<TGoodsActionEditFrm>(p, 0, QString(), nullptr); });
}
