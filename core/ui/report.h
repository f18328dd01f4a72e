#pragma once
#include <QImage>
#include <QMarginsF>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPrinter;
class QTextDocument;
class QWidget;
class TMemTable;

// Report templates: files in the program's "report" folder, written in Qt
// rich text (a subset of HTML 4 with CSS), with these additions:
//
//   <!--page width=58mm height=auto margin=2mm-->
//       page setup: size=A4|A5|B5|Letter or width=/height= in mm, height=auto
//       (the page is as long as its content: receipt rolls), margin=Nmm or
//       margin=top,right,bottom,left (mm), orientation=portrait|landscape.
//   <!--header--> ... <!--/header-->   page header, on every page
//   <!--footer--> ... <!--/footer-->   page footer, on every page
//   <!--detail--> ... <!--/detail-->   repeated once per row of the data set
//                                      (usually table rows)
//   <!--detail columns=N width=W-->    the rows side by side, N to a line, each
//                                      in a cell W pixels (1/96 in) wide (labels);
//                                      N and W may be variables: columns=[itemcount]
//
// Fields in square brackets are replaced by text (HTML-escaped, line breaks
// kept):
//   [客户名称]            a variable: the program's callback answers it; an
//                         unknown variable prints as empty text
//   [@GoodsName]          a field of the current detail row; "[@A|B]" takes
//                         the first field the data set has; "[@A-B-C]" adds
//                         and subtracts money fields exactly
//   [SUM(TotalMoney)]     sum over all rows (same expressions as "@")
//   [COUNT]  [Line#]      number of rows, number of the current row
//   [Page]  [TotalPages#] page number and count (header and footer only)
//   [Date] [Time] [Now]   the moment of printing
//   [name:0.00]           any of these through a display format ("￥0.00",
//                         "0", "yyyy-mm-dd" for the date part of a moment)
//   [[ and ]]             literal brackets
//
// Printing goes to a preview, to a named printer without a dialog, or to a
// PDF file. Chinese text is set in a CJK font. A missing, unreadable or
// malformed template, a printer that does not exist or a file that cannot be
// written gives a message (ShowErrors) and a false result, never a crash.

// Page setup of a template.
struct TReportPage {
  double widthMm = 210;
  double heightMm = 297;
  bool autoHeight = false;
  QMarginsF marginsMm{10, 10, 10, 10};
};

class TReport {
 public:
  using VarFn = std::function<QVariant(const QString& name)>;

  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // Loads a template; false (with ErrorText) when it is missing, unreadable
  // or malformed.
  bool LoadFromFile(const QString& path);
  bool LoadFromText(const QString& text, const QString& name = QString());
  bool IsLoaded() const { return loaded_; }
  const QString& FileName() const { return file_; }

  // The rows of the detail band (not taken over; may be null: no rows).
  void SetDataSet(const TMemTable* rows) { rows_ = rows; }
  // The callback that answers the variables.
  void SetVariables(VarFn fn) { vars_ = std::move(fn); }

  // Failures are shown as messages titled "系统提示" unless switched off (the
  // caller then shows its own, e.g. "打印出错！").
  bool ShowErrors = true;
  const QString& ErrorText() const { return error_; }
  const TReportPage& Page() const { return page_; }

  // The modal preview (through ui::ExecModal).
  bool Preview(QWidget* parent = nullptr);
  // Prints on the named printer without a dialog; an empty name means the
  // system's default printer.
  bool Print(const QString& printerName);
  // Prints on the printer at an index of the system's printer list (the
  // settings' NormalPrintIdx / SmallPrintIdx); an index that names no
  // printer (-1: none chosen) gives a message, not the default printer.
  bool PrintOnIndex(int printerIndex);
  bool ExportPdf(const QString& path);
  // The same PDF in memory (for a print queue that sends it later).
  bool ExportPdf(QByteArray* pdf);

  // Laid out pages (for a preview of the designer and for tests).
  int PageCount();
  QImage RenderPage(int page, double dpi = 96);
  // The page size as it will print (auto height resolved), in mm.
  QSizeF PageSizeMm();
  // The body with fields and the detail band filled in.
  QString BodyHtml();

 private:
  struct Prepared;
  bool Fail(const QString& text);
  std::unique_ptr<Prepared> Prepare();
  QString Fill(const QString& html, int row, int page, int pages) const;
  QString Field(const QString& token, int row, int page, int pages) const;
  bool RenderTo(QPagedPaintDevice* dev, QPrinter* printer);

  bool loaded_ = false;
  QString file_;
  QString header_, footer_, body_;
  TReportPage page_;
  const TMemTable* rows_ = nullptr;
  VarFn vars_;
  QString error_;
};

namespace report {

// A template of the program's report folder: ReportPath("Pos581").
QString ReportPath(const QString& name);
// The receipt template of the setting SmallStyle (0..3: Pos581, Pos582,
// Pos761, Pos762); empty for other values.
QString ReceiptTemplate(int smallStyle);
// The printer at an index of the system's printer list, empty when none.
QString PrinterByIndex(int index);
// A receipt title or footer setting: every "/" becomes a line break.
QString SlashLines(const QString& s);

}  // namespace report
