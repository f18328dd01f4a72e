#pragma once
// The work of one backup or restore job, without threads or windows: TZipThread
// runs it on its worker thread, PluginPackFile on the caller's thread.
#include <QString>

#include <functional>

namespace packjob {

// Work proceeds in chunks of this many source bytes, one progress call per chunk.
constexpr qint64 kChunkSize = 61440;
// A restore stops when its output would grow beyond this (a damaged or hostile
// stream can expand a thousandfold), or beyond the free space of the destination.
constexpr qint64 kDefaultMaxOutSize = qint64(64) << 30;
// A backup of the encrypted database hardly shrinks; a stream that expands
// beyond this many times its own size (and beyond kRatioFloor) is no backup.
constexpr int kDefaultMaxRatio = 100;
constexpr qint64 kRatioFloor = qint64(16) << 20;
// Free space kept on the destination's disk: the larger of 1 GB and a tenth of
// the disk, but at most half of it.
qint64 DiskReserve(qint64 diskTotal);

struct Hooks {
  // The job knows its size: nMax bytes of the source to process.
  std::function<void(qint64 nMax)> begin;
  // nHasDone bytes of the source processed so far; the last call reports the full size.
  std::function<void(qint64 nHasDone)> process;
  // Asked between chunks (and while a chunk expands); true ends the job with an error.
  std::function<bool()> stop;
};

// Compresses source into dest as one zlib stream at the zlib level given
// (15-bit window, memory level 8). Returns the compression rate in percent
// (1 - compressed / source) * 100, 0 for an empty source. Errors throw TPackError;
// an existing dest is then left as it was.
float Deflate(const QString& source, const QString& dest, int level, const Hooks& hooks);

// Decompresses the zlib stream in source into dest, in one pass: the output
// goes to a temporary file beside dest, which replaces dest only after the
// stream has ended with a good checksum and nothing follows it. Progress is
// counted in bytes of the (compressed) source. The output may not exceed
// maxOutSize bytes, nor maxRatio times the size of the source (0: no such
// bound), nor the free space of dest's file system less DiskReserve. Errors
// throw TPackError; an existing dest is then left as it was.
void Inflate(const QString& source, const QString& dest, qint64 maxOutSize, int maxRatio, const Hooks& hooks);

}  // namespace packjob
