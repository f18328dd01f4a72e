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
//
// A list that names its walk (TListQuery::walkKey) is read in parts of its
// own order, a range of the walk key each: its first page comes from the
// first parts, read until a page is full or a few tens of milliseconds are
// spent, whatever the list holds (a search of a rare text shows the rows
// found so far); the other parts are counted while the window is idle, a
// slice at a time between the user's keys, the rows growing as they are
// found; another Show() ends that work. A later page is read from the part
// that holds it (never by walking the rows before it), the last one from
// its part alike, and a part of few rows is read once and kept.
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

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
  // The walk of a list read in parts: `walkKey` is the first term of
  // `order` (ascending, never null, one value per group of rows that the
  // rest of the order sorts), and its values are those of `walkColumn` of
  // `walkTable` in that column's index order ("TB1.StyleID" over GoodsInfo's
  // StyleID). The select then ends in its where clause: a part's range is
  // added to it. Empty: the list is counted in one statement.
  QString walkKey, walkTable, walkColumn;
};

struct TListWalk;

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
  // The rows known so far: the count once counted, else the rows of the
  // parts walked (or of the first page).
  qlonglong KnownRows() const;

  // How a walk is cut (tests): a fixed number of rows of the walk table per
  // part (0: sized by the time a part takes), and the milliseconds the
  // first page and each idle slice may take.
  static void SetWalkTuning(int partRows, int firstPageMs, int sliceMs);
  // Parts read by walks of this list, also of walks ended early (tests).
  int PartsRead() const { return partsRead_; }
  const TListQuery& Query() const { return q_; }

  // The statements the list runs (the benchmark runs the same ones raw).
  QString PageSql() const;
  QString TotalsSql() const;

 private:
  void Read(int keepViewRow);
  void ShowTotals(const PResultSet& totals);
  bool Sort(const QString& field, Qt::SortOrder order);
  bool Walked() const { return !q_.walkKey.isEmpty(); }
  // Reads the next part of the walk; false when the list is walked whole.
  bool WalkStep();
  // Walks until `rows` rows are known, the list is walked whole, or `ms`
  // are spent (ms < 0: no limit).
  void WalkUntil(qlonglong rows, int ms);
  // Walks in the idle time, a slice at a time: from the first paint (or
  // soon, when none comes), then slice after slice.
  void StartWalkLater(int read);
  void WalkLater(int read);
  void WalkSlice(int read);
  // The grid takes in the rows and footers the walk found.
  void ShowWalk();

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
  std::shared_ptr<TListWalk> walk_;
  std::shared_ptr<qlonglong> count_;  // the count of the list read, -1 before
  std::function<PResultSet(int, int)> fetch_;
  int partsRead_ = 0;
};
