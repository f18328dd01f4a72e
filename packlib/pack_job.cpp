/*
 * Backs up or restores one file as a single zlib stream, reading the source in chunks and writing
 * through TSafeFile, so the destination is replaced only by Commit once the whole stream is done.
 * Deflate feeds each chunk to deflate with Z_NO_FLUSH and then finishes the stream. Inflate
 * expands each chunk and checks every block of output against one limit, taken from the size cap,
 * the ratio to the source and the disk's free space. Both call hooks.begin once, call
 * hooks.process after each chunk and poll hooks.stop. Any failure throws, and then the guards end
 * the zlib stream while TSafeFile's destructor removes the temporary file.
 */
#include "pack_job.h"

#include "safe_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

namespace packjob {

namespace {

constexpr std::size_t kOutBlock = 256 * 1024;  // bytes of output written at a time

// zlib sets msg for data errors; otherwise zError gives the generic text for the return code.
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
  // A short read alone does not prove end of file, so the loop asks again and stops only on a read
  // of 0 bytes.
  while (got < size) {
    const qint64 n = src.read(buf + got, size - got);
    if (n < 0)
      throw TPackError{QStringLiteral("读取文件出错：%1（%2）").arg(src.fileName(), src.errorString())};
    if (n == 0) break;
    got += n;
  }
  return got;
}

void CheckStop(const Hooks& h) {
  if (h.stop && h.stop()) throw TPackError{QStringLiteral("操作已中止")};
}

QString SizeText(qint64 bytes) {
  // Exact multiples of 1 GiB print as whole GB, so 2147483648 gives "2 GB"; anything else prints
  // in MB, so 1.5 GiB gives "1536.0 MB".
  if (bytes >= (qint64(1) << 30) && bytes % (qint64(1) << 30) == 0)
    return QStringLiteral("%1 GB").arg(bytes >> 30);
  return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / 1048576.0, 'f', 1));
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

float Deflate(const QString& source, const QString& dest, int level, const Hooks& hooks) {
  QFile src(source);
  OpenSource(src);
  TSafeFile out(dest);

  z_stream zs{};
  int rc = deflateInit2(&zs, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw TPackError{QStringLiteral("压缩出错（%1）").arg(ZMsg(zs, rc))};
  // The guard is made only after init succeeded, so deflateEnd never runs on a stream that was
  // never set up.
  DeflateGuard guard{&zs};

  std::vector<char> in(kChunkSize);
  std::vector<char> buf(kOutBlock);
  // A full output buffer means deflate may still hold output, so it is called again until a call
  // leaves room. Only Z_STREAM_ERROR is fatal, because Z_BUF_ERROR just means no progress.
  auto pump = [&](int flush) {
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) throw TPackError{QStringLiteral("压缩出错（%1）").arg(ZMsg(zs, rc))};
      out.Write(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  };

  qint64 done = 0;
  if (hooks.begin) hooks.begin(src.size());
  // Read to the end of the file, one chunk and one progress call at a time.
  for (;;) {
    CheckStop(hooks);
    const qint64 n = ReadFull(src, in.data(), kChunkSize);
    if (n == 0) break;
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(n);
    pump(Z_NO_FLUSH);
    done += n;
    if (hooks.process) hooks.process(done);
    // ReadFull returns fewer than kChunkSize bytes only at end of file, so no further read is
    // needed.
    if (n < kChunkSize) break;
  }
  CheckStop(hooks);

  zs.next_in = nullptr;
  zs.avail_in = 0;
  // Z_OK under Z_FINISH means the buffer filled before the end, so the loop repeats until
  // Z_STREAM_END.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = deflate(&zs, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw TPackError{QStringLiteral("压缩出错（%1）").arg(ZMsg(zs, rc))};
    out.Write(buf.data(), buf.size() - zs.avail_out);
  } while (rc != Z_STREAM_END);

  // For example, 1000 bytes in and 250 out give (1 - 0.25) * 100 = 75; output larger than the
  // input gives a negative rate.
  const float rate = zs.total_in > 0
                         ? static_cast<float>((1.0 - double(zs.total_out) / double(zs.total_in)) * 100.0)
                         : 0.0f;
  // A stop that arrives after the last chunk still leaves dest untouched, because it comes before
  // Commit.
  CheckStop(hooks);
  out.Commit();
  return rate;
}

qint64 DiskReserve(qint64 diskTotal) {
  // A 500 GB disk gives max(1 GB, 50 GB) = 50 GB, well under half. A 1.5 GB disk gives 1 GB, cut
  // to half the disk, 0.75 GB.
  const qint64 reserve = std::max(qint64(1) << 30, diskTotal / 10);
  return std::min(reserve, diskTotal / 2);
}

void Inflate(const QString& source, const QString& dest, qint64 maxOutSize, int maxRatio, const Hooks& hooks) {
  QFile src(source);
  OpenSource(src);
  const qint64 size = src.size();
  if (size == 0) throw TPackError{QStringLiteral("不是有效的压缩数据：%1（文件为空）").arg(source)};

  TSafeFile out(dest);
  // The output may not outgrow the cap nor the free space where it is written.
  qint64 limit = maxOutSize > 0 ? maxOutSize : kDefaultMaxOutSize;
  // bound records which limit is the smallest, and that choice picks the error message later.
  enum { kCap, kRatio, kDisk } bound = kCap;
  if (maxRatio > 0) {
    // The comparison keeps size * maxRatio from overflowing. A 10 MiB source at ratio 100 allows
    // 1000 MiB, while a 100 KiB source is raised to the 16 MiB floor.
    const qint64 plausible = std::max(kRatioFloor, size > kDefaultMaxOutSize / maxRatio ? kDefaultMaxOutSize
                                                                                          : size * maxRatio);
    if (plausible < limit) {
      limit = plausible;
      bound = kRatio;
    }
  }
  // Stop well before the disk is full: the shop's own database lives there.
  qint64 reserve = 0;
  // Free space is measured where the temporary file lives. An invalid volume or unknown space
  // skips this bound, and room never drops below 0.
  const QStorageInfo disk(QFileInfo(out.TempPath()).absolutePath());
  if (disk.isValid() && disk.bytesAvailable() >= 0) {
    reserve = DiskReserve(disk.bytesTotal());
    const qint64 room = std::max<qint64>(0, disk.bytesAvailable() - reserve);
    if (room < limit) {
      limit = room;
      bound = kDisk;
    }
  }

  z_stream zs{};
  int rc = inflateInit2(&zs, 15);
  if (rc != Z_OK) throw TPackError{QStringLiteral("解压出错（%1）").arg(ZMsg(zs, rc))};
  InflateGuard guard{&zs};

  std::vector<char> in(kChunkSize);
  std::vector<char> buf(kOutBlock);
  qint64 done = 0;     // source bytes processed
  qint64 written = 0;  // bytes of output
  bool end = false;
  if (hooks.begin) hooks.begin(size);
  while (!end) {
    CheckStop(hooks);
    const qint64 n = ReadFull(src, in.data(), kChunkSize);
    // Input running out before Z_STREAM_END means the stream is truncated.
    if (n == 0) throw TPackError{QStringLiteral("压缩数据不完整：%1").arg(source)};
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(n);
    // Expand this chunk; a full output buffer may hold back more output.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      switch (rc) {
        case Z_STREAM_END:
          end = true;
          break;
        case Z_OK:
        case Z_BUF_ERROR:  // needs more input
          break;
        case Z_MEM_ERROR:
          throw std::bad_alloc();
        default:  // Z_NEED_DICT, Z_DATA_ERROR, Z_STREAM_ERROR
          throw TPackError{QStringLiteral("不是有效的压缩数据：%1（%2）").arg(source, ZMsg(zs, rc))};
      }
      const qint64 produced = qint64(buf.size() - zs.avail_out);
      // The check comes before Write, so no byte past the limit reaches the file.
      if (written + produced > limit) {
        if (bound == kDisk)
          throw TPackError{QStringLiteral("目标磁盘空间不足（可用 %1，另需保留 %2），已停止解压：%3")
                               .arg(SizeText(limit), SizeText(reserve), source)};
        if (bound == kRatio)
          throw TPackError{QStringLiteral("解压后的数据超过压缩文件的 %1 倍（%2），不是合理的备份，已停止"
                                          "（文件已损坏或不是备份文件）：%3")
                               .arg(maxRatio)
                               .arg(SizeText(limit), source)};
        throw TPackError{
            QStringLiteral("解压后的数据超过 %1，已停止（文件已损坏或不是备份文件）：%2").arg(SizeText(limit), source)};
      }
      out.Write(buf.data(), std::size_t(produced));
      written += produced;
      // One chunk may expand into many blocks, so stop is also polled while the output buffer
      // keeps filling.
      if (zs.avail_out == 0) CheckStop(hooks);
    } while (!end && (zs.avail_in > 0 || zs.avail_out == 0));
    // A backup holds one stream and nothing after it.
    if (end && (zs.avail_in > 0 || ReadFull(src, in.data(), 1) > 0))
      throw TPackError{QStringLiteral("压缩数据之后有多余的内容：%1").arg(source)};
    // Trailing input already threw above, so done ends at the source's full size.
    done += n;
    if (hooks.process) hooks.process(done);
  }
  CheckStop(hooks);
  out.Commit();
}

}  // namespace packjob
