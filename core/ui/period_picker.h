#pragma once
// The period selector of every list and report window with a date range: a
// drop-down "当天", "当月", "上月", "当年", "上年", "所有" and the two date
// pickers "自" and "至".
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;

// A day range for a date or moment column, as bounds that use the column's
// index: `col >= :d1 and col < :d2` with Values() gives the rows whose first
// 10 characters lie between the two days (inclusive).
struct TDateRange {
  QString From;    // first day, "YYYY-MM-DD"
  QString ToNext;  // the day after the last one ("9999-12-32" after 9999-12-31)
  QVariantList Values() const { return {From, ToNext}; }
};
TDateRange DateRange(const QDate& from, const QDate& to);
// "col >= :name1 and col < :name2" for a column of date or moment texts.
QString DateRangeSql(const QString& column, const QString& p1 = "d1", const QString& p2 = "d2");

// The days an entry of the drop-down stands for on `today`; false for an
// unknown entry (nothing set).
bool PeriodDates(const QString& item, const QDate& today, QDate* from, QDate* to);

class TPeriodPicker : public QWidget {
  Q_OBJECT
 public:
  // "当天", "当月", "上月", "当年", "上年", "所有".
  static QStringList StandardItems();

  // Shows `items` (a subset of the standard ones, e.g. without "当天") and
  // applies the first.
  explicit TPeriodPicker(QWidget* parent = nullptr, const QStringList& items = StandardItems());

  QComboBox* ComboBox() const { return combo_; }
  QDateEdit* FromEdit() const { return from_; }
  QDateEdit* ToEdit() const { return to_; }

  // Chooses an entry and sets the pickers from it; false for an entry the
  // drop-down does not hold.
  bool SetPeriod(const QString& item);
  QString Period() const;

  QDate FromDate() const;
  QDate ToDate() const;
  void SetDates(const QDate& from, const QDate& to);
  // The pickers as "YYYY-MM-DD".
  QString FromText() const;
  QString ToText() const;
  // The range for an indexed filter (DateRange of the two pickers).
  TDateRange Range() const;

  // The day the entries are counted from; an invalid date means the clock's.
  void SetToday(const QDate& today) { today_ = today; }
  QDate Today() const;

 signals:
  // An entry was chosen (the pickers are already set).
  void PeriodChanged(const QString& item);

 private:
  void Apply(const QString& item);

  QComboBox* combo_ = nullptr;
  QLabel* fromLabel_ = nullptr;
  QLabel* toLabel_ = nullptr;
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QDate today_;
};
