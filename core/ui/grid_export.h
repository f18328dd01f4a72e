#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

class QWidget;
class TDataGrid;

// The export of a grid ("导出数据", "导出EXCEL"): the visible columns with
// their titles, every row in the order shown, and the footer row, as a real
// spreadsheet (.xlsx), a tab-separated UTF-8 text (.txt) or an HTML table
// (.htm).
enum class TExportType { Xlsx = 0, Txt = 1, Htm = 2 };

namespace gridexport {

// The name the save dialog proposes: the moment as "YYMMDDHHMMSS".
QString ProposedName(const QDateTime& now = QDateTime::currentDateTime());
// "xlsx", "txt", "htm".
QString Extension(TExportType t);
// The chosen name with "." + the type's extension appended when it does not
// already end in it (compared without regard to case).
QString WithExtension(const QString& path, TExportType t);
// The dialog's file types, in TExportType order.
QStringList Filters();

// Writes the file (through a temporary file beside it, so a failed export
// never leaves half a file); false with the reason in *error.
bool WriteFile(const TDataGrid& grid, const QString& path, TExportType type, QString* error);

// Asks for the file (the dialog goes through ui::ExecModal) and writes it.
// Nothing is written when the dialog is cancelled. A failure shows a message.
// Returns true when a file was written.
bool ExportGrid(TDataGrid* grid, QWidget* owner = nullptr);

}  // namespace gridexport
