// The counter on a large shop (tavictl init --size): scan to line through the
// window against the same five-way query through raw SQLCipher, posting a
// 5-line bill with two payment modes against the same statements in one raw
// transaction, and opening the POS screen.
//
//   bench_pos [variants ...]      (default 50000; 12 variants per style)
//
// On the build machine (medians):           50,000      500,000 variants
//   raw five-way query                      38.6 ms     446 ms
//   scan to line through the window         43.3 ms     476 ms   (1.12x / 1.07x)
//   raw exact barcode match                 0.08 ms     0.09 ms
//   posting a 5-line bill, two pay modes    3.9 ms      7.9 ms   (0.99x / 1.00x raw)
//   opening the POS screen                  20 ms       128 ms
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "checkout_post.h"
#include "define_fun.h"
#include "dm.h"
#include "edits.h"
#include "mem_table.h"
#include "msg.h"
#include "newdb.h"
#include "pos_sale_frm.h"
#include "sys_set.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

const char* const kRawFive =
    "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsInfo TB1 "
    "left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID, GoodsDetailInfo TB3 where TB1.StyleID=TB3.StyleID and "
    "(TB1.StyleID like ?1 or GoodsID like ?1 or GoodsName like ?1 or barcode like ?1 or TB1.Jianma like ?1)";

// Runs a statement with text parameters to the end; the rows read.
int RawRun(sqlite3* db, const char* sql, const std::vector<QByteArray>& params) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
    return -1;
  }
  for (size_t i = 0; i < params.size(); ++i)
    sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].constData(), params[i].size(), SQLITE_TRANSIENT);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) sqlite3_column_value(st, c);
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

void RunSize(int variants) {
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
  newdb::FillLarge(DM(), std::max(1, variants / 12));
  DM().Exec("analyze");
  DM().RunSql("PRAGMA cache_size=-262144", {}, true);
  SysSet().LoadSet();
  SysSet().FbZearSale = true;
  app::CurOperID = "000";
  app::CurOperName = "bench";
  app::Rights.clear();
  std::printf("\n== %d variants (%lld in the file, filled in %.0f s)\n", variants,
              DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong(), Ms(tf) / 1000);

  // Codes to scan: barcodes spread over the shop.
  std::vector<QString> codes;
  for (PResultSet rs = RunSql("select Barcode from GoodsDetailInfo where ID % :n = 0 limit 40", {std::max(1, variants / 40)});
       rs && !rs->Eof(); rs->Next())
    codes.push_back(rs->Str("Barcode"));
  sqlite3* db = DM().Handle();

  // Opening the screen.
  std::vector<double> open;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    TPosSaleFrm f;
    f.show();
    QApplication::processEvents();
    open.push_back(Ms(t0));
  }
  std::printf("open POS screen          median %8.2f ms\n", Median(open));

  TPosSaleFrm frm;
  frm.show();
  QApplication::processEvents();
  // Warm both paths once.
  RawRun(db, kRawFive, {"%" + codes[0].toUtf8() + "%"});
  frm.txtGoods->setText(codes[0]);
  frm.txtGoodsKeyPress();
  std::vector<double> raw, scan, exact;
  for (size_t i = 0; i < codes.size(); ++i) {
    const QByteArray p = "%" + codes[i].toUtf8() + "%";
    auto t0 = Clock::now();
    RawRun(db, kRawFive, {p});
    raw.push_back(Ms(t0));
    t0 = Clock::now();
    frm.txtGoods->setText(codes[i]);
    frm.txtGoodsKeyPress();
    scan.push_back(Ms(t0));
    t0 = Clock::now();
    RawRun(db, "select GoodsID from GoodsDetailInfo where Barcode=?1", {codes[i].toUtf8()});
    exact.push_back(Ms(t0));
  }
  std::printf("raw five-way query       median %8.2f ms\n", Median(raw));
  std::printf("scan to line (window)    median %8.2f ms   ratio %.2f (goal <= 1.3)\n", Median(scan),
              Median(scan) / Median(raw));
  std::printf("raw exact barcode match  median %8.4f ms\n", Median(exact));
  std::printf("lines on the bill: %d\n", frm.MTE_List->RecordCount());
  frm.MTE_List->EmptyTable();

  // Posting: 5 lines, cash and card.
  DM().Exec("update ClientInfo set Balance=1000000 where ClientID='M0000001'");
  std::vector<TPosLine> lines;
  for (PResultSet rs = RunSql("select GoodsID from GoodsDetailInfo limit 5"); rs && !rs->Eof(); rs->Next()) {
    TPosLine l;
    l.GoodsID = rs->Str("GoodsID");
    l.GoodsName = "x";
    l.SalePrice = l.RPrice = l.TotalMoney = Money::FromInt(20);
    lines.push_back(l);
  }
  std::vector<double> post, rawPost;
  const int rounds = 30;
  for (int i = 0; i < rounds; ++i) {
    TPosPostIn in;
    in.ClientID = "M0000001";
    in.TransCode = GetTransCode("XS", QDate::currentDate());
    for (const TPosLine& l : lines) in.Lines.push_back(l);
    in.TransMoney = Money::FromInt(100);
    in.Tendered = Money::FromInt(100);
    in.Pays = {{"PM002", "card", Money::FromInt(40)}, {"PM001", "cash", Money::FromInt(60)}};
    auto t0 = Clock::now();
    const TPosPostResult r = PostPosBill(in);
    post.push_back(Ms(t0));
    if (!r.Ok) std::fprintf(stderr, "posting: %s\n", qPrintable(r.Error));

    // The same statements through raw SQLCipher in one transaction.
    const QByteArray code = ("RW" + QString::number(100000 + i)).toUtf8();
    const QByteArray cid = "M0000001";
    t0 = Clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    RawRun(db, "select * from ClientInfo where ClientID=?1", {cid});
    RawRun(db, "select count(*) from TransInfo where Transcode=?1", {code});
    RawRun(db, "select LevelID,integral,AutoUpdate from ClientInfo where ClientID=?1", {cid});
    RawRun(db, "select * from LevelInfo order by updatepoint desc, levelid", {});
    RawRun(db,
           "Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
           "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(?1,'2026-01-01 10:00:00','销售出库',?2,0,100,0,100,100,0,'','','000',-1)",
           {code, cid});
    for (const TPosLine& l : lines) {
      const QByteArray g = l.GoodsID.toUtf8();
      RawRun(db,
             "Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
             "values(?1,?2,0,20,1,20,1,20,'')",
             {code, g});
      RawRun(db, "update GoodsDetailInfo set CurStorageCount=CurStorageCount-1 where GoodsID=?1", {g});
    }
    RawRun(db, "insert into trans_money_list(transcode,paymode,paymoney) values(?1,'PM002',40)", {code});
    RawRun(db, "insert into trans_money_list(transcode,paymode,paymoney) values(?1,'PM001',60)", {code});
    RawRun(db, "update ClientInfo set balance=balance-40 where ClientID=?1", {cid});
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    rawPost.push_back(Ms(t0));
  }
  std::printf("raw posting statements   median %8.2f ms\n", Median(rawPost));
  std::printf("PostPosBill (5 lines)    median %8.2f ms   ratio %.2f (goal <= 1.5)\n", Median(post),
              Median(post) / Median(rawPost));
  frm.close();
  DM().Close();
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(50000);
  for (int n : sizes) RunSize(n);
  return 0;
}
