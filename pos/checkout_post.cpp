#include "checkout_post.h"

#include <QMap>
#include <algorithm>

#include "app_env.h"
#include "define_fun.h"
#include "dm.h"
#include "lunar_qt.h"
#include "money_post.h"
#include "sys_set.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// A business check that stops the posting: rolled back, not logged.
struct ERefused {
  QString text;
};

bool SameSignOrZero(Money m, bool isReturn) { return isReturn ? m <= Money() : m >= Money(); }
Money Abs(Money m) { return m < Money() ? -m : m; }
bool IsStoredValue(const QString& pmid) { return pmid.compare(kStoredValuePmid, Qt::CaseInsensitive) == 0; }

}  // namespace

// ---------------------------------------------------------------- TPayBook

bool TPayBook::OffersValid(Money offers) const {
  return IsReturn() ? (offers <= Money() && offers >= amount_) : (offers >= Money() && offers <= amount_);
}

Money TPayBook::LinesSum() const {
  Money s;
  for (const TPayLine& l : lines_) s += l.PayMoney;
  return s;
}

Money TPayBook::StoredValueSum() const {
  Money s;
  for (const TPayLine& l : lines_)
    if (IsStoredValue(l.PMID)) s += l.PayMoney;
  return s;
}

void TPayBook::SetOffers(Money m) {
  offers_ = m;
  Settle();
}

void TPayBook::Settle() {
  const bool ret = IsReturn();
  lines_.clear();
  tendered_ = Money();
  for (const TTender& t : tenders_) {
    const Money missing = Missing();
    // Nothing owed any more (or the discount covers it all): the amount only
    // adds to what was handed over.
    if (missing.IsZero() || !SameSignOrZero(missing, ret)) {
      // Stored value settles nothing here, so nothing of it is taken.
      if (!IsStoredValue(t.PMID)) tendered_ += t.Typed;
      continue;
    }
    // A payment never records more than what is still missing.
    const Money recorded = Abs(t.Typed) > Abs(missing) ? missing : t.Typed;
    bool found = false;
    for (TPayLine& l : lines_)
      if (l.PMID.compare(t.PMID, Qt::CaseInsensitive) == 0) {
        l.PayMoney += recorded;
        found = true;
        break;
      }
    if (!found) lines_.push_back({t.PMID, t.PayMode, recorded});
    // Stored value gives no change: only what it settles is taken.
    tendered_ += IsStoredValue(t.PMID) ? recorded : t.Typed;
  }
}

TPayBook::Result TPayBook::Record(const QString& pmid, const QString& payMode, Money typed, Money balance,
                                  bool defaultClient) {
  if (typed.IsZero()) return Nothing;
  const bool ret = IsReturn();
  if (!SameSignOrZero(typed, ret)) return WrongSign;
  const Money missing = Missing();
  const bool stored = IsStoredValue(pmid);
  const bool nothingMissing = missing.IsZero() || !SameSignOrZero(missing, ret);
  // Stored value is only ever taken for what it settles: typed when nothing
  // is missing any more it would come back as change in cash while the card
  // is never charged.
  if (stored && defaultClient) return DefaultClient;
  if (stored && nothingMissing) return StoredOverOwed;
  if (nothingMissing) {
    tenders_.push_back({pmid, payMode, typed});
    Settle();
    return TenderedOnly;
  }
  if (stored) {
    if (Abs(typed) > Abs(missing)) return StoredOverOwed;
    if (!ret && StoredValueSum() + typed > balance) return BalanceShort;
  }
  tenders_.push_back({pmid, payMode, typed});
  Settle();
  return Recorded;
}

QString TPayBook::Message(Result r, const QString& payMode, bool isReturn) {
  switch (r) {
    case WrongSign:
      return isReturn ? U("退款金额不能大于0！") : U("支付金额不能小于0！");
    case DefaultClient:
      return U("系统默认用户不能使用【") + payMode + U("】支付。");
    case BalanceShort:
      return U("对不起，余款不足，不足部分请用其它支付方式！");
    case StoredOverOwed:
      return U("【") + payMode + U("】支付金额不能大于未付金额！");
    default:
      return QString();
  }
}

// ---------------------------------------------------------------- points

int CalcPoints(Money net, double oneNMoney) {
  if (!(oneNMoney >= 1)) return 0;
  const int64_t d = Money::FromDouble(oneNMoney).Units();
  const int64_t n = net.Units();
  int64_t q = n / d;
  const int64_t r = n % d;  // same sign as n
  const int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > d || (twice == d && (q % 2 != 0))) q += n < 0 ? -1 : 1;
  return static_cast<int>(q);
}

bool IsClientBirthday(const QString& birthdayType, const QString& birthday, const QDate& day) {
  const QString b = birthday.trimmed();
  if (b.isEmpty()) return false;
  if (birthdayType == U("阳历")) {
    const QDate bd = QDate::fromString(b.left(10), "yyyy-MM-dd");
    return bd.isValid() && bd.toString("MM-dd") == day.toString("MM-dd");
  }
  if (birthdayType == U("阴历")) {
    // The birthday text holds the lunar month and day ("1985-01-01": first
    // month, first day).
    const QString md = b.size() >= 5 ? b.right(5) : b;
    const QString lunar = LunarMonthNum(day) + "-" + LunarDayNum(day);
    return !LunarMonthNum(day).isEmpty() && md == lunar;
  }
  return false;
}

// ---------------------------------------------------------------- posting

namespace {

void Refuse(const QString& text) { throw ERefused{text}; }

// Payment lines merged by pmid, in the order of their first appearance; lines
// of 0 are left out.
QVector<TPayLine> MergePays(const QVector<TPayLine>& pays) {
  QVector<TPayLine> out;
  for (const TPayLine& p : pays) {
    bool found = false;
    for (TPayLine& o : out)
      if (o.PMID.compare(p.PMID, Qt::CaseInsensitive) == 0) {
        o.PayMoney += p.PayMoney;
        found = true;
        break;
      }
    if (!found) out.push_back(p);
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const TPayLine& p) { return p.PayMoney.IsZero(); }), out.end());
  return out;
}

}  // namespace

bool CheckPayLines(Money amount, Money offers, Money tendered, const QVector<TPayLine>& in, QVector<TPayLine>* pays,
                   Money* paid, Money* storedSum, QString* why) {
  const bool ret = amount < Money();
  const QString stored = QString::fromLatin1(kStoredValuePmid);
  *pays = MergePays(in);
  *paid = Money();
  *storedSum = Money();
  for (const TPayLine& p : *pays) {
    if (!SameSignOrZero(p.PayMoney, ret)) {
      *why = TPayBook::Message(TPayBook::WrongSign, p.PayMode, ret);
      return false;
    }
    *paid += p.PayMoney;
    if (p.PMID.compare(stored, Qt::CaseInsensitive) == 0) *storedSum += p.PayMoney;
  }
  if (Abs(*paid) > Abs(amount - offers)) {
    *why = U("支付金额合计大于应付金额！");
    return false;
  }
  if (!SameSignOrZero(tendered, ret) || Abs(tendered) < Abs(*paid)) {
    *why = U("实付金额与支付明细不符！");
    return false;
  }
  return true;
}

int PostClientPoints(const TResultSet& client, Money net, const QDate& day) {
  const TSysSetCls& set = SysSet();
  const QString clientID = client.Str("ClientID");
  int points = 0;
  if (set.FbConsumptionPoints && !client.Bool("IsDef")) {
    // What the client bought before this document (its own rows are not written yet).
    const Money before = GetClientTotal(clientID);
    if (before >= Money::FromDouble(set.FBeginMoney)) {
      points = CalcPoints(net, set.FOneNMoney);
      if (set.FbBirthdayDouble && IsClientBirthday(client.Str("BirthdayType"), client.Str("Birthday"), day)) points *= 2;
    }
  }
  if (points != 0)
    DM().RunSql("update ClientInfo set Integral=Integral+:ig where ClientID=:cid", {points, clientID}, true);
  UpdateClientLevel(clientID);
  return points;
}

QString PosLostText(const QString& engineText) {
  return U("与数据库服务器的连接已断开，单据没有保存，仍保留在屏幕上。请检查数据库服务器是否在运行、网络是否连通；"
           "服务器恢复后再结帐即可。（%1）")
      .arg(engineText.simplified());
}

QString PosSavedBeforeCutText(const QString& transCode) {
  return U("与数据库服务器的连接在保存单据时断开；重新连接后查到单据【%1】已经保存，本单结帐完成，不会重复保存。").arg(transCode);
}

QString PosNotSavedAtCutText(const QString& transCode) {
  return U("与数据库服务器的连接在保存单据时断开；重新连接后查明单据【%1】没有保存。单据仍保留在屏幕上，请再结帐一次。")
      .arg(transCode);
}

QString PosInDoubtText(const QString& transCode, const QString& engineText) {
  return U("与数据库服务器的连接在保存单据时断开，现在无法确认单据【%1】是否已经保存。单据保留在屏幕上；请检查数据库服务器"
           "是否在运行、网络是否连通，服务器恢复后再结帐：程序会先查找这张单据，已经保存的不会再保存一次。（%2）")
      .arg(transCode, engineText.simplified());
}

namespace {

// The bill posted under `code` at the moment `when` (any moment when empty),
// as the server holds it: false when there is none (another document under
// that number is not it).
bool FindPosted(const QString& code, const QString& when, TPosPostResult* res) {
  PResultSet rs = DM().RunSql(
      "select Transcode,TransDate,TransMoney,OffersMoney,PaidMoney,ChangeMoney,CIntegral from TransInfo where "
      "Transcode=:tc",
      {code});
  if (!rs || (!when.isEmpty() && rs->Str("TransDate").left(19) != when.left(19))) return false;
  res->Ok = true;
  res->TransCode = rs->Str("Transcode");
  res->TransDate = rs->Str("TransDate");
  res->Points = rs->Int("CIntegral");
  res->Paid = rs->Cur("PaidMoney");
  res->Change = rs->Cur("ChangeMoney");
  res->UnPay = rs->Cur("TransMoney") - rs->Cur("OffersMoney") - res->Paid;
  res->Fill = Money::FromVariant(
      DM().Scalar("select sum(fillmoney) from ClientFillLog where Remark=:rm", {ChangeToStoredRemark(res->TransCode)}));
  res->ReceiptChange = res->Fill.IsZero() ? res->Change : Money();
  return true;
}

// A bill from a till's journal whose key the server holds: posted before.
bool FindOfflinePosted(const QString& key, TPosPostResult* res) {
  const QString code = DM().Scalar("select TransCode from OfflineBillKey where BillKey=:k", {key}).toString();
  if (code.isEmpty()) return false;
  if (!FindPosted(code, QString(), res)) return false;
  res->PostedBefore = true;
  return true;
}

// After a COMMIT cut off with the connection: connected again, the bill is
// looked for; when that cannot be done, its fate stays open.
TPosPostResult ResolveCutCommit(const QString& code, const QString& when, const EDbError& cut) {
  TPosPostResult res;
  try {
    if (FindPosted(code, when, &res)) {
      res.SavedBeforeCut = true;
      WritePostErrorLog(cut.Text() + U("；") + PosSavedBeforeCutText(code));
      return res;
    }
    res.Error = PosNotSavedAtCutText(code);
  } catch (const EDbError& e) {
    res = TPosPostResult();
    res.InDoubt = true;
    res.TransCode = code;
    res.TransDate = when;
    res.Error = PosInDoubtText(code, e.EngineText());
  }
  WritePostErrorLog(res.Error);
  return res;
}

TPosPostResult PostPosBillOnce(const TPosPostIn& in) {
  TPosPostResult res;
  const TSysSetCls& set = SysSet();
  const bool ret = in.IsReturn;
  const QDate today = in.Today.isValid() ? in.Today : QDate::currentDate();
  const QString clientID = in.ClientID.trimmed();
  TDM& dm = DM();
  // The number and moment the bill is being posted under.
  QString code, when;
  // A posting of this bill cut off at its commit: when it was saved then,
  // this is the end of it.
  if (!in.InDoubtCode.isEmpty()) {
    try {
      if (FindPosted(in.InDoubtCode, in.InDoubtDate, &res)) {
        res.SavedBeforeCut = true;
        WritePostErrorLog(PosSavedBeforeCutText(res.TransCode));
        return res;
      }
    } catch (const EDbError& e) {
      res = TPosPostResult();
      if (e.ConnectionLost()) {
        res.InDoubt = true;
        res.TransCode = in.InDoubtCode;
        res.TransDate = in.InDoubtDate;
        res.Error = PosInDoubtText(in.InDoubtCode, e.EngineText());
      } else {
        res.Error = e.Text();
      }
      return res;
    }
  }
  try {
    // Checks that need no database.
    QVector<TPayLine> pays;
    Money paid, storedSum;
    if (const QString why = CheckPosBill(in, &pays, &paid, &storedSum); !why.isEmpty()) Refuse(why);
    const Money owed = in.TransMoney - in.OffersMoney;

    // A bill from the journal that the server has already: the end of it.
    if (!in.OfflineKey.isEmpty() && FindOfflinePosted(in.OfflineKey, &res)) return res;

    TTransGuard tr(dm);
    // The bill's key goes first: a second upload of the same bill running at
    // this moment waits here and then finds it (and runs again).
    if (!in.OfflineKey.isEmpty())
      dm.RunSql("insert into OfflineBillKey(BillKey,LocalCode,Station,TransCode,PostTime) values(:k,:lc,:st,'',:pt)",
                {in.OfflineKey, in.OfflineCode, in.OfflineStation, NowText()}, true);
    // The client as it stands now (another window may have changed it).
    // Held until the commit: another till cannot spend the same balance.
    PResultSet c = dm.RunSql("select * from ClientInfo where ClientID=:cid for update", {clientID});
    if (clientID.isEmpty() || !c) Refuse(U("您输入的会员卡号不存在！"));
    if (c->Str("State") != U("正常"))
      Refuse(U("客户【") + c->Str("ClientName") + U("】的状态为“") + c->Str("State") + U("”，不能结帐！"));
    const bool isDef = c->Bool("IsDef");
    const Money balance = c->Cur("Balance");
    if (!storedSum.IsZero()) {
      if (isDef) Refuse(TPayBook::Message(TPayBook::DefaultClient, U("预付款"), ret));
      if (!ret && storedSum > balance) Refuse(TPayBook::Message(TPayBook::BalanceShort, QString(), ret));
    }

    // The number: the one shown unless it was taken meanwhile. On a server
    // the numbers of the day are held first (until the commit): a till that
    // posts under the same number at this moment has committed before the
    // check, so the check sees its number instead of both meeting at the
    // unique key and one of them running the whole posting again.
    const QString prefix = ret ? "XT" : "XS";
    const QString next = dm.IsServer() ? GetTransCode(prefix, today) : QString();
    code = in.TransCode.trimmed();
    if (code.isEmpty() || !code.startsWith(prefix) ||
        dm.Scalar("select count(*) from TransInfo where Transcode=:tc", {code}).toInt() > 0)
      code = next.isEmpty() ? GetTransCode(prefix, today) : next;

    // 1. points; 2. level.
    const int points = PostClientPoints(*c, owed, today);

    // 3. header.
    when = in.SaleMoment.isEmpty() ? NowText() : in.SaleMoment;
    const Money change = in.Tendered + in.OffersMoney - in.TransMoney;
    dm.RunSql(
        "Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
        "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
        {code, when, ret ? U("销售退货") : U("销售出库"), clientID, points, in.TransMoney.ToVariant(),
         in.OffersMoney.ToVariant(), paid.ToVariant(), in.Tendered.ToVariant(), change.ToVariant(), in.Remark.trimmed(),
         QString(""), in.OperID.isEmpty() ? app::CurOperID : in.OperID, ret ? 1 : -1},
        true);
    if (!in.OfflineKey.isEmpty())
      dm.RunSql("update OfflineBillKey set TransCode=:tc where BillKey=:k", {code, in.OfflineKey}, true);

    // 4. stock, then the lines. The goods are changed in the order of their
    // IDs, before any line is written: two tills selling the same goods lock
    // them in one order (the summaries the lines keep per goods come after),
    // so neither waits for the other in a circle.
    // On a server the goods rows are all locked first, in that order, before
    // the first change: the change also counts up the goods table's stamp,
    // which a till must not hold while it still waits for a goods row.
    QVector<const TPosLine*> byGoods;
    for (const TPosLine& l : in.Lines) byGoods.push_back(&l);
    std::stable_sort(byGoods.begin(), byGoods.end(),
                     [](const TPosLine* a, const TPosLine* b) { return a->GoodsID.toUpper() < b->GoodsID.toUpper(); });
    if (dm.IsServer()) {
      QStringList marks;
      QVariantList ids;
      for (const TPosLine* l : byGoods) {
        marks << QString(":g%1").arg(ids.size());
        ids << l->GoodsID;
      }
      dm.RunSql("select GoodsID from GoodsDetailInfo where GoodsID in (" + marks.join(',') +
                    ") order by GoodsID for update",
                ids);
    }
    for (const TPosLine* l : byGoods)
      if (dm.Exec("update GoodsDetailInfo set CurStorageCount=CurStorageCount-:cc where GoodsID=:gid", {l->ICount, l->GoodsID}) == 0)
        Refuse(U("【") + l->GoodsName + "(" + l->GoodsID + U(")】无此商品信息！"));
    for (const TPosLine& l : in.Lines)
      dm.RunSql(
          "Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
          "values(:tc,:gid,:gc,:gp,:rb,:rp,:num,:nm,:rm)",
          {code, l.GoodsID, l.CostPrice, l.SalePrice.ToVariant(), l.Rebate, l.RPrice.ToVariant(), l.ICount,
           l.TotalMoney.ToVariant(), l.Remark},
          true);
    // With selling below zero stock off, no variant may end below zero: another
    // till may have sold the last piece since the check at the counter.
    // A bill sold offline was handed over already: it is never refused for
    // stock (such variants are listed after the upload).
    if (!set.FbZearSale && in.OfflineKey.isEmpty()) {
      for (const TPosLine& l : in.Lines) {
        if (l.ICount <= 0) continue;
        if (dm.Scalar("select CurStorageCount from GoodsDetailInfo where GoodsID=:gid", {l.GoodsID}).toLongLong() < 0)
          Refuse(U("【") + l.GoodsName + U("】库存不足，停止销售！"));
      }
    }

    // 5. payment lines; 6. stored value.
    for (const TPayLine& p : pays)
      dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,:mt,:im)",
                {code, p.PMID, p.PayMoney.ToVariant()}, true);
    if (!storedSum.IsZero())
      dm.RunSql("update ClientInfo set balance=balance-:bc where ClientID=:mid", {storedSum.ToVariant(), clientID}, true);

    // 7. change onto the stored value: only a real change, never for the
    // walk-in client.
    Money fill;
    if (in.ChangeToPrepaid && change > Money() && !isDef) {
      fill = change;
      AddToBalance(TBalanceOwner::Client, clientID, fill, NowText(), ChangeToStoredRemark(code));
    }
    tr.Commit();

    res.Ok = true;
    res.TransCode = code;
    res.TransDate = when;
    res.Points = points;
    res.Paid = paid;
    res.Change = change;
    res.Fill = fill;
    res.ReceiptChange = fill.IsZero() ? change : Money();
    res.UnPay = owed - paid;
  } catch (const ERefused& e) {
    res.Refused = true;
    res.Error = e.text;
  } catch (const EDbError& e) {
    dm.RollbackTrans();
    // Another till's posting met this one at the same moment: run it again.
    if (dm.WillRetry(e)) throw;
    if (e.CommitUnknown()) return ResolveCutCommit(code, when, e);
    res.Error = e.ConnectionLost() ? PosLostText(e.EngineText()) : e.Text();
    WritePostErrorLog(e.Text());
  }
  return res;
}
}  // namespace

QString CheckPosBill(const TPosPostIn& in, QVector<TPayLine>* pays, Money* paid, Money* storedSum) {
  if (in.Lines.isEmpty()) return U("没有要结帐的数据！");
  Money sum;
  for (const TPosLine& l : in.Lines) sum += l.TotalMoney;
  if (sum != in.TransMoney) return U("帐单金额与商品明细不符，请重新结帐！");
  if (!SameSignOrZero(in.TransMoney, in.IsReturn)) return U("退货单据的金额不能大于0！");
  TPayBook book(in.TransMoney);
  if (!book.OffersValid(in.OffersMoney)) return U("优惠金额必须在0与帐单金额之间！");
  QString why;
  if (!CheckPayLines(in.TransMoney, in.OffersMoney, in.Tendered, in.Pays, pays, paid, storedSum, &why)) return why;
  return ChangeToPrepaidRefusal(TBalanceOwner::Client, in.TransMoney, in.Tendered + in.OffersMoney - in.TransMoney,
                                in.ChangeToPrepaid);
}

TPosPostResult PostPosBill(const TPosPostIn& in) {
  return DM().RunPosting([&] { return PostPosBillOnce(in); });
}
