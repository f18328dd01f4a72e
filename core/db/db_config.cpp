/*
 * Reads and writes the [database] section of an IniFile as a TDbConfig, builds libpq connection
 * text from it, and checks the server settings before anything connects. Read cleans values up,
 * trimming them and putting defaults in for empty or out-of-range ones. So ReadProblem uses Read
 * only to learn the engine, and PortProblem reads the port's raw text again.
 */
#include "db_config.h"

#include "ini_file.h"

namespace {
const QString kSec = "database";

// Backslashes are doubled before quotes are escaped, so the backslash added before a quote is not
// doubled itself. For example, O'Brien becomes 'O\'Brien'.
QString Quoted(const QString& v) {
  QString s = v;
  s.replace('\\', "\\\\");
  s.replace('\'', "\\'");
  return "'" + s + "'";
}
}  // namespace

QString TDbConfig::EngineName() const { return engine == PostgreSql ? "postgresql" : "sqlcipher"; }

QString TDbConfig::ConnInfo() const { return ConnInfo(dbname); }

// The password is left out when empty, so libpq can look for one elsewhere.
QString TDbConfig::ConnInfo(const QString& otherDb) const {
  QString s = "host=" + Quoted(server) + " port=" + QString::number(port) + " dbname=" + Quoted(otherDb) +
              " user=" + Quoted(username) + " connect_timeout=5 application_name='tavisale'";
  if (!password.isEmpty()) s += " password=" + Quoted(password);
  return s;
}

QString TDbConfig::NameProblem() const {
  const QString low = dbname.trimmed().toLower();
  if (!dbname.startsWith('-') && !dbname.contains('=') && !low.startsWith("postgresql://") &&
      !low.startsWith("postgres://"))
    return QString();
  return QString::fromUtf8("数据库名“%1”会被数据库服务器的程序当作命令选项或连接字符串（数据库名不能以“-”开头，"
                           "不能含有“=”，也不能以“postgresql://”开头），请改用普通的数据库名！")
      .arg(dbname);
}

QString TDbConfig::PortProblem(const IniFile& ini) {
  const QString port = ini.ReadString(kSec, "port", QString()).trimmed();
  bool ok = true;
  // An empty port counts as 5432. For "abc", ok becomes false; "70000" parses but fails the range
  // check.
  const int p = port.isEmpty() ? 5432 : port.toInt(&ok);
  if (!ok || p < 1 || p > 65535)
    return QString::fromUtf8("设置文件 Setup.ini 的 [database] 中，数据库服务器的端口“%1”不是 1 到 65535 之间的数字，"
                             "没有连接数据库服务器。请在 Setup.ini 中改正端口（port），例如 5432。")
        .arg(port);
  return QString();
}

QString TDbConfig::ReadProblem(const IniFile& ini) {
  const TDbConfig c = Read(ini);
  if (!c.IsServer()) return QString();
  if (const QString port = PortProblem(ini); !port.isEmpty()) return port;
  const QString name = c.NameProblem();
  return name.isEmpty() ? name : QString::fromUtf8("设置文件 Setup.ini 的 [database] 中，") + name;
}

TDbConfig TDbConfig::Read(const IniFile& ini) {
  TDbConfig c;
  QString e = ini.ReadString(kSec, "engine", "sqlcipher").trimmed().toLower();
  c.engine = (e == "postgresql" || e == "postgres" || e == "pgsql") ? PostgreSql : SqlCipher;
  c.server = ini.ReadString(kSec, "server", c.server).trimmed();
  if (c.server.isEmpty()) c.server = "localhost";
  int p = ini.ReadInteger(kSec, "port", 5432);
  // A port outside 1..65535 falls back to 5432 here without a message; only PortProblem reports
  // it.
  c.port = (p >= 1 && p <= 65535) ? p : 5432;
  c.dbname = ini.ReadString(kSec, "dbname", c.dbname).trimmed();
  if (c.dbname.isEmpty()) c.dbname = "tavisale";
  c.username = ini.ReadString(kSec, "username", c.username).trimmed();
  // The password is not trimmed, so spaces around it stay part of it.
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
  // An unset or non-numeric TAVI_PG_PORT reads as 0, which then becomes 5432.
  c.port = qEnvironmentVariableIntValue("TAVI_PG_PORT");
  if (c.port <= 0) c.port = 5432;
  c.username = qEnvironmentVariable("TAVI_PG_USER");
  c.password = qEnvironmentVariable("TAVI_PG_PASSWORD");
  c.dbname = dbname;
  return c;
}
