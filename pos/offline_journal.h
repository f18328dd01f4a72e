#pragma once
// The till's journal of bills sold while the server could not be reached:
// an encrypted file of the till's own (beside the local copy), each bill
// written durably before its receipt prints, under a number of the till's
// own, with a key that makes the server post it exactly once.
#include <QDateTime>
#include <QString>
#include <QVector>

#include "checkout_post.h"
#include "dm.h"

// One bill of the journal.
struct TOfflineEntry {
  enum State { Waiting = 0, Posted = 1, Refused = 2 };
  qint64 Seq = 0;       // the order of selling; uploads keep it
  QString BillKey;      // the bill's key on the server
  QString LocalCode;    // the till's own number
  QString Station;      // the till
  QString TransDate;    // moment of the sale
  QString OperID;       // who sold it
  TPosPostIn Bill;      // the bill as the counter handed it over
  int State = Waiting;
  QString Reason;       // why the server refused it
  QString ServerCode;   // the number the server gave the document
  bool Damaged = false; // the bill's text could not be read back
};

class TOfflineJournal {
 public:
  TOfflineJournal() = default;
  TOfflineJournal(const TOfflineJournal&) = delete;
  TOfflineJournal& operator=(const TOfflineJournal&) = delete;

  // The journal's file (in the folder of the local copy, with its key).
  static QString Path();
  // Opens the journal, making it when missing; false with the reason.
  bool Open(QString* error);
  void Close() { db_.Close(); }
  bool IsOpen() const { return db_.IsOpen(); }

  // Writes a bill sold at `at` by `operID` on `station`; on the disk when it
  // returns. Raises EDbError when it cannot be written.
  TOfflineEntry Add(const TPosPostIn& bill, const QString& operID, const QString& station, const QDateTime& at);
  // The bills in selling order: all, or those in one state.
  QVector<TOfflineEntry> Entries(int state = -1);
  // One bill by its number; false when there is none.
  bool Entry(qint64 seq, TOfflineEntry* out);
  int WaitingCount();
  // The outcome of an upload.
  void MarkPosted(qint64 seq, const QString& serverCode);
  void MarkRefused(qint64 seq, const QString& reason);
  // A refused bill corrected by the manager: waits again.
  void Correct(qint64 seq, const TPosPostIn& bill);
  // A refused bill sent again as it is written.
  void Retry(qint64 seq);

  TDM& Db() { return db_; }

 private:
  TDM db_;
};

// A bill as the journal keeps it (JSON), and back; false for a damaged text.
QString EncodePosBill(const TPosPostIn& in);
bool DecodePosBill(const QString& text, TPosPostIn* out);

// What cannot be sold while the server is away, with the message that says
// why (empty: the bill can be sold offline): payments from the stored value,
// change onto the card, a bill left owing.
QString OfflineRefusal(const TPosPostIn& in);
QString OfflineStoredValueText();
QString OfflineChangeToCardText();
QString OfflineCreditText();
QString OfflineRedeemText();
QString OfflineHeldBillsText();

// Sells a bill while the server is away: the same checks as the posting that
// need no database, the refusals above, then the bill is written to the
// journal. The result carries the till's own number; points are given when
// the bill reaches the server. Shows no message.
TPosPostResult PostOfflineBill(TOfflineJournal& journal, const TPosPostIn& in, const QString& station);
