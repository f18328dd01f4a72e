/*
 * Loads SQLCipher on the first call to Sqlite and looks up each routine NOTI_SQLITE_FUNCS lists.
 * The table, or the first failure, is kept in a function-local static that later calls return
 * unchanged. RTLD_DEEPBIND makes the library resolve its own sqlite3_* symbols before the host's,
 * and the handle is never closed.
 */
#include "sqlite_api.h"

#include <dlfcn.h>

#ifndef NOTILINK_SQLCIPHER_SONAME
#define NOTILINK_SQLCIPHER_SONAME "libsqlcipher.so.0"
#endif

namespace notilink {

namespace {

struct Loaded {
  SqliteApi api;
  std::string error;
};

Loaded Load() {
  Loaded out;
  const char* name = NOTILINK_SQLCIPHER_SONAME;
  // When the host has SQLCipher loaded already, this is the same object.
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (!lib) {
    const char* e = dlerror();
    out.error = std::string("无法加载 SQLCipher 库 ") + name + "：" + (e ? e : "");
    return out;
  }
#define NOTI_LOOKUP(f)                                                   \
  out.api.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f));          \
  if (!out.api.f) {                                                      \
    out.error = std::string("SQLCipher 库 ") + name + " 缺少函数 " #f;   \
    return out;                                                          \
  }
  NOTI_SQLITE_FUNCS(NOTI_LOOKUP)
#undef NOTI_LOOKUP
  return out;
}

}  // namespace

const SqliteApi* Sqlite(std::string* error) {
  // Initialized once even when first calls come from several threads. A failed load is never
  // retried.
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace notilink
