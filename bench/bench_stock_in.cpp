// Purchasing on a large shop (tavictl init --size):
//   - a 200-line purchase through PostStockIn against the same statements
//     through raw SQLCipher in one transaction (statements prepared once and
//     kept, as RunSql keeps them; the same file and cache);
//   - scanning a code into the purchase window's code frame against the raw
//     five-way query and against the counter's scan;
//   - opening the matrix of a style with 10 colours x 8 sizes against its
//     raw queries.
//
//   bench_stock_in [variants ...]      (default 50000; 12 variants per style)
//
// On the build machine, shared with other jobs (medians, 50,000 variants):
//   raw purchase statements, 200 lines       55.3 ms
//   PostStockIn, 200 lines                   68.7 ms   (1.24x raw)
//   raw five-way query                      141   ms
//   scan into the code frame                140   ms   (0.99x raw; 1.02x the counter's scan)
//   raw matrix queries (10 x 8 style)         0.50 ms
//   opening the 10 x 8 matrix in the frame   11.7 ms
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "define_fun.h"
#include "dm.h"
#include "edits.h"
#include "like_text.h"
#include "mem_table.h"
#include "msg.h"
#include "newdb.h"
#include "pos_sale_frm.h"
#include "stock_in_goods_frame.h"
#include "stock_in_post.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;


// Raw statements, prepared once per text and kept (as the data module keeps
// them), bound by position, stepped to the end.
class TRaw {
 public:
  // Borrows the connection: the destructor finalizes only the statements this object prepared and
  // never closes the handle.
  explicit TRaw(sqlite3* db) : db_(db) {}
  ~TRaw() {
    for (sqlite3_stmt* s : cache_) sqlite3_finalize(s);
  }
  // Runs the program's statement text; returns the first row.
  QVariantList Run(const QString& sql, const QVariantList& values = {}) {
    // operator[] adds a null slot for a new text; the first call prepares into that slot and later
    // calls with the same text reuse the kept statement.
    sqlite3_stmt*& st = cache_[sql];
    if (!st) {
      int n = 0;
      // The program's statement text goes through TranslateSql before SQLite prepares it, as the
      // data module would prepare it.
      const QByteArray text = TDM::TranslateSql(sql, &n).toUtf8();
      if (sqlite3_prepare_v2(db_, text.constData(), -1, &st, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db_));
    }
    // SQLITE_STATIC makes SQLite read the text bytes in place without copying, so hold_ keeps them
    // alive through the stepping below; they are released at the next Run.
    hold_.clear();
    for (int i = 0; i < values.size(); ++i) {
      const QVariant& v = values[i];
      // Values bind by position, starting at 1, in the order the parameters appear; a name used
      // twice is passed twice, as the cost query below passes style for both :sid. Int and
      // LongLong bind as int64 and Double as a double; anything else binds as its text, and an
      // empty QVariant binds as an empty string.
      switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
          sqlite3_bind_int64(st, i + 1, v.toLongLong());
          break;
        case QMetaType::Double:
          sqlite3_bind_double(st, i + 1, v.toDouble());
          break;
        default: {
          hold_.push_back(v.toString().toUtf8());
          sqlite3_bind_text(st, i + 1, hold_.back().constData(), hold_.back().size(), SQLITE_STATIC);
        }
      }
    }
    QVariantList first;
    // Every row is stepped, so the cost of a full read is paid, but only the first row is turned
    // into values.
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!first.isEmpty()) continue;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: first << QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, c))); break;
          case SQLITE_FLOAT: first << sqlite3_column_double(st, c); break;
          case SQLITE_NULL: first << QVariant(); break;
          // TEXT and BLOB columns both land here and are read as UTF-8 text.
          default: first << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
        }
      }
    }
    // The reset lets the kept statement run again on the next call with the same text.
    sqlite3_reset(st);
    return first;
  }
 private:
  sqlite3* db_;
  QHash<QString, sqlite3_stmt*> cache_;
  std::vector<QByteArray> hold_;
};

// The statements of a purchase posting, in the posting's order.
void RawPurchase(TRaw& raw, sqlite3* db, const TStockInPostIn& in, int round) {
  const QString when = in.TransDate.toString("yyyy-MM-dd HH:mm:ss");
  // A code per round, RW100000 for round 0, so the TransInfo rows of the rounds do not share a
  // code.
  const QString code = QString("RW%1").arg(100000 + round);
  // BEGIN IMMEDIATE takes the write lock at once; every statement up to the COMMIT runs in this
  // one transaction.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  raw.Run("select balance from Supplierinfo where Supplierid=:sid", {in.SupplierID});
  // Run for its cost only; the row it returns is not read.
  raw.Run(kLastTransCodeSql, {QString("RW0000"), QString("RW9999"), 15});
  raw.Run("Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
          "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
          {code, when, QString::fromUtf8("采购进货"), in.SupplierID, 0, in.TransMoney.ToDouble(), 0.0,
           in.TransMoney.ToDouble(), in.TransMoney.ToDouble(), 0.0, QString(""), QString(""), QString("000"), 1});
  for (const TStockInLine& l : in.Lines) {
    raw.Run("Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,remark) "
            "values(:tc,:gid,:gc,:gp,:rb,:rp,:num,:nm,:rm)",
            {code, l.GoodsID, l.InPrice.ToDouble(), l.InPrice.ToDouble(), 1, l.InPrice.ToDouble(), l.ICount,
             l.TotalMoney.ToDouble(), QString("")});
    const QString style = raw.Run("select StyleID from GoodsDetailInfo where GoodsID=:gid", {l.GoodsID}).value(0).toString();
    const QVariantList cs = raw.Run(
        "select CostPrice,(select total(CurStorageCount) from GoodsDetailInfo where StyleID=:sid) as CurStorageCount "
        "from GoodsInfo where StyleID=:sid",
        {style, style});
    const double c = cs.value(0).toDouble(), n = cs.value(1).toDouble();
    const double u = l.TotalMoney.ToDouble() / l.ICount;
    // Moving average cost. With c = 40, n = 10 and a line of 2 units totalling 60, the cost is (60
    // + 400) / 12 = 38.33; when c is 0 or n is not positive, the line's unit price u is taken.
    const double cost = c != 0 && n > 0 ? (l.TotalMoney.ToDouble() + c * n) / (l.ICount + n) : u;
    raw.Run("update GoodsInfo Set CostPrice=:cp,InPrice=:ip where StyleID=:sid", {cost, l.InPrice.ToDouble(), style});
    raw.Run("update GoodsDetailInfo set CurStorageCount=CurStorageCount+:cc where GoodsID=:gid", {l.ICount, l.GoodsID});
  }
  // One payment row for the whole amount, after all lines.
  raw.Run("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,:mt,:im)",
          {code, QString("PM001"), in.TransMoney.ToDouble()});
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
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
  // variants / 12 styles, at least one: 50000 gives 4166 styles, 49,992 variants.
  newdb::FillLarge(DM(), std::max(1, variants / 12));
  // The matrix style: 10 colours x 8 sizes.
  {
    TTransGuard tr;
    // One extra style of 10 colours by 8 sizes, all in one transaction: variants MX0001C<c>Z<z>,
    // colours C00 to C09, sizes Z0 to Z7, barcode 77 plus the two-digit colour and the size (c =
    // 3, z = 5 gives 77035).
    DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Unit,TagPrice,InPrice,CostPrice,SalePrice1) "
              "values('MX0001','matrix','MX','009','',:u,100,50,40,100)",
              {QString::fromUtf8("件")});
    for (int z = 0; z < 8; ++z)
      DM().Exec("insert or ignore into SizeInfo(SizeID,SizeName) values(:a,:b)", {QString("Z%1").arg(z), QString("Z%1").arg(z)});
    for (int c = 0; c < 10; ++c)
      for (int z = 0; z < 8; ++z)
        DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount,IsStop) "
                  "values('MX0001',:g,:c,:z,:b,5,0)",
                  {QString("MX0001C%1Z%2").arg(c).arg(z), QString("C%1").arg(c, 2, 10, QChar('0')), QString("Z%1").arg(z),
                   QString("77%1%2").arg(c, 2, 10, QChar('0')).arg(z)});
    tr.Commit();
  }
  // The fill and the matrix rows go in before analyze, so the statistics cover them.
  DM().Exec("analyze");
  // A negative cache_size is in KiB: 262144 KiB is a 256 MiB cache.
  DM().RunSql("PRAGMA cache_size=-262144", {}, true);
  SysSet().LoadSet();
  app::CurOperID = "000";
  app::CurOperName = "bench";
  app::Rights.clear();
  std::printf("\n== %d variants (%lld in the file, filled in %.0f s)\n", variants,
              DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong(), Ms(tf) / 1000);
  // The raw statements use the data module's own handle, so both paths share one file and one page
  // cache.
  sqlite3* db = DM().Handle();
  TRaw raw(db);

  // ---- a 200-line purchase
  std::vector<QString> goods;
  // Every n-th ID, with n = variants / 200 (250 for 50,000), gives up to 200 goods spread over the
  // shop.
  for (PResultSet rs = RunSql("select GoodsID from GoodsDetailInfo where ID % :n = 0 limit 200", {std::max(1, variants / 200)});
       rs && !rs->Eof(); rs->Next())
    goods.push_back(rs->Str("GoodsID"));
  TStockInPostIn in;
  in.Tag = 1;
  in.SupplierID = "S900";
  for (size_t i = 0; i < goods.size(); ++i) {
    TStockInLine l;
    l.GoodsID = goods[i];
    l.GoodsName = "x";
    // Prices cycle through 30 to 36 and counts through 1 to 5; each line total is price times
    // count, and TransMoney sums them.
    l.InPrice = Money::FromInt(30 + static_cast<int>(i % 7));
    l.ICount = 1 + static_cast<int>(i % 5);
    l.TotalMoney = l.InPrice * l.ICount;
    in.Lines.push_back(l);
    in.TransMoney += l.TotalMoney;
  }
  in.Tendered = in.TransMoney;
  in.Pays = {{"PM001", "cash", in.TransMoney}};
  std::vector<double> post, rawPost;
  const int rounds = 15;
  // One extra round, and the first round of each path is dropped as warm-up; the two paths
  // alternate, so both see the file as it grows.
  for (int i = 0; i < rounds + 1; ++i) {
    in.TransDate = QDateTime::currentDateTime();
    auto t0 = Clock::now();
    const TStockInPostResult r = PostStockIn(in);
    const double p = Ms(t0);
    if (!r.Ok) std::fprintf(stderr, "posting: %s\n", qPrintable(r.Error));
    t0 = Clock::now();
    RawPurchase(raw, db, in, i);
    const double q = Ms(t0);
    if (i > 0) {  // the first round warms both
      post.push_back(p);
      rawPost.push_back(q);
    }
  }
  std::printf("raw purchase statements (%zu lines)  median %8.2f ms\n", goods.size(), Median(rawPost));
  std::printf("PostStockIn (%zu lines)              median %8.2f ms   ratio %.2f (goal <= 1.5)\n", goods.size(),
              Median(post), Median(post) / Median(rawPost));

  // ---- scan to line
  std::vector<QString> codes;
  // Thirty barcodes spread over the shop, picked the same way as the purchase goods.
  for (PResultSet rs = RunSql("select Barcode from GoodsDetailInfo where ID % :n = 0 limit 30", {std::max(1, variants / 30)});
       rs && !rs->Eof(); rs->Next())
    codes.push_back(rs->Str("Barcode"));
  // The frames sit in a shown parent, and the counter window is shown as well, so both scans run
  // in shown windows.
  QWidget owner;
  auto* lay = new QVBoxLayout(&owner);
  auto* frame = new TStockInGoodsFrame(TEntryMode::Purchase, &owner);
  auto* matrix = new TStockInGoodsVFrame(TEntryMode::Purchase, &owner);
  lay->addWidget(frame);
  lay->addWidget(matrix);
  owner.show();
  TPosSaleFrm pos;
  pos.show();
  QApplication::processEvents();
  const QString five =
      "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,Category,IsStop from GoodsInfo TB1 "
      "join GoodsDetailInfo TB3 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID "
      "left join goodscategory TB4 on TB1.CategoryID=TB4.CategoryID where (TB1.StyleID like :sid escape '\\' or GoodsID "
      "like :gid escape '\\' or GoodsName like :gn escape '\\' or barcode like :bc escape '\\' or TB1.Jianma like :JM "
      "escape '\\')";
  std::vector<double> rawScan, frameScan, posScan;
  for (size_t i = 0; i < codes.size(); ++i) {
    // One contains-pattern of the code fills all five LIKE values, as the frame's query would
    // receive them.
    const QString p = LikeContains(codes[i]);
    auto t0 = Clock::now();
    raw.Run(five, {p, p, p, p, p});
    rawScan.push_back(Ms(t0));
    t0 = Clock::now();
    // The text is set and the key handler called directly, so the time covers the look-up and
    // filling the line.
    frame->txtGoodsID->setText(codes[i]);
    frame->txtGoodsIDKeyPress();
    frameScan.push_back(Ms(t0));
    // Checked after the clock stops, so the check is not in the frame's time.
    if (!frame->HasGoods()) std::fprintf(stderr, "not found: %s\n", qPrintable(codes[i]));
    t0 = Clock::now();
    pos.txtGoods->setText(codes[i]);
    pos.txtGoodsKeyPress();
    posScan.push_back(Ms(t0));
  }
  std::printf("raw five-way query                   median %8.2f ms\n", Median(rawScan));
  std::printf("scan into the code frame             median %8.2f ms   ratio %.2f to raw\n", Median(frameScan),
              Median(frameScan) / Median(rawScan));
  std::printf("scan at the counter                  median %8.2f ms   frame / counter %.2f\n", Median(posScan),
              Median(frameScan) / Median(posScan));

  // ---- the matrix of a 10 x 8 style
  std::vector<double> rawOpen, open;
  // Twenty-one rounds, each running the three raw queries and then the frame's open of the same
  // style.
  for (int i = 0; i < 21; ++i) {
    auto t0 = Clock::now();
    raw.Run("select T1.*,Brand,(select total(CurStorageCount) from GoodsDetailInfo D where D.StyleID=T1.StyleID) as "
            "CurStorageCount from GoodsInfo T1 left join BrandInfo T2 on T1.BrandID=T2.BrandID where (T1.StyleID = :sid or "
            "GoodsName = :gn)",
            {QString("MX0001"), QString("MX0001")});
    raw.Run("select SizeName from sizeinfo");
    raw.Run("select GoodsID,ColorName,SizeName from GoodsDetailInfo where StyleID=:sid order by ID", {QString("MX0001")});
    rawOpen.push_back(Ms(t0));
    t0 = Clock::now();
    matrix->txtStyleID->setText("MX0001");
    matrix->txtStyleIDKeyPress();
    QApplication::processEvents();
    open.push_back(Ms(t0));
    // A wrong matrix is only reported, and the times are kept.
    if (matrix->MemTableEh1->RecordCount() != 10 || matrix->Sizes().size() != 8) std::fprintf(stderr, "matrix not 10 x 8\n");
  }
  std::printf("raw matrix queries                   median %8.2f ms\n", Median(rawOpen));
  std::printf("open the 10 x 8 matrix (frame)       median %8.2f ms   ratio %.2f\n", Median(open),
              Median(open) / Median(rawOpen));
  DM().Close();
}
}  // namespace

int main(int argc, char** argv) {
  // An existing QT_QPA_PLATFORM is kept; offscreen is used only when none is set.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  std::vector<int> sizes;
  // atoi turns a non-number into 0, which RunSize lifts to one style; each size builds its own
  // shop in its own temporary directory.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(50000);
  for (int n : sizes) RunSize(n);
  return 0;
}
