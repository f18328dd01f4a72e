#pragma once
// Shared ground of the packlib tests: files in a temporary folder, test data,
// an independent zlib reader and writer, and a runner that waits for a job.
#include "kvo_zip.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

namespace packtest {

constexpr qint64 kChunk = 61440;

// Data that compresses like a database file: text records mixed with random bytes.
QByteArray MakeData(qint64 size, unsigned seed = 1);
// Bytes that do not compress at all.
QByteArray RandomData(qint64 size, unsigned seed = 7);

void WriteFile(const QString& path, const QByteArray& data);
QByteArray ReadFile(const QString& path);
// Every entry of a folder, hidden ones included.
QStringList Entries(const QString& dir);

// An independent zlib writer and reader (zlib's own API, not packlib).
QByteArray ZCompress(const QByteArray& data, int level, int windowBits = 15);
std::optional<QByteArray> ZInflate(const QByteArray& stream);

// What a job reported through its events.
struct JobLog {
  bool started = false;
  bool ended = false;
  bool normal = false;
  float rate = -1;
  std::vector<qint64> begins;
  std::vector<qint64> progress;
  bool onCallerThread = true;
  QString err;
};

// Starts a job on z and runs the event loop until it ends. onProgress runs
// inside each progress event after it has been logged.
JobLog RunJob(TKvoZip& z, bool zip, const std::function<void(TKvoZip&, qint64)>& onProgress = {});

inline qint64 ChunksOf(qint64 size) { return (size + kChunk - 1) / kChunk; }

}  // namespace packtest
