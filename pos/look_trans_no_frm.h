#pragma once
// The document lookup "销售单查询" / "采购单查询": posted documents of a period,
// the lines of the current one, printing, export and deletion.
#include <QDate>
#include <QString>

#include "base_frm.h"
#include "dm.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QToolButton;
class TDataGrid;
class TMemTable;
class TPeriodPicker;

namespace lookup {

// What the list is filtered by.
struct TLookFilter {
  int Mode = 0;    // 0 sales (client side), 1 purchases (supplier side)
  int Kind = 0;    // 0 all, 1 "销售出库"/"采购进货", 2 "销售退货"/"采购退货"
  QDate From, To;  // days, both included
  QString Number;  // part of the number (as typed)
  QString Party;   // part of the counter-party's number, name or initials
};
// The documents, newest first, with CSName and OperName. Documents whose
// counter-party or operator no longer exists are left out. Null when none.
PResultSet QueryTransList(const TLookFilter& f);
// The lines of one document, in the order they were written, with the goods'
// names and the fields the document and receipt templates read (TotalMoney,
// ICount, RPrice). Null when none.
PResultSet QueryTransLines(const QString& transNo);

}  // namespace lookup

class TLookTransNoFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0 sales, 1 purchases.
  explicit TLookTransNoFrm(QWidget* parent = nullptr, int tag = 0);
  static int ShowFrm(int value, QWidget* parent = nullptr);

  void QueryData();          // 查询
  void LoadLines();          // the lines of the current document
  void txtClientKeyPress();  // Enter or the box's button
  void DeleteClick();        // 删除 / 删除单据
  void PrintListClick();     // 打印单据列表
  void PrintBillClick();     // 打印单据
  void PrintReceiptClick();  // 打印小票
  void ExportClick();        // 导出EXCEL

  // A variable of the document print and of the receipt of the current
  // document, as the templates receive them.
  QVariant BillVar(const QString& name) const;
  QVariant ReceiptVar(const QString& name) const;
  QVariant ListVar(const QString& name) const;
  // The lines shown (the templates' data set).
  TMemTable* Lines() const;

  // Where the prints go: a preview unless a test asks for a PDF file.
  QString FPdfPath;

  TPeriodPicker* Period;
  QLineEdit* txtTransNo;
  QLabel* lblClient;
  QLineEdit* txtClient;
  QRadioButton* rbAll;
  QRadioButton* rbOut;
  QRadioButton* rbBack;
  QToolButton* btnQuery;
  QToolButton* btnDelete;
  QToolButton* btnPrint;
  QToolButton* btnExport;
  QToolButton* btnClose;
  QMenu* PrintMenu;
  QAction* actDelete;
  TDataGrid* DBGridEh2;  // documents
  TDataGrid* DBGridEh1;  // lines

 protected:
  bool FormKeyDown(QKeyEvent* e) override;

 private:
  bool RunReport(const QString& tpl, TMemTable* data, std::function<QVariant(const QString&)> vars,
                 bool ownMessage);
  QString linesOf_;  // the document whose lines are shown
};

void RegisterLookupWindows();
