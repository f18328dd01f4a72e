#include "stock_windows.h"

#include "goods_category_frm.h"
#include "goods_mng_frm.h"
#include "other_set_frm.h"
#include "stock_in_frm.h"
#include "supplier_frm.h"
#include "window_registry.h"

void RegisterStockWindows() {
  RegisterWindow("TGoodsMngFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TGoodsMngFrm>(p); });
  RegisterWindow("TGoodsCategoryFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TGoodsCategoryFrm>(p); });
  RegisterWindow("TOtherSetFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TOtherSetFrm>(p); });
  RegisterWindow("TSupplierMngFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TSupplierMngFrm>(p); });
  RegisterStockInWindows();
}
