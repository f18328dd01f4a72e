// Renders the counter with a member's bill and the checkout dialog over it;
// with TAVI_SHOTS=<folder> the pictures are kept there to look at.
#include <QApplication>
#include <QDir>

#include "edits.h"
#include "mem_table.h"
#include "modal.h"
#include "pos_sale_frm.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"

namespace {
// Pending events are flushed first so the grab shows the latest layout and paint; a null picture
// or one no wider than 300 pixels fails the test. The PNG is written only when TAVI_SHOTS is set,
// and mkpath creates any missing folders in that path.
void Save(QWidget& w, const QString& name) {
  QApplication::processEvents();
  const QPixmap pix = w.grab();
  EXPECT_FALSE(pix.isNull()) << name.toStdString();
  EXPECT_GT(pix.width(), 300);
  const QString dir = qEnvironmentVariable("TAVI_SHOTS");
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    pix.save(dir + "/" + name + ".png");
  }
}
}  // namespace

class PosScreensTest : public TaviDemoTest {};

TEST_F(PosScreensTest, CounterAndCheckoutRender) {
  SysSet().FbHeadDspFullScr = false;
  SysSet().FbReckonOffers = true;
  SysSet().FbDebts = true;
  SysSet().FbChangeToPrepaid = true;
  // Gives every goods detail row a stock of 20, enough for the five scans below.
  DM().Exec("update GoodsDetailInfo set CurStorageCount=20");
  TPosSaleFrm frm;
  frm.resize(1280, 760);
  frm.show();
  frm.txtClient->setText("1003");
  frm.txtClientKeyPress();
  for (const char* code : {"A001", "A003", "A007", "A012"}) {
    frm.txtGoods->setText(DM().Scalar("select Barcode from GoodsDetailInfo where StyleID=:s limit 1", {code}).toString());
    frm.txtGoodsKeyPress();
  }
  // A001 is scanned a second time; the final check expects 5 rows, so this scan adds a row of its
  // own rather than raising the first row's quantity.
  frm.txtGoods->setText(DM().Scalar("select Barcode from GoodsDetailInfo where StyleID='A001' limit 1").toString());
  frm.txtGoodsKeyPress();
  // The figures agree with each other: 400 paid against a bill of 358 leaves 42.
  frm.SetBillMoneyInfo(Money::FromInt(358), Money::FromInt(400), Money::FromInt(42), Money());
  // The window is restored and resized again so the grab is taken at 1280x760 whatever state
  // show() left it in.
  frm.showNormal();
  frm.resize(1280, 760);
  Save(frm, "pos_counter");
  // The hook catches the modal checkout dialog; any other dialog gets 0 and is left alone. The
  // dialog takes 100 in PM002 and then 300 in PM001 before the change is worked out and the
  // picture saved. It is then rejected so the sale is not finished.
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    f->SelectPayMode("PM002");
    f->acePayMoney->SetValue(Money::FromInt(100));
    f->acePayMoneyKeyPress();
    f->SelectPayMode("PM001");
    f->acePayMoney->SetValue(Money::FromInt(300));
    f->RecalcChange();
    Save(*f, "pos_checkout");
    f->reject();
    return 0;
  });
  frm.ToolButton2Click();
  // The hook is cleared so later tests do not run it on their own dialogs.
  ui::SetModalHook({});
  EXPECT_EQ(frm.MTE_List->RecordCount(), 5);
}
