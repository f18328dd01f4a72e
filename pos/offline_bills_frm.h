#pragma once
// "离线单据": the bills this till sold while the server was away, with their
// state; a bill the server refused is shown with the reason, and can be sent
// again after correcting (its client made the walk-in client) or printed.
#include "base_frm.h"

class QLabel;
class QToolButton;
class TDataGrid;
class TOfflineJournal;

class TOfflineBillsFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TOfflineBillsFrm(QWidget* parent = nullptr);
  static int ShowForm(QWidget* parent = nullptr);

  void LoadData();
  void btnUploadClick();   // 上传[F2]: the waiting bills to the server now
  void btnRetryClick();    // 重新提交[F3]: a refused bill waits again
  void btnWalkInClick();   // 改为散客[F4]: a refused bill's client becomes the walk-in client, and it waits again
  void btnPrintClick();    // 打印[F5]: the selected bill's lines

  TDataGrid* DBGridEh1;  // the bills
  TDataGrid* DBGridEh2;  // the selected bill's lines
  QLabel* lblInfo;
  QToolButton* btnUpload;
  QToolButton* btnRetry;
  QToolButton* btnWalkIn;
  QToolButton* btnPrint;
  QToolButton* btnClose;

 protected:
  bool FormKeyDown(QKeyEvent* e) override;

 private:
  TOfflineJournal* Journal();
  void ShowLines();
  // The selected bill's journal number; 0 (with a message) when none or it
  // was not refused.
  qint64 SelectedRefused();
};

// The state of a journal bill as the window shows it.
QString OfflineStateText(int state);
