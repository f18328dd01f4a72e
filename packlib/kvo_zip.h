#pragma once
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TKvoZip;

// Compression levels of TKvoZip: none (0), fastest (1), zlib's default, maximum (9).
enum class TZipLevel { zlNone, zlFastest, zlDefault, zlMax };

// The worker of one job. It is created by TKvoZip, starts at once and ends with
// the job. Its begin, progress and end are handed to the component's thread, and
// the worker waits until each has been handled there.
class TZipThread : public QThread {
  Q_OBJECT
 public:
  // Work is done in chunks of this many source bytes, one progress event per chunk.
  static constexpr qint64 ChunkSize = 61440;

  TZipThread(TKvoZip* AOwner, bool IsZip);
  ~TZipThread() override;

  // Asks the job to stop at the next chunk boundary.
  void RequestStop() { FStop.store(true); }
  bool StopRequested() const { return FStop.load(); }

  TKvoZip* FOwner;
  const bool FZip;           // true compresses, false decompresses
  bool FNormal = false;      // the job ended normally
  qint64 FLeft = 0;          // source bytes still to process
  qint64 FHasDone = 0;       // source bytes processed
  float FZipRate = 0;        // compression rate in percent
  QString FErrMsg;           // the error that ended the job

 protected:
  void run() override;

 private:
  void RaiseBegin(qint64 nMax);
  void RaiseProcess(qint64 nHasDone);

  // Copied from the component when the job starts.
  const QString FSource;
  const QString FDest;
  const int FLevel;
  const qint64 FMaxOutSize;
  const int FMaxRatio;
  std::atomic<bool> FStop{false};
};

// Compresses a file into a zlib stream, or decompresses one, on a worker thread.
// The events are called on the thread the component lives in; that thread must
// run its event loop while a job is running (the worker waits for each event).
class TKvoZip : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString SourceFile READ SourceFile WRITE SetSourceFile)
  Q_PROPERTY(QString DestFile READ DestFile WRITE SetDestFile)
  Q_PROPERTY(bool Busy READ Busy)
  Q_PROPERTY(QString ErrMsg READ ErrMsg)
 public:
  explicit TKvoZip(QObject* parent = nullptr);
  // Stops a running job and waits for it. Must not be called from inside one of
  // the component's own events (use deleteLater() there).
  ~TKvoZip() override;

  QString SourceFile() const { return FSourceFile; }
  void SetSourceFile(const QString& v) { FSourceFile = v; }
  QString DestFile() const { return FDestFile; }
  void SetDestFile(const QString& v) { FDestFile = v; }
  TZipLevel ZipLevel() const { return FZipLevel; }
  void SetZipLevel(TZipLevel v) { FZipLevel = v; }
  // A restore stops with an error when its output would exceed this many bytes
  // (or the free space of the destination). Default 64 GiB.
  qint64 MaxOutSize() const { return FMaxOutSize; }
  void SetMaxOutSize(qint64 v) { FMaxOutSize = v; }
  // A restore also stops when its output would exceed this many times the
  // size of the compressed file (at least 16 MB); 0 for no such bound. Default 100.
  int MaxRatio() const { return FMaxRatio; }
  void SetMaxRatio(int v) { FMaxRatio = v; }
  bool Busy() const { return FBusy; }
  QString ErrMsg() const { return FErrMsg; }

  // The job knows its size: nMax bytes of the source file to process (a restore
  // counts the compressed bytes it reads, so that it needs one pass only).
  std::function<void(qint64 nMax)> OnBegin;
  // nHasDone source bytes processed so far; once per chunk, the last one reports the full size.
  std::function<void(qint64 nHasDone)> OnProcess;
  // The job has ended; nNormal false after an error or a stop; nZipRate the
  // compression rate in percent after a completed compression, else 0.
  std::function<void(bool nNormal, float nZipRate)> OnEnd;

  // Start a job; nothing happens (and false is returned) while one is running.
  bool ZipFile();
  bool UnZipFile();
  // Stops a running job and waits for it. Called from inside one of the
  // component's events, it only asks the job to stop; the job then ends after
  // the event has returned.
  void StopZnZip();

  // The zlib level of a TZipLevel.
  static int ZlibLevel(TZipLevel level);

 private:
  friend class TZipThread;
  bool StartJob(bool isZip);
  // Worker side: run fn on the component's thread and wait until it has run.
  void Synchronize(const std::function<void()>& fn);
  // Component side: run the call the worker is waiting for, if any.
  void RunPending();
  void DoEnd(TZipThread* thread);
  void ReapThread();

  QString FSourceFile;
  QString FDestFile;
  TZipLevel FZipLevel = TZipLevel::zlDefault;
  qint64 FMaxOutSize;
  int FMaxRatio;
  bool FBusy = false;
  QString FErrMsg;
  bool FDestroying = false;
  int FEventDepth = 0;  // > 0 while one of the events runs

  std::unique_ptr<TZipThread> FThread;   // the running job
  std::vector<std::unique_ptr<TZipThread>> FRetired;  // ended jobs whose threads are finishing

  std::mutex FSyncMutex;
  std::condition_variable FSyncCv;
  const std::function<void()>* FPending = nullptr;
  bool FPendingDone = false;
};
