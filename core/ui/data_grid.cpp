/*
 * Shows a TMemTable in a table view with its own row order. TGridModel keeps order_, the data rows
 * in view order, built from an optional row filter and an index sort, and maps view rows to data
 * rows and back, so the grid's click, current-row and edit signals carry data rows. TGridHeader
 * draws two-line titles for columns whose title holds a group before '|', TGridDelegate picks an
 * editor by field type, TGridView lays an overlay view over the fixed left columns, and
 * TGridFooter paints per-column totals that TDataGrid computes on demand. TDataGrid owns all of
 * these plus an outer horizontal scroll bar and keeps the column list they all read. The model
 * caches field indexes, formats and numeric flags per column, so column changes must go through
 * UpdateColumns or ApplyHeader.
 */
#include "data_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <algorithm>

#include "data_grid_p.h"
#include "display_format.h"
#include "edits.h"
#include "grid_export.h"
#include "grid_print.h"
#include "sys_set.h"

namespace {

// Only these variant types count as numbers; strings holding digits do not, so a column of numeric
// text stays left-aligned and sorts as text.
bool IsNumberType(int typeId) {
  switch (typeId) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

// Format for money columns without their own format: the system's money decimals clamped to 0..4,
// e.g. 2 gives "0.00", 0 gives "0", 7 gives "0.0000".
QString MoneyFormat() {
  const int d = std::clamp(SysSet().FMoneyDecimal, 0, 4);
  return d > 0 ? QStringLiteral("0.") + QString(d, '0') : QStringLiteral("0");
}

}  // namespace

// ------------------------------------------------------------- TGridColumn

QString TGridColumn::Group() const {
  // Only the first '|' splits: "Sales|Qty" gives group "Sales", "A|B|C" gives "A"; a title without
  // '|' has no group.
  const int bar = title.indexOf('|');
  return bar >= 0 ? title.left(bar) : QString();
}

// The part after the first '|', or the whole title when there is none, e.g. "Sales|Qty" gives
// "Qty".
QString TGridColumn::SubTitle() const {
  const int bar = title.indexOf('|');
  return bar >= 0 ? title.mid(bar + 1) : title;
}

// -------------------------------------------------------------- TGridModel

TGridModel::TGridModel(TDataGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

// The reset brackets the whole swap so views never see the old links with the new table; earlier
// connections are dropped first so signals from a previous table stop reaching this model.
void TGridModel::SetTable(TMemTable* t) {
  beginResetModel();
  for (const auto& c : links_) disconnect(c);
  links_.clear();
  table_ = t;
  if (t) {
    links_ << connect(t, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // A reset of the table discards the row filter (its data rows no longer mean anything),
    // re-resolves the columns against the new fields and reapplies the current sort.
    links_ << connect(t, &QAbstractItemModel::modelReset, this, [this] {
      filter_.reset();
      ResolveFields();
      Identity();
      if (sortCol >= 0) ApplySort();
      endResetModel();
      grid_->DataChanged();
    });
    links_ << connect(t, &QAbstractItemModel::rowsInserted, this,
                      [this](const QModelIndex&, int f, int l) { OnInserted(f, l); });
    links_ << connect(t, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                      [this](const QModelIndex&, int f, int l) { OnAboutToRemove(f, l); });
    links_ << connect(t, &QAbstractItemModel::rowsRemoved, this,
                      [this](const QModelIndex&, int f, int l) { OnRemoved(f, l); });
    links_ << connect(t, &QAbstractItemModel::dataChanged, this,
                      [this](const QModelIndex& a, const QModelIndex& b) { OnChanged(a, b); });
    // If the table is destroyed first, the model lets go of it so no later call reads a dangling
    // pointer.
    links_ << connect(t, &QObject::destroyed, this, [this] { SetTable(nullptr); });
  }
  // Runs with or without a table: with none every column resolves to no field and order_ becomes
  // empty.
  ResolveFields();
  Identity();
  if (sortCol >= 0) ApplySort();
  endResetModel();
}

// Called after the column list changes; it keeps order_ as it is and only re-reads the per-column
// caches.
void TGridModel::Refresh() {
  beginResetModel();
  ResolveFields();
  // A sort column removed by the column change is forgotten; the row order stays as it was sorted.
  if (sortCol >= grid_->ColumnCount()) sortCol = -1;
  endResetModel();
}

// Builds three arrays indexed by column: the table field (-1 when the column names no field or
// there is no table), the effective format and whether values are numeric.
void TGridModel::ResolveFields() {
  const int n = grid_->ColumnCount();
  field_.assign(n, -1);
  format_.assign(n, QString());
  numeric_.assign(n, false);
  anyMerge_ = false;
  for (int c = 0; c < n; ++c) {
    const TGridColumn& col = grid_->Column(c);
    anyMerge_ = anyMerge_ || col.mergeRepeated;
    const int f = table_ ? table_->FieldIndex(col.field) : -1;
    field_[c] = f;
    TFieldType type = f >= 0 ? table_->FieldDef(f).type : TFieldType::Variant;
    // Values 3, NULL, 4.5 make the column numeric; 3 and "x" do not; a column of only NULLs or
    // only unread rows is not numeric. The scan stops at the first non-number.
    if (type == TFieldType::Variant && f >= 0) {
      // A field of unknown kind is numeric when its values are.
      bool num = false, other = false;
      for (int r = 0; r < table_->RecordCount() && !other; ++r) {
        if (!table_->IsRowLoaded(r)) continue;  // a lazy list is judged by the rows read
        const QVariant v = table_->Value(r, f);
        if (v.isNull()) continue;
        if (IsNumberType(v.typeId())) num = true;
        else other = true;
      }
      numeric_[c] = num && !other;
    } else {
      numeric_[c] = type == TFieldType::Integer || type == TFieldType::Float || type == TFieldType::Currency;
    }
    format_[c] = col.format;
    // Currency fields without a column format get the system money format; other kinds keep an
    // empty format.
    if (format_[c].isEmpty() && type == TFieldType::Currency) format_[c] = MoneyFormat();
  }
}

// Resets order_ to the unsorted order: the filter's rows in the filter's own order, or every data
// row 0..n-1. Filter entries out of range are dropped.
void TGridModel::Identity() {
  const int n = table_ ? table_->RecordCount() : 0;
  if (filter_) {
    order_.clear();
    order_.reserve(filter_->size());
    // Example: filter {5, 2, 9} on a table of 8 rows gives order_ [5, 2]; row 9 is skipped.
    for (int d : *filter_)
      if (d >= 0 && d < n) order_.push_back(d);
    // A filtered order is not the identity: the view/data maps go by pos_.
    sorted_ = true;
  } else {
    order_.resize(n);
    for (int i = 0; i < n; ++i) order_[i] = i;
    sorted_ = false;
  }
  posStale_ = true;
}

// Passing std::nullopt removes the filter; a current sort is reapplied to the new set of rows,
// otherwise they keep the filter's order.
void TGridModel::SetFilter(std::optional<std::vector<int>> rows) {
  beginResetModel();
  filter_ = std::move(rows);
  if (sortCol >= 0) ApplySort();
  else Identity();
  endResetModel();
  grid_->DataChanged();
}

// Maps a data row to its view row, or -1 when it is out of range or filtered out.
int TGridModel::ViewRow(int dataRow) const {
  if (!sorted_) return dataRow >= 0 && dataRow < static_cast<int>(order_.size()) ? dataRow : -1;
  // The inverse of order_ is rebuilt only when something marked it stale. Example: order_ [4, 1,
  // 3] gives pos_[4]=0, pos_[1]=1, pos_[3]=2 and -1 for every other row.
  if (posStale_) {
    pos_.assign(table_ ? table_->RecordCount() : order_.size(), -1);
    for (int v = 0; v < static_cast<int>(order_.size()); ++v)
      if (order_[v] >= 0 && order_[v] < static_cast<int>(pos_.size())) pos_[order_[v]] = v;
    posStale_ = false;
  }
  return dataRow >= 0 && dataRow < static_cast<int>(pos_.size()) ? pos_[dataRow] : -1;
}

// Always starts from Identity, so only the rows the filter lets through are sorted; a sort
// therefore never brings back filtered-out rows.
void TGridModel::ApplySort() {
  Identity();
  const int f = FieldOf(sortCol);
  // A list read a page at a time comes sorted from its query.
  if (!table_ || f < 0 || table_->IsLazy()) return;
  const int n = table_->RecordCount();
  const bool desc = sortOrder == Qt::DescendingOrder;
  // Numeric columns compare as doubles and text columns as case-sensitive strings. Keys are read
  // once per row rather than on every comparison.
  if (numeric_[sortCol]) {
    // Keys once, then an index sort: NULL before every number.
    std::vector<double> key(n);
    std::vector<char> null(n);
    for (int r = 0; r < n; ++r) {
      const QVariant v = table_->Value(r, f);
      null[r] = v.isNull();
      key[r] = v.toDouble();
    }
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      // NULL first when ascending, last when descending.
      if (null[a] != null[b]) return desc ? null[a] < null[b] : null[a] > null[b];
      // Ascending with a NULL in a: null[a] > null[b] is true, so a comes first; descending flips
      // it so NULLs go last. The stable sort keeps equal keys in their previous order.
      return desc ? key[a] > key[b] : key[a] < key[b];
    });
  } else {
    std::vector<QString> key(n);
    for (int r = 0; r < n; ++r) key[r] = table_->Value(r, f).toString();
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      // QString::compare here is case-sensitive, so "b" sorts after "Z" ascending.
      const int c = QString::compare(key[a], key[b]);
      return desc ? c > 0 : c < 0;
    });
  }
  sorted_ = true;
  posStale_ = true;
}

// A column out of range is ignored and the current order stays.
void TGridModel::SortBy(int col, Qt::SortOrder order) {
  if (col < 0 || col >= grid_->ColumnCount()) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes (current cell, selection) are remembered as data rows and mapped to their
  // new view rows after the sort, so the same record stays selected.
  const QModelIndexList old = persistentIndexList();
  std::vector<int> oldData;
  oldData.reserve(old.size());
  for (const QModelIndex& i : old) oldData.push_back(DataRow(i.row()));
  sortCol = col;
  sortOrder = order;
  ApplySort();
  QModelIndexList now;
  // A row that has no view row any more maps to an invalid index.
  for (int k = 0; k < old.size(); ++k) now << index(ViewRow(oldData[k]), old[k].column());
  changePersistentIndexList(old, now);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Table rows inserted at first..last: every stored data row at or after first moves down by the
// count. Added rows are appended to a filter so they stay visible.
void TGridModel::OnInserted(int first, int last) {
  const int cnt = last - first + 1;
  // Example: order_ [0, 1, 2] and two rows at 1 becomes [0, 3, 4] here and then [0, 1, 2, 3, 4]
  // after the insert below.
  for (int& d : order_)
    if (d >= first) d += cnt;
  if (filter_) {
    for (int& d : *filter_)
      if (d >= first) d += cnt;
    for (int k = 0; k < cnt; ++k) filter_->push_back(first + k);
  }
  posStale_ = true;
  // Unsorted means identity with no filter, so view rows equal data rows and the new rows go in at
  // the same position.
  if (!sorted_) {
    beginInsertRows(QModelIndex(), first, last);
    std::vector<int> add(cnt);
    for (int k = 0; k < cnt; ++k) add[k] = first + k;
    order_.insert(order_.begin() + first, add.begin(), add.end());
    endInsertRows();
  } else {
    // New rows of a sorted list come at its end.
    const int n = static_cast<int>(order_.size());
    // A sorted or filtered list is not re-sorted; the new rows appear after all others until the
    // next sort.
    beginInsertRows(QModelIndex(), n, n + cnt - 1);
    for (int k = 0; k < cnt; ++k) order_.push_back(first + k);
    endInsertRows();
  }
  grid_->DataChanged();
}

// Called before the table removes the rows, while order_ still holds their data indexes, so the
// matching view rows can be found and announced.
void TGridModel::OnAboutToRemove(int first, int last) {
  if (!sorted_) {
    beginRemoveRows(QModelIndex(), first, last);
    order_.erase(order_.begin() + first, order_.begin() + last + 1);
    endRemoveRows();
    return;
  }
  // In a sorted list the removed data rows may sit anywhere in view order; each one is removed as
  // a single-row removal.
  std::vector<int> views;
  for (int v = 0; v < static_cast<int>(order_.size()); ++v)
    if (order_[v] >= first && order_[v] <= last) views.push_back(v);
  // Highest view row first, so removing one does not shift the positions still to be removed.
  std::sort(views.rbegin(), views.rend());
  for (int v : views) {
    beginRemoveRows(QModelIndex(), v, v);
    order_.erase(order_.begin() + v);
    endRemoveRows();
  }
  posStale_ = true;
}

// After the table removed first..last, data rows above them move up by the count; filter entries
// for the removed rows are dropped and the rest shifted the same way.
void TGridModel::OnRemoved(int first, int last) {
  const int cnt = last - first + 1;
  for (int& d : order_)
    if (d > last) d -= cnt;
  if (filter_) {
    std::vector<int> kept;
    kept.reserve(filter_->size());
    for (int d : *filter_)
      if (d < first) kept.push_back(d);
      else if (d > last) kept.push_back(d - cnt);
    *filter_ = std::move(kept);
  }
  posStale_ = true;
  grid_->DataChanged();
}

// Translates the table's changed data rows into view rows for the attached views, then marks the
// footer stale.
void TGridModel::OnChanged(const QModelIndex& tl, const QModelIndex& br) {
  const int cols = columnCount();
  if (cols > 0) {
    if (!sorted_) {
      // With any merged column the next view row is refreshed too, since whether it shows its
      // value or a blank depends on this row; the range is clamped to the last row.
      const int to = std::min(br.row() + (anyMerge_ ? 1 : 0), rowCount() - 1);
      emit dataChanged(index(tl.row(), 0), index(to, cols - 1));
    } else {
      // Sorted or filtered lists are notified row by row, because adjacent data rows can be far
      // apart in view order; rows not shown are skipped.
      for (int r = tl.row(); r <= br.row(); ++r) {
        const int v = ViewRow(r);
        if (v < 0) continue;
        const int to = std::min(v + (anyMerge_ ? 1 : 0), rowCount() - 1);
        emit dataChanged(index(v, 0), index(to, cols - 1));
      }
    }
  }
  grid_->DataChanged();
}

// A flat table: only the invisible root has rows, one per entry of order_.
int TGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_->ColumnCount(); }

// Value behind a view cell; an invalid QVariant when there is no table, the row is outside order_
// or the column has no field.
QVariant TGridModel::Raw(int viewRow, int col) const {
  const int d = DataRow(viewRow), f = FieldOf(col);
  if (!table_ || d < 0 || f < 0) return QVariant();
  return table_->Value(d, f);
}

// Check-box columns give a tick for true and an empty string otherwise; all other columns go
// through the column's effective format.
QString TGridModel::Text(int viewRow, int col) const {
  const QVariant v = Raw(viewRow, col);
  const TGridColumn& c = grid_->Column(col);
  if (c.checkBox) return v.toBool() ? QStringLiteral("√") : QString();
  return fmt::FormatValue(format_[col], v);
}

// Answers the views per role; rows here are view rows and are mapped to data rows before reaching
// the table or the row style.
QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !table_) return QVariant();
  const int row = index.row(), col = index.column();
  const TGridColumn& c = grid_->Column(col);
  switch (role) {
    case Qt::DisplayRole: {
      if (c.checkBox) return QVariant();
      // A merged column shows a blank when the value equals the previous view row's non-null
      // value, so runs read as one group in the current order.
      if (c.mergeRepeated && row > 0) {
        const QVariant v = Raw(row, col);
        if (!v.isNull() && v == Raw(row - 1, col)) return QString();
      }
      return Text(row, col);
    }
    case Qt::EditRole:
      return Raw(row, col);
    case Qt::CheckStateRole:
      // Check-box columns draw only a check state; their display text is empty.
      if (c.checkBox) return Raw(row, col).toBool() ? Qt::Checked : Qt::Unchecked;
      return QVariant();
    case Qt::TextAlignmentRole:
      // A column's own alignment wins; otherwise numeric columns align right and others left.
      if (c.align) return QVariant::fromValue(c.align | Qt::AlignVCenter);
      return QVariant::fromValue((numeric_[col] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
      // The row style callback is called for both roles of every painted cell, with the data row;
      // an invalid colour leaves the default.
      if (!grid_->rowStyle_) return QVariant();
      QColor fg, bg;
      grid_->rowStyle_(*table_, DataRow(row), &fg, &bg);
      const QColor& pick = role == Qt::ForegroundRole ? fg : bg;
      return pick.isValid() ? QVariant(pick) : QVariant();
    }
    default:
      return QVariant();
  }
}

// Writes an edited value back to the table; refuses indexes whose flags allow neither editing nor
// checking.
bool TGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !table_) return false;
  const int d = DataRow(index.row()), f = FieldOf(index.column());
  if (d < 0 || f < 0 || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
  // A check toggle stores a bool (true only for Qt::Checked); other roles than check and edit are
  // refused.
  if (role == Qt::CheckStateRole) table_->SetValue(d, f, value.toInt() == Qt::Checked);
  else if (role == Qt::EditRole) table_->SetValue(d, f, value);
  else return false;
  const TGridColumn& c = grid_->Column(index.column());
  // The column's commit hook and the CellEdited signal both get the data row, not the view row.
  if (c.onCommit) c.onCommit(d);
  emit grid_->CellEdited(d, index.column());
  return true;
}

// Horizontal titles show only the part after '|'; the group line is drawn by TGridHeader.
QVariant TGridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal) {
    if (section < 0 || section >= grid_->ColumnCount()) return QVariant();
    if (role == Qt::DisplayRole) return grid_->Column(section).SubTitle();
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    return QVariant();
  }
  // Row numbers are 1-based view positions, so they follow the current sort and filter rather than
  // the record.
  if (role == Qt::DisplayRole) return section + 1;
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  return QVariant();
}

// Every cell is enabled and selectable; editing is added only when the cell is writable.
Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TGridColumn& c = grid_->Column(index.column());
  const int f = FieldOf(index.column());
  // A cell is read-only when its column says so, when the column leaves it open and the grid is
  // read-only, when it has no field, or when its field is calculated.
  const bool ro = c.readOnly.value_or(grid_->ReadOnly()) || f < 0 || table_->FieldDef(f).IsCalc();
  if (!ro) fl |= c.checkBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
  return fl;
}

// ------------------------------------------------------------- TGridHeader

TGridHeader::TGridHeader(TDataGrid* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), grid_(grid) {
  // Clicks are handled by TDataGrid's own sort; the header only needs to report them.
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignCenter);
}

// With group titles the header takes two text lines; otherwise at least one.
QSize TGridHeader::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  const int line = fontMetrics().height() + 8;
  s.setHeight(grid_->HasGroupTitles() ? 2 * line : std::max(s.height(), line));
  return s;
}

// Sections without a group, or with no group titles at all, paint normally over the full height,
// so they span both lines.
void TGridHeader::paintSection(QPainter* p, const QRect& rect, int logical) const {
  if (!grid_->HasGroupTitles() || logical >= grid_->ColumnCount() || grid_->Column(logical).Group().isEmpty()) {
    QHeaderView::paintSection(p, rect, logical);
    return;
  }
  // The lower half: the column's own title under its group.
  QRect r = rect;
  // Example: a 40-pixel header draws the column title from y 20 down; the top half is left for
  // paintEvent's group band.
  r.setTop(rect.top() + rect.height() / 2);
  QHeaderView::paintSection(p, r, logical);
}

// After the sections are painted, draws one band over the top half for each run of adjacent
// visible sections that share a group.
void TGridHeader::paintEvent(QPaintEvent* e) {
  QHeaderView::paintEvent(e);
  if (!grid_->HasGroupTitles()) return;
  QPainter p(viewport());
  const int half = height() / 2;
  // v walks visual positions; each group run moves v past the whole run so a band is drawn once.
  for (int v = 0; v < count();) {
    const int l = logicalIndex(v);
    if (isSectionHidden(l) || l >= grid_->ColumnCount() || grid_->Column(l).Group().isEmpty()) {
      ++v;
      continue;
    }
    const QString g = grid_->Column(l).Group();
    const int x0 = sectionViewportPosition(l);
    // Hidden sections inside a run are passed over without ending it. Example: "Sales|Qty",
    // "Sales|Amount", "Note" give one "Sales" band as wide as the first two sections.
    int w = 0, v2 = v;
    while (v2 < count()) {
      const int l2 = logicalIndex(v2);
      if (isSectionHidden(l2)) {
        ++v2;
        continue;
      }
      if (l2 >= grid_->ColumnCount() || grid_->Column(l2).Group() != g) break;
      w += sectionSize(l2);
      ++v2;
    }
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    // The band starts at the run's first section and spans the summed widths of its visible
    // sections.
    opt.rect = QRect(x0, 0, w, half);
    opt.section = l;
    opt.text = g;
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::Middle;
    opt.sortIndicator = QStyleOptionHeader::None;
    style()->drawControl(QStyle::CE_Header, &opt, &p, this);
    v = v2;
  }
}

// ----------------------------------------------------------- TGridDelegate

TGridDelegate::TGridDelegate(TDataGrid* grid, TGridModel* model, QObject* parent)
    : QStyledItemDelegate(parent), grid_(grid), model_(model) {}

// Picks the editor by column and field kind: a drop-down for a pick list, a money edit for
// Currency, number edits for Integer and Float, and a line edit otherwise.
QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const TGridColumn& c = grid_->Column(index.column());
  if (!c.pickList.isEmpty()) {
    auto* cb = new QComboBox(parent);
    cb->addItems(c.pickList);
    return cb;
  }
  const int f = model_->FieldOf(index.column());
  const TMemTable* t = grid_->DataSet();
  const TFieldType type = t && f >= 0 ? t->FieldDef(f).type : TFieldType::Variant;
  if (type == TFieldType::Currency) return new TCurrencyEdit(parent);
  if (type == TFieldType::Integer) return new TNumEdit(parent, 0);
  // Float editors take the column format's decimals with at least 2, or 4 when fmt::Decimals gives
  // a negative value.
  if (type == TFieldType::Float) {
    const int d = fmt::Decimals(c.format);
    return new TNumEdit(parent, d >= 0 ? std::max(d, 2) : 4);
  }
  auto* le = new QLineEdit(parent);
  // Text input is cut to the field's size when the field declares one.
  if (t && f >= 0 && t->FieldDef(f).size > 0) le->setMaxLength(t->FieldDef(f).size);
  return le;
}

// Loads the raw EditRole value into whichever editor createEditor made.
void TGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant v = index.data(Qt::EditRole);
  // A value missing from the pick list selects the first entry, since findText gives -1.
  if (auto* cb = qobject_cast<QComboBox*>(editor)) cb->setCurrentIndex(std::max(0, cb->findText(v.toString())));
  else if (auto* ce = qobject_cast<TCurrencyEdit*>(editor)) ce->SetValue(Money::FromVariant(v));
  else if (auto* ne = qobject_cast<TNumEdit*>(editor)) ne->SetValue(v.toDouble());
  else if (auto* le = qobject_cast<QLineEdit*>(editor)) le->setText(v.toString());
}

// Writes the editor's value back through the model's EditRole, which ends in TGridModel::setData.
void TGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* cb = qobject_cast<QComboBox*>(editor)) model->setData(index, cb->currentText());
  else if (auto* ce = qobject_cast<TCurrencyEdit*>(editor)) model->setData(index, ce->Value().ToVariant());
  else if (auto* ne = qobject_cast<TNumEdit*>(editor)) model->setData(index, ne->Value());
  else if (auto* le = qobject_cast<QLineEdit*>(editor)) model->setData(index, le->text());
}

// --------------------------------------------------------------- TGridView

namespace {
// Shared by the main view and the fixed-column overlay so both look and behave alike; the overlay
// gets the same delegate object.
void SetupView(QTableView* v, TDataGrid* grid, TGridModel* model, QAbstractItemDelegate* delegate) {
  v->setHorizontalHeader(new TGridHeader(grid, v));
  v->setModel(model);
  v->setItemDelegate(delegate);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setWordWrap(false);
  v->setCornerButtonEnabled(false);
  // Typing on a selected cell starts an edit; read-only cells are kept out by their flags.
  v->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                     QAbstractItemView::AnyKeyPressed);
  // Uniform row heights: nothing is measured per row, whatever the row count.
  QHeaderView* vh = v->verticalHeader();
  // Each row has the font height plus 8 pixels.
  vh->setSectionResizeMode(QHeaderView::Fixed);
  vh->setDefaultSectionSize(v->fontMetrics().height() + 8);
  vh->setDefaultAlignment(Qt::AlignCenter);
  // Columns can be resized by the user but not moved, so column indexes always match the column
  // list.
  v->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  v->horizontalHeader()->setSectionsMovable(false);
  v->horizontalHeader()->setStretchLastSection(false);
  // The selected row stays highlighted when the grid loses the focus.
  QPalette pal = v->palette();
  // Copies the active highlight colours into the inactive group.
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  v->setPalette(pal);
}
}  // namespace

// The delegate is parented to the view, so it goes with it.
TGridView::TGridView(TDataGrid* grid, TGridModel* model) : QTableView(grid), grid_(grid) {
  SetupView(this, grid, model, new TGridDelegate(grid, model, this));
}

// n is clamped to 0 or more; 0 deletes the overlay.
void TGridView::SetFrozen(int n) {
  frozenCount_ = std::max(0, n);
  if (frozenCount_ == 0) {
    delete frozen_;
    frozen_ = nullptr;
    return;
  }
  // The overlay shares the model, delegate and selection model, so selection and current cell are
  // one state in both views.
  if (!frozen_) {
    frozen_ = new QTableView(this);
    SetupView(frozen_, grid_, static_cast<TGridModel*>(model()), itemDelegate());
    frozen_->setSelectionModel(selectionModel());
    // The overlay never takes focus; keys always go to the main view.
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->verticalHeader()->hide();
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setStyleSheet("QTableView { border: none; }");
    // The main viewport goes under the overlay, so the fixed columns cover the same columns of the
    // scrolling view.
    viewport()->stackUnder(frozen_);
    // Vertical scrolling is mirrored both ways so the rows of both views stay level.
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    // Resizing a column in the main header copies its width to the overlay.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { SyncFrozen(); });
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, frozen_->horizontalHeader(),
            &QHeaderView::setSortIndicator);
    // Clicks in the overlay are re-emitted as the main view's signals, so TDataGrid's click and
    // sort handlers see them too.
    connect(frozen_, &QAbstractItemView::clicked, this, &QAbstractItemView::clicked);
    connect(frozen_, &QAbstractItemView::doubleClicked, this, &QAbstractItemView::doubleClicked);
    connect(frozen_->horizontalHeader(), &QHeaderView::sectionClicked, horizontalHeader(),
            &QHeaderView::sectionClicked);
  }
  // Also runs when n changes on an existing overlay.
  SyncFrozen();
  frozen_->show();
}

// Width covered by the overlay: the summed widths of the visible fixed columns.
int TGridView::FrozenWidth() const {
  int w = 0;
  for (int c = 0; c < frozenCount_ && c < model()->columnCount(); ++c)
    if (!isColumnHidden(c)) w += columnWidth(c);
  return w;
}

// Copies the main view's state to the overlay: only the first frozenCount_ columns show, with the
// same widths, row height, header height and palette.
void TGridView::SyncFrozen() {
  if (!frozen_) return;
  const int cols = model()->columnCount();
  for (int c = 0; c < cols; ++c) {
    frozen_->setColumnHidden(c, c >= frozenCount_ || isColumnHidden(c));
    if (c < frozenCount_) frozen_->setColumnWidth(c, columnWidth(c));
  }
  frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
  frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
  frozen_->setPalette(palette());
  PlaceFrozen();
}

// The overlay starts at the viewport's left edge and is tall enough for header plus rows.
void TGridView::PlaceFrozen() {
  if (!frozen_) return;
  frozen_->setGeometry(viewport()->x(), frameWidth(), FrozenWidth() + frozen_->frameWidth() * 2,
                       viewport()->height() + horizontalHeader()->height());
}

// The overlay must be re-placed on every resize since it is a child, not part of the layout.
void TGridView::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  PlaceFrozen();
}

// Header height can change when geometries update, e.g. when group titles appear.
void TGridView::updateGeometries() {
  QTableView::updateGeometries();
  if (frozen_) frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
  PlaceFrozen();
}

// Lets the grid's owners act after each repaint of the view.
void TGridView::paintEvent(QPaintEvent* e) {
  QTableView::paintEvent(e);
  emit grid_->Painted();
}

// Keyboard navigation: BeforeMove is told whether the move is Ctrl+End before the view computes
// the target.
QModelIndex TGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  grid_->BeforeMove(action == MoveEnd && (modifiers & Qt::ControlModifier));
  const QModelIndex current = QTableView::moveCursor(action, modifiers);
  // Moving left onto a scrolling column that lies partly under the overlay scrolls it out from
  // under. Example: cell at x 30, fixed width 100, scroll value 500 gives 430.
  if (frozen_ && action == MoveLeft && current.column() >= frozenCount_ &&
      visualRect(current).topLeft().x() < FrozenWidth()) {
    const int newValue = horizontalScrollBar()->value() + visualRect(current).topLeft().x() - FrozenWidth();
    horizontalScrollBar()->setValue(newValue);
  }
  return current;
}

// A fixed column is always in sight, so only the row is brought into view, through the first
// scrolling column; when every column is fixed the index's own column is used.
void TGridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // The fixed columns are always in sight: scroll only for the others.
  if (!frozen_ || index.column() >= frozenCount_) QTableView::scrollTo(index, hint);
  else if (index.isValid()) QTableView::scrollTo(this->model()->index(index.row(), frozenCount_ < model()->columnCount() ? frozenCount_ : index.column()), hint);
}

// ------------------------------------------------------------- TGridFooter

TGridFooter::TGridFooter(TDataGrid* grid, TGridView* view) : QWidget(grid), grid_(grid), view_(view) {
  // paintEvent fills the whole rectangle itself.
  setAutoFillBackground(false);
}

// One text line high; the width is set by the layout.
QSize TGridFooter::sizeHint() const { return QSize(100, fontMetrics().height() + 8); }

// Draws each visible column's footer cell lined up under its column, in the header's current
// positions.
void TGridFooter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Button));
  p.setPen(pal.color(QPalette::Mid));
  p.drawLine(0, 0, width(), 0);
  // Cells start after the view's frame and the row-number header when it is shown.
  const int left = view_->frameWidth() + (view_->verticalHeader()->isVisible() ? view_->verticalHeader()->width() : 0);
  QHeaderView* h = view_->horizontalHeader();
  // A cell's right edge gets a divider even when it has no text; text is elided to the cell width.
  auto cell = [&](int col, int x) {
    const QRect r(x, 1, h->sectionSize(col), height() - 1);
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    const QString t = grid_->FooterText(col);
    if (t.isEmpty()) return;
    const TGridColumn& c = grid_->Column(col);
    // A column's own alignment wins; numeric Sum footers align right, everything else left.
    Qt::Alignment a = c.align ? c.align : (grid_->IsNumericColumn(col) && c.footer == TFooterKind::Sum ? Qt::AlignRight : Qt::AlignLeft);
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(r.adjusted(4, 0, -4, 0), int(a | Qt::AlignVCenter), p.fontMetrics().elidedText(t, Qt::ElideRight, r.width() - 8));
  };
  p.save();
  // Scrolling columns are clipped to the right of the fixed area, so they slide under it like the
  // rows do.
  p.setClipRect(QRect(left + view_->FrozenWidth(), 0, width(), height()));
  for (int col = 0; col < grid_->ColumnCount(); ++col) {
    if (view_->isColumnHidden(col) || col < view_->Frozen()) continue;
    // sectionViewportPosition follows horizontal scrolling.
    cell(col, left + h->sectionViewportPosition(col));
  }
  p.restore();
  // The fixed columns stay at the left.
  for (int col = 0; col < view_->Frozen() && col < grid_->ColumnCount(); ++col) {
    // Fixed columns use sectionPosition, which ignores scrolling, so their footer cells stay
    // still.
    if (view_->isColumnHidden(col)) continue;
    cell(col, left + h->sectionPosition(col));
  }
}

// --------------------------------------------------------------- TDataGrid

TDataGrid::TDataGrid(QWidget* parent) : QWidget(parent) {
  // The model, view and footer are parented to the grid; the view and footer keep raw pointers to
  // the grid.
  model_ = new TGridModel(this);
  view_ = new TGridView(this, model_);
  footer_ = new TGridFooter(this, view_);
  TGridFooter* footer = footer_;
  // Our own scroll bar below the footer, so the footer sits right under the rows.
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  QScrollBar* hbar = hbar_;
  // The view's own bar is hidden and mirrored by hbar_ placed below the footer.
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QScrollBar* inner = view_->horizontalScrollBar();
  // The outer bar copies range and steps and shows only when there is something to scroll.
  connect(inner, &QAbstractSlider::rangeChanged, hbar, [hbar, inner](int mn, int mx) {
    hbar->setRange(mn, mx);
    hbar->setPageStep(inner->pageStep());
    hbar->setSingleStep(inner->singleStep());
    hbar->setVisible(mx > mn);
  });
  // Value changes go both ways; QAbstractSlider ignores a setValue equal to its current value, so
  // the pair does not loop.
  connect(inner, &QAbstractSlider::valueChanged, hbar, &QAbstractSlider::setValue);
  connect(hbar, &QAbstractSlider::valueChanged, inner, &QAbstractSlider::setValue);
  // The footer repaints on horizontal scroll so its cells follow the columns.
  connect(inner, &QAbstractSlider::valueChanged, footer, qOverload<>(&QWidget::update));
  hbar->hide();

  // Rows: the view, then the footer, then the scroll bar.
  auto* lay = new QGridLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(view_, 0, 0);
  lay->addWidget(footer, 1, 0);
  lay->addWidget(hbar, 2, 0);
  // The footer shows only once a column asks for one (ApplyHeader).
  footer->hide();

  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, footer, qOverload<>(&QWidget::update));
  // User resizing is stored back into the column list, so ApplyHeader re-applies the user's widths
  // instead of the original ones.
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int w) {
    if (col >= 0 && col < ColumnCount()) columns_[col].width = w;
  });
  connect(view_->verticalHeader(), &QHeaderView::geometriesChanged, footer, qOverload<>(&QWidget::update));
  // A click on a title sorts (our index sort; the view never sorts itself).
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
    // A click toggles: the ascending sort column goes descending, any other case sorts ascending.
    // Example: col 2 asc, then desc, then asc again.
    if (!sortable_) return;
    const Qt::SortOrder o = model_->sortCol == col && model_->sortOrder == Qt::AscendingOrder
                                ? Qt::DescendingOrder : Qt::AscendingOrder;
    SortBy(col, o);
  });
  // -1 shows no sort arrow.
  view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Click, double-click and current-row signals carry data rows; a current row that becomes
  // invalid maps to whatever DataRow gives for it.
  connect(view_, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& i) { emit CellClick(model_->DataRow(i.row()), i.column()); });
  connect(view_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& i) { emit CellDblClick(model_->DataRow(i.row()), i.column()); });
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) { emit CurrentRowChanged(model_->DataRow(now.row())); });

  // The grid's own table is used until SetDataSet names another; SetData and SetLazyData always
  // switch back to it.
  own_ = new TMemTable(this);
  SetDataSet(own_);
  SetShowRecNo(true);
  SetSortable(true);
}

TDataGrid::~TDataGrid() {
  // The views ask the columns while they go; let them go while the columns exist.
  delete footer_;
  // Pointers are cleared so DataChanged and other calls reached during teardown skip the footer.
  footer_ = nullptr;
  delete view_;
  view_ = nullptr;
  delete hbar_;
  hbar_ = nullptr;
  // Disconnects from the table, which may belong to someone else and outlive the grid.
  model_->SetTable(nullptr);
}

QTableView* TDataGrid::View() const { return view_; }

// The returned column can be changed further, but the model's caches and the header only see the
// change after UpdateColumns or ApplyHeader.
TGridColumn& TDataGrid::AddColumn(const QString& field, const QString& title, int width) {
  TGridColumn c;
  c.field = field;
  c.title = title;
  c.width = width;
  columns_.push_back(c);
  UpdateColumns();
  return columns_.back();
}

// First match by field name, case-insensitive; -1 when none.
int TDataGrid::ColumnOf(const QString& field) const {
  for (int i = 0; i < ColumnCount(); ++i)
    if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TDataGrid::ClearColumns() {
  columns_.clear();
  UpdateColumns();
}

// Re-resolves the model's column caches and then pushes visibility, widths and the footer to the
// view.
void TDataGrid::UpdateColumns() {
  model_->Refresh();
  ApplyHeader();
}

// Copies the column list into the view and footer: visibility, width, footer presence, header
// height and the sort arrow.
void TDataGrid::ApplyHeader() {
  bool foot = false;
  for (int c = 0; c < ColumnCount(); ++c) {
    view_->setColumnHidden(c, !columns_[c].visible);
    view_->setColumnWidth(c, columns_[c].width);
    foot = foot || columns_[c].footer != TFooterKind::None;
  }
  // The footer shows when any column has a footer kind and SetShowFooter has not turned it off.
  footer_->setVisible(foot && !footerOff_);
  view_->horizontalHeader()->updateGeometry();
  // The fixed height follows TGridHeader::sizeHint, one or two lines depending on group titles.
  view_->horizontalHeader()->setFixedHeight(view_->horizontalHeader()->sizeHint().height());
  // The sort arrow is restored from the model, or cleared when no sort is active.
  if (model_->sortCol >= 0) view_->horizontalHeader()->setSortIndicator(model_->sortCol, model_->sortOrder);
  else view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // The overlay takes the new widths and hidden columns.
  view_->SyncFrozen();
  DataChanged();
}

// Indexes of the columns flagged visible, in column order.
QList<int> TDataGrid::VisibleColumns() const {
  QList<int> out;
  for (int c = 0; c < ColumnCount(); ++c)
    if (columns_[c].visible) out << c;
  return out;
}

// Any table can be shown; ownership stays with the caller.
void TDataGrid::SetDataSet(TMemTable* table) {
  table_ = table;
  model_->SetTable(table);
  ApplyHeader();
}

// Loads a result set into the grid's own table, switching back to it first if another table was
// set.
void TDataGrid::SetData(const PResultSet& rs) {
  if (table_ != own_) SetDataSet(own_);
  // The grid's own table takes the query's fields each time.
  own_->ClearFields();
  // ClearFields above means the fields come from rs each time, and the resulting model reset
  // re-resolves the columns.
  own_->LoadFrom(rs);
  ApplyHeader();
}

// Same as SetData, but the own table reads rows a page at a time through fetch, starting from the
// first page and its offset.
void TDataGrid::SetLazyData(const PResultSet& first, int total, TMemTable::TPageFetch fetch, int firstOffset) {
  if (table_ != own_) SetDataSet(own_);
  own_->ClearFields();
  own_->SetLazySource(first, total, std::move(fetch), firstOffset);
  ApplyHeader();
}

// Only the grid's own table gets the new total; a foreign table is left alone.
void TDataGrid::SetLazyTotal(int total) {
  if (table_ == own_) own_->SetLazyTotal(total);
}

int TDataGrid::RowCount() const { return model_->rowCount(); }

// Shows only the given data rows; without a sort they keep the given order.
void TDataGrid::SetRowFilter(std::vector<int> dataRows) { model_->SetFilter(std::move(dataRows)); }

// Does nothing when no filter is set, avoiding a needless model reset.
void TDataGrid::ClearRowFilter() {
  if (model_->Filtered()) model_->SetFilter(std::nullopt);
}

bool TDataGrid::HasRowFilter() const { return model_->Filtered(); }

// The vertical header holds the row numbers.
void TDataGrid::SetShowRecNo(bool on) { view_->verticalHeader()->setVisible(on); }

// The count is kept and the view builds or drops its overlay.
void TDataGrid::SetFrozenCols(int n) {
  frozen_ = n;
  view_->SetFrozen(n);
}

// The model is reset so the views drop any editor and ask the cells' flags again.
void TDataGrid::SetReadOnly(bool on) {
  readOnly_ = on;
  model_->Refresh();
  ApplyHeader();
}

// The view's own sorting stays off in both cases; only the arrow is shown or hidden, and the title
// click handler checks sortable_.
void TDataGrid::SetSortable(bool on) {
  sortable_ = on;
  view_->setSortingEnabled(false);
  view_->horizontalHeader()->setSortIndicatorShown(on);
}

// Turning on shows the footer only if some column has a footer kind.
void TDataGrid::SetShowFooter(bool on) {
  footerOff_ = !on;
  footer_->setVisible(on && HasFooter());
}

// The viewport is repainted so the new colours show at once.
void TDataGrid::SetRowStyle(TRowStyleFn fn) {
  rowStyle_ = std::move(fn);
  view_->viewport()->update();
}

// Replaces any earlier row style: rows whose field text contains the text (case-sensitive) get the
// foreground colour; the background is untouched.
void TDataGrid::SetRowColorRule(const QString& field, const QString& contains, const QColor& fg) {
  SetRowStyle([field, contains, fg](const TMemTable& t, int row, QColor* f, QColor*) {
    const int c = t.FieldIndex(field);
    // A missing field never matches.
    if (c >= 0 && t.Value(row, c).toString().contains(contains)) *f = fg;
  });
}

// The data row of the current cell, or -1 when there is none.
int TDataGrid::CurrentRow() const {
  const QModelIndex i = view_->currentIndex();
  return i.isValid() ? model_->DataRow(i.row()) : -1;
}

// A row not in the view (filtered out or out of range) leaves the current cell alone.
void TDataGrid::SetCurrentRow(int dataRow) {
  const int v = model_->ViewRow(dataRow);
  if (v < 0) return;
  int col = 0;
  while (col < ColumnCount() && !columns_[col].visible) ++col;
  // Goes to the first visible column; with no visible column the last column is used, and 0 when
  // there are no columns.
  view_->setCurrentIndex(model_->index(v, std::min(col, std::max(0, ColumnCount() - 1))));
}

// Value of the named field in the current record; an invalid QVariant without a current row or
// table.
QVariant TDataGrid::Field(const QString& name) const {
  const int r = CurrentRow();
  if (r < 0 || !table_) return QVariant();
  return table_->Value(r, name);
}

// Both mappings go through the model's order.
int TDataGrid::DataRowOf(int viewRow) const { return model_->DataRow(viewRow); }
int TDataGrid::ViewRowOf(int dataRow) const { return model_->ViewRow(dataRow); }

// A lazily read list first asks the sort source to reorder it through its query.
void TDataGrid::SortBy(int col, Qt::SortOrder order) {
  if (table_ && table_->IsLazy()) {
    // When the source takes the sort, only the recorded sort and the arrow change; rows come back
    // from the source in that order.
    if (sortSource_ && col >= 0 && col < ColumnCount() && sortSource_(columns_[col].field, order)) {
      // The source reads the list again in that order; the title shows it.
      model_->sortCol = col;
      model_->sortOrder = order;
      view_->horizontalHeader()->setSortIndicator(col, order);
      return;
    }
    // Without a sort source, or when it declines, every row is read first so the sort covers the
    // whole list.
    table_->LoadAllRows();  // no source that sorts: sort the rows in memory
  }
  // The arrow is set here because the view's own sorting is off.
  model_->SortBy(col, order);
  view_->horizontalHeader()->setSortIndicator(col, order);
}

int TDataGrid::SortColumn() const { return model_->sortCol; }
Qt::SortOrder TDataGrid::SortOrder() const { return model_->sortOrder; }

QVariant TDataGrid::CellValue(int viewRow, int col) const { return model_->Raw(viewRow, col); }
QString TDataGrid::CellText(int viewRow, int col) const { return model_->Text(viewRow, col); }

QString TDataGrid::EffectiveFormat(int col) const { return model_->FormatOf(col); }
bool TDataGrid::IsNumericColumn(int col) const { return model_->Numeric(col); }

// Only visible columns with a '|' in the title count, so hiding all grouped columns drops the
// second header line.
bool TDataGrid::HasGroupTitles() const {
  for (const TGridColumn& c : columns_)
    if (c.visible && c.title.contains('|')) return true;
  return false;
}

// Any column counts here, visible or not.
bool TDataGrid::HasFooter() const {
  for (const TGridColumn& c : columns_)
    if (c.footer != TFooterKind::None) return true;
  return false;
}

// Footer values are computed on the next FooterText or FooterValue call, not here, so bursts of
// changes cost one computation.
void TDataGrid::DataChanged() {
  footDirty_ = true;
  if (footer_) footer_->update();
}

// Rebuilds footer text and numeric value per column, only when something marked them stale.
void TDataGrid::ComputeFooter() const {
  if (!footDirty_) return;
  footDirty_ = false;
  footText_.clear();
  footValue_.clear();
  const int rows = RowCount();
  for (int c = 0; c < ColumnCount(); ++c) {
    const TGridColumn& col = columns_[c];
    QString text;
    QVariant value;
    // While totals of a lazily read list are pending, only fixed text footers show; counts and
    // sums stay blank.
    const bool counted = !(footPending_ && table_ && table_->IsLazy());
    switch (counted ? col.footer : col.footer == TFooterKind::Text ? TFooterKind::Text : TFooterKind::None) {
      case TFooterKind::None:
        break;
      case TFooterKind::Text:
        text = col.footerText;
        break;
      // Counts view rows, so a filter is respected; footerText serves as the number format, "0"
      // when empty.
      case TFooterKind::Count:
        text = fmt::FormatFloat(col.footerText.isEmpty() ? QStringLiteral("0") : col.footerText,
                                static_cast<qlonglong>(RowCount()));
        value = RowCount();
        break;
      // Sums use footerText as format when set, otherwise the column's effective format.
      case TFooterKind::Sum: {
        const int f = model_->FieldOf(c);
        const QString format = col.footerText.isEmpty() ? model_->FormatOf(c) : col.footerText;
        // Lazily read lists take totals from SetFooterTotals by lower-cased field name; a missing
        // total leaves the cell blank.
        if (table_ && table_->IsLazy()) {
          // A list read a page at a time has its sums from its query.
          value = footTotals_.value(col.field.toLower());
          // Integer totals print as whole numbers; others are read as money and shown with the
          // money format when no format is set.
          const int t = value.typeId();
          if (value.isNull()) {
            value = QVariant();
          } else if (t == QMetaType::LongLong || t == QMetaType::Int) {
            text = fmt::FormatFloat(format, value.toLongLong());
          } else {
            const Money m = Money::FromVariant(value);
            text = fmt::FormatMoney(format.isEmpty() ? MoneyFormat() : format, m);
            value = m.ToDouble();
          }
          break;
        }
        // Exact sum over view rows, so filtered-out rows are left out; a column without a field
        // sums no rows.
        const TExactSum s =
            ExactSum(f >= 0 ? rows : 0, [&](int v) { return table_->Value(model_->DataRow(v), f); });
        // All-integer values give an integer sum; otherwise the money sum is used and its double
        // is kept as the value.
        if (s.ints) {
          text = fmt::FormatFloat(format, s.isum);
          value = s.isum;
        } else {
          text = fmt::FormatMoney(format.isEmpty() ? MoneyFormat() : format, s.msum);
          value = s.msum.ToDouble();
        }
        break;
      }
    }
    footText_ << text;
    footValue_ << value;
  }
}

// Text for one column; empty for columns out of range.
QString TDataGrid::FooterText(int col) const {
  ComputeFooter();
  return col >= 0 && col < footText_.size() ? footText_[col] : QString();
}

// Numeric value only for Sum footers; Count and Text columns give an invalid QVariant.
QVariant TDataGrid::FooterValue(int col) const {
  ComputeFooter();
  // Bounds are checked before columns_ is read.
  if (col < 0 || col >= footValue_.size() || columns_[col].footer != TFooterKind::Sum) return QVariant();
  return footValue_[col];
}

// Money total of a field by name, independent of any column footer; an unknown field or no table
// gives zero.
Money TDataGrid::FooterSum(const QString& field) const {
  if (!table_ || !table_->HasField(field)) return Money();
  // Lazily read lists use the query totals, since not every row is in memory.
  if (table_->IsLazy()) return Money::FromVariant(footTotals_.value(field.toLower()));
  // Without a filter the table's own sum covers every row.
  if (!model_->Filtered()) return table_->Sum(field);
  // With a filter only the rows shown are added.
  const int f = table_->FieldIndex(field);
  Money s;
  for (int v = 0; v < RowCount(); ++v) s += MoneyOf(table_->Value(model_->DataRow(v), f));
  return s;
}

void TDataGrid::SetSortSource(TSortSource fn) { sortSource_ = std::move(fn); }

// Keys are lower-cased so field names match regardless of case.
void TDataGrid::SetFooterTotals(const QVariantHash& sums) {
  footTotals_.clear();
  for (auto it = sums.cbegin(); it != sums.cend(); ++it) footTotals_.insert(it.key().toLower(), it.value());
  DataChanged();
}

// An unchanged state does not mark the footer stale.
void TDataGrid::SetFooterPending(bool pending) {
  if (footPending_ == pending) return;
  footPending_ = pending;
  DataChanged();
}

// Every row is read first so the file holds the whole list, not only the pages read so far.
bool TDataGrid::ExportData(QWidget* owner) {
  if (table_) table_->LoadAllRows();  // the file holds every row
  return gridexport::ExportGrid(this, owner);
}

// Convenience form: builds print options from a title and date range.
bool TDataGrid::PrintPreview(const QString& title, const QString& dateFrom, const QString& dateTo) {
  TGridPrintOptions o;
  o.title = title;
  o.dateFrom = dateFrom;
  o.dateTo = dateTo;
  return PrintPreview(o);
}

bool TDataGrid::PrintPreview(const TGridPrintOptions& o) {
  // All rows are read first so the printout covers the whole list.
  if (table_) table_->LoadAllRows();
  return gridprint::Preview(*this, o, this);
}
