#include "dm.h"

#include <mutex>

#include <unordered_map>

#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <string>

#include "app_env.h"
#include "pg_conn.h"

// ---------------------------------------------------------------- result set

TColumns::TColumns(QStringList n) : names(std::move(n)) {
  for (int i = names.size() - 1; i >= 0; --i) index.insert(names[i].toLower(), i);
}

TResultSet::TResultSet(QStringList fields, std::vector<QVector<QVariant>> rows)
    : cols_(std::make_shared<TColumns>(std::move(fields))), rows_(std::move(rows)),
      count_(static_cast<int>(rows_.size())) {}

TResultSet::TResultSet(std::shared_ptr<const TColumns> columns, std::vector<QVector<QVariant>> rows)
    : cols_(std::move(columns)), rows_(std::move(rows)), count_(static_cast<int>(rows_.size())) {}

TResultSet::TResultSet(std::shared_ptr<const TColumns> columns, QVector<QVariant> values)
    : cols_(std::move(columns)), flat_(std::move(values)) {
  const int cols = static_cast<int>(cols_->names.size());
  count_ = cols > 0 ? static_cast<int>(flat_.size() / cols) : 0;
}

TResultSet::TResultSet(std::shared_ptr<const TColumns> columns, std::vector<TCell> cells, QByteArray bytes)
    : cols_(std::move(columns)), cells_(std::move(cells)), bytes_(std::move(bytes)) {
  const size_t cols = cols_->names.size();
  count_ = cols > 0 ? static_cast<int>(cells_.size() / cols) : 0;
}

QVariant TResultSet::CellValue(const TCell& c) const {
  switch (c.kind) {
    case TCell::Int: return QVariant(static_cast<qlonglong>(c.i));
    case TCell::Real: return QVariant(c.d);
    case TCell::Text: return QVariant(QString::fromUtf8(bytes_.constData() + c.off, c.len));
    case TCell::Blob: return QVariant(QByteArray(bytes_.constData() + c.off, c.len));
    default: return QVariant();
  }
}

QVector<QVariant> TResultSet::RowValues(int row) const {
  if (row < 0 || row >= count_) return {};
  if (!cells_.empty()) {
    const size_t cols = cols_->names.size();
    QVector<QVariant> out;
    out.reserve(static_cast<qsizetype>(cols));
    for (size_t c = 0; c < cols; ++c) out.append(CellValue(cells_[row * cols + c]));
    return out;
  }
  if (flat_.isEmpty()) return rows_[row];
  const int cols = FieldCount();
  return QVector<QVariant>(flat_.cbegin() + static_cast<qsizetype>(row) * cols,
                           flat_.cbegin() + static_cast<qsizetype>(row + 1) * cols);
}

int TResultSet::FieldIndex(const QString& name) const {
  auto it = cols_->index.constFind(name);  // most callers spell it as the column is named
  if (it != cols_->index.constEnd()) return it.value();
  return cols_->index.value(name.toLower(), -1);
}

QVariant TResultSet::Value(int row, const QString& name) const {
  const int col = FieldIndex(name);
  if (col < 0) throw EDbError(QString::fromUtf8("字段不存在：%1").arg(name));
  return Value(row, col);
}

QVariant TResultSet::Value(int row, int col) const {
  if (row < 0 || row >= RecordCount() || col < 0 || col >= FieldCount()) return QVariant();
  if (!cells_.empty()) return CellValue(cells_[static_cast<size_t>(row) * FieldCount() + col]);
  return flat_.isEmpty() ? rows_[row][col] : flat_[static_cast<qsizetype>(row) * FieldCount() + col];
}

// ---------------------------------------------------------------- functions

namespace {

// Number of UTF-8 characters and the byte offset of character n.
int Utf8Offset(const unsigned char* s, int bytes, int n) {
  int i = 0, c = 0;
  while (i < bytes && c < n) {
    ++i;
    while (i < bytes && (s[i] & 0xC0) == 0x80) ++i;
    ++c;
  }
  return i;
}
int Utf8Len(const unsigned char* s, int bytes) {
  int c = 0;
  for (int i = 0; i < bytes; ++i)
    if ((s[i] & 0xC0) != 0x80) ++c;
  return c;
}

void SqlLeft(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const unsigned char* s = sqlite3_value_text(argv[0]);
  const int bytes = sqlite3_value_bytes(argv[0]);
  const int n = std::max(0, sqlite3_value_int(argv[1]));
  sqlite3_result_text(ctx, reinterpret_cast<const char*>(s), Utf8Offset(s, bytes, n), SQLITE_TRANSIENT);
}

void SqlRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const unsigned char* s = sqlite3_value_text(argv[0]);
  const int bytes = sqlite3_value_bytes(argv[0]);
  const int n = std::max(0, sqlite3_value_int(argv[1]));
  const int len = Utf8Len(s, bytes);
  const int from = Utf8Offset(s, bytes, std::max(0, len - n));
  sqlite3_result_text(ctx, reinterpret_cast<const char*>(s) + from, bytes - from, SQLITE_TRANSIENT);
}

void SqlIif(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const bool cond = sqlite3_value_type(argv[0]) != SQLITE_NULL && sqlite3_value_double(argv[0]) != 0.0;
  sqlite3_result_value(ctx, argv[cond ? 1 : 2]);
}

bool IsWordStart(QChar c) { return c.isLetter() || c == '_'; }
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

// The end of the word that follows position i after blanks, or -1.
int NextWordEnd(const QString& sql, int i) {
  const int n = sql.size();
  while (i < n && sql[i].isSpace()) ++i;
  if (i >= n || !IsWordStart(sql[i])) return -1;
  while (i < n && IsWordChar(sql[i])) ++i;
  return i;
}
bool NextWordIs(const QString& sql, int i, const char* word) {
  const int n = sql.size();
  while (i < n && sql[i].isSpace()) ++i;
  const int e = NextWordEnd(sql, i);
  return e > 0 && sql.mid(i, e - i).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}
// The end (after the quote) of the quoted text that starts at i.
int QuotedEnd(const QString& sql, int i) {
  const int n = sql.size();
  const QChar close = sql[i] == '[' ? QChar(']') : sql[i];
  int j = i + 1;
  while (j < n) {
    if (sql[j] == close) {
      if (close != ']' && j + 1 < n && sql[j + 1] == close) {
        j += 2;
        continue;
      }
      break;
    }
    ++j;
  }
  return std::min(j + 1, n);
}
// The end of a comment at i ("--" to the end of the line, "/* */"); -1 when
// none starts there.
int CommentEnd(const QString& sql, int i) {
  const int n = sql.size();
  if (i + 1 >= n) return -1;
  if (sql[i] == '-' && sql[i + 1] == '-') {
    const int j = sql.indexOf('\n', i);
    return j < 0 ? n : j;
  }
  if (sql[i] == '/' && sql[i + 1] == '*') {
    const int j = sql.indexOf("*/", i + 2);
    return j < 0 ? n : j + 2;
  }
  return -1;
}
// A glob pattern (a quoted literal) as an anchored regular expression literal.
QString GlobToRegex(const QString& quoted) {
  const QString g = quoted.mid(1, quoted.size() - 2).replace("''", "'");
  QString re = "^";
  for (int i = 0; i < g.size(); ++i) {
    const QChar c = g[i];
    if (c == '*') {
      re += ".*";
    } else if (c == '?') {
      re += '.';
    } else if (c == '[') {
      int j = g.indexOf(']', i + 2);
      if (j < 0) j = g.size() - 1;
      re += g.mid(i, j - i + 1);
      i = j;
    } else if (QString("\\.^$|()+{}").contains(c)) {
      re += '\\' + QString(c);
    } else {
      re += c;
    }
  }
  re += '$';
  return "'" + re.replace("'", "''") + "'";
}
// Whether the parenthesis at i holds two or more arguments at its own level.
bool SeveralArguments(const QString& sql, int i) {
  int depth = 0;
  for (int j = i; j < sql.size(); ++j) {
    const QChar c = sql[j];
    if (c == '\'' || c == '"') {
      j = QuotedEnd(sql, j) - 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return false;
    } else if (c == ',' && depth == 1) {
      return true;
    }
  }
  return false;
}

// The program's index hints, written the same for both engines:
//   noindex(expr)       the value of expr, answered by no index (the engine
//                       then reads the rows another condition's index gives)
//   table use index(ix) the table read through the index ix
// The file takes them as its own hints ("+expr", "indexed by ix"); the
// server plans by its statistics and takes the plain expression.
bool IsNoIndex(const QString& low, const QString& sql, int end) {
  if (low != "noindex") return false;
  int k = end;
  while (k < sql.size() && sql[k].isSpace()) ++k;
  return k < sql.size() && sql[k] == '(';
}
// Where "use index(name)" starts at `end` (after the word "use"): the end of
// the hint and the index's name; -1 when it is not one.
int UseIndexEnd(const QString& low, const QString& sql, int end, QString* name) {
  if (low != "use" || !NextWordIs(sql, end, "index")) return -1;
  int k = NextWordEnd(sql, end);
  while (k < sql.size() && sql[k].isSpace()) ++k;
  if (k >= sql.size() || sql[k] != '(') return -1;
  const int close = sql.indexOf(')', k);
  if (close < 0) return -1;
  *name = sql.mid(k + 1, close - k - 1).trimmed();
  return close + 1;
}

QString NoTransText() { return QString::fromUtf8("未提交的事务已回滚"); }

int g_busyTimeout = 5000;
int g_retries = 0;
int g_cacheKb = TDM::kDefaultCacheMb * 1024;
thread_local TDM* t_instance = nullptr;

}  // namespace

// ---------------------------------------------------------------- TDM

TDM::TDM() = default;

TDM::~TDM() { Close(); }

TDM& TDM::Instance() {
  if (t_instance) return *t_instance;
  static TDM dm;
  return dm;
}

void TDM::SetThreadInstance(TDM* dm) { t_instance = dm; }

QString TDM::TranslateSql(const QString& sql, int* paramCount) {
  QString out;
  out.reserve(sql.size());
  int params = 0;
  const int n = sql.size();
  int i = 0;
  while (i < n) {
    const QChar c = sql[i];
    if (c == '\'' || c == '"' || c == '[' || c == '`') {
      const int j = QuotedEnd(sql, i);
      out += sql.mid(i, j - i);
      i = j;
    } else if (const int e = CommentEnd(sql, i); e >= 0) {
      out += sql.mid(i, e - i);
      i = e;
    } else if (c == ':' && i + 1 < n && IsWordStart(sql[i + 1]) && (i == 0 || sql[i - 1] != ':')) {
      int j = i + 1;
      while (j < n && IsWordChar(sql[j])) ++j;
      out += '?';
      ++params;
      i = j;
    } else if (IsWordStart(c) && (i == 0 || (!IsWordChar(sql[i - 1]) && sql[i - 1] != '.'))) {
      int j = i;
      while (j < n && IsWordChar(sql[j])) ++j;
      const QString word = sql.mid(i, j - i);
      const QString low = word.toLower();
      if (low == "true") {
        out += '1';
      } else if (low == "false") {
        out += '0';
      } else if (low == "left" || low == "right") {
        int k = j;
        while (k < n && sql[k].isSpace()) ++k;
        out += (k < n && sql[k] == '(') ? '"' + low + '"' : word;
      } else if (low == "for" && NextWordIs(sql, j, "update")) {
        // Row locks are the server's; the file's write transaction already
        // holds the whole database.
        j = NextWordEnd(sql, j);
      } else if (IsNoIndex(low, sql, j)) {
        out += '+';  // "+(expr)": the parentheses go, the plus keeps the index out
      } else if (QString ix; UseIndexEnd(low, sql, j, &ix) > 0) {
        out += "indexed by " + ix;
        j = UseIndexEnd(low, sql, j, &ix);
      } else {
        out += word;
      }
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  if (paramCount) *paramCount = params;
  return out;
}

QString TDM::TranslateServerSql(const QString& sql, int* paramCount) {
  QString out;
  out.reserve(sql.size() + 16);
  int params = 0;
  bool onConflict = false;
  // Parentheses open; true for a subquery in FROM or JOIN, which the server
  // wants named: one without a name gets one.
  std::vector<bool> parens;
  int aliases = 0;
  QString lastWord;
  int lastWordEnd = -1;
  const int n = sql.size();
  int i = 0;
  while (i < n) {
    const QChar c = sql[i];
    if (c == '\'' || c == '"' || c == '[' || c == '`') {
      const int j = QuotedEnd(sql, i);
      if (c == '\'') {
        out += sql.mid(i, j - i);
      } else {
        // A quoted name: the server folds plain names to lower case.
        const QString name = sql.mid(i + 1, j - i - 2);
        bool plain = !name.isEmpty() && IsWordStart(name[0]);
        for (QChar ch : name) plain = plain && IsWordChar(ch);
        out += plain ? name : '"' + name.toLower() + '"';
      }
      i = j;
    } else if (const int e = CommentEnd(sql, i); e >= 0) {
      out += sql.mid(i, e - i);
      i = e;
    } else if (c == ':' && i + 1 < n && IsWordStart(sql[i + 1]) && (i == 0 || sql[i - 1] != ':')) {
      int j = i + 1;
      while (j < n && IsWordChar(sql[j])) ++j;
      out += '$' + QString::number(++params);
      i = j;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '1' && (i + 2 >= n || !IsWordChar(sql[i + 2])) &&
               out.trimmed().endsWith("limit", Qt::CaseInsensitive)) {
      out += "all";
      i += 2;
    } else if (IsWordStart(c) && (i == 0 || (!IsWordChar(sql[i - 1]) && sql[i - 1] != '.'))) {
      int j = i;
      while (j < n && IsWordChar(sql[j])) ++j;
      const QString word = sql.mid(i, j - i);
      const QString low = word.toLower();
      auto skipBlanks = [&](int k) {
        while (k < n && sql[k].isSpace()) ++k;
        return k;
      };
      if (low == "true") {
        out += '1';
      } else if (low == "false") {
        out += '0';
      } else if (low == "ifnull") {
        out += "coalesce";
      } else if (low == "like") {
        out += "ilike";
      } else if (low == "collate" && NextWordIs(sql, j, "nocase")) {
        j = NextWordEnd(sql, j);
        while (out.endsWith(' ')) out.chop(1);
      } else if (low == "immediate" && out.trimmed().compare("begin", Qt::CaseInsensitive) == 0) {
        while (out.endsWith(' ')) out.chop(1);
      } else if (low == "insert" && NextWordIs(sql, j, "or")) {
        const int k = NextWordEnd(sql, j);
        if (NextWordIs(sql, k, "ignore")) {
          j = NextWordEnd(sql, k);
          onConflict = true;
          out += word;
        } else {
          out += word;  // "insert or replace" has no server form: written as an upsert by its caller
        }
      } else if ((low == "glob" || (low == "not" && NextWordIs(sql, j, "glob")))) {
        int k = low == "not" ? NextWordEnd(sql, j) : j;
        k = skipBlanks(k);
        if (k < n && sql[k] == '\'') {
          const int e = QuotedEnd(sql, k);
          out += (low == "not" ? "!~ " : "~ ") + GlobToRegex(sql.mid(k, e - k));
          j = e;
        } else {
          out += word;
        }
      } else if (IsNoIndex(low, sql, j)) {
        // the parenthesised expression alone
      } else if (QString ix; UseIndexEnd(low, sql, j, &ix) > 0) {
        j = UseIndexEnd(low, sql, j, &ix);
        while (out.endsWith(' ')) out.chop(1);
      } else if ((low == "max" || low == "min") && skipBlanks(j) < n && sql[skipBlanks(j)] == '(' &&
                 SeveralArguments(sql, skipBlanks(j))) {
        out += low == "max" ? "greatest" : "least";
      } else {
        out += word;
      }
      lastWord = low;
      lastWordEnd = out.size();
      i = j;
    } else if (c == '(') {
      bool afterFrom = (lastWord == "from" || lastWord == "join") && lastWordEnd >= 0;
      for (int k = lastWordEnd; afterFrom && k < out.size(); ++k) afterFrom = out[k].isSpace();
      parens.push_back(afterFrom);
      out += c;
      ++i;
    } else if (c == ')') {
      const bool named = parens.empty() || !parens.back();
      if (!parens.empty()) parens.pop_back();
      out += c;
      ++i;
      if (!named) {
        int k = i;
        while (k < n && sql[k].isSpace()) ++k;
        int e = k;
        while (e < n && IsWordChar(sql[e])) ++e;
        static const QStringList follow{"where", "group", "order", "union", "limit", "join", "left", "inner", "cross",
                                        "except", "intersect", "having", "offset", "natural", "right", "full", "on",
                                        "window", "using", ""};
        if (follow.contains(sql.mid(k, e - k).toLower())) out += " as _q" + QString::number(++aliases);
      }
      lastWord.clear();
    } else {
      out += c;
      ++i;
    }
  }
  if (onConflict) {
    while (!out.isEmpty() && (out.back().isSpace() || out.back() == ';')) out.chop(1);
    out += " on conflict do nothing";
  }
  if (paramCount) *paramCount = params;
  return out;
}

bool TDM::Open(const QString& path, const QString& key, QString* error) {
  Close();
  // The engine would take a file of zero bytes for a new, empty database and
  // write one into it: such a file is a damaged shop and stays as it is.
  if (const QFileInfo fi(path); fi.isFile() && fi.size() == 0) {
    if (error)
      *error = QString::fromUtf8("数据库文件已损坏（文件长度为 0 字节）：%1").arg(QDir::toNativeSeparators(fi.absoluteFilePath()));
    return false;
  }
  // The engine cannot key a file with nothing (and would say "not an error").
  if (key.isEmpty()) {
    if (error)
      *error = QString::fromUtf8("数据库密码是空的，无法打开数据库文件：%1")
                   .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    return false;
  }
  sqlite3* db = nullptr;
  const QByteArray p = QFileInfo(path).absoluteFilePath().toUtf8();
  // One thread uses the connection: no locking around each call.
  const int mode = readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  int rc = sqlite3_open_v2(p.constData(), &db, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    if (db) sqlite3_close_v2(db);
    return false;
  };
  if (rc != SQLITE_OK) return fail(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  const QByteArray k = key.toUtf8();
  if (const int krc = sqlite3_key(db, k.constData(), k.size()); krc != SQLITE_OK)
    return fail(QString::fromUtf8(sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(krc)));
  char* err = nullptr;
  const char* setup =
      "PRAGMA cipher_page_size=4096;"
      "SELECT count(*) FROM sqlite_master;";
  sqlite3_busy_timeout(db, g_busyTimeout);
  if (sqlite3_exec(db, setup, nullptr, nullptr, &err) != SQLITE_OK) {
    const QString text = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return fail(text);
  }
  // WAL is kept in the file; synchronous FULL syncs every commit: a posted
  // sale survives a power cut. A reader leaves the journal as it is and
  // refuses every write, also one the engine would allow its read-only file.
  const QByteArray pragmas =
      readOnly_ ? QByteArray("PRAGMA query_only=1; PRAGMA cache_size=-") + QByteArray::number(g_cacheKb) + ";"
                 : QByteArray("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-") +
                       QByteArray::number(g_cacheKb) + ";";
  if (sqlite3_exec(db, pragmas.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString text = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return fail(text);
  }
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function(db, "left", 2, flags, nullptr, SqlLeft, nullptr, nullptr);
  sqlite3_create_function(db, "right", 2, flags, nullptr, SqlRight, nullptr, nullptr);
  sqlite3_create_function(db, "iif", 3, flags, nullptr, SqlIif, nullptr, nullptr);
  db_ = db;
  cfg_ = TDbConfig();
  path_ = path;
  key_ = key;
  inTrans_ = false;
  return true;
}

bool TDM::Open(const TDbConfig& cfg, QString* error, QString* engineText) {
  Close();
  std::unique_ptr<TPgConn> c = TPgConn::Connect(cfg, error, readOnly_, engineText);
  if (!c) return false;
  pg_ = std::move(c);
  cfg_ = cfg;
  path_.clear();
  key_.clear();
  inTrans_ = false;
  return true;
}
namespace {
// The size of each kept statement's last result: its next run takes the
// room at once instead of growing into it.
struct TLastSize {
  size_t cells = 0;
  qsizetype bytes = 0;
};
// (Connections of several threads share it: each thread its own statements.)
std::unordered_map<const sqlite3_stmt*, TLastSize> g_lastSize;
std::mutex g_lastSizeMutex;
}  // namespace

void TDM::FinalizeAll() {
  for (const Cached& c : std::as_const(cache_)) {
    std::lock_guard<std::mutex> lock(g_lastSizeMutex);
    g_lastSize.erase(c.stmt);
    sqlite3_finalize(c.stmt);
  }
  cache_.clear();
}

void TDM::Close() {
  if (pg_) {
    if (inTrans_) {
      inTrans_ = false;
      try {
        pg_->Plain("ROLLBACK");
      } catch (const EDbError&) {
      }
      qWarning("tavisale: a transaction still open at closing was rolled back");
    }
    pg_.reset();
    return;
  }
  if (!db_) return;
  if (inTrans_) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTrans_ = false;
    qWarning("tavisale: a transaction still open at closing was rolled back");
  }
  FinalizeAll();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

QString TDM::LostText(const QString& engineText) {
  return QString::fromUtf8("与数据库服务器的连接已断开，刚才的操作没有完成。请检查数据库服务器是否在运行、网络是否连通；"
                           "服务器恢复后程序会自动重新连接，到时再做一次刚才的操作即可。（%1）")
      .arg(engineText.simplified());
}

QString TDM::CommitUnknownText(const QString& engineText) {
  return QString::fromUtf8("与数据库服务器的连接在提交数据时断开，无法确定刚才的数据是否已经保存。请检查数据库服务器是否在运行、"
                           "网络是否连通；服务器恢复后先查看刚才的单据或资料是否已经保存，再决定是否重做。（%1）")
      .arg(engineText.simplified());
}

void TDM::ThrowLost(const QString& engineText) {
  // The server ends a transaction whose connection is gone.
  inTrans_ = false;
  qWarning("tavisale: the connection to the database server was lost: %s", qPrintable(engineText.trimmed()));
  throw EDbError(LostText(engineText), kDbLostState, engineText.trimmed());
}

bool TDM::Reconnect(QString* engineText) {
  // The lost connection goes only once a new one is made: until then the
  // module stays on the server (IsServer), as the postings expect.
  std::unique_ptr<TPgConn> c = TPgConn::Connect(cfg_, nullptr, readOnly_, engineText);
  if (!c) return false;
  pg_ = std::move(c);
  inTrans_ = false;
  qWarning("tavisale: connected to the database server again");
  return true;
}

void TDM::Reopen() {
  if (db_) return;
  if (pg_ && pg_->Good()) return;
  if (cfg_.IsServer()) {
    // The server went away (or the connection was closed): a transaction is
    // lost with it; outside one the connection is made again.
    if (inTrans_) ThrowLost(pg_ ? pg_->ErrorText() : QString());
    QString why;
    if (!pg_) {
      // Closed on purpose: opened again as at the start.
      QString err;
      if (!Open(TDbConfig(cfg_), &err)) throw EDbError(err, kDbLostState);
      return;
    }
    if (!Reconnect(&why)) ThrowLost(why);
    return;
  }
  if (path_.isEmpty()) throw EDbError(QString::fromUtf8("数据库未连接"));
  QString err;
  if (!Open(path_, key_, &err)) throw EDbError(err);
}

TDM::Cached& TDM::Prepare(const QString& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return it.value();
  int n = 0;
  const QByteArray text = TranslateSql(sql, &n).toUtf8();
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, text.constData(), text.size(), &st, &tail) != SQLITE_OK)
    throw EDbError(QString::fromUtf8(sqlite3_errmsg(db_)));
  if (!st) throw EDbError(QString::fromUtf8("空的SQL语句"));
  if (cache_.size() >= 128) FinalizeAll();
  QStringList names;
  for (int c = 0; c < sqlite3_column_count(st); ++c)
    names << QString::fromUtf8(sqlite3_column_name(st, c));
  return cache_.insert(sql, Cached{st, n, std::make_shared<TColumns>(std::move(names))}).value();
}

void TDM::Bind(sqlite3_stmt* st, int params, const QVariantList& values, std::vector<QByteArray>& hold) {
  sqlite3_clear_bindings(st);
  const int count = std::min(params, static_cast<int>(values.size()));
  for (int i = 0; i < count; ++i) {
    const QVariant& v = values[i];
    const int idx = i + 1;
    int rc = SQLITE_OK;
    if (v.isNull() || !v.isValid()) {
      rc = sqlite3_bind_null(st, idx);
    } else {
      switch (v.typeId()) {
        case QMetaType::Bool:
          rc = sqlite3_bind_int(st, idx, v.toBool() ? 1 : 0);
          break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
          rc = sqlite3_bind_int64(st, idx, v.toLongLong());
          break;
        case QMetaType::Double:
        case QMetaType::Float:
          rc = sqlite3_bind_double(st, idx, v.toDouble());
          break;
        case QMetaType::QDate:
          rc = sqlite3_bind_text16(st, idx, DateText(v.toDate()).utf16(), -1, SQLITE_TRANSIENT);
          break;
        case QMetaType::QDateTime:
          rc = sqlite3_bind_text16(st, idx, v.toDateTime().toString("yyyy-MM-dd HH:mm:ss").utf16(), -1,
                                   SQLITE_TRANSIENT);
          break;
        case QMetaType::QByteArray: {
          const QByteArray b = v.toByteArray();
          rc = sqlite3_bind_blob(st, idx, b.constData(), b.size(), SQLITE_TRANSIENT);
          break;
        }
        default: {
          // Held by the caller until the statement has run.
          hold.push_back(v.toString().toUtf8());
          rc = sqlite3_bind_text(st, idx, hold.back().constData(), hold.back().size(), SQLITE_STATIC);
        }
      }
    }
    if (rc != SQLITE_OK) throw EDbError(QString::fromUtf8(sqlite3_errmsg(db_)));
  }
}

PResultSet TDM::RunSql(const QString& sql, const QVariantList& values, bool execute, bool* success) {
  if (success) *success = false;
  if (trace_) trace_(sql, values, execute);
  if (!db_ && !pg_) Reopen();
  if (pg_) {
    PResultSet rs = RunServer(sql, values, execute);
    if (success) *success = true;
    return rs;
  }
  Reopen();
  Cached& c = Prepare(sql);
  sqlite3_stmt* st = c.stmt;
  std::shared_ptr<const TColumns> columns = c.columns;
  std::vector<QByteArray> hold;
  hold.reserve(values.size());
  struct Resetter {
    sqlite3_stmt* s;
    ~Resetter() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  } resetter{st};
  Bind(st, c.params, values, hold);

  const int cols = sqlite3_column_count(st);
  // The values of all rows end to end as read: numbers in place, the bytes of
  // texts copied once into one buffer; a QString is made when a value is asked for.
  std::vector<TCell> cells;
  QByteArray bytes;
  qsizetype used = 0;
  TLastSize* last = nullptr;
  if (!execute) {
    {
      std::lock_guard<std::mutex> lock(g_lastSizeMutex);
      last = &g_lastSize[st];
    }
    cells.reserve(std::max(static_cast<size_t>(cols) * 64, last->cells));
    bytes.resize(std::max<qsizetype>(cols * 64 * 16, last->bytes));
  }
  int rowCount = 0;
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw EDbError(QString::fromUtf8(sqlite3_errmsg(db_)));
    if (execute) continue;
    ++rowCount;
    for (int c = 0; c < cols; ++c) {
      TCell& cell = cells.emplace_back();
      const int type = sqlite3_column_type(st, c);
      switch (type) {
        case SQLITE_INTEGER:
          cell.kind = TCell::Int;
          cell.i = sqlite3_column_int64(st, c);
          break;
        case SQLITE_FLOAT:
          cell.kind = TCell::Real;
          cell.d = sqlite3_column_double(st, c);
          break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
          const bool text = type == SQLITE_TEXT;
          const char* t = text ? reinterpret_cast<const char*>(sqlite3_column_text(st, c))
                               : static_cast<const char*>(sqlite3_column_blob(st, c));
          const int n = sqlite3_column_bytes(st, c);
          cell.kind = text ? TCell::Text : TCell::Blob;
          cell.off = used;
          cell.len = static_cast<quint32>(n);
          // The buffer is sized ahead and written in place: a copy per value.
          if (used + n > bytes.size()) bytes.resize(std::max<qsizetype>(2 * bytes.size(), used + n));
          if (n) std::memcpy(bytes.data() + used, t, n);
          used += n;
          break;
        }
        default: break;
      }
    }
  }
  bytes.resize(used);
  if (last) {
    last->cells = cells.size();
    last->bytes = used;
    // Room taken for a larger earlier result is given back.
    if (cells.capacity() > 2 * cells.size() + 1024) cells.shrink_to_fit();
    if (bytes.capacity() > 2 * bytes.size() + 16384) bytes.squeeze();
  }
  if (success) *success = true;
  if (execute || rowCount == 0) return nullptr;
  if (cols == 0) return std::make_shared<TResultSet>(std::move(columns), std::vector<QVector<QVariant>>(rowCount));
  return std::make_shared<TResultSet>(std::move(columns), std::move(cells), std::move(bytes));
}

namespace {
// A query that changes nothing: run again on a new connection when the old
// one was found lost, the caller none the wiser.
bool PlainQuery(const QString& sql) {
  int i = 0;
  while (i < sql.size() && sql[i].isSpace()) ++i;
  if (sql.mid(i, 6).compare("select", Qt::CaseInsensitive) != 0) return false;
  return !sql.contains("for update", Qt::CaseInsensitive);
}
}  // namespace

PResultSet TDM::RunServer(const QString& sql, const QVariantList& values, bool execute) {
  Reopen();
  try {
    return pg_->Run(sql, values, execute, &changes_);
  } catch (const EDbError& e) {
    if (!pg_->Lost()) throw;
    const bool again = !inTrans_ && !execute && PlainQuery(sql);
    inTrans_ = false;
    QString why;
    if (!again || !Reconnect(&why)) ThrowLost(e.Text());
  }
  try {
    return pg_->Run(sql, values, execute, &changes_);
  } catch (const EDbError& e) {
    if (pg_->Lost()) ThrowLost(e.Text());
    throw;
  }
}

void TDM::ExecScript(const QString& script) {
  Reopen();
  const QByteArray text = script.toUtf8();
  if (pg_) {
    pg_->Plain(text.constData());
    // Statements prepared before may name tables the script changed.
    pg_->ForgetStatements();
    return;
  }
  FinalizeAll();
  char* err = nullptr;
  if (sqlite3_exec(db_, text.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString t = QString::fromUtf8(err ? err : sqlite3_errmsg(db_));
    sqlite3_free(err);
    throw EDbError(t);
  }
}

int TDM::Exec(const QString& sql, const QVariantList& values) {
  RunSql(sql, values, true);
  return pg_ ? changes_ : sqlite3_changes(db_);
}

QVariant TDM::Scalar(const QString& sql, const QVariantList& values) {
  PResultSet rs = RunSql(sql, values);
  if (!rs || rs->FieldCount() == 0) return QVariant();
  return rs->Value(0, 0);
}

void TDM::LogRolledBack(const QString& where) {
  qWarning("tavisale: %s", qPrintable(where));
  try {
    RunSql("insert into syslog(eventdate,eventtype,eventcontent,operid) values(:d,:t,:c,:o)",
           {NowText(), QString::fromUtf8("系统错误"), where, app::CurOperID}, true);
  } catch (const EDbError&) {
  }
}

void TDM::BeginTrans() {
  Reopen();
  if (inTrans_) {
    RollbackTrans();
    LogRolledBack(NoTransText());
  }
  if (pg_) {
    if (trace_) trace_("BEGIN", {}, true);
    try {
      pg_->Plain("BEGIN");
    } catch (const EDbError& e) {
      // Nothing had begun: on a new connection it begins there.
      if (!pg_->Lost()) throw;
      QString why;
      if (!Reconnect(&why)) ThrowLost(e.Text());
      pg_->Plain("BEGIN");
    }
  } else
    RunSql("BEGIN IMMEDIATE", {}, true);
  inTrans_ = true;
}

void TDM::CommitTrans() {
  if (!inTrans_) return;
  if (pg_) {
    // A failed commit ends the transaction on the server as well.
    inTrans_ = false;
    if (trace_) trace_("COMMIT", {}, true);
    try {
      pg_->Commit();
    } catch (const EDbError& e) {
      if (!pg_->Lost()) throw;
      // The COMMIT may have reached the server before the connection went:
      // whether it was saved is found out by looking for it.
      qWarning("tavisale: the connection to the database server was lost at a commit: %s", qPrintable(e.Text()));
      throw EDbError(CommitUnknownText(e.Text()), kDbCommitUnknownState, e.Text());
    }
    return;
  }
  RunSql("COMMIT", {}, true);
  inTrans_ = false;
}

void TDM::RollbackTrans() {
  if (!inTrans_ || (!db_ && !pg_)) return;
  inTrans_ = false;
  if (pg_) {
    if (trace_) trace_("ROLLBACK", {}, true);
    try {
      pg_->Plain("ROLLBACK");
    } catch (const EDbError& e) {
      qWarning("tavisale: rollback failed: %s", qPrintable(e.Text()));
    }
    return;
  }
  // Statements still running would block the rollback of their table.
  for (const Cached& c : std::as_const(cache_)) sqlite3_reset(c.stmt);
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TDM::SetBusyTimeout(int ms) { g_busyTimeout = ms; }
void TDM::SetCacheSizeKb(int kb) { g_cacheKb = std::clamp(kb, 2048, 4 * 1024 * 1024); }
int TDM::CacheSizeKb() { return g_cacheKb; }

qint64 TDM::LastInsertId() const {
  if (pg_) {
    // The last value a key of this session was given (identity columns).
    try {
      if (trace_) trace_("select lastval()", {}, false);
      PResultSet rs = pg_->Run("select lastval()", {}, false, nullptr);
      return rs ? rs->Value(0, 0).toLongLong() : 0;
    } catch (const EDbError&) {
      return 0;
    }
  }
  return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int TDM::RetryCount() { return g_retries; }

void TDM::PauseBeforeRetry(int attempt, const EDbError& e) {
  ++g_retries;
  qWarning("tavisale: a posting met another till's at the same moment and is run again (%d, %s)", attempt,
           qPrintable(e.SqlState()));
  // A random pause that grows with the attempts, so two tills part.
  QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(5, 20 * attempt + 10)));
}

TTransGuard::~TTransGuard() {
  if (!done_) dm_.RollbackTrans();
}

void TTransGuard::Commit() {
  dm_.CommitTrans();
  done_ = true;
}

// ---------------------------------------------------------------- routines

void InsertRows(TDM& dm, const QString& head, const QString& marks, const QVector<QVariantList>& rows) {
  const int perRow = std::max<int>(1, static_cast<int>(marks.count(':')));
  const int batch = std::max(1, 900 / perRow);
  for (int i = 0; i < rows.size(); i += batch) {
    const int n = std::min<int>(batch, rows.size() - i);
    QString sql = head + " values";
    QVariantList values;
    values.reserve(n * perRow);
    for (int j = 0; j < n; ++j) {
      if (j) sql += ',';
      sql += marks;
      values += rows[i + j];
    }
    dm.RunSql(sql, values, true);
  }
}

bool RefreshStatistics(TDM& dm, QString* error) {
  if (!dm.IsOpen() || dm.InTransaction()) {
    if (error) *error = QString::fromUtf8(dm.IsOpen() ? "单据保存中，不能更新统计信息" : "数据库未连接");
    return false;
  }
  try {
    dm.RunSql("ANALYZE", {}, true);
    if (!dm.IsServer()) dm.RunSql("PRAGMA optimize", {}, true);
    return true;
  } catch (const EDbError& e) {
    qWarning("tavisale: the statistics could not be refreshed: %s", qPrintable(e.Text()));
    if (error) *error = e.Text();
    return false;
  }
}

QString DateText(const QDate& d) { return d.toString("yyyy-MM-dd"); }

QString NowText() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"); }
