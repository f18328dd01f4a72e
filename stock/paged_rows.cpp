#include "paged_rows.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <limits>

#include "app_errors.h"
#include "data_grid.h"
#include "mem_table.h"

TPagedRows::TPagedRows(TDataGrid* grid, QObject* parent) : QObject(parent), grid_(grid) {
  QScrollBar* bar = grid->View()->verticalScrollBar();
  // A part that cannot be read is said; the rows shown stay, and the next
  // scroll tries again.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int v) {
    if (v >= bar->maximum() - bar->pageStep()) ui::TryRead(grid_, [this] { FetchMore(); });
  });
  // A sort by a title must see every row: pressed comes before the click
  // that sorts.
  connect(grid->View()->horizontalHeader(), &QHeaderView::sectionPressed, this,
          [this] { ui::TryRead(grid_, [this] { LoadAll(); }); });
}

void TPagedRows::Start(Fetch fetch, qlonglong total, int first) {
  fetch_ = std::move(fetch);
  total_ = total < 0 ? std::numeric_limits<qlonglong>::max() : total;
  PResultSet rs = total_ > 0 ? fetch_(first, 0) : PResultSet();
  loaded_ = rs ? rs->RecordCount() : 0;
  if (!rs) total_ = 0;
  else if (total < 0 && loaded_ < first) total_ = loaded_;
  grid_->SetData(rs);
}

bool TPagedRows::FetchMore() {
  if (AllLoaded() || !fetch_) return false;
  PResultSet rs = fetch_(kChunk, static_cast<int>(loaded_));
  if (!rs) {
    total_ = loaded_;  // the rows changed meanwhile: nothing more to show
    return false;
  }
  grid_->DataSet()->AppendRows(rs);
  loaded_ += rs->RecordCount();
  if (rs->RecordCount() < kChunk) total_ = loaded_;
  return true;
}

void TPagedRows::LoadAll() {
  if (AllLoaded() || !fetch_) return;
  PResultSet rs = fetch_(-1, 0);
  loaded_ = total_ = rs ? rs->RecordCount() : 0;
  grid_->SetData(rs);
}
