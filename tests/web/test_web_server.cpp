// The dashboard's server over TLS: logins, sessions and rights, each page's
// answer, lock-outs, and every kind of bad request (a 4xx, a log line,
// nothing secret in the answer, the server still serving).
#include <httplib.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>

#include "dm.h"
#include "ini_file.h"
#include "sys_set.h"
#include "web_cert.h"
#include "web_client.h"
#include "web_data.h"
#include "web_log.h"
#include "web_server.h"
#include "web_shop.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Converts UTF-8 literals into QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// What Send returns: status 0 and an empty body when the connection failed.
struct TAnswer {
  int status = 0;
  QByteArray body;
  httplib::Headers headers;
  // An empty object if the body is not a JSON object.
  QJsonObject Json() const { return QJsonDocument::fromJson(body).object(); }
  QString Header(const char* name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? QString() : QString::fromStdString(it->second);
  }
};

class WebServerTest : public WebShopTest {
 protected:
  void SetUp() override {
    WebShopTest::SetUp();
    MakeShop(QDate::currentDate());
    // The hook is called from the server's threads, so it appends under logMutex_; tests read the
    // lines through Logs.
    web::SetLogHook([this](web::TLogKind kind, const QString& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      logs_.push_back({kind, line});
    });
  }
  void TearDown() override {
    // The server is stopped and joined before the hook is removed, so no log call reaches a
    // fixture being destroyed.
    StopServer();
    web::SetLogHook({});
    WebShopTest::TearDown();
  }

  void StartServer(web::TLoginGuard::TRules rules = {}, web::TLimits limits = {}) {
    settings_.listen = "127.0.0.1";
    settings_.port = 0;
    settings_.selfSigned = true;
    settings_.certificate = Home() + "web/cert.pem";
    settings_.key = Home() + "web/key.pem";
    QString err;
    ASSERT_TRUE(web::MakeSelfSigned(settings_.certificate, settings_.key, {"localhost", "127.0.0.1"}, &err)) << err.toStdString();
    server_ = std::make_unique<web::TWebServer>(settings_, rules, limits);
    ASSERT_TRUE(server_->Bind(&err)) << err.toStdString();
    thread_ = std::thread([this] { server_->Run(); });
    for (int i = 0; i < 200 && !server_->Running(); ++i) QThread::msleep(10);
    ASSERT_TRUE(server_->Running());
  }
  void StopServer() {
    if (!server_) return;
    server_->Stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }
  int Port() const { return server_->Port(); }

  // Opens a new TLS connection per call and skips verification of the self-signed certificate. Any
  // method but POST is sent as GET, and the cookie, when given, becomes the raw Cookie header.
  TAnswer Send(const char* method, const std::string& path, const QByteArray& body = QByteArray(),
               const std::string& type = "application/json", const std::string& cookie = std::string()) {
    httplib::SSLClient c("127.0.0.1", Port());
    c.enable_server_certificate_verification(false);
    httplib::Headers h;
    if (!cookie.empty()) h.emplace("Cookie", cookie);
    httplib::Result r = std::string(method) == "POST"
                            ? c.Post(path.c_str(), h, body.constData(), static_cast<size_t>(body.size()), type.c_str())
                            : c.Get(path.c_str(), h);
    TAnswer a;
    // A transport failure leaves status 0, which none of the expected statuses equals.
    if (!r) return a;
    a.status = r->status;
    a.body = QByteArray::fromStdString(r->body);
    a.headers = r->headers;
    return a;
  }
  TAnswer Login(const QString& name, const QString& password) {
    return Send("POST", "/api/login",
                QJsonDocument(QJsonObject{{"name", name}, {"password", password}}).toJson(QJsonDocument::Compact));
  }
  // The cookie a login set, as the browser sends it back.
  std::string SessionOf(const QString& name, const QString& password) {
    const TAnswer a = Login(name, password);
    EXPECT_EQ(a.status, 200) << a.body.toStdString();
    const QString c = a.Header("Set-Cookie");
    // Keeps only the name=value part before the first ';', dropping attributes such as Path and
    // Max-Age.
    return c.section(';', 0, 0).toStdString();
  }

  // The lines of one kind, in the order they were logged.
  QStringList Logs(web::TLogKind kind) {
    std::lock_guard<std::mutex> lock(logMutex_);
    QStringList out;
    for (const auto& l : logs_)
      if (l.first == kind) out << l.second;
    return out;
  }
  void ClearLogs() {
    std::lock_guard<std::mutex> lock(logMutex_);
    logs_.clear();
  }
  // What no answer may hold: the database's key, a password hash, the
  // settings file.
  void ExpectNothingSecret(const QByteArray& answer) {
    // The database password from the settings; this check is skipped when none is set.
    const QByteArray key = SysSet().DbPassword().toUtf8();
    if (!key.isEmpty()) EXPECT_FALSE(answer.contains(key)) << answer.left(300).toStdString();
    // "$argon2" opens an encoded Argon2 hash, "[database]" is a section of the settings file, and
    // "SQLite format" is the header of a SQLite database file.
    EXPECT_FALSE(answer.contains("$argon2")) << answer.left(300).toStdString();
    EXPECT_FALSE(answer.contains("[database]")) << answer.left(300).toStdString();
    EXPECT_FALSE(answer.contains("SQLite format")) << answer.left(300).toStdString();
  }

  web::TWebSettings settings_;
  std::unique_ptr<web::TWebServer> server_;
  std::thread thread_;
  std::mutex logMutex_;
  std::vector<std::pair<web::TLogKind, QString>> logs_;
};

// The page titles a login or session answer lists.
QStringList Titles(const QJsonObject& session) {
  QStringList out;
  for (const QJsonValue& p : session.value("pages").toArray()) out << p.toObject().value("title").toString();
  return out;
}

TEST_F(WebServerTest, ALoginSetsAStrictSecureCookieAndListsThePagesOfItsRights) {
  StartServer();
  const TAnswer a = Login("001", kOwnerPassword);
  ASSERT_EQ(a.status, 200);
  const QString cookie = a.Header("Set-Cookie");
  EXPECT_TRUE(cookie.startsWith("tavi_session=")) << cookie.toStdString();
  // Not readable by scripts, sent over HTTPS only, never sent cross-site, valid for the whole
  // site, and lasting 28800 s, which is 8 hours.
  for (const char* attr : {"HttpOnly", "Secure", "SameSite=Strict", "Path=/", "Max-Age=28800"})
    EXPECT_TRUE(cookie.contains(attr)) << attr << " in " << cookie.toStdString();
  // Only the length of the token is checked here.
  EXPECT_EQ(cookie.section(';', 0, 0).section('=', 1).size(), 43);
  EXPECT_EQ(Titles(a.Json()), (QStringList{U("今日"), U("本月"), U("本年"), U("热销"), U("库存预警"), U("今日生日"), U("收支")}));
  EXPECT_EQ(a.Json().value("name").toString(), U("店长"));
  ExpectNothingSecret(a.body);
  // By the operator's name as well; the cashier sees no page.
  EXPECT_EQ(Login(U("店长"), kOwnerPassword).status, 200);
  const TAnswer cashier = Login("002", kCashierPassword);
  ASSERT_EQ(cashier.status, 200);
  EXPECT_TRUE(Titles(cashier.Json()).isEmpty());
  const QStringList auth = Logs(web::TLogKind::Auth);
  // Three successful logins give three auth lines; the first names operator 001 and the client's
  // address.
  ASSERT_EQ(auth.size(), 3);
  EXPECT_TRUE(auth[0].contains(U("操作员登录：【店长】(001)"))) << auth[0].toStdString();
  EXPECT_TRUE(auth[0].contains("127.0.0.1"));
}

TEST_F(WebServerTest, EachPageAnswersItsFiguresToASessionWithItsRight) {
  StartServer();
  const std::string owner = SessionOf("001", kOwnerPassword);
  const QDate today = QDate::currentDate();
  QDate m1, m2;
  // The month range the server uses for period=month, computed here the same way.
  web::PeriodRange("month", today, &m1, &m2);
  struct Case {
    const char* path;
    QJsonObject expected;
  } cases[] = {
      {"/api/today", web::TodayData(today, true)},
      {"/api/month", web::MonthData(today)},
      {"/api/year", web::YearData(today)},
      {"/api/top", web::TopData(today, today, 10)},
      {"/api/top?period=month", web::TopData(m1, m2, 10)},
      {"/api/stock", web::StockData(100)},
      {"/api/birthdays", web::BirthdayData(today)},
      {"/api/inout", web::InOutData(today, today, 100)},
      {"/api/inout?period=month", web::InOutData(m1, m2, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TAnswer a = Send("GET", c.path, {}, {}, owner);
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    EXPECT_TRUE(a.Header("Content-Type").startsWith("application/json"));
    EXPECT_EQ(a.Header("Cache-Control"), "no-store");
    QJsonObject got = a.Json();
    // take also removes the title, so the comparison below covers only the figures.
    EXPECT_FALSE(got.take("title").toString().isEmpty());
    // The answers made beside the requests tell when.
    const bool slow = QString(c.path).startsWith("/api/stock") || QString(c.path).startsWith("/api/top?period=month");
    // Only the stock answer and the month's top answer carry asOf; the others must not.
    EXPECT_EQ(got.contains("asOf"), slow);
    got.remove("asOf");
    EXPECT_EQ(got, c.expected);
    ExpectNothingSecret(a.body);
  }
  // The fixture's day's sales in the page's money text.
  EXPECT_EQ(Send("GET", "/api/today", {}, {}, owner).Json().value("sales").toString(), web::MoneyText(Money::FromDouble(330)));
}

TEST_F(WebServerTest, TheSlowAnswersAreMadeAgainOnceTheShopChanged) {
  web::TLimits limits;
  // Slow answers may be rebuilt after one second.
  limits.slowRefreshSeconds = 1;
  StartServer({}, limits);
  const std::string owner = SessionOf("001", kOwnerPassword);
  const QJsonObject before = Send("GET", "/api/stock", {}, {}, owner).Json();
  EXPECT_EQ(before.value("low").toObject().value("count").toInt(), 1);
  const QString asOf = before.value("asOf").toString();
  EXPECT_FALSE(asOf.isEmpty());
  // Unchanged, the same answer is kept. (The server's mark is the next
  // transaction of the whole server, which other databases move too.)
  if (!DM().IsServer()) {
    // 2.2 s is more than the one-second refresh, so an unchanged asOf shows that an unchanged shop
    // keeps its answer.
    QThread::msleep(2200);
    EXPECT_EQ(Send("GET", "/api/stock", {}, {}, owner).Json().value("asOf").toString(), asOf);
  }
  // Raising every minimum to 100 makes four items low; the loop polls up to 60 times, 100 ms
  // apart, for the rebuilt answer.
  DM().Exec("update GoodsDetailInfo set Mincount=100");
  int low = 0;
  for (int i = 0; i < 60 && low != 4; ++i) {
    QThread::msleep(100);
    low = Send("GET", "/api/stock", {}, {}, owner).Json().value("low").toObject().value("count").toInt();
  }
  EXPECT_EQ(low, 4);
}

TEST_F(WebServerTest, PagesNeedALoginAndTheRightOfTheirWindow) {
  StartServer();
  // Without a cookie, both the data and the session answer 401.
  EXPECT_EQ(Send("GET", "/api/today").status, 401);
  EXPECT_EQ(Send("GET", "/api/session").status, 401);
  const std::string cashier = SessionOf("002", kCashierPassword);
  // The cashier holds no page's right: each page answers 403 with its title in the error and logs
  // exactly one line naming the missing right.
  for (const web::TPageInfo& p : web::Pages()) {
    SCOPED_TRACE(p.path);
    ClearLogs();
    const TAnswer a = Send("GET", std::string("/api/") + p.path, {}, {}, cashier);
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.Json().value("error").toString(), U("您没有查看“%1”的权限").arg(U(p.title)));
    const QStringList lines = Logs(web::TLogKind::Request);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(U("操作员 002 没有权限 %1").arg(p.right))) << lines[0].toStdString();
  }
  // The books only: income and expenses, and today without its payment
  // modes once the business result is granted too.
  const std::string books = SessionOf("004", "books-pass");
  EXPECT_EQ(Send("GET", "/api/inout", {}, {}, books).status, 200);
  EXPECT_EQ(Send("GET", "/api/today", {}, {}, books).status, 403);
  // Gives operator 004 the rights 405 and 508 in operinfo's rights text; the payment-mode right is
  // not among them.
  DM().Exec("update operinfo set rights=:r where operid='004'", {QString("405\r\n508\r")});
  const std::string books2 = SessionOf("004", "books-pass");
  const TAnswer today = Send("GET", "/api/today", {}, {}, books2);
  ASSERT_EQ(today.status, 200);
  EXPECT_FALSE(today.Json().contains("payModes"));
  // Rights are read at login: the earlier session keeps its own.
  EXPECT_EQ(Send("GET", "/api/today", {}, {}, books).status, 403);
}

TEST_F(WebServerTest, FiveWrongPasswordsLockTheLoginNameForAWhile) {
  web::TLoginGuard::TRules rules;
  // Locks last 2 s here, so the test can wait them out.
  rules.lockSeconds = 2;
  StartServer(rules);
  // Four failures are not yet a lock, and no lock line is logged.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Login("001", "guess").status, 401);
  EXPECT_TRUE(Logs(web::TLogKind::Auth).filter(U("锁定")).isEmpty());
  const TAnswer fifth = Login(U("店长"), "guess");  // the name counts for the same operator
  EXPECT_EQ(fifth.status, 401);
  EXPECT_EQ(fifth.Json().value("error").toString(), U("操作员或密码错误"));
  const QStringList locks = Logs(web::TLogKind::Auth).filter(U("锁定："));
  ASSERT_EQ(locks.size(), 1);
  EXPECT_TRUE(locks[0].contains(U("【店长】(001) 连续 5 次密码错误"))) << locks[0].toStdString();
  // Locked: the right password too, told apart from a wrong one.
  const TAnswer locked = Login("001", kOwnerPassword);
  // A lock is told apart by 429, a Retry-After header and one "login refused" line.
  EXPECT_EQ(locked.status, 429);
  EXPECT_TRUE(locked.Json().value("error").toString().contains(U("已被锁定")));
  EXPECT_FALSE(locked.Header("Retry-After").isEmpty());
  EXPECT_EQ(Logs(web::TLogKind::Auth).filter(U("登录被拒：【店长】(001) 已被锁定")).size(), 1);
  // Another operator is not locked; after the while the owner is again.
  EXPECT_EQ(Login("002", kCashierPassword).status, 200);
  QThread::msleep(2100);
  EXPECT_EQ(Login("001", kOwnerPassword).status, 200);
  // Unknown names are counted and locked the same way.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login("nobody", "x").status, 401);
  // The sixth try, in upper case, is refused as locked, so unknown names are counted without
  // regard to case.
  EXPECT_EQ(Login("NOBODY", "x").status, 429);
}

TEST_F(WebServerTest, AFloodOfLoginsFromOneAddressIsRefused) {
  web::TLoginGuard::TRules rules;
  // At most 5 login attempts per address; the refusal's Retry-After of 60 and its log line speak
  // of one minute.
  rules.perAddress = 5;
  StartServer(rules);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login(QString("n%1").arg(i), "x").status, 401);
  const TAnswer a = Login("001", kOwnerPassword);
  EXPECT_EQ(a.status, 429);
  EXPECT_EQ(a.Header("Retry-After"), "60");
  EXPECT_EQ(Logs(web::TLogKind::Request).filter(U("一分钟内登录超过 5 次")).size(), 1);
}

TEST_F(WebServerTest, StoppedOperatorsAndOperatorsWithoutAPasswordCannotLogIn) {
  StartServer();
  struct Case {
    const char* name;
    const char* password;
    int status;
    const char* log;
  } cases[] = {
      {"003", "stopped-pass", 403, "已停用"},
      {"003", "wrong", 401, "密码错误"},
      {"000", "", 403, "没有设置密码"},
      {"000", "anything", 401, "密码错误"},
      {"", "x", 400, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    ClearLogs();
    const TAnswer a = Login(c.name, c.password);
    EXPECT_EQ(a.status, c.status) << a.body.toStdString();
    // No refused login may set a cookie.
    EXPECT_TRUE(a.Header("Set-Cookie").isEmpty());
    if (c.log) EXPECT_EQ(Logs(web::TLogKind::Auth).filter(U(c.log)).size(), 1) << Logs(web::TLogKind::Auth).join('|').toStdString();
  }
}

TEST_F(WebServerTest, LogoutEndsTheSession) {
  StartServer();
  const std::string s = SessionOf("001", kOwnerPassword);
  EXPECT_EQ(Send("GET", "/api/session", {}, {}, s).status, 200);
  const TAnswer out = Send("POST", "/api/logout", {}, "application/json", s);
  EXPECT_EQ(out.status, 200);
  // The logout answer expires the cookie with Max-Age=0, and the token is dropped by the server
  // too, since sending it again gets 401.
  EXPECT_TRUE(out.Header("Set-Cookie").contains("Max-Age=0"));
  EXPECT_EQ(Send("GET", "/api/session", {}, {}, s).status, 401);
  EXPECT_EQ(Send("GET", "/api/today", {}, {}, s).status, 401);
}

TEST_F(WebServerTest, ThePageAndItsScriptsAreServedFromMemoryWithAStrictPolicy) {
  StartServer();
  struct Case {
    const char* path;
    const char* type;
    const char* holds;
  } cases[] = {{"/", "text/html", "店铺看板"},
               {"/index.html", "text/html", "/app.js"},
               {"/app.js", "text/javascript", "/api/login"},
               {"/app.css", "text/css", ".cards"},
               {"/chart.js", "text/javascript", "Chart"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TAnswer a = Send("GET", c.path);
    ASSERT_EQ(a.status, 200);
    EXPECT_TRUE(a.Header("Content-Type").startsWith(c.type));
    EXPECT_TRUE(a.body.contains(c.holds));
    EXPECT_TRUE(a.Header("Content-Security-Policy").contains("default-src 'self'"));
    EXPECT_EQ(a.Header("X-Content-Type-Options"), "nosniff");
  }
  // Chart.js is Debian's own file, as installed.
  QFile chart(web::TWebServer::ChartJsPath());
  ASSERT_TRUE(chart.open(QIODevice::ReadOnly));
  // Served byte for byte as the installed file.
  EXPECT_EQ(Send("GET", "/chart.js").body, chart.readAll());
}

// Every kind of bad request: its status, one log line, nothing secret.
TEST_F(WebServerTest, BadRequestsGetA4xxAndALogLineAndNeverAFileOrSecret) {
  web::TLimits limits;
  StartServer({}, limits);
  const std::string owner = SessionOf("001", kOwnerPassword);
  const QByteArray cookie = QByteArray::fromStdString(owner);
  // Builds a raw GET with a Host header; extra header lines go before the blank line that ends the
  // head.
  auto get = [](const QByteArray& target, const QByteArray& extra = QByteArray()) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
  };
  QByteArray manyHeaders, bigHeaders;
  // 100 short headers go over the line count. Three headers of 7000 bytes come to about 21000
  // bytes, over 16 KiB, while each line stays under 8 KiB.
  for (int i = 0; i < 100; ++i) manyHeaders += "X-H" + QByteArray::number(i) + ": v\r\n";
  for (int i = 0; i < 3; ++i) bigHeaders += "X-B" + QByteArray::number(i) + ": " + QByteArray(7000, 'b') + "\r\n";
  // 100 KiB, over the 8 KiB a login body may have.
  const QByteArray bigBody(100 * 1024, 'x');
  struct Case {
    const char* what;
    QByteArray request;
    int status;
  } cases[] = {
      {"unknown path", get("/nosuch"), 404},
      {"traversal", get("/../Setup.ini"), 404},
      {"traversal below the api", get("/api/../../Setup.ini"), 404},
      {"encoded traversal", get("/%2e%2e/%2e%2e/Setup.ini"), 404},
      {"backslash traversal", get("/..%5cSetup.ini"), 404},
      {"the database", get("/data/tavidb.db"), 404},
      {"the key", get("/web/key.pem"), 404},
      {"a page's data by PUT", "PUT /api/today HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
      {"the page by DELETE", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"the login by GET", get("/api/login"), 405},
      {"a page's data by POST", "POST /api/today HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 405},
      // (The HTTP layer reads each line after a malformed one as a request
      // of its own: these end at the malformed line.)
      {"an unknown method", "BREW / HTTP/1.1\r\n", 400},
      {"a request line of garbage", "\x01\x02 garbage\r\n", 400},
      {"a header line over 8 KiB", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + QByteArray(10000, 'a') + "\r\n", 400},
      {"too many header lines", get("/", manyHeaders), 431},
      {"headers over 16 KiB", get("/", bigHeaders), 431},
      {"a body over 8 KiB",
       "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(bigBody.size()) + "\r\n\r\n" + bigBody,
       413},
      {"a login that is no form", "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 5\r\n\r\n{nope",
       400},
      {"a malformed session cookie", get("/api/today", "Cookie: tavi_session=abc\r\n"), 400},
      {"a session cookie with control bytes", get("/api/today", "Cookie: tavi_session=" + QByteArray(42, 'a') + "\x7f\r\n"), 400},
      {"the session cookie twice", get("/api/today", "Cookie: " + cookie + "; " + cookie + "\r\n"), 400},
      {"an unknown period", get("/api/top?period=forever", "Cookie: " + cookie + "\r\n"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearLogs();
    // Sends the bytes over a fresh TLS connection and parses whatever status line comes back.
    const webtest::TRaw r = webtest::RawTls(Port(), c.request);
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.status, c.status) << r.answer.left(300).toStdString();
    ExpectNothingSecret(r.answer);
    const QStringList lines = Logs(web::TLogKind::Request);
    // Exactly one request log line per bad request, naming the status and the client's address.
    ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].contains(QString::number(c.status))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("127.0.0.1")) << lines[0].toStdString();
  }
  // Still serving, the session still good.
  EXPECT_EQ(Send("GET", "/api/today", {}, {}, owner).status, 200);
}

TEST_F(WebServerTest, AConnectionSendingMegabytesIsCutWithoutTheServerKeepingThem) {
  web::TLimits limits;
  // 256 KiB per connection, far below the 8 MiB header sent next.
  limits.connectionBytes = 256 * 1024;
  StartServer({}, limits);
  // A header line of 8 MiB, which the HTTP layer would gather whole.
  const QByteArray huge = "GET / HTTP/1.1\r\nHost: x\r\nX-Huge: " + QByteArray(8 << 20, 'h') + "\r\n\r\n";
  const webtest::TRaw r = webtest::RawTls(Port(), huge, 10);
  ASSERT_TRUE(r.connected);
  // Not all bytes went out, so the server cut the connection before taking the whole line.
  EXPECT_FALSE(r.sentAll);
  EXPECT_NE(r.status, 200);
  // The log names the limit in bytes: 256 × 1024 = 262144.
  EXPECT_EQ(Logs(web::TLogKind::Request).filter(U("超过 262144 字节")).size(), 1);
  EXPECT_EQ(Send("GET", "/").status, 200);
  // An ordinary keep-alive session of many requests stays far below it.
  httplib::SSLClient c("127.0.0.1", Port());
  c.enable_server_certificate_verification(false);
  c.set_keep_alive(true);
  const std::string owner = SessionOf("001", kOwnerPassword);
  // 150 requests on one kept-alive connection, each with the cookie, are all answered, so an
  // ordinary session stays under the per-connection limit.
  for (int i = 0; i < 150; ++i) {
    auto res = c.Get("/api/session", httplib::Headers{{"Cookie", owner}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
  }
}

// ---------------------------------------------------------------- parts

TEST(WebSessionTest, SessionsEndAfterTheirTimeAndTokensHaveOneForm) {
  // Sessions last 5 minutes, and times are in milliseconds.
  web::TSessions s(5);
  const qint64 t0 = 1'000'000;
  const QString a = s.Create("001", "x", {"508"}, t0);
  const QString b = s.Create("001", "x", {"508"}, t0);
  // Two sessions of the same operator get different tokens.
  EXPECT_NE(a, b);
  EXPECT_TRUE(web::TSessions::WellFormed(a.toLatin1()));
  web::TSession got;
  // One millisecond before the end the session is found with its rights; at exactly 5 minutes it
  // has ended and is removed.
  ASSERT_TRUE(s.Find(a, t0 + 5 * 60000 - 1, &got));
  EXPECT_TRUE(got.Has(508));
  EXPECT_FALSE(got.Has(504));
  EXPECT_FALSE(s.Find(a, t0 + 5 * 60000, &got));
  EXPECT_FALSE(s.Find(a, t0, &got));  // gone once expired
  // An empty token, a short one, one holding '=' and one of 48 dots are all refused.
  for (const char* bad : {"", "abc", "a=b", "................................................"})
    EXPECT_FALSE(web::TSessions::WellFormed(bad)) << bad;
}

TEST(WebSessionTest, TheOldestSessionMakesRoomBeyondTheLimit) {
  web::TSessions s(60);
  const QString first = s.Create("001", "x", {}, 1000);
  // kMax sessions, created from time 1000 on, fill the store; the next one evicts the oldest,
  // which is the first.
  for (int i = 1; i < web::TSessions::kMax; ++i) s.Create("001", "x", {}, 1000 + i);
  web::TSession got;
  EXPECT_TRUE(s.Find(first, 2000, &got));
  s.Create("001", "x", {}, 5000);
  EXPECT_FALSE(s.Find(first, 5000, &got));
}

TEST(WebSettingsTest, PlainHttpOnlyOnTheLoopbackAndCertificatesInPairs) {
  struct Case {
    const char* ini;
    bool refused;
  } cases[] = {
      {"", false},
      {"[web]\nhttps=0\n", true},
      {"[web]\nhttps=0\nlisten=127.0.0.1\n", false},
      {"[web]\nhttps=0\nlisten=127.8.9.1\n", false},
      {"[web]\nhttps=0\nlisten=::1\n", false},
      {"[web]\nhttps=0\nlisten=localhost\n", false},
      {"[web]\nhttps=0\nlisten=192.168.1.5\n", true},
      {"[web]\nhttps=0\nlisten=::\n", true},
      {"[web]\ncertificate=/etc/ssl/a.pem\n", true},
      {"[web]\ncertificate=/etc/ssl/a.pem\nkey=/etc/ssl/a.key\n", false},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    QFile f(dir.filePath("Setup.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.ini);
    f.close();
    IniFile ini(f.fileName());
    ini.Load();
    const web::TWebSettings s = web::TWebSettings::Read(ini, dir.path());
    EXPECT_EQ(!s.Refusal().isEmpty(), c.refused) << s.Refusal().toStdString();
  }
  IniFile none(dir.filePath("none.ini"));
  none.Load();
  const web::TWebSettings d = web::TWebSettings::Read(none, dir.path());
  EXPECT_EQ(d.port, 8443);
  EXPECT_TRUE(d.https);
  EXPECT_EQ(d.listen, "0.0.0.0");
  EXPECT_EQ(d.certificate, QDir(dir.path()).filePath("web/cert.pem"));
}

TEST(WebCertTest, TheSelfSignedCertificateIsReadByOpensslWithItsNamesAndFingerprint) {
  QTemporaryDir dir;
  const QString cert = dir.filePath("web/cert.pem"), key = dir.filePath("web/key.pem");
  QString err;
  // Host names and IP addresses both go into subjectAltName.
  ASSERT_TRUE(web::MakeSelfSigned(cert, key, {"localhost", "shop-pc", "127.0.0.1", "192.168.1.20"}, &err)) << err.toStdString();
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(key).constData(), &st), 0);
  // The private key file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QProcess p;
  p.start("openssl", {"x509", "-in", cert, "-noout", "-fingerprint", "-sha256", "-ext", "subjectAltName,basicConstraints"});
  ASSERT_TRUE(p.waitForFinished(10000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  // openssl prints the SHA-256 fingerprint as colon-separated hex, and Fingerprint must give the
  // same text.
  EXPECT_TRUE(out.contains("Fingerprint=" + web::Fingerprint(cert))) << out.toStdString();
  for (const char* name : {"DNS:localhost", "DNS:shop-pc", "IP Address:127.0.0.1", "IP Address:192.168.1.20", "CA:TRUE"})
    EXPECT_TRUE(out.contains(name)) << name << " in " << out.toStdString();
  // The key is the certificate's.
  QProcess k;
  k.start("openssl", {"pkey", "-in", key, "-pubout"});
  QProcess c;
  c.start("openssl", {"x509", "-in", cert, "-noout", "-pubkey"});
  ASSERT_TRUE(k.waitForFinished(10000) && c.waitForFinished(10000));
  // Equal public keys from both files show the key belongs to the certificate; a file that does
  // not exist gives an empty fingerprint.
  EXPECT_EQ(k.readAllStandardOutput(), c.readAllStandardOutput());
  EXPECT_TRUE(web::Fingerprint(dir.filePath("missing.pem")).isEmpty());
}

// The connection of a reader refuses every write, on either engine.
TEST_F(WebShopTest, AReadOnlyConnectionReadsButNeverWrites) {
  MakeShop(QDate(2026, 3, 18));
  const qlonglong before = Num("select count(*) from costinfo");
  TDM dm;
  dm.SetReadOnly(true);
  QString err;
  // Opens the same database as DM, through its server configuration or its file and key, depending
  // on the engine.
  const bool open = DM().IsServer() ? dm.Open(DM().Config(), &err) : dm.Open(DbPath(), SysSet().DbPassword(), &err);
  ASSERT_TRUE(open) << err.toStdString();
  EXPECT_EQ(dm.Scalar("select count(*) from costinfo").toLongLong(), before);
  for (const char* sql : {"insert into costinfo(cid,eventdate,inmoney,outmoney) values(91,'2026-03-18',1,0)",
                          "update operinfo set psw='' where operid='001'", "delete from transinfo"}) {
    SCOPED_TRACE(sql);
    // Each write throws EDbError; the counts afterwards, with transinfo still at 5 rows, show
    // nothing changed.
    EXPECT_THROW(dm.RunSql(sql, {}, true), EDbError);
  }
  dm.Close();
  EXPECT_EQ(Num("select count(*) from costinfo"), before);
  EXPECT_EQ(Num("select count(*) from transinfo"), 5);
}

}  // namespace
