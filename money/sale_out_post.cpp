/*
 * Posts a wholesale sale-out or sale return. PostSaleOutOnce first checks the input without
 * touching the database. Inside one transaction it then rereads the client, settles the number,
 * and posts points, header, lines with stock, payment lines and stored value before committing.
 * Every refusal is thrown as ERefused and caught at the end, becoming a result with Refused set
 * and the message. Database errors roll back; those the data module will retry are rethrown so
 * RunPosting in PostSaleOut can run the whole attempt again.
 */
#include "sale_out_post.h"

#include "app_env.h"
#include "define_fun.h"
#include "dm.h"
#include "money_post.h"
#include "sys_set.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Carries a refusal message from any depth of the posting up to its catch, where it becomes
// res.Error.
struct ERefused {
  QString text;
};
void Refuse(const QString& text) { throw ERefused{text}; }


}  // namespace

namespace {
TPosPostResult PostSaleOutOnce(const TSaleOutPostIn& in) {
  TPosPostResult res;
  const TSysSetCls& set = SysSet();
  // Any tag other than 1 is treated as a return, so signs must be negative: quantities, amount and
  // the sum of the lines.
  const bool ret = in.Tag != 1;
  const QDate today = in.Today.isValid() ? in.Today : QDate::currentDate();
  const QDateTime when = in.TransDate.isValid() ? in.TransDate : QDateTime::currentDateTime();
  const QString whenText = when.toString("yyyy-MM-dd HH:mm:ss");
  const QString clientID = in.ClientID.trimmed();
  TDM& dm = DM();
  try {
    // Checks up to the transaction read only the input, so a refusal here touches no data.
    if (clientID.isEmpty()) Refuse(U("终止保存单据，请选择客户！"));
    if (in.Lines.isEmpty()) Refuse(U("终止保存单据，无数据保存！"));
    Money sum;
    for (const TPosLine& l : in.Lines) {
      if (ret ? l.ICount > 0 : l.ICount < 0) Refuse(U("【") + l.GoodsName + U("】的数量与单据类型不符！"));
      sum += l.TotalMoney;
    }
    // The lines must add up exactly to the amount the checkout settled; for example, lines of 60
    // and 40 against a bill of 90 are refused.
    if (sum != in.TransMoney) Refuse(U("帐单金额与商品明细不符，请重新结帐！"));
    if (ret ? in.TransMoney > Money() : in.TransMoney < Money()) Refuse(U("单据金额与单据类型不符！"));
    const TPayBook book(in.TransMoney);
    if (!book.OffersValid(in.OffersMoney)) Refuse(U("优惠金额必须在0与帐单金额之间！"));
    QVector<TPayLine> pays;
    Money paid, storedSum;
    {
      QString why;
      if (!CheckPayLines(in.TransMoney, in.OffersMoney, in.Tendered, in.Pays, &pays, &paid, &storedSum, &why))
        Refuse(why);
    }
    const Money owed = in.TransMoney - in.OffersMoney;
    // Example: bill 100, discount 5, tendered 100 gives owed 95 and change 5; a short payment
    // gives negative change.
    const Money change = in.Tendered + in.OffersMoney - in.TransMoney;
    {
      const QString why = ChangeToPrepaidRefusal(TBalanceOwner::Client, in.TransMoney, change, in.ChangeToPrepaid);
      if (!why.isEmpty()) Refuse(why);
    }

    TTransGuard tr(dm);
    // The client as it stands now: the one looked up, still in the normal state.
    PResultSet c = dm.RunSql("select * from ClientInfo where ClientID=:cid", {clientID});
    if (!c) Refuse(U("无此客户信息！"));
    if (c->Str("State") != U("正常"))
      Refuse(U("客户【") + c->Str("ClientName") + U("】的状态为“") + c->Str("State") + U("”，不能结帐！"));
    const bool isDef = c->Bool("IsDef");
    // Stored-value payment is refused for the default client; on a sale it may not exceed the
    // balance read inside the transaction.
    if (!storedSum.IsZero()) {
      if (isDef) Refuse(TPayBook::Message(TPayBook::DefaultClient, U("预付款"), ret));
      if (!ret && storedSum > c->Cur("Balance")) Refuse(TPayBook::Message(TPayBook::BalanceShort, QString(), ret));
    }

    // The number, taken inside the transaction.
    const QString prefix = ret ? "XT" : "XS";
    QString code = in.TransCode.trimmed();
    // The shown number is kept only when it has the right XS/XT prefix and no posted document uses
    // it yet; otherwise a fresh one is taken for the document's date.
    if (code.isEmpty() || !code.startsWith(prefix) ||
        dm.Scalar("select count(*) from TransInfo where Transcode=:tc", {code}).toInt() > 0)
      code = GetTransCode(prefix, when.date());

    // 1. points; 2. level.
    const int points = PostClientPoints(*c, owed, today);

    // 3. header.
    dm.RunSql(
        "Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
        "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
        {code, whenText, ret ? U("销售退货") : U("销售出库"), clientID, points, in.TransMoney.ToVariant(),
         in.OffersMoney.ToVariant(), paid.ToVariant(), in.Tendered.ToVariant(), change.ToVariant(), in.Remark,
         QString(""), app::CurOperID, ret ? 1 : -1},
        true);

    // 4. lines and stock. A variant that does not exist is refused, and
    // (selling without stock off) so is a sale that takes a variant below
    // zero, read after its update so that the lines of one variant add up.
    const bool guard = !set.FbZearSale;
    for (const TPosLine& l : in.Lines) {
      dm.RunSql(
          "Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,remark) "
          "values(:tc,:gid,:gc,:gp,:rb,:rp,:num,:nm,:rm)",
          {code, l.GoodsID, l.CostPrice, l.SalePrice.ToVariant(), l.Rebate, l.RPrice.ToVariant(), l.ICount,
           l.TotalMoney.ToVariant(), l.Remark},
          true);
      // Subtracting the signed quantity lowers stock on a sale and raises it on a return; zero
      // rows updated means the variant does not exist.
      if (dm.Exec("update GoodsDetailInfo set CurStorageCount=CurStorageCount-:cc where GoodsID=:gid", {l.ICount, l.GoodsID}) == 0)
        Refuse(U("【") + l.GoodsName + "(" + l.GoodsID + U(")】无此商品信息！"));
      // Read after the update, so two lines of 3 against a stock of 5 pass once (2 left) and are
      // refused the second time (-1).
      if (guard && l.ICount > 0 &&
          dm.Scalar("select CurStorageCount from GoodsDetailInfo where GoodsID=:gid", {l.GoodsID}).toLongLong() < 0)
        Refuse(U("【") + l.GoodsName + " " + l.ColorName + "/" + l.SizeName + "(" + l.GoodsID +
               U(")】库存不足，停止销售！"));
    }

    // 5. payment lines; 6. stored value.
    for (const TPayLine& p : pays)
      dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,:mt,:im)",
                {code, p.PMID, p.PayMoney.ToVariant()}, true);
    if (!storedSum.IsZero())
      dm.RunSql("update ClientInfo set balance=balance-:bc where ClientID=:mid", {storedSum.ToVariant(), clientID}, true);

    // 7. change onto the stored value: only a real change, never for the walk-in client.
    Money fill;
    // Only positive change goes to the stored value, and never for the default client.
    if (in.ChangeToPrepaid && change > Money() && !isDef) {
      fill = change;
      AddToBalance(TBalanceOwner::Client, clientID, fill, whenText, ChangeToStoredRemark(code));
    }
    tr.Commit();

    res.Ok = true;
    res.TransCode = code;
    res.Points = points;
    res.Paid = paid;
    res.Change = change;
    res.Fill = fill;
    // The receipt shows change only when none of it went onto the stored value.
    res.ReceiptChange = fill.IsZero() ? change : Money();
    // Example: owed 95 with 80 paid leaves 15 unpaid.
    res.UnPay = owed - paid;
  } catch (const ERefused& e) {
    res.Refused = true;
    res.Error = e.text;
  } catch (const EDbError& e) {
    dm.RollbackTrans();
    // Another till's posting met this one at the same moment: run it again.
    if (dm.WillRetry(e)) throw;
    res.Error = e.Text();
    WritePostErrorLog(e.Text());
  }
  return res;
}
}  // namespace

TPosPostResult PostSaleOut(const TSaleOutPostIn& in) {
  return DM().RunPosting([&] { return PostSaleOutOnce(in); });
}
