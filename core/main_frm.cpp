/*
 * Builds the main window: a system menu that opens modal settings dialogs or closes the window, a
 * large title in the centre, and three status-bar panels. A one-second QTimer drives Timer1Timer,
 * which rewrites the middle panel with the current date, time and weekday.
 */
#include "main_frm.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include "app_env.h"
#include "sys_set_frm.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString("%1V%2(%3)").arg(U("朔嘉服装销售管理系统"), "4.6", U("标准版")));
  QMenu* sys = menuBar()->addMenu(U("系统设置"));
  // The dialog lives on the stack; exec blocks until it closes, and the dialog is destroyed on
  // return.
  sys->addAction(U("系统设置"), this, [this] { TSysSetFrm(this).exec(); });
  sys->addAction(U("前台快捷键设置"), this, [this] { TShortkeySetFrm(this).exec(); });
  sys->addSeparator();
  sys->addAction(U("退出系统"), this, &QWidget::close);

  auto* center = new QLabel(U("朔嘉服装销售管理系统"));
  center->setAlignment(Qt::AlignCenter);
  QFont f = center->font();
  f.setPointSize(24);
  center->setFont(f);
  setCentralWidget(center);

  // Minimum widths of the name, clock and operator panels, in that order.
  const int widths[3] = {350, 400, 200};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel;
    panels_[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(panels_[i]);
  }
  panels_[0]->setText(U("朔嘉服装销售管理系统"));
  panels_[1]->setAlignment(Qt::AlignCenter);
  panels_[2]->setText(U("当前操作员：") + app::CurOperName);
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &TForm1::Timer1Timer);
  timer->start(1000);
  // Fills the clock at once instead of leaving it blank for the first second.
  Timer1Timer();
  resize(1024, 700);
}

void TForm1::Timer1Timer() {
  static const char* const days[] = {"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  const QDateTime now = QDateTime::currentDateTime();
  // Qt numbers Monday 1 to Sunday 7; % 7 maps Sunday to 0, the index of "星期天".
  panels_[1]->setText(now.toString("yyyy-MM-dd HH:mm:ss") + " " + U(days[now.date().dayOfWeek() % 7]));
}

// Closing is never refused.
void TForm1::closeEvent(QCloseEvent* e) { e->accept(); }
