#pragma once
#include <QList>
#include <QString>

#include "ini_file.h"

// The shop's settings, one instance for the whole run. Values live in
// "Setup.ini" in the program directory; the shop data in the dbinfo row.
class TSysSetCls {
 public:
  // Opens "Setup.ini" in the given program directory (trailing separator).
  explicit TSysSetCls(const QString& appPath = QString());

  // Reads every key with its default (values out of range become the nearest
  // valid one), then the shop data from the database when it is open.
  void LoadSet();
  // Writes every key but bautostyleid and bAutoDayRemind; false when the file
  // could not be written.
  bool SaveSet();
  bool SaveAutoStyleID();
  bool SaveDayRemind();
  // Writes the shop data into the dbinfo row; false on any error.
  bool SaveComSet();

  // Key of the database file (section database, key password).
  QString DbPassword() const;
  // Page cache of the database connection in MB ([database] cachemb; default 64).
  int DbCacheMb() const;
  const QString& AppPath() const { return appPath_; }
  IniFile& Ini() { return ini_; }

  // baseset
  bool FbZearSale = false;
  bool FbReckonOffers = false;
  bool FbDebts = false;
  bool FbGift = false;
  bool FbGiftTips = false;
  bool FbModRebate = false;
  bool FbModPrice = false;
  bool FbReckonPrint = false;
  bool FbBirthdayTips = false;
  bool FbSmallDspName = true;
  bool FbSmallDspCltName = true;
  bool FbFrontDefClt = true;
  bool FbChangeToPrepaid = false;
  bool FbHeadDspFullScr = true;
  int FMoneyDecimal = 2;
  bool FbGoodsAction = false;
  bool FbCltConfirmFind = false;
  bool FbAutoBarCode = true;
  bool FbAutoStyleID = false;
  bool FbAutoDayRemind = true;
  // IntegralSet
  bool FbConsumptionPoints = false;
  bool FbBirthdayDouble = false;
  double FOneNMoney = 1;
  double FBeginMoney = 0;
  // BackSet
  int FBackIndex = 0;
  QString FBackPath;
  // PrintSet
  int FNormalPrintIdx = -1;
  int FSmallPrintIdx = -1;
  QString FSmallTitle;
  QString FSmallFooter;
  int FSmallStyle = 1;
  bool FUseMoneyBox = false;
  bool FReckonOpenBox = false;
  int FMoneyBoxType = 3;
  int FMoneyBoxPort = -1;
  QString FOpenMoneyBoxFile;
  // Raw receipts: ESC/POS text straight to the receipt printer instead of the
  // receipt template. Target: empty (the CUPS queue of SmallPrintIdx),
  // "cups:QUEUE", a device file ("/dev/usb/lp0", "/dev/ttyUSB0") or
  // "host:port" (network printers listen on 9100). Columns 0: by SmallStyle
  // (58 mm 32, 76 mm 42); else 32, 42 or 48.
  bool FRawReceipt = false;
  QString FReceiptTarget;
  int FReceiptColumns = 0;
  // barcode
  int FiItemCount = 2;
  int FiItemJianGe = 150;
  // from dbinfo
  QString FPosTitle;
  QString FComName;
  QString FComAddr;
  QString FComTel;
  QString FComLinker;

  static const char* const kDefaultTitle;
  static const char* const kDefaultFooter;
  static const char* const kDefaultDbPassword;

 private:
  QString appPath_;
  IniFile ini_;
};

// The program's settings object.
TSysSetCls& SysSet();
// Replaces the program's settings object (start-up and tests).
void ResetSysSet(const QString& appPath);

// ---------------------------------------------------------------- hot keys

// One line of "hotkey.dat": a shortcut (virtual-key code + 8192 Shift, 16384
// Ctrl, 32768 Alt) and the POS action it triggers.
struct HotKey {
  int shortcut;
  int action;
};

enum HotKeyAction {
  hkReckon = 0, hkMod, hkZS, hkBack, hkMoneyBox, hkHangup, hkGetBill, hkLookScr, hkOpenMem, hkOpenGoods,
  hkChange, hkRPrint, kHotKeyActionCount
};

// Default shortcut of an action (F8 for checkout, ...).
int DefaultHotKey(int action);
// Label of an action ("结帐", ...).
QString HotKeyLabel(int action);

// Replaces the hot-key list by the good lines of "hotkey.dat" when the file
// exists; malformed lines are skipped. A file of absurd size is not read (the
// list is emptied): the result then says so, else it is empty.
QString LoadHotKeys();
const QList<HotKey>& HotKeys();
// Action of the first line with this shortcut, or -1.
int FindHotKeyAction(int shortcut);
// Writes "hotkey.dat" (atomically); false on error.
bool SaveHotKeys(const QList<HotKey>& keys);
// The default line of every action, in the order of the actions.
QList<HotKey> DefaultHotKeys();
// A new shop's program directory: writes "hotkey.dat" with the defaults
// unless the file is already there (the shop's own keys stay). False on a
// write error.
bool WriteDefaultHotKeys();

// Qt key with modifiers (QKeyCombination::toCombined()) to a shortcut number and back; 0 when
// the key has no virtual-key code.
int QtKeyToShortCut(int qtKeyCombined);
int ShortCutToQtKey(int shortcut);
