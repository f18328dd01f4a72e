#pragma once
#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class TKvoZip;

// The progress window of a backup or restore: borderless, 292 × 58, a progress
// bar with the percentage and the caller's caption below it. It starts its job
// when it is shown and closes itself when the job has ended; the user cannot
// close it.
class TForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* owner = nullptr);
  ~TForm1() override;

  QFrame* Panel1;
  QProgressBar* Gauge1;
  QLabel* Label1;
  TKvoZip* KvoZip1;

  QString SFile;      // source path
  QString DFile;      // destination path
  bool Ret = false;   // the job was started (whatever its outcome)
  QString ErrMsg;     // why the job could not start or failed; empty after success
  int Tag = 0;        // the mode: 0 compresses, anything else decompresses

  void KvoZip1Begin(qint64 nMax);
  void KvoZip1Process(qint64 nHasDone);
  void KvoZip1End(bool nNormal, float nZipRate);

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void DoIt();
  void Finish();

  bool FStarted = false;
  bool FCanClose = false;
  int FShift = 0;  // sizes beyond the progress bar's int range are scaled down by 2^FShift
};
