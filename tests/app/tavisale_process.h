#pragma once
// Runs the built tavisale in the background for the tests of this folder.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

#include "startup.h"

namespace apptest {

// Folder of the built programs, with a trailing separator.
inline QString BinDir() { return QString::fromUtf8(TAVI_BIN_DIR) + "/"; }

// Starts tavisale offscreen on the program directory `home` (it waits at its
// login) and returns once it holds its instance lock.
inline std::unique_ptr<QProcess> StartTavisale(const QString& home, const QStringList& args) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TAVISALE_MESSAGE_LOG", home + "/messages.log");
  p->setProcessEnvironment(env);
  p->start(BinDir() + "tavisale", args);
  p->waitForStarted();
  const bool pos = args.value(0) == "POS";
  for (int i = 0; i < 200 && !startup::InstanceRunning(home + "/", pos) && p->state() == QProcess::Running; ++i)
    QThread::msleep(50);
  QThread::msleep(300);
  return p;
}

// What a run of tavictl gave: its exit status (-1 when it crashed, -999 when
// it did not end in time), standard output and standard error.
struct TToolRun {
  int code;
  QString out;
  QString err;
};

// Runs the built tavictl on the program directory `home` (as TAVISALE_HOME).
inline TToolRun RunTavictl(const QStringList& args, const QString& home, int timeoutMs = 300000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVISALE_HOME", home);
  p.setProcessEnvironment(env);
  p.start(BinDir() + "tavictl", args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return {-999, {}, {}};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// Ends the process, killing it when it does not stop within 5 s.
inline void Stop(QProcess& p) {
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished();
  }
}

}  // namespace apptest

using apptest::StartTavisale;
using apptest::Stop;
