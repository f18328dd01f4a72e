// The front desk's windows, registered by class name for the main window,
// and the pickers and the client editor handed to the counter.
#include "register_pos.h"

#include "card_frm.h"
#include "client_mng_frm.h"
#include "level_frm.h"
#include "look_trans_no_frm.h"
#include "pickers_frm.h"
#include "pos_sale_frm.h"
#include "stock_in_frm.h"
#include "stock_in_goods_frame.h"
#include "trans_reckon_frm.h"
#include "window_registry.h"

void RegisterPosWindows() {
  RegisterClientWindows();
  RegisterLevelWindows();
  RegisterLookupWindows();
  RegisterCardWindows();
  TPosSeams& s = PosSeams();
  s.pickGoods = [](QWidget* parent, const QString& text) { return TSelGoodsFrm::Pick(parent, 0, text); };
  s.pickClient = [](QWidget* parent) { return TSelClientFrm::Pick(parent, QString()); };
  s.pickHangBill = [](QWidget* parent) { return THangBillFrm::Pick(parent); };
  s.pickHangBills = [](QWidget* parent) {
    THangPick p;
    p.Key = THangBillFrm::Pick(parent, &p.AllOfClient);
    return p;
  };
  // The counter's "积分兑换" (right 406).
  s.redeemPoints = [](QWidget* parent) { OpenWindow("TDuiHuanFrm", parent, 0, 406); };
  s.addClient = [](QWidget* parent) { TEditClientInfoFrm::ShowFrm(0, QString(), nullptr, parent); };
  // The goods entry frames of the document windows pick goods and styles here.
  EntrySeams().pickGoods = [](QWidget* parent, int tag, const QString& text) { return TSelGoodsFrm::Pick(parent, tag, text); };
  StockInSeams().checkout = [](QWidget* parent) { return TTransReckonFrm::ShowFrm(parent); };
}
