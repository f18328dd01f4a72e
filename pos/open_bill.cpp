#include "open_bill.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "dm.h"
#include "mem_table.h"

namespace {
// Makes the write-ahead log durable shortly after the open bill's commits,
// off the counter's thread: the commits themselves are not synced (a kill
// loses nothing, the data is with the system; a power cut loses at most what
// was committed since the last sync, milliseconds).
class WalSyncer {
 public:
  ~WalSyncer() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  void Request(const QString& dbPath) {
    {
      std::lock_guard<std::mutex> l(mu_);
      wal_ = QFile::encodeName(dbPath + "-wal");
      dirty_ = true;
      if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    }
    cv_.notify_all();
  }
  bool WaitSynced(int ms) {
    std::unique_lock<std::mutex> l(mu_);
    return done_.wait_for(l, std::chrono::milliseconds(ms), [this] { return !dirty_ && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      cv_.wait(l, [this] { return stop_ || dirty_; });
      if (!dirty_ && stop_) return;
      // Commits made while this sync runs get the next one.
      dirty_ = false;
      busy_ = true;
      const QByteArray wal = wal_;
      l.unlock();
      const int fd = ::open(wal.constData(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
      }
      l.lock();
      busy_ = false;
      done_.notify_all();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_, done_;
  std::thread worker_;
  QByteArray wal_;
  bool dirty_ = false, busy_ = false, stop_ = false;
};

WalSyncer& Syncer() {
  static WalSyncer s;
  return s;
}

// One small write of the open bill: committed without waiting for the disk
// (synchronous NORMAL for this transaction only; postings keep FULL), then
// synced in the background. Inside another transaction it is simply part of it.
void RunOpenBillWrite(const QString& sql, const QVariantList& values) {
  TDM& dm = DM();
  if (dm.InTransaction() || dm.IsServer()) {
    // On a server the write is one statement of its own transaction.
    dm.RunSql(sql, values, true);
    return;
  }
  dm.RunSql("PRAGMA synchronous=NORMAL", {}, true);
  struct Restore {
    TDM& dm;
    ~Restore() {
      try {
        dm.RunSql("PRAGMA synchronous=FULL", {}, true);
      } catch (const EDbError& e) {
        qWarning("tavisale: synchronous=FULL not restored: %s", qPrintable(e.Text()));
      }
    }
  } restore{dm};
  TTransGuard tr(dm);
  dm.RunSql(sql, values, true);
  tr.Commit();
  Syncer().Request(dm.Path());
}
}  // namespace

bool WaitOpenBillSynced(int ms) { return Syncer().WaitSynced(ms); }

// The lines as stored: "T2", the field names, then one row per line, cells
// separated by tabs; each cell is a type letter (s text, i whole number,
// d number, b yes/no, n empty) and its text, with "\\", tab and line feed
// escaped. Built by hand: JSON objects cost a millisecond for 50 lines.
namespace {
void AppendEscaped(QString& out, const QString& v) {
  for (const QChar c : v) {
    if (c == u'\\') out += u"\\\\";
    else if (c == u'\t') out += u"\\t";
    else if (c == u'\n') out += u"\\n";
    else out += c;
  }
}

QString Unescape(QStringView v) {
  QString out;
  out.reserve(v.size());
  for (qsizetype i = 0; i < v.size(); ++i) {
    if (v[i] == u'\\' && i + 1 < v.size()) {
      const QChar n = v[++i];
      out += n == u't' ? QChar(u'\t') : n == u'n' ? QChar(u'\n') : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

QVariant DecodeCell(QStringView cell) {
  if (cell.isEmpty()) return QVariant();
  const QStringView text = cell.mid(1);
  switch (cell[0].unicode()) {
    case 'i': return text.toLongLong();
    case 'd': return text.toDouble();
    case 'b': return text == u"1";
    case 's': return Unescape(text);
    default: return QVariant();
  }
}
}  // namespace

QString EncodeOpenBillLines(const QList<QVariantMap>& lines) {
  QString out;
  if (lines.isEmpty()) return out;
  const QStringList names = lines.first().keys();
  out.reserve(32 + names.size() * 12 * (lines.size() + 1));
  out += u"T2\n";
  for (const QString& n : names) {
    if (&n != &names.first()) out += u'\t';
    AppendEscaped(out, n);
  }
  for (const QVariantMap& l : lines) {
    out += u'\n';
    bool first = true;
    for (const QString& n : names) {
      if (!first) out += u'\t';
      first = false;
      const QVariant v = l.value(n);
      if (!v.isValid() || v.isNull()) {
        out += u'n';
        continue;
      }
      switch (v.typeId()) {
        case QMetaType::Bool:
          out += v.toBool() ? u"b1" : u"b0";
          break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
          out += u'i';
          out += QString::number(v.toLongLong());
          break;
        case QMetaType::Double:
        case QMetaType::Float:
          out += u'd';
          out += QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
          break;
        default:
          out += u's';
          AppendEscaped(out, v.toString());
      }
    }
  }
  return out;
}

QList<QVariantMap> DecodeOpenBillLines(const QString& text) {
  QList<QVariantMap> out;
  if (text.startsWith(u'[')) {
    // Saved by an earlier version: a JSON array of objects.
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) out << v.toObject().toVariantMap();
    return out;
  }
  const QList<QStringView> rows = QStringView(text).split(u'\n');
  if (rows.size() < 2 || rows[0] != u"T2") return out;
  QStringList names;
  for (QStringView n : rows[1].split(u'\t')) names << Unescape(n);
  for (qsizetype r = 2; r < rows.size(); ++r) {
    const QList<QStringView> cells = rows[r].split(u'\t');
    QVariantMap m;
    for (qsizetype c = 0; c < names.size() && c < cells.size(); ++c) m.insert(names[c], DecodeCell(cells[c]));
    out << m;
  }
  return out;
}

QString OpenBillStation() {
  static const QString name = [] {
    const QString h = QSysInfo::machineHostName();
    return h.isEmpty() ? QString("POS") : h;
  }();
  return name;
}

QList<QVariantMap> OpenBillLines(const TMemTable& list) {
  QList<QVariantMap> out;
  out.reserve(list.RecordCount());
  const int nf = list.FieldCount();
  for (int r = 0; r < list.RecordCount(); ++r) {
    QVariantMap m;
    for (int f = 0; f < nf; ++f) {
      const TFieldDef& d = list.FieldDef(f);
      if (d.IsCalc()) continue;
      m.insert(d.name, list.Value(r, f));
    }
    out << m;
  }
  return out;
}

void SaveOpenBill(const TOpenBill& bill, const QString& station) {
  if (bill.Lines.isEmpty()) {
    DropOpenBill(station);
    return;
  }
  const QString lines = EncodeOpenBillLines(bill.Lines);
  // The server has no "insert or replace": it writes the row over by its key.
  RunOpenBillWrite(DM().IsServer()
                       ? "insert into PosOpenBill(Station,TransCode,ClientID,IsReturn,Lines,SaveTime) "
                         "values(:st,:tc,:cid,:ret,:lines,datetime('now','localtime')) on conflict(Station) do update "
                         "set TransCode=excluded.TransCode,ClientID=excluded.ClientID,IsReturn=excluded.IsReturn,"
                         "Lines=excluded.Lines,SaveTime=excluded.SaveTime"
                       : "insert or replace into PosOpenBill(Station,TransCode,ClientID,IsReturn,Lines,SaveTime) "
                         "values(:st,:tc,:cid,:ret,:lines,datetime('now','localtime'))",
                   {station, bill.TransCode, bill.ClientID, bill.IsReturn ? 1 : 0, lines});
}

void DropOpenBill(const QString& station) {
  RunOpenBillWrite("delete from PosOpenBill where Station=:st", {station});
}

std::optional<TOpenBill> LoadOpenBill(const QString& station) {
  PResultSet rs = RunSql("select TransCode,ClientID,IsReturn,Lines from PosOpenBill where Station=:st", {station});
  if (!rs) return std::nullopt;
  TOpenBill b;
  b.TransCode = rs->Str("TransCode");
  b.ClientID = rs->Str("ClientID");
  b.IsReturn = rs->Int("IsReturn") != 0;
  b.Lines = DecodeOpenBillLines(rs->Str("Lines"));
  const bool done = !b.TransCode.isEmpty() &&
                    (SqlExists("select 1 from transinfo where Transcode=:tc", {b.TransCode}) ||
                     SqlExists("select 1 from GuaDanInfo where Transcode=:tc", {b.TransCode}));
  if (done || b.Lines.isEmpty()) {
    DropOpenBill(station);
    return std::nullopt;
  }
  return b;
}
