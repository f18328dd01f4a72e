/*
 * Checks the shop settings object returned by SysSet(), its hot-key helpers and the two windows
 * that edit them, against files written into Home() and the shop database. Most tests write a
 * file, then call ResetSysSet followed by LoadSet so the global settings are read again as at
 * start, and then compare fields, files or the last message shown. Setup.ini holds most values,
 * the dbinfo table holds the shop's own data, and hotkey.dat holds key=action lines. The hot-key
 * list in memory changes through LoadHotKeys; saving the hot-key window does not refresh it.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QApplication>
#include <QTest>

#include "app_env.h"
#include "sys_set.h"
#include "sys_set_frm.h"
#include "tavi_fixture.h"

namespace {
// A failing ASSERT_TRUE here returns from this helper only; the failure is recorded, but the
// calling test goes on with the file unwritten.
void WriteFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}
// A file that cannot be opened reads as an empty string, so a contains() check on it fails rather
// than crashing.
QString ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}
}  // namespace

class SettingsTest : public TaviTest {};

TEST_F(SettingsTest, FreshInstallationUsesTheDefaults) {
  const TSysSetCls& s = SysSet();
  EXPECT_EQ(s.FSmallTitle, QString::fromUtf8("朔嘉服装销售管理系统"));
  EXPECT_EQ(s.FSmallFooter, QString::fromUtf8("谢谢惠顾，请保管好您的小票"));
  // Home() is joined to file names here and below without a separator, so it ends with one.
  EXPECT_EQ(s.FBackPath, Home() + "dbbak");
  EXPECT_FALSE(s.FUseMoneyBox);
  EXPECT_EQ(s.FMoneyBoxType, 3);
  EXPECT_EQ(s.FMoneyBoxPort, -1);
  EXPECT_EQ(s.FMoneyDecimal, 2);
  EXPECT_TRUE(s.FbHeadDspFullScr);
  EXPECT_TRUE(s.FbAutoBarCode);
  EXPECT_FALSE(s.FbAutoStyleID);
  EXPECT_EQ(s.FOneNMoney, 1.0);
  EXPECT_EQ(s.FiItemJianGe, 150);
  EXPECT_EQ(s.FPosTitle, QString::fromUtf8("朔嘉服装销售管理系统"));  // from dbinfo
}

TEST_F(SettingsTest, ANewShopsFileHasTheBuiltInKey) { EXPECT_EQ(SysSet().DbPassword(), "pelmud"); }

// The expected values give the rule per key: MoneyDecimal 7 or text gives 2 while -1 gives 0,
// BackIndex -3 gives 0 and 9 gives 2, OneNMoney 0.5, text or nan gives 1.0 while 10 is kept, and a
// flag reads true for a nonzero number but false for a word such as yes.
TEST_F(SettingsTest, GarbageGivesDefaultsOrTheNearestValidValue) {
  struct Case { const char* line; std::function<void(const TSysSetCls&)> check; };
  const Case cases[] = {
      {"[baseset]\nMoneyDecimal=7", [](const TSysSetCls& s) { EXPECT_EQ(s.FMoneyDecimal, 2); }},
      {"[baseset]\nMoneyDecimal=-1", [](const TSysSetCls& s) { EXPECT_EQ(s.FMoneyDecimal, 0); }},
      {"[baseset]\nMoneyDecimal=abc", [](const TSysSetCls& s) { EXPECT_EQ(s.FMoneyDecimal, 2); }},
      {"[baseset]\nbZearSale=yes", [](const TSysSetCls& s) { EXPECT_FALSE(s.FbZearSale); }},
      {"[baseset]\nbZearSale=5", [](const TSysSetCls& s) { EXPECT_TRUE(s.FbZearSale); }},
      {"[baseset]\nbautobarcode=0", [](const TSysSetCls& s) { EXPECT_FALSE(s.FbAutoBarCode); }},
      {"[BackSet]\nBackIndex=-3", [](const TSysSetCls& s) { EXPECT_EQ(s.FBackIndex, 0); }},
      {"[BackSet]\nBackIndex=9", [](const TSysSetCls& s) { EXPECT_EQ(s.FBackIndex, 2); }},
      {"[IntegralSet]\nOneNMoney=0.5", [](const TSysSetCls& s) { EXPECT_EQ(s.FOneNMoney, 1.0); }},
      {"[IntegralSet]\nOneNMoney=x", [](const TSysSetCls& s) { EXPECT_EQ(s.FOneNMoney, 1.0); }},
      {"[IntegralSet]\nOneNMoney=nan", [](const TSysSetCls& s) { EXPECT_EQ(s.FOneNMoney, 1.0); }},
      {"[IntegralSet]\nOneNMoney=10", [](const TSysSetCls& s) { EXPECT_EQ(s.FOneNMoney, 10.0); }},
      {"[IntegralSet]\nBeginMoney=-4", [](const TSysSetCls& s) { EXPECT_EQ(s.FBeginMoney, 0.0); }},
      {"[PrintSet]\nSmallStyle=12\nMoneyBoxType=-2\nMoneyBoxPort=8", [](const TSysSetCls& s) {
         // SmallStyle 12 becomes 3, MoneyBoxType -2 becomes 0 and MoneyBoxPort 8 becomes 2, each
         // held at an edge of its range.
         EXPECT_EQ(s.FSmallStyle, 3);
         EXPECT_EQ(s.FMoneyBoxType, 0);
         EXPECT_EQ(s.FMoneyBoxPort, 2);
       }},
      {"garbage without any section\n=\n[[[\nkey", [](const TSysSetCls& s) { EXPECT_EQ(s.FMoneyDecimal, 2); }},
      {"\xff\xfe\x00binary", [](const TSysSetCls& s) { EXPECT_EQ(s.FSmallStyle, 1); }},
  };
  for (const Case& c : cases) {
    WriteFile(Home() + "Setup.ini", QByteArray(c.line, static_cast<int>(strlen(c.line)) + (c.line[0] == '\xff' ? 9 : 0)));
    // Resetting first discards the previous case's values, so each check sees only what its own
    // file produced.
    ResetSysSet(app::AppPath());
    SysSet().LoadSet();
    // Inside the loop body the trace names the failing file text and ends with the iteration.
    SCOPED_TRACE(c.line);
    c.check(SysSet());
  }
}

// The titles mix commas, slashes, a backslash, an equals sign, outer spaces, quotes, a semicolon,
// a hash and brackets, characters an ini format can treat specially; each must reload unchanged,
// as must a backup path holding backslashes and a comma.
TEST_F(SettingsTest, TextsSurviveSaveAndReloadExactly) {
  const QStringList titles = {QString::fromUtf8("朔嘉服装, 店/二楼 \\ 收银=1号"), QString::fromUtf8("  前后有空格  "),
                              QString::fromUtf8("\"引号\""), QString::fromUtf8("a;b#c[d]")};
  for (const QString& t : titles) {
    SysSet().FSmallTitle = t;
    SysSet().FBackPath = "C:\\backup\\shop, 1";
    ASSERT_TRUE(SysSet().SaveSet());
    ResetSysSet(app::AppPath());
    SysSet().LoadSet();
    EXPECT_EQ(SysSet().FSmallTitle, t);
    EXPECT_EQ(SysSet().FBackPath, "C:\\backup\\shop, 1");
  }
  EXPECT_TRUE(ReadFile(Home() + "Setup.ini").contains(QString::fromUtf8("[PrintSet]")));
}

// SaveSet writes only its own keys: bautostyleid, getallhung and the database password stay as
// they were in the file, so the false FbAutoStyleID is lost on reload until SaveAutoStyleID writes
// it, and FbAutoDayRemind is written by SaveDayRemind.
TEST_F(SettingsTest, SaveSetLeavesItsOwnKeysAndOthersAlone) {
  WriteFile(Home() + "Setup.ini", "[database]\npassword=pelmud\n[setup]\ngetallhung=1\n[baseset]\nbautostyleid=1\nbAutoDayRemind=0\n");
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  EXPECT_TRUE(SysSet().FbAutoStyleID);
  EXPECT_FALSE(SysSet().FbAutoDayRemind);
  SysSet().FbAutoStyleID = false;  // not written by SaveSet
  SysSet().FMoneyDecimal = 0;
  SysSet().FMoneyBoxPort = 1;
  ASSERT_TRUE(SysSet().SaveSet());
  const QString text = ReadFile(Home() + "Setup.ini");
  EXPECT_TRUE(text.contains("bautostyleid=1"));
  EXPECT_TRUE(text.contains("getallhung=1"));
  EXPECT_TRUE(text.contains("password=pelmud"));
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  EXPECT_EQ(SysSet().FMoneyDecimal, 0);
  EXPECT_EQ(SysSet().FMoneyBoxPort, 1);
  EXPECT_TRUE(SysSet().FbAutoStyleID);
  SysSet().FbAutoStyleID = false;
  SysSet().FbAutoDayRemind = true;
  ASSERT_TRUE(SysSet().SaveAutoStyleID());
  ASSERT_TRUE(SysSet().SaveDayRemind());
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  EXPECT_FALSE(SysSet().FbAutoStyleID);
  EXPECT_TRUE(SysSet().FbAutoDayRemind);
}

TEST_F(SettingsTest, ShopDataLivesInTheDatabase) {
  SysSet().FPosTitle = QString::fromUtf8("欢迎光临");
  SysSet().FComName = QString::fromUtf8("朔嘉服装店");
  EXPECT_TRUE(SysSet().SaveComSet());
  // A NULL phone in dbinfo must read back as an empty string.
  DM().Exec("update dbinfo set ComTel=NULL");
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  EXPECT_EQ(SysSet().FPosTitle, QString::fromUtf8("欢迎光临"));
  EXPECT_EQ(SysSet().FComName, QString::fromUtf8("朔嘉服装店"));
  EXPECT_EQ(SysSet().FComTel, "");
  // With dbinfo gone, SaveComSet must report failure.
  DM().Exec("drop table dbinfo");
  EXPECT_FALSE(SysSet().SaveComSet());
}

// The cases fix the modifier offsets: Ctrl adds 16384 (F8 119 becomes 16503), Shift adds 8192 (F3
// 114 becomes 8306), Alt adds 32768 (F1 112 becomes 32880), and a keypad digit has its own number,
// keypad 5 giving 101 instead of 53.
TEST(HotKeyCodes, MapQtKeysToVirtualKeyNumbers) {
  struct Case { QKeyCombination qt; int sc; };
  const Case cases[] = {
      {Qt::Key_F8, 119}, {Qt::Key_F12, 123}, {Qt::CTRL | Qt::Key_G, 16455}, {Qt::ALT | Qt::Key_F1, 32880},
      {Qt::CTRL | Qt::Key_F8, 16503}, {Qt::CTRL | Qt::Key_P, 16464}, {Qt::SHIFT | Qt::Key_F3, 8306},
      {Qt::Key_Escape, 27}, {Qt::Key_Delete, 46}, {Qt::Key_5, 53}, {Qt::KeypadModifier | Qt::Key_5, 101},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtKeyToShortCut(c.qt.toCombined()), c.sc) << c.sc;
    // Turning the number back into a Qt key and converting again must give the same number, so
    // both directions agree.
    EXPECT_EQ(QtKeyToShortCut(ShortCutToQtKey(c.sc)), c.sc) << c.sc;
  }
  // A key with no mapping gives 0.
  EXPECT_EQ(QtKeyToShortCut(Qt::Key_unknown), 0);
  for (int a = 0; a < kHotKeyActionCount; ++a) EXPECT_FALSE(ShortCutText(DefaultHotKey(a)).isEmpty()) << a;
}

// Only three of the eight lines survive parsing; a line such as 120= with nothing after the equals
// sign gives no entry, so 120 finds -1, the value for no action.
TEST_F(SettingsTest, HotKeyFileSkipsBadLinesAndFindsTheFirstMatch) {
  WriteFile(Home() + "hotkey.dat", "119=0\r\nabc=1\r\n=3\r\n120=\r\n16455=2\r\n999999=1\r\n121=77\r\n16455=5\n");
  LoadHotKeys();
  ASSERT_EQ(HotKeys().size(), 3);
  EXPECT_EQ(FindHotKeyAction(119), 0);
  EXPECT_EQ(FindHotKeyAction(16455), 2);  // the first line with that key
  EXPECT_EQ(FindHotKeyAction(120), -1);
}

// The window shows the file's key for action 0 and the default for every other action; saving
// writes one key=action line per action in action order, each ended by CR LF, without refusing a
// key used twice.
TEST_F(SettingsTest, HotKeyWindowShowsDefaultsAndSavesEveryAction) {
  WriteFile(Home() + "hotkey.dat", "32880=0\r\n");
  TShortkeySetFrm f;
  f.FormShow();
  ASSERT_EQ(f.edits.size(), kHotKeyActionCount);
  EXPECT_EQ(f.edits[0]->ShortCut(), 32880);
  EXPECT_EQ(f.edits[1]->ShortCut(), 121);
  EXPECT_EQ(f.edits[2]->ShortCut(), 16455);
  f.edits[3]->SetShortCut(32880);  // the same key twice is written twice
  f.BtnSaveClick();
  EXPECT_EQ(LastText(), QString::fromUtf8("保存完成,重新启动软件后设置生效！"));
  const QString text = ReadFile(Home() + "hotkey.dat");
  EXPECT_EQ(text.count("\r\n"), kHotKeyActionCount);
  EXPECT_TRUE(text.startsWith("32880=0\r\n121=1\r\n16455=2\r\n32880=3\r\n"));
  // The list in memory changes at the next load only.
  EXPECT_EQ(FindHotKeyAction(121), -1);
  LoadHotKeys();
  // After the reload 32880 stands for actions 0 and 3, and the lookup returns the earlier one.
  EXPECT_EQ(FindHotKeyAction(32880), 0);
}

// The port list follows the drawer type: type 1 with port 2 offers three entries and shows COM3,
// type 0 refills it with LPT names, type 3 disables it, and type 2 enables the file field.
TEST_F(SettingsTest, SettingsWindowEditsEveryValue) {
  SysSet().FMoneyBoxType = 1;
  SysSet().FMoneyBoxPort = 2;
  TSysSetFrm f;
  f.FormShow();
  EXPECT_EQ(f.PageControl1->currentIndex(), 0);
  EXPECT_EQ(f.cbMoneyBoxPort->count(), 3);
  EXPECT_EQ(f.cbMoneyBoxPort->currentText(), "COM3");
  EXPECT_FALSE(f.txtMoneyBoxFile->isEnabled());
  f.cbMoneyBoxType->setCurrentIndex(0);
  f.cbMoneyBoxTypeChange();
  EXPECT_EQ(f.cbMoneyBoxPort->itemText(0), "LPT1");
  f.cbMoneyBoxType->setCurrentIndex(3);
  f.cbMoneyBoxTypeChange();
  EXPECT_FALSE(f.cbMoneyBoxPort->isEnabled());
  f.cbMoneyBoxType->setCurrentIndex(2);
  f.cbMoneyBoxTypeChange();
  EXPECT_TRUE(f.txtMoneyBoxFile->isEnabled());
  f.checks["bZearSale"]->setChecked(true);
  f.checks["bConsumptionPoints"]->setChecked(true);
  f.seMoneyDecimal->setValue(0);
  f.seOneNMoney->setValue(10);
  f.txtSmallTitle->setText(QString::fromUtf8("标题,一/二"));
  f.cbBackIndex->setCurrentIndex(2);
  f.BtnSaveClick();
  EXPECT_EQ(LastText(), QString::fromUtf8("保存完成，个别设置需要重新启动软件后生效！"));
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  EXPECT_TRUE(SysSet().FbZearSale);
  EXPECT_TRUE(SysSet().FbConsumptionPoints);
  EXPECT_EQ(SysSet().FMoneyDecimal, 0);
  EXPECT_EQ(SysSet().FOneNMoney, 10.0);
  EXPECT_EQ(SysSet().FSmallTitle, QString::fromUtf8("标题,一/二"));
  EXPECT_EQ(SysSet().FBackIndex, 2);
  EXPECT_EQ(SysSet().FMoneyBoxType, 2);
  EXPECT_EQ(SysSet().FMoneyBoxPort, 0);  // the list was rebuilt for LPT on the way

  // Saving without touching the drawer keeps the stored port.
  SysSet().FMoneyBoxType = 1;
  // A second window that is shown and saved at once must write back the type and port it loaded,
  // because its list never changes in between.
  SysSet().FMoneyBoxPort = 2;
  TSysSetFrm g;
  g.FormShow();
  g.BtnSaveClick();
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  EXPECT_EQ(SysSet().FMoneyBoxType, 1);
  EXPECT_EQ(SysSet().FMoneyBoxPort, 2);
}

// WriteDefaultHotKeys creates hotkey.dat only when the file is absent, and a shop's own file is
// left byte for byte; the keys the window shows must be the keys FindHotKeyAction resolves.
TEST_F(SettingsTest, ANewShopGetsTheDefaultHotKeysAndAShopKeepsItsOwn) {
  ASSERT_FALSE(QFile::exists(Home() + "hotkey.dat"));
  ASSERT_TRUE(WriteDefaultHotKeys());
  LoadHotKeys();
  ASSERT_EQ(HotKeys().size(), kHotKeyActionCount);
  // The keys the hot-key window shows are the keys that act.
  TShortkeySetFrm f;
  f.FormShow();
  for (int a = 0; a < kHotKeyActionCount; ++a) {
    EXPECT_EQ(FindHotKeyAction(DefaultHotKey(a)), a) << a;
    EXPECT_EQ(f.edits[a]->ShortCut(), DefaultHotKey(a)) << a;
  }
  WriteFile(Home() + "hotkey.dat", "32880=0\r\n");
  ASSERT_TRUE(WriteDefaultHotKeys());
  EXPECT_EQ(ReadFile(Home() + "hotkey.dat"), "32880=0\r\n");
}

TEST_F(SettingsTest, HotKeyWindowClosesOnEscAndRefusesAKeyInUse) {
  TShortkeySetFrm f;
  f.show();
  QApplication::setActiveWindow(&f);
  f.edits[hkBack]->setFocus();
  // F6 belongs to "挂单": refused, both keep theirs.
  QTest::keyClick(f.edits[hkBack], Qt::Key_F6);
  EXPECT_EQ(LastText(), QString::fromUtf8("快捷键【F6】已被【挂单】使用，请设置其它键！"));
  EXPECT_EQ(f.edits[hkBack]->ShortCut(), DefaultHotKey(hkBack));
  EXPECT_EQ(f.edits[hkHangup]->ShortCut(), DefaultHotKey(hkHangup));
  // A free key is taken.
  ClearMessages();
  // Shift+F9 is 8192 plus F9's 120 and is unused by the defaults, so it is taken with no message.
  QTest::keyClick(f.edits[hkBack], Qt::Key_F9, Qt::ShiftModifier);
  EXPECT_EQ(f.edits[hkBack]->ShortCut(), 8192 + 120);
  EXPECT_TRUE(messages.empty());
  // Esc is no hot key: it closes the window, nothing saved.
  QTest::keyClick(f.edits[hkBack], Qt::Key_Escape);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(f.edits[hkBack]->ShortCut(), 8192 + 120);
  EXPECT_FALSE(QFile::exists(Home() + "hotkey.dat"));
}

// Saving the settings without touching the drawer keeps its port, whatever
// the drawer's type.
TEST_F(SettingsTest, SavingKeepsTheDrawerPortOfEveryType) {
  // Types 0 to 3 are the four indexes the drawer type list is set to in the test above.
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    SysSet().FMoneyBoxType = type;
    SysSet().FMoneyBoxPort = 1;
    TSysSetFrm f;
    f.FormShow();
    f.BtnSaveClick();
    ResetSysSet(app::AppPath());
    SysSet().LoadSet();
    EXPECT_EQ(SysSet().FMoneyBoxType, type);
    EXPECT_EQ(SysSet().FMoneyBoxPort, 1);
    // The file itself must hold the port, not only the reloaded value.
    EXPECT_TRUE(ReadFile(Home() + "Setup.ini").contains("MoneyBoxPort=1"));
  }
}
