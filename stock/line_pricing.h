#pragma once
// How a document line is priced, for every document window (counter,
// purchase, wholesale, stock change) and both entry frames, so that no two
// windows or frames can price the same goods differently. No widgets.
//
//   - the counter-party's terms: its price level ("售价1".."售价4" picks
//     SalePrice1..4) and its default discount factor (the smaller of its own
//     factor and its level's; the own one when they are equal);
//   - the promotion factor of a style: the lowest factor of the promotions
//     running on the day (overlapping promotions never stack, the best one
//     wins); when the promotions setting is on and one runs it replaces the
//     counter-party's factor;
//   - the unit price a line starts with: the level's sale price (sales), the
//     last purchase price InPrice (purchases) or the cost price (stock
//     changes);
//   - the discounted price, rounded to the money decimals of the settings,
//     and the line amount = discounted price x quantity (exact);
//   - the stock check, with the quantities of one variant summed over the
//     lines (two scans of the last piece are two pieces).
#include <QDate>
#include <QString>
#include <QVector>
#include <optional>

#include "dm.h"
#include "money.h"

namespace pricing {

// Where the starting unit price of a line comes from.
enum class TPriceKind {
  Sale,      // GoodsInfo.SalePrice<level>
  Purchase,  // GoodsInfo.InPrice, the last purchase price
  Cost,      // GoodsInfo.CostPrice
};

// The counter-party's terms for the lines added while it is chosen. Lines
// already on a document keep their prices when another one is chosen.
struct TPriceTerms {
  TPriceKind Kind = TPriceKind::Sale;
  int Level = 1;          // 1..4, for Sale
  double Rebate = 1;      // default discount factor of the counter-party
  bool Promotions = false;  // running promotions replace Rebate
  int Decimals = 2;       // money decimals of the settings (rounding of the discounted price)
};

// The price level of a "售价N" text: its last character when it is 1..4, else 1.
int PriceLevel(const QString& usedPrice);
// "SalePrice1".."SalePrice4".
QString SalePriceField(int level);
// The default factor of a client: the smaller of its own and its level's
// (its own when equal); a missing level factor counts as 1.
double DefaultRebate(double own, const QVariant& levelRebate);
// Terms of a client row (ClientInfo joined with its level's lrebate) for
// sales; promotions and decimals from the settings.
TPriceTerms ClientTerms(const TResultSet& client);
// Terms of a purchase (last purchase price, no discount) and of a stock
// change (cost price, no discount).
TPriceTerms PurchaseTerms();
TPriceTerms CostTerms();

// The lowest factor of the promotions of a style running on `day`; none when
// no promotion runs.
std::optional<double> PromotionRebate(const QString& styleID, const QDate& day = QDate::currentDate());

// One priced line.
struct TLinePrice {
  Money Price;       // unit price before discount
  double Rebate = 1;  // discount factor
  Money RPrice;      // discounted unit price, rounded to the money decimals
  int Count = 1;     // quantity, signed
  Money Total;       // RPrice x Count
};

// A line from a unit price, factor and quantity: the one rule every frame
// and window uses (also after an amendment of price, factor or quantity).
TLinePrice PriceWith(Money price, double rebate, int count, int decimals);
// The same when the discounted price is given (the amendment dialog lets the
// operator type it): the amount is RPrice x Count.
TLinePrice PriceWithRPrice(Money price, double rebate, Money rprice, int count);
// The starting unit price of a goods row (a result set or memory row holding
// StyleID, SalePrice1..4, InPrice and CostPrice) under the terms.
Money StartPrice(const TPriceTerms& t, const TResultSet& goods);
// The factor of a new line of a style under the terms (promotion or default).
double LineRebate(const TPriceTerms& t, const QString& styleID, const QDate& day = QDate::currentDate());
// A new line of `count` pieces of the goods row under the terms.
TLinePrice PriceLine(const TPriceTerms& t, const TResultSet& goods, int count,
                     const QDate& day = QDate::currentDate());

// ---------------------------------------------------------------- stock check

struct TStockNeed {
  QString GoodsID;
  QString GoodsName;
  qlonglong Count = 0;  // signed; lines of 0 or less never need stock
};
struct TStockShort {
  QString GoodsID;
  QString GoodsName;
  qlonglong Stock = 0;  // what the variant holds
  qlonglong Need = 0;   // the lines' quantities together
};
// The first variant (in line order) whose stock is below the sum of its
// lines' positive quantities; none when every variant has enough. A variant
// that does not exist holds 0.
std::optional<TStockShort> FindStockShort(const QVector<TStockNeed>& lines);

}  // namespace pricing
