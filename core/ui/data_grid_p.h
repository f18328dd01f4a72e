#pragma once
// Inner parts of TDataGrid: its model over the table, header, view, footer.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <optional>
#include <vector>

#include "data_grid.h"

// The grid's columns over the table's fields, with the rows in view order.
class TGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TGridModel(TDataGrid* grid);

  void SetTable(TMemTable* t);
  // Column declarations changed: field indexes and formats again.
  void Refresh();

  int DataRow(int viewRow) const {
    return viewRow >= 0 && viewRow < static_cast<int>(order_.size()) ? order_[viewRow] : -1;
  }
  int ViewRow(int dataRow) const;
  int FieldOf(int col) const { return col >= 0 && col < static_cast<int>(field_.size()) ? field_[col] : -1; }
  const QString& FormatOf(int col) const { return format_[col]; }
  bool Numeric(int col) const { return numeric_[col]; }
  QVariant Raw(int viewRow, int col) const;
  QString Text(int viewRow, int col) const;

  void SortBy(int col, Qt::SortOrder order);
  // Rows shown (data rows, in this order before any sort); none: every row.
  void SetFilter(std::optional<std::vector<int>> rows);
  bool Filtered() const { return filter_.has_value(); }
  int sortCol = -1;
  Qt::SortOrder sortOrder = Qt::AscendingOrder;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order) override { SortBy(column, order); }

 private:
  void Identity();
  void ApplySort();
  void ResolveFields();
  void OnInserted(int first, int last);
  void OnAboutToRemove(int first, int last);
  void OnRemoved(int first, int last);
  void OnChanged(const QModelIndex& tl, const QModelIndex& br);

  TDataGrid* grid_;
  TMemTable* table_ = nullptr;
  QList<QMetaObject::Connection> links_;
  std::vector<int> order_;          // view row -> data row
  std::optional<std::vector<int>> filter_;  // the data rows shown, when not all
  mutable std::vector<int> pos_;    // data row -> view row, rebuilt when stale
  mutable bool posStale_ = true;
  bool sorted_ = false;
  std::vector<int> field_;          // column -> field index
  std::vector<QString> format_;     // column -> display format
  std::vector<bool> numeric_;
  bool anyMerge_ = false;
};

// Header with two-level titles ("组|标题").
class TGridHeader : public QHeaderView {
  Q_OBJECT
 public:
  TGridHeader(TDataGrid* grid, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintSection(QPainter* p, const QRect& rect, int logical) const override;
  void paintEvent(QPaintEvent* e) override;

 private:
  TDataGrid* grid_;
};

// Editors for the cells: number boxes for numbers, a list for pick lists.
class TGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TGridDelegate(TDataGrid* grid, TGridModel* model, QObject* parent);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  TDataGrid* grid_;
  TGridModel* model_;
};

// The table view, with the fixed leading columns laid over its left part.
class TGridView : public QTableView {
  Q_OBJECT
 public:
  TGridView(TDataGrid* grid, TGridModel* model);
  void SetFrozen(int n);
  int Frozen() const { return frozenCount_; }
  QTableView* FrozenView() const { return frozen_; }
  void SyncFrozen();
  // Width of the fixed columns.
  int FrozenWidth() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void updateGeometries() override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void paintEvent(QPaintEvent* e) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 private:
  void PlaceFrozen();
  TDataGrid* grid_;
  QTableView* frozen_ = nullptr;
  int frozenCount_ = 0;
};

// The footer row under the rows, scrolled with them.
class TGridFooter : public QWidget {
  Q_OBJECT
 public:
  TGridFooter(TDataGrid* grid, TGridView* view);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  TDataGrid* grid_;
  TGridView* view_;
};
