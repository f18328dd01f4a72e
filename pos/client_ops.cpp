/*
 * Builds and runs the SQL behind the client list and editor: searches and filters, loading,
 * inserting and updating clients, parsing typed numbers, birthday text, guarded deletion and the
 * mobile-number export. Each list filter comes as a pair: a ...Query builder that returns select
 * text, bound values and a flag, and a runner that passes the first two to DM().RunSql. Birthdays
 * are stored as zero-padded year-month-day text, and the export matches that text on its month-day
 * tail with like patterns. Deletion checks its refusals inside the same transaction that locks the
 * client row, then deletes.
 */
#include "client_ops.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

#include "gram_index.h"
#include "jianma.h"
#include "like_text.h"
#include "lunar_qt.h"
#include "oper.h"

namespace clients {

// Shared by every list query. It is also the column order the grid reads.
const char* const kListColumns =
    "T1.ClientID,T1.ClientName,T1.JianMa,T1.Sex,T1.LevelID,T1.Tel,T1.Mobile,T1.Address,T1.RegDate,T1.Balance,"
    "T1.Integral,T1.CardType,T1.CardID,T1.BirthdayType,T1.Birthday,T1.CRebate,T1.Remark,T1.State,T1.UsedPrice,"
    "T1.AutoUpdate,T1.IsDef";

namespace {
// Converts the UTF-8 literals of this file, the Chinese states and messages, to QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// This is an inner join on levelInfo, so a client whose LevelID has no level row never appears in
// any list built on it.
const QString kListSelect = QString("select ") + kListColumns +
                            ",levelname from ClientInfo T1,levelInfo T2 where T1.LevelID=T2.LevelID";

// Seven like conditions, each with the escape clause. SearchClientsQuery binds them positionally
// with seven values.
QString FuzzySearchSql() {
  const QString e = kLikeEscape;
  return kListSelect + " and (ClientID like :mid" + e + " or ClientName like :mn" + e + " or jianma like :jm" + e +
         " or cardid like :cd" + e + " or tel like :tel" + e + " or mobile like :mb" + e + " or remark like :rmk" + e + ")";
}

// Seven placeholders. SearchClientsQuery binds each one to the same untouched text.
const QString kExactSearchSql = kListSelect +
    " and (ClientID = :mid or ClientName = :mn or jianma =:jm or cardid = :cd or tel = :tel or mobile = :mb or remark = "
    ":em)";

// The default client is the one with IsDef true; a NULL counts as false.
const char* const kNotDefault = "coalesce(isdef,0)<>1";
}  // namespace

// ---------------------------------------------------------------- searching

TClientQuery SearchClientsQuery(const QString& text, bool exact) {
  // Exact mode skips the index narrowing, so the third field is false here.
  if (exact) return {kExactSearchSql, QVariantList(7, text), false};
  static const QString fuzzy = FuzzySearchSql();
  // The search index narrows the rows the `like` conditions are tried on.
  QVariantList v(7, LikeContains(text));
  // May append values to v for its own placeholders. The returned text is added after the
  // or-group, and an empty result means nothing was narrowed.
  const QString narrow = gramindex::AndClientCandidates(text, "T1.ClientID", &v);
  return {fuzzy + narrow, v, narrow.isEmpty()};
}

PResultSet SearchClients(const QString& text, bool exact) {
  // Only the fuzzy select gets the rowid order. The exact select runs in whatever order the
  // database gives.
  const TClientQuery q = SearchClientsQuery(text, exact);
  // Found clients in the order they were added (the list sets its own order).
  return DM().RunSql(exact ? q.select : q.select + " order by T1.rowid", q.params);
}

TClientQuery ClientsInStateQuery(const QString& state) { return {kListSelect + " and [state]=:st", {state}, true}; }

PResultSet ClientsInState(const QString& state) {
  const TClientQuery q = ClientsInStateQuery(state);
  return DM().RunSql(q.select, q.params);
}

// A negative day count is treated as 0. With days 30, every client is dropped that has a 销售出库
// transaction dated on or after the day 30 days before today. The default client is always left
// out.
TClientQuery ClientsWithoutSalesQuery(int days, const QDate& today) {
  return {kListSelect + " and " + kNotDefault +
              " and not exists (select 1 from transinfo T3 where T3.CSID=T1.ClientID and "
              "T3.TransType=:tt and T3.TransDate>=:d1)",
          {U("销售出库"), DateText(today.addDays(-std::max(0, days)))},
          true};
}

PResultSet ClientsWithoutSales(int days, const QDate& today) {
  const TClientQuery q = ClientsWithoutSalesQuery(days, today);
  return DM().RunSql(q.select, q.params);
}

TClientQuery AllClientsQuery() { return {kListSelect, {}, true}; }

// ---------------------------------------------------------------- editor data

QVector<TLevelItem> LevelsByThreshold() {
  QVector<TLevelItem> out;
  // Ordered by ascending updatepoint. A null result set yields an empty vector.
  for (PResultSet rs = DM().RunSql("Select * from LevelInfo order by updatepoint"); rs && !rs->Eof(); rs->Next())
    out.push_back({rs->Str("levelid"), rs->Str("levelname"), rs->Real("lrebate"), rs->Int("updatepoint")});
  return out;
}

bool LoadClient(const QString& clientID, TClientRec* out) {
  PResultSet rs = DM().RunSql(
      "select T1.*,LevelName from ClientInfo T1,LevelInfo T2 where T1.LevelID=T2.LevelID and ClientID=:cid", {clientID});
  // A null result means no row matched, which is the same test ClientIDExists uses.
  if (!rs) {
    // A client whose level has gone is still a client: load it without one.
    rs = DM().RunSql("select * from ClientInfo where ClientID=:cid", {clientID});
    if (!rs) return false;
  }
  *out = ClientFromRow(*rs, 0);
  return true;
}

TClientRec ClientFromRow(const TResultSet& rs, int row) {
  auto str = [&](const char* f) { return rs.Value(row, f).toString(); };
  TClientRec c;
  c.ClientID = str("ClientID");
  c.ClientName = str("ClientName");
  c.JianMa = str("JianMa");
  c.Sex = str("Sex");
  c.LevelID = str("LevelID");
  c.Tel = str("Tel");
  c.Mobile = str("Mobile");
  c.Address = str("Address");
  c.RegDate = str("RegDate");
  c.Password.clear();  // never handed out
  c.Balance = Money::FromVariant(rs.Value(row, "Balance"));
  c.Integral = rs.Value(row, "Integral").toInt();
  c.CardType = str("CardType");
  c.CardID = str("CardID");
  c.BirthdayType = str("BirthdayType");
  c.Birthday = str("Birthday");
  // A NULL rebate reads as 1.0, not 0.
  const QVariant rebate = rs.Value(row, "CRebate");
  c.CRebate = rebate.isNull() ? 1.0 : rebate.toDouble();
  c.Remark = str("Remark");
  c.State = str("State");
  c.UsedPrice = str("UsedPrice");
  // Any nonzero integer counts as true for both flags.
  c.AutoUpdate = rs.Value(row, "AutoUpdate").toInt() != 0;
  c.IsDef = rs.Value(row, "IsDef").toInt() != 0;
  return c;
}

bool ClientIDExists(const QString& clientID) {
  return DM().RunSql("select clientid from clientinfo where clientid=:cid", {clientID}) != nullptr;
}

bool ClientNameExists(const QString& name) {
  return DM().RunSql("select clientid from clientinfo where clientname=:cn", {name}) != nullptr;
}

// All rows go through one InsertRows call. Passwords are hashed, and IsDef is always written
// false, so clients added here can never become the default client.
void InsertClients(const QVector<TClientRec>& rows) {
  QVector<QVariantList> values;
  values.reserve(rows.size());
  for (const TClientRec& c : rows)
    values.push_back({c.ClientID, c.ClientName, c.JianMa, c.Sex, c.LevelID, c.Tel, c.Mobile, c.Address, c.RegDate,
                      oper::HashPassword(c.Password), c.Balance.ToVariant(), c.Integral, c.CardType, c.CardID,
                      c.BirthdayType, c.Birthday, c.CRebate, c.Remark, c.State, c.UsedPrice, c.AutoUpdate, false});
  InsertRows(DM(),
             "insert into ClientInfo(ClientID,ClientName,JianMa,Sex,LevelID,Tel,Mobile,Address,RegDate,PSW,Balance,"
             "Integral,CardType,CardID,BirthdayType,Birthday,CRebate,Remark,State,UsedPrice,AutoUpdate,IsDef)",
             "(:cid,:cn,:jm,:sex,:lid,:Tel,:mb,:ad,:rd,:psw,:bl,:ig,:ct,:cd,:bt,:btd,:cr,:rmk,:st,:up,:aup,:idf)", values);
}

void InsertClient(const TClientRec& c) { InsertClients({c}); }

// The values in v must be appended in the same order as their placeholders, because the optional
// fields are spliced into the text and the list together. LevelID (compared case-insensitively)
// and Integral are written only when they differ from loaded. PSW is written only when newPassword
// is set.
void UpdateClient(const TClientRec& c, const TClientRec& loaded, bool newPassword) {
  QString sql = "Update ClientInfo set ClientName=:cn,JianMa=:jm,Sex=:sex,";
  QVariantList v{c.ClientName, c.JianMa, c.Sex};
  if (c.LevelID.compare(loaded.LevelID, Qt::CaseInsensitive) != 0) {
    sql += "LevelID=:lid,";
    v << c.LevelID;
  }
  sql += "Tel=:tel,Mobile=:mb,Address=:addr,RegDate=:rd,";
  v << c.Tel << c.Mobile << c.Address << c.RegDate;
  if (newPassword) {
    sql += "PSW=:psw,";
    v << oper::HashPassword(c.Password);
  }
  if (c.Integral != loaded.Integral) {
    sql += "Integral=:ig,";
    v << c.Integral;
  }
  // For the default client the state is forced to 正常, whatever c.State holds.
  sql += "CardType=:ct,CardID=:cd,BirthdayType=:bdt,Birthday=:bd,CRebate=:cr,Remark=:rm,"
         "State=case when coalesce(IsDef,0)=1 then :normal else :st end,UsedPrice=:up,AutoUpdate=:au where ClientID=:cid";
  v << c.CardType << c.CardID << c.BirthdayType << c.Birthday << c.CRebate << c.Remark << U("正常") << c.State
    << c.UsedPrice << c.AutoUpdate << c.ClientID;
  DM().RunSql(sql, v, true);
}

bool CheckClientPassword(const QString& clientID, const QString& typed) {
  const QVariant stored = DM().Scalar("select PSW from ClientInfo where ClientID=:cid", {clientID});
  // A missing client or a missing PSW value counts as a wrong password.
  if (!stored.isValid()) return false;
  return oper::VerifyPassword(typed, stored.toString());
}

// ---------------------------------------------------------------- typed numbers

bool ParsePoints(const QString& text, int* out) {
  // Blank or all-space text is accepted as 0 points. Parsing as a long long catches values too
  // large for int before the cast, and anything beyond ±kMaxPoints is refused. For example, " 120
  // " becomes 120.
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    *out = 0;
    return true;
  }
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok);
  if (!ok || v < -kMaxPoints || v > kMaxPoints) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseRebate(const QString& text, double* out) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  // Empty text fails to parse and is refused. "0.85" is accepted. "1.2", negatives, and "inf" or
  // "nan" are refused.
  if (!ok || !std::isfinite(v) || v < 0 || v > 1) return false;
  *out = v;
  return true;
}

bool ParseBalance(const QString& text, Money* out) {
  // Blank text means a zero balance.
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    *out = Money();
    return true;
  }
  Money m;
  // Text over 20 characters is refused before it is parsed. Negative amounts and anything above
  // the FromUnits cap are refused too.
  if (t.size() > 20 || !Money::Parse(t, &m)) return false;
  if (m < Money() || m > Money::FromUnits(999999999999LL)) return false;
  *out = m;
  return true;
}

// ---------------------------------------------------------------- birthdays

bool MakeBirthday(const QString& type, int year, int month, int day, QString* out) {
  // Cleared first, so any refusal leaves out empty.
  out->clear();
  if (year < 1 || year > 9999) return false;
  if (type == U(kLunar)) {
    // For lunar dates only the ranges are checked: day 30 is allowed in every month and no
    // calendar is consulted. A Gregorian date must exist, so February 29 of 2023 is refused.
    if (month < 1 || month > 12 || day < 1 || day > 30) return false;
  } else if (!QDate(year, month, day).isValid()) {
    return false;
  }
  *out = QString("%1-%2-%3")
             .arg(year, 4, 10, QChar('0'))
             .arg(month, 2, 10, QChar('0'))
             .arg(day, 2, 10, QChar('0'));
  return true;
}

bool SplitBirthday(const QString& text, int* year, int* month, int* day) {
  static const QRegularExpression re("^(\\d{4})-(\\d{2})-(\\d{2})$");
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) return false;
  *year = m.captured(1).toInt();
  *month = m.captured(2).toInt();
  *day = m.captured(3).toInt();
  // The outputs are written even when this returns false. Day 31 is allowed in any month so lunar
  // and Gregorian text pass alike, and no real-date check is made here.
  return *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31;
}

// ---------------------------------------------------------------- deleting

QString DeleteRefusal(const QString& clientID) {
  // balance is rounded to 4 places, so a tiny leftover below that still counts as zero.
  PResultSet rs = DM().RunSql("select isdef,round(balance,4) as bl from ClientInfo where ClientID=:mid", {clientID});
  // An unknown client gets no refusal. The later delete then removes nothing.
  if (!rs) return QString();
  // The checks run in a fixed order and return the first message that applies: default client, any
  // transaction, nonzero balance, an open 挂单.
  if (rs->Bool("isdef")) return U("系统默认客户，不能删除！");
  if (DM().Scalar("select count(*) from transinfo where csid=:memid", {clientID}).toLongLong() > 0)
    return U("此客户已存在消费消费记录，不能删除！");
  if (!rs->Cur("bl").IsZero()) return U("此客户卡内余额不为零，不能删除！");
  if (DM().Scalar("select count(*) from GuaDanInfo where csid=:memid", {clientID}).toLongLong() > 0)
    return U("此客户有挂单未取，不能删除！");
  return QString();
}

namespace {
QString DeleteClientOnce(const QString& clientID) {
  TTransGuard tr;
  // Held until the commit: a till posting for this client waits, and a
  // document it posted first is seen by the checks below.
  DM().RunSql("select ClientID from ClientInfo where ClientID=:mid for update", {clientID});
  const QString refusal = DeleteRefusal(clientID);
  // Returns without Commit, so the row lock and nothing else is done.
  if (!refusal.isEmpty()) return refusal;
  DM().RunSql("delete from ClientInfo where ClientID=:mid", {clientID}, true);
  tr.Commit();
  return QString();
}
}  // namespace

QString DeleteClient(const QString& clientID) {
  // An empty result means the client was deleted. Otherwise it holds the refusal shown to the
  // user.
  return DM().RunPosting([&] { return DeleteClientOnce(clientID); });
}

// ---------------------------------------------------------------- exports

PResultSet MobileExportRows(TMobileExport kind, const QDate& today) {
  const QString head = QString("select ClientID,ClientName,mobile from ClientInfo where ") + kNotDefault;
  // For March 5 this gives "%-03-05", which matches stored text such as "1990-03-05".
  const QString solar = "%-" + today.toString("MM-dd");
  const QString lunarMonth = LunarMonthNum(today), lunarDay = LunarDayNum(today);
  // Outside the lunar table there is no lunar today: that pair finds nothing.
  const bool hasLunar = !lunarMonth.isEmpty() && !lunarDay.isEmpty();
  const QString lunar = "%-" + lunarMonth + "-" + lunarDay;
  const QString one = " and (birthday like :bd and birthdaytype=:bt)";
  switch (kind) {
    case TMobileExport::All:
      // Every client except the default one, with no birthday condition.
      return DM().RunSql(head);
    case TMobileExport::SolarBirthday:
      return DM().RunSql(head + one, {solar, U(kSolar)});
    case TMobileExport::LunarBirthday:
      if (!hasLunar) return nullptr;
      return DM().RunSql(head + one, {lunar, U(kLunar)});
    case TMobileExport::AnyBirthday:
      // With no lunar today, the combined export falls back to Gregorian birthdays only.
      if (!hasLunar) return DM().RunSql(head + one, {solar, U(kSolar)});
      return DM().RunSql(head + " and ((birthday like :bd and birthdaytype=:bt) or (birthday like :bd2 and birthdaytype=:bt2))",
                         {solar, U(kSolar), lunar, U(kLunar)});
  }
  // Reached only for a kind outside the listed values.
  return nullptr;
}

namespace {
// One column of an export line: GBK bytes padded with blanks to `width`.
void AppendPadded(QByteArray& line, QString value, int width) {
  // Line breaks and tabs become blanks, so one client always takes exactly one line.
  value.replace('\r', ' ').replace('\n', ' ').replace('\t', ' ');
  const QByteArray b = ToGbk(value);
  line += b;
  // Width counts GBK bytes, not characters: "张三" is 4 bytes and gets 6 blanks in a width-10
  // column. A longer value is not cut, so the following columns shift right.
  if (b.size() < width) line += QByteArray(width - b.size(), ' ');
}

void AppendLine(QByteArray& out, const QString& a, const QString& b, const QString& c) {
  AppendPadded(out, a, 10);
  AppendPadded(out, b, 10);
  // Columns of 10, 10 and 30 bytes, with each line ending in CRLF.
  AppendPadded(out, c, 30);
  out += "\r\n";
}
}  // namespace

QByteArray MobileExportBytes(const PResultSet& rows) {
  QByteArray out;
  // The heading line is always written, so a null result set yields a file holding only the
  // heading.
  AppendLine(out, U("客户卡号"), U("客户名称"), U("移动电话"));
  if (rows)
    for (int r = 0; r < rows->RecordCount(); ++r)
      AppendLine(out, rows->Value(r, "ClientID").toString(), rows->Value(r, "ClientName").toString(),
                 rows->Value(r, "mobile").toString());
  return out;
}

bool WriteExportFile(const QString& path, const QByteArray& bytes, QString* error) {
  // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
  // therefore leaves any existing file as it was.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    // error is optional. When it is given, it receives the file's error text.
    if (error) *error = f.errorString();
    return false;
  }
  return true;
}

}  // namespace clients
