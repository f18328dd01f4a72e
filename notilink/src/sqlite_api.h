#pragma once
// The SQLCipher routines the library calls, taken from a SQLCipher loaded with its own
// symbols bound first (RTLD_DEEPBIND). SMS programs often link a plain SQLite; a
// SQLCipher linked the ordinary way would then have its internal sqlite3_* calls bound
// to that library and crash on the first query.
#include <string>

#include <sqlcipher/sqlite3.h>

namespace notilink {

#define NOTI_SQLITE_FUNCS(X)      \
  X(sqlite3_open_v2)              \
  X(sqlite3_key)                  \
  X(sqlite3_close_v2)             \
  X(sqlite3_busy_timeout)         \
  X(sqlite3_exec)                 \
  X(sqlite3_free)                 \
  X(sqlite3_errmsg)               \
  X(sqlite3_errstr)               \
  X(sqlite3_prepare_v2)           \
  X(sqlite3_bind_parameter_index) \
  X(sqlite3_bind_text)            \
  X(sqlite3_bind_null)            \
  X(sqlite3_step)                 \
  X(sqlite3_column_count)         \
  X(sqlite3_column_name)          \
  X(sqlite3_column_type)          \
  X(sqlite3_column_text)          \
  X(sqlite3_column_bytes)         \
  X(sqlite3_finalize)

struct SqliteApi {
#define NOTI_DECLARE(f) decltype(&::f) f = nullptr;
  NOTI_SQLITE_FUNCS(NOTI_DECLARE)
#undef NOTI_DECLARE
};

// The routines, or nullptr with the reason in *error. Loaded once per process and
// kept loaded.
const SqliteApi* Sqlite(std::string* error);

}  // namespace notilink
