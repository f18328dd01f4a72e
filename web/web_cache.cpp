/*
 * Keeps slow JSON answers fresh on one background thread. Add registers each key's compute
 * function before Start launches Run. Run opens its own read-only connection through the open
 * callback and then loops about once a second, remaking answers that are missing, made for another
 * day, or stale after the change mark moved. Get blocks on the condition variable until its key's
 * first answer, an open failure or shutdown. All entry fields, error_ and stop_ are guarded by
 * mutex_.
 */
#include "web_cache.h"

#include <QDate>
#include <QDateTime>

#include "dm.h"
#include "web_log.h"

namespace web {

qint64 ChangeMark(TDM& dm) {
  if (dm.IsServer()) return dm.Scalar("select txid_snapshot_xmax(txid_current_snapshot())").toLongLong();
  return dm.Scalar("pragma data_version").toLongLong();
}

TSlowPages::TSlowPages(std::function<bool(TDM&, QString*)> open, int minSeconds)
    : open_(std::move(open)), minSeconds_(minSeconds) {}

// stop_ is set under the lock before notifying, so a Get waiting on its predicate or Run's
// one-second sleep sees it; the join happens only if Start ran.
TSlowPages::~TSlowPages() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TSlowPages::Add(const QString& key, TCompute compute) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[key].compute = std::move(compute);
}

void TSlowPages::Start() { thread_ = std::thread([this] { Run(); }); }

bool TSlowPages::Get(const QString& key, QJsonObject* out, QString* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (error) *error = QStringLiteral("unknown answer");
    return false;
  }
  // Wakes on the key's first answer, on an open failure, or on shutdown; after the first answer it
  // returns at once with whatever was last stored.
  changed_.wait(lock, [&] { return it->second.ready || !error_.isEmpty() || stop_; });
  if (!it->second.ready) {
    if (error) *error = error_;
    return false;
  }
  *out = it->second.answer;
  return true;
}

void TSlowPages::Run() {
  TDM dm;
  dm.SetReadOnly(true);
  QString err;
  if (!open_(dm, &err)) {
    Log(TLogKind::Error, QString::fromUtf8("看板的后台连接打不开：%1").arg(err));
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = err.isEmpty() ? QStringLiteral("no connection") : err;
    changed_.notify_all();
    return;
  }
  TDM::SetThreadInstance(&dm);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    qint64 mark = -1;
    try {
      mark = ChangeMark(dm);
    } catch (const EDbError& e) {
      Log(TLogKind::Error, QString::fromUtf8("看板的后台连接：%1").arg(e.Text()));
    }
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    // The keys whose answer is due: never made, made for another day, or
    // the shop changed and the answer is old enough.
    std::vector<QString> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      for (const auto& [key, e] : entries_) {
        // Example: minSeconds 10 and an answer that took 5000 ms give wait max(10000, 15000) =
        // 15000 ms before a changed mark makes it due.
        const qint64 wait = std::max<qint64>(qint64(minSeconds_) * 1000, 3 * e.took);
        if (!e.ready || e.day != today || (e.marker != mark && now - e.madeAt >= wait)) due.push_back(key);
      }
    }
    for (const QString& key : due) {
      TCompute compute;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) break;
        compute = entries_[key].compute;
      }
      // The compute runs without the lock, so Get on ready keys is not held up; on a database
      // error the entry keeps its old state and stays due next round.
      const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
      QJsonObject answer;
      try {
        answer = compute();
      } catch (const EDbError& e) {
        Log(TLogKind::Error, QString::fromUtf8("看板的后台查询 %1：%2").arg(key, e.Text()));
        continue;
      }
      const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
      answer.insert("asOf", QDateTime::fromMSecsSinceEpoch(t0).toString("yyyy-MM-dd HH:mm:ss"));
      std::lock_guard<std::mutex> lock(mutex_);
      TEntry& e = entries_[key];
      e.answer = answer;
      e.ready = true;
      e.marker = mark;
      e.madeAt = t1;
      e.took = t1 - t0;
      e.day = today;
      changed_.notify_all();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Sleeps up to one second between rounds, cut short only by stop_.
    changed_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; });
  }
  TDM::SetThreadInstance(nullptr);
  dm.Close();
}

}  // namespace web
