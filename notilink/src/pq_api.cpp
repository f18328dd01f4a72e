/*
 * Loads libpq on the first call to Pq and looks up every routine NOTI_PQ_FUNCS lists. The outcome,
 * either the full table or the first failure, is kept in a function-local static, so later calls
 * return it without retrying. RTLD_LOCAL keeps libpq's symbols out of the global namespace, and
 * the library is never closed.
 */
#include "pq_api.h"

#include <dlfcn.h>

#ifndef NOTILINK_LIBPQ_SONAME
#define NOTILINK_LIBPQ_SONAME "libpq.so.5"
#endif

namespace notilink {

namespace {

struct Loaded {
  PqApi api;
  std::string error;
};

Loaded Load() {
  Loaded out;
  const char* name = NOTILINK_LIBPQ_SONAME;
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* e = dlerror();
    out.error = std::string("无法加载 PostgreSQL 客户端库 ") + name + "（请安装 libpq5）：" + (e ? e : "");
    return out;
  }
// Loading stops at the first missing routine, and Pq then fails for the rest of the process.
#define NOTI_PQ_LOOKUP(f)                                                        \
  out.api.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f));                  \
  if (!out.api.f) {                                                              \
    out.error = std::string("PostgreSQL 客户端库 ") + name + " 缺少函数 " #f;    \
    return out;                                                                  \
  }
  NOTI_PQ_FUNCS(NOTI_PQ_LOOKUP)
#undef NOTI_PQ_LOOKUP
  return out;
}

}  // namespace

const PqApi* Pq(std::string* error) {
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace notilink
