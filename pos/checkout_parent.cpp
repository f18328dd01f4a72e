/*
 * Maps a checkout dialog's parent window, by its class name, to a function that fills a
 * TCheckoutParent for it. That struct holds what the dialog shows and a Post callback that runs
 * the parent's own posting. The purchase window's entry is placed in the static table.
 */
#include "checkout_parent.h"

#include <QLineEdit>
#include <QWidget>

#include "edits.h"
#include "stock_in_frm.h"
#include "stock_in_post.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The purchase window: its prepayment, its lines' sum, the purchase posting.
TCheckoutParent StockInParent(QWidget* w) {
  // The cast relies on the table, where this function is registered only under TStockInFrm.
  auto* f = static_cast<TStockInFrm*>(w);
  // Tag 1 is a purchase; any other tag is taken as a return, which changes the kind and the paid
  // caption.
  const bool ret = f->GetTag() != 1;
  TCheckoutParent p;
  p.Kind = ret ? U("采购退货") : U("采购入库");
  p.PaidLabel = ret ? U("实退金额：") : U("实付金额：");
  p.Amount = f->DocAmount();
  p.Remark = f->txtRemark->text();
  p.Balance = f->atceBalance->Value();
  // The callback copies the dialog's amounts and payment lines into the window's own posting
  // input. It updates the window only when the posting succeeds.
  p.Post = [f](const TCheckoutPostIn& c) {
    TStockInPostIn in = f->MakePostIn();
    in.TransMoney = c.Amount;
    in.OffersMoney = c.Offers;
    in.Tendered = c.Tendered;
    in.OnCredit = c.OnCredit;
    in.ChangeToPrepaid = c.ChangeToPrepaid;
    for (const TPayLine& l : c.Pays) in.Pays.push_back({l.PMID, l.PayMode, l.PayMoney});
    const TStockInPostResult r = PostStockIn(in);
    TCheckoutPostOut out;
    out.Ok = r.Ok;
    out.Error = r.Error;
    if (r.Ok) f->AfterPosted(r, c.Tendered, c.Offers, c.Print);
    return out;
  };
  return p;
}
}  // namespace

QHash<QString, TCheckoutParentFn>& CheckoutParents() {
  static QHash<QString, TCheckoutParentFn> parents{
      {"TStockInFrm", StockInParent},
  };
  return parents;
}

const TCheckoutParentFn* FindCheckoutParent(const QWidget* parent) {
  if (!parent) return nullptr;
  const auto& all = CheckoutParents();
  // The exact class name is taken from the meta-object, so a subclass with another name finds no
  // entry.
  const auto it = all.constFind(QString::fromLatin1(parent->metaObject()->className()));
  return it == all.constEnd() ? nullptr : &it.value();
}
