/*
 * Keeps bills sold without a server in an encrypted SQLite file through TDM, one OfflineBill row
 * per bill, with the bill itself stored as JSON text written by EncodePosBill and read back by
 * DecodePosBill. Open must succeed first: it creates the file owner-only when missing, keys it,
 * and lays out the table and index. Add numbers and stores a bill in a transaction, and the upload
 * side moves rows between waiting 0, posted 1 and refused 2. PostOfflineBill refuses what needs
 * the server, then journals the bill.
 */
#include "offline_journal.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include "app_env.h"
#include "local_copy.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// BillKey and LocalCode are both unique, and LocalCode compares case-insensitively, so neither can
// be stored twice. The (State, Seq) index serves the per-state lists in selling order.
const char* const kJournalSchema[] = {
    "CREATE TABLE IF NOT EXISTS OfflineBill(Seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "BillKey TEXT NOT NULL UNIQUE, LocalCode TEXT COLLATE NOCASE NOT NULL UNIQUE, Station TEXT, TransDate TEXT,"
    "OperID TEXT, Payload TEXT NOT NULL, State INTEGER NOT NULL DEFAULT 0, Reason TEXT, ServerCode TEXT,"
    "PostTime TEXT)",
    "CREATE INDEX IF NOT EXISTS ix_offlinebill_state ON OfflineBill(State, Seq)",
};

QString MoneyText(Money m) { return m.ToString(4); }
// A text that does not parse clears *ok but nothing sets it back, so one bad amount anywhere fails
// the whole bill.
Money MoneyOf(const QJsonValue& v, bool* ok) {
  Money m;
  if (!Money::Parse(v.toString(), &m)) *ok = false;
  return m;
}

// A row whose Payload cannot be decoded is still returned, reported as refused, given a reason and
// flagged Damaged, whatever state the row holds. The row itself is not changed.
TOfflineEntry EntryOf(const TResultSet& rs) {
  TOfflineEntry e;
  e.Seq = rs.Field("Seq").toLongLong();
  e.BillKey = rs.Str("BillKey");
  e.LocalCode = rs.Str("LocalCode");
  e.Station = rs.Str("Station");
  e.TransDate = rs.Str("TransDate");
  e.OperID = rs.Str("OperID");
  e.State = rs.Int("State");
  e.Reason = rs.Str("Reason");
  e.ServerCode = rs.Str("ServerCode");
  if (!DecodePosBill(rs.Str("Payload"), &e.Bill)) {
    e.State = TOfflineEntry::Refused;
    e.Reason = U("单据内容已损坏");
    e.Damaged = true;
  }
  return e;
}

}  // namespace

// ---------------------------------------------------------------- bill text

QString EncodePosBill(const TPosPostIn& in) {
  QJsonObject o;
  o["ClientID"] = in.ClientID;
  o["TransCode"] = in.TransCode;
  o["IsReturn"] = in.IsReturn;
  o["TransMoney"] = MoneyText(in.TransMoney);
  o["OffersMoney"] = MoneyText(in.OffersMoney);
  o["Tendered"] = MoneyText(in.Tendered);
  o["ChangeToPrepaid"] = in.ChangeToPrepaid;
  o["Remark"] = in.Remark;
  // An invalid date is written as an empty string, which reads back through ISODate as an invalid
  // QDate again.
  o["Today"] = in.Today.isValid() ? in.Today.toString(Qt::ISODate) : QString();
  QJsonArray pays;
  for (const TPayLine& p : in.Pays)
    pays.append(QJsonObject{{"PMID", p.PMID}, {"PayMode", p.PayMode}, {"PayMoney", MoneyText(p.PayMoney)}});
  o["Pays"] = pays;
  QJsonArray lines;
  for (const TPosLine& l : in.Lines) {
    QJsonObject j;
    j["GoodsID"] = l.GoodsID;
    j["GoodsName"] = l.GoodsName;
    j["StyleID"] = l.StyleID;
    j["ColorName"] = l.ColorName;
    j["SizeName"] = l.SizeName;
    j["Unit"] = l.Unit;
    j["CostPrice"] = l.CostPrice;
    j["TagPrice"] = MoneyText(l.TagPrice);
    j["SalePrice"] = MoneyText(l.SalePrice);
    j["Rebate"] = l.Rebate;
    j["RPrice"] = MoneyText(l.RPrice);
    j["ICount"] = l.ICount;
    j["TotalMoney"] = MoneyText(l.TotalMoney);
    j["Remark"] = l.Remark;
    j["IsZengSong"] = l.IsZengSong;
    j["CurStorageCount"] = l.CurStorageCount;
    j["Integral"] = l.Integral;
    lines.append(j);
  }
  o["Lines"] = lines;
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool DecodePosBill(const QString& text, TPosPostIn* out) {
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
  // Text that is not a JSON object fails at once. Missing non-money fields take Qt's defaults
  // (empty text, false, 0), except Rebate, which defaults to 1.
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject o = doc.object();
  bool ok = true;
  TPosPostIn in;
  in.ClientID = o["ClientID"].toString();
  in.TransCode = o["TransCode"].toString();
  in.IsReturn = o["IsReturn"].toBool();
  in.TransMoney = MoneyOf(o["TransMoney"], &ok);
  in.OffersMoney = MoneyOf(o["OffersMoney"], &ok);
  in.Tendered = MoneyOf(o["Tendered"], &ok);
  in.ChangeToPrepaid = o["ChangeToPrepaid"].toBool();
  in.Remark = o["Remark"].toString();
  in.Today = QDate::fromString(o["Today"].toString(), Qt::ISODate);
  for (const QJsonValue& v : o["Pays"].toArray()) {
    const QJsonObject p = v.toObject();
    in.Pays.push_back({p["PMID"].toString(), p["PayMode"].toString(), MoneyOf(p["PayMoney"], &ok)});
  }
  for (const QJsonValue& v : o["Lines"].toArray()) {
    const QJsonObject j = v.toObject();
    TPosLine l;
    l.GoodsID = j["GoodsID"].toString();
    l.GoodsName = j["GoodsName"].toString();
    l.StyleID = j["StyleID"].toString();
    l.ColorName = j["ColorName"].toString();
    l.SizeName = j["SizeName"].toString();
    l.Unit = j["Unit"].toString();
    l.CostPrice = j["CostPrice"].toDouble();
    l.TagPrice = MoneyOf(j["TagPrice"], &ok);
    l.SalePrice = MoneyOf(j["SalePrice"], &ok);
    l.Rebate = j["Rebate"].toDouble(1);
    l.RPrice = MoneyOf(j["RPrice"], &ok);
    l.ICount = j["ICount"].toInt();
    l.TotalMoney = MoneyOf(j["TotalMoney"], &ok);
    l.Remark = j["Remark"].toString();
    l.IsZengSong = j["IsZengSong"].toBool();
    l.CurStorageCount = j["CurStorageCount"].toInt();
    l.Integral = j["Integral"].toInt();
    in.Lines.push_back(l);
  }
  // *out is written only when every amount parsed, so a failed decode leaves the caller's bill
  // unchanged.
  if (!ok) return false;
  *out = in;
  return true;
}

// ---------------------------------------------------------------- journal

QString TOfflineJournal::Path() { return localcopy::Folder() + "journal.db"; }

bool TOfflineJournal::Open(QString* error) {
  const QString key = localcopy::Key(error);
  if (key.isEmpty()) return false;
  const QString path = Path();
  if (!QFileInfo::exists(path)) {
    // A new encrypted file for the owner only: made empty with its rights,
    // then keyed and laid out as the program's files are (its tables below).
    const QByteArray p = QFile::encodeName(path);
    // The file is created empty with O_EXCL and mode 0600 before SQLite keys it and sets its page
    // size and WAL mode. Any failed step deletes the half-made file, so the next Open starts over.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (error) *error = U("不能创建离线单据文件：%1").arg(path);
      return false;
    }
    ::close(fd);
    sqlite3* db = nullptr;
    const QByteArray k = key.toUtf8();
    bool ok = sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_key(db, k.constData(), k.size()) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA cipher_page_size=4096; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) ==
                  SQLITE_OK;
    if (!ok && error) *error = U("不能创建离线单据文件：%1（%2）").arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_close_v2(db);
    if (!ok) {
      QFile::remove(path);
      return false;
    }
  }
  if (!db_.Open(path, key, error)) return false;
  try {
    // Runs for new and existing files alike; IF NOT EXISTS makes the statements harmless when the
    // tables are already there.
    for (const char* sql : kJournalSchema) db_.Exec(sql);
  } catch (const EDbError& e) {
    if (error) *error = e.Text();
    db_.Close();
    return false;
  }
  return true;
}

TOfflineEntry TOfflineJournal::Add(const TPosPostIn& bill, const QString& operID, const QString& station,
                                   const QDateTime& at) {
  TOfflineEntry e;
  e.BillKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
  e.Station = station;
  e.TransDate = at.toString("yyyy-MM-dd HH:mm:ss");
  e.OperID = operID;
  e.Bill = bill;
  if (!e.Bill.Today.isValid()) e.Bill.Today = at.date();
  TTransGuard tr(db_);
  // The till's own numbers of the day: LX + yymmdd + station + "-" + 4 digits.
  const QString stem = "LX" + at.date().toString("yyMMdd") + station + "-";
  const QString top =
      db_.Scalar("select LocalCode from OfflineBill where LocalCode>=:lo and LocalCode<=:hi order by LocalCode desc "
                 "limit 1",
                 {stem + "0000", stem + "9999"})
          .toString();
  const int next = top.isEmpty() ? 1 : top.right(4).toInt() + 1;
  e.LocalCode = stem + QString("%1").arg(next, 4, 10, QChar('0'));
  // The local number also becomes the TransCode inside the stored JSON.
  e.Bill.TransCode = e.LocalCode;
  db_.Exec("insert into OfflineBill(BillKey,LocalCode,Station,TransDate,OperID,Payload,State) "
           "values(:k,:lc,:st,:td,:op,:pl,0)",
           {e.BillKey, e.LocalCode, station, e.TransDate, operID, EncodePosBill(e.Bill)});
  // Seq comes from the AUTOINCREMENT key, so it rises in selling order and is not reused.
  e.Seq = db_.LastInsertId();
  // The file syncs every commit: on the disk once this returns.
  tr.Commit();
  return e;
}

QVector<TOfflineEntry> TOfflineJournal::Entries(int state) {
  QVector<TOfflineEntry> out;
  // A negative state lists every bill; any other value lists only that state. Both are ordered by
  // Seq.
  PResultSet rs = state < 0 ? db_.RunSql("select * from OfflineBill order by Seq")
                            : db_.RunSql("select * from OfflineBill where State=:s order by Seq", {state});
  for (; rs && !rs->Eof(); rs->Next()) out.push_back(EntryOf(*rs));
  return out;
}

bool TOfflineJournal::Entry(qint64 seq, TOfflineEntry* out) {
  PResultSet rs = db_.RunSql("select * from OfflineBill where Seq=:s", {seq});
  if (!rs) return false;
  *out = EntryOf(*rs);
  return true;
}

int TOfflineJournal::WaitingCount() {
  return db_.Scalar("select count(*) from OfflineBill where State=0").toInt();
}

void TOfflineJournal::MarkPosted(qint64 seq, const QString& serverCode) {
  db_.Exec("update OfflineBill set State=1, Reason=null, ServerCode=:sc, PostTime=:pt where Seq=:s",
           {serverCode, NowText(), seq});
}

void TOfflineJournal::MarkRefused(qint64 seq, const QString& reason) {
  db_.Exec("update OfflineBill set State=2, Reason=:r where Seq=:s", {reason, seq});
}

void TOfflineJournal::Retry(qint64 seq) {
  // State<>1 leaves a posted bill untouched, so a bill the server already holds never waits again.
  // Correct keeps the same rule and also replaces the payload.
  db_.Exec("update OfflineBill set State=0, Reason=null where Seq=:s and State<>1", {seq});
}

void TOfflineJournal::Correct(qint64 seq, const TPosPostIn& bill) {
  db_.Exec("update OfflineBill set State=0, Reason=null, Payload=:pl where Seq=:s and State<>1",
           {EncodePosBill(bill), seq});
}

// ---------------------------------------------------------------- selling offline

QString OfflineStoredValueText() { return U("服务器连接中断，离线状态不能使用储值卡付款（储值余额需以服务器为准）！"); }
QString OfflineChangeToCardText() { return U("服务器连接中断，离线状态不能将找零存入储值卡（储值余额需以服务器为准）！"); }
QString OfflineCreditText() { return U("服务器连接中断，离线状态不能欠款（此单据欠款需以服务器的欠款为准）！"); }
QString OfflineRedeemText() { return U("服务器连接中断，离线状态不能积分兑换（积分需以服务器为准）！"); }
QString OfflineHeldBillsText() { return U("服务器连接中断，离线状态不能挂单、取单（挂单保存在服务器上，其他收银台的挂单也在那里）！"); }

// Returns the general check's message first. It then refuses stored-value payments, positive
// change headed for the card, and any amount left owing. For example, TransMoney 100, OffersMoney
// 10 and paid 80 leave 10 owing, so the credit text is returned.
QString OfflineRefusal(const TPosPostIn& in) {
  QVector<TPayLine> pays;
  Money paid, storedSum;
  if (const QString why = CheckPosBill(in, &pays, &paid, &storedSum); !why.isEmpty()) return why;
  if (!storedSum.IsZero()) return OfflineStoredValueText();
  if (in.ChangeToPrepaid && in.Tendered + in.OffersMoney - in.TransMoney > Money()) return OfflineChangeToCardText();
  if (!(in.TransMoney - in.OffersMoney - paid).IsZero()) return OfflineCreditText();
  return {};
}

TPosPostResult PostOfflineBill(TOfflineJournal& journal, const TPosPostIn& in, const QString& station) {
  TPosPostResult res;
  if (const QString why = OfflineRefusal(in); !why.isEmpty()) {
    res.Refused = true;
    res.Error = why;
    return res;
  }
  QVector<TPayLine> pays;
  Money paid, storedSum;
  // The checks run again here to get the paid sum for the result. Change is tendered plus offers
  // minus the total: tendered 100, offers 0 and total 88 give 12.
  CheckPosBill(in, &pays, &paid, &storedSum);
  try {
    const TOfflineEntry e = journal.Add(in, in.OperID.isEmpty() ? app::CurOperID : in.OperID, station,
                                        QDateTime::currentDateTime());
    res.Ok = true;
    res.TransCode = e.LocalCode;
    res.TransDate = e.TransDate;
    res.Paid = paid;
    res.Change = in.Tendered + in.OffersMoney - in.TransMoney;
    res.ReceiptChange = res.Change;
  } catch (const EDbError& e) {
    // A write failure sets no Ok and no Refused flag here, only the error text.
    res.Error = U("离线单据无法保存：") + e.Text();
  }
  return res;
}
