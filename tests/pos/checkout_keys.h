#pragma once
// Drives the checkout dialog by keys as a cashier does.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "edits.h"
#include "trans_reckon_frm.h"

namespace checkouttest {

struct TPaid {
  bool changeBoxOffered = false;  // "找零转存预付" enabled after the keys
  bool changeBoxTicked = false;
  int result = 0;                 // the dialog's result after "确定"
};

// Shows the dialog, types `pay` over the pay box and presses Enter, then
// each of `keys` in the pay box (F4 credit, F5 change onto the stored value,
// F6 print), and presses "确定" with Space.
inline TPaid PayByKeys(TTransReckonFrm& f, const QString& pay, std::initializer_list<Qt::Key> keys) {
  f.show();
  QApplication::setActiveWindow(&f);
  f.acePayMoney->setFocus();
  f.acePayMoney->selectAll();
  QTest::keyClicks(f.acePayMoney, pay);
  QTest::keyClick(f.acePayMoney, Qt::Key_Return);
  for (Qt::Key k : keys) QTest::keyClick(f.acePayMoney, k);
  TPaid out;
  out.changeBoxOffered = f.CheckBox2->isEnabled();
  out.changeBoxTicked = f.CheckBox2->isChecked();
  f.BitBtn1->setFocus();
  QTest::keyClick(f.BitBtn1, Qt::Key_Space);
  out.result = f.result();
  f.hide();
  return out;
}

}  // namespace checkouttest
