#include "kvo_zip.h"

#include "safe_file.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <zlib.h>

#include <new>
#include <vector>

namespace {

constexpr qint64 kInBlock = 65536;   // bytes of compressed input read at a time
constexpr qint64 kOutBlock = 65536;  // bytes of compressed output written at a time

QString ZMsg(const z_stream& zs, int code) {
  if (zs.msg) return QString::fromLatin1(zs.msg);
  return QString::fromLatin1(zError(code));
}

void OpenSource(QFile& src) {
  if (src.fileName().isEmpty()) throw TPackError{QStringLiteral("没有指定源文件")};
  if (QFileInfo(src.fileName()).isDir())
    throw TPackError{QStringLiteral("无法打开文件：%1（是一个文件夹）").arg(src.fileName())};
  if (!src.open(QIODevice::ReadOnly))
    throw TPackError{QStringLiteral("无法打开文件：%1（%2）").arg(src.fileName(), src.errorString())};
}

// Reads up to size bytes, fewer only at the end of the file.
qint64 ReadFull(QFile& src, char* buf, qint64 size) {
  qint64 got = 0;
  while (got < size) {
    const qint64 n = src.read(buf + got, size - got);
    if (n < 0)
      throw TPackError{QStringLiteral("读取文件出错：%1（%2）").arg(src.fileName(), src.errorString())};
    if (n == 0) break;
    got += n;
  }
  return got;
}

// Ends a zlib stream however the job leaves.
struct DeflateGuard {
  z_stream* zs;
  ~DeflateGuard() { deflateEnd(zs); }
};
struct InflateGuard {
  z_stream* zs;
  ~InflateGuard() { inflateEnd(zs); }
};

}  // namespace

// ---------------------------------------------------------------------------
// TZipThread

TZipThread::TZipThread(TKvoZip* AOwner, bool IsZip)
    : FOwner(AOwner),
      FZip(IsZip),
      FSource(AOwner->SourceFile()),
      FDest(AOwner->DestFile()),
      FLevel(TKvoZip::ZlibLevel(AOwner->ZipLevel())) {
  start();
}

TZipThread::~TZipThread() { wait(); }

void TZipThread::run() {
  FNormal = true;
  try {
    if (FZip)
      Compress();
    else
      Decompress();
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
  FOwner->Synchronize([this] { FOwner->DoEnd(this); });
}

void TZipThread::CheckStop() const {
  if (StopRequested()) throw TPackError{QStringLiteral("操作已中止")};
}

void TZipThread::RaiseBegin(qint64 nMax) {
  FOwner->Synchronize([this, nMax] {
    if (FOwner->OnBegin && !FOwner->FDestroying) FOwner->OnBegin(nMax);
  });
}

void TZipThread::RaiseProcess(qint64 nHasDone) {
  FOwner->Synchronize([this, nHasDone] {
    if (FOwner->OnProcess && !FOwner->FDestroying) FOwner->OnProcess(nHasDone);
  });
}

void TZipThread::Compress() {
  QFile src(FSource);
  OpenSource(src);
  TSafeFile out(FDest);

  z_stream zs{};
  int rc = deflateInit2(&zs, FLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw TPackError{QStringLiteral("压缩出错（%1）").arg(ZMsg(zs, rc))};
  DeflateGuard guard{&zs};

  std::vector<char> in(ChunkSize);
  std::vector<char> buf(kOutBlock);
  auto pump = [&](int flush) {
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) throw TPackError{QStringLiteral("压缩出错（%1）").arg(ZMsg(zs, rc))};
      out.Write(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  };

  FHasDone = 0;
  FLeft = src.size();
  RaiseBegin(FLeft);
  // Read to the end of the file, one chunk and one progress event at a time.
  for (;;) {
    CheckStop();
    const qint64 n = ReadFull(src, in.data(), ChunkSize);
    if (n == 0) break;
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(n);
    pump(Z_NO_FLUSH);
    FHasDone += n;
    FLeft = FLeft > n ? FLeft - n : 0;
    RaiseProcess(FHasDone);
    if (n < ChunkSize) break;
  }
  CheckStop();

  zs.next_in = nullptr;
  zs.avail_in = 0;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = deflate(&zs, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END)
      throw TPackError{QStringLiteral("压缩出错（%1）").arg(ZMsg(zs, rc))};
    out.Write(buf.data(), buf.size() - zs.avail_out);
  } while (rc != Z_STREAM_END);

  FZipRate = zs.total_in > 0
                 ? static_cast<float>((1.0 - double(zs.total_out) / double(zs.total_in)) * 100.0)
                 : 0.0f;
  CheckStop();
  out.Commit();
}

// Inflates the whole source once. Without a destination it only checks the
// stream and counts its bytes; with one it writes them, one progress event per
// chunk. Returns the number of decompressed bytes.
static qint64 InflateSource(TZipThread& job, QFile& src, z_stream& zs, TSafeFile* out,
                            const std::function<void(qint64)>& chunkDone) {
  if (!src.seek(0))
    throw TPackError{QStringLiteral("读取文件出错：%1（%2）").arg(src.fileName(), src.errorString())};
  int rc = inflateReset(&zs);
  if (rc != Z_OK) throw TPackError{QStringLiteral("解压出错（%1）").arg(ZMsg(zs, rc))};

  std::vector<char> in(kInBlock);
  std::vector<char> chunk(TZipThread::ChunkSize);
  qint64 filled = 0;
  qint64 total = 0;
  qint64 readIn = 0;
  bool end = false;
  zs.avail_in = 0;
  while (!end) {
    if (job.StopRequested()) throw TPackError{QStringLiteral("操作已中止")};
    if (zs.avail_in == 0) {
      const qint64 n = ReadFull(src, in.data(), kInBlock);
      if (n == 0) {
        if (readIn == 0)
          throw TPackError{QStringLiteral("不是有效的压缩数据：%1（文件为空）").arg(src.fileName())};
        throw TPackError{QStringLiteral("压缩数据不完整：%1").arg(src.fileName())};
      }
      readIn += n;
      zs.next_in = reinterpret_cast<Bytef*>(in.data());
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = reinterpret_cast<Bytef*>(chunk.data() + filled);
    zs.avail_out = static_cast<uInt>(TZipThread::ChunkSize - filled);
    rc = inflate(&zs, Z_NO_FLUSH);
    filled = TZipThread::ChunkSize - zs.avail_out;
    switch (rc) {
      case Z_STREAM_END:
        end = true;
        break;
      case Z_OK:
      case Z_BUF_ERROR:  // needs more input: read on
        break;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:  // Z_NEED_DICT, Z_DATA_ERROR, Z_STREAM_ERROR
        throw TPackError{
            QStringLiteral("不是有效的压缩数据：%1（%2）").arg(src.fileName(), ZMsg(zs, rc))};
    }
    if (filled == TZipThread::ChunkSize || (end && filled > 0)) {
      if (out) out->Write(chunk.data(), static_cast<std::size_t>(filled));
      total += filled;
      filled = 0;
      if (chunkDone) chunkDone(total);
    }
  }
  // A backup holds one stream and nothing after it.
  if (zs.avail_in > 0 || ReadFull(src, in.data(), 1) > 0)
    throw TPackError{QStringLiteral("压缩数据之后有多余的内容：%1").arg(src.fileName())};
  return total;
}

void TZipThread::Decompress() {
  QFile src(FSource);
  OpenSource(src);

  z_stream zs{};
  int rc = inflateInit2(&zs, 15);
  if (rc != Z_OK) throw TPackError{QStringLiteral("解压出错（%1）").arg(ZMsg(zs, rc))};
  InflateGuard guard{&zs};

  // First pass: check the whole stream and learn its size before the
  // destination is touched.
  const qint64 size = InflateSource(*this, src, zs, nullptr, {});

  TSafeFile out(FDest);
  FHasDone = 0;
  FLeft = size;
  RaiseBegin(FLeft);
  const qint64 written = InflateSource(*this, src, zs, &out, [this](qint64 done) {
    FLeft = FLeft > done - FHasDone ? FLeft - (done - FHasDone) : 0;
    FHasDone = done;
    RaiseProcess(FHasDone);
    CheckStop();
  });
  if (written != size)
    throw TPackError{QStringLiteral("读取文件出错：%1（文件在解压时被修改）").arg(FSource)};
  CheckStop();
  out.Commit();
}

// ---------------------------------------------------------------------------
// TKvoZip

TKvoZip::TKvoZip(QObject* parent) : QObject(parent) {}

TKvoZip::~TKvoZip() {
  Q_ASSERT_X(FEventDepth == 0, "TKvoZip", "destroyed from inside its own event");
  FDestroying = true;
  StopZnZip();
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
  return Z_DEFAULT_COMPRESSION;
}

bool TKvoZip::ZipFile() { return StartJob(true); }

bool TKvoZip::UnZipFile() { return StartJob(false); }

bool TKvoZip::StartJob(bool isZip) {
  if (FBusy) return false;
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
    FPending = &fn;
    FPendingDone = false;
  }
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
  if (!fn) return;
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
  std::erase_if(FRetired, [](const std::unique_ptr<TZipThread>& t) { return t->isFinished(); });
}
