#pragma once
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;
class QPrinter;
class QWidget;
class TDataGrid;

// What a grid printout shows besides the rows: the window's title in the page
// header and, when dates are given, "统计日期：" from "至" to above the grid.
struct TGridPrintOptions {
  QString title;
  QString dateFrom, dateTo;
  // A line above the grid on the first page, after the dates (e.g. the moment printed).
  QString note;
  double marginMm = 10;
  // A last page after the rows (a chart), painted into the page's area.
  std::function<void(QPainter& p, const QRectF& page)> appendix;
};

// The printout of a grid ("打印"): visible columns fitted to the page width
// (landscape when the grid is wider than a portrait page), column titles on
// every page, the footer row after the last row, "第 n 页 共 m 页" at the foot
// of each page. Chinese text is set in a CJK font.
namespace gridprint {

// Sets the page (A4, orientation by the grid's width, margins).
void SetupPage(QPrinter* printer, const TDataGrid& grid, const TGridPrintOptions& o);
// Paints every page; false when the printer could not be opened.
bool Paint(QPrinter* printer, const TDataGrid& grid, const TGridPrintOptions& o);
// Number of pages the printout takes on this printer.
int PageCount(QPrinter* printer, const TDataGrid& grid, const TGridPrintOptions& o);
// The preview window (through ui::ExecModal). A printout that could not be
// made (the preview's, or the printer's when printed from it) is told with
// "打印出错！" when the window has closed; false then.
bool Preview(const TDataGrid& grid, const TGridPrintOptions& o, QWidget* parent = nullptr);
// Writes the printout as a PDF file; false with the reason.
bool PrintPdf(const TDataGrid& grid, const TGridPrintOptions& o, const QString& path, QString* error);

}  // namespace gridprint
