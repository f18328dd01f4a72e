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

// Adds amount to the balance of the client (ClientInfo) or supplier
// (Supplierinfo) and writes its ClientFillLog row (no bonus, the logged-in
// operator). Returns false, writing nothing, when no such client/supplier.
// Database errors raise EDbError.
bool AddToBalance(TBalanceOwner owner, const QString& id, Money amount, const QString& when, const QString& remark);

// Writes the "系统错误" syslog row for a posting that failed in the database;
// a second failure while writing it is swallowed (the first one is reported).
void WritePostErrorLog(const QString& errorText);
