/*
 * Backs up and restores the shop database from the menu and at program exit. TBackDBFrm only
 * collects a file name. Execute closes the connection, runs the dialog, then chooses by the shop's
 * configuration between a server dump or restore through pgtools and a file backup or restore
 * through backup. Afterwards it always reconnects and reports the result. ExitBackup picks a
 * folder by the backup setting, asking with TExitHintFrm when set to do so, and leaves the
 * connection closed when the program is to end. FileDialog and SelectFolder are static function
 * objects, so the dialogs can be replaced.
 */
#include "backup_frm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_env.h"
#include "backup.h"
#include "clear_db_frm.h"
#include "db_config.h"
#include "db_upgrade.h"
#include "define_fun.h"
#include "dm.h"
#include "main_frm.h"
#include "msg.h"
#include "modal.h"
#include "open_shop.h"
#include "pg_tools.h"
#include "sys_log_frm.h"
#include "sys_set.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

const char* const kBackupCaption = "正在备份数据，请稍候.....";
const char* const kRestoreCaption = "正在恢复数据，请稍候.....";

// The shop on a database server: backups are the server's own dumps (.tavipg).
bool OnServer() { return TDbConfig::Read(SysSet().Ini()).IsServer(); }

// The file-dialog filter and the default suffix both follow this: pgtools' suffix for server
// dumps, ".tavibk" for local backups.
QString BackupSuffix() { return OnServer() ? QString::fromLatin1(pgtools::kBackupSuffix) : QStringLiteral(".tavibk"); }

// toSecond is passed to the name builder unchanged; the backup window's default name passes false
// and the exit backup passes true.
QString NewBackupName(bool toSecond) {
  const QDateTime now = QDateTime::currentDateTime();
  return OnServer() ? pgtools::BackupName(now, toSecond) : backup::BackupName(now, toSecond);
}

QString DefaultFileDialog(QWidget* parent, bool save, const QString& start) {
  QFileDialog dlg(parent, QString(), start, "*" + BackupSuffix());
  // The suffix is passed without its leading dot, so ".tavibk" becomes "tavibk".
  dlg.setDefaultSuffix(BackupSuffix().mid(1));
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Cancel or an empty selection gives an empty text, and the caller then keeps its current path.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().first();
}

QString DefaultSelectFolder(QWidget* parent, const QString&) { return SelectFolder(parent); }
}  // namespace

// ---------------------------------------------------------------- TBackDBFrm

std::function<QString(QWidget*, bool, const QString&)> TBackDBFrm::FileDialog = DefaultFileDialog;

TBackDBFrm::TBackDBFrm(QWidget* parent, int tag) : TBaseFrm(parent) {
  FTag = tag;
  setObjectName("BackDBFrm");
  // No close box: the window ends through its buttons or Esc.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(tag == 0 ? U("数据库备份") : U("数据库恢复"));

  auto* v = new QVBoxLayout(this);
  Label1 = new QLabel(tag == 0 ? U("请选择要备份数据库的位置：") : U("数据库恢复从："));
  v->addWidget(Label1);
  auto* row = new QHBoxLayout;
  LabeledEdit1 = new QLineEdit;
  LabeledEdit1->setObjectName("LabeledEdit1");
  LabeledEdit1->setReadOnly(true);
  LabeledEdit1->setMinimumWidth(360);
  Label1->setBuddy(LabeledEdit1);
  SpeedButton1 = new QPushButton(U("浏览"));
  SpeedButton1->setObjectName("SpeedButton1");
  row->addWidget(LabeledEdit1, 1);
  row->addWidget(SpeedButton1);
  v->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BitBtn1 = new QPushButton(U("开始"));
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(U("取消"));
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  v->addLayout(buttons);

  // Only a backup gets a default target: a new name in the backup folder. A restore starts with an
  // empty field, so "开始" does nothing until a file is chosen.
  if (tag == 0)
    LabeledEdit1->setText(backup::JoinPath(backup::BackupFolder(), NewBackupName(false)));

  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

QString TBackDBFrm::FileName() const { return LabeledEdit1->text().trimmed(); }

void TBackDBFrm::SpeedButton1Click() {
  // Save mode is used for a backup (FTag 0) and open mode for a restore, starting at the current
  // text. With no FileDialog set, the button changes nothing.
  const QString f = FileDialog ? FileDialog(this, FTag == 0, LabeledEdit1->text()) : QString();
  if (!f.isEmpty()) LabeledEdit1->setText(f);
}

void TBackDBFrm::BitBtn1Click() {
  if (FileName().isEmpty()) return;
  // Only a restore asks for confirmation before the dialog is accepted.
  if (FTag != 0 && !msg::Ask(U("恢复数据库将覆盖现有数据，确定恢复备份数据库吗？"), false)) return;
  accept();
}

void TBackDBFrm::closeEvent(QCloseEvent* e) {
  // Alt+F4 and the window manager do not close it.
  e->ignore();
}

namespace {
// A backup of the database; a damaged database is backed up only when the
// user says so (an empty message: the user declined).
// The restore of a shop on the server: into a fresh database, switched only after success.
// A backup of another shop is restored only when the user says so.
bool AskOtherShop(const QString& incoming, const QString& current) {
  // pgtools calls this while the wait cursor is set. The arrow cursor is pushed for the question
  // and popped afterwards, so the wait cursor returns.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  const bool yes = msg::Ask(backup::OtherShopQuestion(incoming, current), false);
  QApplication::restoreOverrideCursor();
  return yes;
}

backup::Result RestoreFromServerBackup(const QString& file) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString err, kept;
  // On failure, err receives the failure text. kept receives a name only when the earlier database
  // is kept, and then the success message names it.
  const bool ok = pgtools::Restore(TDbConfig::Read(SysSet().Ini()), file, &err, &kept, AskOtherShop);
  QApplication::restoreOverrideCursor();
  if (!ok) return backup::Result{false, err};
  if (kept.isEmpty()) return backup::Result{true, U("数据恢复完成！")};
  return backup::Result{true, U("数据恢复完成！原来的数据库已保存为服务器上的数据库：%1").arg(kept)};
}

backup::Result BackupAsking(QWidget* mainWnd, const QString& dest) {
  // A server shop is dumped through pgtools, with a wait cursor and no progress window.
  if (OnServer()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString err;
    const bool ok = pgtools::Backup(TDbConfig::Read(SysSet().Ini()), dest, &err);
    QApplication::restoreOverrideCursor();
    return ok ? backup::Result{true, U("数据备份完成：%1").arg(QDir::toNativeSeparators(dest))} : backup::Result{false, err};
  }
  const backup::PackRunner run = backup::WindowRunner(mainWnd, U(kBackupCaption));
  backup::Result r = backup::BackupDatabase(app::DatabasePath(), SysSet().DbPassword(), dest, run);
  // A success, or a failure not caused by damage, is final. Only a damaged database leads to the
  // question and a second attempt with the last argument set to true.
  if (r.ok || !r.damaged) return r;
  // The question receives the part of the message after its first full-width colon. Declining
  // gives a failure with an empty message and damaged set, and callers show nothing for an empty
  // message.
  if (!msg::Ask(backup::DamagedAskText(r.message.section(U("："), 1)), false)) return backup::Result{false, QString(), true};
  return backup::BackupDatabase(app::DatabasePath(), SysSet().DbPassword(), dest, run, true);
}
}  // namespace

void TBackDBFrm::Execute(QWidget* mainWnd, int tag) {
  TBackDBFrm f(mainWnd, tag);
  // The connection is closed before the dialog opens. ConnectDatabase below reopens it whether or
  // not the user goes on.
  backup::CloseForCopy(DM());
  // The result starts as a success, so a cancelled dialog leads to no message.
  backup::Result r{true, QString()};
  const bool run = ui::ExecModal(&f) == QDialog::Accepted;
  if (run) {
    if (tag == 0)
      r = BackupAsking(mainWnd, f.FileName());
    else if (OnServer())
      r = RestoreFromServerBackup(f.FileName());
    else
      r = backup::RestoreDatabase(f.FileName(), app::DatabasePath(), SysSet().DbPassword(), app::AppPath(),
                                  backup::WindowRunner(mainWnd, U(kRestoreCaption)), backup::BackupFolder(),
                                  AskOtherShop);
  }
  // In every case the program works on with its connection.
  const bool connected = ConnectDatabase();
  // A backup or a restore is a quiet moment: the planner's statistics anew.
  if (connected && run && r.ok && !r.damaged) RefreshStatistics();
  // Failures are shown first. A backup that went through on a damaged database gives a warning. A
  // restore that went through updates the structure and settings, then reports. An ordinary
  // successful backup shows nothing here.
  if (!r.ok) {
    if (!r.message.isEmpty()) msg::Error(r.message);
  } else if (run && tag == 0 && r.damaged) {
    msg::Warn(r.message);
  } else if (run && tag != 0) {
    // The restored shop data is the one to show from now on, brought up to
    // this version's structure (an older backup lacks later tables and the
    // search index).
    if (connected) {
      UpdateDataBase();
      SysSet().LoadSet();
    }
    msg::Info(r.message);
  }
}

// ---------------------------------------------------------------- TExitHintFrm

std::function<QString(QWidget*, const QString&)> TExitHintFrm::SelectFolder = DefaultSelectFolder;

TExitHintFrm::TExitHintFrm(QWidget* parent) : TBaseFrm(parent) {
  setObjectName("ExitHintFrm");
  setWindowTitle(U("退出软件"));
  auto* v = new QVBoxLayout(this);
  Label1 = new QLabel(U("  推荐您在退出软件前备份数据，以免由于意外掉电"));
  Label2 = new QLabel(U("等事故损坏当前使用的数据使您的损失降低到最低。"));
  v->addWidget(Label1);
  v->addWidget(Label2);
  auto* row = new QHBoxLayout;
  auto* lbl = new QLabel(U("备份路径："));
  txtPath = new QLineEdit(backup::BackupFolder());
  txtPath->setObjectName("txtPath");
  txtPath->setReadOnly(true);
  txtPath->setMinimumWidth(300);
  lbl->setBuddy(txtPath);
  SpeedButton1 = new QPushButton(U("..."));
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setFixedWidth(32);
  row->addWidget(lbl);
  row->addWidget(txtPath, 1);
  row->addWidget(SpeedButton1);
  v->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BitBtn1 = new QPushButton(U("备份退出"));
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(U("直接退出"));
  BitBtn2->setObjectName("BitBtn2");
  BitBtn3 = new QPushButton(U("取消"));
  BitBtn3->setObjectName("BitBtn3");
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn3);
  v->addLayout(buttons);

  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    // FChoice records which button ended the dialog; ExitBackup reads it once the dialog has
    // closed.
    FChoice = ecBackup;
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, [this] {
    FChoice = ecExit;
    accept();
  });
  connect(BitBtn3, &QPushButton::clicked, this, [this] {
    FChoice = ecCancel;
    reject();
  });
}

void TExitHintFrm::SpeedButton1Click() {
  const QString dir = SelectFolder ? SelectFolder(this, txtPath->text()) : QString();
  if (!dir.isEmpty()) txtPath->setText(dir);
}

// ---------------------------------------------------------------- exit backup

bool ExitBackup(QWidget* mainWnd) {
  QString folder;
  switch (SysSet().FBackIndex) {
    case 0:
      folder = backup::BackupFolder();
      break;
    case 2: {
      TExitHintFrm f(mainWnd);
      // If the dialog is closed or cancelled, the program keeps running.
      if (ui::ExecModal(&f) != QDialog::Accepted || f.FChoice == TExitHintFrm::ecCancel) return false;
      if (f.FChoice == TExitHintFrm::ecExit) return true;
      folder = f.txtPath->text().trimmed();
      // An empty path falls back to the default backup folder.
      if (folder.isEmpty()) folder = backup::BackupFolder();
      break;
    }
    // Value 1, and any value other than 0 and 2, exits without a backup.
    default:
      return true;
  }
  // The connection closes only once a backup is certain; the paths that return earlier leave it
  // open.
  backup::CloseForCopy(DM());
  const QString dest = backup::JoinPath(folder, NewBackupName(true));
  const backup::Result r = BackupAsking(mainWnd, dest);
  if (r.ok) {
    if (r.damaged) msg::Warn(r.message);
    return true;  // the program ends; the connection stays closed
  }
  if (!r.message.isEmpty()) msg::Error(r.message);
  // If the user chooses not to exit, the connection is reopened, since the main window keeps
  // running.
  if (msg::Ask(U("数据备份没有完成，仍然退出系统吗？"), false)) return true;
  ConnectDatabase();
  return false;
}

void RunPosOnlyCounter(QWidget* mainWnd) {
  for (;;) {
    bool counter = false;
    if (!IsWindowRegistered("TPosSaleFrm"))
      msg::Info(U("前台POS销售功能尚未开放"));
    else
      counter = OpenWindow("TPosSaleFrm", nullptr, 0, 106);
    // The exit hook runs even when no counter opened, so the exit backup still takes place. The
    // loop repeats only when a counter was shown and the hook refused the exit.
    if (!TForm1::ExitHook || TForm1::ExitHook(mainWnd) || !counter) return;
  }
}

void RegisterMaintWindows() {
  RegisterWindow("TBackDBFrm", [](QWidget* parent, int mode) {
    // The backup and restore run against the top-level window of the widget that opened them, and
    // the mode is used as the tag.
    TBackDBFrm::Execute(parent ? parent->window() : nullptr, mode);
  });
  RegisterWindow("TClearDBFrm", [](QWidget* parent, int) { TBaseFrm::ShowFrm<TClearDBFrm>(parent); });
  RegisterWindow("TSysLogFrm", [](QWidget* parent, int) { TBaseFrm::ShowFrm<TSysLogFrm>(parent); });
  // The main window's close query now goes through ExitBackup.
  TForm1::ExitHook = ExitBackup;
}
