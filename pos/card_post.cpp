/*
 * Posts stored-value top-ups, card-number changes and point redemptions, and edits the
 * gift-article list, all through DM(). Each public posting wraps a file-local Once function in
 * DM().RunPosting. That function opens a TTransGuard, re-reads with "for update" the rows its
 * checks rely on, and returns a message text that is empty on success. Business refusals are
 * thrown as ERefused and become that text; an EDbError is rolled back and rethrown when WillRetry
 * accepts it, otherwise it becomes the message. The Find and Check functions are the screen's
 * checks before posting, and the postings repeat them inside the transaction.
 */
#include "card_post.h"

#include <QHash>

#include "app_env.h"
#include "money_post.h"
#include "jianma.h"
#include "like_text.h"
#include "oper.h"

namespace cards {

namespace {

// Wraps a UTF-8 literal, so the Chinese message texts reach QString intact.
QString U(const char* s) { return QString::fromUtf8(s); }

// A business refusal: thrown inside a transaction and caught by the same function, which returns
// its text, so it never reaches the WillRetry decision made for EDbError.
struct ERefused {
  QString text;
};

}  // namespace

// ---------------------------------------------------------------- top-up

QString StoredValueShortText(Money balance, Money amount) {
  // amount is negative here, so it is negated to print a positive sum; both figures get two
  // decimals.
  return U("卡内余额只有￥") + balance.ToString(2) + U("，不能扣减￥") + (-amount).ToString(2) + U("！");
}

QString LowerStoredValueQuestion(Money amount) {
  return U("充值金额为负数，将从卡内扣减￥") + (-amount).ToString(2) + U("，是否继续？");
}

PResultSet FindFillClient(const QString& clientID, QString* error) {
  PResultSet c = DM().RunSql("Select ClientID,CLientName,Balance,isdef from CLientInfo where ClientID=:Cid",
                             {clientID.trimmed()});
  if (!c) {
    *error = U("没有此客户记录！");
    return nullptr;
  }
  if (c->Bool("isdef")) {
    *error = U("系统默认用户不能充值！");
    return nullptr;
  }
  // Cleared on success, so a message from an earlier lookup does not linger; *error must point
  // somewhere, since every path writes it.
  error->clear();
  return c;
}

namespace {
TFillResult FillClientMoneyOnce(const QString& clientID, Money amount, const QString& remark, const QDateTime& now) {
  TFillResult r;
  const QString id = clientID.trimmed();
  // Zero is refused before any transaction opens; a negative amount is not, since it is a
  // lowering.
  if (amount.IsZero()) {
    r.Error = U("请填写充值金额！");
    return r;
  }
  TDM& dm = DM();
  try {
    TTransGuard tr(dm);
    // Held until the commit: a till paying with the card meanwhile waits, so
    // a lowering is checked against the balance it meets.
    PResultSet c = dm.RunSql("select ClientID,isdef,Balance from ClientInfo where ClientID=:mid for update", {id});
    // The emptiness test sits after the query, so a blank number simply finds no row and gets the
    // same message.
    if (id.isEmpty() || !c) throw ERefused{U("无此客户信息！")};
    if (c->Bool("isdef")) throw ERefused{U("系统默认用户不能充值！")};
    // A negative amount lowers the stored value, never below 0.
    const Money balance = c->Cur("Balance");
    // Only a lowering is checked: balance 30 with amount -50 gives -20 and is refused, while -30
    // reaches exactly 0 and passes.
    if (amount < Money() && balance + amount < Money()) throw ERefused{StoredValueShortText(balance, amount)};
    AddToBalance(TBalanceOwner::Client, id, amount, now.toString("yyyy-MM-dd HH:mm:ss"), remark.trimmed());
    // Read back after AddToBalance in the same transaction, so the result shows the balance this
    // posting left.
    r.NewBalance = Money::FromVariant(dm.Scalar("select Balance from ClientInfo where ClientID=:mid", {id}));
    tr.Commit();
  } catch (const ERefused& e) {
    r.Error = e.text;
  } catch (const EDbError& e) {
    dm.RollbackTrans();
    // A retryable error leaves the lambda given to RunPosting; any other becomes the message.
    if (dm.WillRetry(e)) throw;
    r.Error = U("充值失败：") + e.Text();
  }
  return r;
}
}  // namespace

TFillResult FillClientMoney(const QString& clientID, Money amount, const QString& remark, const QDateTime& now) {
  // The lambda captures by reference and lives only for this call.
  return DM().RunPosting([&] { return FillClientMoneyOnce(clientID, amount, remark, now); });
}

// ---------------------------------------------------------------- card change

PResultSet FindCardClient(const QString& clientID, QString* error) {
  PResultSet c = DM().RunSql("select clientid,clientname,cardid,cardtype,isdef from clientinfo where clientid=:mid",
                             {clientID.trimmed()});
  if (!c) {
    *error = U("没有此会员记录！");
    return nullptr;
  }
  if (c->Bool("isdef")) {
    *error = U("系统默认记录不能操作！");
    return nullptr;
  }
  error->clear();
  return c;
}

QString CheckCardChange(const QString& newID, const QString& password, const QString& confirm, QString* focus) {
  if (newID.trimmed().isEmpty()) {
    *focus = "new";
    return U("请填写新卡卡号！");
  }
  if (password != confirm) {
    *focus = "password";
    return U("设置密码不一致！");
  }
  // Only a pre-check for the screen; ChangeClientCardOnce asks again while holding the old card's
  // row.
  if (SqlExists("select clientid from clientinfo where clientid=:mid", {newID.trimmed()})) {
    *focus = "new";
    return U("新卡卡号已经存在，请更换！");
  }
  focus->clear();
  return QString();
}

namespace {
QString ChangeClientCardOnce(const QString& oldID, const QString& newID, const QString& password, const QDateTime& now) {
  const QString oldId = oldID.trimmed(), newId = newID.trimmed();
  TDM& dm = DM();
  try {
    // Checked before the transaction opens, so a blank new number starts nothing.
    if (newId.isEmpty()) throw ERefused{U("请填写新卡卡号！")};
    TTransGuard tr(dm);
    // The old card as it stands now: an empty or unknown box never
    // re-assigns other rows.
    // Held until the commit: a till posting for the old card waits.
    PResultSet c = dm.RunSql("select isdef from clientinfo where clientid=:mid for update", {oldId});
    if (oldId.isEmpty() || !c) throw ERefused{U("没有此会员记录！")};
    if (c->Bool("isdef")) throw ERefused{U("系统默认记录不能操作！")};
    if (SqlExists("select clientid from clientinfo where clientid=:mid", {newId}))
      throw ERefused{U("新卡卡号已经存在，请更换！")};
    // The moment and the old->new numbers, appended to whatever remark the member had; coalesce
    // keeps a null remark from turning the whole result null.
    const QString note = now.toString("yyyy-MM-dd HH:mm:ss ") + U("更换会员卡：%1->%2#13#10").arg(oldId, newId);
    // The member's own row moves first, with the new password hash, then every table that points
    // at it by number, all before the single commit.
    dm.RunSql("update ClientInfo set clientid=:memid,psw=:psw,remark=coalesce(remark,'')||:rm where clientid=:mid",
              {newId, oper::HashPassword(password), note, oldId}, true);
    dm.RunSql("update changegoodslog set clientid=:mid where clientid=:id", {newId, oldId}, true);
    // Stored-value rows of the member only: a supplier's rows carry flag 1.
    dm.RunSql("update clientfilllog set clientid=:mid where clientid=:id and flag=0", {newId, oldId}, true);
    // Its documents: sales, returns and collections (a supplier with the
    // same number keeps its purchases and payments).
    dm.RunSql("update transinfo set csid=:csid where (transtype like :tt or transtype=:hk) and csid=:cid",
              {newId, U("销售%"), U("回款单"), oldId}, true);
    dm.RunSql("update guadaninfo set csid=:csid where csid=:cid", {newId, oldId}, true);
    // Held bills move whole; of the settlements, only the receivable rows move.
    dm.RunSql("update dueinfo set csid=:csid where duetype=:dt and csid=:cid", {newId, U("应收款"), oldId}, true);
    tr.Commit();
    return QString();
  } catch (const ERefused& e) {
    return e.text;
  } catch (const EDbError& e) {
    dm.RollbackTrans();
    // Another till met this change on the same rows: run it again (a new
    // card taken meanwhile is then refused by the check above).
    if (dm.WillRetry(e)) throw;
    return U("更换新卡错误！") + e.Text();
  }
}
}  // namespace

QString ChangeClientCard(const QString& oldID, const QString& newID, const QString& password, const QDateTime& now) {
  return DM().RunPosting([&] { return ChangeClientCardOnce(oldID, newID, password, now); });
}

// ---------------------------------------------------------------- redemption

QString CanAddGift(const QVector<TGiftRow>& basket, const TGiftArticle& a, bool haveMember, int points) {
  if (!haveMember) return U("请先查找会员！");
  int held = 0, sum = 0;
  for (const TGiftRow& r : basket) {
    // Pieces of the same article already in the basket, matched without regard to case, reduce the
    // stock still available.
    if (r.GoodsID.compare(a.GoodsID, Qt::CaseInsensitive) == 0) held += r.CurNum;
    // sum is what the whole basket already costs in points.
    sum += r.CIntegral * r.CurNum;
  }
  if (a.CurNum - held <= 0) return U("此商品库存不足！");
  if (a.CIntegral <= 0) return U("此商品兑换积分设置错误！");
  if (a.CIntegral > points) return U("积分不足！");
  // Example: basket rows 2×10 and 1×30 give sum 50, and the member has points 55. An article at 10
  // passes the test above (10 ≤ 55) but fails here, because 60 > 55. Each call checks one more
  // piece.
  if (sum + a.CIntegral > points) return U("积分不足！");
  return QString();
}

namespace {
QString BookRedemptionOnce(const QString& clientID, const QVector<TGiftRow>& basket, const QDateTime& now) {
  const QString id = clientID.trimmed();
  TDM& dm = DM();
  try {
    TTransGuard tr(dm);
    // The member and the gifts are held until the commit: a sale on another
    // till cannot spend the same points, nor a second redemption the same
    // pieces, between the check and the write.
    PResultSet c = dm.RunSql("select state,integral,isdef from ClientInfo where ClientID=:mid for update", {id});
    if (id.isEmpty() || !c) throw ERefused{U("没有此会员信息！")};
    // Any state other than the text 正常 refuses, and the message names the state found.
    if (c->Str("state") != U("正常")) throw ERefused{U("此会员状态为%1，不能继续！").arg(c->Str("state"))};
    int sum = 0;
    QHash<QString, int> taken;
    for (const TGiftRow& r : basket) {
      sum += r.CIntegral * r.CurNum;
      // Rows of one article are summed under the upper-cased code. Two rows of 2 and 3 are
      // therefore checked together: with 4 in stock, 5 taken is refused.
      taken[r.GoodsID.toUpper()] += r.CurNum;
    }
    if (sum > c->Int("integral")) throw ERefused{U("积分不足！")};
    const QString when = now.toString("yyyy-MM-dd HH:mm:ss");
    for (const TGiftRow& r : basket) {
      // Each article row is locked in basket order; a refusal here leaves before the commit even
      // after earlier log rows were inserted.
      PResultSet g = dm.RunSql("select goodsname,curnum from changegoodsinfo where goodsid=:gid for update", {r.GoodsID});
      if (!g) throw ERefused{U("兑换商品【") + r.GoodsName + U("】不存在！")};
      if (g->Int("curnum") < taken.value(r.GoodsID.toUpper()))
        throw ERefused{U("【") + g->Str("goodsname") + U("】库存不足！")};
      dm.RunSql(
          "insert into changegoodslog(goodsid,ClientID,changedate,cgintegral,cgnum,operid) "
          "values(:gid,:mid,:cd,:cg,:cm,:opid)",
          {r.GoodsID, id, when, r.CIntegral * r.CurNum, r.CurNum, app::CurOperID}, true);
    }
    // Stock is lowered only after every row has passed its check, by each row's own count.
    for (const TGiftRow& r : basket)
      dm.RunSql("update changegoodsinfo set curnum=curnum-:cn where goodsid=:gid", {r.CurNum, r.GoodsID}, true);
    // The points are taken once, as the basket's total.
    dm.RunSql("update ClientInfo set integral=integral-:ig where ClientID=:mid", {sum, id}, true);
    tr.Commit();
    return QString();
  } catch (const ERefused& e) {
    return e.text;
  } catch (const EDbError& e) {
    dm.RollbackTrans();
    if (dm.WillRetry(e)) throw;
    return e.Text();
  }
}
}  // namespace

QString BookRedemption(const QString& clientID, const QVector<TGiftRow>& basket, const QDateTime& now) {
  // An empty basket books nothing and reports success without touching the database.
  if (basket.isEmpty()) return QString();
  return DM().RunPosting([&] { return BookRedemptionOnce(clientID, basket, now); });
}

PResultSet SearchGiftArticles(const QString& text) {
  // One contains-pattern serves all three columns; each named placeholder takes its own value,
  // hence p three times, and kLikeEscape follows each LIKE.
  const QString p = LikeContains(text);
  const QString esc = kLikeEscape;
  return DM().RunSql("select * from changegoodsinfo where goodsid like :gid" + esc + " or goodsname like :gn" + esc +
                         " or gjianma like :jm" + esc + " order by goodsid",
                     {p, p, p});
}

namespace {
QString SaveGiftArticleOnce(const TGiftEdit& g, bool add, QString* focus) {
  const QString id = g.GoodsID.trimmed(), name = g.GoodsName.trimmed();
  // Cleared first, so every return except a field error leaves it empty.
  focus->clear();
  if (id.isEmpty()) {
    *focus = "id";
    return U("请填写商品编号！");
  }
  if (name.isEmpty()) {
    *focus = "name";
    return U("请填写商品名称！");
  }
  if (g.CIntegral <= 0) {
    *focus = "points";
    return U("兑换积分必须大于0！");
  }
  // The initials come from the whole trimmed name and are rebuilt on every save.
  const QString jm = MakeJianMa(name, 0, name.size());
  TDM& dm = DM();
  TTransGuard tr(dm);
  if (add) {
    if (SqlExists("select goodsid from changegoodsinfo where goodsid=:gid", {id})) {
      *focus = "id";
      return U("此商品编号已存在！");
    }
    // A new article starts with purchase price 0 and an empty remark; the update below never
    // touches either.
    dm.RunSql(
        "insert into changegoodsinfo(goodsid,goodsname,gjianma,barcode,unit,inprice,curnum,cintegral,gremark) "
        "values(:gid,:gn,:gjm,:bc,:ut,:ip,:curn,:ig,:gr)",
        {id, name, jm, g.Barcode.trimmed(), g.Unit.trimmed(), 0, g.CurNum, g.CIntegral, QString("")}, true);
  } else {
    // Exec returns the number of rows changed, so 0 means the code no longer exists.
    if (dm.Exec("update changegoodsinfo set goodsname=:gn,gjianma=:gjm,barcode=:bc,unit=:ut,curnum=:minn,cintegral=:ig "
                "where goodsid=:gid",
                {name, jm, g.Barcode.trimmed(), g.Unit.trimmed(), g.CurNum, g.CIntegral, id}) == 0)
      return U("此兑换商品不存在，可能已被删除！");
  }
  tr.Commit();
  return QString();
}
}  // namespace

// A code added by two windows at the same moment: the second runs again and
// is refused by the check.
QString SaveGiftArticle(const TGiftEdit& g, bool add, QString* focus) {
  return DM().RunPosting([&] { return SaveGiftArticleOnce(g, add, focus); });
}

namespace {
QString DeleteGiftArticleOnce(const QString& goodsID) {
  TDM& dm = DM();
  TTransGuard tr(dm);
  // Held until the commit: a redemption of it on a till waits, then finds it gone.
  dm.RunSql("select goodsid from changegoodsinfo where goodsid=:gid for update", {goodsID});
  // A log row from any member keeps the article.
  if (SqlExists("select goodsid from changegoodslog where goodsid=:gid", {goodsID}))
    return U("此兑换商品已使用不能删除！");
  dm.RunSql("delete from changegoodsinfo where goodsid=:gid", {goodsID}, true);
  tr.Commit();
  return QString();
}
}  // namespace

QString DeleteGiftArticle(const QString& goodsID) {
  return DM().RunPosting([&] { return DeleteGiftArticleOnce(goodsID); });
}

}  // namespace cards
