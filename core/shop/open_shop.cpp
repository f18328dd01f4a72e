#include "open_shop.h"

#include <QDir>

#include "app_env.h"
#include "db_config.h"
#include "dm.h"
#include "modal.h"
#include "msg.h"
#include "pg_conn.h"
#include "shop_files.h"
#include "sys_set.h"
#include "wait_server_frm.h"

bool ConnectDatabase() {
  const TDbConfig cfg = TDbConfig::Read(SysSet().Ini());
  if (cfg.IsServer()) {
    QString err = TDbConfig::ReadProblem(SysSet().Ini());
    QString engine;
    if (err.isEmpty() && DM().Open(cfg, &err, &engine)) return true;
    // A server that is not there yet (several tills start before it): the
    // start waits for it, with the message on screen, until it comes or the
    // user gives up. One that answers and refuses is told at once.
    if (!engine.isEmpty() && !TPgConn::ServerAnswers(cfg)) {
      TWaitServerFrm wait(cfg, engine);
      return ui::ExecModal(&wait) == QDialog::Accepted && DM().IsOpen();
    }
    msg::Error(err);
    return false;
  }
  TDM::SetCacheSizeKb(SysSet().DbCacheMb() * 1024);
  // A damaged (empty) file, a file or folder that cannot be written and a full
  // disk are told plainly before the engine touches anything.
  QString err = shopfiles::CheckBeforeOpen(app::DatabasePath());
  if (err.isEmpty() && SysSet().DbPassword().isEmpty())
    err = QString::fromUtf8("设置文件 Setup.ini 的 [database] 中数据库密码（password）是空的，无法打开数据库文件：%1\n"
                            "请填上这个店铺的数据库密码（数据库服务器的登录密码在 engine=postgresql 时才用到）。")
              .arg(QDir::toNativeSeparators(app::DatabasePath()));
  if (err.isEmpty()) {
    if (DM().Open(app::DatabasePath(), SysSet().DbPassword(), &err)) return true;
    err = shopfiles::OpenFailure(app::DatabasePath(), err);
  }
  msg::Error(err);
  return false;
}
