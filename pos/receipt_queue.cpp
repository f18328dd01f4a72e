#include "receipt_queue.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include "app_env.h"
#include "raw_receipt.h"

namespace {
const char kExt[] = ".rcpt";
const quint32 kMagic = 0x52435054;  // "RCPT"

bool WriteJob(const TReceiptJob& j) {
  QByteArray bytes;
  {
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << kMagic << j.Title << j.Target << j.CupsQueue << j.Data;
  }
  const QString part = j.File + ".part";
  QFile f(part);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
  f.close();
  QFile::remove(j.File);
  return QFile::rename(part, j.File);
}

bool ReadJob(const QString& file, TReceiptJob* j) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QDataStream s(&f);
  quint32 magic = 0;
  s >> magic >> j->Title >> j->Target >> j->CupsQueue >> j->Data;
  j->File = file;
  return magic == kMagic && s.status() == QDataStream::Ok;
}
}  // namespace

TReceiptQueue& TReceiptQueue::Instance() {
  static TReceiptQueue q;
  return q;
}

TReceiptQueue::~TReceiptQueue() { Stop(); }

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
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
}

bool TReceiptQueue::Enqueue(const QString& title, const QString& target, const QString& cupsQueue,
                            const QByteArray& data) {
  const QString dir = SpoolDir();
  TReceiptJob j;
  j.Title = title;
  j.Target = target;
  j.CupsQueue = cupsQueue;
  j.Data = data;
  {
    std::lock_guard<std::mutex> l(mu_);
    j.File = dir + QString("/%1-%2%3").arg(QDateTime::currentMSecsSinceEpoch()).arg(++seq_, 6, 10, QChar('0')).arg(kExt);
  }
  bool spooled = WriteJob(j);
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
  for (;;) {
    TReceiptJob j;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      j = queue_.front();
      queue_.pop_front();
      busy_ = true;
      current_ = j.File;
    }
    const QString err = SendReceiptJob(j.Target, j.CupsQueue, j.Data);
    {
      std::lock_guard<std::mutex> l(mu_);
      if (err.isEmpty()) QFile::remove(j.File);
      else failed_.push_back(j);
      busy_ = false;
      current_.clear();
    }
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
  return idle_.wait_for(l, std::chrono::milliseconds(ms), [this] { return queue_.empty() && !busy_; });
}
