// The dashboard in a real browser: the program tavisale-web serves the
// shop, Debian's chromium (driven through chromedriver, headless, a phone's
// screen) logs in and opens every page, and the figures read from the
// page's DOM are those the report windows show. A screenshot of each page
// is kept in the build folder (test-artefacts/).
#include <httplib.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include "data_grid.h"
#include "ini_file.h"
#include "inout_frm.h"
#include "period_picker.h"
#include "remind_frm.h"
#include "report_frm.h"
#include "stock_report_frm.h"
#include "sys_set.h"
#include "web_client.h"
#include "web_shop.h"

// Runs the web dashboard end to end. Each test launches the tavisale-web program on the fixture's
// shop as a child process. The browser test also starts chromedriver and drives chromium through
// TDriver's WebDriver calls over plain HTTP. It logs in, opens each tab, saves a screenshot into
// test-artefacts, and compares the figures tagged with data-fig in the DOM against the footers of
// the desktop report windows queried for the same dates. WebBrowserTest owns both processes, so
// TearDown stops them even when an assertion leaves the test early. The second test checks that
// the program exits with status 1 when its settings are refused or its home holds no shop.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Converts UTF-8 literals, such as the page texts and log lines compared below, into QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// The key under which a WebDriver answer to /element carries the element's reference; Find reads
// the reference from it.
const char* const kElement = "element-6066-11e4-a52e-4f735466cecf";

// A WebDriver session of chromedriver.
class TDriver {
 public:
  // The 60-second read timeout covers session creation, during which chromedriver launches
  // chromium before it answers.
  explicit TDriver(int port) : http_("127.0.0.1", port) { http_.set_read_timeout(60, 0); }
  // Sends one WebDriver command and returns the "value" member of its JSON answer. Until Start has
  // stored a session id, paths are used as given; after that they are prefixed by /session/<id>,
  // so Start must come before any page command. A transport failure or a non-200 status records a
  // gtest failure without aborting; the answer's value, null on a transport failure, is still
  // returned.
  QJsonValue Call(const char* method, const QString& path, const QJsonObject& body = {}) {
    const std::string p = (session_.isEmpty() ? path : "/session/" + session_ + path).toStdString();
    const std::string b = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    // Only GET and DELETE are told apart; every other method is sent as a POST with the compact
    // JSON body, which is "{}" for commands without parameters.
    httplib::Result r = std::string(method) == "GET"      ? http_.Get(p.c_str())
                        : std::string(method) == "DELETE" ? http_.Delete(p.c_str())
                                                          : http_.Post(p.c_str(), b, "application/json");
    if (!r) {
      ADD_FAILURE() << "chromedriver did not answer " << p;
      return {};
    }
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
    if (r->status != 200) ADD_FAILURE() << p << ": " << r->body;
    return o.value("value");
  }
  // Creates the session; the id in the answer makes every later Call session-relative. Returns
  // false if chromedriver gave no id.
  bool Start(const QJsonObject& capabilities) {
    const QJsonValue v = Call("POST", "/session", QJsonObject{{"capabilities", capabilities}});
    session_ = v.toObject().value("sessionId").toString();
    return !session_.isEmpty();
  }
  // DELETE with an empty path ends /session/<id> itself; clearing the id makes a second Quit send
  // nothing.
  void Quit() {
    if (!session_.isEmpty()) Call("DELETE", "");
    session_.clear();
  }
  // Returns the reference of the first element matching the CSS selector, or an empty string if
  // the answer holds none.
  QString Find(const QString& css) {
    return Call("POST", "/element", QJsonObject{{"using", "css selector"}, {"value", css}}).toObject().value(kElement).toString();
  }
  // Each call looks the element up again by its selector; the text goes in WebDriver's "text"
  // parameter.
  void Type(const QString& css, const QString& text) { Call("POST", "/element/" + Find(css) + "/value", {{"text", text}}); }
  void Click(const QString& css) { Call("POST", "/element/" + Find(css) + "/click"); }
  // Runs the JavaScript synchronously in the page with no arguments and returns what its return
  // statement yields, as JSON.
  QJsonValue Script(const QString& js) { return Call("POST", "/execute/sync", QJsonObject{{"script", js}, {"args", QJsonArray()}}); }
  // Waits until the script returns true.
  bool WaitFor(const QString& js, int ms = 20000) {
    // Polls every 100 ms. Only the sleeps are counted, so the real wait also includes each
    // script's round trip; the default 20000 ms allows at most 200 polls.
    for (int waited = 0; waited < ms; waited += 100) {
      if (Script(js).toBool()) return true;
      QThread::msleep(100);
    }
    return false;
  }
  // WebDriver answers with a base64-encoded PNG of the viewport, which is decoded here to raw
  // bytes for writing to a file.
  QByteArray Screenshot() { return QByteArray::fromBase64(Call("GET", "/screenshot").toString().toLatin1()); }

 private:
  httplib::Client http_;
  QString session_;
};

// Adds the two child processes to the shop fixture. As members they outlive any ASSERT that leaves
// the test body, and TearDown reaps them.
class WebBrowserTest : public WebShopTest {
 protected:
  void TearDown() override {
    // Stops chromedriver first, then the server. Each gets terminate, then kill after 5 s, and the
    // second wait collects a killed process before the shop fixture tears down its home.
    for (QProcess* p : {&driver_, &server_}) {
      if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished(5000);
      }
    }
    WebShopTest::TearDown();
  }
  QProcess server_, driver_;
};

// The footer text of the grid column bound to the field: the string the page's figure must equal
// character for character.
QString FooterOf(TDataGrid* g, const char* field) { return g->FooterText(g->ColumnOf(field)); }

TEST_F(WebBrowserTest, APhoneLogsInAndEveryPageShowsTheReportWindowsFigures) {
  const QDate today = QDate::currentDate();
  // The shop's documents are placed on today's date; the fixed figures below (￥330.00 sales, two
  // bills) rely on them.
  MakeShop(today);
  ASSERT_TRUE(QFile::exists("/usr/bin/chromium")) << "chromium is installed by scripts/install-deps.sh";
  ASSERT_TRUE(QFile::exists("/usr/bin/chromedriver")) << "chromium-driver is installed by scripts/install-deps.sh";

  // The program on the shop, on a port of its own.
  const int port = webtest::FreePort();
  {
    // The server reads its address and port from Setup.ini in the home, so both are written before
    // it starts.
    IniFile ini(Home() + "Setup.ini");
    ini.Load();
    ini.WriteString("web", "listen", "127.0.0.1");
    ini.WriteInteger("web", "port", port);
    ASSERT_TRUE(ini.Save());
  }
  server_.setProcessChannelMode(QProcess::MergedChannels);
  // --log-stderr sends the server's log to its output; with merged channels the loop below reads
  // it as standard output.
  server_.start(QString(TAVI_BIN_DIR) + "/tavisale-web", {"--home", Home(), "--log-stderr"});
  ASSERT_TRUE(server_.waitForStarted(10000));
  QByteArray out;
  // Waits up to 200 × 100 ms for the startup line. It fails at once if the process has exited, and
  // puts everything printed so far in the message.
  for (int i = 0; i < 200 && !out.contains(U("看板已启动").toUtf8()); ++i) {
    server_.waitForReadyRead(100);
    out += server_.readAllStandardOutput();
    ASSERT_EQ(server_.state(), QProcess::Running) << out.toStdString();
  }
  // The startup output must name the HTTPS address with the chosen port and the certificate's
  // SHA-256 fingerprint.
  ASSERT_TRUE(out.contains(QString("https://127.0.0.1:%1/").arg(port).toUtf8())) << out.toStdString();
  EXPECT_TRUE(out.contains(U("证书指纹（SHA-256）：").toUtf8())) << out.toStdString();

  const int dport = webtest::FreePort();
  driver_.start("/usr/bin/chromedriver", {QString("--port=%1").arg(dport)});
  ASSERT_TRUE(driver_.waitForStarted(10000));
  TDriver d(dport);
  {
    // waitForStarted only means the process exists; chromedriver is ready once /status answers,
    // probed up to 100 times, 100 ms apart.
    httplib::Client probe("127.0.0.1", dport);
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      up = static_cast<bool>(probe.Get("/status"));
      if (!up) QThread::msleep(100);
    }
    ASSERT_TRUE(up);
  }
  // A fresh chromium profile directory, removed when the test ends.
  QTemporaryDir profile;
  // As root chromium runs only without its sandbox; the flags keep it off
  // the network, which this machine has not.
  const QJsonArray args{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + profile.path(), "--lang=zh-CN"};
  // The installed binary, the flags above, and mobile emulation of a 360 × 780 CSS-pixel screen at
  // pixel ratio 2 with an Android user agent.
  const QJsonObject chrome{{"binary", "/usr/bin/chromium"},
                           {"args", args},
                           {"mobileEmulation", QJsonObject{{"deviceMetrics", QJsonObject{{"width", 360}, {"height", 780}, {"pixelRatio", 2}}},
                                                           {"userAgent", "Mozilla/5.0 (Linux; Android 13) Mobile"}}}};
  // acceptInsecureCerts lets chromium open the HTTPS page despite certificate errors.
  ASSERT_TRUE(d.Start(QJsonObject{{"alwaysMatch", QJsonObject{{"browserName", "chrome"},
                                                              {"acceptInsecureCerts", true},
                                                              {"goog:chromeOptions", chrome}}}}));
  // Ends the browser session on every exit from the test, including a failed ASSERT, and before
  // TearDown stops chromedriver.
  struct Quit {
    TDriver& d;
    ~Quit() { d.Quit(); }
  } quit{d};

  d.Call("POST", "/url", {{"url", QString("https://127.0.0.1:%1/").arg(port)}});
  // Waits for the login form to be visible before typing into it.
  ASSERT_TRUE(d.WaitFor("return !document.getElementById('login').hidden"));
  // A wrong password first: the page says so.
  d.Type("#login-name", "001");
  d.Type("#login-password", "wrong");
  d.Click("#login-go");
  ASSERT_TRUE(d.WaitFor("return document.getElementById('login-error').textContent !== ''"));
  EXPECT_EQ(d.Script("return document.getElementById('login-error').textContent").toString(), U("操作员或密码错误"));
  d.Type("#login-password", kOwnerPassword);
  d.Click("#login-go");
  // The page element's data-loaded attribute names the page whose data last arrived; after login
  // the today page loads first.
  ASSERT_TRUE(d.WaitFor("return document.getElementById('page').dataset.loaded === 'today'"));
  // The session cookie is out of the page's reach.
  EXPECT_EQ(d.Script("return document.cookie").toString(), QString());
  // The seven tab labels, in order.
  EXPECT_EQ(d.Script("return [...document.querySelectorAll('#tabs button')].map(b => b.textContent).join(',')").toString(),
            U("今日,本月,本年,热销,库存预警,今日生日,收支"));
  // The page fits the phone's width.
  EXPECT_LE(d.Script("return document.documentElement.scrollWidth").toInt(), 360);

  // Screenshots go into a folder beside the build's binary folder, which is created if absent.
  const QString artefacts = QString(TAVI_BIN_DIR) + "/../test-artefacts";
  QDir().mkpath(artefacts);
  // Gathers every element with a data-fig attribute into one object keyed by that attribute, with
  // its visible text as the value, so each figure is compared as shown, currency sign included.
  const QString figs = "const o = {}; document.querySelectorAll('[data-fig]').forEach(e => { o[e.dataset.fig] = e.textContent; }); return o;";
  // Clicks the tab whose data-page matches, waits for that page's data, saves web-<page>-phone.png
  // and returns the page's figures. A wait that times out is recorded with the page's name; the
  // screenshot and figures are still taken.
  auto open = [&](const char* path) -> QJsonObject {
    d.Click(QString("#tabs button[data-page=%1]").arg(path));
    EXPECT_TRUE(d.WaitFor(QString("return document.getElementById('page').dataset.loaded === '%1'").arg(path))) << path;
    QFile png(artefacts + QString("/web-%1-phone.png").arg(path));
    // If the file cannot be opened, the screenshot is skipped without a failure; it is no part of
    // the checks.
    if (png.open(QIODevice::WriteOnly)) png.write(d.Screenshot());
    return d.Script(figs).toObject();
  };
  // An absent figure reads as an empty string.
  auto fig = [](const QJsonObject& o, const char* name) { return o.value(name).toString(); };

  // 今日 and 本月 against the business result's daily page, 本年 against its
  // monthly page; the payment modes against the payment-mode report.
  const QJsonObject t = open("today");
  {
    TDayReportFrm w;
    w.Period->SetDates(today, today);
    // The business result window, queried for the same single day; QueryData fills DBGridEh1,
    // whose footers are the day's totals.
    w.QueryData();
    EXPECT_EQ(fig(t, "today-sales"), FooterOf(w.DBGridEh1, "xs"));
    EXPECT_EQ(fig(t, "today-profit"), FooterOf(w.DBGridEh1, "ml"));
    // The fixture pins the figures as well: ￥330.00 over 2 bills gives the ￥165.00 average.
    EXPECT_EQ(fig(t, "today-sales"), U("￥330.00"));
    EXPECT_EQ(fig(t, "today-bills"), "2");
    EXPECT_EQ(fig(t, "today-average"), U("￥165.00"));
    // The same weekday a week earlier, compared with the page's last-week figure.
    w.Period->SetDates(today.addDays(-7), today.addDays(-7));
    w.QueryData();
    EXPECT_EQ(fig(t, "lastweek-sales"), FooterOf(w.DBGridEh1, "xs"));
  }
  {
    TPayMoneyFlFrm w;
    w.Period->SetDates(today, today);
    w.QueryData();
    // The payment-mode report: its footer is the page's total, and each row's amount must appear
    // as the figure pay-<pmid>.
    EXPECT_EQ(fig(t, "pay-total"), FooterOf(w.DBGridEh1, "TotalMoney"));
    const int col = w.DBGridEh1->ColumnOf("TotalMoney");
    // Every mode the report lists must have a matching figure, including a mode whose cell text is
    // empty.
    for (int r = 0; r < w.DBGridEh1->RowCount(); ++r) {
      const QString pmid = w.DBGridEh1->CellValue(r, w.DBGridEh1->ColumnOf("pmid")).toString();
      EXPECT_EQ(fig(t, qPrintable("pay-" + pmid)), w.DBGridEh1->CellText(r, col)) << pmid.toStdString();
    }
  }
  const QJsonObject m = open("month");
  {
    TDayReportFrm w;
    // From the first of the month to today; the footers of xs, ml, inmoney, outmoney, cg and ly
    // are compared with the month's six figures.
    w.Period->SetDates(QDate(today.year(), today.month(), 1), today);
    w.QueryData();
    for (auto [f, col] : {std::pair{"month-sales", "xs"}, {"month-profit", "ml"}, {"month-income", "inmoney"},
                          {"month-expense", "outmoney"}, {"month-purchase", "cg"}, {"month-result", "ly"}})
      EXPECT_EQ(fig(m, f), FooterOf(w.DBGridEh1, col)) << f;
    EXPECT_EQ(fig(m, "month-expense"), U("￥35.50"));
  }
  const QJsonObject y = open("year");
  {
    TDayReportFrm w;
    // The year page matches the window's monthly page, where MonthPeriod and QueryMonth fill
    // DBGridEh2 rather than DBGridEh1.
    w.MonthPeriod->SetDates(QDate(today.year(), 1, 1), today);
    w.QueryMonth();
    for (auto [f, col] : {std::pair{"year-sales", "xs"}, {"year-profit", "ml"}, {"year-income", "inmoney"},
                          {"year-expense", "outmoney"}, {"year-purchase", "cg"}, {"year-result", "ly"}})
      EXPECT_EQ(fig(y, f), FooterOf(w.DBGridEh2, col)) << f;
  }
  // 热销: the first style's figures are the goods sales statistics' of that
  // style.
  open("top");
  // Reads the top-styles table as rows of cell texts; cells 0, 2 and 3 are compared as style,
  // quantity and amount.
  const QJsonArray top = d.Script(
      "return [...document.querySelectorAll('[data-fig=top-styles] tbody tr')].map(r => [...r.cells].map(c => c.textContent));")
                             .toArray();
  // The fixture's day sells three styles.
  ASSERT_EQ(top.size(), 3);
  {
    const QJsonArray first = top[0].toArray();
    EXPECT_EQ(first[0].toString(), "ST-C");
    // The goods sales statistics window, filtered by the style in txtFind; its num and nmoney
    // footers must equal the row's quantity and amount.
    TSaleNoReportFrm w(nullptr, 0);
    w.Period->SetDates(today, today);
    w.txtFind->setText(first[0].toString());
    w.QueryData();
    EXPECT_EQ(first[2].toString(), FooterOf(w.DBGridEh1, "num"));
    EXPECT_EQ(first[3].toString(), FooterOf(w.DBGridEh1, "nmoney"));
  }
  // 库存预警: the warning report's count and stock, for both kinds.
  const QJsonObject s = open("stock");
  {
    TStorageWorningFrm w;
    for (auto [kind, index] : {std::pair{"low", 0}, {"high", 1}}) {
      SCOPED_TRACE(kind);
      // cbType index 0 lists low stock and index 1 high stock. The GoodsName footer reads as the
      // count followed by U("个品种"), so that suffix is added to the page's bare count before
      // comparing.
      w.cbType->setCurrentIndex(index);
      w.QueryData();
      EXPECT_EQ(fig(s, qPrintable(QString("stock-%1-count").arg(kind))) + U("个品种"), FooterOf(w.DBGridEh1, "GoodsName"));
      // Stock is compared as a number rather than as text.
      EXPECT_EQ(fig(s, qPrintable(QString("stock-%1-stock").arg(kind))).toDouble(),
                FooterOf(w.DBGridEh1, "CurStorageCount").toDouble());
    }
  }
  // 今日生日: the members of the daily reminder's first message.
  const QJsonObject b = open("birthdays");
  {
    TDayRemindFrm w(nullptr, today);
    // The reminder's first message holds one line per birthday member, so its line count is the
    // page's birthday count.
    const QStringList messages = w.Messages();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(fig(b, "birthday-count").toInt(), messages[0].split('\n').size());
    const QString names = d.Script("return document.querySelector('[data-fig=birthdays]').textContent").toString();
    // Both of the fixture's members must be named on the page.
    for (const char* who : {"张三", "李四"}) EXPECT_TRUE(names.contains(U(who))) << who;
  }
  // 收支: the entry list's footers.
  const QJsonObject io = open("inout");
  {
    TInOutMoneyRepFrm w;
    w.Period->SetDates(today, today);
    // For this window LoadData, not QueryData, fills the grid for the period.
    w.LoadData();
    EXPECT_EQ(fig(io, "inout-income"), FooterOf(w.DBGridEh1, "inmoney"));
    EXPECT_EQ(fig(io, "inout-expense"), FooterOf(w.DBGridEh1, "outmoney"));
    EXPECT_EQ(fig(io, "inout-income"), U("￥120.50"));
  }
  // Back to 今日 for the screenshot the README shows, then out.
  open("today");
  d.Click("#logout");
  ASSERT_TRUE(d.WaitFor("return !document.getElementById('login').hidden"));
  QByteArray log = out;
  // The logout line may arrive after the page has changed, so up to ten reads of 200 ms each
  // gather output until it appears.
  for (int i = 0; i < 10 && !log.contains(U("操作员退出").toUtf8()); ++i) {
    server_.waitForReadyRead(200);
    log += server_.readAllStandardOutput();
  }
  // The log must hold the successful login and the earlier failed one with the wrong password,
  // both naming operator 001.
  EXPECT_TRUE(log.contains(U("操作员登录：【店长】(001)").toUtf8())) << log.toStdString();
  EXPECT_TRUE(log.contains(U("登录失败：【店长】(001) 密码错误").toUtf8())) << log.toStdString();
}

TEST_F(WebShopTest, TheProgramRefusesPlainHttpBeyondTheLoopbackAndAMissingShop) {
  IniFile ini(Home() + "Setup.ini");
  ini.Load();
  ini.WriteString("web", "https", "0");
  ini.WriteString("web", "listen", "0.0.0.0");
  ASSERT_TRUE(ini.Save());
  QProcess p;
  p.start(QString(TAVI_BIN_DIR) + "/tavisale-web", {"--home", Home()});
  // Finishing within the wait shows the program exits by itself rather than starting to serve.
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(U("只能用于本机地址")));
  QTemporaryDir empty;
  QProcess q;
  // A home with no shop in it must end with status 1 as well.
  q.start(QString(TAVI_BIN_DIR) + "/tavisale-web", {"--home", empty.path()});
  ASSERT_TRUE(q.waitForFinished(20000));
  EXPECT_EQ(q.exitCode(), 1);
}

}  // namespace
