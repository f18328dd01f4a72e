/*
 * Builds the dialogs for other income and expenses: an entry window, a list of entries over a
 * period, and list-and-editor pairs for categories and for payment modes. Each constructor lays
 * out its widgets, wires the buttons and loads its data. Database work goes through the inout
 * functions, except two direct queries in TEditInOutFrm and TPayModeFrm::LoadData. An editor is
 * opened with its list window as parent. After a save, the editor casts FParentFrm back to that
 * list and calls LoadData, which reselects the row that was current, by id. Every EDbError is
 * caught and shown in a message box, and the window stays open.
 */
#include "inout_frm.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "data_grid.h"
#include "edits.h"
#include "inout_post.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "period_picker.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
const QString kTitle = QString::fromUtf8(msg::kTitle);
const QColor kExpenseColor(250, 163, 237);
}  // namespace

// ================================================================ entry

TEdtIOMoneyFrm::TEdtIOMoneyFrm(int tag, QWidget* parent) : TBaseFrm(parent) {
  // Any tag other than 1 becomes 0 (income); for example, tag 2 opens the income window. The
  // title, money label, category filter and remark history file all follow FTag.
  FTag = tag == 1 ? 1 : 0;
  setWindowTitle(FTag == 1 ? U("其它费用支出") : U("其它费用收入"));
  DateTimePicker1 = new QDateTimeEdit;
  DateTimePicker1->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
  DateTimePicker1->setCalendarPopup(true);
  ATCurrencyEdit1 = new TCurrencyEdit;
  // Negative amounts cannot be entered, so the direction of the money comes only from FTag and
  // never from the sign.
  ATCurrencyEdit1->SetRange(0, 1e11);
  lblMoney = new QLabel(FTag == 1 ? U("支出金额：") : U("收入金额："));
  ComboBox2 = new QComboBox;
  ComboBox1 = new QComboBox;
  ComboBox1->setEditable(true);
  // Typed text is not added to the list when Enter is pressed; the history grows only after a
  // successful save in BitBtn1Click.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  const QString hint = U("在此添加说明信息，此说明信息会自动保存。");
  ComboBox1->setToolTip(hint);
  ComboBox2->setToolTip(hint);
  ComboBox1->lineEdit()->setPlaceholderText(hint);

  auto* form = new QFormLayout;
  form->addRow(U("日    期："), DateTimePicker1);
  form->addRow(lblMoney, ATCurrencyEdit1);
  form->addRow(U("收支项目："), ComboBox2);
  form->addRow(U("说明信息："), ComboBox1);
  for (QWidget* w : std::initializer_list<QWidget*>{DateTimePicker1, ATCurrencyEdit1, ComboBox2, ComboBox1->lineEdit()})
    OnMyKeyPress(w);
  BitBtn1 = new QPushButton(U("确定"));
  BitBtn2 = new QPushButton(U("取消"));
  auto* main = new QVBoxLayout(this);
  main->addLayout(form);
  main->addStretch();
  main->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  resize(420, 220);
  connect(BitBtn1, &QPushButton::clicked, this, &TEdtIOMoneyFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // Called here so the window opens already filled: the current time, the remark history and the
  // categories of this direction.
  FormShow();
}

int TEdtIOMoneyFrm::ShowFrm(int tag, QWidget* parent) { return Exec<TEdtIOMoneyFrm>(tag, parent); }

void TEdtIOMoneyFrm::FormShow() {
  DateTimePicker1->setDateTime(QDateTime::currentDateTime());
  remarks_ = inout::LoadRemarks(FTag);
  ComboBox1->clear();
  ComboBox1->addItems(remarks_);
  // No history entry is preselected, so the remark starts blank.
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(QString());
  ComboBox2->clear();
  try {
    // Only categories of this window's direction ("收入" or "支出") are listed, and each item carries
    // its categoryid as data; BitBtn1Click reads that id back. A null result set ends the loop
    // with no items.
    for (PResultSet rs = inout::Categories(inout::InOutText(FTag)); rs && !rs->Eof(); rs->Next())
      ComboBox2->addItem(rs->Str("category"), rs->Int("categoryid"));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
  // With no category chosen, BitBtn1Click refuses to save until one is picked. This also holds
  // when loading failed and the list is empty.
  ComboBox2->setCurrentIndex(-1);
  ATCurrencyEdit1->setFocus();
}

void TEdtIOMoneyFrm::BitBtn1Click() {
  // The range already excludes negatives, so this check only refuses zero.
  if (ATCurrencyEdit1->Value().IsZero()) {
    msg::Info(U("请填写金额！"), kTitle, this);
    ATCurrencyEdit1->setFocus();
    return;
  }
  if (ComboBox2->currentIndex() < 0) {
    msg::Info(U("请选择收支项目！"), kTitle, this);
    ComboBox2->setFocus();
    return;
  }
  inout::TCostEntry e;
  e.Tag = FTag;
  e.CategoryID = ComboBox2->currentData().toInt();
  e.Amount = ATCurrencyEdit1->Value();
  // The remark is stored untrimmed, but the history below uses the trimmed text.
  e.Remark = ComboBox1->currentText();
  // The picker's day at the time of the entry.
  e.When = QDateTime(DateTimePicker1->date(), QTime::currentTime());
  try {
    inout::InsertCost(e);
  } catch (const EDbError& err) {
    msg::Error(err.Text(), kTitle, this);
    return;
  }
  // This runs only after InsertCost succeeded, because the catch returns first. Empty remarks and
  // remarks already in the history are not added again.
  const QString remark = e.Remark.trimmed();
  if (!remark.isEmpty() && !remarks_.contains(remark)) {
    remarks_ << remark;
    ComboBox1->addItem(remark);
    // The history is a convenience: a folder that cannot be written is no error.
    inout::SaveRemarks(FTag, remarks_);
  }
  msg::Info(U("操作完成！"), kTitle, this);
  // The window stays open for the next entry: the amount, remark and category are cleared and the
  // date is reset to now.
  ATCurrencyEdit1->SetZero();
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(QString());
  ComboBox2->setCurrentIndex(-1);
  DateTimePicker1->setDateTime(QDateTime::currentDateTime());
  ATCurrencyEdit1->setFocus();
}

// ================================================================ entry list

TInOutMoneyRepFrm::TInOutMoneyRepFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("收支查询"));
  Period = new TPeriodPicker;
  auto* bar = new QHBoxLayout;
  bar->addWidget(Period);
  btnQuery = ui::AddBarButton(bar, this, U("查询"), 0, Qt::StrongFocus);
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 411);
  btnPrint = ui::AddBarButton(bar, this, U("打印"), 412);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();

  DBGridEh1 = new TDataGrid;
  // The id travels with each row but is not shown.
  DBGridEh1->AddColumn("id", "id").Hidden();
  DBGridEh1->AddColumn("eventdate", U("日期"), 90).FooterText(U("合计"));
  DBGridEh1->AddColumn("category", U("收支类别"), 120);
  DBGridEh1->AddColumn("inout", U("支出/收入"), 70);
  // The 收入 and 支出 columns each carry a footer sum, shown under the 合计 label in the date column.
  DBGridEh1->AddColumn("inmoney", U("收入"), 90).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("outmoney", U("支出"), 90).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("remark", U("备注"), 200);
  DBGridEh1->UpdateColumns();
  // A row is an expense when its inout text equals "支出", the text InOutText(1) writes into
  // costinfo. Those rows get kExpenseColor and all other rows are white.
  DBGridEh1->SetRowStyle([](const TMemTable& t, int row, QColor*, QColor* bg) {
    *bg = t.Str(row, "inout") == U("支出") ? kExpenseColor : QColor(Qt::white);
  });

  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addWidget(DBGridEh1, 1);
  resize(760, 460);
  connect(btnQuery, &QPushButton::clicked, this, &TInOutMoneyRepFrm::LoadData);
  connect(btnExport, &QPushButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  connect(btnPrint, &QPushButton::clicked, this,
          [this] { DBGridEh1->PrintPreview(U("其它收支统计"), Period->FromText(), Period->ToText()); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  // Loads once for the picker's initial period; later loads happen only through 查询.
  LoadData();
}

int TInOutMoneyRepFrm::ShowFrm(QWidget* parent) { return Exec<TInOutMoneyRepFrm>(parent); }

void TInOutMoneyRepFrm::LoadData() {
  try {
    // The rows come from CostList for the picker's from and to dates; a database error leaves the
    // grid as it was.
    DBGridEh1->SetData(inout::CostList(Period->FromDate(), Period->ToDate()));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
}

// ================================================================ categories

TInOutTypeFrm::TInOutTypeFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("收支类型"));
  auto* bar = new QHBoxLayout;
  // The lambda captures bar by reference, so each tool button is added to the same row with width
  // 72.
  auto tool = [&](const char* caption, int right) { return ui::AddBarTool(bar, U(caption), right, 72); };
  btnAdd = tool("添加[F2]", 611);
  btnMod = tool("修改[F3]", 612);
  btnDel = tool("删除[F4]", 613);
  btnClose = tool("返回系统", 0);
  bar->addStretch();
  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("categoryid", "categoryid").Hidden();
  DBGridEh1->AddColumn("category", U("类别名称"), 150).FooterCount(U("共有记录：0条"));
  DBGridEh1->AddColumn("inout", U("收入/支出"), 80);
  DBGridEh1->AddColumn("remark", U("备注信息"), 200);
  DBGridEh1->UpdateColumns();
  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addWidget(DBGridEh1, 1);
  resize(520, 380);
  connect(btnAdd, &QToolButton::clicked, this, &TInOutTypeFrm::btnAddClick);
  connect(btnMod, &QToolButton::clicked, this, &TInOutTypeFrm::btnModClick);
  connect(btnDel, &QToolButton::clicked, this, &TInOutTypeFrm::btnDelClick);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  // A double click edits only while btnMod is enabled, so a disabled modify button also blocks
  // editing this way.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this](int, int) {
    if (btnMod->isEnabled()) btnModClick();
  });
  LoadData();
  ApplyRights(this);
}

int TInOutTypeFrm::ShowFrm(QWidget* parent) { return Exec<TInOutTypeFrm>(parent); }

bool TInOutTypeFrm::FormKeyDown(QKeyEvent* e) {
  // F2, F3 and F4 click the matching buttons; any other key goes to the base handling.
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnAdd}, {Qt::Key_F3, btnMod}, {Qt::Key_F4, btnDel}})) return true;
  return TBaseFrm::FormKeyDown(e);
}

void TInOutTypeFrm::LoadData() {
  // The current row's id is remembered before the reload and searched for in the new data. If that
  // row is gone, for example after a delete, the first grid row is selected instead.
  const QString keep = DBGridEh1->FieldStr("categoryid");
  try {
    DBGridEh1->SetData(inout::Categories());
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  const TMemTable* t = DBGridEh1->DataSet();
  for (int r = 0; r < t->RecordCount(); ++r)
    if (t->Str(r, "categoryid") == keep) {
      DBGridEh1->SetCurrentRow(r);
      return;
    }
  // SetCurrentRow takes a data-set row, as the loop above shows, so grid row 0 is first converted
  // with DataRowOf.
  if (DBGridEh1->RowCount() > 0) DBGridEh1->SetCurrentRow(DBGridEh1->DataRowOf(0));
}

// Tag 0 adds, so the category id argument is not used.
void TInOutTypeFrm::btnAddClick() { Exec<TEditInOutFrm>(0, 0, this); }

void TInOutTypeFrm::btnModClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  Exec<TEditInOutFrm>(1, DBGridEh1->Field("categoryid").toInt(), this);
}

void TInOutTypeFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const int id = DBGridEh1->Field("categoryid").toInt();
  // Confirmation comes first. The usage check and the delete then share one try, so an error in
  // either skips the reload.
  if (!msg::Ask(U("确定要删除吗？"), false, kTitle, this)) return;
  try {
    // A category referenced by any costinfo row is never deleted.
    if (inout::CategoryUsed(id)) {
      msg::Warn(U("此类型已发生业务，不能删除！"), kTitle, this);
      return;
    }
    inout::DeleteCategory(id);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  LoadData();
}

TEditInOutFrm::TEditInOutFrm(int tag, int cid, TInOutTypeFrm* list) : TBaseFrm(list), FCID(cid) {
  FTag = tag;
  FParentFrm = list;
  setWindowTitle(U("收支类型编辑"));
  Edit1 = new QLineEdit;
  Edit1->setMaxLength(50);
  ComboBox1 = new QComboBox;
  // These two texts are the values InOutText returns, so a category saved here is found by
  // Categories(InOutText(tag)) in the entry window.
  ComboBox1->addItems({U("收入"), U("支出")});
  Edit2 = new QLineEdit;
  Edit2->setMaxLength(100);
  auto* form = new QFormLayout;
  form->addRow(U("类别名称："), Edit1);
  form->addRow(U("收支类型："), ComboBox1);
  form->addRow(U("备注信息："), Edit2);
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, ComboBox1, Edit2}) OnMyKeyPress(w);
  btnSave = new QPushButton(U("保存"));
  btnCancel = new QPushButton(U("取消"));
  auto* main = new QVBoxLayout(this);
  main->addLayout(form);
  main->addLayout(ui::ButtonRow({btnSave, btnCancel}));
  connect(btnSave, &QPushButton::clicked, this, &TEditInOutFrm::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  if (FTag == 1) {
    // In edit mode the row is read directly by its id; a null result leaves all fields empty.
    PResultSet rs = DM().RunSql("select * from inoutcategory where categoryid=:cid", {FCID});
    if (rs) {
      Edit1->setText(rs->Str("category"));
      // If the stored inout text is neither of the two items, findText gives -1 and the combo
      // shows no selection.
      const int i = ComboBox1->findText(rs->Str("inout"));
      ComboBox1->setCurrentIndex(i);
      Edit2->setText(rs->Str("remark"));
    }
  }
}

void TEditInOutFrm::btnSaveClick() {
  const QString name = Edit1->text().trimmed();
  if (name.isEmpty()) {
    msg::Info(U("请填写类别名称！"), kTitle, this);
    Edit1->setFocus();
    return;
  }
  try {
    if (FTag == 1) inout::UpdateCategory(FCID, name, ComboBox1->currentText(), Edit2->text());
    else inout::InsertCategory(name, ComboBox1->currentText(), Edit2->text());
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  // The cast is null when the parent is not a TInOutTypeFrm; then no list is reloaded.
  auto* list = qobject_cast<TInOutTypeFrm*>(FParentFrm);
  // An edit reports, reloads the list and closes. An add reloads silently and clears the fields,
  // so several categories can be added in a row.
  if (FTag == 1) {
    msg::Info(U("操作完成！"), kTitle, this);
    if (list) list->LoadData();
    accept();
    return;
  }
  if (list) list->LoadData();
  Edit1->clear();
  Edit2->clear();
  Edit1->setFocus();
}

// ================================================================ payment modes

TPayModeFrm::TPayModeFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("付款方式"));
  auto* bar = new QHBoxLayout;
  auto tool = [&](const char* caption, int right) { return ui::AddBarTool(bar, U(caption), right, 72); };
  btnAdd = tool("添加[F2]", 611);
  btnMod = tool("修改[F3]", 612);
  btnDel = tool("删除[F4]", 613);
  btnClose = tool("返回系统", 0);
  bar->addStretch();
  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("pmid", "pmid").Hidden();
  DBGridEh1->AddColumn("paymode", U("付款方式"), 200).FooterCount(U("共有记录：0条"));
  DBGridEh1->UpdateColumns();
  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addWidget(DBGridEh1, 1);
  resize(380, 360);
  connect(btnAdd, &QToolButton::clicked, this, &TPayModeFrm::btnAddClick);
  connect(btnMod, &QToolButton::clicked, this, &TPayModeFrm::btnModClick);
  connect(btnDel, &QToolButton::clicked, this, &TPayModeFrm::btnDelClick);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this](int, int) {
    if (btnMod->isEnabled()) btnModClick();
  });
  LoadData();
  ApplyRights(this);
}

int TPayModeFrm::ShowFrm(QWidget* parent) { return Exec<TPayModeFrm>(parent); }

bool TPayModeFrm::FormKeyDown(QKeyEvent* e) {
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnAdd}, {Qt::Key_F3, btnMod}, {Qt::Key_F4, btnDel}})) return true;
  return TBaseFrm::FormKeyDown(e);
}

void TPayModeFrm::LoadData() {
  const QString keep = DBGridEh1->FieldStr("pmid");
  try {
    // Payment modes are read with a direct query, ordered by the pmid text.
    DBGridEh1->SetData(DM().RunSql("select * from paymodeinfo order by pmid"));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  const TMemTable* t = DBGridEh1->DataSet();
  for (int r = 0; r < t->RecordCount(); ++r)
    if (t->Str(r, "pmid") == keep) {
      DBGridEh1->SetCurrentRow(r);
      return;
    }
  if (DBGridEh1->RowCount() > 0) DBGridEh1->SetCurrentRow(DBGridEh1->DataRowOf(0));
}

// Adding starts with no id and no name.
void TPayModeFrm::btnAddClick() { Exec<TEdtPayMdFrm>(0, QString(), QString(), this); }

void TPayModeFrm::btnModClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const QString id = DBGridEh1->FieldStr("pmid");
  // System modes are refused before the editor opens.
  if (inout::IsSystemPayMode(id)) {
    msg::Warn(U("系统默认项不能修改！"), kTitle, this);
    return;
  }
  Exec<TEdtPayMdFrm>(1, id, DBGridEh1->FieldStr("paymode"), this);
}

void TPayModeFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const QString id = DBGridEh1->FieldStr("pmid");
  try {
    // System modes and modes used by trans_money_list are refused. DeletePayMode also limits its
    // SQL to issys=0.
    if (inout::IsSystemPayMode(id)) {
      msg::Warn(U("系统默认项不能删除！"), kTitle, this);
      return;
    }
    if (inout::PayModeUsed(id)) {
      msg::Warn(U("此项目已使用，不能删除！"), kTitle, this);
      return;
    }
    inout::DeletePayMode(id);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  LoadData();
}

TEdtPayMdFrm::TEdtPayMdFrm(int tag, const QString& itemID, const QString& name, TPayModeFrm* list)
    : TBaseFrm(list), FItemID(itemID) {
  FTag = tag;
  FParentFrm = list;
  setWindowTitle(U("付款方式编辑"));
  LabeledEdit1 = new TLabeledEdit(U("付款方式："));
  // Names are limited to 20 characters.
  LabeledEdit1->setMaxLength(20);
  LabeledEdit1->setText(name);
  OnMyKeyPress(LabeledEdit1);
  btnSave = new QPushButton(U("保存"));
  btnCancel = new QPushButton(U("取消"));
  auto* main = new QVBoxLayout(this);
  main->addLayout(LabeledEdit1->MakeLayout());
  main->addLayout(ui::ButtonRow({btnSave, btnCancel}));
  resize(300, 100);
  connect(btnSave, &QPushButton::clicked, this, &TEdtPayMdFrm::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEdtPayMdFrm::btnSaveClick() {
  const QString name = LabeledEdit1->text().trimmed();
  if (name.isEmpty()) {
    msg::Info(U("请填写付款方式！"), kTitle, this);
    LabeledEdit1->setFocus();
    return;
  }
  auto* list = qobject_cast<TPayModeFrm*>(FParentFrm);
  try {
    // Two modes of one name would be one choice at the checkout.
    if (inout::PayModeNameTaken(name, FTag == 1 ? FItemID : QString())) {
      msg::Warn(U("付款方式【") + name + U("】已存在！"), kTitle, this);
      LabeledEdit1->setFocus();
      return;
    }
    if (FTag == 1) {
      inout::RenamePayMode(FItemID, name);
    } else {
      // FItemID takes the new id. FTag stays 0, so later adds in this still-open dialog exclude no
      // id.
      FItemID = inout::InsertPayMode(name);
    }
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  if (FTag == 1) {
    msg::Info(U("操作完成！"), kTitle, this);
    if (list) list->LoadData();
    accept();
    return;
  }
  if (list) list->LoadData();
  LabeledEdit1->clear();
  LabeledEdit1->setFocus();
}
