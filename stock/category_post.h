#pragma once
// Postings of the reference lists goods are built from: the category tree,
// colours, sizes and brands. No widgets; each changing call is one
// transaction, and a refusal raises EDbError carrying the message to show.
#include <QString>

#include "dm.h"

namespace stock {

// ---------------------------------------------------------------- categories

// A category as its editor holds it. ParentID "0" (or empty) is the top level.
struct TCategory {
  QString Category;
  QString Unit;
  int MaxCount = 0;
  int MinCount = 0;
  QString ParentID;
};

// Code for a new category below `parentID` ("0" or empty: the top level):
// the parent's code followed by three digits, one more than the highest
// three-digit ending among the parent's children; the lowest free ending
// once 999 is taken. Never a code already in the table. Raises EDbError
// ("此类别下已有999个子类，不能再添加！") when the level is full.
QString NewCategoryID(const QString& parentID);

// Writes a new category with a new code (NewCategoryID) in the caller's
// transaction, without checking the parent; returns the code.
QString InsertCategory(const TCategory& c);
// Adds a category and returns its code.
QString AddCategory(const TCategory& c);

// Changes a category. Moved under another parent it takes a new code there,
// and so do its sub-tree (the parent's part of their codes is replaced) and
// every style filed under any of these codes. Refused when the new parent is
// the category itself or lies below it ("不能把类别移到它自己或它的子类下！"), or
// does not exist. Returns the category's code after the change.
QString UpdateCategory(const QString& categoryID, const TCategory& c);

// Why a category cannot be deleted: it has children
// ("此类别下有子类，请先删除子类别！") or a style uses it ("此类别已经使用，不能删除！").
// Empty when it can.
QString CategoryDeleteRefusal(const QString& categoryID);
void DeleteCategory(const QString& categoryID);

// ---------------------------------------------------------------- colours, sizes, brands

enum class TOtherKind { Color = 0, Size = 1, Brand = 2 };

// Whether a name / code is held by an entry of the kind other than the one
// with code `exceptID` (regardless of case, as the table compares).
bool OtherNameExists(TOtherKind kind, const QString& name, const QString& exceptID = QString());
bool OtherIDExists(TOtherKind kind, const QString& id, const QString& exceptID = QString());

// Adds an entry. Refused when the name exists (name + "已经存在！") or the code
// exists ("编号" + code + "已经存在！").
void AddOtherItem(TOtherKind kind, const QString& id, const QString& name);

// Writes an entry in the caller's transaction, without the checks above.
void InsertOtherItem(TOtherKind kind, const QString& id, const QString& name);

// Changes the entry with code `oldID` to (newID, newName), refused like
// adding when another entry holds the name or the code. A colour's or size's
// new name is carried into every variant that carried the old one (their
// goods codes stay); a brand's new code is carried into the styles of the
// brand.
void UpdateOtherItem(TOtherKind kind, const QString& oldID, const QString& newID, const QString& newName);

// Why an entry cannot be deleted: a variant carries the colour or size name,
// or a style the brand's code ("您选择的项目已经使用，不能删除！"). Empty when it can.
QString OtherDeleteRefusal(TOtherKind kind, const QString& id);
void DeleteOtherItem(TOtherKind kind, const QString& id);

}  // namespace stock
