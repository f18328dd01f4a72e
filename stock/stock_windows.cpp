/*
 * Registers each goods and basic-data window under its class name, so the main window's pages and
 * menus can open it by that name. Every factory ignores its int argument and opens the window
 * through TBaseFrm::ShowFrm with the given parent widget.
 */
#include "stock_windows.h"

#include "goods_category_frm.h"
#include "goods_mng_frm.h"
#include "other_set_frm.h"
#include "stock_change_type_frm.h"
#include "stock_report_frm.h"
#include "stock_take_frm.h"
#include "supplier_frm.h"
#include "window_registry.h"

// Ten windows are registered, both stock-taking windows among them; each key string is spelled
// exactly as the class name.
void RegisterStockWindows() {
  RegisterWindow("TGoodsMngFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TGoodsMngFrm>(p); });
  RegisterWindow("TGoodsCategoryFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TGoodsCategoryFrm>(p); });
  RegisterWindow("TOtherSetFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TOtherSetFrm>(p); });
  RegisterWindow("TSupplierMngFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TSupplierMngFrm>(p); });
  RegisterWindow("TStoragePDFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TStoragePDFrm>(p); });
  RegisterWindow("TAllPDFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TAllPDFrm>(p); });
  RegisterWindow("TStorageChangeTypeFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TStorageChangeTypeFrm>(p); });
  RegisterWindow("TCurStorageReportFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TCurStorageReportFrm>(p); });
  RegisterWindow("TStorageWorningFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TStorageWorningFrm>(p); });
  RegisterWindow("TQtKcBdRptFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TQtKcBdRptFrm>(p); });
}
