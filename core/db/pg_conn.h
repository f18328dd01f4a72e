#pragma once
// The connection of the data module to a PostgreSQL server (libpq). Statements
// are prepared once per SQL text and kept, as the file engine keeps them;
// values are always sent as parameters; rows come back in the same form as
// the file engine's (TResultSet of TCell).
#include <QHash>
#include <QString>
#include <QVariantList>
#include <memory>

#include "db_config.h"
#include "dm.h"

struct pg_conn;

class TPgConn {
 public:
  ~TPgConn();
  TPgConn(const TPgConn&) = delete;
  TPgConn& operator=(const TPgConn&) = delete;

  // Connects; null with the server's reason in *error when it cannot. A
  // read-only session starts every transaction read-only.
  static std::unique_ptr<TPgConn> Connect(const TDbConfig& cfg, QString* error, bool readOnly = false);

  // Runs one statement of the program's dialect (made into the server's once
  // per text). *changed gets the rows a command changed.
  PResultSet Run(const QString& sql, const QVariantList& values, bool execute, int* changed);
  // A statement without parameters and without rows (BEGIN, COMMIT, ...).
  void Plain(const char* sql);
  // Whether the connection is still good (e.g. after the server went away).
  bool Good() const;
  void ForgetStatements();

 private:
  TPgConn() = default;
  struct Cached {
    QByteArray name;
    int params = 0;
    std::shared_ptr<const TColumns> columns;
  };
  pg_conn* conn_ = nullptr;
  QHash<QString, Cached> cache_;
  int nextName_ = 0;
};

// The server's reason for a failed connection, in the program's words.
QString PgConnectMessage(const QString& serverText);
