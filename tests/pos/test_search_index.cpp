// The search index of goods and clients: every search that uses it finds the
// rows of its plain `like` search, in the same order, after adds, edits,
// renames and deletes by any writer; the check finds an index that disagrees
// and the rebuild and the upgrade make it whole. On a server the same holds
// for the narrowing by the engine's trigram indexes, which the planner uses
// for a scanned barcode; a server that refuses the extension still searches.
#include <libpq-fe.h>

#include <QRandomGenerator>
#include <QSet>

#include "client_ops.h"
#include "db_upgrade.h"
#include "gram_index.h"
#include "like_text.h"
#include "newdb.h"
#include "pg_admin.h"
#include "pg_fixture.h"
#include "pg_schema.h"
#include "picker_ops.h"
#include "pos_sale_frm.h"
#include "stock_query.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Every value of every row, in order: two results are the same when these are.
QStringList Rows(const PResultSet& rs) {
  QStringList out;
  if (!rs) return out;
  for (int r = 0; r < rs->RecordCount(); ++r) {
    QStringList row;
    for (int c = 0; c < rs->FieldCount(); ++c) {
      const QVariant v = rs->Value(r, c);
      row << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    }
    out << row.join(QChar(0x1f));
  }
  return out;
}

// The searches of the program that go through the index.
struct TSearch {
  const char* name;
  PResultSet (*run)(const QString&);
};
const TSearch kSearches[] = {
    {"picker variants", [](const QString& t) { return pickers::SearchGoods(pickers::gmVariant, t); }},
    {"picker styles", [](const QString& t) { return pickers::SearchGoods(pickers::gmStyle, t); }},
    {"picker clients", [](const QString& t) { return pickers::SearchActiveClients(t); }},
    {"counter goods", [](const QString& t) { return FindPosGoods(t, true); }},
    {"stock goods", [](const QString& t) { return stock::FindStockGoods(t, true); }},
    {"current stock", [](const QString& t) {
       return stock::CurStorageRows(t, false, QString(), stock::TStockFilter::All, -1, 0);
     }},
    {"client list", [](const QString& t) { return clients::SearchClients(t, false); }},
};

// A small shop changed at random, in the ways the program's writers change
// it, with values from a small alphabet so that texts are often shared.
class TRandomShop {
 public:
  explicit TRandomShop(quint32 seed) : rng_(seed) {}

  QString Text(int minLen, int maxLen) {
    static const QString alphabet = U("aAbBcC01239%_\\红色衣服款式会员X");
    const int n = minLen + Pick(maxLen - minLen + 1);
    QString s;
    for (int i = 0; i < n; ++i) s += alphabet[Pick(alphabet.size())];
    return s;
  }
  // Mostly short values; sometimes none, sometimes one longer than the index
  // cuts into pieces.
  QVariant Field() {
    const int r = Pick(20);
    if (r == 0) return QVariant();
    if (r == 1) return Text(gramindex::kMaxIndexed - 3, gramindex::kMaxIndexed + 40);
    return Text(0, 12);
  }
  QString Digits(int n) {
    QString s;
    for (int i = 0; i < n; ++i) s += QChar('0' + Pick(10));
    return s;
  }

  void Step() {
    TDM& dm = DM();
    const int op = Pick(14);
    const QString style = AnyOf("select StyleID from GoodsInfo").toString();
    const QString client = AnyOf("select ClientID from ClientInfo").toString();
    const qint64 variant = AnyOf("select ID from GoodsDetailInfo").toLongLong();
    switch (op) {
      case 0:
      case 1:
      case 2: {  // a new style with its variants
        const QString sid = "S" + Text(1, 6) + QString::number(++made_);
        dm.Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) values(:a,:b,:c,'B1')", {sid, Field(), Field()});
        for (int i = 0, n = 1 + Pick(4); i < n; ++i)
          dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,IsStop) values(:a,:b,:c,:d,:e,:f)",
                  {sid, sid + "-" + QString::number(i) + Text(0, 3), Field(), Field(),
                   Pick(3) ? QVariant(Digits(13)) : Field(), Pick(8) == 0 ? 1 : 0});
        break;
      }
      case 3:  // name and initials edited
        dm.Exec("update GoodsInfo set GoodsName=:n,JianMa=:j where StyleID=:s", {Field(), Field(), style});
        break;
      case 4: {  // a style renamed with its variants
        const QString sid = "R" + Text(1, 5) + QString::number(++made_);
        dm.Exec("update GoodsDetailInfo set StyleID=:n where StyleID=:o", {sid, style});
        dm.Exec("update GoodsInfo set StyleID=:n where StyleID=:o", {sid, style});
        break;
      }
      case 5:  // barcode, colour and size of a variant
        dm.Exec("update GoodsDetailInfo set Barcode=:b,ColorName=:c,SizeName=:z where ID=:id",
                {Pick(2) ? QVariant(Digits(12)) : Field(), Field(), Field(), variant});
        break;
      case 6:  // a variant's code
        dm.Exec("update GoodsDetailInfo set GoodsID=:g where ID=:id", {"V" + Text(1, 8) + QString::number(++made_), variant});
        break;
      case 7:  // a variant or a whole style deleted
        if (Pick(2)) {
          dm.Exec("delete from GoodsDetailInfo where ID=:id", {variant});
        } else {
          dm.Exec("delete from GoodsDetailInfo where StyleID=:s", {style});
          dm.Exec("delete from GoodsInfo where StyleID=:s", {style});
        }
        break;
      case 8:  // a style written again whole (import; the server's form is an upsert)
        dm.Exec(dm.IsServer() ? "insert into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) values(:a,:b,:c,'B1') on "
                                "conflict (StyleID) do update set GoodsName=excluded.GoodsName,JianMa=excluded.JianMa,"
                                "BrandID=excluded.BrandID"
                              : "insert or replace into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) values(:a,:b,:c,'B1')",
                {style.isEmpty() ? QString("SX") : style, Field(), Field()});
        break;
      case 9:
      case 10: {  // a new member
        const QString id = "M" + Text(0, 4) + QString::number(++made_);
        dm.Exec("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Tel,Mobile,CardID,Remark,State) "
                "values(:a,:b,:c,'MV01',:d,:e,:f,:g,:h)",
                {id, Field(), Field(), Field(), Pick(2) ? QVariant("139" + Digits(8)) : Field(), Field(), Field(),
                 Pick(5) ? U("正常") : U("挂失")});
        break;
      }
      case 11:  // a member's card edited
        dm.Exec("update ClientInfo set ClientName=:n,Mobile=:m,Remark=:r,CardID=:c where ClientID=:id",
                {Field(), Field(), Field(), Field(), client});
        break;
      case 12:  // a member renumbered
        dm.Exec("update ClientInfo set ClientID=:n where ClientID=:o", {"N" + Text(1, 4) + QString::number(++made_), client});
        break;
      case 13:
        dm.Exec("delete from ClientInfo where ClientID=:id and coalesce(isdef,0)<>1", {client});
        break;
    }
  }

  // Texts people type: pieces of the values held (mixed case), whole codes
  // and barcodes, random texts of the alphabet.
  QStringList Terms(int n) {
    QStringList values;
    for (const char* sql : {"select StyleID from GoodsInfo", "select GoodsName from GoodsInfo",
                            "select JianMa from GoodsInfo", "select GoodsID from GoodsDetailInfo",
                            "select Barcode from GoodsDetailInfo", "select ColorName from GoodsDetailInfo",
                            "select ClientID from ClientInfo", "select ClientName from ClientInfo",
                            "select Mobile from ClientInfo", "select Remark from ClientInfo"})
      for (PResultSet rs = DM().RunSql(sql); rs && !rs->Eof(); rs->Next())
        if (!rs->Value(rs->RecNo(), 0).toString().isEmpty()) values << rs->Value(rs->RecNo(), 0).toString();
    QStringList out;
    while (out.size() < n) {
      const int kind = Pick(4);
      if (kind == 0 || values.isEmpty()) {
        out << Text(1, 8);
        continue;
      }
      QString v = values[Pick(values.size())];
      if (kind == 1) {
        out << v;
        continue;
      }
      const int len = 1 + Pick(std::min<int>(v.size(), 14));
      v = v.mid(Pick(v.size() - len + 1), len);
      for (QChar& c : v)
        if (c.unicode() < 128 && Pick(2)) c = c.isUpper() ? c.toLower() : c.toUpper();
      out << v;
    }
    return out;
  }

 private:
  int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng_.bounded(n)); }
  QVariant AnyOf(const QString& sql) {
    PResultSet rs = DM().RunSql(sql);
    return rs ? rs->Value(Pick(rs->RecordCount()), 0) : QVariant();
  }
  QRandomGenerator rng_;
  int made_ = 0;
};

// The rows of every search with and without the index; "" when all agree.
QString Disagreement(const QString& term, int* found) {
  for (const TSearch& s : kSearches) {
    gramindex::SetSearchUsesIndex(false);
    const QStringList plain = Rows(s.run(term));
    gramindex::SetSearchUsesIndex(true);
    const QStringList indexed = Rows(s.run(term));
    if (!plain.isEmpty()) ++*found;
    if (plain != indexed)
      return QString("%1 \"%2\": %3 rows plain, %4 with the index").arg(s.name, term).arg(plain.size()).arg(indexed.size());
  }
  // The counter's scan asks for two variants only: as many as there are up
  // to two, different ones, each a row of the whole search.
  gramindex::SetSearchUsesIndex(false);
  const QStringList all = Rows(FindPosGoods(term, true));
  gramindex::SetSearchUsesIndex(true);
  const QStringList two = Rows(FindPosGoods(term, true, 2));
  bool within = two.size() < 2 || two[0] != two[1];
  for (const QString& row : two) within = within && all.contains(row);
  if (two.size() != std::min<qsizetype>(2, all.size()) || !within)
    return QString("counter scan \"%1\": %2 rows of %3, %4").arg(term).arg(two.size()).arg(all.size())
        .arg(within ? "all found" : "not all of the search's");
  return QString();
}

class SearchIndexTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    DM().Exec("insert or ignore into BrandInfo(BrandID,Brand) values('B1',:b)", {U("牌子")});
  }
  void TearDown() override {
    gramindex::SetSearchUsesIndex(true);
    TaviTest::TearDown();
  }
};
}  // namespace

TEST_F(SearchIndexTest, SearchesFindThePlainSearchRowsAfterRandomChanges) {
  TRandomShop shop(20261213);
  int terms = 0, found = 0;
  for (int round = 0; round < 3; ++round) {
    {
      TTransGuard tr;
      for (int i = 0; i < 250; ++i) shop.Step();
      tr.Commit();
    }
    ASSERT_EQ(gramindex::Check(DM()), QStringList()) << "round " << round;
    for (const QString& term : shop.Terms(500)) {
      ++terms;
      const QString d = Disagreement(term, &found);
      ASSERT_TRUE(d.isEmpty()) << d.toStdString();
    }
  }
  // The terms found rows often enough for the comparison to mean something.
  EXPECT_GT(found, terms);
}

TEST_F(SearchIndexTest, KnownTextsFindTheirRows) {
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) values('A100',:n,'HSCS','B1')", {U("红色长衫")});
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('A100','A10001',:c,'XL',"
            "'6901234567892')", {U("红")});
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('A100','A10002',:c,'L',"
            "'16901234567892')", {U("红")});
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) values('B_1',:n,'a%b','B1')", {U("百分之百")});
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,Barcode) values('B_1','B_1-01','x')");
  const struct {
    const char* text;
    QStringList goodsIds;
  } cases[] = {
      {"6901234567892", {"A10001", "A10002"}},  // a full barcode also inside a longer one
      {"16901234567892", {"A10002"}},
      {"红色长", {"A10001", "A10002"}},         // Chinese, by the style's name
      {"hsc", {"A10001", "A10002"}},            // initials without regard to case
      {"a10002", {"A10002"}},
      {"B_1", {"B_1-01"}},                       // "_" is no wildcard
      {"BX1", {}},
      {"a%b", {"B_1-01"}},                       // nor "%"
      {"a%%b", {}},
  };
  for (const auto& c : cases) {
    QStringList ids;
    for (PResultSet rs = pickers::SearchGoods(pickers::gmVariant, U(c.text)); rs && !rs->Eof(); rs->Next())
      ids << rs->Str("GoodsID");
    EXPECT_EQ(ids, c.goodsIds) << c.text;
    int found = 0;
    EXPECT_EQ(Disagreement(U(c.text), &found), QString()) << c.text;
  }
}

TEST_F(SearchIndexTest, CheckFindsADisagreeingIndexAndRebuildMendsIt) {
  TRandomShop shop(7);
  for (int i = 0; i < 120; ++i) shop.Step();
  ASSERT_EQ(gramindex::Check(DM()), QStringList());
  // Pieces lost of the goods part, one too many of the clients'.
  const QString gram = Str("select Gram from GoodsGram where Gram<>'' order by Gram limit 1");
  const qint64 lost = Num("select count(*) from GoodsGram where Gram=:g", {gram});
  ASSERT_GT(lost, 0);
  DM().Exec("delete from GoodsGram where Gram=:g", {gram});
  DM().Exec("insert into ClientGram(Gram,ClientID) values('zzz','nobody')");
  const QStringList problems = gramindex::Check(DM());
  ASSERT_EQ(problems.size(), 2) << problems.join("; ").toStdString();
  EXPECT_TRUE(problems[0].contains("GoodsGram")) << problems[0].toStdString();
  EXPECT_TRUE(problems[0].contains(U("缺少 %1 条，多出 0 条").arg(lost))) << problems[0].toStdString();
  EXPECT_TRUE(problems[1].contains("ClientGram")) << problems[1].toStdString();
  EXPECT_TRUE(problems[1].contains(U("缺少 0 条，多出 1 条"))) << problems[1].toStdString();
  gramindex::Rebuild(DM());
  EXPECT_EQ(gramindex::Check(DM()), QStringList());
}

TEST_F(SearchIndexTest, UpgradeBuildsTheIndexOfAnOlderDatabaseAsANewOneHasIt) {
  // The index's objects of a new database (made from the schema file).
  auto objects = [] {
    QStringList out;
    for (PResultSet rs = DM().RunSql("select type,name,sql from sqlite_master where name like '%gram%' order by name");
         rs && !rs->Eof(); rs->Next())
      out << rs->Str("type") + " " + rs->Str("name") + " " + rs->Str("sql");
    return out;
  };
  const QStringList fresh = objects();
  ASSERT_EQ(fresh.size(), 1 + 3 * 4 + 2);  // GramPos; per part a table and three triggers; two key indexes
  DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) values('OLD1',:n,'JZ','B1')", {U("旧款夹克")});
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,Barcode) values('OLD1','OLD1-1','2000000000017')");
  // An older database: no index at all.
  for (const QString& o : fresh) {
    const QStringList p = o.split(' ');
    if (p[0] == "trigger") DM().Exec("drop trigger " + p[1]);
  }
  for (const char* t : {"StyleGram", "GoodsGram", "ClientGram", "GramPos"}) DM().Exec(QString("drop table ") + t);
  // Older backups are still the shop's, and their searches scan until the
  // upgrade has made the index.
  EXPECT_FALSE(newdb::ShopTables().contains("goodsgram"));
  for (const TSearch& s : kSearches) EXPECT_NO_THROW(s.run("00000000017")) << s.name;
  PResultSet before = pickers::SearchGoods(pickers::gmVariant, "00000000017");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->Str("GoodsID"), "OLD1-1");
  UpdateDataBase(DM());
  EXPECT_EQ(objects(), fresh);
  EXPECT_EQ(gramindex::Check(DM()), QStringList());
  PResultSet rs = pickers::SearchGoods(pickers::gmVariant, "00000000017");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Str("GoodsID"), "OLD1-1");
  // Run again it changes nothing.
  UpdateDataBase(DM());
  EXPECT_EQ(gramindex::Check(DM()), QStringList());
}

TEST_F(SearchIndexTest, TextGramsFoldAsciiOnlyAndCountCodePoints) {
  const struct {
    const char* text;
    QStringList grams;
  } cases[] = {
      {"ab", {}},
      {"AbC", {"abc"}},
      {"ÄbCd", {U("Äbc"), "bcd"}},  // only ASCII letters fold, as `like` folds
      {"红色衣服", {U("红色衣"), U("色衣服")}},
      {"abcabc", {"abcabc"}},        // six characters and more: six-character pieces
      {"1234567", {"123456", "234567"}},
      {"aaaa", {"aaa"}},             // each once
      {"\xF0\x9F\x98\x80xy", {U("\xF0\x9F\x98\x80xy")}},  // a character outside the BMP is one
  };
  for (const auto& c : cases) EXPECT_EQ(gramindex::TextGrams(U(c.text)), c.grams) << c.text;
}

TEST_F(SearchIndexTest, APieceInOverAQuarterOfTheRowsMakesTheSearchScan) {
  // 3,000 members: past a quarter of them (at least 1,024 rows) a text's
  // rarest piece is no help, the search reads the table straight through.
  {
    TTransGuard tr;
    for (int i = 0; i < 3000; ++i)
      DM().RunSql("insert into ClientInfo(ClientID,ClientName,LevelID,Mobile) values(:id,:n,'MV01',:m)",
                  {QString("K%1").arg(i, 5, 10, QChar('0')), i < 1024 ? U("甲乙丙") : i < 2049 ? U("丁戊己") : U("庚辛"),
                   i < 2000 ? QString("139%1").arg(i, 8, 10, QChar('0')) : QString("186%1").arg(i, 8, 10, QChar('0'))},
                  true);
    tr.Commit();
  }
  const struct {
    const char* text;
    bool indexed;
    int rows;
  } cases[] = {
      {"139", false, 2001},          // 2,000 mobiles and the code K02139: scans
      {"甲乙丙", true, 1024},          // exactly the limit: through the index
      {"丁戊己", false, 1025},         // one past it: scans
      {"13900001999", true, 1},
      {"18600002999", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(gramindex::ClientCandidates(DM(), U(c.text), "T1.ClientID").Used(), c.indexed);
    PResultSet rs = clients::SearchClients(U(c.text), false);
    EXPECT_EQ(rs ? rs->RecordCount() : 0, c.rows);
  }
}

// ---------------------------------------------------------------- on a server

namespace {
// The warnings the program logs while a test runs.
QStringList* g_warnings = nullptr;
void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (g_warnings && type == QtWarningMsg) *g_warnings << text;
}

class ServerSearchTest : public SearchIndexTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetUpOnServer());
    if (IsSkipped()) return;
    DM().Exec("insert into BrandInfo(BrandID,Brand) values('B1',:b) on conflict do nothing", {U("牌子")});
    g_warnings = &warnings_;
    previous_ = qInstallMessageHandler(Record);
  }
  void TearDown() override {
    if (!fixture::HaveServer()) return;
    qInstallMessageHandler(previous_);
    g_warnings = nullptr;
    SearchIndexTest::TearDown();
  }
  // Runs statements outside the data module (outside any transaction).
  void Raw(const QString& sql, const QString& role = QString(), const QString& password = QString()) {
    TDbConfig cfg = DM().Config();
    if (!role.isEmpty()) cfg.username = role, cfg.password = password;
    QString err;
    PGconn* c = pgadmin::Connect(cfg, cfg.dbname, &err);
    ASSERT_TRUE(c) << err.toStdString();
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    lastError_ = PQresultStatus(r) == PGRES_COMMAND_OK ? QString() : QString::fromUtf8(PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
  }
  QString lastError_;
  QStringList warnings_;
  QtMessageHandler previous_ = nullptr;
};

// The shop of KnownTextsFindTheirRows, with members.
void KnownShop() {
  TDM& dm = DM();
  dm.Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) values('A100',:n,'HSCS','B1')", {U("红色长衫")});
  dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('A100','A10001',:c,'XL',"
          "'6901234567892')", {U("红")});
  dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values('A100','A10002',:c,'L',"
          "'16901234567892')", {U("红")});
  dm.Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) values('B_1',:n,'a%b','B1')", {U("百分之百")});
  dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,Barcode,ColorName) values('B_1','B_1-01','x',:c)", {U("藏青色")});
  dm.Exec("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Mobile,CardID,Remark,State) values('M001',:n,'ZXM',"
          "'MV01','13912345678','C-77',:r,:s)",
          {U("张小梅"), U("老顾客_VIP"), U("正常")});
  dm.Exec("insert into ClientInfo(ClientID,ClientName,JianMa,LevelID,Tel,State) values('m002',:n,'LDH','MV01',"
          "'0571-8800','正常')",
          {U("刘德华")});
}
}  // namespace

TEST_F(ServerSearchTest, TermsFindTheLiteralSearchRowsInItsOrderAfterChanges) {
  ASSERT_TRUE(gramindex::ServerIndexReady(DM()));
  KnownShop();
  const struct {
    const char* text;
    bool narrowed;  // by the server's indexes (else the search scans)
  } cases[] = {
      {"6901234567892", true},   // a full barcode, also inside a longer one (6-character pieces)
      {"16901234567892", true},
      {"0123456", true},
      {"红色长", true},          // Chinese, by the style's name (trigrams)
      {"藏青色", true},          // by a variant's colour
      {"张小梅", true},          // a member's name
      {"hsc", true},             // initials without regard to case
      {"ZxM", true},
      {"a10002", true},          // a variant's code in another case
      {"M00", true},
      {"B_1", false},            // "_" is no wildcard (and no letter for a trigram)
      {"B_1-01", true},          // six characters: by the pieces, "_" as typed
      {"a%b", false},            // nor "%"
      {"a%%b", false},
      {"VIP", true},
      {"_VIP", true},
      {"0571-88", true},
      {"C-77", false},
      {"红色", false},            // two characters: the search scans
      {"x", false},
      {"无此货品", true},
  };
  auto check = [&](const char* when) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(when) + ": " + c.text);
      QVariantList v;
      EXPECT_EQ(!gramindex::AndGoodsCandidates(U(c.text), "TB3.ID", &v).isEmpty(), c.narrowed);
      EXPECT_EQ(gramindex::StyleCandidates(DM(), U(c.text), "T1.StyleID").Used(), c.narrowed);
      EXPECT_EQ(gramindex::ClientCandidates(DM(), U(c.text), "T1.ClientID").Used(), c.narrowed);
      int found = 0;
      EXPECT_EQ(Disagreement(U(c.text), &found), QString());
    }
  };
  check("known rows");
  QStringList ids;
  for (PResultSet rs = FindPosGoods("6901234567892", true); rs && !rs->Eof(); rs->Next()) ids << rs->Str("GoodsID");
  EXPECT_EQ(ids, QStringList({"A10001", "A10002"}));
  ids.clear();
  for (PResultSet rs = clients::SearchClients("vip", false); rs && !rs->Eof(); rs->Next()) ids << rs->Str("ClientID");
  EXPECT_EQ(ids, QStringList({"M001"}));

  // Adds, edits, renames and deletes by the program's writers, at random:
  // every search still finds the literal search's rows in its order.
  TRandomShop shop(20261214);
  int terms = 0, found = 0;
  for (int round = 0; round < 2; ++round) {
    {
      TTransGuard tr;
      for (int i = 0; i < 150; ++i) shop.Step();
      tr.Commit();
    }
    for (const QString& term : shop.Terms(150)) {
      ++terms;
      const QString d = Disagreement(term, &found);
      ASSERT_TRUE(d.isEmpty()) << d.toStdString();
    }
  }
  EXPECT_GT(found, terms);
  check("after the changes");
  // The index was in use: nothing said it was missing.
  EXPECT_EQ(warnings_, QStringList());
}

TEST_F(ServerSearchTest, AScannedBarcodeIsLookedUpByTheServersIndexes) {
  // 24,000 variants of 2,000 styles, written straight (the summaries' and
  // stamps' triggers are of no matter here), with the planner's statistics.
  DM().ExecScript(
      "set session_replication_role=replica;"
      "insert into GoodsInfo(StyleID,GoodsName,JianMa,BrandID) select 'S'||lpad(i::text,5,'0'),'款式'||i,'KS'||i,'B1' "
      "from generate_series(1,2000) i;"
      "insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) select 'S'||lpad((i/12+1)::text,5,'0'),"
      "'G'||lpad(i::text,6,'0'),'色'||(i%3),'码'||(i%4),'69'||lpad(i::text,11,'0') from generate_series(0,23999) i;"
      "set session_replication_role=origin;"
      "analyze GoodsInfo; analyze GoodsDetailInfo; analyze BrandInfo");
  const QString barcode = "6900000012345";
  PResultSet rs = FindPosGoods(barcode, true);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Str("GoodsID"), "G012345");
  // The plan of the counter's look-up as the program sends it (the statement
  // of FindPosGoods with its values).
  const QString p = LikeContains(barcode);
  const QString e = kLikeEscape;
  QVariantList v{p, p, p, p, p};
  const QString narrow = gramindex::AndGoodsCandidates(barcode, "TB3.ID", &v);
  ASSERT_FALSE(narrow.isEmpty());
  const QString sql =
      "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from GoodsDetailInfo TB3 "
      "join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where "
      "(TB1.StyleID like :sid" + e + " or GoodsID like :gid" + e + " or GoodsName like :gn" + e + " or barcode like :bc" +
      e + " or TB1.Jianma like :JM" + e + ")" + narrow + " order by TB1.StyleID,TB3.ID";
  const auto explain = [&](const QString& sql, const QVariantList& values = {}) {
    QStringList plan;
    for (PResultSet r = DM().RunSql("explain " + sql, values); r && !r->Eof(); r->Next())
      plan << r->Value(r->RecNo(), 0).toString();
    return plan.join('\n');
  };
  // The candidates come from the look-up function, the rest by keys.
  const QString text = explain(sql, v);
  EXPECT_TRUE(text.contains("Function Scan on goods_by_pieces")) << text.toStdString();
  EXPECT_FALSE(text.contains("Seq Scan on goodsdetailinfo")) << text.toStdString();
  EXPECT_FALSE(text.contains("Seq Scan on goodsinfo")) << text.toStdString();
  // The function's one plan for every text (as the function keeps it): by
  // the indexes of the pieces.
  const auto functionPlan = [&](const char* function, const QString& value) {
    QString body = DM().Scalar("select prosrc from pg_proc where proname=:f", {QString(function)}).toString();
    body = body.mid(body.indexOf("RETURN QUERY ") + 13);
    body = body.left(body.indexOf(';')).replace("grams6_cover(t)", "grams6_cover($1)").replace(" ILIKE t ", " ILIKE $1 ");
    // On a connection of its own (the data module forgets prepared statements after a script).
    QString err;
    PGconn* c = pgadmin::Connect(DM().Config(), DM().Config().dbname, &err);
    EXPECT_TRUE(c) << err.toStdString();
    if (!c) return QString();
    PQclear(PQexec(c, ("set plan_cache_mode=force_generic_plan; prepare lookup_plan(text) as " + body).toUtf8().constData()));
    PGresult* r = PQexec(c, ("explain execute lookup_plan('" + value + "')").toUtf8().constData());
    QStringList plan;
    for (int i = 0; i < PQntuples(r); ++i) plan << QString::fromUtf8(PQgetvalue(r, i, 0));
    if (PQresultStatus(r) != PGRES_TUPLES_OK) plan << QString::fromUtf8(PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return plan.join('\n');
  };
  const QString pieces = functionPlan("goods_by_pieces", barcode);
  EXPECT_TRUE(pieces.contains("Bitmap Index Scan on ix_goodsdetailinfo_grams")) << pieces.toStdString();
  EXPECT_TRUE(pieces.contains("Bitmap Index Scan on ix_goodsinfo_grams")) << pieces.toStdString();
  EXPECT_FALSE(pieces.contains("Seq Scan")) << pieces.toStdString();
  // The rows are those of the literal search.
  int found = 0;
  EXPECT_EQ(Disagreement(barcode, &found), QString());

  // A shorter text is looked up by the trigrams.
  QVariantList sv;
  const QString shortNarrow = gramindex::AndGoodsCandidates("G0123", "TB3.ID", &sv);
  ASSERT_FALSE(shortNarrow.isEmpty());
  EXPECT_TRUE(explain("select ID from GoodsDetailInfo TB3 where 1=1" + shortNarrow, sv).contains("goods_by_trigrams"));
  const QString trigrams = functionPlan("goods_by_trigrams", "%G0123%");
  EXPECT_TRUE(trigrams.contains("Bitmap Index Scan on ix_goodsdetailinfo_trgm")) << trigrams.toStdString();
  EXPECT_TRUE(trigrams.contains("Bitmap Index Scan on ix_goodsinfo_trgm")) << trigrams.toStdString();
  EXPECT_FALSE(trigrams.contains("Seq Scan")) << trigrams.toStdString();
  EXPECT_EQ(Disagreement("G0123", &found), QString());
}

TEST_F(ServerSearchTest, AShopMadeBeforeTheIndexesGetsThemAtStart) {
  KnownShop();
  // A shop of an earlier build: no search index; a concurrent build that
  // failed half-way left an unusable one under the name of another.
  Raw("drop index ix_goodsinfo_trgm; drop index ix_goodsdetailinfo_trgm; drop index ix_clientinfo_trgm; "
      "drop index ix_goodsinfo_grams; drop index ix_goodsdetailinfo_grams; drop index ix_clientinfo_grams; "
      "drop function grams6(text)");
  ASSERT_EQ(lastError_, QString());
  Raw("create unique index concurrently ix_goodsinfo_trgm on GoodsInfo(BrandID)");  // both styles are B1
  ASSERT_TRUE(lastError_.contains("could not create unique index")) << lastError_.toStdString();
  gramindex::ForgetServerState();
  EXPECT_FALSE(gramindex::ServerIndexReady(DM()));
  // Its searches scan (said once) and find their rows.
  for (int i = 0; i < 2; ++i) {
    QVariantList v;
    EXPECT_EQ(gramindex::AndGoodsCandidates("6901234567892", "TB3.ID", &v), QString());
    PResultSet rs = FindPosGoods("6901234567892", true);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), 2);
  }
  ASSERT_EQ(warnings_.size(), 1) << warnings_.join('\n').toStdString();
  EXPECT_TRUE(warnings_[0].contains("searches on the server read every row where a search index is missing"))
      << warnings_[0].toStdString();
  UpdateDataBase(DM());
  EXPECT_TRUE(gramindex::ServerIndexReady(DM()));
  PResultSet idx = DM().RunSql("select c.relname,i.indisvalid,i.indisunique,pg_get_indexdef(i.indexrelid) as def from "
                               "pg_index i join pg_class c on c.oid=i.indexrelid where c.relname like 'ix\\_%\\_trgm' "
                               "or c.relname like 'ix\\_%\\_grams' order by 1");
  ASSERT_TRUE(idx);
  ASSERT_EQ(idx->RecordCount(), 6);
  for (; !idx->Eof(); idx->Next()) {
    EXPECT_TRUE(idx->Bool("indisvalid")) << idx->Str("relname").toStdString();
    EXPECT_FALSE(idx->Bool("indisunique")) << idx->Str("relname").toStdString();
    EXPECT_TRUE(idx->Str("def").contains(idx->Str("relname").endsWith("_trgm") ? "gin_trgm_ops" : "USING gin (grams6("))
        << idx->Str("def").toStdString();
  }
  QVariantList v;
  EXPECT_FALSE(gramindex::AndGoodsCandidates("6901234567892", "TB3.ID", &v).isEmpty());
  int found = 0;
  EXPECT_EQ(Disagreement("6901234567892", &found), QString());
  EXPECT_EQ(Disagreement(U("张小梅"), &found), QString());
}

TEST_F(ServerSearchTest, ChangesGoIntoTheIndexesAtOnceAlsoForAShopOfAnEarlierBuild) {
  KnownShop();
  const auto keptAside = [&] {
    // Pages of changes kept aside, taken in by the call (then none are left).
    return DM().Scalar("select sum(gin_clean_pending_list(oid)) from pg_class where relname like 'ix\\_%' and "
                       "relam=(select oid from pg_am where amname='gin')").toLongLong();
  };
  const auto fastUpdateOff = [&] {
    return DM().Scalar("select count(*) from pg_class where relname like 'ix\\_%' and "
                       "relam=(select oid from pg_am where amname='gin') and 'fastupdate=off' = any(reloptions)")
        .toLongLong();
  };
  EXPECT_EQ(fastUpdateOff(), 6);
  DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) "
            "select StyleID,GoodsID||'X',ColorName,SizeName,Barcode||'9' from GoodsDetailInfo");
  EXPECT_EQ(keptAside(), 0);
  // An earlier build's indexes keep changes aside, which every look-up reads through.
  for (const char* ix : {"ix_goodsinfo_trgm", "ix_goodsdetailinfo_trgm", "ix_clientinfo_trgm", "ix_goodsinfo_grams",
                         "ix_goodsdetailinfo_grams", "ix_clientinfo_grams"})
    DM().ExecScript(QString("ALTER INDEX %1 RESET (fastupdate)").arg(ix));
  DM().Exec("update GoodsDetailInfo set Barcode=Barcode||'7' where GoodsID like '%X'");
  ASSERT_EQ(fastUpdateOff(), 0);
  UpdateDataBase(DM());
  EXPECT_EQ(fastUpdateOff(), 6);
  EXPECT_EQ(keptAside(), 0);
  int found = 0;
  EXPECT_EQ(Disagreement("6901234567892", &found), QString());
  EXPECT_EQ(Disagreement("69012345678929", &found), QString());
  EXPECT_GT(found, 0);
}

TEST_F(ServerSearchTest, WithoutTheRightToTheExtensionTheShopIsMadeAndItsSearchesScan) {
  // A user who may make tables but not extensions in a database of another.
  pgtest::TestDb db;
  ASSERT_TRUE(db.Create());
  const QString role = db.Name() + "_clerk";
  ASSERT_TRUE(db.Exec("create role " + role + " login password 'clerk-pw'", "postgres"));
  struct DropRole {
    pgtest::TestDb& db;
    QString role;
    ~DropRole() {
      for (const QString& name : db.Databases()) pgadmin::DropDatabase(db.Config(), name, nullptr);
      db.Exec("drop role if exists " + role, "postgres");
    }
  } dropRole{db, role};
  ASSERT_TRUE(db.Exec("create extension citext; grant create, usage on schema public to " + role));
  TDbConfig cfg = db.Config();
  cfg.username = role;
  cfg.password = "clerk-pw";
  QString err;
  ASSERT_TRUE(newdb::CreateServerDatabase(cfg, false, &err)) << err.toStdString();
  ASSERT_EQ(warnings_.size(), 1) << warnings_.join('\n').toStdString();
  EXPECT_TRUE(warnings_[0].contains("searches on the server read every row where a search index is missing"))
      << warnings_[0].toStdString();
  EXPECT_TRUE(warnings_[0].contains("permission denied to create extension \"pg_trgm\"")) << warnings_[0].toStdString();
  EXPECT_EQ(db.Rows("select count(*) from pg_extension where extname='pg_trgm'"), QStringList({"0"}));
  // The program on that shop: its start tries again (refused, not said
  // again), its searches scan and find the literal search's rows.
  ASSERT_TRUE(DM().Open(cfg, &err)) << err.toStdString();
  UpdateDataBase(DM());
  EXPECT_FALSE(gramindex::ServerIndexReady(DM()));
  DM().Exec("insert into BrandInfo(BrandID,Brand) values('B1','b')");
  KnownShop();
  // Six characters and more are still looked up by their pieces (no
  // extension needed); shorter texts scan.
  const struct {
    const char* text;
    bool narrowed;
  } cases[] = {{"6901234567892", true}, {"A10001", true}, {"红色长", false}, {"hsc", false}, {"VIP", false}, {"B_1", false}};
  for (const auto& c : cases) {
    const char* text = c.text;
    SCOPED_TRACE(text);
    QVariantList v;
    EXPECT_EQ(gramindex::AndGoodsCandidates(U(text), "TB3.ID", &v).isEmpty(), !c.narrowed);
    int found = 0;
    EXPECT_EQ(Disagreement(U(text), &found), QString());
    EXPECT_GT(found, 0);
  }
  EXPECT_EQ(warnings_.size(), 1) << warnings_.join('\n').toStdString();
  DM().Close();
}
