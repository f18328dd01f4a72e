/*
 * Promotions are kept in goodsactionlog, one row per style, date range and discount factor. Dates
 * are passed to SQL as text from DateText and compared there. Writes are single statements through
 * DM().Exec, with no transaction guard or refusal check of their own.
 */
#include "goods_action_ops.h"

#include <QDateTime>
#include <chrono>

#include "app_env.h"
#include "define_fun.h"
#include "like_text.h"

namespace stock {
namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

bool IsValidActionRebate(double rebate) { return rebate > 0 && rebate <= 1; }

bool GoodsActionRebate(const QString& styleID, const QDate& day, double* rebate) {
  // An invalid day or empty style returns false without a query. min() over no rows is null, which
  // also returns false. The SQL range filter matches IsValidActionRebate.
  if (!day.isValid() || styleID.isEmpty()) return false;
  const QString d = DateText(day);
  const QVariant low = DM().Scalar(
      "select min(actionRebate) from goodsactionlog where styleID=:sid and actionbegin<=:d1 and actionEnd>=:d2 "
      "and actionRebate>0 and actionRebate<=1",
      {styleID, d, d});
  if (!low.isValid() || low.isNull()) return false;
  if (rebate) *rebate = low.toDouble();
  return true;
}

QString NewGoodsActionID() {
  // The tick: milliseconds since the machine started (a monotonic clock).
  for (;;) {
    // An ID already in the table makes the loop draw new digits and a new tick.
    const QString id = RandomDigits(6) + QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              std::chrono::steady_clock::now().time_since_epoch())
                                                              .count());
    if (!SqlExists("select ID from goodsactionlog where ID=:id", {id})) return id;
  }
}

QString GoodsActionRefusal(const TGoodsAction& a, bool adding) {
  // The cheap field checks come first; the database is asked about the style only once they pass.
  if (adding && a.StyleID.trimmed().isEmpty()) return U("请选择商品款号！");
  if (!a.Begin.isValid() || !a.End.isValid() || a.Begin > a.End) return U("活动结束日期不能小于开始日期！");
  if (!IsValidActionRebate(a.Rebate)) return U("商品折扣必须大于0且不大于1！");
  if (adding && !SqlExists("select StyleID from GoodsInfo where StyleID=:sid", {a.StyleID.trimmed()}))
    return U("无此商品信息！");
  return QString();
}

QString AddGoodsAction(TGoodsAction a) {
  if (a.ID.isEmpty()) a.ID = NewGoodsActionID();
  // No checks are made here; the style is stored trimmed and upper-cased, and the operator is the
  // current one.
  DM().Exec(
      "insert into goodsactionlog(ID,styleID,actionbegin,actionEnd,actionRebate,operid) "
      "values(:ID,:sid,:ab,:ae,:ar,:opid)",
      {a.ID, a.StyleID.trimmed().toUpper(), DateText(a.Begin), DateText(a.End), a.Rebate, app::CurOperID});
  return a.ID;
}

void UpdateGoodsAction(const TGoodsAction& a) {
  DM().Exec("update goodsactionlog set actionbegin=:ab,actionEnd=:ae,actionRebate=:ar where ID=:id",
            {DateText(a.Begin), DateText(a.End), a.Rebate, a.ID});
}

void DeleteGoodsAction(const QString& id) { DM().Exec("delete from goodsactionlog where id=:id", {id}); }

PResultSet LoadGoodsActions(const QString& text, bool expired, const QDate& today) {
  const QString like = LikeContains(text);
  const QString esc = QString::fromLatin1(kLikeEscape);
  // The one contains-pattern is bound to all three placeholders, each followed by the escape
  // clause. expired picks a last day before today; otherwise today or later.
  QString sql =
      "select T1.*,goodsname,brand,category,t2.unit from goodsactionlog t1,goodsinfo t2,brandinfo t3,"
      "goodscategory t4 where t1.styleid=t2.styleid and t2.brandid=t3.brandid and t2.categoryid=t4.categoryid "
      "and (goodsname like :gn" + esc + " or t2.jianma like :jm" + esc + " or t1.styleid like :sid" + esc + ")";
  sql += expired ? " and actionend<:today" : " and actionend>=:today";
  sql += " order by t1.actionbegin, t1.styleid";
  return RunSql(sql, {like, like, like, DateText(today)});
}

}  // namespace stock
