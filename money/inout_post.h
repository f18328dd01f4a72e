#pragma once
// Other income and expenses, their categories, the payment modes, and the
// remark history of the entry window. No widgets.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "dm.h"
#include "money.h"

namespace inout {

// ---------------------------------------------------------------- entries

// 0 income ("收入"), 1 expense ("支出").
QString InOutText(int tag);

struct TCostEntry {
  int Tag = 0;          // 0 income, 1 expense
  int CategoryID = 0;
  Money Amount;
  QString Remark;
  QDateTime When;       // invalid: now
};
// Writes one costinfo row; errors raise EDbError.
void InsertCost(const TCostEntry& e);

// Entries between two days (inclusive), newest first: id, eventdate (day),
// inmoney, outmoney, operid, remark, opername, inout, category.
PResultSet CostList(const QDate& from, const QDate& to);

// ---------------------------------------------------------------- categories

// Categories of one kind ("收入"/"支出"), or all when the kind is empty.
PResultSet Categories(const QString& inoutText = QString());
// Adds a category with the next number; returns the number.
int InsertCategory(const QString& name, const QString& inoutText, const QString& remark);
void UpdateCategory(int id, const QString& name, const QString& inoutText, const QString& remark);
// Whether entries use the category.
bool CategoryUsed(int id);
void DeleteCategory(int id);

// ---------------------------------------------------------------- payment modes

// The number after the largest "PM" number: "PM" + the next number with at
// least three digits ("PM001" for an empty table). Numbers compare by value,
// so PM010 is above PM009 and PM1000 above PM999.
QString NextPayModeID();
// Whether another mode (not `exceptID`) has this name, without regard to case.
bool PayModeNameTaken(const QString& name, const QString& exceptID = QString());
bool IsSystemPayMode(const QString& pmid);
bool PayModeUsed(const QString& pmid);
// Adds a mode; returns its number.
QString InsertPayMode(const QString& name);
void RenamePayMode(const QString& pmid, const QString& name);
void DeletePayMode(const QString& pmid);

// ---------------------------------------------------------------- remark history

// The folder of the history files: the user's data folder of the program
// unless set (tests point it elsewhere).
QString RemarkDir();
void SetRemarkDir(const QString& dir);
// "inm.dat" (income) or "outm.dat" (expense) in that folder.
QString RemarkFile(int tag);
// Remarks of a kind, one per line of the file; empty when it does not exist.
QStringList LoadRemarks(int tag);
// Writes the remarks back; false when the file cannot be written (which is
// not an error for the caller).
bool SaveRemarks(int tag, const QStringList& remarks);

}  // namespace inout
