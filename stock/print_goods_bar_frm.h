#pragma once
// "商品条码打印": purchased goods of a period into a print list, printed as
// labels through the label template.
#include "base_frm.h"
#include "dm.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class TButtonEdit;
class TDataGrid;
class TMemTable;
class TPeriodPicker;

class TPrintGoodsBarFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TPrintGoodsBarFrm(QWidget* parent = nullptr);

  // The goods list: variants bought (采购进货) in the period, of the chosen
  // supplier, category and search text; num is the quantity bought.
  void BitBtn1Click();
  void TVClick(QTreeWidgetItem* item);
  // Copies the goods list's current row / every row shown into the print list.
  void AddCurrent();
  void AddAll();
  // Removes the print list's current row / every row.
  void RemoveCurrent();
  void RemoveAll();
  // The price level changed: the prices of both lists follow it.
  void ComboBox1Change();
  // The label rows and the report of the print list (false: nothing to print
  // or no template; a message was shown).
  bool PrepareSheet(class TReport* report, TMemTable* rows);
  // "打印": a preview of the sheet, from which it prints.
  void Button1Click();
  // "导出PDF": the sheet into a PDF file.
  bool ExportPdf(const QString& path);
  void Button4Click();  // 报表设计

  QComboBox* ComboBox1;  // 售价1..售价4
  QSpinBox* seItemCount;   // 打印列数
  QSpinBox* seItemJianGe;  // 列 间 距
  QPushButton* Button1;  // 打印
  QPushButton* Button3;  // 导出PDF
  QPushButton* Button4;  // 报表设计
  QPushButton* Button2;  // 取消
  TPeriodPicker* Period;
  TButtonEdit* txtClient;
  QLineEdit* Edit1;
  QPushButton* BitBtn1;  // 查询
  QTreeWidget* TV;
  QTreeWidgetItem* RootNode;
  QLineEdit* txtFilter;  // F3
  TDataGrid* DBGridEh_List;
  TDataGrid* DBGridEh1;
  TMemTable* MemTableEh1;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;

 private:
  void ApplyFilter();
  void SaveLayout();
  int Level() const;
  QString category_;
};

// Makes the label window known to the main window, by both of its names.
void RegisterPrintGoodsBarWindows();
