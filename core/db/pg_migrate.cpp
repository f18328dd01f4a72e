/*
 * Moves a shop's rows from a SQLite file into PostgreSQL tables and checks the result. CopyTables
 * reads the server's catalog (ServerTables) and matches the file's tables and columns to it
 * without regard to case. It then opens a read transaction on the file and one transaction on the
 * server, and runs CopyTable for each table. CopyTable streams the rows as COPY text built by
 * AppendValue, resets the serial sequences, and compares row counts and column sums. BuildFresh
 * runs a builder in a new timestamped database that is renamed onto the target only on success;
 * MigrateShop supplies a builder that makes the schema, loads the search indexes in bulk around
 * CopyTables, and runs ANALYZE.
 */
#include "pg_migrate.h"
#include "gram_index.h"

#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dm.h"
#include "pg_admin.h"

namespace pgmigrate {
namespace {
// Turns the UTF-8 literals of the report's messages into QStrings.
QString U(const char* s) { return QString::fromUtf8(s); }

using Int128 = __int128;

// How a value goes into a server column.
enum class Kind { Text, Bool, Integer, Numeric, Float, Bytea, Temporal };

// One column present on both sides; AppendValue adds each value it sends to the column's sums, and
// CopyTable compares those sums with the server's.
struct Column {
  QString fileName;    // as the file names it
  QString serverName;  // as the server names it
  Kind kind = Kind::Text;
  int scale = -1;      // decimals of a numeric column; -1: none given
  bool serial = false; // filled from a sequence when not given
  // The sum of the values sent: exact (scaled by 10^scale) or, for columns
  // without a fixed scale, approximate.
  Int128 exactSum = 0;
  // Used for Float columns and for numeric columns without a scale, where Exact() is false.
  long double floatSum = 0;
  qint64 rounded = 0;  // values with more decimals than the column keeps
  bool Summed() const { return kind == Kind::Integer || kind == Kind::Numeric || kind == Kind::Float; }
  bool Exact() const { return kind == Kind::Integer || (kind == Kind::Numeric && scale >= 0); }
  // An integer column sums as whole numbers. A numeric column without a scale returns -1, but
  // Exact() is false for it, so Scaled never receives -1.
  int Scale() const { return kind == Kind::Integer ? 0 : scale; }
};

// PgResult frees the result with PQclear on every exit, including when a Failure is thrown.
struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultCloser>;

// The exception that carries a message to CopyTables, which puts it in rep.error.
struct Failure {
  QString text;
};

// Quotes through the server's own escaping; a null result from libpq is turned into a Failure.
QString Ident(PGconn* c, const QString& name) {
  const QByteArray n = name.toUtf8();
  char* q = PQescapeIdentifier(c, n.constData(), size_t(n.size()));
  if (!q) throw Failure{pgadmin::LastError(c)};
  const QString out = QString::fromUtf8(q);
  PQfreemem(q);
  return out;
}

// SQLite quoting by doubling inner quotes: a"b becomes "a""b".
QString FileIdent(const QString& name) { return '"' + QString(name).replace('"', "\"\"") + '"'; }

// Parameters are sent as text with no types given, so the server infers them. Every QByteArray is
// made before any pointer is taken, so no pointer is taken while the vector is still growing. Any
// status other than command-ok or tuples-ok throws.
PgResult Query(PGconn* c, const QString& sql, const QStringList& values = {}) {
  std::vector<QByteArray> bytes;
  std::vector<const char*> ptrs;
  for (const QString& v : values) bytes.push_back(v.toUtf8());
  for (const QByteArray& b : bytes) ptrs.push_back(b.constData());
  PgResult r(PQexecParams(c, sql.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0));
  const ExecStatusType s = PQresultStatus(r.get());
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) throw Failure{pgadmin::LastError(c)};
  return r;
}

// SQL null and empty text both give an empty string; the sum of an empty table therefore shows as
// isEmpty().
QString Value(const PgResult& r, int row, int col) {
  return PQgetisnull(r.get(), row, col) ? QString() : QString::fromUtf8(PQgetvalue(r.get(), row, col));
}

// Takes information_schema's data_type text. The "time" prefix also covers "time with time zone";
// any other type, such as character varying or citext, is sent as text.
Kind KindOf(const QString& dataType) {
  if (dataType == "integer" || dataType == "bigint" || dataType == "smallint") return Kind::Integer;
  if (dataType == "numeric") return Kind::Numeric;
  if (dataType == "real" || dataType == "double precision") return Kind::Float;
  if (dataType == "boolean") return Kind::Bool;
  if (dataType == "bytea") return Kind::Bytea;
  if (dataType == "date" || dataType.startsWith("timestamp") || dataType.startsWith("time")) return Kind::Temporal;
  return Kind::Text;
}

// A decimal text ("-12.5", "1e-05", "3") as an integer scaled by 10^scale,
// rounded half away from zero as the server rounds into numeric(p,scale).
bool Scaled(const QByteArray& text, int scale, Int128* out, bool* rounded = nullptr) {
  // Worked example: "-12.5" at scale 2 gives digits "125", exp -1 and shift 1, so 1250, returned
  // as -1250.
  const QByteArray t = text.trimmed();
  int i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  QByteArray digits;
  int exp = 0;
  bool dot = false, any = false;
  for (; i < t.size(); ++i) {
    const char ch = t[i];
    if (ch >= '0' && ch <= '9') {
      any = true;
      // Leading zeros are dropped, so the 36-digit limit counts only significant digits. Each
      // digit after the dot still lowers exp, even a dropped zero.
      if (!(digits.isEmpty() && ch == '0')) digits += ch;
      if (dot) --exp;
    } else if (ch == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  // A text without any digit, such as "", "." or "-", is not a number.
  if (!any) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    bool ok = false;
    const int e = t.mid(i + 1).toInt(&ok);
    if (!ok || e > 400 || e < -400) return false;
    exp += e;
    i = int(t.size());
  }
  // Trailing characters such as "12abc" make the whole text fail; AppendValue then leaves the
  // value out of the file's sum.
  if (i != t.size()) return false;
  // value = digits * 10^exp; scaled = digits * 10^(exp + scale).
  const int shift = exp + scale;
  // Keeping the value below 10^36 leaves it under the Int128 maximum of about 1.7e38, so neither
  // the digit loop nor the scaling loop can overflow.
  if (digits.size() + std::max(shift, 0) > 36) return false;
  Int128 v = 0;
  for (char d : digits) v = v * 10 + (d - '0');
  if (shift >= 0) {
    for (int k = 0; k < shift; ++k) v *= 10;
  } else if (-shift > digits.size()) {
    if (rounded && v != 0) *rounded = true;
    v = 0;  // below half a unit
  } else {
    Int128 p = 1;
    for (int k = 0; k < -shift; ++k) p *= 10;
    const Int128 q = v / p, r = v % p;
    if (rounded && r != 0) *rounded = true;
    // Rounds the magnitude half up, and the sign is applied afterwards, so halves round away from
    // zero. Example: "0.125" at scale 2 gives q=12 and r=5 with p=10, and 2r>=p, so 13, that is
    // 0.13.
    v = q + (2 * r >= p ? 1 : 0);
  }
  *out = neg ? -v : v;
  return true;
}

// The inverse of Scaled for the report. Example: -1250 at scale 2 gives "-12.50"; 5 at scale 4 is
// padded to "00005" and gives "0.0005".
QString ScaledText(Int128 v, int scale) {
  const bool neg = v < 0;
  if (neg) v = -v;
  QByteArray d;
  do {
    d.prepend(char('0' + int(v % 10)));
    v /= 10;
  } while (v > 0);
  while (d.size() <= scale) d.prepend('0');
  if (scale > 0) d.insert(d.size() - scale, '.');
  return QString::fromLatin1((neg ? "-" : "") + d);
}

// COPY text format treats backslash, newline, carriage return and tab as escapes or separators, so
// only those are escaped; every other byte passes through.
void AppendEscaped(QByteArray& out, const char* p, int n) {
  for (int k = 0; k < n; ++k) {
    const char ch = p[k];
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += ch;
    }
  }
}

// The shortest text that reads back as the same double.
QByteArray NumberText(double d) { return QByteArray::number(d, 'g', QLocale::FloatingPointShortest); }

// One value of the file into a line of COPY text, its number added to the column's sum.
void AppendValue(QByteArray& line, sqlite3_stmt* st, int i, Column& col) {
  const int type = sqlite3_column_type(st, i);
  // \N is COPY's null.
  if (type == SQLITE_NULL) {
    line += "\\N";
    return;
  }
  QByteArray text;
  if (type == SQLITE_INTEGER) {
    const qint64 v = sqlite3_column_int64(st, i);
    // Any nonzero number in a yes/no column becomes t.
    text = col.kind == Kind::Bool ? QByteArray(v ? "t" : "f") : QByteArray::number(v);
  } else if (type == SQLITE_FLOAT) {
    const double v = sqlite3_column_double(st, i);
    text = col.kind == Kind::Bool ? QByteArray(v != 0 ? "t" : "f") : NumberText(v);
  } else if (type == SQLITE_BLOB && col.kind == Kind::Bytea) {
    const auto* b = static_cast<const char*>(sqlite3_column_blob(st, i));
    line += "\\\\x";
    line += QByteArray(b, sqlite3_column_bytes(st, i)).toHex();
    return;
  } else {
    // sqlite3_column_text may return null for an empty value, hence the fallback to "".
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    text = QByteArray(p ? p : "", sqlite3_column_bytes(st, i));
    // An empty text in a number, date or yes/no column is no value.
    if (col.kind != Kind::Text && col.kind != Kind::Bytea && text.trimmed().isEmpty()) {
      line += "\\N";
      return;
    }
  }
  // The sum is taken from the same text that is sent. A numeric text that Scaled rejects adds
  // nothing, and a float text that does not parse adds 0.
  if (col.Summed()) {
    if (col.Exact()) {
      Int128 v = 0;
      bool r = false;
      if (Scaled(text, col.Scale(), &v, &r)) col.exactSum += v;
      if (r) ++col.rounded;
    } else {
      col.floatSum += text.trimmed().toDouble();
    }
  }
  AppendEscaped(line, text.constData(), int(text.size()));
}

// PQputCopyData queues the data and returns 1; any other result is a failure. The buffer is
// cleared so it can be reused for the next chunk.
void PutCopy(PGconn* pg, QByteArray& buf) {
  if (buf.isEmpty()) return;
  if (PQputCopyData(pg, buf.constData(), int(buf.size())) != 1) throw Failure{pgadmin::LastError(pg)};
  buf.clear();
}

// From ServerTables only serverName and the columns are filled; CopyTables adds fileName.
struct Table {
  QString fileName, serverName;
  QList<Column> columns;
};

// The file's tables: ordinary ones, not the engine's own nor virtual ones.
QStringList FileTables(TDM& file) {
  QStringList out;
  // The '!' escape makes the underscore literal, so only names beginning with "sqlite_" are left
  // out.
  PResultSet rs = file.RunSql(
      "select name from sqlite_master where type='table' and name not like 'sqlite!_%' escape '!' "
      "and coalesce(sql,'') not like 'CREATE VIRTUAL%' order by name");
  for (int r = 0; rs && r < rs->RecordCount(); ++r) out << rs->Value(r, 0).toString();
  return out;
}

QStringList FileColumns(TDM& file, const QString& table) {
  QStringList out;
  PResultSet rs = file.RunSql("PRAGMA table_info(" + FileIdent(table) + ")");
  for (int r = 0; rs && r < rs->RecordCount(); ++r) out << rs->Value(r, "name").toString();
  return out;
}

// Counted within the file's read transaction, so the count matches the rows that CopyTable
// streams.
qint64 FileCount(TDM& file, const QString& table) {
  return file.Scalar("select count(*) from " + FileIdent(table)).toLongLong();
}

// Copies one table; its rows on the server are replaced.
void CopyTable(TDM& file, PGconn* pg, Table& t, Report& rep) {
  const QString target = Ident(pg, t.serverName);
  QStringList cols, sel;
  for (const Column& c : t.columns) {
    cols << Ident(pg, c.serverName);
    sel << FileIdent(c.fileName);
  }
  // Both the disabling and the delete run inside CopyTables' server transaction, so a rollback
  // undoes them together.
  Query(pg, "alter table " + target + " disable trigger user");
  Query(pg, "delete from " + target);
  {
    // The column list and the file's select use the same order, so each tab-separated field lands
    // in its own column.
    PgResult r(PQexec(pg, ("copy " + target + " (" + cols.join(',') + ") from stdin").toUtf8().constData()));
    if (PQresultStatus(r.get()) != PGRES_COPY_IN) throw Failure{pgadmin::LastError(pg)};
  }
  sqlite3_stmt* st = nullptr;
  const QByteArray sql = ("select " + sel.join(',') + " from " + FileIdent(t.fileName)).toUtf8();
  // A COPY is already in progress here, so it has to be ended with an error before the Failure is
  // thrown; otherwise the connection stays in copy mode.
  if (sqlite3_prepare_v2(file.Handle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
    const QString e = QString::fromUtf8(sqlite3_errmsg(file.Handle()));
    PQputCopyEnd(pg, "abandoned");
    PQclear(PQgetResult(pg));
    throw Failure{e};
  }
  // Finalizes the statement on every way out, including throws.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> hold(st, sqlite3_finalize);
  QByteArray buf;
  buf.reserve(1 << 20);
  int rc;
  QString readError;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int i = 0; i < t.columns.size(); ++i) {
      if (i) buf += '\t';
      AppendValue(buf, st, i, t.columns[i]);
    }
    buf += '\n';
    // Flushes once the buffer is within 4 KiB of 1 MiB. One large row can still make the buffer
    // grow past the limit.
    if (buf.size() > (1 << 20) - 4096) PutCopy(pg, buf);
  }
  if (rc != SQLITE_DONE) readError = QString::fromUtf8(sqlite3_errmsg(file.Handle()));
  // After a read error the unsent rows are dropped, and the error message given to PQputCopyEnd
  // makes the server abort the COPY.
  if (readError.isEmpty()) PutCopy(pg, buf);
  if (PQputCopyEnd(pg, readError.isEmpty() ? nullptr : "file read failed") != 1) throw Failure{pgadmin::LastError(pg)};
  // libpq needs the results read until it returns null before the next command can be sent.
  for (PGresult* res; (res = PQgetResult(pg));) {
    PgResult r(res);
    if (PQresultStatus(res) != PGRES_COMMAND_OK)
      throw Failure{readError.isEmpty() ? QString::fromUtf8(PQresultErrorMessage(res)).simplified() : readError};
  }
  if (!readError.isEmpty()) throw Failure{readError};
  Query(pg, "alter table " + target + " enable trigger user");
  // Serial columns go on after the highest value now in the table.
  for (const Column& c : t.columns)
    if (c.serial)
      Query(pg,
            "select setval(pg_get_serial_sequence($1, $2), greatest(coalesce(max(" + Ident(pg, c.serverName) +
                "), 1), 1), max(" + Ident(pg, c.serverName) + ") is not null) from " + target,
            {target, c.serverName});

  for (const Column& c : t.columns)
    if (c.rounded > 0)
      rep.notes << U("表 %1 列 %2：%3 个值的小数多于 %4 位，已四舍五入")
                       .arg(t.serverName, c.serverName)
                       .arg(c.rounded)
                       .arg(c.Scale());

  // The check: rows, and the sum of every number column, on both sides.
  TableReport tr;
  tr.table = t.serverName;
  // The file's count is taken separately, so a row the server rejected or lost shows up as a row
  // mismatch.
  tr.fileRows = FileCount(file, t.fileName);
  QStringList sums{"count(*)"};
  QList<int> summed;
  for (int i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].Summed()) {
      // The ::text cast returns the exact numeric sum, which Scaled then parses at the column's
      // scale.
      sums << "sum(" + Ident(pg, t.columns[i].serverName) + ")::text";
      summed << i;
    }
  const PgResult r = Query(pg, "select " + sums.join(',') + " from " + target);
  // An aggregate without group by always returns one row, so row 0 exists even for an empty table.
  tr.serverRows = Value(r, 0, 0).toLongLong();
  if (tr.serverRows != tr.fileRows)
    rep.mismatches << U("表 %1：行数 文件 %2，服务器 %3").arg(t.serverName).arg(tr.fileRows).arg(tr.serverRows);
  for (int k = 0; k < summed.size(); ++k) {
    const Column& c = t.columns[summed[k]];
    const QString server = Value(r, 0, k + 1);
    bool same;
    QString fileText;
    if (c.Exact()) {
      Int128 s = 0;
      // A null server sum, from no rows or only nulls, matches a file sum of 0.
      same = server.isEmpty() ? c.exactSum == 0 : (Scaled(server.toLatin1(), c.Scale(), &s) && s == c.exactSum);
      fileText = ScaledText(c.exactSum, c.Scale());
    } else {
      const long double s = server.isEmpty() ? 0 : server.toDouble();
      // The tolerance is relative, with a floor of 1. Example: a file sum of 1e6 allows a
      // difference of up to 1e-3.
      same = std::fabs(double(s - c.floatSum)) <= 1e-9 * std::max(1.0, std::fabs(double(c.floatSum)));
      fileText = QString::number(double(c.floatSum), 'g', QLocale::FloatingPointShortest);
    }
    if (!same)
      rep.mismatches << U("表 %1 列 %2：合计 文件 %3，服务器 %4")
                            .arg(t.serverName, c.serverName, fileText, server.isEmpty() ? "0" : server);
  }
  // The table is reported even when it mismatches; CopyTables aborts after all tables, so every
  // mismatch gets listed.
  rep.tables << tr;
}

// The server's tables of the current schema and their columns.
QHash<QString, Table> ServerTables(PGconn* pg) {
  QHash<QString, Table> out;
  const PgResult r = Query(
      pg,
      "select c.table_name, c.column_name, c.data_type, c.numeric_scale, "
      "(c.column_default like 'nextval(%' or c.is_identity = 'YES'), c.is_generated "
      "from information_schema.columns c join information_schema.tables t "
      "on t.table_schema = c.table_schema and t.table_name = c.table_name "
      "where c.table_schema = current_schema() and t.table_type = 'BASE TABLE' "
      "order by c.table_name, c.ordinal_position");
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const QString table = Value(r, i, 0);
    // The key is lowercased for matching; serverName keeps the server's own case. The entry is
    // created before the generated-column check, so a table whose columns are all generated still
    // appears, with no columns.
    Table& t = out[table.toLower()];
    t.serverName = table;
    // Columns that are always generated are left out because COPY cannot write them.
    if (Value(r, i, 5) == "ALWAYS") continue;  // computed by the server
    Column c;
    c.serverName = Value(r, i, 1);
    c.kind = KindOf(Value(r, i, 2));
    const QString scale = Value(r, i, 3);
    c.scale = scale.isEmpty() || c.kind != Kind::Numeric ? -1 : scale.toInt();
    // libpq gives a boolean as "t"; when there is no default and no identity the value is null and
    // the column is not serial.
    c.serial = Value(r, i, 4) == "t";
    t.columns << c;
  }
  return out;
}
}  // namespace

Report CopyTables(TDM& file, PGconn* pg) {
  Report rep;
  // Set only while the server transaction is open, so the failure path knows to roll it back.
  bool begun = false;
  try {
    QHash<QString, Table> server = ServerTables(pg);
    QList<Table> work;
    for (const QString& name : FileTables(file)) {
      auto it = server.find(name.toLower());
      if (it == server.end()) {
        // The note includes the row count, so data left behind is visible in the report.
        rep.notes << U("表 %1（%2 行）在服务器上没有，未复制").arg(name).arg(FileCount(file, name));
        continue;
      }
      Table t;
      t.fileName = name;
      t.serverName = it->serverName;
      QHash<QString, Column> byName;
      for (const Column& c : it->columns) byName.insert(c.serverName.toLower(), c);
      for (const QString& col : FileColumns(file, name)) {
        auto c = byName.find(col.toLower());
        if (c == byName.end()) {
          // An unmatched column that holds data stops the move before any transaction begins; one
          // that holds only nulls or blanks only gets a note.
          const qint64 used = file.Scalar("select count(*) from " + FileIdent(name) + " where " + FileIdent(col) +
                                          " is not null and " + FileIdent(col) + " <> ''")
                                  .toLongLong();
          if (used > 0)
            throw Failure{U("表 %1 的列 %2 在服务器上没有，其中 %3 行有数据").arg(name, col).arg(used)};
          rep.notes << U("表 %1 的列 %2 在服务器上没有（其中没有数据），未复制").arg(name, col);
          continue;
        }
        c->fileName = col;
        t.columns << *c;
      }
      // A table without any matched column is skipped and gets no note.
      if (!t.columns.isEmpty()) work << t;
    }
    // A read transaction on the file holds one state of it for the whole copy.
    file.BeginTrans();
    // Begun only after the file's read transaction, so every table is read from one state of the
    // file.
    Query(pg, "begin");
    begun = true;
    for (Table& t : work) {
      try {
        CopyTable(file, pg, t, rep);
      } catch (const Failure& f) {
        throw Failure{U("复制表 %1 失败：%2").arg(t.serverName, f.text)};
      }
    }
    // Mismatches are checked after all tables are copied, so the report lists them all before the
    // rollback.
    if (!rep.mismatches.isEmpty()) throw Failure{U("复制后的数据与文件不符")};
    Query(pg, "commit");
    begun = false;
    // Nothing was written to the file, so its read transaction ends with a rollback.
    file.RollbackTrans();
    rep.ok = true;
  } catch (const Failure& f) {
    rep.error = f.text;
  } catch (const EDbError& e) {
    rep.error = U("读取数据库文件失败：%1").arg(e.Text());
  }
  if (!rep.ok) {
    if (begun) PQclear(PQexec(pg, "rollback"));
    if (file.InTransaction()) file.RollbackTrans();
    // A failed report lists no copied tables.
    rep.tables.clear();
  }
  return rep;
}

Report BuildFresh(const TDbConfig& target, const QString& purpose, const QString& refusal, const Builder& build) {
  Report rep;
  QString err;
  // A negative result is an error; zero means the database does not exist yet.
  const int exists = pgadmin::DatabaseExists(target, target.dbname, &err);
  if (exists < 0) {
    rep.error = err;
    return rep;
  }
  if (exists) {
    PGconn* c = pgadmin::Connect(target, target.dbname, &err);
    if (!c) {
      rep.error = err;
      return rep;
    }
    PGresult* r = PQexec(c,
                         "select count(*) from information_schema.tables "
                         "where table_schema not in ('pg_catalog', 'information_schema')");
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    const qint64 tables = ok ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong() : -1;
    if (!ok) err = pgadmin::LastError(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) {
      rep.error = err;
      return rep;
    }
    if (tables > 0) {
      rep.error = QString(refusal).arg(target.dbname).arg(tables);
      return rep;
    }
  }
  TDbConfig fresh = target;
  // The stamp is to the second, so two builds with the same purpose in the same second get the
  // same name.
  fresh.dbname = target.dbname + "_" + purpose + "_" + QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
  if (!pgadmin::CreateDatabase(target, fresh.dbname, &err)) {
    rep.error = err;
    return rep;
  }
  // The fresh database is dropped and any error from that is ignored; returns a copy of rep with
  // the reason.
  const auto fail = [&](const QString& why) {
    pgadmin::DropDatabase(target, fresh.dbname, nullptr);
    rep.ok = false;
    rep.error = why;
    rep.tables.clear();
    return rep;
  };
  // Set false first, so a builder that returns true without setting rep->ok still counts as a
  // failure.
  rep.ok = false;
  if (!build(fresh, &rep) || !rep.ok) return fail(rep.error);
  // The empty database of the shop's name gives way to the filled one.
  if (exists && !pgadmin::DropDatabase(target, target.dbname, &err)) return fail(err);
  if (!pgadmin::RenameDatabase(target, fresh.dbname, target.dbname, &err, true)) return fail(err);
  return rep;
}

Report MigrateShop(TDM& file, const TDbConfig& target, const SchemaMaker& makeSchema) {
  return BuildFresh(target, "migrate", U("服务器上的数据库 %1 已有 %2 张数据表：只能迁移到新的或空的数据库"),
                    [&](const TDbConfig& fresh, Report* rep) {
                      QString err;
                      // The schema is made in the fresh database, which is known to exist and be
                      // empty.
                      if (!makeSchema(fresh, &err)) {
                        rep->error = U("无法在服务器上建立数据表：%1").arg(err);
                        return false;
                      }
                      PGconn* c = pgadmin::Connect(fresh, fresh.dbname, &err);
                      if (!c) {
                        rep->error = err;
                        return false;
                      }
                      // The search indexes take the copied rows in bulk, then all at once.
                      const auto run = [&](const QStringList& sqls) {
                        for (const QString& sql : sqls) {
                          PGresult* r = PQexec(c, sql.toUtf8().constData());
                          const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
                          PQclear(r);
                          if (!ok) {
                            rep->ok = false;
                            rep->error = QString::fromUtf8(PQerrorMessage(c)).trimmed();
                            return false;
                          }
                        }
                        return true;
                      };
                      if (!run(gramindex::ServerLoadStart())) {
                        PQfinish(c);
                        return false;
                      }
                      *rep = CopyTables(file, c);
                      // A failure here sets rep->ok to false, so the builder returns false and
                      // BuildFresh drops the database.
                      if (rep->ok) run(gramindex::ServerLoadEnd());
                      // The planner's statistics of the rows just written:
                      // without them the first searches and lists are
                      // planned blind until the server's own analysis comes.
                      if (rep->ok) PQclear(PQexec(c, "ANALYZE"));
                      PQfinish(c);
                      return rep->ok;
                    });
}

}  // namespace pgmigrate
