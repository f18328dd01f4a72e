// Backup speed of TKvoZip against a plain `gzip -6` of the same file, measured
// in the same run. Usage: bench_packlib [file] [runs]; without a file a ~50 MB
// file that compresses like a shop database is made in a temporary folder.
// packlib's time includes flushing the result to disk (fsync) and, for the
// restore, its checking pass over the stream; gzip does neither.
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
#include <random>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
  if (gzip.isEmpty()) {
    std::fprintf(stderr, "gzip not found on PATH\n");
    return 1;
  }
  QTemporaryDir tmp;
  QString src = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.filePath(QStringLiteral("tavidb.db"));
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  if (argc <= 1) MakeFile(src, 50LL * 1024 * 1024);
  const qint64 size = QFileInfo(src).size();

  const QString bk = tmp.filePath(QStringLiteral("bench.tavibk"));
  const QString back = tmp.filePath(QStringLiteral("restored.db"));
  const QString gz = tmp.filePath(QStringLiteral("bench.gz"));
  const QString gunz = tmp.filePath(QStringLiteral("gunzipped.db"));

  // Best of several runs, the two tools taking turns, since the machine is shared.
  double zipBest = 1e9, unzipBest = 1e9, gzBest = 1e9, gunzBest = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double a = RunKvoZip(src, bk, true);
    const double b = RunGzip(gzip, {QStringLiteral("-6"), QStringLiteral("-c")}, src, gz);
    const double c = RunKvoZip(bk, back, false);
    const double d = RunGzip(gzip, {QStringLiteral("-d"), QStringLiteral("-c")}, gz, gunz);
    if (a < 0 || b < 0 || c < 0 || d < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    zipBest = std::min(zipBest, a);
    gzBest = std::min(gzBest, b);
    unzipBest = std::min(unzipBest, c);
    gunzBest = std::min(gunzBest, d);
  }
  const qint64 bkSize = QFileInfo(bk).size();
  const qint64 gzSize = QFileInfo(gz).size();
  const double mb = size / 1048576.0;

  std::printf("source: %s, %.1f MB, best of %d runs\n", qPrintable(src), mb, runs);
  std::printf("backup   packlib %7.3f s (%6.1f MB/s)  gzip -6 %7.3f s (%6.1f MB/s)  time ratio %.2f\n",
              zipBest, mb / zipBest, gzBest, mb / gzBest, zipBest / gzBest);
  std::printf("restore  packlib %7.3f s (%6.1f MB/s)  gzip -d %7.3f s (%6.1f MB/s)  time ratio %.2f\n",
              unzipBest, mb / unzipBest, gunzBest, mb / gunzBest, unzipBest / gunzBest);
  std::printf("size     packlib %lld bytes  gzip %lld bytes  size ratio %.4f  (compression %.1f %%)\n",
              static_cast<long long>(bkSize), static_cast<long long>(gzSize),
              double(bkSize) / double(gzSize), (1.0 - double(bkSize) / double(size)) * 100.0);
  const bool same = QFileInfo(back).size() == size;
  std::printf("restored size matches: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
