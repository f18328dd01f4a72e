#pragma once
// The connection of the data module to a PostgreSQL server (libpq). Statements
// are prepared once per SQL text and kept, as the file engine keeps them;
// values are always sent as parameters; rows come back in the same form as
// the file engine's (TResultSet of TCell).
#include <QHash>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

#include "db_config.h"
#include "dm.h"

struct pg_conn;

class TPgConn {
 public:
  ~TPgConn();
  TPgConn(const TPgConn&) = delete;
  TPgConn& operator=(const TPgConn&) = delete;

  // Connects; null with the server's reason in *error (in the program's
  // words) and *engineText (libpq's own) when it cannot. A read-only session
  // starts every transaction read-only.
  static std::unique_ptr<TPgConn> Connect(const TDbConfig& cfg, QString* error, bool readOnly = false,
                                          QString* engineText = nullptr);

  // Runs one statement of the program's dialect (made into the server's once
  // per text). *changed gets the rows a command changed.
  PResultSet Run(const QString& sql, const QVariantList& values, bool execute, int* changed);
  // A statement without parameters and without rows (BEGIN, COMMIT, ...).
  void Plain(const char* sql);
  // Ends the open transaction. A lost connection raises EDbError and leaves
  // Lost() true: the COMMIT may or may not have reached the server.
  void Commit();
  // Whether the connection is still good (e.g. after the server went away).
  bool Good() const;
  // Whether it was found lost (a statement failed because the server went
  // away or the network dropped).
  bool Lost() const;
  // libpq's text of the last failure.
  QString ErrorText() const;
  void ForgetStatements();

  // Whether a server answers at the settings' address and accepts
  // connections (it may still refuse the login): false while it is down,
  // starting or shutting down, or the network does not reach it. With
  // `waitSeconds` (> 0) it waits no longer than that for the answer.
  static bool ServerAnswers(const TDbConfig& cfg, int waitSeconds = 0);

  // A debug hook run at each COMMIT of a server connection: before it is
  // sent and after the server has answered. Tests stand a network that drops
  // at that moment with Cut(), which closes the connection's socket: cut
  // before, the COMMIT never arrives; cut after, the server has saved the
  // transaction but the answer is lost. Empty: none (the default).
  enum class TCommitPoint { BeforeSend, AfterReply };
  using TCommitHook = std::function<void(TPgConn&, TCommitPoint)>;
  static void SetCommitHook(TCommitHook hook);
  void Cut();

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
  bool cut_ = false;
};

// The server's reason for a failed connection, in the program's words.
QString PgConnectMessage(const QString& serverText);
