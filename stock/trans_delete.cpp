#include "trans_delete.h"

#include "define_fun.h"
#include "dm.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

struct ERefused {
  QString text;
};

}  // namespace

QString DeleteReasonMissingText() { return U("没有填写删除原因，不能删除！"); }

namespace {
QString DeleteTransBillOnce(const QString& transNo, const QString& reason) {
  const QString code = transNo.trimmed();
  TDM& dm = DM();
  try {
    TTransGuard tr(dm);
    // The header as it stands now: another window may have deleted or
    // settled the document since the list was read. Held until the commit,
    // so that a second deletion (or a settlement) of the same document
    // waits and then finds it gone (or settled) instead of reversing it twice.
    PResultSet h = dm.RunSql("select * from transinfo where transcode=:tc for update", {code});
    if (code.isEmpty() || !h) throw ERefused{U("单据【") + code + U("】不存在，可能已被删除！")};
    const QString kind = h->Str("TransType");
    const QString csid = h->Str("CSID");
    // Collections and payments record their money on the settled documents
    // (dueinfo and cash lines) without naming themselves there: deleting one
    // cannot be reversed exactly.
    if (kind == U("回款单") || kind == U("付款单"))
      throw ERefused{U("收付款单据不能删除！")};
    // Settlements booked against the document would be left half.
    if (SqlExists("select transcode from dueinfo where transcode=:tc", {code}))
      throw ERefused{U("此单据已有收付款冲减记录，不能删除！")};

    const bool sale = kind.startsWith(U("销售"));
    const bool purchase = kind.startsWith(U("采购"));

    // Stock: a sale put back, everything else (purchases, other stock
    // changes, stock-takes, opening stock) taken back by its signed lines.
    PResultSet lines = dm.RunSql("select GoodsID,num from transdetail where transcode=:tc", {code});
    for (int i = 0; lines && i < lines->RecordCount(); ++i) {
      const qlonglong n = lines->Value(i, "num").toLongLong();
      dm.RunSql(sale ? "update GoodsDetailInfo set CurStorageCount=CurStorageCount+:cc where GoodsID=:gid"
                     : "update GoodsDetailInfo set CurStorageCount=CurStorageCount-:cc where GoodsID=:gid",
                {n, lines->Value(i, "GoodsID")}, true);
    }
    // Points earned (or taken back by a return).
    if (sale && h->Int("CIntegral") != 0)
      dm.RunSql("update ClientInfo set Integral=Integral-:ig where ClientID=:cid", {h->Int("CIntegral"), csid}, true);

    // Stored value: a client's card, a supplier's prepayment.
    PResultSet pays = dm.RunSql("select paymode,paymoney from trans_money_list where transcode=:tc", {code});
    for (int i = 0; pays && i < pays->RecordCount(); ++i) {
      if (pays->Value(i, "paymode").toString().compare("PM002", Qt::CaseInsensitive) != 0) continue;
      const QVariant m = Money::FromVariant(pays->Value(i, "paymoney")).ToVariant();
      if (sale)
        dm.RunSql("update ClientInfo set balance=balance+:bc where ClientID=:mid", {m, csid}, true);
      else if (purchase)
        dm.RunSql("update Supplierinfo set balance=balance+:bc where Supplierid=:mid", {m, csid}, true);
    }

    // Change moved onto the card or the prepayment at the posting was money
    // handed over and kept: it stays with its own ClientFillLog row.

    dm.RunSql("Delete from transinfo where transcode=:tc", {code}, true);
    dm.RunSql("Delete from transDetail where transcode=:tc", {code}, true);
    dm.RunSql("Delete from trans_money_list where transcode=:tc", {code}, true);
    WriteSysLog(U("删除单据"), U("单据编号：") + code + U("【原因：") + reason + U("】！"));
    tr.Commit();
    return QString();
  } catch (const ERefused& e) {
    return e.text;
  } catch (const EDbError& e) {
    dm.RollbackTrans();
    // Another till met this deletion on the same rows: run it again.
    if (dm.WillRetry(e)) throw;
    return e.Text();
  }
}
}  // namespace

QString DeleteTransBill(const QString& transNo, const QString& reason) {
  if (reason.trimmed().isEmpty()) return DeleteReasonMissingText();
  return DM().RunPosting([&] { return DeleteTransBillOnce(transNo, reason); });
}
