#include "local_copy.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <fcntl.h>
#include <unistd.h>

#include "app_env.h"
#include "dm.h"
#include "gram_index.h"
#include "newdb.h"
#include "shop_files.h"

namespace localcopy {

namespace {

// The copy's own bookkeeping: the stamp of each table when it was last read
// from the shop, the shop it was made from, and each copied row's
// fingerprint as the shop gave it.
const char* const kCopySchema[] = {
    "CREATE TABLE IF NOT EXISTS CopyState(Name TEXT NOT NULL PRIMARY KEY, Value TEXT)",
    "CREATE TABLE IF NOT EXISTS CopyRow(TableName TEXT NOT NULL, RowKey TEXT NOT NULL, Hash BLOB NOT NULL,"
    "PRIMARY KEY(TableName, RowKey)) WITHOUT ROWID",
};

QByteArray RowHash(const TResultSet& rs, int row) {
  QCryptographicHash h(QCryptographicHash::Sha1);
  const int cols = rs.FieldCount();
  for (int c = 0; c < cols; ++c) {
    const QVariant v = rs.Value(row, c);
    // The kind of value and its text, each ended so that "a","bc" and
    // "ab","c" differ.
    h.addData(QByteArray::number(v.isNull() ? -1 : v.typeId()));
    h.addData(QByteArrayView("\x1f", 1));
    h.addData(v.typeId() == QMetaType::QByteArray ? v.toByteArray().toHex() : v.toString().toUtf8());
    h.addData(QByteArrayView("\x1e", 1));
  }
  return h.result();
}

// The columns of a table of the copy, as the schema names them.
QStringList LocalColumns(TDM& local, const QString& table) {
  QStringList cols;
  for (PResultSet rs = local.RunSql("pragma table_info(" + table + ")"); rs && !rs->Eof(); rs->Next())
    cols << rs->Str("name");
  return cols;
}

QString ReadState(TDM& local, const QString& name) {
  return local.Scalar("select Value from CopyState where Name=:n", {name}).toString();
}

void WriteState(TDM& local, const QString& name, const QString& value) {
  if (local.Exec("update CopyState set Value=:v where Name=:n", {value, name}) == 0)
    local.Exec("insert into CopyState(Name,Value) values(:n,:v)", {name, value});
}

// The copied columns the shop's rows have (`used`) and where each stands in
// them (`at`); a column the shop lacks keeps the copy's default.
void UsedColumns(const TResultSet& rows, const QStringList& cols, QVector<int>* at, QStringList* used) {
  for (const QString& c : cols) {
    const int i = rows.FieldIndex(c);
    if (i < 0) continue;
    *at << i;
    *used << c;
  }
}

// Brings one table of the copy up to `rows` (the shop's rows of it). Returns
// false when a write met a unique key held by another row of the copy (a
// key value moved from one row to another in the shop); the caller then
// writes the table whole.
bool ApplyChanges(TDM& local, const TCopiedTable& t, const TResultSet& rows, const QStringList& cols,
                  TRefreshResult& out) {
  QHash<QString, QByteArray> known;
  for (PResultSet rs = local.RunSql("select RowKey,Hash from CopyRow where TableName=:t", {t.name}); rs && !rs->Eof();
       rs->Next())
    known.insert(rs->Value(rs->RecNo(), 0).toString(), rs->Value(rs->RecNo(), 1).toByteArray());

  QVector<int> at;
  QStringList used;
  UsedColumns(rows, cols, &at, &used);
  const int keyAt = rows.FieldIndex(t.key);
  if (keyAt < 0) throw EDbError(QString::fromUtf8("字段不存在：%1").arg(t.key));

  QString insert = "insert into " + t.name + "(" + used.join(',') + ") values(";
  QString update = "update " + t.name + " set ";
  for (int i = 0; i < used.size(); ++i) {
    insert += (i ? ",:" : ":") + used[i];
    update += (i ? "," : "") + used[i] + "=:" + used[i];
  }
  insert += ")";
  update += " where " + t.key + "=:key";

  struct TChange {
    int row;
    QString key;
    QByteArray hash;
    bool isNew;
  };
  QVector<TChange> changes;
  QSet<QString> seen;
  for (int r = 0; r < rows.RecordCount(); ++r) {
    const QString key = rows.Value(r, keyAt).toString();
    seen.insert(key);
    const QByteArray hash = RowHash(rows, r);
    auto it = known.constFind(key);
    if (it != known.constEnd() && it.value() == hash) continue;
    changes.push_back({r, key, hash, it == known.constEnd()});
  }
  // Rows gone from the shop go first: their keys may come back on others.
  for (auto it = known.constBegin(); it != known.constEnd(); ++it) {
    if (seen.contains(it.key())) continue;
    out.deleted += local.Exec("delete from " + t.name + " where " + t.key + "=:k", {it.key()});
    local.Exec("delete from CopyRow where TableName=:t and RowKey=:k", {t.name, it.key()});
  }
  try {
    for (const TChange& c : changes) {
      QVariantList values;
      for (int i : at) values << rows.Value(c.row, i);
      bool done = false;
      if (!c.isNew) {
        QVariantList v = values;
        v << c.key;
        done = local.Exec(update, v) > 0;
      }
      if (!done) local.Exec(insert, values);
      if (c.isNew)
        local.Exec("insert into CopyRow(TableName,RowKey,Hash) values(:t,:k,:h)", {t.name, c.key, c.hash});
      else
        local.Exec("update CopyRow set Hash=:h where TableName=:t and RowKey=:k", {c.hash, t.name, c.key});
      ++out.written;
    }
  } catch (const EDbError& e) {
    // A unique key now on another row: the table is written whole.
    if (e.EngineText().contains("UNIQUE", Qt::CaseInsensitive)) return false;
    throw;
  }
  return true;
}

// Writes a table of the copy whole from the shop's rows.
void ReplaceTable(TDM& local, const TCopiedTable& t, const TResultSet& rows, const QStringList& cols,
                  TRefreshResult& out) {
  out.deleted += local.Exec("delete from " + t.name);
  local.Exec("delete from CopyRow where TableName=:t", {t.name});
  QVector<int> at;
  QStringList used;
  UsedColumns(rows, cols, &at, &used);
  QString insert = "insert into " + t.name + "(" + used.join(',') + ") values(";
  for (int i = 0; i < used.size(); ++i) insert += (i ? ",:" : ":") + used[i];
  insert += ")";
  const int keyAt = t.key.isEmpty() ? -1 : rows.FieldIndex(t.key);
  for (int r = 0; r < rows.RecordCount(); ++r) {
    QVariantList values;
    for (int i : at) values << rows.Value(r, i);
    local.Exec(insert, values);
    const QString key = keyAt >= 0 ? rows.Value(r, keyAt).toString() : QString::number(r);
    local.Exec("insert into CopyRow(TableName,RowKey,Hash) values(:t,:k,:h)", {t.name, key, RowHash(rows, r)});
    ++out.written;
  }
}

// Whether the one-row table differs from what was copied.
bool WholeTableChanged(TDM& local, const TCopiedTable& t, const TResultSet& rows) {
  QStringList known;
  for (PResultSet rs = local.RunSql("select Hash from CopyRow where TableName=:t order by RowKey", {t.name});
       rs && !rs->Eof(); rs->Next())
    known << QString::fromLatin1(rs->Value(rs->RecNo(), 0).toByteArray().toHex());
  QStringList now;
  for (int r = 0; r < rows.RecordCount(); ++r) now << QString::fromLatin1(RowHash(rows, r).toHex());
  return known != now;
}

bool RemoveCopyFiles(const QString& path) {
  bool ok = true;
  for (const QString& f : {path, path + "-wal", path + "-shm"})
    if (QFileInfo::exists(f)) ok = QFile::remove(f) && ok;
  return ok;
}

}  // namespace

const QVector<TCopiedTable>& Tables() {
  static const QVector<TCopiedTable> t{
      {"GoodsInfo", "StyleID", {}},
      {"GoodsDetailInfo", "ID", {}},
      {"goodscategory", "categoryid", {}},
      {"BrandInfo", "BrandID", {}},
      {"ColorInfo", "ColorID", {}},
      {"SizeInfo", "SizeID", {}},
      // Promotions not yet over.
      {"goodsactionlog", "ID", "actionend>=:today"},
      {"LevelInfo", "levelid", {}},
      {"ClientInfo", "ClientID", {}},
      {"paymodeinfo", "pmid", {}},
      {"operinfo", "operid", {}},
      {"rightsinfo", "rightid", {}},
      {"dbinfo", {}, {}},
  };
  return t;
}

QString Folder() { return app::AppPath() + "offline/"; }
QString CopyPath() { return Folder() + "copy.db"; }

QString Key(QString* error) {
  const QString path = Folder() + "key";
  QFile f(path);
  if (f.exists()) {
    if (f.open(QIODevice::ReadOnly)) {
      const QString key = QString::fromLatin1(f.read(256)).trimmed();
      if (key.size() == 64) return key;
    }
    if (error) *error = QString::fromUtf8("离线数据的密钥文件无法读取：%1").arg(QDir::toNativeSeparators(path));
    return {};
  }
  if (!shopfiles::MakeFolder(Folder())) {
    if (error) *error = QString::fromUtf8("不能创建目录：%1").arg(QDir::toNativeSeparators(Folder()));
    return {};
  }
  quint32 words[8];
  QRandomGenerator::system()->fillRange(words);
  const QByteArray key = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
  // Readable by the owner only, written whole before it is used.
  const QByteArray p = QFile::encodeName(path);
  const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, key.constData(), key.size()) == key.size() && ::fsync(fd) == 0;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (!ok) {
    QFile::remove(path);
    if (error) *error = QString::fromUtf8("不能写入离线数据的密钥文件：%1").arg(QDir::toNativeSeparators(path));
    return {};
  }
  return QString::fromLatin1(key);
}

QString ShopIdOf(TDM& dm) { return dm.Scalar("select ShopID from dbinfo").toString(); }

bool OpenCopy(TDM& local, const QString& shopID, QString* error) {
  const QString key = Key(error);
  if (key.isEmpty()) return false;
  const QString path = CopyPath();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!QFileInfo::exists(path) && !newdb::CreateDatabase(path, key, error)) return false;
    QString why;
    bool ok = local.Open(path, key, &why);
    try {
      if (ok) {
        for (const char* sql : kCopySchema) local.Exec(sql);
        const QString made = ReadState(local, "shop");
        if (shopID.isEmpty() || made == shopID) return true;
        if (made.isEmpty()) {
          WriteState(local, "shop", shopID);
          return true;
        }
      }
    } catch (const EDbError& e) {
      why = e.Text();
      ok = false;
    }
    // A copy of another shop, or one that does not open: it is only a copy,
    // and is made again.
    local.Close();
    if (attempt > 0 || !RemoveCopyFiles(path)) {
      if (error) *error = why.isEmpty() ? QString::fromUtf8("不能重建离线数据：%1").arg(path) : why;
      return false;
    }
  }
  return false;
}

TRefreshResult Refresh(TDM& source, TDM& local) {
  TRefreshResult out;
  // The stamps are read before the rows: a row written in between moves the
  // stamp again and is read next time.
  QHash<QString, QString> stamps;
  for (PResultSet rs = source.RunSql("select TableName,Stamp from TableStamp"); rs && !rs->Eof(); rs->Next())
    stamps.insert(rs->Value(rs->RecNo(), 0).toString().toLower(), rs->Value(rs->RecNo(), 1).toString());
  const QString today = DateText(QDate::currentDate());

  struct TRead {
    const TCopiedTable* table;
    PResultSet rows;
    QString stamp;
  };
  QVector<TRead> reads;
  for (const TCopiedTable& t : Tables()) {
    const QString stamp = stamps.value(t.name.toLower());
    if (!stamp.isEmpty() && stamp == ReadState(local, "stamp:" + t.name)) continue;
    QString sql = "select * from " + t.name;
    QVariantList values;
    if (!t.where.isEmpty()) {
      sql += " where " + t.where;
      values << today;
    }
    PResultSet rows = source.RunSql(sql, values);
    if (!rows) rows = std::make_shared<TResultSet>(QStringList(), std::vector<QVector<QVariant>>());
    reads.push_back({&t, rows, stamp});
  }

  TTransGuard tr(local);
  // The first copy writes every row: the search index of the copy is made
  // from the tables once at the end, not row by row by its triggers.
  const bool first = !reads.isEmpty() && local.Scalar("select count(*) from CopyRow").toLongLong() == 0;
  if (first) gramindex::SuspendTriggers(local);
  for (const TRead& r : reads) {
    const TCopiedTable& t = *r.table;
    const QStringList cols = LocalColumns(local, t.name);
    const int before = out.written + out.deleted;
    if (t.key.isEmpty() || r.rows->FieldCount() == 0) {
      if (WholeTableChanged(local, t, *r.rows)) ReplaceTable(local, t, *r.rows, cols, out);
    } else {
      local.Exec("savepoint copytable");
      if (ApplyChanges(local, t, *r.rows, cols, out)) {
        local.Exec("release copytable");
      } else {
        local.Exec("rollback to copytable");
        local.Exec("release copytable");
        ReplaceTable(local, t, *r.rows, cols, out);
      }
    }
    if (out.written + out.deleted != before) out.tables << t.name;
    if (!r.stamp.isEmpty()) WriteState(local, "stamp:" + t.name, r.stamp);
  }
  if (first) gramindex::ResumeAndRebuild(local);
  WriteState(local, "refreshed", NowText());
  tr.Commit();
  return out;
}

}  // namespace localcopy
