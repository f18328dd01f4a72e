#include "report_query.h"

#include <QHash>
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

// Whether the range covers every day there is ("所有"): then reading the
// whole table is cheaper than walking the date index, and the date test stays
// only to keep rows without a date out, as before.
bool WholeRange(const TDateRange& r) { return r.From <= "1900-01-01" && r.ToNext >= "9999-12-31"; }

// The period condition on a moment column.
void AddRange(TSql& q, const QString& col, const TDateRange& r) {
  const QString c = WholeRange(r) ? "+" + col : col;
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
// gives ("+": not through the type index, which would walk the documents of
// all years); over all years through the type index.
QString TypeCol(const TDateRange& r, const QString& col) { return WholeRange(r) ? col : "+" + col; }

// The document side: one exact type, or every type of the side.
void AddType(TSql& q, const TRptFilter& f, const QString& col) {
  if (!f.transType.isEmpty())
    q.Add(" and " + TypeCol(f.range, col) + "=:tt", f.transType);
  else
    q.Add(" and " + TypeCol(f.range, col) + " like :tt", SideTypes(f.purchase));
}

// The reports read years of documents: the connection keeps up to 128 MB of
// decrypted pages (the engine's default is 2 MB), so that the headers and the
// index a report walks stay in memory instead of being read and decrypted
// again for every line. Set once per opened connection.
void WidenCache() {
  static sqlite3* done = nullptr;
  if (DM().Handle() == done) return;
  DM().RunSql("PRAGMA cache_size=-131072", {}, true);
  done = DM().Handle();
}

PResultSet Run(const TSql& q) {
  WidenCache();
  return DM().RunSql(q.text, q.values);
}

}  // namespace

QString SideTypes(bool purchase) { return purchase ? U("采购%") : U("销售%"); }

PResultSet SaleNoRows(const TRptFilter& f) {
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
  q.Add(" from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode"
        " left join OperInfo T3 on T3.OperID=T2.OperID");
  q.Add(f.purchase ? " left join Supplierinfo T4 on T4.Supplierid=T2.CSID" : " left join ClientInfo T4 on T4.ClientID=T2.CSID");
  q.Add(" left join GoodsDetailInfo T6 on T6.GoodsID=T1.GoodsID left join GoodsInfo T5 on T5.StyleID=T6.StyleID where 1=1");
  AddRange(q, "T2.TransDate", f.range);
  AddType(q, f, "T2.TransType");
  if (!f.operID.isEmpty()) q.Add(" and T2.OperID=:op", f.operID);
  if (!f.csid.isEmpty()) q.Add(" and T2.CSID=:cs", f.csid);
  AddGoods(q, f, "T5", "T6");
  q.Add(" order by T2.TransDate,T1.TransCode,T1.rowid");
  return Run(q);
}

PResultSet SaleMLRows(const TRptFilter& f) {
  TSql q;
  q.Add(
      "select TB.goodsid as goodsid,G.GoodsName as goodsname,G.StyleID as styleid,D.ColorName as colorname,"
      "D.SizeName as sizename,G.Unit as unit,TB.avgPrice as avgPrice,TB.num as num,TB.nmoney as nmoney,"
      "TB.nCostPrice as nCostPrice,case when TB.num=0 then null else TB.nCostPrice*1.0/TB.num end as avgCP,"
      "TB.nmoney-TB.nCostPrice as LiRun,"
      "case when TB.nmoney=0 then null else (TB.nmoney-TB.nCostPrice)*100.0/TB.nmoney end as maoliliu from ("
      " select T1.GoodsID as goodsid,avg(T1.reprice) as avgPrice,sum(T1.num) as num,sum(T1.nmoney) as nmoney,"
      " sum(T1.GoodsCost*T1.num) as nCostPrice"
      " from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode");
  const bool goodsFilter = !f.categoryID.isEmpty() || !f.search.trimmed().isEmpty();
  if (goodsFilter)
    q.Add(" left join GoodsDetailInfo T6 on T6.GoodsID=T1.GoodsID left join GoodsInfo T5 on T5.StyleID=T6.StyleID");
  q.Add(" where 1=1");
  AddRange(q, "T2.TransDate", f.range);
  q.Add(" and " + TypeCol(f.range, "T2.TransType") + " like :tt", SideTypes(false));
  if (!f.operID.isEmpty()) q.Add(" and T2.OperID=:op", f.operID);
  if (!f.csid.isEmpty()) q.Add(" and T2.CSID=:cs", f.csid);
  if (goodsFilter) AddGoods(q, f, "T5", "T6");
  q.Add(" group by T1.GoodsID) TB left join GoodsDetailInfo D on D.GoodsID=TB.goodsid"
        " left join GoodsInfo G on G.StyleID=D.StyleID order by TB.goodsid");
  return Run(q);
}

PResultSet GoodsFLRows(const TDateRange& range, bool purchase) {
  const QString out = purchase ? U("采购进货") : U("销售出库");
  const QString back = purchase ? U("采购退货") : U("销售退货");
  TSql q;
  q.Add(
      "select TB.categoryid as categoryid,coalesce(C.category,:unk) as category,C.parentid as parentid,"
      "TB.totalnum as totalnum,TB.totalmoney as totalmoney,TB.thnum as thnum,TB.thmoney as thmoney,"
      "TB.factnum as factnum,TB.factmoney as factmoney from ("
      " select G.CategoryID as categoryid,"
      " sum(case when T2.TransType=:o1 then T1.num else 0 end) as totalnum,"
      " sum(case when T2.TransType=:o2 then T1.nmoney else 0 end) as totalmoney,"
      " sum(case when T2.TransType=:b1 then -T1.num else 0 end) as thnum,"
      " sum(case when T2.TransType=:b2 then -T1.nmoney else 0 end) as thmoney,"
      " sum(T1.num) as factnum,sum(T1.nmoney) as factmoney"
      " from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode"
      " left join GoodsDetailInfo D on D.GoodsID=T1.GoodsID left join GoodsInfo G on G.StyleID=D.StyleID where 1=1",
      U("未分类"));
  q.values << out << out << back << back;
  AddRange(q, "T2.TransDate", range);
  q.Add(" and " + TypeCol(range, "T2.TransType") + " like :tt", SideTypes(purchase));
  q.Add(" group by G.CategoryID) TB left join goodscategory C on C.categoryid=TB.categoryid"
        " order by C.categoryid is null,TB.categoryid");
  return Run(q);
}

TDateRange MonthRange(const QDate& from, const QDate& to) {
  const QDate a(from.year(), from.month(), 1);
  const QDate b = QDate(to.year(), to.month(), 1).addMonths(1).addDays(-1);
  return DateRange(a, b);
}

QVector<TDayRow> DayRows(const TDateRange& range, bool monthly) {
  const int len = monthly ? 7 : 10;
  // Lines of the period's documents first, grouped after the filter; the
  // income and expense entries of the same period beside them.
  TSql q;
  q.Add(QString("select p,sum(cg) as cg,sum(xs) as xs,sum(cb) as cb,sum(im) as im,sum(om) as om from ("
                " select substr(T2.TransDate,1,%1) as p,"
                " sum(case when T2.TransType like :c1 then T1.nmoney else 0 end) as cg,"
                " sum(case when T2.TransType like :s1 then T1.nmoney else 0 end) as xs,"
                " sum(case when T2.TransType like :s2 then T1.GoodsCost*T1.num else 0 end) as cb,"
                " 0 as im,0 as om from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode where 1=1")
            .arg(len));
  q.values << U("%采购%") << U("%销售%") << U("%销售%");
  AddRange(q, "T2.TransDate", range);
  q.Add(" and (+T2.TransType like :s3 or +T2.TransType like :c3) group by 1", U("%销售%"));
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

PResultSet SupCltRows(const TRptFilter& f) {
  TSql q;
  q.Add(QString("select %1 as supcltname,TB.csid as csid,TB.goodsid as goodsid,G.GoodsName as goodsname,"
                "G.StyleID as styleid,D.ColorName as colorname,D.SizeName as sizename,G.Unit as unit,"
                "TB.num as num,TB.nmoney as nmoney from ("
                " select T1.GoodsID as goodsid,T2.CSID as csid,sum(T1.num) as num,sum(T1.nmoney) as nmoney"
                " from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode")
            .arg(f.purchase ? "S.Supplier" : "S.ClientName"));
  const bool goodsFilter = !f.categoryID.isEmpty() || !f.search.trimmed().isEmpty();
  if (goodsFilter)
    q.Add(" left join GoodsDetailInfo T6 on T6.GoodsID=T1.GoodsID left join GoodsInfo T5 on T5.StyleID=T6.StyleID");
  q.Add(" where 1=1");
  AddRange(q, "T2.TransDate", f.range);
  q.Add(" and " + TypeCol(f.range, "T2.TransType") + " like :tt", SideTypes(f.purchase));
  if (!f.csid.isEmpty()) q.Add(" and T2.CSID=:cs", f.csid);
  if (goodsFilter) AddGoods(q, f, "T5", "T6");
  q.Add(" group by T1.GoodsID,T2.CSID) TB left join GoodsDetailInfo D on D.GoodsID=TB.goodsid"
        " left join GoodsInfo G on G.StyleID=D.StyleID");
  q.Add(f.purchase ? " left join Supplierinfo S on S.Supplierid=TB.csid" : " left join ClientInfo S on S.ClientID=TB.csid");
  q.Add(" order by TB.csid,TB.goodsid");
  return Run(q);
}

PResultSet PayModeSums(const TDateRange& range, bool purchase) {
  TSql q;
  q.Add("select P.pmid as pmid,P.paymode as paymode,S.TotalMoney as TotalMoney from paymodeinfo P left join ("
        " select T1.paymode as pmid,sum(T1.paymoney) as TotalMoney from transinfo T3"
        " join trans_money_list T1 on T1.transcode=T3.Transcode where 1=1");
  AddRange(q, "T3.TransDate", range);
  q.Add(" and " + TypeCol(range, "T3.TransType") + " like :tt", SideTypes(purchase));
  q.Add(" group by T1.paymode) S on S.pmid=P.pmid order by P.pmid");
  return Run(q);
}

PResultSet PayModeLines(const TDateRange& range, bool purchase, const QString& pmid) {
  TSql q;
  q.Add("select T2.TransDate as transdate,T1.transcode as transcode,T1.paymode as paymode,T1.paymoney as paymoney"
        " from transinfo T2 join trans_money_list T1 on T1.transcode=T2.Transcode where 1=1");
  AddRange(q, "T2.TransDate", range);
  q.Add(" and " + TypeCol(range, "T2.TransType") + " like :tt", SideTypes(purchase));
  q.Add(" and +T1.paymode=:pm", pmid);  // the period first, not the mode's index
  q.Add(" order by T2.TransDate,T1.transcode");
  return Run(q);
}

PResultSet OtherChangeRows(const TRptFilter& f, const TChangeFilter& kind) {
  TSql q;
  q.Add(
      "select T1.TransDate as transdate,T2.TransCode as transcode,T1.TransType as transtype,T2.GoodsID as goodsid,"
      "T4.GoodsName as goodsname,T4.StyleID as styleid,T5.ColorName as colorname,T5.SizeName as sizename,"
      "T4.Unit as unit,T2.GoodsPrice as goodsprice,T2.rebate as rebate,T2.reprice as reprice,T2.num as num,"
      "T2.nmoney as nmoney,T3.OperName as opername"
      " from transinfo T1 join transdetail T2 on T2.TransCode=T1.Transcode left join OperInfo T3 on T3.OperID=T1.OperID"
      " left join GoodsDetailInfo T5 on T5.GoodsID=T2.GoodsID left join GoodsInfo T4 on T4.StyleID=T5.StyleID where 1=1");
  AddRange(q, "T1.TransDate", f.range);
  // Over all years the number prefixes pick the few stock documents through
  // the number's index; within a period the date index does.
  const QString tc = WholeRange(f.range) ? "T1.Transcode" : "+T1.Transcode";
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
      q.Add(" and " + tc + " like 'QT%' and +T1.TransType=:tt", kind.typeName);
      break;
  }
  if (!f.operID.isEmpty()) q.Add(" and T1.OperID=:op", f.operID);
  AddGoods(q, f, "T4", "T5");
  q.Add(" order by T1.TransDate,T2.TransCode,T2.rowid");
  return Run(q);
}

}  // namespace rpt
