#pragma once
// A small shop with known documents around a given day, for the
// dashboard's tests: sales, a return, a purchase and payments on the day,
// a sale a week before, income and expenses, members with birthdays, stock
// at its limits, and operators with and without the report rights.
#include <QDate>
#include <QString>

#include "tavi_fixture.h"

class WebShopTest : public TaviTest {
 protected:
  // The shop's documents lie around this day.
  void MakeShop(const QDate& day);

  // Operators: 001 店长 (every page's right and the payment modes'), 002
  // 收银员 (the counter only), 003 停用 (stopped), 004 会计 (income and
  // expenses only); 000 keeps no password.
  static constexpr const char* kOwnerPassword = "owner-pass";
  static constexpr const char* kCashierPassword = "cashier-pass";
};
