/*
 * Holds unfinished bills as a GuaDanInfo header with GuaDanDetail lines, under codes "GD" + yyMMdd
 * + operator ID + sequence, and takes them back again. Each write goes through DM().RunPosting
 * into a ...Once function. That function opens a TTransGuard and commits only after all its steps
 * succeed. Taking back reads a bill and deletes it in the same transaction: either one code or all
 * of a client's bills together, with sales and returns never merged. The getallhung setup flag is
 * kept in the settings ini.
 */
#include "hang_bill_ops.h"

#include <algorithm>

#include "app_env.h"
#include "like_text.h"
#include "sys_set.h"

namespace hang {

// Declared ahead because HoldBill calls it before its definition.
QString HoldBillOnce(const QString& clientID, const QVector<THangLine>& lines, const QDateTime& now);

QString MakeHangCode(const QDate& day, const QString& operID) {
  const QString stem = "GD" + day.toString("yyMMdd") + operID;
  // The same rule as the document numbers: a number of this stem ends in
  // exactly 4 digits ("GD…000" + "0001" is operator 000's, never operator
  // 00's "00001"); longer sequences count only once the 4 digits ran out,
  // and then without a leading zero.
  // Two tills of one operator hold bills at the same moment on a server: the
  // stem is held until the transaction ends.
  if (DM().IsServer() && DM().InTransaction())
    DM().RunSql("select pg_advisory_xact_lock(hashtext(:stem))", {stem.toUpper()});
  // The highest plain 4-digit sequence found; for example, tails "0007" and "0012" give 12, so the
  // new code ends "0013".
  qlonglong last = 0;
  QStringList longer;
  for (PResultSet rs = DM().RunSql(QString("select Transcode from GuaDanInfo where Transcode like :tc") + kLikeEscape,
                                   {LikeStarts(stem)});
       rs && !rs->Eof(); rs->Next()) {
    const QString tail = rs->Str("Transcode").mid(stem.size());
    // A tail outside 4..18 characters, or with a non-digit, belongs to a different stem or layout.
    // 18 digits still fit a qlonglong.
    if (tail.size() < 4 || tail.size() > 18) continue;
    if (!std::all_of(tail.begin(), tail.end(), [](QChar c) { return c >= '0' && c <= '9'; })) continue;
    if (tail.size() == 4) last = std::max(last, tail.toLongLong());
    else if (tail[0] != '0') longer << tail;
  }
  // Only after "9999" is used do the longer sequences count. A tail "10000" then gives "10001",
  // because arg pads to at least 4 digits but never cuts.
  if (last == 9999)
    for (const QString& t : longer) last = std::max(last, t.toLongLong());
  return stem + QString("%1").arg(last + 1, 4, 10, QChar('0'));
}

QString HoldBill(const QString& clientID, const QVector<THangLine>& lines, const QDateTime& now) {
  // An empty bill writes nothing and returns an empty code.
  if (lines.isEmpty()) return QString();
  return DM().RunPosting([&] { return HoldBillOnce(clientID, lines, now); });
}

QString HoldBillOnce(const QString& clientID, const QVector<THangLine>& lines, const QDateTime& now) {
  TTransGuard tr;
  // The code is made inside the transaction, so on a server the advisory lock on the stem lasts
  // until the insert commits.
  const QString code = MakeHangCode(now.date(), app::CurOperID);
  DM().RunSql("Insert into GuaDanInfo (Transcode,TransDate,CSID,WorkerID,InOutFlag) values(:tc,:td,:csid,:wid,:iof)",
              {code, now.toString("yyyy-MM-dd HH:mm:ss"), clientID.trimmed(), QString(""), 1}, true);
  for (const THangLine& l : lines)
    DM().RunSql(
        "Insert Into GuaDanDetail(TransCode,GoodsID,GoodsName,StyleID,Unit,ColorName,SizeName,TagPrice,GoodsCost,"
        "GoodsPrice,rebate,reprice,num,nmoney,Remark,IsZengSong) "
        "values(:tc,:gid,:gn,:sid,:ut,:cn,:sn,:tp,:gc,:gp,:rb,:rp,:num,:nm,:rm,:zs)",
        {code, l.GoodsID, l.GoodsName, l.StyleID, l.Unit, l.ColorName, l.SizeName, l.TagPrice.ToVariant(),
         l.GoodsCost.ToVariant(), l.GoodsPrice.ToVariant(), l.Rebate, l.RePrice.ToVariant(), l.Num,
         l.NMoney.ToVariant(), l.Remark, l.IsZengSong ? 1 : 0},
        true);
  tr.Commit();
  return code;
}

PResultSet HeldBillList(const QString& text) {
  if (text.isEmpty())
    return DM().RunSql(
        "select T1.*,ClientName from GuaDanInfo T1,ClientInfo T2 where T1.csid=T2.ClientID order by transdate desc");
  const QString e = kLikeEscape;
  return DM().RunSql("select T1.*,ClientName from GuaDanInfo T1,ClientInfo T2 where T1.csid=T2.ClientID and "
                     "(t2.ClientID like :mid" + e + " or ClientName like :mn" + e + ") order by transdate desc",
                     {LikeContains(text), LikeContains(text)});
}

namespace {
void ReadLines(const QString& code, QVector<THangLine>* lines) {
  // rowid keeps the lines in the order they were held.
  for (PResultSet rs = DM().RunSql("select * from GuaDanDetail where TransCode=:tc order by rowid", {code});
       rs && !rs->Eof(); rs->Next())
    lines->push_back({rs->Str("GoodsID"), rs->Str("GoodsName"), rs->Str("StyleID"), rs->Str("Unit"),
                      rs->Str("ColorName"), rs->Str("SizeName"), rs->Cur("TagPrice"), rs->Cur("GoodsCost"),
                      rs->Cur("GoodsPrice"), rs->IsNull("rebate") ? 1.0 : rs->Real("rebate"), rs->Cur("reprice"),
                      rs->Int("num"), rs->Cur("nmoney"), rs->Str("Remark"), rs->Bool("IsZengSong")});
}

// Reads and deletes one held bill inside the caller's transaction.
bool TakeOne(const QString& code, THangBill* out) {
  PResultSet head = DM().RunSql("select * from GuaDanInfo where TransCode=:tc", {code});
  if (!head) return false;
  out->TransCode = head->Str("Transcode");
  out->TransDate = head->Str("TransDate");
  out->CSID = head->Str("CSID");
  // Codes starts with this bill's own code; a merged take adds the codes of the others.
  out->Codes << out->TransCode;
  ReadLines(out->TransCode, &out->Lines);
  // If the header delete does not remove exactly one row, another till took the bill first; the
  // caller returns without committing.
  if (DM().Exec("Delete  from GuaDanInfo where TransCode=:tc", {out->TransCode}) != 1) return false;
  DM().Exec("Delete  from GuaDanDetail where TransCode=:tc", {out->TransCode});
  return true;
}
}  // namespace

namespace {
bool TakeBackBillOnce(const QString& transCode, THangBill* out, const KeepTaken& keep) {
  THangBill bill;
  TTransGuard tr;
  if (!TakeOne(transCode, &bill)) return false;
  // keep runs before the commit, so its work shares the transaction, and *out is set only after
  // the commit succeeds.
  if (keep) keep(bill);
  tr.Commit();
  *out = std::move(bill);
  return true;
}
}  // namespace

// Two tills taking the same bill: the second waits for the first and then
// finds it gone (one row deleted or none).
bool TakeBackBill(const QString& transCode, THangBill* out, const KeepTaken& keep) {
  return DM().RunPosting([&] { return TakeBackBillOnce(transCode, out, keep); });
}

bool IsReturn(const QVector<THangLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const THangLine& l) { return l.Num < 0; });
}

namespace {
bool TakeBackClientBillsOnce(const QString& clientID, THangBill* out, bool* mixed, const KeepTaken& keep) {
  if (mixed) *mixed = false;
  THangBill all;
  bool sales = false, returns = false;
  TTransGuard tr;
  PResultSet codes =
      DM().RunSql("select TransCode from GuaDanInfo where CSID=:csid order by TransDate,TransCode", {clientID});
  // A client with no held bills gives false.
  if (!codes) return false;
  for (; !codes->Eof(); codes->Next()) {
    THangBill one;
    // One bill that cannot be taken aborts the whole merge without a commit.
    if (!TakeOne(codes->Str("TransCode"), &one)) return false;
    (IsReturn(one.Lines) ? returns : sales) = true;
    if (all.TransCode.isEmpty()) {
      all = one;
    } else {
      all.Lines += one.Lines;
      all.Codes += one.Codes;
    }
  }
  if (sales && returns) {
    // Rolled back: every bill stays held.
    if (mixed) *mixed = true;
    return false;
  }
  if (keep) keep(all);
  tr.Commit();
  *out = std::move(all);
  return true;
}
}  // namespace

bool TakeBackClientBills(const QString& clientID, THangBill* out, bool* mixed, const KeepTaken& keep) {
  return DM().RunPosting([&] { return TakeBackClientBillsOnce(clientID, out, mixed, keep); });
}

// Off when the setup section has no getallhung key.
bool GetAllHung() { return SysSet().Ini().ReadBool("setup", "getallhung", false); }

bool SetGetAllHung(bool on) {
  SysSet().Ini().WriteBool("setup", "getallhung", on);
  // The result reports whether the ini could be saved; the value is set in memory either way.
  return SysSet().Ini().Save();
}

}  // namespace hang
