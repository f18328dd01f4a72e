/*
 * Serves the receivables and payables screens: lists of open sale or purchase documents, the
 * settlement of one document, one amount spread over every open document of a party, and the logs
 * of what was settled. SettleOne and SettleAll hand a single attempt to DM().RunPosting; each
 * attempt validates inside a TTransGuard, reads the open amounts with row locks, and writes
 * through WriteApplication, WriteCollectionDoc and, for change kept as prepayment, MoveChange
 * before Commit. Operator errors travel as ERefused and come back as result text; database errors
 * roll back and are either rethrown for another attempt or logged.
 */
#include "settle_post.h"

#include "app_env.h"
#include "define_fun.h"
#include "like_text.h"
#include "money_post.h"
#include "period_picker.h"

namespace settle {

namespace {

// Turns the UTF-8 literals of this file, including every operator message, into QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// Thrown only through Refuse and caught in the two Once functions, which copy the text and the box
// to focus into the result.
struct ERefused {
  QString text;
  TSettleResult::Field focus = TSettleResult::None;
};
[[noreturn]] void Refuse(const QString& text, TSettleResult::Field f = TSettleResult::None) { throw ERefused{text, f}; }

// Abs and Sign compare with Money(), so a sign is 1, -1 or 0.
Money Abs(Money m) { return m < Money() ? -m : m; }
int Sign(Money m) { return m > Money() ? 1 : (m < Money() ? -1 : 0); }

// An invalid time stands for now; the text keeps seconds and is what every row of one posting is
// stamped with.
QString MomentText(const QDateTime& when) {
  return (when.isValid() ? when : QDateTime::currentDateTime()).toString("yyyy-MM-dd HH:mm:ss");
}

// The party table of a mode, as the queries name it.
struct TParty {
  const char* table;
  const char* id;
  const char* name;
  const char* jianma;
};
// Any mode other than kSuppliers gives the client table; the column names differ in case between
// the two tables, so queries must take them from here.
const TParty& Party(int mode) {
  static const TParty kClient{"ClientInfo", "ClientID", "ClientName", "JianMa"};
  static const TParty kSupplier{"Supplierinfo", "Supplierid", "Supplier", "jianma"};
  return mode == kSuppliers ? kSupplier : kClient;
}

// Appended after each LIKE placeholder so the pattern's escape character is declared in the query.
QString Esc() { return QString::fromLatin1(kLikeEscape); }

// Writes what every settled document gets: its dueinfo row, its cash line and
// the raised paid (and discount) amounts.
void WriteApplication(int mode, const QString& code, const QString& csid, const QString& when, Money applied,
                      Money discount) {
  // Runs inside the caller's transaction: the dueinfo arrear, the cash line and the PaidMoney
  // raise are all the applied amount, so the three always agree for one settlement.
  TDM& dm = DM();
  dm.RunSql("insert into dueinfo(duetype,transcode,csid,duedate,arrear,repay,operid) values(:dt,:tc,:csid,:dd,:arr,:rp,:opid)",
            {mode == kSuppliers ? U("应付款") : U("应收款"), code, csid, when, applied.ToVariant(), 0, app::CurOperID}, true);
  dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,:mt,:im)",
            {code, QString::fromLatin1(kCashPmid), applied.ToVariant()}, true);
  // The discount raises OffersMoney in the same statement; SettleAll passes Money() here, so only
  // SettleOne ever writes a discount.
  dm.RunSql("update transinfo set PaidMoney=PaidMoney+:fm,OffersMoney=OffersMoney+:yh where transcode=:tc",
            {applied.ToVariant(), discount.ToVariant(), code}, true);
}

void WriteCollectionDoc(int mode, const QString& code, const QString& when, const QString& csid, Money total, Money paid,
                        Money pay, Money change, const QString& remark) {
  // TransMoney holds the open amount before settling, PaidMoney what was applied, PayMoney what
  // was handed over; OffersMoney is always 0 here and InOutFlag is 1 for a supplier, -1 for a
  // client.
  DM().RunSql(
      "Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
      "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
      {code, when, CollectionType(mode), csid, 0, total.ToVariant(), 0, paid.ToVariant(), pay.ToVariant(),
       change.ToVariant(), remark.trimmed(), QString(""), app::CurOperID, mode == kSuppliers ? 1 : -1},
      true);
}

void MoveChange(int mode, const QString& csid, const QString& when, Money fill, const QString& remark) {
  // A false from AddToBalance throws before Commit, so the whole posting is dropped, not just the
  // prepayment.
  if (!AddToBalance(mode == kSuppliers ? TBalanceOwner::Supplier : TBalanceOwner::Client, csid, fill, when, remark))
    Refuse(mode == kSuppliers ? U("供货商不存在，不能找零转存预付！") : U("客户不存在，不能找零转存预付！"));
}

bool KindMatches(int mode, const QString& transType) {
  // The same test as KindPattern's LIKE, done on a loaded document.
  return transType.contains(mode == kSuppliers ? U("采购") : U("销售"));
}

}  // namespace

// Shared verbatim by OpenDocsSql, PartyDocsSql and FindTarget so all three agree on what is open.
const char* const kOpenCond = "round(TransMoney-OffersMoney-PaidMoney,4)<>0";

QString KindPattern(int mode) { return mode == kSuppliers ? U("%采购%") : U("%销售%"); }
QString CollectionType(int mode) { return mode == kSuppliers ? U("付款单") : U("回款单"); }

// The placeholders run :tt, then :csid, :cn, :tc, :jm; OpenDocs fills its value list in that
// order.
QString OpenDocsSql(int mode, bool search) {
  const TParty& p = Party(mode);
  // transinfo first: its partial index holds the open documents in date order.
  QString sql = QString(
                    "select t2.%1 as ClientName,t1.Transcode as transcode,substr(t1.TransDate,1,10) as "
                    "transdate,t1.TransType as transtype,t1.CSID as csid,t1.TransMoney as transmoney,"
                    "round(TransMoney-OffersMoney-PaidMoney,4) as qmoney,t1.Remark as remark "
                    "from transinfo t1 cross join %2 t2 where %3 and t1.TransType like :tt and t1.CSID=t2.%4")
                    .arg(p.name, p.table, kOpenCond, p.id);
  if (search)
    sql += QString(" and (t1.CSID like :csid%1 or t2.%2 like :cn%1 or t1.Transcode like :tc%1 or t2.%3 like :jm%1)")
               .arg(Esc(), p.name, p.jianma);
  return sql + " order by t1.TransDate desc,t1.Transcode desc";
}

// An empty or blank text binds only the kind pattern and leaves out the search clause; exact binds
// the escaped text as the whole pattern, otherwise a containing pattern is bound four times.
PResultSet OpenDocs(int mode, const QString& text, bool exact) {
  const QString t = text.trimmed();
  QVariantList values{KindPattern(mode)};
  if (!t.isEmpty()) {
    const QString pat = exact ? LikeEscaped(t) : LikeContains(t);
    values << pat << pat << pat << pat;
  }
  return DM().RunSql(OpenDocsSql(mode, !t.isEmpty()), values);
}

bool LoadDoc(const QString& transCode, TDocInfo* out) {
  // Inside a posting the row is held until the commit: a second settlement
  // of the same document on another till waits and then reads what this one
  // left open.
  PResultSet rs = DM().RunSql(
      QString("select Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney from transinfo where "
              "Transcode=:tc") +
          (DM().InTransaction() ? " for update" : ""),
      {transCode});
  // A falsy result set counts as no such document.
  if (!rs) return false;
  out->TransCode = rs->Str("Transcode");
  out->TransDate = rs->Str("TransDate").left(10);
  out->TransType = rs->Str("TransType");
  out->CSID = rs->Str("CSID");
  out->TransMoney = rs->Cur("TransMoney");
  // Open is derived here from the three columns rather than read from the query's rounded
  // expression.
  out->Open = rs->Cur("TransMoney") - rs->Cur("OffersMoney") - rs->Cur("PaidMoney");
  return true;
}

QString PartyName(int mode, const QString& id) {
  const TParty& p = Party(mode);
  return DM().Scalar(QString("select %1 from %2 where %3=:id").arg(p.name, p.table, p.id), {id}).toString();
}

bool IsDefaultParty(int mode, const QString& id) {
  // Suppliers have no default party, so the database is not asked.
  if (mode == kSuppliers) return false;
  return DM().Scalar("select IsDef from ClientInfo where ClientID=:id", {id}).toInt() != 0;
}

// ---------------------------------------------------------------- one document

namespace {
TSettleResult SettleOneOnce(const TSettleIn& in) {
  TSettleResult res;
  // Any mode other than kSuppliers is treated as clients.
  const int mode = in.Mode == kSuppliers ? kSuppliers : kClients;
  const bool sup = mode == kSuppliers;
  TDM& dm = DM();
  try {
    // A zero pay is allowed only together with a discount, for example to write off the rest of a
    // document.
    if (in.Pay.IsZero() && in.Discount.IsZero()) Refuse(U("请填写冲减金额！"), TSettleResult::PayBox);
    if (sup && !in.Discount.IsZero()) Refuse(U("应付款冲减不能填写优惠金额！"), TSettleResult::DiscountBox);

    // Every write happens between this guard and Commit, so a refusal thrown in between leaves
    // nothing committed.
    TTransGuard tr(dm);
    // The document as it stands now: another window may have settled it.
    TDocInfo doc;
    if (!LoadDoc(in.TransCode.trimmed(), &doc)) Refuse(U("单据【") + in.TransCode + U("】不存在！"));
    if (!KindMatches(mode, doc.TransType))
      Refuse(U("单据【") + doc.TransCode + (sup ? U("】不是采购单据！") : U("】不是销售单据！")));
    const Money open = doc.Open;
    if (open.IsZero()) Refuse(U("单据【") + doc.TransCode + U("】已结清！"));
    const int s = Sign(open);
    // The pay may be zero but not of the opposite sign: with open 100 a pay of -20 is refused,
    // with open -50 a pay of -20 passes.
    if (Sign(in.Pay) == -s)
      Refuse(sup ? U("本次付款的正负必须与未付金额相同！") : U("本次收款的正负必须与未收金额相同！"), TSettleResult::PayBox);
    // The discount may be zero, must not oppose the open amount and must not exceed it in size:
    // with open 100 a discount of 120 is refused.
    if (Sign(in.Discount) == -s || Abs(in.Discount) > Abs(open))
      Refuse(U("优惠金额必须在0与未收金额之间！"), TSettleResult::DiscountBox);

    // What the payment may still close after the discount; beyond it is change.
    const Money due = open - in.Discount;
    // For open 100, discount 10 and pay 120: due is 90, |120| >= |90|, so applied is 90 and change
    // 30; for open -50 and pay -20, applied is -20 and change 0.
    const Money applied = Abs(in.Pay) >= Abs(due) ? due : in.Pay;
    const Money change = in.Pay - applied;
    Money fill;
    // Only positive change can be moved to prepayment; otherwise fill stays zero.
    if (in.ChangeToPrepaid && change > Money()) {
      if (IsDefaultParty(mode, doc.CSID)) Refuse(U("系统默认用户不能找零转存预付！"));
      fill = change;
    }

    const QString when = MomentText(in.When);
    const QDate day = (in.When.isValid() ? in.When : QDateTime::currentDateTime()).date();
    // The number prefix follows the mode and the number is taken for the posting's day, which is
    // today when When is invalid.
    const QString code = GetTransCode(sup ? "FK" : "HK", day);
    WriteApplication(mode, doc.TransCode, doc.CSID, when, applied, in.Discount);
    // The collection document records the change only when it is not moved: with pay 120, applied
    // 90 and 30 moved, ChangeMoney is 0, and CollectionDocs later shows 30 as yfmoney.
    WriteCollectionDoc(mode, code, when, doc.CSID, open, applied, in.Pay, fill.IsZero() ? change : Money(), in.Remark);
    if (!fill.IsZero())
      MoveChange(mode, doc.CSID, when, fill, U("应收应付冲减找零转预存，收付款单号：") + code);
    tr.Commit();

    res.Ok = true;
    res.Code = code;
    res.OpenBefore = open;
    res.Applied = applied;
    res.Change = change;
    res.Fill = fill;
  } catch (const ERefused& e) {
    res.Error = e.text;
    res.Focus = e.focus;
  } catch (const EDbError& e) {
    // The rollback comes before WillRetry, so a rethrown attempt leaves no open transaction for
    // the next one.
    dm.RollbackTrans();
    // Another till's posting met this one at the same moment: run it again.
    if (dm.WillRetry(e)) throw;
    res.Error = e.Text();
    WritePostErrorLog(e.Text());
  }
  return res;
}
}  // namespace

TSettleResult SettleOne(const TSettleIn& in) {
  // The lambda captures the input by reference; RunPosting may call it more than once, and each
  // call reloads the document.
  return DM().RunPosting([&] { return SettleOneOnce(in); });
}

// ---------------------------------------------------------------- consolidated

namespace {

struct TOpenDoc {
  QString code;
  Money open;
};

// Row locks are taken only when called inside a transaction; PartyOpenTotal and FindTarget read
// without them.
QVector<TOpenDoc> PartyOpenDocs(int mode, const QString& csid) {
  QVector<TOpenDoc> out;
  // Inside a posting the documents are held until the commit (see LoadDoc).
  PResultSet rs =
      DM().RunSql(PartyDocsSql() + (DM().InTransaction() ? " for update" : ""), {csid, KindPattern(mode)});
  if (!rs) return out;
  out.reserve(rs->RecordCount());
  for (int r = 0; r < rs->RecordCount(); ++r) {
    // Columns 0 to 3 are the select order of PartyDocsSql, so changing that select breaks this
    // loop; documents whose unrounded open amount is exactly zero are dropped.
    const Money open = Money::FromVariant(rs->Value(r, 1)) - Money::FromVariant(rs->Value(r, 2)) -
                       Money::FromVariant(rs->Value(r, 3));
    if (!open.IsZero()) out.push_back({rs->Value(r, 0).toString(), open});
  }
  return out;
}

}  // namespace

QString PartyDocsSql() {
  return QString("select Transcode,TransMoney,OffersMoney,PaidMoney from transinfo "
                 "where CSID=:cs and %1 and TransType like :tt order by TransDate desc,Transcode desc")
      .arg(kOpenCond);
}

Money PartyOpenTotal(int mode, const QString& csid) {
  Money total;
  for (const TOpenDoc& d : PartyOpenDocs(mode, csid)) total += d.open;
  return total;
}

// Matches the escaped text as a whole pattern, not a containing one, and only parties with an open
// document of the mode's kind qualify.
bool FindTarget(int mode, const QString& text, TTarget* out) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  const TParty& p = Party(mode);
  PResultSet rs = DM().RunSql(
      QString("select t2.%1 as csid,t2.%2 as csname from %3 t2 where (t2.%1 like :csid%4 or t2.%2 like :cn%4) "
              "and exists (select 1 from transinfo t1 where t1.CSID=t2.%1 and %5 and t1.TransType like :tt) "
              "order by t2.%1 limit 1")
          .arg(p.id, p.name, p.table, Esc(), kOpenCond),
      {LikeEscaped(t), LikeEscaped(t), KindPattern(mode)});
  if (!rs) return false;
  out->CSID = rs->Str("csid");
  out->Name = rs->Str("csname");
  // The total comes from a second query, so it can differ from what SettleAll later finds;
  // CheckTotal against ExpectedTotal is what catches that.
  out->Total = PartyOpenTotal(mode, out->CSID);
  return true;
}

namespace {
TSettleAllResult SettleAllOnce(const TSettleAllIn& in) {
  TSettleAllResult res;
  const int mode = in.Mode == kSuppliers ? kSuppliers : kClients;
  const bool sup = mode == kSuppliers;
  TDM& dm = DM();
  try {
    // The trimmed CSID is what every later read and write uses.
    if (in.CSID.trimmed().isEmpty()) Refuse(U("请先查找汇总对象！"));
    if (in.Amount.IsZero()) Refuse(U("请填写金额！"));

    TTransGuard tr(dm);
    const QVector<TOpenDoc> docs = PartyOpenDocs(mode, in.CSID.trimmed());
    if (docs.isEmpty()) Refuse(U("没有记录！"));
    Money total;
    for (const TOpenDoc& d : docs) total += d.open;
    // The comparison is exact: any document settled elsewhere since the search changes the total
    // and refuses.
    if (in.CheckTotal && total != in.ExpectedTotal) Refuse(U("欠款总额已变化，请重新查找！"));
    const int s = Sign(in.Amount);
    // A zero total passes this test, since Sign(0) is never -s.
    if (Sign(total) == -s)
      Refuse(sup ? U("本次付款的正负必须与应付总额相同！") : U("本次收款的正负必须与应收总额相同！"));

    // In units of the amount's sign: documents below 0 free money and are
    // taken whole first; the rest share what is left, newest first.
    Money rem = Abs(in.Amount);
    QVector<TAllocation> alloc;
    alloc.reserve(docs.size());
    for (const TOpenDoc& d : docs)
      if (Sign(d.open) == -s) {
        alloc.push_back({d.code, d.open});
        rem += Abs(d.open);
      }
    // Docs come newest first from PartyDocsSql. For amount 100 with A 30, B -20 and C 80: B is
    // taken whole and rem becomes 120, then A takes 30 and C takes 80, leaving rem 10.
    for (const TOpenDoc& d : docs) {
      if (rem.IsZero()) break;
      if (Sign(d.open) != s) continue;
      const Money take = Abs(d.open) <= rem ? Abs(d.open) : rem;
      rem -= take;
      alloc.push_back({d.code, s > 0 ? take : -take});
    }
    // rem is in units of the amount's sign; in the example above change is 10 and applied 90,
    // which equals the sum of the allocations, -20 + 30 + 80.
    const Money change = s > 0 ? rem : -rem;
    const Money applied = in.Amount - change;
    Money fill;
    if (in.ChangeToPrepaid && change > Money()) {
      if (IsDefaultParty(mode, in.CSID)) Refuse(U("系统默认用户不能找零转存预付！"));
      fill = change;
    }

    const QString when = MomentText(in.When);
    const QDate day = (in.When.isValid() ? in.When : QDateTime::currentDateTime()).date();
    const QString code = GetTransCode(sup ? "FK" : "HK", day);
    // Each allocation gets its own dueinfo row, cash line and PaidMoney raise, the negative ones
    // included, with no discount.
    for (const TAllocation& a : alloc) WriteApplication(mode, a.TransCode, in.CSID.trimmed(), when, a.Applied, Money());
    // TransMoney of the collection document is the party's whole open total, not one document's.
    WriteCollectionDoc(mode, code, when, in.CSID.trimmed(), total, applied, in.Amount, fill.IsZero() ? change : Money(),
                       in.Remark);
    if (!fill.IsZero())
      MoveChange(mode, in.CSID.trimmed(), when, fill, U("汇总收付款找零转预存，汇总收付款单号：") + code);
    tr.Commit();

    res.Ok = true;
    res.Code = code;
    res.Total = total;
    res.Applied = applied;
    res.Change = change;
    res.Fill = fill;
    res.Allocations = alloc;
  } catch (const ERefused& e) {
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

TSettleAllResult SettleAll(const TSettleAllIn& in) {
  return DM().RunPosting([&] { return SettleAllOnce(in); });
}

// ---------------------------------------------------------------- logs

PResultSet DocSettlements(const QString& transCode) {
  // The left join keeps settlements whose operator row is missing.
  return DM().RunSql(
      "select substr(T1.duedate,1,10) as duedate,T1.arrear as cjmoney,T2.opername as opername "
      "from dueinfo T1 left join operinfo T2 on T1.operid=T2.operid where T1.transcode=:tc order by T1.duedate",
      {transCode});
}

// The kind pattern here is anchored at the start, unlike KindPattern's containing one; the inner
// join to the party table drops settlements whose party row is gone.
PResultSet SettlementLog(int mode, const QDate& from, const QDate& to, int choice, const QString& text) {
  const TParty& p = Party(mode);
  const TDateRange r = DateRange(from, to);
  QString sql = QString(
                    "select t1.transcode as transcode,t4.TransType as transtype,t1.csid as csid,t1.duedate as duedate,"
                    "t1.arrear as arrear,t2.%1 as csname,t3.opername as opername from dueinfo t1 "
                    "join transinfo t4 on t1.transcode=t4.Transcode join %2 t2 on t1.csid=t2.%3 "
                    "left join operinfo t3 on t1.operid=t3.operid "
                    "where t1.duedate>=:d1 and t1.duedate<:d2 and t4.TransType like :tt")
                    .arg(p.name, p.table, p.id);
  QVariantList values{r.From, r.ToNext, mode == kSuppliers ? U("采购%") : U("销售%")};
  const QString t = text.trimmed();
  if (!t.isEmpty()) {
    // Choices 1 to 3 compare for equality; every other value, 0 included, searches with a
    // containing pattern over three columns.
    switch (choice) {
      case 1:
        sql += " and t1.transcode=:tc";
        values << t;
        break;
      case 2:
        sql += " and t1.csid=:cs";
        values << t;
        break;
      case 3:
        sql += QString(" and (t2.%1=:cn or t2.%2=:jm)").arg(p.name, p.jianma);
        values << t << t;
        break;
      default: {
        const QString pat = LikeContains(t);
        sql += QString(" and (t1.transcode like :a%1 or t1.csid like :b%1 or t2.%2 like :c%1)").arg(Esc(), p.name);
        values << pat << pat << pat;
      }
    }
  }
  sql += " order by t1.duedate";
  // duedate is kept from r.From up to, but not including, r.ToNext.
  return DM().RunSql(sql, values);
}

PResultSet CollectionDocs(int mode, const QDate& from, const QDate& to, const QString& text) {
  const TParty& p = Party(mode);
  const TDateRange r = DateRange(from, to);
  // The change moved to stored value is what a document without change in
  // ChangeMoney paid beyond the amount applied.
  QString sql = QString(
                    "select T1.*,T2.%1 as csname,case when T1.ChangeMoney<>0 then 0 else "
                    "T1.PayMoney-T1.PaidMoney-T1.OffersMoney-T1.ChangeMoney end as yfmoney "
                    "from transinfo T1 join %2 T2 on T1.CSID=T2.%3 "
                    "where T1.TransType=:tt and T1.TransDate>=:d1 and T1.TransDate<:d2")
                    .arg(p.name, p.table, p.id);
  // Only documents whose TransType equals the mode's collection type are listed.
  QVariantList values{CollectionType(mode), r.From, r.ToNext};
  const QString t = text.trimmed();
  if (!t.isEmpty()) {
    const QString pat = LikeContains(t);
    sql += QString(" and (T1.Transcode like :a%1 or T1.CSID like :b%1 or T2.%2 like :c%1)").arg(Esc(), p.name);
    values << pat << pat << pat;
  }
  sql += " order by T1.TransDate desc,T1.Transcode desc";
  return DM().RunSql(sql, values);
}

}  // namespace settle
