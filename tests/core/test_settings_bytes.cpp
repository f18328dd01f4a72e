// Saving the settings writes back every line it did not change byte for byte,
// and files of absurd size are refused, not read and not overwritten.
#include <QFile>

#include "app_env.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// Whether every line of want (with its line end) is a line of got, in the
// same order, and got begins with want's first line.
bool InOrder(const QByteArray& want, const QByteArray& got) {
  auto lines = [](const QByteArray& b) {
    QList<QByteArray> out;
    qsizetype pos = 0;
    while (pos < b.size()) {
      const qsizetype nl = b.indexOf('\n', pos);
      const qsizetype end = nl < 0 ? b.size() : nl + 1;
      out << b.mid(pos, end - pos);
      pos = end;
    }
    return out;
  };
  const QList<QByteArray> w = lines(want), g = lines(got);
  if (w.isEmpty() || g.isEmpty() || g[0] != w[0]) return false;
  qsizetype j = 0;
  for (const QByteArray& line : g)
    if (j < w.size() && line == w[j]) ++j;
  return j == w.size();
}

class SettingsBytes : public TaviTest {
 protected:
  QString Ini() const { return Home() + "Setup.ini"; }
  // Loads the file as the program does at start.
  void Load() {
    ResetSysSet(app::AppPath());
    SysSet().LoadSet();
  }
};

// Each file is saved after one value changed: only that value's line differs.
TEST_F(SettingsBytes, SaveRewritesOnlyTheChangedLine) {
  const QByteArray bom("\xEF\xBB\xBF");
  struct Case {
    const char* name;
    QByteArray before;
    QByteArray after;  // with BackIndex set to 2
  };
  const Case cases[] = {
      {"line starting with =", "[BackSet]\r\n=orphan value\r\nBackIndex=0\r\n",
       "[BackSet]\r\n=orphan value\r\nBackIndex=2\r\n"},
      {"keys under []", "[BackSet]\r\nBackIndex=1\r\n[]\r\nloose=1\r\n", "[BackSet]\r\nBackIndex=2\r\n[]\r\nloose=1\r\n"},
      {"two byte-order marks", bom + bom + "[database]\npassword=k3y\n[BackSet]\nBackIndex=0\n",
       bom + bom + "[database]\npassword=k3y\n[BackSet]\nBackIndex=2\n"},
      {"mixed line ends, comments, odd spacing",
       "; shop settings\n[BackSet]\r\n  BackIndex = 1 \n# note\r\nBackPath=/srv/bk\n[PrintSet]\nSmallTitle= a/b \n",
       "; shop settings\n[BackSet]\r\n  BackIndex =2\n# note\r\nBackPath=/srv/bk\n[PrintSet]\nSmallTitle= a/b \n"},
      {"bytes that are no UTF-8, no last line end", "[x]\nk=\xff\xfe\n[BackSet]\nBackIndex=0",
       "[x]\nk=\xff\xfe\n[BackSet]\nBackIndex=2\n"},  // more keys follow it now
      {"numbers written otherwise", "[BackSet]\nBackIndex=00\n[baseset]\nbZearSale=01\nMoneyDecimal=+2\n",
       "[BackSet]\nBackIndex=2\n[baseset]\nbZearSale=01\nMoneyDecimal=+2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(Ini(), c.before);
    Load();
    const QString key = SysSet().DbPassword();
    SysSet().FBackIndex = 2;
    ASSERT_TRUE(SysSet().SaveSet());
    const QByteArray saved = Bytes(Ini());
    // Keys the file lacked are added to their sections; every line of the
    // expected file is there byte for byte, in its order, the first one first.
    EXPECT_TRUE(InOrder(c.after, saved)) << saved.toStdString();
    Load();
    EXPECT_EQ(SysSet().FBackIndex, 2);
    EXPECT_EQ(SysSet().DbPassword(), key);
    // A second save without changes writes the same bytes.
    ASSERT_TRUE(SysSet().SaveSet());
    EXPECT_TRUE(Bytes(Ini()) == saved);
  }
}

// The key survives every save, also behind byte-order marks.
TEST_F(SettingsBytes, DatabaseKeyBehindByteOrderMarksIsReadAndKept) {
  Write(Ini(), "\xEF\xBB\xBF\xEF\xBB\xBF[database]\r\npassword=s3cret\r\n");
  Load();
  EXPECT_EQ(SysSet().DbPassword(), "s3cret");
  SysSet().FSmallTitle = QString::fromUtf8("新店");
  ASSERT_TRUE(SysSet().SaveSet());
  Load();
  EXPECT_EQ(SysSet().DbPassword(), "s3cret");
  EXPECT_EQ(SysSet().FSmallTitle, QString::fromUtf8("新店"));
  EXPECT_TRUE(Bytes(Ini()).startsWith("\xEF\xBB\xBF\xEF\xBB\xBF[database]\r\npassword=s3cret\r\n"));
}

// Files of absurd size are not read, said so, and never overwritten.
TEST_F(SettingsBytes, AbsurdlyLargeFilesAreRefusedWithAMessage) {
  QByteArray big = "[BackSet]\r\nBackIndex=1\r\n";
  big += QByteArray(3 << 20, ';');
  Write(Ini(), big);
  Load();
  EXPECT_TRUE(SysSet().Ini().LoadError().startsWith(QString::fromUtf8("设置文件过大"))) << SysSet().Ini().LoadError().toStdString();
  EXPECT_EQ(SysSet().FBackIndex, 0);
  SysSet().FBackIndex = 2;
  EXPECT_FALSE(SysSet().SaveSet());
  EXPECT_TRUE(Bytes(Ini()) == big);

  QByteArray keys;
  while (keys.size() < (3 << 20)) keys += "119=0\r\n";
  Write(Home() + "hotkey.dat", keys);
  const QString err = LoadHotKeys();
  EXPECT_TRUE(err.startsWith(QString::fromUtf8("快捷键文件过大"))) << err.toStdString();
  EXPECT_TRUE(HotKeys().isEmpty());
  Write(Home() + "hotkey.dat", "119=0\r\n");
  EXPECT_EQ(LoadHotKeys(), QString());
  EXPECT_EQ(HotKeys().size(), 1);
}

}  // namespace
