// The database page of the settings window, driven by keys; the connection
// test against the private server of the test run (skipped without one).
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "app_env.h"
#include "db_config.h"
#include "dm.h"
#include "ini_file.h"
#include "open_shop.h"
#include "sys_set.h"
#include "sys_set_frm.h"
#include "shots.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
QString ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

class DbSettingsTest : public TaviTest {
 protected:
  // The page as a shop on its file shows it, whichever engine the run is on:
  // the settings name no server (the window reads its other settings
  // through the connection of the run).
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TaviTest::SetUp());
    QStringList kept;
    bool database = false;
    for (const QString& line : ReadFile(Home() + "Setup.ini").split('\n')) {
      if (line.startsWith('[')) database = line.trimmed() == "[database]";
      if (!database) kept << line;
    }
    QFile f(Home() + "Setup.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(kept.join('\n').toUtf8());
    f.close();
    ResetSysSet(app::AppPath());
    SysSet().LoadSet();
  }
  // The window open on the database page, shown so that keys reach it.
  void Open(TSysSetFrm& f) {
    f.show();
    QApplication::setActiveWindow(&f);
    f.PageControl1->setCurrentIndex(3);
    f.cbEngine->setFocus();
  }
  // Types text into the focused input (after clearing it) and presses Enter.
  void Type(TSysSetFrm& f, QWidget* expected, const QString& text) {
    ASSERT_EQ(QApplication::focusWidget(), expected) << qPrintable(expected->metaObject()->className());
    if (auto* e = qobject_cast<QLineEdit*>(expected)) e->selectAll();
    if (auto* s = qobject_cast<QSpinBox*>(expected)) s->selectAll();
    QTest::keyClicks(expected, text);
    QTest::keyClick(expected, Qt::Key_Return);
    (void)f;
  }
  // Chooses the server and fills in every field by keys; Enter on the last
  // field moves to the test button.
  void FillServer(TSysSetFrm& f, const TDbConfig& c) {
    QTest::keyClick(f.cbEngine, Qt::Key_Down);
    ASSERT_EQ(f.cbEngine->currentText(), U("PostgreSQL 服务器"));
    QTest::keyClick(f.cbEngine, Qt::Key_Return);
    Type(f, f.txtDbServer, c.server);
    Type(f, f.seDbPort, QString::number(c.port));
    Type(f, f.txtDbName, c.dbname);
    Type(f, f.txtDbUser, c.username);
    Type(f, f.txtDbPassword, c.password);
    ASSERT_EQ(QApplication::focusWidget(), f.btnTestConn);
  }
};
}  // namespace

TEST_F(DbSettingsTest, FileEngineHidesItsKeyAndServerFieldsWaitForTheServerChoice) {
  SysSet().Ini().WriteString("database", "password", "file-secret-1");
  ASSERT_TRUE(SysSet().Ini().Save());
  TSysSetFrm f;
  Open(f);
  EXPECT_EQ(f.PageControl1->tabText(3), U("数据库连接设置"));
  EXPECT_EQ(f.cbEngine->currentText(), U("内置加密数据库"));
  EXPECT_EQ(f.cbEngine->itemText(1), U("PostgreSQL 服务器"));
  EXPECT_TRUE(f.txtDbPassword->text().isEmpty());
  EXPECT_EQ(f.txtDbPassword->echoMode(), QLineEdit::Password);
  for (QWidget* w : std::initializer_list<QWidget*>{f.txtDbServer, f.seDbPort, f.txtDbName, f.txtDbUser,
                                                    f.txtDbPassword, f.btnTestConn})
    EXPECT_FALSE(w->isEnabled());
  // Saved on the file engine: the file's key is kept, the window showed none.
  f.BtnSaveClick();
  EXPECT_EQ(LastText(), U("保存完成，个别设置需要重新启动软件后生效！"));
  const QString ini = ReadFile(Home() + "Setup.ini");
  EXPECT_TRUE(ini.contains("password=file-secret-1")) << qPrintable(ini);
  EXPECT_TRUE(ini.contains("engine=sqlcipher")) << qPrintable(ini);
}

TEST_F(DbSettingsTest, AShopOnTheBuiltInKeyKeepsNoKeyInTheFile) {
  ASSERT_FALSE(SysSet().Ini().HasKey("database", "password"));
  TSysSetFrm f;
  Open(f);
  f.BtnSaveClick();
  ResetSysSet(app::AppPath());
  EXPECT_FALSE(SysSet().Ini().HasKey("database", "password"));
  EXPECT_EQ(SysSet().DbPassword(), QString::fromUtf8(TSysSetCls::kDefaultDbPassword));
}

TEST_F(DbSettingsTest, ServerSettingsAreSavedAndTheFileKeyComesBackWithTheFileEngine) {
  SysSet().Ini().WriteString("database", "password", "file-secret-2");
  ASSERT_TRUE(SysSet().Ini().Save());
  TDbConfig c;
  c.server = "db.shop.lan";
  c.port = 6543;
  c.dbname = "shop_one";
  c.username = "till";
  c.password = "pw'with\\odd chars";
  {
    TSysSetFrm f;
    Open(f);
    FillServer(f, c);
    fixture::SaveShot(f, "settings_database");
    f.BtnSaveClick();
    EXPECT_EQ(LastText(), U("保存完成，个别设置需要重新启动软件后生效！"));
  }
  ResetSysSet(app::AppPath());
  TDbConfig r = TDbConfig::Read(SysSet().Ini());
  EXPECT_TRUE(r.IsServer());
  EXPECT_EQ(r.server, c.server);
  EXPECT_EQ(r.port, 6543);
  EXPECT_EQ(r.dbname, "shop_one");
  EXPECT_EQ(r.username, "till");
  EXPECT_EQ(r.password, c.password);
  EXPECT_EQ(SysSet().Ini().ReadString("database", "filekey", QString()), "file-secret-2");
  {
    // Shown again: the server's password is there, masked.
    TSysSetFrm f;
    Open(f);
    EXPECT_EQ(f.cbEngine->currentIndex(), 1);
    EXPECT_EQ(f.txtDbPassword->text(), c.password);
    EXPECT_NE(f.txtDbPassword->displayText(), c.password);
    QTest::keyClick(f.cbEngine, Qt::Key_Up);
    EXPECT_FALSE(f.txtDbServer->isEnabled());
    f.BtnSaveClick();
  }
  ResetSysSet(app::AppPath());
  r = TDbConfig::Read(SysSet().Ini());
  EXPECT_FALSE(r.IsServer());
  EXPECT_EQ(SysSet().DbPassword(), "file-secret-2");
  EXPECT_EQ(r.server, c.server);  // the server's address stays for the next time
}

TEST_F(DbSettingsTest, MissingDatabaseNameIsRefusedOnSave) {
  TSysSetFrm f;
  Open(f);
  QTest::keyClick(f.cbEngine, Qt::Key_Down);
  f.txtDbName->clear();
  f.BtnSaveClick();
  EXPECT_EQ(LastText(), U("请填写数据库名和用户名！"));
  EXPECT_EQ(f.PageControl1->currentIndex(), 3);
  ResetSysSet(app::AppPath());
  EXPECT_FALSE(TDbConfig::Read(SysSet().Ini()).IsServer());
}

// A database name the server's programs would take as an option or as a
// connection text of its own is refused on saving and on the connection test.
TEST_F(DbSettingsTest, NamesThatLookLikeOptionsOrConnectionTextsAreRefused) {
  for (const char* name : {"--file=/tmp/x", "-dpostgres", "dbname=postgres", "host=evil dbname=shop",
                           "postgresql://evil/shop", "POSTGRES://evil/shop"}) {
    SCOPED_TRACE(name);
    TSysSetFrm f;
    Open(f);
    QTest::keyClick(f.cbEngine, Qt::Key_Down);
    f.txtDbName->setText(QString::fromUtf8(name));
    const QString want = U("数据库名“%1”会被数据库服务器的程序当作命令选项或连接字符串（数据库名不能以“-”开头，"
                           "不能含有“=”，也不能以“postgresql://”开头），请改用普通的数据库名！")
                             .arg(QString::fromUtf8(name));
    ClearMessages();
    f.btnTestConnClick();
    EXPECT_EQ(Texts(), QStringList{want});
    ClearMessages();
    f.BtnSaveClick();
    EXPECT_EQ(Texts(), QStringList{want});
    EXPECT_EQ(f.PageControl1->currentIndex(), 3);
    EXPECT_EQ(QApplication::focusWidget(), f.txtDbName);
    ResetSysSet(app::AppPath());
    EXPECT_FALSE(TDbConfig::Read(SysSet().Ini()).IsServer());
    EXPECT_FALSE(ReadFile(Home() + "Setup.ini").contains(QString::fromUtf8(name)));
  }
  // A name with a dash or an equals sign inside it is a name like any other: no refusal.
  TDbConfig c;
  for (const char* name : {"shop-2", "tavi_sale", "店铺"}) {
    c.dbname = QString::fromUtf8(name);
    EXPECT_EQ(c.NameProblem(), QString()) << name;
  }
}

// Settings written by hand that would reach another server than the one
// meant are refused where the program reads them, with what to change.
TEST_F(DbSettingsTest, ABadPortOrNameInTheFileIsToldNotGuessed) {
  struct Case {
    const char* port;
    const char* dbname;
    QString message;
  };
  const Case cases[] = {
      {"abc", "shop", U("设置文件 Setup.ini 的 [database] 中，数据库服务器的端口“abc”不是 1 到 65535 之间的数字，"
                       "没有连接数据库服务器。请在 Setup.ini 中改正端口（port），例如 5432。")},
      {"70000", "shop", U("设置文件 Setup.ini 的 [database] 中，数据库服务器的端口“70000”不是 1 到 65535 之间的数字，"
                         "没有连接数据库服务器。请在 Setup.ini 中改正端口（port），例如 5432。")},
      {"5433", "dbname=postgres",
       U("设置文件 Setup.ini 的 [database] 中，数据库名“dbname=postgres”会被数据库服务器的程序当作命令选项或连接字符串"
         "（数据库名不能以“-”开头，不能含有“=”，也不能以“postgresql://”开头），请改用普通的数据库名！")},
      {"5433", "shop", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    IniFile& ini = SysSet().Ini();
    ini.WriteString("database", "engine", "postgresql");
    ini.WriteString("database", "port", c.port);
    ini.WriteString("database", "dbname", c.dbname);
    EXPECT_EQ(TDbConfig::ReadProblem(ini), c.message);
    if (c.message.isEmpty()) continue;
    // The program's start refuses it with the same words, connecting nowhere.
    DM().Close();
    ClearMessages();
    EXPECT_FALSE(ConnectDatabase());
    EXPECT_EQ(Texts(), QStringList{c.message});
    EXPECT_FALSE(DM().IsOpen());
  }
  // The file engine does not read the server's settings.
  SysSet().Ini().WriteString("database", "engine", "sqlcipher");
  EXPECT_EQ(TDbConfig::ReadProblem(SysSet().Ini()), QString());
}

TEST_F(DbSettingsTest, ConnectionTestTellsSuccessOrTheServersReason) {
  const TDbConfig env = TDbConfig::FromTestEnv("postgres");
  if (!env.IsServer()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
  struct Case {
    const char* what;
    TDbConfig cfg;
    msg::Kind kind;
    QString starts;
    QString has;
  };
  TDbConfig wrongPw = env, deadPort = env, noDb = env;
  wrongPw.password = "not-the-password";
  deadPort.port = 1;
  noDb.dbname = "no_such_shop";
  const Case cases[] = {
      {"good", env, msg::Kind::Info, U("连接成功：数据库服务器 %1:%2，数据库 postgres").arg(env.server).arg(env.port), "PostgreSQL 15"},
      {"wrong password", wrongPw, msg::Kind::Error, U("连接失败。无法连接数据库服务器"), "password authentication failed"},
      {"dead port", deadPort, msg::Kind::Error, U("连接失败。无法连接数据库服务器 %1:1").arg(env.server), "Connection refused"},
      {"no database", noDb, msg::Kind::Error, U("连接失败。"), "database \"no_such_shop\" does not exist"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ClearMessages();
    TSysSetFrm f;
    Open(f);
    FillServer(f, k.cfg);
    // Enter on the focused button runs the test.
    QTest::keyClick(f.btnTestConn, Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, k.kind);
    EXPECT_TRUE(messages[0].text.startsWith(k.starts)) << qPrintable(messages[0].text);
    EXPECT_TRUE(messages[0].text.contains(k.has)) << qPrintable(messages[0].text);
    // The password is never part of what is shown.
    EXPECT_FALSE(messages[0].text.contains(k.cfg.password)) << qPrintable(messages[0].text);
  }
}
