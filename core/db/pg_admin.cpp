/*
 * Server administration over libpq: each public routine opens its own short connection, mostly to
 * the maintenance database, and the Conn holder closes it on every return path. Database names
 * pass BadName and are quoted by Ident before being joined into statement text, while values
 * travel separately through Run as bound parameters. Failures come back as false or -1 with a
 * one-line server message in *err, which the create, drop and rename routines prefix with the
 * database name.
 */
#include "pg_admin.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace pgadmin {
namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Deleters that let unique_ptr end connections and free results, so early returns leak neither.
struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;
struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

// simplified() folds the server's multi-line messages, and their trailing newline, into one line.
QString OneLine(const char* text) { return QString::fromUtf8(text).simplified(); }

// The name quoted as an identifier by the server's own rules.
QString Ident(PGconn* c, const QString& name) {
  const QByteArray n = name.toUtf8();
  char* q = PQescapeIdentifier(c, n.constData(), size_t(n.size()));
  if (!q) return QString();
  const QString out = QString::fromUtf8(q);
  PQfreemem(q);
  return out;
}

// Binds each value as UTF-8 text; the byte arrays are all in place before their pointers are taken
// and live until PQexecParams returns. Unlike PQexec, this path takes one statement only.
Result Run(PGconn* c, const QString& sql, const QStringList& values) {
  std::vector<QByteArray> bytes;
  std::vector<const char*> ptrs;
  bytes.reserve(size_t(values.size()));
  for (const QString& v : values) bytes.push_back(v.toUtf8());
  for (const QByteArray& b : bytes) ptrs.push_back(b.constData());
  return Result(PQexecParams(c, sql.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0));
}

// A statement without rows reports COMMAND_OK and a query TUPLES_OK; both count as success, and
// any other status, or a null result, counts as failure.
bool Ok(const Result& r) {
  const ExecStatusType s = PQresultStatus(r.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

bool BadName(const QString& name, QString* err) {
  // The server cuts names at 63 bytes: a longer one would silently name another database.
  if (name.isEmpty() || name.toUtf8().size() > 63 || name.contains(QChar(0))) {
    if (err) *err = U("数据库名称无效（1 至 63 个字节）：%1").arg(name);
    return true;
  }
  return false;
}
}  // namespace

PGconn* Connect(const TDbConfig& cfg, const QString& db, QString* err) {
  const QString info = cfg.ConnInfo(db.isEmpty() ? cfg.dbname : db);
  PGconn* c = PQconnectdb(info.toUtf8().constData());
  if (c && PQstatus(c) == CONNECTION_OK) {
    PQsetClientEncoding(c, "UTF8");
    // The server's notices ("does not exist, skipping") are no business of the user.
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    return c;
  }
  if (err)
    *err = U("无法连接数据库服务器 %1:%2：%3")
               .arg(cfg.server)
               .arg(cfg.port)
               .arg(c ? OneLine(PQerrorMessage(c)) : U("内存不足"));
  if (c) PQfinish(c);
  return nullptr;
}

QString LastError(PGconn* c) { return c ? OneLine(PQerrorMessage(c)) : QString(); }

bool Exec(PGconn* c, const QString& sql, const QStringList& values, QString* err) {
  // Without values several statements may come in one text.
  const Result r = values.isEmpty() ? Result(PQexec(c, sql.toUtf8().constData())) : Run(c, sql, values);
  if (Ok(r)) return true;
  if (err) *err = LastError(c);
  return false;
}

bool TestConnection(const TDbConfig& cfg, QString* text) {
  QString err;
  Conn c(Connect(cfg, cfg.dbname, &err));
  if (!c) {
    *text = U("连接失败。") + err;
    return false;
  }
  const char* v = PQparameterStatus(c.get(), "server_version");
  *text = U("连接成功：数据库服务器 %1:%2，数据库 %3，用户 %4（PostgreSQL %5）。")
              .arg(cfg.server)
              .arg(cfg.port)
              .arg(cfg.dbname, cfg.username, v ? QString::fromUtf8(v) : QString("?"));
  return true;
}

int DatabaseExists(const TDbConfig& cfg, const QString& name, QString* err) {
  Conn c(Connect(cfg, kMaintenanceDb, err));
  if (!c) return -1;
  const Result r = Run(c.get(), "select 1 from pg_database where datname = $1", {name});
  if (!Ok(r)) {
    if (err) *err = LastError(c.get());
    return -1;
  }
  // Any row means the name is taken; the match is exact, as the name is compared as a bound value.
  return PQntuples(r.get()) > 0 ? 1 : 0;
}

bool CreateDatabase(const TDbConfig& cfg, const QString& name, QString* err) {
  if (BadName(name, err)) return false;
  Conn c(Connect(cfg, kMaintenanceDb, err));
  if (!c) return false;
  // template0 lets the new database take UTF8 even when the server's default template uses another
  // encoding; without values the statement goes through PQexec.
  if (Exec(c.get(), "create database " + Ident(c.get(), name) + " encoding 'UTF8' template template0", {}, err))
    return true;
  if (err) *err = U("无法新建数据库 %1：%2").arg(name, *err);
  return false;
}

bool DropDatabase(const TDbConfig& cfg, const QString& name, QString* err) {
  if (BadName(name, err)) return false;
  Conn c(Connect(cfg, kMaintenanceDb, err));
  if (!c) return false;
  // with (force) ends other sessions before the drop, and if exists makes a missing database
  // succeed.
  if (Exec(c.get(), "drop database if exists " + Ident(c.get(), name) + " with (force)", {}, err)) return true;
  if (err) *err = U("无法删除数据库 %1：%2").arg(name, *err);
  return false;
}

int OtherSessions(const TDbConfig& cfg, const QString& name, QString* err) {
  Conn c(Connect(cfg, kMaintenanceDb, err));
  if (!c) return -1;
  const Result r =
      Run(c.get(), "select count(*) from pg_stat_activity where datname = $1 and pid <> pg_backend_pid()", {name});
  if (!Ok(r)) {
    if (err) *err = LastError(c.get());
    return -1;
  }
  // count(*) always returns exactly one row, so row 0, column 0 is always present.
  return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
}

bool RenameDatabase(const TDbConfig& cfg, const QString& from, const QString& to, QString* err, bool endSessions) {
  // Either invalid name stops here, with *err describing the one that failed.
  if (BadName(from, err) || BadName(to, err)) return false;
  Conn c(Connect(cfg, kMaintenanceDb, err));
  if (!c) return false;
  // A database is renamed only while nobody is on it.
  if (endSessions) {
    // pg_terminate_backend waits up to 5000 ms for each session to end; one row comes back per
    // session, and only a failing query as a whole stops the rename.
    const Result r = Run(c.get(),
                         "select pg_terminate_backend(pid, 5000) from pg_stat_activity "
                         "where datname = $1 and pid <> pg_backend_pid()",
                         {from});
    if (!Ok(r)) {
      if (err) *err = U("无法结束数据库 %1 上的其他连接：%2").arg(from, LastError(c.get()));
      return false;
    }
  }
  if (Exec(c.get(), "alter database " + Ident(c.get(), from) + " rename to " + Ident(c.get(), to), {}, err))
    return true;
  if (err) *err = U("无法把数据库 %1 改名为 %2：%3").arg(from, to, *err);
  return false;
}

}  // namespace pgadmin
