// A counter in a process of its own, driven by key events, for tests that
// stop it the hard way (SIGKILL) in the middle of a bill.
//
//   tavi-counter-driver HOME
//
// Opens HOME's database as the program does, the file or the server of its
// settings (operator 000), opens the counter
// and reads commands from stdin, one a line:
//   client TEXT   F2, types TEXT into the client box and presses Enter
//   goods TEXT    F4, types TEXT into the goods box and presses Enter
//   return        presses the return-mode key
//   post          presses the checkout key; the checkout takes 50 in cash and
//                 the rest on credit
// After each command the pending events are run and one line is written:
//   ok CODE LINES CLIENT RETURN
// Every message the program shows is written as "msg TEXT" (questions are
// answered yes).
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <string>

#include "app_errors.h"
#include "app_env.h"
#include "dm.h"
#include "edits.h"
#include "mem_table.h"
#include "modal.h"
#include "msg.h"
#include "open_shop.h"
#include "pos_sale_frm.h"
#include "sys_set.h"
#include "trans_reckon_frm.h"

#include <QCheckBox>

namespace {
void Out(const QString& line) {
  const QByteArray b = (line + '\n').toUtf8();
  std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stdout);
  std::fflush(stdout);
}

// Runs what is pending (the open bill is saved from a zero timer).
void Settle() {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 60) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qSleep(2);
  }
}

// Presses the key the shop set for an action.
void PressAction(QWidget* w, int action) {
  int sc = DefaultHotKey(action);
  for (const HotKey& k : HotKeys())
    if (k.action == action) {
      sc = k.shortcut;
      break;
    }
  const QKeyCombination key = QKeyCombination::fromCombined(ShortCutToQtKey(sc));
  QTest::keyClick(w, key.key(), key.keyboardModifiers());
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TTaviApp qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
    return 2;
  }
  QString home = QString::fromLocal8Bit(argv[1]);
  if (!home.endsWith('/')) home += '/';
  qputenv("TAVISALE_HOME", home.toUtf8());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  // The keys of a new shop unless the folder has its own.
  WriteDefaultHotKeys();
  LoadHotKeys();
  msg::SetHandler([](const msg::Message& m) {
    Out("msg " + m.text);
    return true;
  });
  // The shop's database as its settings name it: the file or the server.
  if (!ConnectDatabase()) {
    std::fprintf(stderr, "database: not opened\n");
    return 1;
  }
  SysSet().LoadSet();
  SysSet().FbFrontDefClt = false;
  SysSet().FbDebts = true;
  SysSet().FbReckonPrint = false;
  app::CurOperID = "000";
  app::CurOperName = QString::fromUtf8("系统管理员");
  app::Rights = app::SplitRights(DM().Scalar("select rights from operinfo where operid='000'").toString());
  ui::SetModalHook([](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    f->acePayMoney->SetValue(Money::FromDouble(50));
    f->CheckBox1->setChecked(true);
    f->BitBtn1Click();
    f->hide();
    return f->result();
  });

  TPosSaleFrm frm;
  frm.show();
  QApplication::setActiveWindow(&frm);
  Settle();
  Out("ready " + frm.TransCode());
  std::string raw;
  while (std::getline(std::cin, raw)) {
    const QString line = QString::fromUtf8(raw.c_str()).trimmed();
    const QString cmd = line.section(' ', 0, 0);
    const QString arg = line.section(' ', 1);
    if (cmd == "client" || cmd == "goods") {
      // F2 goes to the client box (all of it selected), F4 to the goods box.
      QTest::keyClick(frm.focusWidget(), cmd == "client" ? Qt::Key_F2 : Qt::Key_F4);
      QWidget* box = frm.focusWidget();
      QTest::keyClicks(box, arg);
      QTest::keyClick(box, Qt::Key_Return);
    } else if (cmd == "return") {
      PressAction(frm.focusWidget(), hkBack);
    } else if (cmd == "post") {
      PressAction(frm.focusWidget(), hkReckon);
    } else if (cmd == "quit") {
      break;
    } else if (!cmd.isEmpty()) {
      Out("error unknown command " + cmd);
      continue;
    }
    Settle();
    Out(QString("ok %1 %2 %3 %4")
            .arg(frm.TransCode())
            .arg(frm.MTE_List->RecordCount())
            .arg(frm.FCurClientID.isEmpty() ? "-" : frm.FCurClientID)
            .arg(frm.IsReturnMode() ? 1 : 0));
  }
  return 0;
}
