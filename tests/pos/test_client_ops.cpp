// Clients without widgets: search, filters, saving, delete guards, exports.
#include <QFile>
#include <QSet>

#include "client_finder.h"
#include "client_ops.h"
#include "lunar_qt.h"
#include "oper.h"
#include "sys_set.h"
#include "tavi_fixture.h"

using namespace clients;

namespace {
// Turns a UTF-8 literal into a QString, so the Chinese and other non-ASCII literals compare equal
// to the text the database returns.
QString U(const char* s) { return QString::fromUtf8(s); }

// Collects the ClientID of every row and sorts the list, so expectations do not depend on row
// order; a null result set gives an empty list, which is how "no hit" equals {}.
QStringList IDs(const PResultSet& rs) {
  QStringList out;
  if (rs)
    for (int r = 0; r < rs->RecordCount(); ++r) out << rs->Value(r, "ClientID").toString();
  out.sort();
  return out;
}

// One client row as plain C strings; "" leaves a field empty, and name, remark, address and state
// pass through U because they hold non-ASCII text.
struct Row {
  const char *id, *name, *jm, *cardid, *tel, *mobile, *remark, *address, *state;
};
}  // namespace

// A small list of clients whose fields differ in one place each, so that a
// search hit names the field that matched.
class ClientSearchTest : public TaviTest {
 protected:
  // Eleven clients, each with level MV01 and IsDef 0, on top of the base fixture's default client
  // "0000", which makes the 12 rows that an empty search returns.
  void SetUp() override {
    TaviTest::SetUp();
    const Row rows[] = {
        {"C01", "张三", "ZS", "", "", "", "", "", "正常"},
        {"C02", "李四", "LS", "4401", "", "", "", "", "正常"},
        {"C03", "王五", "WW", "", "020-8765", "", "", "", "挂失"},
        {"C04", "赵六", "ZL", "", "", "13800001111", "", "", "禁用"},
        {"C05", "孙七", "SQ", "", "", "", "老客户87", "", "正常"},
        {"C06", "O'Brien", "OBRIEN", "", "", "", "", "", "正常"},
        {"C07", "100%棉", "100M", "", "", "", "", "", "正常"},
        {"C08", "a_b", "AB", "", "", "", "", "", "正常"},
        {"C09", "周八", "ZB", "", "", "", "", "人民路87号", "正常"},
        {"C10", "back\\slash", "BACKSLASH", "", "", "", "", "", "失效"},
        {"C11", "1005", "", "", "", "", "", "", "正常"},
    };
    // The named parameters :a to :i are bound in list order, one per Row field.
    for (const Row& r : rows)
      DM().Exec("insert into ClientInfo(ClientID,ClientName,JianMa,CardID,Tel,Mobile,Remark,Address,State,LevelID,IsDef) "
                "values(:a,:b,:c,:d,:e,:f,:g,:h,:i,'MV01',0)",
                {r.id, U(r.name), r.jm, r.cardid, r.tel, r.mobile, U(r.remark), U(r.address), U(r.state)});
  }
};

TEST_F(ClientSearchTest, FuzzySearchCoversSevenFieldsAndMatchesTextAsTyped) {
  const struct {
    const char* text;
    QStringList ids;
  } cases[] = {
      {"C0", {"C01", "C02", "C03", "C04", "C05", "C06", "C07", "C08", "C09"}},  // ID
      {"三", {"C01"}},                                                          // name
      {"zs", {"C01"}},                                                          // initials, any case
      {"440", {"C02"}},                                                         // identity number
      {"8765", {"C03"}},                                                        // telephone
      {"0000111", {"C04"}},                                                     // mobile
      {"87", {"C03", "C05"}},  // telephone and remark, not the address of C09
      {"人民路", {}},          // the address is not searched
      {"'", {"C06"}},
      {"O'B", {"C06"}},
      {"%", {"C07"}},
      {"0%", {"C07"}},
      {"_", {"C08"}},
      {"a_", {"C08"}},
      {"\\", {"C10"}},
      {"100", {"C07", "C11"}},  // "100%棉" and "100M" of one client, the name "1005"
      {"无此人", {}},
  };
  // The searched text is streamed into the failure message so that a failing case names itself.
  for (const auto& c : cases)
    EXPECT_EQ(IDs(SearchClients(U(c.text), false)), c.ids) << c.text;
  // Empty text: every client, the default one among them, with its level name.
  PResultSet all = SearchClients("", false);
  // A null result here would stop the test before the Value calls below read from it.
  ASSERT_TRUE(all);
  EXPECT_EQ(all->RecordCount(), 12);
  // The result carries a joined levelname column, and row 0 must show the level's name, not just
  // its ID.
  EXPECT_EQ(all->Value(0, "levelname").toString(), U("普通会员"));
}

// Exact mode compares whole fields. "张" is only part of a name and finds nothing, "c01" still
// finds C01, and "%" is a plain character that no field equals.
TEST_F(ClientSearchTest, ExactSearchWantsAWholeField) {
  const struct {
    const char* text;
    QStringList ids;
  } cases[] = {
      {"张三", {"C01"}},  {"张", {}},         {"c01", {"C01"}},  // ID without regard to case
      {"ZS", {"C01"}},    {"4401", {"C02"}},  {"020-8765", {"C03"}},
      {"13800001111", {"C04"}}, {"老客户87", {"C05"}}, {"%", {}},
      {"1005", {"C11"}},  // the name of C11
  };
  for (const auto& c : cases)
    EXPECT_EQ(IDs(SearchClients(U(c.text), true)), c.ids) << c.text;
  // Exact and empty: the clients with an empty searched field (here C11's initials
  // and the empty fields of all the others), not "all clients" by accident of
  // a wildcard.
  DM().Exec("update ClientInfo set JianMa='X',CardID='1',Tel='2',Mobile='3',Remark='4' where ClientID<>'C11'");
  EXPECT_EQ(IDs(SearchClients("", true)), QStringList{"C11"});
}

// ClientsInState matches the state text exactly.
TEST_F(ClientSearchTest, StateFilter) {
  EXPECT_EQ(IDs(ClientsInState(U("挂失"))), QStringList{"C03"});
  EXPECT_EQ(IDs(ClientsInState(U("禁用"))), QStringList{"C04"});
  EXPECT_EQ(IDs(ClientsInState(U("失效"))), QStringList{"C10"});
  // The 9 are C01, C02, C05, C06, C07, C08, C09 and C11 plus the default client.
  EXPECT_EQ(IDs(ClientsInState(U("正常"))).size(), 9);  // the default client and 8 of ours
}

// ---------------------------------------------------------------- no recent sale

class NoSaleTest : public TaviTest {
 protected:
  // Adds one document to transinfo, with a fixed time of 10:00:00 appended to the date and
  // operator '000'.
  void Doc(const QString& code, const QString& type, const QString& csid, const QString& date) {
    DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,OperID) values(:a,:b,:c,:d,'000')",
              {code, date + " 10:00:00", type, csid});
  }
};

// Only documents of type 销售出库 count as sales: N4 has only a return and N5 only a receipt, so both
// are always listed.
TEST_F(NoSaleTest, ListsClientsWithoutASaleInThePeriod) {
  for (const char* id : {"N1", "N2", "N3", "N4", "N5"})
    DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,IsDef) values(:a,:a,'MV01','正常',0)", {id});
  // A fixed "today" keeps the cutoff independent of the clock.
  const QDate today(2024, 6, 30);
  Doc("XS1", U("销售出库"), "N1", "2024-06-29");  // recent sale
  Doc("XS2", U("销售出库"), "N2", "2024-04-01");  // on the first day of the 90
  Doc("XS3", U("销售出库"), "N3", "2024-03-31");  // one day too early
  Doc("XT1", U("销售退货"), "N4", "2024-06-01");  // a return is no sale
  Doc("HK1", U("回款单"), "N5", "2024-06-01");    // nor a receipt
  // An old sale for the default client, which is left out of every result no matter what it sold.
  Doc("XS4", U("销售出库"), "0000", "2023-01-01");
  // 2024-06-30 minus 90 days is 2024-04-01. The default client is never listed.
  EXPECT_EQ(IDs(ClientsWithoutSales(90, today)), (QStringList{"N3", "N4", "N5"}));
  // With 30 days the cutoff is 2024-05-31, so N2's April sale is too early and N2 joins the list.
  EXPECT_EQ(IDs(ClientsWithoutSales(30, today)), (QStringList{"N2", "N3", "N4", "N5"}));
  // With 0 days even yesterday's sale of N1 falls before the cutoff, so every client is listed.
  EXPECT_EQ(IDs(ClientsWithoutSales(0, today)), (QStringList{"N1", "N2", "N3", "N4", "N5"}));
}

// ---------------------------------------------------------------- saving

class ClientSaveTest : public TaviTest {
 protected:
  // Builds a complete record; "1990-02-30" is no real solar date but is a valid lunar one, and
  // BirthdayType is lunar; the password is given in plain text.
  TClientRec Rec(const QString& id) {
    TClientRec c;
    c.ClientID = id;
    c.ClientName = U("测试会员");
    c.JianMa = "CSHY";
    c.LevelID = "MV01";
    c.RegDate = "2024-01-02";
    c.Integral = 100;
    c.CRebate = 0.95;
    c.Balance = Money::FromInt(50);
    c.BirthdayType = U(kLunar);
    c.Birthday = "1990-02-30";
    c.Password = "1234";
    return c;
  }
};

// InsertClient stores IsDef 0, the birthday verbatim and the balance of 50. The password is stored
// as an argon2id hash string, never in plain text.
TEST_F(ClientSaveTest, InsertStoresHashedPasswordAndFields) {
  InsertClient(Rec("K1"));
  EXPECT_EQ(Str("select IsDef from ClientInfo where ClientID='K1'"), "0");
  EXPECT_EQ(Str("select Birthday from ClientInfo where ClientID='K1'"), "1990-02-30");
  EXPECT_EQ(Num("select Balance from ClientInfo where ClientID='K1'"), 50);
  const QString psw = Str("select PSW from ClientInfo where ClientID='K1'");
  EXPECT_TRUE(psw.startsWith("$argon2id$"));
  EXPECT_TRUE(CheckClientPassword("K1", "1234"));
  EXPECT_FALSE(CheckClientPassword("K1", "12345"));
  // An unknown client fails the check even with an empty password.
  EXPECT_FALSE(CheckClientPassword("nobody", ""));
  TClientRec noPsw = Rec("K2");
  noPsw.Password.clear();
  // An empty password is stored as an empty PSW, and the empty string then passes the check.
  InsertClient(noPsw);
  EXPECT_EQ(Str("select PSW from ClientInfo where ClientID='K2'"), "");
  EXPECT_TRUE(CheckClientPassword("K2", ""));
  // ClientIDExists ignores case, so "k1" finds K1.
  EXPECT_TRUE(ClientIDExists("k1"));
  EXPECT_TRUE(ClientNameExists(U("测试会员")));
  EXPECT_FALSE(ClientIDExists("K3"));
}

// UpdateClient gets the edited record and the snapshot taken on load. Points and level are written
// only where the edit differs from that snapshot, so values posted by a sale in the meantime
// survive an edit that did not touch them.
TEST_F(ClientSaveTest, UpdateKeepsPointsLevelAndPasswordChangedElsewhere) {
  DM().Exec("insert into LevelInfo(levelid,levelname,lrebate,updatepoint) values('MV02','银卡',0.9,500)");
  DM().Exec("insert into LevelInfo(levelid,levelname,lrebate,updatepoint) values('MV03','金卡',0.8,2000)");
  InsertClient(Rec("K1"));
  TClientRec loaded;
  ASSERT_TRUE(LoadClient("K1", &loaded));
  EXPECT_TRUE(loaded.Password.isEmpty());  // the hash is never handed out
  // A sale posts points and raises the level while the editor is open.
  DM().Exec("update ClientInfo set Integral=600,LevelID='MV02' where ClientID='K1'");
  TClientRec edited = loaded;
  edited.ClientName = U("新名字");
  edited.Balance = Money::FromInt(999);  // never written by an edit
  // The third argument is false, so the password is not written and "1234" still checks.
  UpdateClient(edited, loaded, false);
  EXPECT_EQ(Str("select ClientName from ClientInfo where ClientID='K1'"), U("新名字"));
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID='K1'"), 600);
  EXPECT_EQ(Str("select LevelID from ClientInfo where ClientID='K1'"), "MV02");
  EXPECT_EQ(Num("select Balance from ClientInfo where ClientID='K1'"), 50);
  EXPECT_TRUE(CheckClientPassword("K1", "1234"));
  // What the operator changes is written, also the password when asked.
  edited.Integral = 7;
  edited.LevelID = "MV03";
  edited.Password = "abc";
  // The third argument is true, so the new password "abc" is hashed and stored.
  UpdateClient(edited, loaded, true);
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID='K1'"), 7);
  EXPECT_EQ(Str("select LevelID from ClientInfo where ClientID='K1'"), "MV03");
  EXPECT_TRUE(CheckClientPassword("K1", "abc"));
}

// The default client's state stays 正常 whatever the edit sets, while its other fields, here the
// name, are written as usual.
TEST_F(ClientSaveTest, DefaultClientStaysActive) {
  TClientRec def;
  ASSERT_TRUE(LoadClient("0000", &def));
  EXPECT_TRUE(def.IsDef);
  TClientRec edited = def;
  edited.State = U("禁用");
  edited.ClientName = U("散客");
  UpdateClient(edited, def, false);
  EXPECT_EQ(Str("select State from ClientInfo where ClientID='0000'"), U("正常"));
  EXPECT_EQ(Str("select ClientName from ClientInfo where ClientID='0000'"), U("散客"));
  // Others take the state given.
  InsertClient(Rec("K1"));
  TClientRec k;
  ASSERT_TRUE(LoadClient("K1", &k));
  TClientRec lost = k;
  lost.State = U("挂失");
  UpdateClient(lost, k, false);
  EXPECT_EQ(Str("select State from ClientInfo where ClientID='K1'"), U("挂失"));
}

// ParsePoints trims spaces, reads empty as 0 and allows negatives. It refuses fractions,
// exponents, trailing letters and values of nine or more digits, from 100000000 up to text that
// would overflow an int.
TEST(ClientNumbers, TypedNumbersAreCheckedForKindAndRange) {
  int p = -1;
  EXPECT_TRUE(ParsePoints(" 120 ", &p));
  EXPECT_EQ(p, 120);
  EXPECT_TRUE(ParsePoints("", &p));
  EXPECT_EQ(p, 0);
  EXPECT_TRUE(ParsePoints("-5", &p));
  EXPECT_EQ(p, -5);
  for (const char* bad : {"abc", "1.5", "100000000", "99999999999999999999", "1e3", "12a"})
    EXPECT_FALSE(ParsePoints(bad, &p)) << bad;

  // ParseRebate accepts 0 to 1 inclusive; unlike points, empty text is refused, as are inf, nan
  // and out-of-range values such as 1.01 or 1e300.
  double r = -1;
  EXPECT_TRUE(ParseRebate("0.85", &r));
  EXPECT_DOUBLE_EQ(r, 0.85);
  EXPECT_TRUE(ParseRebate("1", &r));
  EXPECT_TRUE(ParseRebate("0", &r));
  for (const char* bad : {"", "x", "1.01", "-0.1", "inf", "nan", "1e300"}) EXPECT_FALSE(ParseRebate(bad, &r)) << bad;

  // ParseBalance keeps 10000 units per currency unit: 100.5 × 10000 = 1005000. Empty text gives
  // zero, while negatives, exponents and 100000000 are refused.
  Money m;
  EXPECT_TRUE(ParseBalance("100.5", &m));
  EXPECT_EQ(m, Money::FromUnits(1005000));
  EXPECT_TRUE(ParseBalance("", &m));
  EXPECT_TRUE(m.IsZero());
  for (const char* bad : {"abc", "-1", "1e9", "100000000", "99999999999999999999999"})
    EXPECT_FALSE(ParseBalance(bad, &m)) << bad;
}

// Solar (阳历) and an empty type need a real calendar date: 1990-02-29 fails because 1990 is no leap
// year, while 2000-02-29 passes. Lunar (阴历) takes months 1 to 12 and days up to 30 with no
// calendar check. The output is zero-padded yyyy-MM-dd and stays empty on refusal.
TEST(ClientBirthday, SolarIsADateLunarIsMonthAndDay) {
  const struct {
    const char* type;
    int y, m, d;
    const char* text;  // nullptr: refused
  } cases[] = {
      {"阳历", 1990, 3, 15, "1990-03-15"}, {"阳历", 1990, 2, 30, nullptr}, {"阳历", 2000, 2, 29, "2000-02-29"},
      {"", 1990, 2, 29, nullptr},           {"", 1990, 5, 1, "1990-05-01"},  {"阴历", 1990, 2, 30, "1990-02-30"},
      {"阴历", 1990, 12, 30, "1990-12-30"}, {"阴历", 1990, 1, 31, nullptr},  {"阴历", 1990, 13, 1, nullptr},
      {"阴历", 1990, 0, 1, nullptr},
  };
  for (const auto& c : cases) {
    QString out;
    EXPECT_EQ(MakeBirthday(U(c.type), c.y, c.m, c.d, &out), c.text != nullptr) << c.type << c.m << "-" << c.d;
    EXPECT_EQ(out, c.text ? QString(c.text) : QString());
  }
  // SplitBirthday reads only the dash form and does not check the date, so 02-30 splits; empty or
  // slashed text is refused.
  int y = 0, m = 0, d = 0;
  EXPECT_TRUE(SplitBirthday("1990-02-30", &y, &m, &d));
  EXPECT_EQ(QList<int>({y, m, d}), QList<int>({1990, 2, 30}));
  EXPECT_FALSE(SplitBirthday("", &y, &m, &d));
  EXPECT_FALSE(SplitBirthday("1990/02/03", &y, &m, &d));
}

// ---------------------------------------------------------------- deleting

TEST_F(TaviTest, ClientDeleteGuards) {
  // Each setup runs just before its own case, and a case's refusal text is the message expected,
  // with "" meaning the client is deleted.
  const struct {
    const char* id;
    const char* setup;    // SQL run before, may be empty
    const char* refusal;  // empty: deleted
  } cases[] = {
      {"0000", "", "系统默认客户，不能删除！"},
      {"D1", "insert into transinfo(Transcode,TransType,CSID) values('XT1','销售退货','D1')",
       "此客户已存在消费消费记录，不能删除！"},
      {"D2", "update ClientInfo set Balance=0.5 where ClientID='D2'", "此客户卡内余额不为零，不能删除！"},
      {"D3", "update ClientInfo set Balance=-20 where ClientID='D3'", "此客户卡内余额不为零，不能删除！"},
      {"D4", "insert into GuaDanInfo(Transcode,TransDate,CSID) values('GD1','2024-01-01 10:00:00','D4')",
       "此客户有挂单未取，不能删除！"},
      {"D5", "update ClientInfo set Balance=0.00001 where ClientID='D5'", ""},  // below the 4th decimal: 0
      {"D6", "", ""},
  };
  // D1 to D6 start with zero balance and no documents.
  for (const char* id : {"D1", "D2", "D3", "D4", "D5", "D6"})
    DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,Balance,IsDef) values(:a,:a,'MV01','正常',0,0)",
              {id});
  // D1 is refused for a return document alone, so any transinfo row for the client blocks
  // deletion. D3's negative balance blocks it like D2's positive one. D5's 0.00001 lies below the
  // fourth decimal, counts as zero and does not.
  for (const auto& c : cases) {
    if (*c.setup) DM().Exec(U(c.setup));
    // DeleteRefusal and DeleteClient must agree. DeleteClient returns "" once it deletes, and the
    // row count then shows whether the client is still there.
    EXPECT_EQ(DeleteRefusal(c.id), U(c.refusal)) << c.id;
    EXPECT_EQ(DeleteClient(c.id), U(c.refusal)) << c.id;
    EXPECT_EQ(Num("select count(*) from ClientInfo where ClientID=:a", {c.id}), *c.refusal ? 1 : 0) << c.id;
  }
  // An unknown ID meets no guard, so DeleteClient returns an empty string.
  EXPECT_EQ(DeleteClient("nobody"), QString());
}

// ---------------------------------------------------------------- exports

namespace {
// The expected encoded text is written as hex bytes so the comparison is byte for byte.
QByteArray Gbk(const char* hex) { return QByteArray::fromHex(hex); }
// Appends spaces up to width bytes; longer input is kept whole, never cut.
QByteArray Pad(QByteArray b, int width) { return b + QByteArray(std::max(0, width - int(b.size())), ' '); }
// The header's three cells take 10, 10 and 30 bytes, followed by CRLF.
const QByteArray kHeader = Pad(Gbk("bfcdbba7bfa8bac5"), 10) + Pad(Gbk("bfcdbba7c3fbb3c6"), 10) +
                           Pad(Gbk("d2c6b6afb5e7bbb0"), 30) + "\r\n";
}  // namespace

class ExportTest : public TaviTest {
 protected:
  // isdef is a QVariant so that a NULL IsDef can be inserted; the birthday type passes through U.
  void Client(const char* id, const QString& name, const char* mobile, const char* btype, const char* birthday,
              QVariant isdef = 0) {
    DM().Exec("insert into ClientInfo(ClientID,ClientName,Mobile,BirthdayType,Birthday,LevelID,State,IsDef) "
              "values(:a,:b,:c,:d,:e,'MV01','正常',:f)",
              {id, name, mobile, U(btype), birthday, isdef});
  }
};

TEST_F(ExportTest, FileBytesAreGbkPaddedWithCrLf) {
  Client("1001", U("张丽"), "13912345601", "", "");
  // The 11-byte ID and the 12-byte name exceed their 10-byte columns and are written with no
  // padding at all, while the empty mobile is still padded to 30.
  Client("20240001234", U("欧阳娜娜娜娜"), "", "", "");  // longer than its columns: never cut
  // CR and LF inside a field each become one space, so "a\r\nb" turns into "a  b" and cannot break
  // the line.
  Client("1002", U("a\r\nb"), "139", "", "");
  PResultSet rs = DM().RunSql("select ClientID,ClientName,mobile from ClientInfo where ClientID<>'0000' order by rowid");
  const QByteArray expected =
      kHeader + Pad("1001", 10) + Pad(Gbk("d5c5c0f6"), 10) + Pad("13912345601", 30) + "\r\n" +
      "20240001234" + Gbk("c5b7d1f4c4c8c4c8c4c8c4c8") + Pad("", 30) + "\r\n" +  // 11 and 12 bytes
      Pad("1002", 10) + Pad("a  b", 10) + Pad("139", 30) + "\r\n";
  EXPECT_EQ(MobileExportBytes(rs), expected);
  // A null result set yields the header alone.
  EXPECT_EQ(MobileExportBytes(nullptr), kHeader);

  // WriteExportFile writes the bytes unchanged. Writing into a directory that does not exist fails
  // and sets a non-empty error.
  const QString path = Home() + "out.txt";
  QString err;
  ASSERT_TRUE(WriteExportFile(path, expected, &err)) << err.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), expected);
  EXPECT_FALSE(WriteExportFile(Home() + "no/such/dir/x.txt", expected, &err));
  EXPECT_FALSE(err.isEmpty());
}

TEST_F(ExportTest, WhoIsExportedOnWhichDay) {
  // 2023-03-22 is the first day of the leap second lunar month; 2023-02-20
  // the first day of the ordinary second month.
  const QDate leapDay(2023, 3, 22), ordinaryDay(2023, 2, 20);
  // Both days give month "02" and day "01" as strings; only LunarDate tells them apart, giving
  // -201 for the leap day.
  ASSERT_EQ(LunarMonthNum(leapDay), "02");
  ASSERT_EQ(LunarDayNum(leapDay), "01");
  ASSERT_EQ(LunarDate(leapDay), -201);
  ASSERT_EQ(LunarMonthNum(ordinaryDay), "02");
  ASSERT_EQ(LunarDayNum(ordinaryDay), "01");
  Client("S1", "S1", "1", "阳历", "1990-03-22");
  Client("S2", "S2", "2", "阳历", "1990-02-20");
  Client("L1", "L1", "3", "阴历", "1985-02-01");
  Client("L2", "L2", "4", "阴历", "1985-03-22");  // lunar: not a solar birthday on 03-22
  // With no birthday type, N1 is never a birthday match even though its date is 03-22.
  Client("N1", "N1", "5", "", "1990-03-22");     // no type: no birthday export
  Client("E1", "E1", "6", "阳历", "");
  // IsDef NULL does not mark a default client, so D1 is exported like the others.
  Client("D1", "D1", "7", "阳历", "1990-03-22", QVariant());  // IsDef NULL is not the default client
  // The default client gets a matching solar birthday so that its absence from every case shows it
  // is always left out.
  DM().Exec("update ClientInfo set BirthdayType='阳历',Birthday='1990-03-22' where ClientID='0000'");
  const struct {
    TMobileExport kind;
    QDate day;
    QStringList ids;
  } cases[] = {
      {TMobileExport::All, leapDay, {"D1", "E1", "L1", "L2", "N1", "S1", "S2"}},
      {TMobileExport::SolarBirthday, leapDay, {"D1", "S1"}},
      {TMobileExport::LunarBirthday, leapDay, {"L1"}},
      {TMobileExport::AnyBirthday, leapDay, {"D1", "L1", "S1"}},
      {TMobileExport::SolarBirthday, ordinaryDay, {"S2"}},
      {TMobileExport::LunarBirthday, ordinaryDay, {"L1"}},
      {TMobileExport::AnyBirthday, ordinaryDay, {"L1", "S2"}},
      {TMobileExport::LunarBirthday, QDate(2060, 1, 1), {}},  // beyond the lunar table
      {TMobileExport::AnyBirthday, QDate(2060, 3, 22), {"D1", "S1"}},
  };
  // All lists every non-default client regardless of birthday or type. On both days L1's lunar
  // 02-01 matches. In 2060, beyond the lunar table, lunar gives nothing and AnyBirthday falls back
  // to the solar matches alone.
  for (const auto& c : cases)
    EXPECT_EQ(IDs(MobileExportRows(c.kind, c.day)), c.ids)
        << static_cast<int>(c.kind) << " " << c.day.toString().toStdString();
}

// The demo fixture has four levels, and MV01 comes first; thresholds never decrease along the
// list.
TEST_F(TaviDemoTest, LevelsAreOfferedLowestThresholdFirst) {
  const QVector<TLevelItem> l = LevelsByThreshold();
  ASSERT_EQ(l.size(), 4);
  EXPECT_EQ(l[0].LevelID, "MV01");
  for (int i = 1; i < l.size(); ++i) EXPECT_LE(l[i - 1].UpdatePoint, l[i].UpdatePoint);
}

// ---------------------------------------------------------------- the in-memory search

namespace {
// Sorts a copy of the list it is given.
QStringList Sorted(QStringList l) {
  l.sort();
  return l;
}
}  // namespace

// The finder must give the same IDs as SearchClients for every text in both modes. É and é stay
// distinct because their case is not folded, NULL fields match nothing, and X1 with a NULL level
// never appears.
TEST_F(ClientSearchTest, FinderFindsWhatTheQueryFinds) {
  // Letters in both cases, non-ASCII letters whose case the engine does not
  // fold, NULL fields, a client without a level (never listed).
  DM().Exec("insert into ClientInfo(ClientID,ClientName,JianMa,Tel,Mobile,Remark,LevelID,IsDef) "
            "values('Abc','ÉCOLE','ÉC',NULL,NULL,'MiXed','MV01',0)");
  DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,IsDef) values('X1','école',NULL,0)");
  DM().Exec("insert into ClientInfo(ClientID,ClientName,Remark,LevelID,IsDef) values('X2','','ab','MV01',0)");
  DM().Exec("update ClientInfo set Tel=NULL,CardID=NULL where ClientID='C01'");
  clients::TClientFinder finder;
  const char* texts[] = {"", "c0", "C0", "abc", "ABC", "b", "mixed", "MIXED", "ÉCOLE", "école", "é", "É", "ec",
                         "ZS", "zs", "三", "'", "%", "_", "\\", "0%", "87", "8765", "13800001111", "1005", "4401",
                         "020-8765", "老客户87", "cole", "无", " ", "01b", "ab", "a_b", "A_B", "01张", "三Z"};
  for (const bool exact : {false, true})
    for (const char* t : texts)
      EXPECT_EQ(Sorted(IDs(finder.Search(U(t), exact))), IDs(SearchClients(U(t), exact)))
          << (exact ? "exact " : "like ") << t;
  // All 74 searches share one load, since nothing changed in between.
  EXPECT_EQ(finder.Loads(), 1);
  // A hit must lie inside one field: C01's ID and name side by side do not
  // make "01张".
  EXPECT_EQ(IDs(finder.Search(U("01张"), false)), QStringList{});
  EXPECT_EQ(IDs(finder.Search(U("1张"), false)), QStringList{});
  PResultSet rs = finder.Search(U("张三"), false);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Str("ClientID"), "C01");
  EXPECT_EQ(rs->Str("levelname"), U("普通会员"));
  // The finder's rows carry the level name but no PSW column.
  EXPECT_EQ(rs->FieldIndex("PSW"), -1);  // the password is not read
}

// Stale() must report both a write on this connection and a commit from another one; the next
// search then reloads.
TEST_F(ClientSearchTest, FinderSeesChangesOfThisProgramAndOfOthers) {
  clients::TClientFinder finder;
  EXPECT_EQ(IDs(finder.Search("NEW", false)), QStringList{});
  EXPECT_FALSE(finder.Stale());
  EXPECT_EQ(IDs(finder.Search("C01", false)), QStringList{"C01"});
  EXPECT_EQ(finder.Loads(), 1);
  // A write of this connection.
  DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,IsDef) values('NEW1','n','MV01',0)");
  EXPECT_TRUE(finder.Stale());
  EXPECT_EQ(IDs(finder.Search("NEW", false)), QStringList{"NEW1"});
  // Only the stale search reloaded, bringing the count to 2.
  EXPECT_EQ(finder.Loads(), 2);
  // A commit of another program on the same shop.
  {
    // A second connection to the same shop stands in for another program; it is closed before the
    // finder checks again.
    TDM other;
    QString err;
    ASSERT_TRUE(OpenOther(other, &err)) << err.toStdString();
    other.Exec("insert into ClientInfo(ClientID,ClientName,LevelID,IsDef) values('NEW2','n','MV01',0)");
    other.Close();
  }
  EXPECT_TRUE(finder.Stale());
  EXPECT_EQ(IDs(finder.Search("NEW", false)), (QStringList{"NEW1", "NEW2"}));
  // A level renamed elsewhere shows too.
  DM().Exec("update LevelInfo set levelname='VIP' where levelid='MV01'");
  // A level renamed after the load still shows, so the level names are reread too.
  EXPECT_EQ(finder.Search("NEW2", false)->Str("levelname"), "VIP");
}
