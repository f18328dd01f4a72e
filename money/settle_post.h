#pragma once
// Receivables and payables without widgets: the open documents of clients
// (sale documents) or suppliers (purchase documents), the settlement of one
// document, and one amount spread over every open document of a party.
//
// A document is open while TransMoney - OffersMoney - PaidMoney, rounded to 4
// decimals, is not 0. Every settlement reads the open amounts inside its own
// transaction and writes, per settled document, a "dueinfo" row and a cash
// line ("PM001"), raises its PaidMoney (and OffersMoney for a discount), and
// records the money as a collection document ("回款单" from a client, "付款单"
// to a supplier).
#include <QDateTime>
#include <QString>
#include <QVector>

#include "dm.h"
#include "money.h"

namespace settle {

// 0: clients and sale documents; 1: suppliers and purchase documents.
enum Mode { kClients = 0, kSuppliers = 1 };

inline const char* const kCashPmid = "PM001";

// The condition a document is open by; the partial indexes of transinfo carry
// the same text, so a list of open documents never reads settled ones.
extern const char* const kOpenCond;

// Kind pattern of the mode's documents ("%销售%" / "%采购%").
QString KindPattern(int mode);
// "回款单" / "付款单".
QString CollectionType(int mode);

// The open documents of the mode, newest first (date and time, then number):
// ClientName, jianma, transcode, transdate (day), transtype, csid, transmoney,
// qmoney (open amount, 4 decimals), remark. An empty text lists all; `exact`
// matches party number, party name, document number or short code as typed
// (without regard to case), else any of them containing the text.
PResultSet OpenDocs(int mode, const QString& text, bool exact);

// One document as the settlement window shows it; false when there is no such
// document.
struct TDocInfo {
  QString TransCode;
  QString TransDate;  // "YYYY-MM-DD"
  QString TransType;
  QString CSID;
  Money TransMoney;
  Money Open;  // rounded to 4 decimals
};
bool LoadDoc(const QString& transCode, TDocInfo* out);

// The name of a client (mode 0) or supplier (mode 1); empty when unknown.
QString PartyName(int mode, const QString& id);
// Whether the client is the walk-in client (never for a supplier).
bool IsDefaultParty(int mode, const QString& id);

// ---------------------------------------------------------------- one document

struct TSettleIn {
  int Mode = kClients;
  QString TransCode;
  Money Pay;       // this payment, with the sign of the open amount
  Money Discount;  // clients only; between 0 and the open amount
  bool ChangeToPrepaid = false;
  QString Remark;
  QDateTime When;  // invalid: now
};

struct TSettleResult {
  enum Field { None, PayBox, DiscountBox };
  bool Ok = false;
  QString Error;          // text shown to the operator
  Field Focus = None;     // the box the error is about
  QString Code;           // the collection document's number
  Money OpenBefore;
  Money Applied;          // added to the document's PaidMoney
  Money Change;           // payment beyond what was still open (0 or more in size)
  Money Fill;             // change moved onto the stored value / prepayment
};

// Validates and posts in one transaction; on any failure nothing is written.
TSettleResult SettleOne(const TSettleIn& in);

// ---------------------------------------------------------------- consolidated

struct TTarget {
  QString CSID;
  QString Name;
  Money Total;  // sum of the open amounts
};
// The first party (by number) with open documents whose number or name is the
// text (without regard to case); false when none.
bool FindTarget(int mode, const QString& text, TTarget* out);
// Sum of the open amounts of one party.
Money PartyOpenTotal(int mode, const QString& csid);

struct TSettleAllIn {
  int Mode = kClients;
  QString CSID;
  Money Amount;          // with the sign of the party's total
  Money ExpectedTotal;   // the total the operator saw; a changed total refuses
  bool CheckTotal = false;
  bool ChangeToPrepaid = false;
  QString Remark;
  QDateTime When;
};

struct TAllocation {
  QString TransCode;
  Money Applied;
};

struct TSettleAllResult {
  bool Ok = false;
  QString Error;
  QString Code;
  Money Total;     // open total before
  Money Applied;   // net amount applied (the smaller of total and amount in size)
  Money Change;
  Money Fill;
  QVector<TAllocation> Allocations;  // in the order applied
};

// Spreads the amount over the party's open documents: first the documents of
// the other sign (returns when collecting), whole, as they free money; then
// the others newest first (date and time, then number), each taking what it
// still owes until the money is spent.
TSettleAllResult SettleAll(const TSettleAllIn& in);

// ---------------------------------------------------------------- logs

// Settlements of one document: duedate (day), cjmoney, opername.
PResultSet DocSettlements(const QString& transCode);

// All settlements of the mode between two days. `choice`: 0 "模糊查询",
// 1 "单据编号", 2 "编号", 3 "名称"; an empty text adds no condition.
PResultSet SettlementLog(int mode, const QDate& from, const QDate& to, int choice, const QString& text);

// Collection documents of the mode between two days, optionally those whose
// number, party number or party name contains the text. Columns: the
// transinfo row, csname, yfmoney (change moved to stored value).
PResultSet CollectionDocs(int mode, const QDate& from, const QDate& to, const QString& text);

}  // namespace settle
