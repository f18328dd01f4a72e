#pragma once
// "等待数据库服务器": the start waits for a server that is not there yet.
#include <QDialog>
#include <atomic>

#include "db_config.h"

class QLabel;
class QPushButton;
class QThread;
class QTimer;

// Shown at the start while the shop's server does not answer (switched off,
// still starting, the network down): says so and what to do, tries again
// every few seconds and closes with Accepted once the program is connected.
// "放弃" ends the wait (Rejected). A server that answers but refuses the
// connection (a wrong password, no such database) is told, and the wait ends.
class TWaitServerFrm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kRetryMs = 3000;
  TWaitServerFrm(const TDbConfig& cfg, const QString& engineText, QWidget* parent = nullptr);
  ~TWaitServerFrm() override;

  // The note shown: what happened, what to do, the engine's text.
  static QString Text(const QString& engineText);

  QLabel* lblText;
  QLabel* lblTries;
  QPushButton* btnGiveUp;

 private:
  void Probe();
  void Probed();
  TDbConfig cfg_;
  QTimer* timer_;
  QThread* probe_ = nullptr;
  std::atomic<bool> answered_{false};
  int tries_ = 0;
};
