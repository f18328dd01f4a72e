#pragma once
// Small administration routines on a PostgreSQL server: they connect to the
// maintenance database "postgres" of the configured server (or to a named
// database) and return a clear text on failure. Every database name is
// quoted as an identifier, every value is bound.
#include <QString>
#include <QStringList>

#include "db_config.h"

typedef struct pg_conn PGconn;

namespace pgadmin {

// The maintenance database on every server.
inline const char* kMaintenanceDb = "postgres";

// Connects to db (the configured database when empty). Null on failure, with
// the server's reason in *err ("无法连接数据库服务器 host:port：..."). The
// caller ends the connection with PQfinish.
PGconn* Connect(const TDbConfig& cfg, const QString& db, QString* err);
// The last message of the connection, one line, trimmed.
QString LastError(PGconn* c);
// Runs a statement with bound text values (without values: one or more
// statements of fixed text); false with the server's message.
bool Exec(PGconn* c, const QString& sql, const QStringList& values, QString* err);

// Connects to the configured database and says, in one message, whether it
// worked (the server's version) or why not. True on success.
bool TestConnection(const TDbConfig& cfg, QString* text);

// 1 when the database exists, 0 when not, -1 on error (*err said).
int DatabaseExists(const TDbConfig& cfg, const QString& name, QString* err);
// A new empty database in UTF8 from template0.
bool CreateDatabase(const TDbConfig& cfg, const QString& name, QString* err);
// Drops the database (other sessions on it are ended); a missing database is
// no error.
bool DropDatabase(const TDbConfig& cfg, const QString& name, QString* err);
// Renames a database. With endSessions other sessions on it are ended first;
// without, a database in use is refused with the server's message.
bool RenameDatabase(const TDbConfig& cfg, const QString& from, const QString& to, QString* err,
                    bool endSessions = true);
// Sessions other than this one connected to the database; -1 on error.
int OtherSessions(const TDbConfig& cfg, const QString& name, QString* err);

}  // namespace pgadmin
