#pragma once
// The dashboard's HTTP(S) server: the page and its scripts (kept in memory,
// nothing else of the disk is served), the login, and one JSON answer per
// page. Reads the program's connection (DM()) one request at a time; never
// writes. Every refused request is answered with a 4xx and logged.
#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

#include "web_auth.h"
#include "web_settings.h"

namespace web {

// Limits of a request.
struct TLimits {
  int headerCount = 64;             // header lines
  int headerBytes = 16 * 1024;      // names and values together
  int bodyBytes = 8 * 1024;         // a login's form
  qint64 connectionBytes = 1 << 20; // all a TLS connection may send
  int keepAliveRequests = 200;      // requests of one connection
  int threads = 8;
  int slowRefreshSeconds = 10;      // the slow answers are made again at most this often
};

// The lock every reader of the connection holds.
std::mutex& DbLock();

class TWebServer {
 public:
  TWebServer(const TWebSettings& settings, TLoginGuard::TRules rules = {}, TLimits limits = {});
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Loads the certificate and binds the address; false with the reason.
  // The port is the settings' (0: one the system chooses, see Port()).
  bool Bind(QString* error);
  int Port() const { return port_; }
  // Serves until Stop() (from another thread or a signal handler's thread).
  void Run();
  // Whether Run() serves (a Stop() before that would be lost).
  bool Running() const;
  void Stop();

  // The file Chart.js is read from (Debian's libjs-chart.js).
  static QString ChartJsPath();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> d_;
  TWebSettings settings_;
  int port_ = 0;
};

}  // namespace web
