/*
 * Holds a table of QVariant rows for Qt views, with each value coerced to its field's type. Fields
 * come from AddField and AddCalcField, or from the first result set that LoadFrom gets. After
 * SetLazySource, rows_ has the list's full length, but only rows on pages the fetch function has
 * read hold values; an empty row vector marks a row not yet read. Value and SetValue read such a
 * row's page on demand, and FetchPage drops the oldest page once more than kPagesKept are held.
 * Insert before the end, Delete and LoadAllRows read every row and end the lazy mode, because a
 * page is a position counted from the top. Sums go through TExactSum and MoneyOf.
 */
#include "mem_table.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

// Nulls add nothing. Int, LongLong and Bool values add exactly to isum. Any other kind sets ints
// false, so isum alone no longer stands for the column. Every non-null value also adds to msum
// through MoneyOf.
void TExactSum::Add(const QVariant& v) {
  if (v.isNull()) return;
  const int t = v.typeId();
  if (t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Bool) isum += v.toLongLong();
  else ints = false;
  msum += MoneyOf(v);
}

TExactSum ExactSum(int count, const std::function<QVariant(int)>& valueAt) {
  TExactSum s;
  for (int i = 0; i < count; ++i) s.Add(valueAt(i));
  return s;
}

// Whole integers become money directly. Doubles are handled below, and any other kind goes through
// Money::FromVariant.
Money MoneyOf(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
      return Money::FromInt(v.toLongLong());
    case QMetaType::Double: {
      const double u = v.toDouble() * Money::kScale;
      // For example, with 1/10000 units, 12.34 scales to roughly 123400.0000000002 and is taken as
      // exactly 123400 units. The 9e15 bound keeps r inside the range where doubles hold whole
      // numbers exactly, and inside int64.
      const double r = std::nearbyint(u);
      // Exactly on a 1/10000 (within the double's own error): no rounding to decide.
      if (std::fabs(u - r) < 1e-6 && std::fabs(r) < 9e15) return Money::FromUnits(static_cast<int64_t>(r));
      return Money::FromVariant(v);
    }
    default:
      return Money::FromVariant(v);
  }
}

TMemTable::TMemTable(QObject* parent) : QAbstractTableModel(parent) {}

// Keys are lower-cased, so FieldIndex ignores case. When two names differ only in case, the later
// field wins.
void TMemTable::RebuildIndex() {
  index_.clear();
  for (int i = 0; i < FieldCount(); ++i) index_.insert(fields_[i].name.toLower(), i);
}

// The model is reset because the column count changes. In lazy mode, rows not yet read stay empty
// so they still count as unread. The new column gets -1 in map_, so fetched pages leave it null.
void TMemTable::AddField(const QString& name, TFieldType type, int size) {
  beginResetModel();
  fields_.push_back(TFieldDef{name, type, size, {}});
  // Example: with fetch_ set, a row already holding values gets a null cell, while an empty,
  // unread row is left empty.
  for (auto& r : rows_)
    if (!fetch_ || !r.isEmpty()) r.append(QVariant());
  if (fetch_) map_.push_back(-1);
  RebuildIndex();
  endResetModel();
}

void TMemTable::AddCalcField(const QString& name, TFieldType type,
                             std::function<QVariant(const TMemTable&, int)> calc) {
  beginResetModel();
  fields_.push_back(TFieldDef{name, type, 0, std::move(calc)});
  for (auto& r : rows_)
    if (!fetch_ || !r.isEmpty()) r.append(QVariant());
  if (fetch_) map_.push_back(-1);
  RebuildIndex();
  endResetModel();
}

void TMemTable::ClearFields() {
  beginResetModel();
  fetch_ = nullptr;
  pages_.clear();
  fields_.clear();
  rows_.clear();
  index_.clear();
  endResetModel();
}

QStringList TMemTable::FieldNames() const {
  QStringList out;
  for (const TFieldDef& f : fields_) out << f.name;
  return out;
}

int TMemTable::FieldIndex(const QString& name) const { return index_.value(name.toLower(), -1); }

int TMemTable::ColOrThrow(const QString& field) const {
  const int c = FieldIndex(field);
  if (c < 0) throw EDbError(QString::fromUtf8("字段不存在：%1").arg(field));
  return c;
}

// fetch_ and pages_ are cleared before the early return, so an empty lazy table also stops being
// lazy.
void TMemTable::EmptyTable() {
  fetch_ = nullptr;
  pages_.clear();
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

// Invalid and null input give a null value for every field type. Example: for Integer, 2.5 rounds
// to 3 and the text " 3.6 " gives 4, while text that is not a number gives null. For Boolean, only
// "", "0" and "false" (trimmed, in any case) are false, so "no" is true. Dates become text in a
// fixed format.
QVariant TMemTable::Coerce(const TFieldDef& f, const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QVariant();
  switch (f.type) {
    case TFieldType::String: {
      QString s = v.toString();
      if (f.size > 0 && s.size() > f.size) s.truncate(f.size);
      return s;
    }
    case TFieldType::Integer: {
      if (v.typeId() == QMetaType::Double) return QVariant(static_cast<qlonglong>(std::llround(v.toDouble())));
      bool ok = false;
      const qlonglong n = v.toLongLong(&ok);
      if (ok) return n;
      const double d = v.toString().trimmed().toDouble(&ok);
      return ok ? QVariant(static_cast<qlonglong>(std::llround(d))) : QVariant();
    }
    case TFieldType::Float: {
      bool ok = false;
      const double d = v.toDouble(&ok);
      return ok ? QVariant(d) : QVariant();
    }
    case TFieldType::Currency: {
      if (v.typeId() == QMetaType::QString) {
        Money m;
        return Money::Parse(v.toString(), &m) ? m.ToVariant() : QVariant();
      }
      return Money::FromVariant(v).ToVariant();
    }
    case TFieldType::Boolean:
      if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return !(s.isEmpty() || s == "0" || s == "false");
      }
      return v.toBool();
    case TFieldType::DateTime:
      if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
      if (v.typeId() == QMetaType::QDate) return v.toDate().toString("yyyy-MM-dd");
      return v.toString();
    case TFieldType::Variant:
      return v;
  }
  return v;
}

// An unknown field name throws EDbError. Values for calculated fields are dropped, and fields not
// named stay null.
QVector<QVariant> TMemTable::MakeRow(const QVariantMap& values) const {
  QVector<QVariant> r(FieldCount());
  for (auto it = values.begin(); it != values.end(); ++it) {
    const int c = ColOrThrow(it.key());
    if (!fields_[c].IsCalc()) r[c] = Coerce(fields_[c], it.value());
  }
  return r;
}

int TMemTable::Append(const QVariantMap& values) { return Insert(RecordCount(), values); }

// The values fill the stored fields in order, skipping calculated ones. Extra values are ignored,
// and fields left over stay null.
int TMemTable::AppendValues(const QVariantList& values) {
  QVector<QVariant> r(FieldCount());
  int k = 0;
  for (int c = 0; c < FieldCount() && k < values.size(); ++c) {
    if (fields_[c].IsCalc()) continue;
    r[c] = Coerce(fields_[c], values[k++]);
  }
  const int row = RecordCount();
  beginInsertRows(QModelIndex(), row, row);
  rows_.push_back(std::move(r));
  endInsertRows();
  return row;
}

// The rows are matched by position, as in AppendValues, not by name. All of them are coerced first
// and then inserted with a single insert notice.
void TMemTable::AppendRows(const PResultSet& rs) {
  const int n = rs ? rs->RecordCount() : 0;
  if (n == 0) return;
  std::vector<QVector<QVariant>> block;
  block.reserve(n);
  for (int i = 0; i < n; ++i) {
    const QVector<QVariant> values = rs->RowValues(i);
    QVector<QVariant> r(FieldCount());
    int k = 0;
    for (int c = 0; c < FieldCount() && k < values.size(); ++c) {
      if (fields_[c].IsCalc()) continue;
      r[c] = Coerce(fields_[c], values[k++]);
    }
    block.push_back(std::move(r));
  }
  const int row = RecordCount();
  beginInsertRows(QModelIndex(), row, row + n - 1);
  for (auto& r : block) rows_.push_back(std::move(r));
  endInsertRows();
}

int TMemTable::Insert(int row, const QVariantMap& values) {
  row = std::clamp(row, 0, RecordCount());
  // Appending at the end needs no load, because no read page moves.
  if (fetch_ && row < RecordCount()) LoadAllRows();  // the pages are counted from the top
  QVector<QVariant> r = MakeRow(values);
  beginInsertRows(QModelIndex(), row, row);
  rows_.insert(rows_.begin() + row, std::move(r));
  endInsertRows();
  return row;
}

void TMemTable::Delete(int row) {
  if (row < 0 || row >= RecordCount()) return;
  LoadAllRows();  // a lazy table's pages are counted from the top
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void TMemTable::LoadFrom(const PResultSet& rs) {
  beginResetModel();
  fetch_ = nullptr;
  pages_.clear();
  rows_.clear();
  // Without fields, the result's columns become the fields and its rows are taken as they are,
  // without coercion.
  if (rs && fields_.empty()) {
    // Take the query's fields and rows; the kind of each field from all of its values.
    const int n = rs->FieldCount();
    rows_.reserve(rs->RecordCount());
    // The rows are shared with the result set until one of them is edited.
    for (int r = 0; r < rs->RecordCount(); ++r) rows_.push_back(rs->RowValues(r));
    for (int c = 0; c < n; ++c) {
      bool ints = false, reals = false, texts = false, other = false;
      for (const QVector<QVariant>& row : rows_) {
        const QVariant& v = row[c];
        if (v.isNull()) continue;
        switch (v.typeId()) {
          case QMetaType::LongLong:
          case QMetaType::Int: ints = true; break;
          case QMetaType::Double: reals = true; break;
          case QMetaType::QString: texts = true; break;
          default: other = true; break;
        }
        // Once text and a number are both seen, the column can only be Variant, so the scan stops.
        if (texts && (ints || reals)) break;
      }
      // The kind of each column: doubles, with or without ints, give Float; only ints give
      // Integer; only texts give String. Texts mixed with numbers, another kind, or a column of
      // nulls gives Variant. Example: values 1 and 2.5 give Float, while 1 and "a" give Variant.
      TFieldType t = TFieldType::Variant;
      if (!other && !texts && reals) t = TFieldType::Float;
      else if (!other && !texts && ints) t = TFieldType::Integer;
      else if (!other && texts && !ints && !reals) t = TFieldType::String;
      fields_.push_back(TFieldDef{rs->FieldNames()[c], t, 0, {}});
    }
    RebuildIndex();
  } else if (rs) {
    // Map our fields to the query's columns by name.
    std::vector<int> map(FieldCount(), -1);
    // With fields defined, result columns are matched by name. Fields with no matching column, and
    // calculated fields, stay null.
    for (int c = 0; c < FieldCount(); ++c)
      if (!fields_[c].IsCalc()) map[c] = rs->FieldIndex(fields_[c].name);
    rows_.reserve(rs->RecordCount());
    for (int r = 0; r < rs->RecordCount(); ++r) {
      QVector<QVariant> row(FieldCount());
      for (int c = 0; c < FieldCount(); ++c)
        if (map[c] >= 0) row[c] = Coerce(fields_[c], rs->Value(r, map[c]));
      rows_.push_back(std::move(row));
    }
  }
  endResetModel();
}

QVariant TMemTable::Value(int row, int col) const {
  if (row < 0 || row >= RecordCount() || col < 0 || col >= FieldCount()) return QVariant();
  const TFieldDef& f = fields_[col];
  // Calculated values are worked out on every read and never stored.
  if (f.IsCalc()) return Coerce(f, f.calc(*this, row));
  // An unread row loads its whole page, so the row is filled before it is indexed below.
  if (fetch_ && rows_[row].isEmpty()) FetchPage(row / kPageRows);
  const QVector<QVariant>& r = rows_[row];
  return col < r.size() ? r[col] : QVariant();
}

void TMemTable::SetLazySource(const PResultSet& first, int total, TPageFetch fetch, int firstOffset) {
  // When there is no fetch function or no first page, the table stays a plain one holding just
  // that page.
  LoadFrom(first);  // the fields, and the page's rows
  if (!fetch || !first) return;
  beginResetModel();
  const int read = RecordCount();
  // An offset that is not on a page boundary, or that would put rows past the total, puts the page
  // at the top instead.
  if (firstOffset % kPageRows != 0 || firstOffset + read > total) firstOffset = 0;
  const int n = std::max(total, read);
  map_.assign(FieldCount(), -1);
  for (int c = 0; c < FieldCount(); ++c)
    if (!fields_[c].IsCalc()) map_[c] = first->FieldIndex(fields_[c].name);
  fetch_ = std::move(fetch);
  pagesRead_ = 1;
  rows_.resize(n);
  // The rows read sit at the top after LoadFrom. They are swapped down to firstOffset, which
  // leaves the rows above empty and so unread.
  if (firstOffset > 0)
    for (int r = read - 1; r >= 0; --r) std::swap(rows_[firstOffset + r], rows_[r]);
  // The page read stays; it is held like any other.
  for (int p = firstOffset / kPageRows; p * kPageRows < firstOffset + read; ++p) pages_.push_back(p);
  endResetModel();
}

// The table only grows, and only when lazy. The new rows are empty, so they are read when first
// shown.
void TMemTable::SetLazyTotal(int total) {
  if (!fetch_ || total <= RecordCount()) return;
  beginInsertRows(QModelIndex(), RecordCount(), total - 1);
  rows_.resize(total);
  endInsertRows();
}

bool TMemTable::IsRowLoaded(int row) const {
  if (row < 0 || row >= RecordCount()) return false;
  return !fetch_ || !rows_[row].isEmpty();
}

void TMemTable::FillRows(const PResultSet& rs, int from, int count) const {
  const int have = rs ? rs->RecordCount() : 0;
  const int fields = FieldCount();
  // When the result's columns line up one to one with the fields, the rows are taken whole.
  // Otherwise each value is copied through map_.
  bool same = rs && rs->FieldCount() == fields;
  for (int c = 0; same && c < fields; ++c) same = map_[c] == c;
  for (int i = 0; i < count; ++i) {
    QVector<QVariant>& row = rows_[from + i];
    if (i < have && same) {
      row = rs->RowValues(i);
    } else {
      // A list that lost rows since it was counted shows NULLs at its end.
      row = QVector<QVariant>(fields);
      for (int c = 0; i < have && c < fields; ++c)
        if (map_[c] >= 0) row[c] = rs->Value(i, map_[c]);
    }
  }
}

void TMemTable::FetchPage(int page) const {
  const int from = page * kPageRows;
  // Only rows inside the table are filled, but a full page is always asked for. Example: a last
  // page with 10 rows left fills those 10.
  const int count = std::min(kPageRows, RecordCount() - from);
  if (count <= 0) return;
  PResultSet rs;
  try {
    rs = fetch_(from, kPageRows);
  } catch (const EDbError& e) {
    // Painting must go on: the rows show empty and are read again later.
    qWarning("tavisale: a list page could not be read: %s", qPrintable(e.Text()));
    // The rows are filled and then emptied, so they read as unread again and the next Value
    // fetches the page once more. A failed page is not recorded in pages_.
    FillRows(nullptr, from, count);
    for (int i = 0; i < count; ++i) rows_[from + i].clear();
    return;
  }
  FillRows(rs, from, count);
  ++pagesRead_;
  pages_.push_back(page);
  // Pages are dropped oldest-read first, and their rows are emptied so they are fetched again when
  // next needed.
  while (static_cast<int>(pages_.size()) > kPagesKept) {
    const int old = pages_.front();
    pages_.pop_front();
    const int f = old * kPageRows, to = std::min(RecordCount(), f + kPageRows);
    for (int r = f; r < to; ++r) rows_[r] = QVector<QVariant>();
  }
}

void TMemTable::LoadAllRows() {
  if (!fetch_) return;
  PResultSet rs;
  try {
    // A limit of -1 asks the fetch function for every row.
    rs = fetch_(0, -1);
  } catch (const EDbError& e) {
    qWarning("tavisale: a list could not be read: %s", qPrintable(e.Text()));
  }
  // Rows the list has beyond those counted (a count still to come) are
  // added first.
  if (rs && rs->RecordCount() > RecordCount()) SetLazyTotal(rs->RecordCount());
  // After this, the table is a plain one: rows beyond the result are filled with nulls, and no
  // page is read again.
  FillRows(rs, 0, RecordCount());
  fetch_ = nullptr;
  pages_.clear();
  emit dataChanged(index(0, 0), index(std::max(0, RecordCount() - 1), std::max(0, FieldCount() - 1)));
}

QVariant TMemTable::Value(int row, const QString& field) const { return Value(row, ColOrThrow(field)); }

void TMemTable::SetValue(int row, int col, const QVariant& v) {
  if (row < 0 || row >= RecordCount() || col < 0 || col >= FieldCount()) return;
  if (fields_[col].IsCalc()) return;
  const QVariant nv = Coerce(fields_[col], v);
  // The value is coerced before its page is read. A row still empty after the fetch, as when the
  // read failed, is left unchanged.
  if (fetch_ && rows_[row].isEmpty()) FetchPage(row / kPageRows);
  if (rows_[row].size() <= col) return;
  QVariant& slot = rows_[row][col];
  // The nullness is compared as well, so a change between null and a value is not skipped when the
  // two compare equal.
  if (slot == nv && slot.isNull() == nv.isNull()) return;
  slot = nv;
  // Calculated fields of the row may change with it.
  bool calc = false;
  // When any calculated field exists, the whole row is reported as changed, since its calculated
  // values may follow this cell.
  for (const TFieldDef& f : fields_) calc = calc || f.IsCalc();
  emit dataChanged(index(row, calc ? 0 : col), index(row, calc ? FieldCount() - 1 : col));
}

void TMemTable::SetValue(int row, const QString& field, const QVariant& v) { SetValue(row, ColOrThrow(field), v); }

Money TMemTable::Sum(const QString& field) const {
  const int c = ColOrThrow(field);
  Money s;
  // Each value goes through MoneyOf. On a lazy table this reads every page in turn.
  for (int r = 0; r < RecordCount(); ++r) s += MoneyOf(Value(r, c));
  return s;
}

qlonglong TMemTable::SumInt(const QString& field) const {
  const int c = ColOrThrow(field);
  qlonglong s = 0;
  for (int r = 0; r < RecordCount(); ++r) s += Value(r, c).toLongLong();
  return s;
}

// The table is flat: no index has children.
int TMemTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RecordCount(); }
int TMemTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FieldCount(); }

QVariant TMemTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  // Only the display and edit roles carry values.
  if (role == Qt::DisplayRole || role == Qt::EditRole) return Value(index.row(), index.column());
  return QVariant();
}

// The result is true for any valid edit of a stored field, even when SetValue leaves the value as
// it was.
bool TMemTable::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || fields_[index.column()].IsCalc()) return false;
  SetValue(index.row(), index.column(), value);
  return true;
}

QVariant TMemTable::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (o == Qt::Horizontal && section >= 0 && section < FieldCount()) return fields_[section].name;
  // Row headers count from 1.
  if (o == Qt::Vertical) return section + 1;
  return QVariant();
}

Qt::ItemFlags TMemTable::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Calculated columns are shown but cannot be edited.
  if (!fields_[index.column()].IsCalc()) f |= Qt::ItemIsEditable;
  return f;
}
