/*
 * Checks and posts a purchase or purchase return in one database transaction. PostStockIn hands
 * PostStockInOnce to DM().RunPosting, which may run it again after a database error.
 * PostStockInOnce first runs every check that needs no database, then locks the supplier and
 * writes, in order: the header, each line with its style cost and its variant's stock, the merged
 * payment lines, the prepayment deduction and any change moved onto the prepayment. A business
 * check throws ERefused and a database failure throws EDbError; both come back as a result with
 * Error set, except a database error that is rethrown for a retry.
 */
#include "stock_in_post.h"

#include <algorithm>

#include "app_env.h"
#include "define_fun.h"
#include "dm.h"
#include "money_post.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

const char* const kPrepaidPmid = "PM002";

// A business check that stops the posting: rolled back, not logged.
struct ERefused {
  QString text;
};
void Refuse(const QString& text) { throw ERefused{text}; }

bool SameSignOrZero(Money m, bool isReturn) { return isReturn ? m <= Money() : m >= Money(); }
Money Abs(Money m) { return m < Money() ? -m : m; }

// Payment lines merged by pmid in the order they first appear; lines of 0 go.
QVector<TStockInPay> MergePays(const QVector<TStockInPay>& pays) {
  // Pays are merged case-insensitively and keep the first spelling of the pmid. For example PM001
  // 30, pm001 -30 and PM002 50 give PM001 0 and PM002 50, and the zero PM001 line is then dropped.
  QVector<TStockInPay> out;
  for (const TStockInPay& p : pays) {
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const TStockInPay& o) { return o.PMID.compare(p.PMID, Qt::CaseInsensitive) == 0; });
    if (it != out.end())
      it->PayMoney += p.PayMoney;
    else
      out.push_back(p);
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const TStockInPay& p) { return p.PayMoney.IsZero(); }), out.end());
  return out;
}

}  // namespace

// Any tag that is not below 0, including 0, counts as a purchase.
QString StockInPrefix(int tag) { return tag < 0 ? "CT" : "CG"; }
QString StockInTransType(int tag) { return tag < 0 ? U("采购退货") : U("采购进货"); }

namespace {
TStockInPostResult PostStockInOnce(const TStockInPostIn& in) {
  TStockInPostResult res;
  // ret follows the window's Tag and sets InOutFlag. negative, computed further down, follows the
  // sign of the amount and drives every money check.
  const bool ret = in.Tag < 0;
  const QString supplier = in.SupplierID.trimmed();
  const QDateTime when = in.TransDate.isValid() ? in.TransDate : QDateTime::currentDateTime();
  const QString whenText = when.toString("yyyy-MM-dd HH:mm:ss");
  TDM& dm = DM();
  try {
    // Checks that need no database.
    if (supplier.isEmpty()) Refuse(U("终止保存单据，请选择供货商！"));
    if (in.Lines.isEmpty()) Refuse(U("终止保存单据，无数据保存！"));
    Money sum;
    for (const TStockInLine& l : in.Lines) {
      // The cost step divides by the quantity.
      if (l.ICount == 0) Refuse(U("【") + l.GoodsName + "(" + l.GoodsID + U(")】的数量不能为0！"));
      sum += l.TotalMoney;
    }
    // The lines must add up to the header amount exactly, to the cent.
    if (sum != in.TransMoney) Refuse(U("单据金额与商品明细不符，请重新结帐！"));
    const bool negative = in.TransMoney < Money();
    // For a return of -100 the discount must lie between -100 and 0. For a purchase of 100 it must
    // lie between 0 and 100.
    if (!(negative ? in.OffersMoney <= Money() && in.OffersMoney >= in.TransMoney
                   : in.OffersMoney >= Money() && in.OffersMoney <= in.TransMoney))
      Refuse(U("优惠金额必须在0与帐单金额之间！"));
    const QVector<TStockInPay> pays = MergePays(in.Pays);
    Money paid, prepaid;
    for (const TStockInPay& p : pays) {
      if (!SameSignOrZero(p.PayMoney, negative)) Refuse(negative ? U("退款金额不能大于0！") : U("支付金额不能小于0！"));
      paid += p.PayMoney;
      if (p.PMID.compare(kPrepaidPmid, Qt::CaseInsensitive) == 0) prepaid += p.PayMoney;
    }
    const Money owed = in.TransMoney - in.OffersMoney;
    // Amount 100 with discount 10 owes 90, so payment lines totalling more than 90 are refused.
    if (Abs(paid) > Abs(owed)) Refuse(U("支付金额合计大于应付金额！"));
    // Tendered must carry the amount's sign and cover at least the payment lines.
    if (!SameSignOrZero(in.Tendered, negative) || Abs(in.Tendered) < Abs(paid)) Refuse(U("实付金额与支付明细不符！"));
    // Tendered 100, discount 10 and amount 100 give a change of 10. A return of -100 with -100
    // tendered gives 0.
    const Money change = in.Tendered + in.OffersMoney - in.TransMoney;
    // On credit, a short payment is allowed, and the shortfall appears later as UnPay.
    if (!in.OnCredit) {
      if (!negative && change < Money()) Refuse(U("实付金额小于帐单金额，不能结帐！"));
      if (negative && change > Money()) Refuse(U("实退金额小于帐单金额，不能结帐！"));
    }
    {
      const QString why = ChangeToPrepaidRefusal(TBalanceOwner::Supplier, in.TransMoney, change, in.ChangeToPrepaid);
      if (!why.isEmpty()) Refuse(why);
    }

    TTransGuard tr(dm);
    // The supplier as it stands now.
    PResultSet s = dm.RunSql("select balance from Supplierinfo where Supplierid=:sid for update", {supplier});
    if (!s) Refuse(U("没有此供货商！"));
    // The prepayment limit applies only to a document with a positive amount.
    if (!negative && prepaid > s->Cur("balance")) Refuse(U("对不起，余款不足，不足部分请用其它支付方式！"));

    // The number, inside the transaction: another document may have taken
    // the one shown in the window.
    const QString code = GetTransCode(StockInPrefix(in.Tag), when.date());

    // PaidMoney stores the sum of the payment lines, PayMoney stores what was tendered, and
    // WorkerID is left empty.
    dm.RunSql(
        "Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
        "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
        {code, whenText, StockInTransType(in.Tag), supplier, 0, in.TransMoney.ToVariant(), in.OffersMoney.ToVariant(),
         paid.ToVariant(), in.Tendered.ToVariant(), change.ToVariant(), in.Remark.trimmed(), QString(""), app::CurOperID,
         ret ? -1 : 1},
        true);

    for (const TStockInLine& l : in.Lines) {
      // A purchase line has no discount: cost, price and discounted price all take InPrice, and
      // rebate is 1.
      dm.RunSql(
          "Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,remark) "
          "values(:tc,:gid,:gc,:gp,:rb,:rp,:num,:nm,:rm)",
          {code, l.GoodsID, l.InPrice.ToVariant(), l.InPrice.ToVariant(), 1, l.InPrice.ToVariant(), l.ICount,
           l.TotalMoney.ToVariant(), l.Remark.trimmed()},
          true);
      const QString style = GetStyleIDOfGoods(l.GoodsID);
      if (style.isEmpty()) Refuse(U("【") + l.GoodsName + "(" + l.GoodsID + U(")】无此商品信息！"));
      // Cost from the stock before this line (earlier lines already added).
      const double cost = CalcCostPrice(style, l.TotalMoney, l.ICount);
      // CostPrice and InPrice belong to GoodsInfo, so they change for every variant of the style.
      dm.RunSql("update GoodsInfo Set CostPrice=:cp,InPrice=:ip where StyleID=:sid", {cost, l.InPrice.ToVariant(), style},
                true);
      // Exactly one variant row must change. Otherwise the posting is refused and the whole
      // transaction is undone.
      if (dm.Exec("update GoodsDetailInfo set CurStorageCount=CurStorageCount+:cc where GoodsID=:gid", {l.ICount, l.GoodsID}) != 1)
        Refuse(U("【") + l.GoodsName + "(" + l.GoodsID + U(")】无此商品信息！"));
    }

    for (const TStockInPay& p : pays)
      dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,:mt,:im)",
                {code, p.PMID, p.PayMoney.ToVariant()}, true);
    if (!prepaid.IsZero())
      dm.RunSql("update Supplierinfo set balance=balance-:bc where Supplierid=:mid", {prepaid.ToVariant(), supplier}, true);

    Money fill;
    // A change of 0 or below is never moved, even when ChangeToPrepaid is asked.
    if (in.ChangeToPrepaid && change > Money()) {
      fill = change;
      AddToBalance(TBalanceOwner::Supplier, supplier, fill, whenText, ChangeToStoredRemark(code));
    }
    tr.Commit();

    res.Ok = true;
    res.TransCode = code;
    res.Paid = paid;
    res.Change = change;
    res.Fill = fill;
    // The printed change is 0 once it has gone onto the prepayment.
    res.ReceiptChange = fill.IsZero() ? change : Money();
    // Owed 90 and paid 60 on credit leave 30 unpaid.
    res.UnPay = owed - paid;
  } catch (const ERefused& e) {
    res.Refused = true;
    res.Error = e.text;
  } catch (const EDbError& e) {
    // The transaction is undone here before the error is either rethrown for a retry or logged and
    // returned with Refused left false.
    dm.RollbackTrans();
    // Another till's posting met this one at the same moment: run it again.
    if (dm.WillRetry(e)) throw;
    res.Error = e.Text();
    WritePostErrorLog(e.Text());
  }
  return res;
}
}  // namespace

TStockInPostResult PostStockIn(const TStockInPostIn& in) {
  // Each run rebuilds everything from `in` alone, so a rerun starts from a clean state and takes a
  // number of its own.
  return DM().RunPosting([&] { return PostStockInOnce(in); });
}
