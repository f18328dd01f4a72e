// The backup and restore window of a shop on the database server, driven as
// a user would (file dialog replaced); skipped without a test server.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

#include "backup.h"
#include "backup_frm.h"
#include "pg_fixture.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {
// Turns a UTF-8 literal into a QString, so the Chinese texts below compare equal to what the
// window and the message list hold.
QString U(const char* s) { return QString::fromUtf8(s); }

// Runs act on the modal dialog of class cls once it is showing. TBackDBFrm::Execute blocks in the
// dialog's own event loop, so this must be called before Execute. It polls every 5 ms from that
// loop and records a failure after 1000 polls without a match.
void WhenModal(const char* cls, std::function<void(QDialog*)> act) {
  auto* timer = new QTimer;
  // Shared, because the [=] lambda holds copies; a plain int would restart at zero on every
  // timeout.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->inherits(cls) && w->isVisible()) {
      // The timer stops before act runs. act may open a nested event loop, for example through the
      // confirmation that Answer replies to. A still-running timer would then fire again and run
      // act a second time.
      timer->stop();
      timer->deleteLater();
      act(qobject_cast<QDialog*>(w));
    } else if (++*tries > 1000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window " << cls;
    }
  });
  timer->start(5);
}

class PgBackupFrmTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    if (!db.Ready()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
    ASSERT_TRUE(db.Create());
    // The company name at backup time. The first test later changes it to tell the restored state
    // from the replaced one.
    db.Exec("create table dbinfo (ComName text); insert into dbinfo values ('备份时')");
    // Writes the test server's connection into the settings, so the window backs up and restores
    // this database.
    db.Config().Write(SysSet().Ini());
    // The backup folder has a space and non-ASCII characters, so the path must survive both.
    SysSet().FBackPath = Home() + U("备份 文件");
    ASSERT_TRUE(SysSet().SaveSet());
    // Choosing a file returns nextFile instead of showing a dialog. TearDown puts back nullptr so
    // later tests see no leftover hook.
    TBackDBFrm::FileDialog = [this](QWidget*, bool, const QString&) { return nextFile; };
  }
  void TearDown() override {
    TBackDBFrm::FileDialog = nullptr;
    TaviTest::TearDown();
  }
  // The window's own messages. The window opens the program's connection
  // again afterwards; until the data module opens the server engine that
  // reconnect tries the file with the server's password and says so: not
  // this window's business, left out here.
  std::vector<msg::Message> Mine() const {
    std::vector<msg::Message> out;
    for (const msg::Message& m : messages)
      if (m.text != "file is encrypted or is not a database") out.push_back(m);
    return out;
  }
  // First row's value, or an empty string when the table has no rows.
  QString ComName() { return db.Rows("select ComName from dbinfo").value(0); }

  pgtest::TestDb db;
  QWidget main;
  QString nextFile;
};
}  // namespace

TEST_F(PgBackupFrmTest, WindowBacksUpTheServerAndRestoresIntoAFreshDatabase) {
  QString proposed;
  WhenModal("TBackDBFrm", [&](QDialog* d) {
    auto* f = static_cast<TBackDBFrm*>(d);
    // Read before clicking, because the window proposes the file name on opening.
    proposed = f->FileName();
    f->BitBtn1->click();
  });
  TBackDBFrm::Execute(&main, 0);
  // The name must be the escaped backup folder, a slash, exactly twelve digits and ".tavipg".
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(backup::BackupFolder()) + "/\\d{12}\\.tavipg$")
                  .match(proposed)
                  .hasMatch())
      << qPrintable(proposed);
  EXPECT_TRUE(Mine().empty()) << qPrintable(Texts().join('\n'));
  ASSERT_TRUE(QFile::exists(proposed));

  db.Exec("update dbinfo set ComName = '现在'");
  nextFile = proposed;
  WhenModal("TBackDBFrm", [&](QDialog* d) {
    auto* f = static_cast<TBackDBFrm*>(d);
    // SpeedButton1 takes nextFile through FileDialog. Answer must queue the "yes" before BitBtn1
    // is clicked, because the question is asked inside that click.
    f->SpeedButton1->click();
    Answer({true});
    f->BitBtn1->click();
  });
  // Drops the backup's messages so only the restore's two are counted.
  ClearMessages();
  TBackDBFrm::Execute(&main, 1);
  const auto messages = Mine();
  ASSERT_EQ(messages.size(), 2u) << qPrintable(Texts().join('\n'));
  EXPECT_EQ(messages[0].text, U("恢复数据库将覆盖现有数据，确定恢复备份数据库吗？"));
  EXPECT_EQ(messages[1].kind, msg::Kind::Info);
  EXPECT_TRUE(messages[1].text.startsWith(U("数据恢复完成！原来的数据库已保存为服务器上的数据库：") + db.Name() + "_old_"))
      << qPrintable(messages[1].text);
  EXPECT_EQ(ComName(), U("备份时"));
  // The text after the full-width colon is the name the replaced database was kept under. Querying
  // it shows the later value survived there.
  const QString kept = messages[1].text.section(U("："), 1);
  EXPECT_EQ(db.Rows("select ComName from dbinfo", {}, kept), QStringList{U("现在")});
}

TEST_F(PgBackupFrmTest, DamagedServerBackupIsRefusedAndTheShopStays) {
  nextFile = Home() + "bad.tavipg";
  QFile bad(nextFile);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("PGDMP but not really");
  bad.close();
  WhenModal("TBackDBFrm", [&](QDialog* d) {
    auto* f = static_cast<TBackDBFrm*>(d);
    f->SpeedButton1->click();
    f->BitBtn1->click();
  });
  TBackDBFrm::Execute(&main, 1);
  const auto messages = Mine();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].kind, msg::Kind::Error);
  EXPECT_TRUE(messages[1].text.startsWith(U("恢复失败：备份文件已损坏或不是数据库服务器的备份（"))) << qPrintable(messages[1].text);
  EXPECT_EQ(ComName(), U("备份时"));
  EXPECT_EQ(db.Databases(), QStringList{db.Name()});
}
