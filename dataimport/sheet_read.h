#pragma once
// Reading a spreadsheet a shop brings along: an Excel workbook (.xlsx: a zip
// of XML parts, read with libzip and Qt's XML reader) or a CSV text (UTF-8
// with or without BOM, or GB18030 as Chinese spreadsheet programs save it).
// No database and no widgets here: the rows as the file holds them, each
// cell with its kind, or a message that says plainly why the file cannot be
// read. Nothing a file holds can make the reader crash or take unbounded
// memory: parts are read up to a size, cells up to a count.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace dataimport {

// One non-empty cell.
struct TSheetCell {
  enum Kind : quint8 {
    Text,     // as written (a text cell, a CSV field)
    Number,   // the number as the workbook stores it ("12.5", "6901234567890", "1.5E-3", a date's serial)
    Bool,     // "1" or "0"
    Formula,  // a formula the workbook holds no computed value of
    Error,    // an error value of the spreadsheet ("#N/A", "#DIV/0!")
  };
  int col = 0;  // from 0
  Kind kind = Text;
  QString text;
};

// A row with at least one non-empty cell.
struct TRow {
  int line = 0;          // the sheet's row number, or the CSV line the row starts on
  QVector<TSheetCell> cells;  // by column, left to right
  // The cell of a column, or null when it is empty.
  const TSheetCell* At(int col) const;
};

struct TSheet {
  QVector<TRow> rows;     // in the file's order; empty rows are left out
  QString format;         // how the file was read: "xlsx", "CSV（UTF-8）", "CSV（GB18030）" ...
  QString sheetName;      // the sheet read (xlsx)
  QStringList sheetNames; // every sheet of the workbook (xlsx)
  bool date1904 = false;  // the workbook counts dates from 1904
  QStringList notes;      // what the reader did that the user should know (merged cells filled)
};

// Bounds of what is read. A workbook part that unpacks to more than
// maxPartBytes is refused (a zip bomb unpacks to gigabytes from a few
// kilobytes), as is a sheet of more than maxCells non-empty cells or a CSV
// file above maxFileBytes.
struct TReadLimits {
  qint64 maxPartBytes = 256LL << 20;
  qint64 maxCells = 5'000'000;
  qint64 maxFileBytes = 256LL << 20;
};

// Told how far the reading is (bytes of the sheet or file).
using TReadProgress = std::function<void(qint64 done, qint64 total)>;

// Whether a row of texts is the header the caller looks for; used to tell
// UTF-8 from GB18030 when a CSV file's bytes are valid in both.
using THeaderTest = std::function<bool(const QStringList& cells)>;

// Reads the file: a workbook is told by its content (a zip), whatever its
// name; the old binary .xls is refused with advice; anything else is read
// as CSV text. `sheet` names the workbook's sheet to read (empty: the
// first). False with the message for the user in *error.
bool ReadSheet(const QString& path, const QString& sheet, TSheet* out, QString* error,
               const THeaderTest& header = {}, const TReadProgress& progress = {},
               const TReadLimits& limits = {});

// The names of a workbook's sheets, in order.
bool XlsxSheetNames(const QString& path, QStringList* names, QString* error, const TReadLimits& limits = {});

// CSV bytes as rows (the encoding told as above; the field separator is
// the comma, or a tab or semicolon when the first line is separated by them).
bool ReadCsvBytes(const QByteArray& bytes, TSheet* out, QString* error, const THeaderTest& header = {},
                  const TReadLimits& limits = {});

// "A" -> 0, "AB" -> 27; -1 when not a column name.
int ColumnIndex(QStringView letters);
// 0 -> "A", 27 -> "AB".
QString ColumnName(int col);

}  // namespace dataimport
