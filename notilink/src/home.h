#pragma once
// Where the shop's files are, and the database key.
#include <optional>
#include <string>

namespace notilink {

// The program directory with a trailing '/': TAVISALE_HOME when set and not empty,
// else the directory of the calling process's executable. nullopt with the reason in
// *error when neither can be found.
std::optional<std::string> ProgramDir(std::string* error);

// Reads a value from an INI file the way the shop program does: UTF-8 (a BOM is
// skipped), "[section]" and "key=value" lines, sections and keys without regard to
// ASCII case, blanks around values dropped, a value in double quotes taken without
// them, lines starting with ';' or '#' ignored; the first match wins. nullopt when
// the file cannot be read or has no such key.
std::optional<std::string> ReadIni(const std::string& path, const std::string& section, const std::string& key);

// The database key: Setup.ini's [database] password, else the shop program's default.
std::string DatabaseKey(const std::string& programDir);

// [database] of Setup.ini: the engine and, for a server, where it is.
struct DbSettings {
  bool server = false;  // engine=postgresql
  std::string host = "localhost";
  std::string port = "5432";
  std::string dbname = "tavisale";
  std::string user = "tavisale";
  std::string password;
};
// As the shop program reads them: an unknown engine is the file, a port out of
// 1..65535 is 5432, empty names take their defaults.
DbSettings ReadDbSettings(const std::string& programDir);

}  // namespace notilink
