// Wholesale on a large shop (tavictl init --size N): the client look-ups the
// sale-out window makes (debt, last sale date, consumption) for the walk-in
// client who owns most documents and for a member, and posting a 50-line
// sale-out against the same statements through raw SQLCipher (prepared once
// and kept, as RunSql keeps them) in one transaction on the same file.
//
//   bench_saleout [styles ...]      (default 25000 styles = 100,000 documents)
//
// On the build machine (medians), 25,000 styles, 102,000 documents of which
// 80,000 belong to the walk-in client (1,600 of them open):
//                                  walk-in client        member (2,000 documents)
//   GetClientDebt                  0.65 ms (scan 207 ms)  0.07 ms
//   GetLastSaleDate                0.05 ms (scan 272 ms)  0.03 ms
//   posting a 50-line sale-out     15.9 ms against 16.0 ms raw (1.00x)
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "define_fun.h"
#include "dm.h"
#include "msg.h"
#include "newdb.h"
#include "sale_out_post.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;


// Raw statements prepared once and kept.
class Raw {
 public:
  explicit Raw(sqlite3* db) : db_(db) {}
  ~Raw() {
    for (sqlite3_stmt* st : cache_) sqlite3_finalize(st);
  }
  // Runs with text / number parameters to the end; the rows read.
  int Run(const char* sql, std::initializer_list<QVariant> params) {
    sqlite3_stmt*& st = cache_[sql];
    if (!st && sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db_));
      return -1;
    }
    int i = 1;
    for (const QVariant& v : params) {
      if (v.typeId() == QMetaType::QString) {
        const QByteArray b = v.toString().toUtf8();
        sqlite3_bind_text(st, i, b.constData(), b.size(), SQLITE_TRANSIENT);
      } else if (v.typeId() == QMetaType::Double) {
        sqlite3_bind_double(st, i, v.toDouble());
      } else {
        sqlite3_bind_int64(st, i, v.toLongLong());
      }
      ++i;
    }
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) sqlite3_column_value(st, c);
      ++rows;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rows;
  }

 private:
  sqlite3* db_;
  QHash<QByteArray, sqlite3_stmt*> cache_;
};

void RunSize(int styles) {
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
  const auto tf = Clock::now();
  newdb::FillLarge(DM(), std::max(1, styles));
  // Some credit: every 50th sale of the walk-in client left 10 open, and a
  // member with a history of its own (one in ten documents on credit).
  DM().Exec("update TransInfo set PaidMoney=PaidMoney-10 where CSID='0000' and rowid % 50 = 0");
  {
    TTransGuard tr;
    for (int i = 0; i < 2000; ++i)
      DM().RunSql("insert into TransInfo(Transcode,TransDate,TransType,CSID,TransMoney,OffersMoney,PaidMoney,OperID,InOutFlag) "
                  "values(:a,:b,:t,'M0000001',100,0,:p,'000',-1)",
                  {QString("MB%1").arg(i, 6, 10, QChar('0')),
                   QDate::currentDate().addDays(-(i % 365)).toString("yyyy-MM-dd") + " 10:00:00",
                   QString::fromUtf8("销售出库"), i % 10 == 0 ? 70 : 100},
                  true);
    tr.Commit();
  }
  DM().Exec("analyze");
  DM().RunSql("PRAGMA cache_size=-262144", {}, true);
  SysSet().LoadSet();
  SysSet().FbZearSale = false;  // the stock guard of every sold line runs
  SysSet().FbConsumptionPoints = true;
  SysSet().FOneNMoney = 10;
  app::CurOperID = "000";
  app::CurOperName = "bench";
  sqlite3* db = DM().Handle();
  Raw raw(db);
  std::printf("\n== %d styles: %lld documents, %lld of the walk-in client (filled in %.0f s)\n", styles,
              DM().Scalar("select count(*) from TransInfo").toLongLong(),
              DM().Scalar("select count(*) from TransInfo where CSID='0000'").toLongLong(), Ms(tf) / 1000);

  // Look-ups of the client box.
  for (const char* who : {"0000", "M0000001"}) {
    const QString id = QString::fromLatin1(who);
    std::vector<double> debt, last, total, oldDebt, oldLast;
    for (int i = 0; i < 30; ++i) {
      auto t0 = Clock::now();
      const Money d = GetClientDebt(id);
      debt.push_back(Ms(t0));
      t0 = Clock::now();
      const QString l = GetLastSaleDate(id);
      last.push_back(Ms(t0));
      t0 = Clock::now();
      GetClientTotal(id);
      total.push_back(Ms(t0));
      if (i == 0) std::printf("client %-9s debt %s, last sale %s\n", who, qPrintable(d.ToString(2)), qPrintable(l));
      // The same figures as a plain scan of the client's documents reads them.
      t0 = Clock::now();
      raw.Run("select round(total(TransMoney)-total(OffersMoney)-total(PaidMoney),4) from TransInfo "
              "where csid=?1 and transtype like '销售%'", {id});
      oldDebt.push_back(Ms(t0));
      t0 = Clock::now();
      raw.Run("select substr(transdate,1,10) from transinfo where csid=?1 and transtype like '销售%' "
              "order by transdate desc limit 1", {id});
      oldLast.push_back(Ms(t0));
    }
    std::printf("  GetClientDebt          median %8.3f ms   (goal < 5; scan of its documents %8.3f ms)\n", Median(debt),
                Median(oldDebt));
    std::printf("  GetLastSaleDate        median %8.3f ms   (goal < 5; scan of its documents %8.3f ms)\n", Median(last),
                Median(oldLast));
    std::printf("  GetClientTotal         median %8.3f ms   (members only in the window)\n", Median(total));
  }

  // Posting a 50-line sale-out to a member: cash and card, points and level.
  DM().Exec("update ClientInfo set Balance=100000000 where ClientID='M0000002'");
  QVector<TPosLine> lines;
  for (PResultSet rs = RunSql("select GoodsID from GoodsDetailInfo where ID % 97 = 0 limit 50"); rs && !rs->Eof(); rs->Next()) {
    TPosLine l;
    l.GoodsID = rs->Str("GoodsID");
    l.GoodsName = "x";
    l.SalePrice = Money::FromInt(20);
    l.Rebate = 0.9;
    l.RPrice = Money::FromInt(18);
    l.ICount = 2;
    l.TotalMoney = Money::FromInt(36);
    l.CostPrice = 9.5;
    lines.push_back(l);
  }
  // Enough stock for every round of both.
  for (const TPosLine& l : lines)
    DM().Exec("update GoodsDetailInfo set CurStorageCount=100000 where GoodsID=:g", {l.GoodsID});
  const Money amount = Money::FromInt(36) * static_cast<int>(lines.size());
  std::vector<double> post, rawPost;
  const int rounds = 40;
  for (int i = 0; i < rounds; ++i) {
    TSaleOutPostIn in;
    in.ClientID = "M0000002";
    in.Tag = 1;
    in.TransDate = QDateTime::currentDateTime();
    in.TransCode = GetTransCode("XS", in.TransDate.date());
    in.Lines = lines;
    in.TransMoney = amount;
    in.Tendered = amount;
    in.Pays = {{"PM002", "card", Money::FromInt(400)}, {"PM001", "cash", amount - Money::FromInt(400)}};
    auto t0 = Clock::now();
    const TPosPostResult r = PostSaleOut(in);
    const double tPost = Ms(t0);
    if (!r.Ok) std::fprintf(stderr, "posting: %s\n", qPrintable(r.Error));

    // What the posting runs, through raw SQLCipher in one transaction.
    const QString code = "RW" + QString::number(100000 + i);
    const QString cid = "M0000003";
    const QString when = in.TransDate.toString("yyyy-MM-dd HH:mm:ss");
    t0 = Clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    raw.Run("select * from ClientInfo where ClientID=?1", {cid});
    raw.Run("select count(*) from TransInfo where Transcode=?1", {code});
    raw.Run("select round(total(TransMoney)-total(OffersMoney),4) from TransInfo where CSID=?1 and TransType>=?2 and TransType<?3",
            {cid, QString::fromUtf8("销售"), QString::fromUtf8("销唯")});
    raw.Run("update ClientInfo set Integral=Integral+?1 where ClientID=?2", {qlonglong(180), cid});
    raw.Run("select LevelID,integral,AutoUpdate from ClientInfo where ClientID=?1", {cid});
    raw.Run("select * from LevelInfo order by updatepoint desc, levelid", {});
    raw.Run("Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
            "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)",
            {code, when, QString::fromUtf8("销售出库"), cid, qlonglong(180), 1800.0, 0.0, 1800.0, 1800.0, 0.0, QString(""),
             QString(""), QString("000"), qlonglong(-1)});
    for (const TPosLine& l : lines) {
      raw.Run("Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,remark) "
              "values(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
              {code, l.GoodsID, 9.5, 20.0, 0.9, 18.0, qlonglong(2), 36.0, QString("")});
      raw.Run("update GoodsDetailInfo set CurStorageCount=CurStorageCount-?1 where GoodsID=?2", {qlonglong(2), l.GoodsID});
      raw.Run("select CurStorageCount from GoodsDetailInfo where GoodsID=?1", {l.GoodsID});
    }
    raw.Run("insert into trans_money_list(transcode,paymode,paymoney) values(?1,?2,?3)", {code, QString("PM002"), 400.0});
    raw.Run("insert into trans_money_list(transcode,paymode,paymoney) values(?1,?2,?3)", {code, QString("PM001"), 1400.0});
    raw.Run("update ClientInfo set balance=balance-?1 where ClientID=?2", {400.0, cid});
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double tRaw = Ms(t0);
    if (i >= 3) {  // the first rounds warm the caches of both
      post.push_back(tPost);
      rawPost.push_back(tRaw);
    }
  }
  std::printf("raw statements, 50 lines  median %8.2f ms\n", Median(rawPost));
  std::printf("PostSaleOut (50 lines)    median %8.2f ms   ratio %.2f (goal <= 1.5)\n", Median(post),
              Median(post) / Median(rawPost));
  DM().Close();
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(25000);
  for (int n : sizes) RunSize(n);
  return 0;
}
