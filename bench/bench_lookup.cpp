// The document lookup on a large history: listing one month of documents
// through the window, and moving from one document to the next (its lines
// reload), each against the same statements run through raw SQLCipher on the
// same file with statements prepared once (as RunSql keeps them).
//
//   bench_lookup [documents] [years] [folder]
//
// The window figures include drawing the grids (the event loop runs after
// each step).
//
// documents (default 500000) are spread evenly over `years` (default 5)
// up to today, two lines and one payment line each, on a shop of 2,000
// styles. A folder keeps the shop for the next run (it is made once; about
// 3 minutes for 500,000 documents).
//
// On the build machine (500,000 documents over 5 years, 7,925 in the month;
// medians of noisy runs):
//   raw list statement               61-99 ms
//   list through the window         150-199 ms   (1.9-2.5x raw; goal < 300 ms)
//   raw lines statement              0.08-0.11 ms
//   next document, lines reloaded    6-12 ms     (of which 0.2 ms before drawing; goal < 20 ms)
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "data_grid.h"
#include "dm.h"
#include "look_trans_no_frm.h"
#include "mem_table.h"
#include "msg.h"
#include "newdb.h"
#include "period_picker.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;


sqlite3_stmt* Prepare(sqlite3* db, const QString& sql) {
  int n = 0;
  const QByteArray text = TDM::TranslateSql(sql, &n).toUtf8();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) != SQLITE_OK)
    std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
  return st;
}

// Steps a prepared statement to the end reading every column; the rows read.
int RawRun(sqlite3_stmt* st, const std::vector<QByteArray>& params) {
  sqlite3_reset(st);
  for (size_t i = 0; i < params.size(); ++i)
    sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].constData(), params[i].size(), SQLITE_TRANSIENT);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) sqlite3_column_text(st, c);
      else sqlite3_column_double(st, c);
    }
    ++rows;
  }
  return rows;
}

// Posted documents as the postings write them, in raw statements (fast to make).
void FillHistory(sqlite3* db, int docs, int years) {
  std::vector<QByteArray> goods, clients;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "select GoodsID from GoodsDetailInfo", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) goods.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  sqlite3_prepare_v2(db, "select ClientID from ClientInfo where IsDef=0", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) clients.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  sqlite3_stmt *h = nullptr, *d = nullptr, *m = nullptr;
  sqlite3_prepare_v2(db,
                     "insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,"
                     "PayMoney,ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(?1,?2,?3,?4,0,?5,0,?5,?5,0,'','','000',?6)",
                     -1, &h, nullptr);
  sqlite3_prepare_v2(db,
                     "insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
                     "values(?1,?2,40,?3,1,?3,?4,?5,'')",
                     -1, &d, nullptr);
  sqlite3_prepare_v2(db, "insert into trans_money_list(transcode,paymode,paymoney) values(?1,'PM001',?2)", -1, &m, nullptr);
  QRandomGenerator rng(18);
  const int days = years * 365;
  const QDate first = QDate::currentDate().addDays(-days + 1);
  const QByteArray sale = QString::fromUtf8("销售出库").toUtf8(), back = QString::fromUtf8("销售退货").toUtf8();
  const QByteArray buy = QString::fromUtf8("采购进货").toUtf8();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < docs; ++i) {
    const QDate day = first.addDays(static_cast<qint64>(i) * days / docs);
    const int kind = i % 10 == 0 ? 2 : i % 25 == 1 ? 1 : 0;  // purchases, returns, sales
    const int sign = kind == 1 ? -1 : 1;
    const QByteArray code = (QString(kind == 2 ? "CG" : kind == 1 ? "XT" : "XS") + day.toString("yyMMdd") + "000" +
                             QString("%1").arg(i % 100000, 5, 10, QChar('0')))
                                .toUtf8();
    const QByteArray when = (day.toString("yyyy-MM-dd") + QString(" %1:%2:%3")
                                                             .arg(9 + i % 12, 2, 10, QChar('0'))
                                                             .arg(i % 60, 2, 10, QChar('0'))
                                                             .arg((i / 60) % 60, 2, 10, QChar('0')))
                                 .toUtf8();
    double total = 0;
    for (int l = 0; l < 2; ++l) {
      const QByteArray& g = goods[rng.bounded(static_cast<int>(goods.size()))];
      const int num = sign * (1 + static_cast<int>(rng.bounded(3)));
      const double price = 50 + rng.bounded(40) * 10;
      total += price * num;
      sqlite3_reset(d);
      sqlite3_bind_text(d, 1, code.constData(), code.size(), SQLITE_TRANSIENT);
      sqlite3_bind_text(d, 2, g.constData(), g.size(), SQLITE_TRANSIENT);
      sqlite3_bind_double(d, 3, price);
      sqlite3_bind_int(d, 4, num);
      sqlite3_bind_double(d, 5, price * num);
      sqlite3_step(d);
    }
    const QByteArray& cs = kind == 2 ? QByteArray("S900") : clients[rng.bounded(static_cast<int>(clients.size()))];
    const QByteArray& tt = kind == 2 ? buy : kind == 1 ? back : sale;
    sqlite3_reset(h);
    sqlite3_bind_text(h, 1, code.constData(), code.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(h, 2, when.constData(), when.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(h, 3, tt.constData(), tt.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(h, 4, cs.constData(), cs.size(), SQLITE_TRANSIENT);
    sqlite3_bind_double(h, 5, total);
    sqlite3_bind_int(h, 6, kind == 2 || kind == 1 ? 1 : -1);
    if (sqlite3_step(h) != SQLITE_DONE) std::fprintf(stderr, "fill: %s\n", sqlite3_errmsg(db));
    sqlite3_reset(m);
    sqlite3_bind_text(m, 1, code.constData(), code.size(), SQLITE_TRANSIENT);
    sqlite3_bind_double(m, 2, total);
    sqlite3_step(m);
    if (i % 50000 == 49999) {
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(h);
  sqlite3_finalize(d);
  sqlite3_finalize(m);
}

// The statements of the lookup as the program runs them for a period of
// sales with empty number and counter-party boxes, and the lines of one
// document.
const char* const kListSql =
    "select T1.*,T2.ClientName as CSName,T3.OperName from TransInfo T1 "
    "join ClientInfo T2 on T1.CSID=T2.ClientID join OperInfo T3 on T1.OperID=T3.OperID "
    "where T1.TransDate >= :d1 and T1.TransDate < :d2 and T1.TransType like :tt order by T1.TransDate desc";
const char* const kLinesSql =
    "Select T1.*,nmoney as TotalMoney,num as ICount,RePrice as RPrice,RePrice as InPrice,GoodsPrice as SalePrice,"
    "T2.StyleID,GoodsName,Unit,ColorName,SizeName from TransDetail T1 join GoodsDetailInfo T3 on T1.GoodsID=T3.GoodsID "
    "join GoodsInfo T2 on T2.StyleID=T3.StyleID where T1.TransCode=:tno order by T1.rowid";

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  const int docs = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 500000;
  const int years = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  QTemporaryDir tmp;
  const QString home = (argc > 3 ? QDir(QString::fromLocal8Bit(argv[3])).absolutePath() : tmp.path()) + "/";
  app::SetAppPath(home);
  ResetSysSet(home);
  const QString path = home + "data/tavidb.db";
  QString err;
  const bool fresh = !QFile::exists(path);
  if (fresh && !newdb::CreateDatabase(path, TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "database: %s\n", qPrintable(err));
    return 1;
  }
  if (!DM().Open(path, TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "database: %s\n", qPrintable(err));
    return 1;
  }
  sqlite3* db = DM().Handle();
  if (fresh) {
    const auto tf = Clock::now();
    newdb::FillLarge(DM(), 2000);
    FillHistory(db, docs, years);
    DM().Exec("analyze");
    std::printf("shop made in %.0f s\n", Ms(tf) / 1000);
  }
  SysSet().LoadSet();
  app::CurOperID = "000";
  app::Rights.clear();
  std::printf("documents in the file: %lld\n", DM().Scalar("select count(*) from transinfo").toLongLong());

  // One full month: the previous one.
  const QDate today = QDate::currentDate();
  const QDate from = QDate(today.year(), today.month(), 1).addMonths(-1);
  const QDate to = QDate(today.year(), today.month(), 1).addDays(-1);
  const TDateRange r = DateRange(from, to);
  sqlite3_stmt* list = Prepare(db, kListSql);
  {
    sqlite3_stmt* plan = Prepare(db, QString("explain query plan ") + kListSql);
    while (sqlite3_step(plan) == SQLITE_ROW)
      std::printf("plan: %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
    sqlite3_finalize(plan);
  }
  sqlite3_stmt* lines = Prepare(db, kLinesSql);
  const QByteArray d1 = r.From.toUtf8(), d2 = r.ToNext.toUtf8(), tt = QString::fromUtf8("销售%").toUtf8();

  TLookTransNoFrm frm(nullptr, 0);
  frm.show();
  frm.Period->SetPeriod(QString::fromUtf8("上月"));
  QApplication::processEvents();
  std::vector<double> raw, win, fn;
  int rows = 0;
  for (int i = 0; i < 7; ++i) {
    auto t0 = Clock::now();
    rows = RawRun(list, {d1, d2, tt});
    raw.push_back(Ms(t0));
    t0 = Clock::now();
    lookup::TLookFilter f;
    f.From = from;
    f.To = to;
    PResultSet rs = lookup::QueryTransList(f);
    fn.push_back(Ms(t0));
    t0 = Clock::now();
    frm.btnQuery->click();
    QApplication::processEvents();
    win.push_back(Ms(t0));
  }
  std::printf("month %s..%s: %d documents listed (window %d)\n", qPrintable(r.From), qPrintable(to.toString("yyyy-MM-dd")),
              rows, frm.DBGridEh2->RowCount());
  std::printf("raw list statement            median %8.2f ms\n", Median(raw));
  std::printf("QueryTransList                median %8.2f ms   ratio %.2f\n", Median(fn), Median(fn) / Median(raw));
  std::printf("list through the window       median %8.2f ms   ratio %.2f (goal < 300 ms)\n", Median(win),
              Median(win) / Median(raw));

  // Moving down the list: the lines of each document reload.
  std::vector<double> rawLines, move, fnLines, setRow;
  const int n = std::min(200, frm.DBGridEh2->RowCount());
  for (int v = 0; v < n; ++v) {
    const int row = frm.DBGridEh2->DataRowOf(v);
    const QByteArray code = frm.DBGridEh2->DataSet()->Str(row, "Transcode").toUtf8();
    auto t0 = Clock::now();
    RawRun(lines, {code});
    rawLines.push_back(Ms(t0));
    t0 = Clock::now();
    lookup::QueryTransLines(QString::fromUtf8(code));
    fnLines.push_back(Ms(t0));
    t0 = Clock::now();
    frm.DBGridEh2->SetCurrentRow(row);
    setRow.push_back(Ms(t0));
    QApplication::processEvents();
    move.push_back(Ms(t0));
  }
  std::printf("raw lines statement           median %8.3f ms\n", Median(rawLines));
  std::printf("QueryTransLines               median %8.3f ms   ratio %.2f\n", Median(fnLines),
              Median(fnLines) / Median(rawLines));
  std::printf("  of which before drawing      median %8.3f ms\n", Median(setRow));
  std::printf("next document, lines reloaded median %8.3f ms   ratio %.2f (goal < 20 ms)\n", Median(move),
              Median(move) / Median(rawLines));
  sqlite3_finalize(list);
  sqlite3_finalize(lines);
  DM().Close();
  return 0;
}
