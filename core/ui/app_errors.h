#pragma once
// Errors reach the user, never the end of the program: the application
// catches what leaves an event handler, and windows show the database errors
// of their reads where they read.
#include <QApplication>
#include <exception>

#include "dm.h"

// The program's application object. An exception that leaves an event
// handler is caught here: a transaction left open by it is rolled back, the
// error is written to the system log ("系统错误"; to stderr when the database
// cannot be written) and shown in a message box; the program and its windows
// go on.
class TTaviApp : public QApplication {
 public:
  TTaviApp(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // What the application does with such an error (also for callers that
  // catch one at a place of their own): logs it and shows `text`.
  static void ReportUncaught(const QString& text, bool deferMessage = false);
  // How many errors were caught so (for the tests).
  static int CaughtCount();
};

namespace ui {

// Shows a database error in a message box over `parent`: its own text (a lost
// connection to the server is told with what to do).
void ShowDbError(const EDbError& e, QWidget* parent);

// Runs a window's read; a database error is shown over `parent` and false
// returned. What the window showed before stays.
template <class F>
bool TryRead(QWidget* parent, F&& read) {
  try {
    read();
    return true;
  } catch (const EDbError& e) {
    ShowDbError(e, parent);
    return false;
  }
}

}  // namespace ui
