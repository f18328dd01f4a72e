#pragma once
// The goods list "商品资料管理": the category tree, the fuzzy search, the
// styles with the variants of the current one, and the buttons that open the
// style editor, delete, export and print.
#include "base_frm.h"
#include "dm.h"
#include "lazy_list.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataGrid;

class TGoodsMngFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TGoodsMngFrm(QWidget* parent = nullptr);

  // Reloads the styles whose number, name or pinyin initials contain the
  // text (empty: all); the current style stays current when still listed.
  void LoadData(const QString& QStr);
  // Reloads the styles of a category with its sub-tree (empty code: all).
  void LoadCategory(const QString& categoryID);
  // Shows the variants of the current style.
  void LoadDetail();

  void btnAddClick();
  void btnEditClick();
  void btnDelClick();
  void btnExportClick();
  void btnPrintClick();

  QTreeWidget* TV;
  QLineEdit* txtFind;
  TDataGrid* DBGridEh1;  // styles
  TDataGrid* DBGridEh2;  // variants of the current style
  QPushButton* btnAdd;     // 添加[F2]
  QPushButton* btnEdit;    // 修改[F5]
  QPushButton* btnDel;     // 删除[F3]
  QPushButton* btnExport;  // 导出EXCEL[F7]
  QPushButton* btnPrint;   // 打印[F4]
  QPushButton* btnClose;   // 关闭窗口[ESC]
  TLazyList* List() const { return list_; }

 protected:
  void showEvent(QShowEvent* e) override;
  bool FormKeyDown(QKeyEvent* e) override;

 private:
  // Shows the styles of a query read a page at a time, the current style
  // kept when it is among the rows read.
  // walked: a list of any length, not narrowed by the search index.
  void ShowList(const QString& where, const QVariantList& params, bool walked = true);
  TLazyList* list_;
  void LoadTree();
  bool shown_ = false;
};
