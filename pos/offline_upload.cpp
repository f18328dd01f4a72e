/*
 * Replays each waiting journal bill through PostPosBill, carrying its offline identity, station,
 * operator and sale date, then marks it posted or refused in the journal. It also counts the
 * results and collects the goods whose stock fell below zero. A refusal counts only while the
 * server still answers. An in-doubt result or a lost connection ends the loop and leaves the
 * remaining bills waiting.
 */
#include "offline_upload.h"

#include <QSet>

#include "dm.h"
#include "offline_journal.h"

namespace {

// Whether the server still answers (a failed posting that was no refusal
// may have met a lost connection).
bool ServerAnswers(QString* why) {
  try {
    DM().Scalar("select 1");
    return true;
  } catch (const EDbError& e) {
    if (why) *why = e.Text();
    // Any other database error shows the server replied, so the failed posting is treated as a
    // refusal, not a lost connection.
    return !e.ConnectionLost();
  }
}

}  // namespace

TUploadResult UploadJournal(TOfflineJournal& journal) {
  TUploadResult out;
  QSet<QString> seen;
  for (const TOfflineEntry& e : journal.Entries(TOfflineEntry::Waiting)) {
    TPosPostIn in = e.Bill;
    in.TransCode.clear();  // the server numbers the document
    in.OfflineKey = e.BillKey;
    in.OfflineCode = e.LocalCode;
    in.OfflineStation = e.Station;
    in.SaleMoment = e.TransDate;
    in.OperID = e.OperID;
    in.Today = QDate::fromString(e.TransDate.left(10), "yyyy-MM-dd");
    in.InDoubtCode.clear();
    in.InDoubtDate.clear();
    const TPosPostResult r = PostPosBill(in);
    if (r.Ok) {
      journal.MarkPosted(e.Seq, r.TransCode);
      ++(r.PostedBefore ? out.PostedBefore : out.Posted);
      try {
        for (const TPosLine& l : in.Lines) {
          // Codes are compared upper-cased, so a good already reported below zero is listed once,
          // whatever case a later bill uses.
          if (seen.contains(l.GoodsID.toUpper())) continue;
          if (DM().Scalar("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {l.GoodsID}).toLongLong() <
              0) {
            seen.insert(l.GoodsID.toUpper());
            out.BelowZero << l.GoodsID;
          }
        }
      } catch (const EDbError& e) {
        if (e.ConnectionLost()) {
          out.Stopped = true;
          out.StopReason = e.Text();
          break;
        }
      }
      continue;
    }
    QString why;
    if (r.InDoubt || !ServerAnswers(&why)) {
      out.Stopped = true;
      out.StopReason = r.Error.isEmpty() ? why : r.Error;
      break;
    }
    journal.MarkRefused(e.Seq, r.Error);
    ++out.Refused;
  }
  return out;
}
