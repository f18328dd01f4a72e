#pragma once
// Reminders: the list "日常提醒", the editor "提醒编辑" and the day's window
// "每日提醒".
#include <QDate>

#include "base_frm.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTextEdit;
class TDataGrid;

class TRemindMngFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TRemindMngFrm(QWidget* parent = nullptr);

  // Every reminder; by the search text; those due today.
  void LoadAll();
  void btnQueryClick();
  void btnTodayClick();
  void btnAddClick();
  void btnEditClick();
  void btnDelClick();
  // Reloads what the list shows now (after the editor saved).
  void Reload();

  QPushButton* btnAdd;     // 添加提醒 (108)
  QPushButton* btnEdit;    // 修改提醒 (109)
  QPushButton* btnDel;     // 删除提醒 (110)
  QPushButton* btnExport;  // 导出数据
  QPushButton* btnToday;   // 显示当天提醒
  QPushButton* btnAll;     // 显示所有提醒
  QPushButton* btnClose;   // 返回系统
  QLineEdit* txtFind;
  QPushButton* btnQuery;
  TDataGrid* DBGridEh1;

 private:
  int shown_ = 0;  // 0 all, 1 search, 2 today
};

class TEditRemindFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0 adds, 1 edits the reminder `id`; `list` reloads after a save.
  TEditRemindFrm(QWidget* parent = nullptr, int tag = 0, qint64 id = 0, TRemindMngFrm* list = nullptr);

  void RadioGroup1Click();
  void BitBtn1Click();  // 保存

  QPlainTextEdit* Memo1;  // 提醒内容
  QRadioButton* rbType[4];  // 一次性, 每周, 每月, 每年
  QPlainTextEdit* Memo2;  // 处理结果
  QStackedWidget* Pages;
  QDateEdit* dtpDate;
  QCheckBox* cbWeek[7];
  QSpinBox* seMonthDay;
  QSpinBox* seYearMonth;
  QSpinBox* seYearDay;
  QPushButton* BitBtn1;  // 保存
  QPushButton* BitBtn2;  // 取消

 private:
  qint64 FRemindID;
  TRemindMngFrm* list_;
};

class TDayRemindFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TDayRemindFrm(QWidget* parent = nullptr, const QDate& today = QDate::currentDate());

  void ShowMessage(int i);
  QStringList Messages() const { return messages_; }
  int Current() const { return current_; }

  QTextEdit* Memo1;
  QPushButton* btnPrev;  // 上一条
  QPushButton* btnNext;  // 下一条
  QCheckBox* cbAutoRun;  // 启动时运行
  QPushButton* btnClose;  // 关闭

 protected:
  // Centred on the desktop, not over its owner.
  void showEvent(QShowEvent* e) override;

 private:
  QStringList messages_;
  int current_ = -1;
};

// Makes the reminder windows known to the main window.
void RegisterRemindWindows();
// After the login in the normal mode: opens the day's window once when the
// setting bAutoDayRemind is on, the operator holds right 101 and a birthday
// or a reminder is due today.
void AutoDayRemind(QWidget* mainWindow, const QDate& today = QDate::currentDate());
