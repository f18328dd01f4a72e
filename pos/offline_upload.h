#pragma once
// Posting the bills a till sold offline, once the server answers again.
#include <QString>
#include <QStringList>

class TOfflineJournal;

struct TUploadResult {
  int Posted = 0;        // posted now
  int PostedBefore = 0;  // found on the server already (an upload cut off after its commit)
  int Refused = 0;       // refused by the server: kept with the reason
  bool Stopped = false;  // the server went away again: the rest waits
  QString StopReason;
  QStringList BelowZero;  // goods codes whose stock went below zero
};

// Posts the journal's waiting bills to the shop's database (the program's
// connection), in the order they were sold, each exactly once: a bill keeps
// its key on the server with the document, so a bill sent again is found
// and not posted twice. A bill the server refuses stays in the journal with
// the reason and the others go on. A lost connection stops the upload.
TUploadResult UploadJournal(TOfflineJournal& journal);
