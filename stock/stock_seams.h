#pragma once
// Windows of the front desk that the stock windows open, handed over when
// the front desk registers its windows (the stock library sits below it).
#include <QString>
#include <functional>

class QWidget;

struct TStockSeams {
  // The goods picker in variant mode, pre-filled with the text: the chosen
  // GoodsID, or empty when cancelled.
  std::function<QString(QWidget* parent, const QString& text)> pickGoods;
};
TStockSeams& StockSeams();
