// Levels, held bills and the pickers' queries, without widgets.
#include <QFile>
#include <QSet>

#include "app_env.h"
#include "hang_bill_ops.h"
#include "ini_file.h"
#include "level_ops.h"
#include "picker_ops.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {
// Decodes a UTF-8 source literal for comparison with stored names and messages.
QString U(const char* s) { return QString::fromUtf8(s); }

// Collects one field of every row as text; a null result set, which the searches give when nothing
// matches, yields an empty list, so no-hit cases compare equal to QStringList{}.
QStringList Column(const PResultSet& rs, const char* field) {
  QStringList out;
  if (rs)
    for (int r = 0; r < rs->RecordCount(); ++r) out << rs->Value(r, field).toString();
  return out;
}
}  // namespace

// ---------------------------------------------------------------- levels

TEST_F(TaviTest, NewLevelIdsFollowTheMvRule) {
  // The next number starts at the row count plus one and rises while that ID is taken. With MV01
  // and MV03 there are 2 rows, so 3 is tried, found taken, then 4 is used; the last case has 99
  // rows plus MV01, so 101 is tried first and the ID is MV101.
  const struct {
    QStringList existing;  // besides MV01 of the seed
    const char* next;
  } cases[] = {
      {{}, "MV02"},
      {{"MV03"}, "MV04"},          // n starts at 3, which is taken
      {{"MV02", "MV05"}, "MV04"},  // n starts at 4, free
      {{"mv03"}, "MV04"},          // IDs compare without regard to case
      {{"X1", "X2", "X3", "X4", "X5", "X6", "X7", "X8", "X9", "Y1", "Y2", "Y3", "Y4", "Y5", "Y6", "Y7", "Y8", "Y9",
        "Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8", "Z9", "W1", "W2", "W3", "W4", "W5", "W6", "W7", "W8", "W9",
        "V1", "V2", "V3", "V4", "V5", "V6", "V7", "V8", "V9", "U1", "U2", "U3", "U4", "U5", "U6", "U7", "U8", "U9",
        "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9",
        "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "Q1", "Q2", "Q3", "Q4", "Q5", "Q6", "Q7", "Q8", "Q9",
        "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"},
       "MV101"},  // past 99 the number simply grows
  };
  for (const auto& c : cases) {
    // Each case starts again from the seed's single level, so the row count is 1 plus the case's
    // own IDs.
    DM().Exec("delete from LevelInfo where levelid<>'MV01'");
    for (const QString& id : c.existing)
      DM().Exec("insert into LevelInfo(levelid,levelname,lrebate,updatepoint) values(:a,'x',1,0)", {id});
    EXPECT_EQ(levels::NewLevelID(), c.next) << c.existing.join(",").toStdString();
  }
}

TEST_F(TaviTest, LevelsSaveAndDeleteGuard) {
  // The empty ID is ignored; InsertLevel returns the ID it assigned by the same MV rule.
  levels::TLevelRec l{"", U("金卡"), 0.9, 2000};
  const QString id = levels::InsertLevel(l);
  EXPECT_EQ(id, "MV02");
  // Names need not be unique.
  EXPECT_EQ(levels::InsertLevel(l), "MV03");
  levels::TLevelRec got;
  ASSERT_TRUE(levels::LoadLevel("MV02", &got));
  EXPECT_EQ(got.LevelName, U("金卡"));
  EXPECT_DOUBLE_EQ(got.LRebate, 0.9);
  EXPECT_EQ(got.UpdatePoint, 2000);
  // The quote and percent sign must be stored as typed, and only MV02's row changes.
  got.LevelName = U("O'金卡%");
  got.LRebate = 0.8;
  levels::UpdateLevel(got);
  EXPECT_EQ(Str("select levelname from LevelInfo where levelid='MV02'"), U("O'金卡%"));
  EXPECT_EQ(Str("select levelname from LevelInfo where levelid='MV03'"), U("金卡"));
  // Loading a missing ID returns false.
  EXPECT_FALSE(levels::LoadLevel("MV99", &got));

  // A client on MV03 makes it undeletable; DeleteLevel returns the same refusal text and deletes
  // nothing, while an empty string means it deleted.
  DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,IsDef) values('K1','k','MV03',0)");
  EXPECT_EQ(levels::DeleteRefusal("MV03"), U("此级别已使用，不能删除！"));
  EXPECT_EQ(levels::DeleteLevel("MV03"), U("此级别已使用，不能删除！"));
  EXPECT_EQ(levels::DeleteRefusal("MV01"), U("此级别已使用，不能删除！"));  // the default client's
  EXPECT_EQ(levels::DeleteLevel("MV02"), QString());
  // MV01 and MV03 remain, and the list query sees the same two.
  EXPECT_EQ(Num("select count(*) from LevelInfo"), 2);
  EXPECT_EQ(levels::LevelList()->RecordCount(), 2);
}

// Rebates are accepted from 0 to 1 inclusive after trimming; 1e999 overflows a double and is
// refused. Points must be non-negative whole numbers below a bound that 100000000 already exceeds,
// and an input too large for any integer is refused too.
TEST(LevelNumbers, RebateAtMostOneAndWholePoints) {
  double r = 0;
  int p = 0;
  EXPECT_TRUE(levels::ParseLevelRebate("1", &r));
  EXPECT_TRUE(levels::ParseLevelRebate("0", &r));
  EXPECT_TRUE(levels::ParseLevelRebate(" 0.75 ", &r));
  EXPECT_DOUBLE_EQ(r, 0.75);
  for (const char* bad : {"1.01", "2", "-0.5", "abc", "", "1e999"}) EXPECT_FALSE(levels::ParseLevelRebate(bad, &r)) << bad;
  EXPECT_TRUE(levels::ParseUpdatePoint("500", &p));
  EXPECT_EQ(p, 500);
  for (const char* bad : {"-1", "1.5", "abc", "100000000", "9999999999999999999999"})
    EXPECT_FALSE(levels::ParseUpdatePoint(bad, &p)) << bad;
}

// ---------------------------------------------------------------- held bills

namespace {
// Builds a held line whose money fields all derive from price: cost is half, RePrice is price ×
// 0.9 and NMoney is RePrice × num. Line("A002WHL", 3, 50) gives RePrice 45.00 and NMoney 135.00; a
// negative num gives a negative NMoney, as returns have. StyleID is the first four characters of
// the goods ID.
hang::THangLine Line(const QString& gid, int num, double price) {
  hang::THangLine l;
  l.GoodsID = gid;
  l.GoodsName = U("商品") + gid;
  l.StyleID = gid.left(4);
  l.Unit = U("件");
  l.ColorName = U("黑");
  l.SizeName = "M";
  l.TagPrice = Money::FromDouble(price);
  l.GoodsCost = Money::FromDouble(price / 2);
  l.GoodsPrice = Money::FromDouble(price);
  l.Rebate = 0.9;
  l.RePrice = Money::FromDouble(price * 0.9);
  l.Num = num;
  l.NMoney = l.RePrice * num;
  l.Remark = "r" + gid;
  return l;
}
// Goods IDs of a bill's lines, in their stored order.
QStringList Goods(const hang::THangBill& b) {
  QStringList out;
  for (const auto& l : b.Lines) out << l.GoodsID;
  return out;
}
}  // namespace

// Runs on the demo data, where clients such as 1001 already exist, so held bills have real clients
// to join with.
class HangTest : public TaviDemoTest {};

// What the caller keeps of a taken bill is written in the transaction that
// takes it: a keep that fails leaves every bill held.
TEST_F(HangTest, TakingBackAndKeepingAreOneTransaction) {
  // A keep callback that throws rolls back the removal: both take-back forms rethrow the EDbError,
  // and all three headers and detail rows stay.
  const QDateTime t(QDate(2024, 5, 6), QTime(10, 0, 0));
  const QString one = hang::HoldBill("1001", {Line("A001BKS", 1, 100)}, t);
  hang::HoldBill("1002", {Line("A002WHL", 3, 50)}, t.addSecs(10));
  hang::HoldBill("1002", {Line("A003RDXL", 1, 80)}, t.addSecs(20));
  const auto failing = [](const hang::THangBill&) { throw EDbError("disk full"); };
  hang::THangBill back;
  EXPECT_THROW(hang::TakeBackBill(one, &back, failing), EDbError);
  EXPECT_THROW(hang::TakeBackClientBills("1002", &back, nullptr, failing), EDbError);
  EXPECT_EQ(Num("select count(*) from GuaDanInfo"), 3);
  EXPECT_EQ(Num("select count(*) from GuaDanDetail"), 3);
  // A keep that works sees the bill inside the transaction that removes it.
  QStringList kept;
  // The keep runs while the transaction is open, and its own insert is committed together with the
  // removal, as the syslog count of 2 below shows.
  const auto keep = [&](const hang::THangBill& b) {
    EXPECT_TRUE(DM().InTransaction());
    kept << b.Codes.join('+');
    DM().Exec("insert into syslog(eventdate,eventtype,eventcontent,operid) values('2024-05-06 10:00:00','t',:c,'000')",
              {b.Codes.join('+')});
  };
  ASSERT_TRUE(hang::TakeBackBill(one, &back, keep));
  ASSERT_TRUE(hang::TakeBackClientBills("1002", &back, nullptr, keep));
  EXPECT_EQ(kept.size(), 2);
  EXPECT_EQ(Num("select count(*) from GuaDanInfo"), 0);
  EXPECT_EQ(Num("select count(*) from syslog where eventtype='t'"), 2);
}

// Codes are GD, the date as yyMMdd, the operator (000 here) and a four-digit sequence. The
// sequence is the highest held number plus one, not the count: after b1 is taken only 0002 is
// held, so b3 gets 0003 where a count would repeat 0002.
TEST_F(HangTest, NumbersNeverCollideAndBillsNeverMix) {
  const QDateTime t(QDate(2024, 5, 6), QTime(10, 0, 0));
  const QString b1 = hang::HoldBill("1001", {Line("A001BKS", 1, 100), Line("A001BKM", 2, 100)}, t);
  const QString b2 = hang::HoldBill("1002", {Line("A002WHL", 3, 50)}, t.addSecs(60));
  EXPECT_EQ(b1, "GD2405060000001");
  EXPECT_EQ(b2, "GD2405060000002");
  hang::THangBill back;
  ASSERT_TRUE(hang::TakeBackBill(b1, &back));
  EXPECT_EQ(back.CSID, "1001");
  EXPECT_EQ(Goods(back), (QStringList{"A001BKS", "A001BKM"}));
  const QString b3 = hang::HoldBill("1003", {Line("A003RDXL", 1, 80)}, t.addSecs(120));
  EXPECT_EQ(b3, "GD2405060000003");  // not 0002 again, which is still held
  EXPECT_EQ(QSet<QString>({b1, b2, b3}).size(), 3);

  // Each bill comes back with its own client and lines, once.
  ASSERT_TRUE(hang::TakeBackBill(b2, &back));
  EXPECT_EQ(back.CSID, "1002");
  EXPECT_EQ(Goods(back), QStringList{"A002WHL"});
  EXPECT_EQ(back.Lines[0].Num, 3);
  ASSERT_TRUE(hang::TakeBackBill(b3, &back));
  EXPECT_EQ(back.CSID, "1003");
  EXPECT_EQ(Goods(back), QStringList{"A003RDXL"});
  EXPECT_FALSE(hang::TakeBackBill(b3, &back));  // already taken
  // Taking a bill back deletes its header and its lines, so none remain.
  EXPECT_EQ(Num("select count(*) from GuaDanInfo"), 0);
  EXPECT_EQ(Num("select count(*) from GuaDanDetail"), 0);
  // Another day or operator starts its own sequence.
  EXPECT_EQ(hang::MakeHangCode(QDate(2024, 5, 7), "000"), "GD2405070000001");
  EXPECT_EQ(hang::MakeHangCode(QDate(2024, 5, 6), "001"), "GD2405060010001");
  // Numbers are read as the document numbers are: stem + exactly 4 digits.
  // Look-alike operators never share a sequence ("000"'s bills are not "00"'s
  // "00001"…), nor does a number with other characters count.
  struct Case {
    QStringList held;
    const char* oper;
    const char* next;
  };
  // Worked through: in the fourth case the code containing a space is skipped, so the highest
  // counted is 0007 and the next is 0008; in the first case, operator 00's stem GD24050600 leaves
  // five digits on each held code, so none count and 00 starts at 0001.
  const Case cases[] = {
      {{"GD2405060000001", "GD2405060000002", "GD2405060000003"}, "00", "GD240506000001"},
      {{"GD240506000001", "GD240506000002"}, "000", "GD2405060000001"},
      {{"GD24050600000099"}, "000", "GD2405060000001"},  // operator "0000"'s
      {{"GD240506000 0050", "GD2405060000007"}, "000", "GD2405060000008"},
      // Past 9999 the sequence grows a digit.
      {{"GD2405060009999", "GD24050600010000"}, "000", "GD24050600010001"},
      {{"GD2405060009999"}, "000", "GD24050600010000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held.join(',').toStdString() + " / " + c.oper);
    // Each case starts with no held bills, so only its own codes decide the number; TransDate
    // plays no part in numbering.
    DM().Exec("delete from GuaDanInfo");
    for (const QString& h : c.held)
      DM().Exec("insert into GuaDanInfo(Transcode,TransDate,CSID) values(:c,'x','1001')", {h});
    EXPECT_EQ(hang::MakeHangCode(QDate(2024, 5, 6), c.oper), c.next);
  }
  DM().Exec("delete from GuaDanInfo");
  // An empty bill is not held.
  EXPECT_EQ(hang::HoldBill("1001", {}, t), QString());
  EXPECT_EQ(Num("select count(*) from GuaDanInfo"), 0);
}

// Every field of a line survives hold and take-back, including a remark with a quote and a percent
// sign. The client ID is trimmed before storing, the time is stored as yyyy-MM-dd hh:mm:ss, and
// the header's InOutFlag is 1.
TEST_F(HangTest, HoldKeepsEveryFieldOfTheLines) {
  hang::THangLine l = Line("A001BKS", 2, 99.99);
  l.Remark = U("客人'说%");
  const QString code = hang::HoldBill(" 1001 ", {l}, QDateTime(QDate(2024, 5, 6), QTime(9, 8, 7)));
  EXPECT_EQ(Str("select TransDate from GuaDanInfo where TransCode=:c", {code}), "2024-05-06 09:08:07");
  EXPECT_EQ(Str("select CSID from GuaDanInfo where TransCode=:c", {code}), "1001");
  EXPECT_EQ(Num("select InOutFlag from GuaDanInfo where TransCode=:c", {code}), 1);
  // Set in the table directly so the take-back is seen to read the gift flag back.
  DM().Exec("update GuaDanDetail set IsZengSong=1");
  hang::THangBill back;
  ASSERT_TRUE(hang::TakeBackBill(code, &back));
  ASSERT_EQ(back.Lines.size(), 1);
  const hang::THangLine& b = back.Lines[0];
  EXPECT_EQ(b.GoodsName, l.GoodsName);
  EXPECT_EQ(b.StyleID, l.StyleID);
  EXPECT_EQ(b.Unit, l.Unit);
  EXPECT_EQ(b.ColorName, l.ColorName);
  EXPECT_EQ(b.SizeName, l.SizeName);
  EXPECT_EQ(b.TagPrice, l.TagPrice);
  EXPECT_EQ(b.GoodsCost, l.GoodsCost);
  EXPECT_EQ(b.GoodsPrice, l.GoodsPrice);
  EXPECT_DOUBLE_EQ(b.Rebate, l.Rebate);
  EXPECT_EQ(b.RePrice, l.RePrice);
  EXPECT_EQ(b.Num, 2);
  EXPECT_EQ(b.NMoney, l.NMoney);
  EXPECT_EQ(b.Remark, l.Remark);
  EXPECT_TRUE(b.IsZengSong);
}

// The list joins held bills with clients, newest first, and matches the search against client ID
// and name. Wildcard characters are literal, so % and _ find only client 9%, whose name holds an
// underscore, and the search text is not trimmed.
TEST_F(HangTest, ListSearchAndAllBillsOfAClient) {
  DM().Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,IsDef) values('9%','百分_号','MV01','正常',0)");
  const QDateTime t(QDate(2024, 5, 6), QTime(10, 0, 0));
  const QString a = hang::HoldBill("1001", {Line("A001BKS", 1, 100)}, t);
  const QString b = hang::HoldBill("9%", {Line("A002WHL", 1, 50)}, t.addSecs(10));
  const QString c = hang::HoldBill("1001", {Line("A003RDXL", 2, 80)}, t.addSecs(20));
  hang::HoldBill("gone", {Line("A004", 1, 1)}, t.addSecs(30));  // client does not exist: not listed
  EXPECT_EQ(Column(hang::HeldBillList(), "transcode"), (QStringList{c, b, a}));  // newest first
  EXPECT_EQ(Column(hang::HeldBillList(U("张")), "transcode"), (QStringList{c, a}));
  EXPECT_EQ(Column(hang::HeldBillList("%"), "transcode"), QStringList{b});
  EXPECT_EQ(Column(hang::HeldBillList("_"), "transcode"), QStringList{b});
  EXPECT_EQ(Column(hang::HeldBillList("1001 "), "transcode"), QStringList{});  // not trimmed
  EXPECT_EQ(Column(hang::HeldBillList("1001"), "ClientName"), (QStringList{U("张丽"), U("张丽")}));

  // Taking a client's bills merges them into one bill, lines of the oldest bill first; a second
  // call finds nothing and returns false, and other clients' bills stay listed.
  hang::THangBill all;
  ASSERT_TRUE(hang::TakeBackClientBills("1001", &all));
  EXPECT_EQ(all.CSID, "1001");
  EXPECT_EQ(Goods(all), (QStringList{"A001BKS", "A003RDXL"}));  // oldest first
  EXPECT_FALSE(hang::TakeBackClientBills("1001", &all));
  EXPECT_EQ(Column(hang::HeldBillList(), "transcode"), QStringList{b});
}

// Bills mixing sales and returns are refused as a whole, and *mixed is set true; in every other
// case *mixed is written false, which the initial true below makes visible.
TEST_F(HangTest, AllBillsOfAClientComeBackTogetherOrNotAtAll) {
  // Signs of the bills the client holds (in the order held) and what taking
  // them all gives.
  const struct {
    const char* name;
    QVector<int> nums;  // one bill per entry: its one line's count
    bool taken, mixed, isReturn;
  } cases[] = {
      {"none held", {}, false, false, false},
      {"sales", {1, 2, 3}, true, false, false},
      {"returns", {-1, -2}, true, false, true},
      {"sale and return", {2, -1}, false, true, false},
  };
  const QDateTime t(QDate(2024, 5, 6), QTime(10, 0, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DM().Exec("delete from GuaDanInfo");
    DM().Exec("delete from GuaDanDetail");
    // A bill of another client that must survive every case.
    const QString other = hang::HoldBill("1002", {Line("B001", 1, 10)}, t);
    QStringList held;
    // Held newest first in time order reversed: the result must still be oldest first.
    for (int i = 0; i < c.nums.size(); ++i) {
      hang::THangLine l = Line(QString("A00%1").arg(i), c.nums[i], 100 + i);
      // Only the first bill held carries the gift flag, to see it travel with its own line.
      l.IsZengSong = i == 0;
      held.prepend(hang::HoldBill("1001", {l}, t.addSecs(600 - 60 * i)));
    }
    hang::THangBill all;
    bool mixed = true;
    EXPECT_EQ(hang::TakeBackClientBills("1001", &all, &mixed), c.taken);
    EXPECT_EQ(mixed, c.mixed);
    EXPECT_EQ(Num("select count(*) from GuaDanInfo where TransCode=:c", {other}), 1);  // another client's bill stays
    if (!c.taken) {
      // Refused or nothing held: every bill of the client is still held, with its lines.
      EXPECT_EQ(Num("select count(*) from GuaDanInfo where CSID='1001'"), c.nums.size());
      EXPECT_EQ(Num("select count(*) from GuaDanDetail where TransCode<>:c", {other}), c.nums.size());
      continue;
    }
    EXPECT_EQ(Num("select count(*) from GuaDanInfo where CSID='1001'"), 0);
    EXPECT_EQ(Num("select count(*) from GuaDanDetail where TransCode<>:c", {other}), 0);
    // Codes list the merged bills oldest first, and the merged bill takes the oldest code as its
    // own.
    EXPECT_EQ(all.Codes, held);
    EXPECT_EQ(all.TransCode, held.first());
    EXPECT_EQ(all.CSID, "1001");
    // All-negative lines make IsReturn true; all-positive lines do not.
    EXPECT_EQ(hang::IsReturn(all.Lines), c.isReturn);
    ASSERT_EQ(all.Lines.size(), c.nums.size());
    for (int k = 0; k < all.Lines.size(); ++k) {
      // Oldest bill first: the last one held in the loop above.
      const int i = static_cast<int>(c.nums.size()) - 1 - k;
      const hang::THangLine want = Line(QString("A00%1").arg(i), c.nums[i], 100 + i);
      EXPECT_EQ(all.Lines[k].GoodsID, want.GoodsID);
      EXPECT_EQ(all.Lines[k].Num, want.Num);
      EXPECT_EQ(all.Lines[k].RePrice, want.RePrice);
      EXPECT_EQ(all.Lines[k].NMoney, want.NMoney);
      EXPECT_DOUBLE_EQ(all.Lines[k].Rebate, want.Rebate);
      EXPECT_EQ(all.Lines[k].IsZengSong, i == 0);  // the gift flag is held
    }
  }
}

// The setting is off by default, and each change is written to Setup.ini at once, as a fresh read
// of the file shows; the opposite defaults passed to ReadBool make a missing key fail the check.
TEST_F(HangTest, GetAllHungIsStoredAtOnce) {
  EXPECT_FALSE(hang::GetAllHung());
  ASSERT_TRUE(hang::SetGetAllHung(true));
  IniFile ini(Home() + "Setup.ini");
  ini.Load();
  EXPECT_TRUE(ini.ReadBool("setup", "getallhung", false));
  EXPECT_TRUE(hang::GetAllHung());
  ASSERT_TRUE(hang::SetGetAllHung(false));
  ini.Load();
  EXPECT_FALSE(ini.ReadBool("setup", "getallhung", true));
}

// ---------------------------------------------------------------- picker queries

class PickerQueryTest : public TaviDemoTest {};

// Variant mode lists every variant that is not stopped; style mode gives one row per style, whose
// stock is the sum over its unstopped variants, so stopping one A001 variant drops one variant row
// and its stock from the sum.
TEST_F(PickerQueryTest, GoodsInVariantAndStyleMode) {
  const int variants = static_cast<int>(Num("select count(*) from GoodsDetailInfo where StyleID='A001'"));
  ASSERT_GT(variants, 1);
  DM().Exec("update GoodsDetailInfo set IsStop=1 where ID=(select min(ID) from GoodsDetailInfo where StyleID='A001')");
  PResultSet v = pickers::SearchGoods(pickers::gmVariant, "A001");
  EXPECT_EQ(Column(v, "StyleID"), QStringList(variants - 1, "A001"));
  const qlonglong stock =
      Num("select sum(CurStorageCount) from GoodsDetailInfo where StyleID='A001' and IsStop=0");
  PResultSet s = pickers::SearchGoods(pickers::gmStyle, "A001");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->RecordCount(), 1);
  EXPECT_EQ(s->Value(0, "CurStorageCount").toLongLong(), stock);
  EXPECT_FALSE(s->Value(0, "Brand").toString().isEmpty());

  // By name, initials and barcode; wildcards as typed.
  const QString name = Str("select GoodsName from GoodsInfo where StyleID='A002'");
  EXPECT_TRUE(Column(pickers::SearchGoods(pickers::gmStyle, name), "StyleID").contains("A002"));
  const QString jm = Str("select JianMa from GoodsInfo where StyleID='A002'");
  EXPECT_TRUE(Column(pickers::SearchGoods(pickers::gmVariant, jm.toLower()), "StyleID").contains("A002"));
  const QString bc = Str("select Barcode from GoodsDetailInfo where StyleID='A002' limit 1");
  EXPECT_EQ(Column(pickers::SearchGoods(pickers::gmVariant, bc), "BarCode"), QStringList{bc});
  EXPECT_FALSE(pickers::SearchGoods(pickers::gmVariant, "%"));
  EXPECT_FALSE(pickers::SearchGoods(pickers::gmStyle, "_"));

  // A style whose brand is gone, or whose variants are all stopped, is not listed.
  DM().Exec("update GoodsInfo set BrandID='XX' where StyleID='A002'");
  EXPECT_FALSE(pickers::SearchGoods(pickers::gmVariant, "A002"));
  EXPECT_FALSE(pickers::SearchGoods(pickers::gmStyle, "A002"));
  DM().Exec("update GoodsDetailInfo set IsStop=1 where StyleID='A003'");
  EXPECT_FALSE(pickers::SearchGoods(pickers::gmStyle, "A003"));

  // Empty text: everything listed, variants of a style together.
  PResultSet all = pickers::SearchGoods(pickers::gmVariant, "");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->RecordCount(),
            Num("select count(*) from GoodsDetailInfo T3,GoodsInfo T1,BrandInfo T2 where T1.StyleID=T3.StyleID and "
                "T1.BrandID=T2.BrandID and IsStop=0"));
  QStringList seen;
  for (const QString& sid : Column(all, "StyleID")) {
    if (!seen.isEmpty() && seen.back() == sid) continue;
    EXPECT_FALSE(seen.contains(sid)) << sid.toStdString();
    seen << sid;
  }
}

TEST_F(PickerQueryTest, CategoryListsItsSubcategories) {
  // A category ID selects its subcategories by prefix: 001 lists goods of 001 and 001001 alike,
  // one row per style in style mode, matching the GoodsInfo count. A leaf ID lists only itself,
  // and % is literal.
  const QStringList inTop = Column(pickers::GoodsInCategory(pickers::gmStyle, "001"), "CategoryID");
  ASSERT_FALSE(inTop.isEmpty());
  for (const QString& c : inTop) EXPECT_TRUE(c.startsWith("001")) << c.toStdString();
  EXPECT_EQ(inTop.size(), Num("select count(*) from GoodsInfo where CategoryID like '001%'"));
  EXPECT_TRUE(inTop.contains("001001"));
  const QStringList sub = Column(pickers::GoodsInCategory(pickers::gmVariant, "001001"), "CategoryID");
  ASSERT_FALSE(sub.isEmpty());
  EXPECT_EQ(QSet<QString>(sub.begin(), sub.end()), QSet<QString>{"001001"});
  EXPECT_FALSE(pickers::GoodsInCategory(pickers::gmVariant, "%"));
}

// Clients whose State is set to either of these other values are left out. The search matches part
// of a mobile number and initials, and an empty search lists 0000 with the six active members,
// each with its level name.
TEST_F(PickerQueryTest, ClientPickerOffersActiveClientsOnly) {
  DM().Exec("update ClientInfo set State='挂失' where ClientID='1002'");
  DM().Exec("update ClientInfo set State='禁用' where ClientID='1003'");
  EXPECT_EQ(Column(pickers::SearchActiveClients("1002"), "ClientID"), QStringList{});
  EXPECT_EQ(Column(pickers::SearchActiveClients("1003"), "ClientID"), QStringList{});
  EXPECT_EQ(Column(pickers::SearchActiveClients("345605"), "ClientID"), QStringList{"1005"});  // part of a mobile
  EXPECT_EQ(Column(pickers::SearchActiveClients("zl"), "ClientID"), QStringList{"1001"});
  PResultSet all = pickers::SearchActiveClients("");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->RecordCount(), 7);  // 0000 and the 6 active members
  EXPECT_TRUE(Column(all, "ClientID").contains("0000"));
  EXPECT_FALSE(all->Value(0, "LevelName").toString().isEmpty());
  EXPECT_FALSE(pickers::SearchActiveClients("%"));
}
