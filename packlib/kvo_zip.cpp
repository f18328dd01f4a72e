/*
 * Runs one compression or restore of a file at a time on a TZipThread, which calls
 * packjob::Deflate or Inflate. The worker hands each begin, progress and end to the component's
 * thread through Synchronize and blocks until each has run there. Synchronize passes a single
 * pending call under FSyncMutex. RunPending runs it, either from the queued event or from
 * StopZnZip's wait loop. Ended threads move to FRetired, and ReapThread frees them once they have
 * finished.
 */
#include "kvo_zip.h"

#include "pack_job.h"
#include "safe_file.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <zlib.h>

#include <new>

// ---------------------------------------------------------------------------
// TZipThread

TZipThread::TZipThread(TKvoZip* AOwner, bool IsZip)
    : FOwner(AOwner),
      FZip(IsZip),
      FSource(AOwner->SourceFile()),
      FDest(AOwner->DestFile()),
      FLevel(TKvoZip::ZlibLevel(AOwner->ZipLevel())),
      FMaxOutSize(AOwner->MaxOutSize()),
      FMaxRatio(AOwner->MaxRatio()) {
  // Starts the worker from the constructor. Every setting has already been copied, so later
  // changes to the component do not reach a running job.
  start();
}

TZipThread::~TZipThread() { wait(); }

void TZipThread::run() {
  FNormal = true;
  packjob::Hooks hooks;
  hooks.begin = [this](qint64 nMax) {
    FHasDone = 0;
    FLeft = nMax;
    RaiseBegin(nMax);
  };
  hooks.process = [this](qint64 nHasDone) {
    // FLeft drops by the bytes done since the last call and never goes below 0. For example, with
    // FLeft 100, FHasDone 40 and nHasDone 160, FLeft becomes 0.
    FLeft = FLeft > nHasDone - FHasDone ? FLeft - (nHasDone - FHasDone) : 0;
    FHasDone = nHasDone;
    RaiseProcess(nHasDone);
  };
  hooks.stop = [this] { return StopRequested(); };
  try {
    if (FZip)
      FZipRate = packjob::Deflate(FSource, FDest, FLevel, hooks);
    else
      packjob::Inflate(FSource, FDest, FMaxOutSize, FMaxRatio, hooks);
  } catch (const TPackError& e) {
    FErrMsg = e.Msg;
    FNormal = false;
  } catch (const std::bad_alloc&) {
    FErrMsg = QStringLiteral("内存不足");
    FNormal = false;
  } catch (...) {
    FErrMsg = QStringLiteral("压缩时发生未知错误");
    FNormal = false;
  }
  // Blocks until DoEnd has run on the component's thread; only then does run return.
  FOwner->Synchronize([this] { FOwner->DoEnd(this); });
}

void TZipThread::RaiseBegin(qint64 nMax) {
  FOwner->Synchronize([this, nMax] {
    // Skipped once the component is being destroyed.
    if (FOwner->OnBegin && !FOwner->FDestroying) FOwner->OnBegin(nMax);
  });
}

void TZipThread::RaiseProcess(qint64 nHasDone) {
  FOwner->Synchronize([this, nHasDone] {
    if (FOwner->OnProcess && !FOwner->FDestroying) FOwner->OnProcess(nHasDone);
  });
}

// ---------------------------------------------------------------------------
// TKvoZip

TKvoZip::TKvoZip(QObject* parent)
    : QObject(parent), FMaxOutSize(packjob::kDefaultMaxOutSize), FMaxRatio(packjob::kDefaultMaxRatio) {}

TKvoZip::~TKvoZip() {
  Q_ASSERT_X(FEventDepth == 0, "TKvoZip", "destroyed from inside its own event");
  // Set first, so no event reaches the owner while StopZnZip waits for the job.
  FDestroying = true;
  StopZnZip();
  // Waits for every retired thread, which may still be returning from run.
  for (auto& t : FRetired) t->wait();
}

int TKvoZip::ZlibLevel(TZipLevel level) {
  switch (level) {
    case TZipLevel::zlNone:
      return Z_NO_COMPRESSION;
    case TZipLevel::zlFastest:
      return Z_BEST_SPEED;
    case TZipLevel::zlMax:
      return Z_BEST_COMPRESSION;
    case TZipLevel::zlDefault:
      break;
  }
  // zlDefault, and any other value, maps to Z_DEFAULT_COMPRESSION.
  return Z_DEFAULT_COMPRESSION;
}

bool TKvoZip::ZipFile() { return StartJob(true); }

bool TKvoZip::UnZipFile() { return StartJob(false); }

bool TKvoZip::StartJob(bool isZip) {
  if (FBusy) return false;
  // Frees earlier jobs whose threads have finished before starting another.
  ReapThread();
  FErrMsg.clear();
  FBusy = true;
  try {
    FThread = std::make_unique<TZipThread>(this, isZip);
  } catch (...) {
    FBusy = false;
    FErrMsg = QStringLiteral("无法启动压缩线程");
    return false;
  }
  if (!FThread->isRunning()) {
    // The thread could not be started; it never waits for us.
    FThread.reset();
    FBusy = false;
    FErrMsg = QStringLiteral("无法启动压缩线程");
    return false;
  }
  return true;
}

void TKvoZip::StopZnZip() {
  if (!FThread) return;
  TZipThread* t = FThread.get();
  t->RequestStop();
  // Inside an event the worker waits for us: it stops once the event returns.
  if (FEventDepth > 0) return;
  // Serve the worker's events while waiting, or it would wait for us forever.
  while (!t->wait(QDeadlineTimer(5))) RunPending();
  ReapThread();
}

void TKvoZip::Synchronize(const std::function<void()>& fn) {
  {
    std::lock_guard lk(FSyncMutex);
    // fn lives on the worker's stack. The pointer stays valid because the worker does not return
    // until FPendingDone is set.
    FPending = &fn;
    FPendingDone = false;
  }
  // Queued, so the call runs from the component's event loop.
  QMetaObject::invokeMethod(this, [this] { RunPending(); }, Qt::QueuedConnection);
  std::unique_lock lk(FSyncMutex);
  FSyncCv.wait(lk, [this] { return FPendingDone; });
}

void TKvoZip::RunPending() {
  const std::function<void()>* fn = nullptr;
  {
    std::lock_guard lk(FSyncMutex);
    fn = FPending;
    FPending = nullptr;
  }
  // fn is nullptr when StopZnZip's loop already ran the call before the queued event arrived.
  if (!fn) return;
  // Tells StopZnZip that an event is running, so it must not wait there.
  ++FEventDepth;
  try {
    (*fn)();
  } catch (...) {
    // An event handler that throws must not leave the worker waiting.
  }
  --FEventDepth;
  {
    std::lock_guard lk(FSyncMutex);
    FPendingDone = true;
  }
  FSyncCv.notify_all();
}

void TKvoZip::DoEnd(TZipThread* thread) {
  // DoEnd runs while the worker is still inside run, waiting for it, so destroying the thread here
  // would deadlock. The thread is retired instead and freed by a later ReapThread.
  if (FThread.get() == thread) FRetired.push_back(std::move(FThread));
  FBusy = false;
  FErrMsg = thread->FNormal ? QString() : thread->FErrMsg;
  if (!OnEnd || FDestroying) return;
  if (!thread->FNormal)
    OnEnd(false, 0);
  else if (thread->FZip)
    OnEnd(true, thread->FZipRate);
  else
    OnEnd(true, 0);
}

// Frees ended jobs whose threads have finished.
void TKvoZip::ReapThread() {
  // isFinished becomes true only after run has returned.
  std::erase_if(FRetired, [](const std::unique_ptr<TZipThread>& t) { return t->isFinished(); });
}
