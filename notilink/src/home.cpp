/*
 * Finds the shop's program directory and reads its Setup.ini. ProgramDir takes the directory from
 * the environment variable, else from the running executable, falling back to the user's data
 * folder when neither the database nor Setup.ini lies beside the executable. ReadIni parses one
 * value per call by rereading the whole file, and DatabaseKey and ReadDbSettings build on it, so
 * each of their keys costs a separate read of the file.
 */
#include "home.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace notilink {

namespace {

// Used when Setup.ini cannot be read or has no [database] password.
constexpr const char* kDefaultKey = "pelmud";

// An all-blank string gives an empty one.
std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(blanks);
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(blanks);
  return s.substr(a, b - a + 1);
}

// Only A to Z are folded; other bytes, such as those of UTF-8 names, must match exactly.
bool SameAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ProgramDir(std::string* error) {
  std::string dir;
  const char* home = std::getenv("TAVISALE_HOME");
  if (home && *home) {
    dir = home;
  } else {
    std::vector<char> buf(4096);
    for (;;) {
      // readlink neither terminates the text nor reports truncation, so a result that fills the
      // buffer may be cut short and is read again into a doubled buffer, 4096 then 8192 and so on.
      const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) {
        if (error) *error = "无法确定程序目录（/proc/self/exe 不可读），请设置 TAVISALE_HOME";
        return std::nullopt;
      }
      if (static_cast<size_t>(n) < buf.size()) {
        dir.assign(buf.data(), static_cast<size_t>(n));
        break;
      }
      buf.resize(buf.size() * 2);
    }
    // Keeps everything up to and including the last '/', dropping the executable's name.
    dir.erase(dir.rfind('/') + 1);
    // An installed program keeps the user's shop in the user's data folder:
    // a host without a shop beside it reads that one when it is there.
    const auto exists = [](const std::string& p) { return access(p.c_str(), F_OK) == 0; };
    // The fallback applies only when neither the database nor Setup.ini is beside the executable,
    // and the directory changes only when the database exists in the user's data folder.
    if (!exists(dir + "data/tavidb.db") && !exists(dir + "Setup.ini")) {
      std::string base;
      const char* xdg = std::getenv("XDG_DATA_HOME");
      const char* userHome = std::getenv("HOME");
      // XDG_DATA_HOME counts only as an absolute path; otherwise HOME/.local/share is used.
      if (xdg && *xdg == '/') base = xdg;
      else if (userHome && *userHome) base = std::string(userHome) + "/.local/share";
      if (!base.empty() && exists(base + "/tavisale/data/tavidb.db")) dir = base + "/tavisale/";
    }
  }
  // A directory from the environment variable may lack the trailing '/'.
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::optional<std::string> ReadIni(const std::string& path, const std::string& section, const std::string& key) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  bool inSection = false;
  size_t pos = 0;
  // Using <= reads a last line without a newline; after a trailing newline one empty line is read
  // and the loop ends.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string t = Trim(line);
    // Any section header ends the current section, so keys are looked for only until the next
    // header.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      inSection = SameAscii(Trim(t.substr(1, t.size() - 2)), section);
      continue;
    }
    const size_t eq = line.find('=');
    // Comment lines are skipped even when they contain '=', and keys outside the section are never
    // compared.
    if (!inSection || t.empty() || t[0] == ';' || t[0] == '#' || eq == std::string::npos) continue;
    if (!SameAscii(Trim(line.substr(0, eq)), key)) continue;
    std::string value = Trim(line.substr(eq + 1));
    // Only one enclosing pair of quotes is removed, and only when both ends have one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

std::string DatabaseKey(const std::string& programDir) {
  return ReadIni(programDir + "Setup.ini", "database", "password").value_or(kDefaultKey);
}

DbSettings ReadDbSettings(const std::string& programDir) {
  const std::string ini = programDir + "Setup.ini";
  DbSettings d;
  const auto get = [&](const char* key) { return ReadIni(ini, "database", key); };
  // A missing engine means the file database; the name is lowered in ASCII before it is compared.
  std::string engine = get("engine").value_or("sqlcipher");
  for (char& c : engine) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  d.server = engine == "postgresql" || engine == "postgres" || engine == "pgsql";
  if (auto v = get("server"); v && !v->empty()) d.host = *v;
  if (auto v = get("port")) {
    char* end = nullptr;
    const long p = std::strtol(v->c_str(), &end, 10);
    // The whole text must parse as a number from 1 to 65535: "5433x" or "70000" leave the default
    // port.
    if (end && *end == '\0' && !v->empty() && p >= 1 && p <= 65535) d.port = std::to_string(p);
  }
  if (auto v = get("dbname"); v && !v->empty()) d.dbname = *v;
  if (auto v = get("username"); v && !v->empty()) d.user = *v;
  // Unlike DatabaseKey, a missing password gives an empty one here, not the default key.
  d.password = get("password").value_or(std::string());
  return d;
}

}  // namespace notilink
