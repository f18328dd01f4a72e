/*
 * A libpq connection wrapper: Connect builds a session with keepalives, UTF-8 and ISO dates, and
 * Run prepares each distinct SQL text once under a generated name and reuses it. Results are
 * decoded into compact cells whose texts and blobs share one byte buffer. Statement errors surface
 * as EDbError carrying the server's SQLSTATE. A process-wide commit hook can observe each COMMIT
 * before it is sent and after its reply, and together with Cut lets a caller make a successful
 * commit look like a lost connection.
 */
#include "pg_conn.h"

#include <libpq-fe.h>

#include <QLocale>
#include <cstring>
#include <sys/socket.h>
#include <vector>

namespace {

// Type numbers of the server's built-in types read as numbers.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700, kBytea = 17;

// A null pointer, as libpq gives for a missing field, becomes an empty string.
QString Text(const char* s) { return QString::fromUtf8(s ? s : ""); }

// The error of a result: the primary text (without the "ERROR:" heading),
// its detail, and the SQLSTATE code.
EDbError ResultError(PGresult* r, pg_conn* c) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  // Without a result, or without a primary field, the connection's own message stands in.
  QString text = primary ? Text(primary) : Text(PQerrorMessage(c)).trimmed();
  if (const char* detail = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL) : nullptr) text += " (" + Text(detail) + ")";
  return EDbError(text, Text(state));
}

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PResult = std::unique_ptr<PGresult, ResultFree>;

// A decimal text of the server as the file engine holds such a value: a whole
// number as an integer, a fraction as a double when that is exact to the
// digits given (15 significant digits), else the text itself (Money reads it
// exactly).
void NumericCell(const char* s, int n, TCell& cell, QByteArray& bytes) {
  // digits counts significant digits with leading zeros skipped: "0.0120" gives 3 ("120").
  // fracNonZero marks a non-zero digit after the point.
  int digits = 0, fracNonZero = 0;
  const char* dot = static_cast<const char*>(std::memchr(s, '.', static_cast<size_t>(n)));
  bool plain = n > 0;
  for (int i = 0; i < n; ++i) {
    const char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      if (digits || ch != '0') ++digits;
      if (dot && s + i > dot && ch != '0') fracNonZero = 1;
    } else if (!(ch == '-' && i == 0) && s + i != dot) {
      plain = false;  // NaN, Infinity
    }
  }
  // Example: "123.00" has no non-zero fraction and 3 integer digits, so it becomes Int 123, read
  // from the text before the point. 19 or more integer digits go past what a 64-bit integer always
  // holds.
  if (plain && !fracNonZero) {
    const int intDigits = dot ? static_cast<int>(dot - s) - (s[0] == '-') : n - (s[0] == '-');
    if (intDigits <= 18) {
      cell.kind = TCell::Int;
      cell.i = QByteArray::fromRawData(s, dot ? static_cast<int>(dot - s) : n).toLongLong();
      return;
    }
  }
  // Example: "12.5" has 3 significant digits and becomes Real 12.5; "0.1234567890123456" has 16
  // and becomes Text.
  if (plain && digits <= 15) {
    cell.kind = TCell::Real;
    cell.d = QByteArray::fromRawData(s, n).toDouble();
    return;
  }
  cell.kind = TCell::Text;
  cell.off = bytes.size();
  cell.len = static_cast<quint32>(n);
  bytes.append(s, n);
}

}  // namespace

QString PgConnectMessage(const QString& serverText) {
  // A server that wants a password while the settings hold none.
  if (serverText.contains("no password supplied"))
    return QString::fromUtf8("无法连接数据库服务器：服务器要求登录密码，而设置中的密码是空的。请在“系统设置”的数据库连接设置"
                             "（或 Setup.ini 的 [database] password）中填写数据库服务器的密码。（%1）")
        .arg(serverText.trimmed());
  return QString::fromUtf8("无法连接数据库服务器：%1").arg(serverText.trimmed());
}

TPgConn::~TPgConn() {
  if (conn_) PQfinish(conn_);
}

std::unique_ptr<TPgConn> TPgConn::Connect(const TDbConfig& cfg, QString* error, bool readOnly, QString* engineText) {
  // Read-only from the first statement on: set as the session starts. A
  // server or network that goes silent is noticed within half a minute, also
  // while a statement waits for its answer (keepalives; data unanswered).
  const QByteArray info =
      (cfg.ConnInfo() + " keepalives=1 keepalives_idle=15 keepalives_interval=5 keepalives_count=3 tcp_user_timeout=30000" +
       (readOnly ? " options='-c default_transaction_read_only=on'" : ""))
          .toUtf8();
  pg_conn* c = PQconnectdb(info.constData());
  if (!c || PQstatus(c) != CONNECTION_OK) {
    const QString why = c ? Text(PQerrorMessage(c)).trimmed() : QString::fromUtf8("内存不足");
    if (error) *error = PgConnectMessage(why);
    if (engineText) *engineText = why;
    if (c) PQfinish(c);
    return nullptr;
  }
  // Texts in UTF-8, dates as the program writes them, no notices on stderr.
  PQsetClientEncoding(c, "UTF8");
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  // From here the object owns c, so every later failure return frees the connection through the
  // destructor.
  std::unique_ptr<TPgConn> out(new TPgConn);
  out->conn_ = c;
  try {
    out->Plain("SET datestyle TO ISO, YMD");
  } catch (const EDbError& e) {
    if (error) *error = PgConnectMessage(e.Text());
    if (engineText) *engineText = e.Text();
    return nullptr;
  }
  return out;
}

// Good needs an established connection and Lost only a broken one; a connection in any other
// status counts as neither.
bool TPgConn::Good() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

bool TPgConn::Lost() const { return !conn_ || PQstatus(conn_) == CONNECTION_BAD; }

QString TPgConn::ErrorText() const { return conn_ ? Text(PQerrorMessage(conn_)).trimmed() : QString(); }

bool TPgConn::ServerAnswers(const TDbConfig& cfg, int waitSeconds) {
  const QString info = cfg.ConnInfo() + (waitSeconds > 0 ? QString(" connect_timeout=%1").arg(waitSeconds) : QString());
  return PQping(info.toUtf8().constData()) == PQPING_OK;
}

namespace {
// One hook for all connections in the process; when it is empty, Commit skips both calls.
TPgConn::TCommitHook g_commitHook;
}  // namespace

void TPgConn::SetCommitHook(TCommitHook hook) { g_commitHook = std::move(hook); }

void TPgConn::Cut() {
  cut_ = true;
  // Shutting the socket down both ways makes the next exchange fail, while conn_ stays allocated
  // for the destructor; cut_ stays set for the life of the object.
  if (conn_ && PQsocket(conn_) >= 0) ::shutdown(PQsocket(conn_), SHUT_RDWR);
}

void TPgConn::Commit() {
  if (g_commitHook) g_commitHook(*this, TCommitPoint::BeforeSend);
  PResult r(PQexec(conn_, "COMMIT"));
  ExecStatusType st = PQresultStatus(r.get());
  if (st == PGRES_COMMAND_OK && g_commitHook) {
    g_commitHook(*this, TCommitPoint::AfterReply);
    // A hook that calls Cut at AfterReply turns a committed transaction into an error for the
    // caller, who then cannot tell whether the commit took effect.
    if (cut_) {
      // The answer is lost with the connection: what the next message on it
      // meets stands for it.
      r.reset(PQexec(conn_, "SELECT 1"));
      st = PGRES_FATAL_ERROR;
    }
  }
  if (st != PGRES_COMMAND_OK) throw ResultError(r.get(), conn_);
}

void TPgConn::ForgetStatements() {
  // Server-side statements are dropped only while the link still works. The cache is emptied
  // either way and nextName_ keeps counting, so a new statement never reuses an old name.
  if (!cache_.isEmpty() && Good()) {
    PResult r(PQexec(conn_, "DEALLOCATE ALL"));
  }
  cache_.clear();
}

void TPgConn::Plain(const char* sql) {
  PResult r(PQexec(conn_, sql));
  const ExecStatusType st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw ResultError(r.get(), conn_);
}

PResultSet TPgConn::Run(const QString& key, const QVariantList& values, bool execute, int* changed) {
  if (changed) *changed = 0;
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    // Past 256 cached texts, every prepared statement is dropped at once, not just the oldest.
    if (cache_.size() >= 256) ForgetStatements();
    Cached c;
    c.name = "t" + QByteArray::number(++nextName_);
    // The cache is keyed by the program's own SQL text. TranslateServerSql gives the server's text
    // and sets c.params, the count of placeholders bound below.
    const QByteArray text = TDM::TranslateServerSql(key, &c.params).toUtf8();
    PResult r(PQprepare(conn_, c.name.constData(), text.constData(), c.params, nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw ResultError(r.get(), conn_);
    it = cache_.insert(key, c);
  }
  Cached& c = it.value();

  // Values as texts (blobs as bytes), bound by position; missing ones are NULL.
  std::vector<QByteArray> hold(static_cast<size_t>(c.params));
  std::vector<const char*> ptr(static_cast<size_t>(c.params), nullptr);
  std::vector<int> lens(static_cast<size_t>(c.params), 0), formats(static_cast<size_t>(c.params), 0);
  const int count = std::min(c.params, static_cast<int>(values.size()));
  for (int i = 0; i < count; ++i) {
    const QVariant& v = values[i];
    if (v.isNull() || !v.isValid()) continue;
    QByteArray& b = hold[static_cast<size_t>(i)];
    switch (v.typeId()) {
      // Booleans go as "1"/"0", and doubles in the shortest form that reads back to the same
      // value.
      case QMetaType::Bool: b = v.toBool() ? "1" : "0"; break;
      case QMetaType::Double:
      case QMetaType::Float: b = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest); break;
      case QMetaType::QDate: b = DateText(v.toDate()).toUtf8(); break;
      case QMetaType::QDateTime: b = v.toDateTime().toString("yyyy-MM-dd HH:mm:ss").toUtf8(); break;
      case QMetaType::QByteArray:
        b = v.toByteArray();
        // Byte arrays are sent in binary format with an explicit length; every other value is sent
        // as text.
        formats[static_cast<size_t>(i)] = 1;
        break;
      default: b = v.toString().toUtf8();
    }
    ptr[static_cast<size_t>(i)] = b.constData();
    lens[static_cast<size_t>(i)] = static_cast<int>(b.size());
  }
  PResult r(PQexecPrepared(conn_, c.name.constData(), c.params, ptr.data(), lens.data(), formats.data(), 0));
  const ExecStatusType st = PQresultStatus(r.get());
  if (st == PGRES_COMMAND_OK) {
    // For INSERT, UPDATE and DELETE, PQcmdTuples gives the affected row count; for other commands
    // it is empty and toInt yields 0.
    if (changed) *changed = QByteArray(PQcmdTuples(r.get())).toInt();
    return nullptr;
  }
  if (st != PGRES_TUPLES_OK) {
    EDbError e = ResultError(r.get(), conn_);
    // A statement prepared before the tables changed shape is made again next time.
    if (e.SqlState() == "0A000" || e.SqlState() == "26000") cache_.erase(cache_.find(key));
    throw e;
  }
  const int rows = PQntuples(r.get());
  const int cols = PQnfields(r.get());
  if (changed) *changed = QByteArray(PQcmdTuples(r.get())).toInt();
  // With execute, or with no rows, the caller gets nullptr even for a query.
  if (execute || rows == 0) return nullptr;
  // Column names are shared across calls of the same statement and rebuilt only when the column
  // count differs.
  if (!c.columns || c.columns->names.size() != cols) {
    QStringList names;
    for (int k = 0; k < cols; ++k) names << Text(PQfname(r.get(), k));
    c.columns = std::make_shared<TColumns>(std::move(names));
  }
  if (cols == 0) return std::make_shared<TResultSet>(c.columns, std::vector<QVector<QVariant>>(rows));
  std::vector<Oid> types(static_cast<size_t>(cols));
  for (int k = 0; k < cols; ++k) types[static_cast<size_t>(k)] = PQftype(r.get(), k);
  std::vector<TCell> cells;
  // Cells are laid out row by row, cols per row, so cell (row, k) sits at row * cols + k; a NULL
  // keeps the cell as emplace_back made it.
  cells.reserve(static_cast<size_t>(rows) * cols);
  QByteArray bytes;
  for (int row = 0; row < rows; ++row) {
    for (int k = 0; k < cols; ++k) {
      TCell& cell = cells.emplace_back();
      if (PQgetisnull(r.get(), row, k)) continue;
      const char* s = PQgetvalue(r.get(), row, k);
      const int n = PQgetlength(r.get(), row, k);
      switch (types[static_cast<size_t>(k)]) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
          cell.kind = TCell::Int;
          cell.i = QByteArray::fromRawData(s, n).toLongLong();
          break;
        case kBool:
          cell.kind = TCell::Int;
          cell.i = (n > 0 && s[0] == 't') ? 1 : 0;
          break;
        case kFloat4:
        case kFloat8:
          cell.kind = TCell::Real;
          cell.d = QByteArray::fromRawData(s, n).toDouble();
          break;
        case kNumeric: NumericCell(s, n, cell, bytes); break;
        case kBytea: {
          size_t len = 0;
          // bytea arrives in the server's escaped text form and is unescaped into raw bytes; the
          // copy is freed once it has been appended.
          unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &len);
          cell.kind = TCell::Blob;
          cell.off = bytes.size();
          cell.len = static_cast<quint32>(len);
          bytes.append(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(len));
          PQfreemem(raw);
          break;
        }
        default:
          cell.kind = TCell::Text;
          cell.off = bytes.size();
          cell.len = static_cast<quint32>(n);
          bytes.append(s, n);
      }
    }
  }
  return std::make_shared<TResultSet>(c.columns, std::move(cells), std::move(bytes));
}
