/*
 * Registers the repricing window under its class name for opening.
 */
#include "goods_price_windows.h"

#include "goods_cp.h"
#include "window_registry.h"

void RegisterGoodsPriceWindows() {
  RegisterWindow("TGoodsCPFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TGoodsCPFrm>(p); });
}
