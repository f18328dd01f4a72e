/*
 * Builds the line amendment dialog and keeps its price boxes consistent. A change to the rate,
 * price or discounted price runs Recalc, which lets only the driving box set another one.
 * showEvent enables the rate and price boxes by the settings and focuses the quantity. 确定 and
 * Ctrl+Enter accept only when the quantity fits a line.
 */
#include "mod_goods_info_frm.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "define_fun.h"
#include "msg.h"
#include "sys_set.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}

TModGoodsInfoFrm::TModGoodsInfoFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("修改商品信息"));
  setObjectName("TModGoodsInfoFrm");
  auto* g = new QGridLayout(this);
  cneCount = new TNumEdit(this, 0);
  cneCount->setObjectName("cneCount");
  cneRebate = new TNumEdit(this, 2);
  cneRebate->setObjectName("cneRebate");
  // The discount is a factor between 0 and 1, shown with two decimals.
  cneRebate->SetRange(0, 1);
  atcePrice = new TCurrencyEdit(this);
  atcePrice->setObjectName("atcePrice");
  atcePrice->SetRange(0, 1e9);
  atceRPrice = new TCurrencyEdit(this);
  atceRPrice->setObjectName("atceRPrice");
  atceRPrice->SetRange(0, 1e9);
  txtRemark = new QLineEdit(this);
  txtRemark->setObjectName("txtRemark");
  txtRemark->setMaxLength(50);
  const std::pair<const char*, QWidget*> rows[] = {{"数    量：", cneCount},
                                                   {"折    扣：", cneRebate},
                                                   {"单    价：", atcePrice},
                                                   {"折扣单价：", atceRPrice},
                                                   {"备注信息：", txtRemark}};
  int r = 0;
  for (const auto& [caption, w] : rows) {
    g->addWidget(new QLabel(U(caption), this), r, 0);
    g->addWidget(w, r, 1);
    OnMyKeyPress(w);
    ++r;
  }
  auto* hint = new QLabel(U("按Ctrl+Enter键确定保存"), this);
  hint->setStyleSheet("color: blue");
  g->addWidget(hint, r++, 0, 1, 2);
  BitBtn1 = new QPushButton(U("确定"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(U("取消"), this);
  BitBtn2->setObjectName("BitBtn2");
  g->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}), r, 0, 1, 2);
  connect(BitBtn1, &QPushButton::clicked, this, &TModGoodsInfoFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  // All three changes feed Recalc; which box wins is decided there by Driver, not by which signal
  // fired.
  connect(cneRebate, &TNumEdit::ValueChanged, this, [this] { Recalc(); });
  connect(atcePrice, &TCurrencyEdit::ValueChanged, this, [this] { Recalc(); });
  connect(atceRPrice, &TCurrencyEdit::ValueChanged, this, [this] { Recalc(); });
}

void TModGoodsInfoFrm::BitBtn1Click() {
  // The check runs on the raw value, before Count narrows it to int.
  if (!LineCountFits(cneCount->IntValue())) {
    msg::Error(LineCountTooLargeText(), QString::fromUtf8(msg::kTitle), this);
    cneCount->setFocus();
    cneCount->selectAll();
    return;
  }
  accept();
}

int TModGoodsInfoFrm::Count() const {
  const qint64 n = cneCount->IntValue();
  // An out-of-range quantity reads as 0 rather than being cut down when narrowed to int.
  return LineCountFits(n) ? static_cast<int>(n) : 0;
}

void TModGoodsInfoFrm::showEvent(QShowEvent* e) {
  // The settings are applied at each showing, so a changed setting takes effect the next time the
  // dialog opens.
  cneRebate->setEnabled(SysSet().FbModRebate);
  atcePrice->setEnabled(SysSet().FbModPrice);
  atceRPrice->setEnabled(SysSet().FbModPrice);
  TBaseFrm::showEvent(e);
  cneCount->setFocus();
  cneCount->selectAll();
}

QWidget* TModGoodsInfoFrm::Driver() const {
  if (FDriver) return FDriver;
  QWidget* f = QApplication::focusWidget();
  // The quantity and remark boxes never drive, so a change while they have the focus leaves the
  // prices alone.
  return f == cneRebate || f == atcePrice || f == atceRPrice ? f : nullptr;
}

void TModGoodsInfoFrm::Recalc() {
  QWidget* d = Driver();
  // busy_ makes any Recalc reached while one is running return at once, so the box set here cannot
  // start a second pass.
  if (busy_ || !d) return;
  busy_ = true;
  const Money price = atcePrice->Value();
  if (d == atceRPrice) {
    // Without a price there is no rate to work out: it stays.
    if (!price.IsZero()) cneRebate->SetValue(atceRPrice->Value().ToDouble() / price.ToDouble());
  } else {
    // Driven by the rate or the price, the discounted price follows: 100 at 0.8 gives 80.
    atceRPrice->SetValue(price.MulFactor(cneRebate->Value()));
  }
  busy_ = false;
}

bool TModGoodsInfoFrm::FormKeyDown(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ControlModifier)) {
    // Clicking the button runs the same quantity check as a mouse click.
    BitBtn1->click();
    return true;
  }
  return TBaseFrm::FormKeyDown(e);
}
