#pragma once
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "db_config.h"
#include "money.h"

struct sqlite3;
class TPgConn;
struct sqlite3_stmt;

// SQLSTATE codes the data module gives a connection to the server that was
// lost: as a statement ran, and as a COMMIT was sent (the transaction may have
// been saved or not).
inline const char* const kDbLostState = "08006";
inline const char* const kDbCommitUnknownState = "08007";

// A database error: carries the text to show (the engine's own text, or the
// program's words around it) and, from the server, its SQLSTATE code.
class EDbError : public std::runtime_error {
 public:
  explicit EDbError(const QString& text, const QString& state = QString(), const QString& engineText = QString())
      : std::runtime_error(text.toStdString()), text_(text), state_(state), engine_(engineText) {}
  const QString& Text() const { return text_; }
  const QString& SqlState() const { return state_; }
  // The engine's own words (the text itself when the program added none).
  const QString& EngineText() const { return engine_.isEmpty() ? text_ : engine_; }
  // The connection to the server was lost: what ran is gone with it (a
  // transaction is rolled back by the server), unless CommitUnknown().
  bool ConnectionLost() const { return state_ == kDbLostState || state_ == kDbCommitUnknownState; }
  // Lost as a COMMIT was sent: the server may have saved the transaction.
  bool CommitUnknown() const { return state_ == kDbCommitUnknownState; }
  // The transaction lost to another one at the same moment (serialization
  // failure, deadlock, or a unique key such as a document number taken by
  // another till): running it again from the start is expected to succeed.
  bool Retryable() const { return state_ == "40001" || state_ == "40P01" || state_ == "23505"; }

 private:
  QString text_;
  QString state_;
  QString engine_;
};

// The rows of a query, read into memory: valid on its own after the query is
// gone. Positioned on the first row; fields are found by name without regard
// to case.
// Names of a result's columns and their index by lower-case name; shared by
// every result of one prepared statement.
struct TColumns {
  explicit TColumns(QStringList names);
  QStringList names;
  QHash<QString, int> index;
};

// One value of a query as read: a number in place, a text or blob as its
// bytes in the result's buffer (made into a QString only when asked for).
struct TCell {
  enum Kind : quint8 { Null, Int, Real, Text, Blob };
  Kind kind = Null;
  quint32 len = 0;
  union {
    qint64 i = 0;
    double d;
    qint64 off;
  };
};

class TResultSet {
 public:
  // A query's rows as read: row r, column c is cells[r * columns + c].
  TResultSet(std::shared_ptr<const TColumns> columns, std::vector<TCell> cells, QByteArray bytes);
  TResultSet(QStringList fields, std::vector<QVector<QVariant>> rows);
  TResultSet(std::shared_ptr<const TColumns> columns, std::vector<QVector<QVariant>> rows);
  // Rows laid end to end in one array (what a query reads): row r, column c
  // is values[r * columns + c].
  TResultSet(std::shared_ptr<const TColumns> columns, QVector<QVariant> values);

  int RecordCount() const { return count_; }
  int FieldCount() const { return static_cast<int>(cols_->names.size()); }
  const QStringList& FieldNames() const { return cols_->names; }
  int FieldIndex(const QString& name) const;  // -1 when absent

  bool Eof() const { return pos_ >= RecordCount(); }
  void First() { pos_ = 0; }
  void Next() { ++pos_; }
  int RecNo() const { return pos_; }
  void MoveTo(int row) { pos_ = row; }

  // Value of a field in the current row (or a given row); an unknown field
  // raises EDbError, as a misspelt column would in SQL.
  QVariant Field(const QString& name) const { return Value(pos_, name); }
  QVariant Value(int row, const QString& name) const;
  QVariant Value(int row, int col) const;

  // A whole row, and the column names shared by the rows (to build a result
  // of some of the rows without copying them).
  QVector<QVariant> RowValues(int row) const;
  const std::shared_ptr<const TColumns>& Columns() const { return cols_; }

  QString Str(const QString& name) const { return Field(name).toString(); }
  int Int(const QString& name) const { return Field(name).toInt(); }
  double Real(const QString& name) const { return Field(name).toDouble(); }
  bool Bool(const QString& name) const { return Field(name).toInt() != 0; }
  Money Cur(const QString& name) const { return Money::FromVariant(Field(name)); }
  bool IsNull(const QString& name) const { return Field(name).isNull(); }

 private:
  std::shared_ptr<const TColumns> cols_;
  std::vector<QVector<QVariant>> rows_;  // rows built by callers, or
  QVector<QVariant> flat_;               // a query's rows end to end, or
  std::vector<TCell> cells_;             // as read, texts in bytes_
  QByteArray bytes_;
  QVariant CellValue(const TCell& c) const;
  int count_ = 0;
  int pos_ = 0;
};
using PResultSet = std::shared_ptr<TResultSet>;

// The data module: the one connection of the program to its database file.
class TDM {
 public:
  TDM();
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // The program's instance (created on first use).
  static TDM& Instance();

  // Opens an existing database file with its key; never creates one. On
  // failure returns false with the engine's text in *error.
  bool Open(const QString& path, const QString& key, QString* error);
  // Connects to the shop's database on a PostgreSQL server; on failure returns
  // false with "无法连接数据库服务器：" and the server's reason in *error (and
  // the reason alone in *engineText).
  bool Open(const TDbConfig& cfg, QString* error, QString* engineText = nullptr);
  // Closes; a transaction still open is rolled back (and logged).
  void Close();
  bool IsOpen() const { return db_ != nullptr || pg_ != nullptr; }
  // Whether the database is on a server (else the file).
  bool IsServer() const { return pg_ != nullptr; }
  // The message of a connection to the server that was lost: what happened
  // and what to do, then the engine's text. A statement that meets a lost
  // connection raises EDbError with it (kDbLostState); the next statement
  // connects again. A statement that can be run again without harm (BEGIN,
  // or a query outside a transaction) is run once more on a new connection
  // first, so a server restarted meanwhile is not noticed at all.
  static QString LostText(const QString& engineText);
  // The same for a COMMIT that was cut off (kDbCommitUnknownState): the
  // server may or may not have saved it.
  static QString CommitUnknownText(const QString& engineText);
  const QString& Path() const { return path_; }
  const TDbConfig& Config() const { return cfg_; }

  // Runs one statement. Parameters ":name" take the values by position of
  // occurrence (the first value for the first parameter in the text, and so
  // on; missing ones are NULL). With execute the statement runs as a command
  // and the result is null; else the rows are returned, or null when there
  // are none. Errors raise EDbError. *success is false until it ran.
  PResultSet RunSql(const QString& sql, const QVariantList& values = {}, bool execute = false,
                    bool* success = nullptr);
  // Runs statements separated by ';' without parameters (schema scripts).
  void ExecScript(const QString& script);
  // Shorthand for commands; returns the number of rows changed.
  int Exec(const QString& sql, const QVariantList& values = {});
  // First column of the first row, or an invalid QVariant when no row.
  QVariant Scalar(const QString& sql, const QVariantList& values = {});

  // A transaction still open when another begins is rolled back (and
  // logged): half a posting must never become permanent.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return inTrans_; }

  qint64 LastInsertId() const;
  // How long a statement waits for another program's lock (milliseconds).
  static void SetBusyTimeout(int ms);
  // Pages the connection keeps in memory, in KiB (from the settings; applies
  // to connections opened afterwards).
  static void SetCacheSizeKb(int kb);
  static int CacheSizeKb();
  // This connection, when opened afterwards, only reads: the file is opened
  // read-only (and refuses writes), the server's session starts read-only
  // transactions. For programs that only look at the shop.
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool ReadOnly() const { return readOnly_; }
  // DM() on the calling thread answers `dm` (null: the program's connection
  // again): a thread that reads beside the program's connection uses a
  // connection of its own through the same routines.
  static void SetThreadInstance(TDM* dm);
  static constexpr int kDefaultCacheMb = 64;
  // The file's connection; null on the server (callers check).
  sqlite3* Handle() const { return db_; }

  // Rewrites the program's SQL dialect for the engine: ":name" to positional
  // parameters, True/False to 1/0, left(/right( to the registered functions,
  // the index hints "noindex(expr)" to "+(expr)" and "table use index(ix)"
  // to "table indexed by ix".
  static QString TranslateSql(const QString& sql, int* paramCount);
  // The same for the server: ":name" to $1.., ifnull to coalesce, like to
  // ilike (case-insensitive as on the file), "collate nocase" dropped (such
  // columns are case-insensitive there), "insert or ignore" to "on conflict
  // do nothing", glob to a regular expression, two-argument max/min to
  // greatest/least, "limit -1" to "limit all", [name] to name; the index
  // hints give way to the server's own planning ("noindex(expr)" to
  // "(expr)", "use index(ix)" dropped).
  static QString TranslateServerSql(const QString& sql, int* paramCount);

  // Runs a posting. On the server a transaction that lost to another till at
  // the same moment (see EDbError::Retryable) is rolled back and run again,
  // a few times, after a short random pause; the cashier never sees it. A
  // posting that catches EDbError itself calls WillRetry() in its handler
  // and throws the error on when it is true.
  template <class F>
  auto RunPosting(F&& posting) -> decltype(posting());
  bool WillRetry(const EDbError& e) const {
    return pg_ && retryLeft_ > 0 && !inTrans_ && e.Retryable();
  }
  // How many postings were run again (for the tests and the log).
  static int RetryCount();

  // A debug hook that hears every statement this module sends, before it
  // runs: the text as the program wrote it (BEGIN, COMMIT and ROLLBACK as
  // such on the server) and its values. Benchmarks replay what a posting
  // runs with it. Empty: none (the default).
  using TTrace = std::function<void(const QString& sql, const QVariantList& values, bool execute)>;
  void SetTrace(TTrace trace) { trace_ = std::move(trace); }

 private:
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    int params = 0;
    std::shared_ptr<const TColumns> columns;
  };
  Cached& Prepare(const QString& sql);
  void Bind(sqlite3_stmt* st, int params, const QVariantList& values, std::vector<QByteArray>& hold);
  void FinalizeAll();
  void Reopen();
  // On the server: a new connection in place of a lost one; false (with the
  // engine's reason) when the server cannot be reached.
  bool Reconnect(QString* engineText);
  // A statement on the server; a lost connection is told in the program's words.
  PResultSet RunServer(const QString& sql, const QVariantList& values, bool execute);
  [[noreturn]] void ThrowLost(const QString& engineText);
  void LogRolledBack(const QString& where);

  void PauseBeforeRetry(int attempt, const EDbError& e);

  sqlite3* db_ = nullptr;
  std::unique_ptr<TPgConn> pg_;
  TDbConfig cfg_;
  int changes_ = 0;
  int retryLeft_ = 0;
  QString path_;
  QString key_;
  bool inTrans_ = false;
  bool readOnly_ = false;
  QHash<QString, Cached> cache_;
  TTrace trace_;
};

// The program's data module.
inline TDM& DM() { return TDM::Instance(); }

template <class F>
auto TDM::RunPosting(F&& posting) -> decltype(posting()) {
  constexpr int kAttempts = 8;
  if (!pg_ || inTrans_ || retryLeft_ > 0) return posting();
  for (int attempt = 1;; ++attempt) {
    retryLeft_ = kAttempts - attempt;
    struct Reset {
      int& r;
      ~Reset() { r = 0; }
    } reset{retryLeft_};
    try {
      return posting();
    } catch (const EDbError& e) {
      if (inTrans_) RollbackTrans();
      if (attempt >= kAttempts || !e.Retryable()) throw;
      PauseBeforeRetry(attempt, e);
    }
  }
}

// Rolls back on scope exit unless committed: the form every posting takes.
class TTransGuard {
 public:
  explicit TTransGuard(TDM& dm = DM()) : dm_(dm) { dm_.BeginTrans(); }
  ~TTransGuard();
  void Commit();
  TTransGuard(const TTransGuard&) = delete;
  TTransGuard& operator=(const TTransGuard&) = delete;

 private:
  TDM& dm_;
  bool done_ = false;
};

// Inserts many rows with one statement per batch: `head` ("insert into T(a,b)")
// followed by " values" and `marks` ("(:a,:b)") once per row of the batch,
// the rows' values in order. A statement of many rows costs the engine its
// per-statement work once (with triggers on the file: copying each page it
// touches aside, encrypted, in case the statement fails), so a bulk load
// goes several times faster than row by row. Batches keep under the file
// engine's 999 parameters.
void InsertRows(TDM& dm, const QString& head, const QString& marks, const QVector<QVariantList>& rows);

// Named routines the windows call.
inline PResultSet RunSql(const QString& sql, const QVariantList& values = {}, bool execute = false) {
  return DM().RunSql(sql, values, execute);
}
// Whether a query finds at least one row.
inline bool SqlExists(const QString& sql, const QVariantList& values = {}) { return DM().RunSql(sql, values) != nullptr; }
inline void BeginTrans() { DM().BeginTrans(); }
inline void CommitTrans() { DM().CommitTrans(); }
inline void RollbackTrans() { DM().RollbackTrans(); }
inline bool InTransaction() { return DM().InTransaction(); }

// Refreshes the statistics the engine plans its queries by (ANALYZE), at a
// quiet moment: after a backup or a restore. Takes seconds on a big shop;
// false (and logged, the engine's text in *error) when it could not run, e.g.
// while another program writes. The file then also optimizes what it keeps
// for planning (`pragma optimize`).
bool RefreshStatistics(TDM& dm = DM(), QString* error = nullptr);

// Date and moment texts as the database holds them.
QString DateText(const QDate& d);
QString NowText();
