/*
 * Implements the shared line pricing. Terms are built from a client row, or fixed for purchases
 * and stock changes. StartPrice picks the unit price from a goods row by kind, LineRebate chooses
 * a running promotion's factor over the default one, and PriceWith applies the factor and the
 * rounding. PriceLine chains those three for a new line. FindStockShort sums the quantities per
 * variant before it reads any stock.
 */
#include "line_pricing.h"

#include <QHash>
#include <QStringList>

#include "define_fun.h"
#include "goods_action_ops.h"
#include "sys_set.h"

namespace pricing {

// Only the last trimmed character counts: "售价3" gives 3, while "售价5" or an empty text gives 1.
int PriceLevel(const QString& usedPrice) {
  const QString t = usedPrice.trimmed();
  if (t.isEmpty()) return 1;
  const QChar last = t.back();
  return last >= '1' && last <= '4' ? last.digitValue() : 1;
}

QString SalePriceField(int level) { return QString("SalePrice%1").arg(level >= 1 && level <= 4 ? level : 1); }

// A null or invalid level factor counts as 1. With own 0.9 and level 0.85 the result is 0.85; with
// both at 0.9 it is the own one.
double DefaultRebate(double own, const QVariant& levelRebate) {
  const double lv = levelRebate.isNull() || !levelRebate.isValid() ? 1 : levelRebate.toDouble();
  return lv >= own ? own : lv;
}

TPriceTerms ClientTerms(const TResultSet& client) {
  TPriceTerms t;
  t.Kind = TPriceKind::Sale;
  t.Level = PriceLevel(client.Str("UsedPrice"));
  // The level factor is read only when the row carries an lrebate column, so a client row without
  // that join still gets terms.
  t.Rebate = DefaultRebate(client.Real("CRebate"), client.FieldIndex("lrebate") >= 0 ? client.Field("lrebate") : QVariant());
  t.Promotions = SysSet().FbGoodsAction;
  t.Decimals = SysSet().FMoneyDecimal;
  return t;
}

TPriceTerms PurchaseTerms() {
  TPriceTerms t;
  t.Kind = TPriceKind::Purchase;
  t.Decimals = SysSet().FMoneyDecimal;
  return t;
}

TPriceTerms CostTerms() {
  TPriceTerms t;
  t.Kind = TPriceKind::Cost;
  t.Decimals = SysSet().FMoneyDecimal;
  return t;
}

std::optional<double> PromotionRebate(const QString& styleID, const QDate& day) {
  // The promotions' own rule: factors in (0, 1] only, the lowest of those
  // running, the last day included.
  double r = 1;
  if (!stock::GoodsActionRebate(styleID, day.isValid() ? day : QDate::currentDate(), &r)) return std::nullopt;
  return r;
}

TLinePrice PriceWith(Money price, double rebate, int count, int decimals) {
  TLinePrice p;
  p.Price = price;
  p.Rebate = rebate;
  // A factor of exactly 1 keeps the price unrounded. Otherwise 100 at 0.85 with 2 decimals gives
  // 85.00, and Total is that rounded price times the signed count.
  p.RPrice = rebate == 1 ? price : RoundDecimals(decimals, price.MulFactor(rebate));
  p.Count = count;
  p.Total = p.RPrice * count;
  return p;
}

TLinePrice PriceWithRPrice(Money price, double rebate, Money rprice, int count) {
  TLinePrice p;
  p.Price = price;
  p.Rebate = rebate;
  p.RPrice = rprice;
  p.Count = count;
  p.Total = rprice * count;
  return p;
}

Money StartPrice(const TPriceTerms& t, const TResultSet& goods) {
  switch (t.Kind) {
    case TPriceKind::Purchase:
      return goods.Cur("InPrice");
    case TPriceKind::Cost:
      // Cost prices carry 6 decimals; a line price carries the 4 of money.
      return Money::FromDouble(goods.Real("CostPrice"));
    case TPriceKind::Sale:
    default:
      return goods.Cur(SalePriceField(t.Level));
  }
}

double LineRebate(const TPriceTerms& t, const QString& styleID, const QDate& day) {
  if (t.Promotions) {
    if (const std::optional<double> r = PromotionRebate(styleID, day)) return *r;
  }
  return t.Rebate;
}

TLinePrice PriceLine(const TPriceTerms& t, const TResultSet& goods, int count, const QDate& day) {
  return PriceWith(StartPrice(t, goods), LineRebate(t, goods.Str("StyleID"), day), count, t.Decimals);
}

std::optional<TStockShort> FindStockShort(const QVector<TStockNeed>& lines) {
  QHash<QString, qlonglong> need;
  QHash<QString, QString> names;
  QStringList order;
  for (const TStockNeed& l : lines) {
    if (l.Count <= 0) continue;
    // Codes are trimmed and upper-cased, so "a01 " and "A01" add up as one variant, kept in the
    // order first seen.
    const QString g = l.GoodsID.trimmed().toUpper();
    if (!need.contains(g)) {
      order << g;
      names[g] = l.GoodsName;
    }
    need[g] += l.Count;
  }
  for (const QString& g : order) {
    const qlonglong stock =
        DM().Scalar("select CurStorageCount from GoodsDetailInfo where GoodsID=:gid", {g}).toLongLong();
    if (stock < need[g]) return TStockShort{g, names[g], stock, need[g]};
  }
  return std::nullopt;
}

}  // namespace pricing
