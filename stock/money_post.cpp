/*
 * Implements the shared money postings: the remark and refusal texts for moving change onto a
 * stored value or prepayment, the balance update with its fill log row, and the error log write.
 */
#include "money_post.h"

#include "app_env.h"
#include "define_fun.h"
#include "dm.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

QString ChangeToStoredRemark(const QString& transCode) { return U("结帐找零预存，结帐单号：") + transCode; }

// Allowed for a sale or a zero amount, or when nothing is left over. A return of -50 with change
// 20 is refused.
bool ChangeMayGoToPrepaid(Money amount, Money change) { return amount >= Money() || change <= Money(); }

QString ChangeToPrepaidRefusal(TBalanceOwner owner, Money amount, Money change, bool changeToPrepaid) {
  if (!changeToPrepaid || ChangeMayGoToPrepaid(amount, change)) return QString();
  return owner == TBalanceOwner::Client
             ? U("退货单据欠款时不能找零转存预付，未退的金额请用【预付款】退到卡上！")
             : U("退货单据欠款时不能找零转存预付，未退的金额请用【预付款】转入供货商预付款！");
}

bool AddToBalance(TBalanceOwner owner, const QString& id, Money amount, const QString& when, const QString& remark) {
  TDM& dm = DM();
  const bool supplier = owner == TBalanceOwner::Supplier;
  const int changed = dm.Exec(supplier ? "update Supplierinfo set balance=balance+:bc where Supplierid=:mid"
                                       : "update ClientInfo set balance=balance+:bc where ClientID=:mid",
                              {amount.ToVariant(), id});
  // No matching row means there is no such client or supplier, so no log row is written.
  if (changed == 0) return false;
  dm.RunSql(
      "insert into ClientFillLog(ClientID,filltime,fillmoney,addmoney,Remark,operid,flag) "
      "values(:mid,:ft,:fm,:adm,:RM,:opid,:flag)",
      {id, when, amount.ToVariant(), 0, remark, app::CurOperID, static_cast<int>(owner)}, true);
  return true;
}

void WritePostErrorLog(const QString& errorText) {
  // Only EDbError is caught, so the caller's original failure stays the one reported.
  try {
    WriteSysLog(U("系统错误"), U("【") + errorText + U("】！"));
  } catch (const EDbError&) {
  }
}
