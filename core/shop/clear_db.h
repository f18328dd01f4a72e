#pragma once
// Database clearing: the four options of the clearing window, without widgets.
// Errors raise EDbError; options 0, 1 and 3 run in one transaction and then
// either complete or change nothing. No option writes a log entry.
#include <QDate>

namespace cleardb {

enum Option {
  // The business documents of a period: the documents (transinfo) dated in it
  // with their goods lines, payment lines and settlements, and the other
  // income and expenses, points redemptions and stored-value movements of the
  // period. Stock, balances, points and settings stay as they are.
  opPeriod = 0,
  // All business data and the stock; the base data and the system's defaults stay.
  opBusiness = 1,
  // The points of every client (the default client too) become 0.
  opPoints = 2,
  // Everything but the system's defaults (see ClearAll).
  opAll = 3,
};

void ClearPeriod(const QDate& from, const QDate& to);
void ClearBusiness();
void ClearPoints();
// Keeps the default client, the system payment modes, the administrator
// "000" (with no password, his rights kept), the client levels, the
// exchange goods, the promotions, the rights list and dbinfo.
void ClearAll();

// Runs one option (from and to are used by opPeriod only).
void Run(int option, const QDate& from, const QDate& to);

}  // namespace cleardb
