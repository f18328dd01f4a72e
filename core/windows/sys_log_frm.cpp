/*
 * Shows the system log of a date period and one operator or all, exports the grid and empties the
 * log. The syslogq functions hold the SQL: Query joins each entry to its operator's name and
 * filters by period and, when given, operator id, while ClearAll deletes every entry and logs the
 * clearing inside one transaction. The dialog fills its operator list and runs the first query on
 * its first show only; each later query reads the picker and the combo box again.
 */
#include "sys_log_frm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_errors.h"
#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "msg.h"
#include "period_picker.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

namespace syslogq {

PResultSet Query(const QDate& from, const QDate& to, const QString& operId) {
  // DateRange supplies the bind values of the period condition that DateRangeSql writes, so the
  // operator id is appended after them, in the order of the placeholders.
  QVariantList values = DateRange(from, to).Values();
  QString sql =
      "select T1.*,T2.OperName from syslog T1,OperInfo T2 where T1.operid=T2.OperID and " +
      DateRangeSql("T1.eventdate");
  if (!operId.isEmpty()) {
    // Compared as a value: an operator id may hold "%" or "_".
    sql += " and T1.operid=:wid";
    values << operId;
  }
  sql += " order by T1.eventdate desc";
  return RunSql(sql, values);
}

void ClearAll() {
  // If the delete or the log write throws, the guard leaves scope without Commit being reached.
  TTransGuard tr;
  RunSql("delete from syslog", {}, true);
  // Written after the delete, so this entry is the one left once the transaction commits.
  WriteSysLog(U("清空日志"), U("操作员【") + app::CurOperName + U("】清空系统日志"));
  tr.Commit();
}

}  // namespace syslogq

TSysLogFrm::TSysLogFrm(QWidget* parent) : TBaseFrm(parent) {
  setObjectName("SysLogFrm");
  setWindowTitle(U("系统日志"));

  auto* bar = new QHBoxLayout;
  auto tool = [&](const char* name, const char* caption) {
    QToolButton* b = ui::AddBarTool(bar, U(caption), 0, 72);
    b->setObjectName(name);
    return b;
  };
  btnExport = tool("btnExport", "导出数据");
  btnClear = tool("btnClear", "清空日志");
  btnClose = tool("btnClose", "返回系统");
  bar->addStretch();

  auto* filter = new QHBoxLayout;
  filter->addWidget(new QLabel(U("日期：")));
  Period = new TPeriodPicker;  // "当天" is its first entry
  filter->addWidget(Period);
  filter->addWidget(new QLabel(U("操作员：")));
  ComboBox4 = new QComboBox;
  ComboBox4->setObjectName("ComboBox4");
  ComboBox4->setMinimumWidth(120);
  filter->addWidget(ComboBox4);
  btnQuery = new QPushButton(U("查询"));
  btnQuery->setObjectName("btnQuery");
  btnQuery->setAutoDefault(false);
  filter->addWidget(btnQuery);
  filter->addStretch();

  DBGridEh1 = new TDataGrid;
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("eventdate", U("日期时间"), 150);
  DBGridEh1->AddColumn("eventtype", U("事件类型"), 100);
  DBGridEh1->AddColumn("eventcontent", U("事件内容"), 360);
  DBGridEh1->AddColumn("opername", U("操作员"), 100);
  DBGridEh1->SetShowFooter(false);
  DBGridEh1->UpdateColumns();

  auto* v = new QVBoxLayout(this);
  v->addLayout(bar);
  v->addLayout(filter);
  v->addWidget(DBGridEh1, 1);
  resize(820, 520);

  connect(btnExport, &QToolButton::clicked, this, &TSysLogFrm::btnExportClick);
  connect(btnClear, &QToolButton::clicked, this, &TSysLogFrm::btnClearClick);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  connect(btnQuery, &QPushButton::clicked, this, &TSysLogFrm::btnQueryClick);
}

void TSysLogFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // Later shows, such as after restoring a minimised window, keep the chosen filter and rows.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TSysLogFrm::FormShow() {
  // SetPeriod picks "当天" and SetDates puts today into both pickers, so the first query covers
  // today alone.
  Period->SetPeriod(U("当天"));
  Period->SetDates(QDate::currentDate(), QDate::currentDate());
  ComboBox4->clear();
  // Each entry keeps its OperID as item data; a null result leaves only "全部".
  for (PResultSet rs = RunSql("select * from OperInfo"); rs && !rs->Eof(); rs->Next())
    ComboBox4->addItem(rs->Str("OperName"), rs->Str("OperID"));
  // Inserted at index 0 after the loop, with an empty id as its data.
  ComboBox4->insertItem(0, U("全部"), QString());
  ComboBox4->setCurrentIndex(0);
  btnQueryClick();
}

void TSysLogFrm::btnQueryClick() {
  // Index 0 ("全部") or no selection (-1) gives an empty id, which Query takes as every operator.
  const QString operId = ComboBox4->currentIndex() > 0 ? ComboBox4->currentData().toString() : QString();
  // If Query throws, SetData is never reached and the grid keeps its old rows.
  ui::TryRead(this, [&] { DBGridEh1->SetData(syslogq::Query(Period->FromDate(), Period->ToDate(), operId)); });
}

void TSysLogFrm::btnExportClick() { DBGridEh1->ExportData(this); }

void TSysLogFrm::btnClearClick() {
  if (!msg::Ask(U("确定清空所有系统日志吗？"), false, U(msg::kTitle), this)) return;
  // With an empty grid there is nothing to clear.
  if (DBGridEh1->RowCount() == 0) return;
  // Only EDbError is caught: its text is shown and the grid is not queried again.
  try {
    syslogq::ClearAll();
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
    return;
  }
  // Queries again with the same filter; the new clearing entry shows only if it falls within the
  // chosen period and operator.
  btnQueryClick();
}
