#pragma once
// Rows of a large report fetched a part at a time: the first part when the
// report is built, the next ones as the user scrolls towards the end, and
// all of them before the grid is sorted, exported or printed. The footers
// of such a grid are fixed texts the window works out over all rows.
#include <QObject>
#include <functional>

#include "dm.h"

class TDataGrid;

class TPagedRows : public QObject {
  Q_OBJECT
 public:
  using Fetch = std::function<PResultSet(int limit, int offset)>;
  static constexpr int kChunk = 2000;
  // A first part of a few screens, for the reports whose rows are read from
  // many tables of a large file (a few hundred rows come at once where
  // thousands take a while); the parts after it, read while scrolling, are
  // of kChunk.
  static constexpr int kFirst = 200;

  TPagedRows(TDataGrid* grid, QObject* parent);

  // Shows the first part (`first` rows) of a report of `total` rows (a
  // negative total: not counted; a part shorter than asked is the last).
  void Start(Fetch fetch, qlonglong total, int first = kChunk);
  // Appends the next part; false when every row is shown already.
  bool FetchMore();
  void LoadAll();
  bool AllLoaded() const { return loaded_ >= total_; }
  qlonglong Total() const { return total_; }

 private:
  TDataGrid* grid_;
  Fetch fetch_;
  qlonglong total_ = 0;
  qlonglong loaded_ = 0;
};
