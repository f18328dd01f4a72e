#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <deque>
#include <functional>
#include <vector>

#include "dm.h"
#include "money.h"

// A value of a data set as money: the same as Money::FromVariant, but fast
// for the common case of a number that holds at most 4 decimals (sums over
// a hundred thousand rows).
Money MoneyOf(const QVariant& v);

// The sum of `count` values (nulls left out): whole numbers add up as an
// integer, anything else exactly as money.
struct TExactSum {
  bool ints = true;  // every value a whole number (or none at all)
  qlonglong isum = 0;
  Money msum;
  QVariant Value() const { return ints ? QVariant(isum) : msum.ToVariant(); }
  // Adds one value (a null adds nothing).
  void Add(const QVariant& v);
};
TExactSum ExactSum(int count, const std::function<QVariant(int)>& valueAt);

// Kinds of fields of an in-memory table.
enum class TFieldType { String, Integer, Float, Currency, Boolean, DateTime, Variant };

class TMemTable;

// One field: name, kind, size (texts are cut to it; 0 = no limit) and, for a
// calculated field, the function that computes its value from the row.
struct TFieldDef {
  QString name;
  TFieldType type = TFieldType::Variant;
  int size = 0;
  std::function<QVariant(const TMemTable&, int row)> calc;
  bool IsCalc() const { return static_cast<bool>(calc); }
};

// An in-memory table (the MTE_ tables the windows edit, and the rows of a
// query shown in a grid): fields defined at run time, calculated fields, rows
// appended, edited and deleted by index. It is a Qt table model, one column
// per field, so views and the grid follow every change.
//
// Values are kept in the field's kind: texts as QString, integers as qlonglong,
// floats as double, money as double holding exactly 4 decimals (read it with
// Cur()), booleans as bool. NULL stays NULL.
class TMemTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TMemTable(QObject* parent = nullptr);

  // --- fields
  void AddField(const QString& name, TFieldType type, int size = 0);
  void AddCalcField(const QString& name, TFieldType type,
                    std::function<QVariant(const TMemTable&, int row)> calc);
  // Drops the fields and the rows.
  void ClearFields();
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const TFieldDef& FieldDef(int i) const { return fields_[i]; }
  QStringList FieldNames() const;
  // Index of a field by name without regard to case, -1 when absent.
  int FieldIndex(const QString& name) const;
  bool HasField(const QString& name) const { return FieldIndex(name) >= 0; }

  // --- rows
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  bool IsEmpty() const { return rows_.empty(); }
  // Removes every row; the fields stay ("rebuilt empty").
  void EmptyTable();
  // Appends a row; values by field name (missing ones NULL). Returns its index.
  int Append(const QVariantMap& values = {});
  // Appends a row with values in field order (calculated fields skipped).
  int AppendValues(const QVariantList& values);
  // Appends every row of a result the same way, as one insertion (a grid
  // takes in the block at once).
  void AppendRows(const PResultSet& rs);
  // Inserts an empty row before `row`.
  int Insert(int row, const QVariantMap& values = {});
  void Delete(int row);

  // Replaces the contents by the rows of a result set. Without fields the
  // table first takes the result set's fields (kinds from their values);
  // with fields, values are matched by field name and missing ones are NULL.
  // A null result set (no rows) leaves the table empty.
  void LoadFrom(const PResultSet& rs);

  // --- rows read a page at a time
  // A page of a list's rows: at most `limit` rows from position `offset` in
  // the list's order (limit -1: every row from there on); null when none.
  using TPageFetch = std::function<PResultSet(int offset, int limit)>;
  static constexpr int kPageRows = 200;
  static constexpr int kPagesKept = 64;
  // Makes the table a window on a list of `total` rows of which only the rows
  // used are read, a page at a time, when a value of theirs is first asked
  // for; the pages used longest ago are let go again (at most kPagesKept are
  // held). The fields (and a page) come from `first`, the rows of the list
  // from `firstOffset` on (a multiple of kPageRows: the page the user is on).
  // Such a table is shown, not edited.
  void SetLazySource(const PResultSet& first, int total, TPageFetch fetch, int firstOffset = 0);
  // A lazy table shown before its list was counted learns its length: rows
  // are added at its end (never taken away: a list that lost rows since
  // its first page shows what it read).
  void SetLazyTotal(int total);
  bool IsLazy() const { return static_cast<bool>(fetch_); }
  // Whether a row's values are in memory (always, unless lazy).
  bool IsRowLoaded(int row) const;
  // Reads every row still missing, at once: the table is no longer lazy.
  void LoadAllRows();
  // Pages read since the source was set (tests, benchmarks).
  int PagesRead() const { return pagesRead_; }

  // --- values; an unknown field name raises EDbError
  QVariant Value(int row, const QString& field) const;
  QVariant Value(int row, int col) const;
  void SetValue(int row, const QString& field, const QVariant& v);
  void SetValue(int row, int col, const QVariant& v);
  QString Str(int row, const QString& f) const { return Value(row, f).toString(); }
  qlonglong Int(int row, const QString& f) const { return Value(row, f).toLongLong(); }
  double Real(int row, const QString& f) const { return Value(row, f).toDouble(); }
  Money Cur(int row, const QString& f) const { return Money::FromVariant(Value(row, f)); }
  bool Bool(int row, const QString& f) const { return Value(row, f).toBool(); }
  bool IsNull(int row, const QString& f) const { return Value(row, f).isNull(); }

  // Exact sum of a money or number field over all rows.
  Money Sum(const QString& field) const;
  // Sum of an integer field.
  qlonglong SumInt(const QString& field) const;

  // Converts a value to the kind of a field (money rounded to 4 decimals,
  // texts cut to the size).
  static QVariant Coerce(const TFieldDef& f, const QVariant& v);

  // --- Qt model
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  int ColOrThrow(const QString& field) const;
  QVector<QVariant> MakeRow(const QVariantMap& values) const;
  void RebuildIndex();

  std::vector<TFieldDef> fields_;
  QHash<QString, int> index_;
  void FetchPage(int page) const;
  void FillRows(const PResultSet& rs, int from, int count) const;

  // One slot per field (calculated ones unused); a lazy table's rows not read
  // yet are empty.
  mutable std::vector<QVector<QVariant>> rows_;
  TPageFetch fetch_;
  std::vector<int> map_;              // field -> column of the source's rows
  mutable std::deque<int> pages_;     // pages held, oldest first
  mutable int pagesRead_ = 0;
};
