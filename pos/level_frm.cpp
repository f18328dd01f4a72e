/*
 * Two modal windows for client levels: a list with add, modify and delete tools, and an editor
 * that adds or edits one level. The list fills its grid from levels::LevelList. Add and modify
 * open TEditLevelFrm with the list as its parent, and each successful save calls the list's
 * LoadData, so the grid shows the change and keeps its selection. Deleting asks
 * levels::DeleteRefusal first, then asks for confirmation, then calls levels::DeleteLevel, and a
 * refusal from either step appears as a warning. The editor checks its three boxes with the levels
 * parsing helpers before it writes anything.
 */
#include "level_frm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "edits.h"
#include "level_ops.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "tool_bar.h"
#include "window_registry.h"

namespace {
// Builds a QString from a UTF-8 literal, and every caption in this file goes through it.
QString U(const char* s) { return QString::fromUtf8(s); }
const QString kTitle = QString::fromUtf8(msg::kTitle);
}  // namespace

// ================================================================ level list

TLevelSetFrm::TLevelSetFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("会员级别设置"));
  auto* bar = new QHBoxLayout;
  // Each tool gets its caption, the number passed on to ui::AddBarTool and a width of 72. The
  // close tool passes 0.
  auto tool = [&](const char* caption, int right) { return ui::AddBarTool(bar, U(caption), right, 72); };
  btnAdd = tool("添加[F2]", 611);
  btnMod = tool("修改[F3]", 612);
  btnDel = tool("删除[F4]", 613);
  btnClose = tool("返回系统", 0);
  bar->addStretch();

  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("levelname", U("级别名称"), 140).FooterCount(U("共有记录：0条"));
  DBGridEh1->AddColumn("lrebate", U("折扣"), 70).Format("0.00");
  DBGridEh1->AddColumn("updatepoint", U("升级积分"), 90);
  // The hidden levelid column lets LoadData and the buttons read the current row's ID without
  // showing it.
  DBGridEh1->AddColumn("levelid", "levelid").Hidden();
  DBGridEh1->UpdateColumns();

  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addWidget(DBGridEh1, 1);
  resize(440, 380);

  connect(btnAdd, &QToolButton::clicked, this, &TLevelSetFrm::btnAddClick);
  connect(btnMod, &QToolButton::clicked, this, &TLevelSetFrm::btnModClick);
  connect(btnDel, &QToolButton::clicked, this, &TLevelSetFrm::btnDelClick);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  // A double-click edits the row only while the modify tool is enabled, so it does nothing when
  // that tool has been disabled.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this](int, int) {
    if (btnMod->isEnabled()) btnModClick();
  });
  LoadData();
  ApplyRights(this);
}

int TLevelSetFrm::ShowForm(QWidget* parent) {
  TLevelSetFrm f(parent);
  return ui::ExecModal(&f);
}

bool TLevelSetFrm::FormKeyDown(QKeyEvent* e) {
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnAdd}, {Qt::Key_F3, btnMod}, {Qt::Key_F4, btnDel}})) return true;
  return TBaseFrm::FormKeyDown(e);
}

void TLevelSetFrm::LoadData() {
  // Holds the selected ID from before the reload so the same level can be selected again
  // afterwards. It is empty when no row is current.
  const QString keep = DBGridEh1->FieldStr("levelid");
  if (!ui::TryRead(this, [this] { DBGridEh1->SetData(levels::LevelList()); })) return;
  const TMemTable* t = DBGridEh1->DataSet();
  // Searches the reloaded data set by record index, and SetCurrentRow takes that index.
  for (int r = 0; r < t->RecordCount(); ++r)
    if (t->Str(r, "levelid") == keep) {
      DBGridEh1->SetCurrentRow(r);
      return;
    }
  // When the held level is gone (for example just deleted) or nothing was selected, the first
  // displayed row becomes current. DataRowOf(0) turns display position 0 into the data row that
  // SetCurrentRow expects.
  if (DBGridEh1->RowCount() > 0) DBGridEh1->SetCurrentRow(DBGridEh1->DataRowOf(0));
}

void TLevelSetFrm::btnAddClick() {
  // Tag 0 opens the editor in add mode. It stays open for several adds and reloads this list after
  // each one.
  TEditLevelFrm f(0, QString(), this);
  ui::ExecModal(&f);
}

void TLevelSetFrm::btnModClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  TEditLevelFrm f(1, DBGridEh1->FieldStr("levelid"), this);
  ui::ExecModal(&f);
}

void TLevelSetFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const QString id = DBGridEh1->FieldStr("levelid");
  // The guard runs before the confirmation, so a level that is in use is refused without asking.
  // An empty text means deletion may go ahead.
  QString refusal = levels::DeleteRefusal(id);
  if (refusal.isEmpty()) {
    if (!msg::Ask(U("确定要删除此级别吗？"), false, kTitle, this)) return;
    // DeleteLevel runs the guard again inside its transaction, so a client that takes the level
    // between the two checks still produces a refusal, shown by the same warning.
    refusal = levels::DeleteLevel(id);
  }
  if (!refusal.isEmpty()) {
    msg::Warn(refusal, kTitle, this);
    return;
  }
  // Reloads only after a real delete. Because the deleted ID is no longer found, LoadData falls
  // back to the first row.
  LoadData();
}

// ================================================================ level editor

TEditLevelFrm::TEditLevelFrm(int tag, const QString& levelID, TLevelSetFrm* list) : TBaseFrm(list), FLevelID(levelID) {
  // Tag 1 loads and updates FLevelID, and any other value inserts a new level.
  FTag = tag;
  FParentFrm = list;
  setWindowTitle(U("会员级别编辑"));
  Edit1 = new QLineEdit;
  Edit1->setMaxLength(50);
  KvoNumEdit1 = new TNumEdit(nullptr, 2);
  // The factor has two decimals and a range of 0..1. A new level starts at 1 with 0 upgrade
  // points.
  KvoNumEdit1->SetRange(0, 1);
  KvoNumEdit1->SetValue(1);
  KvoNumEdit2 = new TNumEdit(nullptr, 0);
  KvoNumEdit2->SetRange(0, 99999999);
  KvoNumEdit2->SetValue(0);
  auto* form = new QFormLayout;
  form->addRow(U("级别名称："), Edit1);
  form->addRow(U("折    扣："), KvoNumEdit1);
  form->addRow(U("升级积分："), KvoNumEdit2);
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, KvoNumEdit1, KvoNumEdit2}) OnMyKeyPress(w);
  btnSave = new QPushButton(U("保存"));
  btnCancel = new QPushButton(U("取消"));
  auto* buttons = ui::ButtonRow({btnSave, btnCancel});
  auto* main = new QVBoxLayout(this);
  main->addLayout(form);
  main->addLayout(buttons);
  connect(btnSave, &QPushButton::clicked, this, &TEditLevelFrm::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  if (FTag == 1) {
    levels::TLevelRec l;
    // When the level cannot be found, the boxes keep their defaults.
    if (levels::LoadLevel(FLevelID, &l)) {
      Edit1->setText(l.LevelName);
      KvoNumEdit1->SetValue(l.LRebate);
      KvoNumEdit2->SetValue(l.UpdatePoint);
    }
  }
}

void TEditLevelFrm::btnSaveClick() {
  levels::TLevelRec l;
  l.LevelID = FLevelID;
  l.LevelName = Edit1->text().trimmed();
  if (l.LevelName.isEmpty()) {
    msg::Info(U("请填写级别名称！"), kTitle, this);
    Edit1->setFocus();
    return;
  }
  // The box text is read back and must be a finite number from 0 to 1, so for example 0.85 passes
  // and 1.2 is refused.
  if (!levels::ParseLevelRebate(KvoNumEdit1->text(), &l.LRebate)) {
    msg::Info(U("折扣请输入0到1之间的数字！"), kTitle, this);
    KvoNumEdit1->setFocus();
    return;
  }
  if (!levels::ParseUpdatePoint(KvoNumEdit2->text(), &l.UpdatePoint)) {
    msg::Info(U("升级积分请输入0到99999999之间的整数！"), kTitle, this);
    KvoNumEdit2->setFocus();
    return;
  }
  // A zero factor is allowed only after confirmation. Declining puts focus back on the discount
  // box and saves nothing.
  if (l.LRebate == 0 && !msg::Ask(U("折扣为零，是否继续？"), true, kTitle, this)) {
    KvoNumEdit1->setFocus();
    return;
  }
  // A database error is shown and the editor stays open with the input as typed.
  try {
    if (FTag == 1) levels::UpdateLevel(l);
    else FLevelID = levels::InsertLevel(l);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  // The list is reloaded before the message, so it already shows the saved row.
  if (auto* list = qobject_cast<TLevelSetFrm*>(FParentFrm)) list->LoadData();
  msg::Info(U("操作完成！"), kTitle, this);
  // An edit closes the editor. An add resets the boxes to their defaults and stays open for the
  // next level.
  if (FTag == 1) {
    accept();
    return;
  }
  Edit1->clear();
  KvoNumEdit1->SetValue(1);
  KvoNumEdit2->SetValue(0);
  Edit1->setFocus();
}

void RegisterLevelWindows() {
  // The registry's int argument is ignored.
  RegisterWindow("TLevelSetFrm", [](QWidget* parent, int) { TLevelSetFrm::ShowForm(parent); });
}
