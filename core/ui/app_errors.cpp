#include "app_errors.h"

#include <QEvent>
#include <QTimer>
#include <atomic>
#include <cstdio>

#include "define_fun.h"
#include "msg.h"

namespace {
std::atomic<int> g_caught{0};

// Written where it is kept: the system log when the database takes it, else stderr.
void LogUncaught(const QString& text) {
  TDM& dm = DM();
  // Nobody commits what the handler left open: half a posting is undone.
  if (dm.InTransaction()) dm.RollbackTrans();
  if (dm.IsOpen() && !dm.ReadOnly()) {
    try {
      WriteSysLog(QString::fromUtf8("系统错误"), QString::fromUtf8("【") + text + QString::fromUtf8("】！"));
      return;
    } catch (const EDbError&) {
    }
  }
  std::fprintf(stderr, "tavisale: %s\n", qPrintable(text));
}
}  // namespace

TTaviApp::TTaviApp(int& argc, char** argv) : QApplication(argc, argv) {}

void TTaviApp::ReportUncaught(const QString& text, bool deferMessage) {
  ++g_caught;
  LogUncaught(text);
  if (!deferMessage) {
    msg::Error(text);
    return;
  }
  QTimer::singleShot(0, qApp, [text] { msg::Error(text); });
}

int TTaviApp::CaughtCount() { return g_caught; }

bool TTaviApp::notify(QObject* receiver, QEvent* event) {
  // A message box may not open while a window paints: it comes after.
  const auto inPaint = [event] { return event && event->type() == QEvent::Paint; };
  try {
    return QApplication::notify(receiver, event);
  } catch (const EDbError& e) {
    ReportUncaught(e.Text(), inPaint());
  } catch (const std::exception& e) {
    ReportUncaught(QString::fromLocal8Bit(e.what()), inPaint());
  } catch (...) {
    ReportUncaught(QString::fromUtf8("程序内部错误（未知的异常）"), inPaint());
  }
  return false;
}

namespace ui {

void ShowDbError(const EDbError& e, QWidget* parent) {
  msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), parent);
}

}  // namespace ui
