#pragma once
// A list window's rows straight from its query, a page at a time: the grid
// shows the first screen at once however many rows the list has, reads the
// pages the user scrolls to (PgDn, End, the scroll bar), sorts by a title
// in SQL, and has its footer count and sums from SQL aggregates over the
// same query. A list shown anew is on screen with its first page before it
// is counted: the count, the sums and the rows past the first page follow
// as soon as the window is idle (a list of one page has them from its
// rows). Reload() reads the list again where the user is; ReloadIfChanged()
// only when a table the list shows was written since (by this program or
// another one).
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "dm.h"

class TDataGrid;

// The query of a list: a select without "order by", its values, the list's
// own order (an expression of its tables, e.g. "T1.rowid") and a result
// column that tells rows apart, which follows any sort by a title.
struct TListQuery {
  QString select;
  QVariantList params;
  QString order;
  QString key;
  QStringList sums;     // result columns summed for the footers
  QStringList tables;   // tables whose changes call for a reload
};

class TLazyList : public QObject {
  Q_OBJECT
 public:
  TLazyList(TDataGrid* grid, QObject* parent);

  // Shows the list's first page (a sort chosen by a title is kept). Errors
  // of the query raise EDbError and leave the grid as it was.
  void Show(const TListQuery& q);
  // Reads the list again: the same query and sort, the same current row
  // position (or the last row when the list got shorter).
  void Reload();
  // Reload() when a table of the list changed since it was read; true when
  // it reloaded.
  bool ReloadIfChanged();
  // Whether the grid shows this list (another SetData replaced it).
  bool Active() const;
  // The list's length (counted now if the count is still to come).
  qlonglong Total();
  // Counts the list now when its count is still to come.
  void FinishTotals();
  bool TotalsPending() const { return pending_; }
  const TListQuery& Query() const { return q_; }

  // The statements the list runs (the benchmark runs the same ones raw).
  QString PageSql() const;
  QString TotalsSql() const;

 private:
  void Read(int keepViewRow);
  void ShowTotals(const PResultSet& totals);
  bool Sort(const QString& field, Qt::SortOrder order);

  TDataGrid* grid_;
  TListQuery q_;
  QString sortField_;
  bool desc_ = false;
  qlonglong total_ = 0;
  qint64 stamp_ = -1;
  bool shown_ = false;
  bool reading_ = false;
  bool pending_ = false;
  bool countQueued_ = false;
  int reads_ = 0;  // a count asked for by an earlier read is not shown
};
