/*
 * Serves the dashboard over HTTP or HTTPS with cpp-httplib. Bind checks the settings, builds the
 * server with its TLS context, limits, security headers and handlers, binds the port and starts
 * the slow-page cache; Run then serves until Stop. Every request passes through TImpl::Route,
 * which checks the header and path, serves built-in assets, and sends login, logout, session and
 * page requests on. Pages need a valid session cookie and the page's right. Reads on request
 * threads hold DbLock, while cached pages come from TSlowPages' own connection.
 */
#include "web_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "dm.h"
#include "sys_set.h"
#include "web_cache.h"
#include "web_data.h"
#include "web_log.h"

// The page and its scripts are resources of this static library.
static void InitWebResource() { Q_INIT_RESOURCE(web); }

namespace web {

// One process-wide mutex serialising database reads from the pool threads; the slow-page opener
// also takes it while copying the connection settings.
std::mutex& DbLock() {
  static std::mutex m;
  return m;
}

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

QString U(const char* s) { return QString::fromUtf8(s); }
qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Read by SessionToken and written by CookieText.
const char* const kCookie = "tavi_session";

struct TAsset {
  QByteArray type, bytes;
};

// ---------------------------------------------------------------- TLS byte cap

// What a TLS connection has sent so far, kept with the connection.
struct TConnBytes {
  // The sum of the record lengths the client has announced so far.
  qint64 bytes = 0;
  // Set when the connection is shut, so the cut and its log line happen once.
  bool cut = false;
  // The peer address, looked up once when the counter is made.
  std::string peer;
};
// The client of the TLS connection this thread serves: the HTTP layer tells
// a request's address only once its request line and header were read.
thread_local std::string t_peer;
// OpenSSL calls this when an SSL object is freed, deleting the counter OnRecord attached to it.
void FreeConnBytes(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<TConnBytes*>(ptr); }
int ConnBytesIndex() {
  // Registered once per process on first use, as a function-local static.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeConnBytes);
  return index;
}

QString PeerOf(int fd) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  // Gives ? when the descriptor is invalid or the peer cannot be read; a family other than IPv4 or
  // IPv6 gives an empty text.
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return U("?");
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6) inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
  return QString::fromLatin1(text);
}

// Hears the header of every record a client sends: a connection that sends
// more than its share (a header or body of megabytes, which the HTTP layer
// would gather whole before judging it) is shut for reading, so that the
// request ends there.
void OnRecord(int writing, int, int contentType, const void* buf, size_t len, SSL* ssl, void* arg) {
  // Only received records, and only their 5-byte headers; bytes 3 and 4 hold the record length
  // big-endian, e.g. 0x40 0x00 adds 16384.
  if (writing || contentType != SSL3_RT_HEADER || len < 5) return;
  const auto* b = static_cast<const unsigned char*>(buf);
  auto* c = static_cast<TConnBytes*>(SSL_get_ex_data(ssl, ConnBytesIndex()));
  if (!c) {
    // Made on the first record and owned by the SSL object through the ex-data index; if attaching
    // fails it is deleted and this record goes uncounted.
    c = new TConnBytes;
    if (SSL_set_ex_data(ssl, ConnBytesIndex(), c) != 1) {
      delete c;
      return;
    }
    c->peer = PeerOf(SSL_get_fd(ssl)).toStdString();
  }
  // Kept per thread for the error handler, which can run before a request has a remote address.
  t_peer = c->peer;
  c->bytes += (qint64(b[3]) << 8) | b[4];
  const qint64 cap = *static_cast<const qint64*>(arg);
  // Connections under the cap, or already cut, pass; the first record over it shuts the socket for
  // reading, so the pending request ends there.
  if (c->bytes <= cap || c->cut) return;
  c->cut = true;
  const int fd = SSL_get_fd(ssl);
  if (fd >= 0) ::shutdown(fd, SHUT_RD);
  Log(TLogKind::Request, U("拒绝请求：%1 的连接发来的数据超过 %2 字节，已断开").arg(QString::fromStdString(c->peer)).arg(cap));
}

// ---------------------------------------------------------------- answers

void Json(Response& res, int status, const QJsonObject& o) {
  // Compact JSON sent with no-store, so browsers keep no copy of the figures or session data.
  res.status = status;
  const QByteArray b = QJsonDocument(o).toJson(QJsonDocument::Compact);
  res.set_content(b.constData(), static_cast<size_t>(b.size()), "application/json; charset=utf-8");
  res.set_header("Cache-Control", "no-store");
}

// A refusal: the status, a short Chinese reason for the page and a log line
// with the client's address.
void Refuse(const Request& req, Response& res, int status, const QString& reason, const QString& logText) {
  // The log line caps the path at 200 bytes.
  Json(res, status, QJsonObject{{"error", reason}});
  Log(TLogKind::Request, U("拒绝请求 %1 %2 %3（来自 %4）：%5")
                             .arg(status)
                             .arg(QString::fromStdString(req.method))
                             .arg(QString::fromUtf8(req.path.substr(0, 200).c_str()))
                             .arg(QString::fromStdString(req.remote_addr))
                             .arg(logText));
}

QJsonObject SessionJson(const TSession& s) {
  QJsonArray pages;
  // Lists only the pages whose right the operator holds, in Pages() order.
  for (const TPageInfo& p : Pages())
    if (s.Has(p.right)) pages.append(QJsonObject{{"path", p.path}, {"title", U(p.title)}});
  return QJsonObject{{"operid", s.operid}, {"name", s.opername}, {"pages", pages}, {"expires", s.expires}};
}

enum class TCookieState { None, Ok, Bad };
// The session cookie of a request: none, one well-formed token, or a
// malformed one (a value of another form, or the cookie twice).
TCookieState SessionToken(const Request& req, QByteArray* token) {
  // Every Cookie header and every pair in it are scanned; a second tavi_session counts even when
  // its value is equal, which makes the state Bad.
  int found = 0;
  const auto range = req.headers.equal_range("Cookie");
  for (auto it = range.first; it != range.second; ++it) {
    const QByteArray header = QByteArray::fromStdString(it->second);
    for (const QByteArray& part : header.split(';')) {
      const QByteArray p = part.trimmed();
      const int eq = p.indexOf('=');
      if (eq < 0) continue;
      if (p.left(eq).trimmed() != kCookie) continue;
      ++found;
      *token = p.mid(eq + 1).trimmed();
    }
  }
  if (found == 0) return TCookieState::None;
  // One cookie must also pass TSessions::WellFormed; *token holds the last value seen.
  return found == 1 && TSessions::WellFormed(*token) ? TCookieState::Ok : TCookieState::Bad;
}

QString CookieText(const QString& token, int maxAge) {
  // An empty token with Max-Age 0 makes the browser drop the cookie; HttpOnly keeps scripts from
  // reading it, Secure limits it to HTTPS, and SameSite=Strict keeps it off other sites' requests.
  return QString("%1=%2; Path=/; Max-Age=%3; HttpOnly; Secure; SameSite=Strict").arg(kCookie, token).arg(maxAge);
}

// The login form: a JSON object or a URL-encoded form with name and
// password; false when the body is neither.
bool LoginForm(const Request& req, QString* name, QString* password) {
  const QByteArray body = QByteArray::fromStdString(req.body);
  const std::string type = req.get_header_value("Content-Type");
  // rfind(x, 0) is a prefix test, so parameters such as "; charset=utf-8" are still accepted.
  if (type.rfind("application/json", 0) == 0) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonValue n = doc.object().value("name"), p = doc.object().value("password");
    // A missing password reads as empty; a name that is not a string, or a password of another
    // type, rejects the form.
    if (!n.isString() || !(p.isString() || p.isUndefined())) return false;
    *name = n.toString();
    *password = p.toString();
    return true;
  }
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
    // Form encoding uses + for a space, so it is replaced before QUrlQuery decodes; an encoded %2B
    // still gives +.
    const QUrlQuery q(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
    if (!q.hasQueryItem("name")) return false;
    *name = q.queryItemValue("name", QUrl::FullyDecoded);
    *password = q.queryItemValue("password", QUrl::FullyDecoded);
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- the server

struct TWebServer::TImpl {
  // Session lifetime in minutes, the guard's rules and the limits are fixed at construction.
  TImpl(int minutes, TLoginGuard::TRules rules, TLimits l) : sessions(minutes), guard(rules), limits(l) {}
  std::unique_ptr<httplib::Server> server;
  TSessions sessions;
  TLoginGuard guard;
  TLimits limits;
  // OnRecord reads this through a pointer handed to the TLS context, so it must live as long as
  // the server.
  qint64 connectionCap = 0;
  QHash<QString, TAsset> assets;
  // Created in Bind once the port is bound.
  std::unique_ptr<TSlowPages> slow;  // the answers made beside the requests

  void Route(const Request& req, Response& res);
  void Page(const Request& req, Response& res, const TPageInfo& page);
  void Login(const Request& req, Response& res);
  void Logout(const Request& req, Response& res);
  // The session of a request, or false after answering it (401 or 400).
  bool Session(const Request& req, Response& res, TSession* s);
};

QString TWebServer::ChartJsPath() { return QStringLiteral("/usr/share/javascript/chart.js/chart.min.js"); }

TWebServer::TWebServer(const TWebSettings& settings, TLoginGuard::TRules rules, TLimits limits)
    : d_(std::make_unique<TImpl>(settings.sessionMinutes, rules, limits)), settings_(settings) {
  // Registers this library's Qt resources before the :/web files are read.
  InitWebResource();
  auto load = [&](const QString& path, const QString& file, const char* type) {
    QFile f(file);
    // A file that cannot be opened is logged; its path is then missing from assets and Route
    // answers it with 404.
    if (f.open(QIODevice::ReadOnly)) d_->assets.insert(path, TAsset{type, f.readAll()});
    else Log(TLogKind::Error, U("缺少文件 %1：%2 无法提供").arg(file, path));
  };
  load("/", ":/web/index.html", "text/html; charset=utf-8");
  load("/app.js", ":/web/app.js", "text/javascript; charset=utf-8");
  load("/app.css", ":/web/app.css", "text/css; charset=utf-8");
  load("/chart.js", ChartJsPath(), "text/javascript; charset=utf-8");
  // /index.html serves the same bytes as /.
  if (d_->assets.contains("/")) d_->assets.insert("/index.html", d_->assets.value("/"));
}

TWebServer::~TWebServer() { Stop(); }

bool TWebServer::Bind(QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // A non-empty refusal from the settings stops Bind before anything is opened.
  if (const QString r = settings_.Refusal(); !r.isEmpty()) return fail(r);
  d_->connectionCap = d_->limits.connectionBytes;
  if (settings_.https) {
    const QByteArray cert = QFile::encodeName(settings_.certificate);
    const QByteArray key = QFile::encodeName(settings_.key);
    qint64* cap = &d_->connectionCap;
    QString sslError;
    // The context setup runs inside the SSLServer constructor; sslError keeps the reason, since
    // is_valid only reports failure.
    auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
      // TLS 1.2 is the lowest version accepted.
      SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
      if (SSL_CTX_use_certificate_chain_file(&ctx, cert.constData()) != 1) {
        sslError = U("无法读取证书：%1").arg(settings_.certificate);
        return false;
      }
      if (SSL_CTX_use_PrivateKey_file(&ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_check_private_key(&ctx) != 1) {
        sslError = U("无法读取私钥，或私钥与证书不配：%1").arg(settings_.key);
        return false;
      }
      // Every record passes through OnRecord, with the cap's address as its argument.
      SSL_CTX_set_msg_callback(&ctx, OnRecord);
      SSL_CTX_set_msg_callback_arg(&ctx, cap);
      return true;
    });
    if (!server->is_valid()) return fail(sslError.isEmpty() ? U("无法建立 TLS 服务") : sslError);
    d_->server = std::move(server);
  } else {
    d_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *d_->server;
  const int threads = d_->limits.threads;
  // The server gets a pool of limits.threads worker threads.
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  // Answers go out at once (no waiting for the client's acknowledgement of
  // the last packet).
  s.set_tcp_nodelay(true);
  // At most keepAliveRequests per connection, with 5-second idle, read and write waits, so a slow
  // client holds a pool thread only for a bounded time.
  s.set_keep_alive_max_count(static_cast<size_t>(d_->limits.keepAliveRequests));
  s.set_keep_alive_timeout(5);
  s.set_read_timeout(5, 0);
  s.set_write_timeout(5, 0);
  // A body over bodyBytes is refused by the HTTP layer and reaches the error handler.
  s.set_payload_max_length(static_cast<size_t>(d_->limits.bodyBytes));
  // Sent with every answer: no MIME sniffing, no framing, no referrer, and scripts, styles and
  // connections only from this origin.
  s.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                         {"X-Frame-Options", "DENY"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Content-Security-Policy",
                          "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                          "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"}});
  TImpl* d = d_.get();
  // Every request of a method the HTTP layer knows comes to Route() once
  // its body (within the limit) is read, so that nothing a refused request
  // sent is taken for the next request of the connection.
  const auto route = [d](const Request& req, Response& res) { d->Route(req, res); };
  // The same route serves every method and any path.
  s.Get(".*", route);
  s.Post(".*", route);
  s.Put(".*", route);
  s.Patch(".*", route);
  s.Delete(".*", route);
  s.Options(".*", route);
  // What the HTTP layer refused itself (a malformed request line, a header
  // line over its limit, a body over the limit): a line in the log. (It
  // reads each further line of a malformed request as a request of its own,
  // and answers and logs each.)
  const bool tls = settings_.https;
  s.set_error_handler(httplib::Server::HandlerWithResponse([tls](const Request& req, Response& res) {
    // An answer that already has a body, such as one from Refuse, is left alone; other errors are
    // logged here and given a JSON body.
    if (!res.body.empty()) return HandlerResponse::Unhandled;
    // The request's address when it was parsed, else on TLS the peer OnRecord saved for this
    // thread, else ?.
    const std::string from = !req.remote_addr.empty() ? req.remote_addr : tls ? t_peer : std::string("?");
    Log(TLogKind::Request, U("拒绝请求 %1 %2 %3（来自 %4）")
                               .arg(res.status)
                               .arg(QString::fromUtf8(req.method.substr(0, 20).c_str()))
                               .arg(QString::fromUtf8(req.path.substr(0, 200).c_str()))
                               .arg(QString::fromStdString(from)));
    Json(res, res.status, QJsonObject{{"error", U("请求无效")}});
    return HandlerResponse::Handled;
  }));
  // A handler's exception, a database error included, is logged with its text, while the client
  // sees only a generic 500.
  s.set_exception_handler([](const Request& req, Response& res, std::exception_ptr ep) {
    QString what = U("未知错误");
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const EDbError& e) {
      what = e.Text();
    } catch (const std::exception& e) {
      what = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    Log(TLogKind::Error, U("处理 %1 %2 时出错：%3")
                             .arg(QString::fromStdString(req.method), QString::fromUtf8(req.path.substr(0, 200).c_str()), what));
    Json(res, 500, QJsonObject{{"error", U("服务器内部错误")}});
  });
  const QByteArray host = settings_.listen.toUtf8();
  // Port 0 takes any free port, which port_ then records.
  if (settings_.port == 0) {
    port_ = s.bind_to_any_port(host.constData());
    if (port_ <= 0) return fail(U("无法在 %1 上监听").arg(settings_.listen));
  } else {
    if (!s.bind_to_port(host.constData(), settings_.port))
      return fail(U("无法在 %1:%2 上监听（端口被占用或没有权限）").arg(settings_.listen).arg(settings_.port));
    port_ = settings_.port;
  }
  // The slow answers, on a connection of their own opened like the
  // program's.
  d_->slow = std::make_unique<TSlowPages>([](TDM& dm, QString* err) {
    TDbConfig cfg;
    QString path;
    bool server = false;
    {
      std::lock_guard<std::mutex> lock(DbLock());
      server = DM().IsServer();
      cfg = DM().Config();
      path = DM().Path();
    }
    return server ? dm.Open(cfg, err) : dm.Open(path, SysSet().DbPassword(), err);
  }, d_->limits.slowRefreshSeconds);
  // Cached keys for the three longer top periods; the today period is computed per request in
  // Page.
  for (const char* period : {"month", "lastmonth", "year"}) {
    d_->slow->Add(QString("top:") + period, [p = QString(period)] {
      QDate from, to;
      // The dates are taken when the answer is computed, so the periods move with the calendar.
      PeriodRange(p, QDate::currentDate(), &from, &to);
      return TopData(from, to, 10);
    });
  }
  // The stock warnings, at most 100 rows of each kind.
  d_->slow->Add("stock", [] { return StockData(100); });
  // Starts only after a successful bind, so a failed Bind leaves no cache thread.
  d_->slow->Start();
  return true;
}

void TWebServer::Run() {
  // Blocks serving requests until Stop; does nothing if Bind made no server.
  if (d_->server) d_->server->listen_after_bind();
}

bool TWebServer::Running() const { return d_->server && d_->server->is_running(); }

void TWebServer::Stop() {
  if (d_ && d_->server) d_->server->stop();
}

void TWebServer::TImpl::Route(const Request& req, Response& res) {
  // The limits of the header as a whole (the HTTP layer limits each line).
  size_t bytes = 0;
  // Counts names and values without separators, e.g. "Host: a.b" counts 4 + 3 = 7 bytes.
  for (const auto& h : req.headers) bytes += h.first.size() + h.second.size();
  if (req.headers.size() > size_t(limits.headerCount) || bytes > size_t(limits.headerBytes)) {
    Refuse(req, res, 431, U("请求头过大"),
           U("请求头 %1 行、%2 字节，超过限制").arg(req.headers.size()).arg(bytes));
    return;
  }
  const QString path = QString::fromUtf8(req.path.c_str(), static_cast<int>(req.path.size()));
  // Paths with .., a backslash, NUL or // are refused before any lookup.
  if (path.contains("..") || path.contains('\\') || path.contains(QChar(0)) || path.contains("//")) {
    Refuse(req, res, 404, U("页面不存在"), U("路径中有 .. 或 \\，不予提供"));
    return;
  }
  // HEAD is accepted wherever GET is.
  const bool get = req.method == "GET" || req.method == "HEAD";
  auto wrongMethod = [&](const char* allow) {
    Refuse(req, res, 405, U("请求方式不允许"), U("此路径只接受 %1").arg(allow));
    res.set_header("Allow", allow);
  };
  // Assets match by exact path and need no session.
  if (const auto a = assets.constFind(path); a != assets.cend()) {
    if (!get) return wrongMethod("GET, HEAD");
    res.status = 200;
    res.set_content(a->bytes.constData(), static_cast<size_t>(a->bytes.size()), a->type.constData());
    res.set_header("Cache-Control", "no-cache");
    return;
  }
  // Login and logout accept only POST.
  if (path == "/api/login" || path == "/api/logout") {
    if (req.method != "POST") return wrongMethod("POST");
    if (path == "/api/login") Login(req, res);
    else Logout(req, res);
    return;
  }
  if (path == "/api/session") {
    if (!get) return wrongMethod("GET, HEAD");
    TSession s;
    if (Session(req, res, &s)) Json(res, 200, SessionJson(s));
    return;
  }
  if (path.startsWith("/api/")) {
    // mid(5) drops "/api/", e.g. /api/top gives top.
    if (const TPageInfo* page = FindPage(path.mid(5))) {
      if (!get) return wrongMethod("GET, HEAD");
      Page(req, res, *page);
      return;
    }
  }
  Refuse(req, res, 404, U("页面不存在"), U("没有这个路径"));
}

bool TWebServer::TImpl::Session(const Request& req, Response& res, TSession* s) {
  QByteArray token;
  switch (SessionToken(req, &token)) {
    case TCookieState::None:
      // A missing cookie is a plain 401 without a log line; a malformed one is logged and the
      // cookie is cleared.
      Json(res, 401, QJsonObject{{"error", U("请先登录")}});
      return false;
    case TCookieState::Bad:
      Refuse(req, res, 400, U("登录信息无效，请重新登录"), U("会话 cookie 格式不对"));
      res.set_header("Set-Cookie", CookieText(QString(), 0).toStdString());
      return false;
    case TCookieState::Ok:
      break;
  }
  // An unknown or expired token also clears the cookie.
  if (!sessions.Find(QString::fromLatin1(token), NowMs(), s)) {
    Json(res, 401, QJsonObject{{"error", U("登录已过期，请重新登录")}});
    res.set_header("Set-Cookie", CookieText(QString(), 0).toStdString());
    return false;
  }
  return true;
}

void TWebServer::TImpl::Page(const Request& req, Response& res, const TPageInfo& page) {
  TSession s;
  if (!Session(req, res, &s)) return;
  if (!s.Has(page.right)) {
    Refuse(req, res, 403, U("您没有查看“%1”的权限").arg(U(page.title)),
           U("操作员 %1 没有权限 %2（%3）").arg(s.operid).arg(page.right).arg(U(page.window)));
    return;
  }
  const QDate today = QDate::currentDate();
  QDate from = today, to = today;
  // The period defaults to today; only Top and InOut read it, and an unknown word there gives 400.
  const QString period = req.has_param("period") ? QString::fromStdString(req.get_param_value("period")) : "today";
  if ((page.page == TPage::Top || page.page == TPage::InOut) && !PeriodRange(period, today, &from, &to)) {
    Refuse(req, res, 400, U("期间无效"), U("期间参数不对"));
    return;
  }
  QJsonObject o;
  // Stock always, and Top for any period but today, come from the cache; everything else is
  // computed now under DbLock. E.g. /api/top?period=year reads key top:year.
  const QString slowKey = page.page == TPage::Stock                         ? QString("stock")
                          : page.page == TPage::Top && period != "today" ? "top:" + period
                                                                          : QString();
  if (!slowKey.isEmpty()) {
    QString err;
    // Waits for the key's first answer; it fails when the cache thread could not open its
    // connection.
    if (!slow->Get(slowKey, &o, &err)) {
      Log(TLogKind::Error, U("“%1”的数据读不出：%2").arg(U(page.title), err));
      Json(res, 500, QJsonObject{{"error", U("服务器内部错误")}});
      return;
    }
  } else {
    std::lock_guard<std::mutex> lock(DbLock());
    switch (page.page) {
      // The payment modes are included only for an operator holding right 510.
      case TPage::Today: o = TodayData(today, s.Has(510)); break;
      case TPage::Month: o = MonthData(today); break;
      case TPage::Year: o = YearData(today); break;
      case TPage::Top: o = TopData(from, to, 10); break;
      case TPage::Stock: break;  // made beside the requests
      case TPage::Birthdays: o = BirthdayData(today); break;
      case TPage::InOut: o = InOutData(from, to, 100); break;
    }
  }
  // Every page answer carries the page caption as its title.
  o.insert("title", U(page.title));
  Json(res, 200, o);
}

void TWebServer::TImpl::Login(const Request& req, Response& res) {
  const QString from = QString::fromStdString(req.remote_addr);
  const qint64 now = NowMs();
  // The per-address limit is checked first, before the body is parsed.
  if (!guard.AdmitAddress(from, now)) {
    Refuse(req, res, 429, U("登录尝试过于频繁，请一分钟后再试"), U("一分钟内登录超过 %1 次").arg(guard.Rules().perAddress));
    res.set_header("Retry-After", "60");
    return;
  }
  QString name, password;
  // Blank names, names over 64 characters and passwords over 256 characters are refused.
  if (!LoginForm(req, &name, &password) || name.trimmed().isEmpty() || name.size() > 64 || password.size() > 256) {
    Refuse(req, res, 400, U("请填写操作员和密码"), U("登录表单无效"));
    return;
  }
  TOperator op;
  {
    std::lock_guard<std::mutex> lock(DbLock());
    op = FindOperator(name);
  }
  // Lock-outs are keyed by operator id when found, else by the trimmed lower-case name, so " Alice
  // " and "alice" share name:alice and unknown names are limited too.
  const QString key = op.found ? "op:" + op.operid : "name:" + name.trimmed().toLower();
  const QString who = op.found ? U("【%1】(%2)").arg(op.opername, op.operid) : U("“%1”").arg(name.trimmed().left(64));
  if (const int secs = guard.LockedFor(key, now); secs > 0) {
    // Minutes are rounded up, so 61 seconds shows 2 minutes, while Retry-After gives the exact
    // seconds.
    Json(res, 429, QJsonObject{{"error", U("该操作员已被锁定，请 %1 分钟后再试").arg((secs + 59) / 60)}});
    res.set_header("Retry-After", std::to_string(secs));
    Log(TLogKind::Auth, U("登录被拒：%1 已被锁定（来自 %2）").arg(who, from));
    return;
  }
  switch (CheckPassword(op, password)) {
    case TCheck::Ok: {
      guard.Succeeded(key);
      const QString token = sessions.Create(op.operid, op.opername, op.rights, now);
      TSession s;
      // The new session is read back to fill the answer's page list and expiry.
      sessions.Find(token, now, &s);
      res.set_header("Set-Cookie", CookieText(token, sessions.Minutes() * 60).toStdString());
      Log(TLogKind::Auth, U("操作员登录：%1 登录看板（来自 %2）").arg(who, from));
      Json(res, 200, SessionJson(s));
      return;
    }
    case TCheck::Stopped:
      Log(TLogKind::Auth, U("登录被拒：%1 已停用（来自 %2）").arg(who, from));
      Json(res, 403, QJsonObject{{"error", U("该操作员已停用")}});
      return;
    case TCheck::NoPassword:
      // Only an empty attempt is told that the operator has no password; any typed password falls
      // through to a normal failure.
      if (password.isEmpty()) {
        Log(TLogKind::Auth, U("登录被拒：%1 没有设置密码（来自 %2）").arg(who, from));
        Json(res, 403, QJsonObject{{"error", U("该操作员还没有密码，请先在程序中设置密码")}});
        return;
      }
      [[fallthrough]];
    case TCheck::Wrong:
      break;
  }
  Log(TLogKind::Auth, U("登录失败：%1 密码错误（来自 %2）").arg(who, from));
  // When Failed reports a lock-out, the lock is logged as well.
  if (guard.Failed(key, now))
    Log(TLogKind::Auth, U("锁定：%1 连续 %2 次密码错误，锁定 %3 分钟（来自 %4）")
                            .arg(who)
                            .arg(guard.Rules().failures)
                            .arg((guard.Rules().lockSeconds + 59) / 60)
                            .arg(from));
  // An unknown operator and a wrong password get the same answer.
  Json(res, 401, QJsonObject{{"error", U("操作员或密码错误")}});
}

void TWebServer::TImpl::Logout(const Request& req, Response& res) {
  QByteArray token;
  // Logout clears the cookie and answers 200 whether or not a session existed; only a known
  // session is logged.
  if (SessionToken(req, &token) == TCookieState::Ok) {
    TSession s;
    if (sessions.Find(QString::fromLatin1(token), NowMs(), &s))
      Log(TLogKind::Auth, U("操作员退出：【%1】(%2)（来自 %3）").arg(s.opername, s.operid, QString::fromStdString(req.remote_addr)));
    sessions.Remove(QString::fromLatin1(token));
  }
  res.set_header("Set-Cookie", CookieText(QString(), 0).toStdString());
  Json(res, 200, QJsonObject{{"ok", true}});
}

}  // namespace web
