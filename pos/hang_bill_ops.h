#pragma once
// Held (hung) POS bills without widgets: holding a bill, the held-bill list's
// search, taking a bill back, and the list's option "getallhung".
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "dm.h"
#include "money.h"

namespace hang {

// One line of a held bill: a copy of a POS line with its goods data.
struct THangLine {
  QString GoodsID, GoodsName, StyleID, Unit, ColorName, SizeName;
  Money TagPrice, GoodsCost, GoodsPrice;
  double Rebate = 1;
  Money RePrice;
  int Num = 0;
  Money NMoney;
  QString Remark;
  bool IsZengSong = false;  // a gift line stays a gift when taken back
};

struct THangBill {
  QString TransCode, TransDate, CSID;  // of the first (oldest) bill taken
  QVector<THangLine> Lines;
  QStringList Codes;  // every held bill taken back into this one, oldest first
};

// A held bill with a negative line is a held return (it comes back in
// return mode).
bool IsReturn(const QVector<THangLine>& lines);

// Number for the next held bill of an operator on a day: "GD" + "YYMMDD" +
// operator ID + a sequence of at least 4 digits, the largest sequence held
// under that stem plus 1 ("0001" when none is held), so that no two bills
// held at the same time share a number.
QString MakeHangCode(const QDate& day, const QString& operID);

// Holds a bill of the client with its lines (at least one) in one
// transaction, numbered by MakeHangCode for the logged-in operator, and
// returns the number (empty, nothing written, without lines). Errors roll back and propagate (EDbError).
QString HoldBill(const QString& clientID, const QVector<THangLine>& lines,
                 const QDateTime& now = QDateTime::currentDateTime());

// The held-bill list: held bills of existing clients whose client ID or name
// contains the text as typed, newest first (fields of GuaDanInfo and
// ClientName). Null when none.
PResultSet HeldBillList(const QString& text = QString());

// Takes a held bill back: in one transaction its header and lines are read
// and then deleted. On success the bill is in *out and no longer held; false
// when no bill has that number (taken back meanwhile). Errors roll back and
// propagate, and the bill stays held.
// keep runs with the bill in the same transaction before it is committed (the
// counter saves the bill as its open bill there, so that a kill in between
// cannot lose it); an error it raises rolls everything back.
using KeepTaken = std::function<void(const THangBill&)>;
bool TakeBackBill(const QString& transCode, THangBill* out, const KeepTaken& keep = {});
// The same for every bill held for a client (exact ID), oldest first, their
// lines in one list and their numbers in Codes (the option
// "取同一客户的所有挂单信息"), all in one transaction. False when none is
// held, and also when the client holds both sales and returns (a bill with a
// negative line): those cannot become one bill, so nothing is taken and
// *mixed is set.
bool TakeBackClientBills(const QString& clientID, THangBill* out, bool* mixed = nullptr, const KeepTaken& keep = {});

// The held-bill list's option, section "setup", key "getallhung" of Setup.ini.
bool GetAllHung();
// Stores the option at once; false when the file could not be written.
bool SetGetAllHung(bool on);

}  // namespace hang
