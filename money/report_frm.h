#pragma once
// The statistics windows: goods sales and purchases, gross profit, category
// sales and purchases, the business result, client consumption and supplier
// deliveries, payments per mode and stock changes.
#include "base_frm.h"
#include "report_query.h"

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TButtonEdit;
class TDataGrid;
class TPeriodPicker;
class TPagedRows;

// What the statistics windows share: the button row ("查询", "导出数据" 513,
// "打印" 514, "返回系统"), the period picker, a grid and, where a window has
// one, a chart beside it that is printed after the grid and written as PNG
// beside an export.
class TRptBaseFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TRptBaseFrm(QWidget* parent = nullptr);

  virtual void QueryData() = 0;
  // The query as its buttons run it: a database error is shown, and what the
  // window showed stays.
  void RunQuery();
  // The grid that is printed and exported, its printout title and dates.
  virtual TDataGrid* PrintGrid() const = 0;
  virtual QString PrintTitle() const = 0;
  virtual QString DateFrom() const;
  virtual QString DateTo() const;
  // Brings every row of a grid shown a part at a time before it is printed
  // or exported.
  virtual void LoadAllRows() {}
  // The chart of the printed grid (null when the window has none).
  virtual QChartView* PrintChart() const { return Chart; }

  void btnPrintClick();
  void btnExportClick();
  // The export to a chosen file: the grid, and the chart as PNG beside it
  // (same name with ".png"). False with the reason.
  bool ExportTo(const QString& path, int type, QString* error);
  // The printout as PDF (the grid's pages, then the chart).
  bool PrintToPdf(const QString& path, QString* error);

  TPeriodPicker* Period = nullptr;
  QPushButton* btnQuery = nullptr;   // 查询
  QPushButton* btnExport = nullptr;  // 导出数据 (513)
  QPushButton* btnPrint = nullptr;   // 打印 (514)
  QPushButton* btnClose = nullptr;   // 返回系统
  QChartView* Chart = nullptr;

 protected:
  // Lays out the button row (with `extra` buttons after "查询") and returns
  // the window's main layout.
  class QVBoxLayout* MakeFrame(const QList<QPushButton*>& extra = {});
  void Finish();
  // The category tree with its root "所有类别"; a click runs the query.
  QTreeWidget* MakeTree();
  QString TreeCategory() const;
  // The operator drop-down ("全部" + operators, data OperID).
  QComboBox* MakeOperBox();
  // The search box; Enter runs the query.
  QLineEdit* MakeSearch();
  // The row "万能模糊查询" with its search box (into *find), then the
  // splitter holding the category tree; the caller adds its grid to it.
  class QSplitter* AddSearchAndTree(class QVBoxLayout* lay, QLineEdit** find);
  // The goods columns after the code: name, style, colour, size, unit.
  static void AddGoodsColumns(TDataGrid* grid);
  QTreeWidget* TV1 = nullptr;
  QTreeWidgetItem* RootNode = nullptr;
  class QVBoxLayout* Main = nullptr;

 private:
  // Every row before a print or an export; false with a database error's text.
  bool LoadAllRowsOr(QString* error);
};

// "商品销售统计" (FTag 0) / "商品采购统计" (FTag 1).
class TSaleNoReportFrm : public TRptBaseFrm {
  Q_OBJECT
 public:
  explicit TSaleNoReportFrm(QWidget* parent = nullptr, int tag = 0);
  void QueryData() override;
  TDataGrid* PrintGrid() const override { return DBGridEh1; }
  QString PrintTitle() const override;
  rpt::TRptFilter Filter() const;
  // "删除单据": right 709, asks, asks for the reason, deletes through the one
  // deletion routine and queries again.
  void btnDelClick();
  void txtClientButtonClick();

  QComboBox* ComboBox3;   // 类型
  QComboBox* ComboBox5;   // 操作员
  TButtonEdit* txtClient; // 客户名称 / 供货商 (hint: the ID)
  QLineEdit* txtFind;
  TDataGrid* DBGridEh1;
  QPushButton* btnDel;    // 删除单据 (222)
  TPagedRows* Rows;       // the lines, fetched a part at a time
  void LoadAllRows() override;
};

// "销售毛利统计".
class TSaleMLReportFrm : public TRptBaseFrm {
  Q_OBJECT
 public:
  explicit TSaleMLReportFrm(QWidget* parent = nullptr);
  void QueryData() override;
  TDataGrid* PrintGrid() const override { return DBGridEh1; }
  QString PrintTitle() const override;
  rpt::TRptFilter Filter() const;
  QComboBox* ComboBox5;
  TButtonEdit* txtClient;
  QLineEdit* txtFind;
  TDataGrid* DBGridEh1;
  TPagedRows* Rows;       // the goods codes, fetched a part at a time
  void LoadAllRows() override;
};

// "商品分类销售报表" (FTag 0) / "商品采购分类报表" (FTag 1), with the shares
// of the categories.
class TGoodsFLReportFrm : public TRptBaseFrm {
  Q_OBJECT
 public:
  explicit TGoodsFLReportFrm(QWidget* parent = nullptr, int tag = 0);
  void QueryData() override;
  TDataGrid* PrintGrid() const override { return DBGridEh1; }
  QString PrintTitle() const override;
  TDataGrid* DBGridEh1;
};

// "营业统计分析": "日营业统计" and "月营业统计", each with its trend chart.
class TDayReportFrm : public TRptBaseFrm {
  Q_OBJECT
 public:
  explicit TDayReportFrm(QWidget* parent = nullptr);
  void QueryData() override;
  void QueryMonth();
  TDataGrid* PrintGrid() const override;
  QString PrintTitle() const override;
  QString DateFrom() const override;
  QString DateTo() const override;
  QChartView* PrintChart() const override;
  QTabWidget* PageControl1;
  TDataGrid* DBGridEh1;     // per day
  TDataGrid* DBGridEh2;     // per month
  TPeriodPicker* MonthPeriod;
  QPushButton* btnQueryMonth;
  QChartView* ChartMonth;
};

// "客户消费统计" (FTag 0) / "供货商供货统计" (FTag 1).
class TSupCltReportFrm : public TRptBaseFrm {
  Q_OBJECT
 public:
  explicit TSupCltReportFrm(QWidget* parent = nullptr, int tag = 0);
  void QueryData() override;
  TDataGrid* PrintGrid() const override { return DBGridEh1; }
  QString PrintTitle() const override;
  void txtClientButtonClick();
  TButtonEdit* txtClient;
  QLineEdit* txtFind;
  TDataGrid* DBGridEh1;
  TPagedRows* Rows;  // the rows, fetched a part at a time
  void LoadAllRows() override;
};

// "收付款分类报表": totals per payment mode with the lines of one mode and
// the shares of the modes.
class TPayMoneyFlFrm : public TRptBaseFrm {
  Q_OBJECT
 public:
  explicit TPayMoneyFlFrm(QWidget* parent = nullptr);
  void QueryData() override;
  void LoadLines();
  TDataGrid* PrintGrid() const override { return DBGridEh1; }
  QString PrintTitle() const override;
  QComboBox* cbType;   // 收款 / 付款
  TDataGrid* DBGridEh1;
  TDataGrid* DBGridEh2;
  TPagedRows* Lines;   // the lines of the chosen mode, a part at a time
  class QGroupBox* GroupRight;
};

// "其它库存变动统计".
class TOtherChangeRptFrm : public TRptBaseFrm {
  Q_OBJECT
 public:
  explicit TOtherChangeRptFrm(QWidget* parent = nullptr);
  void QueryData() override;
  TDataGrid* PrintGrid() const override { return DBGridEh1; }
  QString PrintTitle() const override;
  QComboBox* ComboBox5;
  QComboBox* ComboBox2;  // 变动类型
  QLineEdit* txtFind;
  TDataGrid* DBGridEh1;
  TPagedRows* Rows;
  void LoadAllRows() override;
};

void RegisterReportWindows();
