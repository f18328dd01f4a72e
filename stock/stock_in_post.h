#pragma once
// The posting of a purchase ("采购进货") or purchase return ("采购退货")
// without widgets: header, lines with stock, moving average cost and last
// purchase price, payment lines, the supplier's prepayment and the change
// moved onto it, all in one transaction.
#include <QDateTime>
#include <QString>
#include <QVector>

#include "money.h"

// One line of a purchase document, signed by the window's mode.
struct TStockInLine {
  QString GoodsID;
  QString GoodsName;
  Money InPrice;     // purchase unit price
  int ICount = 0;    // signed quantity; never 0
  Money TotalMoney;  // signed amount
  QString Remark;
};

// One payment line of the checkout: a payment mode and what it took.
struct TStockInPay {
  QString PMID;
  QString PayMode;
  Money PayMoney;
};

struct TStockInPostIn {
  int Tag = 1;             // 1 purchase, -1 return
  QString SupplierID;      // the supplier confirmed by a look-up
  QDateTime TransDate;     // document date with the time of saving
  QString Remark;
  Money TransMoney;        // document amount: the sum of the lines
  Money OffersMoney;       // whole-document discount
  Money Tendered;          // everything handed over (PayMoney)
  QVector<TStockInPay> Pays;  // merged by pmid in the posting
  bool OnCredit = false;   // "此单据欠款": the paid amount may fall short
  bool ChangeToPrepaid = false;
  QVector<TStockInLine> Lines;
};

struct TStockInPostResult {
  bool Ok = false;
  bool Refused = false;  // a business check stopped it
  QString Error;         // the text shown
  QString TransCode;     // the number the document was posted under
  Money Paid;            // sum of the payment lines
  Money Change;          // tendered + discount - amount
  Money ReceiptChange;   // the change as printed (0 when it went to the prepayment)
  Money Fill;            // change moved onto the prepayment
  Money UnPay;           // amount owed: amount - discount - paid
};

// "CG" for a purchase, "CT" for a return.
QString StockInPrefix(int tag);
// "采购进货" / "采购退货".
QString StockInTransType(int tag);

// Posts the document in one transaction. The number is taken inside the
// transaction from the prefix and the document date. Every stock update
// must change exactly one variant. Stored-value payments ("PM002") of a
// purchase may not pass the supplier's prepayment nor what is still owed;
// the change goes onto the prepayment (with its ClientFillLog row, flag 1)
// only when asked and above 0. On any failure nothing stays in the
// database and the error text is returned; a database failure also writes a
// "系统错误" log entry. Shows no message.
TStockInPostResult PostStockIn(const TStockInPostIn& in);
