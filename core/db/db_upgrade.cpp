#include "db_upgrade.h"

#include <utility>

#include "gram_index.h"
#include "msg.h"
#include "newdb.h"
#include "pg_schema.h"
#include "rpt_sum.h"
#include "table_stamp.h"

namespace {
const char* const kLaterIndexes[] = {
    "CREATE INDEX IF NOT EXISTS ix_transinfo_party ON transinfo(CSID, TransType, TransDate)",
    "CREATE INDEX IF NOT EXISTS ix_transinfo_debt ON transinfo(CSID, TransType, TransMoney, OffersMoney, PaidMoney) "
    "WHERE coalesce(TransMoney,0)-coalesce(OffersMoney,0)-coalesce(PaidMoney,0)<>0",
    "CREATE INDEX IF NOT EXISTS ix_clientinfo_isdef ON ClientInfo(IsDef)",
};
}  // namespace

void UpdateDataBase(TDM& dm) {
  try {
    TTransGuard tr(dm);
    PResultSet rs = dm.RunSql("select dbver from dbinfo");
    if (rs && rs->Int("dbver") == 1) {
      dm.RunSql("insert into rightsinfo(rightid,rightname,parentid) values(:id,:name,:pid)",
                {"709", QString::fromUtf8("删除单据"), "700"}, true);
      dm.RunSql("update dbinfo set dbver=2", {}, true);
      // The stored text ends with a line break; one is added where it does not,
      // so 709 always becomes a line of its own.
      QString rights = dm.Scalar("select rights from operinfo where operid=:id", {"000"}).toString();
      if (!rights.isEmpty() && !rights.endsWith('\r') && !rights.endsWith('\n')) rights += "\r\n";
      dm.RunSql("update operinfo set rights=:r where operid=:id", {rights + "709", "000"}, true);
    }
    // Rights of later versions: the administrator gets each one as it comes
    // (other operators when the administrator grants it).
    for (const auto& [id, name] : {std::pair{"710", "数据导入"}}) {
      if (dm.RunSql("select rightid from rightsinfo where rightid=:id", {id})) continue;
      dm.RunSql("insert into rightsinfo(rightid,rightname,parentid) values(:id,:name,:pid)",
                {id, QString::fromUtf8(name), "700"}, true);
      // The stored layout: each id followed by CR LF, the last one by CR.
      QString rights = dm.Scalar("select rights from operinfo where operid=:id", {"000"}).toString();
      if (rights.endsWith('\r')) rights += '\n';
      else if (!rights.isEmpty() && !rights.endsWith('\n')) rights += "\r\n";
      dm.RunSql("update operinfo set rights=:r where operid=:id", {rights + id + "\r", "000"}, true);
    }
    // The shop's identity, for a database made before it was kept.
    if (PResultSet info = dm.RunSql("select * from dbinfo"); info && info->FieldIndex("ShopID") < 0)
      dm.RunSql(dm.IsServer() ? "alter table dbinfo add column if not exists ShopID text"
                              : "alter table dbinfo add column ShopID TEXT",
                {}, true);
    dm.RunSql("update dbinfo set ShopID=:id where ShopID is null or ShopID=''", {newdb::NewShopID()}, true);
    // The keys of bills posted from the tills' offline journals, for
    // databases made before them.
    dm.RunSql("create table if not exists OfflineBillKey(BillKey TEXT NOT NULL PRIMARY KEY,"
              "LocalCode TEXT COLLATE NOCASE,Station TEXT COLLATE NOCASE,TransCode TEXT COLLATE NOCASE,PostTime TEXT)",
              {}, true);
    dm.RunSql("create index if not exists ix_offlinebillkey_code on OfflineBillKey(TransCode)", {}, true);
    if (dm.IsServer()) {
      // A server database is made whole from the schema of this version; its
      // functions and triggers are made again as this build has them.
      if (!pgschema::Complete(dm)) dm.ExecScript(pgschema::Prelude() + pgschema::StampSql() + pgschema::SummarySql());
      tr.Commit();
      // The searches' indexes, for a shop made before them: built
      // concurrently, while the other tills go on posting.
      if (!gramindex::ServerIndexReady(dm)) {
        msg::TBusyNote note(QString::fromUtf8("正在建立搜索索引，请稍候…"));
        gramindex::InstallServer(dm);
      }
      gramindex::TuneServerIndexes(dm);
      return;
    }
    // Indexes of the open documents (settlement lists), for databases made
    // before they came.
    dm.RunSql("create index if not exists ix_transinfo_open on transinfo(TransDate,Transcode,CSID,TransType,"
              "TransMoney,OffersMoney,PaidMoney,Remark) where round(TransMoney-OffersMoney-PaidMoney,4)<>0", {}, true);
    dm.RunSql("create index if not exists ix_transinfo_open_cs on transinfo(CSID,TransDate,Transcode,TransType,"
              "TransMoney,OffersMoney,PaidMoney) where round(TransMoney-OffersMoney-PaidMoney,4)<>0", {}, true);
    // Indexes of later versions (kept in data/schema.sql for new databases).
    for (const char* sql : kLaterIndexes) dm.RunSql(sql, {}, true);
    // The change stamps of the listed tables (new databases get them when made).
    for (const QString& sql : tablestamp::SchemaSql()) dm.RunSql(sql, {}, true);
    // The counter's open bill, for databases made before it was kept.
    dm.RunSql("create table if not exists PosOpenBill(Station TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,"
              "TransCode TEXT COLLATE NOCASE,ClientID TEXT COLLATE NOCASE,IsReturn INTEGER DEFAULT 0,Lines TEXT,"
              "SaveTime TEXT)", {}, true);
    // The report summaries, filled from the lines the first time.
    // A large shop waits a while: it is told so.
    if (rptsum::Install(dm)) {
      msg::TBusyNote note(QString::fromUtf8("正在整理报表数据，请稍候…"));
      rptsum::Rebuild(dm);
    }
    // The search index of goods and clients, made from the tables when an
    // older database has none.
    gramindex::Install(dm);
    tr.Commit();
  } catch (const EDbError& e) {
    qWarning("tavisale: structure upgrade failed: %s", qPrintable(e.Text()));
  }
}
