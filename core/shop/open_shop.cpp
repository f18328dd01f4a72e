#include "open_shop.h"

#include "app_env.h"
#include "db_config.h"
#include "dm.h"
#include "msg.h"
#include "shop_files.h"
#include "sys_set.h"

bool ConnectDatabase() {
  const TDbConfig cfg = TDbConfig::Read(SysSet().Ini());
  if (cfg.IsServer()) {
    QString err;
    if (DM().Open(cfg, &err)) return true;
    msg::Error(err);
    return false;
  }
  TDM::SetCacheSizeKb(SysSet().DbCacheMb() * 1024);
  // A damaged (empty) file, a file or folder that cannot be written and a full
  // disk are told plainly before the engine touches anything.
  QString err = shopfiles::CheckBeforeOpen(app::DatabasePath());
  if (err.isEmpty() && DM().Open(app::DatabasePath(), SysSet().DbPassword(), &err)) return true;
  msg::Error(err);
  return false;
}

