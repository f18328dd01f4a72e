// The counter on a shop made by `tavictl init --size N` (or filled here): every
// case times what the program runs against a floor of the same statements
// through raw SQLCipher on the same connection (same file, same cache), the
// statements prepared once and reset/rebound per run as RunSql keeps them.
// No cache size, no statistics beyond what the program itself sets up.
//
//   bench_pos --home DIR          a shop made by tavictl init --home DIR --size N
//                                 (its key and cache from its Setup.ini); it writes
//                                 bills: give it a copy
//   bench_pos --home DIR --read-only
//                                 the scans only, on the shop itself: nothing is
//                                 written (the connection is query-only; the
//                                 open-bill saves go into a transaction rolled
//                                 back at the end, so they are timed without
//                                 their commit)
//   bench_pos [variants ...]      a shop filled here (default 50000; 12 variants per style)
//
// Cases: a full barcode scanned at the counter up to the bill line painted
// and the open bill saved, against a plain program's look-up and save of
// the same bill (the statement of the look-up, one insert of the bill's
// row); a full barcode scanned at the counter (the window's look-up, the
// search index) - goal < 1 ms on 500k variants; posting a 5-line bill with
// two payment modes for a member with a history - goal <= 1.5x raw; the
// counter ready again after a checkout (bill cleared, the walk-in client's
// last-sale date and totals, the next number) - goal < 5 ms; opening the
// POS screen.
//
// On the build machine, a shop of tavictl init --size 41667 (500,004
// variants, 166,668 documents; the member given 44,445 of them), medians:
//   barcode scan to line (window)     0.193 ms   floor 0.040 ms   4.82x
//   barcode look-up (FindPosGoods)    0.082 ms   floor 0.040 ms   2.05x
//   PostPosBill (5 lines, member)     3.99 ms    floor 4.00 ms    1.00x
//   counter ready after a checkout    1.59 ms    floor 1.53 ms    1.04x  (walk-in client, 88,889 documents)
//   opening the POS screen            6.3 ms
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "checkout_post.h"
#include "db_upgrade.h"
#include "define_fun.h"
#include "dm.h"
#include "edits.h"
#include "gram_index.h"
#include "like_text.h"
#include "mem_table.h"
#include "msg.h"
#include "newdb.h"
#include "open_shop.h"
#include "open_bill.h"
#include "data_grid.h"
#include "pos_sale_frm.h"
#include "pickers_frm.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;


const char* const kRawFive =
    "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsInfo TB1 "
    "left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID, GoodsDetailInfo TB3 where TB1.StyleID=TB3.StyleID and "
    "(TB1.StyleID like ?1 or GoodsID like ?1 or GoodsName like ?1 or barcode like ?1 or TB1.Jianma like ?1)";

// The floor: the program's statement texts (translated as the data module
// translates them) prepared once on the program's own connection, then reset
// and rebound per run; every column of every row read.
class TRawStmts {
 public:
  explicit TRawStmts(sqlite3* db) : db_(db) {}
  ~TRawStmts() {
    for (auto& [k, st] : cache_) sqlite3_finalize(st);
  }
  // Runs to the end; the rows read (-1 on an error). *first gets column 0 of
  // the first row as text.
  int Run(const QString& sql, const QVariantList& values = {}, QString* first = nullptr) {
    sqlite3_stmt*& st = cache_[sql];
    if (!st) {
      int n = 0;
      const QByteArray text = TDM::TranslateSql(sql, &n).toUtf8();
      if (sqlite3_prepare_v2(db_, text.constData(), text.size(), &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db_));
        return -1;
      }
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    hold_.clear();
    for (int i = 0; i < values.size() && i < sqlite3_bind_parameter_count(st); ++i) {
      const QVariant& v = values[i];
      if (v.isNull() || !v.isValid()) sqlite3_bind_null(st, i + 1);
      else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool)
        sqlite3_bind_int64(st, i + 1, v.toLongLong());
      else if (v.typeId() == QMetaType::Double) sqlite3_bind_double(st, i + 1, v.toDouble());
      else {
        hold_.push_back(v.toString().toUtf8());
        sqlite3_bind_text(st, i + 1, hold_.back().constData(), hold_.back().size(), SQLITE_STATIC);
      }
    }
    int rows = 0, rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: sqlite3_column_int64(st, c); break;
          case SQLITE_FLOAT: sqlite3_column_double(st, c); break;
          case SQLITE_NULL: break;
          default: sqlite3_column_text(st, c); break;
        }
      }
      if (rows == 0 && first)
        *first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      ++rows;
    }
    if (rc != SQLITE_DONE) std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db_));
    sqlite3_reset(st);
    return rows;
  }

 private:
  sqlite3* db_;
  std::map<QString, sqlite3_stmt*> cache_;
  std::deque<QByteArray> hold_;
};

void Line(const char* what, double program, double floor, const char* goal) {
  std::printf("%-34s program %9.3f ms   floor %9.3f ms   ratio %5.2f   goal %s\n", what, program, floor,
              floor > 0 ? program / floor : 0.0, goal);
}

// The same statements as the counter's goods look-up for a typed or scanned text.
double RawGoodsLookup(TRawStmts& raw, const QString& text, int* rows = nullptr) {
  const QString t = text.trimmed();
  const QString p = LikeContains(t);
  const QString e = kLikeEscape;
  QVariantList v{p, p, p, p, p};
  const QString narrow = gramindex::AndGoodsCandidates(t, "TB3.ID", &v);
  const QString sql =
      "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsDetailInfo TB3 "
      "join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where "
      "(TB1.StyleID like :sid" + e + " or GoodsID like :gid" + e + " or GoodsName like :gn" + e + " or barcode like :bc" +
      e + " or TB1.Jianma like :JM" + e + ")" + narrow + " order by TB1.StyleID,TB3.ID";
  const auto t0 = Clock::now();
  const int n = raw.Run(sql, v);
  const double ms = Ms(t0);
  if (rows) *rows = n;
  return ms;
}

const char* const kSideSum =
    "select round(total(TransMoney)-total(OffersMoney),4) as n from TransInfo where CSID=:csid and TransType>=:lo and "
    "TransType<:hi";

QVariantList SaleRange(const QString& id) {
  const QString lo = QString::fromUtf8("销售");
  QString hi = lo;
  hi[hi.size() - 1] = QChar(hi.at(hi.size() - 1).unicode() + 1);
  return {id, lo, hi};
}

// The counter ready again after a checkout, raw: the default client, its row,
// its last-sale date kind by kind, its total (members only), the next number
// and the emptied open bill dropped.
void RawReady(TRawStmts& raw, const QString& station) {
  QString def;
  raw.Run("Select ClientID from ClientInfo where IsDef=:Def", {1}, &def);
  raw.Run(QString::fromUtf8("select T1.*,LevelName,lrebate from ClientInfo T1,LevelInfo T2 where "
                            "T1.LevelID=T2.LevelID and ClientID = :memid and State='正常'"),
          {def});
  const QVariantList r = SaleRange(def);
  QString kind;
  raw.Run("select min(TransType) from transinfo where CSID=:csid and TransType>=:lo and TransType<:hi", r, &kind);
  while (!kind.isEmpty()) {
    QString d;
    raw.Run("select max(TransDate) from transinfo where CSID=:csid and TransType=:tt", {def, kind}, &d);
    QString next;
    raw.Run("select min(TransType) from transinfo where CSID=:csid and TransType>:k and TransType<:hi", {def, kind, r[2]},
            &next);
    kind = next;
  }
  // The default client is the walk-in client: no total is read for it.
  const QString stem = "XS" + QDate::currentDate().toString("yyMMdd") + app::CurOperID;
  raw.Run("select Transcode from TransInfo where Transcode>=:lo and Transcode<=:hi and length(Transcode)=:len "
          "order by Transcode desc limit 1",
          {stem + "0000", stem + "9999", static_cast<int>(stem.size()) + 4});
  raw.Run("delete from PosOpenBill where Station=:st", {station});
}

void RunShop(const QString& label, bool readOnly = false) {
  SysSet().FbZearSale = true;
  app::CurOperID = "000";
  app::CurOperName = "bench";
  app::Rights.clear();
  std::printf("\n== %s: %lld variants, %lld documents, cache %d KiB\n", qPrintable(label),
              DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong(),
              DM().Scalar("select count(*) from TransInfo").toLongLong(), TDM::CacheSizeKb());

  // Codes to scan: barcodes spread over the shop.
  const qlonglong maxId = DM().Scalar("select max(ID) from GoodsDetailInfo").toLongLong();
  std::vector<QString> codes;
  for (int i = 1; i <= 40; ++i) {
    const QString c =
        DM().Scalar("select Barcode from GoodsDetailInfo where ID>=:id order by ID limit 1", {maxId * i / 41}).toString();
    if (!c.isEmpty()) codes.push_back(c);
  }
  if (codes.empty()) {
    std::fprintf(stderr, "no goods\n");
    return;
  }
  TRawStmts raw(DM().Handle());

  // Opening the screen.
  std::vector<double> open;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    TPosSaleFrm f;
    f.show();
    QApplication::processEvents();
    open.push_back(Ms(t0));
  }
  std::printf("%-34s program %9.3f ms\n", "open POS screen", Median(open));

  TPosSaleFrm frm;
  frm.show();
  QApplication::processEvents();
  // Warm both paths once.
  RawGoodsLookup(raw, codes[0]);
  frm.txtGoods->setText(codes[0]);
  frm.txtGoodsKeyPress();
  {
    // Both sides find the same rows.
    PResultSet rs = FindPosGoods(codes[0], true);
    int rawRows = 0;
    RawGoodsLookup(raw, codes[0], &rawRows);
    std::printf("rows of a scan: program %d, floor %d\n", rs ? rs->RecordCount() : 0, rawRows);
  }
  std::vector<double> rawScan, scan, find;
  for (size_t i = 0; i < codes.size(); ++i) {
    rawScan.push_back(RawGoodsLookup(raw, codes[i]));
    auto t0 = Clock::now();
    frm.txtGoods->setText(codes[i]);
    frm.txtGoodsKeyPress();
    scan.push_back(Ms(t0));
    t0 = Clock::now();
    FindPosGoods(codes[i], true);
    find.push_back(Ms(t0));
  }
  Line("barcode scan to line (window)", Median(scan), Median(rawScan), "< 1 ms (500k variants)");
  Line("barcode look-up (FindPosGoods)", Median(find), Median(rawScan), "< 1 ms (500k variants)");
  std::printf("lines on the bill: %d of %zu scans\n", frm.MTE_List->RecordCount(), codes.size());
  frm.MTE_List->EmptyTable();
  QApplication::processEvents();

  {
    // A short text typed at the counter and Enter: the first rows on screen
    // (the line when one variant holds it, else the picker's first page
    // painted), against the plain query's first two rows.
    double shownAt = -1;
    Clock::time_point t0;
    PosSeams().pickGoods = [&](QWidget*, const QString& text) {
      TSelGoodsFrm picker(nullptr, 0, text);
      bool painted = false;
      QObject::connect(picker.DBGridEh_SelGoods, &TDataGrid::Painted, [&] { painted = true; });
      picker.show();
      while (!painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      shownAt = Ms(t0);
      return QString();
    };
    const char* plainTwo =
        "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsDetailInfo TB3 "
        "join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where "
        "(TB1.StyleID like :a escape '\\' or GoodsID like :b escape '\\' or GoodsName like :c escape '\\' or barcode "
        "like :d escape '\\' or TB1.Jianma like :e escape '\\') limit 2";
    for (const char* text : {"B", "1", "99", "Q", "QZ"}) {
      std::vector<double> prog, floor;
      for (int r = 0; r < 3; ++r) {
        shownAt = -1;
        t0 = Clock::now();
        frm.txtGoods->setText(QString::fromUtf8(text));
        frm.txtGoodsKeyPress();
        QApplication::processEvents();
        prog.push_back(shownAt >= 0 ? shownAt : Ms(t0));
        const auto f0 = Clock::now();
        const QString p = LikeContains(QString::fromUtf8(text));
        raw.Run(plainTwo, {p, p, p, p, p});
        floor.push_back(Ms(f0));
      }
      const QString what = QString("short text \"%1\" to rows shown").arg(QString::fromUtf8(text));
      Line(qPrintable(what), Median(prog), Median(floor), "< 50 ms");
    }
    PosSeams().pickGoods = nullptr;
    frm.MTE_List->EmptyTable();
    QApplication::processEvents();
  }

  {
    // The whole keystroke: the scan, the line painted, the open bill saved
    // (the window saves it once the change is done: at its next event).
    // Read-only: inside a transaction rolled back, the save called as the
    // window calls it (it waits for the end of a transaction).
    if (readOnly) {
      sqlite3_exec(DM().Handle(), "PRAGMA query_only=0", nullptr, nullptr, nullptr);
      DM().BeginTrans();
    }
    const QString station = OpenBillStation();
    std::vector<double> whole, rawWhole;
    bool painted = false;
    QObject::connect(frm.DBGridEh_POS, &TDataGrid::Painted, [&] { painted = true; });
    int unpainted = 0;
    // BENCH_SCAN_REPEAT: the bill of all codes made that many times (for a
    // profiler); the bill is emptied between.
    const int repeat = std::max(1, qEnvironmentVariableIntValue("BENCH_SCAN_REPEAT"));
    for (size_t n = 0; n < codes.size() * repeat; ++n) {
      const size_t i = n % codes.size();
      if (i == 0 && n > 0) {
        frm.MTE_List->EmptyTable();
        QApplication::processEvents();
      }
      painted = false;
      auto t0 = Clock::now();
      frm.txtGoods->setText(codes[i]);
      frm.txtGoodsKeyPress();
      const double keyMs = Ms(t0);
      QApplication::processEvents();
      if (qEnvironmentVariableIsSet("BENCH_PARTS")) std::printf("  key %.3f events %.3f\n", keyMs, Ms(t0) - keyMs);
      if (readOnly) {
        TOpenBill b;
        b.TransCode = frm.Panel_TransCode->text();
        b.ClientID = frm.txtClient->text();
        b.Lines = OpenBillLines(*frm.MTE_List);
        SaveOpenBill(b, station);
      }
      whole.push_back(Ms(t0));
      if (!painted) ++unpainted;
      if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
        auto a = Clock::now();
        frm.DBGridEh_POS->View()->viewport()->update();
        QApplication::processEvents();
        const double paint = Ms(a);
        a = Clock::now();
        TOpenBill b;
        b.TransCode = frm.Panel_TransCode->text();
        b.ClientID = frm.txtClient->text();
        b.Lines = OpenBillLines(*frm.MTE_List);
        const double collect = Ms(a);
        a = Clock::now();
        const QString enc = EncodeOpenBillLines(b.Lines);
        const double encode = Ms(a);
        a = Clock::now();
        SaveOpenBill(b, station);
        std::printf("  parts: paint %.3f collect %.3f encode %.3f save %.3f\n", paint, collect, encode, Ms(a));
      }
      // The plain program: the look-up and the bill's row written (the
      // encoded lines as the window has them now).
      const QString text = EncodeOpenBillLines(OpenBillLines(*frm.MTE_List));
      t0 = Clock::now();
      RawGoodsLookup(raw, codes[i]);
      if (!readOnly) sqlite3_exec(DM().Handle(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
      raw.Run("insert or replace into PosOpenBill(Station,TransCode,ClientID,IsReturn,Lines,SaveTime) "
              "values(:st,:tc,:cid,:ret,:lines,datetime('now','localtime'))",
              {station, frm.Panel_TransCode->text(), frm.txtClient->text(), 0, text});
      rawWhole.push_back(Ms(t0));
      if (!readOnly) sqlite3_exec(DM().Handle(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    const QString saved = DM().Scalar("select Lines from PosOpenBill where Station=:st", {station}).toString();
    std::printf("scans not painted: %d; bill saved with %d lines of %d\n", unpainted,
                static_cast<int>(DecodeOpenBillLines(saved).size()), frm.MTE_List->RecordCount());
    Line("scan to line, painted and saved", Median(whole), Median(rawWhole), "< 2 ms (6M variants)");
    frm.MTE_List->EmptyTable();
    if (readOnly) {
      DM().RollbackTrans();
      sqlite3_exec(DM().Handle(), "PRAGMA query_only=1", nullptr, nullptr, nullptr);
      frm.close();
      return;
    }
    QApplication::processEvents();
  }

  // Posting: 5 lines, cash and card, for the member with the most documents.
  // A generated shop sells to the walk-in client only: a member is given a
  // third of those sales first, so the member has a history.
  if (!DM().Scalar("select 1 from TransInfo T join ClientInfo C on C.ClientID=T.CSID where C.IsDef=0 limit 1").isValid()) {
    const QString m = DM().Scalar("select ClientID from ClientInfo where IsDef=0 order by ClientID limit 1").toString();
    const QString def = GetDefaultClientID();
    DM().Exec("update TransInfo set CSID=:m where CSID=:d and rowid % 3 = 0", {m, def});
  }
  const QString cid =
      DM().Scalar("select CSID from TransInfo where CSID in (select ClientID from ClientInfo where IsDef=0 and "
                  "State=:st) group by CSID order by count(*) desc limit 1",
                  {QString::fromUtf8("正常")})
          .toString();
  if (cid.isEmpty()) {
    std::fprintf(stderr, "no member with documents\n");
    return;
  }
  std::printf("member %s: %lld documents\n", qPrintable(cid),
              DM().Scalar("select count(*) from TransInfo where CSID=:c", {cid}).toLongLong());
  DM().Exec("update ClientInfo set Balance=1000000 where ClientID=:c", {cid});
  std::vector<TPosLine> lines;
  for (PResultSet rs = RunSql("select GoodsID from GoodsDetailInfo limit 5"); rs && !rs->Eof(); rs->Next()) {
    TPosLine l;
    l.GoodsID = rs->Str("GoodsID");
    l.GoodsName = "x";
    l.SalePrice = l.RPrice = l.TotalMoney = Money::FromInt(20);
    lines.push_back(l);
  }
  const QString sold = QString::fromUtf8("销售出库");
  std::vector<double> post, rawPost;
  const int rounds = 30;
  for (int i = 0; i < rounds; ++i) {
    TPosPostIn in;
    in.ClientID = cid;
    in.TransCode = GetTransCode("XS", QDate::currentDate());
    for (const TPosLine& l : lines) in.Lines.push_back(l);
    in.TransMoney = Money::FromInt(100);
    in.Tendered = Money::FromInt(100);
    in.Pays = {{"PM002", "card", Money::FromInt(40)}, {"PM001", "cash", Money::FromInt(60)}};
    auto t0 = Clock::now();
    const TPosPostResult r = PostPosBill(in);
    post.push_back(Ms(t0));
    if (!r.Ok) std::fprintf(stderr, "posting: %s\n", qPrintable(r.Error));

    // The same statements, raw, in one transaction.
    const QString code = "RW" + QString::number(100000 + i);
    t0 = Clock::now();
    sqlite3_exec(DM().Handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    raw.Run("select * from ClientInfo where ClientID=:cid", {cid});
    raw.Run("select count(*) from TransInfo where Transcode=:tc", {code});
    if (SysSet().FbConsumptionPoints) raw.Run(kSideSum, SaleRange(cid));
    if (r.Points != 0) raw.Run("update ClientInfo set Integral=Integral+:ig where ClientID=:cid", {r.Points, cid});
    raw.Run("select LevelID,integral,AutoUpdate from ClientInfo where ClientID=:cid", {cid});
    raw.Run("select * from LevelInfo order by updatepoint desc, levelid");
    raw.Run("update ClientInfo set LevelID=LevelID where ClientID=:cid", {cid});
    raw.Run("Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,PayMoney,"
            "ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
            {code, NowText(), sold, cid, r.Points, 100.0, 0.0, 100.0, 100.0, 0.0, QString(""), QString(""), app::CurOperID, -1});
    // The stock first (in the order of the goods), then the lines.
    for (const TPosLine& l : lines)
      raw.Run("update GoodsDetailInfo set CurStorageCount=CurStorageCount-:cc where GoodsID=:gid", {1, l.GoodsID});
    for (const TPosLine& l : lines)
      raw.Run("Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
              "values(:tc,:gid,:gc,:gp,:rb,:rp,:num,:nm,:rm)",
              {code, l.GoodsID, 0.0, 20.0, 1.0, 20.0, 1, 20.0, QString()});
    raw.Run("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,:mt,:im)", {code, "PM002", 40.0});
    raw.Run("insert into trans_money_list(transcode,paymode,paymoney) values(:tc,:mt,:im)", {code, "PM001", 60.0});
    sqlite3_exec(DM().Handle(), "COMMIT", nullptr, nullptr, nullptr);
    rawPost.push_back(Ms(t0));
  }
  Line("PostPosBill (5 lines, member)", Median(post), Median(rawPost), "<= 1.5x");

  // The counter ready again after a checkout: what the window runs once the
  // checkout dialog reports a posted bill.
  frm.ClearBill();
  frm.SetTransCode(1);
  QApplication::processEvents();
  const QString station = DM().Scalar("select Station from PosOpenBill limit 1").toString();
  std::vector<double> ready, rawReady;
  for (int i = 0; i < 20; ++i) {
    auto t0 = Clock::now();
    frm.ClearBill();
    frm.SetTransCode(1);
    QApplication::processEvents();
    ready.push_back(Ms(t0));
    t0 = Clock::now();
    RawReady(raw, station);
    rawReady.push_back(Ms(t0));
  }
  std::printf("walk-in client %s: %lld documents\n", qPrintable(frm.txtClient->text()),
              DM().Scalar("select count(*) from TransInfo where CSID=:c", {frm.txtClient->text()}).toLongLong());
  Line("counter ready after a checkout", Median(ready), Median(rawReady), "< 5 ms");
  frm.close();
}

// A shop made by tavictl: opened as the program opens it (its cache setting,
// its upgrade step).
bool OpenHome(const QString& home, bool readOnly) {
  app::SetAppPath(home.endsWith('/') ? home : home + "/");
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  if (!ConnectDatabase()) return false;
  if (readOnly) {
    sqlite3_exec(DM().Handle(), "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    return true;
  }
  UpdateDataBase(DM());
  return true;
}

void RunSize(int variants) {
  QTemporaryDir dir;
  const QString home = dir.path() + "/";
  app::SetAppPath(home);
  ResetSysSet(home);
  SysSet().LoadSet();
  TDM::SetCacheSizeKb(SysSet().DbCacheMb() * 1024);
  const QString path = home + "data/tavidb.db";
  QString err;
  if (!newdb::CreateDatabase(path, TSysSetCls::kDefaultDbPassword, &err) ||
      !DM().Open(path, TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "database: %s\n", qPrintable(err));
    return;
  }
  const auto tf = Clock::now();
  newdb::FillLarge(DM(), std::max(1, variants / 12));
  std::printf("\nfilled in %.0f s\n", Ms(tf) / 1000);
  RunShop(QString::number(variants) + " variants asked");
  DM().Close();
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  msg::SetHandler([](const msg::Message&) { return true; });
  if (argc >= 3 && QByteArray(argv[1]) == "--home") {
    const bool readOnly = argc > 3 && QByteArray(argv[3]) == "--read-only";
    if (!OpenHome(QString::fromLocal8Bit(argv[2]), readOnly)) return 1;
    RunShop(QString::fromLocal8Bit(argv[2]), readOnly);
    DM().Close();
    return 0;
  }
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(50000);
  for (int n : sizes) RunSize(n);
  return 0;
}
