#pragma once
// "系统日志": the log entries of a period and operator, their export, and
// emptying the log.
#include <QDate>
#include <QString>

#include "base_frm.h"
#include "dm.h"

class QComboBox;
class QToolButton;
class QPushButton;
class TDataGrid;
class TPeriodPicker;

namespace syslogq {

// The entries of the days from..to of one operator (all operators for an
// empty id), newest first, with the operator's name; entries of operators
// that no longer exist are left out.
PResultSet Query(const QDate& from, const QDate& to, const QString& operId);

// Empties the log and writes the one entry that says who did it ("清空日志"),
// in one transaction.
void ClearAll();

}  // namespace syslogq

class TSysLogFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TSysLogFrm(QWidget* parent = nullptr);

  QToolButton* btnExport;  // "导出数据"
  QToolButton* btnClear;   // "清空日志"
  QToolButton* btnClose;   // "返回系统"
  TPeriodPicker* Period;   // ComboBox1 ("当天" first) with the pickers "自" and "至"
  QComboBox* ComboBox4;    // operators, "全部" first; the entry's data is the OperID
  QPushButton* btnQuery;   // "查询"
  TDataGrid* DBGridEh1;

  void FormShow();
  void btnQueryClick();
  void btnExportClick();
  void btnClearClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool shown_ = false;
};
