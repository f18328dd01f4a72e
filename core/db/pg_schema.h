#pragma once
// The shop's schema on a PostgreSQL server, made from the one schema of the
// program (data/schema.sql): identifier, code and name columns as citext
// (compared without regard to case), money as numeric(19,4), autoincrement
// keys as identity columns, a rowid identity on the tables that have no
// integer key (the lists order by it); the change stamps and the report
// summaries kept by PL/pgSQL triggers in the writer's transaction. The search
// index of the file is not made: the server's own GIN indexes narrow the
// searches instead (gramindex::InstallServer).
#include <QString>
#include <QStringList>

class TDM;
struct TDbConfig;

namespace pgschema {

// The server's statements of the tables and indexes of a file schema (the
// report summaries' tables included; views, triggers and the search index
// left out).
QString FromSqlite(const QString& sqliteSchema);
// What the server needs besides the tables: extensions and the functions the
// program's SQL calls that the server lacks (total, iif, datetime, round of a
// double).
QString Prelude();
// The change stamps: the table, its rows and the triggers.
QString StampSql();
// The report summaries' trigger functions and triggers (can run again).
QString SummarySql();
// Drops the triggers that keep the summaries (a bulk clearing).
QStringList DropSummaryTriggersSql();

// Whether the functions and triggers of this build are all there (a start
// then leaves them alone: making them again would lock the documents' tables
// while other tills post).
bool Complete(TDM& dm);
// Whether a table exists in the server database.
bool TableExists(TDM& dm, const QString& name);

}  // namespace pgschema

namespace newdb {
// Creates the shop's tables, seed and administrator in an EMPTY existing
// database on the server (the database itself is made by the server tools),
// with the demo shop when asked. In one transaction: on failure nothing is
// left and *error says why.
bool CreateServerDatabase(const TDbConfig& cfg, bool demo, QString* error);
}  // namespace newdb
