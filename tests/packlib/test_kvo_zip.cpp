// TKvoZip: the backup format, the events of a job, stopping, and what a failed
// job leaves behind.
#include "kvo_zip.h"
#include "pack_helpers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace packtest;

namespace {

class KvoZipTest : public ::testing::Test {
 protected:
  // Each test gets its own fresh folder, which QTemporaryDir deletes together with the fixture.
  // Because of this, the exact listings from Entries start from nothing.
  QTemporaryDir tmp;
  // Builds a path inside that folder; every file the tests create or compare goes through it.
  QString P(const QString& name) const { return tmp.filePath(name); }
};

// ---------------------------------------------------------------------------
// Round trip and events

struct SizeCase {
  const char* name;
  qint64 size;
  // Lets gtest print a case by its name instead of dumping its bytes.
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

// Runs the same round trip for each size below. The sizes sit on both sides of kChunk, so the
// chunked progress is checked at its edges.
class RoundTrip : public KvoZipTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RoundTrip, CompressThenDecompressGivesTheSourceBack) {
  const qint64 size = GetParam().size;
  const QByteArray data = MakeData(size);
  WriteFile(P("src.db"), data);

  TKvoZip z;
  z.SetSourceFile(P("src.db"));
  z.SetDestFile(P("bk.tavibk"));
  // true selects a backup, false a restore.
  const JobLog zip = RunJob(z, true);
  ASSERT_TRUE(zip.started);
  ASSERT_TRUE(zip.ended);
  EXPECT_TRUE(zip.normal) << zip.err.toStdString();
  EXPECT_TRUE(zip.err.isEmpty());
  // RunJob returns only after the job has ended, so the component must already report itself idle.
  EXPECT_FALSE(z.Busy());

  // One stream at the default level, readable by plain zlib.
  const QByteArray stream = ReadFile(P("bk.tavibk"));
  ASSERT_GE(stream.size(), 2);
  // 0x78 is the zlib CMF byte for deflate with a 32 KiB window; 0x9C is the FLG byte zlib writes
  // for its default level.
  EXPECT_EQ(uchar(stream[0]), 0x78);
  EXPECT_EQ(uchar(stream[1]), 0x9C);
  const auto plain = ZInflate(stream);
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(*plain == data);

  // Begin once with the size, one progress event per chunk, the last one full.
  EXPECT_EQ(zip.begins, std::vector<qint64>{size});
  // ChunksOf rounds up. For 3 * 61440 + 17 = 184337 bytes it gives 4, and the events must read
  // 61440, 122880, 184320 and 184337. An empty source gives no progress event at all.
  ASSERT_EQ(qint64(zip.progress.size()), ChunksOf(size));
  for (size_t i = 0; i < zip.progress.size(); ++i)
    EXPECT_EQ(zip.progress[i], std::min<qint64>(qint64(i + 1) * kChunk, size)) << "event " << i;
  EXPECT_TRUE(zip.onCallerThread);
  if (size > 0) {
    // The rate is the share saved, in percent: 25000 packed bytes from 100000 give (1 - 0.25) *
    // 100 = 75.
    EXPECT_NEAR(zip.rate, (1.0 - double(stream.size()) / double(size)) * 100.0, 0.01);
  } else {
    // With nothing to compress the rate is 0 rather than the result of a division by zero.
    EXPECT_EQ(zip.rate, 0.0f);
  }

  // And back, into a destination that already exists.
  WriteFile(P("restored.db"), "old content");
  z.SetSourceFile(P("bk.tavibk"));
  z.SetDestFile(P("restored.db"));
  const JobLog unzip = RunJob(z, false);
  ASSERT_TRUE(unzip.ended);
  EXPECT_TRUE(unzip.normal) << unzip.err.toStdString();
  EXPECT_TRUE(ReadFile(P("restored.db")) == data);
  // A restore reports no compression rate.
  EXPECT_EQ(unzip.rate, 0.0f);
  // A restore counts the compressed bytes it reads: one pass over the backup.
  const qint64 packed = stream.size();
  EXPECT_EQ(unzip.begins, std::vector<qint64>{packed});
  ASSERT_EQ(qint64(unzip.progress.size()), ChunksOf(packed));
  for (size_t i = 0; i < unzip.progress.size(); ++i)
    EXPECT_EQ(unzip.progress[i], std::min<qint64>(qint64(i + 1) * kChunk, packed)) << "event " << i;
  EXPECT_TRUE(unzip.onCallerThread);

  // Exactly the three named files: neither job leaves a temporary file beside its destination.
  EXPECT_EQ(Entries(tmp.path()), (QStringList{"bk.tavibk", "restored.db", "src.db"}));
}

// The last lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Values(SizeCase{"empty", 0}, SizeCase{"one_byte", 1},
                                           SizeCase{"small", 1000}, SizeCase{"chunk_less_one", kChunk - 1},
                                           SizeCase{"one_chunk", kChunk}, SizeCase{"chunk_plus_one", kChunk + 1},
                                           SizeCase{"multi_chunk", 3 * kChunk + 17},
                                           SizeCase{"five_mb", 5 * 1024 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvoZipTest, WorkerWaitsForEachProgressEvent) {
  // While an event runs on our thread the worker must not go on: the file it
  // writes does not grow during the event.
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "backup" : "restore");
    // Random data does not compress, so a backup writes about as many bytes as it reads and its
    // output grows visibly with each chunk.
    const QByteArray data = RandomData(6 * kChunk + 100);
    // A restore needs a zlib stream as its source; a backup takes the raw bytes.
    WriteFile(P("src"), zip ? data : ZCompress(data, 6));
    TKvoZip z;
    z.SetSourceFile(P("src"));
    z.SetDestFile(P("out"));
    int checked = 0;
    bool grew = false;
    // Inside each event the callback measures the job's temporary file twice across a pause. That
    // file is expected beside the destination, under a name beginning ".out.".
    const JobLog log = RunJob(z, zip, [&](TKvoZip&, qint64) {
      for (const QString& e : Entries(tmp.path())) {
        if (!e.startsWith(".out.")) continue;
        const qint64 before = QFileInfo(P(e)).size();
        QThread::msleep(20);  // time for a worker that does not wait to run ahead
        if (QFileInfo(P(e)).size() != before) grew = true;
        ++checked;
      }
    });
    ASSERT_TRUE(log.normal) << log.err.toStdString();
    // One temporary file seen per event shows that it exists for the whole job.
    EXPECT_EQ(checked, int(log.progress.size()));
    EXPECT_FALSE(grew);
    const QByteArray out = ReadFile(P("out"));
    // A backup is inflated before the compare; a restore is compared as it is.
    EXPECT_TRUE((zip ? ZInflate(out).value_or(QByteArray()) : out) == data);
  }
}

TEST_F(KvoZipTest, ZipLevelsGiveTheirZlibHeaders) {
  struct Case {
    TZipLevel level;
    uchar second;  // FLEVEL bits of the zlib header
  };
  // zlib's FLEVEL field is 0 for both levels 0 and 1, so none and fastest share 0x01; 0xDA marks
  // levels 7 to 9.
  const Case cases[] = {{TZipLevel::zlNone, 0x01}, {TZipLevel::zlFastest, 0x01},
                        {TZipLevel::zlDefault, 0x9C}, {TZipLevel::zlMax, 0xDA}};
  const QByteArray data = MakeData(200000);
  WriteFile(P("src"), data);
  for (const Case& c : cases) {
    TKvoZip z;
    z.SetZipLevel(c.level);
    z.SetSourceFile(P("src"));
    z.SetDestFile(P("bk"));
    ASSERT_TRUE(RunJob(z, true).normal);
    const QByteArray stream = ReadFile(P("bk"));
    EXPECT_EQ(uchar(stream[0]), 0x78);
    EXPECT_EQ(uchar(stream[1]), c.second) << int(c.level);
    const auto plain = ZInflate(stream);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(*plain == data);
    // With no compression zlib writes stored blocks, each with its own header, so the backup ends
    // up slightly larger than the source.
    if (c.level == TZipLevel::zlNone) {
      EXPECT_GT(stream.size(), data.size());
    }
  }
}

// ---------------------------------------------------------------------------
// Other readers and writers

TEST_F(KvoZipTest, DecompressesStreamsOfOtherWriters) {
  struct Case {
    const char* name;
    int level;
    int windowBits;
  };
  // Level 0 yields stored blocks. windowBits 9 asks for a window smaller than the default 32 KiB,
  // which the reader must take from the stream header.
  const Case cases[] = {{"stored", 0, 15}, {"fastest", 1, 15}, {"best", 9, 15}, {"small_window", 9, 9}};
  const QByteArray data = MakeData(3 * kChunk + 5000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(P("bk"), ZCompress(data, c.level, c.windowBits));
    TKvoZip z;
    z.SetSourceFile(P("bk"));
    z.SetDestFile(P("out"));
    const JobLog log = RunJob(z, false);
    ASSERT_TRUE(log.normal) << log.err.toStdString();
    EXPECT_TRUE(ReadFile(P("out")) == data);
    // For a restore the begin event carries the size of the compressed file, and the last progress
    // event reaches exactly that size.
    EXPECT_EQ(log.begins, std::vector<qint64>{QFileInfo(P("bk")).size()});
    ASSERT_FALSE(log.progress.empty());
    EXPECT_EQ(log.progress.back(), QFileInfo(P("bk")).size());
  }
}

class PythonZlib : public KvoZipTest {
 protected:
  void SetUp() override {
    python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // GTEST_SKIP in SetUp skips the test body, so these tests pass on machines without python3.
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
  }
  // Runs a python snippet with the given arguments; returns its exit code.
  int Py(const QString& code, const QStringList& args) {
    QProcess p;
    p.start(python, QStringList{"-c", code} + args);
    // A run that does not finish within 60 seconds counts as -1, as does a crash.
    if (!p.waitForFinished(60000)) return -1;
    // Python's traceback is shown whenever the snippet exits with an error.
    if (p.exitCode() != 0) ADD_FAILURE() << p.readAllStandardError().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  QString python;
};

TEST_F(PythonZlib, BackupIsReadByPythonsZlib) {
  // Both an empty source and a large one must produce one whole stream.
  for (const qint64 size : {qint64(0), qint64(5 * 1024 * 1024)}) {
    const QByteArray data = MakeData(size, 11);
    WriteFile(P("src"), data);
    TKvoZip z;
    z.SetSourceFile(P("src"));
    z.SetDestFile(P("bk"));
    ASSERT_TRUE(RunJob(z, true).normal);
    // The script asserts that the stream reached its end and that no bytes follow it. A failed
    // assert gives a nonzero exit code.
    ASSERT_EQ(Py("import sys, zlib\n"
                 "d = zlib.decompressobj()\n"
                 "out = d.decompress(open(sys.argv[1], 'rb').read())\n"
                 "assert d.eof and not d.unused_data\n"
                 "open(sys.argv[2], 'wb').write(out)\n",
                 {P("bk"), P("py_out")}),
              0);
    EXPECT_TRUE(ReadFile(P("py_out")) == data) << size;
  }
}

TEST_F(PythonZlib, RestoresAStreamWrittenByPython) {
  const QByteArray data = MakeData(4 * kChunk + 1, 12);
  WriteFile(P("src"), data);
  // Python writes at level 9 with a 4 KiB window (wbits 12), so the stream has a header TKvoZip
  // did not write itself.
  ASSERT_EQ(Py("import sys, zlib\n"
               "c = zlib.compressobj(9, zlib.DEFLATED, 12)\n"
               "out = c.compress(open(sys.argv[1], 'rb').read()) + c.flush()\n"
               "open(sys.argv[2], 'wb').write(out)\n",
               {P("src"), P("bk")}),
            0);
  TKvoZip z;
  z.SetSourceFile(P("bk"));
  z.SetDestFile(P("out"));
  const JobLog log = RunJob(z, false);
  ASSERT_TRUE(log.normal) << log.err.toStdString();
  EXPECT_TRUE(ReadFile(P("out")) == data);
}

// ---------------------------------------------------------------------------
// Failures leave an existing destination as it was, and no temporary file.

const QByteArray kOld = "the live database, which must survive";

struct BadSource {
  const char* name;
  std::function<void(const QString& path)> make;  // writes (or leaves out) the source
  friend void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }
};

class BadRestore : public KvoZipTest, public ::testing::WithParamInterface<BadSource> {};

TEST_P(BadRestore, FailsAndLeavesTheDestinationUntouched) {
  // The source is made first, the live database second, and the listing is taken after both. Any
  // file the failed job adds or removes then shows up.
  GetParam().make(P("bk"));
  WriteFile(P("tavidb.db"), kOld);
  const QStringList before = Entries(tmp.path());

  TKvoZip z;
  z.SetSourceFile(P("bk"));
  z.SetDestFile(P("tavidb.db"));
  const JobLog log = RunJob(z, false);
  ASSERT_TRUE(log.started);
  ASSERT_TRUE(log.ended);
  EXPECT_FALSE(log.normal);
  // A failed job reports a rate of 0, and gives the same text through ErrMsg and through the end
  // event.
  EXPECT_EQ(log.rate, 0.0f);
  EXPECT_FALSE(log.err.isEmpty());
  EXPECT_EQ(z.ErrMsg(), log.err);
  EXPECT_FALSE(z.Busy());
  EXPECT_TRUE(ReadFile(P("tavidb.db")) == kOld);
  EXPECT_EQ(Entries(tmp.path()), before);
}

// A valid level 6 stream of five chunks, from which the damaged cases are cut.
QByteArray GoodStream() { return ZCompress(MakeData(5 * kChunk, 5), 6); }

INSTANTIATE_TEST_SUITE_P(
    Sources, BadRestore,
    ::testing::Values(
        BadSource{"missing", [](const QString&) {}},
        BadSource{"folder", [](const QString& p) { QDir().mkpath(p); }},
        BadSource{"empty", [](const QString& p) { WriteFile(p, {}); }},
        BadSource{"plain_text", [](const QString& p) { WriteFile(p, MakeData(100000)); }},
        BadSource{"gzip_stream",
                  [](const QString& p) { WriteFile(p, ZCompress(MakeData(100000), 6, 15 + 16)); }},
        BadSource{"truncated_half",
                  [](const QString& p) {
                    const QByteArray s = GoodStream();
                    // Half a stream: the end of the compressed data is never reached.
                    WriteFile(p, s.left(s.size() / 2));
                  }},
        BadSource{"truncated_checksum",
                  [](const QString& p) {
                    const QByteArray s = GoodStream();
                    // Only the last byte of the four-byte Adler-32 trailer is missing.
                    WriteFile(p, s.left(s.size() - 1));
                  }},
        BadSource{"damaged_middle",
                  [](const QString& p) {
                    QByteArray s = GoodStream();
                    // XOR with 0x55 flips four bits of one byte in the middle of the compressed
                    // data.
                    s[s.size() / 2] = char(s[s.size() / 2] ^ 0x55);
                    WriteFile(p, s);
                  }},
        BadSource{"damaged_checksum",
                  [](const QString& p) {
                    QByteArray s = GoodStream();
                    // Flipping the lowest bit of the final byte spoils only the checksum. All the
                    // data still decodes, so only the check can reject it.
                    s[s.size() - 1] = char(s[s.size() - 1] ^ 0x01);
                    WriteFile(p, s);
                  }},
        BadSource{"trailing_bytes", [](const QString& p) { WriteFile(p, GoodStream() + "junk"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged streams, found at random: every one either fails and leaves the
// destination as it was, or (never seen) gives the exact original back.
TEST_F(KvoZipTest, FuzzedStreamsNeverReplaceTheDestinationWithWrongData) {
  const QByteArray data = MakeData(3 * kChunk + 333, 21);
  const QByteArray good = ZCompress(data, 6);
  // A fixed seed makes the same 180 damaged streams on every run.
  std::mt19937 rng(2024);
  std::vector<QByteArray> bad;
  for (int i = 0; i < 120; ++i) {  // flipped bits anywhere, the header and trailer included
    QByteArray s = good;
    // Any byte can be hit, the two header bytes and the trailer included.
    const int pos = int(rng() % uint(s.size()));
    s[pos] = char(s[pos] ^ char(1u << (rng() % 8)));
    bad.push_back(s);
  }
  // Lengths run from 0 up to one byte short of the whole stream, so an empty file can occur.
  for (int i = 0; i < 40; ++i) bad.push_back(good.left(int(rng() % uint(good.size()))));  // cut short
  for (int i = 0; i < 20; ++i) {  // random garbage that starts like a zlib header
    // The garbage's seed also comes from rng, so each of the 20 differs.
    QByteArray s = RandomData(1000 + rng() % 5000, rng());
    s[0] = char(0x78);
    s[1] = char(0x9C);
    bad.push_back(s);
  }
  int failed = 0;
  for (size_t i = 0; i < bad.size(); ++i) {
    WriteFile(P("bk"), bad[i]);
    WriteFile(P("dest"), kOld);
    TKvoZip z;
    z.SetSourceFile(P("bk"));
    z.SetDestFile(P("dest"));
    const JobLog log = RunJob(z, false);
    ASSERT_TRUE(log.ended) << i;
    const QByteArray out = ReadFile(P("dest"));
    if (log.normal) {
      EXPECT_TRUE(out == data) << "case " << i;
    } else {
      ++failed;
      EXPECT_FALSE(log.err.isEmpty());
      // On failure the destination must still hold kOld, byte for byte.
      EXPECT_TRUE(out == kOld) << "case " << i;
    }
    // The destination is rewritten with kOld before each case, so only these two files may exist.
    EXPECT_EQ(Entries(tmp.path()), (QStringList{"bk", "dest"})) << i;
  }
  // With 120 + 40 + 20 = 180 cases, at most 4 may end normally, and those only with the exact
  // data.
  EXPECT_GT(failed, int(bad.size()) - 5);
}

// A small stream that expands without end (a "zip bomb") is stopped at the
// output bound, with a message that says so.
TEST_F(KvoZipTest, ZipBombStopsAtTheOutputBound) {
  const QByteArray zeros(64 * 1024 * 1024, '\0');
  // 64 MiB of zeros at level 9 shrink below 100 KiB, an expansion far beyond that of a real
  // database.
  const QByteArray bomb = ZCompress(zeros, 9);
  ASSERT_LT(bomb.size(), 100 * 1024);
  WriteFile(P("bk"), bomb);
  WriteFile(P("dest"), kOld);
  TKvoZip z;
  // The default output bound is 64 GiB.
  EXPECT_EQ(z.MaxOutSize(), qint64(64) << 30);
  // 8 MiB, which the message must show as "8.0 MB".
  z.SetMaxOutSize(8 * 1024 * 1024);
  z.SetSourceFile(P("bk"));
  z.SetDestFile(P("dest"));
  const JobLog log = RunJob(z, false);
  ASSERT_TRUE(log.ended);
  EXPECT_FALSE(log.normal);
  EXPECT_TRUE(log.err.contains(QStringLiteral("超过 8.0 MB"))) << log.err.toStdString();
  EXPECT_TRUE(ReadFile(P("dest")) == kOld);
  // The stopped restore leaves no partial file behind.
  EXPECT_EQ(Entries(tmp.path()), (QStringList{"bk", "dest"}));

  // Within the bound, and with no bound on the expansion, the same stream restores.
  z.SetMaxOutSize(zeros.size());
  z.SetMaxRatio(0);
  const JobLog ok = RunJob(z, false);
  EXPECT_TRUE(ok.normal) << ok.err.toStdString();
  EXPECT_EQ(QFileInfo(P("dest")).size(), zeros.size());
}

TEST_F(KvoZipTest, BackupFailuresLeaveNoFileBehind) {
  WriteFile(P("src"), MakeData(100000));
  // A folder as destination: the backup must fail and write nothing into it.
  QDir().mkpath(P("adir"));
  struct Case {
    const char* name;
    QString source;
    QString dest;
  };
  const Case cases[] = {
      {"missing_source", P("nothere"), P("bk")},
      {"missing_folder", P("src"), P("no/such/folder/bk")},
      {"dest_is_folder", P("src"), P("adir")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList before = Entries(tmp.path());
    TKvoZip z;
    z.SetSourceFile(c.source);
    z.SetDestFile(c.dest);
    const JobLog log = RunJob(z, true);
    ASSERT_TRUE(log.ended);
    EXPECT_FALSE(log.normal);
    EXPECT_FALSE(log.err.isEmpty());
    EXPECT_EQ(Entries(tmp.path()), before);
    EXPECT_TRUE(Entries(P("adir")).isEmpty());
  }
}

// A write that fails part-way (file size limit standing in for a full disk).
class DiskError : public KvoZipTest {
 protected:
  void SetUp() override {
    // The original limit is saved so that TearDown and each test can put it back.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
    // process.
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }
  // Only the soft limit changes; the hard limit stays as saved.
  void LimitFileSize(rlim_t bytes) {
    rlimit lim = saved;
    lim.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  }
  rlimit saved{};
  void (*oldHandler)(int) = nullptr;
};

TEST_F(DiskError, FailedWriteLeavesTheDestinationUntouched) {
  const QByteArray data = RandomData(40 * kChunk);  // does not compress: the backup is as big
  WriteFile(P("src"), data);
  WriteFile(P("bk_src"), ZCompress(data, 6));
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "backup" : "restore");
    WriteFile(P("dest"), kOld);
    const QStringList before = Entries(tmp.path());
    // Ten chunks is a quarter of either output, so the write fails part-way through.
    LimitFileSize(10 * kChunk);
    TKvoZip z;
    z.SetSourceFile(zip ? P("src") : P("bk_src"));
    z.SetDestFile(P("dest"));
    const JobLog log = RunJob(z, zip);
    // The limit is lifted straight after the job so the test's own reads and the next case's
    // writes are not cut short.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(log.ended);
    EXPECT_FALSE(log.normal);
    EXPECT_FALSE(log.err.isEmpty());
    EXPECT_TRUE(ReadFile(P("dest")) == kOld);
    EXPECT_EQ(Entries(tmp.path()), before);
  }
}

// ---------------------------------------------------------------------------
// Replacing keeps the file's permissions and follows a link.

TEST_F(KvoZipTest, ReplacementKeepsPermissionsAndFollowsLinks) {
  const QByteArray data = MakeData(2 * kChunk);
  WriteFile(P("bk"), ZCompress(data, 6));
  WriteFile(P("target.db"), kOld);
  // 0640 is owner read-write plus group read, a mode unlike the default for new files, so a
  // replacement that dropped it would show.
  ASSERT_EQ(chmod(QFile::encodeName(P("target.db")).constData(), 0640), 0);
  // link.db is a symbolic link to target.db, and the restore is aimed at the link.
  ASSERT_TRUE(QFile::link(P("target.db"), P("link.db")));

  TKvoZip z;
  z.SetSourceFile(P("bk"));
  z.SetDestFile(P("link.db"));
  ASSERT_TRUE(RunJob(z, false).normal);
  // The link must stay a link while the new data lands in its target.
  EXPECT_TRUE(QFileInfo(P("link.db")).isSymLink());
  EXPECT_TRUE(ReadFile(P("target.db")) == data);
  struct stat st{};
  ASSERT_EQ(stat(QFile::encodeName(P("target.db")).constData(), &st), 0);
  // Only the permission bits are compared; the file type bits are masked out.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(tmp.path()), (QStringList{"bk", "link.db", "target.db"}));
}

// ---------------------------------------------------------------------------
// Stopping and one job at a time

struct StopCase {
  const char* name;
  bool zip;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StopJob : public KvoZipTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  // Builds a 20-chunk source (raw for a backup, compressed for a restore) and an existing
  // destination, then records the folder listing.
  void SetUp() override {
    data = MakeData(20 * kChunk);
    WriteFile(P("src"), GetParam().zip ? data : ZCompress(data, 6));
    WriteFile(P("dest"), kOld);
    before = Entries(tmp.path());
    z.SetSourceFile(P("src"));
    z.SetDestFile(P("dest"));
  }
  // A stopped job must leave kOld in place and the folder as it was.
  void ExpectUntouched() {
    EXPECT_TRUE(ReadFile(P("dest")) == kOld);
    EXPECT_EQ(Entries(tmp.path()), before);
  }
  QByteArray data;
  QStringList before;
  TKvoZip z;
};

TEST_P(StopJob, StopFromInsideAnEventEndsTheJobAfterIt) {
  // Stop is called on the caller thread from inside the first progress event.
  const JobLog log = RunJob(z, GetParam().zip, [](TKvoZip& zz, qint64) { zz.StopZnZip(); });
  ASSERT_TRUE(log.ended);
  EXPECT_FALSE(log.normal);
  // Exactly one progress event: none follows the one that stopped the job.
  EXPECT_EQ(log.progress.size(), 1u);
  EXPECT_FALSE(log.err.isEmpty());
  EXPECT_FALSE(z.Busy());
  ExpectUntouched();
}

TEST_P(StopJob, StopFromOutsideWaitsForTheJobToEnd) {
  bool busyAfterStop = true;
  const JobLog log = RunJob(z, GetParam().zip, [&](TKvoZip& zz, qint64 n) {
    if (n == kChunk)
      QTimer::singleShot(0, &zz, [&] {
        zz.StopZnZip();
        // StopZnZip must return only after the job has ended, so Busy reads false right after it.
        busyAfterStop = zz.Busy();
      });
  });
  ASSERT_TRUE(log.ended);
  EXPECT_FALSE(log.normal);
  EXPECT_FALSE(busyAfterStop);
  // Fewer than the 20 events a full backup would give.
  EXPECT_LT(log.progress.size(), 20u);
  ExpectUntouched();
  // The component takes the next job.
  WriteFile(P("src2"), data);
  z.SetSourceFile(P("src2"));
  z.SetDestFile(P("bk2"));
  EXPECT_TRUE(RunJob(z, true).normal);
}

TEST_P(StopJob, DestroyingTheComponentStopsTheJobWithoutEvents) {
  // Allocated on the heap so it can be deleted from inside the job's event loop.
  auto* zp = new TKvoZip;
  zp->SetSourceFile(P("src"));
  zp->SetDestFile(P("dest"));
  bool ended = false;
  int events = 0;
  QEventLoop loop;
  // OnProcess and OnEnd are set directly, without RunJob, so the loop here controls when the
  // deletion happens.
  zp->OnProcess = [&](qint64) {
    // The delete is posted to the loop rather than done inside the event the component is running.
    if (++events == 1) QTimer::singleShot(0, &loop, [&] {
        delete zp;
        loop.quit();
      });
  };
  zp->OnEnd = [&](bool, float) { ended = true; };
  ASSERT_TRUE(GetParam().zip ? zp->ZipFile() : zp->UnZipFile());
  // A 60-second timer ends the loop if no event ever arrives.
  QTimer::singleShot(60000, &loop, [&] { loop.quit(); });
  loop.exec();
  EXPECT_FALSE(ended);
  // At most one more event may have been queued before the deletion.
  EXPECT_LE(events, 2);
  ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Jobs, StopJob, ::testing::Values(StopCase{"backup", true}, StopCase{"restore", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvoZipTest, SecondJobWhileBusyIsIgnored) {
  const QByteArray data = MakeData(10 * kChunk);
  WriteFile(P("src"), data);
  TKvoZip z;
  z.SetSourceFile(P("src"));
  z.SetDestFile(P("bk"));
  bool secondZip = true;
  bool secondUnzip = true;
  const JobLog log = RunJob(z, true, [&](TKvoZip& zz, qint64 n) {
    if (n != kChunk) return;
    EXPECT_TRUE(zz.Busy());
    // The destination is changed mid-job; the test expects it to be read only when a job starts.
    zz.SetDestFile(P("other"));  // read when a job starts, not while it runs
    secondZip = zz.ZipFile();
    secondUnzip = zz.UnZipFile();
  });
  EXPECT_TRUE(log.normal);
  EXPECT_FALSE(secondZip);
  EXPECT_FALSE(secondUnzip);
  // Only one begin event, so neither refused call started a job.
  EXPECT_EQ(log.begins.size(), 1u);
  EXPECT_TRUE(ZInflate(ReadFile(P("bk"))) == data);
  EXPECT_FALSE(QFile::exists(P("other")));
}

}  // namespace
