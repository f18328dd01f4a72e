/*
 * Returns the one TStockSeams, created on first call and shared by every caller.
 */
#include "stock_seams.h"

TStockSeams& StockSeams() {
  static TStockSeams s;
  return s;
}
