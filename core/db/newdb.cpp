/*
 * Makes new shop databases and fills them. CreateDatabase writes an owner-only, key-encrypted file
 * from the bundled schema and seed scripts, gives it a fresh shop id and gives operator 000 every
 * right, all in one transaction. FillDemo adds a small clothing shop through TDM inside one
 * guarded transaction. FillLarge loads generated styles, members and a year of documents straight
 * through the engine handle with TBulkStmt. In bulk mode it drops the filled tables' indexes and
 * triggers and makes them again afterwards, and it either writes the report summaries from
 * TGenSums, which sums the generated lines as they are made, or has rptsum rebuild them.
 */
#include "newdb.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "dm.h"
#include "gram_index.h"
#include "shop_files.h"
#include "rpt_sum.h"
#include "table_stamp.h"

// Resources of a static library are registered by hand.
static void InitDataResource() { Q_INIT_RESOURCE(data); }

namespace newdb {

namespace {

// Reads a bundled resource as UTF-8 text. An unreadable resource gives an empty string, which
// CreateDatabase takes to mean the program lacks its scripts.
QString ReadResource(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

// Runs a script of any number of statements through sqlite3_exec. On failure *error gets the
// engine's message, or the connection's last message when none was given, and the message buffer
// is freed either way.
bool ExecScript(sqlite3* db, const QString& script, QString* error) {
  char* err = nullptr;
  if (sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    if (error) *error = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return false;
  }
  return true;
}

// Removes the database and each side file the engine may leave beside it (write-ahead log, shared
// memory, rollback journal), so a failed creation leaves nothing that a later attempt would refuse
// as already existing.
void RemoveDbFiles(const QString& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + suffix);
}

}  // namespace

// Lists the shop's own tables by scanning the schema script for create table statements. Names are
// lowered, so "CREATE TABLE IF NOT EXISTS [GoodsInfo]" gives goodsinfo.
QStringList ShopTables() {
  InitDataResource();
  QStringList names;
  static const QRegularExpression re(QStringLiteral("create\\s+table\\s+(?:if\\s+not\\s+exists\\s+)?\\[?(\\w+)"),
                                     QRegularExpression::CaseInsensitiveOption);
  const QString schema = ReadResource(":/data/schema.sql");
  for (auto it = re.globalMatch(schema); it.hasNext();) {
    const QString name = it.next().captured(1).toLower();
    // The report summaries and the search index are derived from the other
    // tables and made when an older database is opened: a backup without
    // them is still the shop's.
    if (!name.startsWith("rpt_") && !gramindex::IsIndexTable(name)) names << name;
  }
  return names;
}

// A new random UUID as 32 hex digits, with no braces or dashes.
QString NewShopID() { return QUuid::createUuid().toString(QUuid::Id128); }

// Creates the encrypted shop database at path. It refuses an existing file and makes the folder,
// then writes the schema, seed, change stamps and a new ShopID in one transaction, and gives
// operator 000 every right. Any failure removes what was made and leaves a message in *error.
bool CreateDatabase(const QString& path, const QString& key, QString* error) {
  const QFileInfo fi(path);
  if (fi.exists()) {
    // This early check gives a readable message. O_EXCL below still refuses a file that appears in
    // between.
    if (error) *error = QString::fromUtf8("数据库文件已存在：%1").arg(fi.absoluteFilePath());
    return false;
  }
  if (!shopfiles::MakeFolder(fi.absolutePath())) {
    if (error) *error = QString::fromUtf8("不能创建目录：%1").arg(fi.absolutePath());
    return false;
  }
  InitDataResource();
  const QString schema = ReadResource(":/data/schema.sql");
  const QString seed = ReadResource(":/data/seed.sql");
  // Both scripts are needed. An empty result from ReadResource means the resource is missing or
  // unreadable.
  if (schema.isEmpty() || seed.isEmpty()) {
    if (error) *error = QString::fromUtf8("程序缺少数据库结构文件");
    return false;
  }
  sqlite3* db = nullptr;
  const QByteArray p = fi.absoluteFilePath().toUtf8();
  // Made for the owner only before the engine writes into it; its log and
  // shared-memory files take the same rights.
  const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // errno is read right after the failed open, before any other call can change it.
  if (fd < 0) {
    if (error) *error = QString::fromUtf8("不能创建数据库文件：%1（%2）").arg(fi.absoluteFilePath(), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  ::close(fd);
  // The engine opens the empty file just made. On failure the handle it may have set is closed;
  // closing a null handle does nothing.
  if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    if (error) *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "open failed");
    sqlite3_close_v2(db);
    return false;
  }
  const QByteArray k = key.toUtf8();
  // The key is set before any statement runs, so every page is written encrypted. Each later step
  // runs only while ok holds, so the first failure skips the rest and keeps its own message.
  bool ok = sqlite3_key(db, k.constData(), k.size()) == SQLITE_OK;
  // The cipher page size is set right after the key, before the first page is written. WAL is the
  // journal the file keeps from then on, the same mode FillLarge restores.
  ok = ok && ExecScript(db, "PRAGMA cipher_page_size=4096; PRAGMA journal_mode=WAL;", error);
  // Schema, seed, stamps and the shop id share the transaction opened here, so a failure partway
  // leaves none of them committed.
  ok = ok && ExecScript(db, "BEGIN;", error) && ExecScript(db, schema, error) && ExecScript(db, seed, error);
  // The change stamps of the listed tables (kept apart from the schema's tables:
  // a backup made before them is still a shop's database).
  ok = ok && ExecScript(db, tablestamp::SchemaSql().join(";\n") + ";", error);
  // The id is hex digits only, so it can be spliced into the SQL text without quoting.
  ok = ok && ExecScript(db, "update dbinfo set ShopID='" + NewShopID() + "';", error);
  if (ok) {
    // The administrator holds every right: the ids in tree order, CR LF
    // between them and a CR after the last.
    QString rights;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select rightid from rightsinfo order by rightid", -1, &st, nullptr);
    QStringList ids;
    while (st && sqlite3_step(st) == SQLITE_ROW)
      ids << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    // For example, rights a and b give "a\r\nb\r".
    rights = ids.join("\r\n") + "\r";
    sqlite3_prepare_v2(db, "update operinfo set rights=? where operid='000'", -1, &st, nullptr);
    const QByteArray r = rights.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, so the binding does not rely on r
    // outliving the call.
    sqlite3_bind_text(st, 1, r.constData(), r.size(), SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    // COMMIT runs only after the rights update has finished.
    ok = ok && ExecScript(db, "COMMIT;", error);
  }
  // Closing while the transaction is still open (any failure before COMMIT) rolls it back, so
  // nothing partial is kept.
  sqlite3_close_v2(db);
  // The shop's data is for its owner only, whatever the umask.
  if (ok) QFile::setPermissions(fi.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner);
  // On failure the file and its side files are removed. *error keeps the first failing step's
  // message, or gets a general one when no step gave any, as when the rights update fails.
  if (!ok) {
    RemoveDbFiles(fi.absoluteFilePath());
    if (error && error->isEmpty()) *error = QString::fromUtf8("新建数据库失败");
  }
  return ok;
}

// ---------------------------------------------------------------- demo shop

namespace {

// One demo style: its name, its jianma text, its category id and its tag price.
struct Style {
  const char* name;
  const char* jianma;
  const char* cat;
  double price;
};

// Colour and size ids with their names. The ids are joined into goods ids: style A001 in colour 01
// and size 03 is A0010103. FillLarge uses only the first three colours and the first four sizes.
const char* const kColors[][2] = {{"01", "黑色"}, {"02", "白色"}, {"03", "红色"}, {"04", "蓝色"},
                                  {"05", "灰色"}, {"06", "卡其"}, {"07", "粉色"}, {"08", "藏青"}};
const char* const kSizes[][2] = {{"01", "S"}, {"02", "M"}, {"03", "L"}, {"04", "XL"}, {"05", "XXL"}, {"06", "均码"}};

// The demo's styles in order. The nth gets style id A followed by n in three digits, and a
// category id under 005 makes it one-size goods.
const Style kStyles[] = {
    {"纯棉圆领T恤", "CMYLTX", "001001", 59},   {"印花短袖T恤", "YHDXTX", "001001", 69},
    {"条纹长袖T恤", "TWCXTX", "001001", 79},   {"商务长袖衬衫", "SWCXCS", "001002", 139},
    {"格子休闲衬衫", "GZXXCS", "001002", 119}, {"牛津纺衬衫", "NJFCS", "001002", 129},
    {"连帽卫衣", "LMWY", "001003", 159},       {"圆领卫衣", "YLWY", "001003", 149},
    {"针织开衫", "ZZKS", "001003", 169},       {"羊毛衫", "YMS", "001003", 259},
    {"修身夹克", "XSJK", "001004", 299},       {"休闲西装", "XXXZ", "001004", 499},
    {"短款羽绒服", "DKYRF", "001004", 599},    {"长款羽绒服", "CKYRF", "001004", 799},
    {"风衣", "FY", "001004", 459},             {"雪纺连衣裙", "XFLYQ", "002001", 199},
    {"碎花连衣裙", "SHLYQ", "002001", 229},    {"针织连衣裙", "ZZLYQ", "002001", 259},
    {"百褶半身裙", "BZBSQ", "002002", 139},    {"A字短裙", "AZDQ", "002002", 119},
    {"包臀裙", "BTQ", "002002", 129},          {"女士衬衫", "NSCS", "002003", 149},
    {"蕾丝上衣", "LSSY", "002003", 169},       {"女士T恤", "NSTX", "002003", 69},
    {"女士毛衣", "NSMY", "002003", 219},       {"女士大衣", "NSDY", "002003", 699},
    {"直筒牛仔裤", "ZTNZK", "003001", 199},    {"修身牛仔裤", "XSNZK", "003001", 219},
    {"破洞牛仔裤", "PDNZK", "003001", 229},    {"休闲长裤", "XXCK", "003002", 169},
    {"运动裤", "YDK", "003002", 129},          {"西裤", "XK", "003002", 239},
    {"工装裤", "GZK", "003002", 189},          {"沙滩短裤", "STDK", "003003", 79},
    {"牛仔短裤", "NZDK", "003003", 99},        {"五分裤", "WFK", "003003", 89},
    {"儿童T恤", "ETTX", "004", 49},            {"儿童卫衣", "ETWY", "004", 89},
    {"儿童牛仔裤", "ETNZK", "004", 99},        {"儿童羽绒服", "ETYRF", "004", 299},
    {"棒球帽", "BQM", "005", 59},              {"针织围巾", "ZZWJ", "005", 79},
    {"真皮腰带", "ZPYD", "005", 129},          {"棉袜五双装", "MWWSZ", "005", 39},
    {"帆布包", "FBB", "005", 69},              {"运动外套", "YDWT", "001004", 259},
    {"POLO衫", "POLOS", "001001", 129},        {"背心", "BX", "001001", 39},
    {"打底衫", "DDS", "002003", 59},           {"睡衣套装", "SYTZ", "002003", 159},
};

}  // namespace

// Fills a demo clothing shop: categories, colours, sizes, brands, two suppliers, one style per
// kStyles entry with its colour and size variants, member levels, members, stock change and
// income/expense categories, and the shop's details. Nothing is committed until the guard's Commit
// at the end.
void FillDemo(TDM& dm) {
  TTransGuard tr(dm);
  auto exec = [&](const QString& sql, const QVariantList& v) { dm.RunSql(sql, v, true); };
  // Categories form a tree through parentid. A top category has parent "0", and a child's id is
  // its parent's id plus three digits (001 → 001001).
  const QString cat = "insert into goodscategory(categoryid,category,unit,maxcount,mincount,parentid) values(:a,:b,:c,:d,:e,:f)";
  const QVariantList cats[] = {
      {"001", "男装", "件", 50, 2, "0"},       {"001001", "T恤", "件", 50, 2, "001"},
      {"001002", "衬衫", "件", 40, 2, "001"},  {"001003", "毛衫卫衣", "件", 30, 2, "001"},
      {"001004", "外套", "件", 20, 1, "001"},  {"002", "女装", "件", 50, 2, "0"},
      {"002001", "连衣裙", "条", 30, 2, "002"}, {"002002", "半身裙", "条", 30, 2, "002"},
      {"002003", "上衣", "件", 40, 2, "002"},  {"003", "裤装", "条", 50, 2, "0"},
      {"003001", "牛仔裤", "条", 40, 2, "003"}, {"003002", "长裤", "条", 40, 2, "003"},
      {"003003", "短裤", "条", 30, 2, "003"},  {"004", "童装", "件", 30, 1, "0"},
      {"005", "配饰", "个", 60, 3, "0"},
  };
  for (const QVariantList& c : cats) exec(cat, c);
  for (const auto& c : kColors) exec("insert into ColorInfo(ColorID,ColorName) values(:a,:b)", {c[0], c[1]});
  for (const auto& s : kSizes) exec("insert into SizeInfo(SizeID,SizeName) values(:a,:b)", {s[0], s[1]});
  const QVariantList brands[] = {{"01", "朔嘉"}, {"02", "优品"}, {"03", "简约风"}};
  for (const QVariantList& b : brands) exec("insert into BrandInfo(BrandID,Brand) values(:a,:b)", b);
  exec("insert into Supplierinfo(Supplierid,Supplier,jianma,linker,tel,mobile,address,indate,balance) "
       "values(:a,:b,:c,:d,:e,:f,:g,:h,0)",
       {"S001", "广州白马服装批发", "GZBMFZPF", "陈经理", "020-83330000", "13800000001", "广州市越秀区",
        DateText(QDate::currentDate())});
  exec("insert into Supplierinfo(Supplierid,Supplier,jianma,linker,tel,mobile,address,indate,balance) "
       "values(:a,:b,:c,:d,:e,:f,:g,:h,0)",
       {"S002", "杭州四季青服饰", "HZSJQFS", "王小姐", "0571-86000000", "13900000002", "杭州市上城区",
        DateText(QDate::currentDate())});

  // The fixed seed gives every demo shop the same stock counts.
  QRandomGenerator rng(20091001);
  int n = 0;
  for (const Style& s : kStyles) {
    ++n;
    // For example, n = 7 gives A007.
    const QString sid = QString("A%1").arg(n, 3, 10, QChar('0'));
    const double price = s.price;
    // Cost is 45% of the tag price, rounded: 59 gives 26.55, so 27. The sale prices are 90%, 80%
    // and 70% of the tag price, also rounded.
    const double cost = std::round(price * 0.45);
    // The brand cycles 02, 03, 01 with n mod 3. Odd n gets 春夏 and even n gets 秋冬, and category 005
    // takes the unit 个.
    exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Season,Unit,TagPrice,InPrice,CostPrice,"
         "SalePrice1,SalePrice2,SalePrice3,SalePrice4,Remark) values(:a,:b,:c,:d,:e,:f,:g,:h,:i,:j,:k,:l,:m,:n,'')",
         {sid, QString::fromUtf8(s.name), s.jianma, s.cat, QString("0%1").arg(1 + n % 3),
          QString::fromUtf8(n % 2 ? "春夏" : "秋冬"), QString::fromUtf8(QByteArray(s.cat).startsWith("005") ? "个" : "件"),
          price, cost, cost, price, std::round(price * 0.9), std::round(price * 0.8), std::round(price * 0.7)});
    const bool oneSize = QByteArray(s.cat).startsWith("005");
    // Each style gets 2 to 4 colours (2 + n%3), taken from consecutive entries of kColors starting
    // at n mod 8 and wrapping round.
    const int colors = 2 + n % 3;
    for (int c = 0; c < colors; ++c) {
      const auto& col = kColors[(n + c) % 8];
      // One-size goods (category 005) take only size index 5, 均码. All others take sizes 0 to 4, S
      // to XXL.
      for (int z = oneSize ? 5 : 0; z < (oneSize ? 6 : 5); ++z) {
        const auto& size = kSizes[z];
        const QString gid = sid + col[0] + size[0];
        // The barcode is 69 followed by 100000000 + n*1000 + c*10 + z, padded to 11 digits: n=1,
        // c=0, z=0 gives 6900100001000. Stock is a random count from 0 to 19.
        exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,Maxcount,Mincount,CurStorageCount,IsStop) "
             "values(:a,:b,:c,:d,:e,30,2,:f,0)",
             {sid, gid, QString::fromUtf8(col[1]), QString::fromUtf8(size[1]),
              QString("69%1").arg(100000000 + n * 1000 + c * 10 + z, 11, 10, QChar('0')),
              static_cast<int>(rng.bounded(0, 20))});
      }
    }
  }

  const QVariantList levels[] = {{"MV02", "银卡会员", 0.95, 500}, {"MV03", "金卡会员", 0.9, 2000},
                                 {"MV04", "钻石会员", 0.85, 5000}};
  for (const QVariantList& l : levels) exec("insert into LevelInfo(levelid,levelname,lrebate,updatepoint) values(:a,:b,:c,:d)", l);
  struct Member {
    const char* id; const char* name; const char* jm; const char* sex; const char* level; const char* mobile;
    const char* btype; const char* birthday; int points; double balance; const char* price;
  };
  // Each member carries points, balance and price tier (UsedPrice). An empty mobile or birthday is
  // stored as empty text.
  const Member members[] = {
      {"1001", "张丽", "ZL", "女", "MV02", "13912345601", "阳历", "1988-03-15", 820, 200, "售价1"},
      {"1002", "王强", "WQ", "男", "MV01", "13912345602", "阴历", "1979-08-15", 120, 0, "售价1"},
      {"1003", "李娜", "LN", "女", "MV03", "13912345603", "阳历", "1992-12-24", 2600, 500, "售价2"},
      {"1004", "刘洋", "LY", "男", "MV01", "13912345604", "", "", 30, 0, "售价1"},
      {"1005", "陈静", "CJ", "女", "MV04", "13912345605", "阴历", "1985-01-01", 6100, 1200, "售价3"},
      {"1006", "杨帆", "YF", "男", "MV02", "", "阳历", "1990-06-01", 700, 50, "售价1"},
      {"1007", "赵敏", "ZM", "女", "MV01", "13912345607", "阴历", "1995-05-05", 10, 0, "售价1"},
      {"1008", "黄磊", "HL", "男", "MV03", "13912345608", "阳历", "1983-10-01", 2200, 300, "售价2"},
  };
  // The date is taken once, so every member gets the same registration day even if midnight passes
  // during the loop.
  const QString today = DateText(QDate::currentDate());
  for (const Member& m : members)
    exec("insert into ClientInfo(ClientID,ClientName,JianMa,Sex,LevelID,Tel,Mobile,Address,RegDate,PSW,Balance,Integral,"
         "CardType,CardID,BirthdayType,Birthday,CRebate,Remark,State,UsedPrice,AutoUpdate,IsDef) "
         "values(:a,:b,:c,:d,:e,'',:f,'',:g,'',:h,:i,'身份证','',:j,:k,1,'','正常',:l,1,0)",
         {m.id, QString::fromUtf8(m.name), m.jm, QString::fromUtf8(m.sex), m.level, m.mobile, today, m.balance,
          m.points, QString::fromUtf8(m.btype), m.birthday, QString::fromUtf8(m.price)});
  exec("insert into storagechangetype(categoryid,category,inout) values('qtct01','报损出库','出库')", {});
  exec("insert into storagechangetype(categoryid,category,inout) values('qtct02','赠品入库','入库')", {});
  exec("insert into inoutcategory(categoryid,category,inout,remark) values(1,'房租','支出','')", {});
  exec("insert into inoutcategory(categoryid,category,inout,remark) values(2,'水电费','支出','')", {});
  exec("insert into inoutcategory(categoryid,category,inout,remark) values(3,'废品回收','收入','')", {});
  exec("update dbinfo set ComName=:a,ComAddr=:b,ComTel=:c,ComLinker=:d",
       {"朔嘉服装店", "人民路88号", "0755-88886666", "店长"});
  // Nothing of the demo is committed before this point.
  tr.Commit();
}

// ---------------------------------------------------------------- large shop

namespace {

// One prepared statement of the bulk load: values bound in place, run, reset.
class TBulkStmt {
 public:
  // A failed prepare throws EDbError with the engine's message, so every constructed object holds
  // a prepared statement.
  TBulkStmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) throw EDbError(QString::fromUtf8(sqlite3_errmsg(db)));
  }
  ~TBulkStmt() { sqlite3_finalize(st_); }
  TBulkStmt(const TBulkStmt&) = delete;
  TBulkStmt& operator=(const TBulkStmt&) = delete;
  // SQLITE_STATIC means the engine keeps the pointer, not a copy. The text must therefore stay
  // unchanged until Run, and callers rewrite their char buffers only after the row's Run.
  TBulkStmt& Text(int i, const char* s) {
    sqlite3_bind_text(st_, i, s, -1, SQLITE_STATIC);
    return *this;
  }
  TBulkStmt& Int(int i, qint64 v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  TBulkStmt& Real(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
  }
  // Runs the statement; returns the rows it wrote.
  int Run() {
    const int rc = sqlite3_step(st_);
    // The reset comes before the check, so the statement can be reused after a failure. Reset
    // keeps the bindings, and every call site binds each of its placeholders afresh for each row.
    sqlite3_reset(st_);
    if (rc != SQLITE_DONE) throw EDbError(QString::fromUtf8(sqlite3_errmsg(db_)));
    // sqlite3_changes gives the rows the last statement changed, 1 for each insert here. FillLarge
    // adds these up for the change stamps.
    return sqlite3_changes(db_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// Like ExecScript, but it throws EDbError with the message, so a failure aborts FillLarge's
// transaction instead of being passed back.
void BulkExec(sqlite3* db, const QString& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString text = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    throw EDbError(text);
  }
}

// What the generated documents are made of, shared by their rows and the
// summaries summed from them. A style's price (its cost is half of it):
double GenPrice(quint32 style) { return 50 + (style % 40) * 10; }
// A line's variant: of its style, the colour and size by the line's place in
// its document.
void GenGoodsId(char (&out)[48], quint32 style, int line) {
  std::snprintf(out, sizeof out, "B%06u%s%s", style, kColors[line % 3][0], kSizes[line % 4][0]);
}
// By side: 0 a purchase (from supplier S900), 1 a sale (to the walk-in client).
const char* const kGenTypes[] = {"采购进货", "销售出库"};
// Indexed by the same 0/1 side as kGenTypes and TLine::sale.
const char* const kGenParties[] = {"S900", "0000"};

// The report summaries of the generated documents, summed as they are made:
// the same rows the summaries' own fill sums from the lines, without reading
// millions of lines back and sorting them in the engine. Only for a shop
// whose documents are all generated (a shop with documents of its own has
// its summaries filled from its lines). Every generated line is of a
// generated style, its category "009"; a purchase is from supplier S900, a
// sale to the walk-in client 0000, both by operator 000, paid in PM001.
class TGenSums {
 public:
  // start is the date of day 0. category is written into every category summary row.
  TGenSums(const QDate& start, const char* category) : start_(start), category_(category) {}

  void Line(int day, bool purchase, int style, int line, int num) {
    lines_.push_back({static_cast<quint32>(style), static_cast<quint16>(day), static_cast<quint8>(line),
                      static_cast<quint8>(purchase ? 0 : 1), static_cast<quint8>(num)});
  }
  // Counts a document and adds its total to its day and side, for the payment summary. std::map
  // keeps the entries in day order, then side order.
  void Document(int day, bool purchase, double total) {
    TPay& p = pays_[{day, purchase ? 0 : 1}];
    ++p.n;
    p.money += total;
  }
  // Writes every summary (the lines are sorted as each one needs).
  void Write(sqlite3* db);

 private:
  // A generated line as the sums need it. Its price and cost follow from style through GenPrice,
  // so neither is stored.
  struct TLine {
    quint32 style;
    quint16 day;
    quint8 line;
    quint8 sale;  // 0 purchase, 1 sale: the order of their document types
    quint8 num;
  };
  struct TSums {
    // One key's sums. nline counts lines, num and ncp add up their quantities, nmoney and nrp
    // their money, ncost the cost at half price, and sprice the unit prices. Style 45 is priced
    // 50+5*10 = 100, so a line of 2 adds nmoney 200, ncost 100, nprofit 100 and sprice 100.
    qint64 nline = 0, num = 0, ncp = 0;
    double nmoney = 0, ncost = 0, sprice = 0, nrp = 0, nprofit = 0;
    void Add(const TLine& l) {
      const double price = GenPrice(l.style);
      nprofit += l.num * (price - price / 2);  // at the style's cost
      ++nline;
      num += l.num;
      nmoney += price * l.num;
      ncost += price / 2 * l.num;
      sprice += price;
      nrp += l.num * price;
      ncp += l.num;
    }
  };
  // The documents and their money for one day and side.
  struct TPay {
    qint64 n = 0;
    double money = 0;
  };
  // Keys in the summaries' own key orders (a style's variants after it).
  static quint64 Goods(const TLine& l) { return quint64(l.style) << 2 | l.line; }
  // Sums the lines of equal keys, handing on each key's first line and sums
  // in key order.
  template <typename K, typename F>
  static void Sum(std::vector<TLine>& lines, K key, F row) {
    // The lines are sorted in place, so each summary re-sorts them by its own key. The row
    // callback gets the first line of each run, whose fields are the ones the key holds.
    std::sort(lines.begin(), lines.end(), [&](const TLine& a, const TLine& b) { return key(a) < key(b); });
    for (size_t i = 0; i < lines.size();) {
      TSums s;
      const quint64 k = key(lines[i]);
      size_t j = i;
      for (; j < lines.size() && key(lines[j]) == k; ++j) s.Add(lines[j]);
      row(lines[i], s);
      i = j;
    }
  }
  // A day's date, month and year as the summaries key them, and the
  // month's and year's places after the first day's.
  struct TDay {
    // date is yyyy-MM-dd, month is its first 7 characters and year its first 4.
    QByteArray date, month, year;
    quint64 monthNo, yearNo;
  };
  // monthNo counts from January of the start's year: a day in the 2nd month of the year after the
  // start gives 1*12+2 = 14. yearNo is 0 for the start's year and 1 for the next. Both only order
  // the keys.
  TDay Day(int day) const {
    const QDate d = start_.addDays(day);
    const QByteArray date = d.toString("yyyy-MM-dd").toUtf8();
    return {date, date.left(7), date.left(4), quint64((d.year() - start_.year()) * 12 + d.month()),
            quint64(d.year() - start_.year())};
  }

  QDate start_;
  const char* category_;
  std::vector<TLine> lines_;
  // Keyed by (day, side).
  std::map<std::pair<int, int>, TPay> pays_;
};

// Writes each summary from the stored lines. The statements of a block are finalized when the
// block ends.
void TGenSums::Write(sqlite3* db) {
  const char* const sides[] = {"P", "S"};
  char gid[48];
  // goodsId writes into the single gid buffer. A row that binds it twice binds the same text, and
  // the next row's call rewrites it only after this row's Run.
  auto goodsId = [&](const TLine& l) {
    GenGoodsId(gid, l.style, l.line);
    return gid;
  };
  // lines refers to lines_ itself, so each Sum's sort leaves the member reordered for the next
  // one.
  std::vector<TLine>& lines = lines_;
  std::vector<TDay> days;
  // days gets a TDay for every day up to the last one used, before any statement is bound. It
  // never grows afterwards, so the pointers that periods takes into it stay valid under the static
  // bindings.
  for (const TLine& l : lines)
    while (days.size() <= l.day) days.push_back(Day(static_cast<int>(days.size())));
  const char *day = nullptr, *month = nullptr, *year = nullptr;
  auto periods = [&](const TLine& l) {
    day = days[l.day].date.constData();
    month = days[l.day].month.constData();
    year = days[l.day].year.constData();
  };
  auto monthNo = [&](const TLine& l) { return days[l.day].monthNo; };
  auto yearNo = [&](const TLine& l) { return days[l.day].yearNo; };
  {
    TBulkStmt st(db,
                 "insert into rpt_goodsday(day,TransType,GoodsID,CSID,OperID,nline,num,nmoney,ncost,sprice,nprice,"
                 "nrp,ncp) values(?,?,?,?,'000',?,?,?,?,?,?,?,?)");
    TBulkStmt total(db, "insert into rpt_day(day,TransType,nline,num,nmoney,ncost) values(?,?,?,?,?,?)");
    TBulkStmt cat(db, "insert into rpt_catday(day,TransType,CategoryID,nline,num,nmoney,nprofit) values(?,?,?,?,?,?,?)");
    Sum(lines, [](const TLine& l) { return quint64(l.day) << 48 | quint64(l.sale) << 47 | Goods(l); },
        [&](const TLine& l, const TSums& s) {
          periods(l);
          st.Text(1, day).Text(2, kGenTypes[l.sale]).Text(3, goodsId(l)).Text(4, kGenParties[l.sale]).Int(5, s.nline)
              .Int(6, s.num).Real(7, s.nmoney).Real(8, s.ncost).Real(9, s.sprice).Int(10, s.nline).Real(11, s.nrp)
              .Int(12, s.ncp).Run();
        });
    // rpt_day and rpt_catday are both keyed by day and side. Every generated line has the one
    // category, so the category row carries the day's totals.
    Sum(lines, [](const TLine& l) { return quint64(l.day) << 1 | l.sale; },
        [&](const TLine& l, const TSums& s) {
          periods(l);
          total.Text(1, day).Text(2, kGenTypes[l.sale]).Int(3, s.nline).Int(4, s.num).Real(5, s.nmoney).Real(6, s.ncost)
              .Run();
          cat.Text(1, day).Text(2, kGenTypes[l.sale]).Text(3, category_).Int(4, s.nline).Int(5, s.num).Real(6, s.nmoney)
              .Real(7, s.nprofit).Run();
        });
  }
  {
    TBulkStmt pay(db, "insert into rpt_payday(day,TransType,paymode,nline,paymoney) values(?,?,'PM001',?,?)");
    // Day(...) is a temporary that lives to the end of the full expression, Run included, so its
    // date stays valid under the static binding.
    for (const auto& [key, p] : pays_)
      pay.Text(1, Day(key.first).date.constData()).Text(2, kGenTypes[key.second]).Int(3, p.n).Real(4, p.money).Run();
  }
  {
    TBulkStmt goods(db,
                    "insert into rpt_goodsmonth(month,GoodsID,TransType,nline,num,nmoney,ncost,sprice,nprice,nrp,"
                    "ncp) values(?,?,?,?,?,?,?,?,?,?,?)");
    Sum(lines, [&](const TLine& l) { return monthNo(l) << 48 | Goods(l) << 1 | l.sale; },
        [&](const TLine& l, const TSums& s) {
          periods(l);
          goods.Text(1, month).Text(2, goodsId(l)).Text(3, kGenTypes[l.sale]).Int(4, s.nline).Int(5, s.num)
              .Real(6, s.nmoney).Real(7, s.ncost).Real(8, s.sprice).Int(9, s.nline).Real(10, s.nrp).Int(11, s.ncp)
              .Run();
        });
    TBulkStmt cs(db, "insert into rpt_csmonth(month,side,CSID,GoodsID,nline,num,nmoney) values(?,?,?,?,?,?,?)");
    // rpt_csmonth is keyed with side before goods, as rpt_goodsday is.
    Sum(lines, [&](const TLine& l) { return monthNo(l) << 48 | quint64(l.sale) << 47 | Goods(l); },
        [&](const TLine& l, const TSums& s) {
          periods(l);
          cs.Text(1, month).Text(2, sides[l.sale]).Text(3, kGenParties[l.sale]).Text(4, goodsId(l)).Int(5, s.nline)
              .Int(6, s.num).Real(7, s.nmoney).Run();
        });
  }
  {
    TBulkStmt goods(db,
                    "insert into rpt_goodsyear(year,TransType,GoodsID,nline,num,nmoney,ncost,sprice,nprice,nrp,ncp) "
                    "values(?,?,?,?,?,?,?,?,?,?,?)");
    TBulkStmt cs(db, "insert into rpt_csyear(year,side,CSID,GoodsID,nline,num,nmoney) values(?,?,?,?,?,?,?)");
    // One sort serves both year summaries. Their rows come by year, then goods, then side.
    Sum(lines, [&](const TLine& l) { return yearNo(l) << 48 | Goods(l) << 1 | l.sale; },
        [&](const TLine& l, const TSums& s) {
          periods(l);
          goods.Text(1, year).Text(2, kGenTypes[l.sale]).Text(3, goodsId(l)).Int(4, s.nline).Int(5, s.num).Real(6, s.nmoney)
              .Real(7, s.ncost).Real(8, s.sprice).Int(9, s.nline).Real(10, s.nrp).Int(11, s.ncp).Run();
          cs.Text(1, year).Text(2, sides[l.sale]).Text(3, kGenParties[l.sale]).Text(4, goodsId(l)).Int(5, s.nline)
              .Int(6, s.num).Real(7, s.nmoney).Run();
        });
  }
  {
    TBulkStmt cs(db, "insert into rpt_csall(side,CSID,GoodsID,nline,num,nmoney) values(?,?,?,?,?,?)");
    TBulkStmt goods(db,
                    "insert into rpt_goodsall(side,GoodsID,nline,num,nmoney,ncost,sprice,nprice) "
                    "values(?,?,?,?,?,?,?,?)");
    // The whole-history summaries have no period in the key, and side ranks above goods.
    Sum(lines, [](const TLine& l) { return quint64(l.sale) << 47 | Goods(l); },
        [&](const TLine& l, const TSums& s) {
          cs.Text(1, sides[l.sale]).Text(2, kGenParties[l.sale]).Text(3, goodsId(l)).Int(4, s.nline).Int(5, s.num)
              .Real(6, s.nmoney).Run();
          goods.Text(1, sides[l.sale]).Text(2, goodsId(l)).Int(3, s.nline).Int(4, s.num).Real(5, s.nmoney)
              .Real(6, s.ncost).Real(7, s.sprice).Int(8, s.nline).Run();
        });
  }
}

// The tables the large shop fills in bulk.
const char* const kBulkTables[] = {"goodsinfo",  "goodsdetailinfo", "clientinfo",
                                   "transinfo", "transdetail",     "trans_money_list"};

}  // namespace

// Adds a large generated shop to the open database file. It writes category 009, colours, sizes, a
// supplier, eight brands, `styles` styles of 12 variants each, at least 10 members and styles*4
// documents over the past year, all in one transaction through the raw handle. Bulk mode drops and
// remakes indexes and triggers and makes the summaries and search index at the end; any other mode
// leaves the triggers to keep them up row by row. progress, when given, gets each step's name and
// the seconds so far.
void FillLarge(TDM& dm, int styles, FillMode mode, const std::function<void(const QString&)>& progress) {
  // The bulk load writes through a file handle, so a server connection is refused before anything
  // is written.
  if (dm.IsServer()) throw EDbError(QString::fromUtf8("大店铺数据只能在数据库文件上生成"));
  sqlite3* db = dm.Handle();
  if (!db) throw EDbError(QString::fromUtf8("数据库未连接"));
  QElapsedTimer clock;
  clock.start();
  // For example, "会员 12.3 s".
  auto step = [&](const char* what) {
    if (progress) progress(QString("%1 %2 s").arg(QString::fromUtf8(what)).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
  };
  const bool bulk = mode == FillMode::Bulk;
  // Generation writes each page once: the rollback journal in memory (new
  // pages at the end of the file need none), no sync, a large cache (up to
  // 2 GB, used as the shop grows: the indexes and summaries of millions of
  // rows are made in memory), one transaction. The file's own modes come back at the end.
  struct Modes {
    sqlite3* db;
    explicit Modes(sqlite3* d) : db(d) {
      sqlite3_exec(db, "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA cache_size=-2097152;", nullptr,
                   nullptr, nullptr);
    }
    // Runs on every way out of FillLarge, an exception included. modes is declared before tr, so
    // this destructor runs after tr's; the journal mode cannot be switched while a transaction is
    // open.
    ~Modes() {
      const QByteArray back = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-" +
                              QByteArray::number(TDM::CacheSizeKb()) + ";";
      sqlite3_exec(db, back.constData(), nullptr, nullptr, nullptr);
    }
  } modes(db);
  TTransGuard tr(dm);

  // In bulk, the filled tables' own indexes (but their unique keys) and
  // triggers (search index, change stamps, report summaries) go first and
  // come back afterwards exactly as they were; what the triggers would have
  // written row by row is then made from the tables at once.
  QStringList indexes, triggers;
  if (bulk) {
    QString in;
    // Builds the table list quoted and comma-separated: 'goodsinfo','goodsdetailinfo',…. tbl_name
    // is lowered so it matches whatever case the schema used.
    for (const char* t : kBulkTables) in += QString(in.isEmpty() ? "'%1'" : ",'%1'").arg(t);
    // Rows with null sql, the engine's own indexes for unique and primary keys, are left alone.
    // Ordering by type then rowid lists indexes before triggers, each in creation order, which is
    // the order they are made again.
    for (PResultSet rs = dm.RunSql("select type,name,sql from sqlite_master where type in ('index','trigger') and "
                                   "sql is not null and lower(tbl_name) in (" + in + ") order by type,rowid");
         rs && !rs->Eof(); rs->Next()) {
      (rs->Str("type") == "index" ? indexes : triggers) << rs->Str("sql");
      // The statement text is saved before the drop, so it can be run again unchanged.
      BulkExec(db, QString("DROP %1 \"%2\"").arg(rs->Str("type"), rs->Str("name")));
    }
  }

  // A shop without documents of its own gets the summaries of the generated
  // ones as they are made; any other has them filled from all its lines.
  const bool sumHere = bulk && rptsum::Current(dm) &&
                       dm.Scalar("select exists(select 1 from transinfo) or exists(select 1 from transdetail) or "
                                 "exists(select 1 from trans_money_list)")
                               .toInt() == 0;
  // Day 0 of the history is 365 days before today.
  const QDate start = QDate::currentDate().addDays(-365);
  TGenSums sums(start, "009");

  // The fixed seed makes the same styles count produce the same stock and documents each time.
  QRandomGenerator rng(4242);
  const QByteArray today = DateText(QDate::currentDate()).toUtf8();
  dm.RunSql("insert into goodscategory(categoryid,category,unit,maxcount,mincount,parentid) values('009','批量','件',50,2,'0')", {}, true);
  // Colours, sizes, the supplier and the brands use insert or ignore, so ones already present stay
  // as they are.
  for (const auto& c : kColors) dm.RunSql("insert or ignore into ColorInfo(ColorID,ColorName) values(:a,:b)", {c[0], c[1]}, true);
  for (const auto& s : kSizes) dm.RunSql("insert or ignore into SizeInfo(SizeID,SizeName) values(:a,:b)", {s[0], s[1]}, true);
  dm.RunSql("insert or ignore into Supplierinfo(Supplierid,Supplier,jianma,indate,balance) values(:s,'批量供货商','PLGHS',:d,0)",
            {QString(kGenParties[0]), QString::fromUtf8(today)}, true);
  // A few brands, one to each style in turn (the pickers list a style with
  // its brand).
  constexpr int kBrands = 8;
  char brandIds[kBrands][8];
  for (int b = 0; b < kBrands; ++b) {
    // Brand ids run PB01 to PB08.
    std::snprintf(brandIds[b], sizeof brandIds[b], "PB%02d", b + 1);
    dm.RunSql("insert or ignore into BrandInfo(BrandID,Brand) values(:a,:b)",
              {QString(brandIds[b]), QString::fromUtf8("批量品牌%1").arg(b + 1)}, true);
  }
  // Rows written per stamped table (the stamps count every row written).
  qint64 nStyles = 0, nVariants = 0, nClients = 0;
  {
    TBulkStmt style(db,
                    "insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Season,Unit,TagPrice,InPrice,CostPrice,"
                    "SalePrice1,SalePrice2,SalePrice3,SalePrice4) values(?,?,?,'009',?,'四季','件',?,?,?,?,?,?,?)");
    TBulkStmt variant(db,
                      "insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,Maxcount,Mincount,"
                      "CurStorageCount,IsStop) values(?,?,?,?,?,50,2,?,0)");
    // The buffers are rewritten for each row only after that row's Run, as the static bindings
    // require.
    char sid[32], name[64], jm[32], gid[48], barcode[32];
    for (int i = 0; i < styles; ++i) {
      // Style i is B followed by i in six digits and is priced by GenPrice(i), the same function
      // TGenSums uses: i=12 gives B000012 at 50+12*10 = 170.
      std::snprintf(sid, sizeof sid, "B%06d", i);
      std::snprintf(name, sizeof name, "批量款式%d", i);
      std::snprintf(jm, sizeof jm, "PLKS%d", i);
      const double price = GenPrice(i);
      nStyles += style.Text(1, sid).Text(2, name).Text(3, jm).Text(4, brandIds[i % kBrands]).Real(5, price)
                     .Real(6, price / 2).Real(7, price / 2).Real(8, price).Real(9, price * 0.9).Real(10, price * 0.8)
                     .Real(11, price * 0.7).Run();
      // Every style gets the first three colours in each of the first four sizes: i=12, c=1, z=3
      // gives goods B0000120204 and barcode 800000001213.
      for (int c = 0; c < 3; ++c)
        for (int z = 0; z < 4; ++z) {
          std::snprintf(gid, sizeof gid, "%s%s%s", sid, kColors[c][0], kSizes[z][0]);
          std::snprintf(barcode, sizeof barcode, "8%09d%d%d", i, c, z);
          nVariants += variant.Text(1, sid).Text(2, gid).Text(3, kColors[c][1]).Text(4, kSizes[z][1]).Text(5, barcode)
                           .Int(6, rng.bounded(0, 100)).Run();
        }
    }
    step("款式与颜色尺码");
    TBulkStmt client(db,
                     "insert into ClientInfo(ClientID,ClientName,JianMa,Sex,LevelID,Mobile,RegDate,PSW,Balance,Integral,"
                     "BirthdayType,Birthday,CRebate,State,UsedPrice,AutoUpdate,IsDef) "
                     "values(?,?,?,'','MV01',?,?,'',0,0,?,?,1,'正常','售价1',1,0)");
    char cid[32], mobile[32], birthday[32];
    // At least 10 members, and one per style beyond that.
    const int members = std::max(10, styles);
    for (int i = 0; i < members; ++i) {
      std::snprintf(cid, sizeof cid, "M%07d", i);
      std::snprintf(name, sizeof name, "会员%d", i);
      std::snprintf(jm, sizeof jm, "HY%d", i);
      std::snprintf(mobile, sizeof mobile, "139%08d", i);
      // Birthdays fall in the years 1960 to 1999, months 1 to 12 and days 1 to 28, so each is a
      // real date: i=0 gives 1960-01-01. Members alternate between 阴历 and 阳历.
      std::snprintf(birthday, sizeof birthday, "19%d-%02d-%02d", 60 + i % 40, 1 + i % 12, 1 + i % 28);
      nClients += client.Text(1, cid).Text(2, name).Text(3, jm).Text(4, mobile).Text(5, today.constData())
                      .Text(6, i % 2 ? "阳历" : "阴历").Text(7, birthday).Run();
    }
    step("会员");
  }
  {
    // History: documents as the postings write them, a year of days.
    TBulkStmt line(db,
                   "insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
                   "values(?,?,?,?,1,?,?,?,'')");
    TBulkStmt head(db,
                   "insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,"
                   "PayMoney,ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(?,?,?,?,0,?,0,?,?,0,'','','000',?)");
    TBulkStmt pay(db, "insert into trans_money_list(transcode,paymode,paymoney) values(?,'PM001',?)");
    // Four documents per style. perDay = docs/365 + 1, so perDay*365 exceeds docs and no day index
    // reaches 365: 1000 styles give 4000 documents at 11 a day, with the last day holding 7.
    const qint64 docs = qint64(styles) * 4;
    const int perDay = static_cast<int>(std::max<qint64>(1, docs / 365 + 1));
    char code[40], gid[48], when[32];
    qint64 done = 0;
    // With styles 0 there are no documents, so rng.bounded(styles) is never called with 0.
    for (int day = 0; done < docs; ++day) {
      const QDate d = start.addDays(day % 365);
      const QByteArray ymd = d.toString("yyMMdd").toUtf8(), date = d.toString("yyyy-MM-dd").toUtf8();
      for (int k = 0; k < perDay && done < docs; ++k, ++done) {
        // Every fifth document (0, 5, 10, …) is a purchase and the rest are sales.
        const bool purchase = done % 5 == 0;
        // A code is CG or XS, then the date as yyMMdd, then 000, then the document's place in its
        // day in four digits. The first sale of a day is XS, six date digits, then 0000001.
        std::snprintf(code, sizeof code, "%s%s000%04d", purchase ? "CG" : "XS", ymd.constData(), k + 1);
        // A document has 1 to 3 lines. Line l takes colour l and size l of a random style, a
        // variant the style loop made.
        const int lines = 1 + static_cast<int>(rng.bounded(3));
        double total = 0;
        for (int l = 0; l < lines; ++l) {
          const int st = static_cast<int>(rng.bounded(styles));
          GenGoodsId(gid, st, l);
          const double price = GenPrice(st);
          const int num = 1 + static_cast<int>(rng.bounded(3));
          total += price * num;
          // The summaries get the same day, side, style, line and quantity as the row written.
          if (sumHere) sums.Line(day % 365, purchase, st, l, num);
          line.Text(1, code).Text(2, gid).Real(3, price / 2).Real(4, price).Real(5, price).Int(6, num)
              .Real(7, price * num).Run();
        }
        if (sumHere) sums.Document(day % 365, purchase, total);
        // Times fall between 9 and 20 o'clock by k%12, with minutes k%60.
        std::snprintf(when, sizeof when, "%s %02d:%02d:00", date.constData(), 9 + k % 12, k % 60);
        // Paid and to-pay both equal the total, with no change and no offers. InOutFlag is 1 for a
        // purchase and -1 for a sale.
        head.Text(1, code).Text(2, when).Text(3, kGenTypes[purchase ? 0 : 1]).Text(4, kGenParties[purchase ? 0 : 1])
            .Real(5, total).Real(6, total).Real(7, total).Int(8, purchase ? 1 : -1).Run();
        // One payment row per document, all in PM001, carrying the same totals that
        // TGenSums::Document sums.
        pay.Text(1, code).Real(2, total).Run();
      }
    }
    step("单据");
  }
  if (bulk) {
    // The search index is cut from the rows on a thread of its own while
    // this connection makes the indexes and the summaries.
    gramindex::TThreadedRebuild grams(dm);
    // The saved indexes come back first, then the triggers. Since the triggers are made after the
    // rows are in, none of them fires for those rows.
    for (const QString& sql : indexes) BulkExec(db, sql);
    step("索引");
    for (const QString& sql : triggers) BulkExec(db, sql);
    if (sumHere) {
      // Each summary written in its key order, its own indexes made afterwards.
      QStringList sumIndexes;
      // The summary indexes are dropped so the rows go in without index upkeep, then made once
      // from the filled tables.
      for (PResultSet rs = dm.RunSql("select name,sql from sqlite_master where type='index' and sql is not null and "
                                     "tbl_name like 'rpt\\_%' escape '\\' order by rowid");
           rs && !rs->Eof(); rs->Next()) {
        sumIndexes << rs->Str("sql");
        BulkExec(db, QString("DROP INDEX \"%1\"").arg(rs->Str("name")));
      }
      // This writes only rows of generated documents, which is complete because sumHere holds only
      // when the shop had no documents of its own.
      sums.Write(db);
      for (const QString& sql : sumIndexes) BulkExec(db, sql);
    } else {
      // Otherwise the summaries are made from every line, the shop's own and the generated ones.
      rptsum::Rebuild(dm);
    }
    step("报表汇总");
    // Finish comes after the summaries so the thread's work overlaps them, and the commit below
    // waits for it.
    grams.Finish();
    step("搜索索引");
    // The dropped triggers did not move these tables' change stamps, so each stamp is raised by
    // the rows written to its table.
    const std::pair<const char*, qint64> written[] = {
        {"GoodsInfo", nStyles}, {"GoodsDetailInfo", nVariants}, {"ClientInfo", nClients}};
    for (const auto& [table, n] : written)
      dm.RunSql("update TableStamp set Stamp=Stamp+:n where TableName=:t", {n, QString::fromUtf8(table)}, true);
  }
  // Everything since the first insert, including the dropped and remade indexes and triggers,
  // commits here together.
  tr.Commit();
  step("完成");
}

}  // namespace newdb
