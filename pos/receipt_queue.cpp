/*
 * Keeps one print queue in which each receipt job is first written to a spool file, then sent by a
 * single worker thread; the file is removed only after a successful send. Add names the file and
 * starts the worker when it is needed. Run takes jobs in order and sends them through Send, moving
 * failures to failed_ for RetryFailed. ReadSpool compares the files on disk with the jobs in
 * memory to find those left by an earlier run. mu_ guards the shared lists and flags; cv_ wakes
 * the worker and idle_ wakes WaitIdle.
 */
#include "receipt_queue.h"

#include <pthread.h>
#include <signal.h>

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include "app_env.h"
#include "money_box.h"
#include "msg.h"
#include "raw_receipt.h"

namespace {
const char kExt[] = ".rcpt";
const quint32 kMagic = 0x52435054;   // "RCPT": raw jobs of earlier versions
const quint32 kMagic2 = 0x52435032;  // "RCP2": with the kind of job
QString U(const char* s) { return QString::fromUtf8(s); }

// The job is written to a ".part" file and then renamed, so a write cut short leaves no ".rcpt"
// file for ReadSpool to pick up. File and Error are not stored; File comes from the file's own
// name when read.
bool WriteJob(const TReceiptJob& j) {
  QByteArray bytes;
  {
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << kMagic2 << j.Title << j.Target << j.CupsQueue << j.Data << j.Pdf;
  }
  const QString part = j.File + ".part";
  QFile f(part);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
  f.close();
  // The old file is removed first because QFile::rename does not replace an existing file.
  QFile::remove(j.File);
  return QFile::rename(part, j.File);
}

// A file with the older magic has no Pdf field, so Pdf stays false. A wrong magic or a short or
// damaged stream gives false.
bool ReadJob(const QString& file, TReceiptJob* j) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QDataStream s(&f);
  quint32 magic = 0;
  s >> magic >> j->Title >> j->Target >> j->CupsQueue >> j->Data;
  j->Pdf = false;
  if (magic == kMagic2) s >> j->Pdf;
  j->File = file;
  return (magic == kMagic || magic == kMagic2) && s.status() == QDataStream::Ok;
}
}  // namespace

TReceiptQueue& TReceiptQueue::Instance() {
  static TReceiptQueue q;
  return q;
}

TReceiptQueue::~TReceiptQueue() { Stop(); }

// The worker checks stop_ only when it waits, so a job being sent is finished first; jobs still
// queued stay in memory and in the spool. stop_ is reset at the end so a later Add can start a new
// worker.
void TReceiptQueue::Stop() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> l(mu_);
  stop_ = false;
}

void TReceiptQueue::SetSpoolDir(const QString& dir) {
  Stop();
  std::lock_guard<std::mutex> l(mu_);
  queue_.clear();
  failed_.clear();
  dir_ = dir;
}

QString TReceiptQueue::SpoolDir() const {
  std::lock_guard<std::mutex> l(mu_);
  return dir_.isEmpty() ? app::AppPath() + "spool" : dir_;
}

void TReceiptQueue::StartLocked() {
  // A new worker is started only when none is running; callers hold mu_.
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
}

bool TReceiptQueue::Enqueue(const QString& title, const QString& target, const QString& cupsQueue,
                            const QByteArray& data) {
  TReceiptJob j;
  j.Title = title;
  j.Target = target;
  j.CupsQueue = cupsQueue;
  j.Data = data;
  return Add(std::move(j));
}

bool TReceiptQueue::EnqueuePdf(const QString& title, const QString& printer, const QByteArray& pdf) {
  TReceiptJob j;
  j.Title = title;
  j.CupsQueue = printer;
  j.Data = pdf;
  j.Pdf = true;
  return Add(std::move(j));
}

void TReceiptQueue::SetPdfSender(TPdfSender sender) {
  std::lock_guard<std::mutex> l(mu_);
  pdfSender_ = std::move(sender);
}

QString TReceiptQueue::Send(const TReceiptJob& j) {
  if (!j.Pdf) return SendReceiptJob(j.Target, j.CupsQueue, j.Data);
  TPdfSender sender;
  {
    std::lock_guard<std::mutex> l(mu_);
    sender = pdfSender_;
  }
  if (sender) return sender(j.CupsQueue, j.Data);
  if (j.CupsQueue.isEmpty()) return U("未设置小票打印机");
  int err = 0;
  if (!SendPdfPrintJob(j.CupsQueue, U("小票"), j.Data, &err))
    return U("小票打印机【") + j.CupsQueue + U("】错误： ") + QString::number(err);
  return QString();
}

bool TReceiptQueue::Add(TReceiptJob j) {
  const QString dir = SpoolDir();
  {
    std::lock_guard<std::mutex> l(mu_);
    // Current milliseconds plus a six-digit sequence, e.g. "<ms>-000042.rcpt" for the 42nd job, so
    // two jobs in the same millisecond get different names and name order follows queue order.
    j.File = dir + QString("/%1-%2%3").arg(QDateTime::currentMSecsSinceEpoch()).arg(++seq_, 6, 10, QChar('0')).arg(kExt);
  }
  bool spooled = WriteJob(j);
  // After a failed write, the folder is created and the write tried once more; the job is queued
  // either way.
  if (!spooled && QDir().mkpath(dir)) spooled = WriteJob(j);
  {
    std::lock_guard<std::mutex> l(mu_);
    queue_.push_back(std::move(j));
    StartLocked();
  }
  cv_.notify_one();
  return spooled;
}

void TReceiptQueue::Run() {
  // A printer device or FIFO whose reader goes away mid-job gives EPIPE to
  // this thread, not SIGPIPE to the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    TReceiptJob j;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      // The job is copied out under the lock and sent without it, so Enqueue is not held up by a
      // slow printer. current_ keeps the file in hand from being taken for a leftover.
      j = queue_.front();
      queue_.pop_front();
      busy_ = true;
      current_ = j.File;
    }
    const QString err = Send(j);
    {
      std::lock_guard<std::mutex> l(mu_);
      if (err.isEmpty()) {
        QFile::remove(j.File);
      } else {
        j.Error = err;
        failed_.push_back(j);
      }
      busy_ = false;
      current_.clear();
    }
    // Signals go out after the lock is released.
    if (err.isEmpty()) emit JobPrinted(j.Title);
    else emit JobFailed(j.Title, err);
    idle_.notify_all();
  }
}

QList<TReceiptJob> TReceiptQueue::Failed() const {
  std::lock_guard<std::mutex> l(mu_);
  return failed_;
}

void TReceiptQueue::RetryFailed() {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Failed jobs go behind any already queued; each keeps its spool file and last error text.
    for (const TReceiptJob& j : std::as_const(failed_)) queue_.push_back(j);
    failed_.clear();
    if (!queue_.empty()) StartLocked();
  }
  cv_.notify_one();
}

QList<TReceiptJob> TReceiptQueue::ReadSpool(bool unknownOnly) const {
  const QString dir = SpoolDir();
  QSet<QString> known;
  if (unknownOnly) {
    std::lock_guard<std::mutex> l(mu_);
    for (const TReceiptJob& j : queue_) known.insert(j.File);
    for (const TReceiptJob& j : failed_) known.insert(j.File);
    // With nothing in hand, current_ is empty and no spool path matches it.
    known.insert(current_);
  }
  QList<TReceiptJob> out;
  const QStringList files = QDir(dir).entryList({QString("*") + kExt}, QDir::Files, QDir::Name);
  for (const QString& f : files) {
    const QString path = dir + "/" + f;
    if (known.contains(path)) continue;
    TReceiptJob j;
    if (ReadJob(path, &j)) out << j;
    else {
      // Such a job has empty Data, so RequeueLeftOver deletes its file instead of queuing it.
      j.File = path;  // unreadable (cut off by a crash): listed so it is dropped with the rest
      out << j;
    }
  }
  return out;
}

QList<TReceiptJob> TReceiptQueue::LeftOver() const {
  return ReadSpool(true);
}

void TReceiptQueue::RequeueLeftOver() {
  const QList<TReceiptJob> left = LeftOver();
  {
    std::lock_guard<std::mutex> l(mu_);
    for (const TReceiptJob& j : left) {
      if (j.Data.isEmpty()) QFile::remove(j.File);
      else queue_.push_back(j);
    }
    if (!queue_.empty()) StartLocked();
  }
  cv_.notify_one();
}

void TReceiptQueue::DropLeftOver() {
  for (const TReceiptJob& j : LeftOver()) QFile::remove(j.File);
}

bool TReceiptQueue::WaitIdle(int ms) {
  std::unique_lock<std::mutex> l(mu_);
  // False when the time runs out first; failed jobs do not count against idle.
  return idle_.wait_for(l, std::chrono::milliseconds(ms), [this] { return queue_.empty() && !busy_; });
}

bool OfferLeftOverReceipts(QWidget* parent) {
  TReceiptQueue& q = TReceiptQueue::Instance();
  const QList<TReceiptJob> left = q.LeftOver();
  if (left.isEmpty()) return false;
  QStringList codes;
  for (const TReceiptJob& j : left) codes << j.Title;
  // Titles of all leftover jobs are joined into the question; declining deletes their files.
  if (msg::Ask(U("上次退出时有 %1 张小票未打印（%2），现在打印吗？").arg(left.size()).arg(codes.join(U("、"))), true,
               QString::fromUtf8(msg::kTitle), parent)) {
    q.RequeueLeftOver();
  } else {
    q.DropLeftOver();
    msg::Info(U("已放弃 %1 张未打印的小票，需要时可用【补打小票】重新打印。").arg(left.size()),
              QString::fromUtf8(msg::kTitle), parent);
  }
  return true;
}
