#pragma once
#include <QMainWindow>

class QLabel;

// The main window: menus, status bar and the home screen of the program.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);

  void Timer1Timer();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QLabel* panels_[3];
};
