/*
 * Builds and runs the stock module's read queries plus one bulk update. These cover goods look-up
 * for entry frames, the full stock-take sheet, the current-stock report and the stock-warning
 * report with their totals, stock document headers and lines, and stopping variants. The report
 * helpers CurStorageFrom and WarningFrom each build one FROM/WHERE tail and append its bound
 * values to the caller's list in placeholder order. The same tail serves both the row query (with
 * paging from Page) and the totals query, so rows and totals always cover the same variants. Text
 * searches bind a LIKE pattern with the kLikeEscape clause and add a candidate condition from
 * gramindex.
 */
#include "stock_query.h"

#include "gram_index.h"
#include "like_text.h"

namespace stock {

namespace {
// Brand and category are left-joined, so goods without either are still found. Detail columns come
// after TB1.*, so each variant row carries its style's columns.
const char* const kGoodsSelect =
    "select TB1.*,Brand,Category,TB1.Unit as Unit,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,TB3.IsStop as IsStop "
    "from GoodsDetailInfo TB3 join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID "
    "left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID left join GoodsCategory TB4 on TB1.CategoryID=TB4.CategoryID ";
}  // namespace

PResultSet FindStockGoods(const QString& text, bool typed) {
  const QString t = text.trimmed();
  // When the code was not typed, it came from the picker, so only an exact GoodsID matches.
  if (!typed) return RunSql(QString(kGoodsSelect) + "where GoodsID=:gid", {t});
  const QString p = LikeContains(t);
  const QString e = kLikeEscape;
  // The five values bind :sid, :gid, :gn, :bc and :JM. AndGoodsCandidates appends its own values
  // after them, matching the order of the appended SQL.
  QVariantList v{p, p, p, p, p};
  const QString narrow = gramindex::AndGoodsCandidates(t, "TB3.ID", &v);
  return RunSql(QString(kGoodsSelect) + "where (TB1.StyleID like :sid" + e + " or GoodsID like :gid" + e +
                    " or GoodsName like :gn" + e + " or barcode like :bc" + e + " or TB1.Jianma like :JM" + e + ")" +
                    narrow + " order by GoodsID",
                v);
}

PResultSet FullStockTakeRows() {
  // PDCount starts at the current stock and CYCount at 0, so a fresh count sheet shows no
  // difference until someone edits it. Stopped variants are left out.
  return RunSql(
      "select GoodsID,GoodsName,TB1.StyleID as StyleID,ColorName,SizeName,TB1.Unit as Unit,TagPrice,CostPrice,"
      "CurStorageCount as StorageCount,CurStorageCount as PDCount,0 as CYCount,0 as TotalMoney "
      "from GoodsDetailInfo TB3 join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID "
      "where TB3.IsStop=0 order by TB3.StyleID,TB3.ID");
}

namespace {
// The join and the conditions of the current stock report.
// The brand and category names are joined only where they are shown (the
// sums do without them).
QString CurStorageFrom(const QString& text, bool exact, const QString& categoryPrefix, TStockFilter filter,
                       QVariantList* v, bool names = true) {
  QString sql = " from GoodsDetailInfo TB3 join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID ";
  if (names)
    sql += "left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID "
           "left join GoodsCategory TB4 on TB1.CategoryID=TB4.CategoryID ";
  sql += "where TB3.IsStop=0";
  const QString t = text.trimmed();
  // An empty fuzzy search matches every row: no condition at all.
  if (exact || !t.isEmpty()) {
    // Exact mode escapes the text without adding wildcards, so LIKE then works as equality on any
    // of the seven columns.
    const QString p = exact ? LikeEscaped(t) : LikeContains(t);
    const QString e = kLikeEscape;
    sql += " and (TB1.StyleID like :sid" + e + " or GoodsID like :gid" + e + " or SizeName like :sn" + e +
           " or ColorName like :cln" + e + " or GoodsName like :gn" + e + " or barcode like :bc" + e +
           " or jianma like :jm" + e + ")";
    // Seven values, one for each LIKE, bind before any candidate values, following the SQL order.
    for (int i = 0; i < 7; ++i) *v << p;
    sql += gramindex::AndGoodsCandidates(t, "TB3.ID", v);
  }
  if (!categoryPrefix.isEmpty()) {
    // LikeStarts matches category codes by prefix: "01" takes "0102" as well as "01".
    sql += " and TB1.CategoryID like :cid" + QString(kLikeEscape);
    *v << LikeStarts(categoryPrefix);
  }
  switch (filter) {
    case TStockFilter::Positive: sql += " and CurStorageCount >0"; break;
    case TStockFilter::Zero: sql += " and CurStorageCount =0"; break;
    case TStockFilter::Negative: sql += " and CurStorageCount <0"; break;
    case TStockFilter::All: break;
  }
  return sql;
}

QString Page(int limit, int offset, QVariantList* v) {
  // A negative limit means no paging. A limit of 0 returns no rows.
  if (limit < 0) return QString();
  *v << limit << offset;
  return " limit :lim offset :off";
}

QString WarningFrom(TWarnKind kind, const QString& text, const QString& categoryExact, QVariantList* v,
                    bool names = true) {
  // Both limits are inclusive: a mincount of 5 warns at a stock of 5, and a maxcount of 20 warns
  // at 20.
  const QString lim = kind == TWarnKind::Low ? "T2.mincount" : "T2.maxcount";
  QString sql = " from GoodsDetailInfo T2 join GoodsInfo T1 on T1.StyleID=T2.StyleID ";
  if (names)
    sql += "left join GoodsCategory T3 on T1.CategoryID=T3.CategoryID left join BrandInfo T4 on T1.BrandID=T4.BrandID ";
  // A lower limit of 0 is a limit like any other (sold-out goods warn); an
  // upper limit of 0 means "none" (every variant would be over it).
  sql += kind == TWarnKind::Low ? "where CurStorageCount<=" + lim : "where " + lim + ">0 and CurStorageCount>=" + lim;
  const QString t = text.trimmed();
  // The warning search covers four columns, and an empty text adds no condition.
  if (!t.isEmpty()) {
    const QString p = LikeContains(t);
    const QString e = kLikeEscape;
    sql += " and (T2.goodsid like :gid" + e + " or goodsname like :gn" + e + " or jianma like :jm" + e +
           " or barcode like :bc" + e + ")";
    *v << p << p << p << p;
    sql += gramindex::AndGoodsCandidates(t, "T2.ID", v);
  }
  // The warning report matches one category exactly, unlike the prefix match of the current-stock
  // report.
  if (!categoryExact.isEmpty()) {
    sql += " and T1.CategoryID=:cid";
    *v << categoryExact;
  }
  return sql;
}
}  // namespace

PResultSet CurStorageRows(const QString& text, bool exact, const QString& categoryPrefix, TStockFilter filter,
                          int limit, int offset) {
  QVariantList v;
  // The per-row stock values are cost × count and tag × count. Ordering by style and then variant
  // ID keeps variants together and pages stable.
  QString sql =
      "select GoodsID,GoodsName,Brand,TB1.StyleID as StyleID,ColorName,SizeName,TB1.Unit as Unit,Category,TagPrice,"
      "CostPrice,CurStorageCount,(CostPrice*CurStorageCount) as summoney,(TagPrice*CurStorageCount) as sumTagmoney" +
      CurStorageFrom(text, exact, categoryPrefix, filter, &v) + " order by TB3.StyleID,TB3.ID";
  sql += Page(limit, offset, &v);
  return RunSql(sql, v);
}

TStockTotals CurStorageTotals(const QString& text, bool exact, const QString& categoryPrefix, TStockFilter filter) {
  QVariantList v;
  // The names join is skipped because the sums do not use it. The single aggregate row gives the
  // row count, the quantity and both values.
  PResultSet rs = RunSql("select count(*),sum(CurStorageCount),sum(CostPrice*CurStorageCount),"
                         "sum(TagPrice*CurStorageCount)" +
                             CurStorageFrom(text, exact, categoryPrefix, filter, &v, false),
                         v);
  TStockTotals t;
  // A failed query leaves every total at 0.
  if (!rs) return t;
  t.Rows = rs->Value(0, 0).toLongLong();
  t.Count = rs->Value(0, 1).toLongLong();
  t.Cost = Money::FromVariant(rs->Value(0, 2));
  t.Tag = Money::FromVariant(rs->Value(0, 3));
  return t;
}

PResultSet WarningRows(TWarnKind kind, const QString& text, const QString& categoryExact, int limit, int offset) {
  QVariantList v;
  const QString lim = kind == TWarnKind::Low ? "T2.mincount" : "T2.maxcount";
  // yjsl carries whichever limit the report checks: mincount for low stock, maxcount for high.
  QString sql = "select GoodsID,T1.StyleID as StyleID,GoodsName,T1.Unit as Unit,ColorName,SizeName,CurStorageCount,"
                "Category,Brand," + lim + " as yjsl" + WarningFrom(kind, text, categoryExact, &v) +
                " order by T2.StyleID,T2.ID";
  sql += Page(limit, offset, &v);
  return RunSql(sql, v);
}

TStockTotals WarningTotals(TWarnKind kind, const QString& text, const QString& categoryExact) {
  QVariantList v;
  PResultSet rs = RunSql("select count(*),sum(CurStorageCount)" + WarningFrom(kind, text, categoryExact, &v, false), v);
  TStockTotals t;
  if (!rs) return t;
  t.Rows = rs->Value(0, 0).toLongLong();
  t.Count = rs->Value(0, 1).toLongLong();
  return t;
}

PResultSet StockDocRows(const TDateRange& range, const TStockDocFilter& f) {
  // The date range is half-open: from :d1 inclusive up to :d2 exclusive.
  QString sql = "Select T1.*,OperName from TransInfo T1 left join OperInfo T3 on T1.OperID=T3.OperID "
                "where T1.TransDate>=:d1 and T1.TransDate<:d2";
  // The range's values bind :d1 and :d2 first, so every value added below follows in SQL order.
  QVariantList v = range.Values();
  switch (f.kind) {
    case TStockDocFilter::All:
      sql += " and (T1.Transcode like :p1 or T1.Transcode like :p2 or T1.Transcode like :p3)";
      v << "QC%" << "PD%" << "QT%";
      break;
    case TStockDocFilter::Opening: sql += " and T1.Transcode like :p1"; v << "QC%"; break;
    case TStockDocFilter::StockTake: sql += " and T1.Transcode like :p1"; v << "PD%"; break;
    case TStockDocFilter::Other: sql += " and T1.Transcode like :p1"; v << "QT%"; break;
    // A single type is looked for among QT documents only, by exact TransType.
    case TStockDocFilter::OneType:
      sql += " and T1.Transcode like :p1 and T1.TransType=:tt";
      v << "QT%" << f.typeName;
      break;
  }
  // An empty operator ID means documents of every operator.
  if (!f.operID.isEmpty()) {
    sql += " and T1.OperID=:op";
    v << f.operID;
  }
  sql += " order by T1.TransDate,T1.Transcode";
  return RunSql(sql, v);
}

PResultSet StockDocLines(const QString& transCode) {
  // The left joins keep lines whose variant no longer exists, with empty names. Lines come back in
  // row-id order.
  return RunSql("Select T1.*,GoodsName,Unit,ColorName,SizeName from TransDetail T1 "
                "left join GoodsDetailInfo T3 on T1.GoodsID=T3.GoodsID left join GoodsInfo T2 on T2.StyleID=T3.StyleID "
                "where T1.TransCode=:tno order by T1.rowid",
                {transCode});
}

int StopVariants(const QStringList& goodsIDs) {
  TTransGuard tr;
  int n = 0;
  // The result counts the rows the updates report, so an unknown ID adds 0. All updates commit
  // together.
  for (const QString& id : goodsIDs) n += DM().Exec("update goodsdetailinfo set isstop=:p1 where goodsid=:p2", {1, id});
  tr.Commit();
  return n;
}

}  // namespace stock
