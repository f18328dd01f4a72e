/*
 * Builds the two operator dialogs: a list of operators with a read-only view of the current
 * operator's rights, and a form that adds or edits one operator. The list opens the form modally
 * and gives it an OnSaved callback that reloads the list, so each save shows at once. Both dialogs
 * build their rights tree through RightsGroup. Deleting, stopping and saving go through the oper
 * functions, after which the list reloads and reselects the operator that was current if it is
 * still there. The file also registers two windows by name for the main window.
 */
#include "oper_frm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app_errors.h"
#include "app_env.h"
#include "define_fun.h"
#include "dm.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "data_grid.h"
#include "report_design_frm.h"
#include "tool_bar.h"
#include "tree_fill.h"
#include "window_registry.h"

namespace {
// Decodes the literal as UTF-8, which the Chinese captions in this source need.
QString U(const char* s) { return QString::fromUtf8(s); }

// The group "操作员权限" with the tick-box tree of every right, expanded.
QGroupBox* RightsGroup(QTreeWidget** tree) {
  auto* group = new QGroupBox(U("操作员权限"));
  *tree = new QTreeWidget;
  (*tree)->setHeaderHidden(true);
  auto* gl = new QVBoxLayout(group);
  gl->addWidget(*tree);
  // The rights list is loaded just for this fill. FillCheckTree builds the tick tree under the
  // root code "0", and the node list is then cleared again.
  LoadRightsList();
  FillCheckTree("0", nullptr, *tree);
  ClearNodeList();
  (*tree)->expandAll();
  return group;
}
}  // namespace

// Lays out the fields on the left and the rights tree on the right, then, only with FTag 1, fills
// them from the stored row of operId. The password boxes are never filled in edit mode, so they
// open empty and an untouched pair keeps the stored password.
TAddOperFrm::TAddOperFrm(QWidget* parent, int tag, const QString& operId) : TBaseFrm(parent) {
  FTag = tag;
  setWindowTitle(U("添加操作员"));
  txtID = new QLineEdit;
  txtID->setMaxLength(10);
  txtName = new QLineEdit;
  txtName->setMaxLength(50);
  txtPsw = new QLineEdit;
  txtPsw2 = new QLineEdit;
  for (QLineEdit* e : {txtPsw, txtPsw2}) {
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(64);
  }
  txtTel = new QLineEdit;
  txtTel->setMaxLength(30);
  memRemark = new QPlainTextEdit;
  memRemark->setFixedHeight(70);
  auto* form = new QFormLayout;
  form->addRow(U("操作员编号："), txtID);
  form->addRow(U("操作员名称："), txtName);
  form->addRow(U("操作员密码："), txtPsw);
  form->addRow(U("密码确认："), txtPsw2);
  form->addRow(U("联系电话："), txtTel);
  form->addRow(U("备注信息："), memRemark);
  for (QLineEdit* e : {txtID, txtName, txtPsw, txtPsw2, txtTel}) OnMyKeyPress(e);

  auto* group = RightsGroup(&tvRights);

  auto* ok = new QPushButton(U("确定"));
  auto* cancel = new QPushButton(U("取消"));
  auto* buttons = ui::ButtonRow({ok, cancel});
  auto* left = new QVBoxLayout;
  left->addLayout(form);
  left->addStretch();
  left->addLayout(buttons);
  auto* main = new QHBoxLayout(this);
  main->addLayout(left);
  main->addWidget(group, 1);
  connect(ok, &QPushButton::clicked, this, &TAddOperFrm::BtnOkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(640, 480);

  if (FTag == 1) {
    txtID->setReadOnly(true);
    // The id is bound to :wid as a value. A null result leaves every box blank, while the id box
    // stays read-only.
    PResultSet rs = DM().RunSql("select * from operinfo where operid=:wid", {operId});
    if (rs) {
      txtID->setText(rs->Str("operid"));
      txtName->setText(rs->Str("opername"));
      txtTel->setText(rs->Str("tel"));
      memRemark->setPlainText(rs->Str("remark"));
      // The rights column holds all codes as one text; SplitRights turns it into the list whose
      // codes get ticked.
      SetCheckedCodes(tvRights, app::SplitRights(rs->Str("rights")));
    }
    // Operator "000" keeps its name and shows every right ticked in a disabled tree, whatever its
    // stored rights text says.
    if (operId == "000") {
      txtName->setReadOnly(true);
      QStringList all;
      // The iterator walks items at every depth, not only the top level, so every node's code is
      // collected.
      for (QTreeWidgetItemIterator it(tvRights); *it; ++it) all << NodeCode(*it);
      SetCheckedCodes(tvRights, all);
      tvRights->setEnabled(false);
    }
  }
}

// Checks id, then name, then the password pair, stopping at the first failure with focus on that
// box. Example: id "A1" with a blank name shows "请填写姓名！" and focuses the name box; the passwords
// are not compared.
void TAddOperFrm::BtnOkClick() {
  const QString id = txtID->text().trimmed();
  if (id.isEmpty()) {
    msg::Info(U("请填写编号！"), U(msg::kTitle), this);
    txtID->setFocus();
    return;
  }
  if (txtName->text().trimmed().isEmpty()) {
    msg::Info(U("请填写姓名！"), U(msg::kTitle), this);
    txtName->setFocus();
    return;
  }
  // Compared untrimmed, so a trailing space in only one box counts as a mismatch.
  if (txtPsw->text() != txtPsw2->text()) {
    msg::Info(U("输入密码不一致！"), U(msg::kTitle), this);
    txtPsw->setFocus();
    return;
  }
  // Name, phone and remark are saved trimmed, the password exactly as typed; the ticked codes are
  // joined back into one rights text.
  oper::Operator o{id, txtName->text().trimmed(), txtTel->text().trimmed(), memRemark->toPlainText().trimmed(),
                   txtPsw->text(), oper::RightsText(CheckedCodes(tvRights))};
  if (FTag == 0) {
    QString refusal;
    // When AddOperator refuses, its reason is shown and every box keeps its text so the id can be
    // changed and saved again.
    if (!oper::AddOperator(o, &refusal)) {
      msg::Info(refusal, U(msg::kTitle), this);
      txtID->setFocus();
      return;
    }
    // After an add the form is emptied and stays open for the next operator; the ticks are kept.
    for (QLineEdit* e : {txtID, txtName, txtPsw, txtPsw2, txtTel}) e->clear();
    memRemark->clear();
  } else {
    // The stored password stays when both boxes are left empty.
    oper::UpdateOperator(o, !txtPsw->text().isEmpty());
  }
  // Runs before the message, so the list behind is already reloaded while the message shows.
  if (OnSaved) OnSaved();
  msg::Info(U("操作完成！"), U(msg::kTitle), this);
  // Only edit mode closes the dialog after a save.
  if (FTag == 1) accept();
}

// ---------------------------------------------------------------- operator list

TOperSetFrm::TOperSetFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("操作员设置"));
  auto* bar = new QHBoxLayout;
  auto tool = [&](const char* caption) { return ui::AddBarTool(bar, U(caption), 0, 72); };
  btnAdd = tool("添加");
  btnMod = tool("修改");
  btnDel = tool("删除");
  btnStop = tool("停用");
  btnClose = tool("返回系统");
  bar->addStretch();

  DBGridEh_Oper = new TDataGrid;
  // The footer puts "共有：" under the id column and a count under the name column.
  DBGridEh_Oper->AddColumn("operid", U("编号"), 70).FooterText(U("共有："));
  DBGridEh_Oper->AddColumn("opername", U("名称"), 110).FooterCount("0");
  DBGridEh_Oper->AddColumn("isstop", U("停用"), 50).CheckBox();
  DBGridEh_Oper->AddColumn("tel", U("联系电话"), 110);
  DBGridEh_Oper->AddColumn("remark", U("备注"), 160);
  DBGridEh_Oper->UpdateColumns();

  auto* group = RightsGroup(&tvRights);
  // Shows the rights only: the ticks are not for changing here.
  tvRights->setSelectionMode(QAbstractItemView::NoSelection);
  tvRights->setAttribute(Qt::WA_TransparentForMouseEvents);
  tvRights->setFocusPolicy(Qt::NoFocus);

  auto* body = new QHBoxLayout;
  body->addWidget(DBGridEh_Oper, 3);
  body->addWidget(group, 2);
  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addLayout(body, 1);
  resize(860, 560);

  connect(btnAdd, &QToolButton::clicked, this, &TOperSetFrm::BtnAddClick);
  connect(btnMod, &QToolButton::clicked, this, &TOperSetFrm::BtnModClick);
  connect(btnDel, &QToolButton::clicked, this, &TOperSetFrm::BtnDelClick);
  connect(btnStop, &QToolButton::clicked, this, &TOperSetFrm::BtnStopClick);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  connect(DBGridEh_Oper, &TDataGrid::CurrentRowChanged, this, &TOperSetFrm::GridRowChanged);
  // The first load happens here, so the grid is filled before the dialog is shown.
  LoadData();
}

void TOperSetFrm::LoadData() {
  // Remembers the current operid before SetData replaces the rows.
  const QString keep = DBGridEh_Oper->FieldStr("operid");
  // If TryRead reports a failure the method stops before reselecting and refreshing the ticks.
  if (!ui::TryRead(this, [this] { DBGridEh_Oper->SetData(DM().RunSql("select * from operinfo order by operid")); })) return;
  // Compares column 0, the operid, of each grid row and converts a matching grid row with
  // DataRowOf before selecting it. The loop does not stop at a match, so the last matching row
  // wins.
  for (int r = 0; r < DBGridEh_Oper->RowCount(); ++r)
    if (DBGridEh_Oper->CellText(r, 0) == keep) DBGridEh_Oper->SetCurrentRow(DBGridEh_Oper->DataRowOf(r));
  // When the kept operator is gone, the first row is chosen; an empty table leaves no current row.
  if (DBGridEh_Oper->CurrentRow() < 0 && DBGridEh_Oper->RowCount() > 0)
    DBGridEh_Oper->SetCurrentRow(DBGridEh_Oper->DataRowOf(0));
  // Called directly so the stop caption and ticks follow the row now current, whether or not a row
  // change was signalled.
  GridRowChanged();
}

// A row with a nonzero isstop shows "启用" on the stop button, any other row "停用"; the read-only
// tree shows that row's rights.
void TOperSetFrm::GridRowChanged() {
  const bool stopped = DBGridEh_Oper->Field("isstop").toInt() != 0;
  btnStop->setText(stopped ? U("启用") : U("停用"));
  SetCheckedCodes(tvRights, app::SplitRights(DBGridEh_Oper->FieldStr("rights")));
}

void TOperSetFrm::BtnAddClick() {
  // The form lives on the stack and runs modally; OnSaved reloads this list after each add while
  // the form stays open.
  TAddOperFrm f(this, 0);
  f.OnSaved = [this] { LoadData(); };
  ui::ExecModal(&f);
}

void TOperSetFrm::BtnModClick() {
  if (DBGridEh_Oper->CurrentRow() < 0) return;
  // Rows with a nonzero isdef cannot be edited; this check guards the edit button only.
  if (DBGridEh_Oper->Field("isdef").toInt() != 0) {
    msg::Warn(U("系统默认数据不能修改"), U(msg::kTitle), this);
    return;
  }
  TAddOperFrm f(this, 1, DBGridEh_Oper->FieldStr("operid"));
  f.OnSaved = [this] { LoadData(); };
  ui::ExecModal(&f);
}

void TOperSetFrm::BtnDelClick() {
  if (DBGridEh_Oper->CurrentRow() < 0) return;
  const QString id = DBGridEh_Oper->FieldStr("operid");
  // An empty refusal means the operator may be deleted; otherwise its text is shown and nothing is
  // asked.
  const QString refusal = oper::DeleteRefusal(id);
  if (!refusal.isEmpty()) {
    msg::Info(refusal, U(msg::kTitle), this);
    return;
  }
  if (!msg::Ask(U("是否确定删除？"), false, U(msg::kTitle), this)) return;
  oper::DeleteOperator(id);
  LoadData();
}

void TOperSetFrm::BtnStopClick() {
  if (DBGridEh_Oper->CurrentRow() < 0) return;
  const QString id = DBGridEh_Oper->FieldStr("operid");
  // The id "000" is refused by id alone, before any question.
  if (id == "000") {
    msg::Info(U("您无权停用此操作员！"), U(msg::kTitle), this);
    return;
  }
  // The same isstop value picks both the question and the new state, so the button toggles: a
  // stopped operator is started and a working one stopped.
  const bool stopped = DBGridEh_Oper->Field("isstop").toInt() != 0;
  const QString name = DBGridEh_Oper->FieldStr("opername");
  if (!msg::Ask((stopped ? U("确定启用操作员【") : U("确定停用操作员【")) + name + U("】吗？"), true,
                U(msg::kTitle), this))
    return;
  oper::SetOperatorStop(id, !stopped);
  LoadData();
}

// Both openers ignore their int argument. The name "TReportDesignFrm" opens TReportStyleFrm.
void RegisterCoreWindows() {
  RegisterWindow("TOperSetFrm", [](QWidget* parent, int) { Exec<TOperSetFrm>(parent); });
  RegisterWindow("TReportDesignFrm", [](QWidget* parent, int) { Exec<TReportStyleFrm>(parent); });
}
