#pragma once
// Stock-take posting. No widgets: the stock-taking windows gather the counts
// and call this; a refusal raises EDbError carrying the message to show, and
// nothing is written.
#include <QString>
#include <QVector>

#include "dm.h"
#include "money.h"

namespace stock {

// One counted variant as a window holds it: the book stock and the style's
// cost price when the line was made, and the count.
struct TStockTakeLine {
  QString GoodsID;
  double CostPrice = 0;
  qlonglong StorageCount = 0;
  double PDCount = 0;  // a whole number; anything else is refused
};

// Difference value of a line: difference × cost price, exact to 4 decimals.
Money StockTakeValue(qlonglong difference, double costPrice);

// Messages of the refusals.
QString MsgNothingToSave();       // "没有要保存的数据！"
QString MsgCountNotWhole();       // "盘点数量必须是整数！"
QString MsgCountNegative();       // "盘点数量不能小于零！"

struct TStockTakeResult {
  QString TransCode;
  int Lines = 0;
  Money TotalMoney;
};

// Posts a stock-take in one transaction: a "库存盘点" header ("PD" number of
// today, the current moment, the operator) and one line per counted variant
// whose count differs from its book stock, in list order; each line moves
// the variant's stock by its difference (count − book stock as loaded), so
// sales or purchases between loading and saving stay in the stock. A variant
// listed twice is counted once, by its last line. Refused: no line that
// differs (MsgNothingToSave), a count that is not a whole number or below 0,
// a variant code that does not exist ("商品编码【x】不存在！").
// InOutFlag is 1 when the differences add up to more than 0, else −1.
TStockTakeResult PostStockTake(const QVector<TStockTakeLine>& lines, const QString& operID);

}  // namespace stock
