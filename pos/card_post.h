#pragma once
// Stored value and points without widgets: the counter's top-up, the card
// change that moves a member's records to a new number, and the booking of a
// basket of gift articles paid with points. Each runs in one transaction,
// reads what it relies on again inside it, and shows no message: it returns
// the text to show (empty on success).
#include <QDateTime>
#include <QString>
#include <QVector>

#include "dm.h"
#include "money.h"

namespace cards {

// ---------------------------------------------------------------- top-up

// The client a top-up may go to: null (with the message in *error) when the
// number names no client ("没有此客户记录！") or the default client
// ("系统默认用户不能充值！"). Exact match on the number.
PResultSet FindFillClient(const QString& clientID, QString* error);

// "卡内余额只有￥30.00，不能扣减￥50.00！" for a balance of 30 and an amount of -50.
QString StoredValueShortText(Money balance, Money amount);
// The question asked before a negative amount is booked, naming it.
QString LowerStoredValueQuestion(Money amount);

struct TFillResult {
  QString Error;      // empty on success
  Money NewBalance;   // the stored balance after the top-up
};
// Adds the amount to the client's stored value and logs it in ClientFillLog
// (flag 0, no bonus, the logged-in operator). A negative amount (a
// correction, or stored value paid back) lowers it, never below 0: then
// StoredValueShortText. The balance is read inside the transaction.
TFillResult FillClientMoney(const QString& clientID, Money amount, const QString& remark,
                            const QDateTime& now = QDateTime::currentDateTime());

// ---------------------------------------------------------------- card change

// The member whose card is changed: null with "没有此会员记录！" or
// "系统默认记录不能操作！" in *error.
PResultSet FindCardClient(const QString& clientID, QString* error);

// The checks of "确定" before the question, in their order; empty when the
// change may be asked for. *focus names the box to go back to
// ("new", "password").
QString CheckCardChange(const QString& newID, const QString& password, const QString& confirm, QString* focus);

// Gives the member `oldID` the number `newID` and the password (stored as a
// hash; empty: none). Its own records follow: redemptions, its stored-value
// log rows (flag 0), its sales, returns and collections, held bills and
// settlements of its sales. A supplier with the old number keeps its rows.
QString ChangeClientCard(const QString& oldID, const QString& newID, const QString& password,
                         const QDateTime& now = QDateTime::currentDateTime());

// ---------------------------------------------------------------- redemption

// One basket row: one article.
struct TGiftRow {
  QString GoodsID, GoodsName, Unit, Spec;
  int CurNum = 1;
  int CIntegral = 0;
};

// An article as the list shows it.
struct TGiftArticle {
  QString GoodsID, GoodsName, Unit, Spec;
  int CurNum = 0;
  int CIntegral = 0;
};

// Whether the article may go into the basket of a member with `points`
// available: empty, or "请先查找会员！", "此商品库存不足！" (its stock less what
// the basket already holds), "此商品兑换积分设置错误！" (points not above 0),
// "积分不足！".
QString CanAddGift(const QVector<TGiftRow>& basket, const TGiftArticle& a, bool haveMember, int points);

// Books the basket for the member in one transaction: a log row and a stock
// decrease per row, the points once. Points, state and stock are checked
// again inside the transaction.
QString BookRedemption(const QString& clientID, const QVector<TGiftRow>& basket,
                       const QDateTime& now = QDateTime::currentDateTime());

// The article list's search: code, name or initials containing the text
// (matched as typed). Null when none.
PResultSet SearchGiftArticles(const QString& text);

// Gift article editor. Empty on success, else the message; *focus names
// the box ("id", "name", "points").
struct TGiftEdit {
  QString GoodsID, GoodsName, Barcode, Unit;
  int CIntegral = 0;
  int CurNum = 0;
};
QString SaveGiftArticle(const TGiftEdit& g, bool add, QString* focus);
// Deletes an article never redeemed; else "此兑换商品已使用不能删除！".
QString DeleteGiftArticle(const QString& goodsID);

}  // namespace cards
