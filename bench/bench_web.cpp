// The dashboard on a shop made by `tavictl init --size N`:
//
//   bench_web --home DIR [--seconds S] [--clients C]
//
// 1. Each page's data: the JSON answer as the server makes it (read-only
//    connection, as the program opens it), median of 15 runs, against its
//    floor, the report routines it reads alone (the same statements, no
//    JSON). Goal: each under 50 ms.
// 2. Requests per second of 今日's data: the program tavisale-web serving
//    HTTPS on 127.0.0.1, C clients (keep-alive connections of a logged-in
//    operator) asking for /api/today for S seconds while this process posts
//    counter bills (5 lines, cash) one after the other with a 20 ms pause,
//    on the machine's two cores. Goal: at least 200 requests a second.
//    The counter's posting time is printed without the load (the same bills
//    before the load starts) and under it, with their ratio.
// The benchmark adds the operator WEB (password "bench-web", right 508) to
// the shop when it has none, and posts its bills into it.
//
// On the build machine (its two cores shared with four other builds, load
// average about 6), a shop of tavictl init --size 41667 (500,004 variants,
// 166,668 documents), medians:
//   今日 1.66 ms, 本月 0.31 ms, 本年 0.69 ms, 热销 today 0.19 ms,
//   今日生日 21.8 ms, 收支 0.02 ms (today and year);
//   热销 month 311 ms, 热销 year 1831 ms, 库存预警 306 ms: these three are
//   worked out beside the requests (web_cache.h) and served from there;
//   今日 over HTTPS: 170 requests/s, request median 15.9 ms, with the counter
//   posting meanwhile; the counter's posting median 12.16 ms alone, 12.60 ms
//   under the load (1.04x).
#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "app_env.h"
#include "bench_util.h"
#include "checkout_post.h"
#include "define_fun.h"
#include "dm.h"
#include "inout_post.h"
#include "oper.h"
#include "period_picker.h"
#include "remind_ops.h"
#include "report_query.h"
#include "stock_query.h"
#include "sys_set.h"
#include "web_data.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;

QString U(const char* s) { return QString::fromUtf8(s); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

double Time(const std::function<void()>& f, int runs = 15) {
  f();  // warm the cache
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    t.push_back(Ms(t0));
  }
  return Median(t);
}

void PageLine(const char* name, double ms, double floor) {
  std::printf("%-28s %8.2f ms   floor %8.2f ms   %5.2fx   %s\n", name, ms, floor, floor > 0 ? ms / floor : 0.0,
              ms < 50 ? "< 50 ms: ok" : "over 50 ms");
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

void PageTimes() {
  const QDate today = QDate::currentDate();
  const TDateRange day = DateRange(today, today);
  QDate mFrom, mTo, yFrom, yTo;
  web::PeriodRange("month", today, &mFrom, &mTo);
  web::PeriodRange("year", today, &yFrom, &yTo);
  std::printf("page data (median of 15), today %s\n", qPrintable(today.toString("yyyy-MM-dd")));
  PageLine("今日 (today)", Time([&] { web::TodayData(today, true); }), Time([&] {
             rpt::DayRows(day, false);
             rpt::SaleHours(day);
             const TDateRange week = DateRange(today.addDays(-7), today.addDays(-7));
             rpt::DayRows(week, false);
             rpt::SaleHours(week);
             rpt::PayModeSums(day, false);
           }));
  PageLine("本月 (month)", Time([&] { web::MonthData(today); }),
           Time([&] { rpt::DayRows(DateRange(QDate(today.year(), today.month(), 1), today), false); }));
  PageLine("本年 (year)", Time([&] { web::YearData(today); }),
           Time([&] { rpt::DayRows(rpt::MonthRange(QDate(today.year(), 1, 1), today), true); }));
  for (auto [name, from, to] : {std::tuple{"热销 today", today, today}, {"热销 month", mFrom, mTo}, {"热销 year", yFrom, yTo}}) {
    const QDate f = from, t = to;
    PageLine(name, Time([&] { web::TopData(f, t, 10); }), Time([&] {
               for (auto by : {rpt::TTopBy::Style, rpt::TTopBy::Color, rpt::TTopBy::Size}) rpt::TopGoods(DateRange(f, t), by, 10);
             }));
  }
  PageLine("库存预警 (stock)", Time([&] { web::StockData(100); }), Time([&] {
             for (auto k : {stock::TWarnKind::Low, stock::TWarnKind::High}) {
               stock::WarningRows(k, QString(), QString(), 100, 0);
               stock::WarningTotals(k, QString(), QString());
             }
           }));
  PageLine("今日生日 (birthdays)", Time([&] { web::BirthdayData(today); }), Time([&] { remind::BirthdayMembers(today); }));
  PageLine("收支 today", Time([&] { web::InOutData(today, today, 100); }), Time([&] { inout::CostList(today, today); }));
  PageLine("收支 year", Time([&] { web::InOutData(yFrom, yTo, 100); }), Time([&] { inout::CostList(yFrom, yTo); }));
}

// Counter bills of five lines in cash for the walk-in client.
struct TCounter {
  std::vector<TPosLine> lines;
  QString client;
  double Post() {
    TPosPostIn in;
    in.ClientID = client;
    in.TransCode = GetTransCode("XS", QDate::currentDate());
    for (const TPosLine& l : lines) in.Lines.push_back(l);
    in.TransMoney = Money::FromInt(100);
    in.Tendered = Money::FromInt(100);
    in.Pays = {{"PM001", "cash", Money::FromInt(100)}};
    const auto t0 = Clock::now();
    const TPosPostResult r = PostPosBill(in);
    const double ms = Ms(t0);
    if (!r.Ok) std::fprintf(stderr, "posting: %s\n", qPrintable(r.Error));
    return ms;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  auto take = [&](const char* name, const QString& def) {
    const int i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size()) return def;
    const QString v = args[i + 1];
    args.remove(i, 2);
    return v;
  };
  const QString home = take("--home", QString());
  const int seconds = take("--seconds", "10").toInt();
  const int clients = take("--clients", "4").toInt();
  if (home.isEmpty() || seconds <= 0 || clients <= 0) {
    std::fprintf(stderr, "usage: bench_web --home DIR [--seconds S] [--clients C]\n");
    return 2;
  }
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  TDM::SetCacheSizeKb(SysSet().DbCacheMb() * 1024);
  QString err;

  // 1. The pages' data on a read-only connection, as the program reads.
  DM().SetReadOnly(true);
  if (!DM().Open(app::DatabasePath(), SysSet().DbPassword(), &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  std::printf("shop: %lld variants, %lld documents\n", DM().Scalar("select count(*) from GoodsDetailInfo").toLongLong(),
              DM().Scalar("select count(*) from transinfo").toLongLong());
  PageTimes();
  DM().Close();

  // 2. The counter's connection, the operator of the load.
  DM().SetReadOnly(false);
  if (!DM().Open(app::DatabasePath(), SysSet().DbPassword(), &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  app::CurOperID = "000";
  if (!DM().Scalar("select operid from operinfo where operid='WEB'").isValid())
    DM().Exec("insert into operinfo(operid,opername,isstop,psw,rights,isdef) values('WEB',:n,0,:p,:r,0)",
              {U("看板测试"), oper::HashPassword("bench-web"), oper::RightsText({"508"})});
  TCounter counter;
  counter.client = GetDefaultClientID();
  for (PResultSet rs = RunSql("select GoodsID from GoodsDetailInfo order by ID limit 5"); rs && !rs->Eof(); rs->Next()) {
    TPosLine l;
    l.GoodsID = rs->Str("GoodsID");
    l.GoodsName = "x";
    l.SalePrice = l.RPrice = l.TotalMoney = Money::FromInt(20);
    counter.lines.push_back(l);
  }
  // Stock enough for every bill of the run.
  for (const TPosLine& l : counter.lines)
    DM().Exec("update GoodsDetailInfo set CurStorageCount=1000000 where GoodsID=:g", {l.GoodsID});

  const int port = FreePort();
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(QCoreApplication::applicationDirPath() + "/tavisale-web",
               {"--home", home, "--listen", "127.0.0.1", "--port", QString::number(port)});
  QByteArray out;
  while (server.waitForReadyRead(20000) || server.state() == QProcess::Running) {
    out += server.readAllStandardOutput();
    if (out.contains(U("看板已启动").toUtf8())) break;
    if (server.state() != QProcess::Running) break;
  }
  if (!out.contains(U("看板已启动").toUtf8())) {
    std::fprintf(stderr, "tavisale-web did not start: %s\n", out.constData());
    return 1;
  }

  auto client = [port] {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->enable_server_certificate_verification(false);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    return c;
  };
  std::string cookie;
  {
    auto c = client();
    const std::string body = R"({"name":"WEB","password":"bench-web"})";
    auto r = c->Post("/api/login", body, "application/json");
    if (!r || r->status != 200) {
      std::fprintf(stderr, "login refused: %d\n", r ? r->status : 0);
      return 1;
    }
    cookie = r->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
  }

  // The counter alone.
  std::vector<double> alone;
  for (int i = 0; i < 100; ++i) {
    alone.push_back(counter.Post());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // The load, and the counter under it.
  std::atomic<bool> stop{false};
  std::atomic<long> ok{0}, failed{0};
  std::vector<std::vector<double>> latency(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t)
    threads.emplace_back([&, t] {
      auto c = client();
      const httplib::Headers h{{"Cookie", cookie}};
      while (!stop) {
        const auto t0 = Clock::now();
        auto r = c->Get("/api/today", h);
        if (r && r->status == 200) {
          ++ok;
          latency[static_cast<size_t>(t)].push_back(Ms(t0));
        } else {
          ++failed;
        }
      }
    });
  std::vector<double> loaded;
  const auto start = Clock::now();
  while (Ms(start) < seconds * 1000.0) {
    loaded.push_back(counter.Post());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  const double elapsed = Ms(start) / 1000.0;
  for (std::thread& t : threads) t.join();
  server.terminate();
  server.waitForFinished(5000);

  std::vector<double> all;
  for (const auto& l : latency) all.insert(all.end(), l.begin(), l.end());
  const double rps = ok / elapsed;
  std::printf("\n今日 data over HTTPS, %d keep-alive clients, %.1f s, counter posting meanwhile\n", clients, elapsed);
  std::printf("  requests/s %.0f (%ld answered, %ld failed)   goal >= 200: %s\n", rps, ok.load(), failed.load(),
              rps >= 200 ? "ok" : "missed");
  std::printf("  request time median %.2f ms, 95%% %.2f ms\n", Median(all), Percentile(all, 0.95));
  std::printf("counter posting (5 lines, cash)\n");
  std::printf("  without the load: median %.2f ms, 95%% %.2f ms (%zu bills)\n", Median(alone), Percentile(alone, 0.95),
              alone.size());
  std::printf("  under the load:   median %.2f ms, 95%% %.2f ms (%zu bills)   ratio %.2fx\n", Median(loaded),
              Percentile(loaded, 0.95), loaded.size(), Median(alone) > 0 ? Median(loaded) / Median(alone) : 0.0);
  return 0;
}
