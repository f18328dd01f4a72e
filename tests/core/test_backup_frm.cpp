// The backup and restore window, the exit window, the exit backup and the
// end of the POS-only mode, driven as a user would (the file and folder
// dialogs replaced).
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

#include "backup.h"
#include "backup_frm.h"
#include "clear_db_frm.h"
#include "sys_log_frm.h"
#include "main_frm.h"
#include "newdb.h"
#include "sys_set.h"
#include "shots.h"
#include "tavi_fixture.h"
#include "window_registry.h"

namespace {

const QString kFileRe = QStringLiteral("^\\d{14}\\.tavibk$");

// Runs act on the next modal window of class cls once it is shown (polls the
// event loop that the window's exec runs).
void WhenModal(const char* cls, std::function<void(QDialog*)> act) {
  // The timer has no parent so it outlives this call, and it is freed with deleteLater once it
  // acts or gives up. It must be armed before the blocking exec starts, because it can only fire
  // from inside that window's event loop. At 5 ms per poll, 1000 tries give roughly five seconds.
  auto* timer = new QTimer;
  // The try count is shared, so every copy of the lambda adds to the same number across timeouts.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* w = QApplication::activeModalWidget();
    // Both the class, matched through inherits, and visibility must hold; otherwise the poll keeps
    // waiting.
    if (w && w->inherits(cls) && w->isVisible()) {
      // The timer is stopped before act runs because act can start another modal loop, as the
      // nested WhenModal in the POS-only test does, and a running timer would fire into it and act
      // a second time.
      timer->stop();
      timer->deleteLater();
      act(qobject_cast<QDialog*>(w));
    } else if (++*tries > 1000) {
      timer->stop();
      timer->deleteLater();
      // ADD_FAILURE records a non-fatal failure, and the test goes on.
      ADD_FAILURE() << "no modal window " << cls;
    }
  });
  // Polls every 5 ms.
  timer->start(5);
}

// Hidden files are included and the list is sorted by name, so it can be compared with an expected
// list. A folder that does not exist yields an empty list.
QStringList Files(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The fixture replaces the backup window's file dialog and the exit window's folder picker with
// lambdas that hand back nextFile and nextFolder. TearDown resets those hooks and
// TForm1::ExitHook, so no hook that captures this fixture outlives it.
class BackupFrmTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    RegisterMaintWindows();
    main.resize(600, 400);
    // The backup folder name holds CJK characters and a space, so every backup and restore below
    // goes through such a path. SetUp does not create the folder; the cancel test checks that it
    // is still missing afterwards.
    SysSet().FBackPath = Home() + QString::fromUtf8("备份 文件");
    // Records whether a save dialog was asked for and its start path, then returns nextFile. An
    // empty nextFile acts as a cancelled dialog and leaves the field unchanged.
    TBackDBFrm::FileDialog = [this](QWidget*, bool save, const QString& start) {
      dialogSave = save;
      dialogStart = start;
      return nextFile;
    };
    // The start folder is ignored, and nextFolder is returned as the choice.
    TExitHintFrm::SelectFolder = [this](QWidget*, const QString&) { return nextFolder; };
  }
  void TearDown() override {
    TBackDBFrm::FileDialog = nullptr;
    TExitHintFrm::SelectFolder = nullptr;
    TForm1::ExitHook = nullptr;
    TaviDemoTest::TearDown();
  }
  // This writes only to dbinfo; SysSet sees the new name only after LoadSet.
  void SetComName(const QString& n) { DM().Exec("update dbinfo set ComName=:n", {n}); }

  QWidget main;
  // Empty by default, so a browse click with nothing queued behaves as a cancel.
  QString nextFile, nextFolder, dialogStart;
  bool dialogSave = false;
};

// ---------------------------------------------------------------- TBackDBFrm

TEST_F(BackupFrmTest, BackupWindowProposesANameToTheMinute) {
  // The proposed name is built in the constructor, between before and after. Both stamps are
  // accepted in case the minute turns during construction, for example before at 10:15:59.9 and
  // after at 10:16:00.0.
  const QDateTime before = QDateTime::currentDateTime();
  TBackDBFrm f(&main, 0);
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_EQ(f.windowTitle(), QString::fromUtf8("数据库备份"));
  EXPECT_EQ(f.Label1->text(), QString::fromUtf8("请选择要备份数据库的位置："));
  EXPECT_TRUE(f.LabeledEdit1->isReadOnly());
  // Only the minute-precision name built by backup::BackupName with false is accepted, in either
  // stamp's minute.
  const QStringList ok{backup::JoinPath(SysSet().FBackPath, backup::BackupName(before, false)),
                       backup::JoinPath(SysSet().FBackPath, backup::BackupName(after, false))};
  EXPECT_TRUE(ok.contains(f.LabeledEdit1->text())) << f.LabeledEdit1->text().toStdString();
  // The window has no close button in its title bar.
  EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowCloseButtonHint));

  // Mode 1 gives the restore window, which proposes no file.
  TBackDBFrm r(&main, 1);
  EXPECT_EQ(r.windowTitle(), QString::fromUtf8("数据库恢复"));
  EXPECT_EQ(r.Label1->text(), QString::fromUtf8("数据库恢复从："));
  EXPECT_TRUE(r.LabeledEdit1->text().isEmpty());
}

TEST_F(BackupFrmTest, StartWithoutAFileKeepsTheWindowAndAltF4IsSwallowed) {
  TBackDBFrm f(&main, 0);
  f.show();
  // A field holding only spaces counts as no file: Start leaves the window open and shows no
  // message.
  f.LabeledEdit1->setText("   ");
  f.BitBtn1Click();
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(messages.empty());
  // close() sends a close event, the same way Alt+F4 does; the window ignores it and stays
  // visible.
  f.close();  // Alt+F4 asks this way
  EXPECT_TRUE(f.isVisible());
  // "浏览" takes the chosen file; a cancelled dialog leaves the field.
  nextFile = Home() + "x.tavibk";
  f.SpeedButton1Click();
  // In backup mode, browse asks for a save dialog.
  EXPECT_TRUE(dialogSave);
  EXPECT_EQ(f.LabeledEdit1->text(), nextFile);
  // An empty return is a cancel, so the earlier path stays in the field.
  nextFile.clear();
  f.SpeedButton1Click();
  EXPECT_EQ(f.LabeledEdit1->text(), Home() + "x.tavibk");
  // Esc closes it as "取消".
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Unlike close(), Escape rejects the dialog and hides it.
  QApplication::sendEvent(&f, &esc);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.result(), QDialog::Rejected);
}

TEST_F(BackupFrmTest, CancelStillReopensTheConnection) {
  // This check runs inside the modal loop. Execute has closed the connection by the time the
  // window shows, and after Cancel it must reopen it even though nothing was copied.
  WhenModal("TBackDBFrm", [&](QDialog* d) {
    EXPECT_FALSE(DM().IsOpen());  // closed while the window is open
    static_cast<TBackDBFrm*>(d)->BitBtn2->click();
  });
  TBackDBFrm::Execute(&main, 0);
  EXPECT_TRUE(DM().IsOpen());
  EXPECT_EQ(Num("select count(*) from dbinfo"), 1);
  // Cancelling creates no backup folder.
  EXPECT_FALSE(QDir(SysSet().FBackPath).exists());
  EXPECT_TRUE(messages.empty());
}

TEST_F(BackupFrmTest, BackupCreatesTheFolderAndTheSameMinuteReplacesTheFile) {
  QString proposed[2];
  for (int i = 0; i < 2; ++i) {
    // i is captured by value so each run fills its own slot.
    WhenModal("TBackDBFrm", [&, i](QDialog* d) {
      auto* f = static_cast<TBackDBFrm*>(d);
      proposed[i] = f->FileName();
      f->BitBtn1->click();
    });
    TBackDBFrm::Execute(&main, 0);
    EXPECT_TRUE(DM().IsOpen());
  }
  EXPECT_TRUE(messages.empty()) << Texts().join('\n').toStdString();
  const QStringList files = Files(SysSet().FBackPath);
  // If both runs fell in the same minute they proposed the same path, so the second backup
  // replaced the first and one file remains. Runs at 10:15 and 10:15 leave one file; runs at 10:15
  // and 10:16 leave two.
  if (proposed[0] == proposed[1]) {
    EXPECT_EQ(files, QStringList{QFileInfo(proposed[0]).fileName()});
  } else {
    EXPECT_EQ(files.size(), 2);  // the minute turned between the two
  }
  // Reads the first two bytes of the second backup. A missing or unreadable file gives an empty
  // array, which fails the comparison below.
  const QByteArray head = [&] {
    QFile f(proposed[1]);
    return f.open(QIODevice::ReadOnly) ? f.read(2) : QByteArray();
  }();
  EXPECT_EQ(head, QByteArray("\x78\x9C"));
}

TEST_F(BackupFrmTest, FailedBackupShowsWhy) {
  QFile file(Home() + "afile");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // A regular file named afile exists, so the folder afile/sub cannot be made and the backup fails
  // while creating its folder.
  nextFile = Home() + "afile/sub/x.tavibk";  // no folder can be made below a file
  WhenModal("TBackDBFrm", [&](QDialog* d) {
    auto* f = static_cast<TBackDBFrm*>(d);
    // Browse copies nextFile into the field before Start is pressed.
    f->SpeedButton1->click();
    f->BitBtn1->click();
  });
  TBackDBFrm::Execute(&main, 0);
  // Exactly one error is shown, and the connection is reopened even after the failure.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, msg::Kind::Error);
  EXPECT_TRUE(messages[0].text.startsWith(QString::fromUtf8("数据备份失败：无法创建备份文件夹"))) << messages[0].text.toStdString();
  EXPECT_TRUE(DM().IsOpen());
}

TEST_F(BackupFrmTest, RestoreAsksAndSaysItIsDone) {
  SetComName(QString::fromUtf8("备份时"));
  const QString file = Home() + QString::fromUtf8("旧 备份.tavibk");
  // The backup is made headless from the closed database while the shop name is 备份时. The
  // connection is then reopened and the name changed, so a successful restore shows up as the old
  // name coming back.
  backup::CloseForCopy(DM());
  ASSERT_TRUE(backup::BackupDatabase(DbPath(), SysSet().DbPassword(), file, backup::HeadlessRunner()).ok);
  QString err;
  ASSERT_TRUE(DM().Open(DbPath(), SysSet().DbPassword(), &err));
  SetComName(QString::fromUtf8("现在"));
  // Reloads settings so FComName holds the current name before the restore.
  SysSet().LoadSet();
  ASSERT_EQ(SysSet().FComName, QString::fromUtf8("现在"));

  nextFile = file;
  bool stayedAfterNo = false;
  QString fieldAfterNo;
  WhenModal("TBackDBFrm", [&](QDialog* d) {
    auto* f = static_cast<TBackDBFrm*>(d);
    f->SpeedButton1->click();
    // In restore mode, browse uses an open dialog, not a save dialog.
    EXPECT_FALSE(dialogSave);
    // The reply to the first overwrite question is No: the window must stay with its field intact.
    // The second click is answered Yes.
    Answer({false});
    f->BitBtn1->click();
    stayedAfterNo = f->isVisible();
    fieldAfterNo = f->FileName();
    Answer({true});
    f->BitBtn1->click();
  });
  TBackDBFrm::Execute(&main, 1);
  EXPECT_TRUE(stayedAfterNo);
  EXPECT_EQ(fieldAfterNo, file);
  // Three messages appear: the overwrite question once per click, then the completion info.
  ASSERT_EQ(Texts().size(), 3);
  EXPECT_EQ(Texts().mid(0, 2), (QStringList{QString::fromUtf8("恢复数据库将覆盖现有数据，确定恢复备份数据库吗？"),
                                            QString::fromUtf8("恢复数据库将覆盖现有数据，确定恢复备份数据库吗？")}));
  // Done, and where the replaced database was kept.
  EXPECT_TRUE(Texts()[2].startsWith(QString::fromUtf8("数据恢复完成！原来的数据库已保存为：") + backup::BackupFolder()))
      << Texts()[2].toStdString();
  // The question defaults to No.
  EXPECT_FALSE(messages[0].defaultYes);
  EXPECT_EQ(messages[2].kind, msg::Kind::Info);
  // The restored database is used at once.
  ASSERT_TRUE(DM().IsOpen());
  // Both the database and the loaded settings show the restored name, so the restore takes effect
  // without a restart.
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("备份时"));
  EXPECT_EQ(SysSet().FComName, QString::fromUtf8("备份时"));
}

// A backup of another shop (made with the same key) is named, with the
// current shop, and replaces it only when the user says so.
TEST_F(BackupFrmTest, RestoreOfAnotherShopNamesBothAndAsksFirst) {
  SetComName(QString::fromUtf8("本店"));
  const QString otherDb = Home() + "other/tavidb.db";
  QString err;
  // The other database uses the same password, so only its content tells it apart from the current
  // shop.
  ASSERT_TRUE(newdb::CreateDatabase(otherDb, SysSet().DbPassword(), &err)) << err.toStdString();
  {
    // A separate connection writes the other shop's name and closes before the file is copied.
    TDM other;
    ASSERT_TRUE(other.Open(otherDb, SysSet().DbPassword(), &err)) << err.toStdString();
    other.Exec("update dbinfo set ComName=:n", {QString::fromUtf8("别家")});
    other.Close();
  }
  const QString file = Home() + "other.tavibk";
  // The headless runner is called directly; an empty returned string means the copy succeeded.
  ASSERT_EQ(backup::HeadlessRunner()(otherDb, file, 0), QString());
  // The expected description of the current shop depends on the demo data. With no documents it
  // says so. Otherwise it gives the count, the first and last dates (their first ten characters),
  // and the code of the newest document, ordered by date and then by code.
  const qint64 docs = Num("select count(*) from transinfo");
  const QString current =
      docs == 0 ? QString::fromUtf8("公司名称：本店，没有单据")
                : QString::fromUtf8("公司名称：本店，单据 %1 张（%2 至 %3），最新单据 %4")
                      .arg(docs)
                      .arg(Str("select min(TransDate) from transinfo").left(10),
                           Str("select max(TransDate) from transinfo").left(10),
                           Str("select Transcode from transinfo order by TransDate desc,Transcode desc limit 1"));
  const QString question = QString::fromUtf8(
                               "备份文件中是另一个店铺的数据：\n公司名称：别家，没有单据\n当前店铺：\n%1\n"
                               "恢复后当前店铺的数据将被它替换（原来的数据库会另外保存）。确定要恢复吗？")
                               .arg(current);
  const QString overwrite = QString::fromUtf8("恢复数据库将覆盖现有数据，确定恢复备份数据库吗？");
  nextFile = file;
  // Each run opens the restore window, browses to the other shop's file and starts.
  const auto run = [&] {
    WhenModal("TBackDBFrm", [&](QDialog* d) {
      auto* f = static_cast<TBackDBFrm*>(d);
      f->SpeedButton1->click();
      f->BitBtn1->click();
    });
    TBackDBFrm::Execute(&main, 1);
  };
  // No: the shop stays, and the refusal names both shops.
  Answer({true, false});
  run();
  ASSERT_EQ(Texts().size(), 3) << Texts().join('\n').toStdString();
  EXPECT_EQ(Texts()[0], overwrite);
  EXPECT_EQ(Texts()[1], question);
  // The other-shop question also defaults to No.
  EXPECT_FALSE(messages[1].defaultYes);
  EXPECT_EQ(Texts()[2], QString::fromUtf8("数据恢复失败：备份文件中是另一个店铺的数据（公司名称：别家，没有单据），"
                                          "当前店铺是（%1），没有恢复")
                            .arg(current));
  EXPECT_EQ(messages[2].kind, msg::Kind::Error);
  ASSERT_TRUE(DM().IsOpen());
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("本店"));
  // The documents are untouched after the refusal.
  EXPECT_EQ(Num("select count(*) from transinfo"), docs);
  // Yes: replaced, and the replaced shop kept.
  ClearMessages();
  Answer({true, true});
  run();
  ASSERT_EQ(Texts().size(), 3) << Texts().join('\n').toStdString();
  EXPECT_EQ(Texts()[1], question);
  EXPECT_TRUE(Texts()[2].startsWith(QString::fromUtf8("数据恢复完成！原来的数据库已保存为："))) << Texts()[2].toStdString();
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("别家"));
}

TEST_F(BackupFrmTest, FailedRestoreShowsThePluginsTextAndKeepsTheDatabase) {
  SetComName(QString::fromUtf8("不变"));
  QFile bad(Home() + "bad.tavibk");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // This file is not a backup at all. The error must carry the text reported for invalid
  // compressed data, and the current shop must stay.
  bad.write("this is not a backup");
  bad.close();
  nextFile = bad.fileName();
  WhenModal("TBackDBFrm", [&](QDialog* d) {
    auto* f = static_cast<TBackDBFrm*>(d);
    f->SpeedButton1->click();
    f->BitBtn1->click();
  });
  TBackDBFrm::Execute(&main, 1);
  // messages[0] is the overwrite question; messages[1] is the failure.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].kind, msg::Kind::Error);
  EXPECT_TRUE(messages[1].text.startsWith(QString::fromUtf8("数据恢复失败：不是有效的压缩数据"))) << messages[1].text.toStdString();
  ASSERT_TRUE(DM().IsOpen());
  EXPECT_EQ(Str("select ComName from dbinfo"), QString::fromUtf8("不变"));
}

// ---------------------------------------------------------------- exit backup

TEST_F(BackupFrmTest, ExitBackupByBackIndex) {
  struct Case {
    int index;
    bool backup;
  };
  // Index 0 backs up on exit without a window. Index 1 and the out-of-range 7 make no backup, and
  // ExitBackup still returns true.
  for (const Case c : {Case{0, true}, Case{1, false}, Case{7, false}}) {
    SCOPED_TRACE(c.index);
    // Each case starts with no backup folder and an open connection, because a backup on exit
    // leaves the connection closed.
    QDir(SysSet().FBackPath).removeRecursively();
    if (!DM().IsOpen()) {
      QString err;
      ASSERT_TRUE(DM().Open(DbPath(), SysSet().DbPassword(), &err));
    }
    SysSet().FBackIndex = c.index;
    // The bounds are widened by one second on each side because the file name is stamped to the
    // second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_TRUE(ExitBackup(&main));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    EXPECT_TRUE(messages.empty()) << Texts().join('\n').toStdString();
    const QStringList files = Files(SysSet().FBackPath);
    if (!c.backup) {
      EXPECT_TRUE(files.isEmpty());
      EXPECT_TRUE(DM().IsOpen());
      continue;
    }
    // The folder was created; the file is named to the second; the connection stays closed.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(kFileRe).match(files[0]).hasMatch()) << files[0].toStdString();
    const QDateTime at = QDateTime::fromString(files[0].left(14), "yyyyMMddHHmmss");
    // The milliseconds of before are dropped so a name stamped in its second passes; for example,
    // 10:00:05.730 becomes 10:00:05.000.
    EXPECT_TRUE(at >= before.addMSecs(-before.time().msec()) && at <= after) << files[0].toStdString();
    // After an exit backup the connection stays closed, since the program is ending.
    EXPECT_FALSE(DM().IsOpen());
  }
}

TEST_F(BackupFrmTest, ExitWindowChoices) {
  // Index 2 shows the exit window and lets the user choose.
  SysSet().FBackIndex = 2;
  const QString other = Home() + QString::fromUtf8("其它 文件夹");
  QDir().mkpath(other);
  struct Case {
    const char* name;
    std::function<void(TExitHintFrm*)> act;
    bool exits;
    QString folder;  // where a backup appears, empty for none
  };
  // Cancel, Esc and the close box return false and make nothing. Exit returns true without a
  // backup. Backup-and-exit writes into FBackPath, and the chosen-folder case writes into the
  // folder picked through SpeedButton1.
  const Case cases[] = {
      {"cancel", [](TExitHintFrm* f) { f->BitBtn3->click(); }, false, QString()},
      {"esc",
       [](TExitHintFrm* f) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(f, &esc);
       },
       false, QString()},
      {"close_box", [](TExitHintFrm* f) { f->close(); }, false, QString()},
      {"exit", [](TExitHintFrm* f) { f->BitBtn2->click(); }, true, QString()},
      {"backup_exit", [](TExitHintFrm* f) { f->BitBtn1->click(); }, true, SysSet().FBackPath},
      {"chosen_folder",
       [&](TExitHintFrm* f) {
         // nextFolder stays set for any later case, but only this case presses browse.
         nextFolder = other;
         f->SpeedButton1->click();
         EXPECT_EQ(f->txtPath->text(), other);
         f->BitBtn1->click();
       },
       true, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!DM().IsOpen()) {
      QString err;
      ASSERT_TRUE(DM().Open(DbPath(), SysSet().DbPassword(), &err));
    }
    // Both folders are emptied so each case's file count starts at zero.
    QDir(SysSet().FBackPath).removeRecursively();
    for (const QString& f : Files(other)) QFile::remove(other + "/" + f);
    WhenModal("TExitHintFrm", [&](QDialog* d) {
      auto* f = static_cast<TExitHintFrm*>(d);
      EXPECT_EQ(f->windowTitle(), QString::fromUtf8("退出软件"));
      EXPECT_EQ(f->Label1->text(), QString::fromUtf8("  推荐您在退出软件前备份数据，以免由于意外掉电"));
      EXPECT_EQ(f->Label2->text(), QString::fromUtf8("等事故损坏当前使用的数据使您的损失降低到最低。"));
      EXPECT_EQ(f->txtPath->text(), SysSet().FBackPath);
      EXPECT_TRUE(f->txtPath->isReadOnly());
      c.act(f);
    });
    EXPECT_EQ(ExitBackup(&main), c.exits);
    EXPECT_TRUE(messages.empty()) << Texts().join('\n').toStdString();
    const QStringList inBackPath = Files(SysSet().FBackPath), inOther = Files(other);
    if (c.folder.isEmpty()) {
      EXPECT_TRUE(inBackPath.isEmpty() && inOther.isEmpty());
      EXPECT_TRUE(DM().IsOpen());
    } else {
      // Only the folder the case names is checked for its single file.
      const QStringList got = c.folder == other ? inOther : inBackPath;
      ASSERT_EQ(got.size(), 1);
      EXPECT_TRUE(QRegularExpression(kFileRe).match(got[0]).hasMatch());
      EXPECT_FALSE(DM().IsOpen());
    }
  }
}

TEST_F(BackupFrmTest, FailedExitBackupLetsTheUserStay) {
  QFile file(Home() + "afile");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  SysSet().FBackIndex = 0;
  // The backup folder lies below a plain file, so it can never be created.
  SysSet().FBackPath = Home() + "afile/dbbak";
  for (const bool exitAnyway : {false, true}) {
    SCOPED_TRACE(exitAnyway);
    ClearMessages();
    // Each failure shows the error and then a question that defaults to No. The answer decides
    // whether ExitBackup returns true.
    Answer({exitAnyway});
    EXPECT_EQ(ExitBackup(&main), exitAnyway);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, msg::Kind::Error);
    EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8("无法创建备份文件夹"))) << messages[0].text.toStdString();
    EXPECT_EQ(messages[1].kind, msg::Kind::Question);
    EXPECT_FALSE(messages[1].defaultYes);
    // Staying, the program works on with its connection.
    EXPECT_EQ(DM().IsOpen(), !exitAnyway);
  }
}

TEST_F(BackupFrmTest, MainWindowCloseRunsTheExitBackup) {
  TForm1 w;
  SysSet().FBackIndex = 2;
  // With index 2 the close shows the exit window, which is cancelled here. close() then returns
  // false because the close event was ignored.
  WhenModal("TExitHintFrm", [](QDialog* d) { static_cast<TExitHintFrm*>(d)->BitBtn3->click(); });
  w.show();
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  // With index 1 no window appears and the close goes through.
  SysSet().FBackIndex = 1;
  EXPECT_TRUE(w.close());
}

// ---------------------------------------------------------------- POS-only end

TEST_F(BackupFrmTest, PosOnlyEndRunsTheExitBackupAndNeverLingers) {
  SysSet().FBackIndex = 2;
  // Without a counter to bring back, a cancelled exit still ends the run.
  if (!IsWindowRegistered("TPosSaleFrm")) {
    WhenModal("TExitHintFrm", [](QDialog* d) { static_cast<TExitHintFrm*>(d)->BitBtn3->click(); });
    RunPosOnlyCounter(&main);
    EXPECT_TRUE(Texts().contains(QString::fromUtf8("前台POS销售功能尚未开放")));
  }
  // With a counter: cancelling the exit brings it back; the second exit ends.
  int counters = 0;
  // The registered counter only counts how often it is opened.
  RegisterWindow("TPosSaleFrm", [&](QWidget*, int) { ++counters; });
  // The first exit window is cancelled, which brings the counter back. The second WhenModal is
  // armed inside that action, so it handles only the next exit window, where backup-and-exit is
  // pressed.
  WhenModal("TExitHintFrm", [&](QDialog* d) {
    static_cast<TExitHintFrm*>(d)->BitBtn3->click();
    WhenModal("TExitHintFrm", [](QDialog* d2) { static_cast<TExitHintFrm*>(d2)->BitBtn1->click(); });
  });
  RunPosOnlyCounter(&main);
  // One opening happens at the start and one after the cancelled exit.
  EXPECT_EQ(counters, 2);
  const QStringList files = Files(SysSet().FBackPath);
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(QRegularExpression(kFileRe).match(files[0]).hasMatch());
  EXPECT_FALSE(DM().IsOpen());
}

}  // namespace

namespace {

// Renders the windows offscreen; with TAVI_SHOTS=<folder> the pictures are kept there.
TEST_F(BackupFrmTest, WindowsRender) {
  TBackDBFrm backupFrm(&main, 0);
  fixture::SaveShot(backupFrm, "backupdb");
  TBackDBFrm restoreFrm(&main, 1);
  fixture::SaveShot(restoreFrm, "restoredb");
  TExitHintFrm exitFrm(&main);
  fixture::SaveShot(exitFrm, "exithint");
  TClearDBFrm clearFrm(&main);
  fixture::SaveShot(clearFrm, "cleardb");
  // A syslog row gives the log window something to show.
  DM().Exec("insert into syslog(eventdate,eventtype,eventcontent,operid) values(:d,'操作员登录','操作员【系统管理员】登录系统','000')",
            {NowText()});
  TSysLogFrm logFrm(&main);
  fixture::SaveShot(logFrm, "syslog");
}

}  // namespace

// The backup window refuses the live database as its file (chosen in the save
// dialog, here a link to it), and asks before backing up a damaged database.
TEST_F(BackupFrmTest, WindowRefusesTheDatabaseAndAsksAboutDamage) {
  // The connection is closed before the database file is linked and read.
  backup::CloseForCopy(DM());
  // A link to the live database, named like a backup file.
  ASSERT_TRUE(QFile::link(DbPath(), Home() + "link.tavibk"));
  // A byte snapshot, used to prove the refused backup left the database untouched.
  const QByteArray db = [&] {
    QFile f(DbPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  WhenModal("TBackDBFrm", [&](QDialog* d) {
    auto* f = static_cast<TBackDBFrm*>(d);
    // The path is typed directly, with no browse.
    f->LabeledEdit1->setText(Home() + "link.tavibk");
    f->BitBtn1->click();
  });
  TBackDBFrm::Execute(&main, 0);
  ASSERT_EQ(Texts().size(), 1);
  EXPECT_TRUE(Texts()[0].startsWith(QString::fromUtf8("数据备份失败：备份文件不能是数据库文件本身"))) << Texts()[0].toStdString();
  EXPECT_TRUE([&] {
    QFile f(DbPath());
    return f.open(QIODevice::ReadOnly) && f.readAll() == db;
  }());

  // A damaged page: the window asks; No makes no file, Yes makes one with a warning.
  DM().Close();
  {
    // Overwrites 64 bytes at a fixed offset inside the closed database file.
    QFile f(DbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(12 * 4096 + 300);
    f.write(QByteArray(64, 'Z'));
  }
  for (const bool yes : {false, true}) {
    ClearMessages();
    const QString file = Home() + (yes ? "yes.tavibk" : "no.tavibk");
    WhenModal("TBackDBFrm", [&](QDialog* d) {
      auto* f = static_cast<TBackDBFrm*>(d);
      f->LabeledEdit1->setText(file);
      f->BitBtn1->click();
    });
    // The reply is queued before Execute, because the damage question comes from inside the
    // window's Start.
    Answer({yes});
    TBackDBFrm::Execute(&main, 0);
    ASSERT_GE(Texts().size(), 1);
    EXPECT_TRUE(Texts()[0].startsWith(QString::fromUtf8("数据库已损坏"))) << Texts()[0].toStdString();
    EXPECT_TRUE(Texts()[0].endsWith(QString::fromUtf8("仍然备份吗？")));
    // A file is made only when the answer is Yes, and then a second message carries the damage
    // warning.
    EXPECT_EQ(QFileInfo::exists(file), yes);
    if (yes) {
      ASSERT_EQ(Texts().size(), 2);
      EXPECT_TRUE(Texts()[1].contains(QString::fromUtf8("警告：数据库已损坏"))) << Texts()[1].toStdString();
    } else {
      EXPECT_EQ(Texts().size(), 1);
    }
  }
}
