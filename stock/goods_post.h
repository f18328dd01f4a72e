#pragma once
// Goods master postings: styles with their colour × size variants. No widgets
// here: the style editor and the goods list gather the input, show messages
// and call these. Every changing call is one transaction; a refusal found
// inside it raises EDbError carrying the message to show, and nothing is
// written.
#include <QDate>
#include <QString>
#include <QVector>

#include "dm.h"
#include "money.h"

namespace stock {

// ---------------------------------------------------------------- text

// `text` as a LIKE pattern that matches itself only (escape character '\',
// to be used with "like :x escape '\'"): percent signs and underscores typed
// by the user are found as typed.
QString LikeEscape(const QString& text);
// "%" + escaped text + "%": the fuzzy search of the lists.
QString LikeAny(const QString& text);

// ---------------------------------------------------------------- styles

// One style (GoodsInfo row) as the editor holds it.
struct TGoodsStyle {
  QString StyleID;
  QString GoodsName;
  QString CategoryID;
  QString BrandID;
  QString Season;
  QString Unit;
  Money TagPrice;
  Money InPrice;
  Money SalePrice1, SalePrice2, SalePrice3, SalePrice4;
};

// One variant row of the editor's grid.
struct TGoodsVariant {
  qint64 MyID = 0;  // stored GoodsDetailInfo.ID; 0 for a row not stored yet
  QString ColorName;
  QString SizeName;
  QString GoodsID;
  QString Barcode;
  int MaxCount = 0;
  int MinCount = 0;
  bool IsStop = false;
  QString OldGoodsID;  // the code as loaded (empty for a new row)
};

// Goods code of a variant: the trimmed style number, the colour's code and the
// size's code (looked up by name; a name not found adds nothing).
QString MakeGoodsID(const QString& styleID, const QString& colorName, const QString& sizeName);

// Days since 30 December 1899 as five digits: 1 June 2015 gives "42156".
QString DateSerial(const QDate& day);
// The next automatic style number of a day: the date serial followed by the
// numeric maximum of the day's sequence numbers plus one, at least three
// digits wide ("42156001", ..., "42156999", "421561000"). Numbers of that day
// with letters after the serial are passed over; the result is never a number
// already taken.
QString NextAutoStyleID(const QDate& day = QDate::currentDate());

// Whether a style number is taken (regardless of case).
bool StyleExists(const QString& styleID);

// Index of the first row whose goods code cannot be stored: blank, held by an
// earlier row of the same grid (regardless of case), or held by a stored
// variant that is not one of the grid's own stored rows. -1 when every code is
// free.
int FindGoodsIDConflict(const QVector<TGoodsVariant>& rows);

// Saves a style with all its variants in one transaction.
//  Adding: the style number must be new ("此商品款号已经存在，请更换！"); the
//  style is inserted with CostPrice = InPrice, every row as a new variant on
//  sale with stock 0.
//  Editing: the style's data is updated (CostPrice untouched); stored rows are
//  updated by ID, rows not stored are inserted on sale. A stored variant whose
//  code changed takes its document lines (transdetail) and held-bill lines
//  (GuaDanDetail, with their colour and size) along to the new code; codes may
//  be exchanged between rows of the grid.
// Every code is checked against the whole table first ("该商品编号已经存在！").
// Texts are trimmed; JianMa is made from the goods name.
void SaveGoodsStyle(const TGoodsStyle& style, const QVector<TGoodsVariant>& rows, bool adding);

// The rows of a style's save, each one statement in the caller's
// transaction (the import writes styles in bulk with them). Texts are
// written as given.
//  A new style: CostPrice as given (the editor starts it at InPrice).
void InsertStyleRow(const TGoodsStyle& style, const QString& jianMa, double costPrice);
//  A style's data but CostPrice.
void UpdateStyleRow(const TGoodsStyle& style, const QString& jianMa);
//  A new variant of a style with stock 0, on sale unless `stop`.
void InsertVariantRow(const QString& styleID, const TGoodsVariant& v, bool stop);
//  Many new variants (several rows a statement).
struct TNewVariant {
  QString StyleID;
  TGoodsVariant v;
  bool stop = false;
};
void InsertVariantRows(const QVector<TNewVariant>& rows);
//  Many new styles, each with its initials and cost price.
struct TNewStyle {
  TGoodsStyle s;
  QString jianMa;
  double costPrice = 0;
};
void InsertStyleRows(const QVector<TNewStyle>& rows);
//  A stored variant's code, colour, size, barcode, limits and stop flag, by MyID.
void UpdateVariantRow(const TGoodsVariant& v);

// Why a style cannot be deleted: one of its variants is on a document line or
// a held-bill line ("该商品已经在使用中，不能删除！"). Empty when it can.
QString StyleDeleteRefusal(const QString& styleID);
// Deletes a style with its variants and its promotions, in one transaction;
// raises EDbError with the refusal when it is in use.
void DeleteStyle(const QString& styleID);

// Why a stored variant cannot be deleted: its stored code is on a document or
// held-bill line ("对不起，此商品已经在使用中不能删除！"). Empty when it can (also
// when it is gone already).
QString VariantDeleteRefusal(qint64 id);
// Deletes one stored variant by ID; raises EDbError with the refusal when it
// is in use.
void DeleteVariant(qint64 id);

}  // namespace stock
