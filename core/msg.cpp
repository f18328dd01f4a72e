/*
 * Routes every message through Show, which tries three outputs in order: an installed handler, the
 * log when no QApplication exists, or a modal QMessageBox. g_handler is the only shared state,
 * read by Show, NoteShown and TBusyNote. Only questions use the returned answer; other kinds
 * always yield true from the box. TBusyNote follows the same order but shows a window without
 * buttons and keeps it until its destructor runs.
 */
#include "msg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>

namespace msg {

namespace {
// Empty until SetHandler installs one; an empty function falls through to the boxes.
Handler g_handler;

bool Show(const Message& m, QWidget* parent) {
  if (g_handler) return g_handler(m);
  // Without a QApplication (for example a console-only QCoreApplication) no widget can be made.
  // The message is logged, and a question is answered with its default.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    qWarning("%s: %s", qPrintable(m.title), qPrintable(m.text));
    return m.defaultYes;
  }
  // May still be null when no window is active; the box then has no parent.
  if (!parent) parent = QApplication::activeWindow();
  QMessageBox box(parent);
  box.setWindowTitle(m.title);
  box.setText(m.text);
  switch (m.kind) {
    case Kind::Info: box.setIcon(QMessageBox::Information); break;
    case Kind::Warning: box.setIcon(QMessageBox::Warning); break;
    case Kind::Error: box.setIcon(QMessageBox::Critical); break;
    case Kind::Question: box.setIcon(QMessageBox::Question); break;
    case Kind::Progress: box.setIcon(QMessageBox::Information); break;
  }
  if (m.kind == Kind::Question) {
    QPushButton* yes = box.addButton(QString::fromUtf8("是(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QString::fromUtf8("否(&N)"), QMessageBox::NoRole);
    box.setDefaultButton(m.defaultYes ? yes : no);
    // Esc presses "否"; closing the box any other way also returns false, since clickedButton is
    // then not yes.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
  }
  box.addButton(QString::fromUtf8("确定"), QMessageBox::AcceptRole);
  box.exec();
  // Every non-question returns true once the box closes.
  return true;
}
}  // namespace

void SetHandler(Handler h) { g_handler = std::move(h); }

void Info(const QString& text, const QString& title, QWidget* parent) {
  Show({Kind::Info, title, text, true}, parent);
}
void Warn(const QString& text, const QString& title, QWidget* parent) {
  Show({Kind::Warning, title, text, true}, parent);
}
void Error(const QString& text, const QString& title, QWidget* parent) {
  Show({Kind::Error, title, text, true}, parent);
}
bool Ask(const QString& text, bool defaultYes, const QString& title, QWidget* parent) {
  return Show({Kind::Question, title, text, defaultYes}, parent);
}

void NoteShown(const QString& text, const QString& title) {
  // Only notifies a handler; nothing is shown or logged without one.
  if (g_handler) g_handler({Kind::Progress, title, text, true});
}

TBusyNote::TBusyNote(const QString& text, const QString& title) {
  if (g_handler) {
    g_handler({Kind::Progress, title, text, true});
    return;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    qWarning("%s: %s", qPrintable(title), qPrintable(text));
    return;
  }
  // Parented to the active window but owned by this object, which deletes it in the destructor.
  window_ = new QWidget(QApplication::activeWindow(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  window_->setWindowTitle(title);
  auto* lay = new QVBoxLayout(window_);
  auto* label = new QLabel(text, window_);
  lay->addWidget(label);
  auto* bar = new QProgressBar(window_);
  bar->setRange(0, 0);  // no end known: the bar only shows that work goes on
  bar->setTextVisible(false);
  lay->addWidget(bar);
  window_->setMinimumWidth(320);
  window_->show();
  // Painted before the work holds the program up.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// window_ stays null on the handler and log paths, and deleting null does nothing.
TBusyNote::~TBusyNote() { delete window_; }

}  // namespace msg
