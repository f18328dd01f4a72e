#pragma once
// Importing a shop's data from a spreadsheet: goods (one row per colour x
// size variant, grouped into styles by their style number), members,
// suppliers and opening stock (one "QC" document). No widgets: the import
// window and `tavictl import` read the file (sheet_read.h), show the
// preview of every row with its verdict, and post.
//
// Columns are found by their titles (those the lists export), in any order;
// columns the import does not know are left alone and named in the notes.
// The posting runs in one transaction and checks every row again inside it:
// a file with bad rows writes nothing unless the good rows alone were asked
// for, and a failure or a killed program leaves the shop as it was.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

#include "sheet_read.h"

namespace dataimport {

enum class TKind { Goods, Members, Suppliers, Stock };

// "商品资料", "会员资料", "供货商资料", "期初库存".
QString KindName(TKind kind);
// The words of the command line: goods, members, suppliers, stock.
bool KindFromWord(const QString& word, TKind* kind);

// A column the import reads: its title, the other titles it is known by,
// whether a file must have it, and what it is for.
struct TColumnDef {
  QString field;         // what it fills (GoodsInfo.StyleID, ...)
  QString title;         // the title the lists export
  QStringList aliases;   // other titles taken for it
  bool required = false; // a file without it is refused
  bool stored = true;    // false: known, but not imported (said in the notes)
  QString hint;          // how it is read (README, template)
};
const QVector<TColumnDef>& Columns(TKind kind);

struct TOptions {
  TKind kind = TKind::Goods;
  bool update = false;         // rows that exist already are updated (else skipped)
  bool createMissing = false;  // goods: categories, brands, colours, sizes not found are made
  bool goodRowsOnly = false;   // with bad rows in the file, the good ones are imported
  QString remark;              // remark of the opening-stock document
  QDate date;                  // its date (invalid: today)
};

enum class TVerdict : quint8 { Add, Update, Skip, Error };
// "新增", "更新", "跳过", "错误".
QString VerdictText(TVerdict v);

struct TRowVerdict {
  int line = 0;  // row of the sheet / line of the CSV file
  TVerdict verdict = TVerdict::Add;
  QString reason;
};

struct TPlan {
  TKind kind = TKind::Goods;
  // The whole file refused (no header, a required column missing, two
  // columns of one title): the message; nothing else is filled then.
  QString error;
  QStringList notes;      // columns not imported, what the import will make, ...
  int headerLine = 0;     // the header row
  QStringList titles;     // titles of the columns read, left to right as in the file
  QVector<int> sheetCols; // their columns in the sheet
  QVector<int> dataRows;  // index in the sheet's rows of each data row
  QVector<TRowVerdict> rows;
  int added = 0, updated = 0, skipped = 0, errors = 0;
  // What the posting writes (kind's own).
  std::shared_ptr<void> work;
  int Writes() const { return added + updated; }
};

// Told how far a long step has come ("检查", "写入").
using TStepProgress = std::function<void(const QString& step, qint64 done, qint64 total)>;

// Whether a row of texts holds the titles of a kind's file (its key column).
bool IsHeaderOf(TKind kind, const QStringList& cells);
THeaderTest HeaderTest(TKind kind);

// The verdict of every row against the shop as it is now; writes nothing.
TPlan Preview(const TSheet& sheet, const TOptions& opt, const TStepProgress& progress = {});

struct TImportResult {
  bool ok = false;   // rows were written
  QString message;   // the outcome in words (the summary, or why nothing was written)
  TPlan plan;        // the verdicts as the posting found them
  QString docCode;   // the opening-stock document written
};
// Checks every row again and writes the rows to add and update in one
// transaction. Nothing is written when the file is refused, when rows are
// errors and !goodRowsOnly, or when no row is to be written.
TImportResult Import(const TSheet& sheet, const TOptions& opt, const TStepProgress& progress = {});

// "新增 3 条，更新 1 条，跳过 2 条，错误 1 条".
QString Summary(const TPlan& plan);

// An empty workbook with the kind's titles (code columns formatted as text,
// so that leading zeros typed in stay).
bool WriteTemplate(TKind kind, const QString& path, QString* error);

}  // namespace dataimport
