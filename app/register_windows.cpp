// The windows of the subsystems, opened by name from the main window.
#include "backup_frm.h"
#include "data_import_frm.h"
#include "goods_action_frm.h"
#include "goods_price_windows.h"
#include "oper_frm.h"
#include "pg_money_frm.h"
#include "pos_sale_frm.h"
#include "register_pos.h"
#include "remind_frm.h"
#include "report_frm.h"
#include "sale_out_frm.h"
#include "stock_windows.h"
#include "window_registry.h"

// Calls every subsystem's registration function once, in the listed order. main calls it after the
// database upgrade and the second settings load, and before the main window is built, so those
// registrations are in place before any window is opened by name.
void RegisterAllWindows() {
  RegisterCoreWindows();
  RegisterMaintWindows();
  RegisterStockWindows();
  RegisterPosCounterWindows();
  RegisterPosWindows();
  RegisterSaleOutWindows();
  RegisterMoneyWindows();
  RegisterGoodsPriceWindows();
  RegisterGoodsActionWindows();
  RegisterRemindWindows();
  RegisterReportWindows();
  RegisterDataImportWindows();
}
