#pragma once
// The counter's open bill kept in the database as the cashier works, so a
// crash or power cut does not cost the bill: one row per counter station.
#include <QString>
#include <QVariantMap>
#include <QList>
#include <optional>

class TMemTable;

struct TOpenBill {
  QString TransCode;
  QString ClientID;
  bool IsReturn = false;
  QList<QVariantMap> Lines;  // the line list's stored fields by name
};

// The station the open bill belongs to (the machine's host name).
QString OpenBillStation();

// The lines of a line list as stored.
QList<QVariantMap> OpenBillLines(const TMemTable& list);

// The lines as the Lines column keeps them, and back (earlier JSON too).
QString EncodeOpenBillLines(const QList<QVariantMap>& lines);
QList<QVariantMap> DecodeOpenBillLines(const QString& text);

// Saves the bill in one small transaction; a bill without lines is dropped.
// Raises EDbError on failure. The commit does not wait for the disk: it is
// safe against a kill at once, and against a power cut once the background
// sync of the log has run, a few milliseconds later (WaitOpenBillSynced).
void SaveOpenBill(const TOpenBill& bill, const QString& station = OpenBillStation());
void DropOpenBill(const QString& station = OpenBillStation());
// The saved bill of the station. A bill whose number was posted or held since
// (the program stopped between the posting and the clearing) is dropped and
// not returned.
std::optional<TOpenBill> LoadOpenBill(const QString& station = OpenBillStation());
// Waits until the saved open bill is on the disk (benchmarks, tests, exit).
bool WaitOpenBillSynced(int ms);
