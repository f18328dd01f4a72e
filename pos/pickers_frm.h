#pragma once
// The small pickers the counter, purchase and wholesale windows share: the
// held-bill list "挂单列表", the goods picker "选择商品" and the client picker
// "选择客户". Each runs one query into a read-only grid and, on OK, hands back
// the grid's current row (Field) or, for the held-bill list, FHangNo.
#include <QVariant>

#include "base_frm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataGrid;
class TLabeledEdit;
class TLazyList;

class THangBillFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit THangBillFrm(QWidget* parent = nullptr);
  // Shows the list; on OK the held bill's number, or its client's ID when
  // "取同一客户的所有挂单信息" is ticked (*allOfClient tells which). Empty when
  // cancelled.
  static QString Pick(QWidget* parent, bool* allOfClient = nullptr);

  // Search as typed (client number or name, not trimmed).
  void QueryData(const QString& text);
  // "选择": with a current row FHangNo is set and the window closes with OK.
  void BitBtn1Click();

  QString FHangNo;
  TLabeledEdit* LabeledEdit1;
  TDataGrid* DBGridEh1;
  QCheckBox* CheckBox1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
};

class TSelGoodsFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // tag 0: one row per variant; 1: one row per style. `find` is the search
  // text the caller typed.
  TSelGoodsFrm(QWidget* parent = nullptr, int tag = 0, const QString& find = QString());
  // Shows the picker; on OK the chosen GoodsID (variant mode) or StyleID
  // (style mode), else empty.
  static QString Pick(QWidget* parent, int tag, const QString& find);

  void QueryData(const QString& text);
  // A click on a category: that category and those below it; the root
  // "所有类别": every goods row.
  void TVClick(QTreeWidgetItem* item);
  void BitBtn1Click();
  // A field of the current row (after OK).
  QVariant Field(const QString& name) const;

  QTreeWidget* TV;
  QTreeWidgetItem* RootNode;
  QLineEdit* txtFind;
  TDataGrid* DBGridEh_SelGoods;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  // Every goods row or a category's, read a page at a time.
  TLazyList* List;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
};

class TSelClientFrm : public TBaseFrm {
  Q_OBJECT
 public:
  TSelClientFrm(QWidget* parent = nullptr, const QString& find = QString());
  // Shows the picker; on OK the chosen client's ID, else empty.
  static QString Pick(QWidget* parent, const QString& find);

  void QueryData(const QString& text);
  void BitBtn1Click();
  QVariant Field(const QString& name) const;

  QLineEdit* Edit1;
  TDataGrid* DBG_Client;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  // Every active client, read a page at a time.
  TLazyList* List;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
};
