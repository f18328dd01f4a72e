#pragma once
#include <QString>

class IniFile;

// Which database the program works on: the encrypted file in the program
// directory (the default), or a PostgreSQL server shared by several tills.
// Section [database] of Setup.ini: engine (sqlcipher | postgresql), and for the
// server: server, port, dbname, username, password. For the file engine,
// password stays the key of the file.
struct TDbConfig {
  enum Engine { SqlCipher, PostgreSql };
  Engine engine = SqlCipher;
  QString server = "localhost";
  int port = 5432;
  QString dbname = "tavisale";
  QString username = "tavisale";
  QString password;

  bool IsServer() const { return engine == PostgreSql; }
  // The engine's name as written in Setup.ini.
  QString EngineName() const;
  // libpq's connection text, every value quoted ('\' and '\'' escaped), with a
  // connect timeout so that a dead server is told within seconds.
  QString ConnInfo() const;
  // The same for another database on the same server (e.g. "postgres" to
  // create or drop the shop's database).
  QString ConnInfo(const QString& otherDb) const;

  // Why dbname cannot name the shop's database, empty when it can: a name
  // that the server's programs would read as an option ("-...") or as a
  // connection text of its own (holding "=", or "postgresql://...").
  QString NameProblem() const;

  // Reads [database]; an unknown engine name reads as the file engine, a port
  // out of 1..65535 as 5432.
  static TDbConfig Read(const IniFile& ini);
  // What is wrong with the server's settings in [database] as written (a
  // port that is not a number from 1 to 65535, a database name NameProblem
  // refuses), so that nothing connects to a server other than the one meant;
  // empty when they are fine or the shop is on the file.
  static QString ReadProblem(const IniFile& ini);
  // The port's part of it (whatever the engine).
  static QString PortProblem(const IniFile& ini);
  void Write(IniFile& ini) const;
  // From the environment of the test run (TAVI_PG_HOST, TAVI_PG_PORT,
  // TAVI_PG_USER, TAVI_PG_PASSWORD), with the given database; engine is the
  // server when TAVI_PG_HOST is set, else the file.
  static TDbConfig FromTestEnv(const QString& dbname);
};
