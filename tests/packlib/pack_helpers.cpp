/*
 * Test helpers for the pack library tests: they generate data, read and write files, run zlib
 * directly, and drive a TKvoZip job to its end. MakeData gives seeded data that mixes text lines
 * with random blocks, and RandomData gives seeded random bytes; the same seed always gives the
 * same bytes. ZCompress and ZInflate give an independent zlib reference to check the library's
 * output against. RunJob installs the job's callbacks, starts zipping or unzipping, waits in an
 * event loop until OnEnd fires, and records each callback.
 */
#include "pack_helpers.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace packtest {

QByteArray MakeData(qint64 size, unsigned seed) {
  std::mt19937 rng(seed);
  QByteArray out;
  out.reserve(size);
  int rec = 0;
  while (out.size() < size) {
    // About one chunk in eight is 512 random bytes; the rest are CSV-like lines with a running
    // record number. This mixes poorly and well compressing data.
    if (rng() % 8 == 0) {
      for (int i = 0; i < 512 && out.size() < size; ++i) out.append(char(rng() & 0xFF));
    } else {
      const QByteArray line = QStringLiteral("XS0901010000%1,G%2,红色,XL,%3.%4\n")
                                  .arg(rec++, 3, 10, QLatin1Char('0'))
                                  .arg(rng() % 100000)
                                  .arg(rng() % 1000)
                                  .arg(rng() % 100)
                                  .toUtf8();
      // left() cuts the last line, so the result is exactly size bytes.
      out.append(line.left(size - out.size()));
    }
  }
  return out;
}

QByteArray RandomData(qint64 size, unsigned seed) {
  std::mt19937 rng(seed);
  QByteArray out(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) out[i] = char(rng() & 0xFF);
  return out;
}

void WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(data), data.size());
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QStringList Entries(const QString& dir) {
  // Hidden and system entries are included, and the list is sorted so directory listings compare
  // in a fixed order.
  QStringList e = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  e.sort();
  return e;
}

QByteArray ZCompress(const QByteArray& data, int level, int windowBits) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound plus slack lets the single Z_FINISH call complete the whole stream. windowBits is
  // passed through, so the caller picks the zlib format variant.
  QByteArray out(deflateBound(&zs, data.size()) + 16, Qt::Uninitialized);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::optional<QByteArray> ZInflate(const QByteArray& stream) {
  z_stream zs{};
  // inflateInit expects a zlib-wrapped stream.
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
  zs.avail_in = uInt(stream.size());
  QByteArray out;
  char buf[65536];
  int rc = Z_OK;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Any error, including Z_BUF_ERROR on truncated input, leaves the loop with rc not at stream
    // end.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, int(sizeof buf - zs.avail_out));
  } while (rc != Z_STREAM_END);
  // Input left over after the stream end also counts as failure.
  const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  if (!whole) return std::nullopt;
  return out;
}

JobLog RunJob(TKvoZip& z, bool zip, const std::function<void(TKvoZip&, qint64)>& onProgress) {
  JobLog log;
  QEventLoop loop;
  QThread* const me = QThread::currentThread();
  z.OnBegin = [&](qint64 n) {
    log.begins.push_back(n);
    // Each callback clears onCallerThread if it runs on a thread other than the caller's.
    if (QThread::currentThread() != me) log.onCallerThread = false;
  };
  z.OnProcess = [&](qint64 n) {
    log.progress.push_back(n);
    if (QThread::currentThread() != me) log.onCallerThread = false;
    if (onProgress) onProgress(z, n);
  };
  z.OnEnd = [&](bool ok, float rate) {
    log.ended = true;
    log.normal = ok;
    log.rate = rate;
    if (QThread::currentThread() != me) log.onCallerThread = false;
    loop.quit();
  };
  log.started = zip ? z.ZipFile() : z.UnZipFile();
  // OnEnd may already have fired inside ZipFile or UnZipFile. The loop runs only if it has not, or
  // exec would wait for a quit that has already happened.
  if (log.started && !log.ended) {
    QTimer::singleShot(120000, &loop, [&] { loop.quit(); });  // never hang the test run
    loop.exec();
  }
  log.err = z.ErrMsg();
  // The callbacks capture this function's locals by reference, so they are cleared before those
  // locals go away.
  z.OnBegin = nullptr;
  z.OnProcess = nullptr;
  z.OnEnd = nullptr;
  return log;
}

}  // namespace packtest
