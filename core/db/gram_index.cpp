#include "gram_index.h"

#include <sqlcipher/sqlite3.h>

#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dm.h"
#include "like_text.h"

namespace gramindex {

namespace {

// One indexed table: its index table, the key column there and in the
// table, and the searched columns.
struct TSide {
  const char* gramTable;
  // Whether the index table has an index of its key: the goods part, the
  // largest, does without and deletes a row's grams by computing them again.
  bool keyIndex;
  const char* keyColumn;  // in the index table
  const char* keyDecl;    // its declaration
  const char* table;
  const char* tableKey;   // the key in the table
  QStringList columns;
};

const TSide kStyle{"StyleGram", true, "StyleID", "StyleID TEXT COLLATE NOCASE NOT NULL", "GoodsInfo", "StyleID",
                   {"StyleID", "GoodsName", "JianMa"}};
const TSide kGoods{"GoodsGram", false, "ID", "ID INTEGER NOT NULL", "GoodsDetailInfo", "ID",
                   {"GoodsID", "Barcode", "ColorName", "SizeName"}};
const TSide kClient{"ClientGram", true, "ClientID", "ClientID TEXT COLLATE NOCASE NOT NULL", "ClientInfo", "ClientID",
                    {"ClientID", "ClientName", "JianMa", "CardID", "Tel", "Mobile", "Remark"}};
const TSide* const kSides[] = {&kStyle, &kGoods, &kClient};

// The grams of the values v of `source` (a select giving columns v and key):
// rows (g, key).
QString GramsOf(const QString& source) {
  const QString max = QString::number(kMaxIndexed);
  return "select lower(substr(v,n,3)) as g,key from (" + source + "),GramPos where n<=length(v)-2 and length(v)<=" + max +
         " union all select lower(substr(v,n,6)),key from (" + source + "),GramPos where n<=length(v)-5 and length(v)<=" +
         max + " union all select '',key from (" + source + ") where length(v)>" + max;
}

// The values of one row in a trigger (prefix "new." or "old.").
QString RowSource(const TSide& s, const QString& prefix) {
  QStringList parts;
  for (const QString& c : s.columns) parts << "select " + prefix + c + " as v," + prefix + s.tableKey + " as key";
  return parts.join(" union all ");
}

// The values of every row of the table.
QString TableSource(const TSide& s) {
  QStringList parts;
  for (const QString& c : s.columns) parts << QString("select %1 as v,%2 as key from %3").arg(c, s.tableKey, s.table);
  return parts.join(" union all ");
}

QString Lower(const char* s) { return QString::fromLatin1(s).toLower(); }

}  // namespace

QStringList SchemaStatements() {
  QStringList out;
  out << "CREATE TABLE IF NOT EXISTS GramPos(n INTEGER PRIMARY KEY)";
  for (const TSide* s : kSides) {
    const QString t = s->gramTable, k = s->keyColumn, low = Lower(s->gramTable);
    out << QString("CREATE TABLE IF NOT EXISTS %1(Gram TEXT NOT NULL,%2,PRIMARY KEY(Gram,%3)) WITHOUT ROWID")
               .arg(t, s->keyDecl, k);
    const QString insertNew = QString("INSERT OR IGNORE INTO %1(Gram,%2) SELECT g,key FROM (%3);")
                                  .arg(t, k, GramsOf(RowSource(*s, "new.")));
    QString deleteOld, deleteNew;
    if (s->keyIndex) {
      // The index of the key, for deletes. An insert clears the key's grams
      // first: a row replaced by "insert or replace" leaves no delete trigger
      // behind.
      out << QString("CREATE INDEX IF NOT EXISTS ix_%1_key ON %2(%3)").arg(low, t, k);
      deleteOld = QString("DELETE FROM %1 WHERE %2=old.%3;").arg(t, k, s->tableKey);
      deleteNew = QString("DELETE FROM %1 WHERE %2=new.%3;").arg(t, k, s->tableKey);
    } else {
      // The old values' grams, found by the table's own key.
      deleteOld = QString("DELETE FROM %1 WHERE %2=old.%3 AND Gram IN (SELECT g FROM (%4));")
                      .arg(t, k, s->tableKey, GramsOf(RowSource(*s, "old.")));
    }
    const QString table = Lower(s->table);
    out << QString("CREATE TRIGGER IF NOT EXISTS tr_%1_gram_ins AFTER INSERT ON %2 BEGIN %3%4 END")
               .arg(table, s->table, deleteNew.isEmpty() ? QString() : deleteNew + " ", insertNew);
    out << QString("CREATE TRIGGER IF NOT EXISTS tr_%1_gram_del AFTER DELETE ON %2 BEGIN %3 END")
               .arg(table, s->table, deleteOld);
    QStringList watched = s->columns;
    if (!watched.contains(s->tableKey)) watched.prepend(s->tableKey);
    out << QString("CREATE TRIGGER IF NOT EXISTS tr_%1_gram_upd AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
               .arg(table, watched.join(','), s->table, deleteOld, insertNew);
  }
  return out;
}

namespace {

void Exec(TDM& dm, const QString& sql) {
  char* err = nullptr;
  if (sqlite3_exec(dm.Handle(), sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString text = QString::fromUtf8(err ? err : "error");
    sqlite3_free(err);
    throw EDbError(text);
  }
}

// Calls f(bytes, size) for each gram of the value, as GramsOf cuts it in
// SQL: characters as the engine's length() and substr() count them (a byte
// from 0xC0 up takes the continuation bytes after it), ASCII letters in lower
// case as lower() makes them, the empty gram for a value too long.
template <typename F>
void ValueGrams(const char* p, size_t len, std::vector<size_t>& starts, F&& f) {
  starts.clear();
  for (size_t i = 0; i < len;) {
    starts.push_back(i);
    if (static_cast<unsigned char>(p[i++]) >= 0xC0)
      while (i < len && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) ++i;
  }
  const size_t chars = starts.size();
  if (chars > static_cast<size_t>(kMaxIndexed)) {
    f("", 0);
    return;
  }
  starts.push_back(len);
  char buf[64];
  for (const size_t size : {size_t(3), size_t(6)}) {
    for (size_t n = 0; n + size <= chars; ++n) {
      const size_t from = starts[n], to = starts[n + size];
      const size_t bytes = std::min(to - from, sizeof buf);
      for (size_t b = 0; b < bytes; ++b) {
        const char c = p[from + b];
        buf[b] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
      }
      if (to - from <= sizeof buf) f(buf, bytes);
      else f(std::string(p + from, to - from).c_str(), to - from);  // never: 6 characters of 4 bytes at most
    }
  }
}

// The distinct grams of a fill, numbered as they come: short grams (all of
// the ASCII ones) packed in a number and found in an open table, longer
// ones in a map.
class TGramIds {
 public:
  TGramIds() : keys_(1 << 16, 0), ids_(1 << 16, 0) {}
  // The number of the gram; a new one when `add`, else -1 for one not met.
  qint64 Of(const char* g, size_t n, bool add) {
    if (n > 7) {
      const std::string_view v(g, n);
      auto it = long_.find(v);
      if (it != long_.end()) return it->second;
      if (!add) return -1;
      const quint32 id = New(g, n);
      long_.emplace(std::string(v), id);
      return id;
    }
    quint64 key = quint64(n + 1) << 56;
    for (size_t i = 0; i < n; ++i) key |= quint64(static_cast<unsigned char>(g[i])) << (8 * i);
    for (size_t at = Slot(key);; at = (at + 1) & (keys_.size() - 1)) {
      if (keys_[at] == key) return ids_[at];
      if (keys_[at] == 0) {
        if (!add) return -1;
        keys_[at] = key;
        ids_[at] = New(g, n);
        if (++packed_ * 2 > keys_.size()) Grow();
        return texts.size() - 1;
      }
    }
  }
  std::vector<std::string> texts;  // by number

 private:
  size_t Slot(quint64 key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (keys_.size() - 1);
  }
  quint32 New(const char* g, size_t n) {
    texts.emplace_back(g, n);
    return static_cast<quint32>(texts.size() - 1);
  }
  void Grow() {
    std::vector<quint64> keys(keys_.size() * 2, 0);
    std::vector<quint32> ids(keys.size(), 0);
    keys.swap(keys_);
    ids.swap(ids_);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!keys[i]) continue;
      size_t at = Slot(keys[i]);
      while (keys_[at]) at = (at + 1) & (keys_.size() - 1);
      keys_[at] = keys[i];
      ids_[at] = ids[i];
    }
  }
  struct TViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
  };
  std::vector<quint64> keys_;
  std::vector<quint32> ids_;
  size_t packed_ = 0;
  std::unordered_map<std::string, quint32, TViewHash, std::equal_to<>> long_;
};

// One index table's rows made from its table's rows in the order of its
// key: the grams of every row counted, then the rows of each gram placed in
// key order, then written gram by gram, each page once. Rows the cutting
// below does not follow (a blob, a text holding a zero byte) are indexed by
// GramsOf itself.
struct TFillPlan {
  bool intKey = false;
  std::vector<qint64> intKeys;
  std::vector<std::string> textKeys;
  std::string values;          // a row's values, each ended by a zero byte
  std::vector<size_t> rowEnd;  // where each row's values end in `values`
  QVariantList odd;            // keys of rows left to SQL
  // Made by Cut: the grams (by number), their order, each one's row count
  // and the rows of all grams in that order.
  std::vector<std::string> grams;
  std::vector<quint32> order;
  std::vector<size_t> count;
  std::vector<quint32> placed;
};

// Reads the table's rows (on the caller's connection).
TFillPlan ReadRows(TDM& dm, const TSide& s) {
  sqlite3* db = dm.Handle();
  TFillPlan p;
  p.intKey = QByteArray(s.keyDecl).contains("INTEGER");
  QString sql = QString("select %1").arg(s.tableKey);
  for (const QString& c : s.columns) sql += "," + c;
  sql += QString(" from %1 order by %2").arg(s.table, s.tableKey);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
    throw EDbError(QString::fromUtf8(sqlite3_errmsg(db)));
  const int cols = static_cast<int>(s.columns.size());
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    bool plain = true;
    for (int c = 1; c <= cols && plain; ++c) {
      const int type = sqlite3_column_type(st, c);
      if (type == SQLITE_BLOB) plain = false;
      else if (type != SQLITE_NULL) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        plain = std::memchr(t, 0, sqlite3_column_bytes(st, c)) == nullptr;
      }
    }
    if (!plain) {
      p.odd << (p.intKey ? QVariant(sqlite3_column_int64(st, 0))
                         : QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))));
      continue;
    }
    if (p.intKey) p.intKeys.push_back(sqlite3_column_int64(st, 0));
    else p.textKeys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
    for (int c = 1; c <= cols; ++c) {
      if (sqlite3_column_type(st, c) != SQLITE_NULL)
        p.values.append(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
      p.values.push_back('\0');
    }
    p.rowEnd.push_back(p.values.size());
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw EDbError(QString::fromUtf8(sqlite3_errmsg(db)));
  return p;
}

// Cuts the rows read into grams and places them (no database work: any
// thread).
void Cut(TFillPlan& p) {
  const size_t rows = p.rowEnd.size();
  // The distinct grams, each row's own once.
  TGramIds ids;
  std::vector<size_t> starts;
  std::vector<quint32> rowIds;
  auto rowGrams = [&](size_t r, bool add) {
    rowIds.clear();
    const char* v = p.values.data() + (r ? p.rowEnd[r - 1] : 0);
    const char* end = p.values.data() + p.rowEnd[r];
    while (v < end) {
      const size_t len = std::strlen(v);
      ValueGrams(v, len, starts, [&](const char* g, size_t n) {
        const qint64 id = ids.Of(g, n, add);
        if (id < 0) throw EDbError("gram index: a gram appeared on the second pass");
        if (static_cast<size_t>(id) == p.count.size()) p.count.push_back(0);
        rowIds.push_back(static_cast<quint32>(id));
      });
      v += len + 1;
    }
    std::sort(rowIds.begin(), rowIds.end());
    rowIds.erase(std::unique(rowIds.begin(), rowIds.end()), rowIds.end());
  };
  for (size_t r = 0; r < rows; ++r) {
    rowGrams(r, true);
    for (quint32 id : rowIds) ++p.count[id];
  }
  // Each gram's place among the grams (bytes compared, as the index orders
  // them), and where its rows start.
  p.grams = std::move(ids.texts);
  const std::vector<std::string>& texts = p.grams;
  p.order.resize(texts.size());
  for (quint32 i = 0; i < p.order.size(); ++i) p.order[i] = i;
  std::sort(p.order.begin(), p.order.end(), [&](quint32 a, quint32 b) { return texts[a] < texts[b]; });
  std::vector<size_t> next(texts.size());
  size_t total = 0;
  for (quint32 id : p.order) {
    next[id] = total;
    total += p.count[id];
  }
  p.placed.assign(total, 0);
  for (size_t r = 0; r < rows; ++r) {
    rowGrams(r, false);
    for (quint32 id : rowIds) p.placed[next[id]++] = static_cast<quint32>(r);
  }
  p.values = std::string();
  p.rowEnd = std::vector<size_t>();
}

// Writes the placed rows into the side's index table.
void WriteRows(sqlite3* db, const TSide& s, const TFillPlan& p) {
  // Written in statements of many rows each: the engine's own work per row
  // is what remains.
  constexpr int kBatch = 64;
  auto prepare = [&](int n) {
    QString sql = QString("INSERT OR IGNORE INTO %1(Gram,%2) VALUES").arg(s.gramTable, s.keyColumn);
    for (int i = 0; i < n; ++i) sql += i ? ",(?,?)" : "(?,?)";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
      throw EDbError(QString::fromUtf8(sqlite3_errmsg(db)));
    return st;
  };
  sqlite3_stmt* ins = prepare(kBatch);
  int inBatch = 0;
  auto run = [&](sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
      const QString err = QString::fromUtf8(sqlite3_errmsg(db));
      sqlite3_finalize(ins);
      if (st != ins) sqlite3_finalize(st);
      throw EDbError(err);
    }
  };
  auto bind = [&](sqlite3_stmt* st, int i, const std::string& g, quint32 r) {
    sqlite3_bind_text(st, 2 * i + 1, g.data(), static_cast<int>(g.size()), SQLITE_STATIC);
    if (p.intKey) sqlite3_bind_int64(st, 2 * i + 2, p.intKeys[r]);
    else sqlite3_bind_text(st, 2 * i + 2, p.textKeys[r].data(), static_cast<int>(p.textKeys[r].size()), SQLITE_STATIC);
  };
  size_t at = 0;
  for (quint32 id : p.order) {
    const std::string& g = p.grams[id];
    for (size_t k = 0; k < p.count[id]; ++k, ++at) {
      bind(ins, inBatch, g, p.placed[at]);
      if (++inBatch == kBatch) {
        run(ins);
        inBatch = 0;
      }
    }
  }
  if (inBatch) {
    // The last rows: bound again in a statement of their number.
    sqlite3_stmt* tail = prepare(inBatch);
    size_t from = at - inBatch;
    size_t pos = 0;
    for (quint32 id : p.order) {
      if (pos + p.count[id] <= from) {
        pos += p.count[id];
        continue;
      }
      for (size_t k = 0; k < p.count[id]; ++k, ++pos)
        if (pos >= from) bind(tail, static_cast<int>(pos - from), p.grams[id], p.placed[pos]);
    }
    run(tail);
    sqlite3_finalize(tail);
  }
  sqlite3_finalize(ins);
}

// Indexes the rows the cutting left to SQL.
void WriteOdd(TDM& dm, const TSide& s, const QVariantList& odd) {
  for (const QVariant& key : odd) {
    QStringList parts;
    for (const QString& c : s.columns)
      parts << QString("select %1 as v,%2 as key from %3 where %2=:k").arg(c, s.tableKey, s.table);
    QVariantList v;
    for (int i = 0; i < s.columns.size() * 3; ++i) v << key;
    dm.RunSql(QString("INSERT OR IGNORE INTO %1(Gram,%2) SELECT g,key FROM (%3)")
                  .arg(s.gramTable, s.keyColumn, GramsOf(parts.join(" union all "))),
              v, true);
  }
}

void FillPositions(TDM& dm) {
  Exec(dm, QString("INSERT OR IGNORE INTO GramPos(n) WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c "
                   "WHERE n<%1) SELECT n FROM c")
               .arg(kMaxIndexed));
}

bool TableExists(TDM& dm, const char* name) {
  return dm.Scalar("select count(*) from sqlite_master where type='table' and lower(name)=:n", {Lower(name)}).toInt() > 0;
}

// ------------------------------------------------------------ candidates

// At most this many of a text's grams are weighed (evenly spread, the first
// and the last among them): any of them limits the rows.
constexpr int kMaxProbed = 12;
// The grams whose rows are walked or tried per candidate.
constexpr int kMaxUsed = 3;

QStringList Probed(const QStringList& grams) {
  if (grams.size() <= kMaxProbed) return grams;
  QStringList out;
  for (int i = 0; i < kMaxProbed; ++i) out << grams[i * (grams.size() - 1) / (kMaxProbed - 1)];
  out.removeDuplicates();
  return out;
}

// The rarest grams of the text in an index table, rarest first; empty
// when one of them has no row at all (then no row of the side holds the
// text). Counts are capped, and raised while every gram reaches the cap.
// Walked (a search that stops at its first rows): counting stops at
// kWalkCap, and grams that all reach it are taken in the text's order, as
// common as they are (walking a gram's rows is never longer than reading
// the table).
constexpr qint64 kWalkCap = 4096;

QStringList Rarest(TDM& dm, const TSide& s, const QStringList& grams, bool* none, bool* common, bool walked) {
  *none = false;
  *common = false;
  // Past a quarter of the table's rows, reading the table straight through
  // is quicker than fetching the rows one by one.
  const qint64 tooMany =
      walked ? kWalkCap - 1
             : std::max<qint64>(dm.Scalar(QString("select max(rowid) from %1").arg(s.table)).toLongLong() / 4, 1024);
  const QStringList probed = Probed(grams);
  QString sql = "select ";
  for (int i = 0; i < probed.size(); ++i)
    sql += QString("%1(select count(*) from (select 1 from %2 where Gram=:g%3 limit :k%3))")
               .arg(i ? "," : "", s.gramTable)
               .arg(i);
  std::vector<std::pair<qint64, int>> counts;
  // The last cap is one past the limit: a text whose rarest piece reaches it
  // scans (a piece counted between the limit and a larger cap was taken
  // for a rare one, and the search then walked most rows by the index).
  for (qint64 cap = std::min<qint64>(256, tooMany + 1);; cap = std::min(cap * 16, tooMany + 1)) {
    QVariantList v;
    for (const QString& g : probed) v << g << cap;
    PResultSet rs = dm.RunSql(sql, v);
    counts.clear();
    bool allCapped = true;
    for (int i = 0; i < probed.size(); ++i) {
      const qint64 n = rs->Value(0, i).toLongLong();
      if (n == 0) {
        *none = true;
        return {};
      }
      if (n < cap) allCapped = false;
      counts.emplace_back(n, i);
    }
    if (!allCapped) break;
    if (cap > tooMany) {
      if (walked) break;
      *common = true;
      return {};
    }
  }
  std::stable_sort(counts.begin(), counts.end());
  QStringList out;
  for (size_t i = 0; i < counts.size() && out.size() < kMaxUsed; ++i) out << probed[counts[i].second];
  return out;
}

// "select <key> from <index> a where a.Gram=? and exists(...)" for the
// grams; values appended.
QString KeysWithGrams(const TSide& s, const QStringList& rarest, QVariantList* v) {
  QString sql = QString("select a.%1 from %2 a where a.Gram=:r0").arg(s.keyColumn, s.gramTable);
  *v << rarest[0];
  for (int i = 1; i < rarest.size(); ++i) {
    sql += QString(" and exists(select 1 from %1 b%2 where b%2.Gram=:r%2 and b%2.%3=a.%3)").arg(s.gramTable).arg(i).arg(s.keyColumn);
    *v << rarest[i];
  }
  return sql;
}

// The keys of one side that may hold the text (long values included);
// empty when so many rows hold its pieces that the search had better scan.
QString SideKeys(TDM& dm, const TSide& s, const QStringList& grams, QVariantList* v, bool walked = false) {
  QString sql = QString("select %1 from %2 where Gram=''").arg(s.keyColumn, s.gramTable);
  bool none = false, common = false;
  QStringList rarest;
  try {
    rarest = Rarest(dm, s, grams, &none, &common, walked);
  } catch (const EDbError&) {
    // No index (a file of an older version not yet brought up to date): the
    // search scans.
    return QString();
  }
  if (common) return QString();
  if (none) return sql;
  QVariantList own;
  const QString keys = KeysWithGrams(s, rarest, &own);
  *v << own;
  return keys + " union all " + sql;
}

}  // namespace

// ------------------------------------------------------------ on a server

namespace {

// The searched columns of a side joined into one text, as the server's
// indexes of the side hold it (a query uses the same words, so that the
// planner finds the index). A text found in one column is found in the
// joined text; a hit across the space between two columns is a candidate
// more, which the search's own conditions drop.
QString ServerText(const TSide& s) {
  QStringList parts;
  for (const QString& c : s.columns) parts << "coalesce(" + c + "::text,'')";
  return "(" + parts.join("||' '||") + ")";
}

// The server's two indexes of a side: the 6-character pieces of the joined
// text in lower case (as `ilike` compares), for texts of six characters and
// more, found by the pieces alone; and pg_trgm's trigrams for shorter texts.
// A digit trigram is common to most barcodes: a scanned barcode found by
// its trigrams reads long lists of rows, by its 6-character pieces a few.
enum TKind { kGrams = 0, kTrgm = 1 };
constexpr int kServerGram = 6;

QString ServerIndexName(const TSide& s, TKind k) {
  return "ix_" + Lower(s.table) + (k == kGrams ? "_grams" : "_trgm");
}

// In PL/pgSQL: a look-up's planning works out the pieces of its text, and
// the server keeps the compiled function for the session (an SQL function
// would be planned again at each look-up).
const char* const kGramsFunction =
    "CREATE FUNCTION grams6(t text) RETURNS text[] LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$\n"
    "DECLARE l text := lower(t); r text[] := '{}';\n"
    "BEGIN\n"
    "  FOR i IN 1..length(l)-5 LOOP r := r || substr(l,i,6); END LOOP;\n"
    "  RETURN r;\n"
    "END$$";

// What the server was found to have, for one connection.
struct TServerState {
  const TDM* dm = nullptr;
  QString where;                   // server, port, database and user of the connection
  bool ready[2][3] = {{false, false, false}, {false, false, false}};  // per kind, per side of kSides
  bool wideWords = true;           // letters beyond ASCII make trigrams (the database's character classes)
  bool lookups = false;            // the goods look-up functions are there (LookupFunctions)
  QString why;                     // why an index is not used
  QElapsedTimer asked;
  bool All() const {
    for (const auto& k : ready)
      for (bool r : k)
        if (!r) return false;
    return true;
  }
};
TServerState g_server;
// The databases whose scanning searches were logged.
QSet<QString> g_scanLogged;

QString Where(const TDM& dm) {
  const TDbConfig& c = dm.Config();
  return c.server + '\n' + QString::number(c.port) + '\n' + c.dbname + '\n' + c.username;
}

int SideIndex(const TSide& s) {
  for (int i = 0; i < 3; ++i)
    if (kSides[i] == &s) return i;
  return 0;
}

// Logged once per run and database.
void LogScanOnce(TDM& dm, const QString& why) {
  const QString where = Where(dm);
  if (g_scanLogged.contains(where)) return;
  g_scanLogged.insert(where);
  qWarning("tavisale: searches on the server read every row where a search index is missing (%s)", qPrintable(why));
}

QVariantList AllIndexNames() {
  QVariantList names;
  for (const TSide* s : kSides)
    for (TKind k : {kGrams, kTrgm}) names << ServerIndexName(*s, k);
  return names;
}
const char* const kIndexQuery =
    "select c.relname from pg_index i join pg_class c on c.oid=i.indexrelid where %1i.indisvalid and "
    "c.relnamespace=current_schema()::regnamespace and c.relname in (:a,:b,:c,:d,:e,:f)";

const TServerState& ServerState(TDM& dm) {
  const QString where = Where(dm);
  // Indexes missing are asked for again after a minute (another till may be
  // making them).
  if (g_server.dm == &dm && g_server.where == where && g_server.asked.isValid() &&
      (g_server.All() || g_server.asked.elapsed() < 60000))
    return g_server;
  g_server = TServerState();
  g_server.dm = &dm;
  g_server.where = where;
  g_server.asked.start();
  try {
    for (PResultSet rs = dm.RunSql(QString(kIndexQuery).arg(""), AllIndexNames()); rs && !rs->Eof(); rs->Next())
      for (int i = 0; i < 3; ++i)
        for (TKind k : {kGrams, kTrgm})
          if (rs->Value(rs->RecNo(), 0).toString() == ServerIndexName(*kSides[i], k)) g_server.ready[k][i] = true;
    // Whether Chinese (and other letters past ASCII) are letters to the
    // server's trigrams: a database whose character classes are those of
    // "C" makes none of them, and such a short text then scans.
    bool trgm = false;
    for (bool r : g_server.ready[kTrgm]) trgm = trgm || r;
    if (trgm)
      g_server.wideWords = dm.Scalar(QString::fromUtf8("select coalesce(array_length(show_trgm('款式名'),1),0)"))
                               .toInt() > 0;
    g_server.lookups = dm.Scalar("select count(*) from pg_proc where proname in ('goods_by_pieces','goods_by_trigrams',"
                                 "'grams6_cover') and pronamespace=current_schema()::regnamespace").toInt() == 3;
    if (!g_server.All()) g_server.why = "missing on the server";
  } catch (const EDbError& e) {
    g_server.ready[0][0] = g_server.ready[0][1] = g_server.ready[0][2] = false;
    g_server.ready[1][0] = g_server.ready[1][1] = g_server.ready[1][2] = false;
    g_server.why = e.Text();
  }
  return g_server;
}

// Whether the text has a run of three characters that the server's trigrams
// are made of (letters and digits): only then can the index look it up.
bool HasServerTrigram(const QString& text, bool wideWords) {
  int run = 0;
  for (const uint c : text.toUcs4()) {
    const bool word = c < 128 ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                              : wideWords && QChar::isLetterOrNumber(static_cast<char32_t>(c));
    run = word ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

// The condition on the side's joined text, its value appended; empty when
// the server cannot narrow the search by it.
QString ServerMatch(TDM& dm, const TSide& s, const QString& text, QVariantList* v) {
  const TServerState& st = ServerState(dm);
  const int side = SideIndex(s);
  const int chars = static_cast<int>(text.toUcs4().size());
  if (chars >= kServerGram && st.ready[kGrams][side]) {
    // Rows holding every 6-character piece of the text.
    *v << text;
    return "grams6" + ServerText(s) + " @> grams6(:gt)";
  }
  if (chars < 3) return QString();
  if (!st.ready[kTrgm][side]) {
    // Logged once per run; the search scans.
    LogScanOnce(dm, st.why);
    return QString();
  }
  if (!HasServerTrigram(text, st.wideWords)) return QString();
  *v << LikeContains(text);
  return ServerText(s) + " like :pt" + kLikeEscape;
}

TCandidates ServerGoods(TDM& dm, const QString& text, const QString& variantIdExpr) {
  TCandidates c;
  const TServerState& st = ServerState(dm);
  if (st.lookups && st.All()) {
    // The functions below: their plans are made once per session.
    const int chars = static_cast<int>(text.toUcs4().size());
    if (chars >= kServerGram) {
      c.values << text;
      c.sql = variantIdExpr + " in (select * from goods_by_pieces(:gt))";
      return c;
    }
    if (chars < 3 || !HasServerTrigram(text, st.wideWords)) return {};
    c.values << LikeContains(text);
    c.sql = variantIdExpr + " in (select * from goods_by_trigrams(:pt))";
    return c;
  }
  const QString own = ServerMatch(dm, kGoods, text, &c.values);
  if (own.isEmpty()) return {};
  const QString styles = ServerMatch(dm, kStyle, text, &c.values);
  if (styles.isEmpty()) return {};
  c.sql = variantIdExpr + " in (select ID from GoodsDetailInfo where " + own +
          " union all select ID from GoodsDetailInfo where StyleID in (select StyleID from GoodsInfo where " + styles +
          "))";
  return c;
}

TCandidates ServerKeys(TDM& dm, const TSide& s, const QString& text, const QString& keyExpr) {
  TCandidates c;
  const QString match = ServerMatch(dm, s, text, &c.values);
  if (match.isEmpty()) return {};
  c.sql = keyExpr + " in (select " + QString(s.tableKey) + " from " + s.table + " where " + match + ")";
  return c;
}

QString IndexStatement(const TSide& s, TKind k, bool concurrently) {
  return QString("CREATE INDEX %1IF NOT EXISTS %2 ON %3 USING gin (%4) WITH (fastupdate = off)")
      .arg(concurrently ? "CONCURRENTLY " : "", ServerIndexName(s, k), s.table,
           k == kGrams ? "grams6" + ServerText(s) : ServerText(s) + " gin_trgm_ops");
}

// Runs statements, in the caller's transaction behind a savepoint.
void RunGuarded(TDM& dm, const QStringList& sqls) {
  const bool inTrans = dm.InTransaction();
  try {
    if (inTrans) dm.ExecScript("SAVEPOINT search_index");
    for (const QString& sql : sqls) dm.ExecScript(sql);
    if (inTrans) dm.ExecScript("RELEASE SAVEPOINT search_index");
  } catch (const EDbError&) {
    if (inTrans) {
      try {
        dm.ExecScript("ROLLBACK TO SAVEPOINT search_index");
        dm.ExecScript("RELEASE SAVEPOINT search_index");
      } catch (const EDbError&) {
      }
    }
    throw;
  }
}

}  // namespace

namespace {
// The variants a goods look-up may find (their own searched columns or
// their style's holding the text), as functions: a look-up with the
// condition written out is planned at each text, which takes several times
// its run; a function's plan is kept for the session (the plan is the same
// for every text: the indexes by their pieces or trigrams). The caller's
// own conditions pick the rows; a few candidates are expected.
QStringList LookupFunctions() {
  const QString goods = ServerText(kGoods), style = ServerText(kStyle);
  const QString head = "CREATE OR REPLACE FUNCTION %1(t text) RETURNS SETOF bigint LANGUAGE plpgsql STABLE ROWS 5 "
                       "SET plan_cache_mode = force_generic_plan AS $$\nBEGIN\n  RETURN QUERY ";
  // A row holding the text holds every piece of it; the pieces laid side by
  // side over the text (the last one ending with it) pick the rows about as
  // well as all of them and read a third of the index.
  const QString cover =
      "CREATE OR REPLACE FUNCTION grams6_cover(t text) RETURNS text[] LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE "
      "AS $$\nDECLARE l text := lower(t); r text[] := '{}'; n int := length(l); i int := 1;\nBEGIN\n"
      "  WHILE i <= n-5 LOOP r := r || substr(l,i,6); i := i + 6; END LOOP;\n"
      "  IF n >= 6 AND n % 6 <> 0 THEN r := r || substr(l,n-5,6); END IF;\n"
      "  RETURN r;\nEND$$";
  return {cover,
          QString(head).arg("goods_by_pieces") + "SELECT ID FROM GoodsDetailInfo WHERE grams6" + goods +
              " @> grams6_cover(t) UNION ALL SELECT ID FROM GoodsDetailInfo WHERE StyleID IN (SELECT StyleID FROM "
              "GoodsInfo WHERE grams6" + style + " @> grams6_cover(t));\nEND$$",
          QString(head).arg("goods_by_trigrams") + "SELECT ID FROM GoodsDetailInfo WHERE " + goods +
              " ILIKE t ESCAPE '\\' UNION ALL SELECT ID FROM GoodsDetailInfo WHERE StyleID IN (SELECT StyleID FROM "
              "GoodsInfo WHERE " + style + " ILIKE t ESCAPE '\\');\nEND$$"};
}
}  // namespace

QStringList ServerIndexStatements(bool concurrently) {
  QStringList out{kGramsFunction};
  for (const TSide* s : kSides) out << IndexStatement(*s, kGrams, concurrently);
  out << "CREATE EXTENSION IF NOT EXISTS pg_trgm";
  for (const TSide* s : kSides) out << IndexStatement(*s, kTrgm, concurrently);
  return out + LookupFunctions();
}

void ForgetServerState() { g_server = TServerState(); }

namespace {
QStringList FastUpdate(bool on) {
  QStringList out;
  for (const TSide* s : kSides)
    for (TKind k : {kGrams, kTrgm})
      out << QString("ALTER INDEX IF EXISTS %1 SET (fastupdate = %2)").arg(ServerIndexName(*s, k), on ? "on" : "off");
  return out;
}
QString IndexNameList() {
  QStringList names;
  for (const TSide* s : kSides)
    for (TKind k : {kGrams, kTrgm}) names << "'" + ServerIndexName(*s, k) + "'";
  return names.join(',');
}
}  // namespace

QStringList ServerLoadStart() { return FastUpdate(true); }

QStringList ServerLoadEnd() {
  return QStringList{"SELECT gin_clean_pending_list(oid) FROM pg_class WHERE relkind='i' AND relname IN (" +
                     IndexNameList() + ") AND relnamespace=current_schema()::regnamespace"} +
         FastUpdate(false);
}

int TuneServerIndexes(TDM& dm) {
  if (!dm.IsServer()) return 0;
  if (ServerState(dm).All() && !ServerState(dm).lookups) {
    try {
      RunGuarded(dm, LookupFunctions());
    } catch (const EDbError& e) {
      qWarning("tavisale: goods look-up functions not made (%s)", qPrintable(e.Text()));
    }
    ForgetServerState();
  }
  QStringList names;
  for (PResultSet rs = dm.RunSql("SELECT relname FROM pg_class WHERE relkind='i' AND relname IN (" + IndexNameList() +
                                 ") AND relnamespace=current_schema()::regnamespace AND "
                                 "NOT ('fastupdate=off' = any(coalesce(reloptions, '{}')))");
       rs && !rs->Eof(); rs->Next())
    names << rs->Value(rs->RecNo(), 0).toString();
  int done = 0;
  for (const QString& n : names) {
    try {
      dm.ExecScript("ALTER INDEX " + n + " SET (fastupdate = off)");
      dm.RunSql("SELECT gin_clean_pending_list(:i::regclass)", {n});
      ++done;
    } catch (const EDbError& e) {
      // Not the owner of the index (another user made it): the searches
      // stay right, only slower.
      qWarning("tavisale: search index %s left as it is (%s)", qPrintable(n), qPrintable(e.Text()));
    }
  }
  return done;
}

bool ServerIndexReady(TDM& dm) {
  if (!dm.IsServer()) return false;
  return ServerState(dm).All();
}

bool InstallServer(TDM& dm) {
  if (!dm.IsServer()) return false;
  ForgetServerState();
  if (ServerIndexReady(dm)) return true;
  const bool concurrently = !dm.InTransaction();
  try {
    if (concurrently) {
      // What a concurrent build left behind when it failed half-way (the
      // program stopped, another till's build met an error) is made again.
      for (PResultSet rs = dm.RunSql(QString(kIndexQuery).arg("not "), AllIndexNames()); rs && !rs->Eof(); rs->Next())
        dm.ExecScript("DROP INDEX CONCURRENTLY IF EXISTS " + rs->Value(rs->RecNo(), 0).toString());
    }
    // The pieces' function and indexes need no more than the tables' own
    // rights; the extension may be refused, and then only short texts scan.
    QStringList grams;
    if (!dm.Scalar("select count(*) from pg_proc where proname='grams6' and "
                   "pronamespace=current_schema()::regnamespace").toInt())
      grams << kGramsFunction;
    for (const TSide* s : kSides) grams << IndexStatement(*s, kGrams, concurrently);
    RunGuarded(dm, grams);
    QStringList trgm{"CREATE EXTENSION IF NOT EXISTS pg_trgm"};
    for (const TSide* s : kSides) trgm << IndexStatement(*s, kTrgm, concurrently);
    RunGuarded(dm, trgm);
    RunGuarded(dm, LookupFunctions());
  } catch (const EDbError& e) {
    ForgetServerState();
    LogScanOnce(dm, e.Text());
    return false;
  }
  ForgetServerState();
  return ServerIndexReady(dm);
}

namespace {
bool g_useIndex = true;
}  // namespace

void SetSearchUsesIndex(bool on) { g_useIndex = on; }
bool SearchUsesIndex() { return g_useIndex; }

bool IsIndexTable(const QString& lowerName) {
  if (lowerName == "grampos") return true;
  for (const TSide* s : kSides)
    if (lowerName == Lower(s->gramTable)) return true;
  return false;
}

void Install(TDM& dm) {
  // On a server the engine's trigram indexes narrow instead (InstallServer).
  if (dm.IsServer()) return;
  bool missing = false;
  for (const TSide* s : kSides) missing = missing || !TableExists(dm, s->gramTable);
  for (const QString& sql : SchemaStatements()) Exec(dm, sql);
  FillPositions(dm);
  if (missing) Rebuild(dm);
}

namespace {
// Empties one index table; the key's index goes until MakeKeyIndexes: the
// table is filled in key order with it made afterwards, each page written
// once, also on a large shop.
void ClearSide(TDM& dm, const TSide& s) {
  if (s.keyIndex) Exec(dm, QString("DROP INDEX IF EXISTS ix_%1_key").arg(Lower(s.gramTable)));
  Exec(dm, QString("DELETE FROM %1").arg(s.gramTable));
}
void MakeKeyIndexes(TDM& dm) {
  for (const QString& sql : SchemaStatements())
    if (sql.startsWith("CREATE INDEX")) Exec(dm, sql);
}
}  // namespace

void Rebuild(TDM& dm) { TThreadedRebuild(dm).Finish(); }

struct TThreadedRebuild::TWork {
  std::vector<TFillPlan> plans;  // one a side, in the order of kSides
  std::thread thread;
  QString error;  // the thread's, when it failed
};

TThreadedRebuild::TThreadedRebuild(TDM& dm) : dm_(dm) {
  if (dm.IsServer()) return;
  work_ = std::make_unique<TWork>();
  for (const TSide* s : kSides) work_->plans.push_back(ReadRows(dm, *s));
  TWork* w = work_.get();
  w->thread = std::thread([w] {
    try {
      for (TFillPlan& p : w->plans) Cut(p);
    } catch (const EDbError& e) {
      w->error = e.Text();
    } catch (const std::bad_alloc&) {
      w->error = "out of memory";
    } catch (...) {
      w->error = "unexpected error";
    }
  });
}

TThreadedRebuild::~TThreadedRebuild() {
  if (work_ && work_->thread.joinable()) work_->thread.join();
}

void TThreadedRebuild::Finish() {
  if (!work_) return;
  work_->thread.join();
  if (!work_->error.isEmpty()) throw EDbError(QString::fromUtf8("搜索索引未能生成：%1").arg(work_->error));
  FillPositions(dm_);
  for (size_t i = 0; i < std::size(kSides); ++i) {
    const TSide& s = *kSides[i];
    ClearSide(dm_, s);
    TFillPlan& p = work_->plans[i];
    WriteRows(dm_.Handle(), s, p);
    WriteOdd(dm_, s, p.odd);
    p = TFillPlan();
  }
  MakeKeyIndexes(dm_);
  work_.reset();
}

void SuspendTriggers(TDM& dm) {
  // On a server the engine's trigram indexes narrow instead (InstallServer).
  if (dm.IsServer()) return;
  for (const TSide* s : kSides)
    for (const char* what : {"ins", "del", "upd"})
      Exec(dm, QString("DROP TRIGGER IF EXISTS tr_%1_gram_%2").arg(Lower(s->table), what));
}

void ResumeAndRebuild(TDM& dm) {
  // On a server the engine's trigram indexes narrow instead (InstallServer).
  if (dm.IsServer()) return;
  for (const QString& sql : SchemaStatements()) Exec(dm, sql);
  Rebuild(dm);
}

QStringList Check(TDM& dm) {
  QStringList out;
  if (dm.IsServer()) return out;
  if (dm.Scalar("select count(*) from GramPos where n between 1 and :m", {kMaxIndexed}).toInt() != kMaxIndexed)
    out << QString::fromUtf8("搜索索引的位置表不完整（GramPos）");
  for (const TSide* s : kSides) {
    const QString expected = QString("select distinct g,key from (%1)").arg(GramsOf(TableSource(*s)));
    const QString stored = QString("select Gram,%1 from %2").arg(s->keyColumn, s->gramTable);
    const qint64 lacking = dm.Scalar("select count(*) from (" + expected + " except " + stored + ")").toLongLong();
    const qint64 extra = dm.Scalar("select count(*) from (" + stored + " except " + expected + ")").toLongLong();
    if (lacking || extra)
      out << QString::fromUtf8("搜索索引与数据不符（%1：缺少 %2 条，多出 %3 条）").arg(s->gramTable).arg(lacking).arg(extra);
  }
  return out;
}

QStringList TextGrams(const QString& text) {
  QList<uint> cps = text.toUcs4();
  for (uint& c : cps)
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  const int size = cps.size() >= 6 ? 6 : 3;
  QStringList out;
  for (int i = 0; i + size <= cps.size(); ++i) {
    const QString g = QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData() + i), size);
    if (!out.contains(g)) out << g;
  }
  return out;
}

TCandidates GoodsCandidates(TDM& dm, const QString& text, const QString& variantIdExpr) {
  if (dm.IsServer()) return g_useIndex ? ServerGoods(dm, text, variantIdExpr) : TCandidates();
  const QStringList grams = g_useIndex && !dm.IsServer() ? TextGrams(text) : QStringList();
  if (grams.isEmpty()) return {};
  TCandidates c;
  const QString own = SideKeys(dm, kGoods, grams, &c.values);
  if (own.isEmpty()) return {};
  const QString styles = SideKeys(dm, kStyle, grams, &c.values);
  if (styles.isEmpty()) return {};
  c.sql = variantIdExpr + " in (" + own + " union all select gd.ID from GoodsDetailInfo gd where gd.StyleID in (" +
          styles + "))";
  return c;
}

TCandidates GoodsCandidateRows(TDM& dm, const QString& text) {
  if (dm.IsServer() || !g_useIndex) return {};
  const QStringList grams = TextGrams(text);
  if (grams.isEmpty()) return {};
  TCandidates c;
  const QString own = SideKeys(dm, kGoods, grams, &c.values, true);
  const QString styles = SideKeys(dm, kStyle, grams, &c.values, true);
  if (own.isEmpty() || styles.isEmpty()) return {};
  // Selected from, not gathered for "in", and first in its join (cross
  // join keeps it there): the engine then steps each part as the rows are
  // asked for instead of gathering them first.
  c.sql = "select ID from (" + own + ") union all select gd.ID from (" + styles +
          ") sk cross join GoodsDetailInfo gd on gd.StyleID=sk.StyleID";
  return c;
}

TCandidates StyleCandidates(TDM& dm, const QString& text, const QString& styleIdExpr) {
  if (dm.IsServer()) return g_useIndex ? ServerKeys(dm, kStyle, text, styleIdExpr) : TCandidates();
  const QStringList grams = g_useIndex && !dm.IsServer() ? TextGrams(text) : QStringList();
  if (grams.isEmpty()) return {};
  TCandidates c;
  const QString keys = SideKeys(dm, kStyle, grams, &c.values);
  if (keys.isEmpty()) return {};
  c.sql = styleIdExpr + " in (" + keys + ")";
  return c;
}

TCandidates ClientCandidates(TDM& dm, const QString& text, const QString& clientIdExpr) {
  if (dm.IsServer()) return g_useIndex ? ServerKeys(dm, kClient, text, clientIdExpr) : TCandidates();
  const QStringList grams = g_useIndex && !dm.IsServer() ? TextGrams(text) : QStringList();
  if (grams.isEmpty()) return {};
  TCandidates c;
  const QString keys = SideKeys(dm, kClient, grams, &c.values);
  if (keys.isEmpty()) return {};
  c.sql = clientIdExpr + " in (" + keys + ")";
  return c;
}

QString AndGoodsCandidates(const QString& text, const QString& variantIdExpr, QVariantList* values) {
  const TCandidates c = GoodsCandidates(DM(), text, variantIdExpr);
  if (!c.Used()) return QString();
  *values << c.values;
  return " and " + c.sql;
}

QString AndClientCandidates(const QString& text, const QString& clientIdExpr, QVariantList* values) {
  const TCandidates c = ClientCandidates(DM(), text, clientIdExpr);
  if (!c.Used()) return QString();
  *values << c.values;
  return " and " + c.sql;
}

}  // namespace gramindex
