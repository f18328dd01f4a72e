#pragma once
// Shared routines of the program: document numbers, rounding, the moving
// average cost, look-ups several windows share, the automatic client level,
// the system log, the node list of the trees and small helpers.
//
// Every database access goes through RunSql, inside the caller's transaction
// when one is open. Database errors propagate (EDbError); look-ups that find
// nothing give 0, empty text or no result set.
#include <QDate>
#include <QString>
#include <QVector>

#include "dm.h"
#include "money.h"

class QWidget;

// ---------------------------------------------------------------- numbering

// Next document number: prefix + date as "YYMMDD" + the logged-in operator's
// ID + a sequence of at least 4 digits ("XS0901010000001"). The sequence is
// the largest 4-digit sequence among the numbers of that prefix, date and
// operator, plus 1; "0001" when there is none. The number is not reserved.
// An invalid date counts as today.
QString GetTransCode(const QString& prefix, const QDate& date);
// The statement that finds the last number of a stem (parameters: stem +
// "0000", stem + "9999", length of a number); its plan is checked by tests.
extern const char* const kLastTransCodeSql;

// ---------------------------------------------------------------- numbers

// x rounded to `count` decimals, halves away from zero, computed on the
// shortest decimal text of x (so 1.005 is 1.005 and rounds to 1.01). A
// negative count, 0, NaN and infinities return x unchanged.
double RoundDecimals(int count, double x);
// The same on an exact amount; counts of 4 and more leave it unchanged.
Money RoundDecimals(int count, Money x);

// Moving average cost of a style after a purchase line of `qty` pieces for
// `amount` (a return: both negative): (amount + CostPrice x S) / (qty + S)
// with S the style's stock before the line, rounded to 6 decimals half away
// from zero. The average never leaves the range between the cost it had and
// the line's plain price amount / qty, so a return (which would push it the
// other way) keeps the cost. The plain price when the style has no cost
// price yet or no row; a purchase line onto no stock on hand (S at or below
// 0) also takes it. A return that leaves no stock (S + qty at or below 0)
// keeps the cost.
// Call it before the line's quantity is added to the stock, in the same
// transaction. A quantity of 0 has no plain price: it counts as 0.
double CalcCostPrice(const QString& styleID, Money amount, int qty);

// The most pieces one document line holds, either sign. A quantity typed or
// scanned into a box, a matrix cell or a count is refused beyond it (with
// LineCountTooLargeText), never narrowed.
inline constexpr qint64 kMaxLineCount = 999999;
inline bool LineCountFits(qint64 n) { return n >= -kMaxLineCount && n <= kMaxLineCount; }
// "每行数量不能超过999999！"
QString LineCountTooLargeText();

// `length` random decimal digits (empty for length <= 0).
QString RandomDigits(int length);

// ---------------------------------------------------------------- widgets

// True when the text of an edit box, trimmed of spaces, is empty: line edits
// (also with buttons), labelled edits (a widget holding a label and one line
// edit), memos. False for any other kind of control and for null.
bool IsEditEmpty(const QWidget* edit);

// The folder browser titled "请选择数据备份路径：" over `owner`, directories
// only. The chosen folder, or empty text when cancelled.
QString SelectFolder(QWidget* owner);

// ---------------------------------------------------------------- look-ups

// Open amount of the counter-party's documents of its side (TransMoney -
// OffersMoney - PaidMoney over "销售%" or "采购%" documents), rounded to 4
// decimals; 0 without documents.
Money GetClientDebt(const QString& clientID);
Money GetSupplierDebt(const QString& supplierID);
// Total of the counter-party's documents after whole-bill discounts
// (TransMoney - OffersMoney); 0 without documents.
Money GetClientTotal(const QString& clientID);
Money GetSupplierTotal(const QString& supplierID);

// Day ("YYYY-MM-DD") of the counter-party's latest sale or purchase document,
// empty when there is none.
QString GetLastSaleDate(const QString& clientID);
QString GetLastPurchaseDate(const QString& supplierID);

// True when the variant's stock minus `qty` is below 0. A variant that does
// not exist has no stock (0).
bool IsStockShort(const QString& goodsID, int qty);

// ID of the default (walk-in) client, empty when there is none.
QString GetDefaultClientID();

// Style of a variant, empty when the variant does not exist.
QString GetStyleIDOfGoods(const QString& goodsID);

// Promotions of a style running on `today`; null when none runs.
PResultSet GetGoodsAction(const QString& styleID, const QDate& today = QDate::currentDate());

// Sets the client's level from its points: the level with the highest
// threshold not above the points (which may be lower than the present one).
// Nothing changes for a client with AutoUpdate off, below every threshold, or
// not found.
void UpdateClientLevel(const QString& clientID);

// One line of the system log: now, type, content, the logged-in operator.
void WriteSysLog(const QString& eventType, const QString& content);

// The `content` of the reminders due on `today`; null when none is due.
// Due: a one-off for the day, a monthly one for the day's number (on the
// last day of a month also those naming a later day: day 31 falls due on
// 30 April), a yearly one for the month and day, a weekly one ticked for
// the weekday (week_1 Monday .. week_7 Sunday).
PResultSet GetTodayReminds(const QDate& today = QDate::currentDate());
// The condition of that rule over the table `remind` (alias prefix given,
// e.g. "T1."), with its values appended to *values; empty for an invalid day.
QString RemindDueCondition(const QDate& today, const QString& prefix, QVariantList* values);

// ---------------------------------------------------------------- node list

// One node of the category or rights tree; texts are cut at 50 characters.
struct TNodeRec {
  QString Code;
  QString Name;
  QString ParentCode;
};

// The node list the tree routines read (one list for the program).
QVector<TNodeRec>& NodeList();
void ClearNodeList();
// Replace the list by the categories (categoryid, category, parentid) or the
// rights (rightid, rightname, parentid), ordered by code.
void LoadCategoryList();
void LoadRightsList();
