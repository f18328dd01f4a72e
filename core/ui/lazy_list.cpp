#include "lazy_list.h"

#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "data_grid.h"
#include "mem_table.h"
#include "table_stamp.h"

namespace {
// A name the list may be ordered by: letters, digits and "_" only (the grid's
// own field names; never text from outside).
bool PlainName(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!(c.isLetterOrNumber() || c == '_') || c.unicode() > 127) return false;
  return true;
}
constexpr int kWatchMs = 1500;
constexpr int kCountLateMs = 200;
}  // namespace

TLazyList::TLazyList(TDataGrid* grid, QObject* parent) : QObject(parent), grid_(grid) {
  grid_->SetBeforeMove([this] {
    if (shown_) FinishTotals();
  });
  // A list on screen is counted once its first page has been painted.
  connect(grid_, &TDataGrid::Painted, this, [this] {
    if (!pending_ || countQueued_) return;
    countQueued_ = true;
    QTimer::singleShot(0, this, [this, read = reads_] {
      if (read == reads_) FinishTotals();
    });
  });
  grid_->SetSortSource([this](const QString& field, Qt::SortOrder order) { return Sort(field, order); });
  // Another content of the grid (a search's rows) ends the list.
  connect(grid_->DataSet(), &QAbstractItemModel::modelReset, this, [this] {
    if (reading_) return;
    shown_ = false;
    pending_ = false;  // nothing of this list left to count
  });
  // A look at the stamps now and then while the list is on screen.
  auto* timer = new QTimer(this);
  timer->setInterval(kWatchMs);
  connect(timer, &QTimer::timeout, this, [this] {
    if (shown_ && grid_->isVisible() && !InTransaction()) ReloadIfChanged();
  });
  timer->start();
}

QString TLazyList::PageSql() const {
  if (!sortField_.isEmpty())
    return "select * from (" + q_.select + ") order by \"" + sortField_ + "\"" + (desc_ ? " desc" : "") +
           (q_.key.isEmpty() ? QString() : ",\"" + q_.key + "\"") + " limit :lim offset :off";
  return q_.select + (q_.order.isEmpty() ? QString() : " order by " + q_.order) + " limit :lim offset :off";
}

QString TLazyList::TotalsSql() const {
  QString cols = "count(*)";
  for (const QString& f : q_.sums) cols += ",sum(\"" + f + "\")";
  return "select " + cols + " from (" + q_.select + ")";
}

void TLazyList::Show(const TListQuery& q) {
  for (const QString& f : q.sums)
    if (!PlainName(f)) throw EDbError(QString::fromUtf8("字段不存在：%1").arg(f));
  const TListQuery old = q_;
  q_ = q;
  try {
    Read(-1);
  } catch (const EDbError&) {
    q_ = old;
    throw;
  }
}

void TLazyList::Reload() {
  if (q_.select.isEmpty()) return;
  Read(grid_->ViewRowOf(grid_->CurrentRow()));
}

bool TLazyList::ReloadIfChanged() {
  if (!shown_) return false;
  const qint64 now = tablestamp::Of(q_.tables);
  if (now >= 0 && now == stamp_) return false;
  try {
    Reload();
  } catch (const EDbError& e) {
    qWarning("tavisale: a list could not be read again: %s", qPrintable(e.Text()));
    return false;
  }
  return true;
}

bool TLazyList::Active() const { return shown_; }

bool TLazyList::Sort(const QString& field, Qt::SortOrder order) {
  if (!shown_ || !PlainName(field)) return false;
  sortField_ = field;
  desc_ = order == Qt::DescendingOrder;
  try {
    Read(-1);
  } catch (const EDbError& e) {
    qWarning("tavisale: a list could not be sorted: %s", qPrintable(e.Text()));
    sortField_.clear();
    return false;
  }
  return true;
}

qlonglong TLazyList::Total() {
  FinishTotals();
  return total_;
}

void TLazyList::FinishTotals() {
  if (!pending_) return;
  pending_ = false;
  try {
    ShowTotals(DM().RunSql(TotalsSql(), q_.params));
  } catch (const EDbError& e) {
    // The rows on screen stay; the footers stay empty.
    qWarning("tavisale: a list could not be counted: %s", qPrintable(e.Text()));
  }
}

void TLazyList::ShowTotals(const PResultSet& totals) {
  const qlonglong total = totals ? totals->Value(0, 0).toLongLong() : 0;
  QVariantHash sums;
  for (int i = 0; i < q_.sums.size(); ++i) sums.insert(q_.sums[i], totals ? totals->Value(0, i + 1) : QVariant());
  reading_ = true;
  grid_->SetLazyTotal(static_cast<int>(std::min<qlonglong>(total, INT32_MAX)));
  grid_->SetFooterTotals(sums);
  grid_->SetFooterPending(false);
  reading_ = false;
  total_ = total;
}

void TLazyList::Read(int keepViewRow) {
  // The stamp before the rows: a write in between is seen at the next look.
  const qint64 stamp = tablestamp::Of(q_.tables);
  const QString pageSql = PageSql();
  const QVariantList params = q_.params;
  auto fetch = [pageSql, params](int offset, int limit) {
    QVariantList v = params;
    v << limit << offset;
    return DM().RunSql(pageSql, v);
  };
  const int read = ++reads_;
  pending_ = false;
  if (keepViewRow < 0) {
    // A list shown anew: its first page on screen now, its count when the
    // window is idle. A first page that is not full is the whole list.
    PResultSet first = fetch(0, TMemTable::kPageRows);
    const int rows = first ? first->RecordCount() : 0;
    reading_ = true;
    grid_->SetLazyData(first, rows, fetch, 0);
    reading_ = false;
    stamp_ = stamp;
    shown_ = true;
    if (rows > 0) grid_->SetCurrentRow(grid_->DataRowOf(0));
    if (rows < TMemTable::kPageRows) {
      // Counted and summed from its rows.
      QVector<QVariant> row{rows};
      for (const QString& f : q_.sums) {
        const int c = first ? first->FieldIndex(f) : -1;
        row << (c < 0 ? QVariant() : ExactSum(rows, [&](int r) { return first->Value(r, c); }).Value());
      }
      ShowTotals(std::make_shared<TResultSet>(QStringList{"n"} + q_.sums, std::vector<QVector<QVariant>>{row}));
      return;
    }
    pending_ = true;
    countQueued_ = false;
    grid_->SetFooterPending(true);
    // A list not on screen is counted when the window is idle; one on
    // screen after it was painted, or after a while when the paint is
    // slow to come.
    QTimer::singleShot(0, this, [this, read] {
      if (read == reads_ && !grid_->isVisible()) FinishTotals();
    });
    QTimer::singleShot(kCountLateMs, this, [this, read] {
      if (read == reads_) FinishTotals();
    });
    return;
  }
  PResultSet totals = DM().RunSql(TotalsSql(), params);
  const qlonglong total = totals ? totals->Value(0, 0).toLongLong() : 0;
  // The page the user is on first (read again after a change), else the top.
  int from = 0;
  if (keepViewRow > 0 && total > 0)
    from = static_cast<int>(std::min<qlonglong>(keepViewRow, total - 1)) / TMemTable::kPageRows * TMemTable::kPageRows;
  PResultSet first = total > 0 ? fetch(from, TMemTable::kPageRows) : PResultSet();
  if (!first && from > 0) {
    from = 0;
    first = fetch(0, TMemTable::kPageRows);
  }
  QScrollBar* bar = grid_->View()->verticalScrollBar();
  const int scroll = bar->value();
  reading_ = true;
  grid_->SetLazyData(first, static_cast<int>(std::min<qlonglong>(total, INT32_MAX)), fetch, from);
  reading_ = false;
  ShowTotals(totals);
  stamp_ = stamp;
  shown_ = true;
  const int rows = grid_->RowCount();
  if (rows > 0) {
    grid_->SetCurrentRow(grid_->DataRowOf(std::clamp(keepViewRow, 0, rows - 1)));
    if (keepViewRow >= 0) bar->setValue(scroll);
  }
}
