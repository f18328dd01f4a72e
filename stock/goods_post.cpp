/*
 * Holds the database side of goods styles and their colour × size variants: building codes,
 * checking them, saving and deleting. Saving and deleting run their Once function through
 * DM().RunPosting, and each Once opens a TTransGuard, runs its checks inside that transaction and
 * commits only at its end, so a check and the writes it guards see the same data. Saving a style
 * writes the GoodsInfo row, moves document and held-bill lines to renamed variant codes, then
 * updates or inserts every variant row.
 */
#include "goods_post.h"

#include <QHash>
#include <QSet>

#include "jianma.h"
#include "like_text.h"

namespace stock {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }


// Whether a goods code is on a document line or a held-bill line.
bool GoodsIDInUse(const QString& goodsID) {
  // A code counts as in use when it appears on any line of either table; limit 1 stops each lookup
  // at the first match.
  return SqlExists("select goodsid from transdetail where goodsid=:gid limit 1", {goodsID}) ||
         SqlExists("select goodsid from GuaDanDetail where goodsid=:gid limit 1", {goodsID});
}

// A code no user types, unique per variant: the stand-in while codes are
// being exchanged between rows.
QString ParkedCode(qint64 id) { return QString(QChar(0x1)) + "park" + QString::number(id); }
}  // namespace

// ---------------------------------------------------------------- text

QString LikeEscape(const QString& text) { return LikeEscaped(text); }

// Wraps the escaped text in % signs so it matches anywhere in a column.
QString LikeAny(const QString& text) { return "%" + LikeEscape(text) + "%"; }

// ---------------------------------------------------------------- codes

QString MakeGoodsID(const QString& styleID, const QString& colorName, const QString& sizeName) {
  // The code is the trimmed style number followed by the colour's ID and the size's ID; a colour
  // or size not found adds nothing, so style "A01" with colour ID "03" and size ID "02" gives
  // "A010302".
  const QVariant c = DM().Scalar("select colorID from colorInfo where colorname=:cn", {colorName});
  const QVariant s = DM().Scalar("select SizeID from SizeInfo where SizeName=:cn", {sizeName});
  return styleID.trimmed() + (c.isValid() ? c.toString() : QString()) + (s.isValid() ? s.toString() : QString());
}

QString DateSerial(const QDate& day) {
  // The day count from the base day in the code, zero-padded to at least five digits: a day 45000
  // days later gives "45000", one 700 days later "00700".
  return QString("%1").arg(QDate(1899, 12, 30).daysTo(day), 5, 10, QChar('0'));
}

QString NextAutoStyleID(const QDate& day) {
  const QString prefix = DateSerial(day);
  qlonglong top = 0;
  PResultSet rs = DM().RunSql("select StyleID from GoodsInfo where StyleID like :sid escape '\\'",
                              {LikeEscape(prefix) + "%"});
  for (; rs && !rs->Eof(); rs->Next()) {
    const QString rest = rs->Str("StyleID").mid(prefix.size());
    // Only suffixes of 1 to 12 digits count; the length bound keeps toLongLong within range, and
    // suffixes holding other characters are ignored.
    if (rest.isEmpty() || rest.size() > 12) continue;
    bool digits = true;
    for (const QChar c : rest) digits = digits && c >= '0' && c <= '9';
    if (!digits) continue;
    top = std::max(top, rest.toLongLong());
  }
  QString id;
  // The next number is the highest suffix plus one, padded to three digits: with prefix "45000"
  // and "45000007" stored it proposes "45000008"; the loop skips any number already taken.
  do id = prefix + QString("%1").arg(++top, 3, 10, QChar('0'));
  while (StyleExists(id));
  return id;
}

bool StyleExists(const QString& styleID) {
  return SqlExists("select StyleID from GoodsInfo where StyleID=:sid", {styleID.trimmed()});
}

int FindGoodsIDConflict(const QVector<TGoodsVariant>& rows) {
  // IDs of rows already stored for this style; a code stored under one of them does not count as
  // taken.
  QSet<qint64> own;
  for (const TGoodsVariant& r : rows)
    if (r.MyID > 0) own.insert(r.MyID);
  QSet<QString> seen;
  for (int i = 0; i < rows.size(); ++i) {
    const QString code = rows[i].GoodsID.trimmed();
    // Returns the index of the first row whose code is empty, repeats an earlier row's code, or is
    // stored under a variant not in this list; -1 when there is none.
    if (code.isEmpty()) return i;
    // The table compares codes without regard to case; so does the grid.
    const QString key = code.toCaseFolded();
    if (seen.contains(key)) return i;
    seen.insert(key);
    PResultSet rs = DM().RunSql("select ID from GoodsDetailInfo where GoodsID=:gid", {code});
    if (rs && !own.contains(rs->Field("ID").toLongLong())) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- saving

namespace {
void SaveGoodsStyleOnce(const TGoodsStyle& style, const QVector<TGoodsVariant>& rows, bool adding) {
  TDM& dm = DM();
  const QString sid = style.StyleID.trimmed();
  const QString name = style.GoodsName.trimmed();
  const QString jm = MakeJianMa(name, 0, name.size());
  TTransGuard tr(dm);

  if (adding && StyleExists(sid)) throw EDbError(U("此商品款号已经存在，请更换！"));
  if (!adding && !StyleExists(sid)) throw EDbError(U("此商品款号不存在，可能已被删除！"));
  // A conflict on any row refuses the whole save before anything is written.
  if (FindGoodsIDConflict(rows) >= 0) throw EDbError(U("该商品编号已经存在！"));

  TGoodsStyle trimmed = style;
  trimmed.StyleID = sid;
  trimmed.GoodsName = name;
  trimmed.Season = style.Season.trimmed();
  trimmed.Unit = style.Unit.trimmed();
  // A new style takes its purchase price as its cost price.
  if (adding) InsertStyleRow(trimmed, jm, style.InPrice.ToDouble());
  else UpdateStyleRow(trimmed, jm);

  // Stored rows: their code as stored now, which is what documents refer to.
  struct Moved {
    qint64 id;
    QString from, to;
    int row;
  };
  QVector<Moved> moved;
  QHash<int, qint64> storedRow;  // grid row -> ID of a stored row
  if (!adding) {
    for (int i = 0; i < rows.size(); ++i) {
      const TGoodsVariant& r = rows[i];
      if (r.MyID <= 0) continue;
      PResultSet rs = dm.RunSql("select StyleID,GoodsID from GoodsDetailInfo where ID=:id", {r.MyID});
      // A stored row that was deleted, or moved to another style, since the editor loaded it
      // refuses the save.
      if (!rs || rs->Str("StyleID").compare(sid, Qt::CaseInsensitive) != 0)
        throw EDbError(U("商品“%1”已被删除或不属于此款号，请重新打开！").arg(r.GoodsID.trimmed()));
      storedRow.insert(i, r.MyID);
      const QString now = rs->Str("GoodsID");
      // An exact comparison: even a change of case alone renames the code on the document lines.
      if (now != r.GoodsID.trimmed()) moved.push_back({r.MyID, now, r.GoodsID.trimmed(), i});
    }
  }
  // Changed codes go through a parked code first, so that two rows may
  // exchange their codes without their lines being merged.
  for (const Moved& m : moved) {
    // Example: two rows swap the codes X and Y. The first pass sets X's row and lines to park1 and
    // Y's to park2; the second sets park1's lines to Y and park2's to X. Moving X straight to Y
    // would merge X's lines with Y's.
    const QString park = ParkedCode(m.id);
    dm.RunSql("update GoodsDetailInfo set GoodsID=:gid where ID=:id", {park, m.id}, true);
    dm.RunSql("update transdetail set goodsid=:gid where goodsid=:gd", {park, m.from}, true);
    dm.RunSql("update GuaDanDetail set goodsid=:gid where goodsid=:gd", {park, m.from}, true);
  }
  for (const Moved& m : moved) {
    const QString park = ParkedCode(m.id);
    const TGoodsVariant& r = rows[m.row];
    dm.RunSql("update transdetail set goodsid=:gid where goodsid=:gd", {m.to, park}, true);
    // Held-bill lines also take the row's current colour and size names; document lines keep
    // theirs.
    dm.RunSql("update GuaDanDetail set goodsid=:gid,ColorName=:cn,SizeName=:sn where goodsid=:gd",
              {m.to, r.ColorName, r.SizeName, park}, true);
  }

  for (int i = 0; i < rows.size(); ++i) {
    const TGoodsVariant& r = rows[i];
    const QString gid = r.GoodsID.trimmed();
    TGoodsVariant v = r;
    v.GoodsID = gid;
    v.Barcode = r.Barcode.trimmed();
    // Stored rows are updated by ID, which also replaces their parked code with the final one;
    // rows without an ID are inserted.
    if (storedRow.contains(i)) UpdateVariantRow(v);
    else InsertVariantRow(sid, v, false);
  }
  // Reached only when every step above has succeeded.
  tr.Commit();
}
}  // namespace

void InsertStyleRows(const QVector<TNewStyle>& rows) {
  QVector<QVariantList> values;
  values.reserve(rows.size());
  for (const TNewStyle& r : rows) {
    const TGoodsStyle& s = r.s;
    // The values follow the placeholder order of the statement below; Remark is always written
    // empty.
    values.push_back({s.StyleID, s.GoodsName, r.jianMa, s.CategoryID, s.BrandID, s.Season, s.Unit,
                      s.TagPrice.ToVariant(), s.InPrice.ToVariant(), r.costPrice, s.SalePrice1.ToVariant(),
                      s.SalePrice2.ToVariant(), s.SalePrice3.ToVariant(), s.SalePrice4.ToVariant(), QString("")});
  }
  InsertRows(DM(),
             "insert into GoodsInfo (StyleID,GoodsName,JianMa,CategoryID,BrandID,Season,Unit,TagPrice,InPrice,CostPrice,"
             "SalePrice1,SalePrice2,SalePrice3,SalePrice4,Remark)",
             "(:sid,:gn,:jm,:cid,:bid,:ss,:ut,:tp,:ip,:cp,:sp1,:sp2,:sp3,:sp4,:rm)", values);
}

void InsertStyleRow(const TGoodsStyle& s, const QString& jianMa, double costPrice) {
  InsertStyleRows({TNewStyle{s, jianMa, costPrice}});
}

void UpdateStyleRow(const TGoodsStyle& s, const QString& jianMa) {
  // Updates every column except the style number and the cost price, and blanks Remark.
  DM().RunSql("update GoodsInfo set GoodsName=:gn,JianMa=:jm,CategoryID=:cid,BrandID=:bid,Season=:sn,unit=:ut,"
              "TagPrice=:tp,InPrice=:ip,SalePrice1=:sp1,SalePrice2=:sp2,SalePrice3=:sp3,SalePrice4=:sp4,Remark=:rm "
              "where StyleID=:sid",
              {s.GoodsName, jianMa, s.CategoryID, s.BrandID, s.Season, s.Unit, s.TagPrice.ToVariant(),
               s.InPrice.ToVariant(), s.SalePrice1.ToVariant(), s.SalePrice2.ToVariant(), s.SalePrice3.ToVariant(),
               s.SalePrice4.ToVariant(), QString(""), s.StyleID},
              true);
}

void InsertVariantRows(const QVector<TNewVariant>& rows) {
  QVector<QVariantList> values;
  values.reserve(rows.size());
  for (const TNewVariant& r : rows)
    values.push_back({r.StyleID, r.v.GoodsID, r.v.ColorName, r.v.SizeName, r.v.Barcode, r.v.MaxCount, r.v.MinCount, 0,
                      r.stop ? 1 : 0});
  InsertRows(DM(),
             "Insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,Maxcount,Mincount,CurStorageCount,"
             "IsStop)",
             "(:sid,:gid,:cn,:sn,:bc,:mac,:mic,:CSC,:ist)", values);
}

void InsertVariantRow(const QString& styleID, const TGoodsVariant& v, bool stop) {
  InsertVariantRows({TNewVariant{styleID, v, stop}});
}

void UpdateVariantRow(const TGoodsVariant& v) {
  DM().RunSql("update GoodsDetailInfo Set GoodsID=:gid,ColorName=:cn,SizeName=:sn,Barcode=:bc,Maxcount=:mc,"
              "Mincount=:mic,IsStop=:ist where ID=:id",
              {v.GoodsID, v.ColorName, v.SizeName, v.Barcode, v.MaxCount, v.MinCount, v.IsStop ? 1 : 0, v.MyID}, true);
}

// A style or code added by two windows at the same moment, or a code change meeting a till's sale: run again (then refused by the checks, or done once).
void SaveGoodsStyle(const TGoodsStyle& style, const QVector<TGoodsVariant>& rows, bool adding) {
  DM().RunPosting([&] { SaveGoodsStyleOnce(style, rows, adding); });
}

// ---------------------------------------------------------------- deleting

QString StyleDeleteRefusal(const QString& styleID) {
  // Refuses when any variant code of the style appears on a document line or a held-bill line.
  if (SqlExists("select goodsid from transdetail where goodsid in "
             "(select goodsid from goodsdetailinfo where styleid=:sid) limit 1",
             {styleID}) ||
      SqlExists("select goodsid from GuaDanDetail where goodsid in "
             "(select goodsid from goodsdetailinfo where styleid=:sid) limit 1",
             {styleID}))
    return U("该商品已经在使用中，不能删除！");
  return QString();
}

namespace {
void DeleteStyleOnce(const QString& styleID) {
  TTransGuard tr;
  // Checked again inside the transaction, so a line added after the window's check still blocks
  // the delete.
  const QString why = StyleDeleteRefusal(styleID);
  if (!why.isEmpty()) throw EDbError(why);
  // The variants are deleted before the style row.
  DM().RunSql("delete from GoodsDetailInfo where StyleID=:sid", {styleID}, true);
  DM().RunSql("delete from GoodsInfo where StyleID=:sid", {styleID}, true);
  // A promotion would otherwise pass to a later style of the same number.
  DM().RunSql("delete from goodsactionlog where styleID=:sid", {styleID}, true);
  tr.Commit();
}
}  // namespace

void DeleteStyle(const QString& styleID) {
  DM().RunPosting([&] { DeleteStyleOnce(styleID); });
}

QString VariantDeleteRefusal(qint64 id) {
  const QVariant code = DM().Scalar("select GoodsID from GoodsDetailInfo where ID=:id", {id});
  // An ID that no longer exists gives no refusal.
  if (code.isValid() && GoodsIDInUse(code.toString())) return U("对不起，此商品已经在使用中不能删除！");
  return QString();
}

namespace {
void DeleteVariantOnce(qint64 id) {
  TTransGuard tr;
  const QString why = VariantDeleteRefusal(id);
  if (!why.isEmpty()) throw EDbError(why);
  DM().RunSql("delete from GoodsDetailInfo where ID=:id", {id}, true);
  tr.Commit();
}
}  // namespace

void DeleteVariant(qint64 id) {
  DM().RunPosting([&] { DeleteVariantOnce(id); });
}

}  // namespace stock
