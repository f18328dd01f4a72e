#pragma once
// The counter on a server that goes away: the switch to selling offline (the
// look-ups on the till's local copy, the bills into its journal), the copy's
// refresh while the server is there, the way back and the upload.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>

#include "app_errors.h"
#include "checkout_post.h"
#include "dm.h"
#include "offline_journal.h"
#include "offline_upload.h"

class QLabel;
class QStatusBar;
class QThread;
class QTimer;
class QWidget;

class TPosOffline : public QObject {
 public:
  // The counter's one instance.
  static TPosOffline& Instance();

  // Whether the counter sells offline now.
  bool Active() const { return active_; }
  // Bills of the journal not yet on the server (-1: no journal).
  int Waiting();

  // Called where the counter met a database error: when it is a lost
  // connection to the server and the server does not answer, the counter
  // goes offline (said once: "服务器连接中断，已转为离线销售") and true is
  // returned: the read can run again, on the local copy.
  bool SwitchOnLost(const EDbError& e, QWidget* parent);
  // Posts the counter's bill: on the server, or into the journal while
  // offline; a posting that finds the server gone goes offline and into the
  // journal.
  TPosPostResult Post(const TPosPostIn& in, QWidget* parent);
  // While offline: when the server answers again, the counter goes back to
  // it and the journal is uploaded. False while the server is still away.
  bool TryBack(TUploadResult* result = nullptr);
  // While on the server: brings the local copy up to date (opened first
  // when needed), here and now. False when it could not (logged).
  bool RefreshCopy();
  // On a server: the copy is refreshed a few seconds from now, then every
  // half minute, each time on a thread and connections of its own (the
  // counter does not wait for it). Whether one runs now.
  void StartRefresh();
  bool Refreshing() const { return busy_; }

  // The journal, opened on first use (null when it cannot be).
  TOfflineJournal* Journal();
  // The local copy's connection (the counter's reads go there while offline).
  TDM& CopyDb() { return copy_; }
  // Back to the start (tests; the program's end).
  void Reset();

  // Heard at each change of the state or of the waiting bills.
  std::function<void()> Changed;

 private:
  TPosOffline();
  bool OpenCopy(QString* error);
  void RefreshInBackground();
  void WaitRefresh();
  void Notify();
  bool active_ = false;
  TDM copy_;
  TOfflineJournal journal_;
  QTimer* probe_ = nullptr;    // tries the server while offline
  QTimer* refresh_ = nullptr;  // refreshes the copy while online
  QThread* worker_ = nullptr;  // the refresh running
  std::atomic<bool> busy_{false};
};

// The counter's reads: like ui::TryRead, but a read that meets the server
// gone switches the counter to offline selling and runs once more on the
// local copy.
template <class F>
bool PosRead(QWidget* parent, F&& read) {
  try {
    read();
    return true;
  } catch (const EDbError& e) {
    if (!TPosOffline::Instance().SwitchOnLost(e, parent)) {
      ui::ShowDbError(e, parent);
      return false;
    }
  }
  return ui::TryRead(parent, read);
}

// The text of the status bar: "离线" and the bills waiting, empty online.
QString OfflineStatusText(bool active, int waiting);
// Puts the offline state into a status bar (a label that follows it).
void InstallOfflineStatus(QStatusBar* bar, QWidget* owner);
