#pragma once
// The queries of the goods and client pickers (no widgets). Search texts are
// matched as typed: "%", "_" and quotes are ordinary characters.
#include <QString>

#include "dm.h"

namespace pickers {

enum TGoodsMode { gmVariant = 0, gmStyle = 1 };

// Goods whose style number, variant code, name, barcode or initials (variant
// mode) or style number or name (style mode) contain the text. Variant mode
// lists variants that are not stopped; style mode lists a style once with the
// stock summed over its variants that are not stopped, by name. Goods whose
// brand is missing are not listed. Null when none.
PResultSet SearchGoods(TGoodsMode mode, const QString& text);
// The goods of a category and of every category below it (codes beginning
// with its code).
PResultSet GoodsInCategory(TGoodsMode mode, const QString& categoryID);

// Active ("正常") clients whose ID, name, initials, telephone or mobile
// contains the text, with LevelName and lrebate. Null when none.
PResultSet SearchActiveClients(const QString& text);

// The pickers' lists without a search text, for a grid that reads them a
// page at a time: the statement without its order, its values, the order and
// the column that tells rows apart. They list the same rows as the searches
// above with an empty text (a category: as GoodsInCategory).
struct TPickerQuery {
  QString select;
  QVariantList params;
  QString order;
  QString key;
  // A list that may be long is walked in parts of its order (TListQuery):
  // its first order term and the table and column whose index gives its
  // values. Empty for a list of few rows (a search the index narrows).
  QString walkKey, walkTable, walkColumn;
};
TPickerQuery AllGoodsQuery(TGoodsMode mode);
TPickerQuery GoodsInCategoryQuery(TGoodsMode mode, const QString& categoryID);
TPickerQuery AllActiveClientsQuery();
// The searches above as such lists (their rows, in their order). A text the
// search index narrows to few variants is one query; any other (a text of
// one or two characters, one that most goods hold, or one that holds no
// row) is walked.
TPickerQuery SearchGoodsQuery(TGoodsMode mode, const QString& text);
TPickerQuery SearchActiveClientsQuery(const QString& text);

}  // namespace pickers
