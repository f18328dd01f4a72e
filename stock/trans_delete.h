#pragma once
// Deleting a posted document: one routine for the document lookup, the
// reports and the stock-change report.
#include <QString>

// Deletes one document with its lines, payment lines and stored-value rows,
// reversing stock, points, stored value and a supplier's prepayment, and writes
// the "删除单据" log entry with the reason, all in one transaction.
// Returns an empty text on success, else the error to show.
QString DeleteTransBill(const QString& transNo, const QString& reason);

// The message a blank reason gets (the caller asks for the reason first).
QString DeleteReasonMissingText();
