#pragma once
// The answers that take long on a large shop (the best sellers of a month
// or a year, the stock warnings over every variant) are worked out by a
// thread of their own on a read-only connection of its own, kept, and made
// again when the shop was written since (at most every `minSeconds`, and
// never more often than every three times they took). A request gets the
// last answer at once (the first one waits for it), with the moment it was
// made ("asOf").
#include <QJsonObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class TDM;

namespace web {

class TSlowPages {
 public:
  using TCompute = std::function<QJsonObject()>;
  // `open` opens the thread's connection (read-only).
  explicit TSlowPages(std::function<bool(TDM&, QString*)> open, int minSeconds = 10);
  ~TSlowPages();
  TSlowPages(const TSlowPages&) = delete;
  TSlowPages& operator=(const TSlowPages&) = delete;

  // Before Start(): an answer by key.
  void Add(const QString& key, TCompute compute);
  void Start();
  // The last answer of a key (waits for the first); false when the thread
  // cannot read the shop (the reason in *error).
  bool Get(const QString& key, QJsonObject* out, QString* error);

 private:
  struct TEntry {
    TCompute compute;
    QJsonObject answer;
    bool ready = false;
    qint64 marker = -1;      // the shop's change mark it was made at
    qint64 madeAt = 0;       // ms
    qint64 took = 0;         // ms
    QString day;             // the day it was made for
  };
  void Run();
  std::function<bool(TDM&, QString*)> open_;
  int minSeconds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<QString, TEntry> entries_;
  QString error_;
  bool stop_ = false;
  std::thread thread_;
};

// A mark that changes whenever the shop was written (by any program): the
// file's data version, the server's next transaction number.
qint64 ChangeMark(TDM& dm);

}  // namespace web
