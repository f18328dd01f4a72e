#include "picker_ops.h"

#include "gram_index.h"
#include "like_text.h"

namespace pickers {

namespace {
// Variants of styles with a brand, not stopped; the variants of a style
// together, in the order they were made, so that the picker can show a
// style's repeated values once ("TB1.StyleID,TB3.ID").
const QString kVariantSelect =
    "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount from GoodsInfo TB1,BrandInfo TB2,"
    "GoodsDetailInfo TB3 where TB1.StyleID=TB3.StyleID and TB1.BrandID=TB2.BrandID and TB3.IsStop=False and ";

PResultSet Run(const TPickerQuery& q) { return DM().RunSql(q.select + " order by " + q.order, q.params); }
}  // namespace

PResultSet SearchGoods(TGoodsMode mode, const QString& text) { return Run(SearchGoodsQuery(mode, text)); }

PResultSet GoodsInCategory(TGoodsMode mode, const QString& categoryID) {
  return Run(GoodsInCategoryQuery(mode, categoryID));
}

PResultSet SearchActiveClients(const QString& text) { return Run(SearchActiveClientsQuery(text)); }

namespace {
// One row per style with the stock of its variants that are not stopped,
// each style's sum looked up by its own variants (a page never sums them all).
const QString kStyleLazySelect =
    "select T1.*,Brand,(select sum(CurStorageCount) from goodsdetailinfo D where D.StyleID=T1.StyleID and "
    "D.IsStop=False) as CurStorageCount from GoodsInfo T1,BrandInfo T2 where T1.BrandID=T2.BrandID and "
    "exists(select 1 from goodsdetailinfo D where D.StyleID=T1.StyleID and D.IsStop=False)";

// The variants of every style (or a category's): the styles walked in the
// list's order, each one's variants by their index (in the order made), so
// that a page is read without sorting every variant first ("cross join"
// keeps that order of the tables).
const QString kVariantListSelect =
    "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount from GoodsInfo TB1 cross join BrandInfo TB2 "
    "cross join GoodsDetailInfo TB3 where TB1.StyleID=TB3.StyleID and TB1.BrandID=TB2.BrandID and TB3.IsStop=False and ";

TPickerQuery GoodsQuery(TGoodsMode mode, const QString& styleCond, const QVariantList& params) {
  if (mode == gmStyle)
    return {kStyleLazySelect + (styleCond.isEmpty() ? QString() : " and " + styleCond.arg("T1")), params,
            "goodsname,T1.StyleID", "StyleID", {}, {}, {}};
  return {kVariantListSelect + (styleCond.isEmpty() ? QString("1=1") : styleCond.arg("TB1")), params,
          "TB1.StyleID,TB3.ID", "GoodsID", "TB1.StyleID", "GoodsInfo", "StyleID"};
}

// Up to this many variants the search index's candidates are read and
// sorted at once; a text with more is walked in the list's order.
constexpr int kFewCandidates = 20000;

// Whether the search index narrows the text to few variants: its
// candidates, counted no further than that.
bool FewGoodsCandidates(const QString& text) {
  if (DM().IsServer()) return gramindex::GoodsCandidates(DM(), text, "TB3.ID").Used();
  const gramindex::TCandidates c = gramindex::GoodsCandidateRows(DM(), text);
  if (!c.Used()) return false;
  const qlonglong n =
      DM().Scalar("select count(*) from (" + c.sql + " limit " + QString::number(kFewCandidates + 1) + ")", c.values)
          .toLongLong();
  return n <= kFewCandidates;
}
}  // namespace

TPickerQuery AllGoodsQuery(TGoodsMode mode) { return GoodsQuery(mode, QString(), {}); }

TPickerQuery GoodsInCategoryQuery(TGoodsMode mode, const QString& categoryID) {
  return GoodsQuery(mode, QString("%1.CategoryID like :cid") + kLikeEscape, {LikeStarts(categoryID)});
}

// The search index narrows the rows the `like` conditions are tried on; the
// conditions themselves decide, so the rows are those of the plain search.
TPickerQuery SearchGoodsQuery(TGoodsMode mode, const QString& text) {
  const QString e = kLikeEscape;
  const QString p = LikeContains(text);
  if (mode == gmStyle) {
    QVariantList v{p, p};
    const gramindex::TCandidates c = gramindex::StyleCandidates(DM(), text, "T1.StyleID");
    v << c.values;
    // Styles of the same name in the order of their numbers.
    return {kStyleLazySelect + " and (T1.StyleID like :sid" + e + " or GoodsName like :gn" + e + ")" +
                (c.Used() ? " and " + c.sql : QString()),
            v, "goodsname,T1.StyleID", "StyleID", {}, {}, {}};
  }
  QVariantList v{p, p, p, p, p};
  const QString like = "(TB1.StyleID like :sid" + e + " or GoodsID like :gid" + e + " or GoodsName like :gn" + e +
                       " or barcode like :bc" + e + " or JianMa like :JM" + e + ")";
  if (!FewGoodsCandidates(text))
    return {kVariantListSelect + like, v, "TB1.StyleID,TB3.ID", "GoodsID", "TB1.StyleID", "GoodsInfo", "StyleID"};
  const QString narrow = gramindex::AndGoodsCandidates(text, "TB3.ID", &v);
  return {kVariantSelect + like + narrow, v, "TB1.StyleID,TB3.ID", "GoodsID", {}, {}, {}};
}

TPickerQuery SearchActiveClientsQuery(const QString& text) {
  const QString e = kLikeEscape;
  const QString p = LikeContains(text);
  QVariantList v{p, p, p, p, p, QString::fromUtf8("正常")};
  const QString narrow = gramindex::AndClientCandidates(text, "T1.ClientID", &v);
  // In the order the clients were added; walked unless the index narrows.
  TPickerQuery q{"select T1.*,LevelName,lrebate from ClientInfo T1,LevelInfo T2 where T1.LevelID=T2.LevelID and "
                 "(ClientID like :memid" + e + " or ClientName like :nm" + e + " or jianma like :jm" + e +
                     " or tel like :tel" + e + " or mobile like :mb" + e + ") and State=:st" + narrow,
                 v, "T1.rowid", "ClientID", {}, {}, {}};
  if (narrow.isEmpty()) {
    q.walkKey = "T1.rowid";
    q.walkTable = "ClientInfo";
    q.walkColumn = "rowid";
  }
  return q;
}

TPickerQuery AllActiveClientsQuery() {
  return {"select T1.*,LevelName,lrebate from ClientInfo T1,LevelInfo T2 where T1.LevelID=T2.LevelID and State=:st",
          {QString::fromUtf8("正常")}, "T1.rowid", "ClientID", "T1.rowid", "ClientInfo", "rowid"};
}

}  // namespace pickers
