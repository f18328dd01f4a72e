// Backup and restore speed of TKvoZip against `gzip -6` / `gzip -d` of the same
// file, measured in the same run; goal: throughput at least 0.8 of gzip's.
// Usage: bench_packlib [file] [runs]. Without a file two 200 MB files are made
// in a temporary folder: "plain", text records that compress like an
// unencrypted shop database, and "encrypted", random bytes, which is what the
// pages of the SQLCipher database file look like to a compressor.
// packlib's time includes flushing the result to disk (fsync) and the progress
// events with the caller's thread; gzip does neither. Peak memory is the
// bench process's peak resident set during the packlib jobs (VmHWM after a
// reset), next to the resident set before them.
#include "kvo_zip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench_util.h"

namespace {
using bench::StatusKb;

void MakeFile(const QString& path, qint64 size) {
  std::mt19937 rng(42);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return;
  QByteArray block;
  qint64 written = 0;
  int rec = 0;
  while (written < size) {
    block.clear();
    while (block.size() < (1 << 20)) {
      if (rng() % 40 == 0) {  // now and then binary bytes (keys, pages of blobs)
        for (int i = 0; i < 128; ++i) block.append(char(rng() & 0xFF));
      } else {
        block.append(QStringLiteral("XS0901010000%1,G%2,红色,XL,%3.%4\n")
                         .arg(rec++)
                         .arg(rng() % 100000)
                         .arg(rng() % 1000)
                         .arg(rng() % 100)
                         .toUtf8());
      }
    }
    const qint64 n = std::min<qint64>(block.size(), size - written);
    f.write(block.constData(), n);
    written += n;
  }
}

void MakeRandomFile(const QString& path, qint64 size) {
  std::mt19937_64 rng(7);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return;
  std::vector<quint64> block(1 << 17);
  for (qint64 written = 0; written < size;) {
    for (auto& w : block) w = rng();
    const qint64 n = std::min<qint64>(qint64(block.size() * 8), size - written);
    f.write(reinterpret_cast<const char*>(block.data()), n);
    written += n;
  }
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
void ResetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// Seconds for one TKvoZip job, or -1 when it failed.
double RunKvoZip(const QString& src, const QString& dst, bool zip) {
  TKvoZip z;
  z.SetSourceFile(src);
  z.SetDestFile(dst);
  QEventLoop loop;
  bool ok = false;
  z.OnEnd = [&](bool normal, float) {
    ok = normal;
    loop.quit();
  };
  QElapsedTimer t;
  t.start();
  if (!(zip ? z.ZipFile() : z.UnZipFile())) return -1;
  loop.exec();
  const double s = t.nsecsElapsed() / 1e9;
  if (!ok) std::fprintf(stderr, "packlib failed: %s\n", qPrintable(z.ErrMsg()));
  return ok ? s : -1;
}

// Seconds for `gzip <args> src > dst`, or -1 when it failed.
double RunGzip(const QString& gzip, const QStringList& args, const QString& src, const QString& dst) {
  QProcess p;
  p.setStandardOutputFile(dst);
  QElapsedTimer t;
  t.start();
  p.start(gzip, args + QStringList{src});
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
  return t.nsecsElapsed() / 1e9;
}

// Runs the comparison on one file; false when a job failed or the goal was missed.
bool Bench(const QString& label, const QString& src, int runs, const QString& gzip, QTemporaryDir& tmp) {
  const qint64 size = QFileInfo(src).size();
  const QString bk = tmp.filePath(QStringLiteral("bench.tavibk"));
  const QString back = tmp.filePath(QStringLiteral("restored.db"));
  const QString gz = tmp.filePath(QStringLiteral("bench.gz"));
  const QString gunz = tmp.filePath(QStringLiteral("gunzipped.db"));

  const long rssBefore = StatusKb("VmRSS");
  ResetPeak();
  long peak = 0;
  // Best of several runs, the two tools taking turns, since the machine is shared.
  double zipBest = 1e9, unzipBest = 1e9, gzBest = 1e9, gunzBest = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double a = RunKvoZip(src, bk, true);
    peak = std::max(peak, StatusKb("VmHWM"));
    const double b = RunGzip(gzip, {QStringLiteral("-6"), QStringLiteral("-c")}, src, gz);
    ResetPeak();
    const double c = RunKvoZip(bk, back, false);
    peak = std::max(peak, StatusKb("VmHWM"));
    const double d = RunGzip(gzip, {QStringLiteral("-d"), QStringLiteral("-c")}, gz, gunz);
    if (a < 0 || b < 0 || c < 0 || d < 0) {
      std::fprintf(stderr, "a run failed\n");
      return false;
    }
    zipBest = std::min(zipBest, a);
    gzBest = std::min(gzBest, b);
    unzipBest = std::min(unzipBest, c);
    gunzBest = std::min(gunzBest, d);
  }
  const qint64 bkSize = QFileInfo(bk).size();
  const qint64 gzSize = QFileInfo(gz).size();
  const double mb = size / 1048576.0;
  const double zipRatio = gzBest / zipBest;      // packlib throughput / gzip throughput
  const double unzipRatio = gunzBest / unzipBest;

  std::printf("[%s] source: %s, %.1f MB, best of %d runs\n", qPrintable(label), qPrintable(src), mb, runs);
  std::printf("  backup   packlib %7.3f s (%6.1f MB/s)  gzip -6 %7.3f s (%6.1f MB/s)  throughput ratio %.2f\n",
              zipBest, mb / zipBest, gzBest, mb / gzBest, zipRatio);
  std::printf("  restore  packlib %7.3f s (%6.1f MB/s)  gzip -d %7.3f s (%6.1f MB/s)  throughput ratio %.2f\n",
              unzipBest, mb / unzipBest, gunzBest, mb / gunzBest, unzipRatio);
  std::printf("  size     packlib %lld bytes  gzip %lld bytes  size ratio %.4f  (compression %.1f %%)\n",
              static_cast<long long>(bkSize), static_cast<long long>(gzSize), double(bkSize) / double(gzSize),
              (1.0 - double(bkSize) / double(size)) * 100.0);
  std::printf("  memory   resident before the jobs %.1f MB, peak during the jobs %.1f MB\n", rssBefore / 1024.0,
              peak / 1024.0);
  const bool same = QFileInfo(back).size() == size;
  const bool goal = zipRatio >= 0.8 && unzipRatio >= 0.8;
  std::printf("  restored size matches: %s; goal (both ratios >= 0.8): %s\n", same ? "yes" : "NO",
              goal ? "met" : "MISSED");
  QFile::remove(bk);
  QFile::remove(back);
  QFile::remove(gz);
  QFile::remove(gunz);
  return same && goal;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
  if (gzip.isEmpty()) {
    std::fprintf(stderr, "gzip not found on PATH\n");
    return 1;
  }
  QTemporaryDir tmp;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  bool ok = true;
  if (argc > 1 && argv[1][0] != '\0') {
    ok = Bench(QStringLiteral("file"), QString::fromLocal8Bit(argv[1]), runs, gzip, tmp);
  } else {
    const qint64 size = 200LL * 1024 * 1024;
    const QString plain = tmp.filePath(QStringLiteral("plain.db"));
    MakeFile(plain, size);
    ok = Bench(QStringLiteral("plain"), plain, runs, gzip, tmp) && ok;
    QFile::remove(plain);
    const QString enc = tmp.filePath(QStringLiteral("tavidb.db"));
    MakeRandomFile(enc, size);
    ok = Bench(QStringLiteral("encrypted"), enc, runs, gzip, tmp) && ok;
  }
  return ok ? 0 : 1;
}
