#pragma once
// Stock-taking: "库存盘点" (count variant by variant, differences only) and
// "库存全面盘点" (every variant on sale, counts typed into the list). Both
// save through stock::PostStockTake.
#include "base_frm.h"
#include "dm.h"
#include "edits.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TDataGrid;
class TMemTable;

// Defines the line table of both windows (GoodsID ... TotalMoney).
void DefineStockTakeTable(TMemTable* t);
// Declares the columns of both windows' line grids.
void DefineStockTakeColumns(TDataGrid* g);

class TStoragePDFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TStoragePDFrm(QWidget* parent = nullptr);

  // Enter in the code field: looks the variant up (the picker on several hits).
  void txtGoodsIDKeyPress();
  void txtGoodsIDButtonClick();
  // Fills the entry fields from a look-up row.
  void FillGoods(const PResultSet& rs);
  void btnAddClick();
  void btnDelClick();
  void btnSaveClick();
  void btnExportClick();
  void btnPrintClick();
  void btnAllClick();
  // Clears the entry fields (and, with lines, the whole window).
  void ClearEntry();
  void ClearAll();

  QString FTransCode;   // the document number shown and printed
  QString FGoodsID;     // code of the variant looked up last; empty when none
  double FCostPrice = 0;

  QLabel* lblTransCode;
  TButtonEdit* txtGoodsID;
  QLineEdit* txtGoodsName;
  QLineEdit* txtStyleID;
  QLineEdit* txtColor;
  QLineEdit* txtSize;
  QLineEdit* txtUnit;
  QLineEdit* txtBrand;
  QLineEdit* txtCategory;
  TCurrencyEdit* aceTagPrice;
  TNumEdit* cneStorageCount;
  TCurrencyEdit* aceCostPrice;
  TNumEdit* cnePDNum;
  TNumEdit* cneCYNum;
  TCurrencyEdit* aceTotalMoney;
  QPushButton* btnAdd;
  QPushButton* btnDel;
  QPushButton* btnSave;    // 保存单据
  QPushButton* btnExport;  // 导出数据
  QPushButton* btnPrint;   // 打印预览
  QPushButton* btnAll;     // 全面盘点
  QPushButton* btnClose;   // 返回系统
  TMemTable* MTE_List;
  TDataGrid* DBG_List;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  bool shown_ = false;
};

class TAllPDFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TAllPDFrm(QWidget* parent = nullptr);

  // Loads every variant on sale with its book stock as the count.
  void LoadData();
  // Shows the rows whose code, name or style contain the text (all when empty).
  void ApplyFilter(const QString& text);
  // After a count was typed into a row: refuses a count that is not a whole
  // number or below 0 (the row keeps its count), else works out the
  // difference and its value and moves the footers by the change.
  void PDCountCommit(int row);
  void btnSaveClick();
  void btnExportClick();
  void btnPrintClick();

  // Footer figures over the rows shown.
  qlonglong FSumStorage = 0, FSumPD = 0, FSumCY = 0;
  Money FSumMoney;
  QString FTransCode;

  QLabel* lblCaption;
  QLineEdit* txtFilter;
  QPushButton* btnSave;    // 保存单据
  QPushButton* btnExport;  // 导出数据
  QPushButton* btnPrint;   // 打印单据
  QPushButton* btnClose;   // 返回系统
  TMemTable* MTE_List;
  TDataGrid* DBG_List;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;

 private:
  void Resum();
  void ShowFooters();
};
