#include "open_bill.h"

#include <QSysInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "dm.h"
#include "mem_table.h"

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
  QJsonArray lines;
  for (const QVariantMap& l : bill.Lines) lines.append(QJsonObject::fromVariantMap(l));
  const QString json = QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact));
  TTransGuard tr;
  DM().RunSql("insert or replace into PosOpenBill(Station,TransCode,ClientID,IsReturn,Lines,SaveTime) "
              "values(:st,:tc,:cid,:ret,:lines,datetime('now','localtime'))",
              {station, bill.TransCode, bill.ClientID, bill.IsReturn ? 1 : 0, json}, true);
  tr.Commit();
}

void DropOpenBill(const QString& station) {
  TTransGuard tr;
  DM().RunSql("delete from PosOpenBill where Station=:st", {station}, true);
  tr.Commit();
}

std::optional<TOpenBill> LoadOpenBill(const QString& station) {
  PResultSet rs = RunSql("select TransCode,ClientID,IsReturn,Lines from PosOpenBill where Station=:st", {station});
  if (!rs) return std::nullopt;
  TOpenBill b;
  b.TransCode = rs->Str("TransCode");
  b.ClientID = rs->Str("ClientID");
  b.IsReturn = rs->Int("IsReturn") != 0;
  const QJsonArray lines = QJsonDocument::fromJson(rs->Str("Lines").toUtf8()).array();
  for (const QJsonValue& v : lines) b.Lines << v.toObject().toVariantMap();
  const bool done = !b.TransCode.isEmpty() &&
                    (SqlExists("select 1 from transinfo where Transcode=:tc", {b.TransCode}) ||
                     SqlExists("select 1 from GuaDanInfo where Transcode=:tc", {b.TransCode}));
  if (done || b.Lines.isEmpty()) {
    DropOpenBill(station);
    return std::nullopt;
  }
  return b;
}
