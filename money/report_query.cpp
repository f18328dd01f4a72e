#include "report_query.h"

#include <QHash>
#include <QMap>
#include <algorithm>
#include <QStringList>

#include "like_text.h"

namespace rpt {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// A query under construction: its text and its values in the order of their
// parameters.
struct TSql {
  QString text;
  QVariantList values;
  TSql& Add(const QString& part) {
    text += part;
    return *this;
  }
  TSql& Add(const QString& part, const QVariant& v) {
    text += part;
    values << v;
    return *this;
  }
};

// A column that no index may answer for (the engine then reads the rows
// another condition's index gives); it compares as the column does.
QString NoIndex(const QString& col) { return "noindex(" + col + ")"; }

// Whether the range covers every day there is ("所有"): then reading the
// whole table is cheaper than walking the date index, and the date test stays
// only to keep rows without a date out, as before.
bool WholeRange(const TDateRange& r) { return r.From <= "1900-01-01" && r.ToNext >= "9999-12-31"; }

// The period condition on a moment column.
void AddRange(TSql& q, const QString& col, const TDateRange& r) {
  const QString c = WholeRange(r) ? NoIndex(col) : col;
  q.Add(" and " + c + ">=:d1", r.From).Add(" and " + c + "<:d2", r.ToNext);
}

// The goods conditions: category and below, and the text search over style,
// name, initials, variant code and barcode.
void AddGoods(TSql& q, const TRptFilter& f, const QString& g, const QString& d) {
  if (!f.categoryID.isEmpty()) q.Add(" and " + g + ".CategoryID like :cat" + kLikeEscape, LikeStarts(f.categoryID));
  const QString s = f.search.trimmed();
  if (!s.isEmpty()) {
    const QString p = LikeContains(s);
    const QString e = QString::fromLatin1(kLikeEscape);
    q.Add(" and (" + g + ".StyleID like :sid" + e, p)
        .Add(" or " + g + ".GoodsName like :gn" + e, p)
        .Add(" or " + g + ".JianMa like :jm" + e, p)
        .Add(" or " + d + ".GoodsID like :gid" + e, p)
        .Add(" or " + d + ".Barcode like :bc" + e + ")", p);
  }
}

// The test of the document type: within a period on the rows the date index
// gives (not through the type index, which would walk the documents of
// all years); over all years through the type index.
QString TypeCol(const TDateRange& r, const QString& col) { return WholeRange(r) ? col : NoIndex(col); }

// The document side: one exact type, or every type of the side. A part of
// a list (`paged`) walks the date index in the list's order, never the
// type's.
void AddType(TSql& q, const TRptFilter& f, const QString& col, bool paged = false) {
  const bool indexed = !paged && WholeRange(f.range);
  if (!f.transType.isEmpty())
    q.Add(" and " + (indexed ? col : NoIndex(col)) + "=:tt", f.transType);
  else
    q.Add(" and " + (indexed ? col : NoIndex(col)) + " like :tt", SideTypes(f.purchase));
}


// A period split for the summaries: the whole calendar years in it (read
// from the year summary), the whole months before and after them (from the
// month summary) and the days left at either end (from the day summary).
// Day keys are the first ten characters of the moment, so "day >= from and
// day < toNext" picks the same documents as the moment range.
struct TSplit {
  QString yearFrom, yearTo;                  // years [yearFrom, yearTo); empty: none
  QVector<QPair<QString, QString>> months;   // month ranges ["YYYY-MM", "YYYY-MM")
  QVector<QPair<QString, QString>> days;     // day ranges [first, second)
};
QString NextMonth(const QString& ym) {
  const int y = ym.left(4).toInt(), m = ym.mid(5, 2).toInt();
  return m >= 12 ? QString("%1-01").arg(y + 1, 4, 10, QChar('0'))
                 : QString("%1-%2").arg(y, 4, 10, QChar('0')).arg(m + 1, 2, 10, QChar('0'));
}
// The days [a, b) as whole months and the days at either end.
void SplitMonths(const QString& a, const QString& b, TSplit* out) {
  if (!(a < b)) return;
  const QString m1 = a.mid(8, 2) == "01" ? a.left(7) : NextMonth(a.left(7));
  const QString m2 = b.left(7);
  if (m1 < m2) {
    if (a < m1 + "-01") out->days.append({a, m1 + "-01"});
    out->months.append({m1, m2});
    if (m2 + "-01" < b) out->days.append({m2 + "-01", b});
  } else {
    out->days.append({a, b});
  }
}
TSplit Split(const TDateRange& r) {
  TSplit out;
  const int a = r.From.left(4).toInt();
  const int y1 = r.From.mid(4) == "-01-01" ? a : a + 1;
  const int y2 = r.ToNext.left(4).toInt();
  auto jan1 = [](int y) { return QString("%1-01-01").arg(y, 4, 10, QChar('0')); };
  if (y1 < y2 && y1 > 0) {
    out.yearFrom = QString("%1").arg(y1, 4, 10, QChar('0'));
    out.yearTo = QString("%1").arg(y2, 4, 10, QChar('0'));
    SplitMonths(r.From, jan1(y1), &out);
    SplitMonths(jan1(y2), r.ToNext, &out);
  } else {
    SplitMonths(r.From, r.ToNext, &out);
  }
  return out;
}

// The one whole month ("YYYY-MM") or calendar year ("YYYY") the period is,
// else empty.
QString WholeMonth(const TDateRange& r) {
  const TSplit sp = Split(r);
  if (!sp.yearFrom.isEmpty() || !sp.days.isEmpty() || sp.months.size() != 1) return QString();
  return NextMonth(sp.months[0].first) == sp.months[0].second ? sp.months[0].first : QString();
}
QString WholeYear(const TDateRange& r) {
  const TSplit sp = Split(r);
  if (sp.yearFrom.isEmpty() || !sp.days.isEmpty() || !sp.months.isEmpty()) return QString();
  return sp.yearFrom.toInt() + 1 == sp.yearTo.toInt() ? sp.yearFrom : QString();
}

// "and GoodsID in (the goods the category and search pick)" for a summary:
// the same goods the line queries keep through their joins to the goods.
void AddGoodsIn(TSql& q, const TRptFilter& f, const QString& col) {
  if (f.categoryID.isEmpty() && f.search.trimmed().isEmpty()) return;
  q.Add(" and " + col + " in (select T6.GoodsID from GoodsDetailInfo T6 left join GoodsInfo T5 on T5.StyleID=T6.StyleID"
        " where 1=1");
  AddGoods(q, f, "T5", "T6");
  q.Add(")");
}

// The rows of the goods summaries for a period and side ("union all" of the
// year, month and day parts): the given columns, then the conditions. The
// year and month summaries have no client and operator: with either filter
// the days are read for the whole period. A single month or year is read by
// its key alone, so that its goods come in code order.
void AddGoodsParts(TSql& q, const QString& cols, const TRptFilter& f, const QString& types) {
  TSplit sp = Split(f.range);
  const bool byParty = !f.operID.isEmpty() || !f.csid.isEmpty();
  if (byParty && (!sp.yearFrom.isEmpty() || !sp.months.isEmpty())) {
    sp.yearFrom.clear();
    sp.months.clear();
    sp.days = {{f.range.From, f.range.ToNext}};
  }
  bool first = true;
  auto sep = [&]() {
    if (!first) q.Add(" union all ");
    first = false;
  };
  if (!sp.yearFrom.isEmpty()) {
    sep();
    if (sp.yearFrom.toInt() + 1 == sp.yearTo.toInt())
      q.Add("select " + cols + " from rpt_goodsyear where year=:y", sp.yearFrom);
    else
      q.Add("select " + cols + " from rpt_goodsyear where year>=:y1", sp.yearFrom).Add(" and year<:y2", sp.yearTo);
    q.Add(" and TransType like :tt", types);
    AddGoodsIn(q, f, "GoodsID");
  }
  for (const auto& m : sp.months) {
    sep();
    if (NextMonth(m.first) == m.second)
      q.Add("select " + cols + " from rpt_goodsmonth where month=:m", m.first);
    else
      q.Add("select " + cols + " from rpt_goodsmonth where month>=:m1", m.first).Add(" and month<:m2", m.second);
    q.Add(" and TransType like :tt", types);
    AddGoodsIn(q, f, "GoodsID");
  }
  for (const auto& d : sp.days) {
    sep();
    q.Add("select " + cols + " from rpt_goodsday where day>=:d1", d.first).Add(" and day<:d2", d.second);
    q.Add(" and TransType like :tt", types);
    if (!f.operID.isEmpty()) q.Add(" and OperID=:op", f.operID);
    if (!f.csid.isEmpty()) q.Add(" and CSID=:cs", f.csid);
    AddGoodsIn(q, f, "GoodsID");
  }
  if (first) q.Add("select " + cols + " from rpt_goodsday where 1=0");
}

PResultSet Run(const TSql& q) {
  return DM().RunSql(q.text, q.values);
}

// The period of a line list. A page walks the date index in the list's
// order (and stops after the page); a whole list over every year reads the
// table, which is cheaper than the index there.
void AddListRange(TSql& q, const QString& col, const TDateRange& r, bool paged) {
  if (paged && WholeRange(r))
    q.Add(" and " + col + ">=:d1", r.From).Add(" and " + col + "<:d2", r.ToNext);
  else
    AddRange(q, col, r);
}

// "and the line comes after `k`" in the order moment, number, line; the
// moment alone first so that the date index starts there.
void AddAfter(TSql& q, const TLineKey* k, const QString& date, const QString& code, const QString& line) {
  if (!k) return;
  q.Add(" and " + date + ">=:k0", k->date);
  q.Add(" and (" + date + "," + code + "," + line + ")>(:k1", k->date).Add(",:k2", k->code).Add(",:k3)", k->line);
}

void AddLimit(TSql& q, int limit) {
  if (limit >= 0) q.Add(" limit :lim", limit);
}

TLineTotals Totals(const TSql& q) {
  TLineTotals t;
  PResultSet rs = Run(q);
  if (!rs || rs->Eof()) return t;
  t.rows = rs->Field("n").toLongLong();
  t.num = rs->Field("num").toDouble();
  t.nmoney = rs->Cur("nmoney");
  t.liRun = rs->Cur("lirun");
  return t;
}

}  // namespace

QString SideTypes(bool purchase) { return purchase ? U("采购%") : U("销售%"); }

namespace {
// The joins and conditions of the goods lines of a side.
// Lines of one document type fewer than this in the period: a page of them
// is found through the type's index (and sorted), where the date index
// would walk every other document of the period first.
constexpr int kFewTypeLines = 20000;
bool FewOfType(const TRptFilter& f) {
  if (f.transType.isEmpty()) return false;
  return DM().Scalar("select total(nline) from rpt_day where day>=:d1 and day<:d2 and TransType=:tt",
                     {f.range.From, f.range.ToNext, f.transType})
             .toDouble() < kFewTypeLines;
}

void SaleNoFrom(TSql& q, const TRptFilter& f, bool paged, bool byType = false) {
  q.Add(" from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode"
        " left join OperInfo T3 on T3.OperID=T2.OperID");
  q.Add(f.purchase ? " left join Supplierinfo T4 on T4.Supplierid=T2.CSID" : " left join ClientInfo T4 on T4.ClientID=T2.CSID");
  q.Add(" left join GoodsDetailInfo T6 on T6.GoodsID=T1.GoodsID left join GoodsInfo T5 on T5.StyleID=T6.StyleID where 1=1");
  if (byType) {
    q.Add(" and " + NoIndex("T2.TransDate") + ">=:d1", f.range.From).Add(" and " + NoIndex("T2.TransDate") + "<:d2", f.range.ToNext);
    q.Add(" and T2.TransType=:tt", f.transType);
  } else {
    AddListRange(q, "T2.TransDate", f.range, paged);
    AddType(q, f, "T2.TransType", paged);
  }
  if (!f.operID.isEmpty()) q.Add(" and T2.OperID=:op", f.operID);
  if (!f.csid.isEmpty()) q.Add(" and T2.CSID=:cs", f.csid);
  AddGoods(q, f, "T5", "T6");
}
}  // namespace

PResultSet SaleNoRows(const TRptFilter& f, int limit, const TLineKey* after) {
  TSql q;
  q.Add(
      "select T2.TransDate as transdate,T1.TransCode as transcode,T2.TransType as transtype,T1.GoodsID as goodsid,"
      "T5.GoodsName as goodsname,T5.StyleID as styleid,T6.ColorName as colorname,T6.SizeName as sizename,"
      "T5.Unit as unit,(select Brand from BrandInfo B where B.BrandID=T5.BrandID) as brand,"
      "T1.GoodsPrice as goodsprice,T1.rebate as rebate,T1.reprice as reprice,T1.num as num,T1.nmoney as nmoney,"
      "T1.GoodsCost as goodscost,T3.OperName as opername,");
  if (f.purchase) {
    q.Add("T4.Supplier as csname,0 as LiRun,null as maoliliu");
  } else {
    q.Add("T4.ClientName as csname,T1.num*(T1.reprice-T5.CostPrice) as LiRun,"
          "case when T1.nmoney=0 then null else T1.num*(T1.reprice-T5.CostPrice)*100.0/T1.nmoney end as maoliliu");
  }
  q.Add(",T1.rowid as lineid");
  const bool byType = limit >= 0 && FewOfType(f);
  SaleNoFrom(q, f, limit >= 0, byType);
  AddAfter(q, after, byType ? NoIndex("T2.TransDate") : QString("T2.TransDate"), "T1.TransCode", "T1.rowid");
  q.Add(" order by T2.TransDate,T1.TransCode,T1.rowid");
  AddLimit(q, limit);
  return Run(q);
}

namespace {
// The footers from the goods summaries' rows of the filter (the days of the
// period where a client or operator is chosen): rows, quantity, amount and
// the sales' profit, summed per goods code first and each code's current
// cost looked up once (codes without a known cost add nothing, as their
// lines' empty profits).
TLineTotals GoodsPartTotals(const TRptFilter& f, const QString& types) {
  TSql q;
  q.Add("select total(X.n) as n,total(X.num) as num,total(X.nmoney) as nmoney,");
  q.Add(f.purchase ? "0 as lirun" : "total(X.nrp-X.ncp*G.CostPrice) as lirun");
  q.Add(" from (select GoodsID as gid,total(nline) as n,total(num) as num,total(nmoney) as nmoney,total(nrp) as nrp,"
        "total(ncp) as ncp from (");
  AddGoodsParts(q, "GoodsID,nline,num,nmoney,nrp,ncp", f, types);
  q.Add(") as P group by GoodsID) as X");
  if (!f.purchase) q.Add(" left join GoodsDetailInfo D on D.GoodsID=X.gid left join GoodsInfo G on G.StyleID=D.StyleID");
  return Totals(q);
}
}  // namespace

TLineTotals SaleNoTotals(const TRptFilter& f) {
  // An exact type with LIKE wildcards in it (no type has them) and a text
  // search stay on the lines of the period.
  const bool wild = f.transType.contains('%') || f.transType.contains('_') || f.transType.contains('\\');
  const QString types = f.transType.isEmpty() ? SideTypes(f.purchase) : f.transType;
  if (!wild && f.search.trimmed().isEmpty()) {
    if (!f.operID.isEmpty() || !f.csid.isEmpty()) return GoodsPartTotals(f, types);
    // Period, document type and category: the category summary holds every
    // footer, the sales' profit at the styles' costs now among them.
    TSql q;
    q.Add(QString("select total(nline) as n,total(num) as num,total(nmoney) as nmoney,%1 as lirun from rpt_catday")
              .arg(f.purchase ? "0" : "total(nprofit)"));
    q.Add(" where day>=:d1", f.range.From).Add(" and day<:d2", f.range.ToNext).Add(" and TransType like :tt", types);
    if (!f.categoryID.isEmpty()) q.Add(" and CategoryID like :cat" + QString(kLikeEscape), LikeStarts(f.categoryID));
    return Totals(q);
  }
  // The lines of SaleNoRows without the joins to the operator and the
  // client or supplier: left joins on their unique keys, they neither drop
  // nor double a line. The goods are joined per line only when they filter.
  const bool byGoods = !f.categoryID.isEmpty() || !f.search.trimmed().isEmpty();
  auto from = [&](TSql& q) {
    q.Add(" from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode");
    if (byGoods)
      q.Add(" left join GoodsDetailInfo T6 on T6.GoodsID=T1.GoodsID left join GoodsInfo T5 on T5.StyleID=T6.StyleID");
    q.Add(" where 1=1");
    AddRange(q, "T2.TransDate", f.range);
    AddType(q, f, "T2.TransType");
    if (!f.operID.isEmpty()) q.Add(" and T2.OperID=:op", f.operID);
    if (!f.csid.isEmpty()) q.Add(" and T2.CSID=:cs", f.csid);
    if (byGoods) AddGoods(q, f, "T5", "T6");
  };
  TSql q;
  if (f.purchase) {
    q.Add("select count(*) as n,total(T1.num) as num,total(T1.nmoney) as nmoney,0 as lirun");
    from(q);
    return Totals(q);
  }
  // The profit num × (reprice − current cost) summed per goods code first,
  // then each code's cost looked up once: the lines with a quantity and a
  // price give num × reprice and the quantity the cost is taken for; codes
  // without a known cost add nothing, as their lines' empty profits.
  q.Add("select total(X.n) as n,total(X.num) as num,total(X.nmoney) as nmoney,total(X.nrp-X.ncp*G.CostPrice) as lirun"
        " from (select T1.GoodsID as gid,count(*) as n,total(T1.num) as num,total(T1.nmoney) as nmoney,"
        "total(T1.num*T1.reprice) as nrp,total(case when T1.reprice is not null then T1.num end) as ncp");
  from(q);
  q.Add(" group by T1.GoodsID) X left join GoodsDetailInfo D on D.GoodsID=X.gid left join GoodsInfo G on G.StyleID=D.StyleID");
  return Totals(q);
}

namespace {
// The sales' sums per goods code of the period from the summaries (codes
// after `after` only, when given): goodsid, avgPrice, num, nmoney,
// nCostPrice; in code order, at most `limit` of them.
// Whether the sales of the filter are those of the goods summary of all
// days: the period "所有" without a client or operator.
bool AllDaysGoods(const TRptFilter& f) {
  return f.range.From == "1900-01-01" && f.range.ToNext == "9999-12-32" && f.operID.isEmpty() && f.csid.isEmpty();
}

void AddMLGroups(TSql& q, const TRptFilter& f, int limit, const QString* after) {
  if (AllDaysGoods(f)) {
    // One row a code there, in code order.
    q.Add("select GoodsID as goodsid,sprice*1.0/nullif(nprice,0) as avgPrice,num,nmoney,ncost as nCostPrice"
          " from rpt_goodsall where side='S'");
    AddGoodsIn(q, f, "GoodsID");
    if (after) q.Add(" and GoodsID>:after", *after);
    q.Add(" order by GoodsID");
    AddLimit(q, limit);
    return;
  }
  q.Add("select GoodsID as goodsid,sum(sprice)*1.0/nullif(sum(nprice),0) as avgPrice,sum(num) as num,"
        "sum(nmoney) as nmoney,sum(ncost) as nCostPrice from (");
  AddGoodsParts(q, "GoodsID,sprice,nprice,num,nmoney,ncost", f, SideTypes(false));
  q.Add(")");
  if (after) q.Add(" where GoodsID>:after", *after);
  q.Add(" group by GoodsID order by GoodsID");
  AddLimit(q, limit);
}
}  // namespace

PResultSet SaleMLRows(const TRptFilter& f, int limit, const QString* afterGoods) {
  // The codes of the part summed first; the names joined only to them.
  TSql q;
  q.Add(
      "select TB.goodsid as goodsid,G.GoodsName as goodsname,G.StyleID as styleid,D.ColorName as colorname,"
      "D.SizeName as sizename,G.Unit as unit,TB.avgPrice as avgPrice,TB.num as num,TB.nmoney as nmoney,"
      "TB.nCostPrice as nCostPrice,case when TB.num=0 then null else TB.nCostPrice*1.0/TB.num end as avgCP,"
      "TB.nmoney-TB.nCostPrice as LiRun,"
      "case when TB.nmoney=0 then null else (TB.nmoney-TB.nCostPrice)*100.0/TB.nmoney end as maoliliu from (");
  AddMLGroups(q, f, limit, afterGoods);
  q.Add(") TB left join GoodsDetailInfo D on D.GoodsID=TB.goodsid"
        " left join GoodsInfo G on G.StyleID=D.StyleID order by TB.goodsid");
  return Run(q);
}

TMLTotals SaleMLTotals(const TRptFilter& f, bool rows) {
  TSql q;
  // The codes counted in code order (a single month's or year's come so
  // without a sort); the sums from the day summary where no goods, client or
  // operator filter is set, else over the goods summaries' rows.
  if (!rows) {
    q.Add("select -1 as n,");
  } else if (AllDaysGoods(f)) {
    q.Add("select (select count(*) from rpt_goodsall where side='S'");
    AddGoodsIn(q, f, "GoodsID");
    q.Add(") as n,");
  } else {
    q.Add("select (select count(*) from (select GoodsID from (");
    AddGoodsParts(q, "GoodsID", f, SideTypes(false));
    q.Add(") group by GoodsID)) as n,");
  }
  const bool plain = f.categoryID.isEmpty() && f.search.trimmed().isEmpty() && f.operID.isEmpty() && f.csid.isEmpty();
  if (plain) {
    q.Add("total(num) as num,total(nmoney) as nmoney,total(ncost) as cost,total(nmoney)-total(ncost) as lirun"
          " from rpt_day where day>=:d1",
          f.range.From);
    q.Add(" and day<:d2", f.range.ToNext).Add(" and TransType like :tt", SideTypes(false));
  } else if (AllDaysGoods(f)) {
    q.Add("total(num) as num,total(nmoney) as nmoney,total(ncost) as cost,total(nmoney)-total(ncost) as lirun"
          " from rpt_goodsall where side='S'");
    AddGoodsIn(q, f, "GoodsID");
  } else {
    q.Add("total(num) as num,total(nmoney) as nmoney,total(ncost) as cost,total(nmoney)-total(ncost) as lirun from (");
    AddGoodsParts(q, "num,nmoney,ncost", f, SideTypes(false));
    q.Add(")");
  }
  TMLTotals t;
  PResultSet rs = Run(q);
  if (!rs || rs->Eof()) return t;
  t.rows = rs->Field("n").toLongLong();
  t.num = rs->Field("num").toDouble();
  t.nmoney = rs->Cur("nmoney");
  t.cost = rs->Cur("cost");
  t.liRun = rs->Cur("lirun");
  return t;
}

PResultSet GoodsFLRows(const TDateRange& range, bool purchase) {
  const QString out = purchase ? U("采购进货") : U("销售出库");
  const QString back = purchase ? U("采购退货") : U("销售退货");
  // The category summary of the period: a few rows a day.
  TSql q;
  q.Add(
      "select TB.categoryid as categoryid,coalesce(C.category,:unk) as category,C.parentid as parentid,"
      "TB.totalnum as totalnum,TB.totalmoney as totalmoney,TB.thnum as thnum,TB.thmoney as thmoney,"
      "TB.factnum as factnum,TB.factmoney as factmoney from ("
      " select nullif(CategoryID,'') as categoryid,sum(case when TransType=:o1 then num else 0 end) as totalnum,"
      " sum(case when TransType=:o2 then nmoney else 0 end) as totalmoney,"
      " sum(case when TransType=:b1 then -num else 0 end) as thnum,"
      " sum(case when TransType=:b2 then -nmoney else 0 end) as thmoney,"
      " sum(num) as factnum,sum(nmoney) as factmoney from rpt_catday where day>=:d1 and day<:d2 and TransType like :tt"
      " group by CategoryID) TB left join goodscategory C on C.categoryid=TB.categoryid"
      " order by C.categoryid is null,TB.categoryid",
      U("未分类"));
  q.values << out << out << back << back << range.From << range.ToNext << SideTypes(purchase);
  return Run(q);
}

TDateRange MonthRange(const QDate& from, const QDate& to) {
  const QDate a(from.year(), from.month(), 1);
  const QDate b = QDate(to.year(), to.month(), 1).addMonths(1).addDays(-1);
  return DateRange(a, b);
}

QVector<TDayRow> DayRows(const TDateRange& range, bool monthly) {
  const int len = monthly ? 7 : 10;
  // The day summary of the documents, the income and expense entries of the
  // same period beside them.
  TSql q;
  q.Add(QString("select p,sum(cg) as cg,sum(xs) as xs,sum(cb) as cb,sum(im) as im,sum(om) as om from ("
                " select substr(day,1,%1) as p,"
                " sum(case when TransType like :c1 then nmoney else 0 end) as cg,"
                " sum(case when TransType like :s1 then nmoney else 0 end) as xs,"
                " sum(case when TransType like :s2 then ncost else 0 end) as cb,"
                " 0 as im,0 as om from rpt_day where day>=:d1 and day<:d2")
            .arg(len));
  q.values << U("%采购%") << U("%销售%") << U("%销售%") << range.From << range.ToNext;
  q.Add(" and (TransType like :s3 or TransType like :c3) group by 1", U("%销售%"));
  q.values << U("%采购%");
  q.Add(QString(" union all select substr(eventdate,1,%1),0,0,0,sum(inmoney),sum(outmoney) from costinfo where 1=1").arg(len));
  AddRange(q, "eventdate", range);
  q.Add(" group by 1) group by p order by p");
  QVector<TDayRow> out;
  for (PResultSet rs = Run(q); rs && !rs->Eof(); rs->Next()) {
    TDayRow r;
    r.period = rs->Str("p");
    r.cg = rs->Cur("cg");
    r.xs = rs->Cur("xs");
    r.cb = rs->Cur("cb");
    r.inMoney = rs->Cur("im");
    r.outMoney = rs->Cur("om");
    out << r;
  }
  return out;
}

PResultSet DayRowsSet(const QVector<TDayRow>& rows) {
  std::vector<QVector<QVariant>> data;
  data.reserve(rows.size());
  for (const TDayRow& r : rows)
    data.push_back({r.period, r.cg.ToVariant(), r.xs.ToVariant(), r.cb.ToVariant(), r.ml().ToVariant(),
                    r.inMoney.ToVariant(), r.outMoney.ToVariant(), r.ly().ToVariant()});
  return std::make_shared<TResultSet>(
      QStringList{"transdate", "cg", "xs", "cb", "ml", "inmoney", "outmoney", "ly"}, std::move(data));
}

QVector<TDayRow> FillPeriods(const QVector<TDayRow>& rows, const QDate& from, const QDate& to, bool monthly) {
  QHash<QString, TDayRow> have;
  for (const TDayRow& r : rows) have.insert(r.period, r);
  QVector<TDayRow> out;
  if (!from.isValid() || !to.isValid() || from > to) return out;
  QDate d = monthly ? QDate(from.year(), from.month(), 1) : from;
  for (int guard = 0; d <= to && guard < 40000; ++guard) {
    const QString key = d.toString(monthly ? "yyyy-MM" : "yyyy-MM-dd");
    TDayRow r = have.value(key);
    r.period = key;
    out << r;
    d = monthly ? d.addMonths(1) : d.addDays(1);
  }
  return out;
}

QVector<THourRow> SaleHours(const TDateRange& range) {
  QMap<int, THourRow> hours;
  auto at = [&](const QVariant& h) -> THourRow& {
    const int hour = std::clamp(h.toString().toInt(), 0, 23);
    THourRow& r = hours[hour];
    r.hour = hour;
    return r;
  };
  TSql docs;
  docs.Add("select substr(TransDate,12,2) as h,sum(case when TransType=:o then 1 else 0 end) as bills,"
           "sum(case when TransType=:b then 1 else 0 end) as rets from transinfo where 1=1",
           U("销售出库"));
  docs.values << U("销售退货");
  AddRange(docs, "TransDate", range);
  docs.Add(" and " + TypeCol(range, "TransType") + " like :tt group by 1", SideTypes(false));
  for (PResultSet rs = Run(docs); rs && !rs->Eof(); rs->Next()) {
    THourRow& r = at(rs->Field("h"));
    r.bills += rs->Field("bills").toLongLong();
    r.returns += rs->Field("rets").toLongLong();
  }
  TSql lines;
  lines.Add("select substr(H.TransDate,12,2) as h,sum(D.nmoney) as amount from transinfo H join transdetail D"
            " on D.TransCode=H.Transcode where 1=1");
  AddRange(lines, "H.TransDate", range);
  lines.Add(" and " + TypeCol(range, "H.TransType") + " like :tt group by 1", SideTypes(false));
  for (PResultSet rs = Run(lines); rs && !rs->Eof(); rs->Next()) {
    THourRow& r = at(rs->Field("h"));
    r.amount += rs->Cur("amount");
  }
  return hours.values().toVector();
}

PResultSet TopGoods(const TDateRange& range, TTopBy by, int limit) {
  TRptFilter f;
  f.range = range;
  const QString key = by == TTopBy::Style ? "G.StyleID" : by == TTopBy::Color ? "D.ColorName" : "D.SizeName";
  const QString name = by == TTopBy::Style ? "max(G.GoodsName)" : "''";
  // The codes summed first, each code's style, colour and size joined once.
  TSql q;
  q.Add("select " + key + " as keytext," + name + " as name,sum(S.num) as num,sum(S.nmoney) as nmoney from ("
        "select GoodsID as gid,sum(num) as num,sum(nmoney) as nmoney from (");
  AddGoodsParts(q, "GoodsID,num,nmoney", f, SideTypes(false));
  q.Add(") as P group by GoodsID) as S left join GoodsDetailInfo D on D.GoodsID=S.gid"
        " left join GoodsInfo G on G.StyleID=D.StyleID group by " + key +
        " order by sum(S.num) desc,sum(S.nmoney) desc," + key);
  AddLimit(q, limit);
  return Run(q);
}

namespace {
// Whether a period is long enough (more than two months) that its groups
// are better read in client and goods order than gathered and sorted.
bool LongPeriod(const TDateRange& r) {
  const QDate a = QDate::fromString(r.From.left(10), "yyyy-MM-dd");
  const QDate b = QDate::fromString(r.ToNext.left(10), "yyyy-MM-dd");
  return !a.isValid() || !b.isValid() || a.daysTo(b) > 62;
}

// The grouping of SupCltRows: by goods code alone where one client is
// read (the index's order then serves the grouping without a sort).
QString GroupCols(const TRptFilter& f, const TGroupKey* after, bool laterClients) {
  const bool oneClient = !f.csid.isEmpty() || (after && LongPeriod(f.range) && !laterClients);
  return oneClient ? "GoodsID" : "CSID,GoodsID";
}

// The groups of SupCltRows from the day summary: goodsid, csid, num, nmoney.
// A long period walks the summary in client and goods order (no sort, and a
// page stops after its groups); a short one gathers its days by the date.
void SupCltGroups(TSql& q, const TRptFilter& f, const TGroupKey* after, const QString& cols,
                  bool laterClients = false, bool countOnly = false) {
  // A count over part of the years reads fewer rows by the date than the
  // whole index in client order.
  const bool byGroup = LongPeriod(f.range) && (!countOnly || WholeRange(f.range));
  q.Add(" select " + cols + " from rpt_goodsday" + (byGroup ? " use index(rpt_goodsday_csgoods)" : "") +
            " where day>=:d1",
        f.range.From);
  q.Add(" and day<:d2", f.range.ToNext);
  q.Add(" and TransType like :tt", SideTypes(f.purchase));
  if (!f.csid.isEmpty()) q.Add(" and CSID=:cs", f.csid);
  if (after) {
    // The client order index seeks to a client and to a goods code of it,
    // never to a pair compared as one value: a long period reads the rest
    // of the client's codes, then the later clients (`laterClients`).
    if (!byGroup)
      q.Add(" and (CSID,GoodsID)>(:k1", after->csid).Add(",:k2)", after->goodsid);
    else if (laterClients)
      q.Add(" and CSID>:k1", after->csid);
    else
      q.Add(" and CSID=:k1", after->csid).Add(" and GoodsID>:k2", after->goodsid);
  }
  AddGoodsIn(q, f, "GoodsID");
  q.Add(" group by " + GroupCols(f, after, laterClients));
}
}  // namespace

namespace {
// The client (supplier) summary that holds the period whole: every day
// ("所有"), one calendar year or one month; table empty when none does.
struct TCsSource {
  QString table, keyCol, key;
};
TCsSource CsSource(const TDateRange& r) {
  if (r.From == "1900-01-01" && r.ToNext == "9999-12-32") return {"rpt_csall", QString(), QString()};
  if (const QString y = WholeYear(r); !y.isEmpty()) return {"rpt_csyear", "year", y};
  if (const QString m = WholeMonth(r); !m.isEmpty()) return {"rpt_csmonth", "month", m};
  return {};
}
// The conditions on such a summary: its period, the side, the client and
// the goods.
void AddCsWhere(TSql& q, const TRptFilter& f, const TCsSource& src) {
  q.Add(" where 1=1");
  if (!src.keyCol.isEmpty()) q.Add(" and " + src.keyCol + "=:p", src.key);
  q.Add(" and side=:side", f.purchase ? "P" : "S");
  if (!f.csid.isEmpty()) q.Add(" and CSID=:cs", f.csid);
  AddGoodsIn(q, f, "GoodsID");
}

// A part of SupCltRows from a client summary (one row a group there): its
// groups come in client and goods order without a sort, and the part stops
// after its rows. After a
// group: the rest of that client's codes (`laterClients` false), or the
// clients after it.
PResultSet SupCltSumPart(const TRptFilter& f, const TCsSource& src, int limit, const TGroupKey* after,
                         bool laterClients) {
  TSql q;
  q.Add(QString("select %1 as supcltname,nullif(TB.csid,'') as csid,TB.goodsid as goodsid,G.GoodsName as goodsname,"
                "G.StyleID as styleid,D.ColorName as colorname,D.SizeName as sizename,G.Unit as unit,"
                "TB.num as num,TB.nmoney as nmoney from (select GoodsID as goodsid,CSID as csid,num,nmoney from ")
            .arg(f.purchase ? "S.Supplier" : "S.ClientName") +
        src.table);
  AddCsWhere(q, f, src);
  if (after && laterClients)
    q.Add(" and CSID>:k1", after->csid);
  else if (after)
    q.Add(" and CSID=:k1", after->csid).Add(" and GoodsID>:k2", after->goodsid);
  q.Add(" order by CSID,GoodsID");
  AddLimit(q, limit);
  q.Add(") TB left join GoodsDetailInfo D on D.GoodsID=TB.goodsid left join GoodsInfo G on G.StyleID=D.StyleID");
  q.Add(f.purchase ? " left join Supplierinfo S on S.Supplierid=TB.csid" : " left join ClientInfo S on S.ClientID=TB.csid");
  q.Add(" order by TB.csid,TB.goodsid");
  return Run(q);
}

PResultSet SupCltPart(const TRptFilter& f, int limit, const TGroupKey* after, bool laterClients) {
  TSql q;
  q.Add(QString("select %1 as supcltname,nullif(TB.csid,'') as csid,TB.goodsid as goodsid,G.GoodsName as goodsname,"
                "G.StyleID as styleid,D.ColorName as colorname,D.SizeName as sizename,G.Unit as unit,"
                "TB.num as num,TB.nmoney as nmoney from (")
            .arg(f.purchase ? "S.Supplier" : "S.ClientName"));
  // One client's groups by goods code alone: its code is the same in each.
  const QString csid = GroupCols(f, after, laterClients) == "GoodsID" ? "min(CSID)" : "CSID";
  SupCltGroups(q, f, after, "GoodsID as goodsid," + csid + " as csid,sum(num) as num,sum(nmoney) as nmoney", laterClients);
  // The page is cut before the names are joined.
  q.Add(" order by " + GroupCols(f, after, laterClients));
  AddLimit(q, limit);
  q.Add(") TB left join GoodsDetailInfo D on D.GoodsID=TB.goodsid"
        " left join GoodsInfo G on G.StyleID=D.StyleID");
  q.Add(f.purchase ? " left join Supplierinfo S on S.Supplierid=TB.csid" : " left join ClientInfo S on S.ClientID=TB.csid");
  q.Add(" order by TB.csid,TB.goodsid");
  return Run(q);
}

// Two parts of a result one after the other.
PResultSet Joined(const PResultSet& a, const PResultSet& b) {
  if (!a) return b;
  if (!b) return a;
  std::vector<QVector<QVariant>> rows;
  rows.reserve(a->RecordCount() + b->RecordCount());
  for (int r = 0; r < a->RecordCount(); ++r) rows.push_back(a->RowValues(r));
  for (int r = 0; r < b->RecordCount(); ++r) rows.push_back(b->RowValues(r));
  return std::make_shared<TResultSet>(a->Columns(), std::move(rows));
}
}  // namespace

PResultSet SupCltRows(const TRptFilter& f, int limit, const TGroupKey* after) {
  const TCsSource src = CsSource(f.range);
  if (!src.table.isEmpty()) {
    if (!after) return SupCltSumPart(f, src, limit, nullptr, false);
    PResultSet same = SupCltSumPart(f, src, limit, after, false);
    const int got = same ? same->RecordCount() : 0;
    if (limit >= 0 && got >= limit) return same;
    return Joined(same, SupCltSumPart(f, src, limit < 0 ? -1 : limit - got, after, true));
  }
  if (!after || !LongPeriod(f.range)) return SupCltPart(f, limit, after, false);
  PResultSet same = SupCltPart(f, limit, after, false);
  const int got = same ? same->RecordCount() : 0;
  if (limit >= 0 && got >= limit) return same;
  return Joined(same, SupCltPart(f, limit < 0 ? -1 : limit - got, after, true));
}

bool LastGroupKey(const PResultSet& page, TGroupKey* key) {
  if (!page || page->RecordCount() == 0) return false;
  const int r = page->RecordCount() - 1;
  key->csid = page->Value(r, "csid").toString();  // null: no client, ''
  key->goodsid = page->Value(r, "goodsid").toString();
  return true;
}

TLineTotals SupCltTotals(const TRptFilter& f, bool rows) {
  TSql q;
  if (const TCsSource src = CsSource(f.range); !src.table.isEmpty()) {
    // The groups counted in the summary's order; quantity and amount from
    // the day summary when neither goods nor a client are chosen.
    if (rows) {
      q.Add("select (select count(*) from " + src.table);
      AddCsWhere(q, f, src);
      q.Add(") as n,");
    } else {
      q.Add("select -1 as n,");
    }
    q.Add("total(num) as num,total(nmoney) as nmoney,0 as lirun from ");
    if (f.categoryID.isEmpty() && f.search.trimmed().isEmpty() && f.csid.isEmpty()) {
      q.Add("rpt_day where day>=:d1", f.range.From).Add(" and day<:d2", f.range.ToNext);
      q.Add(" and TransType like :tt", SideTypes(f.purchase));
    } else {
      q.Add(src.table);
      AddCsWhere(q, f, src);
    }
    return Totals(q);
  }
  if (!rows && f.categoryID.isEmpty() && f.search.trimmed().isEmpty() && f.csid.isEmpty()) {
    // Not counted: quantity and amount of the side's days.
    q.Add("select -1 as n,total(num) as num,total(nmoney) as nmoney,0 as lirun from rpt_day where day>=:d1", f.range.From);
    q.Add(" and day<:d2", f.range.ToNext).Add(" and TransType like :tt", SideTypes(f.purchase));
    return Totals(q);
  }
  if (!LongPeriod(f.range) || !f.csid.isEmpty()) {
    q.Add("select count(*) as n,total(num) as num,total(nmoney) as nmoney,0 as lirun from (");
    SupCltGroups(q, f, nullptr, "sum(num) as num,sum(nmoney) as nmoney");
    q.Add(")");
    return Totals(q);
  }
  // The count from the groups' keys alone; quantity and amount from the
  // year and day summaries.
  TLineTotals t;
  t.rows = -1;
  if (rows) {
    q.Add("select count(*) as n,0 as num,0 as nmoney,0 as lirun from (");
    SupCltGroups(q, f, nullptr, "1", false, true);
    q.Add(")");
    t = Totals(q);
  }
  TSql s;
  s.Add("select 0 as n,total(num) as num,total(nmoney) as nmoney,0 as lirun from (");
  AddGoodsParts(s, "num,nmoney", f, SideTypes(f.purchase));
  s.Add(")");
  const TLineTotals sums = Totals(s);
  t.num = sums.num;
  t.nmoney = sums.nmoney;
  return t;
}

PResultSet PayModeSums(const TDateRange& range, bool purchase) {
  TSql q;
  q.Add("select P.pmid as pmid,P.paymode as paymode,S.TotalMoney as TotalMoney from paymodeinfo P left join ("
        " select paymode as pmid,sum(paymoney) as TotalMoney from rpt_payday where day>=:d1",
        range.From);
  q.Add(" and day<:d2", range.ToNext);
  q.Add(" and TransType like :tt", SideTypes(purchase));
  q.Add(" group by paymode) S on S.pmid=P.pmid order by P.pmid");
  return Run(q);
}

namespace {
void PayLinesFrom(TSql& q, const TDateRange& range, bool purchase, const QString& pmid, bool paged) {
  q.Add(" from transinfo T2 join trans_money_list T1 on T1.transcode=T2.Transcode where 1=1");
  AddListRange(q, "T2.TransDate", range, paged);
  q.Add(" and " + (paged ? NoIndex("T2.TransType") : TypeCol(range, "T2.TransType")) + " like :tt", SideTypes(purchase));
  q.Add(" and " + NoIndex("T1.paymode") + "=:pm", pmid);  // the period first, not the mode's index
}
}  // namespace

PResultSet PayModeLines(const TDateRange& range, bool purchase, const QString& pmid, int limit, const TLineKey* after) {
  TSql q;
  q.Add("select T2.TransDate as transdate,T1.transcode as transcode,T1.paymode as paymode,T1.paymoney as paymoney,"
        "T1.rowid as lineid");
  PayLinesFrom(q, range, purchase, pmid, limit >= 0);
  AddAfter(q, after, "T2.TransDate", "T1.transcode", "T1.rowid");
  q.Add(" order by T2.TransDate,T1.transcode,T1.rowid");
  AddLimit(q, limit);
  return Run(q);
}

TLineTotals PayModeLineTotals(const TDateRange& range, bool purchase, const QString& pmid) {
  // From the payment summary: its rows are the same lines by their
  // document's day, type and mode.
  TSql q;
  q.Add("select total(nline) as n,0 as num,total(paymoney) as nmoney,0 as lirun from rpt_payday where day>=:d1",
        range.From);
  q.Add(" and day<:d2", range.ToNext);
  q.Add(" and TransType like :tt", SideTypes(purchase));
  q.Add(" and paymode=:pm", pmid);
  return Totals(q);
}

namespace {
// The number range of the stock documents of a kind (one range over the
// prefixes; the prefixes are then tested).
const char* const kChangeLo[] = {"PD", "QC", "PD", "QT"};
const char* const kChangeHi[] = {"QU", "QD", "PE", "QU"};
// Stock documents fewer than this in every year together are read through
// the number's index for any period (then sorted for a page); more of them,
// a period's and a page's through the date index.
constexpr int kFewChangeDocs = 5000;

void OtherChangeFrom(TSql& q, const TRptFilter& f, const TChangeFilter& kind, bool paged) {
  q.Add(" from transinfo T1 join transdetail T2 on T2.TransCode=T1.Transcode left join OperInfo T3 on T3.OperID=T1.OperID"
        " left join GoodsDetailInfo T5 on T5.GoodsID=T2.GoodsID left join GoodsInfo T4 on T4.StyleID=T5.StyleID where 1=1");
  // Over all years the number prefixes pick the few stock documents through
  // the number's index (the engine reads every line for a test of three
  // prefixes alone); so they do for any period while they are few (counted
  // in the number's index, at most the limit read); within a period, and
  // for a page in date order, of a shop with many the date index does.
  bool byCode = WholeRange(f.range) && !paged;
  if (!byCode)
    byCode = DM().Scalar("select count(*) from (select 1 from transinfo where Transcode>=:lo and Transcode<:hi limit :n)"
                         " as c",
                         {kChangeLo[kind.kind], kChangeHi[kind.kind], kFewChangeDocs})
                 .toLongLong() < kFewChangeDocs;
  if (byCode)
    q.Add(" and " + NoIndex("T1.TransDate") + ">=:d1", f.range.From).Add(" and " + NoIndex("T1.TransDate") + "<:d2", f.range.ToNext);
  else
    AddListRange(q, "T1.TransDate", f.range, paged);
  const QString tc = byCode ? QString("T1.Transcode") : NoIndex("T1.Transcode");
  if (byCode) q.Add(" and T1.Transcode>=:lo", kChangeLo[kind.kind]).Add(" and T1.Transcode<:hi", kChangeHi[kind.kind]);
  switch (kind.kind) {
    case TChangeFilter::All:
      q.Add(" and (" + tc + " like 'QC%' or " + tc + " like 'PD%' or " + tc + " like 'QT%')");
      break;
    case TChangeFilter::Opening:
      q.Add(" and " + tc + " like 'QC%'");
      break;
    case TChangeFilter::StockTake:
      q.Add(" and " + tc + " like 'PD%'");
      break;
    case TChangeFilter::OneType:
      q.Add(" and " + tc + " like 'QT%' and " + NoIndex("T1.TransType") + "=:tt", kind.typeName);
      break;
  }
  if (!f.operID.isEmpty()) q.Add(" and T1.OperID=:op", f.operID);
  AddGoods(q, f, "T4", "T5");
}
}  // namespace

PResultSet OtherChangeRows(const TRptFilter& f, const TChangeFilter& kind, int limit, const TLineKey* after) {
  TSql q;
  q.Add(
      "select T1.TransDate as transdate,T2.TransCode as transcode,T1.TransType as transtype,T2.GoodsID as goodsid,"
      "T4.GoodsName as goodsname,T4.StyleID as styleid,T5.ColorName as colorname,T5.SizeName as sizename,"
      "T4.Unit as unit,T2.GoodsPrice as goodsprice,T2.rebate as rebate,T2.reprice as reprice,T2.num as num,"
      "T2.nmoney as nmoney,T3.OperName as opername,T2.rowid as lineid");
  OtherChangeFrom(q, f, kind, limit >= 0);
  AddAfter(q, after, "T1.TransDate", "T2.TransCode", "T2.rowid");
  q.Add(" order by T1.TransDate,T2.TransCode,T2.rowid");
  AddLimit(q, limit);
  return Run(q);
}

TLineTotals OtherChangeTotals(const TRptFilter& f, const TChangeFilter& kind) {
  TSql q;
  q.Add("select count(*) as n,total(T2.num) as num,total(T2.nmoney) as nmoney,0 as lirun");
  OtherChangeFrom(q, f, kind, false);
  return Totals(q);
}

bool LastKey(const PResultSet& page, TLineKey* key) {
  if (!page || page->RecordCount() == 0) return false;
  const int r = page->RecordCount() - 1;
  key->date = page->Value(r, "transdate").toString();
  key->code = page->Value(r, "transcode").toString();
  key->line = page->Value(r, "lineid").toLongLong();
  return true;
}

}  // namespace rpt
