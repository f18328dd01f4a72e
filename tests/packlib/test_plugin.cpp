// PluginFormShow through the shared library, and the progress window TForm1.
#include "packlib.h"
#include "pack_helpers.h"
#include "progress_frm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <thread>

using namespace packtest;

namespace {

// The captions are passed unchanged and expected back verbatim in the window's label.
const QString kBackupCaption = QStringLiteral("正在备份数据，请稍候.....");
const QString kRestoreCaption = QStringLiteral("正在恢复数据，请稍候.....");

// Hands a QString's UTF-16 buffer to the C entry points. The buffer lives as long as the QString,
// which for a temporary means until the end of the full expression holding the call.
const char16_t* U(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// The library's windows are its own copy of TForm1, found by class name.
QList<QWidget*> OpenProgressWindows() {
  QList<QWidget*> out;
  // Matches by class name through QObject::inherits, which needs no type shared with the library.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("TForm1")) out << w;
  return out;
}

class PluginTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString P(const QString& name) const { return tmp.filePath(name); }
};

TEST_F(PluginTest, BackupAndRestoreRoundTrip) {
  const QByteArray data = MakeData(30 * kChunk + 123);
  WriteFile(P("tavidb.db"), data);
  // Mode 0 is a backup; the first argument 0 means no owner window.
  ASSERT_TRUE(PluginFormShow(0, U(kBackupCaption), U(P("tavidb.db")), U(P("202401011230.tavibk")), 0));
  // An empty error text marks success.
  EXPECT_EQ(QString::fromUtf16(PluginLastError()), QString());
  EXPECT_TRUE(ZInflate(ReadFile(P("202401011230.tavibk"))) == data);

  // Any mode other than 0 restores, over the existing database.
  for (const int mode : {1, 2, -1}) {
    WriteFile(P("tavidb.db"), "changed since the backup");
    EXPECT_TRUE(PluginFormShow(0, U(kRestoreCaption), U(P("202401011230.tavibk")), U(P("tavidb.db")), mode))
        << mode;
    EXPECT_TRUE(ReadFile(P("tavidb.db")) == data) << mode;
  }
  // After the calls no progress window is left open and the wait cursor is gone.
  EXPECT_TRUE(OpenProgressWindows().isEmpty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PluginTest, FailedJobsReturnTrueWithTheReasonAndLeaveTheDatabase) {
  const QByteArray live = "the live database";
  struct Case {
    const char* name;
    QString source;
    QString dest;
    int mode;
  };
  // A raw file named like a backup, used as a source that is not zlib.
  WriteFile(P("not_a_backup.tavibk"), MakeData(50000));
  const QByteArray good = ZCompress(MakeData(4 * kChunk), 6);
  // The last 10 bytes are cut: the Adler-32 trailer and part of the data.
  WriteFile(P("cut.tavibk"), good.left(good.size() - 10));
  const Case cases[] = {
      {"restore_not_zlib", P("not_a_backup.tavibk"), P("tavidb.db"), 1},
      {"restore_truncated", P("cut.tavibk"), P("tavidb.db"), 1},
      {"restore_missing", P("nothere.tavibk"), P("tavidb.db"), 1},
      {"backup_missing_source", P("nothere.db"), P("tavidb.db"), 0},
      {"backup_missing_folder", P("not_a_backup.tavibk"), P("no/dir/x.tavibk"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(P("tavidb.db"), live);
    const QStringList before = Entries(tmp.path());
    // The job ran (true); its failure is told by the error text.
    EXPECT_TRUE(PluginFormShow(0, U(kRestoreCaption), U(c.source), U(c.dest), c.mode));
    EXPECT_FALSE(QString::fromUtf16(PluginLastError()).isEmpty());
    EXPECT_TRUE(ReadFile(P("tavidb.db")) == live);
    EXPECT_EQ(Entries(tmp.path()), before);
    EXPECT_TRUE(OpenProgressWindows().isEmpty());
  }
  // The error is cleared by the next call that succeeds.
  WriteFile(P("src"), "x");
  // A null caption is accepted.
  EXPECT_TRUE(PluginFormShow(0, nullptr, U(P("src")), U(P("bk")), 0));
  EXPECT_EQ(QString::fromUtf16(PluginLastError()), QString());
}

TEST_F(PluginTest, ProgressWindowBelongsToTheCallersWindow) {
  WriteFile(P("src"), MakeData(3 * kChunk));
  QWidget owner;
  owner.resize(800, 600);
  owner.show();

  // Looks at the window once it is shown, before its job has started.
  struct Seen {
    int windows = -1;
    QWidget* parent = nullptr;
    QSize size;
    bool frameless = false;
    bool modal = false;
    QString caption;
    bool waitCursor = false;
    bool ownerBlocked = false;
  } seen;
  // A zero timer fires once an event loop runs. That happens while the modal window is open and
  // before its job has started.
  QTimer::singleShot(0, [&] {
    const QList<QWidget*> open = OpenProgressWindows();
    seen.windows = open.size();
    if (open.isEmpty()) return;
    QWidget* f = open.first();
    seen.parent = f->parentWidget();
    seen.size = f->size();
    seen.frameless = f->windowFlags().testFlag(Qt::FramelessWindowHint);
    // True only when the window is both modal and shown.
    seen.modal = f->isModal() && f->isVisible();
    if (auto* label = f->findChild<QLabel*>(QStringLiteral("Label1"))) seen.caption = label->text();
    seen.waitCursor = QApplication::overrideCursor() &&
                      QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    // The progress window being the active modal widget means the owner takes no input.
    seen.ownerBlocked = QApplication::activeModalWidget() == f;
  });
  // This overload takes the owner as a QWidget pointer and the texts as QStrings.
  ASSERT_TRUE(packlib::PluginFormShow(&owner, kBackupCaption, P("src"), P("bk"), 0))
      << packlib::PluginLastError().toStdString();

  EXPECT_EQ(seen.windows, 1);
  EXPECT_EQ(seen.parent, &owner);
  EXPECT_EQ(seen.size, QSize(292, 58));
  EXPECT_TRUE(seen.frameless);
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.ownerBlocked);
  EXPECT_EQ(seen.caption, kBackupCaption);
  EXPECT_TRUE(seen.waitCursor);
  // Once the call returns, both the override cursor and the window are gone.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(OpenProgressWindows().isEmpty());
}

TEST_F(PluginTest, OwnerThatIsNoWindowOfOursMeansNone) {
  WriteFile(P("src"), "abc");
  // 1 is a marker the check must replace; it differs from both nullptr and any real window.
  QWidget* parent = reinterpret_cast<QWidget*>(1);
  QTimer::singleShot(0, [&] {
    const QList<QWidget*> open = OpenProgressWindows();
    parent = open.isEmpty() ? reinterpret_cast<QWidget*>(1) : open.first()->parentWidget();
  });
  // 0x7fffffff is an owner handle that matches no window of this application, so the progress
  // window gets no parent.
  EXPECT_TRUE(PluginFormShow(0x7fffffff, U(QStringLiteral("x")), U(P("src")), U(P("bk")), 0));
  EXPECT_EQ(parent, nullptr);
}

TEST_F(PluginTest, JobThatCannotStartReturnsFalseAndLeavesNoWindow) {
  WriteFile(P("src"), "abc");
  bool result = true;
  QString err;
  // The call is made from a thread other than the application's main thread, where the windowed
  // job is expected not to start.
  std::thread t([&] {
    result = PluginFormShow(0, nullptr, U(P("src")), U(P("bk")), 0);
    err = QString::fromUtf16(PluginLastError());
  });
  t.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(err.isEmpty());
  EXPECT_FALSE(QFile::exists(P("bk")));
  EXPECT_TRUE(OpenProgressWindows().isEmpty());
}

// The headless entry: the same jobs on the calling thread, any thread, true only on success.
TEST_F(PluginTest, PackFileWithoutWindow) {
  const QByteArray data = MakeData(9 * kChunk + 5);
  // A folder name with non-ASCII characters and a space, and file names with a space, exercise
  // path handling.
  const QString dir = P("备份 目录");
  QDir().mkpath(dir);
  WriteFile(dir + "/tavi db.db", data);
  bool zipped = false, unzipped = false, bad = true;
  QString badErr, goodErr = "x";
  // Unlike PluginFormShow, this entry runs on a plain std::thread, and its result reports whether
  // the job succeeded.
  std::thread t([&] {
    zipped = PluginPackFile(U(dir + "/tavi db.db"), U(dir + "/20240101123000.tavibk"), 0);
    unzipped = PluginPackFile(U(dir + "/20240101123000.tavibk"), U(dir + "/back.db"), 1);
    goodErr = QString::fromUtf16(PluginLastError());
    bad = PluginPackFile(U(dir + "/tavi db.db"), U(dir + "/back.db"), 1);  // not a zlib stream
    badErr = QString::fromUtf16(PluginLastError());
  });
  t.join();
  EXPECT_TRUE(zipped);
  EXPECT_TRUE(unzipped);
  EXPECT_TRUE(goodErr.isEmpty());
  EXPECT_TRUE(ZInflate(ReadFile(dir + "/20240101123000.tavibk")) == data);
  // This is read after the failed third call, so it also shows that the failed restore kept
  // back.db as it was.
  EXPECT_TRUE(ReadFile(dir + "/back.db") == data);
  EXPECT_FALSE(bad);
  EXPECT_TRUE(badErr.contains(QStringLiteral("不是有效的压缩数据"))) << badErr.toStdString();
  EXPECT_EQ(Entries(dir), (QStringList{"20240101123000.tavibk", "back.db", "tavi db.db"}));
  EXPECT_TRUE(OpenProgressWindows().isEmpty());
}

// ---------------------------------------------------------------------------
// TForm1 on its own

class ProgressWindow : public PluginTest {};

TEST_F(ProgressWindow, LayoutAndControls) {
  TForm1 f;
  EXPECT_EQ(f.size(), QSize(292, 58));
  EXPECT_TRUE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
  // The label keeps its own default text until a caption is set.
  EXPECT_EQ(f.Label1->text(), QStringLiteral("系统正在备份，请稍候......."));
  EXPECT_TRUE(f.Label1->font().bold());
  EXPECT_EQ(f.Label1->font().pixelSize(), 16);
  EXPECT_TRUE(f.Gauge1->font().bold());
  EXPECT_EQ(f.Gauge1->font().pixelSize(), 14);
  EXPECT_EQ(f.Panel1->frameShadow(), QFrame::Sunken);
  // Both controls lie inside the window and do not overlap each other.
  EXPECT_TRUE(f.rect().contains(f.Panel1->geometry()));
  EXPECT_TRUE(f.rect().contains(f.Label1->geometry()));
  EXPECT_FALSE(f.Panel1->geometry().intersects(f.Label1->geometry()));
}

TEST_F(ProgressWindow, GaugeShowsThePercentage) {
  TForm1 f;
  struct Step {
    qint64 max;
    qint64 done;
    const char* text;
  };
  // INT_MAX * 3 does not fit the int range of QProgressBar, yet 2147483647 of 6442450941 must
  // still read 33%.
  const Step steps[] = {{200, 0, "0%"}, {200, 100, "50%"}, {200, 200, "100%"},
                        {qint64(INT_MAX) * 3, qint64(INT_MAX), "33%"},
                        {qint64(INT_MAX) * 3, qint64(INT_MAX) * 3, "100%"}};
  for (const Step& s : steps) {
    // Begin sets the total and Process the amount done; the gauge text follows from both.
    f.KvoZip1Begin(s.max);
    f.KvoZip1Process(s.done);
    EXPECT_EQ(f.Gauge1->text(), QString::fromLatin1(s.text)) << s.max << " " << s.done;
  }
}

TEST_F(ProgressWindow, UserCannotCloseItWhileTheJobRuns) {
  TForm1 f;
  f.show();
  ASSERT_TRUE(f.isVisible());
  f.close();  // Alt+F4 and the window manager ask this way
  EXPECT_TRUE(f.isVisible());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape would normally reject a dialog; here the window must stay open.
  QApplication::sendEvent(&f, &esc);
  EXPECT_TRUE(f.isVisible());
  f.KvoZip1End(true, 0);  // the end of the job closes it
  EXPECT_FALSE(f.isVisible());
}

TEST_F(ProgressWindow, ReachesFullAtTheEndOfAJob) {
  const QByteArray data = MakeData(7 * kChunk + 9);
  WriteFile(P("src"), data);
  // The same window flow runs for the full data and for an empty file.
  for (const qint64 size : {qint64(data.size()), qint64(0)}) {
    WriteFile(P("src"), data.left(size));
    TForm1 f;
    // SFile, DFile and Tag are set before exec, which runs the job; Tag 0 backs up and Tag 1
    // restores.
    f.SFile = P("src");
    f.DFile = P("bk");
    f.Tag = 0;
    f.exec();
    EXPECT_TRUE(f.Ret) << f.ErrMsg.toStdString();
    EXPECT_TRUE(f.ErrMsg.isEmpty());
    // Even an empty job fills the gauge.
    EXPECT_EQ(f.Gauge1->value(), f.Gauge1->maximum());
    EXPECT_EQ(f.Gauge1->text(), QStringLiteral("100%"));
    EXPECT_TRUE(ZInflate(ReadFile(P("bk"))) == data.left(size));

    TForm1 r;
    r.SFile = P("bk");
    r.DFile = P("back");
    r.Tag = 1;
    r.exec();
    EXPECT_TRUE(r.Ret && r.ErrMsg.isEmpty()) << r.ErrMsg.toStdString();
    EXPECT_EQ(r.Gauge1->text(), QStringLiteral("100%"));
    EXPECT_TRUE(ReadFile(P("back")) == data.left(size));
  }
}

}  // namespace
