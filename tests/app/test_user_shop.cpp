// Where a shop lives: TAVISALE_HOME, a shop beside the program (the build
// tree), else the installed program's user shop in the user's data folder,
// made on the first start with the shared templates.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app_env.h"
#include "backup.h"
#include "first_start.h"
#include "sys_set.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Sets or clears environment variables for one test and puts them back after.
class EnvScope {
 public:
  void Set(const char* name, const QString& value) {
    Save(name);
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value.toUtf8());
  }
  ~EnvScope() {
    for (const auto& [name, had, value] : saved_) {
      if (had) qputenv(name.constData(), value);
      else qunsetenv(name.constData());
    }
  }

 private:
  void Save(const char* name) {
    for (const auto& s : saved_)
      if (std::get<0>(s) == name) return;
    saved_.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name), qgetenv(name));
  }
  std::vector<std::tuple<QByteArray, bool, QByteArray>> saved_;
};

bool Write(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(UserShop, ProgramDirectoryIsFoundInTheDocumentedOrder) {
  QTemporaryDir dir;
  const QString t = dir.path();
  const QString build = t + "/build/bin";           // a build tree: no shared folder
  const QString installed = t + "/root/usr/bin";    // an installed program
  const QString beside = t + "/portable/bin";       // installed, with a shop beside it
  for (const QString& d : {build, installed, beside, t + "/root/usr/share/tavisale", t + "/portable/share/tavisale"})
    ASSERT_TRUE(QDir().mkpath(d));
  ASSERT_TRUE(Write(beside + "/Setup.ini", "[BackSet]\n"));

  EXPECT_EQ(app::SharedDataDir(build), QString());
  EXPECT_EQ(app::SharedDataDir(installed), t + "/root/usr/share/tavisale");

  const struct {
    const char* name;
    QString tavisaleHome, xdg, home, exeDir, want;
  } cases[] = {
      {"TAVISALE_HOME first", t + "/elsewhere", t + "/xdg", t + "/h", installed, t + "/elsewhere"},
      {"build tree stays", {}, t + "/xdg", t + "/h", build, build},
      {"shop beside the program", {}, t + "/xdg", t + "/h", beside, beside},
      {"installed: XDG data folder", {}, t + "/xdg", t + "/h", installed, t + "/xdg/tavisale"},
      {"installed: no XDG_DATA_HOME", {}, QString(), t + "/h", installed, t + "/h/.local/share/tavisale"},
      {"installed: relative XDG_DATA_HOME is ignored", {}, "rel/xdg", t + "/h", installed,
       t + "/h/.local/share/tavisale"},
  };
  for (const auto& c : cases) {
    EnvScope env;
    env.Set("TAVISALE_HOME", c.tavisaleHome);
    env.Set("XDG_DATA_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(app::ResolveAppPath(c.exeDir), c.want) << c.name;
  }
}

TEST(UserShop, FirstStartMakesAShopWithItsOwnKeyAndTheTemplates) {
  QTemporaryDir dir;
  const QString shared = dir.path() + "/share/tavisale";
  ASSERT_TRUE(Write(shared + "/help.html", "<html>help</html>"));
  ASSERT_TRUE(Write(shared + "/report/Pos581.html", "receipt"));
  ASSERT_TRUE(Write(shared + "/report/sub/Label.html", "label"));
  const QString shop = dir.path() + U("/数据/tavisale/");

  app::SetAppPath(shop);
  ResetSysSet(app::AppPath());
  ASSERT_EQ(firststart::MakeShop(shop, false), QString());
  // Its own random key, written to Setup.ini; the database opens with it only.
  ResetSysSet(shop);
  const QString key = SysSet().DbPassword();
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(key).hasMatch()) << key.toStdString();
  EXPECT_TRUE(backup::CheckDatabase(shop + "data/tavidb.db", key).ok);
  EXPECT_FALSE(backup::CheckDatabase(shop + "data/tavidb.db", TSysSetCls::kDefaultDbPassword).ok);
  EXPECT_TRUE(QFileInfo(shop + "dbbak").isDir());
  EXPECT_EQ(QFileInfo(shop).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
  // A second first start refuses to overwrite the shop.
  const QByteArray db = Read(shop + "data/tavidb.db");
  EXPECT_TRUE(firststart::MakeShop(shop, false).startsWith(U("数据库已经存在："))) ;
  EXPECT_EQ(Read(shop + "data/tavidb.db"), db);

  // Templates: the missing ones are copied, a changed one stays the shop's.
  ASSERT_TRUE(Write(shop + "report/Pos581.html", "our own receipt"));
  QStringList copied = firststart::CopyTemplates(shared, shop);
  copied.sort();
  EXPECT_EQ(copied, (QStringList{shop + "help.html", shop + "report/sub/Label.html"}));
  EXPECT_EQ(Read(shop + "report/Pos581.html"), "our own receipt");
  EXPECT_EQ(Read(shop + "help.html"), "<html>help</html>");
  EXPECT_EQ(firststart::CopyTemplates(shared, shop), QStringList());
  // A build tree has no shared folder: nothing to copy.
  EXPECT_EQ(firststart::CopyTemplates(QString(), shop), QStringList());
}

TEST(UserShop, FirstStartWithTheDemoDataKeepsAKeyAlreadyInTheSettings) {
  QTemporaryDir dir;
  const QString shop = dir.path() + "/shop/";
  ASSERT_TRUE(Write(shop + "Setup.ini", "[database]\npassword=kept key\n"));
  app::SetAppPath(shop);
  ResetSysSet(shop);
  ASSERT_EQ(firststart::MakeShop(shop, true), QString());
  EXPECT_TRUE(backup::CheckDatabase(shop + "data/tavidb.db", "kept key").ok);
  EXPECT_EQ(Read(shop + "Setup.ini"), "[database]\npassword=kept key\n");
}
