#pragma once

// Money pieces every posting shares: stored value / prepayment moved in with
// its ClientFillLog row, and the log row of a posting that failed in the
// database. All of them run inside the caller's transaction.

#include <QString>

#include "money.h"

// Whose balance a ClientFillLog row belongs to; the row's flag.
enum class TBalanceOwner { Client = 0, Supplier = 1 };

// Remark of the row written when a bill's change goes onto the stored value
// (or the supplier prepayment); the reprint reads the amount back by it.
QString ChangeToStoredRemark(const QString& transCode);

// Whether a document's change may go onto the counter-party's stored value
// or prepayment: empty when it may, else the refusal. On a return a change
// above 0 is the part not paid back; it stays on the document as owed, so
// it cannot go onto the card or the prepayment as well (paying it back that
// way is a payment line of the stored-value mode). `amount` is the
// document's, negative on a return; `change` = tendered + discount - amount.
QString ChangeToPrepaidRefusal(TBalanceOwner owner, Money amount, Money change, bool changeToPrepaid);
// Whether the change may go there at all (the checkout offers its box only then).
bool ChangeMayGoToPrepaid(Money amount, Money change);

// Adds amount to the balance of the client (ClientInfo) or supplier
// (Supplierinfo) and writes its ClientFillLog row (no bonus, the logged-in
// operator). Returns false, writing nothing, when no such client/supplier.
// Database errors raise EDbError.
bool AddToBalance(TBalanceOwner owner, const QString& id, Money amount, const QString& when, const QString& remark);

// Writes the "系统错误" syslog row for a posting that failed in the database;
// a second failure while writing it is swallowed (the first one is reported).
void WritePostErrorLog(const QString& errorText);
