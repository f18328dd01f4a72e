// Renders the windows offscreen; with TAVI_SHOTS=<folder> the pictures are
// kept there to look at.
#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include "login_frm.h"
#include "main_frm.h"
#include "sys_set_frm.h"
#include "tavi_fixture.h"

namespace {
void Shot(QWidget& w, const QString& name) {
  w.show();
  QApplication::processEvents();
  const QPixmap pix = w.grab();
  EXPECT_FALSE(pix.isNull()) << name.toStdString();
  const QString dir = qEnvironmentVariable("TAVI_SHOTS");
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    pix.save(dir + "/" + name + ".png");
  }
  w.hide();
}
}  // namespace

class ScreensTest : public TaviDemoTest {};

TEST_F(ScreensTest, WindowsRender) {
  TForm1 main;
  main.resize(1280, 800);
  main.FormShow();
  Shot(main, "main");
  TLoginFrm login;
  Shot(login, "login");
  TLockSysFrm lock;
  Shot(lock, "lock");
  TAboutFrm about;
  Shot(about, "about");
  TSysSetFrm set;
  for (int i = 0; i < set.PageControl1->count(); ++i) {
    set.PageControl1->setCurrentIndex(i);
    set.show();
    if (i == 0) set.FormShow();
    set.PageControl1->setCurrentIndex(i);
    Shot(set, QString("sysset%1").arg(i));
  }
  TShortkeySetFrm keys;
  Shot(keys, "shortkeys");
}
