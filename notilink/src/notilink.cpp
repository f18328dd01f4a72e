// The exported functions of libnotilink.so: query names, the two member queries and
// the accessors of the recordsets they hand out.
#include "notilink.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "home.h"
#include "lunar.h"
#include "pq_api.h"
#include "sqlite_api.h"
#include "utf.h"

// Gives the exported functions C linkage, so the host finds them under their plain names.
#define NOTI_EXPORT extern "C"

// A query result the caller owns until NotiRelease. Each name and value is kept as both UTF-8 and
// UTF-16, so the accessors hand out pointers into it without converting on each call.
struct NotiRecordset {
  struct Text {
    std::string u8;
    std::u16string u16;
    // Set for an SQL NULL. Its texts are then empty, so only NotiIsNull can tell NULL apart from
    // an empty string.
    bool null = false;
  };
  std::vector<Text> fields;
  std::vector<Text> cells;  // row by row, fields.size() per row
  // Counted as rows are appended, which keeps cells.size() equal to rows * fields.size().
  int32_t rows = 0;

  // Returns nullptr for any row or column out of range, and otherwise the cell at row *
  // fields.size() + col. For example, row 2, column 1 with three fields is cells[7].
  const Text* Cell(int32_t row, int32_t col) const {
    if (row < 0 || row >= rows || col < 0 || col >= static_cast<int32_t>(fields.size())) return nullptr;
    return &cells[static_cast<size_t>(row) * fields.size() + static_cast<size_t>(col)];
  }
};

namespace notilink {

namespace {

// The query names DLLQueryType hands out, separated by '|'. DLLQueryData accepts the numbers 0 and
// 1.
constexpr const char* kQueryTypes = "所有会员|当天生日会员";
// The birthdaytype values BirthdayMembers binds for the Gregorian and the lunar branch.
constexpr const char* kGregorian = "阳历";
constexpr const char* kLunar = "阴历";

// A failure message: an empty one means success.
struct LastError {
  std::string u8;
  std::u16string u16;
};
// Kept per thread, so NotiLastError returns the calling thread's own last result. That text stays
// valid until the same thread's next query call.
thread_local LastError g_lastError;

// The UTF-16 form is taken before text is moved, because the move leaves text empty. If the
// conversion throws, both forms are cleared so they never disagree. With report set, the text is
// also printed to stderr.
void SetError(std::string text, bool report) {
  if (report) std::fprintf(stderr, "notilink: %s\n", text.c_str());
  try {
    g_lastError.u16 = Utf16(text);
    g_lastError.u8 = std::move(text);
  } catch (...) {
    g_lastError.u8.clear();
    g_lastError.u16.clear();
  }
}

void ClearError() {
  g_lastError.u8.clear();
  g_lastError.u16.clear();
}

// The UTF-16 form is taken before the move empties s.
NotiRecordset::Text MakeText(std::string s, bool null = false) {
  NotiRecordset::Text t;
  t.u16 = Utf16(s);
  t.u8 = std::move(s);
  t.null = null;
  return t;
}

// name is the ':name' used in the file's SQL. The server's SQL uses the order of the params
// instead.
struct Param {
  const char* name;
  std::optional<std::string> value;  // nullopt binds NULL
};

// One connection for one query: opened read-only with the key of the program
// directory, closed again whatever happens.
class Connection {
 public:
  // api_ is a reference to the process-wide table that Sqlite() keeps in a static.
  explicit Connection(const SqliteApi& api) : api_(api) {}
  // Finalizes the statement before closing the handle. Both are released on every path out of Open
  // or Query, failures included.
  ~Connection() {
    if (stmt_) api_.sqlite3_finalize(stmt_);
    if (db_) api_.sqlite3_close_v2(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Checks for the file first, so a missing database gets its own message. A read-only open never
  // creates the file.
  bool Open(const std::string& path, const std::string& key, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      *error = "数据库文件不存在：" + path;
      return false;
    }
    // sqlite3_open_v2 can return a handle even when it fails. Its message is then the more
    // specific one, and the destructor closes that handle.
    const int rc = api_.sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
      *error = "无法打开数据库 " + path + "：" + (db_ ? api_.sqlite3_errmsg(db_) : api_.sqlite3_errstr(rc));
      return false;
    }
    // Waits up to 5000 ms for a locked database instead of failing at once.
    api_.sqlite3_busy_timeout(db_, 5000);
    // The key has to be set before anything reads from the file.
    if (api_.sqlite3_key(db_, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
      *error = "无法打开数据库 " + path + "：" + api_.sqlite3_errmsg(db_);
      return false;
    }
    char* err = nullptr;
    // The page size of the shop's database; the schema read proves the key.
    if (api_.sqlite3_exec(db_, "PRAGMA cipher_page_size=4096; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                          &err) != SQLITE_OK) {
      *error = "无法打开数据库 " + path + "：" + (err ? err : api_.sqlite3_errmsg(db_));
      // err was allocated by SQLite, and sqlite3_free accepts nullptr.
      api_.sqlite3_free(err);
      return false;
    }
    return true;
  }

  // Prepares sql, binds each param by name, then copies every column name and every row into a new
  // recordset. On any failure it returns nullptr with *error set, and the unique_ptr frees the
  // partial recordset.
  NotiRecordset* Query(const char* sql, const std::vector<Param>& params, std::string* error) {
    if (api_.sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) return Fail(error);
    for (const Param& p : params) {
      // Returns 0 when sql has no parameter of that name.
      const int i = api_.sqlite3_bind_parameter_index(stmt_, p.name);
      if (i == 0) {
        *error = std::string("查询失败：缺少参数 ") + p.name;
        return nullptr;
      }
      // SQLITE_TRANSIENT makes SQLite keep its own copy of the value.
      const int rc = p.value ? api_.sqlite3_bind_text(stmt_, i, p.value->data(), static_cast<int>(p.value->size()),
                                                      SQLITE_TRANSIENT)
                             : api_.sqlite3_bind_null(stmt_, i);
      if (rc != SQLITE_OK) return Fail(error);
    }
    auto rs = std::make_unique<NotiRecordset>();
    const int cols = api_.sqlite3_column_count(stmt_);
    for (int c = 0; c < cols; ++c) {
      // Names are read before the first step. A null name becomes an empty one.
      const char* name = api_.sqlite3_column_name(stmt_, c);
      rs->fields.push_back(MakeText(name ? name : ""));
    }
    for (;;) {
      const int rc = api_.sqlite3_step(stmt_);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return Fail(error);
      for (int c = 0; c < cols; ++c) {
        // A NULL cell is still pushed, with its flag set, so each row adds exactly cols cells.
        if (api_.sqlite3_column_type(stmt_, c) == SQLITE_NULL) {
          rs->cells.push_back(MakeText(std::string(), true));
          continue;
        }
        // column_text is called before column_bytes, so the count is that of the text form.
        // Copying by count also keeps embedded zero bytes.
        const unsigned char* text = api_.sqlite3_column_text(stmt_, c);
        const int bytes = api_.sqlite3_column_bytes(stmt_, c);
        rs->cells.push_back(MakeText(text ? std::string(reinterpret_cast<const char*>(text), bytes) : std::string()));
      }
      ++rs->rows;
    }
    return rs.release();
  }

 private:
  // Uses SQLite's message for the last failure on db_.
  NotiRecordset* Fail(std::string* error) {
    *error = std::string("查询失败：") + api_.sqlite3_errmsg(db_);
    return nullptr;
  }

  const SqliteApi& api_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// One read-only connection to the shop's database on a server for one query,
// closed again whatever happens.
class ServerConnection {
 public:
  explicit ServerConnection(const PqApi& api) : api_(api) {}
  ~ServerConnection() {
    if (res_) api_.PQclear(res_);
    if (conn_) api_.PQfinish(conn_);
  }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // keys and values pair up by index and both end with nullptr. The final 0 keeps dbname from
  // being parsed as a connection string.
  bool Open(const DbSettings& d, std::string* error) {
    const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "application_name",
                          "options", "client_encoding", nullptr};
    // Nothing the SMS program does can change the shop's data.
    const char* values[] = {d.host.c_str(), d.port.c_str(), d.dbname.c_str(), d.user.c_str(),
                            d.password.empty() ? nullptr : d.password.c_str(), "5", "notilink",
                            "-c default_transaction_read_only=on", "UTF8", nullptr};
    // PQconnectdbParams returns nullptr only when it cannot allocate memory, hence the message for
    // that case.
    conn_ = api_.PQconnectdbParams(keys, values, 0);
    if (!conn_ || api_.PQstatus(conn_) != CONNECTION_OK) {
      *error = "无法连接数据库服务器 " + d.host + ":" + d.port + "：" +
               (conn_ ? OneLine(api_.PQerrorMessage(conn_)) : std::string("内存不足"));
      return false;
    }
    // Replaces libpq's default notice processor, which prints server notices to stderr, with one
    // that drops them.
    api_.PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    return true;
  }

  // sql with $1.. bound to params in order.
  NotiRecordset* Query(const char* sql, const std::vector<std::optional<std::string>>& params, std::string* error) {
    std::vector<const char*> values;
    // A nullopt becomes a null pointer, which libpq sends as SQL NULL.
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    // Passes no parameter types, so the server infers them, and asks for text results (the last
    // 0). res_ is kept until the destructor, so the values copied below stay valid.
    res_ = api_.PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    if (!res_ || api_.PQresultStatus(res_) != PGRES_TUPLES_OK) {
      *error = "查询失败：" + OneLine(res_ ? api_.PQresultErrorMessage(res_) : api_.PQerrorMessage(conn_));
      return nullptr;
    }
    auto rs = std::make_unique<NotiRecordset>();
    const int cols = api_.PQnfields(res_), rows = api_.PQntuples(res_);
    for (int c = 0; c < cols; ++c) {
      const char* name = api_.PQfname(res_, c);
      rs->fields.push_back(MakeText(name ? name : ""));
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // PQgetvalue returns an empty string for NULL, so the flag has to be read separately.
        if (api_.PQgetisnull(res_, r, c)) {
          rs->cells.push_back(MakeText(std::string(), true));
          continue;
        }
        // Copies by PQgetlength rather than up to the first zero byte.
        rs->cells.push_back(MakeText(std::string(api_.PQgetvalue(res_, r, c), size_t(api_.PQgetlength(res_, r, c)))));
      }
      ++rs->rows;
    }
    return rs.release();
  }

 private:
  // Collapses each run of spaces, tabs and line breaks into one space and drops whitespace at both
  // ends. For example, "FATAL:  no\nsuch db\n" becomes "FATAL: no such db".
  static std::string OneLine(const char* text) {
    std::string out;
    bool space = false;
    for (const char* p = text ? text : ""; *p; ++p) {
      const bool ws = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
      if (ws) {
        space = !out.empty();
        continue;
      }
      if (space) out += ' ';
      space = false;
      out += *p;
    }
    return out;
  }

  const PqApi& api_;
  PGconn* conn_ = nullptr;
  PGresult* res_ = nullptr;
};

// A member query in the two dialects: the file's with :names, the server's
// with $1.. in the order of params.
struct MemberQuery {
  const char* fileSql;
  const char* serverSql;
  std::vector<Param> params;
};

// Runs the query on a fresh connection to the shop's database: the file, or
// the server when Setup.ini says so.
NotiRecordset* RunQuery(const MemberQuery& q, std::string* error) {
  const std::optional<std::string> dir = ProgramDir(error);
  if (!dir) return nullptr;
  // The settings are read anew on every call, so a change takes effect from the next query.
  const DbSettings settings = ReadDbSettings(*dir);
  if (settings.server) {
    const PqApi* pq = Pq(error);
    if (!pq) return nullptr;
    // The connection closes when this function returns. The recordset holds its own copies of all
    // values.
    ServerConnection con(*pq);
    if (!con.Open(settings, error)) return nullptr;
    std::vector<std::optional<std::string>> values;
    // Values keep the order of q.params, which is therefore the order of $1, $2 and so on in
    // serverSql.
    for (const Param& p : q.params) values.push_back(p.value);
    return con.Query(q.serverSql, values, error);
  }
  const SqliteApi* api = Sqlite(error);
  if (!api) return nullptr;
  Connection con(*api);
  if (!con.Open(*dir + "data/tavidb.db", DatabaseKey(*dir), error)) return nullptr;
  return con.Query(q.fileSql, q.params, error);
}

// The server folds unquoted names to lower case: the field names are quoted
// so that the recordset's fields are named as on the file.
NotiRecordset* AllMembers(std::string* error) {
  // Rows whose mobile equals the bound empty text are left out. Because NULL <> '' is not true,
  // rows with a NULL mobile are left out too.
  return RunQuery({"select ClientID as ClientID,ClientName as mname,mobile as mobile from ClientInfo where mobile<>:mb",
                   "select ClientID::text as \"ClientID\",ClientName::text as \"mname\",mobile::text as \"mobile\" "
                   "from ClientInfo where mobile<>$1",
                   {{":mb", ""}}},
                  error);
}

// Zero-pads to two digits; for example, 7 gives "07".
std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Accepts years 1 to 9999 and allows February 29 only in leap years. 2024-02-29 and 2000-02-29
// pass; 1900-02-29 fails, being divisible by 100 but not by 400.
bool ValidDate(int y, int m, int d) {
  static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kLength[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Members whose birthday falls on the given day: a Gregorian birthday by its "MM-DD",
// a lunar one (stored with lunar month and day) by the day's lunar month and day.
NotiRecordset* BirthdayMembers(int y, int m, int d, std::string* error) {
  // The date is checked first, so the lunar routines only receive real dates.
  if (!ValidDate(y, m, d)) {
    *error = "无效的日期：" + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
    return nullptr;
  }
  // Both branches use the same day. The Gregorian branch compares the last five characters of
  // birthday with "MM-DD" (2024-03-07 binds "03-07"), and the lunar branch compares them with the
  // lunar month and day joined by "-". Rows with an empty mobile, birthdaytype or birthday are
  // left out.
  const std::string monthNum = lunar::LunarMonthNum(y, m, d);
  const std::string dayNum = lunar::LunarDayNum(y, m, d);
  // Outside the lunar table's years there is no lunar date: :bt2 is then NULL, and
  // no lunar birthday matches (not even one stored as "-").
  std::optional<std::string> lunarDay;
  if (!monthNum.empty() && !dayNum.empty()) lunarDay = monthNum + "-" + dayNum;
  // substr(x,-5) counts from the end only on the file; right(x,5) is the server's way.
  return RunQuery(
      {"select ClientID as ClientID,ClientName as mname,mobile as mobile from ClientInfo "
       "where mobile<>:mb and birthdaytype <> :bd and birthday<>:bh "
       "and (((substr(birthday,-5)=:bt1) and (birthdaytype=:btt1)) or "
       "((substr(birthday,-5)=:bt2) and (birthdaytype=:btt2)))",
       "select ClientID::text as \"ClientID\",ClientName::text as \"mname\",mobile::text as \"mobile\" from ClientInfo "
       "where mobile<>$1 and birthdaytype <> $2 and birthday::text<>$3 "
       "and (((right(birthday::text,5)=$4) and (birthdaytype=$5)) or "
       "((right(birthday::text,5)=$6) and (birthdaytype=$7)))",
       {{":mb", ""},
        {":bd", ""},
        {":bh", ""},
        {":bt1", TwoDigits(m) + "-" + TwoDigits(d)},
        {":btt1", kGregorian},
        {":bt2", lunarDay},
        {":btt2", kLunar}}},
      error);
}

// Stores the result of a query into the caller's variable, first releasing what it
// held; nothing of a failure escapes.
template <typename Run>
void Deliver(NotiRecordset** rs, Run run) {
  // With no variable to fill, nothing is released. The error is recorded without being printed.
  if (!rs) {
    SetError("记录集变量的地址为空", false);
    return;
  }
  try {
    // The old recordset is freed and the variable set to nullptr before the run. After any failure
    // the caller therefore holds nullptr, never a freed pointer.
    NotiRelease(*rs);
    *rs = nullptr;
    std::string error;
    // run sets this to false for a caller's mistake, which is then recorded but not printed.
    bool report = true;
    NotiRecordset* out = run(&error, &report);
    if (out) {
      // Success clears the last error, so NotiLastError then returns an empty text.
      ClearError();
      *rs = out;
    } else {
      // An empty message is replaced, because an empty last error means success.
      SetError(error.empty() ? std::string("查询失败") : error, report);
    }
  } catch (const std::bad_alloc&) {
    *rs = nullptr;
    // No exception may cross the C interface; each one becomes the last error instead.
    SetError("内存不足", true);
  } catch (const std::exception& e) {
    *rs = nullptr;
    SetError(std::string("查询失败：") + e.what(), true);
  } catch (...) {
    *rs = nullptr;
    SetError("查询失败", true);
  }
}

}  // namespace

}  // namespace notilink

using namespace notilink;

// Frees whatever *value held with NotiFreeString, so the caller must pass nullptr or an earlier
// result. The new text is malloc'd so it can be freed the same way. On any failure *value stays
// nullptr.
NOTI_EXPORT void DLLQueryType(char16_t** value) {
  if (!value) return;
  NotiFreeString(*value);
  *value = nullptr;
  try {
    const std::u16string s = Utf16(kQueryTypes);
    auto* out = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
    if (!out) return;
    // Copies the terminating zero as well.
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    *value = out;
  } catch (...) {
  }
}

NOTI_EXPORT void DLLQueryData(NotiRecordset** rs, int32_t n) {
  Deliver(rs, [n](std::string* error, bool* report) -> NotiRecordset* {
    // The cast turns a negative n into a large value, which falls to default.
    switch (static_cast<uint32_t>(n)) {
      case 0:
        return AllMembers(error);
      case 1: {
        // Uses local time. tm_year counts from 1900 and tm_mon from 0, so tm_year 124, tm_mon 2,
        // tm_mday 7 is 2024-03-07.
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        return BirthdayMembers(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, error);
      }
      // An unknown number is the caller's mistake, so it is recorded but not printed.
      default:
        *error = "未知的查询编号：" + std::to_string(n);
        *report = false;
        return nullptr;
    }
  });
}

NOTI_EXPORT void NotiQueryBirthdays(NotiRecordset** rs, int32_t year, int32_t month, int32_t day) {
  Deliver(rs, [=](std::string* error, bool* report) -> NotiRecordset* {
    // An invalid date is the caller's mistake, so it is not printed. BirthdayMembers writes the
    // message itself.
    if (!ValidDate(year, month, day)) *report = false;
    return BirthdayMembers(year, month, day, error);
  });
}

// Frees texts from DLLQueryType. nullptr is allowed.
NOTI_EXPORT void NotiFreeString(char16_t* s) { std::free(s); }

// Deleting nullptr does nothing.
NOTI_EXPORT void NotiRelease(NotiRecordset* rs) { delete rs; }

NOTI_EXPORT int32_t NotiRecordCount(const NotiRecordset* rs) { return rs ? rs->rows : 0; }

NOTI_EXPORT int32_t NotiFieldCount(const NotiRecordset* rs) {
  return rs ? static_cast<int32_t>(rs->fields.size()) : 0;
}

// The pointer stays valid until the recordset is released. Returns nullptr for a null recordset or
// an out-of-range column.
NOTI_EXPORT const char* NotiFieldName(const NotiRecordset* rs, int32_t col) {
  if (!rs || col < 0 || col >= static_cast<int32_t>(rs->fields.size())) return nullptr;
  return rs->fields[static_cast<size_t>(col)].u8.c_str();
}

NOTI_EXPORT const char16_t* NotiFieldNameW(const NotiRecordset* rs, int32_t col) {
  if (!rs || col < 0 || col >= static_cast<int32_t>(rs->fields.size())) return nullptr;
  return rs->fields[static_cast<size_t>(col)].u16.c_str();
}

// Comparison ignores ASCII case, so "clientid" finds "ClientID". Returns the first match, or -1
// when there is none.
NOTI_EXPORT int32_t NotiFieldIndex(const NotiRecordset* rs, const char* name) {
  if (!rs || !name) return -1;
  for (size_t i = 0; i < rs->fields.size(); ++i)
    if (strcasecmp(rs->fields[i].u8.c_str(), name) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Returns "" for a NULL cell, and nullptr only for a null recordset or an out-of-range cell.
NOTI_EXPORT const char* NotiValue(const NotiRecordset* rs, int32_t row, int32_t col) {
  const NotiRecordset::Text* t = rs ? rs->Cell(row, col) : nullptr;
  return t ? t->u8.c_str() : nullptr;
}

NOTI_EXPORT const char16_t* NotiValueW(const NotiRecordset* rs, int32_t row, int32_t col) {
  const NotiRecordset::Text* t = rs ? rs->Cell(row, col) : nullptr;
  return t ? t->u16.c_str() : nullptr;
}

// Also returns 0 for a null recordset or an out-of-range cell.
NOTI_EXPORT int32_t NotiIsNull(const NotiRecordset* rs, int32_t row, int32_t col) {
  const NotiRecordset::Text* t = rs ? rs->Cell(row, col) : nullptr;
  return t && t->null ? 1 : 0;
}

// Empty after a successful query. The pointer is valid until this thread's next query call.
NOTI_EXPORT const char* NotiLastError(void) { return g_lastError.u8.c_str(); }

NOTI_EXPORT const char16_t* NotiLastErrorW(void) { return g_lastError.u16.c_str(); }
