#pragma once
// The wholesale sale-out document without widgets: its posting in one
// transaction (header, lines with stock, payments, stored value, points and
// level, change onto the stored value), as the checkout dialog runs it for a
// sale-out window.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

#include "checkout_post.h"
#include "money.h"

// What the sale-out window hands to the posting.
struct TSaleOutPostIn {
  QString ClientID;        // the client looked up (the box's hint)
  QString TransCode;       // the number shown in the window
  int Tag = 1;             // 1 sale-out, -1 return
  QDateTime TransDate;     // the picker's date with the time of saving
  Money TransMoney;        // the footer sum of the line amounts (signed)
  Money OffersMoney;       // whole-bill discount (signed like the amount)
  Money Tendered;          // everything handed over (PayMoney)
  QVector<TPayLine> Pays;  // payment lines of the checkout
  bool ChangeToPrepaid = false;
  QString Remark;          // the window's remark
  QVector<TPosLine> Lines;  // the document lines, signed
  QDate Today;             // the day that decides the birthday; invalid: today
};

// Posts a sale-out (Tag 1) or sale return (Tag -1) in one transaction. The
// client is read again inside the transaction and must exist and be in the
// normal state; the number is taken inside the transaction (the shown one
// unless another document took it meanwhile). With selling without stock off,
// no sale may take a variant below zero (the variant is named). Points and
// level go through PostClientPoints, the routine the counter uses. On any
// failure nothing stays in the database. Shows no message.
TPosPostResult PostSaleOut(const TSaleOutPostIn& in);
