#include "pos_offline.h"

#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>

#include <QFileInfo>
#include <QLabel>
#include <QShortcut>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include "local_copy.h"
#include "pg_conn.h"
#include "msg.h"
#include "offline_bills_frm.h"
#include "open_bill.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

constexpr int kProbeMs = 5000;     // how often the server is tried while offline
constexpr int kRefreshMs = 30000;  // how often the copy is refreshed online
constexpr int kFirstRefreshMs = 3000;

// Whether the server answers, waiting at most 2 s for it.
bool ServerAnswersSoon(const TDbConfig& cfg) { return TPgConn::ServerAnswers(cfg, 2); }

// While offline the copy is read, never written, but for the counter's open
// bill: a write of any window would be lost with the next refresh. Such a
// statement is refused by the engine ("not authorized") and shown there.
int OfflineWrites(void*, int action, const char* table, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return table && (sqlite3_stricmp(table, "PosOpenBill") == 0 || sqlite3_strnicmp(table, "sqlite_", 7) == 0)
                 ? SQLITE_OK
                 : SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

TPosOffline& TPosOffline::Instance() {
  static TPosOffline* p = new TPosOffline;
  return *p;
}

TPosOffline::TPosOffline() {
  probe_ = new QTimer(this);
  probe_->setInterval(kProbeMs);
  connect(probe_, &QTimer::timeout, this, [this] { TryBack(); });
  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMs);
  connect(refresh_, &QTimer::timeout, this, [this] { RefreshInBackground(); });
}

void TPosOffline::Notify() {
  if (Changed) Changed();
}

int TPosOffline::Waiting() {
  // A till that never sold offline has no journal (and the file engine none).
  if (!journal_.IsOpen() && !QFileInfo::exists(TOfflineJournal::Path())) return 0;
  TOfflineJournal* j = Journal();
  if (!j) return -1;
  try {
    return j->WaitingCount();
  } catch (const EDbError&) {
    return -1;
  }
}

TOfflineJournal* TPosOffline::Journal() {
  if (journal_.IsOpen()) return &journal_;
  QString err;
  if (!journal_.Open(&err)) {
    qWarning("tavisale: offline journal not opened: %s", qPrintable(err));
    return nullptr;
  }
  return &journal_;
}

bool TPosOffline::OpenCopy(QString* error) {
  if (copy_.IsOpen()) return true;
  // The shop's identity while the server is there; offline the copy is taken as it is.
  QString shop;
  if (!active_) {
    try {
      shop = localcopy::ShopIdOf(DM());
    } catch (const EDbError&) {
    }
  }
  return localcopy::OpenCopy(copy_, shop, error);
}

bool TPosOffline::RefreshCopy() {
  if (active_ || !DM().IsServer()) return false;
  WaitRefresh();
  QString err;
  if (!OpenCopy(&err)) {
    qWarning("tavisale: local copy not opened: %s", qPrintable(err));
    return false;
  }
  try {
    localcopy::Refresh(DM(), copy_);
  } catch (const EDbError& e) {
    qWarning("tavisale: local copy not refreshed: %s", qPrintable(e.Text()));
    return false;
  }
  refresh_->start(kRefreshMs);
  return true;
}

void TPosOffline::RefreshInBackground() {
  if (active_ || !DM().IsServer() || busy_) return;
  refresh_->start(kRefreshMs);
  busy_ = true;
  const TDbConfig cfg = DM().Config();
  worker_ = QThread::create([this, cfg] {
    QString err;
    TDM server, local;
    try {
      if (server.Open(cfg, &err) && localcopy::OpenCopy(local, localcopy::ShopIdOf(server), &err))
        localcopy::Refresh(server, local);
      else
        qWarning("tavisale: local copy not refreshed: %s", qPrintable(err));
    } catch (const EDbError& e) {
      qWarning("tavisale: local copy not refreshed: %s", qPrintable(e.Text()));
    }
    busy_ = false;
  });
  QThread* w = worker_;
  connect(w, &QThread::finished, this, [this, w] {
    if (worker_ == w) worker_ = nullptr;
    w->deleteLater();
  });
  w->start();
}

void TPosOffline::WaitRefresh() {
  if (worker_) worker_->wait();
}

void TPosOffline::StartRefresh() {
  if (!DM().IsServer() || active_ || refresh_->isActive()) return;
  refresh_->start(kFirstRefreshMs);
}

bool TPosOffline::SwitchOnLost(const EDbError& e, QWidget* parent) {
  if (active_) return false;
  if (!e.ConnectionLost() || e.CommitUnknown() || !DM().IsServer() || DM().InTransaction()) return false;
  if (ServerAnswersSoon(DM().Config())) return false;  // the next statement connects again
  QString err;
  if (!OpenCopy(&err) || !Journal()) {
    qWarning("tavisale: cannot sell offline: %s", qPrintable(err));
    return false;
  }
  active_ = true;
  refresh_->stop();
  sqlite3_set_authorizer(copy_.Handle(), OfflineWrites, nullptr);
  TDM::SetThreadInstance(&copy_);
  probe_->start();
  Notify();
  msg::Warn(U("服务器连接中断，已转为离线销售"), QString::fromUtf8(msg::kTitle), parent);
  return true;
}

TPosPostResult TPosOffline::Post(const TPosPostIn& in, QWidget* parent) {
  if (!active_) {
    const TPosPostResult r = PostPosBill(in);
    if (r.Ok || r.Refused || r.InDoubt || !DM().IsServer()) return r;
    // Failed without a word on the bill: gone offline when the server is.
    if (!SwitchOnLost(EDbError(r.Error, kDbLostState), parent)) return r;
  }
  TOfflineJournal* j = Journal();
  if (!j) {
    TPosPostResult r;
    r.Error = U("离线单据无法保存：离线单据文件打不开");
    return r;
  }
  const TPosPostResult r = PostOfflineBill(*j, in, OpenBillStation());
  Notify();
  return r;
}

bool TPosOffline::TryBack(TUploadResult* result) {
  if (!active_) return true;
  TDM::SetThreadInstance(nullptr);
  if (!ServerAnswersSoon(DM().Config())) {
    TDM::SetThreadInstance(&copy_);
    return false;
  }
  active_ = false;
  probe_->stop();
  sqlite3_set_authorizer(copy_.Handle(), nullptr, nullptr);
  TUploadResult r;
  try {
    if (TOfflineJournal* j = Journal()) r = UploadJournal(*j);
  } catch (const EDbError& e) {
    // The journal itself failed: its bills wait, the till stays offline.
    qWarning("tavisale: the offline journal could not be uploaded: %s", qPrintable(e.Text()));
    r.Stopped = true;
    r.StopReason = e.Text();
  }
  if (r.Stopped) {
    // Gone again at once: still offline.
    active_ = true;
    sqlite3_set_authorizer(copy_.Handle(), OfflineWrites, nullptr);
    TDM::SetThreadInstance(&copy_);
    probe_->start();
  } else {
    refresh_->start(kRefreshMs);
  }
  if (result) *result = r;
  Notify();
  return !r.Stopped;
}

void TPosOffline::Reset() {
  probe_->stop();
  refresh_->stop();
  WaitRefresh();
  if (active_) TDM::SetThreadInstance(nullptr);
  if (copy_.Handle()) sqlite3_set_authorizer(copy_.Handle(), nullptr, nullptr);
  active_ = false;
  copy_.Close();
  journal_.Close();
  Changed = nullptr;
}

QString OfflineStatusText(bool active, int waiting) {
  if (!active && waiting <= 0) return {};
  QString s = active ? U("离线") : QString();
  if (waiting > 0) s += (s.isEmpty() ? QString() : U("  ")) + U("待上传单据：%1 张").arg(waiting);
  return s;
}

void InstallOfflineStatus(QStatusBar* bar, QWidget* owner) {
  auto* label = new QLabel(owner);
  label->setObjectName("sbOffline");
  label->setStyleSheet("color: #b00000; font-weight: bold");
  label->hide();
  bar->addPermanentWidget(label);
  QPointer<QLabel> guard(label);
  TPosOffline::Instance().Changed = [guard] {
    if (!guard) return;
    TPosOffline& o = TPosOffline::Instance();
    const QString text = OfflineStatusText(o.Active(), o.Waiting());
    guard->setText(text);
    guard->setToolTip(QString::fromUtf8("Ctrl+F12：离线单据"));
    guard->setVisible(!text.isEmpty());
  };
  // The journal's window: Ctrl+F12 at the counter.
  auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F12), owner);
  QObject::connect(key, &QShortcut::activated, owner, [owner] {
    TOfflineBillsFrm::ShowForm(owner);
    if (TPosOffline::Instance().Changed) TPosOffline::Instance().Changed();
  });
  TPosOffline::Instance().Changed();
  // Selling offline is the counter's: a counter closed goes back to the
  // server (its journal waits for the next counter or upload).
  QObject::connect(owner, &QObject::destroyed, [] { TPosOffline::Instance().Reset(); });
}
