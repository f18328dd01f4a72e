// Renders the windows offscreen; with TAVI_SHOTS=<folder> the pictures are
// kept there to look at.
#include <QTabWidget>

#include "login_frm.h"
#include "main_frm.h"
#include "sys_set_frm.h"
#include "shots.h"
#include "tavi_fixture.h"

// Each window is built on the demo shop and pictured by fixture::SaveShot; the main window gets a
// fixed size and its FormShow first, so the picture shows it filled.
class ScreensTest : public TaviDemoTest {};

TEST_F(ScreensTest, WindowsRender) {
  TForm1 main;
  main.resize(1280, 800);
  main.FormShow();
  fixture::SaveShot(main, "main");
  TLoginFrm login;
  fixture::SaveShot(login, "login");
  TLockSysFrm lock;
  fixture::SaveShot(lock, "lock");
  TAboutFrm about;
  fixture::SaveShot(about, "about");
  TSysSetFrm set;
  // The settings window is pictured once per tab page; the page is set again after show() and
  // FormShow(), so each shot shows page i whatever those calls leave selected.
  for (int i = 0; i < set.PageControl1->count(); ++i) {
    set.PageControl1->setCurrentIndex(i);
    set.show();
    if (i == 0) set.FormShow();
    set.PageControl1->setCurrentIndex(i);
    fixture::SaveShot(set, QString("sysset%1").arg(i));
  }
  TShortkeySetFrm keys;
  fixture::SaveShot(keys, "shortkeys");
}
