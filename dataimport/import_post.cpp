/*
 * Checks spreadsheet rows of goods, members, suppliers or opening stock against the shop's tables
 * and posts them. Preview finds the header row, maps its titles to the kind's column definitions,
 * and collects the non-blank data rows; then an importer for the kind gives each row a verdict
 * (Add, Update, Skip or Error) with its reason, and the plan keeps that importer. Import runs
 * Preview again inside a posting transaction and, unless errors stop it, has that importer write
 * the Add and Update rows, committing only after the write. Table lookups go out in batches of
 * keys, and the rows returned are matched by case-folded keys.
 */
#include "import_post.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTime>
#include <limits>
#include <optional>
#include <xlsxwriter.h>

#include "app_env.h"
#include "category_post.h"
#include "client_ops.h"
#include "define_fun.h"
#include "dm.h"
#include "goods_post.h"
#include "import_values.h"
#include "jianma.h"
#include "stock_change_post.h"
#include "supplier_post.h"
#include "sys_set.h"

namespace dataimport {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Keys compared as the tables compare codes and names: without regard to case.
QString Key(const QString& s) { return s.trimmed().toCaseFolded(); }

// A title as written in a header: full-width forms made half-width, blanks
// ("季    节"), a leading "*" of a required column and a trailing colon left out.
QString TitleKey(const QString& title) {
  // For example "*款 号:" gives "款号", and "吊牌价" matches itself with or without blanks between its
  // characters.
  QString t = Narrow(title);
  t.remove(QChar(' ')).remove(QChar('\t')).remove(QChar('\n')).remove(QChar('\r'));
  while (t.startsWith('*')) t.remove(0, 1);
  while (t.endsWith(':')) t.chop(1);
  return t.toCaseFolded();
}

// Number of keys per "in (...)" query, e.g. 1000 keys make three queries of 400, 400 and 200.
const int kBatch = 400;
const int kMaxCodeLength = 50;
// Largest quantity or stock limit a cell may hold.
const qlonglong kMaxQuantity = 99999999;
const qlonglong kMaxPoints = clients::kMaxPoints;

// The rows of `head` + " where " + `column` + " in (...)" + `tail` for the
// keys, a batch at a time.
void ForKeys(const QString& head, const QString& column, const QStringList& keys, const QString& tail,
             const std::function<void(const TResultSet&, int)>& each) {
  // Each batch gets its own parameter names :k0..:k(n-1) bound to its keys, and a null result set
  // counts as no rows. `tail` follows the closing bracket, so it can add further conditions or a
  // group by.
  for (int i = 0; i < keys.size(); i += kBatch) {
    const int n = std::min<int>(kBatch, keys.size() - i);
    QStringList marks;
    QVariantList values;
    for (int j = 0; j < n; ++j) {
      marks << QString(":k%1").arg(j);
      values << keys[i + j];
    }
    PResultSet rs = DM().RunSql(head + " where " + column + " in (" + marks.join(',') + ")" + tail, values);
    for (int r = 0; rs && r < rs->RecordCount(); ++r) each(*rs, r);
  }
}

// Distinct keys (by Key) of a list, as first written.
QStringList Distinct(const QStringList& texts) {
  // Empty texts are dropped; of texts that differ only in case or surrounding blanks, the first is
  // kept as written, e.g. "A1", " a1", "B" give "A1", "B".
  QSet<QString> seen;
  QStringList out;
  for (const QString& t : texts) {
    if (t.isEmpty()) continue;
    const QString k = Key(t);
    if (seen.contains(k)) continue;
    seen.insert(k);
    out << t;
  }
  return out;
}

QString Join(const QStringList& parts) { return parts.join(U("；")); }

// ---------------------------------------------------------------- columns

TColumnDef Col(const char* field, const char* title, std::initializer_list<const char*> aliases = {},
               bool required = false, const char* hint = "") {
  TColumnDef c;
  c.field = field;
  c.title = U(title);
  for (const char* a : aliases) c.aliases << U(a);
  c.required = required;
  c.hint = U(hint);
  return c;
}

// A column that is not stored is still recognised in a header, but it is left out of the plan's
// titles, the grid and templates, and a note tells why.
TColumnDef NotStored(TColumnDef c) {
  c.stored = false;
  return c;
}

// The goods columns, in the order of the fields below.
enum GoodsField { gStyle, gName, gCategory, gBrand, gUnit, gSeason, gTag, gIn, gSp1, gSp2, gSp3, gSp4,
                  gColor, gSize, gCode, gBarcode, gMax, gMin, gStop, gSupplier };
// Each enum's values are the indexes of that kind's columns in MakeColumns, so the two orders must
// match; TRowReader and TMapping take these indexes as field numbers.
enum MemberField { mID, mName, mSex, mBirthday, mBirthType, mLevel, mTel, mMobile, mRebate, mState, mBalance,
                   mPoints, mCardType, mCardID, mAddress, mRegDate, mRemark };
enum SupplierField { sID, sName, sLinker, sTel, sMobile, sFax, sAddress, sPostcode, sEmail, sArea, sInDate,
                     sHomepage, sBank, sAccount, sTax, sBalance, sRemark };
enum StockField { kCode, kBarcode, kNum, kCost };

// Each definition holds the field, the title, the other titles accepted for it, whether it is
// required, and the hint for users; the index order matches the enums above. The goods supplier
// column and the supplier balance exist only so their cells can be recognised and reported as not
// imported.
QVector<TColumnDef> MakeColumns(TKind kind) {
  switch (kind) {
    case TKind::Goods:
      return {
          Col("GoodsInfo.StyleID", "款号", {"商品款号"}, true, "必填，最多20个字符；同一款号的各行合成一个款式"),
          Col("GoodsInfo.GoodsName", "商品名称", {"品名", "商品品名"}, false, "新款号必填"),
          Col("GoodsInfo.CategoryID", "商品类别", {"类别", "类别名称", "类别编号"}, false,
              "类别名称或类别编号；新款号必填"),
          Col("GoodsInfo.BrandID", "品牌", {"品牌名称", "品牌编号"}, false, "品牌名称或编号；新款号必填"),
          Col("GoodsInfo.Unit", "单位", {}, false, "空白时用类别的默认单位"),
          Col("GoodsInfo.Season", "季节", {}, false, ""),
          Col("GoodsInfo.TagPrice", "吊牌价", {}, false, "金额"),
          Col("GoodsInfo.InPrice", "进价", {"上次进价", "进货价"}, false, "金额；新款号的成本价同进价"),
          Col("GoodsInfo.SalePrice1", "售价1", {}, false, "金额；新款号空白时同吊牌价"),
          Col("GoodsInfo.SalePrice2", "售价2", {}, false, "同上"),
          Col("GoodsInfo.SalePrice3", "售价3", {}, false, "同上"),
          Col("GoodsInfo.SalePrice4", "售价4", {}, false, "同上"),
          Col("GoodsDetailInfo.ColorName", "颜色", {"颜色名称"}, true, "必填，颜色名称"),
          Col("GoodsDetailInfo.SizeName", "尺码", {"尺码名称"}, true, "必填，尺码名称"),
          Col("GoodsDetailInfo.GoodsID", "商品编码", {"编码"}, false,
              "空白时按款号+颜色编号+尺码编号生成；已有的商品按它找到"),
          Col("GoodsDetailInfo.Barcode", "对应条码", {"条码", "条形码"}, false,
              "空白时（设置了自动条码）同商品编码"),
          Col("GoodsDetailInfo.Maxcount", "库存上限", {"上限", "库存|上限", "最高库存"}, false,
              "整数；空白时用类别的默认值"),
          Col("GoodsDetailInfo.Mincount", "库存下限", {"下限", "库存|下限", "最低库存"}, false,
              "整数；空白时用类别的默认值"),
          Col("GoodsDetailInfo.IsStop", "停售", {}, false, "是/否"),
          NotStored(Col("", "供货商", {"供应商"}, false, "商品资料中没有供货商，此列不导入")),
      };
    case TKind::Members:
      return {
          Col("ClientInfo.ClientID", "客户编号", {"卡号", "会员卡号", "客户卡号", "会员编号"}, true,
              "必填，按它找到已有的会员；开头的0保留"),
          Col("ClientInfo.ClientName", "客户姓名", {"姓名", "会员姓名", "客户名称"}, false, "新会员必填"),
          Col("ClientInfo.Sex", "性别", {}, false, "男、女或空白"),
          Col("ClientInfo.Birthday", "出生日期", {"生日"}, false, "日期；阴历生日填阴历的年月日"),
          Col("ClientInfo.BirthdayType", "生日类型", {}, false, "阳历（公历）、阴历（农历）或空白"),
          Col("ClientInfo.LevelID", "客户级别", {"会员级别", "级别"}, false,
              "级别名称或编号；新会员空白时用最低的级别"),
          Col("ClientInfo.Tel", "电话", {"联系电话"}, false, ""),
          Col("ClientInfo.Mobile", "移动电话", {"手机", "手机号码"}, false, ""),
          Col("ClientInfo.CRebate", "指定折扣", {"折扣"}, false, "0到1之间，如0.85；空白为1"),
          Col("ClientInfo.State", "状态", {}, false, "正常、挂失或禁用；空白为正常"),
          Col("ClientInfo.Balance", "卡内余额", {"余额"}, false, "金额；只在新增会员时导入"),
          Col("ClientInfo.Integral", "当前积分", {"积分"}, false, "整数"),
          Col("ClientInfo.CardType", "证件类型", {}, false, ""),
          Col("ClientInfo.CardID", "证件号码", {}, false, ""),
          Col("ClientInfo.Address", "联系地址", {"地址"}, false, ""),
          Col("ClientInfo.RegDate", "加入日期", {"登记日期"}, false, "日期；空白为今天"),
          Col("ClientInfo.Remark", "备注信息", {"备注"}, false, ""),
      };
    case TKind::Suppliers:
      return {
          Col("Supplierinfo.Supplierid", "编号", {"供应商编号", "供货商编号"}, true, "必填，按它找到已有的供货商"),
          Col("Supplierinfo.Supplier", "名称", {"供应商名称", "供货商名称", "供应商", "供货商"}, false,
              "新供货商必填"),
          Col("Supplierinfo.linker", "联系人", {}, false, ""),
          Col("Supplierinfo.tel", "联系电话", {"电话"}, false, ""),
          Col("Supplierinfo.mobile", "移动电话", {"手机"}, false, ""),
          Col("Supplierinfo.fax", "传真", {"传真号码"}, false, ""),
          Col("Supplierinfo.address", "联系地址", {"地址"}, false, ""),
          Col("Supplierinfo.postcode", "邮编", {"邮政编码"}, false, ""),
          Col("Supplierinfo.email", "电子信箱", {"邮箱", "电子邮件"}, false, ""),
          Col("Supplierinfo.area", "客户地区", {"地区"}, false, ""),
          Col("Supplierinfo.indate", "加入日期", {}, false, "日期；空白为今天"),
          Col("Supplierinfo.homepage", "个人主页", {"主页"}, false, ""),
          Col("Supplierinfo.bankname", "开户行", {}, false, ""),
          Col("Supplierinfo.bankcode", "帐号", {"账号"}, false, ""),
          Col("Supplierinfo.taxcode", "税号", {}, false, ""),
          NotStored(Col("Supplierinfo.balance", "我方余额", {}, false, "预付款只由采购和付款改变，此列不导入")),
          Col("Supplierinfo.remark", "备注信息", {"备注"}, false, ""),
      };
    case TKind::Stock:
      return {
          Col("transdetail.GoodsID", "商品编码", {"编码"}, false, "商品编码和对应条码至少填一个"),
          Col("GoodsDetailInfo.Barcode", "对应条码", {"条码", "条形码"}, false, "没有商品编码时按条码找商品"),
          Col("transdetail.num", "数量", {"期初数量", "库存数量", "变动数量", "当前库存"}, true, "必填，整数"),
          Col("transdetail.GoodsPrice", "成本价", {"进价", "进货价"}, false,
              "金额；空白时用款式的成本价；填了时款式的成本价按移动平均重算"),
      };
  }
  return {};
}

// The column of each field in the sheet (-1: not in the file).
struct TMapping {
  // MapColumns sizes col to the kind's column count; At also gives -1 for an index beyond it.
  QVector<int> col;
  int At(int field) const { return col.value(field, -1); }
};

// Index of the column of a title, -1 when the kind has none.
int FieldOfTitle(const QVector<TColumnDef>& defs, const QString& title) {
  const QString k = TitleKey(title);
  if (k.isEmpty()) return -1;
  for (int i = 0; i < defs.size(); ++i) {
    if (TitleKey(defs[i].title) == k) return i;
    for (const QString& a : defs[i].aliases)
      if (TitleKey(a) == k) return i;
  }
  return -1;
}

// The field whose title marks a header row.
QVector<int> KeyFields(TKind kind) {
  switch (kind) {
    case TKind::Goods: return {gStyle};
    case TKind::Members: return {mID};
    case TKind::Suppliers: return {sID};
    case TKind::Stock: return {kCode, kBarcode};
  }
  return {};
}

// ---------------------------------------------------------------- reading a row

// The cells of one data row by field, with what is wrong with them.
class TRowReader {
 public:
  // Holds only references, so the row, the mapping and the definitions must outlive the reader.
  // Each read that fails appends the column's title and the reason to errors and returns an empty
  // value, so one pass over a row collects all of its problems.
  TRowReader(const TRow& row, const TMapping& map, const QVector<TColumnDef>& defs, bool date1904)
      : row_(row), map_(map), defs_(defs), date1904_(date1904) {}

  QStringList errors;

  // Null when the field's column is not in the file or the row has no cell there.
  const TSheetCell* Cell(int f) const {
    const int c = map_.At(f);
    return c < 0 ? nullptr : row_.At(c);
  }
  // Whether the cell holds anything but blanks.
  bool Has(int f) const {
    const TSheetCell* c = Cell(f);
    // A cell that is not text (a number or a date) counts as given even when it has no text.
    return c && (c->kind != TSheetCell::Text || !c->text.trimmed().isEmpty());
  }
  // An unreadable cell is recorded as an error and read as empty.
  QString Text(int f) {
    const TSheetCell* c = Cell(f);
    if (!c) return QString();
    QString why;
    if (!Readable(*c, &why)) return Fail(f, why), QString();
    return CellText(*c);
  }
  // A text that must stay on one line (names and the like): a line break
  // means a CSV quote that swallowed the rows after it.
  QString Line(int f) {
    const QString t = Text(f);
    if (t.contains('\n') || t.contains('\r')) Fail(f, U("中有换行（CSV 文件的引号可能没有配对）"));
    return t;
  }
  // A code, at most kMaxCodeLength characters.
  QString Code(int f, int maxLength = kMaxCodeLength) {
    const TSheetCell* c = Cell(f);
    if (!c) return QString();
    QString out, why;
    if (!ReadCode(*c, &out, &why)) return Fail(f, why), QString();
    // The limit counts the UTF-16 units of the code as read, e.g. a 21-character style with
    // maxLength 20 fails.
    if (out.size() > maxLength) return Fail(f, U("“%1”超过%2个字符").arg(out).arg(maxLength)), QString();
    return out;
  }
  // A blank cell gives nullopt rather than zero, so a caller can tell "not given" from 0; by
  // default the bound is the largest Money.
  std::optional<Money> Amount(int f, Money max = Money::Max()) {
    if (!Has(f)) return std::nullopt;
    Money m;
    QString why;
    if (!ReadMoney(*Cell(f), &m, &why)) return Fail(f, why), std::nullopt;
    if (m > max) return Fail(f, U("“%1”太大").arg(Cell(f)->text.trimmed())), std::nullopt;
    return m;
  }
  // Blank gives nullopt; ReadInt enforces the bounds min and max and reports a value outside them.
  std::optional<qlonglong> Int(int f, qlonglong min, qlonglong max) {
    if (!Has(f)) return std::nullopt;
    qlonglong v = 0;
    QString why;
    if (!ReadInt(*Cell(f), min, max, &v, &why)) return Fail(f, why), std::nullopt;
    return v;
  }
  std::optional<double> Rebate(int f) {
    if (!Has(f)) return std::nullopt;
    double v = 0;
    QString why;
    if (!ReadRebate(*Cell(f), &v, &why)) return Fail(f, why), std::nullopt;
    return v;
  }
  std::optional<bool> Bool(int f) {
    if (!Has(f)) return std::nullopt;
    bool v = false;
    QString why;
    if (!ReadBool(*Cell(f), &v, &why)) return Fail(f, why), std::nullopt;
    return v;
  }
  QString Date(int f) {
    if (!Has(f)) return QString();
    QString v, why;
    if (!ReadDate(*Cell(f), date1904_, &v, &why)) return Fail(f, why), QString();
    return v;
  }
  // Unlike the other reads, this expects the cell to exist: the caller checks Has first.
  bool DateParts(int f, int* y, int* m, int* d) {
    QString why;
    if (!ReadDateParts(*Cell(f), date1904_, y, m, d, &why)) return Fail(f, why), false;
    return true;
  }
  // A text that must be one of the choices: pairs of a word and the value
  // it stands for (the value's own word among them).
  QString Choice(int f, const QVector<QPair<QString, QString>>& choices) {
    const QString t = Narrow(Text(f));
    if (t.isEmpty()) return t;
    QStringList names;
    for (const auto& [word, value] : choices) {
      // The narrowed text is compared without regard to case; the error lists each target value
      // once, e.g. for birth types "阳历、阴历".
      if (word.compare(t, Qt::CaseInsensitive) == 0) return value;
      if (!names.contains(value)) names << value;
    }
    Fail(f, U("“%1”不是可用的值（%2）").arg(t, names.join(U("、"))));
    return QString();
  }

  // The reason follows the title directly, e.g. "颜色" and "中有换行（…）" make one message.
  void Fail(int f, const QString& why) { errors << defs_[f].title + why; }

 private:
  const TRow& row_;
  const TMapping& map_;
  const QVector<TColumnDef>& defs_;
  bool date1904_;
};

// ---------------------------------------------------------------- importers

class TImporter {
 public:
  // One object serves one preview: Analyse fills the object's own state (rows, lookups, resolved
  // styles), and Write reads that state, so Write must be called on the object that analysed the
  // plan it is given.
  virtual ~TImporter() = default;
  // Reads the data rows, sets each one's verdict in plan->rows.
  virtual void Analyse(const TSheet& sheet, const TMapping& map, const TOptions& opt, TPlan* plan,
                       const TStepProgress& progress) = 0;
  // Writes the rows to add and update (in the caller's transaction).
  virtual void Write(const TOptions& opt, const TPlan& plan, const TStepProgress& progress, QString* docCode) = 0;
};

// Reports when done is a multiple of 500 or equals total, e.g. 0, 500, 1000 and 1200 for a total
// of 1200.
void Tell(const TStepProgress& p, const char* step, qint64 done, qint64 total) {
  if (p && (done % 500 == 0 || done == total)) p(U(step), done, total);
}

// Writes the plan's rows in the file's order: the rows to add several at a
// time through `insert`, the rows to update one by one; tells how far.
template <class T>
void WriteRows(const TPlan& plan, const TStepProgress& progress, const std::function<T(int)>& added,
               const std::function<void(const QVector<T>&)>& insert, const std::function<void(int)>& update) {
  // Added rows are queued and inserted 500 at a time, while each update goes out as soon as it is
  // met, so an update can reach its table before an earlier added row. The final flush always
  // runs, even with nothing queued, so insert is called with an empty list in that case.
  const qint64 total = plan.Writes();
  qint64 done = 0;
  QVector<T> fresh;
  auto flush = [&] {
    insert(fresh);
    done += fresh.size();
    fresh.clear();
    Tell(progress, "写入", done, total);
  };
  for (int i = 0; i < plan.rows.size(); ++i) {
    const TVerdict v = plan.rows[i].verdict;
    if (v == TVerdict::Add) {
      fresh.push_back(added(i));
      if (fresh.size() == 500) flush();
    } else if (v == TVerdict::Update) {
      update(i);
      Tell(progress, "写入", ++done, total);
    }
  }
  flush();
}

// Appends to any earlier reason with "；", so what a later check finds is added to what earlier
// checks found.
void SetError(TRowVerdict& v, const QString& why) {
  v.verdict = TVerdict::Error;
  v.reason = v.reason.isEmpty() ? why : v.reason + U("；") + why;
}

// The next free code of a reference list: the highest number among its codes
// plus one, at least two digits wide, never a code in use.
class TCodeAlloc {
 public:
  // Every code is reserved by its key, but only codes that read as whole numbers below 100000000
  // can raise the top, e.g. "03", "7" and "A1" leave the top at 7, and Next then gives "08".
  void Take(const QString& code) {
    taken_.insert(Key(code));
    bool ok = false;
    const qlonglong n = code.trimmed().toLongLong(&ok);
    if (ok && n > top_ && n < 100000000) top_ = n;
  }
  // Codes are padded to at least two digits; the loop steps past any code already reserved,
  // including ones handed out earlier.
  QString Next() {
    QString code;
    do code = QString("%1").arg(++top_, 2, 10, QChar('0'));
    while (taken_.contains(Key(code)));
    taken_.insert(Key(code));
    return code;
  }

 private:
  QSet<QString> taken_;
  qlonglong top_ = 0;
};

// A reference list (colours, sizes, brands) by name and by code.
struct TRefList {
  // fresh marks an entry made during this analysis; Write inserts it only if a written row uses
  // it.
  struct Item {
    QString id, name;
    bool fresh = false;
  };
  QHash<QString, int> byName, byId;
  QVector<Item> items;
  TCodeAlloc codes;

  // The query's first column is the code and its second the name.
  void Load(const QString& sql) {
    PResultSet rs = DM().RunSql(sql);
    for (int r = 0; rs && r < rs->RecordCount(); ++r) Add(rs->Value(r, 0).toString(), rs->Value(r, 1).toString(), false);
  }
  // The first entry with a given name or code keeps that key, so Find never reaches a later
  // duplicate from the table; the duplicate's code still counts for the allocator.
  int Add(const QString& id, const QString& name, bool fresh) {
    items.push_back({id, name, fresh});
    const int i = items.size() - 1;
    if (!byName.contains(Key(name))) byName.insert(Key(name), i);
    if (!byId.contains(Key(id))) byId.insert(Key(id), i);
    codes.Take(id);
    return i;
  }
  // The entry of a name (or, when `byCode`, of a code); a new entry with the
  // next code when `create`; -1 when there is none.
  int Find(const QString& text, bool byCode, bool create) {
    // A name is tried before a code, so a text that is one entry's name and another's code finds
    // the named one. A created entry takes the trimmed text as its name and is marked fresh.
    const QString k = Key(text);
    auto it = byName.constFind(k);
    if (it != byName.constEnd()) return *it;
    if (byCode) {
      it = byId.constFind(k);
      if (it != byId.constEnd()) return *it;
    }
    if (!create) return -1;
    return Add(codes.Next(), text.trimmed(), true);
  }
};

// ================================================================ goods

class TGoodsImporter : public TImporter {
 public:
  // price holds the six amounts in column order gTag..gSp4. group indexes styles and stays -1 for
  // a row that failed its own checks; color_ and size_ index the colour and size lists.
  struct Row {
    QString style, styleKey;
    QString name, category, brand, unit, season;
    std::optional<Money> price[6];  // tag, in, sale 1..4
    QString color, size, code, barcode;
    std::optional<qlonglong> maxc, minc;
    std::optional<bool> stop;
    int group = -1;
    int color_ = -1, size_ = -1;
    stock::TGoodsVariant v;  // what is written (MyID: the stored variant)
  };
  // One Style per distinct style key in the file, in order of first appearance; rows lists its
  // rows. textLine and priceLine hold the file line each value came from, 0 meaning not given yet,
  // and the clash messages quote that line.
  struct Style {
    QString styleID;  // as stored, or as first written
    QVector<int> rows;
    bool exists = false;
    stock::TGoodsStyle stored;
    QString storedJianMa;
    // From the file: the first value of each style field and the row it came from.
    QString text[5];       // name, category, brand, unit, season
    int textLine[5] = {0, 0, 0, 0, 0};
    std::optional<Money> price[6];
    int priceLine[6] = {0, 0, 0, 0, 0, 0};
    // Resolved.
    QString categoryText;  // a category to make (empty: an existing one)
    QString brandIndex;
    int brand = -1;
    stock::TGoodsStyle final;
    bool changed = false;
    bool bad = false;
    // The category's default stock limits, used by new variants of the style that give none.
    int catMax = 0, catMin = 0;
  };
  // A variant row as read from GoodsDetailInfo.
  struct Stored {
    qint64 id = 0;
    QString style, code, color, size, barcode;
    int maxc = 0, minc = 0;
    bool stop = false;
  };
  struct Category {
    QString id, name, unit;
    int maxc = 0, minc = 0;
  };

  QVector<Row> rows;
  QVector<Style> styles;
  TRefList colors, sizes, brands;
  QVector<Category> categories;
  // Names may repeat among categories, so a name maps to every index that has it, while a code
  // maps to one.
  QHash<QString, QVector<int>> categoryByName;
  QHash<QString, int> categoryById;
  QStringList newCategories;  // names, in order of first use
  // Unit of each category still to be made: the unit text of the first style that named it,
  // possibly empty.
  QHash<QString, QString> newCategoryUnit;

  // Reads every colour, size, brand and category once per analysis, so later lookups and code
  // allocation happen in memory.
  void LoadReferences() {
    colors.Load("select ColorID,ColorName from ColorInfo");
    sizes.Load("select SizeID,SizeName from SizeInfo");
    brands.Load("select BrandID,Brand from BrandInfo");
    PResultSet rs = DM().RunSql("select categoryid,category,unit,maxcount,mincount from goodscategory");
    for (int r = 0; rs && r < rs->RecordCount(); ++r) {
      Category c{rs->Value(r, 0).toString(), rs->Value(r, 1).toString(), rs->Value(r, 2).toString(),
                 rs->Value(r, 3).toInt(), rs->Value(r, 4).toInt()};
      categories << c;
      categoryById.insert(Key(c.id), categories.size() - 1);
      categoryByName[Key(c.name)] << categories.size() - 1;
    }
  }

  // Works in three passes. The first checks each row on its own (codes, values, colour and size by
  // name) and groups the good rows into styles. The second checks that each style's rows agree and
  // resolves the style against the stored one. The third checks each variant for repeats and
  // matches it with stored goods. Progress counts the first and third passes as n steps each.
  void Analyse(const TSheet& sheet, const TMapping& map, const TOptions& opt, TPlan* plan,
               const TStepProgress& progress) override {
    const QVector<TColumnDef>& defs = Columns(TKind::Goods);
    LoadReferences();
    const int n = plan->dataRows.size();
    rows.resize(n);
    QHash<QString, int> groupOf;
    // 1. Each row on its own.
    for (int i = 0; i < n; ++i) {
      Tell(progress, "检查", i, n * 2);
      Row& r = rows[i];
      TRowVerdict& verdict = plan->rows[i];
      TRowReader rd(sheet.rows[plan->dataRows[i]], map, defs, sheet.date1904);
      // A style longer than 20 characters fails here, together with any other read errors of the
      // row.
      r.style = rd.Code(gStyle, 20);
      r.name = rd.Line(gName);
      r.category = rd.Line(gCategory);
      r.brand = rd.Line(gBrand);
      r.unit = rd.Line(gUnit);
      r.season = rd.Line(gSeason);
      for (int p = 0; p < 6; ++p) r.price[p] = rd.Amount(gTag + p);
      r.color = rd.Line(gColor);
      r.size = rd.Line(gSize);
      r.code = rd.Code(gCode);
      r.barcode = rd.Code(gBarcode);
      r.maxc = rd.Int(gMax, 0, kMaxQuantity);
      r.minc = rd.Int(gMin, 0, kMaxQuantity);
      r.stop = rd.Bool(gStop);
      // Told only when the row has no other error yet, so a style code that was rejected (and so
      // reads as empty) is not told twice.
      if (r.style.isEmpty() && rd.errors.isEmpty()) rd.errors << U("款号不能为空");
      // An empty colour whose cell has content means the cell failed to read, which is already
      // told.
      if (r.color.isEmpty() && !rd.Has(gColor)) rd.errors << U("颜色不能为空");
      if (r.size.isEmpty() && !rd.Has(gSize)) rd.errors << U("尺码不能为空");
      // Colours and sizes are matched by name only; with createMissing, an unknown one is made
      // with the next free code.
      if (!r.color.isEmpty()) {
        r.color_ = colors.Find(r.color, false, opt.createMissing);
        if (r.color_ < 0) rd.errors << U("颜色“%1”不存在（可勾选自动添加）").arg(r.color);
      }
      if (!r.size.isEmpty()) {
        r.size_ = sizes.Find(r.size, false, opt.createMissing);
        if (r.size_ < 0) rd.errors << U("尺码“%1”不存在（可勾选自动添加）").arg(r.size);
      }
      // A row with any error takes no part in the later passes, and its group stays -1.
      if (!rd.errors.isEmpty()) {
        SetError(verdict, Join(rd.errors));
        continue;
      }
      // Rows are grouped by key, so "ab1" and "AB1" form one style, which takes the style ID as
      // first written.
      r.styleKey = Key(r.style);
      auto g = groupOf.constFind(r.styleKey);
      if (g == groupOf.constEnd()) {
        Style s;
        s.styleID = r.style;
        styles << s;
        g = groupOf.insert(r.styleKey, styles.size() - 1);
      }
      r.group = *g;
      styles[r.group].rows << i;
    }
    // Stored styles are read before the agreement pass, so ResolveStyle can compare them with the
    // file.
    LoadStyles();
    // 2. The style data of each style's rows must agree.
    for (int gi = 0; gi < styles.size(); ++gi) {
      Style& s = styles[gi];
      for (int i : s.rows) {
        Row& r = rows[i];
        TRowVerdict& verdict = plan->rows[i];
        // The index t follows Style::text: name, category, brand, unit, season.
        const QString texts[5] = {r.name, r.category, r.brand, r.unit, r.season};
        static const int fields[5] = {gName, gCategory, gBrand, gUnit, gSeason};
        QStringList clash;
        for (int t = 0; t < 5; ++t) {
          if (texts[t].isEmpty()) continue;
          if (s.textLine[t] == 0) {
            s.text[t] = texts[t];
            s.textLine[t] = verdict.line;
          } else if (s.text[t] != texts[t]) {
            clash << U("%1与第%2行不同（同一款号的款式资料应一致）").arg(defs[fields[t]].title).arg(s.textLine[t]);
          }
        }
        for (int p = 0; p < 6; ++p) {
          if (!r.price[p]) continue;
          if (s.priceLine[p] == 0) {
            s.price[p] = r.price[p];
            s.priceLine[p] = verdict.line;
          } else if (*s.price[p] != *r.price[p]) {
            clash << U("%1与第%2行不同（同一款号的款式资料应一致）").arg(defs[gTag + p].title).arg(s.priceLine[p]);
          }
        }
        // Only the differing row is marked, and the style is still resolved from the first values
        // given.
        if (!clash.isEmpty()) SetError(verdict, Join(clash));
      }
      // Resolved for every style, including one whose rows all clashed.
      ResolveStyle(s, opt, plan);
    }
    // 3. The variants.
    LoadVariants();
    ResolveVariants(opt, plan, progress);
    // Notes of what will be made.
    NoteNew(plan, colors, U("颜色"));
    NoteNew(plan, sizes, U("尺码"));
    NoteNew(plan, brands, U("品牌"));
    QStringList cats;
    for (const QString& c : newCategories) cats << c;
    if (!cats.isEmpty()) plan->notes << U("将新建商品类别（顶层）：%1").arg(cats.join(U("、")));
  }

  // Lists each entry made during analysis with its code, e.g. 将新建颜色：酒红（编号12）.
  static void NoteNew(TPlan* plan, const TRefList& list, const QString& what) {
    QStringList made;
    for (const TRefList::Item& it : list.items)
      if (it.fresh) made << U("%1（编号%2）").arg(it.name, it.id);
    if (!made.isEmpty()) plan->notes << U("将新建%1：%2").arg(what, made.join(U("、")));
  }

  // Matches the returned StyleIDs back to styles by key and takes the stored spelling of each ID,
  // so writes use the stored spelling.
  void LoadStyles() {
    QStringList ids;
    for (const Style& s : styles) ids << s.styleID;
    QHash<QString, int> byKey;
    for (int i = 0; i < styles.size(); ++i) byKey.insert(Key(styles[i].styleID), i);
    ForKeys("select StyleID,GoodsName,JianMa,CategoryID,BrandID,Season,Unit,TagPrice,InPrice,SalePrice1,SalePrice2,"
            "SalePrice3,SalePrice4 from GoodsInfo",
            "StyleID", ids, QString(), [&](const TResultSet& rs, int r) {
              const int i = byKey.value(Key(rs.Value(r, 0).toString()), -1);
              if (i < 0) return;
              Style& s = styles[i];
              s.exists = true;
              s.styleID = rs.Value(r, 0).toString();
              stock::TGoodsStyle& t = s.stored;
              t.StyleID = s.styleID;
              t.GoodsName = rs.Value(r, 1).toString();
              s.storedJianMa = rs.Value(r, 2).toString();
              t.CategoryID = rs.Value(r, 3).toString();
              t.BrandID = rs.Value(r, 4).toString();
              t.Season = rs.Value(r, 5).toString();
              t.Unit = rs.Value(r, 6).toString();
              t.TagPrice = Money::FromVariant(rs.Value(r, 7));
              t.InPrice = Money::FromVariant(rs.Value(r, 8));
              t.SalePrice1 = Money::FromVariant(rs.Value(r, 9));
              t.SalePrice2 = Money::FromVariant(rs.Value(r, 10));
              t.SalePrice3 = Money::FromVariant(rs.Value(r, 11));
              t.SalePrice4 = Money::FromVariant(rs.Value(r, 12));
            });
  }

  // Builds s.final, the style as it will stand: an existing style starts from its stored values
  // and a new one from empty values. Any problem found here marks every row of the style as an
  // error.
  void ResolveStyle(Style& s, const TOptions& opt, TPlan* plan) {
    QStringList why;
    stock::TGoodsStyle f = s.exists ? s.stored : stock::TGoodsStyle();
    f.StyleID = s.styleID;
    if (s.exists && !opt.update) {
      // A style kept as it is: the file's style data is not read.
      s.final = f;
      // The kept style's category limits still apply to any new colours and sizes added to it.
      const int cat = categoryById.value(Key(f.CategoryID), -1);
      if (cat >= 0) {
        s.catMax = categories[cat].maxc;
        s.catMin = categories[cat].minc;
      }
      return;
    }
    const bool keep = s.exists;  // an existing style takes only the values the file gives
    // Category: by code, else by its name (which must be unique).
    int cat = -1;
    // The category text is tried first as a code and then as a name, e.g. "01" finds the category
    // with code 01 even if another category is named "01".
    if (!s.text[1].isEmpty()) {
      const QString k = Key(s.text[1]);
      if (categoryById.contains(k)) cat = categoryById.value(k);
      else if (categoryByName.value(k).size() == 1) cat = categoryByName.value(k).first();
      else if (categoryByName.value(k).size() > 1)
        why << U("商品类别“%1”有%2个同名类别，请填写类别编号").arg(s.text[1]).arg(categoryByName.value(k).size());
      else if (opt.createMissing) {
        // A category to make is recorded once per name, with the unit of the first style that
        // named it; its code comes from InsertCategory at write time.
        s.categoryText = s.text[1].trimmed();
        if (!newCategoryUnit.contains(Key(s.categoryText))) {
          newCategories << s.categoryText;
          newCategoryUnit.insert(Key(s.categoryText), s.text[3]);
        }
      } else {
        why << U("商品类别“%1”不存在（可勾选自动添加）").arg(s.text[1]);
      }
      if (cat >= 0) f.CategoryID = categories[cat].id;
    } else if (!keep) {
      why << U("新款号需要商品类别");
    } else {
      // An existing style with no category in the file keeps its stored one, and that category's
      // limits apply.
      cat = categoryById.value(Key(f.CategoryID), -1);
    }
    if (cat >= 0) {
      s.catMax = categories[cat].maxc;
      s.catMin = categories[cat].minc;
    }
    // Brand: by name or code.
    if (!s.text[2].isEmpty()) {
      // Brands, unlike colours and sizes, may be found by name or by code.
      s.brand = brands.Find(s.text[2], true, opt.createMissing);
      if (s.brand < 0) why << U("品牌“%1”不存在（可勾选自动添加）").arg(s.text[2]);
      else f.BrandID = brands.items[s.brand].id;
    } else if (!keep) {
      why << U("新款号需要品牌");
    }
    if (!s.text[0].isEmpty()) f.GoodsName = s.text[0];
    else if (!keep) why << U("新款号需要商品名称");
    // A new style without a unit takes its category's unit, or 件 when that is blank; a category
    // still to be made has no entry (cat is -1), so its styles get 件.
    if (!s.text[3].isEmpty()) f.Unit = s.text[3];
    else if (!keep) f.Unit = cat >= 0 && !categories[cat].unit.trimmed().isEmpty() ? categories[cat].unit.trimmed() : U("件");
    if (!s.text[4].isEmpty()) f.Season = s.text[4];
    Money* prices[6] = {&f.TagPrice, &f.InPrice, &f.SalePrice1, &f.SalePrice2, &f.SalePrice3, &f.SalePrice4};
    // Indexes 2..5 are the four sale prices. A new style with no sale price takes its tag price,
    // e.g. 吊牌价 199 with 售价1 blank gives 售价1 199. An existing style keeps its stored prices where
    // the file gives none.
    for (int p = 0; p < 6; ++p) {
      if (s.price[p]) *prices[p] = *s.price[p];
      else if (!keep && p >= 2 && s.price[0]) *prices[p] = *s.price[0];  // a sale price not given: the tag price
    }
    s.final = f;
    if (s.exists) {
      const stock::TGoodsStyle& o = s.stored;
      // Codes are compared by key, so a change of case in a category or brand code alone does not
      // count as a change; texts and prices are compared exactly.
      s.changed = opt.update && (o.GoodsName != f.GoodsName || Key(o.CategoryID) != Key(f.CategoryID) ||
                                 Key(o.BrandID) != Key(f.BrandID) || o.Season != f.Season || o.Unit != f.Unit ||
                                 o.TagPrice != f.TagPrice || o.InPrice != f.InPrice || o.SalePrice1 != f.SalePrice1 ||
                                 o.SalePrice2 != f.SalePrice2 || o.SalePrice3 != f.SalePrice3 ||
                                 o.SalePrice4 != f.SalePrice4);
    }
    if (!why.isEmpty()) {
      s.bad = true;
      for (int i : s.rows) SetError(plan->rows[i], Join(why));
    }
  }

  // Stored variants found by the file's codes, by the existing styles and by barcodes, all keyed
  // by Key; a code maps to one variant, a style or a barcode to every variant that has it.
  QHash<QString, Stored> byCode;                 // by Key(code)
  QHash<QString, QVector<Stored>> byStyle;       // by Key(style)
  QHash<QString, QVector<Stored>> byBarcode;     // by Key(barcode)

  // The style, colour code and size code run together, e.g. A100, 03 and 12 give A1000312.
  QString GeneratedCode(const Row& r) const {
    return r.style.trimmed() + colors.items[r.color_].id + sizes.items[r.size_].id;
  }

  // Looks up only rows that passed the first pass. The barcode search also includes the code that
  // a blank barcode may turn into, since with automatic barcodes a new variant takes its code as
  // its barcode.
  void LoadVariants() {
    QStringList codes, styleIds, barcodes;
    for (const Row& r : rows) {
      if (r.group < 0) continue;
      const QString code = r.code.isEmpty() ? GeneratedCode(r) : r.code;
      codes << code;
      // A barcode not given may become the code.
      barcodes << (r.barcode.isEmpty() ? code : r.barcode);
    }
    for (const Style& s : styles)
      if (s.exists) styleIds << s.styleID;
    const QString head = "select ID,StyleID,GoodsID,ColorName,SizeName,Barcode,Maxcount,Mincount,IsStop from GoodsDetailInfo";
    auto read = [](const TResultSet& rs, int r) {
      Stored v;
      v.id = rs.Value(r, 0).toLongLong();
      v.style = rs.Value(r, 1).toString();
      v.code = rs.Value(r, 2).toString();
      v.color = rs.Value(r, 3).toString();
      v.size = rs.Value(r, 4).toString();
      v.barcode = rs.Value(r, 5).toString();
      v.maxc = rs.Value(r, 6).toInt();
      v.minc = rs.Value(r, 7).toInt();
      v.stop = rs.Value(r, 8).toInt() != 0;
      return v;
    };
    ForKeys(head, "GoodsID", Distinct(codes), QString(), [&](const TResultSet& rs, int r) {
      const Stored v = read(rs, r);
      byCode.insert(Key(v.code), v);
    });
    ForKeys(head, "StyleID", Distinct(styleIds), QString(), [&](const TResultSet& rs, int r) {
      const Stored v = read(rs, r);
      byStyle[Key(v.style)] << v;
    });
    ForKeys(head, "Barcode", Distinct(barcodes), QString(), [&](const TResultSet& rs, int r) {
      const Stored v = read(rs, r);
      byBarcode[Key(v.barcode)] << v;
    });
  }

  // Goes through the rows in file order and checks, in this order, repeats within the file,
  // clashes with the shop's variants, and then the verdict. codeLine, variantLine and barcodeLine
  // keep the first line that used each key, so later repeats point back to it.
  void ResolveVariants(const TOptions& opt, TPlan* plan, const TStepProgress& progress) {
    QHash<QString, int> codeLine, variantLine, barcodeLine;
    const bool autoBarcode = SysSet().FbAutoBarCode;
    for (int i = 0; i < rows.size(); ++i) {
      Tell(progress, "检查", rows.size() + i, rows.size() * 2);
      Row& r = rows[i];
      TRowVerdict& verdict = plan->rows[i];
      // Rows that got an error in the first or second pass are not examined again.
      if (r.group < 0 || verdict.verdict == TVerdict::Error) continue;
      Style& s = styles[r.group];
      const QString colorName = colors.items[r.color_].name;
      const QString sizeName = sizes.items[r.size_].name;
      const QString code = r.code.isEmpty() ? GeneratedCode(r) : r.code;
      QStringList why;
      // In the file: a row repeating another is told once, by what it repeats.
      const QString variantKey = r.styleKey + '\x1f' + Key(colorName) + '\x1f' + Key(sizeName);
      // The key joins style, colour and size with \x1f, so different parts cannot run together
      // into the same key.
      if (variantLine.contains(variantKey))
        why << U("颜色“%1”尺码“%2”与第%3行重复").arg(colorName, sizeName).arg(variantLine.value(variantKey));
      else if (codeLine.contains(Key(code)))
        why << U("商品编码“%1”与第%2行重复").arg(code).arg(codeLine.value(Key(code)));
      else if (!r.barcode.isEmpty() && barcodeLine.contains(Key(r.barcode)))
        why << U("条码“%1”与第%2行重复").arg(r.barcode).arg(barcodeLine.value(Key(r.barcode)));
      if (!why.isEmpty()) {
        SetError(verdict, Join(why));
        continue;
      }
      // Only a row without a repeat reserves its code and variant, so a third copy still points at
      // the first line.
      codeLine.insert(Key(code), verdict.line);
      variantLine.insert(variantKey, verdict.line);
      // In the shop.
      const Stored* existing = nullptr;
      const auto byCodeIt = byCode.constFind(Key(code));
      static const QVector<Stored> none;
      const auto styleIt = byStyle.constFind(r.styleKey);
      const QVector<Stored>& ofStyle = styleIt == byStyle.constEnd() ? none : *styleIt;
      // A stored code on another style is an error; on the same style it names the variant to
      // update. With no code in the file, the stored variant with the same colour and size is the
      // one matched.
      if (byCodeIt != byCode.constEnd()) {
        if (Key(byCodeIt->style) != r.styleKey)
          why << U("商品编码“%1”已被款号“%2”使用").arg(code, byCodeIt->style);
        else
          existing = &*byCodeIt;
      } else if (r.code.isEmpty()) {
        for (const Stored& v : ofStyle)
          if (Key(v.color) == Key(colorName) && Key(v.size) == Key(sizeName)) existing = &v;
      }
      // Any other stored variant of the style with the same colour and size is a clash, e.g. a
      // file code B2 for a colour and size that variant A1 already has.
      for (const Stored& v : ofStyle)
        if ((!existing || v.id != existing->id) && Key(v.color) == Key(colorName) && Key(v.size) == Key(sizeName))
          why << U("款号“%1”已有颜色“%2”尺码“%3”的商品（编码%4）").arg(s.styleID, colorName, sizeName, v.code);
      QString barcode = r.barcode;
      // A blank barcode keeps the existing variant's barcode; for a new variant it becomes the
      // code when automatic barcodes are on, and stays empty otherwise.
      if (barcode.isEmpty()) barcode = existing ? existing->barcode : (autoBarcode ? code : QString());
      if (!barcode.isEmpty()) {
        // The first row that uses a barcode reserves it, including a barcode derived from the
        // code.
        if (barcodeLine.contains(Key(barcode)))
          why << U("条码“%1”与第%2行重复").arg(barcode).arg(barcodeLine.value(Key(barcode)));
        else
          barcodeLine.insert(Key(barcode), verdict.line);
        // One message is enough for a barcode held by other stored goods, so the loop stops at the
        // first such variant.
        for (const Stored& v : byBarcode.value(Key(barcode)))
          if (!existing || v.id != existing->id) {
            why << U("条码“%1”已被商品“%2”使用").arg(barcode, v.code);
            break;
          }
      }
      if (!why.isEmpty()) {
        SetError(verdict, Join(why));
        continue;
      }
      stock::TGoodsVariant& v = r.v;
      v.ColorName = colorName;
      v.SizeName = sizeName;
      v.Barcode = barcode;
      // An existing variant keeps its code, and keeps its stored values wherever the file is
      // blank. With 跳过 the row is skipped; with 更新 it is updated unless nothing differs.
      if (existing) {
        v.MyID = existing->id;
        v.GoodsID = existing->code;
        v.OldGoodsID = existing->code;
        v.MaxCount = static_cast<int>(r.maxc.value_or(existing->maxc));
        v.MinCount = static_cast<int>(r.minc.value_or(existing->minc));
        v.IsStop = r.stop.value_or(existing->stop);
        const bool same = existing->color == v.ColorName && existing->size == v.SizeName &&
                          existing->barcode == v.Barcode && existing->maxc == v.MaxCount &&
                          existing->minc == v.MinCount && existing->stop == v.IsStop;
        if (!opt.update) {
          verdict.verdict = TVerdict::Skip;
          verdict.reason = U("商品已存在（选择了跳过已有的记录）");
        } else if (same) {
          verdict.verdict = TVerdict::Skip;
          verdict.reason = U("与现有资料相同");
        } else {
          verdict.verdict = TVerdict::Update;
        }
      } else {
        // A new variant takes the file's code or the generated one, and the category's limits
        // where the file gives none.
        v.GoodsID = code;
        v.MaxCount = static_cast<int>(r.maxc.value_or(s.catMax));
        v.MinCount = static_cast<int>(r.minc.value_or(s.catMin));
        v.IsStop = r.stop.value_or(false);
        verdict.verdict = TVerdict::Add;
        if (s.exists) verdict.reason = U("款号已存在，添加新的颜色尺码");
      }
    }
    // A style whose data changes says so on its first row that is written.
    for (Style& s : styles) {
      if (!s.changed) continue;
      for (int i : s.rows) {
        TRowVerdict& v = plan->rows[i];
        if (v.verdict == TVerdict::Error) continue;
        // A skipped row becomes an update so that the style change is written with it; only the
        // first row of the style that is not an error carries the change.
        if (v.verdict == TVerdict::Skip) {
          v.verdict = TVerdict::Update;
          v.reason.clear();
        }
        v.reason = v.reason.isEmpty() ? U("更新款式资料") : v.reason + U("；更新款式资料");
        break;
      }
    }
  }

  // First makes the new colours, sizes, brands and categories that written rows use, then writes
  // the styles, then the variants. Entries made only for rows that ended as errors or skips are
  // not inserted.
  void Write(const TOptions&, const TPlan& plan, const TStepProgress& progress, QString*) override {
    // Only what a written row uses is made.
    QSet<int> usedColors, usedSizes, usedBrands;
    QSet<QString> usedCategories;
    QVector<bool> styleWritten(styles.size(), false);
    for (int i = 0; i < rows.size(); ++i) {
      const TVerdict v = plan.rows[i].verdict;
      if (v != TVerdict::Add && v != TVerdict::Update) continue;
      usedColors.insert(rows[i].color_);
      usedSizes.insert(rows[i].size_);
      // styleWritten marks styles that have at least one Add or Update row; a changed style has
      // one whenever any of its rows is not an error, because the pass above turned its first good
      // row into an update.
      styleWritten[rows[i].group] = true;
    }
    for (int g = 0; g < styles.size(); ++g) {
      if (!styleWritten[g]) continue;
      if (styles[g].brand >= 0) usedBrands.insert(styles[g].brand);
      if (!styles[g].categoryText.isEmpty()) usedCategories.insert(Key(styles[g].categoryText));
    }
    for (int i = 0; i < colors.items.size(); ++i)
      if (colors.items[i].fresh && usedColors.contains(i))
        stock::InsertOtherItem(stock::TOtherKind::Color, colors.items[i].id, colors.items[i].name);
    for (int i = 0; i < sizes.items.size(); ++i)
      if (sizes.items[i].fresh && usedSizes.contains(i))
        stock::InsertOtherItem(stock::TOtherKind::Size, sizes.items[i].id, sizes.items[i].name);
    for (int i = 0; i < brands.items.size(); ++i)
      if (brands.items[i].fresh && usedBrands.contains(i))
        stock::InsertOtherItem(stock::TOtherKind::Brand, brands.items[i].id, brands.items[i].name);
    QHash<QString, QString> madeCategory;
    for (const QString& name : newCategories) {
      if (!usedCategories.contains(Key(name))) continue;
      stock::TCategory c;
      c.Category = name;
      c.Unit = newCategoryUnit.value(Key(name));
      // New categories are made at the top level; InsertCategory returns the code they get, and
      // the styles that named them take that code below.
      c.ParentID = "0";
      madeCategory.insert(Key(name), stock::InsertCategory(c));
    }
    // Styles, then their variants, in the file's order; new ones many to a
    // statement.
    QVector<stock::TNewStyle> newStyles;
    for (int g = 0; g < styles.size(); ++g) {
      Style& s = styles[g];
      // A changed style has a row written (its first good row is an update).
      if (!styleWritten[g]) continue;
      if (!s.categoryText.isEmpty()) s.final.CategoryID = madeCategory.value(Key(s.categoryText));
      // jm is made from the final goods name, both for a new style and for a changed one.
      const QString jm = MakeJianMa(s.final.GoodsName.trimmed(), 0, s.final.GoodsName.trimmed().size());
      if (!s.exists) newStyles.push_back({s.final, jm, s.final.InPrice.ToDouble()});
      else if (s.changed) stock::UpdateStyleRow(s.final, jm);
    }
    // New styles go in together, before any variant is written.
    stock::InsertStyleRows(newStyles);
    // Each new variant carries its style's final StyleID, which for an existing style is the
    // stored spelling.
    WriteRows<stock::TNewVariant>(
        plan, progress,
        [&](int i) { return stock::TNewVariant{styles[rows[i].group].final.StyleID, rows[i].v, rows[i].v.IsStop}; },
        stock::InsertVariantRows, [&](int i) { stock::UpdateVariantRow(rows[i].v); });
  }
};

// ================================================================ members

class TMemberImporter : public TImporter {
 public:
  // c is the record to write; loaded keeps the stored record of an existing member for
  // UpdateClient.
  struct Row {
    clients::TClientRec c, loaded;
    bool exists = false;
  };
  QVector<Row> rows;

  // Works in two passes. The first reads each row's cells into a record and notes which cells were
  // given; the second, after one batched read of the stored members, checks for repeats and sets
  // the verdict. For a stored member only the given fields are copied over, so a blank cell never
  // clears a stored value.
  void Analyse(const TSheet& sheet, const TMapping& map, const TOptions& opt, TPlan* plan,
               const TStepProgress& progress) override {
    const QVector<TColumnDef>& defs = Columns(TKind::Members);
    // Levels in the order LevelsByThreshold returns them; a new member without a level takes the
    // first one.
    const QVector<clients::TLevelItem> levels = clients::LevelsByThreshold();
    QHash<QString, QVector<int>> levelByName;
    QHash<QString, int> levelById;
    for (int i = 0; i < levels.size(); ++i) {
      levelByName[Key(levels[i].LevelName)] << i;
      levelById.insert(Key(levels[i].LevelID), i);
    }
    const int n = plan->dataRows.size();
    rows.resize(n);
    QStringList ids;
    QVector<QStringList> errors(n);
    const QVector<QPair<QString, QString>> sexes = {{U("男"), U("男")}, {U("女"), U("女")}};
    const QVector<QPair<QString, QString>> birthTypes = {{U("阳历"), U("阳历")}, {U("公历"), U("阳历")},
                                                         {U("新历"), U("阳历")}, {U("阴历"), U("阴历")},
                                                         {U("农历"), U("阴历")}, {U("旧历"), U("阴历")}};
    const QVector<QPair<QString, QString>> states = {{U("正常"), U("正常")}, {U("挂失"), U("挂失")}, {U("禁用"), U("禁用")}};
    // Records which cells held anything, so an update can tell a blank cell from a value to set.
    struct Given {
      bool name, sex, birthday, birthType, level, tel, mobile, rebate, state, balance, points, cardType, cardID,
          address, regDate, remark;
    };
    QVector<Given> given(n);
    for (int i = 0; i < n; ++i) {
      Tell(progress, "检查", i, n * 2);
      TRowReader rd(sheet.rows[plan->dataRows[i]], map, defs, sheet.date1904);
      clients::TClientRec& c = rows[i].c;
      Given& g = given[i];
      c.ClientID = rd.Code(mID);
      // The code is the first field read, so this is told only when the code itself did not fail
      // to read.
      if (c.ClientID.isEmpty() && rd.errors.isEmpty()) rd.errors << U("客户编号不能为空");
      c.ClientName = rd.Line(mName);
      c.Sex = rd.Choice(mSex, sexes);
      // The birthday type is read before the date because it decides which calendar the day is
      // checked against.
      c.BirthdayType = rd.Choice(mBirthType, birthTypes);
      if (rd.Has(mBirthday)) {
        int y = 0, m = 0, d = 0;
        if (rd.DateParts(mBirthday, &y, &m, &d)) {
          // A lunar date is checked against the lunar calendar and any other date against the
          // Gregorian one. The text is written zero-padded as yyyy-mm-dd even when the check
          // fails, e.g. 1990, 2, 30 gives 1990-02-30 together with an error.
          if (c.BirthdayType == U(clients::kLunar)) {
            if (!LunarDayExists(y, m, d)) rd.errors << U("出生日期：农历%1年%2月%3日不存在").arg(y).arg(m).arg(d);
          } else if (!QDate(y, m, d).isValid()) {
            rd.errors << U("出生日期：%1年%2月%3日不存在").arg(y).arg(m).arg(d);
          }
          c.Birthday = QString("%1-%2-%3").arg(y, 4, 10, QChar('0')).arg(m, 2, 10, QChar('0')).arg(d, 2, 10, QChar('0'));
        }
      }
      const QString level = rd.Line(mLevel);
      if (!level.isEmpty()) {
        const QVector<int> named = levelByName.value(Key(level));
        // A level text is taken as a code first, then as a name, which must be unique.
        if (levelById.contains(Key(level))) c.LevelID = levels[levelById.value(Key(level))].LevelID;
        else if (named.size() == 1) c.LevelID = levels[named.first()].LevelID;
        else if (named.size() > 1) rd.errors << U("客户级别“%1”有%2个同名级别，请填写级别编号").arg(level).arg(named.size());
        else rd.errors << U("客户级别“%1”不存在").arg(level);
      }
      c.Tel = rd.Line(mTel);
      // Mobile numbers are narrowed, so full-width digits become half-width.
      c.Mobile = Narrow(rd.Line(mMobile));
      if (auto v = rd.Rebate(mRebate)) c.CRebate = *v;
      c.State = rd.Choice(mState, states);
      // The balance is capped at 999999999999 Money units.
      if (auto v = rd.Amount(mBalance, Money::FromUnits(999999999999LL))) c.Balance = *v;
      if (auto v = rd.Int(mPoints, -kMaxPoints, kMaxPoints)) c.Integral = static_cast<int>(*v);
      c.CardType = rd.Line(mCardType);
      c.CardID = rd.Code(mCardID);
      c.Address = rd.Text(mAddress);
      c.RegDate = rd.Date(mRegDate);
      c.Remark = rd.Text(mRemark);
      g = Given{rd.Has(mName), rd.Has(mSex), rd.Has(mBirthday), rd.Has(mBirthType), rd.Has(mLevel), rd.Has(mTel),
                rd.Has(mMobile), rd.Has(mRebate), rd.Has(mState), rd.Has(mBalance), rd.Has(mPoints),
                rd.Has(mCardType), rd.Has(mCardID), rd.Has(mAddress), rd.Has(mRegDate), rd.Has(mRemark)};
      errors[i] = rd.errors;
      if (!c.ClientID.isEmpty()) ids << c.ClientID;
    }
    QHash<QString, clients::TClientRec> stored;
    ForKeys("select * from ClientInfo", "ClientID", Distinct(ids), QString(), [&](const TResultSet& rs, int r) {
      const clients::TClientRec c = clients::ClientFromRow(rs, r);
      stored.insert(Key(c.ClientID), c);
    });
    QHash<QString, int> idLine;
    const QString today = DateText(QDate::currentDate());
    for (int i = 0; i < n; ++i) {
      Tell(progress, "检查", n + i, n * 2);
      TRowVerdict& verdict = plan->rows[i];
      Row& row = rows[i];
      clients::TClientRec& c = row.c;
      const Given& g = given[i];
      QStringList& why = errors[i];
      // A repeated code is told against the first line that used it.
      if (!c.ClientID.isEmpty()) {
        if (idLine.contains(Key(c.ClientID)))
          why << U("客户编号“%1”与第%2行重复").arg(c.ClientID).arg(idLine.value(Key(c.ClientID)));
        else
          idLine.insert(Key(c.ClientID), verdict.line);
      }
      const auto it = c.ClientID.isEmpty() ? stored.constEnd() : stored.constFind(Key(c.ClientID));
      row.exists = it != stored.constEnd();
      if (row.exists) {
        const clients::TClientRec& o = *it;
        // A stored default client is refused. A stored code given with a different name is taken
        // to be another member's code.
        if (o.IsDef) why << U("“%1”是系统默认客户，不能导入").arg(o.ClientID);
        else if (g.name && !c.ClientName.isEmpty() && c.ClientName != o.ClientName)
          why << U("客户编号“%1”已被会员“%2”使用").arg(o.ClientID, o.ClientName);
      } else if (c.ClientName.isEmpty() && why.isEmpty()) {
        why << U("新会员需要客户姓名");
      }
      // A new member needs some level to fall back on.
      if (!row.exists && levels.isEmpty()) why << U("还没有客户级别，请先设置客户级别");
      if (!why.isEmpty()) {
        SetError(verdict, Join(why));
        continue;
      }
      // A new member gets a JianMa from its name, and the first level, today's date and 正常
      // wherever the file left these blank.
      if (!row.exists) {
        c.JianMa = MakeJianMa(c.ClientName, 0, c.ClientName.size());
        if (c.LevelID.isEmpty()) c.LevelID = levels.first().LevelID;
        if (c.RegDate.isEmpty()) c.RegDate = today;
        if (c.State.isEmpty()) c.State = U("正常");
        verdict.verdict = TVerdict::Add;
        continue;
      }
      // An existing member takes the values the file gives; the stored
      // value card balance stays (only top-ups and sales move it).
      const clients::TClientRec& o = *it;
      row.loaded = o;
      clients::TClientRec m = o;
      if (g.name) m.ClientName = c.ClientName;
      if (m.ClientName != o.ClientName) m.JianMa = MakeJianMa(m.ClientName, 0, m.ClientName.size());
      if (g.sex) m.Sex = c.Sex;
      if (g.birthday) m.Birthday = c.Birthday;
      if (g.birthType) m.BirthdayType = c.BirthdayType;
      if (g.level) m.LevelID = c.LevelID;
      if (g.tel) m.Tel = c.Tel;
      if (g.mobile) m.Mobile = c.Mobile;
      if (g.rebate) m.CRebate = c.CRebate;
      if (g.state) m.State = c.State;
      if (g.points) m.Integral = c.Integral;
      if (g.cardType) m.CardType = c.CardType;
      if (g.cardID) m.CardID = c.CardID;
      if (g.address) m.Address = c.Address;
      if (g.regDate) m.RegDate = c.RegDate;
      if (g.remark) m.Remark = c.Remark;
      // same compares only the fields an update may change; the balance is left out because a
      // stored member never takes it from the file.
      const bool same = m.ClientName == o.ClientName && m.Sex == o.Sex && m.Birthday == o.Birthday &&
                        m.BirthdayType == o.BirthdayType && Key(m.LevelID) == Key(o.LevelID) && m.Tel == o.Tel &&
                        m.Mobile == o.Mobile && m.CRebate == o.CRebate && m.State == o.State &&
                        m.Integral == o.Integral && m.CardType == o.CardType && m.CardID == o.CardID &&
                        m.Address == o.Address && m.RegDate == o.RegDate && m.Remark == o.Remark;
      QString note;
      // A different balance for a stored member only adds a note to the verdict and never stops
      // the row.
      if (g.balance && c.Balance != o.Balance)
        note = U("卡内余额只在新增会员时导入（现有 %1，文件中 %2）").arg(o.Balance.ToString(2), c.Balance.ToString(2));
      // From here c holds the merged record, which is what UpdateClient writes.
      c = m;
      if (!opt.update) {
        verdict.verdict = TVerdict::Skip;
        verdict.reason = U("会员已存在（选择了跳过已有的记录）");
      } else if (same) {
        verdict.verdict = TVerdict::Skip;
        verdict.reason = note.isEmpty() ? U("与现有资料相同") : note;
      } else {
        verdict.verdict = TVerdict::Update;
        verdict.reason = note;
      }
    }
  }

  // New members go through InsertClients in batches, and each update also passes the stored record
  // that was loaded.
  void Write(const TOptions&, const TPlan& plan, const TStepProgress& progress, QString*) override {
    WriteRows<clients::TClientRec>(
        plan, progress, [&](int i) { return rows[i].c; }, clients::InsertClients,
        [&](int i) { clients::UpdateClient(rows[i].c, rows[i].loaded, false); });
  }
};

// ================================================================ suppliers

class TSupplierImporter : public TImporter {
 public:
  QVector<stock::TSupplier> rows;

  static QVector<QString stock::TSupplier::*> Fields() {
    using S = stock::TSupplier;
    // In the order of the columns from sName on (balance left out, remark last).
    return {&S::Supplier, &S::linker, &S::tel, &S::mobile, &S::fax, &S::address, &S::postcode, &S::email,
            &S::area, &S::indate, &S::homepage, &S::bankname, &S::bankcode, &S::taxcode, &S::remark};
  }
  // Maps a Fields index to its column: 0..13 are sName..sTax in order and 14 is sRemark, skipping
  // sBalance, e.g. 13 gives sTax and 14 gives sRemark.
  static int FieldColumn(int i) { return i < 14 ? sName + i : sRemark; }

  // Uses the same two passes as the member import: it reads each row and notes which columns were
  // given, then, after one batched read of the stored suppliers, settles repeats and verdicts.
  void Analyse(const TSheet& sheet, const TMapping& map, const TOptions& opt, TPlan* plan,
               const TStepProgress& progress) override {
    const QVector<TColumnDef>& defs = Columns(TKind::Suppliers);
    const int n = plan->dataRows.size();
    rows.resize(n);
    QVector<QStringList> errors(n);
    QVector<QVector<bool>> given(n);
    QStringList ids;
    const auto fields = Fields();
    for (int i = 0; i < n; ++i) {
      Tell(progress, "检查", i, n * 2);
      TRowReader rd(sheet.rows[plan->dataRows[i]], map, defs, sheet.date1904);
      stock::TSupplier& s = rows[i];
      s.Supplierid = rd.Code(sID);
      if (s.Supplierid.isEmpty() && rd.errors.isEmpty()) rd.errors << U("编号不能为空");
      for (int f = 0; f < fields.size(); ++f) {
        const int col = FieldColumn(f);
        given[i] << rd.Has(col);
        // The date column is read as a date, address and remark may span lines, and every other
        // field must stay on one line.
        if (col == sInDate) s.*fields[f] = rd.Date(col);
        else if (col == sAddress || col == sRemark) s.*fields[f] = rd.Text(col);
        else s.*fields[f] = rd.Line(col);
      }
      errors[i] = rd.errors;
      if (!s.Supplierid.isEmpty()) ids << s.Supplierid;
    }
    QHash<QString, stock::TSupplier> stored;
    // Stored rows are read by column name into the same fields; the stored jianma is kept so it
    // can be reused if the name stays the same.
    ForKeys("select * from Supplierinfo", "Supplierid", Distinct(ids), QString(), [&](const TResultSet& rs, int r) {
      stock::TSupplier s;
      s.Supplierid = rs.Value(r, "Supplierid").toString();
      s.jianma = rs.Value(r, "jianma").toString();
      const QStringList names = {"Supplier", "linker", "tel",      "mobile",   "fax",      "address", "postcode", "email",
                                 "area",     "indate", "homepage", "bankname", "bankcode", "taxcode", "remark"};
      for (int f = 0; f < fields.size(); ++f) s.*fields[f] = rs.Value(r, names[f]).toString();
      stored.insert(Key(s.Supplierid), s);
    });
    QHash<QString, int> idLine;
    const QString today = DateText(QDate::currentDate());
    for (int i = 0; i < n; ++i) {
      Tell(progress, "检查", n + i, n * 2);
      TRowVerdict& verdict = plan->rows[i];
      stock::TSupplier& s = rows[i];
      QStringList& why = errors[i];
      if (!s.Supplierid.isEmpty()) {
        if (idLine.contains(Key(s.Supplierid)))
          why << U("编号“%1”与第%2行重复").arg(s.Supplierid).arg(idLine.value(Key(s.Supplierid)));
        else
          idLine.insert(Key(s.Supplierid), verdict.line);
      }
      const auto it = s.Supplierid.isEmpty() ? stored.constEnd() : stored.constFind(Key(s.Supplierid));
      // A new supplier needs a name, unless the row already has an error.
      if (it == stored.constEnd() && s.Supplier.isEmpty() && why.isEmpty()) why << U("新供货商需要名称");
      if (!why.isEmpty()) {
        SetError(verdict, Join(why));
        continue;
      }
      if (it == stored.constEnd()) {
        if (s.indate.isEmpty()) s.indate = today;
        s.jianma = stock::SupplierJianMa(s.Supplier);
        verdict.verdict = TVerdict::Add;
        continue;
      }
      stock::TSupplier m = *it;
      // Only the given columns overwrite the stored supplier, and same then compares every field
      // of the merged record with the stored one.
      for (int f = 0; f < fields.size(); ++f)
        if (given[i][f]) m.*fields[f] = s.*fields[f];
      bool same = true;
      for (int f = 0; f < fields.size(); ++f) same = same && m.*fields[f] == (*it).*fields[f];
      // The stored jianma stays unless the name changed, in which case it is made again from the
      // new name.
      m.jianma = m.Supplier == it->Supplier ? stored.value(Key(s.Supplierid)).jianma : stock::SupplierJianMa(m.Supplier);
      s = m;
      if (!opt.update) {
        verdict.verdict = TVerdict::Skip;
        verdict.reason = U("供货商已存在（选择了跳过已有的记录）");
      } else if (same) {
        verdict.verdict = TVerdict::Skip;
        verdict.reason = U("与现有资料相同");
      } else {
        verdict.verdict = TVerdict::Update;
      }
    }
  }

  void Write(const TOptions&, const TPlan& plan, const TStepProgress& progress, QString*) override {
    WriteRows<stock::TSupplier>(
        plan, progress, [&](int i) { return rows[i]; }, stock::InsertSupplierRows,
        [&](int i) { stock::UpdateSupplierRow(rows[i]); });
  }
};

// ================================================================ opening stock

class TStockImporter : public TImporter {
 public:
  // code and barcode are as given in the file; goodsID and styleID name the variant found, and
  // lineCost is the cost each document line carries.
  struct Row {
    QString code, barcode;
    qlonglong num = 0;
    std::optional<Money> cost;
    // Resolved.
    QString goodsID, styleID;
    Money lineCost;
    qlonglong line = 0;  // the quantity the document carries for this row
  };
  QVector<Row> rows;

  // Finds each row's variant by its code, or by its barcode when no code is given, then compares
  // the quantity with the opening stock already posted for that variant. The document carries
  // differences: a new entry gets its full quantity and an update gets the change, e.g. 10 posted
  // and 15 in the file gives a line of 5.
  void Analyse(const TSheet& sheet, const TMapping& map, const TOptions& opt, TPlan* plan,
               const TStepProgress& progress) override {
    const QVector<TColumnDef>& defs = Columns(TKind::Stock);
    const int n = plan->dataRows.size();
    rows.resize(n);
    QVector<QStringList> errors(n);
    QStringList codes, barcodes;
    for (int i = 0; i < n; ++i) {
      Tell(progress, "检查", i, n * 2);
      TRowReader rd(sheet.rows[plan->dataRows[i]], map, defs, sheet.date1904);
      Row& r = rows[i];
      r.code = rd.Code(kCode);
      r.barcode = rd.Code(kBarcode);
      if (r.code.isEmpty() && r.barcode.isEmpty() && rd.errors.isEmpty()) rd.errors << U("商品编码和对应条码都是空白");
      // Quantities are read within plus or minus kMaxQuantity, and a negative one is then refused
      // with its own message.
      if (!rd.Has(kNum)) {
        rd.errors << U("数量不能为空");
      } else if (auto v = rd.Int(kNum, -kMaxQuantity, kMaxQuantity)) {
        if (*v < 0) rd.errors << U("数量不能是负数");
        r.num = *v;
      }
      r.cost = rd.Amount(kCost, Money::FromInt(99999999));
      errors[i] = rd.errors;
      // A row with a code is looked up by code, and its barcode also joins the barcode lookup; a
      // row with only a barcode is looked up by barcode.
      if (!r.code.isEmpty()) codes << r.code;
      else if (!r.barcode.isEmpty()) barcodes << r.barcode;
      if (!r.code.isEmpty() && !r.barcode.isEmpty()) barcodes << r.barcode;
    }
    struct Variant {
      QString code, style, barcode;
      Money cost;
    };
    QHash<QString, Variant> byCode;
    QHash<QString, QVector<Variant>> byBarcode;
    // Each variant comes with its style's cost price, which is the default line cost.
    const QString head = "select T3.GoodsID,T3.StyleID,T3.Barcode,T1.CostPrice from GoodsDetailInfo T3 "
                         "join GoodsInfo T1 on T1.StyleID=T3.StyleID";
    auto read = [](const TResultSet& rs, int r) {
      return Variant{rs.Value(r, 0).toString(), rs.Value(r, 1).toString(), rs.Value(r, 2).toString(),
                     Money::FromDouble(rs.Value(r, 3).toDouble())};
    };
    ForKeys(head, "T3.GoodsID", Distinct(codes), QString(),
            [&](const TResultSet& rs, int r) { byCode.insert(Key(rs.Value(r, 0).toString()), read(rs, r)); });
    ForKeys(head, "T3.Barcode", Distinct(barcodes), QString(),
            [&](const TResultSet& rs, int r) { byBarcode[Key(rs.Value(r, 2).toString())] << read(rs, r); });
    // The variants found, and the opening stock they have already.
    QVector<const Variant*> found(n, nullptr);
    QStringList foundCodes;
    for (int i = 0; i < n; ++i) {
      Row& r = rows[i];
      QStringList& why = errors[i];
      if (!why.isEmpty()) continue;
      if (!r.code.isEmpty()) {
        const auto it = byCode.constFind(Key(r.code));
        if (it == byCode.constEnd()) why << U("商品编码“%1”不存在").arg(r.code);
        else {
          found[i] = &*it;
          // A code and a barcode in the same row that name different goods are an error, not a
          // choice between them.
          if (!r.barcode.isEmpty() && Key(it->barcode) != Key(r.barcode))
            why << U("条码“%1”与商品编码“%2”的条码“%3”不同").arg(r.barcode, it->code, it->barcode);
        }
      } else {
        static const QVector<Variant> none;
        const auto bit = byBarcode.constFind(Key(r.barcode));
        const QVector<Variant>& all = bit == byBarcode.constEnd() ? none : *bit;
        // A barcode held by several variants cannot pick one, so the code is needed.
        if (all.isEmpty()) why << U("条码“%1”不存在").arg(r.barcode);
        else if (all.size() > 1) why << U("条码“%1”对应%2个商品，请填写商品编码").arg(r.barcode).arg(all.size());
        else found[i] = &all.first();
      }
      if (found[i]) foundCodes << found[i]->code;
    }
    QHash<QString, qlonglong> had;
    QSet<QString> hasLines;
    // The opening stock already posted for a variant is the sum of its transdetail lines in
    // documents whose code starts with QC, the prefix Write uses. hasLines tells a variant with
    // such lines from one without, even when the lines sum to 0.
    ForKeys("select GoodsID,sum(num) as n from transdetail", "GoodsID", Distinct(foundCodes),
            " and TransCode like 'QC%' group by GoodsID", [&](const TResultSet& rs, int r) {
              had.insert(Key(rs.Value(r, 0).toString()), rs.Value(r, 1).toLongLong());
              hasLines.insert(Key(rs.Value(r, 0).toString()));
            });
    QHash<QString, int> seenLine;
    for (int i = 0; i < n; ++i) {
      Tell(progress, "检查", n + i, n * 2);
      Row& r = rows[i];
      TRowVerdict& verdict = plan->rows[i];
      QStringList& why = errors[i];
      if (found[i]) {
        const QString k = Key(found[i]->code);
        // Two rows for the same variant make the later one an error, even when one row used the
        // code and the other the barcode.
        if (seenLine.contains(k)) why << U("与第%1行是同一商品（%2）").arg(seenLine.value(k)).arg(found[i]->code);
        else seenLine.insert(k, verdict.line);
      }
      if (!why.isEmpty()) {
        SetError(verdict, Join(why));
        continue;
      }
      const Variant& v = *found[i];
      r.goodsID = v.code;
      r.styleID = v.style;
      // A cost given in the file wins; otherwise the style's cost price, rounded to four places,
      // is used.
      r.lineCost = r.cost ? *r.cost : v.cost.Round(4);
      const QString k = Key(v.code);
      // A variant that already has opening stock is skipped, left alone when the quantity matches,
      // or given a correcting line of the difference, e.g. 10 posted and 4 in the file gives -6.
      if (hasLines.contains(k)) {
        const qlonglong before = had.value(k);
        if (!opt.update) {
          verdict.verdict = TVerdict::Skip;
          verdict.reason = U("已有期初库存 %1（选择了跳过已有的记录）").arg(before);
        } else if (before == r.num) {
          verdict.verdict = TVerdict::Skip;
          verdict.reason = U("与现有期初库存相同");
        } else {
          verdict.verdict = TVerdict::Update;
          verdict.reason = U("期初库存由 %1 改为 %2").arg(before).arg(r.num);
          r.line = r.num - before;
        }
        continue;
      }
      // A variant without opening stock and with a quantity of 0 has nothing to post.
      if (r.num == 0) {
        verdict.verdict = TVerdict::Skip;
        verdict.reason = U("数量为0");
        continue;
      }
      verdict.verdict = TVerdict::Add;
      r.line = r.num;
    }
  }

  // Posts one QC document dated opt.date (today when that is invalid), with one line for each Add
  // and Update row, after moving the cost price of each style whose rows gave a cost.
  void Write(const TOptions& opt, const TPlan& plan, const TStepProgress& progress, QString* docCode) override {
    QVector<stock::TStockChangeLine> lines;
    // Stock coming in at a given cost moves the style's cost price as a
    // purchase does (the moving average over the stock before the document).
    QHash<QString, QPair<Money, qlonglong>> bought;  // style -> amount, quantity
    QSet<QString> costGiven;
    QStringList order;
    for (int i = 0; i < rows.size(); ++i) {
      const TVerdict v = plan.rows[i].verdict;
      if (v != TVerdict::Add && v != TVerdict::Update) continue;
      const Row& r = rows[i];
      // Each line holds the code, the cost, the quantity and the amount (cost times quantity);
      // negative corrections go into the document but not into the cost average.
      lines.push_back({r.goodsID, r.lineCost, r.line, r.lineCost * r.line});
      if (r.line <= 0) continue;
      const QString k = Key(r.styleID);
      // order keeps styles in the order they were first seen, so cost updates run in file order.
      if (!bought.contains(k)) order << r.styleID;
      QPair<Money, qlonglong>& b = bought[k];
      b.first += r.lineCost * r.line;
      b.second += r.line;
      // A style's average moves only when at least one of its rows gave a cost, but rows at the
      // stored cost still add to the amount and the quantity, e.g. 10 at 5.00 given plus 5 at a
      // stored 8.00 give 90.00 over 15.
      if (r.cost) costGiven.insert(k);
    }
    for (const QString& style : order) {
      if (!costGiven.contains(Key(style))) continue;
      const QPair<Money, qlonglong> b = bought.value(Key(style));
      // CalcCostPrice takes an int quantity, so a larger sum stops the write with a database
      // error, which Import reports as a failed import.
      if (b.second > std::numeric_limits<int>::max()) throw EDbError(U("数量太大"));
      const double cost = CalcCostPrice(style, b.first, static_cast<int>(b.second));
      DM().RunSql("update GoodsInfo set CostPrice=:cp where StyleID=:sid", {cost, style}, true);
    }
    const QDate day = opt.date.isValid() ? opt.date : QDate::currentDate();
    const QString code = GetTransCode("QC", day);
    // The document time is the day's date followed by the current clock time.
    stock::WriteStockDoc(code, DateText(day) + QTime::currentTime().toString(" HH:mm:ss"), U("期初库存"), opt.remark,
                         app::CurOperID, 1, lines,
                         [&](int i) {
                           // Progress is reported for each line written, counting from 1.
                           if (progress) progress(U("写入"), i + 1, lines.size());
                         });
    *docCode = code;
  }
};

// Each preview gets a fresh importer, since an importer holds the state of one analysis.
std::shared_ptr<TImporter> MakeImporter(TKind kind) {
  switch (kind) {
    case TKind::Goods: return std::make_shared<TGoodsImporter>();
    case TKind::Members: return std::make_shared<TMemberImporter>();
    case TKind::Suppliers: return std::make_shared<TSupplierImporter>();
    case TKind::Stock: return std::make_shared<TStockImporter>();
  }
  return nullptr;
}

// The header row and what column each field is in; the plan's error when
// the file cannot be read as the kind.
bool MapColumns(const TSheet& sheet, TKind kind, TPlan* plan, TMapping* map, int* headerIndex) {
  // The header must be one of the first 10 rows: the first row with a key title of the kind. Each
  // header cell is then mapped by its title. A field named twice or a required field missing fails
  // the whole file, while an unknown title or a column that is not stored only adds a note.
  const QVector<TColumnDef>& defs = Columns(kind);
  const int look = std::min<int>(10, sheet.rows.size());
  int h = -1;
  for (int i = 0; i < look && h < 0; ++i) {
    QStringList cells;
    for (const TSheetCell& c : sheet.rows[i].cells) cells << c.text;
    if (IsHeaderOf(kind, cells)) h = i;
  }
  QStringList keyTitles;
  for (int f : KeyFields(kind)) keyTitles << U("“%1”").arg(defs[f].title);
  if (h < 0) {
    // The message names the key titles and lists every column title of the kind, e.g. for stock
    // "“商品编码”或“对应条码”".
    plan->error = sheet.rows.isEmpty()
                      ? U("文件中没有任何内容")
                      : U("找不到列标题：文件前%1行中没有%2列。%3的列标题是：%4")
                            .arg(look)
                            .arg(keyTitles.join(U("或")), KindName(kind), [&] {
                              QStringList t;
                              for (const TColumnDef& d : defs) t << d.title;
                              return t.join(U("、"));
                            }());
    return false;
  }
  *headerIndex = h;
  const TRow& header = sheet.rows[h];
  plan->headerLine = header.line;
  map->col = QVector<int>(defs.size(), -1);
  QStringList unknown, notStored;
  // Each cell's own sheet column is recorded, so the order of columns in the file and any gaps
  // between them do not matter.
  for (const TSheetCell& c : header.cells) {
    const QString title = CellText(c);
    const int f = FieldOfTitle(defs, title);
    if (f < 0) {
      if (!title.isEmpty()) unknown << title;
      continue;
    }
    if (map->col[f] >= 0) {
      plan->error = U("第%1行有两列都是“%2”（第%3列和第%4列），不知用哪一列")
                        .arg(header.line)
                        .arg(defs[f].title, ColumnName(map->col[f]), ColumnName(c.col));
      return false;
    }
    map->col[f] = c.col;
    if (!defs[f].stored) {
      notStored << U("列“%1”不导入：%2").arg(title, defs[f].hint);
      continue;
    }
    // titles and sheetCols grow together and only for stored fields, so the grid's column cN shows
    // sheet column sheetCols[N].
    plan->titles << title;
    plan->sheetCols << c.col;
  }
  QStringList missing;
  for (int f = 0; f < defs.size(); ++f)
    if (defs[f].required && map->col[f] < 0) missing << defs[f].title;
  if (!missing.isEmpty()) {
    plan->error = U("第%1行的列标题中缺少：%2").arg(header.line).arg(missing.join(U("、")));
    return false;
  }
  // Rows above the header are reported as not imported.
  if (h > 0) plan->notes << U("第%1行是列标题，它上面的行不导入").arg(header.line);
  plan->notes << notStored;
  if (!unknown.isEmpty()) plan->notes << U("不认识的列，不导入：%1").arg(unknown.join(U("、")));
  return true;
}

}  // namespace

// ---------------------------------------------------------------- public

QString KindName(TKind kind) {
  switch (kind) {
    case TKind::Goods: return U("商品资料");
    case TKind::Members: return U("会员资料");
    case TKind::Suppliers: return U("供货商资料");
    case TKind::Stock: return U("期初库存");
  }
  return QString();
}

// Accepts the English words in any case; on false, *kind is left unchanged.
bool KindFromWord(const QString& word, TKind* kind) {
  static const QHash<QString, TKind> words = {
      {"goods", TKind::Goods}, {"members", TKind::Members}, {"suppliers", TKind::Suppliers}, {"stock", TKind::Stock}};
  const auto it = words.constFind(word.toLower());
  if (it == words.constEnd()) return false;
  *kind = *it;
  return true;
}

const QVector<TColumnDef>& Columns(TKind kind) {
  static const QVector<TColumnDef> all[4] = {MakeColumns(TKind::Goods), MakeColumns(TKind::Members),
                                             MakeColumns(TKind::Suppliers), MakeColumns(TKind::Stock)};
  return all[static_cast<int>(kind)];
}

// These texts are what the grid stores in its verdict column and colours rows by.
QString VerdictText(TVerdict v) {
  switch (v) {
    case TVerdict::Add: return U("新增");
    case TVerdict::Update: return U("更新");
    case TVerdict::Skip: return U("跳过");
    case TVerdict::Error: return U("错误");
  }
  return QString();
}

// True when any cell's title maps to a key field, e.g. a row containing 条码 counts as a stock
// header.
bool IsHeaderOf(TKind kind, const QStringList& cells) {
  const QVector<TColumnDef>& defs = Columns(kind);
  const QVector<int> keys = KeyFields(kind);
  for (const QString& c : cells)
    if (keys.contains(FieldOfTitle(defs, c))) return true;
  return false;
}

THeaderTest HeaderTest(TKind kind) {
  return [kind](const QStringList& cells) { return IsHeaderOf(kind, cells); };
}

// The sheet's notes come first in plan.notes; a mapping error returns a plan that holds only that
// error.
TPlan Preview(const TSheet& sheet, const TOptions& opt, const TStepProgress& progress) {
  TPlan plan;
  plan.kind = opt.kind;
  plan.notes << sheet.notes;
  TMapping map;
  int header = -1;
  if (!MapColumns(sheet, opt.kind, &plan, &map, &header)) return plan;
  for (int i = header + 1; i < sheet.rows.size(); ++i) {
    // Rows of blanks only are no rows.
    bool any = false;
    // A cell that is not text counts as content even when it has no text.
    for (const TSheetCell& c : sheet.rows[i].cells) any = any || c.kind != TSheetCell::Text || !c.text.trimmed().isEmpty();
    if (!any) continue;
    // dataRows[i] is the sheet index of plan row i; the two lists grow together.
    plan.dataRows << i;
    TRowVerdict v;
    v.line = sheet.rows[i].line;
    plan.rows << v;
  }
  if (plan.rows.isEmpty()) {
    plan.error = U("列标题下面没有数据行");
    return plan;
  }
  std::shared_ptr<TImporter> imp = MakeImporter(opt.kind);
  imp->Analyse(sheet, map, opt, &plan, progress);
  // The importer is kept in the plan so Import can write with the state this analysis built.
  plan.work = imp;
  for (const TRowVerdict& v : plan.rows) {
    switch (v.verdict) {
      case TVerdict::Add: ++plan.added; break;
      case TVerdict::Update: ++plan.updated; break;
      case TVerdict::Skip: ++plan.skipped; break;
      case TVerdict::Error: ++plan.errors; break;
    }
  }
  return plan;
}

QString Summary(const TPlan& plan) {
  return U("新增 %1 条，更新 %2 条，跳过 %3 条，错误 %4 条")
      .arg(plan.added)
      .arg(plan.updated)
      .arg(plan.skipped)
      .arg(plan.errors);
}

// Everything runs inside DM().RunPosting under a transaction guard. The preview is redone inside
// the transaction, so the writes follow checks made there, and only a completed Write is
// committed. Every early return leaves the guard uncommitted.
TImportResult Import(const TSheet& sheet, const TOptions& opt, const TStepProgress& progress) {
  TImportResult res;
  try {
    DM().RunPosting([&] {
      res = TImportResult();
      TTransGuard tr;
      res.plan = Preview(sheet, opt, progress);
      const TPlan& plan = res.plan;
      if (!plan.error.isEmpty()) {
        res.message = plan.error;
        return;
      }
      // Any error row stops the import unless 只导入正确的行 was chosen, in which case the error rows are
      // left out and the rest are written.
      if (plan.errors > 0 && !opt.goodRowsOnly) {
        res.message = U("文件中有 %1 行错误，没有导入任何数据（改正后再导入，或选择只导入正确的行）").arg(plan.errors);
        return;
      }
      if (plan.Writes() == 0) {
        res.message = U("没有需要导入的行，没有写入任何数据（%1）").arg(Summary(plan));
        return;
      }
      // plan.work holds the importer that analysed this plan, and its Write relies on that state.
      static_cast<TImporter*>(plan.work.get())->Write(opt, plan, progress, &res.docCode);
      tr.Commit();
      res.ok = true;
      res.message = U("导入完成：%1").arg(Summary(plan));
      if (!res.docCode.isEmpty()) res.message += U("；期初库存单号 %1").arg(res.docCode);
    });
  } catch (const EDbError& e) {
    // A database error anywhere in the posting, including a thrown 数量太大, becomes the failure
    // message.
    res.ok = false;
    res.message = U("导入失败，没有写入任何数据：%1").arg(e.Text());
  }
  return res;
}

// Writes a one-sheet workbook named after the kind, with a bold, shaded header row of the stored
// column titles and the panes frozen below it. It writes to path plus ".part" first and moves that
// over path only after the workbook closes without error, so a failed write leaves no half-written
// file at path.
bool WriteTemplate(TKind kind, const QString& path, QString* error) {
  const QString tmp = path + ".part";
  QFile::remove(tmp);
  lxw_workbook* wb = workbook_new(QFile::encodeName(tmp).constData());
  if (!wb) {
    *error = U("无法写入文件：") + path;
    return false;
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb, KindName(kind).toUtf8().constData());
  lxw_format* head = workbook_add_format(wb);
  format_set_bold(head);
  format_set_bg_color(head, 0xE8E8E8);
  format_set_border(head, LXW_BORDER_THIN);
  lxw_format* text = workbook_add_format(wb);
  format_set_num_format(text, "@");
  int col = 0;
  for (const TColumnDef& d : Columns(kind)) {
    if (!d.stored) continue;
    // Codes and texts are kept as typed (leading zeros); amounts and numbers not.
    const bool number = d.field.contains("Price") || d.field.endsWith("num") || d.field.contains("count") ||
                        d.field.endsWith("CRebate") || d.field.endsWith("Balance") || d.field.endsWith("Integral");
    // Every column is 14 wide. The number test works on field names, e.g. GoodsDetailInfo.Maxcount
    // and ClientInfo.Balance count as numbers and keep the default format, while
    // ClientInfo.ClientID is set to text (@) so leading zeros stay.
    worksheet_set_column(ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), 14, number ? nullptr : text);
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(col), d.title.toUtf8().constData(), head);
    ++col;
  }
  worksheet_freeze_panes(ws, 1, 0);
  const lxw_error rc = workbook_close(wb);
  if (rc != LXW_NO_ERROR) {
    QFile::remove(tmp);
    *error = U("无法写入文件：%1（%2）").arg(path, QString::fromUtf8(lxw_strerror(rc)));
    return false;
  }
  // The old file is removed first because QFile::rename does not replace an existing file.
  QFile::remove(path);
  if (!QFile::rename(tmp, path)) {
    QFile::remove(tmp);
    *error = U("无法写入文件：") + path;
    return false;
  }
  return true;
}

}  // namespace dataimport
