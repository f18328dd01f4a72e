#pragma once
// Raw receipts: the receipt laid out as text for a 58 or 76/80 mm ESC/POS
// printer and sent without a driver (CUPS raw queue, device file, host:9100).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "money.h"

class TSysSetCls;

struct TReceiptLine {
  QString Name;
  QString Color;
  QString Size;
  int Count = 0;
  Money Price;  // real price of one piece
  Money Total;
  bool Gift = false;
};

// The receipt variables and lines as the counter fills them.
struct TReceiptData {
  QString Title;   // settings text, "/" starts a new line
  QString Footer;  // likewise
  QString TransCode;
  QString Time;
  QString Cashier;
  QString Client;
  Money Amount;  // bill amount
  Money Paid;
  Money Offers;
  Money Change;
  Money UnPay;  // owed on this bill
  Money Fill;   // change moved onto the card
  QList<TReceiptLine> Lines;
};

// Columns of the settings: ReceiptColumns, else 32 for the 58 mm styles and
// 42 for the 76 mm ones.
int ReceiptColumns(const TSysSetCls& set);

// The receipt as printed lines of at most `columns` columns (Chinese
// characters count two; names wrap; amounts right-aligned).
QStringList LayoutReceipt(const TReceiptData& r, int columns);

// The whole job: init, Chinese mode, the lines in GB18030, feed and cut; the
// drawer pulse first when `openDrawer`.
QByteArray BuildReceiptJob(const QStringList& lines, bool openDrawer);

// Sends a job to a target as the settings name it (see TSysSetCls::
// FReceiptTarget; empty: the CUPS queue `cupsQueue`). Returns the failure
// text, empty on success.
QString SendReceiptJob(const QString& target, const QString& cupsQueue, const QByteArray& job);
