#pragma once
// The window "数据导入": a shop's goods, members, suppliers and opening stock
// from a spreadsheet. It reads the file, shows every row with its verdict,
// and posts through import_post.h; the rules live there.
#include "base_frm.h"
#include "import_post.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TDataGrid;

class TDataImportFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TDataImportFrm(QWidget* parent = nullptr);

  QComboBox* cbKind;
  QLineEdit* txtFile;
  QPushButton* btnBrowse;
  QComboBox* cbSheet;
  QRadioButton* rbSkip;
  QRadioButton* rbUpdate;
  QCheckBox* chkCreate;
  QCheckBox* chkGoodOnly;
  QCheckBox* chkErrorsOnly;
  QPushButton* btnPreview;
  QPushButton* btnImport;
  QPushButton* btnTemplate;
  QPushButton* btnExport;
  QPushButton* btnClose;
  QLabel* lblResult;
  QLabel* lblNotes;
  QProgressBar* pbProgress;
  TDataGrid* DBGridEh1;

  // The handlers (the buttons call them; tests too).
  void btnPreviewClick();
  void btnImportClick();
  // Writes the template of the chosen kind to a file (asked for when empty).
  void btnTemplateClick(const QString& path = QString());
  void btnExportClick();
  void btnBrowseClick();
  // Sets the file and reads its sheet names.
  void SetFile(const QString& path);

  // What the grid shows now.
  const dataimport::TPlan& Plan() const { return plan_; }

 protected:
  bool FormKeyDown(QKeyEvent* e) override;

 private:
  dataimport::TOptions Options() const;
  // Reads the file into sheet_; false (after a message) when it cannot.
  bool ReadFile();
  void ShowPlan();
  void ShowRows();
  void KindChanged();
  void Busy(bool on);
  void Progress(const QString& step, qint64 done, qint64 total);

  dataimport::TSheet sheet_;
  dataimport::TPlan plan_;
  std::vector<int> shown_;  // plan rows the grid shows
};

void RegisterDataImportWindows();
