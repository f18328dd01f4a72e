#pragma once
// Promotions: a discount factor for one style over a range of days, kept in
// goodsactionlog. The counter asks GoodsActionRebate for the factor of a line.
#include <QDate>
#include <QString>

#include "dm.h"

namespace stock {

// A factor a promotion may carry: above 0 (0 would give the goods away) and
// at most 1 (the full price).
bool IsValidActionRebate(double rebate);

// The factor of the promotions of a style running on `day` (first day <= day
// <= last day, so one ending today still runs): the lowest factor when
// several overlap. Rows holding a factor outside (0, 1] are ignored. Returns
// false and leaves *rebate alone when none runs.
bool GoodsActionRebate(const QString& styleID, const QDate& day, double* rebate);

// A new promotion key: 6 random digits and the millisecond tick at creation;
// never one that is already stored.
QString NewGoodsActionID();

struct TGoodsAction {
  QString ID;
  QString StyleID;
  QDate Begin;
  QDate End;
  double Rebate = 1;
};

// Why a promotion cannot be saved, or empty: a missing style ("请选择商品款号！"),
// a style that does not exist ("无此商品信息！"), the end before the begin
// ("活动结束日期不能小于开始日期！"), a factor outside (0, 1]
// ("商品折扣必须大于0且不大于1！"). A change of a stored promotion keeps its
// style, so `adding` false skips the two style checks.
QString GoodsActionRefusal(const TGoodsAction& a, bool adding = true);
// Adds a promotion for the current operator (a new ID is made when a.ID is
// empty); returns its ID. Raises EDbError.
QString AddGoodsAction(TGoodsAction a);
// Changes the dates and the factor of a stored promotion; its style stays.
void UpdateGoodsAction(const TGoodsAction& a);
void DeleteGoodsAction(const QString& id);

// The list of the promotions window: promotions whose style, brand and
// category exist, whose style number, goods name or search key contains
// `text`, still running or to come (expired false: last day today or later)
// or expired (last day before `today`).
PResultSet LoadGoodsActions(const QString& text, bool expired, const QDate& today = QDate::currentDate());

}  // namespace stock
