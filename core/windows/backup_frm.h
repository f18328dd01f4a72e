#pragma once
// The backup and restore window, the exit window and the exit backup.
#include <QString>
#include <functional>

#include "base_frm.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// "数据库备份" (FTag 0) and "数据库恢复" (FTag 1): the file to write or read.
class TBackDBFrm : public TBaseFrm {
  Q_OBJECT
 public:
  TBackDBFrm(QWidget* parent, int tag);

  QLabel* Label1;
  QLineEdit* LabeledEdit1;  // read-only: filled in or chosen with "浏览"
  QPushButton* SpeedButton1;  // "浏览"
  QPushButton* BitBtn1;       // "开始"
  QPushButton* BitBtn2;       // "取消"

  void SpeedButton1Click();
  void BitBtn1Click();
  // The chosen file, trimmed of spaces.
  QString FileName() const;

  // The menu function: closes the connection, shows the window, runs the
  // backup or restore on OK, says what went wrong (or that a restore
  // succeeded), and opens the connection again in every case.
  static void Execute(QWidget* mainWnd, int tag);

  // The file dialog of "浏览" (save: backup): returns the chosen file or an
  // empty text. Tests replace it.
  static std::function<QString(QWidget* parent, bool save, const QString& start)> FileDialog;

 protected:
  void closeEvent(QCloseEvent* e) override;
};

// "退出软件": back up and exit, exit, or stay.
class TExitHintFrm : public TBaseFrm {
  Q_OBJECT
 public:
  enum Choice { ecCancel, ecBackup, ecExit };

  explicit TExitHintFrm(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* txtPath;         // "备份路径：", read-only
  QPushButton* SpeedButton1;  // the folder browser
  QPushButton* BitBtn1;       // "备份退出"
  QPushButton* BitBtn2;       // "直接退出"
  QPushButton* BitBtn3;       // "取消"
  Choice FChoice = ecCancel;

  void SpeedButton1Click();

  // The folder browser; returns the chosen folder or an empty text. Tests replace it.
  static std::function<QString(QWidget* parent, const QString& start)> SelectFolder;
};

// The close query of the main window by the setting BackIndex: 0 backs up
// without asking, 1 exits, 2 asks with TExitHintFrm. Returns whether the
// program may end; after a backup the connection stays closed. A backup that
// failed is shown and the user chooses whether to exit all the same.
bool ExitBackup(QWidget* mainWnd);

// The POS-only start mode: shows the counter (TPosSaleFrm) and, when it
// closes, runs the exit backup of the hidden main window. When the exit is
// cancelled the counter comes back; without a counter to bring back the run
// ends all the same, so that no invisible copy keeps holding the lock.
void RunPosOnlyCounter(QWidget* mainWnd);

// Registers the maintenance windows of the system page and menu and sets the
// main window's exit backup.
void RegisterMaintWindows();
