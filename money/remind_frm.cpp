/*
 * Builds the three reminder windows and connects them to the remind:: data functions.
 * TRemindMngFrm shows reminders in a grid in one of three modes, recorded in shown_ so that Reload
 * can repeat whichever query produced the rows. Its add and edit actions open TEditRemindFrm
 * modally with a pointer back to the list, and the editor calls Reload after a successful save.
 * TDayRemindFrm pages through the day's messages one at a time. RegisterRemindWindows makes the
 * list and day windows openable by name, and AutoDayRemind opens the day window at startup only
 * when something is due.
 */
#include "remind_frm.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "msg.h"
#include "oper.h"
#include "remind_ops.h"
#include "sys_set.h"
#include "tool_bar.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
// The order here is shared by the rbType buttons and the Pages stack: button i selects page i, and
// the category string is written from and matched back to this index.
const char* const kTypes[4] = {remind::kOnce, remind::kWeekly, remind::kMonthly, remind::kYearly};
// Monday first, matching the week_1..week_7 columns and the order of TRemind::Week.
const char* const kDays[7] = {"一", "二", "三", "四", "五", "六", "日"};
}  // namespace

// ---------------------------------------------------------------- list

TRemindMngFrm::TRemindMngFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("日常提醒"));
  setObjectName("TRemindMngFrm");
  resize(1000, 560);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnAdd = ui::AddBarButton(bar, this, U("添加提醒"), 108);
  btnEdit = ui::AddBarButton(bar, this, U("修改提醒"), 109);
  btnDel = ui::AddBarButton(bar, this, U("删除提醒"), 110);
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 0);
  btnToday = ui::AddBarButton(bar, this, U("显示当天提醒"), 0);
  btnAll = ui::AddBarButton(bar, this, U("显示所有提醒"), 0);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  lay->addLayout(bar);
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel(U("查询（内容或结果）："), this));
  txtFind = new QLineEdit(this);
  txtFind->setObjectName("txtFind");
  find->addWidget(txtFind, 1);
  btnQuery = new QPushButton(U("查询"), this);
  btnQuery->setAutoDefault(false);
  find->addWidget(btnQuery);
  lay->addLayout(find);

  DBGridEh1 = new TDataGrid(this);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("id", "id", 40).Hidden();
  DBGridEh1->AddColumn("content", U("提醒内容"), 240).FooterCount(U("共有：0条提醒"));
  DBGridEh1->AddColumn("result", U("处理结果"), 160);
  DBGridEh1->AddColumn("category", U("提醒方式"), 70);
  DBGridEh1->AddColumn("rdate", U("一次性|日期"), 85);
  DBGridEh1->AddColumn("year_month", U("每年|月"), 40);
  DBGridEh1->AddColumn("year_day", U("每年|日"), 40);
  DBGridEh1->AddColumn("month_day", U("每月|日"), 45);
  // Columns week_1 to week_7 hold Monday through Sunday and are shown as check boxes.
  for (int i = 0; i < 7; ++i)
    DBGridEh1->AddColumn(QString("week_%1").arg(i + 1), U("每周|") + U(kDays[i]), 28).CheckBox();
  DBGridEh1->AddColumn("opername", U("操作员"), 70);
  DBGridEh1->SetShowRecNo(true);
  lay->addWidget(DBGridEh1, 1);

  connect(btnAdd, &QPushButton::clicked, this, &TRemindMngFrm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TRemindMngFrm::btnEditClick);
  connect(btnDel, &QPushButton::clicked, this, &TRemindMngFrm::btnDelClick);
  connect(btnExport, &QPushButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  connect(btnToday, &QPushButton::clicked, this, &TRemindMngFrm::btnTodayClick);
  connect(btnAll, &QPushButton::clicked, this, &TRemindMngFrm::LoadAll);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnQuery, &QPushButton::clicked, this, &TRemindMngFrm::btnQueryClick);
  connect(txtFind, &QLineEdit::returnPressed, this, &TRemindMngFrm::btnQueryClick);
  // The double-click goes through the edit button's enabled state, so it cannot open the editor
  // when that button has been disabled.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this] {
    if (btnEdit->isEnabled()) btnEditClick();
  });
  ApplyRights(this);
  LoadAll();
}

// A list that cannot be read is said; the rows shown stay.
void TRemindMngFrm::LoadAll() {
  // The mode is recorded before the read, so Reload repeats this mode even when the read fails.
  shown_ = 0;
  ui::TryRead(this, [this] { DBGridEh1->SetData(remind::ListReminds()); });
}

void TRemindMngFrm::btnQueryClick() {
  // The search box is read again on every call, so a Reload after an edit searches with whatever
  // txtFind holds at that moment.
  shown_ = 1;
  ui::TryRead(this, [this] { DBGridEh1->SetData(remind::ListReminds(txtFind->text().trimmed())); });
}

void TRemindMngFrm::btnTodayClick() {
  shown_ = 2;
  // The date is taken at each call, so a reload after midnight lists the new day's due reminders.
  ui::TryRead(this, [this] { DBGridEh1->SetData(remind::ListDueReminds(QDate::currentDate())); });
}

void TRemindMngFrm::Reload() {
  // The current row's id is taken before the reload replaces the data; the loop below then selects
  // the row with the same id. If that row is gone, for example after a delete, nothing is
  // reselected.
  const qint64 keep = DBGridEh1->Field("id").toLongLong();
  if (shown_ == 1) btnQueryClick();
  else if (shown_ == 2) btnTodayClick();
  else LoadAll();
  TMemTable* t = DBGridEh1->DataSet();
  // The data set can be null, in which case the loop does not run.
  for (int r = 0; t && r < t->RecordCount(); ++r)
    if (t->Value(r, t->FieldIndex("id")).toLongLong() == keep) DBGridEh1->SetCurrentRow(r);
}

void TRemindMngFrm::btnAddClick() {
  // Tag 0 with id 0 opens an empty editor for a new reminder; passing this as the list makes the
  // editor reload the grid after saving.
  TEditRemindFrm f(this, 0, 0, this);
  ui::ExecModal(&f);
}

void TRemindMngFrm::btnEditClick() {
  // Without a current row there is no id to edit.
  if (DBGridEh1->CurrentRow() < 0) return;
  TEditRemindFrm f(this, 1, DBGridEh1->Field("id").toLongLong(), this);
  ui::ExecModal(&f);
}

void TRemindMngFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  if (!msg::Ask(U("是否确定删除您选择的提醒？"), true, U(msg::kTitle), this)) return;
  try {
    remind::DeleteRemind(DBGridEh1->Field("id").toLongLong());
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
  }
  // The reload also runs after a failed delete, so the grid shows what the database holds either
  // way.
  Reload();
}

// ---------------------------------------------------------------- editor

TEditRemindFrm::TEditRemindFrm(QWidget* parent, int tag, qint64 id, TRemindMngFrm* list)
    : TBaseFrm(parent), FRemindID(id), list_(list) {
  // FTag == 1 selects edit mode below and in BitBtn1Click.
  FTag = tag;
  FParentFrm = list;
  setWindowTitle(U("提醒编辑"));
  setObjectName("TEditRemindFrm");
  auto* lay = new QVBoxLayout(this);
  auto* g1 = new QGroupBox(U("提醒内容"), this);
  auto* l1 = new QVBoxLayout(g1);
  Memo1 = new QPlainTextEdit(g1);
  Memo1->setObjectName("Memo1");
  Memo1->setTabChangesFocus(true);
  l1->addWidget(Memo1);
  lay->addWidget(g1, 2);

  auto* g2 = new QGroupBox(U("提醒类型"), this);
  auto* l2 = new QVBoxLayout(g2);
  auto* types = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    rbType[i] = new QRadioButton(U(kTypes[i]), g2);
    types->addWidget(rbType[i]);
    // Only the button that turns on calls RadioGroup1Click, so the page is not switched a second
    // time for the button that turns off.
    connect(rbType[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on) RadioGroup1Click();
    });
  }
  l2->addLayout(types);
  Pages = new QStackedWidget(g2);
  // One-off.
  auto* p0 = new QWidget;
  auto* h0 = new QHBoxLayout(p0);
  h0->addWidget(new QLabel(U("提醒时间：")));
  // A new reminder starts on today's date.
  dtpDate = new QDateEdit(QDate::currentDate());
  dtpDate->setDisplayFormat("yyyy-MM-dd");
  dtpDate->setCalendarPopup(true);
  h0->addWidget(dtpDate);
  h0->addStretch();
  // Weekly.
  auto* p1 = new QWidget;
  auto* h1 = new QHBoxLayout(p1);
  for (int i = 0; i < 7; ++i) {
    cbWeek[i] = new QCheckBox(U("星期") + U(kDays[i]));
    h1->addWidget(cbWeek[i]);
  }
  h1->addStretch();
  // Monthly.
  auto* p2 = new QWidget;
  auto* h2 = new QHBoxLayout(p2);
  h2->addWidget(new QLabel(U("每月")));
  seMonthDay = new QSpinBox;
  // Any day up to 31 is allowed whatever the month; the label explains how shorter months are
  // handled.
  seMonthDay->setRange(1, 31);
  h2->addWidget(seMonthDay);
  h2->addWidget(new QLabel(U("日提醒（说明：大于当月天数时在月末最后一天提醒）")));
  h2->addStretch();
  // Yearly.
  auto* p3 = new QWidget;
  auto* h3 = new QHBoxLayout(p3);
  h3->addWidget(new QLabel(U("每年")));
  seYearMonth = new QSpinBox;
  seYearMonth->setRange(1, 12);
  h3->addWidget(seYearMonth);
  h3->addWidget(new QLabel(U("月")));
  seYearDay = new QSpinBox;
  // seYearMonth starts at its minimum of 1, so the first maximum is January's limit, 31.
  seYearDay->setRange(1, remind::YearDayLimit(1));
  h3->addWidget(seYearDay);
  h3->addWidget(new QLabel(U("日提醒")));
  h3->addStretch();
  for (QWidget* p : {p0, p1, p2, p3}) Pages->addWidget(p);
  l2->addWidget(Pages);
  lay->addWidget(g2);
  // A yearly day never exceeds its month.
  connect(seYearMonth, &QSpinBox::valueChanged, this,
          [this](int m) { seYearDay->setMaximum(remind::YearDayLimit(m)); });

  auto* g3 = new QGroupBox(U("处理结果"), this);
  auto* l3 = new QVBoxLayout(g3);
  Memo2 = new QPlainTextEdit(g3);
  Memo2->setObjectName("Memo2");
  Memo2->setTabChangesFocus(true);
  l3->addWidget(Memo2);
  lay->addWidget(g3, 1);
  BitBtn1 = new QPushButton(U("保存"), this);
  BitBtn2 = new QPushButton(U("取消"), this);
  lay->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  for (QWidget* w : std::initializer_list<QWidget*>{dtpDate, seMonthDay, seYearMonth, seYearDay}) OnMyKeyPress(w);
  connect(BitBtn1, &QPushButton::clicked, this, &TEditRemindFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  resize(560, 460);

  // A new reminder defaults to one-off; in edit mode the stored category replaces this below.
  rbType[0]->setChecked(true);
  remind::TRemind r;
  // A reminder that cannot be read is not saved over: only 取消 is left.
  if (FTag == 1 && !ui::TryRead(this, [&] { r = remind::LoadRemind(FRemindID); })) {
    BitBtn1->setEnabled(false);
  } else if (FTag == 1) {
    Memo1->setPlainText(r.Content);
    Memo2->setPlainText(r.Result);
    // A stored category that matches none of the four leaves one-off checked.
    for (int i = 0; i < 4; ++i)
      if (r.Category == U(kTypes[i])) rbType[i]->setChecked(true);
    // An invalid stored date, as for non-one-off reminders, keeps today's date in the picker.
    if (r.RDate.isValid()) dtpDate->setDate(r.RDate);
    for (int i = 0; i < 7; ++i) cbWeek[i]->setChecked(r.Week[i]);
    seMonthDay->setValue(r.MonthDay);
    // The month is set before the day so that the day is clamped by its own month's limit; for
    // example, month 2 sets the maximum to 29, and a stored day of 29 is kept.
    seYearMonth->setValue(r.YearMonth);
    seYearDay->setValue(r.YearDay);
  }
  // The explicit call keeps the shown page in step with the checked type even where no toggled
  // signal fired.
  RadioGroup1Click();
  Memo1->setFocus();
}

void TEditRemindFrm::RadioGroup1Click() {
  // The checked button's index is the page index, because both were built in kTypes order.
  for (int i = 0; i < 4; ++i)
    if (rbType[i]->isChecked()) Pages->setCurrentIndex(i);
}

void TEditRemindFrm::BitBtn1Click() {
  remind::TRemind r;
  // In add mode the id is forced to 0, so SaveRemind inserts instead of updating.
  r.ID = FTag == 1 ? FRemindID : 0;
  r.Content = Memo1->toPlainText();
  r.Result = Memo2->toPlainText();
  for (int i = 0; i < 4; ++i)
    if (rbType[i]->isChecked()) r.Category = U(kTypes[i]);
  // The values of every page are collected whatever the type; SaveRemind keeps only those of the
  // chosen category.
  r.RDate = dtpDate->date();
  for (int i = 0; i < 7; ++i) r.Week[i] = cbWeek[i]->isChecked();
  r.MonthDay = seMonthDay->value();
  r.YearMonth = seYearMonth->value();
  r.YearDay = seYearDay->value();
  // The refusal check runs before any database access.
  const QString why = remind::RemindRefusal(r);
  if (!why.isEmpty()) {
    msg::Error(why, U(msg::kTitle), this);
    // Focus moves only for missing content, recognised by the message text; other refusals leave
    // the focus where it is.
    if (why == U("请填写提醒内容！")) Memo1->setFocus();
    return;
  }
  try {
    remind::SaveRemind(r);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
    // On a database error the dialog stays open with the input intact.
    return;
  }
  // The list reloads before the dialog closes, so it already shows the saved row.
  if (list_) list_->Reload();
  accept();
}

// ---------------------------------------------------------------- the day's window

TDayRemindFrm::TDayRemindFrm(QWidget* parent, const QDate& today) : TBaseFrm(parent) {
  setWindowTitle(U("每日提醒"));
  setObjectName("TDayRemindFrm");
  auto* lay = new QVBoxLayout(this);
  Memo1 = new QTextEdit(this);
  Memo1->setObjectName("Memo1");
  // Read-only, unfocusable, with an arrow cursor and no text interaction: the memo only displays.
  Memo1->setReadOnly(true);
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->viewport()->setCursor(Qt::ArrowCursor);
  Memo1->setTextInteractionFlags(Qt::NoTextInteraction);
  QFont f = Memo1->font();
  f.setPointSize(f.pointSize() + 3);
  Memo1->setFont(f);
  lay->addWidget(Memo1, 1);
  auto* row = new QHBoxLayout;
  cbAutoRun = new QCheckBox(U("启动时运行"), this);
  // The toggled handler is connected later, so setting the initial state here does not write the
  // setting back.
  cbAutoRun->setChecked(SysSet().FbAutoDayRemind);
  row->addWidget(cbAutoRun);
  row->addStretch();
  btnPrev = new QPushButton(U("上一条"), this);
  btnNext = new QPushButton(U("下一条"), this);
  btnClose = new QPushButton(U("关闭"), this);
  for (QPushButton* b : {btnPrev, btnNext, btnClose}) {
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  lay->addLayout(row);
  resize(480, 320);
  // Prev and next may pass an index outside the list; ShowMessage clamps it.
  connect(btnPrev, &QPushButton::clicked, this, [this] { ShowMessage(current_ - 1); });
  connect(btnNext, &QPushButton::clicked, this, [this] { ShowMessage(current_ + 1); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(cbAutoRun, &QCheckBox::toggled, this, [](bool on) {
    // Each toggle saves the setting at once, not when the window closes.
    SysSet().FbAutoDayRemind = on;
    SysSet().SaveDayRemind();
  });
  // On a read error messages_ stays empty, so the window shows 今日无提醒.
  try {
    messages_ = remind::DayRemindMessages(today);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
  }
  ShowMessage(0);
  // Focus goes to next when there is another message, otherwise to close.
  btnNext->isEnabled() ? btnNext->setFocus() : btnClose->setFocus();
}

void TDayRemindFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // Called after the base showEvent; subtracting the rect's centre places the window's centre on
  // the screen's available area.
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TDayRemindFrm::ShowMessage(int i) {
  // With no messages, current_ is -1 and both paging buttons are disabled.
  if (messages_.isEmpty()) {
    current_ = -1;
    Memo1->setPlainText(U("今日无提醒"));
    btnPrev->setEnabled(false);
    btnNext->setEnabled(false);
    return;
  }
  // For example, with 3 messages an index of 3 becomes 2 and -1 becomes 0.
  current_ = std::clamp(i, 0, int(messages_.size()) - 1);
  Memo1->setPlainText(messages_[current_]);
  btnPrev->setEnabled(current_ > 0);
  btnNext->setEnabled(current_ < messages_.size() - 1);
}

// ---------------------------------------------------------------- registration

void RegisterRemindWindows() {
  // The integer argument is ignored by both windows.
  RegisterWindow("TRemindMngFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TRemindMngFrm>(p); });
  RegisterWindow("TDayRemindFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TDayRemindFrm>(p); });
}

void AutoDayRemind(QWidget* mainWindow, const QDate& today) {
  // The setting and right 101 are checked before any database work.
  if (!SysSet().FbAutoDayRemind || !HasRight(101)) return;
  // Nothing due: nothing to cover the main window with.
  try {
    // The messages are read here only to decide; the window reads them again in its constructor.
    if (remind::DayRemindMessages(today).isEmpty()) return;
  } catch (const EDbError& e) {
    // A read error is only logged, so startup is not interrupted by a dialog.
    qWarning("tavisale: the day's reminders could not be read: %s", qPrintable(e.Text()));
    return;
  }
  // The same date is passed through, so the window lists what was checked here.
  TBaseFrm::ShowFrm<TDayRemindFrm>(mainWindow, today);
}
