#pragma once
// The document windows the checkout dialog serves besides the counter, found
// by the class name of the dialog's parent. For each kind of parent one
// entry says what the dialog shows (kind, label, amount, remark, the
// counter-party's stored value) and which posting its OK runs. A parent
// whose class has no entry is refused with an error; the dialog never closes
// as if it had posted.
//
// The purchase window's case is built in (checkout_parent.cpp); a window of
// a folder above this one (the wholesale window) adds its case to
// CheckoutParents() when it registers.
#include <QHash>
#include <QString>
#include <QVector>
#include <functional>

#include "checkout_post.h"
#include "money.h"

class QWidget;

// What the dialog hands to a parent's posting.
struct TCheckoutPostIn {
  Money Amount;             // the document amount shown
  Money Offers;             // discount
  Money Tendered;           // everything handed over ("实付金额")
  QVector<TPayLine> Pays;   // payment lines
  bool OnCredit = false;    // "此单据欠款 [F4]"
  bool ChangeToPrepaid = false;  // "找零转存预付 [F5]"
  bool Print = false;       // "打印单据 [F6]"
  QString Remark;           // the dialog's remark box
};

struct TCheckoutPostOut {
  bool Ok = false;
  QString Error;  // shown by the dialog, which then stays open
};

struct TCheckoutParent {
  QString Kind;          // "单据类型：" text
  QString PaidLabel;     // caption of the paid amount
  Money Amount;          // document amount
  QString Remark;        // the parent's remark, shown read-only
  Money Balance;         // the counter-party's stored value / prepayment ("PM002")
  bool DefaultClient = false;
  // Posts the document (and prints it after the commit); the parent keeps
  // everything when it fails.
  std::function<TCheckoutPostOut(const TCheckoutPostIn&)> Post;
};

using TCheckoutParentFn = std::function<TCheckoutParent(QWidget* parent)>;

// The known parents by class name (the purchase window is there from the
// start, the others once registered).
QHash<QString, TCheckoutParentFn>& CheckoutParents();

// The entry of a parent, or null when its class is unknown (or no parent).
const TCheckoutParentFn* FindCheckoutParent(const QWidget* parent);
