/*
 * Implements the colour, size and brand list window and its editor. The list's radio index 0..2
 * picks the query and the column title, and it maps to the stock kind for deletes. The editor gets
 * a tag of index + 1 for adding, or its negative for editing. It saves through the stock calls and
 * reloads the list through FParentFrm.
 */
#include "other_set_frm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app_errors.h"
#include "category_post.h"
#include "data_grid.h"
#include "msg.h"
#include "oper.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Every query aliases its columns as OID and OName so one grid serves all three kinds. The order
// must match the radio buttons and the kind numbering used by the casts below.
const char* const kListSql[] = {
    "select colorid as OID,colorname as OName from ColorInfo order by colorid",
    "select sizeid as OID,sizename as OName from Sizeinfo order by sizeid",
    "select brandid as OID,Brand as OName from Brandinfo order by brandid",
};
const char* const kNameTitle[] = {"颜色", "尺码", "品牌"};
const char* const kEditCaption[] = {"颜色编辑", "尺码编辑", "品牌编辑"};
}  // namespace

// ---------------------------------------------------------------- list

TOtherSetFrm::TOtherSetFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("颜色/尺码/品牌设置"));
  setObjectName("TOtherSetFrm");
  resize(520, 460);
  auto* lay = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* box = new QGroupBox(U("设置选项"), this);
  auto* boxLay = new QVBoxLayout(box);
  RadioGroup1 = new QButtonGroup(this);
  const char* items[] = {"颜色设置", "尺码设置", "品牌设置"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(U(items[i]), box);
    RadioGroup1->addButton(r, i);
    boxLay->addWidget(r);
  }
  RadioGroup1->button(0)->setChecked(true);
  left->addWidget(box);
  auto addButton = [&](const char* caption, int right) {
    return ui::AddBarButton(left, this, U(caption), right, Qt::StrongFocus);
  };
  btnAdd = addButton("添加", 611);
  btnEdit = addButton("修改", 612);
  btnDel = addButton("删除", 613);
  btnExit = addButton("退出", 0);
  left->addStretch();
  lay->addLayout(left);
  DBGridEh1 = new TDataGrid(this);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("OID", U("编号"), 100);
  DBGridEh1->AddColumn("OName", U("颜色"), 200);
  DBGridEh1->SetSortable(true);
  DBGridEh1->SetShowFooter(false);
  lay->addWidget(DBGridEh1, 1);

  connect(RadioGroup1, &QButtonGroup::idClicked, this, [this](int id) { LoadData(id); });
  connect(btnAdd, &QPushButton::clicked, this, &TOtherSetFrm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TOtherSetFrm::btnEditClick);
  connect(btnDel, &QPushButton::clicked, this, &TOtherSetFrm::btnDelClick);
  connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
  // A double click edits only when 修改 is enabled, so it cannot bypass whatever disables that
  // button.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this] {
    if (btnEdit->isEnabled()) btnEditClick();
  });
  ApplyRights(this);
  LoadData(0);
}

// checkedId is -1 when no button is checked; that case falls back to colours.
int TOtherSetFrm::ItemIndex() const { return std::max(0, RadioGroup1->checkedId()); }

void TOtherSetFrm::LoadData(int idx) {
  // Indexes outside 0..2 are ignored, because they index the three tables.
  if (idx < 0 || idx > 2) return;
  // The button is checked here too, so a LoadData call from the editor keeps the radios in step.
  if (RadioGroup1->checkedId() != idx) RadioGroup1->button(idx)->setChecked(true);
  // The current code is kept so the same item can be reselected after the reload, compared
  // regardless of case.
  const QString keep = DBGridEh1->FieldStr("OID");
  DBGridEh1->Column(1).title = U(kNameTitle[idx]);
  DBGridEh1->UpdateColumns();
  // On a failed read SetData is never reached: the grid keeps its old data and no row is
  // reselected.
  if (!ui::TryRead(this, [&] { DBGridEh1->SetData(RunSql(kListSql[idx])); })) return;
  TMemTable* t = DBGridEh1->DataSet();
  for (int r = 0; t && !keep.isEmpty() && r < t->RecordCount(); ++r)
    if (t->Str(r, "OID").compare(keep, Qt::CaseInsensitive) == 0) {
      DBGridEh1->SetCurrentRow(r);
      break;
    }
}

void TOtherSetFrm::btnAddClick() {
  // A positive tag opens the editor for adding items of the checked kind.
  TOtherSetEditFrm f(this, ItemIndex() + 1);
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TOtherSetFrm::btnEditClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  // A negative tag opens it for editing the current row's item by its code.
  TOtherSetEditFrm f(this, -(ItemIndex() + 1), DBGridEh1->FieldStr("OID"));
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TOtherSetFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const auto kind = static_cast<stock::TOtherKind>(ItemIndex());
  const QString id = DBGridEh1->FieldStr("OID");
  // The refusal is checked before asking, so an item in use is never offered for deletion.
  const QString why = stock::OtherDeleteRefusal(kind, id);
  if (!why.isEmpty()) {
    msg::Error(why);
    return;
  }
  if (!msg::Ask(U("是否确定删除您选择的项目！"), false)) return;
  try {
    stock::DeleteOtherItem(kind, id);
  } catch (const EDbError& e) {
    msg::Error(e.Text());
  }
  // The list reloads even after a failed delete.
  LoadData(ItemIndex());
}

// ---------------------------------------------------------------- editor

TOtherSetEditFrm::TOtherSetEditFrm(QWidget* parent, int tag, const QString& id) : TBaseFrm(parent) {
  FTag = tag;
  FEditID = id;
  setObjectName("TOtherSetEditFrm");
  setWindowTitle(U(kEditCaption[Kind()]));
  auto* g = new QGridLayout(this);
  lbedtID = new TLabeledEdit(U("编号："), this);
  lbedtID->setObjectName("lbedtID");
  lbedtID->setMaxLength(20);
  lbedtName = new TLabeledEdit(U("名称："), this);
  lbedtName->setObjectName("lbedtName");
  lbedtName->setMaxLength(50);
  g->addWidget(lbedtID->EditLabel(), 0, 0);
  g->addWidget(lbedtID, 0, 1);
  g->addWidget(lbedtName->EditLabel(), 1, 0);
  g->addWidget(lbedtName, 1, 1);
  BitBtn1 = new QPushButton(U("保存"), this);
  BitBtn2 = new QPushButton(U("取消"), this);
  auto* buttons = ui::ButtonRow({BitBtn1, BitBtn2});
  g->addLayout(buttons, 2, 0, 1, 2);
  OnMyKeyPress(lbedtID);
  OnMyKeyPress(lbedtName);
  connect(BitBtn1, &QPushButton::clicked, this, &TOtherSetEditFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  // Editing loads the stored row; when no row is found the boxes and FOldName stay empty.
  if (FTag < 0) {
    const char* sql[] = {"Select * from ColorInfo where ColorID=:cID", "Select * from SizeInfo  where SizeID=:cID",
                         "Select * from BrandInfo where BrandID=:cID"};
    const char* nameField[] = {"ColorName", "SizeName", "Brand"};
    const char* idField[] = {"ColorID", "SizeID", "BrandID"};
    if (PResultSet rs = RunSql(sql[Kind()], {FEditID})) {
      lbedtID->setText(rs->Str(idField[Kind()]));
      lbedtName->setText(rs->Str(nameField[Kind()]));
      FOldName = lbedtName->text();
    }
  }
}

// Tags 1..3 and -1..-3 give 0..2; any other value is clamped into that range.
int TOtherSetEditFrm::Kind() const { return std::clamp(std::abs(FTag) - 1, 0, 2); }

void TOtherSetEditFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  (FTag < 0 ? lbedtName : lbedtID)->setFocus();
}

void TOtherSetEditFrm::BitBtn1Click() {
  const auto kind = static_cast<stock::TOtherKind>(Kind());
  if (lbedtID->text().trimmed().isEmpty()) {
    msg::Error(U("请填写编号！"));
    lbedtID->setFocus();
    return;
  }
  if (lbedtName->text().trimmed().isEmpty()) {
    msg::Error(U("请填写名称！"));
    lbedtName->setFocus();
    return;
  }
  // When editing, the item's own code is passed so that its current name and code do not count as
  // taken.
  const QString except = FTag < 0 ? FEditID : QString();
  // The name is checked before the code, so a clash of both reports the name.
  if (stock::OtherNameExists(kind, lbedtName->text(), except)) {
    msg::Error(lbedtName->text().trimmed() + U("已经存在！"));
    lbedtName->setFocus();
    return;
  }
  if (stock::OtherIDExists(kind, lbedtID->text(), except)) {
    msg::Error(U("编号") + lbedtID->text().trimmed() + U("已经存在！"));
    lbedtID->setFocus();
    return;
  }
  try {
    if (FTag < 0)
      stock::UpdateOtherItem(kind, FEditID, lbedtID->text(), lbedtName->text());
    else
      stock::AddOtherItem(kind, lbedtID->text(), lbedtName->text());
  } catch (const EDbError& e) {
    msg::Error(e.Text());
    return;
  }
  // The boxes are cleared and the list reloaded after each save. Adding then stays open on the
  // code box for the next item, while editing closes the dialog.
  lbedtID->clear();
  lbedtName->clear();
  // Only a list window set as FParentFrm is reloaded; any other parent is left alone.
  if (auto* list = qobject_cast<TOtherSetFrm*>(FParentFrm)) list->LoadData(Kind());
  if (FTag < 0) {
    accept();
    return;
  }
  lbedtID->setFocus();
}
