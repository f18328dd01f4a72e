#pragma once
// The till's own copy of what the counter needs to sell, for the time the
// server cannot be reached: an encrypted file beside the till's settings,
// kept equal to the shop database's rows of the copied tables. Only tables
// whose change stamp moved are read again, and only rows that differ are
// written (each copied row's fingerprint is kept beside it).
#include <QString>
#include <QStringList>
#include <QVector>

class TDM;

namespace localcopy {

// One table kept in the copy: its key column (empty: the table is one row,
// written whole) and, when only some of its rows matter at the counter, the
// condition that picks them (it may use :today, today's date text).
struct TCopiedTable {
  QString name;
  QString key;
  QString where;
};
const QVector<TCopiedTable>& Tables();

// The folder of the till's offline files (program directory + "offline/"),
// the copy and its key. The key is made the first time (random, 256 bits)
// and kept in a file readable by the owner only; empty with *error when it
// cannot be read or made.
QString Folder();
QString CopyPath();
QString Key(QString* error);

// Opens the copy into `local`, making it (the shop's schema and seed) when it
// is missing. A copy made from another shop than `shopID` (when given) is
// made again. False with the reason in *error.
bool OpenCopy(TDM& local, const QString& shopID, QString* error);

// The shop's identity as a database gives it (dbinfo.ShopID).
QString ShopIdOf(TDM& dm);

struct TRefreshResult {
  QStringList tables;  // the tables whose rows changed in the copy
  int written = 0;     // rows inserted or changed in the copy
  int deleted = 0;     // rows taken out of the copy
};
// Brings the copy up to the rows of `source` (the shop's database), in one
// transaction of the copy. Raises EDbError when the source cannot be read
// (the copy is left as it was).
TRefreshResult Refresh(TDM& source, TDM& local);

}  // namespace localcopy
