// The statistics reports on a large shop: every report for a day, a month,
// a year and "所有", each against the plain query it replaces, on the same
// encrypted file through the same connection (RunSql, its statement cache).
// Prints the rows of both (they must agree), both times and the ratio.
//
//   bench_reports [--docs N] [--db PATH] [--no-literal] [--posting] [--pages]
//                 [--only TEXT]...
//
// --only runs only the reports whose name holds TEXT (may be given again).
//
// --pages measures only the line lists as their windows read them (first
// part, count and totals), every part joined checked against the plain query.
//
// --posting measures only what the summary triggers add to a counter posting.
//
// --rebuild fills the report summaries of PATH again from its lines (as
// "tavictl check --fix" does; run it on a copy) and prints each statement's
// time.
//
//   bench_reports --shop DIR [--runs N] [--no-literal] [--no-floor] [--only TEXT]... [--period NAME]...
//
// --shop reads the shop of DIR (its data/tavidb.db with the key of its
// Setup.ini, opened read-only: e.g. the shop of "tavictl init --size
// 500000"), whose summaries must be of this build's layout. Every view (a
// report and a period of the drop-down: 当天, 当月, 当年, 所有, and 昨天 and
// 上月, days and months with documents) as its window reads it (a line
// list's first part, its count and footers: "page+footers"; any other
// report whole) against its floor: what a plain program reads for the same
// rows from the same file and cache, the period as a range of the date
// index (lists: the first part in order and the footers' sums over the
// lines; reports: the lines of the period grouped). Program and floor run in
// turn, N times each (5; once each when the floor takes over 3 s), medians.
// Then every part of the view joined and its footers against the literal
// query of the window (--no-literal skips this; it reads every line of
// every year for each view). --sql TEXT [--value V]... prints one
// statement's plan and times on the shop.
//
//   bench_reports --server [--home DIR] [--pgdb NAME] [--remake] [--explain] [--only TEXT]...
//
// --server times what each report window reads on a PostgreSQL server (the
// server of TAVI_PG_HOST, TAVI_PG_PORT, TAVI_PG_USER, TAVI_PG_PASSWORD, e.g.
// TAVI_PG_DURABLE=1 scripts/pg_test_server.sh start DIR) beside the same
// shop's file: the shop of DIR (default /tmp/tavi_bench_reports_server; made
// once as "tavictl init --size 41667" makes it, 500,004 variants and a year
// of documents, when DIR has no database) moved to the server database NAME
// (default tavi_bench_reports) as "tavictl migrate" moves it, once (kept for
// the next run; --remake moves it again). For each report and period: the
// program on the file, the program on the server, and the server's floor:
// the statements the program sent, prepared once and run raw through libpq,
// every value read; the rows of both engines must agree. --explain prints
// the server's plan (EXPLAIN ANALYZE) of each statement of a read over its
// goal.
//
// Goals: a day or a month under 50 ms, a year under 0.5 s, "所有" under 2 s,
// for what a window runs: the summary reports whole, the line lists their
// first part with the count and the footers' totals. On the build machine
// (2 cores, quiet; 500,000 documents, 2,001,278 lines), slowest per period:
// a day 6.8 ms (sales list), a month 39.5 ms (sales list), a year 108.5 ms
// (sales list), "所有" 583.7 ms (stock changes); 0 over, every result equal
// to the plain query's. The literal queries took 0.07-16.6 s.
//
// The shop is made once per PATH (default /tmp/tavi_bench_reports.db):
// N documents (default 500000) over five years ending today, four lines each
// on average, sales and returns, purchases and returns, stock changes and
// stock-takes, one or two payment lines per document, income and expenses.
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ctime>
#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>

#include "app_env.h"
#include "db_upgrade.h"
#include "pg_admin.h"
#include "pg_migrate.h"
#include "pg_schema.h"
#include "sys_set.h"
#include "dm.h"
#include "newdb.h"
#include "paged_rows.h"
#include "report_query.h"
#include "rpt_sum.h"
#include "bench_server_shop.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;
QString U(const char* s) { return QString::fromUtf8(s); }
const char* kKey = "pelmud";

// The processor time of this thread (ms): what a run costs on a machine other
// programs do not share, beside the wall time the goals are measured in.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
QString LoadAvg() {
  QFile f("/proc/loadavg");
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString();
}

// The median time of `runs` runs of `body(i)`, each in a transaction that
// is rolled back, after `drop` (when given) took triggers away.
double RolledBack(TDM& dm, int runs, const std::function<void()>& drop, const std::function<void(int)>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    dm.BeginTrans();
    if (drop) drop();
    const auto t0 = Clock::now();
    body(i);
    times.push_back(Ms(t0, Clock::now()));
    dm.RollbackTrans();
  }
  return Median(times);
}

// What the summary triggers add to a counter posting: a bill's header, five
// lines and two payment lines by the checkout's statements, with the
// triggers and with them dropped, inside a transaction that is rolled back
// (the file stays as it was). Median of the statements' time.
void PostingCost(TDM& dm) {
  const QDate day = QDate::currentDate();
  auto post = [&](int i) {
    const QString code = "XS" + day.toString("yyMMdd") + QString("999%1").arg(i, 4, 10, QChar('0'));
    dm.RunSql("Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
              "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:a,:b,:c,'0000',0,500,0,500,500,0,'','','000',-1)",
              {code, DateText(day) + " 12:00:00", U("销售出库")}, true);
    for (int l = 0; l < 5; ++l) {
      const QString gid = QString("K%1").arg(100 + l * 37 + i, 5, 10, QChar('0')) + "03";
      dm.RunSql("Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
                "values(:a,:b,50,100,1,100,1,100,'')",
                {code, gid}, true);
      dm.RunSql("update GoodsDetailInfo set CurStorageCount=CurStorageCount-1 where GoodsID=:g", {gid}, true);
    }
    dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,'PM001',300)", {code}, true);
    dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,'PM003',200)", {code}, true);
  };
  const double with = RolledBack(dm, 41, {}, post);
  const double without = RolledBack(dm, 41, [&] { rptsum::DropTriggers(dm); }, post);
  std::printf("5-line counter posting (statements, before the commit): with the summary triggers %.2f ms, "
              "without %.2f ms, the triggers add %.2f ms\n",
              with, without, with - without);
  if (dm.IsServer()) return;
  // A stock-in changes the cost of each style it brings: the lines of the
  // style's codes move to the new cost in the category summary. The cost
  // of 20 styles that have sold changed (statements, rolled back), with the
  // goods trigger and without it.
  QStringList styles;
  for (PResultSet rs = dm.RunSql("select distinct D.StyleID from GoodsDetailInfo D join (select GoodsID from "
                                 "transdetail order by rowid desc limit 200) L on L.GoodsID=D.GoodsID limit 20");
       rs && !rs->Eof(); rs->Next())
    styles << rs->Str("StyleID");
  qlonglong lines = 0;
  for (const QString& st : styles)
    lines += dm.Scalar("select count(*) from transdetail where GoodsID in (select GoodsID from GoodsDetailInfo where "
                       "StyleID=:s)", {st}).toLongLong();
  auto change = [&](int) {
    for (const QString& st : styles)
      dm.RunSql("update GoodsInfo set CostPrice=CostPrice+0.5 where StyleID=:s", {st}, true);
  };
  const double costWith = RolledBack(dm, 11, {}, change);
  const double costWithout =
      RolledBack(dm, 11, [&] { dm.RunSql("drop trigger if exists rpt_goodsinfo_au", {}, true); }, change);
  std::printf("cost changed of %lld styles (%lld lines of their codes): with the summary trigger %.2f ms, without "
              "%.2f ms\n",
              static_cast<qlonglong>(styles.size()), lines, costWith, costWithout);
}

// "所有" of the goods sales report lists every sale line there is (1.5
// million rows on the large shop): it runs for the returns only there, both
// sides alike, to keep the benchmark's memory within the machine's.
bool gReturnsOnly = false;
// Whether the footers' totals count the rows: the gross profit and client
// windows show no count and leave it out (the footers are checked with it).
bool gCountRows = true;

const int kStyles = 5000, kClients = 20000, kSuppliers = 50, kOpers = 5;

void Fill(TDM& dm, int docs, const QDate& today) {
  QRandomGenerator rng(20261213);
  {
    TTransGuard tr(dm);
    for (int p = 1; p <= 8; ++p) {
      const QString pid = QString("%1").arg(p, 3, 10, QChar('0'));
      dm.RunSql("insert into goodscategory(categoryid,category,unit,parentid) values(:a,:b,'件','0')",
                {pid, U("大类%1").arg(p)}, true);
      for (int c = 1; c <= 3; ++c)
        dm.RunSql("insert into goodscategory(categoryid,category,unit,parentid) values(:a,:b,'件',:c)",
                  {pid + QString("%1").arg(c, 3, 10, QChar('0')), U("小类%1-%2").arg(p).arg(c), pid}, true);
    }
    for (int b = 1; b <= 20; ++b)
      dm.RunSql("insert into BrandInfo(BrandID,Brand) values(:a,:b)", {QString("BR%1").arg(b, 2, 10, QChar('0')), U("品牌%1").arg(b)}, true);
    for (int o = 1; o < kOpers; ++o)
      dm.RunSql("insert into operinfo(operid,opername,isstop,psw,rights,isdef) values(:a,:b,0,'','',0)",
                {QString("%1").arg(o, 3, 10, QChar('0')), U("店员%1").arg(o)}, true);
    for (int s = 0; s < kSuppliers; ++s)
      dm.RunSql("insert into Supplierinfo(Supplierid,Supplier,jianma,balance) values(:a,:b,'GHS',0)",
                {QString("S%1").arg(s, 3, 10, QChar('0')), U("供货商%1").arg(s)}, true);
    dm.RunSql("insert into paymodeinfo(pmid,paymode,remark,issys) values('PM010','微信','',0)", {}, true);
    for (int i = 0; i < kStyles; ++i) {
      const QString sid = QString("K%1").arg(i, 5, 10, QChar('0'));
      const int p = 1 + i % 8, c = 1 + (i / 8) % 3;
      const QString cat = QString("%1%2").arg(p, 3, 10, QChar('0')).arg(c, 3, 10, QChar('0'));
      const double price = 50 + (i % 40) * 10;
      dm.RunSql("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Season,Unit,TagPrice,InPrice,CostPrice,"
                "SalePrice1,SalePrice2,SalePrice3,SalePrice4) values(:a,:b,:c,:d,:e,'',:u,:f,:g,:h,:s1,:s2,:s3,:s4)",
                {sid, U("款式%1").arg(i), QString("KS%1").arg(i), cat, QString("BR%1").arg(1 + i % 20, 2, 10, QChar('0')),
                 U("件"), price, price / 2, price / 2, price, price, price, price},
                true);
      for (int v = 0; v < 12; ++v)
        dm.RunSql("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount) values(:a,:b,:c,:d,:e,10)",
                  {sid, sid + QString("%1").arg(v, 2, 10, QChar('0')), U("色%1").arg(v / 4), QString("S%1").arg(v % 4),
                   QString("69%1%2").arg(i, 6, 10, QChar('0')).arg(v, 2, 10, QChar('0'))},
                  true);
    }
    for (int i = 0; i < kClients; ++i)
      dm.RunSql("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,RegDate,PSW,Balance,Integral,CRebate,State,UsedPrice) "
                "values(:a,:b,'HY','MV01','2020-01-01','',0,0,1,'正常','售价1')",
                {QString("C%1").arg(i, 6, 10, QChar('0')), U("会员%1").arg(i)}, true);
    tr.Commit();
  }
  const QDate start = today.addYears(-5).addDays(1);
  const int days = start.daysTo(today) + 1;
  int done = 0;
  for (int day = 0; day < days; ++day) {
    const QDate d = start.addDays(day);
    const int perDay = docs / days + (day < docs % days ? 1 : 0);
    TTransGuard tr(dm);
    for (int k = 0; k < perDay; ++k, ++done) {
      const int kind = static_cast<int>(rng.bounded(100));
      QString prefix, type, csid;
      int sign = 1;
      if (kind < 70) { prefix = "XS"; type = U("销售出库"); }
      else if (kind < 78) { prefix = "XT"; type = U("销售退货"); sign = -1; }
      else if (kind < 93) { prefix = "CG"; type = U("采购进货"); }
      else if (kind < 95) { prefix = "CT"; type = U("采购退货"); sign = -1; }
      else if (kind < 99) { prefix = "QT"; type = rng.bounded(2) ? U("报损出库") : U("赠品入库"); }
      else { prefix = "PD"; type = U("库存盘点"); }
      const bool buy = prefix == "CG" || prefix == "CT";
      if (buy) csid = QString("S%1").arg(rng.bounded(kSuppliers), 3, 10, QChar('0'));
      else if (prefix == "XS" || prefix == "XT")
        csid = rng.bounded(3) ? QString("0000") : QString("C%1").arg(rng.bounded(kClients), 6, 10, QChar('0'));
      const QString oper = QString("%1").arg(rng.bounded(kOpers), 3, 10, QChar('0'));
      const QString code = prefix + d.toString("yyMMdd") + oper + QString("%1").arg(k + 1, 4, 10, QChar('0'));
      const int lines = 1 + static_cast<int>(rng.bounded(7));  // 1..7, four on average
      double total = 0;
      for (int l = 0; l < lines; ++l) {
        const int st = static_cast<int>(rng.bounded(kStyles));
        const QString gid = QString("K%1").arg(st, 5, 10, QChar('0')) + QString("%1").arg(rng.bounded(12), 2, 10, QChar('0'));
        const double price = 50 + (st % 40) * 10;
        const double cost = price / 2 + rng.bounded(5) * 2;  // the moving cost differs from line to line
        const double rebate = rng.bounded(4) == 0 ? 0.9 : 1.0;
        const int num = sign * (1 + static_cast<int>(rng.bounded(3)));
        total += price * rebate * num;
        dm.RunSql("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
                  "values(:a,:b,:c,:d,:e,:f,:g,:h,'')",
                  {code, gid, cost, price, rebate, price * rebate, num, price * rebate * num}, true);
      }
      const QString when = d.toString("yyyy-MM-dd") + QString(" %1:%2:%3").arg(8 + k % 14, 2, 10, QChar('0'))
                               .arg(k % 60, 2, 10, QChar('0')).arg((k * 7) % 60, 2, 10, QChar('0'));
      dm.RunSql("insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,"
                "PayMoney,ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:a,:b,:c,:d,0,:e,0,:e2,:e3,0,'','',:f,:g)",
                {code, when, type, csid, total, total, total, oper, buy ? 1 : -1}, true);
      if (prefix != "QT" && prefix != "PD") {
        if (rng.bounded(4) == 0) {
          dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:a,'PM002',:b)", {code, total / 2}, true);
          dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:a,'PM010',:b)", {code, total - total / 2}, true);
        } else {
          dm.RunSql("insert into trans_money_list(transcode,paymode,paymoney) values(:a,:m,:b)",
                    {code, rng.bounded(2) ? "PM001" : "PM003", total}, true);
        }
      }
    }
    dm.RunSql("insert into costinfo(cid,eventdate,inmoney,outmoney,operid,remark,inout) values(1,:d,0,:m,'000','','支出')",
              {d.toString("yyyy-MM-dd") + " 18:00:00", 20 + day % 50}, true);
    if (day % 7 == 0)
      dm.RunSql("insert into costinfo(cid,eventdate,inmoney,outmoney,operid,remark,inout) values(2,:d,:m,0,'000','','收入')",
                {d.toString("yyyy-MM-dd") + " 19:00:00", 100 + day % 30}, true);
    tr.Commit();
  }
  std::printf("filled %d documents over %d days\n", done, days);
}

// A row's text from some of its columns (numbers to 2 decimals, null empty);
// the sorted texts of two results are the same when both hold the same rows.
QStringList Keys(const PResultSet& rs, const QStringList& cols) {
  QStringList out;
  if (!rs) return out;
  out.reserve(rs->RecordCount());
  for (int r = 0; r < rs->RecordCount(); ++r) {
    QString k;
    for (const QString& c : cols) {
      const QVariant v = rs->Value(r, c);
      if (v.isNull()) k += "|";
      else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        k += QString::number(v.toDouble() + 0.0, 'f', 2) + "|";
      else k += v.toString().toLower() + "|";
    }
    out << k;
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct TCase {
  QString name;
  std::function<PResultSet(const TDateRange&, const QDate&, const QDate&)> program;
  QString literal;                                   // the plain query; :D1, :D2 then extra values
  std::function<QVariantList(const QDate&, const QDate&)> values;
  QStringList keys;
  // A line list shown a part at a time: the rows of a part after a line
  // (null: the first), and the count and totals of the footers.
  std::function<PResultSet(const TDateRange&, int, const rpt::TLineKey*)> page;
  std::function<rpt::TLineTotals(const TDateRange&)> totals;
  // The place after a page's last row (default: the line lists' key).
  std::function<bool(const PResultSet&, rpt::TLineKey*)> lastKey;
  // The floor: what a plain program runs for the same rows (a line list's
  // first part and its footers' sums; any other report whole), the period
  // as a range of the moment index (:d1, :d2 = first day, day after the
  // last), then `floorValues`. The first statement's rows are compared with
  // the program's.
  QStringList floorSql;
  QVariantList floorValues;
  bool floorMonths = false;  // the floor reads the whole months of the period
};

// The gross profit's pages continue after a goods code (held as `code`).
bool LastGoods(const PResultSet& rs, rpt::TLineKey* key) {
  if (!rs || rs->RecordCount() == 0) return false;
  key->code = rs->Value(rs->RecordCount() - 1, "goodsid").toString();
  return true;
}

constexpr int kPart = TPagedRows::kChunk;       // the parts a report window reads while scrolling
constexpr int kFirstPart = TPagedRows::kFirst;  // and its first part, what the user waits for

// Every part of a line list joined, each read after the last line of the one
// before, as the window reads them while the user scrolls.
PResultSet AllParts(const TCase& c, const TDateRange& r, int* parts) {
  std::vector<QVector<QVariant>> rows;
  PResultSet first;
  rpt::TLineKey key;
  *parts = 0;
  for (;;) {
    PResultSet rs = c.page(r, kPart, *parts ? &key : nullptr);
    ++*parts;
    if (!rs) break;
    if (!first) first = rs;
    for (int i = 0; i < rs->RecordCount(); ++i) rows.push_back(rs->RowValues(i));
    if (rs->RecordCount() < kPart || !(c.lastKey ? c.lastKey(rs, &key) : rpt::LastKey(rs, &key))) break;
  }
  return first ? std::make_shared<TResultSet>(first->Columns(), std::move(rows)) : first;
}

// ---------------------------------------------------------------- the server

struct TPeriod {
  QString name;
  QDate from, to;
  double goalMs;
};

// What a report window reads for a period: a line list its first part with
// the count and the footers' totals, any other report whole.
PResultSet WindowRead(const TCase& c, const TPeriod& p) {
  const TDateRange r = DateRange(p.from, p.to);
  if (!c.page) return c.program(r, p.from, p.to);
  PResultSet rs = c.page(r, kFirstPart, nullptr);
  gCountRows = false;
  c.totals(r);
  gCountRows = true;
  return rs;
}

// A row's text as Keys makes it, for results of either engine: the server
// gives exact numbers as texts ("12.3400").
QStringList AnyKeys(const PResultSet& rs, const QStringList& cols) {
  QStringList out;
  for (int r = 0; rs && r < rs->RecordCount(); ++r) {
    QString k;
    for (const QString& c : cols) {
      const QVariant v = rs->Value(r, c);
      bool number = false;
      const double d = v.toString().toDouble(&number);
      if (v.isNull()) k += "|";
      else if (number) k += QString::number(d + 0.0, 'f', 2) + "|";
      else k += v.toString().toLower() + "|";
    }
    out << k;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The floor on the server: the statements, prepared once on a plain libpq
// connection, values sent as texts as the data module sends them, every
// value of every row read.
class TRawPg {
 public:
  explicit TRawPg(PGconn* c) : c_(c) {}
  ~TRawPg() { PQfinish(c_); }
  bool Run(const QString& sql, const QVariantList& values) {
    auto it = std::find(texts_.begin(), texts_.end(), sql);
    QByteArray name = "raw" + QByteArray::number(it - texts_.begin());
    if (it == texts_.end()) {
      int params = 0;
      const QByteArray text = TDM::TranslateServerSql(sql, &params).toUtf8();
      PGresult* r = PQprepare(c_, name.constData(), text.constData(), params, nullptr);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) {
        std::fprintf(stderr, "prepare: %s\n", PQerrorMessage(c_));
        return false;
      }
      texts_.push_back(sql);
    }
    std::vector<QByteArray> hold;
    std::vector<const char*> ptr;
    for (const QVariant& v : values) hold.push_back(v.isNull() ? QByteArray() : v.toString().toUtf8());
    for (size_t i = 0; i < hold.size(); ++i) ptr.push_back(values[int(i)].isNull() ? nullptr : hold[i].constData());
    PGresult* r = PQexecPrepared(c_, name.constData(), static_cast<int>(ptr.size()), ptr.data(), nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "run: %s\n", PQerrorMessage(c_));
    const int rows = PQntuples(r), cols = PQnfields(r);
    for (int i = 0; i < rows; ++i)
      for (int k = 0; k < cols; ++k)
        if (!PQgetisnull(r, i, k)) sink_ += static_cast<size_t>(PQgetlength(r, i, k)) + (PQgetvalue(r, i, k)[0] != 0);
    PQclear(r);
    return ok;
  }
  // The server's plan of a statement as it ran (EXPLAIN ANALYZE), a line each.
  QStringList Explain(const QString& sql, const QVariantList& values) {
    int params = 0;
    const QByteArray text = "explain (analyze, buffers) " + TDM::TranslateServerSql(sql, &params).toUtf8();
    std::vector<QByteArray> hold;
    std::vector<const char*> ptr;
    for (const QVariant& v : values) hold.push_back(v.toString().toUtf8());
    for (size_t i = 0; i < hold.size(); ++i) ptr.push_back(values[int(i)].isNull() ? nullptr : hold[i].constData());
    PGresult* r = PQexecParams(c_, text.constData(), static_cast<int>(ptr.size()), nullptr, ptr.data(), nullptr, nullptr, 0);
    QStringList out;
    for (int i = 0; i < PQntuples(r); ++i) out << QString::fromUtf8(PQgetvalue(r, i, 0));
    if (PQresultStatus(r) != PGRES_TUPLES_OK) out << QString::fromUtf8(PQerrorMessage(c_));
    PQclear(r);
    return out;
  }
  size_t sink_ = 0;

 private:
  PGconn* c_;
  std::vector<QString> texts_;
};


// Each report and period on the file (DM(), open) and on the server.
int OnServer(const std::vector<TCase>& cases, const std::vector<TPeriod>& periods, const TDbConfig& target,
             bool explain) {
  TDM server;
  QString err;
  if (!server.Open(target, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  {
    TDM::SetThreadInstance(&server);
    UpdateDataBase(server);
    RefreshStatistics(server);
    TDM::SetThreadInstance(nullptr);
  }
  PGconn* c = pgadmin::Connect(target, target.dbname, &err);
  if (!c) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  TRawPg raw(c);
  std::printf("documents %lld, variants %lld on both; the window's read (line lists: first part of %d + count + "
              "totals), best of 3\n",
              DM().Scalar("select count(*) from transinfo").toLongLong(),
              DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong(), kFirstPart);
  std::printf("%-18s %-6s %8s %10s %10s %10s %9s %9s %s\n", "report", "period", "rows", "file ms", "server ms",
              "floor ms", "srv/file", "srv/floor", "");
  int over = 0, differ = 0;
  for (const TCase& cs : cases) {
    for (const TPeriod& p : periods) {
      gReturnsOnly = cs.name == U("商品销售统计") && p.from.year() == 1900;
      auto best = [&](TDM& dm, PResultSet* last) {
        TDM::SetThreadInstance(&dm == &DM() ? nullptr : &dm);
        double ms = 1e18;
        for (int round = 0; round < 3; ++round) {
          const auto t0 = Clock::now();
          *last = WindowRead(cs, p);
          ms = std::min(ms, Ms(t0, Clock::now()));
        }
        TDM::SetThreadInstance(nullptr);
        return ms;
      };
      PResultSet onFile, onServer;
      const double fileMs = best(DM(), &onFile);
      const double serverMs = best(server, &onServer);
      // The statements of one more read, replayed raw.
      std::vector<std::pair<QString, QVariantList>> sent;
      server.SetTrace([&](const QString& sql, const QVariantList& v, bool) { sent.push_back({sql, v}); });
      TDM::SetThreadInstance(&server);
      WindowRead(cs, p);
      TDM::SetThreadInstance(nullptr);
      server.SetTrace({});
      double floorMs = 1e18;
      bool rawOk = true;
      for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        for (const auto& st : sent) rawOk = raw.Run(st.first, st.second) && rawOk;
        floorMs = std::min(floorMs, Ms(t0, Clock::now()));
      }
      const bool same = AnyKeys(onFile, cs.keys) == AnyKeys(onServer, cs.keys);
      if (!same || !rawOk) ++differ;
      if (serverMs > p.goalMs) ++over;
      std::printf("%-18s %-6s %8d %10.1f %10.1f %10.1f %9.2f %9.2f %s%s%s\n",
                  qPrintable(cs.name + (gReturnsOnly ? U("(退货)") : QString())), qPrintable(p.name),
                  onServer ? onServer->RecordCount() : 0, fileMs, serverMs, floorMs,
                  fileMs > 0 ? serverMs / fileMs : 0.0, floorMs > 0 ? serverMs / floorMs : 0.0,
                  same ? "" : "ROWS DIFFER ", rawOk ? "" : "FLOOR FAILED ", serverMs > p.goalMs ? "OVER GOAL" : "");
      if (explain && serverMs > p.goalMs) {
        for (const auto& st : sent) {
          std::printf("  %s\n", qPrintable(TDM::TranslateServerSql(st.first, nullptr)));
          for (const QString& l : raw.Explain(st.first, st.second)) std::printf("    %s\n", qPrintable(l));
        }
      }
      std::fflush(stdout);
    }
  }
  std::printf("on the server: over the time goal %d, results differing from the file's %d\n", over, differ);
  std::printf("load average at the end: %s\n", qPrintable(LoadAvg()));
  return differ ? 1 : 0;
}

// ---------------------------------------------------------- a shop's file

// The floor of a view: the case's plain statements over the period (a
// report by months over the months of its dates), every value read.
PResultSet RunFloor(TDM& dm, const TCase& c, const TPeriod& p, bool returnsOnly, qlonglong* sink) {
  const TDateRange r = c.floorMonths ? rpt::MonthRange(p.from, p.to) : DateRange(p.from, p.to);
  PResultSet first;
  for (QString sql : c.floorSql) {
    if (returnsOnly) sql.replace("'" + U("销售%") + "'", "'" + U("销售退货") + "'");
    PResultSet rs = dm.RunSql(sql, QVariantList{r.From, r.ToNext} + c.floorValues);
    for (int i = 0; rs && i < rs->RecordCount(); ++i)
      for (const QVariant& v : rs->RowValues(i)) *sink += v.isNull() ? 0 : 1;
    if (!first) first = rs ? rs : std::make_shared<TResultSet>(QStringList{}, std::vector<QVector<QVariant>>{});
  }
  return first;
}

// Every view (report x period) of a shop's file, as the user meets it: the
// window's read (a line list's first part with its count and footers, any
// other report whole) against its floor, `runs` of each taken in turn,
// medians; then every part of the view joined against the literal query
// (with `literal`), the footers against the rows they total. A goods sales
// list of over a million lines is compared for its returns only (millions of
// sale lines do not fit the benchmark's memory twice).
int ShopViews(TDM& dm, const std::vector<TCase>& cases, const std::vector<TPeriod>& periods, bool literal, int runs,
              bool withFloor) {
  const QString sale = "'" + U("销售%") + "'";
  std::printf("documents %lld, lines %lld, variants %lld; the window's read (line lists: first part of %d + count + "
              "footers), median of %d runs each, program and floor in turn\n",
              dm.Scalar("select count(*) from transinfo").toLongLong(),
              dm.Scalar("select count(*) from transdetail").toLongLong(),
              dm.Scalar("select count(*) from GoodsDetailInfo").toLongLong(), kFirstPart, runs);
  std::printf("%-18s %-5s %8s %10s %13s %9s %8s %7s %9s %10s %s\n", "report", "period", "rows", "program ms",
              "page+footers", "floor ms", "floor rw", "ratio", "rows(lit)", "literal ms", "");
  int over = 0, differ = 0;
  qlonglong sink = 0;
  for (const TCase& c : cases) {
    for (const TPeriod& p : periods) {
      const TDateRange r = DateRange(p.from, p.to);
      gReturnsOnly = false;
      std::vector<double> prog, floor, pageMs, footMs;
      PResultSet shown, floorRows;
      // A floor that reads for seconds (a year of lines) is taken once, and
      // so is the program then: the same number of runs for both.
      for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        if (c.page) {
          shown = c.page(r, kFirstPart, nullptr);
          const auto t1 = Clock::now();
          gCountRows = false;
          c.totals(r);
          gCountRows = true;
          pageMs.push_back(Ms(t0, t1));
          footMs.push_back(Ms(t1, Clock::now()));
        } else {
          shown = WindowRead(c, p);
        }
        prog.push_back(Ms(t0, Clock::now()));
        if (!withFloor) continue;
        t0 = Clock::now();
        floorRows = RunFloor(dm, c, p, false, &sink);
        floor.push_back(Ms(t0, Clock::now()));
        if (floor.back() > 3000) break;
      }
      const double progMs = Median(prog), floorMs = Median(floor);
      if (progMs > p.goalMs) ++over;
      // The rows: every part joined, the footers, the literal query.
      const bool longSales =
          c.name == U("商品销售统计") &&
          dm.Scalar("select total(nline) from rpt_day where day>=:d1 and day<:d2 and TransType like :t",
                    {r.From, r.ToNext, U("销售%")}).toDouble() > 1e6;
      gReturnsOnly = longSales;
      QString note;
      int rows = 0, litRows = -1;
      double litMs = 0;
      if (literal) {
        PResultSet all;
        if (c.page) {
          int parts = 0;
          all = AllParts(c, r, &parts);
          const rpt::TLineTotals t = c.totals(r);
          Money num, money, profit;
          const char* moneyCol = c.name == U("收款方式明细") ? "paymoney" : "nmoney";
          const int n = all ? all->RecordCount() : 0;
          for (int i = 0; i < n; ++i) {
            if (all->FieldIndex("num") >= 0) num += Money::FromVariant(all->Value(i, "num"));
            money += Money::FromVariant(all->Value(i, moneyCol));
            if (all->FieldIndex("LiRun") >= 0) profit += Money::FromVariant(all->Value(i, "LiRun"));
          }
          const bool hasNum = n && all->FieldIndex("num") >= 0;
          if (t.rows != n || (hasNum && Money::FromDouble(t.num) != num) || t.nmoney != money ||
              (n && all->FieldIndex("LiRun") >= 0 && t.liRun != profit)) {
            ++differ;
            note += "FOOTERS DIFFER ";
          }
        } else {
          all = c.program(r, p.from, p.to);
        }
        rows = all ? all->RecordCount() : 0;
        QString sql = c.literal;
        if (gReturnsOnly) sql.replace(sale, "'" + U("销售退货") + "'");
        const auto t0 = Clock::now();
        PResultSet lit = dm.RunSql(sql, c.values(p.from, p.to));
        litMs = Ms(t0, Clock::now());
        litRows = lit ? lit->RecordCount() : 0;
        if (Keys(lit, c.keys) != Keys(all, c.keys)) {
          ++differ;
          note += "ROWS DIFFER ";
        }
      } else {
        rows = shown ? shown->RecordCount() : 0;
      }
      gReturnsOnly = false;
      if (progMs > p.goalMs) note += "OVER GOAL";
      const QString parts =
          c.page ? QString("%1+%2").arg(Median(pageMs), 0, 'f', 1).arg(Median(footMs), 0, 'f', 1) : QString("-");
      std::printf("%-18s %-5s %8d %10.1f %13s %9.1f %8d %7.2f %9d %10.0f %s%s\n", qPrintable(c.name),
                  qPrintable(p.name), rows, progMs, qPrintable(parts), floorMs, floorRows ? floorRows->RecordCount() : 0,
                  floorMs > 0 ? progMs / floorMs : 0.0, litRows, litMs, longSales && literal ? "(rows: returns) " : "",
                  qPrintable(note));
      std::fflush(stdout);
    }
  }
  std::printf("views over their goal: %d, differing from the literal query: %d (read %lld floor values)\n", over,
              differ, sink);
  std::printf("load average at the end: %s\n", qPrintable(LoadAvg()));
  return differ ? 1 : 0;
}

QVariantList Days(const QDate& a, const QDate& b) { return {a.toString("yyyy-MM-dd"), b.toString("yyyy-MM-dd")}; }
QVariantList DaysSearch(const QDate& a, const QDate& b) { return Days(a, b) << "%%" << "%%" << "%%" << "%%" << "%%"; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int docs = 500000;
  QString path = "/tmp/tavi_bench_reports.db";
  bool literal = true, postingOnly = false, pagesOnly = false, rebuildOnly = false, onServer = false, remake = false,
       explain = false;
  QString home = "/tmp/tavi_bench_reports_server", pgdb = "tavi_bench_reports", shop;
  int runs = 5;
  QString sqlText;
  QVariantList sqlValues;
  QStringList periodNames;
  bool withFloor = true;
  QStringList only;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--server") onServer = true;
    else if (args[i] == "--home" && i + 1 < args.size()) home = args[++i];
    else if (args[i] == "--pgdb" && i + 1 < args.size()) pgdb = args[++i];
    else if (args[i] == "--remake") remake = true;
    else if (args[i] == "--explain") explain = true;
    else if (args[i] == "--docs" && i + 1 < args.size()) docs = args[++i].toInt();
    else if (args[i] == "--db" && i + 1 < args.size()) path = args[++i];
    else if (args[i] == "--no-literal") literal = false;
    else if (args[i] == "--posting") postingOnly = true;
    else if (args[i] == "--pages") pagesOnly = true;
    else if (args[i] == "--rebuild") rebuildOnly = true;
    else if (args[i] == "--only" && i + 1 < args.size()) only << args[++i];
    else if (args[i] == "--shop" && i + 1 < args.size()) shop = args[++i];
    else if (args[i] == "--runs" && i + 1 < args.size()) runs = std::max(1, args[++i].toInt());
    else if (args[i] == "--sql" && i + 1 < args.size()) sqlText = args[++i];
    else if (args[i] == "--period" && i + 1 < args.size()) periodNames << args[++i];
    else if (args[i] == "--no-floor") withFloor = false;
    else if (args[i] == "--value" && i + 1 < args.size()) sqlValues << args[++i];
  }
  const QDate today = QDate::currentDate();
  QString err;
  QString key = kKey;
  TDbConfig target;
  if (onServer) {
    if (qEnvironmentVariableIsEmpty("TAVI_PG_HOST")) {
      std::printf("bench_reports --server: skipped: TAVI_PG_HOST is not set (start a server with "
                  "scripts/pg_test_server.sh start DIR and source DIR/env)\n");
      return 0;
    }
    if (!home.endsWith('/')) home += '/';
    app::SetAppPath(home);
    ResetSysSet(home);
    key = SysSet().DbPassword();
    path = home + "data/tavidb.db";
    target = TDbConfig::FromTestEnv(pgdb);
    literal = false;
    if (!QFile::exists(path)) {
      // The large shop of "tavictl init --size 41667".
      if (!newdb::CreateDatabase(path, key, &err)) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        return 1;
      }
      TDM fill;
      if (!fill.Open(path, key, &err)) return 1;
      const auto t0 = Clock::now();
      newdb::FillLarge(fill, 41667, newdb::FillMode::Bulk,
                       [](const QString& stage) { std::printf("  %s\n", qPrintable(stage)); });
      std::printf("file shop made in %.0f s\n", Ms(t0, Clock::now()) / 1000);
    }
    if (!bench::ServerShop(target, path, key, remake)) return 1;
  } else if (!shop.isEmpty()) {
    // A shop's own file, its key from its settings, only read.
    if (!shop.endsWith('/')) shop += '/';
    app::SetAppPath(shop);
    ResetSysSet(shop);
    key = SysSet().DbPassword();
    path = shop + "data/tavidb.db";
    DM().SetReadOnly(!postingOnly);  // the posting's statements are rolled back
  } else if (!QFile::exists(path)) {
    if (!newdb::CreateDatabase(path, key, &err)) {
      std::fprintf(stderr, "%s\n", qPrintable(err));
      return 1;
    }
    TDM fill;
    if (!fill.Open(path, key, &err)) return 1;
    const auto t0 = Clock::now();
    Fill(fill, docs, today);
    std::printf("fill took %.0f s\n", Ms(t0, Clock::now()) / 1000);
  }
  TDM& dm = DM();
  if (!dm.Open(path, key, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  if (rebuildOnly) {
    rptsum::SetStepNote([](const char* step, double ms) { std::printf("  %-16s %9.1f s\n", step, ms / 1000); });
    const auto t0 = Clock::now();
    const double c0 = CpuMs();
    TTransGuard tr(dm);
    rptsum::Install(dm);
    rptsum::Rebuild(dm);
    tr.Commit();
    std::printf("rebuild of the summaries took %.1f s (processor %.1f s)\n", Ms(t0, Clock::now()) / 1000,
                (CpuMs() - c0) / 1000);
    return 0;
  }
  if (!shop.isEmpty() && !sqlText.isEmpty()) {
    // One statement's plan and time (values: the remaining --value arguments).
    for (PResultSet rs = dm.RunSql("explain query plan " + sqlText, sqlValues); rs && !rs->Eof(); rs->Next())
      std::printf("  %s\n", qPrintable(rs->Str("detail")));
    for (int i = 0; i < 3; ++i) {
      const auto t0 = Clock::now();
      PResultSet rs = dm.RunSql(sqlText, sqlValues);
      std::printf("%d rows in %.1f ms\n", rs ? rs->RecordCount() : 0, Ms(t0, Clock::now()));
    }
    return 0;
  }
  if (!shop.isEmpty()) {
    if (!rptsum::Current(dm)) {
      std::fprintf(stderr, "the shop's report summaries are of another layout: open it once with this build\n");
      return 1;
    }
  } else {
    // As the program does when it starts: an older file gets the report
    // summaries, filled from its lines once.
    const auto t0 = Clock::now();
    UpdateDataBase(dm);
    std::printf("structure update (summaries) took %.1f s\n", Ms(t0, Clock::now()) / 1000);
  }
  std::printf("documents %lld, lines %lld\n", dm.Scalar("select count(*) from transinfo").toLongLong(),
              dm.Scalar("select count(*) from transdetail").toLongLong());

  if (postingOnly) {
    PostingCost(dm);
    return 0;
  }
  const QString sale = "'" + U("销售%") + "'";
  std::vector<TCase> cases;
  cases.push_back({U("商品销售统计"),
                   [](const TDateRange& r, const QDate&, const QDate&) {
                     rpt::TRptFilter f;
                     f.range = r;
                     if (gReturnsOnly) f.transType = U("销售退货");
                     return rpt::SaleNoRows(f);
                   },
                   U(" select T1.*,transdate,transtype,opername,ClientName as csname,goodsname,unit,Brand,colorname,sizename,"
                     "T5.StyleID,T1.Num*(reprice-costprice) as LiRun,(T1.Num*(reprice-costprice)/iif(T1.nmoney=0,1,T1.nmoney))*100 as maoliliu "
                     "from transdetail T1,transinfo T2,operinfo T3,ClientInfo T4,GoodsInfo T5,GoodsDetailInfo T6,BrandInfo T7 "
                     "where t1.transcode=t2.transcode and t2.operid=t3.operid and t2.csid=t4.ClientID and T1.GoodsID=T6.GoodsID "
                     "and T5.StyleID=T6.StyleID and T5.BrandID=T7.BrandID and (Left(TransDate,10)>=:D1 and left(transdate,10)<=:D2) "
                     "and T5.CategoryID like '%' and T2.OperID like '%' and T2.CSID like '%' and (T5.StyleID like :sid  or "
                     "GoodsName like :gn or T5.jianma like :jm or T6.GoodsID like :gid or T6.Barcode like :bc) and transtype like ") + sale,
                   DaysSearch, {"transcode", "goodsid", "num", "nmoney", "LiRun", "maoliliu"},
                   [](const TDateRange& r, int limit, const rpt::TLineKey* after) {
                     rpt::TRptFilter f;
                     f.range = r;
                     if (gReturnsOnly) f.transType = U("销售退货");
                     return rpt::SaleNoRows(f, limit, after);
                   },
                   [](const TDateRange& r) {
                     rpt::TRptFilter f;
                     f.range = r;
                     if (gReturnsOnly) f.transType = U("销售退货");
                     return rpt::SaleNoTotals(f);
                   }});
  cases.push_back({U("商品采购统计"),
                   [](const TDateRange& r, const QDate&, const QDate&) { rpt::TRptFilter f; f.range = r; f.purchase = true; return rpt::SaleNoRows(f); },
                   U(" select T1.*,transdate,transtype,opername,supplier as csname,goodsname,unit,Brand,colorname,sizename,T5.StyleID,0 as LiRun "
                     "from transdetail T1,transinfo T2,operinfo T3,supplierinfo T4,GoodsInfo T5,GoodsDetailInfo T6,BrandInfo T7 "
                     "where t1.transcode=t2.transcode and t2.operid=t3.operid and t2.csid=t4.supplierid and T1.GoodsID=T6.GoodsID "
                     "and T5.StyleID=T6.StyleID and T5.BrandID=T7.BrandID and (Left(TransDate,10)>=:D1 and left(transdate,10)<=:D2) "
                     "and T5.CategoryID like '%' and T2.OperID like '%' and T2.CSID like '%' and (T5.StyleID like :sid  or "
                     "GoodsName like :gn or T5.jianma like :jm or T6.GoodsID like :gid or T6.Barcode like :bc) and transtype like '采购%'"),
                   DaysSearch, {"transcode", "goodsid", "num", "nmoney", "csname"},
                   [](const TDateRange& r, int limit, const rpt::TLineKey* after) {
                     rpt::TRptFilter f;
                     f.range = r;
                     f.purchase = true;
                     return rpt::SaleNoRows(f, limit, after);
                   },
                   [](const TDateRange& r) {
                     rpt::TRptFilter f;
                     f.range = r;
                     f.purchase = true;
                     return rpt::SaleNoTotals(f);
                   }});
  cases.push_back({U("销售毛利统计"),
                   [](const TDateRange& r, const QDate&, const QDate&) { rpt::TRptFilter f; f.range = r; return rpt::SaleMLRows(f); },
                   U("Select TB1.*,GoodsName,unit,colorname,sizename,TB2.StyleID from ( select GoodsID,avg(GoodsCost) as avgCP,"
                     "avg(reprice) as avgPrice,sum(num) as num,sum(nmoney) as nmoney, (avg(GoodsCost)*sum(num)) as nCostPrice,"
                     "(sum(nmoney) - avg(GoodsCost)*sum(num)) as LiRun, (sum(nmoney) - avg(GoodsCost)*sum(num))/iif(sum(nmoney)=0,1,sum(nmoney))*100 as maoliliu   "
                     "from (  select T1.*,transdate,transtype from transdetail T1,transinfo T2 where t1.transcode=t2.transcode and "
                     "(Left(TransDate,10)>=:D1 and left(transdate,10)<=:D2) and CSID like '%' and T2.OperID like '%' and transtype like '销售%'"
                     ") as TB group by Goodsid ) as TB1,GoodsInfo TB2,GoodsDetailInfo TB3 where TB1.GoodsID=TB3.GoodsID and "
                     "TB2.StyleID=TB3.StyleID and TB2.CategoryID like '%' and (TB3.StyleID like :sid  or GoodsName like :gn or "
                     "TB2.jianma like :jm or TB3.GoodsID like :gid or TB3.Barcode like :bc)"),
                   DaysSearch, {"goodsid", "num", "nmoney", "avgPrice"},
                   [](const TDateRange& r, int limit, const rpt::TLineKey* after) {
                     rpt::TRptFilter f;
                     f.range = r;
                     return rpt::SaleMLRows(f, limit, after ? &after->code : nullptr);
                   },
                   [](const TDateRange& r) {
                     rpt::TRptFilter f;
                     f.range = r;
                     const rpt::TMLTotals m = rpt::SaleMLTotals(f, gCountRows);
                     rpt::TLineTotals t;
                     t.rows = m.rows;
                     t.num = m.num;
                     t.nmoney = m.nmoney;
                     t.liRun = m.liRun;
                     return t;
                   },
                   LastGoods});
  {
    const QString inner = U(" select T1.goodsid,categoryid,sum(num) as num,sum(nmoney) as nmoney from transdetail T1,transinfo T2,goodsinfo T3,"
                            "goodsdetailinfo T4 where t1.transcode=t2.transcode and T3.styleid=T4.styleid and T4.goodsid=T1.goodsid and transtype like %1"
                            " and (left(transdate,10)>=:D1 and Left(transdate,10)<=:D2) group by T1.goodsid,categoryid ");
    const QString fl = U("select TMD1.*,category,parentid from (select sum(N1) as factnum,sum(M1) as factmoney,sum(N2) as totalnum,"
                         "sum(M2) as totalmoney,sum(N3) as thnum,sum(M3) as thmoney,categoryid from ( select TB1.num as N1,nmoney as M1,"
                         "0 as N2,0 as M2,0 as N3,0 as M3,categoryid from (") + inner.arg(U("'销售%'")) +
                       U(") as TB1 union all select 0 as N1,0 as M1,TB1.num as N2,nmoney as M2,0 as N3,0 as M3,categoryid from (") +
                       inner.arg(U("'销售出库'")) +
                       U(") as TB1 union all select 0 as N1,0 as M1,0 as N2,0 as M2,-1*num as N3,-1*nmoney as M3,categoryid from (") +
                       inner.arg(U("'销售退货'")) +
                       U(") as TB1 ) as TNND group by categoryid) as TMD1,goodscategory TMD2 where TMD1.categoryid=TMD2.categoryid ");
    cases.push_back({U("商品分类销售统计"),
                     [](const TDateRange& r, const QDate&, const QDate&) { return rpt::GoodsFLRows(r, false); }, fl,
                     [](const QDate& a, const QDate& b) { return Days(a, b) + Days(a, b) + Days(a, b); },
                     {"categoryid", "totalnum", "totalmoney", "thnum", "thmoney", "factnum", "factmoney"}});
  }
  {
    const QString day = U("select TB1.*,(xs-cb) as ml,((inmoney+(xs-cb))-outmoney) as ly from (select transdate,sum(cg) as cg,sum(xs) as xs,"
                          "sum(cb) as cb,sum(inmoney) as inmoney,sum(outmoney) as outmoney from (select left(transdate,%1) as transdate,0 as cg,"
                          "sum(nmoney) as XS,sum(goodscost*num) as CB,0 as InMoney,0 as outmoney from (select T1.*,transtype,transdate from "
                          "transdetail T1,transinfo T2 where T1.transcode=t2.transcode and transtype like '%销售%'  ) as TMD1 group by "
                          "left(transdate,%1) union all select left(transdate,%1) as transdate,sum(nmoney) as CG,0 as XS,0 as CB,0 as InMoney,"
                          "0 as outmoney from (select T1.*,transtype,transdate from transdetail T1,transinfo T2 where T1.transcode=t2.transcode "
                          "and transtype like '%采购%' ) as TMD2 group by left(transdate,%1) union all select left(eventdate,%1) as transdate,"
                          "0 as CG,0 as XS,0 as CB,inmoney,outmoney from costinfo ) as TMD3 group by transdate ) as TB1 where transdate>=:D1 "
                          "and transdate<=:D2");
    const QStringList dayKeys{"transdate", "cg", "xs", "ml", "inmoney", "outmoney", "ly"};
    cases.push_back({U("日营业统计"),
                     [](const TDateRange& r, const QDate&, const QDate&) { return rpt::DayRowsSet(rpt::DayRows(r, false)); },
                     day.arg(10), Days, dayKeys});
    cases.push_back({U("月营业统计"),
                     [](const TDateRange&, const QDate& a, const QDate& b) {
                       return rpt::DayRowsSet(rpt::DayRows(rpt::MonthRange(a, b), true));
                     },
                     day.arg(7),
                     [](const QDate& a, const QDate& b) { return QVariantList{a.toString("yyyy-MM"), b.toString("yyyy-MM")}; },
                     dayKeys});
  }
  cases.push_back({U("客户消费统计"),
                   [](const TDateRange& r, const QDate&, const QDate&) { rpt::TRptFilter f; f.range = r; return rpt::SupCltRows(f); },
                   U("select TB1.*,goodsname,unit,colorname,sizename,ClientName as supcltname,TB2.StyleID from ( select goodsid,csid,"
                     "sum(num) as num,sum(nmoney) as nmoney from transdetail T1,transinfo T2 where t1.transcode=t2.transcode and "
                     "transtype like '销售%' and (Left(TransDate,10)>=:D1 and left(transdate,10)<=:D2) and CSID like '%' group by "
                     "goodsid,csid ) as TB1,GoodsInfo TB2,GoodsDetailInfo TB3,ClientInfo TB4 where TB1.GOodsID=TB3.GoodsID and "
                     "TB2.StyleID=TB3.StyleID and TB1.CSID=TB4.ClientID and TB2.CategoryID like '%' and (TB3.StyleID like :sid  or "
                     "GoodsName like :gn or TB2.jianma like :jm or TB3.GoodsID like :gid or TB3.Barcode like :bc)"),
                   DaysSearch, {"csid", "goodsid", "num", "nmoney", "supcltname"},
                   // A part continues after the last client and goods code
                   // (carried in the date and number of the line key).
                   [](const TDateRange& r, int limit, const rpt::TLineKey* after) {
                     rpt::TRptFilter f;
                     f.range = r;
                     rpt::TGroupKey k;
                     if (after) k = {after->date, after->code};
                     return rpt::SupCltRows(f, limit, after ? &k : nullptr);
                   },
                   [](const TDateRange& r) {
                     rpt::TRptFilter f;
                     f.range = r;
                     return rpt::SupCltTotals(f, gCountRows);
                   },
                   [](const PResultSet& page, rpt::TLineKey* key) {
                     rpt::TGroupKey k;
                     if (!rpt::LastGroupKey(page, &k)) return false;
                     key->date = k.csid;
                     key->code = k.goodsid;
                     return true;
                   }});
  cases.push_back({U("收付款分类统计"),
                   [](const TDateRange& r, const QDate&, const QDate&) { return rpt::PayModeSums(r, false); },
                   U("select TB1.pmid,TB1.paymode,TotalMoney from paymodeinfo TB1 left join (select T1.paymode as pmid,T2.paymode,"
                     "iif(sum(T1.paymoney) is null,0,sum(T1.paymoney)) as TotalMoney from trans_money_list T1,paymodeinfo T2,transinfo T3  "
                     "where T1.paymode=t2.pmid and T1.transcode=T3.transcode and transtype like '销售%' and  (left(transdate,10)>=:D1 and "
                     "Left(transdate,10)<=:D2) group by T1.paymode,T2.paymode) as TB2 on TB1.pmid=TB2.pmid"),
                   Days, {"pmid", "TotalMoney"}});
  cases.push_back({U("收款方式明细"),
                   [](const TDateRange& r, const QDate&, const QDate&) { return rpt::PayModeLines(r, false, "PM001"); },
                   U("select T1.*,transdate from trans_money_list T1,transinfo T2 where T1.transcode=T2.transcode and transtype like "
                     "'销售%' and   (left(transdate,10)>=:D1 and Left(transdate,10)<=:D2) and paymode=:pmid"),
                   [](const QDate& a, const QDate& b) { return Days(a, b) << "PM001"; }, {"transcode", "paymoney"},
                   [](const TDateRange& r, int limit, const rpt::TLineKey* after) {
                     return rpt::PayModeLines(r, false, "PM001", limit, after);
                   },
                   [](const TDateRange& r) { return rpt::PayModeLineTotals(r, false, "PM001"); }});
  cases.push_back({U("其它库存变动统计"),
                   [](const TDateRange& r, const QDate&, const QDate&) { rpt::TRptFilter f; f.range = r; return rpt::OtherChangeRows(f, {}); },
                   U("Select T1.Transdate,transtype,T2.*,OperName,GoodsName,Unit,ColorName,SizeName,T4.StyleID from TransInfo T1,"
                     "TransDetail T2,OperInfo T3,GoodsInfo T4,GoodsDetailInfo T5 where T1.OperID=T3.OperID  and T2.GoodsID=T5.GoodsID "
                     "and T4.StyleID=T5.StyleID and T1.Transcode=T2.Transcode and (Left(TransDate,10)>=:D1 and Left(TransDate,10)<=:D2) "
                     "and T4.CategoryID like '%' and T1.OperID like '%' and (T1.transcode like 'QC%' or T1.transcode like 'PD%' or "
                     "T1.transcode like 'QT%') and (T4.StyleID like :sid  or GoodsName like :gn or T4.jianma like :jm or "
                     "T5.GoodsID like :gid or T5.Barcode like :bc)"),
                   DaysSearch, {"transcode", "goodsid", "num", "nmoney"},
                   [](const TDateRange& r, int limit, const rpt::TLineKey* after) {
                     rpt::TRptFilter f;
                     f.range = r;
                     return rpt::OtherChangeRows(f, {}, limit, after);
                   },
                   [](const TDateRange& r) {
                     rpt::TRptFilter f;
                     f.range = r;
                     return rpt::OtherChangeTotals(f, {});
                   }});

  // The floors: the same rows read plainly, the period as a range of the
  // moment index (a "+" keeps the engine off the other columns' indexes,
  // which would walk every year).
  {
    const QString first = QString::number(kFirstPart);
    const QString range = " where T2.TransDate>=:d1 and T2.TransDate<:d2";
    const QString linesFrom = " from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode";
    const QString goods = " left join GoodsDetailInfo T6 on T6.GoodsID=T1.GoodsID left join GoodsInfo T5 on T5.StyleID=T6.StyleID";
    auto lineList = [&](bool purchase) {
      const QString side = purchase ? U("'采购%'") : sale;
      const QString party = purchase ? " left join Supplierinfo T4 on T4.Supplierid=T2.CSID" : " left join ClientInfo T4 on T4.ClientID=T2.CSID";
      const QString profit = purchase ? "0" : "T1.num*(T1.reprice-T5.CostPrice)";
      return QStringList{
          "select T2.TransDate as transdate,T1.TransCode as transcode,T2.TransType as transtype,T1.GoodsID as goodsid,"
          "T5.GoodsName as goodsname,T5.StyleID as styleid,T6.ColorName as colorname,T6.SizeName as sizename,T5.Unit as unit,"
          "B.Brand as brand,T1.GoodsPrice as goodsprice,T1.rebate as rebate,T1.reprice as reprice,T1.num as num,"
          "T1.nmoney as nmoney,T1.GoodsCost as goodscost,T3.OperName as opername," +
              QString(purchase ? "T4.Supplier" : "T4.ClientName") + " as csname," + profit +
              " as LiRun,case when T1.nmoney=0 then null else " + profit + "*100.0/T1.nmoney end as maoliliu,T1.rowid as lineid" +
              linesFrom + " left join OperInfo T3 on T3.OperID=T2.OperID" + party + goods +
              " left join BrandInfo B on B.BrandID=T5.BrandID" + range + " and +T2.TransType like " + side +
              " order by T2.TransDate,T1.TransCode,T1.rowid limit " + first,
          "select count(*),total(T1.num),total(T1.nmoney),total(" + profit + ")" + linesFrom + goods + range +
              " and +T2.TransType like " + side};
    };
    const QString ml = "select T1.GoodsID as goodsid,total(T1.reprice)/count(T1.reprice) as avgPrice,total(T1.num) as num,"
                       "total(T1.nmoney) as nmoney,total(T1.GoodsCost*T1.num) as nCostPrice" + linesFrom + range +
                       " and +T2.TransType like " + sale + " group by T1.GoodsID";
    const QString cs = "select T2.CSID as csid,T1.GoodsID as goodsid,total(T1.num) as num,total(T1.nmoney) as nmoney" +
                       linesFrom + range + " and +T2.TransType like " + sale + " group by T2.CSID,T1.GoodsID";
    const QString pay = " from transinfo T2 join trans_money_list M on M.transcode=T2.Transcode" + range + " and +T2.TransType like " + sale;
    const QString day = "select substr(T2.TransDate,1,%1) as p,total(case when +T2.TransType like '%采购%' then T1.nmoney end) as cg,"
                        "total(case when +T2.TransType like '%销售%' then T1.nmoney end) as xs,total(case when T2.TransType like "
                        "'%销售%' then T1.GoodsCost*T1.num end) as cb" + linesFrom + range + " group by 1";
    const QString costs = "select substr(eventdate,1,%1) as p,total(inmoney),total(outmoney) from costinfo where eventdate>=:d1 and "
                          "eventdate<:d2 group by 1";
    const QString other = " from transinfo T2 join transdetail T1 on T1.TransCode=T2.Transcode" + range +
                          " and (+T2.Transcode like 'QC%' or +T2.Transcode like 'PD%' or +T2.Transcode like 'QT%')";
    for (TCase& c : cases) {
      if (c.name == U("商品销售统计") || c.name == U("商品采购统计")) c.floorSql = lineList(c.name == U("商品采购统计"));
      else if (c.name == U("销售毛利统计"))
        c.floorSql = {"select X.*,G.GoodsName,G.StyleID,D.ColorName,D.SizeName,G.Unit from (" + ml + " order by T1.GoodsID limit " + first + ") X"
                      " left join GoodsDetailInfo D on D.GoodsID=X.goodsid left join GoodsInfo G on G.StyleID=D.StyleID",
                      "select count(*),total(num),total(nmoney),total(nCostPrice) from (" + ml + ")"};
      else if (c.name == U("商品分类销售统计"))
        c.floorSql = {U("select coalesce(G.CategoryID,'') as categoryid,total(case when L.TransType='销售出库' then L.num end),"
                        "total(case when L.TransType='销售出库' then L.nmoney end),total(case when L.TransType='销售退货' then -L.num end),"
                        "total(case when L.TransType='销售退货' then -L.nmoney end),total(L.num),total(L.nmoney) from (select "
                        "T2.TransType,T1.GoodsID,T1.num,T1.nmoney") + linesFrom + range + " and +T2.TransType like " + sale +
                      ") L left join GoodsDetailInfo D on D.GoodsID=L.GoodsID left join GoodsInfo G on G.StyleID=D.StyleID group by 1"};
      else if (c.name == U("日营业统计")) c.floorSql = {day.arg(10), costs.arg(10)};
      else if (c.name == U("月营业统计")) {
        c.floorSql = {day.arg(7), costs.arg(7)};
        c.floorMonths = true;
      } else if (c.name == U("客户消费统计"))
        c.floorSql = {"select X.*,S.ClientName,G.GoodsName,G.StyleID,D.ColorName,D.SizeName,G.Unit from (" + cs +
                          " order by T2.CSID,T1.GoodsID limit " + first + ") X left join ClientInfo S on S.ClientID=X.csid"
                          " left join GoodsDetailInfo D on D.GoodsID=X.goodsid left join GoodsInfo G on G.StyleID=D.StyleID",
                      "select count(*),total(num),total(nmoney) from (" + cs + ")"};
      else if (c.name == U("收付款分类统计"))
        c.floorSql = {"select P.pmid,P.paymode,S.t from paymodeinfo P left join (select M.paymode as pmid,total(M.paymoney) as t" +
                      pay + " group by 1) S on S.pmid=P.pmid order by P.pmid"};
      else if (c.name == U("收款方式明细"))
        c.floorSql = {"select T2.TransDate,M.transcode,M.paymode,M.paymoney,M.rowid" + pay +
                          " and +M.paymode='PM001' order by T2.TransDate,M.transcode,M.rowid limit " + first,
                      "select count(*),total(M.paymoney)" + pay + " and +M.paymode='PM001'"};
      else if (c.name == U("其它库存变动统计"))
        c.floorSql = {"select T2.TransDate,T1.TransCode,T2.TransType,T1.GoodsID,T5.GoodsName,T5.StyleID,T6.ColorName,T6.SizeName,"
                      "T5.Unit,T1.GoodsPrice,T1.rebate,T1.reprice,T1.num,T1.nmoney,T3.OperName,T1.rowid from transinfo T2 join "
                      "transdetail T1 on T1.TransCode=T2.Transcode left join OperInfo T3 on T3.OperID=T2.OperID" + goods + range +
                          " and (+T2.Transcode like 'QC%' or +T2.Transcode like 'PD%' or +T2.Transcode like 'QT%')"
                          " order by T2.TransDate,T1.TransCode,T1.rowid limit " + first,
                      "select count(*),total(T1.num),total(T1.nmoney)" + other};
    }
  }

  if (!only.isEmpty()) {
    std::erase_if(cases, [&](const TCase& c) {
      return std::none_of(only.begin(), only.end(), [&](const QString& o) { return c.name.contains(o); });
    });
  }

  // The periods of the windows' drop-down, and yesterday (a generated shop
  // has no documents of today yet).
  std::vector<TPeriod> periods;  // (--period keeps the named ones)
  for (const char* item : {"当天", "昨天", "当月", "上月", "当年", "所有"}) {
    QDate a, b;
    if (!PeriodDates(U(item), today, &a, &b)) a = b = today.addDays(-1);
    const int days = a.daysTo(b);
    periods.push_back({U(item), a, b, days < 62 ? 50.0 : a.year() == b.year() ? 500.0 : 2000.0});
  }
  std::printf("load average at the start: %s\n", qPrintable(LoadAvg()));
  if (onServer) return OnServer(cases, periods, target, explain);
  if (!periodNames.isEmpty())
    std::erase_if(periods, [&](const TPeriod& p) { return !periodNames.contains(p.name); });
  if (!shop.isEmpty()) return ShopViews(dm, cases, periods, literal, runs, withFloor);
  int mismatches = 0, over = 0;
  // The line lists as their windows show them: the first part, the count
  // and the footers' totals (what the user waits for), against the plain
  // query; every part joined must hold exactly the plain query's rows.
  std::printf("\nline lists a part at a time: program = first part (%d rows) + count + totals\n", kFirstPart);
  std::printf("%-18s %-6s %9s %9s %10s %10s %7s %9s %9s %7s %s\n", "report", "period", "rows", "rows(lit)", "program ms",
              "literal ms", "ratio", "prog cpu", "all parts", "parts", "");
  for (const TCase& c : cases) {
    if (!c.page) continue;
    for (const TPeriod& p : periods) {
      const TDateRange r = DateRange(p.from, p.to);
      gReturnsOnly = c.name == U("商品销售统计") && p.from.year() == 1900;
      QString literalSql = c.literal;
      if (gReturnsOnly) literalSql.replace(sale, "'" + U("销售退货") + "'");
      double best = 1e18, bestCpu = 1e18;
      rpt::TLineTotals totals;
      for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        const double c0 = CpuMs();
        PResultSet rs = c.page(r, kFirstPart, nullptr);
        totals = c.totals(r);
        const double wall = Ms(t0, Clock::now());
        if (wall < best) {
          best = wall;
          bestCpu = CpuMs() - c0;
        }
      }
      int parts = 0;
      const auto t1 = Clock::now();
      PResultSet all = AllParts(c, r, &parts);
      const double allMs = Ms(t1, Clock::now());
      const int rows = all ? all->RecordCount() : 0;
      // The footers against the rows they total: the count, and the
      // quantity, amount and profit summed exactly (to the cent's hundredth,
      // as the footers show them) over every row.
      {
        Money num, money, profit;
        const char* moneyCol = c.name == U("收款方式明细") ? "paymoney" : "nmoney";
        for (int i = 0; i < rows; ++i) {
          if (all->FieldIndex("num") >= 0) num += Money::FromVariant(all->Value(i, "num"));
          money += Money::FromVariant(all->Value(i, moneyCol));
          if (all->FieldIndex("LiRun") >= 0) profit += Money::FromVariant(all->Value(i, "LiRun"));
        }
        const bool hasNum = rows && all->FieldIndex("num") >= 0;
        const bool ok = totals.rows == rows && (!hasNum || Money::FromDouble(totals.num) == num) &&
                        totals.nmoney == money && (!rows || all->FieldIndex("LiRun") < 0 || totals.liRun == profit);
        if (!ok) {
          ++mismatches;
          std::printf("TOTALS DIFFER: %s %s: rows %lld/%d num %.4f/%s money %s/%s profit %s/%s\n",
                      qPrintable(c.name), qPrintable(p.name), totals.rows, rows, totals.num, qPrintable(num.ToString(4)),
                      qPrintable(totals.nmoney.ToString(4)), qPrintable(money.ToString(4)),
                      qPrintable(totals.liRun.ToString(4)), qPrintable(profit.ToString(4)));
        }
      }
      double lit = 0;
      int litRows = -1;
      bool same = true;
      if (literal) {
        const auto t0 = Clock::now();
        PResultSet rs = dm.RunSql(literalSql, c.values(p.from, p.to));
        lit = Ms(t0, Clock::now());
        litRows = rs ? rs->RecordCount() : 0;
        same = Keys(rs, c.keys) == Keys(all, c.keys);
        if (!same) ++mismatches;
      }
      if (best > p.goalMs) ++over;
      std::printf("%-18s %-6s %9d %9d %10.1f %10.1f %7.1f %9.1f %9.0f %7d %s%s\n",
                  qPrintable(c.name + (gReturnsOnly ? U("(退货)") : QString())), qPrintable(p.name), rows, litRows, best,
                  lit, best > 0 ? lit / best : 0.0, bestCpu, allMs, parts, same ? "rows equal " : "ROWS DIFFER ",
                  best > p.goalMs ? "OVER GOAL" : "");
      std::fflush(stdout);
    }
  }
  if (pagesOnly) {
    std::printf("mismatching results: %d, over the time goal: %d\n", mismatches, over);
    return mismatches ? 1 : 0;
  }
  std::printf("over the time goal in the line lists as their windows read them: %d\n", over);
  // A line list's whole result is what its export and print read (and what
  // a window read before it showed a part at a time): timed beside the
  // plain query, its goal is its window's part above.
  std::printf("\nwhole results (line lists: as export and print read them; their goal is the part above)\n");
  std::printf("%-18s %-6s %9s %9s %10s %10s %7s %9s %9s %s\n", "report", "period", "rows", "rows(lit)", "program ms",
              "literal ms", "ratio", "prog cpu", "lit cpu", "");
  for (const TCase& c : cases) {
    for (const TPeriod& p : periods) {
      const TDateRange r = DateRange(p.from, p.to);
      gReturnsOnly = c.name == U("商品销售统计") && p.from.year() == 1900;
      QString literalSql = c.literal;
      if (gReturnsOnly) literalSql.replace(sale, "'" + U("销售退货") + "'");
      double best = 1e18, bestCpu = 1e18;
      QStringList mine;
      int rows = 0;
      for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        const double c0 = CpuMs();
        PResultSet rs = c.program(r, p.from, p.to);
        const double wall = Ms(t0, Clock::now()), cpu = CpuMs() - c0;
        if (wall < best) {
          best = wall;
          bestCpu = cpu;
        }
        if (round == 0) {
          rows = rs ? rs->RecordCount() : 0;
          if (literal) mine = Keys(rs, c.keys);
        }
        if (best > 3000) break;  // slow enough: one round tells
      }
      double lit = 0, litCpu = 0;
      int litRows = -1;
      bool same = true;
      if (literal) {
        const auto t0 = Clock::now();
        const double c0 = CpuMs();
        PResultSet rs = dm.RunSql(literalSql, c.values(p.from, p.to));
        lit = Ms(t0, Clock::now());
        litCpu = CpuMs() - c0;
        litRows = rs ? rs->RecordCount() : 0;
        same = Keys(rs, c.keys) == mine;
        if (!same) ++mismatches;
      }
      const bool goal = !c.page;  // a line list's window reads parts
      if (goal && best > p.goalMs) ++over;
      std::printf("%-18s %-6s %9d %9d %10.1f %10.1f %7.1f %9.1f %9.1f %s%s\n",
                  qPrintable(c.name + (gReturnsOnly ? U("(退货)") : QString())), qPrintable(p.name), rows, litRows, best,
                  lit, best > 0 ? lit / best : 0.0, bestCpu, litCpu, same ? "" : "ROWS DIFFER ",
                  !goal ? "(export, print)" : best > p.goalMs ? "OVER GOAL" : "");
      std::fflush(stdout);
    }
  }
  std::printf("mismatching results: %d, over the time goal: %d\n", mismatches, over);
  std::printf("load average at the end: %s\n", qPrintable(LoadAvg()));
  if (only.isEmpty()) PostingCost(dm);
  return mismatches ? 1 : 0;
}
