#pragma once
#include <QMainWindow>
#include <QMap>
#include <functional>

class QAction;
class QLabel;
class QStackedWidget;
class QToolButton;

// A page of picture buttons; each button's tag is the right that gates it.
class TFrameBase : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameBase(const QString& name, QWidget* parent = nullptr);
  QToolButton* AddButton(const QString& objectName, const QString& caption, int right, const QString& icon);
  QMap<QString, QToolButton*> buttons;  // by caption

 private:
  int count_ = 0;
  class QGridLayout* grid_;
};

// The main window: menus, the navigation column, seven pages, status bar.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);

  // After a successful login in the normal mode.
  void FormShow();
  void Timer1Timer();
  // "重新登录": returns whether another login succeeded.
  bool Relogin();
  // Brings a page to the front (0..6).
  void ShowPage(int page);
  int CurrentPage() const;

  // Decides whether the window may close (the exit backup); true by default.
  static std::function<bool(QWidget*)> ExitHook;

  TFrameBase* SaleFrame1;
  TFrameBase* StockFrame1;
  TFrameBase* StorageMngFrame1;
  TFrameBase* StatFrame1;
  TFrameBase* DailyMngFrame1;
  TFrameBase* BaseSetFrame1;
  TFrameBase* SysSetFrame1;
  QList<QToolButton*> navButtons;  // fcImgBtn_Sale .. fcImgBtn_Exit
  QMap<QString, QAction*> actions;  // menu items by "menu/item"
  QLabel* panels[3];
  // Shown while the administrator "000" has no password.
  QLabel* AdminPswNote;
  // Shows or hides AdminPswNote by the stored password (only while the
  // database connection is open).
  void UpdateAdminNote();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void BuildPages();
  void BuildMenus();
  QStackedWidget* pages_;
};

// The calendar of the tools menu: Gregorian days with their lunar names.
void ShowLunarCalendar(QWidget* parent);
