#pragma once
#include <QTimer>

#include "base_frm.h"
#include "report.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class TMemTable;

namespace report {
// Sample rows and variables of a template, for the designer's preview: a bill
// of three lines for receipts and documents, three documents for the list.
void FillSample(const QString& templateName, TMemTable* rows);
TReport::VarFn SampleVariables(const QString& templateName);
}  // namespace report

// The template designer: the template's text on the left, a live preview of
// its pages (with sample data) on the right. Opened by the settings window's
// "设计小票样式" on the receipt style chosen there, and by the report layout
// window ("采购单设计", "销售单设计").
class TReportDesignFrm : public TBaseFrm {
  Q_OBJECT
 public:
  TReportDesignFrm(QWidget* parent, const QString& templatePath);
  ~TReportDesignFrm() override;

  // Renders the preview now (it also follows every edit after a short pause).
  void RefreshPreview();
  // Writes the template; false (with a message) when it could not be saved.
  bool BtnSaveClick();
  void BtnPreviewClick();
  bool Modified() const;

  QPlainTextEdit* memTemplate;
  QScrollArea* scrPreview;
  QLabel* imgPreview;
  QLabel* lblState;
  QPushButton* btnSave;
  QPushButton* btnPreview;
  QPushButton* btnClose;

  // What the preview last showed: pages, or the template's error.
  int PreviewPages() const { return pages_; }
  QString PreviewError() const { return previewError_; }

 protected:
  void done(int r) override;

 private:
  QString path_;
  QString name_;
  TMemTable* sample_;
  QTimer timer_;
  int pages_ = 0;
  QString previewError_;
};

// The report layout window of the main menu's "报表样式设计": choose the
// purchase or the sale document and press "设计".
class TReportStyleFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TReportStyleFrm(QWidget* parent = nullptr);
  // The template the choice stands for (StockIO or SaleIO).
  QString ChosenTemplate() const;
  void BtnDesignClick();

  QRadioButton* rbStock;
  QRadioButton* rbSale;
  QPushButton* btnDesign;
  QPushButton* btnCancel;
};
