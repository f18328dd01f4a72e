#pragma once
// Moving a shop from its database file to a PostgreSQL server: the rows of
// every table the two sides have in common, column by column, in one
// transaction on the server, checked afterwards per table by row count and
// by the sum of every number column on both sides.
#include <QString>
#include <QStringList>

#include <functional>

#include "db_config.h"

class TDM;
typedef struct pg_conn PGconn;

namespace pgmigrate {

struct TableReport {
  QString table;       // the server's name
  qint64 fileRows = 0;
  qint64 serverRows = 0;
};

struct Report {
  bool ok = false;
  QString error;               // why nothing was kept on the server
  QList<TableReport> tables;   // every table copied, by name
  QStringList mismatches;      // "表 X：行数 文件 N，服务器 M", "表 X 列 Y 合计 …"
  QStringList notes;           // tables and columns of the file the server has not, values
                               // rounded to the decimals of the server's column
};

// Copies the tables of the open file database into the server's tables of
// the same names (without regard to case) on pg, which must not be in a
// transaction. In one transaction: the server's rows of those tables are
// replaced (the seed rows of a new database give way to the shop's own), the
// server's own triggers on them do not fire while the rows come in, serial
// columns continue after the highest value copied. Then the counts and sums
// are compared; on any error or mismatch everything is rolled back.
// A column or table of the file that the server lacks is copied nowhere: a
// table is told in notes, a column too, and one holding values is an error.
Report CopyTables(TDM& file, PGconn* pg);

// Makes the shop's tables in a new, empty server database.
using SchemaMaker = std::function<bool(const TDbConfig& target, QString* err)>;

// Makes a shop in the fresh database `fresh` (which exists, empty): true
// with rep->ok set when it worked, else false with the reason in rep->error.
using Builder = std::function<bool(const TDbConfig& fresh, Report* rep)>;

// Builds a shop for the server database of target, which must not exist yet
// or hold no tables (else refused with refusal, %1 the database, %2 its
// tables, and nothing touched): in a fresh database
// "<dbname>_<purpose>_<stamp>" that takes the name of the target only when
// build worked; on any failure it is dropped again, so that nothing is left
// on the server.
Report BuildFresh(const TDbConfig& target, const QString& purpose, const QString& refusal, const Builder& build);

// The whole move: the server database of target must not exist yet or hold
// no tables. The shop is built in a fresh database "<dbname>_migrate_<stamp>"
// (tables by makeSchema, rows by CopyTables) which takes the name of the
// target only when all went well; on any failure it is dropped again, so
// that nothing is left on the server.
Report MigrateShop(TDM& file, const TDbConfig& target, const SchemaMaker& makeSchema);

}  // namespace pgmigrate
