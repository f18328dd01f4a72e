#pragma once
// Other stock changes and their types. No widgets: the type windows and the
// stock-change window gather the input and call these. Every changing call is
// one transaction; a refusal raises EDbError carrying the message to show,
// and nothing is written.
#include <QDate>
#include <QString>
#include <QVector>
#include <functional>

#include "dm.h"
#include "money.h"

namespace stock {

// ---------------------------------------------------------------- types

// Sign of a direction: −1 when it contains "出库", else 1.
int ChangeTypeSign(const QString& inout);

struct TChangeType {
  QString categoryid;
  QString category;
  QString inout;
  int Sign() const { return ChangeTypeSign(inout); }
};

// Every type, by code (numeric order of the number after "qtct").
QVector<TChangeType> ChangeTypes();
// One type by its code; false when there is none.
bool FindChangeType(const QString& categoryid, TChangeType* out);

// The next type code: "qtct" + (the largest number behind "qtct" + 1), at
// least two digits ("qtct01", ..., "qtct99", "qtct100").
QString NextChangeTypeCode();

// Whether any document carries the type's name (its kind).
bool ChangeTypeInUse(const QString& name);

// Why a name cannot be given to a type (the one being edited is `selfCode`,
// empty when adding): empty ("请填写类别名称！"), a kind the system writes
// itself ("销售出库", "库存盘点", ...: "此名称是系统单据类型，请更换！"), a
// name with "销售" or "采购" in it (the reports select sales and purchases by
// these words: "类别名称不能包含“销售”或“采购”！"), or the name of another
// type ("此类别名称已经存在，请更换！"). Empty when it can.
QString ChangeTypeNameRefusal(const QString& name, const QString& selfCode = QString());

// Adds a type with a new code; returns the code.
QString AddChangeType(const QString& name, const QString& inout);
// Changes a type's name and direction. A type that documents carry keeps its
// name and direction ("此类型已发生业务，不能修改！"); saving it unchanged is
// fine.
void UpdateChangeType(const QString& categoryid, const QString& name, const QString& inout);
// Deletes a type; refused while documents carry it ("此类型已发生业务，不能删除！").
void DeleteChangeType(const QString& categoryid);

// ---------------------------------------------------------------- documents

// One line as the window holds it: quantity and amount already signed by the
// type the line was entered under; InPrice the unit cost.
struct TStockChangeLine {
  QString GoodsID;
  Money InPrice;
  qlonglong ICount = 0;
  Money TotalMoney;
};

struct TStockChangeDoc {
  QString TransCode;  // empty: numbered here from the date
  QDate Date;         // the document date; the time is the current one
  QString TypeCode;   // storagechangetype.categoryid
  QString Remark;
  QString OperID;
  QVector<TStockChangeLine> Lines;
};

// Posts an other stock change: a header whose kind is the type's name and
// whose InOutFlag is the type's sign, and one line per entry, each moving the
// variant's stock by its signed quantity; cost prices stay as they are.
// Refused: no lines ("终止保存单据，无数据保存！"), no type or a type that is gone
// ("请选择库存变动类型！"), a quantity of 0 or one whose sign disagrees with the
// type ("明细数量与库存变动类型不符！"), a variant that does not exist
// ("商品编码【x】不存在！"). A number another document took since the window
// showed it is replaced by the next free one. Returns the document number.
QString PostStockChange(const TStockChangeDoc& doc);

// The writes of a stock document in the caller's transaction: the header
// (TransMoney the lines' sum, no counter-party), each line (GoodsCost 0, the
// unit cost as price, rebate 1) and the stock of its variant moved by its
// quantity; a variant that does not exist raises EDbError. `lineDone` hears
// how far the lines are written (the index of the last one written).
void WriteStockDoc(const QString& code, const QString& transDate, const QString& transType, const QString& remark,
                   const QString& operID, int inOutFlag, const QVector<TStockChangeLine>& lines,
                   const std::function<void(int)>& lineDone = {});

}  // namespace stock
