#pragma once
// Stock reports: "当前库存报表", "库存预警报表" and "其它库存变动报表".
#include <QStringList>

#include "base_frm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataGrid;
class TPeriodPicker;

class TCurStorageReportFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TCurStorageReportFrm(QWidget* parent = nullptr);

  // Builds the report; `category` the code of a tree node (that category
  // and those below it), empty for all.
  void QueryData(const QString& category = QString());
  void TV1Click(QTreeWidgetItem* item);
  // "停用选择商品": the selected rows' variants are stopped.
  void StopSelected();
  // Codes of the selected rows.
  QStringList SelectedGoods() const;
  void btnExportClick();
  void btnPrintClick();

  QTreeWidget* TV1;
  QTreeWidgetItem* RootNode;
  QLineEdit* txtFind;
  QCheckBox* chkExact;     // 精确查询
  QComboBox* cbStock;      // 全部 / 库存大于零 / 库存等于零 / 库存小于零
  QPushButton* btnQuery;   // 查询
  TDataGrid* DBGridEh1;
  QAction* actStop;        // 停用选择商品
  QPushButton* btnExport;  // 导出数据 (513)
  QPushButton* btnPrint;   // 打印 (514)
  QPushButton* btnClose;   // 返回系统
};

class TStorageWorningFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TStorageWorningFrm(QWidget* parent = nullptr);

  // Builds the report; `category` a tree node's code (that category only),
  // empty for all.
  void QueryData(const QString& category = QString());
  void TV1Click(QTreeWidgetItem* item);
  // Retitles the limit column by the warning type.
  void cbTypeChange();
  void btnExportClick();
  void btnPrintClick();

  QTreeWidget* TV1;
  QTreeWidgetItem* RootNode;
  QLineEdit* txtFind;
  QComboBox* cbType;       // 告急预警 / 超限预警
  QPushButton* btnQuery;   // 查询
  TDataGrid* DBGridEh1;
  QPushButton* btnExport;  // 导出数据 (219)
  QPushButton* btnPrint;   // 打印单据 (220)
  QPushButton* btnClose;   // 返回系统
};

class TQtKcBdRptFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TQtKcBdRptFrm(QWidget* parent = nullptr);

  void QueryData();
  // Shows the lines of the current document.
  void LoadLines();
  // 删除单据: needs the right to delete documents (709); asks, then asks for
  // the reason, and deletes through the one deletion routine.
  void btnDelClick();
  void btnExportClick();
  void btnPrintClick();

  TPeriodPicker* Period;
  QComboBox* cbType;       // 全部 / 期初库存 / 库存盘点 / 其它变动 / each type
  QComboBox* cbOper;       // 全部 / operators (data: operid)
  QPushButton* btnQuery;   // 查询
  TDataGrid* DBGridEh1;    // 单据列表
  TDataGrid* DBGridEh2;    // 单据明细
  QPushButton* btnDel;     // 删除单据 (222)
  QPushButton* btnExport;  // 导出数据 (219)
  QPushButton* btnPrint;   // 打印单据 (220)
  QPushButton* btnClose;   // 返回系统
};

// The small dialog that asks why a document is deleted.
class TDelReasonFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TDelReasonFrm(QWidget* parent = nullptr);
  QString Reason() const;
  QLineEdit* txtReason;
  QPushButton* btnOk;
  QPushButton* btnCancel;
};
