/*
 * Keeps the start waiting for a database server that does not answer. A timer fires every kRetryMs
 * and starts a probe on a worker thread. When that thread ends, Probed runs on the window's
 * thread, and if the server answered, the window opens it through DM(). At most one probe runs at
 * a time (probe_ is set while one runs), and the destructor waits for a running probe, since the
 * probe's lambda writes answered_ through this.
 */
#include "wait_server_frm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "dm.h"
#include "msg.h"
#include "pg_conn.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// %1 is the retry period in whole seconds, e.g. 3000 ms gives 3; simplified() folds line breaks
// and runs of blanks in the engine text into single spaces.
QString TWaitServerFrm::Text(const QString& engineText) {
  return U("无法连接数据库服务器，程序正在等待服务器启动，每 %1 秒重试一次，连接上后自动继续。\n"
           "请检查数据库服务器是否已经开机并启动、网络是否连通；不想再等可以按“放弃”退出程序。\n（%2）")
      .arg(kRetryMs / 1000)
      .arg(engineText.simplified());
}

TWaitServerFrm::TWaitServerFrm(const TDbConfig& cfg, const QString& engineText, QWidget* parent)
    : QDialog(parent), cfg_(cfg) {
  setWindowTitle(U("等待数据库服务器"));
  setObjectName("TWaitServerFrm");
  auto* lay = new QVBoxLayout(this);
  lblText = new QLabel(Text(engineText), this);
  lblText->setWordWrap(true);
  lay->addWidget(lblText);
  lblTries = new QLabel(this);
  lay->addWidget(lblTries);
  btnGiveUp = new QPushButton(U("放弃"), this);
  btnGiveUp->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(btnGiveUp);
  lay->addLayout(row);
  setMinimumWidth(480);
  connect(btnGiveUp, &QPushButton::clicked, this, &QDialog::reject);
  timer_ = new QTimer(this);
  timer_->setInterval(kRetryMs);
  connect(timer_, &QTimer::timeout, this, &TWaitServerFrm::Probe);
  timer_->start();
  msg::NoteShown(lblText->text(), windowTitle());
}

// The probe's lambda holds this, so the window may not go away while the thread still runs.
TWaitServerFrm::~TWaitServerFrm() {
  if (probe_) probe_->wait();
}

void TWaitServerFrm::Probe() {
  // The server is asked on a thread of its own: a host that does not answer
  // takes seconds, and the window stays live (放弃) meanwhile.
  if (probe_) return;
  lblTries->setText(U("正在连接…（已重试 %1 次）").arg(++tries_));
  // The thread gets its own copy of the settings and shares only answered_, which is atomic, so
  // the write on the worker thread and the read in Probed need no lock.
  const TDbConfig cfg = cfg_;
  probe_ = QThread::create([this, cfg] { answered_ = TPgConn::ServerAnswers(cfg); });
  connect(probe_, &QThread::finished, this, &TWaitServerFrm::Probed);
  probe_->start();
}

// Runs on the window's thread after the probe has finished; the thread object goes through
// deleteLater because this slot runs from its finished signal, and probe_ is cleared so the next
// tick may start a new probe.
void TWaitServerFrm::Probed() {
  probe_->deleteLater();
  probe_ = nullptr;
  lblTries->setText(U("已重试 %1 次").arg(tries_));
  if (!answered_) return;
  QString err;
  // The server answered, so a real open decides: success stops the retries and closes the window
  // with Accepted.
  if (DM().Open(cfg_, &err)) {
    timer_->stop();
    accept();
    return;
  }
  // Up, but it will not have us: no waiting mends that.
  if (TPgConn::ServerAnswers(cfg_)) {
    timer_->stop();
    msg::Error(err, QString::fromUtf8(msg::kTitle), this);
    reject();
  }
}
