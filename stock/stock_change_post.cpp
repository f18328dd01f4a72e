/*
 * Keeps the stock change types and posts "other stock change" documents against them, without any
 * widgets. A type's name is stored as the document's TransType, so a type is "in use" when some
 * transinfo row carries that name. Each changing call runs its body under a TTransGuard inside
 * DM().RunPosting, and a refusal is an EDbError thrown before Commit. WriteStockDoc does the
 * writes themselves: the header, the lines in batches, then the stock update. PostStockChange and
 * other callers use it inside their own transaction.
 */
#include "stock_change_post.h"

#include <QTime>
#include <algorithm>

#include "define_fun.h"

namespace stock {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Number behind "qtct" (or -1 when the code has another form).
int CodeNumber(const QString& code) {
  if (!code.startsWith("qtct", Qt::CaseInsensitive)) return -1;
  bool ok = false;
  const int n = code.mid(4).toInt(&ok);
  return ok && n >= 0 ? n : -1;
}

TChangeType FromRow(const PResultSet& rs, int row) {
  return {rs->Value(row, "categoryid").toString(), rs->Value(row, "category").toString(),
          rs->Value(row, "inout").toString()};
}
}  // namespace

int ChangeTypeSign(const QString& inout) { return inout.contains(U("出库")) ? -1 : 1; }

QVector<TChangeType> ChangeTypes() {
  QVector<TChangeType> out;
  PResultSet rs = RunSql("select categoryid,category,inout from storagechangetype");
  for (int r = 0; rs && r < rs->RecordCount(); ++r) out << FromRow(rs, r);
  // Codes of another form sort as -1, so they come before every "qtct" code. Equal numbers fall
  // back to comparing the text, and stable_sort keeps the query order for exact ties.
  std::stable_sort(out.begin(), out.end(), [](const TChangeType& a, const TChangeType& b) {
    const int x = CodeNumber(a.categoryid), y = CodeNumber(b.categoryid);
    if (x != y) return x < y;
    return a.categoryid < b.categoryid;
  });
  return out;
}

bool FindChangeType(const QString& categoryid, TChangeType* out) {
  PResultSet rs = RunSql("select categoryid,category,inout from storagechangetype where categoryid=:cid", {categoryid});
  // A null result set means no row matched the code, and then `out` is left untouched.
  if (!rs) return false;
  if (out) *out = FromRow(rs, 0);
  return true;
}

QString NextChangeTypeCode() {
  // Starting from 0 makes an empty table give "qtct01". Codes of another form give -1, so they
  // never raise `top`.
  int top = 0;
  PResultSet rs = RunSql("select categoryid from storagechangetype");
  for (int r = 0; rs && r < rs->RecordCount(); ++r) top = std::max(top, CodeNumber(rs->Value(r, 0).toString()));
  // The field width of 2 pads with '0' only below 10: 9 gives "qtct10" and 99 gives "qtct100".
  return QString("qtct%1").arg(top + 1, 2, 10, QChar('0'));
}

bool ChangeTypeInUse(const QString& name) {
  // The match is on the name, not the code, because WriteStockDoc stores the type's category as
  // TransType.
  return SqlExists("select Transcode from transinfo where transtype=:cid limit 1", {name});
}

QString ChangeTypeNameRefusal(const QString& name, const QString& selfCode) {
  // Every check, including the duplicate check, uses the trimmed name, which is the same form that
  // Add and Update store.
  const QString n = name.trimmed();
  if (n.isEmpty()) return U("请填写类别名称！");
  static const char* const kKinds[] = {"销售出库", "销售退货", "采购进货", "采购退货", "回款单", "付款单", "库存盘点", "期初库存"};
  for (const char* k : kKinds)
    if (n.compare(U(k), Qt::CaseInsensitive) == 0) return U("此名称是系统单据类型，请更换！");
  if (n.contains(U("销售")) || n.contains(U("采购"))) return U("类别名称不能包含“销售”或“采购”！");
  // `selfCode` leaves the edited type out of the duplicate check, so saving a type under its own
  // name is allowed.
  if (SqlExists("select categoryid from storagechangetype where category=:cg and categoryid<>:cid", {n, selfCode}))
    return U("此类别名称已经存在，请更换！");
  return QString();
}

namespace {
QString AddChangeTypeOnce(const QString& name, const QString& inout) {
  TTransGuard tr;
  // The check and the code numbering both happen inside the transaction, so they see the same
  // state as the insert.
  const QString why = ChangeTypeNameRefusal(name);
  if (!why.isEmpty()) throw EDbError(why);
  const QString code = NextChangeTypeCode();
  DM().RunSql("insert into storagechangetype(categoryid,category,inout) values(:cid,:cg,:ut)",
              {code, name.trimmed(), inout}, true);
  tr.Commit();
  return code;
}
}  // namespace

// Two windows adding a type at the same moment number the same code: the
// second runs again and takes the next one.
QString AddChangeType(const QString& name, const QString& inout) {
  return DM().RunPosting([&] { return AddChangeTypeOnce(name, inout); });
}

namespace {
void UpdateChangeTypeOnce(const QString& categoryid, const QString& name, const QString& inout) {
  TTransGuard tr;
  TChangeType old;
  if (!FindChangeType(categoryid, &old)) throw EDbError(U("此类型不存在，可能已被删除！"));
  const QString why = ChangeTypeNameRefusal(name, categoryid);
  if (!why.isEmpty()) throw EDbError(why);
  // The direction is compared by sign, not by its text, and the name is compared after trimming.
  // Example: "入库 " renamed to "入库" with the same direction counts as unchanged, so a type already
  // in use can still be saved.
  const bool same = old.category == name.trimmed() && ChangeTypeSign(old.inout) == ChangeTypeSign(inout);
  if (!same && ChangeTypeInUse(old.category)) throw EDbError(U("此类型已发生业务，不能修改！"));
  DM().RunSql("update storagechangetype set category=:cg,inout=:ut  where categoryid=:cid",
              {name.trimmed(), inout, categoryid}, true);
  tr.Commit();
}
}  // namespace

void UpdateChangeType(const QString& categoryid, const QString& name, const QString& inout) {
  DM().RunPosting([&] { UpdateChangeTypeOnce(categoryid, name, inout); });
}

namespace {
void DeleteChangeTypeOnce(const QString& categoryid) {
  TTransGuard tr;
  TChangeType t;
  // A type that is already gone is treated as deleted, and the guard is left without committing.
  if (!FindChangeType(categoryid, &t)) return;
  if (ChangeTypeInUse(t.category)) throw EDbError(U("此类型已发生业务，不能删除！"));
  DM().RunSql("delete from storagechangetype where categoryid=:cid", {categoryid}, true);
  tr.Commit();
}
}  // namespace

void DeleteChangeType(const QString& categoryid) {
  DM().RunPosting([&] { DeleteChangeTypeOnce(categoryid); });
}

namespace {
QString PostStockChangeOnce(const TStockChangeDoc& doc) {
  // This check runs before any transaction is opened, because it needs no data.
  if (doc.Lines.isEmpty()) throw EDbError(U("终止保存单据，无数据保存！"));
  TTransGuard tr;
  TChangeType type;
  if (doc.TypeCode.isEmpty() || !FindChangeType(doc.TypeCode, &type)) throw EDbError(U("请选择库存变动类型！"));
  const int sign = type.Sign();
  for (const TStockChangeLine& l : doc.Lines)
    if (l.ICount == 0 || (l.ICount > 0) != (sign > 0)) throw EDbError(U("明细数量与库存变动类型不符！"));
  const QDate day = doc.Date.isValid() ? doc.Date : QDate::currentDate();
  // The number shown in the window unless another document took it
  // meanwhile (another till of the same operator, or a re-run after a clash
  // on the number): then the next free one, inside the transaction.
  QString code = doc.TransCode.trimmed();
  if (code.isEmpty() || SqlExists("select Transcode from transinfo where Transcode=:tc", {code}))
    code = GetTransCode("QT", day);
  // Only the date comes from the document; the time of day is the moment of posting.
  WriteStockDoc(code, DateText(day) + QTime::currentTime().toString(" HH:mm:ss"), type.category, doc.Remark,
                doc.OperID, sign, doc.Lines);
  tr.Commit();
  return code;
}

}  // namespace

void WriteStockDoc(const QString& code, const QString& transDate, const QString& transType, const QString& remark,
                   const QString& operID, int inOutFlag, const QVector<TStockChangeLine>& lines,
                   const std::function<void(int)>& lineDone) {
  Money total;
  // TransMoney is the plain sum of the lines' signed amounts, so it is negative for a document
  // that takes stock out.
  for (const TStockChangeLine& l : lines) total += l.TotalMoney;
  DM().RunSql("Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,"
              "PayMoney,ChangeMoney,Remark,WorkerID,OperID,InOutFlag) "
              "values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
              {code, transDate, transType, QString(""), 0, total.ToVariant(), 0, 0, 0, 0, remark, QString(""), operID,
               inOutFlag},
              true);
  // The lines, several to a statement, each with the variant's own code (as
  // stored), whatever the case it was typed in.
  QVector<QVariantList> rows;
  auto flush = [&](int upTo) {
    InsertRows(DM(), "Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney)",
               "(:tc,:gid,:gc,:gp,:rb,:rp,:num,:nm)", rows);
    rows.clear();
    if (lineDone) lineDone(upTo);
  };
  for (int i = 0; i < lines.size(); ++i) {
    const TStockChangeLine& l = lines[i];
    // The look-up returns the GoodsID as stored, and that stored form is what the line is written
    // with.
    const QVariant gid = DM().Scalar("select GoodsID from GoodsDetailInfo where GoodsID=:gid", {l.GoodsID.trimmed()});
    if (!gid.isValid()) throw EDbError(U("商品编码【") + l.GoodsID.trimmed() + U("】不存在！"));
    rows.push_back({code, gid, 0, l.InPrice.ToVariant(), 1, l.InPrice.ToVariant(), l.ICount, l.TotalMoney.ToVariant()});
    // Example: with 2500 lines, flushes happen at i = 999 and 1999, and the last 500 lines are
    // flushed after the loop with upTo = 2499.
    if (rows.size() == 1000) flush(i);
  }
  if (!rows.isEmpty()) flush(lines.size() - 1);
  // Every variant's stock moved by the sum of its lines in the document.
  DM().RunSql("update GoodsDetailInfo set CurStorageCount=CurStorageCount+(select sum(num) from transdetail "
              "where TransCode=:tc and transdetail.GoodsID=GoodsDetailInfo.GoodsID) "
              "where GoodsID in (select GoodsID from transdetail where TransCode=:tc2)",
              {code, code}, true);
}

QString PostStockChange(const TStockChangeDoc& doc) {
  return DM().RunPosting([&] { return PostStockChangeOnce(doc); });
}

}  // namespace stock
