#pragma once
// The receipt print queue: jobs are written to the spool folder and sent by
// one worker thread, so a slow, jammed or dead printer never holds up the
// counter. A failed job stays in the spool until it is retried; jobs still in
// the spool when the program stopped are found at the next start.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct TReceiptJob {
  QString File;       // spool file
  QString Title;      // shown in messages: the bill number
  QString Target;     // as TSysSetCls::FReceiptTarget
  QString CupsQueue;  // for an empty target; the printer of a page receipt
  QByteArray Data;    // ESC/POS bytes, or the PDF of a page receipt
  bool Pdf = false;   // a page receipt (a template rendered to PDF)
  QString Error;      // why the last sending failed (failed jobs)
};

// Sends a page receipt's PDF to a printer; returns the failure text, empty on
// success. Default: the printer's CUPS queue.
using TPdfSender = std::function<QString(const QString& printer, const QByteArray& pdf)>;

class TReceiptQueue : public QObject {
  Q_OBJECT
 public:
  static TReceiptQueue& Instance();
  ~TReceiptQueue() override;

  // The spool folder (default: "spool" below the program folder). Stops the
  // worker (the job being sent is finished) and forgets every job in memory;
  // files stay.
  void SetSpoolDir(const QString& dir);
  QString SpoolDir() const;

  // Spools the job and hands it to the worker; returns at once.
  // False when the spool file cannot be written (the job is sent anyway).
  bool Enqueue(const QString& title, const QString& target, const QString& cupsQueue, const QByteArray& data);
  // The same for a page receipt already rendered to PDF, for `printer`.
  bool EnqueuePdf(const QString& title, const QString& printer, const QByteArray& pdf);
  // Where page receipts go (empty: CUPS). Set before jobs are queued.
  void SetPdfSender(TPdfSender sender);
  // Jobs that failed, oldest first.
  QList<TReceiptJob> Failed() const;
  // Sends every failed job again.
  void RetryFailed();
  // Spool files no worker knows of: jobs left when the program stopped.
  QList<TReceiptJob> LeftOver() const;
  void RequeueLeftOver();
  void DropLeftOver();
  // Waits until nothing is queued or being sent (tests, exit).
  bool WaitIdle(int ms);
  // Stops the worker after the job in hand; queued jobs stay spooled.
  void Stop();

 signals:
  // From the worker thread (connect with the default connection).
  void JobFailed(const QString& title, const QString& error);
  void JobPrinted(const QString& title);

 private:
  TReceiptQueue() = default;
  void Run();
  void StartLocked();
  QList<TReceiptJob> ReadSpool(bool unknownOnly) const;
  bool Add(TReceiptJob j);
  QString Send(const TReceiptJob& j);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  std::deque<TReceiptJob> queue_;
  QList<TReceiptJob> failed_;
  bool busy_ = false;
  QString current_;  // spool file of the job being sent
  bool stop_ = false;
  std::thread worker_;
  QString dir_;
  qint64 seq_ = 0;
  TPdfSender pdfSender_;
};

class QWidget;
// Jobs left in the spool when the program stopped: the user is asked to print
// them now or drop them, and a drop says how many went. Called when the main
// window starts and when the counter opens (a job is offered once: those
// printed or dropped are gone, those queued again are known). True when there
// were any.
bool OfferLeftOverReceipts(QWidget* parent);
