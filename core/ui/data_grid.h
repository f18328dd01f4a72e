#pragma once
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "dm.h"
#include "mem_table.h"
#include "money.h"

class QTableView;
struct TGridPrintOptions;
class TGridModel;
class TGridView;
class TGridFooter;
class QScrollBar;

enum class TFooterKind { None, Sum, Count, Text };

// One column of a grid, declared once by the window: the field it shows, its
// title ("组|标题" gives a two-level title: the part before "|" spans the
// neighbouring columns of the same group), width, display format ("￥0.00",
// "0.00"), alignment, visibility and its footer cell.
struct TGridColumn {
  QString field;
  QString title;
  int width = 80;
  QString format;
  Qt::Alignment align;  // empty: numbers right, the rest left
  bool visible = true;
  TFooterKind footer = TFooterKind::None;
  QString footerText;    // Text: the text; Count: the format ("合计：0条记录"); Sum: a format in place of the column's
  bool checkBox = false;       // shows a tick box (boolean fields)
  bool mergeRepeated = false;  // a value equal to the row above is shown once
  std::optional<bool> readOnly;  // unset: the grid's setting
  QStringList pickList;          // editing offers these values
  std::function<void(int dataRow)> onCommit;  // after an edit of this column was stored

  // Fluent setters for declarations.
  TGridColumn& Width(int w) { width = w; return *this; }
  TGridColumn& Format(const QString& f) { format = f; return *this; }
  TGridColumn& Align(Qt::Alignment a) { align = a; return *this; }
  TGridColumn& Hidden(bool h = true) { visible = !h; return *this; }
  TGridColumn& FooterSum(const QString& f = QString()) { footer = TFooterKind::Sum; footerText = f; return *this; }
  TGridColumn& FooterCount(const QString& f = QStringLiteral("0")) { footer = TFooterKind::Count; footerText = f; return *this; }
  TGridColumn& FooterText(const QString& t) { footer = TFooterKind::Text; footerText = t; return *this; }
  TGridColumn& CheckBox(bool on = true) { checkBox = on; return *this; }
  TGridColumn& Merge(bool on = true) { mergeRepeated = on; return *this; }
  TGridColumn& ReadOnly(bool on = true) { readOnly = on; return *this; }
  TGridColumn& PickList(const QStringList& l) { pickList = l; return *this; }
  TGridColumn& OnCommit(std::function<void(int)> f) { onCommit = std::move(f); return *this; }

  // The group and the own part of a two-level title.
  QString Group() const;
  QString SubTitle() const;
};

// Colours of a row: set fg (text) and/or bg (background) to paint it.
using TRowStyleFn = std::function<void(const TMemTable& data, int dataRow, QColor* fg, QColor* bg)>;

// The one data grid of the program, used by every list, document and report
// window. It shows an in-memory table (a window's MTE_ table, or the rows of
// a query handed over by SetData) through the declared columns, with a footer
// row (sums, counts, fixed texts), record numbers, whole-row selection that
// stays highlighted without the focus, tick-box columns, two-level titles,
// fixed leading columns, sorting by a click on a title, repeated values shown
// once, rows painted by a rule, export to files and a print preview. It keeps
// up with 100,000 rows: only the visible cells are drawn, and sorting works
// on an index of the rows, never on the data.
//
// Rows are named two ways: the data row (index in the table) and the view
// row (position on screen, after sorting). Reading and writing goes by data
// row; CurrentRow() is a data row.
class TDataGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TDataGrid(QWidget* parent = nullptr);
  ~TDataGrid() override;

  // --- columns
  TGridColumn& AddColumn(const QString& field, const QString& title, int width = 80);
  TGridColumn& Column(int i) { return columns_[i]; }
  const TGridColumn& Column(int i) const { return columns_[i]; }
  // First column showing the field (case-insensitive); -1 when none.
  int ColumnOf(const QString& field) const;
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  void ClearColumns();
  // Applies changed column declarations (titles, widths, visibility, formats).
  void UpdateColumns();
  // Visible columns, left to right.
  QList<int> VisibleColumns() const;

  // --- data
  // Shows a table the window owns (not taken over).
  void SetDataSet(TMemTable* table);
  // Shows the rows of a query in the grid's own table (replacing the last
  // ones); a null result set gives an empty grid. The sort the user chose is
  // kept.
  void SetData(const PResultSet& rs);
  // Shows a list of `total` rows read a page at a time (see
  // TMemTable::SetLazySource) in the grid's own table.
  void SetLazyData(const PResultSet& first, int total, TMemTable::TPageFetch fetch, int firstOffset = 0);
  // The list's length once counted (see TMemTable::SetLazyTotal).
  void SetLazyTotal(int total);
  TMemTable* DataSet() const { return table_; }
  int RowCount() const;  // rows shown

  // Shows only some rows of the table: the data rows listed, in that order
  // (a sort by a title still applies); rows out of range are skipped. Counts
  // and sums of the footer are over the rows shown. New rows appended to the
  // table are shown; a new content of the table (SetData, a reload) shows
  // every row again. It keeps a list that searches as the user types fast:
  // the table is filled once and each keystroke only picks its rows.
  void SetRowFilter(std::vector<int> dataRows);
  void ClearRowFilter();
  bool HasRowFilter() const;

  // --- look and behaviour
  void SetShowRecNo(bool on);
  void SetFrozenCols(int n);
  int FrozenCols() const { return frozen_; }
  void SetReadOnly(bool on);
  bool ReadOnly() const { return readOnly_; }
  void SetSortable(bool on);
  void SetShowFooter(bool on);
  void SetRowStyle(TRowStyleFn fn);
  // Rows whose field contains the text are written in the colour (the
  // document lists paint returns, kind containing "退", red).
  void SetRowColorRule(const QString& field, const QString& contains, const QColor& fg = Qt::red);

  // --- current row and values
  int CurrentRow() const;  // data row, -1 when none
  void SetCurrentRow(int dataRow);
  QVariant Field(const QString& name) const;  // of the current row; invalid when none
  QString FieldStr(const QString& name) const { return Field(name).toString(); }
  Money FieldCur(const QString& name) const { return Money::FromVariant(Field(name)); }
  int DataRowOf(int viewRow) const;
  int ViewRowOf(int dataRow) const;

  // A list read a page at a time (a lazy table) is sorted by its source:
  // the function reads the list again ordered by the field and returns true,
  // or false when it cannot (then every row is read and sorted in memory).
  using TSortSource = std::function<bool(const QString& field, Qt::SortOrder order)>;
  void SetSortSource(TSortSource fn);
  // The footer sums of a lazy table, by field, worked out by its query (its
  // counts are its row count).
  void SetFooterTotals(const QVariantHash& sums);
  // While a lazy list is being counted its count and sum footers are empty
  // (the rows on screen are not all of it).
  void SetFooterPending(bool pending);
  // Called before the cursor moves by a key (toEnd: Ctrl+End, to the last
  // row): a list still to be counted is counted first, so that the key
  // reaches its real end.
  void SetBeforeMove(std::function<void(bool toEnd)> fn) { beforeMove_ = std::move(fn); }
  void BeforeMove(bool toEnd) const {
    if (beforeMove_) beforeMove_(toEnd);
  }

  // Sorts by a column (as a click on its title does).
  void SortBy(int col, Qt::SortOrder order = Qt::AscendingOrder);
  int SortColumn() const;
  Qt::SortOrder SortOrder() const;

  // --- what is shown (export, print, tests)
  QVariant CellValue(int viewRow, int col) const;
  QString CellText(int viewRow, int col) const;
  // Text of a footer cell, and its number for a sum (invalid otherwise).
  QString FooterText(int col) const;
  QVariant FooterValue(int col) const;
  bool HasFooter() const;
  // Exact sum of a field over all rows (the document amount of the bills).
  Money FooterSum(const QString& field) const;
  // Format used for a column's values (its own, or from the field's kind).
  QString EffectiveFormat(int col) const;
  bool IsNumericColumn(int col) const;
  bool HasGroupTitles() const;

  QTableView* View() const;

  // --- export and print
  // The export of the "导出数据" / "导出EXCEL" buttons: asks for a file and
  // writes it; false when cancelled or failed (a message was shown).
  bool ExportData(QWidget* owner = nullptr);
  // Preview of the printout: the title in the page header, "统计日期：" from
  // "至" to above the grid (when dates are given), page numbers; landscape
  // when the grid is wide. False when the printout could not be made
  // ("打印出错！" was shown).
  bool PrintPreview(const QString& title, const QString& dateFrom = QString(), const QString& dateTo = QString());
  bool PrintPreview(const TGridPrintOptions& o);

 signals:
  void CurrentRowChanged(int dataRow);
  void CellClick(int dataRow, int col);
  void CellDblClick(int dataRow, int col);
  void CellEdited(int dataRow, int col);
  // The rows were painted on screen.
  void Painted();

 private:
  friend class TGridModel;
  friend class TGridFooter;
  void DataChanged();
  void ApplyHeader();
  QString SumText(int col) const;

  std::deque<TGridColumn> columns_;
  TMemTable* table_ = nullptr;
  TMemTable* own_ = nullptr;
  TGridModel* model_ = nullptr;
  TGridView* view_ = nullptr;
  TGridFooter* footer_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  bool footerOff_ = false;
  bool sortable_ = true;
  bool readOnly_ = true;
  int frozen_ = 0;
  TRowStyleFn rowStyle_;
  TSortSource sortSource_;
  QVariantHash footTotals_;
  bool footPending_ = false;
  std::function<void(bool)> beforeMove_;
  // Footer texts, computed when asked after a change.
  mutable bool footDirty_ = true;
  mutable QStringList footText_;
  mutable QVariantList footValue_;
  void ComputeFooter() const;
};
