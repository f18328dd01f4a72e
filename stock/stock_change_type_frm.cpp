/*
 * Holds the list window for stock change types and the dialog that adds or edits one. Both go
 * through the stock:: functions for every read check and every write, and show the EDbError text
 * those functions raise. The list opens the editor as a modal dialog and passes itself in as
 * FParentFrm. After each save the editor calls the list's LoadData, which reloads the grid and
 * keeps the same type selected. In add mode the editor stays open for further entries; in edit
 * mode it closes after a successful save.
 */
#include "stock_change_type_frm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "msg.h"
#include "oper.h"
#include "stock_change_post.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TStorageChangeTypeFrm::TStorageChangeTypeFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("库存变动类型管理"));
  setObjectName("TStorageChangeTypeFrm");
  resize(520, 420);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  // The numbers are right codes, so ApplyRights can enable or disable these buttons for the
  // current operator.
  btnAdd = ui::AddBarButton(bar, this, U("添加[F2]"), 611);
  btnEdit = ui::AddBarButton(bar, this, U("修改[F3]"), 612);
  btnDel = ui::AddBarButton(bar, this, U("删除[F4]"), 613);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  lay->addLayout(bar);
  DBGridEh1 = new TDataGrid(this);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("categoryid", U("类别编号"), 90).FooterText(U("合计"));
  DBGridEh1->AddColumn("category", U("类别名称"), 180).FooterCount(U("共0种"));
  DBGridEh1->AddColumn("inout", U("出库/入库"), 90);
  lay->addWidget(DBGridEh1, 1);
  connect(btnAdd, &QPushButton::clicked, this, &TStorageChangeTypeFrm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TStorageChangeTypeFrm::btnEditClick);
  connect(btnDel, &QPushButton::clicked, this, &TStorageChangeTypeFrm::btnDelClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // A double-click edits the type only when the edit button is enabled, so it follows the same
  // rights as the button.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this] {
    if (btnEdit->isEnabled()) btnEditClick();
  });
  ApplyRights(this);
  LoadData();
}

void TStorageChangeTypeFrm::LoadData() {
  // The current code is read before SetData replaces the data, so the same type can be selected
  // again afterwards.
  const QString keep = DBGridEh1->FieldStr("categoryid");
  if (!ui::TryRead(this, [this] {
        // Ordering by length first puts "qtct100" after "qtct99". Codes of equal length then
        // compare as text, so "qtct09" comes before "qtct10".
        DBGridEh1->SetData(RunSql("select * from storagechangetype order by length(categoryid),categoryid"));
      }))
    return;
  TMemTable* t = DBGridEh1->DataSet();
  // The code match ignores case. When nothing matches, or nothing was selected before, the grid's
  // own current row is kept.
  for (int r = 0; t && !keep.isEmpty() && r < t->RecordCount(); ++r)
    if (t->Str(r, "categoryid").compare(keep, Qt::CaseInsensitive) == 0) {
      DBGridEh1->SetCurrentRow(r);
      break;
    }
}

void TStorageChangeTypeFrm::btnAddClick() {
  TEditStgCngTpFrm f(this, 0);
  // The editor needs the list to refresh it after each save, because in add mode it stays open.
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TStorageChangeTypeFrm::btnEditClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  TEditStgCngTpFrm f(this, 1, DBGridEh1->FieldStr("categoryid"));
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TStorageChangeTypeFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  if (!msg::Ask(U("确定要删除吗？"), false, QString::fromUtf8(msg::kTitle), this)) return;
  try {
    stock::DeleteChangeType(DBGridEh1->FieldStr("categoryid"));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  // The grid is reloaded only after a successful delete; a refusal leaves the list as it was.
  LoadData();
}

bool TStorageChangeTypeFrm::FormKeyDown(QKeyEvent* e) {
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnAdd}, {Qt::Key_F3, btnEdit}, {Qt::Key_F4, btnDel}})) return true;
  return TBaseFrm::FormKeyDown(e);
}

// ---------------------------------------------------------------- editor

TEditStgCngTpFrm::TEditStgCngTpFrm(QWidget* parent, int tag, const QString& code) : TBaseFrm(parent) {
  FTag = tag;
  FCode = code;
  setWindowTitle(U("库存变动类型编辑"));
  setObjectName("TEditStgCngTpFrm");
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setMaxLength(50);
  ComboBox1 = new QComboBox(this);
  // Index 0 is 出库 and index 1 is 入库. The constructor picks an index from the stored direction's
  // sign, and the save passes the chosen text on as the direction.
  ComboBox1->addItems({U("出库"), U("入库")});
  form->addRow(U("类别名称："), Edit1);
  form->addRow(U("变动类型："), ComboBox1);
  lay->addLayout(form);
  BitBtn1 = new QPushButton(U("保存"), this);
  BitBtn2 = new QPushButton(U("取消"), this);
  lay->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  OnMyKeyPress(Edit1);
  OnMyKeyPress(ComboBox1);
  connect(BitBtn1, &QPushButton::clicked, this, &TEditStgCngTpFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  if (FTag == 1) {
    stock::TChangeType t;
    // If the code no longer exists, the fields stay empty, and saving then gets the "此类型不存在"
    // refusal from UpdateChangeType.
    if (stock::FindChangeType(FCode, &t)) {
      Edit1->setText(t.category);
      ComboBox1->setCurrentIndex(stock::ChangeTypeSign(t.inout) < 0 ? 0 : 1);
    }
  }
  Edit1->setFocus();
}

void TEditStgCngTpFrm::BitBtn1Click() {
  const QString name = Edit1->text().trimmed();
  try {
    if (FTag == 1) {
      stock::UpdateChangeType(FCode, name, ComboBox1->currentText());
    } else {
      stock::AddChangeType(name, ComboBox1->currentText());
    }
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
    Edit1->setFocus();
    return;
  }
  // The reload happens only when the parent really is the list window.
  if (auto* list = qobject_cast<TStorageChangeTypeFrm*>(FParentFrm)) list->LoadData();
  if (FTag == 1) {
    msg::Info(U("操作完成！"), QString::fromUtf8(msg::kTitle), this);
    accept();
    return;
  }
  // In add mode the dialog stays open with an empty name, ready for the next type.
  Edit1->clear();
  Edit1->setFocus();
}
