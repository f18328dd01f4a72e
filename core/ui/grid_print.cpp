/*
 * Prints the grid's visible columns as a table on A4 pages. Each page has the title, column
 * headers, rows and "第 X 页 共 Y 页"; the first page also has the date range and note. After the data
 * rows comes the footer row, then an optional appendix page drawn by a callback. Measure works out
 * the column positions, scaled to the page width, and how many rows fit on the first and later
 * pages. PageCount and Paint both use it, so the printed total matches. SetupPage has to run
 * first, because its orientation and margins set the paint rectangle that Measure reads.
 */
#include "grid_print.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <cmath>

#include "data_grid.h"
#include "modal.h"
#include "msg.h"
#include "print_font.h"

namespace gridprint {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Everything measured once for a printer.
struct Layout {
  QList<int> cols;
  QVector<double> x, w;  // device units
  double pageW = 0, pageH = 0;
  double titleH = 0, dateH = 0, headH = 0, rowH = 0, footH = 0;
  bool twoLevel = false;
  int firstRows = 0, otherRows = 0;
  int dataRows = 0;
  int totalLines = 0;  // data rows + the footer row
  int pages = 1;
  QFont font, bold, title;
};

Layout Measure(QPrinter* printer, const TDataGrid& g, const TGridPrintOptions& o) {
  Layout L;
  const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
  L.pageW = page.width();
  L.pageH = page.height();
  L.font = printfont::Cjk(9);
  L.bold = L.font;
  L.bold.setBold(true);
  L.title = printfont::Cjk(14);
  L.title.setBold(true);
  const QFontMetricsF fm(L.font, printer), tm(L.title, printer);
  L.cols = g.VisibleColumns();
  double total = 0;
  // A column width below 1 counts as 1. Widths are scaled to fill the page: widths 100 and 300 on
  // a 2000-unit page give scale 5, so 500 and 1500.
  for (int c : L.cols) total += std::max(1, g.Column(c).width);
  const double scale = total > 0 ? L.pageW / total : 1;
  double x = 0;
  for (int c : L.cols) {
    const double w = std::max(1, g.Column(c).width) * scale;
    L.x << x;
    L.w << w;
    x += w;
  }
  L.twoLevel = g.HasGroupTitles();
  L.rowH = std::ceil(fm.height() * 1.6);
  L.titleH = o.title.isEmpty() ? 0 : std::ceil(tm.height() * 1.8);
  // One row for the date range and one for the note; both appear on the first page only, so only
  // body1 subtracts them.
  L.dateH = ((o.dateFrom.isEmpty() && o.dateTo.isEmpty()) ? 0 : L.rowH) + (o.note.isEmpty() ? 0 : L.rowH);
  L.headH = L.rowH * (L.twoLevel ? 2 : 1);
  L.footH = L.rowH * 1.5;
  const double body1 = L.pageH - L.titleH - L.dateH - L.headH - L.footH;
  const double bodyN = L.pageH - L.titleH - L.headH - L.footH;
  // At least one row per page, even when the header parts fill the page. Example: firstRows 40,
  // otherRows 45, 100 lines give 1 + (60 + 44) / 45 = 3 pages.
  L.firstRows = std::max(1, static_cast<int>(body1 / L.rowH));
  L.otherRows = std::max(1, static_cast<int>(bodyN / L.rowH));
  L.dataRows = g.RowCount();
  L.totalLines = L.dataRows + (g.HasFooter() ? 1 : 0);
  L.pages = 1;
  if (L.totalLines > L.firstRows)
    L.pages += (L.totalLines - L.firstRows + L.otherRows - 1) / L.otherRows;
  return L;
}

// Draws the border, pads the text horizontally by 15% of the height and cuts off with an ellipsis
// any text that does not fit.
void Cell(QPainter& p, const QRectF& r, const QString& text, Qt::Alignment a) {
  p.drawRect(r);
  const double pad = r.height() * 0.15;
  const QRectF in = r.adjusted(pad, 0, -pad, 0);
  p.drawText(in, int(a | Qt::AlignVCenter), p.fontMetrics().elidedText(text, Qt::ElideRight, int(in.width())));
}

}  // namespace

void SetupPage(QPrinter* printer, const TDataGrid& g, const TGridPrintOptions& o) {
  printer->setPageSize(QPageSize(QPageSize::A4));
  double widthMm = 0;
  // Column widths are taken as 96-dpi pixels and turned into millimetres. The page goes landscape
  // when they exceed the portrait A4 width less both margins, e.g. 190 mm for 10 mm margins.
  for (int c : g.VisibleColumns()) widthMm += g.Column(c).width * 25.4 / 96.0;
  const double portrait = 210 - 2 * o.marginMm;
  printer->setPageOrientation(widthMm > portrait ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer->setPageMargins(QMarginsF(o.marginMm, o.marginMm, o.marginMm, o.marginMm), QPageLayout::Millimeter);
}

int PageCount(QPrinter* printer, const TDataGrid& g, const TGridPrintOptions& o) {
  return Measure(printer, g, o).pages + (o.appendix ? 1 : 0);
}

bool Paint(QPrinter* printer, const TDataGrid& g, const TGridPrintOptions& o) {
  const Layout L = Measure(printer, g, o);
  QPainter p;
  if (!p.begin(printer)) return false;
  QPen pen(Qt::black);
  // One three-hundredth of an inch, but never under one device unit.
  pen.setWidthF(std::max(1.0, printer->resolution() / 300.0));
  int next = 0;  // next line to print (data rows, then the footer)
  // The appendix page counts in the total shown on every page.
  const int total = L.pages + (o.appendix ? 1 : 0);
  for (int page = 0; page < L.pages; ++page) {
    if (page > 0) printer->newPage();
    double y = 0;
    p.setPen(pen);
    if (L.titleH > 0) {
      p.setFont(L.title);
      p.drawText(QRectF(0, 0, L.pageW, L.titleH), Qt::AlignCenter, o.title);
      y += L.titleH;
    }
    p.setFont(L.font);
    if (page == 0 && L.dateH > 0) {
      QStringList lines;
      if (!o.dateFrom.isEmpty() || !o.dateTo.isEmpty()) lines << U("统计日期：") + o.dateFrom + U("至") + o.dateTo;
      if (!o.note.isEmpty()) lines << o.note;
      for (const QString& line : lines) {
        p.drawText(QRectF(0, y, L.pageW, L.rowH), int(Qt::AlignLeft | Qt::AlignVCenter), line);
        y += L.rowH;
      }
    }
    // Column titles.
    p.setFont(L.bold);
    for (int i = 0; i < L.cols.size(); ++i) {
      const TGridColumn& c = g.Column(L.cols[i]);
      // An ungrouped column's title fills the whole header height. In a group, each column draws
      // its subtitle in the second row, and only the first column of the run draws the group title
      // across the run's total width.
      if (!L.twoLevel || c.Group().isEmpty()) {
        Cell(p, QRectF(L.x[i], y, L.w[i], L.headH), c.SubTitle(), Qt::AlignHCenter);
      } else {
        Cell(p, QRectF(L.x[i], y + L.rowH, L.w[i], L.rowH), c.SubTitle(), Qt::AlignHCenter);
        const bool first = i == 0 || g.Column(L.cols[i - 1]).Group() != c.Group();
        if (first) {
          double w = 0;
          for (int j = i; j < L.cols.size() && g.Column(L.cols[j]).Group() == c.Group(); ++j) w += L.w[j];
          Cell(p, QRectF(L.x[i], y, w, L.rowH), c.Group(), Qt::AlignHCenter);
        }
      }
    }
    y += L.headH;
    // Rows.
    const int capacity = page == 0 ? L.firstRows : L.otherRows;
    for (int k = 0; k < capacity && next < L.totalLines; ++k, ++next) {
      const bool footer = next >= L.dataRows;
      p.setFont(footer ? L.bold : L.font);
      for (int i = 0; i < L.cols.size(); ++i) {
        const int c = L.cols[i];
        const TGridColumn& col = g.Column(c);
        const QString t = footer ? g.FooterText(c) : g.CellText(next, c);
        // The column's own alignment wins; otherwise numbers go right and text left. Footer cells
        // of columns that are not summed go left unless the column sets an alignment, and check
        // boxes are always centred.
        Qt::Alignment a = col.align ? col.align : (g.IsNumericColumn(c) ? Qt::AlignRight : Qt::AlignLeft);
        if (footer && col.footer != TFooterKind::Sum && !col.align) a = Qt::AlignLeft;
        if (col.checkBox) a = Qt::AlignHCenter;
        Cell(p, QRectF(L.x[i], y, L.w[i], L.rowH), t, a);
      }
      y += L.rowH;
    }
    // Page number.
    p.setFont(L.font);
    p.drawText(QRectF(0, L.pageH - L.footH, L.pageW, L.footH), int(Qt::AlignHCenter | Qt::AlignBottom),
               U("第 %1 页 共 %2 页").arg(page + 1).arg(total));
  }
  if (o.appendix) {
    printer->newPage();
    // Save and restore keep the callback's pen and font changes away from the page number. The
    // callback's area leaves out the page-number strip.
    p.save();
    o.appendix(p, QRectF(0, 0, L.pageW, L.pageH - L.footH));
    p.restore();
    p.setPen(pen);
    p.setFont(L.font);
    p.drawText(QRectF(0, L.pageH - L.footH, L.pageW, L.footH), int(Qt::AlignHCenter | Qt::AlignBottom),
               U("第 %1 页 共 %2 页").arg(total).arg(total));
  }
  return p.end();
}

bool Preview(const TDataGrid& g, const TGridPrintOptions& o, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  SetupPage(&printer, g, o);
  QPrintPreviewDialog dlg(&printer, parent);
  dlg.setWindowTitle(o.title.isEmpty() ? U("打印预览") : o.title);
  bool failed = false;
  // The dialog calls Paint whenever it needs the pages; a failure is only recorded here and
  // reported once the dialog closes.
  QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&g, &o, &failed](QPrinter* pr) {
    if (!Paint(pr, g, o)) failed = true;
  });
  dlg.resize(900, 700);
  ui::ExecModal(&dlg);
  if (failed) msg::Error(U("打印出错！"), QString::fromUtf8(msg::kTitle), parent);
  return !failed;
}

bool PrintPdf(const TDataGrid& g, const TGridPrintOptions& o, const QString& path, QString* error) {
  QString dummy;
  if (!error) error = &dummy;
  // Opening the path creates or empties the file, so an unwritable path is reported before any
  // printing starts.
  QFile probe(path);
  if (path.isEmpty() || !probe.open(QIODevice::WriteOnly)) {
    *error = U("无法写入文件：") + path;
    return false;
  }
  probe.close();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  SetupPage(&printer, g, o);
  if (!Paint(&printer, g, o)) {
    *error = U("打印出错！");
    return false;
  }
  return true;
}

}  // namespace gridprint
