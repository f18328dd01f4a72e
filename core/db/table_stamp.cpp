/*
 * Stamp bookkeeping for the tables that list windows show: SchemaSql builds the TableStamp table,
 * a zero row for each table from Stamped, and insert, update and delete triggers that add one to
 * that row. Of sums the stamps of the asked tables in one query.
 */
#include "table_stamp.h"

#include "dm.h"

namespace tablestamp {

const QStringList& Stamped() {
  static const QStringList t{"ClientInfo", "LevelInfo", "GoodsInfo", "GoodsDetailInfo", "BrandInfo"};
  return t;
}

qint64 Of(const QStringList& tables) {
  // An empty list has nothing to sum and reads no database.
  if (tables.isEmpty()) return 0;
  QString in;
  QVariantList values;
  for (const QString& t : tables) {
    in += in.isEmpty() ? ":t" : ",:t";
    values << t;
  }
  try {
    qint64 sum = 0;
    for (PResultSet rs = DM().RunSql("select Stamp from TableStamp where TableName in (" + in + ")", values);
         rs && !rs->Eof(); rs->Next())
      sum += rs->Value(rs->RecNo(), 0).toLongLong();
    return sum;
  } catch (const EDbError&) {
    // A failed read reports -1, which no sum of stamps reaches.
    return -1;
  }
}

QStringList SchemaSql() {
  QStringList out{"CREATE TABLE IF NOT EXISTS TableStamp(TableName TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,"
                  "Stamp INTEGER NOT NULL DEFAULT 0)"};
  for (const QString& t : Stamped()) {
    // OR IGNORE keeps a stamp already counted when the statements run again.
    out << QString("INSERT OR IGNORE INTO TableStamp(TableName,Stamp) VALUES('%1',0)").arg(t);
    for (const auto& [suffix, event] : {std::pair{"i", "INSERT"}, {"u", "UPDATE"}, {"d", "DELETE"}})
      out << QString("CREATE TRIGGER IF NOT EXISTS ts_%1_%2 AFTER %3 ON %1 BEGIN "
                     "UPDATE TableStamp SET Stamp=Stamp+1 WHERE TableName='%1'; END")
                 .arg(t, suffix, event);
  }
  return out;
}

}  // namespace tablestamp
