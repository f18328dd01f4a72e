// libnotilink.so as an SMS program uses it: loaded with dlopen, functions by name,
// against a fresh shop database in TAVISALE_HOME.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lunar.h"
#include "newdb.h"
#include "notilink.h"  // types only: the library is not linked
#include "ini_file.h"
#include "pg_fixture.h"
#include "tavi_fixture.h"

namespace {

// Path of the built library. TAVI_BIN_DIR is a string literal joined to the file name at compile
// time. The tests open this file directly, so they see the same exported symbols an SMS program
// would.
const char* const kLibPath = TAVI_BIN_DIR "/libnotilink.so";

// X-macro naming every exported function the tests call. It is expanded into the Api members, into
// the dlsym lookups and into the expected export set of ExportsOnlyItsCInterface, so a name added
// here is checked in all three places.
#define NOTI_TEST_FUNCS(X)                                                                                  \
  X(DLLQueryType) X(DLLQueryData) X(NotiQueryBirthdays) X(NotiFreeString) X(NotiRelease) X(NotiRecordCount) \
      X(NotiFieldCount) X(NotiFieldName) X(NotiFieldNameW) X(NotiFieldIndex) X(NotiValue) X(NotiValueW)    \
          X(NotiIsNull) X(NotiLastError) X(NotiLastErrorW)

// Library handle plus one typed pointer per exported function. error stays empty only when dlopen
// succeeded and every name resolved.
struct Api {
  void* lib = nullptr;
  std::string error;
// decltype(&::f) takes the pointer type from the declaration in notilink.h, so a changed signature
// there changes the member type here too.
#define NOTI_MEMBER(f) decltype(&::f) f = nullptr;
  NOTI_TEST_FUNCS(NOTI_MEMBER)
#undef NOTI_MEMBER
};

// RTLD_NOW makes unresolved symbols inside the library fail at load time instead of at first call.
// RTLD_LOCAL keeps the library's symbols out of the global namespace. If dlopen fails, the
// function returns with every pointer still null.
Api LoadApi() {
  Api a;
  a.lib = dlopen(kLibPath, RTLD_NOW | RTLD_LOCAL);
  if (!a.lib) {
    a.error = dlerror();
    return a;
  }
// A miss does not stop the lookups: each one appends "missing <name> ", so error lists every
// absent function at once.
#define NOTI_LOOKUP(f)                                              \
  a.f = reinterpret_cast<decltype(&::f)>(dlsym(a.lib, #f));         \
  if (!a.f) a.error += "missing " #f " ";
  NOTI_TEST_FUNCS(NOTI_LOOKUP)
#undef NOTI_LOOKUP
  return a;
}

// A function-local static loads the library once, with thread-safe initialisation, and every test
// shares it, including the threaded one. It is never closed.
const Api& L() {
  static const Api api = LoadApi();
  return api;
}

// A recordset variable of the caller, released at the end of its scope.
struct Rs {
  // Passed as &rs.p to the query functions, which release whatever the variable held before
  // storing the new result or null.
  NotiRecordset* p = nullptr;
  Rs() = default;
  // Copying is deleted so that two objects never release the same recordset.
  Rs(const Rs&) = delete;
  // NotiRelease runs even when p is null. RecordsetAccessorsStayInRange checks that a null release
  // is harmless.
  ~Rs() { L().NotiRelease(p); }
};

using Rows = std::vector<std::vector<std::string>>;

// Reads every cell through the narrow accessor, row by row. A NULL cell comes back as an empty
// string, as the A4 row of AllMembersHaveAMobile shows, and only NotiIsNull tells it apart.
Rows RowsOf(const NotiRecordset* rs) {
  Rows out;
  for (int32_t r = 0; r < L().NotiRecordCount(rs); ++r) {
    std::vector<std::string> row;
    for (int32_t c = 0; c < L().NotiFieldCount(rs); ++c) row.push_back(L().NotiValue(rs, r, c));
    out.push_back(row);
  }
  return out;
}

// Column 0 of each row, collected into a set so that row order does not affect comparisons.
std::set<std::string> IdsOf(const NotiRecordset* rs) {
  std::set<std::string> out;
  for (int32_t r = 0; r < L().NotiRecordCount(rs); ++r) out.insert(L().NotiValue(rs, r, 0));
  return out;
}

// A null pointer becomes an empty string, so comparisons never dereference null.
std::u16string U16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

class NotiTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    // Every test stops here with the path and dlerror text unless the library loaded with all its
    // functions.
    ASSERT_TRUE(L().lib && L().error.empty()) << kLibPath << ": " << L().error;
  }
  void TearDown() override {
    // Some tests point TAVISALE_HOME elsewhere (a missing directory, per-case key homes). It is
    // reset to the fixture's home before the base teardown, so nothing carries over into the next
    // test.
    qputenv("TAVISALE_HOME", Home().toUtf8());
    TaviTest::TearDown();
  }

  // A member; nullptr stores NULL.
  void AddClient(const char* id, const char* mobile, const char* type = "", const char* birthday = "",
                 const char* name = "会员") {
    // nullptr becomes a null QVariant, which binds as SQL NULL, while "" stays empty text. The
    // tests rely on telling the two apart.
    auto v = [](const char* s) { return s ? QVariant(QString::fromUtf8(s)) : QVariant(); };
    DM().Exec("insert into ClientInfo(ClientID,ClientName,Mobile,BirthdayType,Birthday,LevelID,State) "
              "values(:id,:name,:mb,:bt,:bd,'MV01','正常')",
              {v(id), v(name), v(mobile), v(type), v(birthday)});
  }

  // Meant for valid dates only: it expects a recordset and an empty last error. Invalid dates are
  // covered by BirthdaysOnAnInvalidDateGiveNull. The ids are copied out before rs releases the
  // recordset.
  std::set<std::string> Birthdays(int y, int m, int d) {
    Rs rs;
    L().NotiQueryBirthdays(&rs.p, y, m, d);
    EXPECT_TRUE(rs.p) << L().NotiLastError();
    EXPECT_STREQ(L().NotiLastError(), "");
    return IdsOf(rs.p);
  }

  void WriteSetup(const std::string& text) {
    // Truncate replaces any earlier Setup.ini completely. The failure cases use this to plant a
    // wrong key.
    QFile f(Home() + "Setup.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
};

TEST_F(NotiTest, QueryTypeGivesTheListAndFreesTheOldValue) {
  char16_t* types = nullptr;
  L().DLLQueryType(&types);
  ASSERT_TRUE(types);
  // The query names are separated by '|', in the order of the query numbers 0 and 1 that
  // DLLQueryData takes, as the host's listing shows.
  EXPECT_EQ(U16(types), u"所有会员|当天生日会员");
  // A second call on the same variable frees the first string and hands out a new one.
  L().DLLQueryType(&types);
  EXPECT_EQ(U16(types), u"所有会员|当天生日会员");
  L().NotiFreeString(types);
  // Freeing a null string must be a no-op.
  L().NotiFreeString(nullptr);
  L().DLLQueryType(nullptr);  // no variable: nothing to do, no crash
}

TEST_F(NotiTest, AllMembersHaveAMobile) {
  // Only members whose mobile is neither NULL nor empty are listed: A2 (empty) and A3 (NULL) drop
  // out. Birthday type and date play no part in query 0.
  AddClient("A1", "13900000001", "", "", "张三");
  AddClient("A2", "", "阳历", "1990-01-01");
  AddClient("A3", nullptr);
  AddClient("A4", "13900000004", "阴历", "1990-08-15", nullptr);
  AddClient("A5", " ");  // a blank is a mobile text like any other
  Rs rs;
  L().DLLQueryData(&rs.p, 0);
  ASSERT_TRUE(rs.p) << L().NotiLastError();
  EXPECT_STREQ(L().NotiLastError(), "");
  // The field order ClientID, mname, mobile is what SMS programs read. The names are checked
  // exactly, and the wide variant must agree with the narrow one.
  ASSERT_EQ(L().NotiFieldCount(rs.p), 3);
  EXPECT_STREQ(L().NotiFieldName(rs.p, 0), "ClientID");
  EXPECT_STREQ(L().NotiFieldName(rs.p, 1), "mname");
  EXPECT_STREQ(L().NotiFieldName(rs.p, 2), "mobile");
  EXPECT_EQ(U16(L().NotiFieldNameW(rs.p, 1)), u"mname");
  // The walk-in client of a new database has no mobile.
  const Rows want = {{"A1", "张三", "13900000001"}, {"A4", "", "13900000004"}, {"A5", "会员", " "}};
  EXPECT_EQ(RowsOf(rs.p), want);
  EXPECT_EQ(U16(L().NotiValueW(rs.p, 0, 1)), u"张三");
  EXPECT_EQ(L().NotiIsNull(rs.p, 0, 1), 0);
  // A4 was stored with a NULL name: its value reads as "", yet NotiIsNull reports 1.
  EXPECT_EQ(L().NotiIsNull(rs.p, 1, 1), 1);
}

TEST_F(NotiTest, RecordsetAccessorsStayInRange) {
  AddClient("B1", "1390");
  Rs rs;
  L().DLLQueryData(&rs.p, 0);
  ASSERT_TRUE(rs.p);
  ASSERT_EQ(L().NotiRecordCount(rs.p), 1);
  // Name lookup ignores case, so "MOBILE" gives 2 and "clientid" gives 0. An unknown or null name
  // gives -1.
  EXPECT_EQ(L().NotiFieldIndex(rs.p, "MOBILE"), 2);
  EXPECT_EQ(L().NotiFieldIndex(rs.p, "clientid"), 0);
  EXPECT_EQ(L().NotiFieldIndex(rs.p, "Tel"), -1);
  EXPECT_EQ(L().NotiFieldIndex(rs.p, nullptr), -1);
  // With one row and three fields, the probes are one index below and one at the end of each
  // range: row -1, row 1, column -1 and column 3. Each must give a null pointer and IsNull 0, not
  // read outside the data.
  for (auto [row, col] : std::vector<std::pair<int, int>>{{-1, 0}, {1, 0}, {0, -1}, {0, 3}}) {
    EXPECT_EQ(L().NotiValue(rs.p, row, col), nullptr) << row << "," << col;
    EXPECT_EQ(L().NotiValueW(rs.p, row, col), nullptr) << row << "," << col;
    EXPECT_EQ(L().NotiIsNull(rs.p, row, col), 0);
  }
  EXPECT_EQ(L().NotiFieldName(rs.p, 3), nullptr);
  EXPECT_EQ(L().NotiFieldNameW(rs.p, -1), nullptr);
  // A null recordset behaves as an empty one: zero rows and fields, null values, and a harmless
  // release.
  EXPECT_EQ(L().NotiRecordCount(nullptr), 0);
  EXPECT_EQ(L().NotiFieldCount(nullptr), 0);
  EXPECT_EQ(L().NotiValue(nullptr, 0, 0), nullptr);
  L().NotiRelease(nullptr);
}

// Members for the birthday query: the ones that may be listed and the ones that never are.
TEST_F(NotiTest, BirthdaysByGregorianAndLunarDate) {
  AddClient("G0307", "1", "阳历", "1990-03-07");
  AddClient("G0229", "2", "阳历", "1988-02-29");
  AddClient("L0815", "3", "阴历", "1980-08-15");
  AddClient("L0917", "4", "阴历", "1990-09-17");  // lunar, digits of a Gregorian 17 September
  // These rows carry a 03-07 date but lack a mobile or a type, or have no usable date at all. No
  // case below lists any of them.
  AddClient("NoMobile", "", "阳历", "1990-03-07");
  AddClient("NullMobile", nullptr, "阳历", "1990-03-07");
  AddClient("NoType", "5", "", "1990-03-07");
  AddClient("NullType", "6", nullptr, "1990-03-07");
  AddClient("NoBirthday", "7", "阳历", "");
  AddClient("NullBirthday", "8", "阳历", nullptr);
  AddClient("Dash", "9", "阴历", "-");

  // The lunar dates the cases rely on (1976 has a leap 8th month).
  ASSERT_EQ(lunar::LunarDate(2024, 9, 17), 815);
  // LunarDate packs month*100+day and negates it for a leap month. In 1976 both 9-8 and 10-8 fall
  // on a lunar 15th of the 8th month, once plain and once leap.
  ASSERT_EQ(lunar::LunarDate(1976, 9, 8), 815);
  ASSERT_EQ(lunar::LunarDate(1976, 10, 8), -815);

  struct Case {
    int y, m, d;
    std::set<std::string> ids;
  };
  // 2024 is a leap year, so 02-29 lists G0229. In 2023 neither 02-28 nor 03-01 lists it, so a 29
  // February birthday only shows in leap years. The 2051 and 1900 rows list only the Gregorian
  // member.
  const Case cases[] = {
      {2024, 3, 7, {"G0307"}},
      {2023, 3, 7, {"G0307"}},
      {2024, 3, 8, {}},
      {2024, 3, 6, {}},
      {2024, 2, 29, {"G0229"}},
      {2023, 2, 28, {}},
      {2023, 3, 1, {}},
      {2024, 3, 1, {}},
      {2024, 9, 17, {"L0815"}},    // lunar 08-15; L0917's Gregorian-looking digits do not count
      {1976, 9, 8, {"L0815"}},     // 15th of the 8th month
      {1976, 10, 8, {"L0815"}},    // 15th of the leap 8th month
      {1976, 9, 17, {}},
      {2051, 3, 7, {"G0307"}},     // past the lunar table: Gregorian birthdays only
      {1900, 3, 7, {"G0307"}},
  };
  for (const Case& c : cases) {
    // Labels any failure with the date being checked.
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(Birthdays(c.y, c.m, c.d), c.ids);
  }
}

TEST_F(NotiTest, BirthdaysOnAnInvalidDateGiveNull) {
  // 2023-02-29 (not a leap year), month 13, 31 April and day 0 each give a null recordset and the
  // invalid-date error text.
  for (auto [y, m, d] : std::vector<std::tuple<int, int, int>>{{2023, 2, 29}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}}) {
    Rs rs;
    L().NotiQueryBirthdays(&rs.p, y, m, d);
    EXPECT_EQ(rs.p, nullptr);
    EXPECT_NE(std::string(L().NotiLastError()).find("无效的日期"), std::string::npos) << L().NotiLastError();
  }
}

// Query 1 reads today's date from the clock. TSolar stores today's Gregorian month-day and TLunar
// today's lunar one. TLunarDigits stores today's Gregorian digits as a lunar date and is added
// only when those digits differ from the lunar ones; it must not be listed.
TEST_F(NotiTest, TodaysBirthdaysUseTheClock) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const QDate today = QDate::currentDate();
    const std::string md = today.toString("MM-dd").toStdString();
    const std::string lunarMd = lunar::LunarMonthNum(today.year(), today.month(), today.day()) + "-" +
                                lunar::LunarDayNum(today.year(), today.month(), today.day());
    // Clears the T-members from a previous attempt, so a retry starts from a clean set.
    DM().Exec("delete from ClientInfo where ClientID like 'T%'");
    AddClient("TLunar", "1", "阴历", ("1970-" + lunarMd).c_str());
    AddClient("TSolar", "2", "阳历", ("1985-" + md).c_str());
    if (md != lunarMd) AddClient("TLunarDigits", "3", "阴历", ("1970-" + md).c_str());
    Rs rs;
    L().DLLQueryData(&rs.p, 1);
    if (QDate::currentDate() != today) continue;  // the day changed meanwhile: once more
    ASSERT_TRUE(rs.p) << L().NotiLastError();
    EXPECT_EQ(IdsOf(rs.p), (std::set<std::string>{"TLunar", "TSolar"}));
    return;
  }
}

// No network or database work is wanted for a bad number. Each call must leave stderr empty, give
// null and name the number in the error. INT32_MIN and INT32_MAX check that the extremes are
// printed whole.
TEST_F(NotiTest, UnknownQueryNumbersGiveNullWithoutTheDatabase) {
  // No program directory at all: an unknown number must not even look for one.
  QTemporaryDir nowhere;
  const QString missing = nowhere.path() + "/none";
  qputenv("TAVISALE_HOME", missing.toUtf8());
  for (int32_t n : {2, -1, 100, INT32_MIN, INT32_MAX}) {
    Rs rs;
    testing::internal::CaptureStderr();
    L().DLLQueryData(&rs.p, n);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rs.p, nullptr);
    EXPECT_EQ(std::string(L().NotiLastError()), "未知的查询编号：" + std::to_string(n));
    EXPECT_EQ(U16(L().NotiLastErrorW()).empty(), false);
  }
  // The missing path is still absent afterwards: the number is checked before anything is created
  // or opened.
  EXPECT_FALSE(QFile::exists(missing));
  L().DLLQueryData(nullptr, 0);  // no variable: no crash
}

TEST_F(NotiTest, ARecordsetOutlivesTheDatabaseAndLaterCalls) {
  AddClient("C1", "13911112222", "", "", "李四");
  Rs first;
  L().DLLQueryData(&first.p, 0);
  ASSERT_TRUE(first.p);
  Rs second;
  L().DLLQueryData(&second.p, 0);
  ASSERT_TRUE(second.p);
  // Reusing a variable releases what it held and stores the new result (or null).
  L().DLLQueryData(&second.p, 0);
  ASSERT_TRUE(second.p);
  L().DLLQueryData(&second.p, 7);
  EXPECT_EQ(second.p, nullptr);

  // The table is emptied first, so the rows read from first at the end can only come from what
  // that recordset already held.
  DM().Exec("delete from ClientInfo");
  DM().Close();
  ASSERT_TRUE(QFile::remove(DbPath()));
  testing::internal::CaptureStderr();
  Rs failed;
  L().DLLQueryData(&failed.p, 0);
  // The failing call's stderr message is captured and dropped, so the test output stays quiet.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed.p, nullptr);
  // first is still readable after its database file was deleted, after later queries, and after a
  // failing one.
  EXPECT_EQ(RowsOf(first.p), (Rows{{"C1", "李四", "13911112222"}}));
}

// A fresh connection per call, closed before the call returns: no file of the database
// stays open. (With another connection of this process on the file, SQLite keeps a
// closed descriptor until that one lets go of its locks; so the fixture's is closed.)
TEST_F(NotiTest, NoConnectionSurvivesACall) {
  AddClient("F1", "1");
  DM().Close();
  // /proc/self/fd links resolve to absolute canonical paths, so the database path is canonicalised
  // to match them. The prefix test also counts the -wal and -shm side files.
  const std::string db = std::filesystem::canonical(DbPath().toStdString()).string();
  auto openFiles = [&db] {
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      // A link that cannot be read gives an empty path and is not counted.
      if (std::filesystem::read_symlink(fd.path(), ec).string().rfind(db, 0) == 0) ++n;
    }
    return n;
  };
  // Baseline: with the fixture's connection closed, no descriptor points at the database.
  ASSERT_EQ(openFiles(), 0);
  // Both query numbers are checked, since each one opens its own connection.
  for (int32_t n : {0, 1}) {
    Rs rs;
    L().DLLQueryData(&rs.p, n);
    ASSERT_TRUE(rs.p) << L().NotiLastError();
    EXPECT_EQ(openFiles(), 0) << n;
  }
}

TEST_F(NotiTest, QueriesOnSeveralThreadsKeepTheirOwnErrors) {
  AddClient("D1", "1");
  std::vector<std::thread> threads;
  // One counter per thread, indexed by t, so no two threads write the same element. Failures are
  // counted rather than asserted inside the threads.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 10; ++i) {
        Rs rs;
        // The parity of i+t alternates between the valid query 0 and the unknown query 9, so at
        // any moment some threads succeed while others fail. A last error shared between threads
        // would show up as wrong text.
        const int32_t n = (i + t) % 2 == 0 ? 0 : 9;
        L().DLLQueryData(&rs.p, n);
        const bool ok = n == 0 ? rs.p && L().NotiRecordCount(rs.p) == 1 && *L().NotiLastError() == '\0'
                               : !rs.p && std::string(L().NotiLastError()) == "未知的查询编号：9";
        if (!ok) ++bad[t];
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

// ---------------------------------------------------------------- failures

struct FailCase {
  const char* name;
  // Called after the fixture's connection is closed, to break the shop in one particular way.
  void (*prepare)(NotiTest* t, const QString& home, const QString& db);
  const char* text;  // part of the error text
};

// gtest prints parameters with this, so failures show the case name instead of the struct's bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class NotiFailTest : public NotiTest, public testing::WithParamInterface<FailCase> {
 public:
  // A public wrapper: the prepare functions receive only a NotiTest* and cannot call the protected
  // WriteSetup.
  void Write(const std::string& text) { WriteSetup(text); }
};

TEST_P(NotiFailTest, GivesNullAnErrorAndKeepsEarlierRows) {
  AddClient("E1", "13900000000", "阳历", "1990-03-07");
  // before stays untouched until the end. held[0] and held[1] are reused as the out-variables of
  // the failing calls, to show that a failing call releases what they held.
  Rs before, held[2];
  for (Rs* rs : {&before, &held[0], &held[1]}) {
    L().DLLQueryData(&rs->p, 0);
    ASSERT_TRUE(rs->p) << L().NotiLastError();
  }

  DM().Close();
  GetParam().prepare(this, Home(), DbPath());
  for (int32_t n : {0, 1}) {
    SCOPED_TRACE(n);
    Rs& rs = held[n];  // holds a recordset: released by the failing call
    testing::internal::CaptureStderr();
    L().DLLQueryData(&rs.p, n);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rs.p, nullptr);
    const std::string last = L().NotiLastError();
    EXPECT_NE(last.find(GetParam().text), std::string::npos) << last;
    // On failure the library also writes "notilink: " plus the last error and a newline to stderr.
    EXPECT_EQ(err, "notilink: " + last + "\n");
  }
  // The recordset taken before the shop broke still gives its row.
  EXPECT_EQ(RowsOf(before.p), (Rows{{"E1", "会员", "13900000000"}}));
}

void RemoveDb(const QString& db) {
  // Removes the database with its WAL and shared-memory files, so no remains of it can be opened.
  // Removing an absent file just returns false.
  for (const char* ext : {"", "-wal", "-shm"}) QFile::remove(db + ext);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotiFailTest,
    testing::Values(
        FailCase{"MissingDatabase", [](NotiTest*, const QString&, const QString& db) { RemoveDb(db); },
                 "数据库文件不存在"},
        FailCase{"WrongKey",
                 [](NotiTest* t, const QString&, const QString&) {
                   // The parameterised fixture is NotiFailTest, so the downcast holds.
                   static_cast<NotiFailTest*>(t)->Write("[database]\npassword=wrong\n");
                 },
                 "file is encrypted or is not a database"},
        FailCase{"NotADatabase",
                 [](NotiTest*, const QString&, const QString& db) {
                   RemoveDb(db);
                   QFile f(db);
                   // 8192 bytes of 'x' in place of the database make a file that exists but cannot
                   // be read as one.
                   if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(8192, 'x'));
                 },
                 "file is encrypted or is not a database"},
        FailCase{"NoProgramDirectory",
                 [](NotiTest*, const QString& home, const QString&) {
                   // A missing program directory gives the same "file does not exist" text as a
                   // missing database file.
                   qputenv("TAVISALE_HOME", (home + "missing/").toUtf8());
                 },
                 "数据库文件不存在"}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the key

TEST_F(NotiTest, TheKeyComesFromSetupIni) {
  struct Case {
    const char* name;
    const char* dbKey;
    const char* ini;  // nullptr: no Setup.ini
    bool ok;
  };
  const Case cases[] = {
      {"no file, default key", "pelmud", nullptr, true},
      {"no database section", "pelmud", "[system]\npassword=other\n", true},
      {"plain value", "k1", "[database]\npassword=k1\n", true},
      {"BOM, CRLF, case, blanks, quotes", "秘 密", "\xEF\xBB\xBF[Database]\r\n  PASSWORD = \"秘 密\"  \r\n", true},
      {"comments and a later section",
       "z",
       "[database]\n;password=y\n#password=y\n[other]\npassword=q\n[database]\npassword=z\n",
       true},
      {"first one wins", "a", "[database]\npassword=a\npassword=b\n", true},
      {"wrong key", "pelmud", "[database]\npassword=nope\n", false},
  };
  DM().Close();
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString home = Home() + QString("k%1/").arg(i++);
    QString err;
    ASSERT_TRUE(newdb::CreateDatabase(home + "data/tavidb.db", QString::fromUtf8(c.dbKey), &err)) << err.toStdString();
    if (c.ini) {
      QFile f(home + "Setup.ini");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.ini);
    }
    // The home is switched per case, so earlier case databases are never reached.
    qputenv("TAVISALE_HOME", home.toUtf8());
    Rs rs;
    testing::internal::CaptureStderr();
    L().DLLQueryData(&rs.p, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rs.p != nullptr, c.ok) << L().NotiLastError();
  }
}

// ---------------------------------------------------------------- the library file and the sample host

TEST(NotiLib, ExportsOnlyItsCInterface) {
  const QString nm = QStandardPaths::findExecutable("nm");
  if (nm.isEmpty()) GTEST_SKIP() << "nm not installed";
  QProcess p;
  // -D --defined-only lists only the defined dynamic symbols, one per line as address, type and
  // name. The third field is the name; short or blank lines are skipped.
  p.start(nm, {"-D", "--defined-only", kLibPath});
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::set<std::string> names;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() >= 3) names.insert(parts[2].toStdString());
  }
  const std::set<std::string> want = {
#define NOTI_NAME(f) #f,
      NOTI_TEST_FUNCS(NOTI_NAME)
#undef NOTI_NAME
  };
  // The exported set must equal the X-macro list exactly: any other defined dynamic symbol makes
  // this fail.
  EXPECT_EQ(names, want);
}

class NotiHostTest : public NotiTest {
 protected:
  // Runs the sample host; returns its exit code.
  int Host(const QStringList& args, QString* out, QString* err = nullptr, const QString& program = QString(),
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    // The default environment is read at call time, so it includes the TAVISALE_HOME that the
    // fixture set in this process.
    p.start(program.isEmpty() ? QString(TAVI_BIN_DIR "/smshost") : program, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    // A crash or kill gives -1, so it never looks like a normal exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
};

TEST_F(NotiHostTest, ListsQueriesAndPrintsRows) {
  AddClient("H1", "13900000001", "", "", "王五");
  AddClient("H2", "13900000002", "", "", "赵\t六");
  QString out, err;
  // With no arguments, the host lists each query as number, tab, name.
  EXPECT_EQ(Host({}, &out), 0);
  EXPECT_EQ(out, QString::fromUtf8("0\t所有会员\n1\t当天生日会员\n"));
  EXPECT_EQ(Host({"0"}, &out), 0);
  // Output is tab-separated. A tab inside a value is printed as a space, so columns stay aligned.
  EXPECT_EQ(out, QString::fromUtf8("ClientID\tmname\tmobile\nH1\t王五\t13900000001\nH2\t赵 六\t13900000002\n"));
  // An unknown number gives exit code 1, nothing on stdout, and the library's error on stderr.
  EXPECT_EQ(Host({"5"}, &out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(err.contains(QString::fromUtf8("未知的查询编号：5"))) << err.toStdString();
  // A non-numeric argument and a library that cannot be loaded both give exit code 2.
  EXPECT_EQ(Host({"x"}, &out, &err), 2);
  EXPECT_EQ(Host({"--lib", Home() + "none.so", "0"}, &out, &err), 2);
}

// A host that links a plain SQLite of its own still gets SQLCipher's answers.
TEST_F(NotiHostTest, WorksBesideAPlainSqlite) {
  // Skips when the system has no plain libsqlite3.
  void* plain = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!plain) GTEST_SKIP() << "no plain SQLite here";
  dlclose(plain);
  AddClient("P1", "13900000009");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // LD_PRELOAD puts plain SQLite's sqlite3_* symbols into the global namespace before the library
  // loads. The encrypted database must still open.
  env.insert("LD_PRELOAD", "libsqlite3.so.0");
  QString out, err;
  EXPECT_EQ(Host({"0"}, &out, &err, QString(), env), 0) << err.toStdString();
  EXPECT_TRUE(out.contains("P1\t")) << out.toStdString();
}

// Without TAVISALE_HOME the shop is the directory of the host program.
TEST_F(NotiHostTest, FindsTheShopBesideTheHostProgram) {
  AddClient("X1", "13900000003");
  for (const char* f : {"smshost", "libnotilink.so"})
    ASSERT_TRUE(QFile::copy(QString(TAVI_BIN_DIR "/") + f, Home() + f)) << f;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Removed only from the child's environment; this process keeps its own value.
  env.remove("TAVISALE_HOME");
  QString out, err;
  EXPECT_EQ(Host({"0"}, &out, &err, Home() + "smshost", env), 0) << err.toStdString();
  EXPECT_TRUE(out.contains("X1\t")) << out.toStdString();
}

}  // namespace

// ---------------------------------------------------------------- on the server

// A shop on the database server: Setup.ini names the server, the members
// table is made by hand there; the shop's file holds other members that must
// not show.
class NotiServerTest : public NotiHostTest {
 protected:
  void SetUp() override {
    NotiHostTest::SetUp();
    // Skips when no test server is configured.
    if (!db.Ready()) GTEST_SKIP() << "TAVI_PG_HOST not set: no test server";
    ASSERT_TRUE(db.Create());
    // Five columns in the order AddServerClient inserts them.
    db.Exec("create table ClientInfo (ClientID text primary key, ClientName text, Mobile text, BirthdayType text,"
            " Birthday text)");
    // FILEONLY goes into the shop's local database file only. The server tests check that it never
    // appears.
    AddClient("FILEONLY", "13800000000", "阳历", "1990-03-07");
    WriteServer(db.Config());
  }
  void WriteServer(const TDbConfig& c) {
    IniFile ini(Home() + "Setup.ini");
    // The existing Setup.ini is loaded first, so the configuration is written on top of its
    // content.
    ini.Load();
    c.Write(ini);
    ASSERT_TRUE(ini.Save());
  }
  void AddServerClient(const char* id, const char* mobile, const char* type, const char* birthday,
                       const char* name = "会员") {
    // nullptr becomes SQL null; any other value becomes a quoted literal.
    const auto lit = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("null"); };
    db.Exec(QString::fromStdString("insert into ClientInfo values (" + lit(id) + "," + lit(name) + "," + lit(mobile) +
                                   "," + lit(type) + "," + lit(birthday) + ")"));
  }

  pgtest::TestDb db;
};

TEST_F(NotiServerTest, MembersAndBirthdaysComeFromTheServer) {
  AddServerClient("G0307", "1", "阳历", "1990-03-07", "王五");
  AddServerClient("L0815", "3", "阴历", "1980-08-15");
  AddServerClient("L0917", "4", "阴历", "1990-09-17");
  AddServerClient("NoMobile", "", "阳历", "1990-03-07");
  AddServerClient("NullMobile", nullptr, "阳历", "1990-03-07");
  AddServerClient("NoType", "5", "", "1990-03-07");
  AddServerClient("NullBirthday", "8", "阳历", nullptr);
  AddServerClient("Short", "9", "阳历", "3-7");  // shorter than five characters: no match, no error

  Rs all;
  L().DLLQueryData(&all.p, 0);
  ASSERT_TRUE(all.p) << L().NotiLastError();
  // The fields are named as on the file, whatever case the server folds names to.
  ASSERT_EQ(L().NotiFieldCount(all.p), 3);
  EXPECT_STREQ(L().NotiFieldName(all.p, 0), "ClientID");
  EXPECT_STREQ(L().NotiFieldName(all.p, 1), "mname");
  EXPECT_STREQ(L().NotiFieldName(all.p, 2), "mobile");
  // Only mobile decides query 0: NoType, NullBirthday and Short are listed, while NoMobile and
  // NullMobile are not.
  EXPECT_EQ(IdsOf(all.p), (std::set<std::string>{"G0307", "L0815", "L0917", "NoType", "NullBirthday", "Short"}));

  struct Case {
    int y, m, d;
    std::set<std::string> ids;
  };
  const Case cases[] = {
      {2024, 3, 7, {"G0307"}},  // not FILEONLY: the file is not read
      {2024, 3, 8, {}},
      {2024, 9, 17, {"L0815"}},  // lunar 08-15, counted from the end of the text as on the file
      {1976, 10, 8, {"L0815"}},  // the leap 8th month
      {2051, 3, 7, {"G0307"}},   // past the lunar table: a NULL lunar day binds and matches nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(Birthdays(c.y, c.m, c.d), c.ids);
  }

  // The sample host prints what an SMS program sends.
  QString out;
  EXPECT_EQ(Host({"0"}, &out), 0);
  EXPECT_TRUE(out.startsWith("ClientID\tmname\tmobile\n")) << out.toStdString();
  EXPECT_TRUE(out.contains(QString::fromUtf8("G0307\t王五\t1\n"))) << out.toStdString();
  EXPECT_FALSE(out.contains("FILEONLY"));
}

TEST_F(NotiServerTest, ServerFaultsGiveNullAndTheServersReason) {
  TDbConfig wrong = db.Config(), dead = db.Config(), noTable = db.Config();
  wrong.password = "wrong-password";
  // Port 1 gives a server address that refuses the connection.
  dead.port = 1;
  // The postgres database has no ClientInfo table.
  noTable.dbname = "postgres";
  struct Case {
    const char* what;
    TDbConfig cfg;
    std::string starts, has;
  };
  const std::string where = db.Config().server.toStdString() + ":";
  const Case cases[] = {
      {"wrong password", wrong, "无法连接数据库服务器 " + where, "password authentication failed"},
      {"dead server", dead, "无法连接数据库服务器 " + where + "1：", "Connection refused"},
      {"no members table", noTable, "查询失败：", "relation \"clientinfo\" does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteServer(c.cfg);
    Rs rs;
    L().DLLQueryData(&rs.p, 0);
    EXPECT_EQ(rs.p, nullptr);
    const std::string e = L().NotiLastError();
    // rfind(x, 0) == 0 is a prefix test.
    EXPECT_EQ(e.rfind(c.starts, 0), 0u) << e;
    EXPECT_NE(e.find(c.has), std::string::npos) << e;
    // The configured password must never appear in the error text.
    EXPECT_EQ(e.find("wrong-password"), std::string::npos) << e;
  }
}
