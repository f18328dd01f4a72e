#include "lazy_list.h"

#include <QElapsedTimer>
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

// How a walk is cut: the rows of the walk table a part starts with, the
// bounds its size is kept in, and what a part of few rows is (read once
// and kept).
constexpr int kFirstPartRows = 256;
constexpr int kMinPartRows = 64;
constexpr int kMaxPartRows = 65536;
constexpr int kFewRows = TMemTable::kPageRows;
int g_partRows = 0;  // fixed size (tests); 0: sized by time
int g_firstPageMs = 30;
int g_sliceMs = 25;

// The order with each term's direction turned round ("a,b desc" -> "a
// desc,b"): the same rows from the other end. Empty when a term is not a
// plain expression with an optional direction.
QString Reversed(const QString& order) {
  QStringList terms;
  int depth = 0, from = 0;
  for (int i = 0; i <= order.size(); ++i) {
    if (i < order.size()) {
      const QChar c = order[i];
      if (c == '(') ++depth;
      else if (c == ')') --depth;
      if (c != ',' || depth > 0) continue;
    }
    terms << order.mid(from, i - from).trimmed();
    from = i + 1;
  }
  QStringList out;
  for (QString t : terms) {
    if (t.isEmpty() || t.contains("nulls", Qt::CaseInsensitive)) return QString();
    if (t.endsWith(" desc", Qt::CaseInsensitive)) out << t.chopped(5).trimmed();
    else if (t.endsWith(" asc", Qt::CaseInsensitive)) out << t.chopped(4).trimmed() + " desc";
    else out << t + " desc";
  }
  return out.join(',');
}
}  // namespace

// A part of a walked list: the rows whose walk key lies in (lo, hi] (no lo:
// from the first; last: to the end), how many there are and their sums,
// and its first rows (all of them when `whole`).
struct TListPart {
  QVariant lo, hi;
  bool last = false;
  qlonglong rows = 0;
  bool counted = false;  // rows is the count (else the rows of `head`)
  std::vector<TExactSum> sums;
  PResultSet head;
  bool whole = false;
};

struct TListWalk {
  TListQuery q;
  std::vector<TListPart> parts;
  QVariant next;           // the lo of the next part
  bool started = false;    // a part was read
  bool done = false;       // the last part is read and counted
  int partRows = kFirstPartRows;
  double msPerRow = 0;     // the time a row of the walk table took in the last part

  qlonglong Known() const {
    qlonglong n = 0;
    for (const TListPart& p : parts) n += p.rows;
    return n;
  }
  bool Counted() const {
    return done && std::all_of(parts.begin(), parts.end(), [](const TListPart& p) { return p.counted; });
  }
  // The condition of a part's range, its values appended.
  QString Range(const TListPart& p, QVariantList* v) const {
    QString sql;
    if (p.lo.isValid()) {
      sql += " and " + q.walkKey + ">:wlo";
      *v << p.lo;
    }
    if (!p.last) {
      sql += " and " + q.walkKey + "<=:whi";
      *v << p.hi;
    }
    return sql;
  }
  // Rows of a part in the list's order: `limit` rows (-1: all) from `offset`.
  PResultSet PartRows(const TListPart& p, int offset, int limit) const {
    QVariantList v = q.params;
    const QString range = Range(p, &v);
    v << limit << offset;
    return DM().RunSql(q.select + range + " order by " + q.order + " limit :lim offset :off", v);
  }
  // Rows `offset`.. of the list (at most `limit`), from the parts that hold them.
  PResultSet Rows(qlonglong offset, int limit) const {
    std::vector<QVector<QVariant>> out;
    std::shared_ptr<const TColumns> cols;
    qlonglong before = 0;
    for (const TListPart& p : parts) {
      if (static_cast<int>(out.size()) >= limit) break;
      if (offset >= before + p.rows) {
        before += p.rows;
        continue;
      }
      const int from = static_cast<int>(offset - before);
      const int need = static_cast<int>(std::min<qlonglong>(limit - static_cast<int>(out.size()), p.rows - from));
      PResultSet rs;
      int at = 0;
      if (p.head && (p.whole || from + need <= p.head->RecordCount())) {
        rs = p.head;
        at = from;
      } else {
        rs = PartRows(p, from, need);
      }
      const int got = rs ? std::min(need, rs->RecordCount() - at) : 0;
      // A page that is one part's result as read.
      if (out.empty() && at == 0 && got == limit && rs->RecordCount() == limit) return rs;
      if (rs && !cols) cols = rs->Columns();
      for (int r = 0; r < got; ++r) out.push_back(rs->RowValues(at + r));
      offset += got;
      before += p.rows;
      if (got < need) break;  // the part lost rows since it was walked
    }
    if (out.empty()) return nullptr;
    return std::make_shared<TResultSet>(cols, std::move(out));
  }
};

void TLazyList::SetWalkTuning(int partRows, int firstPageMs, int sliceMs) {
  g_partRows = partRows;
  g_firstPageMs = firstPageMs;
  g_sliceMs = sliceMs;
}

TLazyList::TLazyList(TDataGrid* grid, QObject* parent) : QObject(parent), grid_(grid) {
  grid_->SetBeforeMove([this](bool toEnd) {
    // A walked list is counted first only for its end: it grows as it is
    // walked and a key moves within what is there.
    if (shown_ && (toEnd || !Walked())) FinishTotals();
  });
  // A list on screen is counted (walked) once its first page has been
  // painted.
  connect(grid_, &TDataGrid::Painted, this, [this] {
    if (!pending_ || countQueued_) return;
    countQueued_ = true;
    if (walk_) {
      WalkLater(reads_);
      return;
    }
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
    ++reads_;          // nor to walk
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

qlonglong TLazyList::KnownRows() const {
  if (!pending_) return total_;
  return walk_ ? walk_->Known() : grid_->RowCount();
}

void TLazyList::FinishTotals() {
  if (!pending_) return;
  if (walk_) {
    try {
      WalkUntil(-1, -1);
    } catch (const EDbError& e) {
      pending_ = false;
      qWarning("tavisale: a list could not be counted: %s", qPrintable(e.Text()));
      return;
    }
    ShowWalk();
    return;
  }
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
  if (count_) *count_ = total;
}

// ---------------------------------------------------------------- the walk

bool TLazyList::WalkStep() {
  TListWalk& w = *walk_;
  // A part read but not counted yet is counted first.
  for (TListPart& p : w.parts) {
    if (p.counted) continue;
    QVariantList v = w.q.params;
    const QString range = w.Range(p, &v);
    QString cols = "count(*)";
    for (const QString& f : w.q.sums) cols += ",sum(\"" + f + "\")";
    PResultSet t = DM().RunSql("select " + cols + " from (" + w.q.select + range + ")", v);
    p.rows = t ? t->Value(0, 0).toLongLong() : 0;
    p.sums.assign(w.q.sums.size(), TExactSum());
    for (int i = 0; t && i < w.q.sums.size(); ++i) p.sums[i].Add(t->Value(0, i + 1));
    p.counted = true;
    ++partsRead_;
    return !w.Counted();
  }
  if (w.done) return false;
  QElapsedTimer clock;
  clock.start();
  TListPart p;
  p.lo = w.next;
  // The part's upper key: `partRows` rows of the walk table on. A server
  // counts its list in one statement.
  if (DM().IsServer()) {
    p.last = true;
  } else {
    const QString col = w.q.walkColumn;
    QVariantList v;
    QString sql = "select " + col + " from " + w.q.walkTable;
    if (p.lo.isValid()) {
      sql += " where " + col + ">:lo";
      v << p.lo;
    }
    v << w.partRows - 1;
    PResultSet b = DM().RunSql(sql + " order by " + col + " limit 1 offset :n", v);
    if (b) p.hi = b->Value(0, 0);
    else p.last = true;
  }
  // Its first rows; all of them when they are few, else it is counted.
  p.head = w.PartRows(p, 0, kFewRows + 1);
  const int n = p.head ? p.head->RecordCount() : 0;
  if (n <= kFewRows) {
    p.rows = n;
    p.whole = true;
    p.counted = true;
    p.sums.assign(w.q.sums.size(), TExactSum());
    for (int i = 0; i < w.q.sums.size(); ++i) {
      const int c = p.head ? p.head->FieldIndex(w.q.sums[i]) : -1;
      for (int r = 0; c >= 0 && r < n; ++r) p.sums[i].Add(p.head->Value(r, c));
    }
    if (n == 0) p.head.reset();
  } else {
    p.rows = n;
  }
  w.started = true;
  w.next = p.hi;
  w.parts.push_back(std::move(p));
  ++partsRead_;
  if (w.parts.back().last) w.done = true;
  // The next part as large as a slice allows.
  if (g_partRows > 0) {
    w.partRows = g_partRows;
  } else {
    const double ms = clock.nsecsElapsed() / 1e6;
    w.msPerRow = ms / w.partRows;
    if (ms * 4 < g_sliceMs) w.partRows = std::min(w.partRows * 2, kMaxPartRows);
    else if (ms > g_sliceMs) w.partRows = std::max(w.partRows / 2, kMinPartRows);
  }
  return !w.Counted();
}

void TLazyList::WalkUntil(qlonglong rows, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!walk_->Counted()) {
    if (rows >= 0 && walk_->Known() >= rows) break;
    if (ms >= 0 && walk_->started && clock.elapsed() >= ms) break;
    // A part no larger than the time left allows, as fast as the last one.
    if (ms >= 0 && g_partRows <= 0 && walk_->msPerRow > 0) {
      const double left = ms - clock.nsecsElapsed() / 1e6;
      // No part is begun that cannot end in time.
      if (walk_->started && left < walk_->msPerRow * kMinPartRows) break;
      walk_->partRows = std::clamp(static_cast<int>(left / walk_->msPerRow), kMinPartRows,
                                   std::max(kMinPartRows, walk_->partRows));
    }
    WalkStep();
  }
}

void TLazyList::ShowWalk() {
  const TListWalk& w = *walk_;
  // The rows found so far.
  const qlonglong known = w.Known();
  if (known > grid_->RowCount()) {
    reading_ = true;
    if (grid_->DataSet()->IsLazy()) {
      grid_->SetLazyTotal(static_cast<int>(std::min<qlonglong>(known, INT32_MAX)));
    } else {
      // The first rows of a list that had none.
      grid_->SetLazyData(fetch_(0, TMemTable::kPageRows), static_cast<int>(std::min<qlonglong>(known, INT32_MAX)),
                         fetch_, 0);
      if (grid_->RowCount() > 0) grid_->SetCurrentRow(grid_->DataRowOf(0));
    }
    reading_ = false;
  }
  // The footers once every part is counted.
  if (!w.Counted()) return;
  pending_ = false;
  QVector<QVariant> row{known};
  for (int i = 0; i < w.q.sums.size(); ++i) {
    TExactSum s;
    for (const TListPart& p : w.parts) {
      if (static_cast<int>(p.sums.size()) <= i) continue;
      s.isum += p.sums[i].isum;
      s.msum += p.sums[i].msum;
      s.ints = s.ints && p.sums[i].ints;
    }
    row << s.Value();
  }
  ShowTotals(std::make_shared<TResultSet>(QStringList{"n"} + w.q.sums, std::vector<QVector<QVariant>>{row}));
}

void TLazyList::StartWalkLater(int read) {
  QTimer::singleShot(0, this, [this, read] {
    if (read == reads_ && !countQueued_ && !grid_->isVisible()) {
      countQueued_ = true;
      WalkSlice(read);
    }
  });
  QTimer::singleShot(kCountLateMs, this, [this, read] {
    if (read == reads_ && !countQueued_) {
      countQueued_ = true;
      WalkSlice(read);
    }
  });
}

void TLazyList::WalkLater(int read) {
  QTimer::singleShot(0, this, [this, read] { WalkSlice(read); });
}

void TLazyList::WalkSlice(int read) {
  if (read != reads_ || !pending_ || !walk_) return;
  // Nothing read inside another's transaction: its rows are not yet anyone's.
  if (InTransaction()) {
    QTimer::singleShot(kCountLateMs, this, [this, read] { WalkSlice(read); });
    return;
  }
  try {
    WalkUntil(-1, g_sliceMs);
  } catch (const EDbError& e) {
    pending_ = false;
    qWarning("tavisale: a list could not be counted: %s", qPrintable(e.Text()));
    return;
  }
  ShowWalk();
  if (pending_) WalkLater(read);
}

// ---------------------------------------------------------------- reading

void TLazyList::Read(int keepViewRow) {
  // The stamp before the rows: a write in between is seen at the next look.
  const qint64 stamp = tablestamp::Of(q_.tables);
  const QString pageSql = PageSql();
  const QVariantList params = q_.params;
  const int read = ++reads_;
  pending_ = false;
  walk_.reset();
  if (Walked()) {
    walk_ = std::make_shared<TListWalk>();
    walk_->q = q_;
    if (g_partRows > 0) walk_->partRows = g_partRows;
  }
  auto walk = walk_;
  const bool sorted = !sortField_.isEmpty();
  const QString reversed = Reversed(sorted ? "\"" + sortField_ + "\"" + (desc_ ? " desc" : "") +
                                                 (q_.key.isEmpty() ? QString() : ",\"" + q_.key + "\"")
                                           : q_.order);
  const QString backSql = reversed.isEmpty() ? QString()
                          : sorted ? "select * from (" + q_.select + ") order by " + reversed + " limit :lim offset :off"
                                   : q_.select + " order by " + reversed + " limit :lim offset :off";
  // A page of the list: from the part that holds it (a walk in the list's
  // own order); else by its position, from the nearer end of the list once
  // its length is known.
  count_ = std::make_shared<qlonglong>(-1);
  auto fetch = [pageSql, backSql, params, walk, sorted, count = count_](int offset, int limit) -> PResultSet {
    if (walk && !sorted && limit >= 0) return walk->Rows(offset, limit);
    const qlonglong total = walk ? (walk->Counted() ? walk->Known() : -1) : *count;
    if (limit > 0 && total > 0 && !backSql.isEmpty() && offset > total / 2 && offset < total) {
      const int n = static_cast<int>(std::min<qlonglong>(limit, total - offset));
      QVariantList v = params;
      v << n << total - offset - n;
      PResultSet rs = DM().RunSql(backSql, v);
      if (!rs) return rs;
      std::vector<QVector<QVariant>> rows;
      rows.reserve(rs->RecordCount());
      for (int r = rs->RecordCount() - 1; r >= 0; --r) rows.push_back(rs->RowValues(r));
      return std::make_shared<TResultSet>(rs->Columns(), std::move(rows));
    }
    QVariantList v = params;
    v << limit << offset;
    return DM().RunSql(pageSql, v);
  };
  fetch_ = fetch;
  if (walk && keepViewRow < 0) {
    // The first page from the first parts, then the rest while idle.
    WalkUntil(TMemTable::kPageRows, g_firstPageMs);
    const qlonglong known = walk->Known();
    PResultSet first = known > 0 ? fetch(0, TMemTable::kPageRows) : PResultSet();
    reading_ = true;
    if (first) grid_->SetLazyData(first, static_cast<int>(std::min<qlonglong>(known, INT32_MAX)), fetch, 0);
    else grid_->SetData(PResultSet());
    reading_ = false;
    stamp_ = stamp;
    shown_ = true;
    if (grid_->RowCount() > 0) grid_->SetCurrentRow(grid_->DataRowOf(0));
    pending_ = true;
    countQueued_ = false;
    grid_->SetFooterPending(true);
    ShowWalk();
    // The rest is walked once the first page is painted (or when the
    // window is idle, for a list not on screen or a paint slow to come).
    if (pending_) StartWalkLater(read);
    return;
  }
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
  // Read again where the user is: a walked list walks as far as the user's
  // page (all of it when sorted: the sort needs its length), else it is
  // counted at once.
  qlonglong total = 0;
  PResultSet totals;
  if (walk) {
    WalkUntil(sorted ? -1 : (keepViewRow / TMemTable::kPageRows + 1) * TMemTable::kPageRows, -1);
    total = walk->Known();
  } else {
    totals = DM().RunSql(TotalsSql(), params);
    total = totals ? totals->Value(0, 0).toLongLong() : 0;
    total_ = total;
  }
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
  stamp_ = stamp;
  shown_ = true;
  if (walk) {
    pending_ = true;
    countQueued_ = false;
    grid_->SetFooterPending(true);
    ShowWalk();
    if (pending_) StartWalkLater(read);
  } else {
    ShowTotals(totals);
  }
  const int rows = grid_->RowCount();
  if (rows > 0) {
    grid_->SetCurrentRow(grid_->DataRowOf(std::clamp(keepViewRow, 0, rows - 1)));
    if (keepViewRow >= 0) bar->setValue(scroll);
  }
}
