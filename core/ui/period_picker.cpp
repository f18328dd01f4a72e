/*
 * Turns the entries of a period drop-down into a first and last day, shows them in two date
 * editors, and turns two days into text bounds for an indexed SQL filter. PeriodDates maps an
 * entry and a reference day to its days. TPeriodPicker calls it through Apply whenever the user
 * picks an entry or SetPeriod runs, then enables or disables the editors and emits PeriodChanged.
 * Range reads the editors back as a half-open pair of day texts for the condition DateRangeSql
 * builds.
 */
#include "period_picker.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>

#include "dm.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
const QDate kAllFrom(1900, 1, 1);
const QDate kAllTo(9999, 12, 31);
}  // namespace

TDateRange DateRange(const QDate& from, const QDate& to) {
  // Every text that begins with the last day sorts below the next day's text.
  // After 9999-12-31 there is no next day of four-digit years: "9999-12-32"
  // sorts above every moment of that day all the same.
  const QString next = to >= kAllTo ? QString("9999-12-32") : DateText(to.addDays(1));
  return {DateText(from), next};
}

QString DateRangeSql(const QString& column, const QString& p1, const QString& p2) {
  // With the default names this reads `col>=:d1 and col<:d2`, with the column named in both
  // bounds.
  return QString("%1>=:%2 and %1<:%3").arg(column, p1, p2);
}

bool PeriodDates(const QString& item, const QDate& today, QDate* from, QDate* to) {
  QDate f, t;
  // Months count from today: in March, "上月" ends the day before March 1, the last of February, and
  // starts on that month's first day; in January the day before falls in last year's December.
  const int y = today.year(), m = today.month();
  if (item == U("当天")) {
    f = t = today;
  } else if (item == U("当月")) {
    f = QDate(y, m, 1);
    t = f.addMonths(1).addDays(-1);
  } else if (item == U("上月")) {
    t = QDate(y, m, 1).addDays(-1);
    f = QDate(t.year(), t.month(), 1);
  } else if (item == U("当年")) {
    f = QDate(y, 1, 1);
    t = QDate(y, 12, 31);
  } else if (item == U("上年")) {
    f = QDate(y - 1, 1, 1);
    t = QDate(y - 1, 12, 31);
  } else if (item == U("所有")) {
    f = kAllFrom;
    t = kAllTo;
  } else {
    return false;
  }
  // Either pointer may be null when only one bound is needed.
  if (from) *from = f;
  if (to) *to = t;
  return true;
}

QStringList TPeriodPicker::StandardItems() {
  return {U("当天"), U("当月"), U("上月"), U("当年"), U("上年"), U("所有")};
}

TPeriodPicker::TPeriodPicker(QWidget* parent, const QStringList& items) : QWidget(parent) {
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  combo_ = new QComboBox(this);
  combo_->addItems(items);
  combo_->setObjectName("ComboBox1");
  auto makeEdit = [this](const char* name) {
    auto* e = new QDateEdit(this);
    e->setObjectName(name);
    e->setDisplayFormat("yyyy-MM-dd");
    e->setCalendarPopup(true);
    e->setDateRange(kAllFrom.addYears(-148), kAllTo);  // the editor's own lower limit, 1752
    return e;
  };
  fromLabel_ = new QLabel(U("自"), this);
  from_ = makeEdit("DateTimePicker1");
  toLabel_ = new QLabel(U("至"), this);
  to_ = makeEdit("DateTimePicker2");
  lay->addWidget(combo_);
  lay->addWidget(fromLabel_);
  lay->addWidget(from_);
  lay->addWidget(toLabel_);
  lay->addWidget(to_);
  lay->addStretch();
  // activated fires only on a choice by the user, not on setCurrentIndex, so SetPeriod calls Apply
  // itself.
  connect(combo_, &QComboBox::activated, this, [this](int i) { Apply(combo_->itemText(i)); });
  if (combo_->count() > 0) Apply(combo_->itemText(0));
}

QDate TPeriodPicker::Today() const { return today_.isValid() ? today_ : QDate::currentDate(); }

void TPeriodPicker::Apply(const QString& item) {
  QDate f, t;
  // An entry PeriodDates does not know leaves the editors, their enabled state and the signal
  // untouched.
  if (!PeriodDates(item, Today(), &f, &t)) return;
  from_->setDate(f);
  to_->setDate(t);
  // Only "所有" takes the pickers out of use.
  const bool all = item == U("所有");
  from_->setEnabled(!all);
  to_->setEnabled(!all);
  emit PeriodChanged(item);
}

bool TPeriodPicker::SetPeriod(const QString& item) {
  const int i = combo_->findText(item);
  if (i < 0) return false;
  combo_->setCurrentIndex(i);
  Apply(item);
  return true;
}

QString TPeriodPicker::Period() const { return combo_->currentText(); }
QDate TPeriodPicker::FromDate() const { return from_->date(); }
QDate TPeriodPicker::ToDate() const { return to_->date(); }

void TPeriodPicker::SetDates(const QDate& from, const QDate& to) {
  from_->setDate(from);
  to_->setDate(to);
}

QString TPeriodPicker::FromText() const { return DateText(FromDate()); }
QString TPeriodPicker::ToText() const { return DateText(ToDate()); }
TDateRange TPeriodPicker::Range() const { return DateRange(FromDate(), ToDate()); }
