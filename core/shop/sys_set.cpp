/*
 * Keeps the shop's settings in one TSysSetCls object, which reads and writes Setup.ini through
 * IniFile and the shop's data row in DBInfo through DM(). It also keeps the POS hot keys read from
 * hotkey.dat. The constructor only loads the file: fields keep their in-class defaults until
 * LoadSet copies the keys in, and the Save methods write fields back into ini_ before saving the
 * whole file. Hot keys live in a module list that LoadHotKeys replaces and FindHotKeyAction
 * searches; QtKeyToShortCut and ShortCutToQtKey convert between Qt key combinations and the stored
 * shortcut numbers.
 */
#include "sys_set.h"

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QSaveFile>
#include <memory>

#include "app_env.h"
#include "dm.h"

// Stored as UTF-8 bytes; every use goes through QString::fromUtf8.
const char* const TSysSetCls::kDefaultTitle = "朔嘉服装销售管理系统";
const char* const TSysSetCls::kDefaultFooter = "谢谢惠顾，请保管好您的小票";
const char* const TSysSetCls::kDefaultDbPassword = "pelmud";

namespace {
// Assumes lo <= hi; Clamp(5, 0, 2) is 2 and Clamp(-3, 0, 2) is 0.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
const QString kBase = "baseset", kIntegral = "IntegralSet", kBack = "BackSet", kPrint = "PrintSet",
              kBarcode = "barcode";
}  // namespace

// Paths are joined without a separator, so appPath must end with one. FBackPath, title and footer
// get the same defaults LoadSet uses, so they are usable before LoadSet; the other fields keep
// their in-class values until LoadSet runs.
TSysSetCls::TSysSetCls(const QString& appPath) : appPath_(appPath), ini_(appPath + "Setup.ini") {
  FBackPath = appPath_ + "dbbak";
  FSmallTitle = QString::fromUtf8(kDefaultTitle);
  FSmallFooter = QString::fromUtf8(kDefaultFooter);
  ini_.Load();
}

QString TSysSetCls::DbPassword() const {
  return ini_.ReadString("database", "password", QString::fromUtf8(kDefaultDbPassword));
}

int TSysSetCls::DbCacheMb() const {
  // The page cache of the connection: [database] cachemb, 8 MB to 4 GB.
  return Clamp(ini_.ReadInteger("database", "cachemb", TDM::kDefaultCacheMb), 8, 4096);
}

void TSysSetCls::LoadSet() {
  // Re-reads the file first, so its current content is used rather than what was read at
  // construction; unsaved changes to the fields are overwritten.
  ini_.Load();
  const IniFile& i = ini_;
  FbZearSale = i.ReadBool(kBase, "bZearSale", false);
  FbReckonOffers = i.ReadBool(kBase, "bReckonOffers", false);
  FbDebts = i.ReadBool(kBase, "bDebts", false);
  FbGift = i.ReadBool(kBase, "bGift", false);
  FbGiftTips = i.ReadBool(kBase, "bGiftTips", false);
  FbModRebate = i.ReadBool(kBase, "bModRebate", false);
  FbModPrice = i.ReadBool(kBase, "bModPrice", false);
  FbReckonPrint = i.ReadBool(kBase, "bReckonPrint", false);
  FbBirthdayTips = i.ReadBool(kBase, "bBirthdayTips", false);
  FbSmallDspName = i.ReadBool(kBase, "bSmallDspName", true);
  FbSmallDspCltName = i.ReadBool(kBase, "bSmallDspCltName", true);
  FbFrontDefClt = i.ReadBool(kBase, "bFrontDefClt", true);
  FbChangeToPrepaid = i.ReadBool(kBase, "bChangeToPrepaid", false);
  FbHeadDspFullScr = i.ReadBool(kBase, "bHeadDspFullScr", true);
  // A stored 5 becomes 2 and a stored -1 becomes 0.
  FMoneyDecimal = Clamp(i.ReadInteger(kBase, "MoneyDecimal", 2), 0, 2);
  FbGoodsAction = i.ReadBool(kBase, "bgoodsaction", false);
  FbCltConfirmFind = i.ReadBool(kBase, "bCltConfirmFind", false);
  FbAutoBarCode = i.ReadBool(kBase, "bautobarcode", true);
  FbAutoStyleID = i.ReadBool(kBase, "bautostyleid", false);
  FbAutoDayRemind = i.ReadBool(kBase, "bAutoDayRemind", true);

  FbConsumptionPoints = i.ReadBool(kIntegral, "bConsumptionPoints", false);
  FbBirthdayDouble = i.ReadBool(kIntegral, "bBirthdayDouble", false);
  // Points are earned per whole amount from 1 up; less would divide by zero
  // or hand out points for nothing.
  FOneNMoney = i.ReadFloat(kIntegral, "OneNMoney", 1);
  if (FOneNMoney < 1) FOneNMoney = 1;
  FBeginMoney = i.ReadFloat(kIntegral, "BeginMoney", 0);
  if (FBeginMoney < 0) FBeginMoney = 0;

  FBackIndex = Clamp(i.ReadInteger(kBack, "BackIndex", 0), 0, 2);
  FBackPath = i.ReadString(kBack, "BackPath", appPath_ + "dbbak");
  // A BackPath of only spaces counts as unset, so the backup folder is never an empty path.
  if (FBackPath.trimmed().isEmpty()) FBackPath = appPath_ + "dbbak";

  // -1 is the lowest value kept; anything lower becomes -1.
  FNormalPrintIdx = std::max(-1, i.ReadInteger(kPrint, "NormalPrintIdx", -1));
  FSmallPrintIdx = std::max(-1, i.ReadInteger(kPrint, "SmallPrintIdx", -1));
  FSmallTitle = i.ReadString(kPrint, "SmallTitle", QString::fromUtf8(kDefaultTitle));
  FSmallFooter = i.ReadString(kPrint, "SmallFooter", QString::fromUtf8(kDefaultFooter));
  FSmallStyle = Clamp(i.ReadInteger(kPrint, "SmallStyle", 1), 0, 3);
  FUseMoneyBox = i.ReadBool(kPrint, "UseMoneyBox", false);
  FReckonOpenBox = i.ReadBool(kPrint, "ReckonOpenBox", false);
  FMoneyBoxType = Clamp(i.ReadInteger(kPrint, "MoneyBoxType", 3), 0, 3);
  // The port ranges from -1 to 2, so a stored 7 becomes 2.
  FMoneyBoxPort = Clamp(i.ReadInteger(kPrint, "MoneyBoxPort", -1), -1, 2);
  FOpenMoneyBoxFile = i.ReadString(kPrint, "OpenMoneyBoxFile", QString());
  FRawReceipt = i.ReadBool(kPrint, "RawReceipt", false);
  FReceiptTarget = i.ReadString(kPrint, "ReceiptTarget", QString()).trimmed();
  FReceiptColumns = i.ReadInteger(kPrint, "ReceiptColumns", 0);
  // Only the three widths are accepted; any other value, such as 40, falls back to 0.
  if (FReceiptColumns != 32 && FReceiptColumns != 42 && FReceiptColumns != 48) FReceiptColumns = 0;

  // Negative values are raised to 0.
  FiItemCount = std::max(0, i.ReadInteger(kBarcode, "itemcount", 2));
  FiItemJianGe = std::max(0, i.ReadInteger(kBarcode, "ItemJianGe", 150));

  // Cleared first, so the fields stay empty, rather than keeping old values, when the database is
  // closed, the query returns no result set or it fails.
  FPosTitle = FComName = FComAddr = FComTel = FComLinker = QString();
  if (DM().IsOpen()) {
    try {
      PResultSet rs = DM().RunSql("select * from DBInfo");
      if (rs) {
        FPosTitle = rs->Str("postitle");
        FComName = rs->Str("ComName");
        FComAddr = rs->Str("ComAddr");
        FComTel = rs->Str("ComTel");
        FComLinker = rs->Str("ComLinker");
      }
    } catch (const EDbError& e) {
      // The error is logged and swallowed, so the file settings loaded above still apply.
      qWarning("tavisale: shop data not read: %s", qPrintable(e.Text()));
    }
  }
}

// Values are written as held, without the clamping LoadSet applies, so an out-of-range field
// reaches the file and is corrected only by the next LoadSet. The two keys left out keep whatever
// ini_ last held for them.
bool TSysSetCls::SaveSet() {
  IniFile& i = ini_;
  i.WriteBool(kBase, "bZearSale", FbZearSale);
  i.WriteBool(kBase, "bReckonOffers", FbReckonOffers);
  i.WriteBool(kBase, "bDebts", FbDebts);
  i.WriteBool(kBase, "bGift", FbGift);
  i.WriteBool(kBase, "bGiftTips", FbGiftTips);
  i.WriteBool(kBase, "bModRebate", FbModRebate);
  i.WriteBool(kBase, "bModPrice", FbModPrice);
  i.WriteBool(kBase, "bReckonPrint", FbReckonPrint);
  i.WriteBool(kBase, "bBirthdayTips", FbBirthdayTips);
  i.WriteBool(kBase, "bSmallDspName", FbSmallDspName);
  i.WriteBool(kBase, "bSmallDspCltName", FbSmallDspCltName);
  i.WriteBool(kBase, "bFrontDefClt", FbFrontDefClt);
  i.WriteBool(kBase, "bChangeToPrepaid", FbChangeToPrepaid);
  i.WriteBool(kBase, "bHeadDspFullScr", FbHeadDspFullScr);
  i.WriteInteger(kBase, "MoneyDecimal", FMoneyDecimal);
  i.WriteBool(kBase, "bgoodsaction", FbGoodsAction);
  i.WriteBool(kBase, "bCltConfirmFind", FbCltConfirmFind);
  i.WriteBool(kBase, "bautobarcode", FbAutoBarCode);
  i.WriteBool(kIntegral, "bConsumptionPoints", FbConsumptionPoints);
  i.WriteBool(kIntegral, "bBirthdayDouble", FbBirthdayDouble);
  i.WriteFloat(kIntegral, "OneNMoney", FOneNMoney);
  i.WriteFloat(kIntegral, "BeginMoney", FBeginMoney);
  i.WriteInteger(kBack, "BackIndex", FBackIndex);
  i.WriteString(kBack, "BackPath", FBackPath);
  i.WriteInteger(kPrint, "NormalPrintIdx", FNormalPrintIdx);
  i.WriteInteger(kPrint, "SmallPrintIdx", FSmallPrintIdx);
  i.WriteString(kPrint, "SmallTitle", FSmallTitle);
  i.WriteString(kPrint, "SmallFooter", FSmallFooter);
  i.WriteInteger(kPrint, "SmallStyle", FSmallStyle);
  i.WriteBool(kPrint, "UseMoneyBox", FUseMoneyBox);
  i.WriteBool(kPrint, "ReckonOpenBox", FReckonOpenBox);
  i.WriteInteger(kPrint, "MoneyBoxType", FMoneyBoxType);
  i.WriteInteger(kPrint, "MoneyBoxPort", FMoneyBoxPort);
  i.WriteString(kPrint, "OpenMoneyBoxFile", FOpenMoneyBoxFile);
  i.WriteBool(kPrint, "RawReceipt", FRawReceipt);
  i.WriteString(kPrint, "ReceiptTarget", FReceiptTarget);
  i.WriteInteger(kPrint, "ReceiptColumns", FReceiptColumns);
  i.WriteInteger(kBarcode, "itemcount", FiItemCount);
  i.WriteInteger(kBarcode, "ItemJianGe", FiItemJianGe);
  return i.Save();
}

// Only this key is set, but Save writes the whole in-memory file, so other keys changed in ini_
// since the last save are written too.
bool TSysSetCls::SaveAutoStyleID() {
  ini_.WriteBool(kBase, "bautostyleid", FbAutoStyleID);
  return ini_.Save();
}

bool TSysSetCls::SaveDayRemind() {
  ini_.WriteBool(kBase, "bAutoDayRemind", FbAutoDayRemind);
  return ini_.Save();
}

// The update has no where clause, so it sets every DBInfo row. Any EDbError becomes false with
// nothing logged, so the caller has to report the failure.
bool TSysSetCls::SaveComSet() {
  try {
    DM().RunSql("update DBInfo Set PosTitle=:pt,ComName=:cn,ComAddr=:ca,ComTel=:ct,ComLinker=:cl",
                {FPosTitle, FComName, FComAddr, FComTel, FComLinker}, true);
    return true;
  } catch (const EDbError&) {
    return false;
  }
}

namespace {
std::unique_ptr<TSysSetCls> g_set;
// Filled only by LoadHotKeys; until then FindHotKeyAction returns -1 for every key.
QList<HotKey> g_hotKeys;
}  // namespace

TSysSetCls& SysSet() {
  // Built on first use for app::AppPath(); its fields hold defaults until someone calls LoadSet.
  if (!g_set) g_set = std::make_unique<TSysSetCls>(app::AppPath());
  return *g_set;
}

// The previous object is destroyed, so references taken from SysSet before this call no longer
// refer to a live object.
void ResetSysSet(const QString& appPath) { g_set = std::make_unique<TSysSetCls>(appPath); }

// ---------------------------------------------------------------- hot keys

int DefaultHotKey(int action) {
  static const int defaults[kHotKeyActionCount] = {119, 121, 16455, 120, 16503, 117, 118, 123, 114, 116, 122, 16464};
  // An action outside 0 to kHotKeyActionCount-1 yields 0, which ShortCutToQtKey turns into no key.
  return action >= 0 && action < kHotKeyActionCount ? defaults[action] : 0;
}

QString HotKeyLabel(int action) {
  static const char* const labels[kHotKeyActionCount] = {
      "结帐", "修改销售记录", "设置记录为赠送", "退货", "打开钱箱", "挂单",
      "取单", "锁定屏幕", "打开客户查找窗口", "打开商品查找窗口", "打开积分兑换", "补打小票"};
  // An out-of-range action gives an empty string.
  return action >= 0 && action < kHotKeyActionCount ? QString::fromUtf8(labels[action]) : QString();
}

QString LoadHotKeys() {
  QFile f(app::AppPath() + "hotkey.dat");
  // A missing or unreadable file leaves the current list as it is and returns no message.
  if (!f.open(QIODevice::ReadOnly)) return QString();
  // One line per action: a file of absurd size is no hot-key file.
  if (f.size() > IniFile::kMaxSize) {
    // The list is emptied, so no line from the file is used; the returned text is for the caller
    // to show.
    g_hotKeys.clear();
    return QString::fromUtf8("快捷键文件过大（%1 字节），没有读取，前台只使用固定的按键：%2")
        .arg(f.size())
        .arg(QDir::toNativeSeparators(f.fileName()));
  }
  QList<HotKey> keys;
  // Reading at most kMaxSize bytes caps the text even if the file grew after the size check.
  const QString text = QString::fromUtf8(f.read(IniFile::kMaxSize));
  for (const QString& raw : text.split('\n')) {
    // trimmed() also strips the \r of the \r\n endings that SaveHotKeys writes.
    const QString line = raw.trimmed();
    const int eq = line.indexOf('=');
    // Drops empty lines, lines without '=' and lines that start with it, such as "=3".
    if (eq <= 0) continue;
    bool ok1 = false, ok2 = false;
    const int sc = line.left(eq).trimmed().toInt(&ok1);
    const int act = line.mid(eq + 1).trimmed().toInt(&ok2);
    // "113=0" is kept; "0=4", "70000=1" (above 0xFFFF) and any action of 12 or more are skipped.
    if (!ok1 || !ok2 || sc <= 0 || sc > 0xFFFF || act < 0 || act >= kHotKeyActionCount) continue;
    keys.append(HotKey{sc, act});
  }
  // The list is replaced only after the whole file has been parsed. Duplicate shortcuts are all
  // kept; FindHotKeyAction uses the first.
  g_hotKeys = keys;
  return QString();
}

const QList<HotKey>& HotKeys() { return g_hotKeys; }

int FindHotKeyAction(int shortcut) {
  for (const HotKey& k : g_hotKeys)
    if (k.shortcut == shortcut) return k.action;
  return -1;
}

bool SaveHotKeys(const QList<HotKey>& keys) {
  QString out;
  for (const HotKey& k : keys) out += QString("%1=%2\r\n").arg(k.shortcut).arg(k.action);
  // QSaveFile writes to a temporary file and replaces hotkey.dat only on commit, so a failed write
  // leaves the old file intact. The in-memory list is not changed; LoadHotKeys must run for the
  // new keys to take effect.
  QSaveFile f(app::AppPath() + "hotkey.dat");
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(out.toUtf8());
  return f.commit();
}

QList<HotKey> DefaultHotKeys() {
  QList<HotKey> keys;
  for (int a = 0; a < kHotKeyActionCount; ++a) keys.append(HotKey{DefaultHotKey(a), a});
  return keys;
}

bool WriteDefaultHotKeys() {
  // An existing file counts as success without being read, even if it is empty or malformed.
  if (QFile::exists(app::AppPath() + "hotkey.dat")) return true;
  return SaveHotKeys(DefaultHotKeys());
}

namespace {
struct KeyPair {
  int qt;
  int vk;
};
// Keys that no arithmetic rule covers, paired with their virtual-key codes. Return and Enter both
// give 13, and the reverse lookup finds Return first.
const KeyPair kKeys[] = {
    {Qt::Key_Backspace, 8},  {Qt::Key_Tab, 9},       {Qt::Key_Return, 13},   {Qt::Key_Enter, 13},
    {Qt::Key_Pause, 19},     {Qt::Key_CapsLock, 20}, {Qt::Key_Escape, 27},   {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},    {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},      {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},      {Qt::Key_Up, 38},       {Qt::Key_Right, 39},    {Qt::Key_Down, 40},
    {Qt::Key_Print, 44},     {Qt::Key_Insert, 45},   {Qt::Key_Delete, 46},   {Qt::Key_Asterisk, 106},
    {Qt::Key_Plus, 107},     {Qt::Key_Minus, 109},   {Qt::Key_Period, 190},  {Qt::Key_Slash, 191},
    {Qt::Key_Semicolon, 186}, {Qt::Key_Equal, 187},  {Qt::Key_Comma, 188},   {Qt::Key_QuoteLeft, 192},
    {Qt::Key_BracketLeft, 219}, {Qt::Key_Backslash, 220}, {Qt::Key_BracketRight, 221}, {Qt::Key_Apostrophe, 222},
};
}  // namespace

int QtKeyToShortCut(int combined) {
  const int key = combined & ~Qt::KeyboardModifierMask;
  const int mods = combined & Qt::KeyboardModifierMask;
  int vk = 0;
  // F1..F24 map to 112..135, so F2 gives 112 + 1 = 113. Letter and digit codes pass through
  // unchanged, and keypad digits start at 96.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) vk = 112 + (key - Qt::Key_F1);
  else if (key >= Qt::Key_A && key <= Qt::Key_Z) vk = key;  // same codes as the letters
  else if (key >= Qt::Key_0 && key <= Qt::Key_9) vk = (mods & Qt::KeypadModifier) ? 96 + (key - Qt::Key_0) : key;
  else
    for (const KeyPair& p : kKeys)
      if (p.qt == key) {
        vk = p.vk;
        break;
      }
  // Keys not covered, such as a lone modifier, give 0 whatever the modifiers are.
  if (vk == 0) return 0;
  // Each modifier adds its own bit: Ctrl+Shift+A is 65 + 8192 + 16384 = 24641.
  if (mods & Qt::ShiftModifier) vk += 8192;
  if (mods & Qt::ControlModifier) vk += 16384;
  if (mods & Qt::AltModifier) vk += 32768;
  return vk;
}

int ShortCutToQtKey(int sc) {
  if (sc <= 0) return 0;
  // Only the low byte is the key: 24641 & 0xFF = 65, and bits 8192 and 16384 give Shift and Ctrl.
  // Bits between 256 and 8191 are ignored.
  const int vk = sc & 0xFF;
  int mods = 0;
  if (sc & 8192) mods |= Qt::ShiftModifier;
  if (sc & 16384) mods |= Qt::ControlModifier;
  if (sc & 32768) mods |= Qt::AltModifier;
  int key = 0;
  if (vk >= 112 && vk <= 135) key = Qt::Key_F1 + (vk - 112);
  else if (vk >= 'A' && vk <= 'Z') key = vk;
  else if (vk >= '0' && vk <= '9') key = vk;
  else if (vk >= 96 && vk <= 105) {
    key = Qt::Key_0 + (vk - 96);
    mods |= Qt::KeypadModifier;
  } else
    for (const KeyPair& p : kKeys)
      if (p.vk == vk) {
        key = p.qt;
        break;
      }
  // A key byte with no mapping gives 0 even when modifier bits were set.
  return key ? (key | mods) : 0;
}
