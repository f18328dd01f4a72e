#include "db_config.h"

#include "ini_file.h"

namespace {
const QString kSec = "database";

QString Quoted(const QString& v) {
  QString s = v;
  s.replace('\\', "\\\\");
  s.replace('\'', "\\'");
  return "'" + s + "'";
}
}  // namespace

QString TDbConfig::EngineName() const { return engine == PostgreSql ? "postgresql" : "sqlcipher"; }

QString TDbConfig::ConnInfo() const { return ConnInfo(dbname); }

QString TDbConfig::ConnInfo(const QString& otherDb) const {
  QString s = "host=" + Quoted(server) + " port=" + QString::number(port) + " dbname=" + Quoted(otherDb) +
              " user=" + Quoted(username) + " connect_timeout=5 application_name='tavisale'";
  if (!password.isEmpty()) s += " password=" + Quoted(password);
  return s;
}

TDbConfig TDbConfig::Read(const IniFile& ini) {
  TDbConfig c;
  QString e = ini.ReadString(kSec, "engine", "sqlcipher").trimmed().toLower();
  c.engine = (e == "postgresql" || e == "postgres" || e == "pgsql") ? PostgreSql : SqlCipher;
  c.server = ini.ReadString(kSec, "server", c.server).trimmed();
  if (c.server.isEmpty()) c.server = "localhost";
  int p = ini.ReadInteger(kSec, "port", 5432);
  c.port = (p >= 1 && p <= 65535) ? p : 5432;
  c.dbname = ini.ReadString(kSec, "dbname", c.dbname).trimmed();
  if (c.dbname.isEmpty()) c.dbname = "tavisale";
  c.username = ini.ReadString(kSec, "username", c.username).trimmed();
  c.password = ini.ReadString(kSec, "password", QString());
  return c;
}

void TDbConfig::Write(IniFile& ini) const {
  ini.WriteString(kSec, "engine", EngineName());
  ini.WriteString(kSec, "server", server);
  ini.WriteInteger(kSec, "port", port);
  ini.WriteString(kSec, "dbname", dbname);
  ini.WriteString(kSec, "username", username);
  ini.WriteString(kSec, "password", password);
}

TDbConfig TDbConfig::FromTestEnv(const QString& dbname) {
  TDbConfig c;
  QString host = qEnvironmentVariable("TAVI_PG_HOST");
  if (host.isEmpty()) return c;
  c.engine = PostgreSql;
  c.server = host;
  c.port = qEnvironmentVariableIntValue("TAVI_PG_PORT");
  if (c.port <= 0) c.port = 5432;
  c.username = qEnvironmentVariable("TAVI_PG_USER");
  c.password = qEnvironmentVariable("TAVI_PG_PASSWORD");
  c.dbname = dbname;
  return c;
}
