#pragma once
// The counter's checkout without widgets: the payment book the checkout dialog
// keeps while the cashier takes the money, and the posting of a POS bill in
// one transaction.
#include <QDate>
#include <QString>
#include <QVector>

#include "dm.h"
#include "money.h"

// One line of a POS bill (the counter's line list).
struct TPosLine {
  QString GoodsID;
  QString GoodsName;
  QString StyleID;
  QString ColorName;
  QString SizeName;
  QString Unit;
  double CostPrice = 0;
  Money TagPrice;
  Money SalePrice;
  double Rebate = 1;
  Money RPrice;
  int ICount = 1;
  Money TotalMoney;
  QString Remark;
  bool IsZengSong = false;
  int CurStorageCount = 0;
  int Integral = 0;
};

// One payment line: a payment mode and what it took.
struct TPayLine {
  QString PMID;
  QString PayMode;
  Money PayMoney;
};

inline const char* const kStoredValuePmid = "PM002";

// The payments of one checkout. The document amount carries the document's
// sign (negative on a return); every payment carries that sign too.
//
// The payment lines are what the payments settle of amount - discount: each
// payment, in the order taken, records at most what is still missing, and
// what it was over becomes change (a stored-value payment is taken only as
// far as it is recorded). They follow the discount: a discount given or
// changed after the money was taken settles the same payments again, so the
// lines never pass what is owed (a bill of 100 taken in cash, then 10 off:
// cash 90, change 10) nor fall short of it while enough was handed over.
class TPayBook {
 public:
  enum Result {
    Recorded,        // a line was added or grown (possibly by less than typed)
    TenderedOnly,    // nothing was missing any more: only the tendered total grew
    Nothing,         // an amount of 0
    WrongSign,       // a payment against the document's sign
    DefaultClient,   // the walk-in client may not pay with stored value
    BalanceShort,    // the stored-value payments would pass the balance
    StoredOverOwed,  // a stored-value payment above what is still owed
  };

  explicit TPayBook(Money amount = Money()) : amount_(amount) {}

  Money Amount() const { return amount_; }
  bool IsReturn() const { return amount_ < Money(); }
  Money Offers() const { return offers_; }
  // Sets the discount; the payment lines follow it.
  void SetOffers(Money m);
  // Whether a whole-bill discount lies between 0 and the amount.
  bool OffersValid(Money offers) const;
  Money Tendered() const { return tendered_; }
  const QVector<TPayLine>& Lines() const { return lines_; }
  Money LinesSum() const;
  Money StoredValueSum() const;
  // What the payment lines still lack: amount - discount - lines.
  Money Missing() const { return amount_ - offers_ - LinesSum(); }
  // The change with `typing` in the pay box: tendered + typing + discount - amount.
  Money Change(Money typing = Money()) const { return tendered_ + typing + offers_ - amount_; }

  // Records a typed amount in a mode. `balance` is the counter-party's
  // stored value (used for kStoredValuePmid only).
  Result Record(const QString& pmid, const QString& payMode, Money typed, Money balance, bool defaultClient);
  // The message of a refused result (empty for the others).
  static QString Message(Result r, const QString& payMode, bool isReturn);

 private:
  // One payment as it was taken.
  struct TTender {
    QString PMID;
    QString PayMode;
    Money Typed;
  };
  // The lines and the tendered total from the payments taken.
  void Settle();
  Money amount_;
  Money offers_;
  Money tendered_;
  QVector<TPayLine> lines_;
  QVector<TTender> tenders_;
};

// What the counter hands to the posting.
struct TPosPostIn {
  QString ClientID;        // the client last looked up
  QString TransCode;       // the number shown on the counter
  bool IsReturn = false;   // return mode
  Money TransMoney;        // bill amount (sum of the lines)
  Money OffersMoney;       // whole-bill discount
  Money Tendered;          // everything the client handed over (PayMoney)
  QVector<TPayLine> Pays;  // payment lines (merged by pmid in the posting)
  bool ChangeToPrepaid = false;
  QString Remark;
  QVector<TPosLine> Lines;
  QDate Today;             // for the birthday; invalid: today
  // A posting of this bill whose COMMIT was cut off, the connection to the
  // server lost, and whose fate was not known: its number and moment. The
  // bill is looked up first and, when it was saved, not posted again.
  QString InDoubtCode;
  QString InDoubtDate;
  // A bill sold while the server was away, posted from the till's journal:
  // its key (kept on the server with the document, so it is posted once
  // however often it is sent), the till's own number and station, and the
  // moment and operator of the sale. Such a bill is not refused for stock.
  QString OfflineKey;
  QString OfflineCode;
  QString OfflineStation;
  QString SaleMoment;  // "YYYY-MM-DD HH:MM:SS"; empty: now
  QString OperID;      // empty: the operator logged in
};

// The checks of a POS bill that need no database (lines, sums, signs,
// discount, payment lines, change onto the card): the refusal's text, or
// empty with the merged payment lines, their sum and the stored-value part.
QString CheckPosBill(const TPosPostIn& in, QVector<TPayLine>* pays, Money* paid, Money* storedSum);

struct TPosPostResult {
  bool Ok = false;
  bool Refused = false;  // a business check stopped it (no log entry)
  QString Error;         // the text shown to the cashier
  QString TransCode;     // the number the bill was posted under
  QString TransDate;     // the moment it was posted under ("YYYY-MM-DD HH:MM:SS")
  int Points = 0;
  Money Paid;            // sum of the payment lines
  Money Change;          // tendered + discount - amount
  Money ReceiptChange;   // change as the receipt shows it (0 when moved to the card)
  Money Fill;            // change moved onto the stored value
  Money UnPay;           // open amount: amount - discount - paid
  // The connection to the server was lost as the bill was committed:
  // SavedBeforeCut (with Ok) when it was found saved after connecting again;
  // InDoubt (not Ok) when that could not be found out. TransCode and
  // TransDate then name the posting to look up next time (TPosPostIn::InDoubt*).
  bool SavedBeforeCut = false;
  bool InDoubt = false;
  // A bill from the journal whose key the server already had: posted
  // before (TransCode names the document), not posted again.
  bool PostedBefore = false;
};

// Points for an amount after discount: amount / oneNMoney, halves to the even
// number; 0 when oneNMoney is below 1.
int CalcPoints(Money net, double oneNMoney);
// Whether a client with this birthday type ("阳历"/"阴历") and birthday text
// has a birthday on `day`.
bool IsClientBirthday(const QString& birthdayType, const QString& birthday, const QDate& day);

// The payment lines a posting writes: merged by pmid (lines of 0 left out),
// each with the document's sign, together not above amount - discount, and
// no more than was tendered. Sets the merged lines, their sum and the
// stored-value part; false with the refusal's text otherwise.
bool CheckPayLines(Money amount, Money offers, Money tendered, const QVector<TPayLine>& in, QVector<TPayLine>* pays,
                   Money* paid, Money* storedSum, QString* why);

// Points and level of a sale document, inside the posting's transaction:
// every sale posting (counter and wholesale) runs this one routine. `client`
// is the client's row read inside the transaction; `net` the amount after
// the whole-bill discount (negative on a return, which takes points back);
// `day` decides the birthday. Adds the points to ClientInfo.Integral, then
// sets the level from the points. Returns the points (0 when none).
int PostClientPoints(const TResultSet& client, Money net, const QDate& day);

// Posts a POS bill in one transaction: points, level, header, lines with
// stock, payment lines, stored value, change to stored value. The client's
// state, flags and balance are read again inside the transaction. On any
// failure nothing stays in the database; a database failure writes the
// "系统错误" log entry. Shows no message.
// A connection to the server lost at the commit leaves the bill saved or not:
// it is looked up by its number and moment once connected again, and never
// posted twice (see TPosPostResult::InDoubt).
TPosPostResult PostPosBill(const TPosPostIn& in);

// The messages of a POS posting that met a lost connection to the server.
QString PosLostText(const QString& engineText);
QString PosSavedBeforeCutText(const QString& transCode);
QString PosNotSavedAtCutText(const QString& transCode);
QString PosInDoubtText(const QString& transCode, const QString& engineText);
