#pragma once
// The shop of a database file on the benchmarks' PostgreSQL server: kept from
// an earlier run, else moved there as "tavictl migrate" moves it.
#include <cstdio>

#include "bench_util.h"
#include "dm.h"
#include "newdb.h"
#include "pg_admin.h"
#include "pg_migrate.h"
#include "pg_schema.h"

namespace bench {
// The file `file` (opened with `key`) on the server database of `target`;
// `remake` moves it again. False, said on stderr, when that fails.
inline bool ServerShop(const TDbConfig& target, const QString& file, const QString& key, bool remake) {
  QString err;
  if (remake && !pgadmin::DropDatabase(target, target.dbname, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return false;
  }
  const int exists = pgadmin::DatabaseExists(target, target.dbname, &err);
  if (exists < 0) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return false;
  }
  if (exists) {
    TDM probe;
    if (probe.Open(target, &err) && pgschema::TableExists(probe, "goodsdetailinfo")) {
      std::printf("server database %s kept from an earlier run\n", qPrintable(target.dbname));
      return true;
    }
    probe.Close();
    pgadmin::DropDatabase(target, target.dbname, nullptr);
  }
  TDM fileDm;
  if (!fileDm.Open(file, key, &err)) {
    std::fprintf(stderr, "the file shop: %s\n", qPrintable(err));
    return false;
  }
  const auto t0 = Clock::now();
  const pgmigrate::Report r = pgmigrate::MigrateShop(
      fileDm, target, [](const TDbConfig& cfg, QString* e) { return newdb::CreateServerDatabase(cfg, false, e); });
  fileDm.Close();
  if (!r.ok) {
    std::fprintf(stderr, "moving the shop to the server failed: %s\n", qPrintable(r.error));
    return false;
  }
  std::printf("shop moved to the server database %s in %.0f s\n", qPrintable(target.dbname), Ms(t0) / 1000);
  return true;
}
}  // namespace bench
