#pragma once
// "其它库存变动": one document of a stock change type, entered through the
// goods entry frames in their stock-change mode and posted through
// stock::PostStockChange.
#include "base_frm.h"
#include "money.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TDataGrid;
class TMemTable;
class TStockInGoodsFrame;
class TStockInGoodsVFrame;
struct TEntryLine;

class TQTStorageBDFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TQTStorageBDFrm(QWidget* parent = nullptr);

  // Sign of the chosen type: −1 for a type out of stock, else 1.
  int GetTag() const;
  // Code of the chosen type; empty when none is defined.
  QString TypeCode() const;
  // Reloads the types and selects the first.
  void LoadTypes();
  // A new number for the picked date.
  void MakeTransNo();
  // The entry frames' lines onto the document: false (with the message) when
  // one goes against the type's direction; the frame then keeps its input.
  bool AddLines(const QVector<TEntryLine>& lines);
  // Switches the entry frame: 0 by code [F6], 1 colour x size [F7].
  void SetAddMode(int mode);
  // Double-click on a line: the line amendment dialog.
  void EditLine(int row);
  void btnDelGoodsClick();  // 删除选择商品
  void btnSaveClick();      // 保存单据[F5]
  void btnPreviewClick();   // 预览单据[F4]
  // Empties the lines, the remark and the frames; a new number.
  void ClearAll();

  QLineEdit* txtTransNo;
  QDateEdit* dtpDate;
  QComboBox* ComboBox1;  // 库存变动类型：(data: categoryid)
  QLineEdit* txtRemark;
  QRadioButton* rbCode;    // 编码纵向输入模式 [F6]
  QRadioButton* rbMatrix;  // 横向尺码输入模式 [F7]
  QStackedWidget* Frames;
  TStockInGoodsFrame* StockInGoodsFrame1;
  TStockInGoodsVFrame* StockInGoodsVFrame1;
  TMemTable* MTE_List;
  TDataGrid* DBG_List;
  QPushButton* btnSave;     // 保存单据[F5]
  QPushButton* btnPreview;  // 预览单据[F4]
  QPushButton* btnDelGoods; // 删除选择商品
  QPushButton* btnClose;    // 返回系统

 public slots:
  void reject() override;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void LinesChanged();
  bool shown_ = false;
};
