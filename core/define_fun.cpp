#include "define_fun.h"
#include "modal.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextEdit>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_env.h"

// ---------------------------------------------------------------- numbering

namespace {

// Number of characters as the database counts them (code points).
int CharCount(const QString& s) {
  int n = 0;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
    ++n;
  }
  return n;
}

bool AllDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

const char* const kLastTransCodeSql =
    "select Transcode from TransInfo where Transcode>=:lo and Transcode<=:hi and length(Transcode)=:len "
    "order by Transcode desc limit 1";

QString GetTransCode(const QString& prefix, const QDate& date) {
  const QDate d = date.isValid() ? date : QDate::currentDate();
  char ymd[8];
  std::snprintf(ymd, sizeof ymd, "%02d%02d%02d", d.year() % 100, d.month(), d.day());
  const QString stem = prefix + QLatin1String(ymd) + app::CurOperID;
  const int len = CharCount(stem) + 4;
  // The numbers of this stem with a 4-digit sequence lie between stem+"0000"
  // and stem+"9999" in the unique index: the highest is found by one descent
  // of the index, however many documents the table holds.
  // On a server two tills may number at the same moment: the stem is held
  // until the caller's transaction ends, so the second reads the first's
  // number once it is committed (the unique key of Transcode and the re-run
  // of a posting catch a number shown earlier and taken meanwhile).
  if (DM().IsServer() && DM().InTransaction())
    DM().RunSql("select pg_advisory_xact_lock(hashtext(:stem))", {stem.toUpper()});
  const QVariantList range{stem + "0000", stem + "9999", len};
  const QString top = DM().Scalar(kLastTransCodeSql, range).toString();
  qint64 last = 0;
  if (!top.isEmpty()) {
    const QString seq = top.right(4);
    if (AllDigits(seq)) {
      last = seq.toLongLong();
    } else {
      // Something else sorts above the last number: skip what is not digits.
      last = DM().Scalar(
                     "select right(Transcode,4) as nNum from TransInfo where Transcode>=:lo and Transcode<=:hi "
                     "and length(Transcode)=:len and right(Transcode,4) not glob '*[^0-9]*' "
                     "order by Transcode desc limit 1",
                     range)
                 .toLongLong();
    }
  }
  if (last == 9999) {
    // Beyond 9999 documents a day the sequence grows a digit; those numbers
    // sort among the 4-digit ones, so read them all (a rare path).
    PResultSet more = RunSql(
        "select substr(Transcode,:p) as nNum from TransInfo where Transcode>:lo and Transcode<:hi "
        "and length(Transcode)>:len",
        {len - 3, stem + "1", stem + ":", len});
    for (; more && !more->Eof(); more->Next()) {
      const QString n = more->Str("nNum");
      if (AllDigits(n) && n[0] != '0' && n.size() <= 18) last = std::max(last, n.toLongLong());
    }
  }
  return stem + QString("%1").arg(last + 1, 4, 10, QChar('0'));
}

// ---------------------------------------------------------------- numbers

double RoundDecimals(int count, double x) {
  if (count < 0 || x == 0 || !std::isfinite(x)) return x;
  // Shortest decimal digits of x in scientific form: d.ddddde[+-]xx.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string text(buf, res.ptr);
  const size_t e = text.find('e');
  std::string digits = text.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exp10 = std::atoi(text.c_str() + e + 1);
  // Digits kept: those before the point (exp10 + 1) and `count` after it.
  const long keep = static_cast<long>(exp10) + 1 + count;
  if (keep >= static_cast<long>(digits.size())) return x;
  if (keep < 0) return 0.0;
  std::string kept = digits.substr(0, static_cast<size_t>(keep));
  if (digits[static_cast<size_t>(keep)] >= '5') {
    // Add one unit in the last kept place (half away from zero on the magnitude).
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
    if (i < 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[static_cast<size_t>(i)];
  }
  if (kept.empty() || kept.find_first_not_of('0') == std::string::npos) return 0.0;
  const std::string out = (x < 0 ? "-" : "") + kept + "e-" + std::to_string(count);
  double v = 0;
  std::from_chars(out.data(), out.data() + out.size(), v);
  return v;
}

Money RoundDecimals(int count, Money x) { return x.Round(count); }

double CalcCostPrice(const QString& styleID, Money amount, int qty) {
  // Exact in millionths: amounts carry 4 decimals, cost prices 6.
  auto divRound = [](__int128 a, __int128 b) -> qint64 {
    if (b < 0) {
      a = -a;
      b = -b;
    }
    const __int128 q = a / b, r = a % b;
    const __int128 r2 = 2 * (r < 0 ? -r : r);
    return static_cast<qint64>(r2 >= b ? q + (a < 0 ? -1 : 1) : q);
  };
  const __int128 amount6 = static_cast<__int128>(amount.Units()) * 100;
  const qint64 plain = qty == 0 ? 0 : divRound(amount6, qty);
  // The style's stock is read with an indexed sum over its own variants.
  PResultSet rs = RunSql(
      "select CostPrice,(select total(CurStorageCount) from GoodsDetailInfo where StyleID=:sid) as CurStorageCount "
      "from GoodsInfo where StyleID=:sid",
      {styleID, styleID});
  qint64 result = plain;
  if (rs) {
    const qint64 cost6 = std::llround(rs->Real("CostPrice") * 1000000.0);
    const qint64 stock = std::llround(rs->Real("CurStorageCount"));
    const qint64 after = static_cast<qint64>(qty) + stock;
    if (cost6 != 0) {
      if (qty <= 0 && after <= 0) {
        // Goods sent back beyond the stock on hand: nothing is left to
        // average over (cost 40 on 20 pieces, 21 sent back at 50 would give
        // 250).
        result = cost6;
      } else if (stock > 0 && after != 0) {
        result = divRound(amount6 + static_cast<__int128>(cost6) * stock, after);
        // Between the cost it had and the line's price.
        result = std::clamp(result, std::min(cost6, plain), std::max(cost6, plain));
      }
      // Otherwise a purchase onto no stock on hand (none, or sold below
      // zero): there is nothing to average with, the purchase price.
    }
  }
  return static_cast<double>(result) / 1000000.0;
}

QString LineCountTooLargeText() {
  return QString::fromUtf8("每行数量不能超过%1！").arg(kMaxLineCount);
}

QString RandomDigits(int length) {
  QString s;
  if (length <= 0) return s;
  s.reserve(length);
  // The system generator: two calls in the same instant still differ.
  QRandomGenerator* g = QRandomGenerator::system();
  for (int i = 0; i < length; ++i) s += QChar('0' + static_cast<int>(g->bounded(10)));
  return s;
}

// ---------------------------------------------------------------- widgets

bool IsEditEmpty(const QWidget* edit) {
  if (!edit) return false;
  if (auto* e = qobject_cast<const QLineEdit*>(edit)) return e->text().trimmed().isEmpty();
  if (auto* m = qobject_cast<const QPlainTextEdit*>(edit)) return m->toPlainText().trimmed().isEmpty();
  if (auto* m = qobject_cast<const QTextEdit*>(edit)) return m->toPlainText().trimmed().isEmpty();
  // A labelled edit: one label and one line edit side by side.
  const auto edits = edit->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
  const auto labels = edit->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  if (edits.size() == 1 && labels.size() == 1) return edits.first()->text().trimmed().isEmpty();
  return false;
}

QString SelectFolder(QWidget* owner) {
  QFileDialog dlg(owner, QString::fromUtf8("请选择数据备份路径："));
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (ui::ExecModal(&dlg) != QDialog::Accepted) return QString();
  const QStringList files = dlg.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

// ---------------------------------------------------------------- look-ups

namespace {

// The kinds of one side begin with a word ("销售", "采购"): they lie between
// the word and the word with its last character raised by one, a range the
// index on (CSID, TransType, ...) answers.
QVariantList SideRange(const QString& id, const char* side) {
  const QString lo = QString::fromUtf8(side);
  QString hi = lo;
  hi[hi.size() - 1] = QChar(hi.at(hi.size() - 1).unicode() + 1);
  return {id, lo, hi};
}

constexpr const char* kSideWhere = "CSID=:csid and TransType>=:lo and TransType<:hi";

Money SideSum(const char* sumExpr, const QString& id, const char* side, bool openOnly) {
  // total() is 0.0 without rows; the result is read as an exact amount. The
  // open amount reads only the documents still open (their own index).
  QString sql = QString("select round(%1,4) as n from TransInfo where %2").arg(QString::fromLatin1(sumExpr), kSideWhere);
  if (openOnly) sql += " and coalesce(TransMoney,0)-coalesce(OffersMoney,0)-coalesce(PaidMoney,0)<>0";
  return Money::FromVariant(DM().Scalar(sql, SideRange(id, side)));
}

constexpr const char* kDebtExpr = "total(TransMoney)-total(OffersMoney)-total(PaidMoney)";
constexpr const char* kTotalExpr = "total(TransMoney)-total(OffersMoney)";
constexpr const char* kSale = "销售";
constexpr const char* kPurchase = "采购";

// The latest day over the kinds of the side: each kind's latest moment is one
// descent of the index, and the kinds are stepped through the same way.
QString LastDate(const QString& id, const char* side) {
  QVariantList r = SideRange(id, side);
  QString latest;
  QString kind = DM().Scalar(QString("select min(TransType) from transinfo where %1").arg(kSideWhere), r).toString();
  while (!kind.isEmpty()) {
    const QString d =
        DM().Scalar("select max(TransDate) from transinfo where CSID=:csid and TransType=:tt", {id, kind}).toString();
    if (d > latest) latest = d;
    kind = DM().Scalar("select min(TransType) from transinfo where CSID=:csid and TransType>:k and TransType<:hi",
                       {id, kind, r[2]})
               .toString();
  }
  return latest.left(10);
}

}  // namespace

Money GetClientDebt(const QString& clientID) { return SideSum(kDebtExpr, clientID, kSale, true); }
Money GetSupplierDebt(const QString& supplierID) { return SideSum(kDebtExpr, supplierID, kPurchase, true); }
Money GetClientTotal(const QString& clientID) { return SideSum(kTotalExpr, clientID, kSale, false); }
Money GetSupplierTotal(const QString& supplierID) { return SideSum(kTotalExpr, supplierID, kPurchase, false); }

QString GetLastSaleDate(const QString& clientID) { return LastDate(clientID, kSale); }
QString GetLastPurchaseDate(const QString& supplierID) { return LastDate(supplierID, kPurchase); }

bool IsStockShort(const QString& goodsID, int qty) {
  const QVariant stock = DM().Scalar("select curStorageCount from GoodsDetailInfo where GoodsID=:GID", {goodsID});
  return stock.toLongLong() - qty < 0;
}

QString GetDefaultClientID() {
  return DM().Scalar("Select ClientID from ClientInfo where IsDef=:Def", {true}).toString();
}

QString GetStyleIDOfGoods(const QString& goodsID) {
  return DM().Scalar("select StyleID from GoodsDetailInfo where GoodsID=:gid", {goodsID}).toString();
}

PResultSet GetGoodsAction(const QString& styleID, const QDate& today) {
  const QString d = DateText(today);
  return RunSql("select * from goodsactionlog where Styleid=:gid and (actionbegin<=:ba and actionend>=:ea)",
                {styleID, d, d});
}

void UpdateClientLevel(const QString& clientID) {
  PResultSet c = RunSql("select LevelID,integral,AutoUpdate from ClientInfo where ClientID=:cid", {clientID});
  if (!c || !c->Bool("AutoUpdate")) return;
  const qint64 points = c->Field("integral").toLongLong();
  // Highest threshold first; equal thresholds in the order of their IDs.
  PResultSet lv = RunSql("select * from LevelInfo order by updatepoint desc, levelid");
  for (; lv && !lv->Eof(); lv->Next()) {
    if (lv->Field("updatepoint").toLongLong() <= points) {
      RunSql("update ClientInfo set LevelID=:lid where ClientID=:cid", {lv->Str("levelid"), clientID}, true);
      return;
    }
  }
}

void WriteSysLog(const QString& eventType, const QString& content) {
  RunSql("insert into syslog(eventdate,eventtype,eventcontent,operid) values(:ed,:et,:ec,:opid)",
         {NowText(), eventType, content, app::CurOperID}, true);
}

QString RemindDueCondition(const QDate& today, const QString& prefix, QVariantList* values) {
  // Monday is week_1 ... Sunday week_7: the column name comes from this table only.
  static const char* const kWeekCol[8] = {"week_7", "week_1", "week_2", "week_3", "week_4", "week_5", "week_6", "week_7"};
  if (!today.isValid()) return QString();
  const int dow = today.dayOfWeek();  // 1 Monday .. 7 Sunday
  // On the last day of a month a monthly reminder for a later day is due too.
  const int lastMonthDay = today.day() == today.daysInMonth() ? 31 : today.day();
  *values << DateText(today) << today.day() << lastMonthDay << today.month() << today.day() << true;
  const QString p = prefix;
  return QString("(%1rdate=:rd or (%1month_day>=:md and %1month_day<=:mdl) or (%1year_month=:ym and %1year_day=:yd) or %1%2=:wk)")
      .arg(p, QString::fromLatin1(kWeekCol[dow]));
}

PResultSet GetTodayReminds(const QDate& today) {
  QVariantList v;
  const QString cond = RemindDueCondition(today, QString(), &v);
  if (cond.isEmpty()) return nullptr;
  return RunSql("select content from remind where " + cond, v);
}

// ---------------------------------------------------------------- node list

namespace {
QVector<TNodeRec> g_nodes;

// The first 50 characters, never half of a surrogate pair.
QString Cut50(const QString& s) {
  int units = 0;
  for (int chars = 0; units < s.size() && chars < 50; ++chars)
    units += (s[units].isHighSurrogate() && units + 1 < s.size() && s[units + 1].isLowSurrogate()) ? 2 : 1;
  return s.left(units);
}

void LoadNodes(const QString& sql, const char* code, const char* name, const char* parent) {
  QVector<TNodeRec> nodes;
  PResultSet rs = RunSql(sql);
  for (; rs && !rs->Eof(); rs->Next())
    nodes.push_back({Cut50(rs->Str(code)), Cut50(rs->Str(name)), Cut50(rs->Str(parent))});
  g_nodes = std::move(nodes);
}
}  // namespace

QVector<TNodeRec>& NodeList() { return g_nodes; }
void ClearNodeList() { g_nodes.clear(); }

void LoadCategoryList() {
  LoadNodes("select * from goodscategory order by categoryid,parentid", "categoryid", "category", "parentid");
}

void LoadRightsList() {
  LoadNodes("select * from rightsinfo order by rightid,parentid", "rightid", "rightname", "parentid");
}
