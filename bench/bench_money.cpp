// Receivables on a large shop: the list of open documents (the window's
// reload) and its reload after a settlement, against the same query through
// raw SQLCipher; one settlement; a consolidated settlement over 2,000 open
// documents of one client against the same statements in one raw
// transaction. Raw statements are prepared once and reset, as RunSql keeps
// its statements.
//
//   bench_money [documents ...]      (default 500000; 2 % of them open)
//
// The shop: the styles and members of `tavictl init --size 2000`, then the
// documents written straight into transinfo (about 1.5 minutes for 500,000
// documents on the shared build machine).
//
// On the build machine (medians, load average ~20 on 2 cores), 520,000
// documents of which 10,000 open in the list:
//   raw list query                      103 ms
//   list through the window             187 ms   (1.81x)
//   reload after a settlement           144 ms   (1.64x of 88 ms raw)
//   the full-scan form of the query     888 ms   (raw, for comparison)
//   SettleOne                            12 ms
//   SettleAll over 2,000 documents      261 ms   (1.17x of 224 ms raw)
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "dm.h"
#include "msg.h"
#include "newdb.h"
#include "pg_money_frm.h"
#include "settle_post.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;


// A raw statement prepared once.
class Raw {
 public:
  Raw(sqlite3* db, const QString& sql) {
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st_, nullptr) != SQLITE_OK)
      std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
  }
  ~Raw() { sqlite3_finalize(st_); }
  Raw& Text(int i, const QByteArray& v) {
    sqlite3_bind_text(st_, i, v.constData(), v.size(), SQLITE_TRANSIENT);
    return *this;
  }
  Raw& Real(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
  }
  Raw& Int(int i, int v) {
    sqlite3_bind_int(st_, i, v);
    return *this;
  }
  // Steps to the end reading every column; the rows read.
  int Run() {
    int rows = 0;
    while (sqlite3_step(st_) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st_); ++c) sqlite3_column_value(st_, c);
      ++rows;
    }
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    return rows;
  }
  sqlite3_stmt* St() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
};

QString U(const char* s) { return QString::fromUtf8(s); }

void Fill(sqlite3* db, int docs, int members) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  Raw ins(db,
          "insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
          "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(?1,?2,?3,?4,0,?5,0,?6,?6,0,'','','000',?7)");
  Raw line(db, "insert into trans_money_list(transcode,paymode,paymoney) values(?1,'PM001',?2)");
  const QDate start = QDate::currentDate().addDays(-3 * 365);
  const QByteArray sale = U("销售出库").toUtf8(), buy = U("采购进货").toUtf8();
  for (int i = 0; i < docs; ++i) {
    const bool purchase = i % 5 == 0;
    const QDate d = start.addDays(static_cast<qint64>(i) * 3 * 365 / docs);
    const QByteArray code = QString("%1%2").arg(purchase ? "CB" : "XB").arg(i, 10, 10, QChar('0')).toUtf8();
    const QByteArray when = (d.toString("yyyy-MM-dd") + QString(" %1:%2:00").arg(9 + i % 12, 2, 10, QChar('0'))
                                                          .arg(i % 60, 2, 10, QChar('0'))).toUtf8();
    const double total = 50 + (i % 40) * 10;
    const bool open = i % 50 == 7;  // 2 % stay open
    const double paid = open ? total / 2 : total;
    ins.Text(1, code).Text(2, when).Text(3, purchase ? buy : sale);
    ins.Text(4, purchase ? QByteArray("S900") : QString("M%1").arg(i % members, 7, 10, QChar('0')).toUtf8());
    ins.Real(5, total).Real(6, paid).Int(7, purchase ? 1 : -1).Run();
    line.Text(1, code).Real(2, paid).Run();
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// `n` open documents of one client (for the consolidated settlement).
void FillParty(sqlite3* db, const QString& csid, int n) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  Raw cl(db, "insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Balance,State,IsDef) values(?1,?1,?1,'MV01',0,?2,0)");
  cl.Text(1, csid.toUtf8()).Text(2, U("正常").toUtf8()).Run();
  Raw ins(db,
          "insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
          "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(?1,?2,?3,?4,0,?5,0,0,0,0,'','','000',-1)");
  const QDate start = QDate::currentDate().addDays(-400);
  for (int i = 0; i < n; ++i) {
    ins.Text(1, QString("%1-%2").arg(csid).arg(i, 5, 10, QChar('0')).toUtf8());
    ins.Text(2, (start.addDays(i % 400).toString("yyyy-MM-dd") + " 10:00:00").toUtf8());
    ins.Text(3, U("销售出库").toUtf8()).Text(4, csid.toUtf8()).Real(5, 100 + i % 7).Run();
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void RunSize(int docs) {
  QTemporaryDir dir;
  const QString home = dir.path() + "/";
  app::SetAppPath(home);
  ResetSysSet(home);
  const QString path = home + "data/tavidb.db";
  QString err;
  if (!newdb::CreateDatabase(path, TSysSetCls::kDefaultDbPassword, &err) ||
      !DM().Open(path, TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "database: %s\n", qPrintable(err));
    return;
  }
  SysSet().LoadSet();
  app::CurOperID = "000";
  app::CurOperName = "bench";
  app::Rights.clear();
  sqlite3* db = DM().Handle();
  const auto tf = Clock::now();
  newdb::FillLarge(DM(), 2000);
  Fill(db, docs, 2000);
  const int parties = 6, perParty = 2000;
  for (int p = 0; p < parties; ++p) FillParty(db, QString("HZ%1").arg(p), perParty);
  const qlonglong total = DM().Scalar("select count(*) from transinfo").toLongLong();
  const qlonglong open = DM().Scalar(QString("select count(*) from transinfo where %1").arg(settle::kOpenCond)).toLongLong();
  std::printf("\n== %lld documents, %lld open (filled in %.0f s)\n", total, open, Ms(tf) / 1000);

  const QByteArray tt = U("%销售%").toUtf8();
  // Consolidated over 2,000 open documents (first, so that the list below
  // holds the shop's own open documents): program on parties 0..2, the same
  // statements raw on parties 3..5.
  std::vector<double> hz, hzRaw;
  for (int p = 0; p < parties / 2; ++p) {
    settle::TSettleAllIn in;
    in.CSID = QString("HZ%1").arg(p);
    in.Amount = settle::PartyOpenTotal(0, in.CSID);
    auto t0 = Clock::now();
    const settle::TSettleAllResult r = settle::SettleAll(in);
    hz.push_back(Ms(t0));
    if (!r.Ok || r.Allocations.size() != perParty) std::fprintf(stderr, "hz: %s\n", qPrintable(r.Error));
  }
  {
    Raw docsOf(db, settle::PartyDocsSql().replace(":cs", "?1").replace(":tt", "?2"));
    Raw due(db, "insert into dueinfo(duetype,transcode,csid,duedate,arrear,repay,operid) values(?1,?2,?3,?4,?5,0,'000')");
    Raw cash(db, "insert into trans_money_list(transcode,paymode,paymoney) values(?1,'PM001',?2)");
    Raw upd(db, "update transinfo set PaidMoney=PaidMoney+?1,OffersMoney=OffersMoney+0 where transcode=?2");
    Raw last(db, QString(kLastTransCodeSql).replace(":lo", "?1").replace(":hi", "?2").replace(":len", "?3"));
    Raw hk(db,
           "Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
           "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(?1,?2,?3,?4,0,?5,0,?5,?5,0,'','','000',-1)");
    const QByteArray dueType = U("应收款").toUtf8(), hkType = U("回款单").toUtf8();
    for (int p = parties / 2; p < parties; ++p) {
      const QByteArray csid = QString("HZ%1").arg(p).toUtf8();
      const QByteArray when = NowText().toUtf8();
      auto t0 = Clock::now();
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      std::vector<std::pair<QByteArray, double>> open;
      sqlite3_stmt* st = docsOf.St();
      sqlite3_bind_text(st, 1, csid.constData(), csid.size(), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, tt.constData(), tt.size(), SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW)
        open.emplace_back(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                          sqlite3_column_double(st, 1) - sqlite3_column_double(st, 2) - sqlite3_column_double(st, 3));
      sqlite3_reset(st);
      double sum = 0;
      for (const auto& [code, amount] : open) {
        due.Text(1, dueType).Text(2, code).Text(3, csid).Text(4, when).Real(5, amount).Run();
        cash.Text(1, code).Real(2, amount).Run();
        upd.Real(1, amount).Text(2, code).Run();
        sum += amount;
      }
      const QByteArray stem = ("HK" + QDate::currentDate().toString("yyMMdd") + "000").toUtf8();
      last.Text(1, stem + "0000").Text(2, stem + "9999").Int(3, stem.size() + 4).Run();
      hk.Text(1, stem + QByteArray::number(9000 + p)).Text(2, when).Text(3, hkType).Text(4, csid).Real(5, sum).Run();
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      hzRaw.push_back(Ms(t0));
    }
  }
  std::printf("raw consolidated statements    median %8.2f ms\n", Median(hzRaw));
  std::printf("SettleAll over %d documents  median %8.2f ms   ratio %.2f (goal < 1000 ms)\n", perParty, Median(hz),
              Median(hz) / Median(hzRaw));
  Raw list(db, settle::OpenDocsSql(0, false).replace(":tt", "?1"));
  // Warm both paths.
  list.Text(1, tt).Run();
  TPGMoneyMngFrm mng(0);
  std::vector<double> raw, prog;
  int rows = 0;
  for (int i = 0; i < 9; ++i) {
    auto t0 = Clock::now();
    rows = list.Text(1, tt).Run();
    raw.push_back(Ms(t0));
    t0 = Clock::now();
    mng.Reload();
    prog.push_back(Ms(t0));
  }
  std::vector<double> query;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = Clock::now();
    settle::OpenDocs(0, QString(), false);
    query.push_back(Ms(t0));
  }
  std::printf("open list: %d rows in the grid (%d raw)\n", mng.DBGridEh1->RowCount(), rows);
  std::printf("OpenDocs alone (rows read)     median %8.2f ms\n", Median(query));
  std::printf("raw list query                 median %8.2f ms\n", Median(raw));
  std::printf("list through the window        median %8.2f ms   ratio %.2f (goal < 300 ms)\n", Median(prog),
              Median(prog) / Median(raw));

  // The literal query of the old design (no index of open documents), raw.
  {
    Raw old(db,
            "select ClientName,jianma,transcode,substr(transdate,1,10) as transdate,transtype,csid,transmoney,"
            "(transmoney-OffersMoney-PaidMoney) as qmoney,t1.remark from transinfo t1,ClientInfo t2 where transtype like ?1 "
            "and t1.csid=t2.ClientID and (transmoney-OffersMoney-PaidMoney)<>0 order by substr(transdate,1,10) desc");
    auto t0 = Clock::now();
    old.Text(1, tt).Run();
    std::printf("(for comparison: the full-scan form of the query, raw: %.2f ms)\n", Ms(t0));
  }

  // Settle one document, then reload: each a median of several.
  std::vector<QString> codes;
  for (int r = 0; r < mng.DBGridEh1->DataSet()->RecordCount() && codes.size() < 9; r += 10)
    codes.push_back(mng.DBGridEh1->DataSet()->Str(r, "transcode"));
  std::vector<double> settleMs, reloadMs, rawReload;
  for (const QString& code : codes) {
    settle::TSettleIn in;
    in.TransCode = code;
    settle::TDocInfo d;
    settle::LoadDoc(code, &d);
    in.Pay = d.Open;
    auto t0 = Clock::now();
    const settle::TSettleResult r = settle::SettleOne(in);
    settleMs.push_back(Ms(t0));
    if (!r.Ok) std::fprintf(stderr, "settle: %s\n", qPrintable(r.Error));
    // Whichever runs first after the commit meets the cold pages: take turns.
    const bool rawFirst = reloadMs.size() % 2 == 1;
    if (rawFirst) {
      t0 = Clock::now();
      list.Text(1, tt).Run();
      rawReload.push_back(Ms(t0));
    }
    t0 = Clock::now();
    mng.LoadData(0, QString(), false);
    reloadMs.push_back(Ms(t0));
    if (!rawFirst) {
      t0 = Clock::now();
      list.Text(1, tt).Run();
      rawReload.push_back(Ms(t0));
    }
  }
  std::printf("SettleOne                      median %8.2f ms\n", Median(settleMs));
  std::printf("raw list query after a settle  median %8.2f ms\n", Median(rawReload));
  std::printf("reload after a settlement      median %8.2f ms   ratio %.2f (goal < 300 ms)\n", Median(reloadMs),
              Median(reloadMs) / Median(rawReload));

  DM().Close();
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(500000);
  for (int n : sizes) RunSize(n);
  return 0;
}
